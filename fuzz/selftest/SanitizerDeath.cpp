// A target that a sanitizer ends on purpose, to show that the driver keeps the input it died on:
// "overflow" adds past the largest int (UndefinedBehaviorSanitizer), "overrun" reads one byte
// past a heap block (AddressSanitizer); any other input passes.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 8 && !memcmp(data, "overflow", 8)) {
        volatile int big = INT_MAX;
        int sum = big + static_cast<int>(size);
        printf("%d\n", sum);
    } else if (size == 7 && !memcmp(data, "overrun", 7)) {
        char* block = static_cast<char*>(malloc(size));
        memcpy(block, data, size);
        volatile size_t end = size;  // hidden from the compiler's own bounds warning
        volatile char past = block[end];
        printf("%d\n", past);
        free(block);
    }
    return 0;
}

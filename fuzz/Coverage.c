/* Branch counters for the fuzz driver. The address-sanitizer build compiles every source with
   -fsanitize-coverage=trace-pc, which calls __sanitizer_cov_trace_pc at the start of each basic
   block; each call counts the edge from the previous block into a fixed table (the pair of block
   addresses hashed), so the driver can tell whether an input reached code it had not reached. */
#include <stdint.h>

#define QZL_COVERAGE_SIZE (1u << 16)

unsigned char QZL_CoverageMap[QZL_COVERAGE_SIZE];
static __thread uintptr_t s_prevBlock;

__attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize_undefined))
void __sanitizer_cov_trace_pc(void)
{
    uintptr_t pc = (uintptr_t)__builtin_return_address(0);
    uintptr_t edge = (pc ^ s_prevBlock) & (QZL_COVERAGE_SIZE - 1u);
    ++QZL_CoverageMap[edge];
    s_prevBlock = pc >> 1;
}

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "Debug/QZLPatchImport.h"
#include "debughelp/ModuleImage.h"

namespace {

typedef int (*AtoiFn)(const char*);
typedef size_t (*LengthFn)(const char*);
typedef long (*StrtolFn)(const char*, char**, int);

StrtolFn s_realStrtol = nullptr;
int s_calls = 0;

long CountingStrtol(const char* text, char** end, int base)
{
    ++s_calls;
    return s_realStrtol(text, end, base) + 1000;
}

long OtherStrtol(const char*, char**, int)
{
    return -1;
}

struct Fixture {
    Fixture()
    {
        handle = dlopen(QZL_PATCH_FIXTURE, RTLD_LAZY | RTLD_LOCAL);
        if (handle) {
            atoiFn = reinterpret_cast<AtoiFn>(dlsym(handle, "PatchFixture_Atoi"));
            lengthFn = reinterpret_cast<LengthFn>(dlsym(handle, "PatchFixture_Length"));
            base = Win_GetModuleBase("libqzl_patch_fixture.so");
        }
    }
    ~Fixture()
    {
        if (handle) {
            dlclose(handle);
        }
    }
    void* handle = nullptr;
    void* base = nullptr;
    AtoiFn atoiFn = nullptr;
    LengthFn lengthFn = nullptr;
};

TEST(PatchImport, ReplacesAnImportAndHandsBackThePrevious)
{
    Fixture f;
    ASSERT_NE(f.handle, nullptr) << dlerror();
    ASSERT_NE(f.base, nullptr);
    // Patched before the first call: the slot still leads to the lazy binder, and the
    // previous address handed out must be the function itself.
    void* previous = nullptr;
    ASSERT_EQ(QZL::PatchImport(f.base, "LIBC.SO.6", "STRTOL", reinterpret_cast<void*>(CountingStrtol), &previous),
              S_OK);
    s_realStrtol = reinterpret_cast<StrtolFn>(previous);
    // The library's own function (AddressSanitizer puts its strtol ahead of libc's in the
    // global scope, so the library is asked by its handle).
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(previous, dlsym(libc, "strtol"));
    dlclose(libc);
    EXPECT_EQ(f.atoiFn("12"), 1012);
    EXPECT_EQ(f.atoiFn("30"), 1030);
    EXPECT_EQ(s_calls, 2);

    // A second patch of the same slot hands back the first replacement.
    void* second = nullptr;
    ASSERT_EQ(QZL::PatchImport(f.base, "libc.so.6", "strtol", reinterpret_cast<void*>(OtherStrtol), &second), S_OK);
    EXPECT_EQ(second, reinterpret_cast<void*>(CountingStrtol));
    EXPECT_EQ(f.atoiFn("12"), -1);
    ASSERT_EQ(QZL::PatchImport(f.base, "libc.so.6", "strtol", previous, nullptr), S_OK);
    EXPECT_EQ(f.atoiFn("12"), 12);
    // Other imports are untouched.
    EXPECT_EQ(f.lengthFn("four"), 4u);
}

TEST(PatchImport, AnswersForWhatIsNotThere)
{
    Fixture f;
    ASSERT_NE(f.base, nullptr);
    void* replacement = reinterpret_cast<void*>(OtherStrtol);
    void* previous = replacement;
    struct Case {
        const char* library;
        const char* function;
    };
    const Case notImported[] = {
        {"libc.so.6", "qsort"},               // the library, but not that function
        {"libm.so.6", "strtol"},              // a library the module does not need
        {"libc.so.6", "PatchFixture_Atoi"},   // defined by the module itself
    };
    for (const Case& c : notImported) {
        EXPECT_EQ(QZL::PatchImport(f.base, c.library, c.function, replacement, &previous), S_FALSE) << c.function;
    }
    EXPECT_EQ(previous, replacement);

    static const char notAnImage[64] = "MZ";
    EXPECT_EQ(QZL::PatchImport(nullptr, "libc.so.6", "strtol", replacement, nullptr), E_INVALIDARG);
    EXPECT_EQ(QZL::PatchImport(f.base, nullptr, "strtol", replacement, nullptr), E_INVALIDARG);
    EXPECT_EQ(QZL::PatchImport(f.base, "libc.so.6", nullptr, replacement, nullptr), E_INVALIDARG);
    EXPECT_EQ(QZL::PatchImport(f.base, "libc.so.6", "strtol", nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(QZL::PatchImport(const_cast<char*>(notAnImage), "libc.so.6", "strtol", replacement, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(f.atoiFn("5"), 5);
}

}  // namespace

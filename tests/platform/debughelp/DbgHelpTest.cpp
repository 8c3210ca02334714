/*
 * Exercises Windows-style debug calls on Linux: symbol lookup, stack walks, module snapshots, text
 * dumps and page queries. Symbols fetches the entry points by name, and the tests call through its
 * pointers. For lookups a test initialises the symbol session, registers the modules of a Toolhelp
 * snapshot, resolves addresses and then cleans up. The session hangs on the process handle passed
 * to those calls, not on the Symbols object. Several tests depend on a second process having the
 * same memory layout as this one, so that an address taken here can be looked up in modules listed
 * there.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debughelp/DbgHelp.h"
#include "debughelp/ModuleImage.h"

namespace {

// Loads the library for one test and unloads it on destruction. The destructor does not end the
// symbol session, so a test that calls symInitialize also calls cleanup itself.
struct Symbols {
    Symbols()
    {
        library = DbgHelp_Load();
        // When loading fails, the function pointers stay null; this is why the tests assert on
        // library before they call through them.
        if (!library) {
            return;
        }
        symInitialize = reinterpret_cast<PFN_SymInitialize>(DbgHelp_GetProcAddress(library, "SymInitialize"));
        loadModule = reinterpret_cast<PFN_SymLoadModule64>(DbgHelp_GetProcAddress(library, "SymLoadModule64"));
        walk = reinterpret_cast<PFN_StackWalk64>(DbgHelp_GetProcAddress(library, "StackWalk64"));
        fromAddr = reinterpret_cast<PFN_SymFromAddr>(DbgHelp_GetProcAddress(library, "SymFromAddr"));
        line = reinterpret_cast<PFN_SymGetLineFromAddr64>(DbgHelp_GetProcAddress(library, "SymGetLineFromAddr64"));
        cleanup = reinterpret_cast<PFN_SymCleanup>(DbgHelp_GetProcAddress(library, "SymCleanup"));
        dump = reinterpret_cast<PFN_MiniDumpWriteDump>(DbgHelp_GetProcAddress(library, "MiniDumpWriteDump"));
    }
    ~Symbols()
    {
        if (library) {
            DbgHelp_Unload(library);
        }
    }
    // Registers every module of the snapshot, as the report does.
    void LoadAll()
    {
        // The ASSERT macros leave the enclosing function with a plain return, so this method has
        // to return void.
        ASSERT_TRUE(symInitialize(GetCurrentProcess(), nullptr, 0));
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
        ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
        MODULEENTRY32 entry = {};
        // The caller states the size of the structure before the first call; Module32First refuses
        // an entry whose dwSize is too small, as the snapshot test shows with 4.
        entry.dwSize = sizeof(entry);
        for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
            loadModule(GetCurrentProcess(), nullptr, entry.szExePath, entry.szModule,
                       reinterpret_cast<DWORD64>(entry.modBaseAddr), entry.modBaseSize);
        }
        CloseToolhelp32Snapshot(snapshot);
    }
    // Gives the symbol name that covers an address, or an empty string when the lookup fails, so
    // callers can search the result without a separate check.
    std::string Name(DWORD64 address)
    {
        // SYMBOL_INFO ends in a short Name array, and longer names run on past it. The room member
        // directly behind provides that storage, and MaxNameLen tells the callee how far it may
        // write.
        struct {
            SYMBOL_INFO info;
            char room[512];
        } symbol = {};
        symbol.info.MaxNameLen = 512;
        DWORD64 displacement = 0;
        return fromAddr(GetCurrentProcess(), address, &displacement, &symbol.info) ? symbol.info.Name : "";
    }

    HMODULE library = nullptr;
    PFN_SymInitialize symInitialize = nullptr;
    PFN_SymLoadModule64 loadModule = nullptr;
    PFN_StackWalk64 walk = nullptr;
    PFN_SymFromAddr fromAddr = nullptr;
    PFN_SymGetLineFromAddr64 line = nullptr;
    PFN_SymCleanup cleanup = nullptr;
    PFN_MiniDumpWriteDump dump = nullptr;
};

// One step of a walk: where the frame was executing and where it returns to. A ret of zero marks
// the outermost frame.
struct Frame {
    DWORD64 pc;
    DWORD64 ret;
};

// Source line of the capture call, recorded by CaptureHere and compared with the line that the
// symbol lookup reports.
int s_captureLine = 0;

// Captures the context and hands it on while the captured frames are still live.
__attribute__((noinline)) void CaptureHere(void (*use)(CONTEXT*, void*), void* user)
{
    CONTEXT context;
    // The + 1 names the line directly below, which makes the capture call. Keep the two lines
    // adjacent: the test tolerates a difference of one line and no more.
    s_captureLine = __LINE__ + 1;
    RtlCaptureContext(&context);
    use(&context, user);
    // The empty assembly statement keeps work after the call, so the compiler cannot turn it into
    // a tail call and drop this frame before the walk sees it.
    __asm__ volatile("" ::: "memory");
}

// Provides a second frame with a known name between CaptureHere and the test body. It must not be
// inlined or end in a tail call, or the expected order of frames breaks.
__attribute__((noinline)) void CallerOfCapture(void (*use)(CONTEXT*, void*), void* user)
{
    CaptureHere(use, user);
    __asm__ volatile("" ::: "memory");
}

TEST(DbgHelp, LibraryOffersItsFunctionsByName)
{
    Symbols s;
    ASSERT_NE(s.library, nullptr);
    EXPECT_NE(s.symInitialize, nullptr);
    EXPECT_NE(s.walk, nullptr);
    EXPECT_NE(s.dump, nullptr);
    // An unknown name and a null library both answer null instead of failing hard.
    EXPECT_EQ(DbgHelp_GetProcAddress(s.library, "SymNotThere"), nullptr);
    EXPECT_EQ(DbgHelp_GetProcAddress(nullptr, "SymInitialize"), nullptr);
}

TEST(DbgHelp, WalkNamesFunctionsFilesAndLines)
{
    Symbols s;
    ASSERT_NE(s.library, nullptr);
    s.LoadAll();
    struct Walked {
        Symbols* symbols;
        std::vector<Frame> frames;
    } walked = {&s, {}};
    // The walk runs inside the callback because the captured frames are gone once CaptureHere
    // returns. The lambda has to convert to a plain function pointer, so it captures nothing and
    // receives its state through user.
    CallerOfCapture(
        [](CONTEXT* context, void* user) {
            Walked& w = *static_cast<Walked*>(user);
            // No address is filled in beforehand, so the start of the walk has to come from the
            // context.
            STACKFRAME64 frame = {};
            // The size test bounds a walk that does not end by itself: at most 64 frames are
            // stored. The walk call comes first in the condition, so one further step may be taken
            // and dropped.
            while (w.symbols->walk(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), GetCurrentThread(), &frame, context,
                                   nullptr, nullptr, nullptr, nullptr) &&
                   w.frames.size() < 64) {
                w.frames.push_back({frame.AddrPC.Offset, frame.AddrReturn.Offset});
                // The outermost frame has been stored by now; leaving here avoids asking for a
                // frame beyond it.
                if (frame.AddrReturn.Offset == 0) {
                    break;
                }
            }
        },
        &walked);
    const std::vector<Frame>& frames = walked.frames;
    // The checks below index three frames: CaptureHere, CallerOfCapture and the test body. Fewer
    // must end the test here.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_NE(s.Name(frames[0].pc).find("CaptureHere"), std::string::npos) << s.Name(frames[0].pc);
    // Each frame's return address is the next frame's program counter.
    EXPECT_EQ(frames[0].ret, frames[1].pc);
    // A return address points behind its call and may already belong to the next function or line.
    // Subtracting one lands inside the call instruction, which is sure to lie in the caller.
    EXPECT_NE(s.Name(frames[1].pc - 1).find("CallerOfCapture"), std::string::npos) << s.Name(frames[1].pc - 1);
    EXPECT_NE(s.Name(frames[2].pc - 1).find("WalkNamesFunctionsFilesAndLines"), std::string::npos);

    IMAGEHLP_LINE64 line = {};
    line.SizeOfStruct = sizeof(line);
    DWORD displacement = 0;
    // A captured context's program counter is the return address of the capture call.
    ASSERT_TRUE(s.line(GetCurrentProcess(), frames[0].pc - 1, &displacement, &line));
    EXPECT_NE(std::string(line.FileName).find("DbgHelpTest.cpp"), std::string::npos);
    EXPECT_NEAR(static_cast<int>(line.LineNumber), s_captureLine, 1);

    // No module covers address 0x10, so the lookup fails and Name answers with an empty string.
    EXPECT_FALSE(s.Name(0x10).size());
    EXPECT_TRUE(s.cleanup(GetCurrentProcess()));
    // The first cleanup ended the session, so a second one has nothing to end and reports failure.
    EXPECT_FALSE(s.cleanup(GetCurrentProcess()));
}

// This process lists its loaded objects; another one (a child here, laid out alike) is read from
// its memory map, and its modules name its addresses.
TEST(DbgHelp, SnapshotListsTheProgramAndItsLibraries)
{
    // The forked child keeps the parent's address layout. It sleeps in a loop because pause
    // returns after a handled signal, and it stays until the kill at the end of the test.
    const pid_t child = fork();
    if (child == 0) {
        for (;;) {
            pause();
        }
    }
    ASSERT_GT(child, 0);
    // Process id 0 stands for the caller itself, so the same checks run on both ways of listing
    // modules.
    for (DWORD process : {static_cast<DWORD>(0), static_cast<DWORD>(child)}) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
        ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
        MODULEENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        std::vector<std::string> names;
        bool exeHoldsMain = false;
        for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
            names.push_back(entry.szModule);
            // Looks for a module whose range holds a function of this program. The end is
            // exclusive: with base 0x400000 and size 0x1000, 0x400fff is inside and 0x401000 is
            // not.
            const uintptr_t here = reinterpret_cast<uintptr_t>(&DbgHelp_Load);
            if (here >= reinterpret_cast<uintptr_t>(entry.modBaseAddr) &&
                here < reinterpret_cast<uintptr_t>(entry.modBaseAddr) + entry.modBaseSize) {
                exeHoldsMain = true;
            }
        }
        CloseToolhelp32Snapshot(snapshot);
        EXPECT_TRUE(exeHoldsMain) << process;
        EXPECT_NE(std::find(names.begin(), names.end(), "libc.so.6"), names.end()) << process;
    }
    Symbols s;
    ASSERT_NE(s.library, nullptr);
    ASSERT_TRUE(s.symInitialize(GetCurrentProcess(), nullptr, 0));
    // The modules come from the child but are registered under this process's handle. That works
    // for the lookups below because both processes have their objects at the same addresses.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(child));
    MODULEENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
        s.loadModule(GetCurrentProcess(), nullptr, entry.szExePath, entry.szModule,
                     reinterpret_cast<DWORD64>(entry.modBaseAddr), entry.modBaseSize);
    }
    CloseToolhelp32Snapshot(snapshot);
    EXPECT_NE(s.Name(reinterpret_cast<DWORD64>(&CallerOfCapture)).find("CallerOfCapture"), std::string::npos);
    // RTLD_NOLOAD returns a handle to the libc that is already in memory and would not bring in
    // another copy, so the address lies in a registered module.
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(s.Name(reinterpret_cast<DWORD64>(dlsym(libc, "getpid"))).find("getpid"), std::string::npos);
    s.cleanup(GetCurrentProcess());
    kill(child, SIGKILL);
    // Collects the killed child so that it does not linger as a zombie.
    waitpid(child, nullptr, 0);

    // Linux process ids stay far below this number, so no such process can exist.
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0x7FFFFFF0), INVALID_HANDLE_VALUE);
    entry.dwSize = 4;
    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    EXPECT_FALSE(Module32First(snapshot, &entry));
    CloseToolhelp32Snapshot(snapshot);
}

// A copy of this program started with this word only waits (until it is ended).
const char kWaitWord[] = "--wait-for-the-symbol-test";

// Runs before main, so the waiting copy does not get as far as starting the tests. glibc passes
// constructors the same arguments as main.
__attribute__((constructor)) void WaitWhenAsked(int argc, char** argv, char**)
{
    if (argc == 2 && strcmp(argv[1], kWaitWord) == 0) {
        for (;;) {
            pause();
        }
    }
}

// A program replaced or removed while it runs (an update, a rebuild) is still named: its map says
// "<path> (deleted)", and its symbols are read through the process's own link to its file.
TEST(DbgHelp, AProgramRemovedWhileItRunsIsStillNamed)
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char folder[] = "/tmp/qzl-removed-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string copy = std::string(folder) + "/program";
    // The path uses this process's number because /proc/self inside the cp command would mean cp
    // itself.
    ASSERT_EQ(system(("cp /proc/" + std::to_string(getpid()) + "/exe '" + copy + "'").c_str()), 0);
    const pid_t child = fork();
    if (child == 0) {
        execl(copy.c_str(), copy.c_str(), kWaitWord, static_cast<char*>(nullptr));
        // Reached when execl fails. _exit skips the exit handlers and stream buffers inherited
        // from the parent.
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // Removed once it runs from it.
    const std::string exe = "/proc/" + std::to_string(child) + "/exe";
    char target[4096] = "";
    // Until execl takes effect the link still names the original program, and removing the copy
    // that early would make the start fail. Polling allows 200 tries of 10 ms, about two seconds.
    for (int i = 0; i < 200 && std::string(target) != copy; ++i) {
        const ssize_t n = readlink(exe.c_str(), target, sizeof(target) - 1);
        // readlink adds no terminator, and the size passed leaves one byte free for it. On failure
        // n is -1 and the text becomes empty.
        target[n > 0 ? n : 0] = '\0';
        usleep(10000);
    }
    EXPECT_EQ(unlink(copy.c_str()), 0);
    rmdir(folder);

    Symbols s;
    ASSERT_NE(s.library, nullptr);
    ASSERT_TRUE(s.symInitialize(GetCurrentProcess(), nullptr, 0));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(child));
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    MODULEENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
        s.loadModule(GetCurrentProcess(), nullptr, entry.szExePath, entry.szModule,
                     reinterpret_cast<DWORD64>(entry.modBaseAddr), entry.modBaseSize);
    }
    CloseToolhelp32Snapshot(snapshot);
    // Laid out as this program (no PIE): the same function at the same address.
    EXPECT_NE(s.Name(reinterpret_cast<DWORD64>(&CallerOfCapture)).find("CallerOfCapture"), std::string::npos);
    s.cleanup(GetCurrentProcess());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(DbgHelp, DumpHoldsRegistersStackAndMap)
{
    Symbols s;
    ASSERT_NE(s.library, nullptr);
    CONTEXT context;
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record = {};
    // No fault takes place: the record is filled by hand and paired with a context captured here,
    // so the dump has known values to show.
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    EXCEPTION_POINTERS pointers = {&record, &context};
    MINIDUMP_EXCEPTION_INFORMATION info = {GetCurrentThreadId(), &pointers, 1};
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(s.dump(GetCurrentProcess(), GetCurrentProcessId(), DbgHelp_FileHandle(fileno(file)),
                       MiniDumpWithDataSegs, &info, nullptr, nullptr));
    // The dump was written through the descriptor, which shares its file position with this
    // stream; reading has to go back to the start.
    rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        text.append(buffer, n);
    }
    fclose(file);
    EXPECT_NE(text.find("Exception 0xc0000005"), std::string::npos);
    char rip[64];
    // The register is expected as 16 padded hex digits: 0x401234 would appear as
    // 0x0000000000401234.
    snprintf(rip, sizeof(rip), "RIP    0x%016llx", static_cast<unsigned long long>(context.uc_mcontext.gregs[REG_RIP]));
    EXPECT_NE(text.find(rip), std::string::npos);
    EXPECT_NE(text.find("Stack from 0x"), std::string::npos);
    EXPECT_NE(text.find("Memory map:\n"), std::string::npos);
    EXPECT_NE(text.find("[stack]"), std::string::npos);
}

TEST(DbgHelp, ModuleImagesAndRegions)
{
    // A null name asks for the program itself; the base must point at the ELF magic bytes of the
    // mapped file.
    const uint8_t* exe = static_cast<const uint8_t*>(Win_GetModuleBase(nullptr));
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(memcmp(exe, "\x7f" "ELF", 4), 0);
    // The upper-case spelling checks that module names are matched without regard to case.
    const uint8_t* libc = static_cast<const uint8_t*>(Win_GetModuleBase("LIBC.SO.6"));
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(memcmp(libc, "\x7f" "ELF", 4), 0);
    EXPECT_EQ(Win_GetModuleBase("libnothing.so"), nullptr);

    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(reinterpret_cast<const void*>(&DbgHelp_Load), &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
    int local = 0;
    ASSERT_EQ(VirtualQuery(&local, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));

    // A private page of its own lets the test change protection and unmap without touching memory
    // that something else uses.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_READWRITE, &old));
    EXPECT_EQ(old, static_cast<DWORD>(PAGE_READONLY));
    // Faults if the protection change had been reported but not made; volatile keeps the write in
    // the program.
    static_cast<volatile char*>(page)[0] = 1;
    // The third argument is copied before the call, so old can supply the read-only protection to
    // restore and then receive the read-write one being replaced.
    ASSERT_TRUE(VirtualProtect(page, 4096, old, &old));
    EXPECT_EQ(old, static_cast<DWORD>(PAGE_READWRITE));
    ASSERT_EQ(VirtualQuery(page, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READONLY));
    munmap(page, 4096);
    // Querying an unmapped address still succeeds and reports it as free, while changing its
    // protection fails.
    ASSERT_EQ(VirtualQuery(page, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
    EXPECT_FALSE(VirtualProtect(page, 4096, PAGE_READWRITE, &old));
}

}  // namespace

/*
 * Provides Windows-style symbol lookup, stack walking, crash dumps and module snapshots on Linux,
 * using libdw and libunwind functions that are looked up at run time. A caller starts with
 * DbgHelp_Load, asks DbgHelp_GetProcAddress for functions by their Windows names, and gives the
 * load back with DbgHelp_Unload. The symbol functions share one libdwfl session: SymInitialize
 * opens it, and the other symbol calls return 0 without it. The stack walk keeps a cursor per
 * thread and moves it one frame on each call. Module snapshots work without a load, from the
 * dynamic loader's list for this process or the memory map of another.
 */
#include "DbgHelp.h"

#include "ModuleImage.h"
#include "SafeText.h"

#define UNW_LOCAL_ONLY
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Two levels are needed because # does not expand its argument. With UNW_LOCAL_ONLY, libunwind
// defines names such as unw_step as macros for its real exported symbols, so the outer macro
// expands the name first and the inner one quotes the result. A single level would give
// "unw_step", which is not the exported name.
#define DBGHELP_STR2(x) #x
#define DBGHELP_STR(x) DBGHELP_STR2(x)

namespace {

// Functions of the two libraries, bound at load.
struct Library {
    // The two handles are set together or null together, because DbgHelp_Load publishes a Library
    // only when both opened and every function was bound. Checks of just one of them therefore
    // cover the whole struct.
    void* dw = nullptr;
    void* unwind = nullptr;

    // decltype takes only the type from the header, so naming a function here does not make the
    // program link against the library.
    decltype(&dwfl_begin) begin = nullptr;
    decltype(&dwfl_end) end = nullptr;
    decltype(&dwfl_linux_proc_report) procReport = nullptr;
    decltype(&dwfl_linux_proc_find_elf) procFindElf = nullptr;
    decltype(&dwfl_standard_find_debuginfo) findDebuginfo = nullptr;
    decltype(&dwfl_report_begin_add) reportBeginAdd = nullptr;
    decltype(&dwfl_report_elf) reportElf = nullptr;
    decltype(&dwfl_report_end) reportEnd = nullptr;
    decltype(&dwfl_addrmodule) addrModule = nullptr;
    decltype(&dwfl_module_addrinfo) addrInfo = nullptr;
    decltype(&dwfl_module_getsrc) getSrc = nullptr;
    decltype(&dwfl_lineinfo) lineInfo = nullptr;

    decltype(&unw_init_local2) initLocal2 = nullptr;
    decltype(&unw_step) step = nullptr;
    decltype(&unw_get_reg) getReg = nullptr;
};

// Its address doubles as the HMODULE that DbgHelp_Load returns, so a handle is checked by
// comparing it with &s_library.
Library s_library;
std::mutex s_libraryLock;
// Loads not yet given back. Changed only under s_libraryLock.
int s_loadCount = 0;

// The symbol handler's session (one per process, as on the original).
Dwfl* s_dwfl = nullptr;
// libdwfl keeps the pointer given to dwfl_begin, so the callbacks must live as long as the session
// and cannot be a local of DbgSymInitialize.
Dwfl_Callbacks s_callbacks;
// Left null, which makes libdwfl search its default places for separate debug files.
char* s_debuginfoPath = nullptr;

template <typename T>
bool Bind(void* library, const char* name, T& out)
{
    out = reinterpret_cast<T>(dlsym(library, name));
    return out != nullptr;
}

// The && chain stops at the first missing symbol and leaves the later pointers null, so a Library
// for which this returned false must not be used.
bool BindAll(Library& l)
{
    return Bind(l.dw, "dwfl_begin", l.begin) && Bind(l.dw, "dwfl_end", l.end) &&
           Bind(l.dw, "dwfl_linux_proc_report", l.procReport) &&
           Bind(l.dw, "dwfl_linux_proc_find_elf", l.procFindElf) &&
           Bind(l.dw, "dwfl_standard_find_debuginfo", l.findDebuginfo) &&
           Bind(l.dw, "dwfl_report_begin_add", l.reportBeginAdd) && Bind(l.dw, "dwfl_report_elf", l.reportElf) &&
           Bind(l.dw, "dwfl_report_end", l.reportEnd) && Bind(l.dw, "dwfl_addrmodule", l.addrModule) &&
           Bind(l.dw, "dwfl_module_addrinfo", l.addrInfo) && Bind(l.dw, "dwfl_module_getsrc", l.getSrc) &&
           Bind(l.dw, "dwfl_lineinfo", l.lineInfo) &&
           Bind(l.unwind, DBGHELP_STR(unw_init_local2), l.initLocal2) &&
           Bind(l.unwind, DBGHELP_STR(unw_step), l.step) && Bind(l.unwind, DBGHELP_STR(unw_get_reg), l.getReg);
}

// Compares with the fixed pseudo handle, so another process's handle is refused by each function
// that asks.
bool IsCurrentProcess(HANDLE process)
{
    return process == GetCurrentProcess();
}

// ---- symbol handler

BOOL DbgSymInitialize(HANDLE process, const char*, BOOL invadeProcess)
{
    if (!IsCurrentProcess(process) || !s_library.dw) {
        return 0;
    }
    // A second initialize replaces the session, and the modules reported to the old one go with
    // it.
    if (s_dwfl) {
        s_library.end(s_dwfl);
        s_dwfl = nullptr;
    }
    memset(&s_callbacks, 0, sizeof(s_callbacks));
    s_callbacks.find_elf = s_library.procFindElf;
    s_callbacks.find_debuginfo = s_library.findDebuginfo;
    s_callbacks.debuginfo_path = &s_debuginfoPath;
    s_dwfl = s_library.begin(&s_callbacks);
    if (!s_dwfl) {
        return 0;
    }
    // With invadeProcess, the modules now mapped in this process are reported at once. Without it
    // the session starts empty, and addresses resolve only after DbgSymLoadModule64 has added
    // their modules.
    if (invadeProcess) {
        s_library.reportBeginAdd(s_dwfl);
        s_library.procReport(s_dwfl, getpid());
        s_library.reportEnd(s_dwfl, nullptr, nullptr);
    }
    return 1;
}

DWORD64 DbgSymLoadModule64(HANDLE process, HANDLE, const char* imageName, const char* moduleName, DWORD64 baseOfDll,
                           DWORD)
{
    if (!IsCurrentProcess(process) || !s_dwfl || !imageName || !*imageName) {
        return 0;
    }
    // The "add" form keeps the modules already in the session. The plain dwfl_report_begin would
    // mark them for removal unless they were reported again.
    s_library.reportBeginAdd(s_dwfl);
    // The file name stands in when no module name is given. Descriptor -1 makes libdwfl open the
    // file itself, and false makes baseOfDll the address where the image starts, not an offset to
    // add to the addresses in its segments.
    Dwfl_Module* module = s_library.reportElf(s_dwfl, moduleName && *moduleName ? moduleName : imageName, imageName,
                                              -1, baseOfDll, false);
    s_library.reportEnd(s_dwfl, nullptr, nullptr);
    return module ? baseOfDll : 0;
}

BOOL DbgSymFromAddr(HANDLE process, DWORD64 address, DWORD64* displacement, SYMBOL_INFO* symbol)
{
    if (!IsCurrentProcess(process) || !s_dwfl || !symbol) {
        return 0;
    }
    Dwfl_Module* module = s_library.addrModule(s_dwfl, address);
    if (!module) {
        return 0;
    }
    // Receives the distance from the symbol's start to the address. For address 0x401136 in a
    // function that starts at 0x401120 it is 0x16, so Address below becomes 0x401120 and the
    // displacement 0x16.
    GElf_Off offset = 0;
    GElf_Sym sym;
    const char* name = s_library.addrInfo(module, address, &offset, &sym, nullptr, nullptr, nullptr);
    if (!name) {
        return 0;
    }
    // Demangling fails with a nonzero status for names that are not mangled C++, such as plain C
    // functions, and the raw name is used then.
    int status = -1;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const char* text = (status == 0 && demangled) ? demangled : name;
    const size_t capacity = symbol->MaxNameLen;
    const size_t length = strlen(text);
    // MaxNameLen counts the terminator. With a MaxNameLen of 8, "DoWork::Run" is cut to the seven
    // characters "DoWork:" and NameLen is 7. With 0, the name and its length are left untouched
    // and the call still succeeds; the test also keeps capacity - 1 from wrapping.
    if (capacity > 0) {
        const size_t n = length < capacity - 1 ? length : capacity - 1;
        memcpy(symbol->Name, text, n);
        symbol->Name[n] = '\0';
        symbol->NameLen = static_cast<DWORD>(n);
    }
    // Only after the copy, since text may point into this buffer. It is null when demangling
    // failed, which free accepts.
    free(demangled);
    symbol->Address = address - offset;
    symbol->Size = static_cast<DWORD>(sym.st_size);
    if (displacement) {
        *displacement = offset;
    }
    return 1;
}

BOOL DbgSymGetLineFromAddr64(HANDLE process, DWORD64 address, DWORD* displacement, IMAGEHLP_LINE64* line)
{
    if (!IsCurrentProcess(process) || !s_dwfl || !line) {
        return 0;
    }
    Dwfl_Module* module = s_library.addrModule(s_dwfl, address);
    if (!module) {
        return 0;
    }
    // Finds the line table row that covers the address. The row usually starts below it, so the
    // displacement is measured from lineAddress, the start of the row.
    Dwfl_Line* found = s_library.getSrc(module, address);
    if (!found) {
        return 0;
    }
    Dwarf_Addr lineAddress = 0;
    int number = 0;
    const char* file = s_library.lineInfo(found, &lineAddress, &number, nullptr, nullptr, nullptr);
    if (!file) {
        return 0;
    }
    // The text belongs to the libdwfl session and goes away when DbgSymCleanup, a new
    // DbgSymInitialize or the last unload ends it.
    line->FileName = file;
    line->LineNumber = static_cast<DWORD>(number);
    line->Address = lineAddress;
    if (displacement) {
        *displacement = static_cast<DWORD>(address - lineAddress);
    }
    return 1;
}

BOOL DbgSymCleanup(HANDLE process)
{
    if (!IsCurrentProcess(process) || !s_dwfl) {
        return 0;
    }
    s_library.end(s_dwfl);
    s_dwfl = nullptr;
    return 1;
}

// ---- stack walk

// The walk's cursor lives with the thread, bound to the frame record it serves.
struct Walk {
    // Used only for comparison, to tell whether the cursor belongs to the record of the present
    // call.
    const STACKFRAME64* frame = nullptr;
    unw_cursor_t cursor;
};
thread_local Walk t_walk;

// Put in Reserved[0] of a frame record while its walk runs. The record's address alone is not
// enough: a new, zeroed record may sit at the address of an earlier one, and the absent mark then
// starts a fresh walk.
constexpr DWORD64 kWalkStarted = 0x57414C4B53544152ull;

void SetAddress(ADDRESS64& a, DWORD64 offset)
{
    a.Offset = offset;
    a.Segment = 0;
    a.Mode = AddrModeFlat;
}

// Fills the record from the cursor without moving it. The return address is the instruction
// pointer one frame further out, so a copy of the cursor is stepped to find it. In the outermost
// frame that step fails and AddrReturn stays 0.
void ReadFrame(unw_cursor_t& cursor, STACKFRAME64* frame)
{
    unw_word_t ip = 0, sp = 0, bp = 0;
    s_library.getReg(&cursor, UNW_REG_IP, &ip);
    s_library.getReg(&cursor, UNW_REG_SP, &sp);
    s_library.getReg(&cursor, UNW_X86_64_RBP, &bp);
    SetAddress(frame->AddrPC, ip);
    SetAddress(frame->AddrStack, sp);
    SetAddress(frame->AddrFrame, bp);
    unw_cursor_t next = cursor;
    unw_word_t ret = 0;
    if (s_library.step(&next) > 0) {
        s_library.getReg(&next, UNW_REG_IP, &ret);
    }
    SetAddress(frame->AddrReturn, ret);
}

// Brings the caller's context up to the frame just reached. Only the instruction, stack and frame
// pointers and the registers a callee must preserve are written, as those are what unwinding can
// recover. The other registers keep their earlier values, as does any listed one that libunwind
// cannot read.
void WriteBack(unw_cursor_t& cursor, CONTEXT* context)
{
#if defined(__x86_64__)
    struct {
        int unwind;
        int greg;
    } const kRegisters[] = {
        {UNW_REG_IP, REG_RIP},      {UNW_REG_SP, REG_RSP},      {UNW_X86_64_RBP, REG_RBP},
        {UNW_X86_64_RBX, REG_RBX},  {UNW_X86_64_R12, REG_R12},  {UNW_X86_64_R13, REG_R13},
        {UNW_X86_64_R14, REG_R14},  {UNW_X86_64_R15, REG_R15},
    };
    for (const auto& r : kRegisters) {
        unw_word_t value = 0;
        if (s_library.getReg(&cursor, r.unwind, &value) == 0) {
            context->uc_mcontext.gregs[r.greg] = static_cast<greg_t>(value);
        }
    }
#else
    (void)cursor;
    (void)context;
#endif
}

BOOL DbgStackWalk64(DWORD, HANDLE process, HANDLE, STACKFRAME64* frame, void* contextRecord, void*, void*, void*,
                    void*)
{
    if (!IsCurrentProcess(process) || !frame || !contextRecord || !s_library.unwind) {
        return 0;
    }
    CONTEXT* context = static_cast<CONTEXT*>(contextRecord);
    Walk& w = t_walk;
    // Both the thread's cursor and the mark in the record must match for a walk to go on. Anything
    // else, such as a walk of another record on this thread, starts again from the context.
    if (w.frame != frame || frame->Reserved[0] != kWalkStarted) {
        // First call: the frame of the context itself.
        if (s_library.initLocal2(&w.cursor, reinterpret_cast<unw_context_t*>(context), UNW_INIT_SIGNAL_FRAME) != 0) {
            return 0;
        }
        w.frame = frame;
        frame->Reserved[0] = kWalkStarted;
        ReadFrame(w.cursor, frame);
        return frame->AddrPC.Offset != 0;
    }
    // Zero means the outermost frame was passed and a negative value is an error; both end the
    // walk. Clearing the mark makes a further call with this record start anew from the context,
    // which by then holds the last frame reached.
    if (s_library.step(&w.cursor) <= 0) {
        frame->Reserved[0] = 0;
        w.frame = nullptr;
        return 0;
    }
    ReadFrame(w.cursor, frame);
    WriteBack(w.cursor, context);
    return 1;
}

// ---- dump

// The dump is written a line at a time with system calls only.
class DumpFile {
public:
    explicit DumpFile(int fd) : mFd(fd), mLine(mBuffer, sizeof(mBuffer)) {}
    Dbg_Text& Line() { return mLine; }
    // Writes the line built so far and starts the next one.
    void Flush()
    {
        Write(mLine.Get(), mLine.Length());
        // A new Dbg_Text over the same buffer starts the next line at its beginning, so the old
        // text must have been written out before this.
        mLine = Dbg_Text(mBuffer, sizeof(mBuffer));
    }
    // Goes on after a short write from the first byte not yet written, and repeats a call that a
    // signal interrupted. Any other failure sets mFailed, which is never cleared, so one lost
    // piece makes the whole dump report failure.
    void Write(const char* bytes, size_t size)
    {
        while (size > 0) {
            const ssize_t n = write(mFd, bytes, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                mFailed = true;
                return;
            }
            bytes += n;
            size -= static_cast<size_t>(n);
        }
    }
    bool Failed() const { return mFailed; }

private:
    int mFd;
    char mBuffer[512];
    Dbg_Text mLine;
    bool mFailed = false;
};

// Reads the process's own memory without faulting on unmapped pages.
size_t ReadMemory(uintptr_t address, void* out, size_t size)
{
    iovec local = {out, size};
    iovec remote = {reinterpret_cast<void*>(address), size};
    // The kernel does the copying, so a bad address gives an error or a short count and no
    // SIGSEGV. Callers must compare the result with the size they asked for.
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

BOOL DbgMiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE,
                          const MINIDUMP_EXCEPTION_INFORMATION* exceptionParam, const void*, const void*)
{
    // The handle carries a file descriptor in its pointer value, so a handle of -1 is refused as
    // negative.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(file));
    if (!IsCurrentProcess(process) || fd < 0) {
        return 0;
    }
    DumpFile out(fd);
    char exe[1024] = "";
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    // readlink adds no terminator, and the size passed above keeps one byte free for it. A failed
    // call gives -1 and ends up as an empty name.
    exe[n > 0 ? n : 0] = '\0';
    out.Line().Add("Text dump of process ").Number(processId).Add(" (").Add(exe).Add(")\n");
    out.Flush();
    // Declared at function level because context may point to it until the registers and stack
    // have been written.
    CONTEXT captured;
    const CONTEXT* context = nullptr;
    if (exceptionParam && exceptionParam->ExceptionPointers) {
        const EXCEPTION_RECORD* r = exceptionParam->ExceptionPointers->ExceptionRecord;
        context = exceptionParam->ExceptionPointers->ContextRecord;
        out.Line().Add("Thread ").Number(exceptionParam->ThreadId).Add("\n");
        out.Flush();
        if (r) {
            out.Line().Add("Exception 0x").Hex(r->ExceptionCode, 8).Add(" at 0x");
            out.Line().Hex(reinterpret_cast<uintptr_t>(r->ExceptionAddress)).Add(" (signal ");
            out.Line().Signed(Win_ExceptionSignal(r)).Add(")\n");
            out.Flush();
            // For this code the first three parameters are the signal, the sending process and its
            // user, so the count is checked before they are read.
            if (r->ExceptionCode == EXCEPTION_SIGNAL_SENT && r->NumberParameters >= 3) {
                out.Line().Add("Signal ").Number(r->ExceptionInformation[0]).Add(" sent by process ");
                out.Line().Number(r->ExceptionInformation[1]).Add(" (user ").Number(r->ExceptionInformation[2]).Add(")\n");
                out.Flush();
            }
            // Limited by the array's size too, so a wrong count in the record cannot lead past its
            // end.
            for (DWORD i = 0; i < r->NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) {
                out.Line().Add("  Parameter ").Number(i).Add(": 0x").Hex(r->ExceptionInformation[i], 16).Add("\n");
                out.Flush();
            }
        }
    }
    // Without a context from the caller, the dump shows the registers and stack of this function
    // itself.
    if (!context) {
        getcontext(&captured);
        context = &captured;
    }
#if defined(__x86_64__)
    const greg_t* g = context->uc_mcontext.gregs;
    struct {
        const char* name;
        int index;
    } const kRegisters[] = {
        {"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI},
        {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP}, {"R8", REG_R8},   {"R9", REG_R9},
        {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14},
        {"R15", REG_R15}, {"RIP", REG_RIP}, {"EFL", REG_EFL}, {"ERR", REG_ERR}, {"TRAPNO", REG_TRAPNO},
        {"CR2", REG_CR2},
    };
    // The explicit size is the text without its terminator: ten characters and two newlines.
    out.Write("\nRegisters:\n", 12);
    // "RAX" gets three spaces and "TRAPNO" none. A name of more than six characters would make the
    // unsigned count of spaces wrap.
    for (const auto& r : kRegisters) {
        // The name left-aligned in six places.
        out.Line().Add("  ").Add(r.name).Add("      ", 6 - strlen(r.name)).Add(" 0x");
        out.Line().Hex(static_cast<uint64_t>(g[r.index]), 16).Add("\n");
        out.Flush();
    }
    const uintptr_t sp = static_cast<uintptr_t>(g[REG_RSP]);
    out.Line().Add("\nStack from 0x").Hex(sp, 16).Add(":\n");
    out.Flush();
    for (int line = 0; line < 256; ++line) {
        uint64_t words[2];
        const uintptr_t at = sp + static_cast<uintptr_t>(line) * sizeof(words);
        if (ReadMemory(at, words, sizeof(words)) != sizeof(words)) {
            break;
        }
        out.Line().Add("  0x").Hex(at, 16).Add(": ").Hex(words[0], 16).Add(" ").Hex(words[1], 16).Add("\n");
        out.Flush();
    }
#endif
    out.Write("\nMemory map:\n", 13);
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buffer[4096];
        ssize_t got;
        // The map is copied as raw blocks, so lines may straddle two reads. An interrupted read
        // comes back here with got negative, writes nothing and is tried again.
        while ((got = read(maps, buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0) {
                out.Write(buffer, static_cast<size_t>(got));
            }
        }
        close(maps);
    }
    return out.Failed() ? 0 : 1;
}

// ---- module snapshot

struct Snapshot {
    // Filled once when the snapshot is made; modules loaded or unloaded later do not change it.
    std::vector<MODULEENTRY32> modules;
    size_t next = 0;
};

const char* BaseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Callback for dl_iterate_phdr, which stops at the first nonzero result. An object that is left
// out therefore also returns 0, so that the ones after it are still visited.
int AddModule(dl_phdr_info* info, size_t, void* user)
{
    Snapshot* snapshot = static_cast<Snapshot*>(user);
    std::string path = info->dlpi_name ? info->dlpi_name : "";
    // The loader gives the main program an empty name, so its path is taken from the /proc link.
    if (path.empty()) {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n <= 0) {
            return 0;
        }
        exe[n] = '\0';
        // A program replaced or removed while it runs is still read through the link.
        static const char kDeleted[] = " (deleted)";
        // The name must be longer than the ten characters of the suffix, which also keeps the
        // pointer in the comparison inside the buffer.
        const bool deleted = static_cast<size_t>(n) > sizeof(kDeleted) - 1 &&
                             strcmp(exe + n - (sizeof(kDeleted) - 1), kDeleted) == 0;
        path = deleted ? "/proc/self/exe" : exe;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // The kernel's virtual objects have no file.
        return 0;
    }
    // These start values are crossed on purpose: an object without a PT_LOAD segment leaves high
    // below low and is dropped after the loop.
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) {
            continue;
        }
        const uintptr_t align = ph.p_align ? ph.p_align : 1;
        // Rounds the start down to the segment's alignment. With a load address of 0x10000000,
        // p_vaddr 0x2d10, p_align 0x1000 and p_memsz 0x500, the segment runs from 0x10002000 to
        // 0x10003210. An alignment of 0 is taken as 1, which leaves the address as it is.
        const uintptr_t start = info->dlpi_addr + (ph.p_vaddr & ~(align - 1));
        const uintptr_t end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        low = start < low ? start : low;
        high = end > high ? end : high;
    }
    if (high <= low) {
        return 0;
    }
    MODULEENTRY32 entry;
    memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    entry.th32ProcessID = static_cast<DWORD>(getpid());
    entry.modBaseAddr = reinterpret_cast<uint8_t*>(low);
    entry.modBaseSize = static_cast<DWORD>(high - low);
    snprintf(entry.szModule, sizeof(entry.szModule), "%s", BaseName(path.c_str()));
    snprintf(entry.szExePath, sizeof(entry.szExePath), "%s", path.c_str());
    snapshot->modules.push_back(entry);
    return 0;
}

// Another process's modules from its memory map: each file mapped, from its lowest address to
// its highest, in the order of the map.
// Where a module's file can still be read when the map names it "<path> (deleted)" (replaced or
// removed while the process runs, as an update or a rebuild does): the process's own program through
// /proc/<id>/exe, another file through the region's entry in /proc/<id>/map_files (where the kernel
// lets it be read). The map's name when it is no deleted file, or neither can be read.
std::string ReadablePath(pid_t process, const Win_MapRegion& region, const std::string& exe)
{
    const std::string file = region.file;
    static const char kDeleted[] = " (deleted)";
    const size_t tail = sizeof(kDeleted) - 1;
    if (file.size() <= tail || file.compare(file.size() - tail, tail, kDeleted) != 0) {
        return file;
    }
    const std::string proc = "/proc/" + std::to_string(process);
    // The kernel adds the same suffix to the exe link's target, so the two names still compare
    // equal for a deleted program.
    if (file == exe && access((proc + "/exe").c_str(), R_OK) == 0) {
        return proc + "/exe";
    }
    char range[64];
    // Entries in map_files are named by the region's bounds in hex without leading zeros, as in
    // /proc/42/map_files/7f1200000000-7f1200021000. The bounds must be those of one whole region,
    // not the module's merged range.
    snprintf(range, sizeof(range), "/map_files/%lx-%lx", static_cast<unsigned long>(region.start),
             static_cast<unsigned long>(region.end));
    return access((proc + range).c_str(), R_OK) == 0 ? proc + range : file;
}

bool AddModulesOf(pid_t process, Snapshot* snapshot)
{
    char exe[4096] = "";
    const ssize_t exeLength = readlink(("/proc/" + std::to_string(process) + "/exe").c_str(), exe, sizeof(exe) - 1);
    exe[exeLength > 0 ? exeLength : 0] = '\0';
    // Runs in step with snapshot->modules, index for index, so the snapshot must be empty on
    // entry. The names are kept apart because szExePath may hold a /proc path or a shortened one,
    // and later regions of the same file would not match it.
    std::vector<std::string> named;  // each module's name in the map
    return Win_ForEachMapRegion(process, [&](const Win_MapRegion& region) {
        // Leaves out anonymous memory and the kernel's special regions such as [stack], which have
        // no file behind them.
        if (region.inode == 0 || region.file[0] != '/') {
            return true;
        }
        const std::string file = region.file;
        MODULEENTRY32* found = nullptr;
        for (size_t i = 0; i < named.size(); ++i) {
            found = named[i] == file ? &snapshot->modules[i] : found;
        }
        if (!found) {
            MODULEENTRY32 entry;
            memset(&entry, 0, sizeof(entry));
            entry.dwSize = sizeof(entry);
            entry.th32ProcessID = static_cast<DWORD>(process);
            entry.modBaseAddr = reinterpret_cast<uint8_t*>(region.start);
            snprintf(entry.szModule, sizeof(entry.szModule), "%s", BaseName(file.c_str()));
            snprintf(entry.szExePath, sizeof(entry.szExePath), "%s", ReadablePath(process, region, exe).c_str());
            snapshot->modules.push_back(entry);
            named.push_back(file);
            // Taken after push_back, which may move the elements and make earlier pointers
            // invalid.
            found = &snapshot->modules.back();
        }
        // Widens the entry to take in this region. Regions 0x1000-0x3000 and 0x5000-0x6000 of one
        // file give base 0x1000 and size 0x5000, gap included. A new entry has size 0, so its
        // first pass sets it to just this region.
        const uintptr_t low = std::min(reinterpret_cast<uintptr_t>(found->modBaseAddr), region.start);
        const uintptr_t high = std::max(reinterpret_cast<uintptr_t>(found->modBaseAddr) + found->modBaseSize, region.end);
        found->modBaseAddr = reinterpret_cast<uint8_t*>(low);
        found->modBaseSize = static_cast<DWORD>(high - low);
        return true;
    });
}

BOOL NextModule(HANDLE handle, MODULEENTRY32* entry)
{
    Snapshot* snapshot = static_cast<Snapshot*>(handle);
    // The caller must set dwSize before the first call. The copied entry carries the same size, so
    // one record can be used through the whole loop. At the end of the list the caller's record is
    // left unchanged.
    if (!snapshot || handle == INVALID_HANDLE_VALUE || !entry || entry->dwSize != sizeof(MODULEENTRY32) ||
        snapshot->next >= snapshot->modules.size()) {
        return 0;
    }
    *entry = snapshot->modules[snapshot->next++];
    return 1;
}

}  // namespace

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

HANDLE GetCurrentThread()
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

// Loads are counted, and each success needs its own DbgHelp_Unload. The functions are bound into a
// local Library first, so a failure closes what was opened and leaves s_library as it was.
HMODULE DbgHelp_Load()
{
    std::lock_guard<std::mutex> lock(s_libraryLock);
    if (s_loadCount > 0) {
        ++s_loadCount;
        return &s_library;
    }
    Library l;
    // RTLD_NOW makes unresolved references fail here and not in the middle of a crash report.
    // RTLD_LOCAL keeps the library's symbols from serving other modules.
    l.dw = dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
    l.unwind = dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
    if (!l.dw || !l.unwind || !BindAll(l)) {
        if (l.dw) {
            dlclose(l.dw);
        }
        if (l.unwind) {
            dlclose(l.unwind);
        }
        return nullptr;
    }
    s_library = l;
    s_loadCount = 1;
    return &s_library;
}

void DbgHelp_Unload(HMODULE library)
{
    std::lock_guard<std::mutex> lock(s_libraryLock);
    // The count goes down only when the handle matches and a load is outstanding, because || stops
    // at the first true test. After two loads, the first unload takes it to 1 and returns, and the
    // second takes it to 0 and goes on.
    if (library != &s_library || s_loadCount == 0 || --s_loadCount > 0) {
        return;
    }
    // Must come before s_library is reset, since the function that ends the session is held there.
    if (s_dwfl) {
        s_library.end(s_dwfl);
        s_dwfl = nullptr;
    }
    // The libraries stay mapped: a walk or lookup of another thread may still be using them.
    s_library = Library();
}

// Gives out functions only while the libraries are loaded, and null for an unknown name. Names are
// matched exactly, with case. The result has lost its type, so the caller must cast it back to the
// right signature before calling.
void* DbgHelp_GetProcAddress(HMODULE library, const char* name)
{
    if (library != &s_library || !s_library.dw || !name) {
        return nullptr;
    }
    struct {
        const char* name;
        void* function;
    } const kFunctions[] = {
        {"SymInitialize", reinterpret_cast<void*>(DbgSymInitialize)},
        {"SymLoadModule64", reinterpret_cast<void*>(DbgSymLoadModule64)},
        {"StackWalk64", reinterpret_cast<void*>(DbgStackWalk64)},
        {"SymFromAddr", reinterpret_cast<void*>(DbgSymFromAddr)},
        {"SymGetLineFromAddr64", reinterpret_cast<void*>(DbgSymGetLineFromAddr64)},
        {"SymCleanup", reinterpret_cast<void*>(DbgSymCleanup)},
        {"MiniDumpWriteDump", reinterpret_cast<void*>(DbgMiniDumpWriteDump)},
    };
    for (const auto& f : kFunctions) {
        if (strcmp(f.name, name) == 0) {
            return f.function;
        }
    }
    return nullptr;
}

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId)
{
    if (!(flags & TH32CS_SNAPMODULE)) {
        return INVALID_HANDLE_VALUE;
    }
    Snapshot* snapshot = new Snapshot();
    // Process 0 means the calling process, which can use the loader's own list. Another process is
    // read through its memory map, and if that fails no snapshot is returned.
    if (processId == 0 || processId == GetCurrentProcessId()) {
        dl_iterate_phdr(AddModule, snapshot);
    } else if (!AddModulesOf(static_cast<pid_t>(processId), snapshot)) {
        delete snapshot;
        return INVALID_HANDLE_VALUE;
    }
    // The handle is the pointer itself and belongs to the caller until CloseToolhelp32Snapshot
    // deletes it.
    return snapshot;
}

BOOL Module32First(HANDLE snapshot, MODULEENTRY32* entry)
{
    if (!snapshot || snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    // Rewinds the list, so a snapshot can be gone through more than once.
    static_cast<Snapshot*>(snapshot)->next = 0;
    return NextModule(snapshot, entry);
}

BOOL Module32Next(HANDLE snapshot, MODULEENTRY32* entry)
{
    return NextModule(snapshot, entry);
}

BOOL CloseToolhelp32Snapshot(HANDLE snapshot)
{
    if (!snapshot || snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    delete static_cast<Snapshot*>(snapshot);
    return 1;
}

// The fuzz driver: runs a target's LLVMFuzzerTestOneInput over inputs.
//
//   fuzz_x [options] FILE_OR_FOLDER...
//     Without -fuzz: replays every file given (folders: every file inside) once; exit 0 when all
//     passed. A sanitizer report or a crash ends the program with its report.
//     -fuzz=SECONDS  mutates the inputs given for that long, keeping every input that reaches a
//                    branch pair (or a count class of one) not seen before.
//     -corpus=DIR    writes the inputs kept into DIR (named by their hash).
//     -artifacts=DIR where an input that crashed or hung is written (default: the current folder).
//     -max_len=N     longest input made (default: twice the longest input given, 4096 to 1 MiB).
//     -seed=N        seed of the mutations (default: from the clock).
//     -timeout=S     an input that works longer is a hang (default 10 s of processor time).
//     -skip_missing  a file or folder that does not exist is passed over.
// The instrumented build counts branch pairs into QZL_CoverageMap (Coverage.c); without it the
// driver still mutates, only blind.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" __attribute__((weak)) unsigned char QZL_CoverageMap[1 << 16];

namespace {

constexpr size_t kMapSize = 1 << 16;

typedef std::vector<uint8_t> Bytes;

// The input being run, written out when the run dies.
const Bytes* s_current = nullptr;
std::string s_artifacts = ".";
const char* s_kind = "crash";

// Seconds on the monotonic clock (<chrono> does not build with the CP932 execution charset).
double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

uint64_t Hash(const Bytes& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

bool WriteFile(const std::string& path, const Bytes& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

bool ReadFile(const std::string& path, Bytes* bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    fclose(file);
    return true;
}

// Every regular file of a file or folder argument, folders in name order.
bool s_skipMissing = false;

void ListInputs(const std::string& path, std::vector<std::string>* out)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (s_skipMissing) {
            return;
        }
        fprintf(stderr, "no such input: %s\n", path.c_str());
        exit(2);
    }
    if (!S_ISDIR(st.st_mode)) {
        out->push_back(path);
        return;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.push_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        ListInputs(path + "/" + name, out);
    }
}

// Writes the input that was running; async-signal-safe apart from the name formatting.
void SaveCurrent()
{
    if (!s_current) {
        return;
    }
    char path[4096];
    snprintf(path, sizeof(path), "%s/%s-%016llx", s_artifacts.c_str(), s_kind,
             static_cast<unsigned long long>(Hash(*s_current)));
    if (WriteFile(path, *s_current)) {
        fprintf(stderr, "input written to %s\n", path);
    }
}

void OnHang(int)
{
    s_kind = "timeout";
    fprintf(stderr, "the input ran past the time limit\n");
    SaveCurrent();
    _exit(3);
}

void OnSignal(int sig)
{
    SaveCurrent();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Hands SaveCurrent to the death callback of every sanitizer runtime loaded. gcc links the
// address and the undefined-behaviour runtimes as two libraries, each with its own callback: the
// one a plain call reaches is the first library's, and the other would end the run unseen. The
// libraries are listed first and opened after: opening one inside dl_iterate_phdr takes the
// loader's locks in the order opposite to another thread's dlopen.
int ListLibrary(dl_phdr_info* info, size_t, void* names)
{
    static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
    return 0;
}

bool SetDeathCallbacks()
{
    std::vector<std::string> names;
    dl_iterate_phdr(ListLibrary, &names);
    bool found = false;
    for (const std::string& name : names) {
        void* library = dlopen(name.empty() ? nullptr : name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!library) {
            continue;
        }
        typedef void (*SetCallback)(void (*)(void));
        if (auto set = reinterpret_cast<SetCallback>(dlsym(library, "__sanitizer_set_death_callback"))) {
            set(SaveCurrent);
            found = true;
        }
        dlclose(library);
    }
    return found;
}

// The limit counts the process's processor time (a busy machine does not make a hang); a run
// that waits without working ends at sixty times the limit in real time (a fuzzer run at the
// lowest priority on a busy machine may get a fiftieth of a processor).
void Arm(unsigned timeout)
{
    itimerval cpu = {};
    cpu.it_value.tv_sec = timeout;
    setitimer(ITIMER_PROF, &cpu, nullptr);
    alarm(timeout ? timeout * 60 : 0);
}

int Run(const Bytes& input, unsigned timeout)
{
    s_current = &input;
    Arm(timeout);
    int result = LLVMFuzzerTestOneInput(input.data(), input.size());
    Arm(0);
    s_current = nullptr;
    return result;
}

// AFL's classes of hit counts: a branch pair taken a different number of times counts as new.
uint8_t CountClass(uint8_t count)
{
    if (count <= 3) {
        return count == 0 ? 0 : static_cast<uint8_t>(1u << (count - 1));
    }
    if (count < 8) {
        return 8;
    }
    if (count < 16) {
        return 16;
    }
    if (count < 32) {
        return 32;
    }
    return count < 128 ? 64 : 128;
}

class Mutator {
public:
    Mutator(uint64_t seed, size_t maxLen) : mRandom(seed), mMaxLen(maxLen) {}

    Bytes Mutate(const Bytes& base, const std::vector<Bytes>& corpus)
    {
        Bytes out = base;
        int rounds = 1 + static_cast<int>(Below(4));
        for (int i = 0; i < rounds; ++i) {
            MutateOnce(out, corpus);
        }
        if (out.size() > mMaxLen) {
            out.resize(mMaxLen);
        }
        return out;
    }

    size_t Below(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(mRandom) : 0; }

private:
    void MutateOnce(Bytes& out, const std::vector<Bytes>& corpus)
    {
        static const uint32_t kInteresting[] = {0,          1,          2,          0x7F,       0x80,       0xFF,
                                                0x100,      0x7FFF,     0x8000,     0xFFFF,     0x10000,    0x7FFFFFFF,
                                                0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x40000000, 0x7F800000, 0x7FC00000};
        static const char* const kNumbers[] = {"0",   "-1",         "1",          "2147483647", "-2147483648",
                                               "nan", "inf",        "-inf",       "1e999",      "4294967296",
                                               "65536", "99999999999", "-0",         "0.5",        "1e-45"};
        switch (Below(out.empty() ? 2 : 11)) {
        case 0:  // insert random bytes
        case 1: {
            size_t at = Below(out.size() + 1);
            size_t n = 1 + Below(8);
            for (size_t i = 0; i < n; ++i) {
                out.insert(out.begin() + static_cast<long>(at), static_cast<uint8_t>(Below(256)));
            }
            break;
        }
        case 2:  // flip a bit
            out[Below(out.size())] ^= static_cast<uint8_t>(1u << Below(8));
            break;
        case 3:  // a random byte
            out[Below(out.size())] = static_cast<uint8_t>(Below(256));
            break;
        case 4: {  // delete a range
            size_t at = Below(out.size());
            size_t n = 1 + Below(std::min<size_t>(out.size() - at, 64));
            out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
            break;
        }
        case 5: {  // an interesting word of 1, 2 or 4 bytes, either byte order
            uint32_t v = kInteresting[Below(sizeof(kInteresting) / sizeof(kInteresting[0]))];
            size_t width = size_t{1} << Below(3);
            if (out.size() < width) {
                break;
            }
            size_t at = Below(out.size() - width + 1);
            bool big = Below(2);
            for (size_t i = 0; i < width; ++i) {
                out[at + i] = static_cast<uint8_t>(v >> (8 * (big ? width - 1 - i : i)));
            }
            break;
        }
        case 6: {  // add or subtract a little in a word
            size_t at = Below(out.size());
            out[at] = static_cast<uint8_t>(out[at] + static_cast<int>(Below(35)) - 17);
            break;
        }
        case 7: {  // copy a range inside the input
            size_t from = Below(out.size());
            size_t n = 1 + Below(std::min<size_t>(out.size() - from, 128));
            Bytes piece(out.begin() + static_cast<long>(from), out.begin() + static_cast<long>(from + n));
            size_t at = Below(out.size() + 1);
            if (Below(2)) {
                out.insert(out.begin() + static_cast<long>(at), piece.begin(), piece.end());
            } else {
                for (size_t i = 0; i < n && at + i < out.size(); ++i) {
                    out[at + i] = piece[i];
                }
            }
            break;
        }
        case 8: {  // a range of another input
            const Bytes& other = corpus[Below(corpus.size())];
            if (other.empty()) {
                break;
            }
            size_t from = Below(other.size());
            size_t n = 1 + Below(std::min<size_t>(other.size() - from, 256));
            size_t at = Below(out.size() + 1);
            out.insert(out.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                       other.begin() + static_cast<long>(from + n));
            break;
        }
        case 9: {  // a number of a text replaced by a telling one
            size_t at = Below(out.size());
            size_t end = at;
            while (end < out.size() && (isdigit(out[end]) || out[end] == '.' || out[end] == '-')) {
                ++end;
            }
            const char* number = kNumbers[Below(sizeof(kNumbers) / sizeof(kNumbers[0]))];
            out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(end));
            out.insert(out.begin() + static_cast<long>(at), number, number + strlen(number));
            break;
        }
        default: {  // cut or grow the tail
            if (Below(2)) {
                out.resize(Below(out.size() + 1));
            } else {
                size_t n = 1 + Below(64);
                for (size_t i = 0; i < n; ++i) {
                    out.push_back(static_cast<uint8_t>(Below(256)));
                }
            }
            break;
        }
        }
    }

    std::mt19937_64 mRandom;
    size_t mMaxLen;
};

}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    double fuzzSeconds = -1;
    std::string corpusDir;
    size_t maxLen = 0;
    uint64_t seed = static_cast<uint64_t>(Now() * 1e9);
    unsigned timeout = 10;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!strncmp(a, "-fuzz=", 6)) {
            fuzzSeconds = atof(a + 6);
        } else if (!strncmp(a, "-corpus=", 8)) {
            corpusDir = a + 8;
        } else if (!strncmp(a, "-artifacts=", 11)) {
            s_artifacts = a + 11;
        } else if (!strncmp(a, "-max_len=", 9)) {
            maxLen = strtoull(a + 9, nullptr, 10);
        } else if (!strncmp(a, "-seed=", 6)) {
            seed = strtoull(a + 6, nullptr, 10);
        } else if (!strncmp(a, "-timeout=", 9)) {
            timeout = static_cast<unsigned>(atoi(a + 9));
        } else if (!strcmp(a, "-skip_missing")) {
            s_skipMissing = true;
        } else if (a[0] == '-') {
            fprintf(stderr, "unknown option %s\n", a);
            return 2;
        } else {
            ListInputs(a, &files);
        }
    }
    // The sanitizers report faults themselves and then call back; a plain build catches signals.
    if (!SetDeathCallbacks()) {
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
            signal(sig, OnSignal);
        }
    }
    signal(SIGALRM, OnHang);
    signal(SIGPROF, OnHang);

    // Replay: every input once, in order.
    std::vector<Bytes> corpus;
    size_t longest = 0;
    for (const std::string& path : files) {
        Bytes bytes;
        if (!ReadFile(path, &bytes)) {
            fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        Run(bytes, timeout);
        longest = std::max(longest, bytes.size());
        corpus.push_back(std::move(bytes));
    }
    fprintf(stderr, "%s: replayed %zu inputs\n", argv[0], files.size());
    if (fuzzSeconds < 0) {
        return 0;
    }

    if (corpus.empty()) {
        corpus.push_back(Bytes());
    }
    if (!maxLen) {
        maxLen = std::min<size_t>(std::max<size_t>(4096, 2 * longest), 1 << 20);
    }
    // Coverage of the seeds first, so only what goes beyond them is kept.
    std::vector<uint8_t> seen(kMapSize, 0);
    auto absorb = [&]() {
        if (!QZL_CoverageMap) {
            return 0;
        }
        int fresh = 0;
        for (size_t i = 0; i < kMapSize; ++i) {
            if (uint8_t c = QZL_CoverageMap[i]) {
                uint8_t cls = CountClass(c);
                if (cls & ~seen[i]) {
                    seen[i] |= cls;
                    ++fresh;
                }
                QZL_CoverageMap[i] = 0;
            }
        }
        return fresh;
    };
    absorb();
    for (const Bytes& input : corpus) {
        Run(input, timeout);
        absorb();
    }

    Mutator mutator(seed, maxLen);
    const double start = Now();
    double lastReport = start;
    uint64_t execs = 0;
    size_t kept = 0;
    double elapsed = 0;
    fprintf(stderr, "fuzzing %.0f s, seed %llu, max_len %zu, %zu seeds\n", fuzzSeconds,
            static_cast<unsigned long long>(seed), maxLen, corpus.size());
    while (elapsed < fuzzSeconds) {
        // Recent finds are mutated more often than old ones.
        size_t pick = mutator.Below(2) ? mutator.Below(corpus.size())
                                       : corpus.size() - 1 - mutator.Below(std::min<size_t>(corpus.size(), 16));
        Bytes input = mutator.Mutate(corpus[pick], corpus);
        Run(input, timeout);
        ++execs;
        if (absorb() > 0) {
            ++kept;
            if (!corpusDir.empty()) {
                char name[32];
                snprintf(name, sizeof(name), "/%016llx", static_cast<unsigned long long>(Hash(input)));
                WriteFile(corpusDir + name, input);
            }
            corpus.push_back(std::move(input));
        }
        const double now = Now();
        elapsed = now - start;
        if (now - lastReport >= 30) {
            lastReport = now;
            size_t edges = static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [](uint8_t s) { return s; }));
            fprintf(stderr, "#%llu %.0f s: corpus %zu (+%zu), pairs %zu, %.0f exec/s\n",
                    static_cast<unsigned long long>(execs), elapsed, corpus.size(), kept, edges, execs / elapsed);
        }
    }
    size_t edges = static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [](uint8_t s) { return s; }));
    fprintf(stderr, "done: %llu executions in %.0f s, corpus %zu (+%zu kept), branch pairs %zu\n",
            static_cast<unsigned long long>(execs), elapsed, corpus.size(), kept, edges);
    return 0;
}

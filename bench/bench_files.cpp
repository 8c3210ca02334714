// Loading a pack of 1,000 entries through the file manager (read, table check, one file
// registered from memory per entry, release) against reading the same bytes with one read
// call, interleaved in one run. The gap is what the file manager costs.
//
// The pack is 8 MiB: a loaded pack and the copies of its entries both live in the system
// memory area, whose region is 64 MiB (18 MB nominal); a 64 MiB pack cannot be loaded at
// all, and at 16 MiB the area's arena runs out of room for the pack and its entries.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/QZLMemory.h"
#include "Core/QZLPath.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "BenchRatio.h"
#include "QZPackWriter.h"

using QZL::IO::FileManager;

namespace {

constexpr int kEntries = 1000;

std::string s_folder;

void RemoveFolder()
{
    if (!s_folder.empty() && system(("rm -rf '" + s_folder + "'").c_str()) != 0) {
    }
}

// One pack file per size and scramble flag, written once into a scratch folder.
std::string PackFile(size_t bytes, bool scramble)
{
    if (s_folder.empty()) {
        char name[] = "/tmp/lumivale-bench-XXXXXX";
        if (!mkdtemp(name)) {
            abort();
        }
        s_folder = name;
        atexit(RemoveFolder);
    }
    const std::string& folder = s_folder;
    std::string path = folder + "/pack_" + std::to_string(bytes) + (scramble ? "_s" : "") + ".qzp";
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        return path;
    }
    std::vector<QZPack::Entry> entries(kEntries);
    const size_t each = bytes / kEntries;
    for (int i = 0; i < kEntries; ++i) {
        entries[i].name = "bench/entry" + std::to_string(i) + ".bin";
        entries[i].bytes.resize(each);
        for (size_t b = 0; b < each; ++b) {
            entries[i].bytes[b] = static_cast<uint8_t>(i + b * 13);
        }
    }
    std::string error;
    if (!QZPack::WriteFile(path, entries, scramble, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        abort();
    }
    return path;
}

void Managers(bool create)
{
    if (create) {
        FileManager::Create();
        QZL::IO::Resource::ResourceManager::Create();
        FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::PackFileReadCallback());
    } else {
        FileManager::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
    }
}

// The same file into a block of the same area with one read call.
bool ReadOnce(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    fstat(fd, &st);
    void* block = QZL::Memory::Allocater::Malloc(static_cast<size_t>(st.st_size), QZL::Memory::AREA_TYPE_SYS);
    ssize_t n = read(fd, block, static_cast<size_t>(st.st_size));
    close(fd);
    benchmark::DoNotOptimize(n);
    QZL::Memory::Allocater::Free(block, QZL::Memory::AREA_TYPE_SYS);
    return n == st.st_size;
}

// Each iteration loads the pack (and releases it) and reads the plain pack once, timed
// apart: ratio = pack load time / read time.
void LoadPack(benchmark::State& state, bool scramble, bool queued)
{
    const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
    const std::string file = PackFile(bytes, scramble);
    const std::string plain = PackFile(bytes, false);
    QZL::Path path(file.c_str());
    Managers(true);
    bool ok = true;
    bench::Interleaved(
        state,
        [&] {
            uint32_t handle = FileManager::Load(path, !queued);
            while (queued && FileManager::GetState() != FileManager::STATE_IDLE) {
            }
            ok = ok && handle && FileManager::IsExist(QZL::Path("bench/entry999.bin"));
            FileManager::Release(handle);
        },
        [&] { ok = ReadOnce(plain) && ok; });
    Managers(false);
    if (!ok) {
        state.SkipWithError("pack not loaded");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_LoadPackVsRead(benchmark::State& state)
{
    LoadPack(state, false, false);
}
void BM_LoadPackScrambledVsRead(benchmark::State& state)
{
    LoadPack(state, true, false);
}
void BM_LoadPackOnLoadThreadVsRead(benchmark::State& state)
{
    LoadPack(state, false, true);
}

BENCHMARK(BM_LoadPackVsRead)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadPackScrambledVsRead)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadPackOnLoadThreadVsRead)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

// Shared by the file and resource tests: a scratch folder, file writing, a counting assert
// hook and a file manager with a resource manager around each test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "Core/QZLPath.h"
#include "DataFaultStandIn.h"
#include "Debug/QZLDataFault.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "TestLog.h"
#include "win/WinKernel.h"

namespace IOTest {

// Failed assertions and errors are counted and the test goes on.
inline std::atomic<int>& AssertCount()
{
    static std::atomic<int> count{0};
    return count;
}
inline bool CountAssert(const char*, const char*, unsigned)
{
    AssertCount().fetch_add(1);
    return true;
}

// Data files refused as damaged or missing: counted with their paths, and the test goes on.
inline std::vector<std::string>& DataFaults()
{
    static std::vector<std::string> paths;
    return paths;
}
inline void CountDataFault(const char* path, const char*)
{
    DataFaults().push_back(path);
}

// A fresh folder below /tmp, removed with the object.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char name[] = "/tmp/lumivale-io-XXXXXX";
        mPath = mkdtemp(name) ? name : "/tmp";
    }
    ~ScratchFolder()
    {
        std::string command = "rm -rf '" + mPath + "'";
        if (system(command.c_str()) != 0) {
        }
    }
    const std::string& Get() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// Paths are the program's CP932 texts; on disk the names are UTF-8.
inline void MakeFolderOf(const std::string& path)
{
    std::string folder = Win_NativePath(path.substr(0, path.rfind('/')).c_str());
    std::string command = "mkdir -p '" + folder + "'";
    ASSERT_EQ(system(command.c_str()), 0);
}
inline void WriteBytes(const std::string& path, const void* bytes, size_t size)
{
    MakeFolderOf(path);
    FILE* file = Win_OpenFile(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (size) {
        ASSERT_EQ(fwrite(bytes, 1, size, file), size);
    }
    fclose(file);
}
inline void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, text.data(), text.size());
}
inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    }
    return bytes;
}

// Waits until every queued request has been handled (false after ten seconds).
inline bool WaitIdle()
{
    for (int i = 0; i < 10000; ++i) {
        if (QZL::IO::FileManager::GetState() == QZL::IO::FileManager::STATE_IDLE) {
            return true;
        }
        usleep(1000);
    }
    return false;
}

inline int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Both managers live for one test; the assert hook counts instead of ending the program.
class ManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        AssertCount().store(0);
        QZL::SetAssertHook(CountAssert);
        DataFaults().clear();
        QZL::SetDataFaultHook(CountDataFault);
        QZL::IO::FileManager::Create();
        QZL::IO::Resource::ResourceManager::Create();
    }
    void TearDown() override
    {
        QZL::IO::FileManager::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
        QZL::SetAssertHook(nullptr);
        QZL::SetDataFaultHook(TestLog::DataFaultGoesOn);
    }

    template <typename T>
    static void Regist()
    {
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) T());
    }

    ScratchFolder mFolder;
};

}  // namespace IOTest

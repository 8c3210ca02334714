// The diagnostics reader: texts of the graphics stack, the processor and the display memory,
// read through the system-facts stand-in.
#include <cstring>
#include <new>

#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "Debug/QZLSystemReport.h"
#include "win/WinSystemInfo.h"

namespace QZL {

DirectXDialog* DirectXDialog::mpInstance = nullptr;

DirectXDialog* DirectXDialog::Create()
{
    return new (Memory::AREA_TYPE_SYS) DirectXDialog();
}

// Mirrors Create: the destructor is run by hand and the memory goes back to the same area. The
// pointer is copied first because the destructor clears mpInstance. Without an instance nothing
// happens.
void DirectXDialog::Destroy()
{
    DirectXDialog* instance = mpInstance;
    if (instance) {
        instance->~DirectXDialog();
        Memory::Allocater::Free(instance, Memory::AREA_TYPE_SYS);
    }
}

DirectXDialog::DirectXDialog() : m_pDxDiagProvider(nullptr), m_pDxDiagRoot(nullptr), m_bReady(false)
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
    // Zeroed buffers read as empty strings until Read fills them.
    memset(m_szDisplayMemory, 0, sizeof(m_szDisplayMemory));
    memset(m_szDirectXVersion, 0, sizeof(m_szDirectXVersion));
    memset(m_szProcessor, 0, sizeof(m_szProcessor));
}

DirectXDialog::~DirectXDialog()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    mpInstance = nullptr;
}

// Each check returns at the first failure, and m_bReady is set only after all three pass. A
// failure after the first check leaves the provider set, so test m_bReady and not the pointer.
bool DirectXDialog::Initialize()
{
    if (!Win_CanReadCpuInfo()) {
        Logger::Warning("IDxDiagProvider の作成に失敗しました。");
        return false;
    }
    m_pDxDiagProvider = kWinCpuInfoPath;
    if (!Win_CanNameKernel()) {
        Logger::Warning("m_pDxDiagProvider->Initialize 関数が失敗しました。");
        return false;
    }
    if (!Win_CanListProcesses()) {
        Logger::Warning("m_pDxDiagProvider->GetRootContaine 関数が失敗しました。");
        return false;
    }
    m_pDxDiagRoot = kWinProcessTablePath;
    m_bReady = true;
    return true;
}

// Needs a successful Initialize; otherwise the texts stay as they were.
void DirectXDialog::Read()
{
    if (!m_bReady) {
        return;
    }
    // The graphics stack and its video driver.
    Win_GraphicsStackName(m_szDirectXVersion, sizeof(m_szDirectXVersion));
    GetString(m_pDxDiagProvider, "model name", m_szProcessor, sizeof(m_szProcessor));
    // Display devices: the last one whose memory is known wins.
    Win_DisplayDeviceMemory(m_szDisplayMemory, sizeof(m_szDisplayMemory));
}

HRESULT DirectXDialog::GetString(const char* container, const char* name, char* buffer, size_t length)
{
    return Win_ReadFactsField(container, name, buffer, length);
}

// The pointers refer to constant paths, so there is nothing to free. Texts already read remain,
// and Read does nothing until Initialize succeeds again.
void DirectXDialog::Release()
{
    m_pDxDiagProvider = nullptr;
    m_pDxDiagRoot = nullptr;
    m_bReady = false;
}

}  // namespace QZL

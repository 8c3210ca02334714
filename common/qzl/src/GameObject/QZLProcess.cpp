/*
 * Runs a list of processes by state. AddProcess appends one as STATE_ADDED, the next Update turns
 * it to STATE_RUNNING and steps it, and Draw draws those running. End marks a process STATE_ENDED
 * and hands control back to its parent, but the object lives on until RemoveEnded or the manager's
 * destructor releases and deletes it. The list owns its processes, so they must come from new.
 */
#include "GameObject/QZLProcess.h"

#include "Debug/QZLLogger.h"
#include "IO/QZLPad.h"

namespace QZL {

ProcessManager* ProcessManager::mpInstance = nullptr;

Process::Process(const char* name) : mName(name ? name : ""), mState(0), mpParent(nullptr) {}

Process::~Process() {}

bool Process::IsEndRequested()
{
    Pad* pad = Pad::GetInstance();
    if (!pad) {
        return false;
    }
    const Pad::ButtonState& keys = pad->GetKeyboard();
    // The trigger counts only while bits 1 to 6 of hold are clear: a hold of 0x01 passes, 0x02
    // blocks it.
    return (keys.trigger & Pad::KEY_F1) != 0 && (keys.hold & 0x7E) == 0;
}

void Process::End()
{
    SetState(STATE_ENDED);
    if (mpParent) {
        mpParent->SetState(STATE_RUNNING);
        mpParent->Resume();
    }
}

ProcessManager* ProcessManager::Create()
{
    if (!mpInstance) {
        // The constructor stores itself in mpInstance, so the result of new is not needed.
        new (Memory::AREA_TYPE_SYS) ProcessManager();
    }
    return mpInstance;
}

void ProcessManager::Destroy()
{
    if (mpInstance) {
        delete mpInstance;
        mpInstance = nullptr;
    }
}

ProcessManager::ProcessManager()
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
    mProcesses.reserve(16);
}

ProcessManager::~ProcessManager()
{
    // Index walk: a process's release may still look at the list.
    for (size_t i = 0; i < mProcesses.size(); ++i) {
        IProcess* process = mProcesses[i];
        process->Release();
        delete process;
        // Nulled so that FindProcess, called from a later process's release, passes over the slot:
        // dynamic_cast of null gives null.
        mProcesses[i] = nullptr;
    }
    stl::sys::vector<IProcess*>().swap(mProcesses);
    if (mpInstance == this) {
        mpInstance = nullptr;
    }
}

IProcess* ProcessManager::AddProcess(IProcess* process, IProcess* parent)
{
    if (!process) {
        return nullptr;
    }
    // Init runs before the state and the parent are set: it cannot rely on the parent, and a state
    // it sets is overwritten.
    process->Init();
    process->SetState(IProcess::STATE_ADDED);
    if (Process* own = dynamic_cast<Process*>(process)) {
        own->SetParent(parent);
    }
    mProcesses.push_back(process);
    return process;
}

void ProcessManager::Update()
{
    // Counts taken before each pass: a process added during the passes (appended in
    // state 1) starts with the next frame. Indices stay valid when the list grows.
    size_t count = mProcesses.size();
    for (size_t i = 0; i < count; ++i) {
        if (mProcesses[i]->GetState() == IProcess::STATE_ADDED) {
            mProcesses[i]->SetState(IProcess::STATE_RUNNING);
        }
    }
    // The size is read anew at each turn, so a process appended meanwhile is reached, but its
    // STATE_ADDED keeps it from running.
    for (size_t i = 0; i < mProcesses.size(); ++i) {
        IProcess* process = mProcesses[i];
        if (process->GetState() == IProcess::STATE_RUNNING) {
            process->Update(kFixedStep);
        }
    }
}

void ProcessManager::Draw()
{
    for (size_t i = 0; i < mProcesses.size(); ++i) {
        IProcess* process = mProcesses[i];
        if (process->GetState() == IProcess::STATE_RUNNING) {
            process->Draw();
        }
    }
}

void ProcessManager::RemoveEnded()
{
    size_t kept = 0;
    for (size_t i = 0; i < mProcesses.size(); ++i) {
        IProcess* process = mProcesses[i];
        if (process->GetState() == IProcess::STATE_ENDED) {
            process->Release();
            delete process;
        } else {
            // Survivors move down in order: with the second of three ended, the third goes to slot
            // 1 and the list shrinks to 2.
            mProcesses[kept++] = process;
        }
    }
    mProcesses.resize(kept);
}

IProcess* ProcessManager::FindProcess(const char* name)
{
    if (!name) {
        return nullptr;
    }
    for (IProcess* process : mProcesses) {
        Process* own = dynamic_cast<Process*>(process);
        if (own && own->GetName() == name) {
            return process;
        }
    }
    return nullptr;
}

}  // namespace QZL

// Processes (screen-level units of work) and the process manager that starts, updates,
// draws and deletes them.
#pragma once

#include "Core/QZLMemory.h"

namespace QZL {

class IProcess {
public:
    enum {
        STATE_ADDED = 1,
        STATE_RUNNING = 2,
        STATE_SLEEPING = 3,
        STATE_ENDED = 4,
    };

    virtual ~IProcess() {}
    virtual void Init() = 0;
    virtual void Release() = 0;
    virtual void Resume() = 0;
    virtual void Update(float elapsed) = 0;
    virtual void Draw() = 0;
    virtual void SetState(int state) = 0;
    virtual int GetState() = 0;
};

class Process : public IProcess {
public:
    explicit Process(const char* name);
    virtual ~Process();

    virtual void Init() override {}
    virtual void Release() override {}
    virtual void Resume() override {}
    virtual void Update(float) override {}
    virtual void Draw() override {}
    virtual void SetState(int state) override { mState = state; }
    virtual int GetState() override { return mState; }
    // The default end test of tools: F1 newly pressed with no Shift, Alt or Ctrl held.
    virtual bool IsEndRequested();

    // Ends this process and wakes its parent.
    void End();
    void SetParent(IProcess* parent) { mpParent = parent; }
    IProcess* GetParent() const { return mpParent; }
    stl::sys::string GetName() const { return mName; }
    bool IsEnded() { return GetState() == STATE_ENDED; }

private:
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    stl::sys::string mName;
    int mState;
    IProcess* mpParent;
};

class ProcessManager {
public:
    // The step every running process gets, whatever the frame's time.
    static constexpr float kFixedStep = 1.0f / 60.0f;

    static ProcessManager* Create();
    static void Destroy();
    static ProcessManager* GetInstance() { return mpInstance; }

    ProcessManager();
    virtual ~ProcessManager();

    IProcess* AddProcess(IProcess* process, IProcess* parent);
    void Update();
    void Draw();
    void RemoveEnded();
    // The first process with the name, or null.
    IProcess* FindProcess(const char* name);
    size_t GetCount() const { return mProcesses.size(); }
    IProcess* GetProcess(size_t index) const { return index < mProcesses.size() ? mProcesses[index] : nullptr; }

private:
    ProcessManager(const ProcessManager&) = delete;
    ProcessManager& operator=(const ProcessManager&) = delete;

    stl::sys::vector<IProcess*> mProcesses;

    static ProcessManager* mpInstance;
};

}  // namespace QZL

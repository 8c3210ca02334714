/*
 * Drives the process manager by hand through adding, updating, drawing and removing, and checks
 * which calls reach the processes and in what order. Probe processes write each call they get into
 * one shared list, which the tests compare with the expected sequence. The manager is a single
 * instance, created before each test and destroyed after it. It deletes the processes handed to
 * it, so the tests allocate them but never free them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameObject/QZLProcess.h"

namespace {

// Tests also clear this midway, so an expected list covers only the calls since the last clear.
std::vector<std::string> s_events;

class Probe : public QZL::Process {
public:
    explicit Probe(const char* name, bool endFirstUpdate = false)
        : QZL::Process(name), mEndFirstUpdate(endFirstUpdate), mTag(name)
    {
    }
    ~Probe() override { s_events.push_back("delete " + mTag); }
    void Init() override { s_events.push_back("init " + mTag); }
    void Release() override { s_events.push_back("release " + mTag); }
    void Resume() override { s_events.push_back("resume " + mTag); }
    void Update(float step) override
    {
        s_events.push_back("update " + mTag);
        lastStep = step;
        // Ending only marks the process; its release and deletion wait for RemoveEnded.
        if (mEndFirstUpdate) {
            End();
        }
        if (child) {
            // Passing itself as the parent is what gets this process resumed when the child ends.
            // The pointer is then cleared so that a later update does not add the child again.
            QZL::ProcessManager::GetInstance()->AddProcess(child, this);
            child = nullptr;
            SetState(STATE_SLEEPING);
        }
    }
    void Draw() override { s_events.push_back("draw " + mTag); }

    float lastStep = 0.0f;
    QZL::IProcess* child = nullptr;

private:
    bool mEndFirstUpdate;
    std::string mTag;
};

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_events.clear();
        QZL::ProcessManager::Create();
    }
    void TearDown() override { QZL::ProcessManager::Destroy(); }
    QZL::ProcessManager* Manager() { return QZL::ProcessManager::GetInstance(); }
};

TEST_F(ProcessTest, AddedProcessRunsFromTheNextUpdateWithTheFixedStep)
{
    Probe* p = new (QZL::Memory::AREA_TYPE_APP) Probe("p");
    Manager()->AddProcess(p, nullptr);
    EXPECT_EQ(p->GetState(), 1);
    // This draw comes before the first update and must leave no entry, so the list below holds a
    // single draw.
    Manager()->Draw();
    Manager()->Update();
    EXPECT_EQ(p->GetState(), 2);
    EXPECT_FLOAT_EQ(p->lastStep, 0.016666668f);
    Manager()->Draw();
    EXPECT_EQ(s_events, (std::vector<std::string>{"init p", "update p", "draw p"}));
}

TEST_F(ProcessTest, ChildWakesSleepingParentOnceAndIsRemovedNextFrame)
{
    Probe* parent = new (QZL::Memory::AREA_TYPE_APP) Probe("parent");
    Probe* child = new (QZL::Memory::AREA_TYPE_APP) Probe("child", true);
    parent->child = child;
    Manager()->AddProcess(parent, nullptr);
    Manager()->Update();  // parent adds the child during the pass and sleeps
    EXPECT_EQ(parent->GetState(), 3);
    // A process added during a pass is not updated in that pass.
    EXPECT_EQ(child->GetState(), 1);
    s_events.clear();
    Manager()->Update();  // child starts, updates, ends: parent runs again
    // The parent is resumed but not updated in this pass. The child's init is absent because it
    // ran when the child was added, before the clear.
    EXPECT_EQ(s_events, (std::vector<std::string>{"update child", "resume parent"}));
    EXPECT_EQ(parent->GetState(), 2);
    Manager()->Draw();
    Manager()->RemoveEnded();
    EXPECT_EQ(Manager()->GetCount(), 1u);
    EXPECT_EQ(s_events.back(), "delete child");
    EXPECT_EQ(s_events[s_events.size() - 2], "release child");
}

TEST_F(ProcessTest, RemovalKeepsOrderAndDestroyReleasesSleepers)
{
    Probe* a = new (QZL::Memory::AREA_TYPE_APP) Probe("a", true);
    Probe* b = new (QZL::Memory::AREA_TYPE_APP) Probe("b");
    Probe* c = new (QZL::Memory::AREA_TYPE_APP) Probe("c");
    Manager()->AddProcess(a, nullptr);
    Manager()->AddProcess(b, nullptr);
    Manager()->AddProcess(c, nullptr);
    Manager()->Update();
    // State 3 is sleeping: c gets no update or draw below, yet still counts and can be found by
    // name.
    c->SetState(3);
    Manager()->RemoveEnded();
    ASSERT_EQ(Manager()->GetCount(), 2u);
    EXPECT_EQ(Manager()->GetProcess(0), b);
    EXPECT_EQ(Manager()->GetProcess(1), c);
    EXPECT_EQ(Manager()->FindProcess("c"), c);
    EXPECT_EQ(Manager()->FindProcess("zz"), nullptr);
    s_events.clear();
    Manager()->Update();
    Manager()->Draw();
    EXPECT_EQ(s_events, (std::vector<std::string>{"update b", "draw b"}));
    QZL::ProcessManager::Destroy();
    EXPECT_EQ(s_events, (std::vector<std::string>{"update b", "draw b", "release b", "delete b", "release c", "delete c"}));
    // TearDown destroys the manager again, so it needs an instance.
    QZL::ProcessManager::Create();
}

TEST_F(ProcessTest, ManyAddsDuringAPassAreSafe)
{
    class Spawner : public QZL::Process {
    public:
        Spawner() : QZL::Process("") {}
        void Update(float) override
        {
            // The manager's list grows by 40 while it is being walked, which must not disturb the
            // pass.
            for (int i = 0; i < 40; ++i) {
                QZL::ProcessManager::GetInstance()->AddProcess(new (QZL::Memory::AREA_TYPE_APP) QZL::Process(""), this);
            }
            End();
        }
    };
    Manager()->AddProcess(new (QZL::Memory::AREA_TYPE_APP) Spawner(), nullptr);
    Manager()->Update();
    // The spawner has ended but still counts until RemoveEnded; its 40 children outlast it.
    EXPECT_EQ(Manager()->GetCount(), 41u);
    Manager()->RemoveEnded();
    EXPECT_EQ(Manager()->GetCount(), 40u);
}

}  // namespace

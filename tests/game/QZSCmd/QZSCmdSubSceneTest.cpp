// Command group 24 run by assembled scripts: the scene words, loads waited for through
// sub-command 4, pool textures, the floor, both background slots (with the same pack and a new
// picture), the stage and character slots with their refused kinds, the clear that releases
// what a script left, the sound group and an unknown sub-command.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "Action/Stage/Stage.h"
#include "Debug/QZLLogger.h"
#include "game/SubScene/SceneFixture.h"

namespace {

using SceneTest::Png;

std::vector<std::string> s_asserts;
// Records a failed assert as "file: expression". The directories are cut off so that the expected
// text does not depend on where the sources were built.
bool KeepAssert(const char* expression, const char* file, unsigned)
{
    const char* slash = strrchr(file, '/');
    s_asserts.push_back(std::string(slash ? slash + 1 : file) + ": " + expression);
    return true;
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Release broadcasts (flags 0x100, code 0) heard by a task in the ring.
TSK_T s_listener;
// Runs on across scripts, so a check sets it to 0 before the command it wants to measure.
int s_releases = 0;
int32_t Listen(TSK_T* task, uint32_t message)
{
    if ((message & 0x100) && task->payload[0] == 0) ++s_releases;
    return 0;
}

// Waits, frame by frame, until every file request has finished.
std::string Poll(const std::string& label)
{
    // With the label "p" this gives a loop from p: to p_ok:, left once scene.loaded puts a
    // non-zero value in r3. The label must be unique within one script. The text ends with a line
    // break, so more commands can follow directly.
    return label + ": scene.loaded\n i.jnz r3, " + label + "_ok\n wait 1\n jmp " + label + "\n" + label + "_ok:\n";
}

class QZSCmdSubSceneTest : public SceneTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // Each pack has a path of its own, so the checks can follow the packs one by one. The
        // stage's path comes from STAGE_GetPackName, the name the stage slot is checked against.
        Pack("data/misc.qzp", {{"data/texture/misc/Loose.png", Png(0xff102030)}});
        Pack("data/bga.qzp", {{"data/texture/bg/A1.png", Png(0xff0000ff)}, {"data/texture/bg/A2.png", Png(0xff00ff00)}});
        Pack("data/bgb.qzp", {{"data/texture/bg/B1.png", Png(0xffff0000)}});
        Pack(STAGE_GetPackName(1), {{"data/models/none/None.bin", {1, 2, 3, 4}}});
        CHRRESOURCE_Init();
    }

    // Runs a script body until its thread ends (frames 1 ms apart, for the load thread).
    QZSTSK_T* Run(const std::string& body)
    {
        // The appended line sets the end mark: byte 252 is word 63, so a body must keep off that
        // word. A failed command or an endless wait leaves it 0.
        QZSTSK_T* task = Start(".header 1, 64, 32\n" + body + "\n i.mov [work+252], #1\n halt\n");
        // Gives up after 5000 frames, at least five seconds with the sleeps, so a load that never
        // finishes fails the test instead of hanging it.
        for (int i = 0; task && i < 5000 && Work(task, 63) == 0; ++i) {
            Frame();
            usleep(1000);
        }
        EXPECT_TRUE(task && Work(task, 63) == 1) << "the script did not reach its end";
        return task;
    }
};

TEST_F(QZSCmdSubSceneTest, SubCommandsReachTheEnvironment)
{
    SUBSCENE_ENV_T* env = SUBSCENE_Get();
    struct Case {
        const char* name;
        std::string body;
        std::function<void(QZSTSK_T*)> check;
    };
    // Each body runs first, then its check, which may start further scripts with Run and so step
    // through several states. The environment carries over between the scripts of one case.
    const Case cases[] = {
        {"selection, signal and done",
         "scene.setsel #7\n scene.takesel\n mov [work], r3\n mov [work+4], r6\n scene.takesel\n mov [work+8], r3\n"
         " scene.setsel #-2\n scene.signal #2\n scene.done",
         [&](QZSTSK_T* t) {
             EXPECT_EQ(Work(t, 0), 7u);
             EXPECT_EQ(Work(t, 1), 7u);
             // Taking the selection also resets it, so the second scene.takesel gets 0.
             EXPECT_EQ(Work(t, 2), 0u);
             EXPECT_EQ(SUBSCENE_TakeSelection(), -2);
             // The operand 2 comes back as 1, so the signal is not handed over as given.
             EXPECT_EQ(SUBSCENE_TakeSignal(), 1);
             EXPECT_FALSE(SUBSCENE_IsRunning());
         }},
        {"floor",
         "scene.setfloor #5\n scene.floor\n mov [work], r6\n scene.setfloor #0\n scene.floor\n mov [work+4], r3",
         [&](QZSTSK_T* t) {
             // A floor of 5 reads back as 1 and a floor of 0 as 0.
             EXPECT_EQ(Work(t, 0), 1u);
             EXPECT_EQ(Work(t, 1), 0u);
         }},
        {"load, wait, pool textures twice, release",
         "scene.load \"data/misc.qzp\", \"unread\"\n" + Poll("p") +
             " mov [work], r3\n"
             " scene.texreg \"data/texture/misc/Loose.png\"\n scene.texreg \"data/texture/misc/Loose.png\"\n"
             " scene.texunload \"data/texture/misc/Loose.png\"\n",
         [&](QZSTSK_T* t) {
             EXPECT_EQ(Work(t, 0), 1u);
             // Registered twice and unloaded once, the texture stays in the pool; the unload below
             // matches the second registration and empties it.
             EXPECT_EQ(PoolCount(), 1);
             // Pool textures are found by file name without directory and extension.
             _GL2DOBJ_T* loose = COMMONDATA_FindTexture("Loose");
             ASSERT_NE(loose, nullptr);
             EXPECT_EQ(loose->width, 4.0f);
             EXPECT_EQ(Refs("data/misc.qzp"), 1);
             COMMONDATA_UnloadPoolTexture("data/texture/misc/Loose.png");
             EXPECT_EQ(PoolCount(), 0);
             Run("scene.release \"data/misc.qzp\", \"unread\"");
             // IsExist is false once the last reference is released, so the checks use it to tell
             // whether a pack is still held.
             EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path("data/misc.qzp")));
         }},
        {"background slots",
         "scene.bg1 \"data/bga.qzp\", \"data/texture/bg/A1.png\"\n scene.bg2 \"data/bgb.qzp\", "
         "\"data/texture/bg/B1.png\"\n" +
             Poll("p") + " scene.bg1reg\n scene.bg2reg\n",
         [&](QZSTSK_T*) {
             EXPECT_NE(COMMONDATA_FindTexture("A1"), nullptr);
             EXPECT_NE(COMMONDATA_FindTexture("B1"), nullptr);
             EXPECT_EQ(Refs("data/bga.qzp"), 1);
             // Slot 1, same pack, another picture: the old one leaves the pool, the pack stays.
             Run("scene.bg1 \"data/bga.qzp\", \"data/texture/bg/A2.png\"\n scene.bg1reg");
             EXPECT_EQ(COMMONDATA_FindTexture("A1"), nullptr);
             EXPECT_NE(COMMONDATA_FindTexture("A2"), nullptr);
             EXPECT_EQ(env->background1Texture, "data/texture/bg/A2.png");
             // Still 1: choosing another picture from the same pack must not add a second
             // reference.
             EXPECT_EQ(Refs("data/bga.qzp"), 1);
             // Slot 2 takes slot 1's pack: its own pack goes, its picture leaves the pool.
             Run("scene.bg2 \"data/bga.qzp\", \"data/texture/bg/A1.png\"\n scene.bg2reg");
             EXPECT_EQ(COMMONDATA_FindTexture("B1"), nullptr);
             EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path("data/bgb.qzp")));
             // One reference for each slot, so releasing one slot cannot take the pack from the
             // other.
             EXPECT_EQ(Refs("data/bga.qzp"), 2);
             // A2 from slot 1 and A1 from slot 2.
             EXPECT_EQ(PoolCount(), 2);
             // The next scene's clear releases both slots.
             SUBSCENE_Clear();
             EXPECT_EQ(PoolCount(), 0);
             EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path("data/bga.qzp")));
         }},
        {"stage: set, wait, release; kinds outside 1-6",
         "scene.stage #1\n" + Poll("p") + " scene.stagerel\n",
         [&](QZSTSK_T*) {
             EXPECT_EQ(env->stageKind, 0);
             EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path(STAGE_GetPackName(1))));
             Run("scene.stage #1\n" + Poll("q"));
             EXPECT_EQ(env->stageKind, 1);
             EXPECT_EQ(Refs(STAGE_GetPackName(1)), 1);
             // The log is shared by the whole run; the mark limits the count to warnings written
             // from here on.
             const size_t mark = TestLog::Mark();
             Run("scene.stage #7");  // the held stage goes first
             EXPECT_EQ(env->stageKind, 0);
             EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path(STAGE_GetPackName(1))));
             // Building and releasing with no stage held must be harmless too.
             Run("scene.stage #-1\n scene.stage #0\n scene.stagebuild\n scene.stagerel");
             EXPECT_EQ(env->stageKind, 0);
             // Three refused requests, 7, -1 and 0, leave two warnings.
             EXPECT_EQ(Count(TestLog::Since(mark), "SUBSCENE_SetStage: WARNING"), 2);
             // A refused kind must not leave a load request behind.
             EXPECT_EQ(QZL::IO::FileManager::GetRequestCount(), 0u);
         }},
        {"character: set, create without a table, clear; kind 0 and kinds past the table",
         "scene.chr #2\n scene.chrcreate",
         [&](QZSTSK_T*) {
             EXPECT_EQ(env->characterId, 2);
             EXPECT_TRUE(CHRRESOURCE_IsLoaded(2));
             EXPECT_TRUE(env->characters.empty());
             EXPECT_EQ(CHR_GetGroupTop(0), nullptr);
             // Linked in after the case's own script, so it hears the releases of the scripts
             // started below.
             TSK_InsertAfter(TSK_GetMarker(0), &s_listener, Listen);
             s_releases = 0;
             Run("scene.chrclear");
             EXPECT_EQ(env->characterId, -1);
             EXPECT_FALSE(CHRRESOURCE_IsLoaded(2));
             EXPECT_EQ(s_releases, 1);
             const size_t mark = TestLog::Mark();
             Run("scene.chr #2\n scene.chr #21");  // the held kind is released first
             // Kind 21 is refused after kind 2 has been let go, so the slot ends up empty at -1
             // instead of falling back to 2.
             EXPECT_FALSE(CHRRESOURCE_IsLoaded(2));
             EXPECT_EQ(env->characterId, -1);
             EXPECT_EQ(Count(TestLog::Since(mark), "SUBSCENE_SetCharacter: WARNING"), 1);
             // Kind 0 is held without loading anything; its clear still tells the tasks.
             Run("scene.chr #0\n scene.chrcreate");
             EXPECT_EQ(env->characterId, 0);
             EXPECT_TRUE(env->characters.empty());
             s_releases = 0;
             Run("scene.chrclear");
             EXPECT_EQ(env->characterId, -1);
             EXPECT_EQ(s_releases, 1);
             Run("scene.chr #-4\n scene.chrcreate\n scene.chrclear");  // held, nothing to clear
             EXPECT_EQ(env->characterId, -4);
             // The counter was not reset after the clear of kind 0, so 1 means that this clear
             // sent nothing.
             EXPECT_EQ(s_releases, 1);
             // The listener is static and must leave the ring before the following cases run.
             TSK_Unlink(&s_listener);
         }},
        {"what a script leaves goes with the next clear",
         "scene.stage #1\n scene.chr #2\n scene.bg1 \"data/bga.qzp\", \"data/texture/bg/A1.png\"\n" + Poll("p") +
             " scene.bg1reg\n",
         [&](QZSTSK_T*) {
             // The script released nothing itself, so what is gone after SUBSCENE_Clear was
             // released by that call.
             EXPECT_TRUE(CHRRESOURCE_IsLoaded(2));
             EXPECT_EQ(PoolCount(), 1);
             SUBSCENE_Clear();
             EXPECT_FALSE(CHRRESOURCE_IsLoaded(2));
             EXPECT_EQ(env->stageKind, 0);
             EXPECT_EQ(PoolCount(), 0);
             EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path(STAGE_GetPackName(1))));
             EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path("data/bga.qzp")));
         }},
        {"sound group",
         "scene.sndgroup #5\n scene.sndload\n i.mov [work], #1",
         [&](QZSTSK_T*) {
             EXPECT_EQ(env->soundGroup, 5);
             const size_t mark = TestLog::Mark();
             Run("scene.sndgroup #21");  // past the table
             // A group past the table is replaced by 0 and does not leave the earlier 5 in place.
             EXPECT_EQ(env->soundGroup, 0);
             EXPECT_NE(TestLog::Since(mark).find("SUBSCENE_SetSoundGroup: WARNING"), std::string::npos);
             Run("scene.sndgroup #-1");  // every group
             EXPECT_EQ(env->soundGroup, -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks can leave things held, such as character -4, so each case starts from a cleared
        // environment.
        SUBSCENE_Clear();
        QZSTSK_T* task = Run(c.body);
        if (task) {
            c.check(task);
        }
        // Released after the check, which still reads the work words through the task.
        ReleaseScriptTasks();
    }
}

TEST_F(QZSCmdSubSceneTest, UnknownSubCommandsAreFatalAndNameTheHandler)
{
    s_asserts.clear();
    QZL::SetAssertHook(KeepAssert);
    const size_t mark = TestLog::Mark();
    // Started with Start instead of Run, because Run would wait for an end mark that this script
    // never sets.
    QZSTSK_T* task = Start(".header 1, 4, 16\n .word 0x00001718\n i.mov [work], #1\n halt\n");  // 24.23
    Frame();
    // The command after the unknown one has not run in this frame, so the word keeps its 0.
    EXPECT_EQ(Work(task, 0), 0u);
    // The hook is removed before the results are compared, so that later asserts are no longer
    // swallowed into the list.
    QZL::SetAssertHook(nullptr);
    EXPECT_EQ(s_asserts, std::vector<std::string>{"QZSCmd_SubScene.cpp: 0&&\"スクリプトコマンドが不正です。\""});
    EXPECT_NE(TestLog::Since(mark).find("QZSCmd_SubScene(QZS_T*, SREG_T*, SREGSUB_T*, unsigned int*)"), std::string::npos)
        << TestLog::Since(mark);
}

}  // namespace

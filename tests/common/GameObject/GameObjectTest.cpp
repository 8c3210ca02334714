// The named-object pool and the text-script runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLGameObject.h"
#include "Graphics/GLDXTimer.h"
#include "TestLog.h"
#include "Utility/QZLGameTime.h"

namespace {

class GameObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        GLOBJ_Init();
        STX_Init();
        GLDX_SetTimerVSync(true);  // one 60 Hz frame per call
        QZL::GameTime::GetInstance()->ResetSpeed();
        char name[] = "/tmp/lumivale-stx-XXXXXX";
        mFolder = mkdtemp(name) ? name : "/tmp";
        s_words.clear();
    }
    void TearDown() override
    {
        for (STX_T* task : mTasks) {
            STX_Release(task);
        }
        for (int i = 0; i < GLOBJ_GetCount(); ++i) {
            GLOBJ_GetRecord(i)->flags &= ~static_cast<uint32_t>(GLOBJ_FLAG_KEEP);
        }
        GLOBJ_DeleteAll();
        GLDX_SetTimerVSync(false);
        QZL::GameTime::GetInstance()->ResetSpeed();
        std::string command = "rm -rf '" + mFolder + "'";
        if (system(command.c_str()) != 0) {
        }
    }

    std::string Write(const std::string& name, const std::string& text)
    {
        std::string path = mFolder + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            fwrite(text.data(), 1, text.size(), file);
            fclose(file);
        }
        return path;
    }

    // A task over a text, with the command callback that records the words it gets.
    STX_T* Load(const std::string& text, const std::string& name = "t.stx")
    {
        STX_T* task = STX_Load(Write(name, text).c_str(), 0);
        EXPECT_NE(task, nullptr);
        if (task) {
            task->command = Record;
            mTasks.push_back(task);
        }
        return task;
    }

    static void Call(STX_T* task, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            STX_TaskCallback(&task->tsk, 0);
        }
    }

    static int32_t Record(STX_T*, STXSEQ_T*, const char* word)
    {
        s_words.push_back(word);
        return s_stopWord == word ? STXCMD_STOP : STXCMD_NEXT;
    }

    static inline std::vector<std::string> s_words;
    static inline std::string s_stopWord = "stop";
    std::string mFolder;
    std::vector<STX_T*> mTasks;
};

TEST_F(GameObjectTest, PoolSharesRecordsByNameAndKeepsSlotsPacked)
{
    const std::string path = Write("a.stx", "abc");
    _GLOBJ_T* a = GLOBJ_Load(path.c_str(), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, GLOBJ_KIND_TEXT);
    EXPECT_STREQ(a->data, "abc");
    EXPECT_EQ(GLOBJ_Load(path.c_str(), 0), a);
    EXPECT_EQ(a->refCount, 2);
    _GLOBJ_T* b = GLOBJ_Load(path.c_str(), GLOBJ_FLAG_NEW);
    ASSERT_NE(b, a);
    EXPECT_STREQ(b->data, "abc");

    const std::string longName = std::string(60, 'x') + "0123456789.png";  // 74 characters
    _GLOBJ_T* c = GLOBJ_Load(longName.c_str(), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c->name), longName.substr(longName.size() - 63));
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(GLOBJ_Load(longName.c_str(), 0), c);

    GLOBJ_Delete(GLOBJ_GetRecord(0));  // a, unconditionally
    ASSERT_EQ(GLOBJ_GetCount(), 2);
    EXPECT_EQ(GLOBJ_GetRecord(0)->index, 0);
    EXPECT_EQ(GLOBJ_GetRecord(0)->flags, static_cast<uint32_t>(GLOBJ_FLAG_NEW));
    EXPECT_EQ(GLOBJ_GetRecord(1)->index, 1);
    EXPECT_EQ(GLOBJ_GetRecord(1)->kind, GLOBJ_KIND_IMAGE);
    EXPECT_EQ(GLOBJ_GetRecord(1)->refCount, 2);
    EXPECT_FALSE(GLOBJ_Release(GLOBJ_GetRecord(1)));
    EXPECT_TRUE(GLOBJ_Release(GLOBJ_GetRecord(1)));
    EXPECT_EQ(GLOBJ_GetCount(), 1);
}

TEST_F(GameObjectTest, KindsFollowTheExtensionWithoutRegardToCase)
{
    struct Case {
        const char* name;
        int kind;
    };
    const Case cases[] = {{"m.dae", 1}, {"M.DAE", 1}, {"i.tga", 2}, {"i.PNG", 2}, {"s.Stx", 3},
                          {"STX", 3},   {"stx", 3},   {"a.b.dae", 1}, {"x.bmp", 0}, {"noext", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(_GLOBJ_GetKind(c.name), c.kind) << c.name;
    }
    const size_t mark = TestLog::Mark();
    EXPECT_EQ(GLOBJ_Load("x.bmp", 0), nullptr);
    const std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("_GLOBJ_GetKind: WARNING オブジェクトタイプ不明 \"x.bmp\""), std::string::npos) << log;
    EXPECT_NE(log.find("GLOBJ_Load: WARNING オブジェクトタイプ不明 \"x.bmp\""), std::string::npos) << log;
    EXPECT_EQ(GLOBJ_GetCount(), 0);
}

TEST_F(GameObjectTest, KeptRecordsMissingFilesAndAFullTable)
{
    _GLOBJ_T* kept = GLOBJ_Load("kept.dae", GLOBJ_FLAG_KEEP);
    _GLOBJ_T* missing = GLOBJ_Load((mFolder + "/none.stx").c_str(), 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->data, nullptr);
    GLOBJ_Delete(kept);
    EXPECT_TRUE(GLOBJ_Release(kept));
    GLOBJ_DeleteAll();
    ASSERT_EQ(GLOBJ_GetCount(), 1);
    EXPECT_STREQ(GLOBJ_GetRecord(0)->name, "kept.dae");
    for (int i = 1; i < GLOBJ_MAX; ++i) {
        ASSERT_NE(GLOBJ_Load(("m" + std::to_string(i) + ".dae").c_str(), 0), nullptr);
    }
    const size_t mark = TestLog::Mark();
    EXPECT_EQ(GLOBJ_Load("one-more.dae", 0), nullptr);
    EXPECT_EQ(TestLog::Since(mark), "");
}

// Texts shared by two tasks go with the last user; tasks follow records that move.
TEST_F(GameObjectTest, SharedTextsLiveUntilTheLastTaskReleasesThem)
{
    Write("other.png", "");
    _GLOBJ_T* first = GLOBJ_Load("other.png", 0);
    ASSERT_NE(first, nullptr);
    STX_T* a = Load("s_print(\"shared\");\n");
    STX_T* b = STX_Load((mFolder + "/t.stx").c_str(), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->object, b->object);
    EXPECT_EQ(a->object->refCount, 2);
    GLOBJ_Delete(first);  // the text's record moves to slot 0
    ASSERT_NE(b->object, nullptr);
    EXPECT_EQ(b->object, GLOBJ_GetRecord(0));
    EXPECT_EQ(a->object, b->object);
    mTasks.clear();
    STX_Release(a);
    ASSERT_EQ(GLOBJ_GetCount(), 1);
    const size_t mark = TestLog::Mark();
    Call(b);
    EXPECT_NE(TestLog::Since(mark).find("shared\n"), std::string::npos);
    STX_Release(b);
    EXPECT_EQ(GLOBJ_GetCount(), 0);
}

TEST_F(GameObjectTest, CommandReadingTakesWordsNumbersAndStrings)
{
    struct Case {
        const char* text;
        int32_t position;
        const char* word;
        int32_t next;
        std::vector<int32_t> ints;
        std::vector<float> floats;
        const char* string;
    };
    const Case cases[] = {
        {"s_wait(30);\nx", 0, "s_wait", 11, {30}, {}, nullptr},
        {"  cmd(1, -2, 3.5, abc7, .5);", 0, "cmd", 28, {1, -2, 7, 5}, {3.5f}, nullptr},
        {"s_print(\"a;b\")\nnext", 0, "s_print", 15, {}, {}, "a;b"},
        {"top:\ncmd()\n", 0, "top", 3, {}, {}, nullptr},
        {"// note\n/* block */ cmd 4\n", 0, "cmd", 26, {4}, {}, nullptr},
        {"s_wait(1);\n// note\ncmd2()\n", 11, "cmd2", 26, {}, {}, nullptr},
        {"cmd(10-20)", 0, "cmd", 10, {10}, {}, nullptr},
        {"abcdefghijklmnopqrstuvwxyz0123456789 1;", 0, "abcdefghijklmnopqrstuvwxyz01234", 39, {1}, {}, nullptr},
        {"cmd(\"open", 0, "cmd", 9, {}, {}, "open"},
        {"cmd(1", 0, "cmd", 5, {1}, {}, nullptr},
        {"  /* open comment", 0, "", 17, {}, {}, nullptr},
        {"end;\n", 5, "", 5, {}, {}, nullptr},
        // Outside the text nothing is read: the text has ended.
        {"cmd(1);", 8, "", 7, {}, {}, nullptr},
        {"cmd(1);", -3, "", 7, {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        STXCmd_Init();
        char word[STX_WORD_SIZE];
        const int32_t next = _STXCmd_GetCommand(c.text, c.position, word);
        EXPECT_STREQ(word, c.word) << c.text;
        EXPECT_EQ(next, c.next) << c.text;
        for (size_t i = 0; i < c.ints.size(); ++i) {
            EXPECT_EQ(STXCmd_GetInt(static_cast<int>(i)), c.ints[i]) << c.text << " int " << i;
        }
        EXPECT_EQ(STXCmd_GetInt(static_cast<int>(c.ints.size())), 0) << c.text;
        for (size_t i = 0; i < c.floats.size(); ++i) {
            EXPECT_EQ(STXCmd_GetFloat(static_cast<int>(i)), c.floats[i]) << c.text << " float " << i;
        }
        EXPECT_STREQ(STXCmd_GetString(), c.string ? c.string : "") << c.text;
    }
    // Slots a command does not fill keep earlier values; numbers past 16 are read over.
    char word[STX_WORD_SIZE];
    std::string many = "c(";
    for (int i = 1; i <= 18; ++i) many += std::to_string(i) + ",";
    many += ")";
    _STXCmd_GetCommand(many.c_str(), 0, word);
    EXPECT_EQ(STXCmd_GetInt(15), 16);
    _STXCmd_GetCommand("d(9)", 0, word);
    EXPECT_EQ(STXCmd_GetInt(0), 9);
    EXPECT_EQ(STXCmd_GetInt(1), 2);
    EXPECT_EQ(_STXCmd_FindLabel("xx append: end: y", "end"), 10);  // inside a longer word
    // A comment is passed over only after a step: one at the very start is searched.
    EXPECT_EQ(_STXCmd_FindLabel("// top:\nx", "top"), 7);
    EXPECT_EQ(_STXCmd_FindLabel("x// end:\nend:", "end"), 13);
    EXPECT_EQ(_STXCmd_FindLabel("none", "end"), 4);
}

bool GoOnAfterAssert(const char*, const char*, unsigned)
{
    return true;
}

TEST_F(GameObjectTest, ATextWithoutRoomForItsTerminatorIsUnreadable)
{
    // The system area filled with 1 MiB blocks, one of them given back: a 1 MiB file is read
    // into it, and the byte for the terminator finds no room (the failure answered to go on).
    const std::string path = Write("full.stx", std::string(1u << 20, ' '));
    QZL::SetAssertHook(GoOnAfterAssert);
    std::vector<void*> blocks;
    while (void* block = QZL::Memory::Allocater::Malloc(1u << 20, QZL::Memory::AREA_TYPE_SYS)) {
        blocks.push_back(block);
    }
    ASSERT_GT(blocks.size(), 3u);
    QZL::Memory::Allocater::Free(blocks[1], QZL::Memory::AREA_TYPE_SYS);
    blocks.erase(blocks.begin() + 1);
    _GLOBJ_T* object = GLOBJ_Load(path.c_str(), 0);
    for (void* block : blocks) {
        QZL::Memory::Allocater::Free(block, QZL::Memory::AREA_TYPE_SYS);
    }
    QZL::SetAssertHook(nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->data, nullptr);
}

TEST_F(GameObjectTest, WaitsCountScaledFrames)
{
    STX_T* task = Load("s_wait(30);\nfirst();\ns_wait(0);\nsecond();\ns_stop();\n");
    Call(task);  // reads the wait
    Call(task, 29);
    EXPECT_TRUE(s_words.empty());
    Call(task);  // the 30th call after
    ASSERT_EQ(s_words.size(), 1u);
    Call(task);  // a wait of 0 reads on at the next call
    EXPECT_EQ(s_words.size(), 2u);
    EXPECT_EQ(task->main.wait, -1.0f);  // stopped

    QZL::GameTime::GetInstance()->SetSpeed(0, 0.5f);
    STX_T* slow = Load("s_wait(30);\nlater();\n", "slow.stx");
    s_words.clear();
    Call(slow, 60);
    EXPECT_TRUE(s_words.empty());
    Call(slow);
    EXPECT_EQ(s_words.size(), 1u);
}

TEST_F(GameObjectTest, BasicCommandsLoopsBranchesAndSubSequences)
{
    const size_t mark = TestLog::Mark();
    STX_T* task = Load("s_loopSet(3);\n"
                       "body();\n"
                       "s_loopAuto();\n"
                       "s_loopSet(0);\n"
                       "once();\n"
                       "s_loop(\"x\");\n"
                       "s_print(\"abc\");\n"
                       "s_print();\n"
                       "s_subStart(\"sub\");\n"
                       "s_bra(\"tail\");\n"
                       "skipped();\n"
                       "tail: after();\n"
                       "s_unknown();\n"
                       "s_stop();\n"
                       "sub: inSub();\n"
                       "s_subEndAll();\n"
                       "neverInSub();\n");
    Call(task);
    const std::vector<std::string> expected = {"body", "body", "body", "body", "once", "after", "inSub"};
    EXPECT_EQ(s_words, expected);
    const std::string log = TestLog::Since(mark);
    EXPECT_EQ(log.find("abc\nabc\n") != std::string::npos, true) << log;
    EXPECT_NE(log.find("_STXCmd_Basic: WARNING コマンド不明 (s_unknown)"), std::string::npos) << log;
    EXPECT_EQ(task->sub[0].flags, static_cast<uint32_t>(STXSEQ_FLAG_SUB));
    Call(task, 3);
    EXPECT_EQ(s_words.size(), expected.size());  // everything stopped
}

// A command callback that stops a run without setting a wait: the sequence reads on at the
// next call instead of standing still. The end of the text stops a sequence.
TEST_F(GameObjectTest, StopsWithoutAWaitAndTheTextsEnd)
{
    STX_T* task = Load("stop();\nnext();\n");
    Call(task);
    Call(task);
    const std::vector<std::string> expected = {"stop", "next"};
    EXPECT_EQ(s_words, expected);
    EXPECT_EQ(task->main.wait, -1.0f);
    EXPECT_EQ(task->main.position, 0);
}

// A branch back with no wait between holds one call only for a bounded number of commands;
// the sequence goes on at the next call. An empty label matches nothing.
TEST_F(GameObjectTest, AnEndlessLoopWithoutAWaitYieldsTheFrame)
{
    STXCmd_Init();
    const size_t mark = TestLog::Mark();
    STX_T* task = Load("top: tick();\ns_bra(\"top\");\n");
    Call(task);
    const size_t first = s_words.size();
    EXPECT_GT(first, 0u);
    Call(task);
    EXPECT_GT(s_words.size(), first);
    const std::string log = TestLog::Since(mark);
    const size_t warning = log.find("_STX_Exec: WARNING");
    ASSERT_NE(warning, std::string::npos) << log;
    EXPECT_EQ(log.find("_STX_Exec: WARNING", warning + 1), std::string::npos);  // warned once

    s_words.clear();
    STX_T* empty = Load("first();\ns_bra(\"\");\nlast();\nx: again();\n", "e.stx");
    Call(empty, 2);
    EXPECT_EQ(s_words, std::vector<std::string>{"first"});
}

// Each text branches to its own labels at every pass: a text loaded after another was released
// (of the same length, so its block may come back) and a record that moved down a slot too. A
// label is looked for in the text once: one planted ahead of it afterwards is not seen. A label
// the text lacks is warned of at every search.
TEST_F(GameObjectTest, BranchesFindTheirOwnTextsLabelsAtEveryPass)
{
    const auto text = [](int indent) {
        std::string t = "s_bra(\"x\");\n" + std::string(indent, ' ') + "x: w" + std::to_string(indent) +
                        "();\ns_wait(1);\ns_bra(\"x\");\n";
        return t + std::string(80 - t.size(), ' ');
    };
    STX_T* a = Load(text(0), "a.stx");
    STX_T* b = Load(text(8), "b.stx");
    Call(a);
    Call(b);
    EXPECT_EQ(s_words, (std::vector<std::string>{"w0", "w8"}));
    mTasks.erase(mTasks.begin());
    STX_Release(a);  // b's record moves to slot 0
    ASSERT_EQ(b->object, GLOBJ_GetRecord(0));
    STX_T* c = Load(text(16), "c.stx");
    s_words.clear();
    for (int pass = 0; pass < 2; ++pass) {
        Call(b);
        Call(c);
    }
    EXPECT_EQ(s_words, (std::vector<std::string>{"w8", "w16", "w8", "w16"}));
    memcpy(b->object->data + 12, "x: v();\n", 8);  // over b's indent, after its first line
    s_words.clear();
    Call(b);
    EXPECT_EQ(s_words, std::vector<std::string>{"w8"});

    const size_t mark = TestLog::Mark();
    STX_T* missing = Load("s_subStart(\"none\");\ns_wait(1);\ns_subStart(\"none\");\n", "m.stx");
    Call(missing, 2);
    const std::string log = TestLog::Since(mark);
    const std::string warning = "_STXCmd_FindLabel: WARNING ラベルが見つからない (none)";
    const size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(warning, first + 1), std::string::npos) << log;
}

STXBRA_T g_order;
STXBRA_T* GiveOrder(STX_T*)
{
    return &g_order;
}

TEST_F(GameObjectTest, BranchOrdersMoveTheMainSequenceOrStartSubSequences)
{
    STX_T* task = Load("s_stop();\nhere: main();\ns_stop();\nsub: inSub();\ns_wait(100);\n");
    Call(task);
    task->braOrder = GiveOrder;
    g_order = {0, _STXCmd_FindLabel(task->object->data, "here")};
    Call(task);
    const std::vector<std::string> one = {"main"};
    EXPECT_EQ(s_words, one);
    g_order = {STXBRA_FLAG_SUB, _STXCmd_FindLabel(task->object->data, "sub")};
    s_words.clear();
    for (int i = 0; i < STX_SUB_NUM; ++i) {
        Call(task);  // each call starts a sub-sequence that runs at once and waits
    }
    EXPECT_EQ(s_words.size(), static_cast<size_t>(STX_SUB_NUM));
    const size_t mark = TestLog::Mark();
    Call(task);
    EXPECT_NE(TestLog::Since(mark).find("_STX_BraOrder: WARNING サブスクリプトの空きが無い"), std::string::npos);

    // An order outside the text is dropped with a warning; the main sequence stays as it was.
    const int32_t length = static_cast<int32_t>(strlen(task->object->data));
    for (const int32_t position : {length + 1, -1, 1 << 30}) {
        const STXSEQ_T before = task->main;
        g_order = {0, position};
        const size_t at = TestLog::Mark();
        s_words.clear();
        Call(task);
        EXPECT_EQ(task->main.position, before.position) << position;
        EXPECT_EQ(task->main.wait, before.wait) << position;
        EXPECT_TRUE(s_words.empty()) << position;
        EXPECT_NE(TestLog::Since(at).find("_STX_BraOrder: WARNING 位置がテキストの外 (" + std::to_string(position) + ")"),
                  std::string::npos)
            << position;
    }
    g_order = {0, length};  // the text's end itself is inside: the main sequence runs out there
    Call(task);
    EXPECT_EQ(task->main.wait, -1.0f);
}

TEST_F(GameObjectTest, LoadingFailuresAndLinking)
{
    const size_t mark = TestLog::Mark();
    EXPECT_EQ(STX_LoadNext("bad.xyz", 0, 3), nullptr);
    const std::string log = TestLog::Since(mark);
    EXPECT_NE(log.find("STX_Load: WARNING ロード失敗\n"), std::string::npos) << log;
    EXPECT_NE(log.find("STX_LoadNext: bad.xyz\n"), std::string::npos) << log;
    TSK_Init();
    STX_T* task = STX_LoadPrev(Write("p.stx", "hello();\n").c_str(), 0, 4);
    ASSERT_NE(task, nullptr);
    mTasks.push_back(task);
    task->command = Record;
    EXPECT_EQ(task->tsk.group, 3);
    TSK_ExecAll(true);
    EXPECT_EQ(s_words, std::vector<std::string>{"hello"});
    TSK_Unlink(&task->tsk);
    char line[] = "  speed = 120 rest";
    char key[STX_WORD_SIZE];
    EXPECT_EQ(_STXCmd_ReadNumber(line, key), 120);
    EXPECT_STREQ(key, "speed");
    EXPECT_STREQ(line, " rest");
}

}  // namespace

// The script machine: operand decoding agreed with the assembler, set-up, waits, thread
// order, handlers, messages, the exit event, the code-base switch and its fatal reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QZSCmd/QZSCmd.h"
#include "QZSScriptFixture.h"
#include "TestLog.h"
#include "Utility/QZLGameTime.h"

namespace {

using QZL::AddrOf;
using QzsTest::AsFloat;

class QZSMachineTest : public QzsTest::ScriptFixture {};

// Assertion seam: remembers the reports and lets the program go on.
std::vector<std::string> g_asserts;
bool KeepAssert(const char* expression, const char*, unsigned)
{
    g_asserts.push_back(expression);
    return true;
}

class QZSMachineAssertTest : public QzsTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        g_asserts.clear();
        QZL::SetAssertHook(KeepAssert);
    }
    void TearDown() override
    {
        QZL::SetAssertHook(nullptr);
        ScriptFixture::TearDown();
    }
};

// Every operand form, alone, as a pair in both places and as a third operand: the machine
// finds the addresses the assembler meant and continues exactly where the next
// instruction starts.
TEST_F(QZSMachineTest, OperandFormsDecodeWhereTheAssemblerPutThem)
{
    struct Form {
        const char* text;
        int kind;  // 0 register 7, 1 shared word 14, 2 inline 1234, 3 none, 4 work + 8, 5 work - 4 (below),
                   // 6 work + r8 + 4, 7 label d, 8 label d by index
    };
    const Form forms[] = {
        {"r7", 0},          {"g14", 1},      {"#1234", 2},          {"/", 3},          {"[g11+8]", 4},
        {"[r9-4]", 5},      {"[g11+r8+4]", 6}, {"@d", 7},           {"[@d+r8-4]", 8},  {"[r9+r8+4]", 6},
    };
    auto expected = [&](QZSTSK_T* task, unsigned int* image, int kind, unsigned int* got) {
        uint32_t* work = task->qzs.pWork.Get();
        switch (kind) {
        case 0: return got == &Reg(task, 1, 7);
        case 1: return got == &Shared(task, 14);
        case 2: return got != nullptr && *got == 1234u;
        case 3: return got == nullptr;
        case 4: return got == work + 2;
        case 5: return got == work - 1;
        case 6: return got == work + 2;
        default: return got == image + Label("d") / 4;
        }
    };
    for (const Form& a : forms) {
        for (const Form& b : forms) {
            for (const Form& c : forms) {
                if (&c != &forms[0] && &b != &forms[0]) continue;  // third operand with a plain pair
                std::string source = ".header 1, 8, 16\n"
                                     "one: i.inc " + std::string(a.text) + "\n"
                                     "two: i.mov " + std::string(a.text) + ", " + b.text + "\n"
                                     "three: i.add " + std::string(a.text) + ", " + b.text + ", " + c.text + "\n"
                                     "stop: end\n"
                                     "d: .word 5\n";
                mImages.clear();
                unsigned int* image = Build(source);
                ASSERT_NE(image, nullptr);
                QZSTSK_T* task = QZS_ReqStartNext(image, 0, 0);
                QZS_T* q = &task->qzs;
                SREG_T* r = &q->pReg.Get()[1];
                r->r[8] = 4;
                r->r[9] = AddrOf(q->pWork.Get());
                const std::string what = std::string(a.text) + " / " + b.text + " / " + c.text;
                unsigned int* pa = nullptr;
                unsigned int* pb = nullptr;
                unsigned int* pc = nullptr;
                unsigned int* next = QZS_GetOperand(q, r, &pa, image + Label("one") / 4);
                EXPECT_EQ(next, image + Label("two") / 4) << what;
                EXPECT_TRUE(expected(task, image, a.kind, pa)) << "single " << what;
                next = QZS_GetOperand2(q, r, &pa, &pb, image + Label("two") / 4);
                EXPECT_EQ(next, image + Label("three") / 4) << what;
                EXPECT_TRUE(expected(task, image, a.kind, pa)) << "pair A " << what;
                EXPECT_TRUE(expected(task, image, b.kind, pb)) << "pair B " << what;
                next = QZS_GetOperand2(q, r, &pa, &pb, image + Label("three") / 4);
                next = QZS_GetOperand(q, r, &pc, next);
                EXPECT_EQ(next, image + Label("stop") / 4) << what;
                EXPECT_TRUE(expected(task, image, c.kind, pc)) << "third " << what;
                TSK_Unlink(&task->tsk);
                QZS_Release(q);
                QZL::Memory::Allocater::Free(task, QZL::Memory::AREA_TYPE_SYS);
                QZL::Memory::Allocater::Free(image, QZL::Memory::AREA_TYPE_SYS);
                mImages.clear();
            }
        }
    }
}

// The forms the machine runs itself give what their groups' handlers give: every such
// instruction, with plain and other operands, over integer and float values and every
// branch condition, runs once inline and once through the table from the same state, and
// the whole block (registers, work area, stack) and the position must agree.
TEST_F(QZSMachineTest, InlineFormsAgreeWithTheirHandlers)
{
    const char* const ops3[] = {"i.add", "i.sub", "i.mul", "i.shl", "i.sar", "i.and", "i.or",
                                "i.andn", "i.xor", "f.add", "f.sub", "f.mul", "f.div"};
    const char* const ops2[] = {"i.mov", "i.cmp", "f.mov", "f.cmp", "mov"};
    const char* const aForms[] = {"r7", "g14", "res", "cnt", "[work+8]", "pc"};
    const char* const bForms[] = {"r8", "#-5", "#2.5", "g15", "sp", "pc", "[work+4]"};
    const char* const cForms[] = {"r9", "#3", "g16", "[work]", "pc"};
    const char* const conditions[] = {"", "z", "nz", "gt", "ge", "lt", "le", "lt2", "ge2"};
    std::vector<std::string> cases;
    for (const char* op : ops3) {
        for (const char* a : aForms) {
            for (const char* b : bForms) {
                for (const char* c : cForms) {
                    cases.push_back(std::string(op) + " " + a + ", " + b + ", " + c);
                }
            }
        }
    }
    for (const char* op : ops2) {
        for (const char* a : aForms) {
            for (const char* b : bForms) {
                cases.push_back(std::string(op) + " " + a + ", " + b);
            }
        }
    }
    for (const char* a : aForms) {
        cases.push_back(std::string("push ") + a);
        cases.push_back(std::string("pop ") + a);
    }
    for (const char* cond : conditions) {
        cases.push_back(std::string(cond[0] ? "j" : "jmp") + cond + " t");
        cases.push_back(std::string("call") + cond + " t");
        cases.push_back(std::string("call s\n    mov [work+20], #3\n    end\ns:  ret") + cond);
    }
    cases.push_back("djnz t");
    // Float arithmetic in a row: the one after takes the value just written where its B is
    // that register, and reads its operands as usual in every other form.
    const char* const floatOps[] = {"f.add", "f.sub", "f.mul", "f.div"};
    const char* const chains[] = {
        "%1 r7, r8, r9\n    %2 r8, r7, #3\n    %1 r9, r8, r7",
        "%1 g14, r8, #2.5\n    %2 g14, g14, g14",
        "%1 r7, r8, r9\n    %2 [work+8], r7, r9",
        "%1 r7, r7, r9\n    %2 r7, r7, pc",
        "%1 r7, r8, r9\n    %2 r8, r8, r7",
    };
    for (const char* first : floatOps) {
        for (const char* second : floatOps) {
            for (std::string chain : chains) {
                for (size_t at; (at = chain.find("%1")) != std::string::npos;) {
                    chain.replace(at, 2, first);
                }
                for (size_t at; (at = chain.find("%2")) != std::string::npos;) {
                    chain.replace(at, 2, second);
                }
                cases.push_back(chain);
            }
        }
    }
    // Register values: integers of both signs and floats, r3 and the loop count among them.
    const uint32_t valueSets[][6] = {
        {5, 0xFFFFFFF9u, 0x40200000u /* 2.5f */, 0, 1, 37},
        {0xC0100000u /* -2.25f */, 0x3FC00000u /* 1.5f */, 0x80000000u, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
        {0x7F800000u /* inf */, 0, 0x3F800000u /* 1.0f */, 1, 2, 0x12345678u},
    };
    for (const std::string& instruction : cases) {
        const std::string source = ".header 1, 8, 32\n"
                                   "    " + instruction + "\n"
                                   "    mov [work+16], #1\n"
                                   "    end\n"
                                   "t:  mov [work+16], #2\n"
                                   "    end\n";
        mImages.clear();
        unsigned int* image = Build(source);
        ASSERT_NE(image, nullptr) << instruction;
        QZSTSK_T* task = QZS_ReqStartNext(image, 0, 0);
        QZS_T* q = &task->qzs;
        uint32_t* block = reinterpret_cast<uint32_t*>(q->pReg.Get());
        const size_t words = q->total + 3 * q->records;  // registers, work, stacks, side records
        memset(q->pStack.Get(), 0, q->stackWords * 4u);
        // Each value set starts from the block as set up, so that every set runs.
        const std::vector<uint32_t> setUp(block, block + words);
        for (const auto& values : valueSets) {
            std::copy(setUp.begin(), setUp.end(), block);
            for (int i = 0; i < 3; ++i) {
                Reg(task, 1, 7 + i) = values[i];
                Shared(task, 14 + i) = values[(i + 3) % 6];
            }
            Reg(task, 1, SREG_RESULT) = values[3];
            Reg(task, 1, SREG_LOOP) = values[4];
            Work(task, 0) = values[5];
            Work(task, 1) = values[2];
            Work(task, 2) = values[0];
            const std::vector<uint32_t> start(block, block + words);
            std::vector<uint32_t> results[2];
            for (int inlineForms = 0; inlineForms < 2; ++inlineForms) {
                std::copy(start.begin(), start.end(), block);
                QZS_SetInlineForms(inlineForms == 1);
                QZS_Exec(q);
                results[inlineForms].assign(block, block + words);
            }
            QZS_SetInlineForms(true);
            EXPECT_EQ(results[0], results[1]) << instruction << " values " << values[0];
            EXPECT_TRUE(Work(task, 4) != 0 || Work(task, 5) != 0) << instruction;  // it reached an end
        }
        TSK_Unlink(&task->tsk);
        QZS_Release(q);
        QZL::Memory::Allocater::Free(task, QZL::Memory::AREA_TYPE_SYS);
    }
}

TEST_F(QZSMachineTest, SetupLaysOutTheBlockFromTheHeader)
{
    QZSTSK_T* task = Start(".header 3, 10, 16\n"
                           "main: halt\n");
    ASSERT_NE(task, nullptr);
    QZS_T* q = &task->qzs;
    EXPECT_EQ(q->records, 4);
    EXPECT_EQ(q->workWords, 10);
    EXPECT_EQ(q->stackWords, 16);
    EXPECT_EQ(q->total, 10u + 3u * 16u + 24u * 4u);
    EXPECT_STREQ(q->name, "");
    uint32_t* block = reinterpret_cast<uint32_t*>(q->pReg.Get());
    EXPECT_EQ(q->pWork.Get(), block + 24 * 4);
    EXPECT_EQ(q->pStack.Get(), block + 24 * 4 + 10);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(q->pSub.Get()), block + 24 * 4 + 10 + 3 * 16);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(Reg(task, j, SREG_SP), AddrOf(q->pStack.Get() + (4 - j) * 16)) << "thread " << j;
        EXPECT_EQ(Reg(task, j, SREG_PC), j == 1 ? AddrOf(q->pBase.Get() + 4) : 0u) << "thread " << j;
    }
    EXPECT_EQ(AsFloat(Shared(task, SREG0_TIME_SCALE)), 1.0f);
    EXPECT_EQ(Shared(task, SREG0_REGS), AddrOf(q->pReg.Get()));
    EXPECT_EQ(Shared(task, SREG0_WORK), AddrOf(q->pWork.Get()));
    EXPECT_EQ(Shared(task, SREG0_STACKS), AddrOf(q->pStack.Get()));
    EXPECT_EQ(Shared(task, SREG0_BASE), AddrOf(q->pBase.Get()));
    EXPECT_EQ(task->tsk.word0, 1u);
    EXPECT_EQ(task->tsk.word2, AddrOf(q));
    EXPECT_EQ(task->status, 0u);
}

TEST_F(QZSMachineTest, FrameWaitsCountSteps)
{
    struct Case {
        const char* wait;
        int frames;
        int runs;
    };
    const Case cases[] = {
        {"wait 0", 5, 5},      // stops for this step only
        {"wait 1", 5, 5},      // resumes in the next step
        {"wait 2", 6, 3},      // every second step
        {"waitr #3", 9, 3},
        {"waitr #-4", 4, 4},   // a counter of 0 or less holds nothing
    };
    for (const Case& c : cases) {
        QZSTSK_T* task = Start(std::string(".header 1, 4, 16\n"
                                           "top: i.inc [work]\n    ") +
                               c.wait + "\n    jmp top\n");
        Frame(c.frames);
        EXPECT_EQ(WorkI(task, 0), c.runs) << c.wait;
        TearDown();
        SetUp();
    }
}

TEST_F(QZSMachineTest, FloatWaitsSubtractScaledFramesTimesTheScriptScale)
{
    struct Case {
        float speed;
        float scale;
        int heldSteps;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1},  // 1.5 -> 0.5 -> released
        {0.5f, 1.0f, 2},  // 1.5 -> 1.0 -> 0.5 -> released
        {1.0f, 2.0f, 0},  // 1.5 -> -0.5 -> released at once
    };
    for (const Case& c : cases) {
        QZL::GameTime::GetInstance()->SetSpeed(0, c.speed);
        QZSTSK_T* task = Start(".header 1, 4, 16\n"
                               "    waitf 1.5\n"
                               "    mov [work], #1\n"
                               "    halt\n");
        Shared(task, SREG0_TIME_SCALE) = 0;
        memcpy(&Shared(task, SREG0_TIME_SCALE), &c.scale, 4);
        Frame();  // sets the wait
        for (int i = 0; i < c.heldSteps; ++i) {
            Frame();
            EXPECT_EQ(Work(task, 0), 0u) << "speed " << c.speed << " scale " << c.scale << " step " << i;
        }
        Frame();
        EXPECT_EQ(Work(task, 0), 1u) << "speed " << c.speed << " scale " << c.scale;
        EXPECT_EQ(AsFloat(Reg(task, 1, SREG_WAIT)), 0.0f);
        TearDown();
        SetUp();
    }
}

TEST_F(QZSMachineTest, ThreadsStartedByLowerThreadsRunInTheSameStep)
{
    QZSTSK_T* task = Start(".header 3, 4, 16\n"
                           "    start 3, t3\n"
                           "    halt\n"
                           "t3: mov [work+4], #1\n"
                           "    start 2, t2\n"
                           "    halt\n"
                           "t2: mov [work+8], #1\n"
                           "    end\n");
    Frame();
    EXPECT_EQ(Work(task, 1), 1u);  // thread 3, started by thread 1
    EXPECT_EQ(Work(task, 2), 0u);  // thread 2, started by thread 3: next step
    Frame();
    EXPECT_EQ(Work(task, 2), 1u);
    EXPECT_EQ(Reg(task, 2, SREG_PC), 0u);
}

// Per-frame handlers run with their context and their thread's registers, before (thread
// 1) or after (other threads) the thread's run, also when the thread has ended.
TEST_F(QZSMachineTest, PerFrameHandlersRunInTheirContexts)
{
    QZSTSK_T* task = Start(".header 2, 8, 16\n"
                           "    p.ofs hdl, #h1\n"
                           "    p.ofs r7, #t2\n"
                           "    startp 2, r7\n"
                           "    halt\n"
                           "t2: p.ofs hdl, #h2\n"
                           "    mov [work+8], ctx\n"
                           "    end\n"
                           "h1: mov [work], ctx\n"
                           "    wait 5\n"          // does nothing in a handler but stop it
                           "    mov [work], #0\n"
                           "h2: mov [work+4], ctx\n"
                           "    i.inc [work+12]\n"
                           "    halt\n");
    Frame();
    EXPECT_EQ(Work(task, 0), 0u);  // set by thread 1 in this step: runs from the next
    EXPECT_EQ(Work(task, 1), 0xFFFE0002u);
    EXPECT_EQ(Work(task, 2), 2u);
    Frame(2);
    EXPECT_EQ(Work(task, 0), 0xFFFE0001u);
    EXPECT_EQ(Reg(task, 1, SREG_WAIT), 0u);
    EXPECT_EQ(Work(task, 3), 3u);  // thread 2 ended in step 1, its handler still runs
}

TEST_F(QZSMachineTest, LastThreadEndingMarksTheTaskAndTheNextStepRunsExitAndFrees)
{
    static uint32_t s_probe[2];
    s_probe[0] = s_probe[1] = 0;
    QZSTSK_T* task = Start(".header 1, 4, 16\n"
                           "    p.ofs hdl, #frame\n"
                           "    p.ofs evhdl, #exit\n"
                           "    mov evmask, #2\n"
                           "    wait 1\n"
                           "    end\n"
                           "frame: i.inc [g14]\n"
                           "    halt\n"
                           "exit: mov [g14+4], event\n"
                           "    mov [g14+4], ctx\n"
                           "    i.add [g14+4], [g14+4], event\n"
                           "    halt\n");
    Shared(task, 14) = AddrOf(s_probe);
    Frame();  // the handler is set during the run: not yet
    Frame();  // handler, then the thread ends: marked
    EXPECT_EQ(s_probe[0], 1u);
    EXPECT_EQ(task->status, static_cast<uint32_t>(QZS_STATUS_DELETE));
    EXPECT_TRUE(InRing(task));
    Frame();  // exit event, freed: no handler runs any more
    EXPECT_EQ(s_probe[0], 1u);
    EXPECT_EQ(s_probe[1], QZS_CONTEXT_EXIT + 2u);
    EXPECT_FALSE(InRing(task));
}

TEST_F(QZSMachineTest, MessagesFillTheMessageWordsAndRunTheEventHandler)
{
    QZSTSK_T* task = Start(".header 1, 4, 16\n"
                           "    p.ofs evhdl, #msg\n"
                           "    mov evmask, #1\n"
                           "    halt\n"
                           "msg: mov [work], ctx\n"
                           "    mov [work+4], event\n"
                           "    wait 3\n"          // a handler stops at a wait; the message is consumed
                           "    mov [work], #0\n");
    Frame();
    const uint32_t payload[9] = {0, 11, 22};
    TSK_Broadcast(0x20000, 0x55, payload);
    EXPECT_EQ(Work(task, 0), QZS_CONTEXT_MESSAGE);
    EXPECT_EQ(Work(task, 1), 1u);
    EXPECT_EQ(Shared(task, SREG0_MSG_VALUE), 0x20000u);
    EXPECT_EQ(Shared(task, SREG0_MSG_CODE), 0x55u);
    EXPECT_EQ(Shared(task, SREG0_MSG_DATA), AddrOf(task->tsk.payload));
    EXPECT_EQ(task->tsk.payload[2], 22u);
    EXPECT_EQ(Shared(task, SREG0_CONTEXT), 1u);  // restored
    EXPECT_EQ(Reg(task, 1, SREG_WAIT), 0u);
    EXPECT_EQ(QZS_Message(task, 4), 1);
    Frame();
    EXPECT_EQ(Shared(task, SREG0_EVENT), 0u);  // cleared at each step while a mask is set
    EXPECT_EQ(task->status, 0u);
}

TEST_F(QZSMachineTest, IgnoredMessagesChangeNothingButAnOddOneStillEndsTheScript)
{
    QZSTSK_T* task = Start(".header 1, 4, 16\n"
                           "    mov evmask, #1\n"
                           "    halt\n");
    Frame();
    Shared(task, SREG0_FLAGS) = SREG0_FLAG_IGNORE_MSG;
    Shared(task, SREG0_MSG_DATA) = 0x1234;  // the owner's record
    TSK_Broadcast(0x100, 7, nullptr);
    EXPECT_EQ(Shared(task, SREG0_MSG_VALUE), 0u);
    EXPECT_EQ(Shared(task, SREG0_MSG_DATA), 0x1234u);
    EXPECT_EQ(task->status, 0u);
    EXPECT_EQ(TSK_Broadcast(0x1, 7, nullptr), 1);
    EXPECT_EQ(task->status, static_cast<uint32_t>(QZS_STATUS_DELETE));
    EXPECT_EQ(Shared(task, SREG0_EVENT), 0u);
    Frame();
    EXPECT_FALSE(InRing(task));
}

// Flag 0x100 runs a thread's branches from its alternative base; the base comes back when
// the run stops.
TEST_F(QZSMachineTest, AlternativeCodeBaseHoldsForTheThreadsRun)
{
    unsigned int* other = Build(".header 1, 4, 16\n"
                                "    .space 4\n"
                                "there: mov [work], #7\n"
                                "    end\n");
    const uint32_t there = Label("there");
    QZSTSK_T* task = Start(".header 1, 4, 16\n"
                           "    sflor 1, #0x100\n"
                           "    jmp there\n"
                           "there: mov [work], #1\n"
                           "    end\n");
    ASSERT_EQ(Label("there"), there);  // the same offset in both images
    task->qzs.pSub.Get()[1].altBase = other;
    Frame();
    EXPECT_EQ(Work(task, 0), 7u);
    EXPECT_EQ(Shared(task, SREG0_BASE), AddrOf(task->qzs.pBase.Get()));
    EXPECT_EQ(task->qzs.pSub.Get()[1].flags, SREGSUB_ALT_BASE);
    EXPECT_EQ(task->qzs.pSub.Get()[1].savedBase.value, 0u);
}

TEST_F(QZSMachineTest, NamesOf64CharactersOrMoreAreDropped)
{
    unsigned int* image = Build(".header 1, 4, 16\n    print \"hi\"\n    end\n");
    const std::string shortName(63, 'a');
    const std::string longName(64, 'b');
    for (const std::string& name : {shortName, longName}) {
        QZSTSK_T* task = QZS_ReqStartNext(image, 0, 0);
        QZS_Release(&task->qzs);
        QZS_Setup(&task->qzs, image, 0, &task->tsk, name.c_str());
        size_t mark = TestLog::Mark();
        Frame();
        const std::string shown = name.size() < 64 ? name : std::string();
        EXPECT_NE(TestLog::Since(mark).find("Script[" + shown + "] : hi"), std::string::npos) << name.size();
    }
}

TEST_F(QZSMachineAssertTest, MissingAndOutOfRangeGroupsAreFatalAndNameTheGroup)
{
    // The game fills every slot: a table with group 22 left out.
    static QZSCmdFunc table[QZS_CMD_GROUP_NUM];
    memcpy(table, QZSCmd_Table, sizeof(table));
    table[22] = nullptr;
    QZS_SetCmdTable(table);
    QZSTSK_T* task = Start(".header 1, 4, 16\n"
                           "    mov [work], #1\n"
                           "    cmd 22, 2\n"
                           "    mov [work], #2\n");
    Frame();
    ASSERT_EQ(g_asserts.size(), 1u);
    EXPECT_NE(g_asserts[0].find("スクリプトコマンドグループ22は登録されていません"), std::string::npos) << g_asserts[0];
    EXPECT_EQ(Work(task, 0), 1u);  // the run stopped there and stays on the command
    Frame();
    EXPECT_EQ(g_asserts.size(), 2u);
    EXPECT_EQ(Work(task, 0), 1u);
    g_asserts.clear();
    Start(".header 1, 4, 16\n    cmd 200, 0\n");
    Frame();
    bool named = false;
    for (const std::string& text : g_asserts) {
        named = named || text.find("スクリプトコマンドグループ200は範囲外です") != std::string::npos;
    }
    EXPECT_TRUE(named);
    QZSCmd_Init();
}

TEST_F(QZSMachineAssertTest, InvalidRegisterFieldsAreFatalErrors)
{
    Start(".header 1, 4, 16\n"
          "    .word 0x32000105\n"  // i.mov with A = field 50
          "    end\n");
    size_t mark = TestLog::Mark();
    Frame();
    EXPECT_FALSE(g_asserts.empty());
    EXPECT_NE(TestLog::Since(mark).find("QZS_RegGP(cmd50,"), std::string::npos);
}

TEST_F(QZSMachineAssertTest, HeadersWithoutThreadsOrWithOversizedAreasAreRefused)
{
    // A header out of its ranges, or asking for more memory than the system area can give, is a
    // damaged data file: a warning naming it, then the data-fault exit (which the tests' stand-in
    // lets go on), and no assertion.
    struct Case {
        const char* header;
        const char* warning;
    };
    const Case cases[] = {{".word 0, 4, 16, 0\n", "スクリプトのヘッダーが不正です"},
                          {".word 1, 0x10000, 16, 0\n", "スクリプトのヘッダーが不正です"},
                          {".word 65535, 4, 16, 0\n", "スクリプトのヘッダーが不正です"},
                          {".word 60000, 65535, 65535, 0\n", "スクリプトのメモリを確保できません"}};
    for (const Case& c : cases) {
        g_asserts.clear();
        size_t mark = TestLog::Mark();
        QZSTSK_T* task = Start(std::string(c.header) + "    end\n");
        EXPECT_NE(TestLog::Since(mark).find(c.warning), std::string::npos) << c.header;
        EXPECT_TRUE(g_asserts.empty()) << c.header;
        Frame();  // a refused script has no threads and goes at once
        Frame();
        EXPECT_FALSE(InRing(task)) << c.header;
    }
}

using QZSMachineDeathTest = QZSMachineTest;

TEST_F(QZSMachineDeathTest, MissingGroupEndsTheProgram)
{
    // A table with group 22 left out, as above: its report, then the end of the program.
    static QZSCmdFunc table[QZS_CMD_GROUP_NUM];
    memcpy(table, QZSCmd_Table, sizeof(table));
    table[22] = nullptr;
    QZS_SetCmdTable(table);
    Start(".header 1, 4, 16\n    cmd 22, 0\n");
    EXPECT_FATAL_ASSERT(Frame(), "スクリプトコマンドグループ22は登録されていません");
    QZSCmd_Init();
}

}  // namespace

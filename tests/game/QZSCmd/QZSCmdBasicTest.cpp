// The basic command groups 0-13, run as assembled scripts: each case checks the work
// area, registers and log lines a script leaves behind.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "common/QZS/QZSScriptFixture.h"
#include "Application.h"
#include "Core/QZLSystem.h"
#include "IO/QZLPad.h"
#include "Utility/QZLNumFunction.h"

namespace {

using QZL::AddrOf;
using QZL::PtrOf;

// One expected result of a script, stored as a tagged record: kind decides which of the other
// fields Run reads. WORD, FLOAT and REG compare index against word or value, LOG and NOLOG read
// text alone, TEXT and OFFSET use index with text, and STACKTOP needs index alone. A new kind
// needs a builder here and a branch in the switch of Run.
struct Check {
    enum Kind { WORD, FLOAT, REG, LOG, NOLOG, TEXT, STACKTOP, OFFSET } kind;
    // Counts 32-bit words, while the scripts address the work area in bytes, so index 3 matches
    // [work+12] in a script.
    int index;        // work word, or register of thread 1
    uint32_t word;
    float value;
    std::string text;  // log text, work text, or label for OFFSET
};
// Taking int64_t lets a case write both -3 and 0x80000000 without a narrowing error in the braces.
// The cast keeps the low 32 bits, so W(1, -3) expects 0xFFFFFFFD.
Check W(int i, int64_t v) { return {Check::WORD, i, static_cast<uint32_t>(v), 0.0f, ""}; }
Check F(int i, float v) { return {Check::FLOAT, i, 0, v, ""}; }
Check R(int reg, int64_t v) { return {Check::REG, reg, static_cast<uint32_t>(v), 0.0f, ""}; }
Check Log(const char* text) { return {Check::LOG, 0, 0, 0.0f, text}; }
Check NoLog(const char* text) { return {Check::NOLOG, 0, 0, 0.0f, text}; }
Check Text(int i, const char* text) { return {Check::TEXT, i, 0, 0.0f, text}; }
// Expects work word i to hold the stack pointer of an empty stack. It is used with one-thread
// scripts, where the end of the whole stack area is also the top of thread 1's stack.
Check StackTop(int i) { return {Check::STACKTOP, i, 0, 0.0f, ""}; }
// Work word i holds the code address of a label.
Check Offset(int i, const char* label) { return {Check::OFFSET, i, 0, 0.0f, label}; }

// One script together with what it must leave behind. Scripts that should finish at once use one
// frame; those with waits need the exact number of frames at which the checks hold.
struct Case {
    const char* name;
    // Passed to Frame before any check is made, so the checks see the state after the last of
    // these frames and nothing in between.
    int frames;
    // A source that begins with its own .header line is used as it stands, which is how a case
    // asks for more threads or another work size.
    std::string source;  // thread 1's code after a one-thread header with 64 work words
    std::vector<Check> checks;
};

// Runs assembled scripts through a table of cases. Since Run rebuilds the fixture after a script,
// one test body can run many scripts, and none of them sees the work area or tasks of the one
// before.
class QZSCmdBasicTest : public QzsTest::ScriptFixture {
protected:
    // Called by the test framework before the body and again by Run after each finished case, so
    // whatever is added here must stand being repeated many times within one test.
    void SetUp() override
    {
        ScriptFixture::SetUp();
        NUM_InitTables();
    }

    // Starts the script, steps the given number of frames and then compares the results. The
    // checks use EXPECT, so one mismatch does not hide the others, and the trace adds the case
    // name to every failure message.
    void Run(const Case& c)
    {
        SCOPED_TRACE(c.name);
        // rfind with start position 0 can match at the beginning alone, which makes this a prefix
        // test. The .header must therefore be the very first text of the source, with no space or
        // newline before it.
        std::string source = c.source.rfind(".header", 0) == 0 ? c.source : ".header 1, 64, 64\n" + c.source;
        QZSTSK_T* task = Start(source);
        // A script that fails to start ends this call but not the calling test, which goes on with
        // its next Run.
        ASSERT_NE(task, nullptr);
        // Taken after Start, so log lines written while the script is assembled and started do not
        // count for LOG and NOLOG checks.
        const size_t mark = TestLog::Mark();
        Frame(c.frames);
        const std::string log = TestLog::Since(mark);
        for (const Check& k : c.checks) {
            switch (k.kind) {
            case Check::WORD:
                // Compares the raw 32 bits, then prints the signed reading as well, because many
                // expected values are negative.
                EXPECT_EQ(Work(task, k.index), k.word) << "work " << k.index << " = " << WorkI(task, k.index);
                break;
            case Check::FLOAT:
                // The tolerance is relative above 1 and absolute below it: 1e-5 for an expected
                // 0.25, but 1e-4 for an expected 10. Without the lower bound of 1, an expected 0
                // would allow no error at all.
                EXPECT_NEAR(WorkF(task, k.index), k.value, 1e-5f * std::max(1.0f, std::fabs(k.value)))
                    << "work " << k.index;
                break;
            case Check::REG:
                EXPECT_EQ(Reg(task, 1, k.index), k.word) << "r" << k.index;
                break;
            case Check::LOG:
                // A substring search over everything logged during the frames, so the order and
                // number of matching lines are not checked.
                EXPECT_NE(log.find(k.text), std::string::npos) << "log lacks \"" << k.text << "\" in:\n" << log;
                break;
            case Check::NOLOG:
                EXPECT_EQ(log.find(k.text), std::string::npos) << "log has \"" << k.text << "\"";
                break;
            case Check::TEXT:
                EXPECT_STREQ(WorkText(task, k.index), k.text.c_str()) << "work " << k.index;
                break;
            case Check::STACKTOP:
                // Has to be computed while the task is still there, since the address depends on
                // where this task's stack was allocated.
                EXPECT_EQ(Work(task, k.index), AddrOf(task->qzs.pStack.Get() + task->qzs.stackWords))
                    << "work " << k.index;
                break;
            case Check::OFFSET:
                // Label gives the offset within the script's code, and adding the base turns it
                // into the address that a running script sees.
                EXPECT_EQ(Work(task, k.index), AddrOf(task->qzs.pBase.Get()) + Label(k.text)) << "work " << k.index;
                break;
            }
        }
        // Tear down first, then set up again: the framework calls TearDown once more after the
        // test body and must find a fixture that is set up. The task pointer from Start must not
        // be used past this point.
        TearDown();
        SetUp();
    }
};

// Operands are read and written back through the work area. movr copies from its first operand to
// its second, so word 1 receives 5 from r7. The two pops return 12 before 11, last in first out.
// pushm and popm cover the range r9 to g15, whose registers are zeroed in between so that the
// restored 1, 2 and 3 must come from the stack. The final sp check proves that pushes and pops
// balance.
TEST_F(QZSCmdBasicTest, MovesAndTheStack)
{
    Run({"moves", 1,
         "    mov r7, #5\n"
         "    mov [work], r7\n"
         "    movr r7, [work+4]\n"
         "    mov r8, #9\n"
         "    xchg r7, r8\n"
         "    mov [work+8], r7\n"
         "    mov [work+12], r8\n"
         "    push #11\n"
         "    push #12\n"
         "    pop [work+16]\n"
         "    pop [work+20]\n"
         "    mov r9, #1\n"
         "    mov r10, #2\n"
         "    mov g15, #3\n"
         "    pushm r9, g15\n"
         "    mov r9, #0\n"
         "    mov r10, #0\n"
         "    mov g15, #0\n"
         "    popm r9, g15\n"
         "    mov [work+24], r9\n"
         "    mov [work+28], r10\n"
         "    mov [work+32], g15\n"
         "    mov [work+36], sp\n"
         "    end\n",
         {W(0, 5), W(1, 5), W(2, 9), W(3, 5), W(4, 12), W(5, 11), W(6, 1), W(7, 2), W(8, 3), StackTop(9)}});
}

// Pins the results at the edges of 32-bit arithmetic, where plain C++ would be undefined or easy
// to get wrong. Division truncates toward zero, so -7 / 2 is -3 with remainder -1. A shift count
// uses its low five bits, so a shift by 33 moves by 1 and gives 2. Adding 1 to 0x7FFFFFFF wraps to
// 0x80000000.
TEST_F(QZSCmdBasicTest, Integers32)
{
    // Some results need a trace. andn clears bits: 12 without the bits of 10 is 4. i.cmp leaves
    // the difference in cc, 3 - 5 = -2, and i.test the common bits, 6 and 3 giving 2. i.mov16
    // replaces the low half, turning 0x11112222 into 0x1111ABCD. A full turn is 65536 angle units,
    // so 16384 is 90 degrees. i.stepwrap carries the excess over: 4 + 3 in 0..4 passes five values
    // and lands on 2. Targets of failing divisions are preset to 5 so that the 0 must have been
    // written.
    const Case cases[] = {
        {"arithmetic", 1,
         "    i.add [work], #40, #2\n"
         "    i.sub [work+4], #2, #5\n"
         "    i.mul [work+8], #-6, #7\n"
         "    i.div [work+12], #-7, #2\n"
         "    i.mod [work+16], #-7, #2\n"
         "    i.shl [work+20], #1, #33\n"
         "    i.sar [work+24], #-16, #2\n"
         "    i.pow [work+28], #3, #4\n"
         "    i.not [work+32], #0\n"
         "    i.neg [work+36], #5\n"
         "    i.add [work+40], #0x7FFFFFFF, #1\n"
         "    end\n",
         {W(0, 42), W(1, -3), W(2, -42), W(3, -3), W(4, -1), W(5, 2), W(6, -4), W(7, 81), W(8, -1), W(9, -5),
          W(10, 0x80000000), R(SREG_RESULT, 0x80000000), R(SREG_RESULT2, 0)}},
        {"bits", 1,
         "    i.and [work], #12, #10\n"
         "    i.or [work+4], #12, #10\n"
         "    i.andn [work+8], #12, #10\n"
         "    i.xor [work+12], #12, #10\n"
         "    mov [work+16], #12\n"
         "    i.and2 [work+16], #10\n"
         "    mov [work+20], #12\n"
         "    i.or2 [work+20], #10\n"
         "    mov [work+24], #12\n"
         "    i.andn2 [work+24], #10\n"
         "    mov [work+28], #12\n"
         "    i.xor2 [work+28], #10\n"
         "    mov [work+32], cc\n"
         "    end\n",
         {W(0, 8), W(1, 14), W(2, 4), W(3, 6), W(4, 8), W(5, 14), W(6, 4), W(7, 6), W(8, 6)}},
        {"compare, test, inc, dec, conversions", 1,
         "    i.cmp #3, #5\n"
         "    mov [work], cc\n"
         "    i.test #6, #3\n"
         "    mov [work+4], cc\n"
         "    mov [work+8], #-1\n"
         "    i.inc [work+8]\n"
         "    mov [work+12], cc\n"
         "    i.dec [work+12]\n"
         "    i.tof [work+16], #-3\n"
         "    mov [work+20], #0x11112222\n"
         "    i.mov16 [work+20], #0x3333ABCD\n"
         "    i.mov [work+24], #77\n"
         "    mov [work+28], cc\n"
         "    i.a2d [work+32], #16384\n"
         "    i.d2a [work+36], #45\n"
         "    i.rand [work+40], #3, #3\n"
         "    end\n",
         {W(0, -2), W(1, 2), W(2, 0), W(3, -1), F(4, -3.0f), W(5, 0x1111ABCD), W(6, 77), W(7, 77), W(8, 90),
          W(9, 8192), W(10, 3)}},
        {"clamp and wrap", 1,
         "    mov [work], #4\n"
         "    i.stepwrap [work], #1, #0, #4\n"
         "    mov [work+4], #4\n"
         "    i.stepwrap [work+4], #3, #0, #4\n"
         "    mov [work+8], #4\n"
         "    i.addclamp [work+8], #3, #0, #5\n"
         "    mov [work+12], #1\n"
         "    i.addclamp [work+12], #-3, #0, #5\n"
         "    end\n",
         {W(0, 0), W(1, 2), W(2, 5), W(3, 0)}},
        {"branch on value", 1,
         "    i.jz #0, a\n"
         "    mov [work], #9\n"
         "a:  i.jz #1, b\n"
         "    mov [work+4], #1\n"
         "b:  i.jnz #1, c\n"
         "    mov [work+8], #9\n"
         "c:  i.jnz #0, d\n"
         "    mov [work+12], #1\n"
         "d:  end\n",
         {W(0, 0), W(1, 1), W(2, 0), W(3, 1)}},
        {"division by zero and overflow give defined results", 1,
         "    mov [work], #5\n"
         "    i.div [work], #5, #0\n"
         "    mov [work+4], #5\n"
         "    i.mod [work+4], #5, #0\n"
         "    i.div [work+8], #0x80000000, #-1\n"
         "    mov [work+12], #5\n"
         "    i.mod [work+12], #0x80000000, #-1\n"
         "    end\n",
         {W(0, 0), W(1, 0), W(2, 0x80000000), W(3, 0), Log("整数の0除算です"), Log("整数除算があふれました")}},
    };
    for (const Case& c : cases) {
        Run(c);
    }
}

// The ic forms work on 8 bits and the is forms on 16. The store keeps the bits of that width while
// cc receives the sign-extended value: 0x7F plus 1 is stored as 0x80, and cc reads -128. Work
// words start at zero, so the untouched upper bits of a narrow store show up as zeros.
TEST_F(QZSCmdBasicTest, Integers8And16)
{
    // ic.cmp computes its difference in full width, 100 - -100 = 200, with no wrap to 8 bits. The
    // shift count is still taken modulo 32, so 39 shifts by 7 and gives 0x80, while 16 * 16 = 256
    // leaves 0 in 8 bits. addwrap differs from i.stepwrap: leaving the range jumps to the opposite
    // end, so 4 + 3 in 0..4 gives 0 and not 2. ic.ext widens 0xFE to the 16-bit 0xFFFE; is.ext
    // widens to 32 bits.
    const Case cases[] = {
        {"width and sign", 1,
         "    ic.mov [work], #0x7F\n"
         "    ic.inc [work]\n"
         "    mov [work+4], cc\n"
         "    is.add [work+8], #0x7FFF, #1\n"
         "    mov [work+12], cc\n"
         "    ic.ext [work+16], #0xFE\n"
         "    is.ext [work+20], #0xFFFE\n"
         "    is.extr [work+24], #0x8000\n"
         "    mov [work+28], cc\n"
         "    ic.cmp #100, #-100\n"
         "    mov [work+32], cc\n"
         "    ic.shl [work+36], #1, #39\n"
         "    ic.tof [work+40], #0xFF\n"
         "    ic.mul [work+44], #16, #16\n"
         "    ic.div [work+48], #0x80, #-1\n"
         "    is.div [work+52], #9, #0\n"
         "    end\n",
         {W(0, 0x80), W(1, -128), W(2, 0x8000), W(3, -32768), W(4, 0xFFFE), W(5, -2), W(6, -32768),
          W(7, -32768), W(8, 200), W(9, 0x80), F(10, -1.0f), W(11, 0), W(12, 0x80), W(13, 0),
          Log("整数の0除算です")}},
        {"clamp and jump to the other end", 1,
         "    ic.mov [work], #4\n"
         "    ic.addwrap [work], #1, #0, #4\n"
         "    ic.mov [work+4], #0\n"
         "    ic.addwrap [work+4], #-1, #0, #4\n"
         "    ic.mov [work+8], #4\n"
         "    ic.addwrap [work+8], #3, #0, #4\n"
         "    is.mov [work+12], #4\n"
         "    is.addclamp [work+12], #3, #0, #5\n"
         "    is.mov [work+16], #1\n"
         "    is.addclamp [work+16], #-3, #-1, #5\n"
         "    mov [work+20], cc\n"
         "    end\n",
         {W(0, 0), W(1, 4), W(2, 0), W(3, 5), W(4, 0xFFFF), W(5, -1)}},
        {"bits at the width", 1,
         "    ic.and [work], #0x1F0, #0x3C\n"
         "    ic.xor2 [work+4], #0xFF\n"
         "    is.andn [work+8], #0xFFFF, #0xF0\n"
         "    is.or [work+12], #0x10000, #1\n"
         "    ic.rand [work+16], #-5, #-5\n"
         "    end\n",
         {W(0, 0x30), W(1, 0xFF), W(2, 0xFF0F), W(3, 1), W(4, 0xFB)}},
    };
    for (const Case& c : cases) {
        Run(c);
    }
}

// Covers rounding, ranges and units of the float commands. f.toi cuts toward zero, so -2.7 becomes
// -2 in the target and in cc. f.addwrap carries the excess over, 350 + 20 giving 10 in 0..360, and
// f.atan2 answers in radians, whereas f.sin and f.cos are compared with the table functions for
// the same degrees.
TEST_F(QZSCmdBasicTest, Floats)
{
    const float pi = std::numbers::pi_v<float>;
    // Sine and cosine are checked against NUM_Sin and NUM_Cos instead of exact values, because the
    // script has to agree with the program's own functions. Equal bounds make f.rand predictable:
    // a number from 2 to 2 must be 2.
    Run({"floats", 1,
         "    f.add [work], #1.5, #2.25\n"
         "    f.sub [work+4], #1.5, #2.25\n"
         "    f.mul [work+8], #1.5, #-2.0\n"
         "    f.div [work+12], #1.0, #4.0\n"
         "    f.neg [work+16], #2.5\n"
         "    f.lerp [work+20], #1.0, #3.0, #0.25\n"
         "    f.mov [work+24], #1.0\n"
         "    f.addclamp [work+24], #5.0, #0.0, #2.0\n"
         "    f.mov [work+28], #350.0\n"
         "    f.addwrap [work+28], #20.0, #0.0, #360.0\n"
         "    f.rand [work+32], #2.0, #2.0\n"
         "    f.scale [work+36], #10.0, 1.0, 4.0, 0.5\n"
         "    f.sqrt [work+40], #16.0\n"
         "    f.sin [work+44], #30.0\n"
         "    f.cos [work+48], #60.0\n"
         "    f.atan2 [work+52], #1.0, #-1.0\n"
         "    f.toi [work+56], #-2.7\n"
         "    mov [work+60], cc\n"
         "    f.abs [work+64], #-3.5\n"
         "    f.d2r [work+68], #180.0\n"
         "    f.a2d [work+72], #16384.0\n"
         "    end\n",
         {F(0, 3.75f), F(1, -0.75f), F(2, -3.0f), F(3, 0.25f), F(4, -2.5f), F(5, 1.5f), F(6, 2.0f), F(7, 10.0f),
          F(8, 2.0f), F(9, 3.0f), F(10, 4.0f), F(11, NUM_Sin(30.0f)), F(12, NUM_Cos(60.0f)), F(13, 0.75f * pi),
          W(14, -2), W(15, -2), F(16, 3.5f), F(17, pi), F(18, 90.0f)}});
    // 1.0000001 is read as the next float above 1, which is 1 + 2^-23. A plain comparison would
    // call the two different; f.cmp must report 0, while clearly different values keep their sign.
    Run({"compare within one step of 2^-23", 1,
         "    f.cmp #1.0, #1.0000001\n"
         "    mov [work], cc\n"
         "    f.cmp #2.0, #1.0\n"
         "    mov [work+4], cc\n"
         "    f.cmp #1.0, #2.0\n"
         "    mov [work+8], cc\n"
         "    end\n",
         {W(0, 0), W(1, 1), W(2, -1)}});
    // std::acos returns NaN outside -1..1, and a value that rounding has pushed slightly past 1
    // would then spoil later results. Here 2.0 acts as 1 and gives 0, and -3.0 acts as -1 and
    // gives pi.
    Run({"arc cosine holds its argument in -1..1", 1,
         "    f.acos [work], #1.0\n"
         "    f.acos [work+4], #-1.0\n"
         "    f.acos [work+8], #0.5\n"
         "    f.acos [work+12], #2.0\n"
         "    f.acos [work+16], #-3.0\n"
         "    end\n",
         {F(0, 0.0f), F(1, pi), F(2, std::acos(0.5f)), F(3, 0.0f), F(4, pi)}});
}

// Vectors take three words and matrices sixteen. Translation sits in row 3, at byte 48, and a
// product applies its second operand first. Scaling by 2 and then moving x by 1 leaves row 3 at
// (1, 0, 0); the other order would give 2. The point (1, 1, 1) therefore becomes (3, 2, 2), and
// the inverse has -0.5 as its x translation. v.trans reads and writes the same vector, so it must
// not overwrite a component that it still needs.
TEST_F(QZSCmdBasicTest, VectorsAndMatrices)
{
    // With a = (1, 2, 3) and b = (4, 5, 6), the cross product is (-3, 6, -3), the dot product 4 +
    // 10 + 18 = 32 and the distance the root of 27. v.set takes plain numbers from the code, while
    // v.setr takes operands and so can read r7. The vector (0, 3, 4) makes length 5 and the unit
    // vector (0, 0.6, 0.8) easy to check.
    Run({"vectors", 1,
         "    v.set [work], 1.0, 2.0, 3.0\n"
         "    v.set [work+12], 4.0, 5.0, 6.0\n"
         "    v.add [work+24], [work], [work+12]\n"
         "    v.cross [work+36], [work], [work+12]\n"
         "    v.dot [work+48], [work], [work+12]\n"
         "    f.mov r7, #3.0\n"
         "    v.setr [work+52], #0.0, r7, #4.0\n"
         "    v.len [work+64], [work+52]\n"
         "    v.lensq [work+68], [work+52]\n"
         "    v.norm [work+72], [work+52]\n"
         "    v.dist [work+84], [work], [work+12]\n"
         "    v.lerp [work+88], [work], [work+12], #0.5\n"
         "    v.sub [work+100], [work], [work+12]\n"
         "    v.scale [work+112], [work], #2.0\n"
         "    v.mul [work+124], [work], [work+12]\n"
         "    v.div [work+136], [work+12], [work]\n"
         "    v.neg [work+148], [work]\n"
         "    v.mov [work+160], [work+12]\n"
         "    end\n",
         {F(6, 5), F(7, 7), F(8, 9), F(9, -3), F(10, 6), F(11, -3), F(12, 32), F(13, 0), F(14, 3), F(15, 4),
          F(16, 5), F(17, 25), F(18, 0), F(19, 0.6f), F(20, 0.8f), F(21, std::sqrt(27.0f)), F(22, 2.5f),
          F(23, 3.5f), F(24, 4.5f), F(25, -3), F(26, -3), F(27, -3), F(28, 2), F(29, 4), F(30, 6), F(31, 4),
          F(32, 10), F(33, 18), F(34, 4), F(35, 2.5f), F(36, 2), F(37, -1), F(38, -2), F(39, -3), F(40, 4),
          F(41, 5), F(42, 6)}});
    // Matrices live at work, work+64 and work+128; registers hold their addresses.
    Run({"matrices", 1,
         "    p.add r7, work, #0\n"
         "    p.add r8, work, #64\n"
         "    p.add r9, work, #128\n"
         "    m.ident r7\n"
         "    f.mov [r7+48], #1.0\n"       // translate x by 1
         "    m.ident r8\n"
         "    f.mov [r8], #2.0\n"          // scale by 2
         "    f.mov [r8+20], #2.0\n"
         "    f.mov [r8+40], #2.0\n"
         "    m.mul r9, r7, r8\n"          // r8 first, then r7
         "    m.row [work+192], r9, 3\n"
         "    m.row [work+204], r9, 0\n"
         "    m.inv r7, r9\n"
         "    m.row [work+216], r7, 3\n"
         "    m.copy r8, r9\n"
         "    m.row [work+228], r8, 3\n"
         "    v.set [work+240], 1.0, 1.0, 1.0\n"
         "    v.trans [work+240], r9, [work+240]\n"
         "    end\n",
         {F(48, 1), F(49, 0), F(50, 0), F(51, 2), F(52, 0), F(53, 0), F(54, -0.5f), F(55, 0), F(56, 0), F(57, 1),
          F(60, 3), F(61, 2), F(62, 2)}});
}

// The operands of str.fmt are the target, the number, a width, a padding mode, a prefix and a
// suffix. With width 3, mode 2 fills with zeros (007), mode 1 with spaces in front and mode 0 with
// spaces behind.
TEST_F(QZSCmdBasicTest, Texts)
{
    // The targets lie 16 bytes apart, so a text with its terminator must fit in 16 bytes or it
    // runs into the next one. Widths of -1 and 12 both give an unpadded number, even in the
    // zero-filling mode.
    Run({"texts", 1,
         "    p.add r7, work, #0\n"
         "    str.copy r7, \"abc\"\n"
         "    p.add r8, work, #16\n"
         "    str.fmt r8, #7, #3, #2, \"No.\", \"\"\n"
         "    p.add r8, work, #32\n"
         "    str.fmt r8, #7, #3, #1, \"No.\", \"\"\n"
         "    p.add r8, work, #48\n"
         "    str.fmt r8, #7, #3, #0, \"No.\", \"\"\n"
         "    p.add r8, work, #64\n"
         "    str.fmt r8, #-45, #-1, #2, \"x\", \"y\"\n"
         "    p.add r8, work, #80\n"
         "    str.fmt r8, #5, #12, #2, \"\", \"個\"\n"
         "    p.add r8, work, #96\n"
         "    str.copy r8, \"漢字かな\"\n"
         "    end\n",
         {Text(0, "abc"), Text(4, "No.007"), Text(8, "No.  7"), Text(12, "No.7  "), Text(16, "x-45y"),
          Text(20, "5個"), Text(24, "漢字かな")}});
}

// Every conditional jump, call and return against r3 = -1, 0, 1.
TEST_F(QZSCmdBasicTest, ConditionsOfJumpsCallsAndReturns)
{
    // Says for one condition suffix whether the command is taken when the tested value is
    // negative, zero or positive.
    struct Cond {
        const char* suffix;
        bool neg, zero, pos;
    };
    // lt2 and ge2 are expected to behave exactly like lt and ge, but they are commands of their
    // own and need their own rows.
    const Cond conds[] = {
        {"z", false, true, false},    {"nz", true, false, true},   {"gt", false, false, true},
        {"ge", false, true, true},    {"lt", true, false, false},  {"le", true, true, false},
        {"lt2", true, false, false},  {"ge2", false, true, true},
    };
    for (const Cond& c : conds) {
        const int values[] = {-1, 0, 1};
        // Must stay in the same order as values, since both are read with the same index.
        const bool taken[] = {c.neg, c.zero, c.pos};
        for (int i = 0; i < 3; ++i) {
            const std::string v = std::to_string(values[i]);
            const int64_t expect = taken[i] ? 1 : 2;
            const std::string name = std::string(c.suffix) + " with r3 " + v;
            // The case name points into a temporary string. It lives until the end of this full
            // statement, and so for the whole of Run; keeping the Case in a variable would leave
            // the pointer dangling.
            Run({("j" + name).c_str(), 1,
                 "    i.mov cc, #" + v + "\n    j" + c.suffix + " yes\n    mov [work], #2\n    end\n"
                 "yes: mov [work], #1\n    end\n",
                 {W(0, expect)}});
            // The p. form takes its target as an operand holding an address, hence #yes in place
            // of the bare label.
            Run({("p.j" + name).c_str(), 1,
                 "    i.mov cc, #" + v + "\n    p.j" + c.suffix + " #yes\n    mov [work], #2\n    end\n"
                 "yes: mov [work], #1\n    end\n",
                 {W(0, expect)}});
            // The add after the call runs either way, so the result shows both the call and the
            // return. A taken call gives 10 + 2 = 12, a skipped one 0 + 2 = 2, and a call that
            // never came back would leave 10.
            Run({("call" + name).c_str(), 1,
                 "    i.mov cc, #" + v + "\n    call" + c.suffix + " sub\n    i.add [work], [work], #2\n    end\n"
                 "sub: mov [work], #10\n    ret\n",
                 {W(0, taken[i] ? 12 : 2)}});
            Run({("p.call" + name).c_str(), 1,
                 "    i.mov cc, #" + v + "\n    p.call" + c.suffix + " #sub\n    i.add [work], [work], #2\n    end\n"
                 "sub: mov [work], #10\n    ret\n",
                 {W(0, taken[i] ? 12 : 2)}});
            // A taken return leaves before the 10 is stored, so the caller's add gives 1.
            // Otherwise the code goes on to the plain ret, and the result is 10 + 1 = 11.
            Run({("ret" + name).c_str(), 1,
                 "    call sub\n    i.add [work], [work], #1\n    end\n"
                 "sub: i.mov cc, #" + v + "\n    ret" + c.suffix + "\n    mov [work], #10\n    ret\n",
                 {W(0, taken[i] ? 1 : 11)}});
        }
    }
}

// Covers the loop counter and the jump tables, mostly at their limits: counts of zero and below,
// indexes outside a table and the empty entry written as an underscore.
TEST_F(QZSCmdBasicTest, LoopsSwitchesAndTables)
{
    // A djnz with cnt at 0 drops it to -1 and keeps jumping without counting further, so five
    // frames give five increments and cnt still reads -1. loop tests at its end, so a count of 0
    // runs the body once, while -1 repeats until a jump leaves it. Nested loops save the outer
    // count, and afterwards cnt is 7 again with sp at the top. Switch indexes start at 0; 3 and -1
    // miss a three-entry table and fall through. jtable picks by position too: index 1 takes the
    // entry marked 20.
    const Case cases[] = {
        {"counted jump", 1,
         "    mov cnt, #3\n"
         "top: i.inc [work]\n"
         "    djnz top\n"
         "    mov cnt, #2\n"
         "t2: i.inc [work+4]\n"
         "    p.djnz #t2\n"
         "    end\n",
         {W(0, 3), W(1, 2)}},
        {"counted jump from zero never falls through", 5,
         "top: i.inc [work]\n"
         "    wait 0\n"
         "    djnz top\n"
         "    mov [work+4], #1\n"
         "    end\n",
         {W(0, 5), W(1, 0), R(SREG_LOOP, -1)}},
        {"loops", 1,
         "    mov cnt, #7\n"
         "    loop #3\n"
         "    i.inc [work]\n"
         "    endloop\n"
         "    loop #0\n"
         "    i.inc [work+4]\n"
         "    endloop\n"
         "    loop #2\n"
         "    loop #3\n"
         "    i.inc [work+8]\n"
         "    endloop\n"
         "    endloop\n"
         "    mov [work+12], cnt\n"
         "    mov [work+16], sp\n"
         "    loop #-1\n"
         "    i.inc [work+20]\n"
         "    i.cmp [work+20], #4\n"
         "    jz out\n"
         "    endloop\n"
         "out: end\n",
         {W(0, 3), W(1, 1), W(2, 6), W(3, 7), StackTop(4), W(5, 4)}},
        {"switch tables", 1,
         "    switch #1, [a, b, c]\n"
         "a:  mov [work], #1\n"
         "b:  i.inc [work+4]\n"
         "    switch #1, [a, _, c]\n"
         "    i.inc [work+8]\n"
         "    switch #3, [a, b, c]\n"
         "    switch #-1, [a, b, c]\n"
         "    i.inc [work+8]\n"
         "    switchcall #0, [s]\n"
         "    i.inc [work+12]\n"
         "    jtable #1, [10: a, 20: t]\n"
         "    mov [work+16], #99\n"
         "t:  jtablecall #0, [7: s, 8: c]\n"
         "    i.inc [work+20]\n"
         "    rswitch [r, r, r]\n"
         "    mov [work+24], #99\n"
         "r:  rswitch [_]\n"
         "    i.inc [work+24]\n"
         "c:  end\n"
         "s:  i.inc [work+28]\n"
         "    ret\n",
         {W(0, 0), W(1, 1), W(2, 2), W(3, 1), W(4, 0), W(5, 1), W(6, 1), W(7, 2)}},
    };
    for (const Case& c : cases) {
        Run(c);
    }
    // cc is preset to 5, so a command that left it alone would fail in both rounds. The paused
    // command must overwrite it with 0 or 1.
    for (bool paused : {false, true}) {
        QZL::Application::SetUpdatePause(paused, false);
        Run({"developer pause", 1,
             "    mov cc, #5\n"
             "    paused\n"
             "    end\n",
             {R(SREG_RESULT, paused), R(SREG_RESULT2, paused)}});
    }
    // The pause state is static and outlives the fixture, and the last round left it on, so it has
    // to be switched off for the tests that follow.
    QZL::Application::SetUpdatePause(false, false);
}

// p.ofs adds the script's base address and p.rel takes it away again, which lets addresses be
// checked as fixed numbers: 100 goes through r8 and comes back as 100.
TEST_F(QZSCmdBasicTest, Addresses)
{
    const QZL::System* system = QZL::System::getInstance();
    // p.ofslang chooses between its two operands by language. Language 0, or having no System
    // object, selects the first, so the expected offset is 1 there and 2 otherwise.
    const int64_t languageOffset = system && system->getLanguage() != 0 ? 2 : 1;
    // p.table reads entry 2 of tbl, counted from 0, and gets 7. p.inc moves r9 on by one word,
    // from word 3 to word 4, which already holds the loaded 77, so word 6 reads 77 as well. p.cmp
    // gives 0 because the address pushed by p.pusha is the one p.lea put in r7. The 99 after p.jmp
    // must never be stored.
    Run({"addresses", 1,
         "    p.lea r7, [work+8]\n"
         "    p.ofs r8, #100\n"
         "    p.rel [work], r8\n"
         "    p.table [work+4], #2, tbl\n"
         "    mov [work+12], #77\n"
         "    p.lea r9, [work+12]\n"
         "    p.load [work+16], r9\n"
         "    mov [work+20], cc\n"
         "    p.inc r9\n"
         "    p.load [work+24], r9\n"
         "    p.dec r9\n"
         "    p.dec r9\n"
         "    p.rel r9, r9\n"
         "    p.ofslang [work+28], #1, #2\n"
         "    p.rel [work+28], [work+28]\n"
         "    p.pusha [work+8]\n"
         "    p.pop [work+32]\n"
         "    p.cmp r7, [work+32]\n"
         "    mov [work+36], cc\n"
         "    p.mov [work+40], #tbl\n"
         "    p.add [work+44], #8, #4\n"
         "    mov [work+48], #20\n"
         "    p.sub [work+48], #8\n"
         "    p.ofs [work+52], #tbl\n"
         "    p.jmp #on\n"
         "    mov [work+56], #99\n"
         "on: end\n"
         "tbl: .word 5, 6, 7\n",
         {W(0, 100), W(1, 7), W(4, 77), W(5, 77), W(6, 77), W(7, languageOffset), W(9, 0), W(11, 12), W(12, 12), Offset(13, "tbl"),
          W(14, 0)}});
}

// Commands with an effect outside the registers are checked mostly through the log. NoLog("fine")
// makes sure that an assert whose condition holds stays silent.
TEST_F(QZSCmdBasicTest, SystemCommandsAndPrints)
{
    // Word 63 is the last of the 64 work words. It is set to 5 and then copied to word 5 after
    // clrwork, so a clear that stopped short would leave a 5 there. i.print shows the bits and the
    // signed value together, 0xffffffff(-1).
    Run({"system", 1,
         "    mov [work+16], #5\n"
         "    mov [work+252], #5\n"
         "    clrwork\n"
         "    mov [work+20], [work+252]\n"
         "    print \"hello\"\n"
         "    bp\n"
         "    p.ofs r7, #txt\n"
         "    log r7\n"
         "    assert #0, 42, \"boom\"\n"
         "    assert #1, 43, \"fine\"\n"
         "    mov flags, #1\n"
         "    msgflag\n"
         "    mov [work], cc\n"
         "    mov [work+4], res\n"
         "    mov base, #0\n"
         "    msgon\n"
         "    mov [work+8], flags\n"
         "    p.rel [work+12], base\n"
         "    i.print #-1\n"
         "    ic.print #0xFF\n"
         "    f.print #1.5\n"
         "    p.print #0x1234\n"
         "    v.set [work+24], 1.0, 2.0, 3.0\n"
         "    v.print [work+24]\n"
         "    p.lea r8, [work+36]\n"
         "    m.ident r8\n"
         "    m.print r8\n"
         "    end\n"
         "txt: .text \"plain 文字\"\n",
         {W(0, 1), W(1, 1), W(2, 0), W(3, 0), W(4, 0), W(5, 0), Log("Script[] : hello"), Log("sys_BP(): pQzs"),
          Log("plain 文字"), Log(" QZS Assertion Failed : boom, 42 \n"), NoLog("fine"), Log("0xffffffff(-1) "),
          Log("1.50 "), Log("0x00001234 "), Log("(1.00,2.00,3.00)\n"), Log("Matrix 0x"),
          Log("(1.00,0.00,0.00,0.00)(0.00,1.00,0.00,0.00)")}});
}

// Threads are numbered from 1, and the first number in .header is how many a script has. Several
// cases depend on the exact frame in which a thread acts.
TEST_F(QZSCmdBasicTest, ThreadsAndWaits)
{
    // getpc runs before thread 2 has taken its first step, so it still yields the address of t2.
    // The store after the join marks the moment thread 1 gets past it.
    const std::string joinScript = ".header 3, 16, 32\n"
                                   "    start 2, t2\n"
                                   "    getpc 2\n"
                                   "    mov [work], cc\n"
                                   "    join 2\n"
                                   "    mov [work+4], #1\n"
                                   "    end\n"
                                   "t2: wait 2\n"
                                   "    end\n";
    // Together with the next run this fixes the frame in which join lets go: word 1 is still 0
    // after three frames and 1 after four. Both run the same script from the start.
    Run({"join holds while the thread runs", 3, joinScript, {Offset(0, "t2"), W(1, 0)}});
    Run({"join passes once it ended", 4, joinScript, {W(1, 1)}});
    // Thread 3 is started, stopped and started again, and thread 2 likewise, yet each counter ends
    // at 1, so a stopped start must leave no trace. The program counter of a stopped thread reads
    // 0.
    Run({"stop, start by operand, program counters", 1,
         ".header 3, 16, 32\n"
         "    startr #3, t3\n"
         "    stop 3\n"
         "    mov r7, #2\n"
         "    startr r7, t2\n"
         "    stopr r7\n"
         "    getpcr r7\n"
         "    mov [work], cc\n"
         "    p.ofs r8, #t2\n"
         "    startp 2, r8\n"
         "    p.start #3, #t3\n"
         "    end\n"
         "t3: i.inc [work+4]\n"
         "    end\n"
         "t2: i.inc [work+8]\n"
         "    end\n",
         {W(0, 0), W(1, 1), W(2, 1)}});
    // Flags keep 16 bits, so setting 0x10101 leaves 0x101. From there, or with 0x10 gives 0x111,
    // and with 0x11 gives 0x11, and clearing bit 0 gives 0x10. The second sfltest still reads
    // 0x10, which shows that testing does not change the flags.
    Run({"side flags", 1,
         ".header 2, 16, 32\n"
         "    sflset 2, #0x10101\n"
         "    mov [work], cc\n"
         "    sflor 2, #0x10\n"
         "    mov [work+4], res\n"
         "    sfland 2, #0x11\n"
         "    mov [work+8], cc\n"
         "    sflclr 2, #0x1\n"
         "    mov [work+12], cc\n"
         "    sfltest 2, #0x30\n"
         "    mov [work+16], cc\n"
         "    sfltest 2, #0xFFFF\n"
         "    mov [work+20], cc\n"
         "    end\n",
         {W(0, 0x101), W(1, 0x111), W(2, 0x11), W(3, 0x10), W(4, 0x10), W(5, 0x10)}});
    // A thread that starts itself jumps to the new address right away, so the 99 is never stored.
    // The two pushed words are dropped and sp is back at the top.
    Run({"restarting the running thread resets its stack at once", 1,
         "    push #1\n"
         "    push #2\n"
         "    start 1, again\n"
         "    mov [work+4], #99\n"
         "again: mov [work+8], sp\n"
         "    end\n",
         {W(1, 0), StackTop(2)}});
    // The handler set through hdl adds 1 whenever it runs. A count of 1 after two frames fixes
    // when endall takes effect; a handler that outlived it would go on counting.
    Run({"end all stops every thread and handler", 2,
         ".header 2, 16, 32\n"
         "    start 2, t2\n"
         "    wait 1\n"
         "    endall\n"
         "t2: p.ofs hdl, #h\n"
         "    halt\n"
         "h:  i.inc [work]\n"
         "    halt\n",
         {W(0, 1)}});
}

// In a handler a thread start keeps the handler's own thread's stack and goes on.
TEST_F(QZSCmdBasicTest, ThreadStartInAHandlerContext)
{
    // Both threads push one word before the handler of thread 1 restarts them, so a stack that was
    // reset differs from one that was kept. t1b sets hdl to 0 first, which keeps the handler from
    // running again and restarting the threads once more.
    QZSTSK_T* task = Start(".header 2, 16, 32\n"
                           "    push #5\n"
                           "    p.ofs hdl, #h\n"
                           "    start 2, t2\n"
                           "    halt\n"
                           "t2: push #6\n"
                           "    halt\n"
                           "h:  start 1, t1b\n"
                           "    start 2, t2b\n"
                           "    mov [work+4], #1\n"
                           "    halt\n"
                           "t1b: mov hdl, #0\n"
                           "    mov [work+8], sp\n"
                           "    halt\n"
                           "t2b: mov [work+12], sp\n"
                           "    halt\n");
    Frame(2);
    // Each thread owns 32 words, with thread 1 in the upper block and thread 2 in the lower. Their
    // empty tops are therefore stacks + 64 and stacks + 32, counted in words, while the 4 taken
    // off below is in bytes.
    const uint32_t* stacks = task->qzs.pStack.Get();
    EXPECT_EQ(Work(task, 1), 1u);
    EXPECT_EQ(Work(task, 2), AddrOf(stacks + 2 * 32) - 4);  // thread 1: unchanged, one word pushed
    EXPECT_EQ(Work(task, 3), AddrOf(stacks + 32));          // thread 2: reset to its top
}

TEST_F(QZSCmdBasicTest, AlternativeBaseIsCopiedBetweenThreads)
{
    QZSTSK_T* task = Start(".header 2, 16, 32\n"
                           "    altbase 2\n"
                           "    end\n");
    // Set from outside after Start but before the first frame, so that altbase finds a value in
    // thread 1 to copy. pSub is indexed by thread number.
    task->qzs.pSub.Get()[1].altBase = task->qzs.pBase.Get() + 8;
    Frame();
    EXPECT_EQ(task->qzs.pSub.Get()[2].altBase.Get(), task->qzs.pBase.Get() + 8);
}

// Task starts, messages between scripts and writes into another script's registers.
TEST_F(QZSCmdBasicTest, TasksAndMessages)
{
    // The script starts a second one from the same source, writes r10 and g15 into it and runs it
    // at once, then broadcasts three messages that its own handler receives. The codes 5, 6 and 7
    // choose the work words, so the messages cannot overwrite each other. tsk.sendi carries its
    // payload in the command, tsk.sendp points to one in the work area, and tsk.send has none,
    // which the handler reads as 0.
    QZSTSK_T* task = Start(".header 1, 32, 32\n"
                           "    p.ofs evhdl, #msg\n"
                           "    mov evmask, #1\n"
                           "    tsk.start #3, second\n"
                           "    mov [work], cc\n"
                           "    mov r7, cc\n"
                           "    tsk.regs r7\n"
                           "    mov [work+4], res\n"
                           "    tsk.setreg r7, #99, r10\n"
                           "    tsk.setreg r7, #98, g15\n"
                           "    tsk.exec r7\n"
                           "    tsk.sendi #0x20000, #5, #11, #22\n"
                           "    p.add r8, work, #64\n"
                           "    mov [r8+4], #33\n"
                           "    tsk.sendp #0x40000, #6, r8\n"
                           "    tsk.send #0x80000, #7\n"
                           "    tsk.startprev #3, second\n"
                           "    mov [work+60], cc\n"
                           "    halt\n"
                           "msg: i.mul r9, msgcode, #4\n"
                           "    p.add r9, r9, work\n"
                           "    mov [r9+8], msgval\n"
                           "    mov r10, msgdata\n"
                           "    mov [r9+28], [r10+4]\n"
                           "    tsk.reply\n"
                           "    halt\n"
                           "second: .header 1, 4, 16\n"
                           "    mov [work], r10\n"
                           "    mov [work+4], g15\n"
                           "    halt\n");
    Frame();
    // A script holds a task as a 32-bit word, which PtrOf turns back into a pointer. A zero word
    // would mean that no task was started, so this is tested before anything is read through it.
    QZSTSK_T* second = PtrOf<QZSTSK_T>(Work(task, 0));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(InRing(second));
    EXPECT_EQ(second->tsk.group, 3);
    EXPECT_EQ(Work(task, 1), AddrOf(second->qzs.pReg.Get()));
    EXPECT_EQ(second->qzs.pWork.Get()[0], 99u);  // ran once at once, with the written registers
    EXPECT_EQ(second->qzs.pWork.Get()[1], 98u);
    // The started script shares the code base of its parent, as the label lies in the same code,
    // but it has a work area of its own from the inner .header.
    EXPECT_EQ(second->qzs.pBase.Get(), task->qzs.pBase.Get());
    // Handler: work[2 + code] := value, work[7 + code] := payload word 1.
    EXPECT_EQ(Work(task, 7), 0x20000u);
    EXPECT_EQ(Work(task, 12), 11u);
    EXPECT_EQ(Work(task, 8), 0x40000u);
    EXPECT_EQ(Work(task, 13), 33u);
    EXPECT_EQ(Work(task, 9), 0x80000u);
    EXPECT_EQ(Work(task, 14), 0u);
    // The handler replies to each of the three messages, yet the count is 1, so it covers a single
    // broadcast and does not add up.
    EXPECT_EQ(TSK_GetReplyCount(), 1);
    QZSTSK_T* before = PtrOf<QZSTSK_T>(Work(task, 15));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->tsk.group, 2);  // linked before marker 3: the end of group 2
}

// A task word of 0 (a start that found no room) is refused with a warning; the script goes on.
TEST_F(QZSCmdBasicTest, ATaskWordOfZeroIsRefused)
{
    // Taken before Start, unlike in Run, so the search below also covers lines logged while the
    // script starts.
    const size_t mark = TestLog::Mark();
    // res is preset to 5 so that the 0 stored in word 0 must come from the refused tsk.regs. The 1
    // in word 1 shows that the script got past the refused tsk.setreg too.
    QZSTSK_T* task = Start(".header 1, 32, 32\n"
                           "    mov r7, #0\n"
                           "    mov res, #5\n"
                           "    tsk.regs r7\n"
                           "    mov [work], res\n"
                           "    tsk.setreg r7, #99, r10\n"
                           "    mov [work+4], #1\n"
                           "    halt\n");
    Frame();
    EXPECT_EQ(Work(task, 0), 0u);
    EXPECT_EQ(Work(task, 1), 1u);
    const std::string log = TestLog::Since(mark);
    const size_t first = log.find("タスクが0です。");
    ASSERT_NE(first, std::string::npos) << log;
    // Searching again behind the first match demands a second warning, one for each of the two
    // refused commands.
    EXPECT_NE(log.find("タスクが0です。", first + 1), std::string::npos) << log;
}

// Broadcasting an odd message ends every script, the sender too.
TEST_F(QZSCmdBasicTest, OddBroadcastEndsEveryScript)
{
    QZSTSK_T* other = Start(".header 1, 4, 16\n    halt\n");
    // Started second, but stepped before the other script in the same pass. The checks after the
    // first frame rest on this order, since the other task must still have its step ahead when the
    // broadcast marks it.
    QZSTSK_T* sender = Start(".header 1, 4, 16\n"
                             "    tsk.send #0x1, #0\n"
                             "    mov [work], #1\n"
                             "    halt\n");
    Frame();
    EXPECT_EQ(Work(sender, 0), 1u);  // the run goes on after the broadcast
    EXPECT_EQ(sender->status, static_cast<uint32_t>(QZS_STATUS_DELETE));
    EXPECT_FALSE(InRing(other));     // marked during the pass, its own step came after
    EXPECT_TRUE(InRing(sender));
    // The sender was marked during its own step, so it stays linked until its next one, in this
    // second frame, takes it out.
    Frame();
    EXPECT_FALSE(InRing(sender));
}

// A virtual controller read as pad 0 (the keyboard is mapped onto it too).
TEST_F(QZSCmdBasicTest, PadsAndKeyboard)
{
    // One script serves all three situations below. Words 0 to 3 hold the held, newly pressed,
    // released and repeating buttons of pad 0, word 4 the held ones for pad number -1, and word 5
    // those of pad 1. Word 6 adds up two keyboard reads, so 0 means that neither saw a key.
    // pad.vib and pad.assign have no check and just have to run.
    const std::string script = "    pad.hold #0, #0xFFF\n"
                               "    mov [work], cc\n"
                               "    pad.trig #0, #0x6\n"
                               "    mov [work+4], res\n"
                               "    pad.rel #0, #0xFFF\n"
                               "    mov [work+8], cc\n"
                               "    pad.rep #0, #0xFF\n"
                               "    mov [work+12], cc\n"
                               "    pad.hold #-1, #0xFFF\n"
                               "    mov [work+16], cc\n"
                               "    pad.hold #1, #0xFFF\n"
                               "    mov [work+20], cc\n"
                               "    key.hold #-1\n"
                               "    mov [work+24], cc\n"
                               "    key.trig #-1\n"
                               "    i.add [work+24], [work+24], cc\n"
                               "    pad.vib #0, #0, #30\n"
                               "    pad.assign #0\n"
                               "    end\n";
    // Has to come before Pad::Create, because it covers reads made while there is no pad object:
    // they must give 0 and let the script finish.
    Run({"no pad object", 1, script, {W(0, 0), W(4, 0), W(5, 0)}});
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    SDL_VirtualJoystickDesc desc;
    // Fields not set below must be zero, among them the optional callbacks, and SDL refuses a
    // description whose version does not match.
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "Virtual Pad";
    // Gives the device index or a negative value on failure. The index serves to open and later
    // detach the device, while the buttons are set through the opened joystick.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0);
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    QZL::Pad::Create(nullptr);
    // SDL applies the state of a virtual joystick at its next joystick update, so the button has
    // to be set before the pad's own Update. Button B shows up as the value 2 in the checks.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
    QZL::Pad::GetInstance()->Update();
    Run({"held button", 1, script, {W(0, 2), W(1, 2), W(2, 0), W(3, 2), W(4, 2), W(5, 0), W(6, 0)}});
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 0);
    // Releases are found by comparing with the previous Update, so the same pad object must live
    // on from the held case; creating it anew here would lose the edge.
    QZL::Pad::GetInstance()->Update();
    Run({"released button", 1, script, {W(0, 0), W(1, 0), W(2, 2), W(3, 0)}});
    // Undone in reverse order: the pad object goes first, then the joystick handle, then the
    // virtual device itself.
    QZL::Pad::Destroy();
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
}

// Filled by the assert hook during a run and read afterwards, so it has to be cleared before every
// script whose asserts are counted.
std::vector<std::string> g_asserts;
// Notes the failed expression in place of the normal handling, so the test can compare it
// afterwards.
bool KeepAssert(const char* expression, const char*, unsigned)
{
    g_asserts.push_back(expression);
    return true;
}

// Each group refuses the first sub-command beyond its table.
TEST_F(QZSCmdBasicTest, SubCommandsBeyondAGroupAreFatal)
{
    QZL::SetAssertHook(KeepAssert);
    // For each group, the number of its sub-commands, which is also the first invalid one as they
    // count from 0: group 0 accepts 0 to 9 and must refuse 10. Adding a command to a group means
    // raising its entry here.
    const int lastPlusOne[14] = {10, 17, 36, 13, 7, 33, 30, 31, 2, 22, 35, 17, 6, 10};
    for (int group = 0; group < 14; ++group) {
        g_asserts.clear();
        // The raw cmd form takes group and sub-command as numbers, so it can name a command that
        // has no mnemonic. No checks are given, because the result is the recorded assert.
        Run({"bad sub", 1,
             "    cmd " + std::to_string(group) + ", " + std::to_string(lastPlusOne[group]) + "\n    end\n",
             {}});
        // Exactly one assert is expected. ASSERT is needed here, as the next line reads the first
        // element.
        ASSERT_EQ(g_asserts.size(), 1u) << "group " << group;
        EXPECT_EQ(g_asserts[0], "0&&\"スクリプトコマンドが不正です。\"") << "group " << group;
    }
    g_asserts.clear();
    // Matrix rows go from 0 to 3, so 4 is the first row that must be refused.
    Run({"matrix row", 1, "    m.row [work], work, 4\n    end\n", {}});
    ASSERT_EQ(g_asserts.size(), 1u);
    EXPECT_EQ(g_asserts[0], "*pc <= MathVMQ::_W");
    g_asserts.clear();
    // With two threads the valid numbers are 1 and 2. Starting 3 and stopping 0 each lie just
    // outside, which gives two asserts from one script.
    Run({"thread number", 1, ".header 2, 4, 16\n    start 3, x\nx:  stop 0\n    end\n", {}});
    EXPECT_EQ(g_asserts.size(), 2u);
    // The hook is global, so it is removed to give later tests the normal assert handling again.
    QZL::SetAssertHook(nullptr);
}

}  // namespace

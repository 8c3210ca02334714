/*
 * Runs the basic command groups of the script interpreter: each group function decodes one
 * instruction at pc, carries it out and returns the position to go on from. A null return hands
 * back no position, so the waits store SREG_PC themselves beforehand, while HALT and JOIN leave it
 * alone and meet the same instruction again. Compares and integer arithmetic leave their outcome
 * in SREG_RESULT, which the conditional jumps, calls and returns read. Calls, loops and pushes
 * share one downward-growing stack per thread, so a script has to undo them in reverse order.
 * Record 0 carries the words common to all threads: base, context and flags.
 */
#include "QZSCmd/QZSCmd_Basic.h"

#include "QZSCmd/Id/QZSCmdId_QZS1.h"
#include "QZSCmd/Id/QZSCmdId_QZS2.h"
#include "QZSCmd/Id/QZSCmdId_QZS3.h"
#include "QZSCmd/Id/QZSCmdId_TSK.h"
#include "QZSCmd/Id/QZSCmdId_REG.h"
#include "QZSCmd/Id/QZSCmdId_I.h"
#include "QZSCmd/Id/QZSCmdId_IC.h"
#include "QZSCmd/Id/QZSCmdId_IS.h"
#include "QZSCmd/Id/QZSCmdId_String.h"
#include "QZSCmd/Id/QZSCmdId_F.h"
#include "QZSCmd/Id/QZSCmdId_P.h"
#include "QZSCmd/Id/QZSCmdId_V.h"
#include "QZSCmd/Id/QZSCmdId_M.h"
#include "QZSCmd/Id/QZSCmdId_Pad.h"
#include "QZSCmd/QZSCmdOperand.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>

#include "Application.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"
#include "IO/QZLPad.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace MathVMQ {
// Row indices of a matrix; _W is the highest one that QZSCMD_M_ROW accepts.
enum { _X = 0, _Y = 1, _Z = 2, _W = 3 };
}

namespace {

using QZL::AddrOf;
using QZL::PtrOf;

// One 32-bit cell of script code, stack or register. Positions advance in Words, so pc + 1 lies 4
// bytes on, while offsets stored in the script count bytes.
typedef unsigned int Word;

// ---- Memory access: the operand readers and writers of the command groups ----

using namespace QZSCmdOperand;

// The cell at p holds only the 32-bit address of the matrix, one step further away than a vector
// operand, whose floats lie at p itself.
inline D3DXMATRIX* Matrix(const Word* p)
{
    return PtrOf<D3DXMATRIX>(LoadU(p));
}

// Upper half of the instruction word as a signed constant: 0x0003 gives 3, 0xFFFE gives -2.
inline int32_t K16(const Word* pc)
{
    return static_cast<int16_t>(*pc >> 16);
}
// The same bits as K16 without a sign, so 0xFFFF is 65535 and not -1; the integer wait takes its
// length this way.
inline uint32_t K16U(const Word* pc)
{
    return *pc >> 16;
}
// Only bits 16 to 23 count, because the cast drops the top byte: an upper half of 0x0180 gives
// -128.
inline int32_t K8(const Word* pc)
{
    return static_cast<int8_t>(*pc >> 16);
}

// Registers, stack cells and operands keep addresses as 32-bit numbers; this makes them pointers
// again.
inline Word* Addr(uint32_t address)
{
    return PtrOf<Word>(address);
}
// Read from record 0 at every use and not kept, since QZSCMD_QZS1_MSGON can replace the base
// between two instructions.
inline uint32_t Base(QZS_T* pQzs)
{
    return pQzs->pReg.Get()->r[SREG0_BASE];
}
// The offset is added to the number before it becomes a pointer, so it counts bytes: 8 means two
// words past the base.
inline Word* Jump(QZS_T* pQzs, uint32_t offset)
{
    return Addr(Base(pQzs) + offset);
}

// The stack grows downward and SREG_SP points at the newest value, so the pointer is lowered first
// and the store follows.
inline void Push(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_SP] -= 4;
    StoreU(Addr(pReg->r[SREG_SP]), v);
}
// Exact reverse of Push: the value is read where SREG_SP points, then the pointer moves up by one
// word.
inline uint32_t Pop(SREG_T* pReg)
{
    const uint32_t v = LoadU(Addr(pReg->r[SREG_SP]));
    pReg->r[SREG_SP] += 4;
    return v;
}

// Sets both result registers. Arithmetic and compare commands set SREG_RESULT alone, so the copy
// in SREG_RESULT2 outlasts them.
inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}

// The word after an inline text (NUL-terminated, padded to whole words).
inline Word* SkipText(Word* p)
{
    // The extra word covers the terminator: 3 characters fill one word with their NUL (3 / 4 + 1 =
    // 1), while 4 characters need a second word (4 / 4 + 1 = 2).
    const size_t len = strlen(reinterpret_cast<const char*>(p));
    return p + len / 4 + 1;
}

// Truncation toward zero as the processor does it: NaN and values outside the 32-bit range
// give 0x80000000.
inline int32_t TruncToInt(float f)
{
    // Written as a negated range test so that NaN, which fails every comparison, lands in this
    // branch as well. The upper bound is exclusive because 2147483648 is the first value too large
    // for int32_t.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(f);
}

// Outside a handler this word is the number of the running thread; in a handler context its low 16
// bits carry a thread number. StartRule relies on both readings.
inline uint32_t Context(QZS_T* pQzs)
{
    return pQzs->pReg.Get()->r[SREG0_CONTEXT];
}

// A sub-command the group does not define.
#define QZSCMD_BAD_SUB()                               \
    do {                                               \
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。"); \
        return nullptr;                                \
    } while (0)

// Register record and side record of thread n; a number outside 1..a is a script error.
bool CheckThread(QZS_T* pQzs, int32_t n, const Word* pc)
{
    // Record 0 is shared storage and no thread, hence the lower bound of 1; with 5 records the
    // numbers 1 to 4 pass. Callers must heed the returned value before they index a record, as the
    // assertion only reports.
    const bool ok = n >= 1 && n < pQzs->records;
    QZL_ASSERT_MSG(ok, "スクリプトのスレッド番号が不正です。Script[%s] thread %d (1..%d) pc%08x", pQzs->name, n,
                   pQzs->records - 1, AddrOf(pc));
    return ok;
}

// Stacks are handed out from the end of the block, thread 1 highest. With 4 records a is 3, so
// thread 1 starts at 3 * stackWords and thread 3 at 1 * stackWords. The address lies just past the
// thread's own area because Push lowers the pointer before it stores.
inline uint32_t StackTop(QZS_T* pQzs, uint32_t n)
{
    const uint32_t a = pQzs->records - 1u;
    return AddrOf(pQzs->pStack.Get() + static_cast<size_t>(a + 1 - n) * pQzs->stackWords);
}

// Thread start rule, after thread n's program counter and wait counter were set.
Word* StartRule(QZS_T* pQzs, uint32_t n, Word* target, Word* next)
{
    // The return value is where the current flow goes on, which need not be where thread n begins.
    SREG_T* pThread = &pQzs->pReg.Get()[n];
    const uint32_t context = Context(pQzs);
    if (!QZS_IsHandlerContext(context)) {
        pThread->r[SREG_SP] = StackTop(pQzs, n);
        // A thread that starts itself moves to the target at once with an emptied stack. For
        // another thread the stored SREG_PC is enough, and the caller carries on after its
        // instruction.
        return n == context ? target : next;
    }
    // In a handler, the thread named by the context keeps its stack pointer even when it is the
    // one started; other threads get a fresh stack. The handler itself goes on at next in both
    // cases.
    if (n != (context & 0xFFFF)) {
        pThread->r[SREG_SP] = StackTop(pQzs, n);
    }
    return next;
}

// The thread number of a thread command: the word's constant, or its operand in the register
// form; *next takes the position after the instruction.
int32_t ThreadNumber(QZS_T* pQzs, SREG_T* pReg, Word* pc, bool registerForm, Word** next)
{
    // The number comes back unchecked and may be negative or too large; STOP and GETPC pass it
    // through CheckThread before they touch a record.
    if (!registerForm) {
        *next = pc + 1;
        return K16(pc);
    }
    Word* a;
    *next = QZS_GetOperand(pQzs, pReg, &a, pc);
    return LoadI(a);
}

// Common end of all start commands. The target is an absolute address, so callers that hold an
// offset add the base first. A bad thread number changes nothing and execution goes on at next.
Word* StartThread(QZS_T* pQzs, int32_t n, uint32_t target, Word* next, const Word* pc)
{
    if (!CheckThread(pQzs, n, pc)) {
        return next;
    }
    SREG_T* pThread = &pQzs->pReg.Get()[n];
    pThread->r[SREG_PC] = target;
    // Drops what is left of an earlier wait. All bits zero reads as 0 and as 0.0f, so
    // SREGSUB_FLOAT_WAIT can stay as it is.
    pThread->r[SREG_WAIT] = 0;
    return StartRule(pQzs, static_cast<uint32_t>(n), Addr(target), next);
}

// Register of a record by field number: 0-23 its own words, 24-46 record 0.
uint32_t* RegisterByField(QZS_T* pQzs, SREG_T* pReg, uint32_t field, const Word* pc)
{
    // Fields below SREG_SHARED_FIRST belong to the record passed in, the rest to record 0 of the
    // same script: field 26 is word 2 of record 0.
    QZL_ASSERT_MSG(field < SREG_FIELD_NONE, "スクリプトのレジスタ番号が不正です。Script[%s] reg %u pc%08x", pQzs->name,
                   field, AddrOf(pc));
    // The caller dereferences the returned pointer without a test, so a number out of range is
    // turned into field 0 of pReg.
    if (field >= SREG_FIELD_NONE) {
        field = 0;
    }
    return field < SREG_SHARED_FIRST ? &pReg->r[field] : &pQzs->pReg.Get()->r[field - SREG_SHARED_FIRST];
}

// Division and remainder with a defined result where the processor would trap: a zero
// divisor gives 0, the most negative value divided by -1 gives itself (remainder 0).
template <typename T>
int32_t Divide(QZS_T* pQzs, T b, T c, bool remainder, const Word* pc)
{
    // A zero divisor is logged and the thread goes on; the 0 is stored like any other quotient or
    // remainder.
    if (c == 0) {
        QZL::Logger::Warning("Script[%s] : 整数の0除算です。(pc%08x)", pQzs->name, AddrOf(pc));
        return 0;
    }
    // Only 32 bits need this case. With 8 bits, -128 / -1 is worked out as 128 in int32_t, and the
    // caller's store cuts that back to -128.
    if (std::is_same<T, int32_t>::value && c == -1 && b == std::numeric_limits<int32_t>::min()) {
        QZL::Logger::Warning("Script[%s] : 整数除算があふれました。(pc%08x)", pQzs->name, AddrOf(pc));
        return remainder ? 0 : b;
    }
    // Quotients are cut toward zero and the remainder takes the sign of b: -7 by 2 gives -3 and
    // -1.
    return remainder ? static_cast<int32_t>(b) % static_cast<int32_t>(c)
                     : static_cast<int32_t>(b) / static_cast<int32_t>(c);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Group 0: system

unsigned int* QZSCmd_QZS1(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    // Record 0, whose words are shared by all threads of this script.
    SREG_T* r0 = pQzs->pReg;
    switch (Sub(pc)) {
    case QZSCMD_QZS1_HALT:  // halt: stay on this instruction
        return nullptr;
    case QZSCMD_QZS1_END:
        // A program counter of 0 is the mark of a thread that does not run; JOIN waits for exactly
        // this value.
        pReg->r[SREG_PC] = 0;
        return nullptr;
    case QZSCMD_QZS1_ENDALL: {
        SREG_T* regs = pQzs->pReg;
        // Starts at 1 to spare the shared words in record 0. The calling thread is stopped too,
        // and the handlers are cleared, which END leaves alone.
        for (uint32_t j = 1; j < pQzs->records; ++j) {
            regs[j].r[SREG_PC] = 0;
            regs[j].r[SREG_HANDLER] = 0;
        }
        return nullptr;
    }
    case QZSCMD_QZS1_BP: {
        // Prints where the thread stands and goes straight on with the next instruction.
        char text[128];
        snprintf(text, sizeof(text), "sys_BP(): pQzs%08x pReg%08x pc%08x\n", AddrOf(pQzs), AddrOf(pReg), AddrOf(pc));
        QZS_Print(pQzs, text);
        return pc + 1;
    }
    case QZSCMD_QZS1_PRINT:
        // The text lies in the script itself, directly behind the instruction word, so SkipText
        // has to find the next instruction.
        QZS_Print(pQzs, reinterpret_cast<const char*>(pc + 1));
        return SkipText(pc + 1);
    case QZSCMD_QZS1_LOG: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // Here the operand holds the address of the text. It is printed through "%s", so percent
        // signs inside it are not taken as format directives.
        QZL::Logger::Print("%s", PtrOf<const char>(LoadU(a)));
        return next;
    }
    case QZSCMD_QZS1_MSGON:
        // Besides clearing the ignore flag this puts the script's own base back, so later jumps
        // and base offsets count from pBase again.
        r0->r[SREG0_FLAGS] &= ~static_cast<uint32_t>(SREG0_FLAG_IGNORE_MSG);
        r0->r[SREG0_BASE] = pQzs->pBase.value;
        return pc + 1;
    case QZSCMD_QZS1_MSGFLAG:
        // Gives the masked flag bit as it stands, zero or nonzero, and not a 0 or 1.
        Result(pReg, r0->r[SREG0_FLAGS] & SREG0_FLAG_IGNORE_MSG);
        return pc + 1;
    case QZSCMD_QZS1_CLRWORK:
        // workWords counts 32-bit words while memset wants bytes.
        memset(pQzs->pWork.Get(), 0, pQzs->workWords * sizeof(uint32_t));
        return pc + 1;
    case QZSCMD_QZS1_ASSERT: {
        // Layout: the operand to test, a word with the line number, then the inline text. The text
        // is skipped whether the test holds or not, and a failure is only logged.
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int32_t line = static_cast<int32_t>(*p);
        const char* text = reinterpret_cast<const char*>(p + 1);
        if (LoadU(a) == 0) {
            QZL::Logger::Print(" QZS Assertion Failed : %s, %d \n", text, line);
        }
        return SkipText(p + 1);
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---------------------------------------------------------------------------------------------
// Group 1: threads and waits

unsigned int* QZSCmd_QZS2(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc)
{
    SREG_T* regs = pQzs->pReg;
    SREGSUB_T* subs = pQzs->pSub;
    // In a handler context the three waits below leave the counter, the program counter and the
    // flag untouched and just return null.
    const bool handler = QZS_IsHandlerContext(Context(pQzs));
    switch (Sub(pc)) {
    case QZSCMD_QZS2_WAIT:
        if (!handler) {
            // Added and not assigned, so what the counter still holds stays part of the wait: 2
            // left over plus 10 makes 12.
            pReg->r[SREG_WAIT] += K16U(pc);
            // Null returns no position, so the place to resume is stored here; without it the
            // thread would meet the same wait again.
            pReg->r[SREG_PC] = AddrOf(pc + 1);
            // Tells how the bits of SREG_WAIT are to be read; it must change together with the
            // kind of number stored there.
            pSub->flags &= ~SREGSUB_FLOAT_WAIT;
        }
        return nullptr;
    case QZSCMD_QZS2_WAITF:
        if (!handler) {
            // The counter's bits are read and written as a float, which the flag below records.
            // The length is the word behind the instruction, so the thread resumes at pc + 2.
            StoreF(&pReg->r[SREG_WAIT], LoadF(&pReg->r[SREG_WAIT]) + LoadF(pc + 1));
            pReg->r[SREG_PC] = AddrOf(pc + 2);
            pSub->flags |= SREGSUB_FLOAT_WAIT;
        }
        return nullptr;
    case QZSCMD_QZS2_WAITR: {
        // Integer wait whose length comes from an operand; the resume position is the one
        // QZS_GetOperand returns, past the whole operand.
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (!handler) {
            pReg->r[SREG_WAIT] += LoadU(a);
            pReg->r[SREG_PC] = AddrOf(next);
            pSub->flags &= ~SREGSUB_FLOAT_WAIT;
        }
        return nullptr;
    }
    case QZSCMD_QZS2_START:
        // Two words long: the thread number sits in the instruction word and the byte offset from
        // the base in the next.
        return StartThread(pQzs, K16(pc), Base(pQzs) + pc[1], pc + 2, pc);
    case QZSCMD_QZS2_STARTR: {
        Word* a;
        // The offset word follows the operand, hence *p for the offset and p + 1 for the next
        // instruction.
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        return StartThread(pQzs, LoadI(a), Base(pQzs) + *p, p + 1, pc);
    }
    case QZSCMD_QZS2_STOP:
    case QZSCMD_QZS2_STOPR: {
        Word* next;
        const int32_t n = ThreadNumber(pQzs, pReg, pc, Sub(pc) == QZSCMD_QZS2_STOPR, &next);
        if (CheckThread(pQzs, n, pc)) {
            // Only the program counter is cleared. StartThread resets the wait counter when the
            // thread is started again.
            regs[n].r[SREG_PC] = 0;
        }
        return next;
    }
    case QZSCMD_QZS2_STARTP: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // The operand is an absolute address, unlike the offsets of START and STARTR. The thread
        // number has just 8 signed bits, so 127 is the largest that fits.
        return StartThread(pQzs, K8(pc), LoadU(a), next, pc);
    }
    case QZSCMD_QZS2_GETPC:
    case QZSCMD_QZS2_GETPCR: {
        Word* next;
        const int32_t n = ThreadNumber(pQzs, pReg, pc, Sub(pc) == QZSCMD_QZS2_GETPCR, &next);
        if (CheckThread(pQzs, n, pc)) {
            // A stopped thread gives 0. After a bad thread number the result registers keep their
            // old values.
            Result(pReg, regs[n].r[SREG_PC]);
        }
        return next;
    }
    case QZSCMD_QZS2_JOIN: {
        const int32_t n = K16(pc);
        // A bad number counts as finished, so the thread passes on and does not wait forever.
        // While thread n runs, null without a new SREG_PC brings the thread back to this
        // instruction.
        if (!CheckThread(pQzs, n, pc) || regs[n].r[SREG_PC] == 0) {
            return pc + 1;
        }
        return nullptr;
    }
    case QZSCMD_QZS2_SFLSET:
    case QZSCMD_QZS2_SFLOR:
    case QZSCMD_QZS2_SFLAND:
    case QZSCMD_QZS2_SFLCLR:
    case QZSCMD_QZS2_SFLTEST: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int32_t n = K8(pc);
        if (!CheckThread(pQzs, n, pc)) {
            return next;
        }
        const uint32_t value = LoadU(a);
        // Thread flags have 16 bits, so the upper half of the operand is dropped: 0x12345 acts as
        // 0x2345.
        const uint16_t low = static_cast<uint16_t>(value);
        // A reference, so the cases below change the side record directly. The same word holds
        // SREGSUB_FLOAT_WAIT, which SFLSET and the others can therefore change too.
        uint16_t& flags = subs[n].flags;
        switch (Sub(pc)) {
        case QZSCMD_QZS2_SFLSET: flags = low; break;
        case QZSCMD_QZS2_SFLOR: flags |= low; break;
        case QZSCMD_QZS2_SFLAND: flags &= low; break;
        case QZSCMD_QZS2_SFLCLR: flags &= static_cast<uint16_t>(~low); break;
        default:
            // TEST leaves the flags alone and reports the bits in common; the other four forms
            // report the flags after the change.
            Result(pReg, flags & value);
            return next;
        }
        Result(pReg, flags);
        return next;
    }
    case QZSCMD_QZS2_ALTBASE: {
        const int32_t n = K8(pc);
        if (CheckThread(pQzs, n, pc)) {
            // Copies from the running thread to thread n, not the other way round.
            subs[n].altBase = pSub->altBase;
        }
        return pc + 1;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---------------------------------------------------------------------------------------------
// Group 2: branches, subroutines, loops and switch tables

unsigned int* QZSCmd_QZS3(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    const uint32_t sub = Sub(pc);
    // Read as signed so that a compare result has an order: 3 - 5 leaves 0xFFFFFFFE, which counts
    // here as -2, below zero.
    const int32_t r3 = static_cast<int32_t>(pReg->r[SREG_RESULT]);
    // The ranges are tested in ascending order, and the distance from the first number of a range
    // selects the condition. The sub-command numbers must therefore stay contiguous and in the
    // same order of conditions for jumps, calls and returns.
    if (sub <= QZSCMD_QZS3_JGE2) {
        return QZS_BranchCondition(sub - QZSCMD_QZS3_JMP, r3) ? Jump(pQzs, pc[1]) : pc + 2;
    }
    if (sub == QZSCMD_QZS3_DJNZ) {
        int32_t& r2 = reinterpret_cast<int32_t&>(pReg->r[SREG_LOOP]);
        // A negative counter means an endless loop and is never counted down.
        if (r2 < 0) {
            return Jump(pQzs, pc[1]);
        }
        // With a count of 3 the jump is taken at 2 and at 1 and falls through at 0, so a body that
        // ends here runs three times. The untaken path passes the offset word.
        r2 -= 1;
        return r2 != 0 ? Jump(pQzs, pc[1]) : pc + 2;
    }
    if (sub <= QZSCMD_QZS3_CALLGE2) {
        if (!QZS_BranchCondition(sub - QZSCMD_QZS3_CALL, r3)) {
            return pc + 2;
        }
        // The return position lies behind the offset word; a later RET pops it from the same
        // stack.
        Push(pReg, AddrOf(pc + 2));
        return Jump(pQzs, pc[1]);
    }
    if (sub <= QZSCMD_QZS3_RETGE2) {
        if (!QZS_BranchCondition(sub - QZSCMD_QZS3_RET, r3)) {
            return pc + 1;
        }
        // The top of the stack must be the address the call pushed, so loops opened in the
        // subroutine have to be closed and pushed values popped before the return.
        return Addr(Pop(pReg));
    }
    switch (sub) {
    case QZSCMD_QZS3_LOOP: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // An open loop keeps two words on the stack: the counter of the loop around it, then the
        // start of its own body. This order lets loops nest, and ENDLOOP takes the words off in
        // reverse.
        Push(pReg, pReg->r[SREG_LOOP]);
        pReg->r[SREG_LOOP] = LoadU(a);
        Push(pReg, AddrOf(next));
        return next;
    }
    case QZSCMD_QZS3_ENDLOOP: {
        // The body's start is popped first and pushed back whenever another pass follows, so the
        // stack looks the same in every pass.
        const uint32_t p = Pop(pReg);
        int32_t& r2 = reinterpret_cast<int32_t&>(pReg->r[SREG_LOOP]);
        if (r2 < 0) {
            Push(pReg, p);
            return Addr(p);
        }
        // A count of 3 goes back at 2 and at 1 and ends at 0, three passes in all. Counts of 0 and
        // 1 both end after the first pass, as the body runs before the test.
        r2 -= 1;
        if (r2 > 0) {
            Push(pReg, p);
            return Addr(p);
        }
        // The body's start is already off the stack, so this pop yields the counter saved by LOOP
        // and hands it back to the outer loop.
        pReg->r[SREG_LOOP] = Pop(pReg);
        return pc + 1;
    }
    case QZSCMD_QZS3_SWITCH:
    case QZSCMD_QZS3_SWITCHCALL: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int32_t index = LoadI(a);
        const uint32_t count = *p;
        // Layout: p[0] is the count, followed by that many offsets. With a count of 3 the cases
        // are p[1] to p[3] and the code goes on at p + 4.
        Word* after = p + 1 + count;
        // An index outside the table and an entry of 0 both mean that no case applies, and
        // execution goes on behind the table.
        if (index >= 0 && static_cast<uint32_t>(index) < count && p[1 + index] != 0) {
            if (sub == QZSCMD_QZS3_SWITCHCALL) {
                // Pushed only once a case is known to exist, so that the subroutine's RET comes
                // back behind the table.
                Push(pReg, AddrOf(after));
            }
            return Jump(pQzs, p[1 + index]);
        }
        return after;
    }
    case QZSCMD_QZS3_JTABLE:
    case QZSCMD_QZS3_JTABLECALL: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int32_t index = LoadI(a);
        const uint32_t length = *p;
        // The length reaches the word after the table (the return position of a table call);
        // the pairs lie before it.
        Word* after = p + length;
        // The target is the second word of a pair, at p[2 + 2 * index], and must lie before the
        // end. A length of 5 holds two pairs, p[1..2] and p[3..4]: index 1 needs word 4 and
        // passes, index 2 needs word 6 and fails.
        const bool inside = index >= 0 && 2u * static_cast<uint32_t>(index) + 2 < length;
        QZL_ASSERT_MSG(inside, "スクリプトのテーブル番号が不正です。Script[%s] index %d pairs %u pc%08x", pQzs->name, index,
                       length / 2, AddrOf(pc));
        // The assertion only reports; this test keeps a bad index from being used, and the table
        // is passed without a jump or a pushed address.
        if (!inside) {
            return after;
        }
        if (sub == QZSCMD_QZS3_JTABLECALL) {
            Push(pReg, AddrOf(after));
        }
        return Jump(pQzs, p[2 + 2 * index]);
    }
    case QZSCMD_QZS3_RSWITCH: {
        const uint32_t count = pc[1];
        Word* after = pc + 2 + count;
        // Has to come before the draw, since a count of 0 would ask for a number between 0 and -1.
        if (count == 0) {
            return after;
        }
        const int32_t i = NUM_RandInt(0, static_cast<int32_t>(count) - 1);
        // An entry of 0 makes going straight on one of the possible outcomes.
        return pc[2 + i] != 0 ? Jump(pQzs, pc[2 + i]) : after;
    }
    case QZSCMD_QZS3_PAUSED:
        Result(pReg, QZL::Application::IsUpdatePaused() ? 1 : 0);
        return pc + 1;
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---------------------------------------------------------------------------------------------
// Group 3: script tasks and task messages

namespace {

QZSTSK_T* ScriptTask(uint32_t address)
{
    return PtrOf<QZSTSK_T>(address);
}

// The script task a word names; a word of 0 (a request that found no room) is refused with a
// warning and gives null.
QZSTSK_T* NamedScriptTask(QZS_T* pQzs, uint32_t address, const Word* pc)
{
    if (address == 0) {
        QZL::Logger::Warning("Script[%s] : タスクが0です。(pc%08x)", pQzs->name, AddrOf(pc));
        return nullptr;
    }
    return ScriptTask(address);
}

}  // namespace

// The start and load commands leave the new task's address in the result registers, or 0 when the
// request gave none. The script keeps that word and names the task with it later, as in REGS and
// SETREG.
unsigned int* QZSCmd_TSK(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case QZSCMD_TSK_START:
    case QZSCMD_TSK_STARTPREV: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        // The request gets the script's own pBase, not the base in record 0 that Jump uses; the
        // word behind the operand goes along with it.
        QZSTSK_T* task = sub == QZSCMD_TSK_START ? QZS_ReqStartNext(pQzs->pBase, *p, LoadI(a))
                                  : QZS_ReqStartPrev(pQzs->pBase, *p, LoadI(a));
        Result(pReg, task ? AddrOf(task) : 0);
        return p + 1;
    }
    case QZSCMD_TSK_LOAD:
    case QZSCMD_TSK_LOADPREV: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        // The name lies inline behind the operand, so its length decides where the next
        // instruction starts.
        const char* name = reinterpret_cast<const char*>(p);
        QZSTSK_T* task = sub == QZSCMD_TSK_LOAD ? QZS_ReqLoadNext(name, LoadI(a)) : QZS_ReqLoadPrev(name, LoadI(a));
        Result(pReg, task ? AddrOf(task) : 0);
        return SkipText(p);
    }
    case QZSCMD_TSK_LOADR:
    case QZSCMD_TSK_LOADPREVR: {
        Word* a;
        Word* b;
        Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // The register forms take the address of the name from an operand, so nothing has to be
        // skipped.
        const char* name = PtrOf<const char>(LoadU(a));
        QZSTSK_T* task = sub == QZSCMD_TSK_LOADR ? QZS_ReqLoadNext(name, LoadI(b)) : QZS_ReqLoadPrev(name, LoadI(b));
        Result(pReg, task ? AddrOf(task) : 0);
        return next;
    }
    case QZSCMD_TSK_SEND: {
        Word* a;
        Word* b;
        Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        TSK_Broadcast(LoadU(a), LoadU(b), nullptr);
        return next;
    }
    case QZSCMD_TSK_SENDP: {
        Word* a;
        Word* b;
        Word* c;
        Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        uint32_t payload[TSK_PAYLOAD_WORDS];
        // TSK_PAYLOAD_WORDS words are read from the address whatever the message needs, so the
        // script must provide a block of at least that size.
        memcpy(payload, PtrOf<const void>(LoadU(c)), sizeof(payload));
        TSK_Broadcast(LoadU(a), LoadU(b), payload);
        return next;
    }
    case QZSCMD_TSK_SENDI: {
        Word* a;
        Word* b;
        Word* c;
        Word* d;
        Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        // The operands follow one another without fixed lengths, so each call has to start where
        // the one before it ended.
        next = QZS_GetOperand(pQzs, pReg, &d, next);
        TSK_BroadcastInt(LoadU(a), LoadU(b), LoadI(c), LoadI(d), 0, 0);
        return next;
    }
    case QZSCMD_TSK_EXEC: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        TSK_Exec(PtrOf<TSK_T>(LoadU(a)));
        return next;
    }
    case QZSCMD_TSK_REGS: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const QZSTSK_T* other = NamedScriptTask(pQzs, LoadU(a), pc);
        // Gives the address of the other script's register block, beginning with its record 0, or
        // 0 if the task word was 0.
        Result(pReg, other ? other->qzs.pReg.value : 0);
        return next;
    }
    case QZSCMD_TSK_REPLY:
        TSK_CountReply();
        return pc + 1;
    case QZSCMD_TSK_SETREG: {
        Word* a;
        Word* b;
        Word* p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        if (QZSTSK_T* task = NamedScriptTask(pQzs, LoadU(a), pc)) {
            // The field is looked up in the other script with its record 1 as the owner: low
            // fields reach its thread 1, and those from SREG_SHARED_FIRST on reach its record 0.
            QZS_T* other = &task->qzs;
            *RegisterByField(other, &other->pReg.Get()[1], *p, pc) = LoadU(b);
        }
        // Passes the field word even when the task was refused.
        return p + 1;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---------------------------------------------------------------------------------------------
// Group 4: 32-bit moves and the stack

unsigned int* QZSCmd_REG(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case QZSCMD_REG_MOV:
    case QZSCMD_REG_MOVR:
    case QZSCMD_REG_XCHG: {
        Word* a;
        Word* b;
        Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Both cells are read before either is written, which the exchange needs. With a = 1 and b
        // = 2, MOV leaves a = 2, MOVR leaves b = 1, and XCHG leaves a = 2 and b = 1.
        const uint32_t va = LoadU(a);
        const uint32_t vb = LoadU(b);
        if (sub != QZSCMD_REG_MOVR) StoreU(a, vb);
        if (sub != QZSCMD_REG_MOV) StoreU(b, va);
        return next;
    }
    case QZSCMD_REG_PUSH: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Push(pReg, LoadU(a));
        return next;
    }
    case QZSCMD_REG_POP: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // The destination was resolved before the pop moved SREG_SP. If it is SREG_SP itself, the
        // popped value is what remains.
        StoreU(a, Pop(pReg));
        return next;
    }
    case QZSCMD_REG_PUSHM:
    case QZSCMD_REG_POPM: {
        // The range is inclusive: the first field is in bits 16 to 23, the last in bits 24 to 31.
        // If first is above last, nothing is moved.
        const uint32_t first = (*pc >> 16) & 0xFF;
        const uint32_t last = *pc >> 24;
        if (sub == QZSCMD_REG_PUSHM) {
            for (uint32_t i = first; i <= last; ++i) {
                Push(pReg, *RegisterByField(pQzs, pReg, i, pc));
            }
        } else {
            // Runs downward to mirror PUSHM: fields 2 to 4 are pushed as 2, 3, 4 and popped as 4,
            // 3, 2. Testing before the decrement lets the unsigned counter stop properly when
            // first is 0.
            for (uint32_t i = last + 1; i-- > first;) {
                *RegisterByField(pQzs, pReg, i, pc) = Pop(pReg);
            }
        }
        return pc + 1;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---------------------------------------------------------------------------------------------
// Groups 5, 6 and 7: signed 32-, 8- and 16-bit integers

namespace {

// The sub-command numbers of one integer group under the names of the shared body below. An
// operation the group lacks has a number above 255, which no instruction carries.
struct IntOps32 {
    // Two names cover a different operation at this width: WIDEN is the 16-bit move and ADDWRAP is
    // STEPWRAP.
    static constexpr uint32_t PRINT = QZSCMD_I_PRINT, MOV = QZSCMD_I_MOV, CMP = QZSCMD_I_CMP, TEST = QZSCMD_I_TEST,
                              NOT = QZSCMD_I_NOT, NEG = QZSCMD_I_NEG, INC = QZSCMD_I_INC, DEC = QZSCMD_I_DEC,
                              TOF = QZSCMD_I_TOF, WIDEN = QZSCMD_I_MOV16, JZ = QZSCMD_I_JZ, JNZ = QZSCMD_I_JNZ,
                              ADD = QZSCMD_I_ADD, SUB = QZSCMD_I_SUB, MUL = QZSCMD_I_MUL, DIV = QZSCMD_I_DIV,
                              MOD = QZSCMD_I_MOD, SHL = QZSCMD_I_SHL, SAR = QZSCMD_I_SAR, POW = QZSCMD_I_POW,
                              AND2 = QZSCMD_I_AND2, AND = QZSCMD_I_AND, OR2 = QZSCMD_I_OR2, OR = QZSCMD_I_OR,
                              ANDN2 = QZSCMD_I_ANDN2, ANDN = QZSCMD_I_ANDN, XOR2 = QZSCMD_I_XOR2, XOR = QZSCMD_I_XOR,
                              RAND = QZSCMD_I_RAND, ADDCLAMP = QZSCMD_I_ADDCLAMP, ADDWRAP = QZSCMD_I_STEPWRAP,
                              A2D = QZSCMD_I_A2D, D2A = QZSCMD_I_D2A, EXTR = 0x100;
};
struct IntOps8 {
    // The placeholders must differ from one another as well, because they all become case labels
    // of the same switch in IntGroup.
    static constexpr uint32_t PRINT = QZSCMD_IC_PRINT, MOV = QZSCMD_IC_MOV, CMP = QZSCMD_IC_CMP,
                              TEST = QZSCMD_IC_TEST, NOT = QZSCMD_IC_NOT, NEG = QZSCMD_IC_NEG, INC = QZSCMD_IC_INC,
                              DEC = QZSCMD_IC_DEC, TOF = QZSCMD_IC_TOF, WIDEN = QZSCMD_IC_EXT, JZ = QZSCMD_IC_JZ,
                              JNZ = QZSCMD_IC_JNZ, ADD = QZSCMD_IC_ADD, SUB = QZSCMD_IC_SUB, MUL = QZSCMD_IC_MUL,
                              DIV = QZSCMD_IC_DIV, MOD = QZSCMD_IC_MOD, SHL = QZSCMD_IC_SHL, SAR = QZSCMD_IC_SAR,
                              POW = 0x100, AND2 = QZSCMD_IC_AND2, AND = QZSCMD_IC_AND, OR2 = QZSCMD_IC_OR2,
                              OR = QZSCMD_IC_OR, ANDN2 = QZSCMD_IC_ANDN2, ANDN = QZSCMD_IC_ANDN,
                              XOR2 = QZSCMD_IC_XOR2, XOR = QZSCMD_IC_XOR, RAND = QZSCMD_IC_RAND,
                              ADDCLAMP = QZSCMD_IC_ADDCLAMP, ADDWRAP = QZSCMD_IC_ADDWRAP, A2D = 0x101, D2A = 0x102,
                              EXTR = 0x103;
};
struct IntOps16 {
    // The only width with an EXTR of its own.
    static constexpr uint32_t PRINT = QZSCMD_IS_PRINT, MOV = QZSCMD_IS_MOV, CMP = QZSCMD_IS_CMP,
                              TEST = QZSCMD_IS_TEST, NOT = QZSCMD_IS_NOT, NEG = QZSCMD_IS_NEG, INC = QZSCMD_IS_INC,
                              DEC = QZSCMD_IS_DEC, TOF = QZSCMD_IS_TOF, WIDEN = QZSCMD_IS_EXT, JZ = QZSCMD_IS_JZ,
                              JNZ = QZSCMD_IS_JNZ, ADD = QZSCMD_IS_ADD, SUB = QZSCMD_IS_SUB, MUL = QZSCMD_IS_MUL,
                              DIV = QZSCMD_IS_DIV, MOD = QZSCMD_IS_MOD, SHL = QZSCMD_IS_SHL, SAR = QZSCMD_IS_SAR,
                              POW = 0x100, AND2 = QZSCMD_IS_AND2, AND = QZSCMD_IS_AND, OR2 = QZSCMD_IS_OR2,
                              OR = QZSCMD_IS_OR, ANDN2 = QZSCMD_IS_ANDN2, ANDN = QZSCMD_IS_ANDN,
                              XOR2 = QZSCMD_IS_XOR2, XOR = QZSCMD_IS_XOR, RAND = QZSCMD_IS_RAND,
                              ADDCLAMP = QZSCMD_IS_ADDCLAMP, ADDWRAP = QZSCMD_IS_ADDWRAP, A2D = 0x101, D2A = 0x102,
                              EXTR = QZSCMD_IS_EXTR;
};

// One body for the three integer groups: values are read at the group's width and taken as
// signed, arithmetic wraps, results are cut to the width, and r3 gets the stored result
// sign-extended.
template <typename T, typename Op>
__attribute__((noinline)) unsigned int* IntGroup(QZS_T* pQzs, SREG_T* pReg, unsigned int* pc)
{
    // Selects at compile time between the 32-bit helper functions and the narrow arithmetic.
    constexpr bool isWord = sizeof(T) == 4;
    const uint32_t sub = Sub(pc);
    Word* a;
    Word* b;
    Word* c;
    Word* d;
    Word* next;
    // Sign-extends on reading: the byte 0xFF comes out as -1.
    auto get = [](const Word* p) { return static_cast<int32_t>(Load<T>(p)); };
    // Cuts the value to the group's width, stores it and puts the cut value into r3. In the 8-bit
    // group 200 is stored as 0xC8 and r3 becomes -56, so a branch sees what the cell really holds.
    auto put = [&pReg](Word* p, int32_t v) {
        const T t = static_cast<T>(v);
        Store<T>(p, t);
        pReg->r[SREG_RESULT] = static_cast<uint32_t>(static_cast<int32_t>(t));
    };
    // Sums and products are formed in uint32_t, where overflow wraps by definition, and only then
    // turned back to signed.
    auto wrap = [](uint32_t v) { return static_cast<int32_t>(v); };
    switch (sub) {
    case Op::PRINT: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        char text[48];
        // The hexadecimal part shows the sign-extended value, so the byte -1 prints as
        // 0xffffffff(-1).
        snprintf(text, sizeof(text), "0x%x(%d) ", static_cast<uint32_t>(get(a)), get(a));
        QZS_Print(pQzs, text);
        return next;
    }
    case Op::MOV:
    case Op::NOT:
    case Op::NEG:
    case Op::A2D:
    case Op::D2A: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const int32_t y = get(b);
        switch (sub) {
        case Op::MOV: put(a, y); break;
        case Op::NOT: put(a, ~y); break;
        case Op::NEG: put(a, wrap(0u - static_cast<uint32_t>(y))); break;
        // The factor is exactly 360 / 65536, so 16384 becomes 90. The fraction is cut off, not
        // rounded.
        case Op::A2D: put(a, TruncToInt(static_cast<float>(y) * 0.0054931640625f)); break;
        // The inverse factor, 65536 / 360 as a float: 90 becomes 16384.
        default: put(a, TruncToInt(static_cast<float>(y) * 182.04445f)); break;  // D2A
        }
        return next;
    }
    case Op::CMP:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Leaves the difference itself, so 5 against 7 gives -2; neither operand is changed.
        pReg->r[SREG_RESULT] = static_cast<uint32_t>(get(a)) - static_cast<uint32_t>(get(b));
        return next;
    case Op::TEST:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        pReg->r[SREG_RESULT] = static_cast<uint32_t>(get(a) & get(b));
        return next;
    case Op::INC:
    case Op::DEC:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // Adding 0xFFFFFFFF is subtracting 1 modulo 2^32. At the edge of the width the value
        // wraps: the byte 127 incremented is stored as -128.
        put(a, wrap(static_cast<uint32_t>(get(a)) + (sub == Op::INC ? 1u : 0xFFFFFFFFu)));
        return next;
    case Op::TOF:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // The destination is a full float cell even in the narrow groups, and r3 is left alone.
        StoreF(a, static_cast<float>(get(b)));
        return next;
    case Op::WIDEN:
        // 32 bits: a 16-bit move; 8 bits: sign-extended to 16; 16 bits: sign-extended to 32.
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        if constexpr (isWord) {
            // Writes two bytes only, so the other half of the destination keeps its contents.
            Store<uint16_t>(a, Load<uint16_t>(b));
        } else if constexpr (sizeof(T) == 2) {
            StoreI(a, get(b));
        } else {
            Store<int16_t>(a, static_cast<int16_t>(get(b)));
        }
        return next;
    case Op::JZ:
    case Op::JNZ: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const bool zero = get(a) == 0;
        // Tests the operand itself and ignores r3. The offset word follows the operand: a taken
        // jump reads it, an untaken one steps over it.
        return zero == (sub == Op::JZ) ? Jump(pQzs, *next) : next + 1;
    }
    case Op::AND2:
    case Op::OR2:
    case Op::ANDN2:
    case Op::XOR2: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const int32_t x = get(a);
        const int32_t y = get(b);
        // ANDN clears in a the bits set in b: 0xF with 0x3 leaves 0xC.
        put(a, sub == Op::AND2 ? (x & y) : sub == Op::OR2 ? (x | y) : sub == Op::ANDN2 ? (x & ~y) : (x ^ y));
        return next;
    }
    case Op::ADDCLAMP:
    case Op::ADDWRAP: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        next = QZS_GetOperand(pQzs, pReg, &d, next);
        const int32_t lo = get(c);
        const int32_t hi = get(d);
        if constexpr (isWord) {
            put(a, sub == Op::ADDCLAMP ? NUM_AddClampInt(get(a), get(b), lo, hi) : NUM_StepWrap(get(a), get(b), lo, hi));
        } else {
            // The sum is cut to the width before the bounds apply. With bounds 0 and 3, 3 + 1 is
            // clamped to 3 or wrapped to 0; wrapping goes to the opposite bound however far the
            // sum overshoots.
            int32_t v = static_cast<T>(get(a) + get(b));
            if (v < lo) {
                v = sub == Op::ADDCLAMP ? lo : hi;
            } else if (v > hi) {
                v = sub == Op::ADDCLAMP ? hi : lo;
            }
            put(a, v);
        }
        return next;
    }
    case Op::EXTR: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const int32_t v = get(b);
        // Stores all 32 bits, which put would cut to the group's width. Unlike WIDEN it also sets
        // r3.
        StoreI(a, v);
        pReg->r[SREG_RESULT] = static_cast<uint32_t>(v);
        return next;
    }
    // These leave the switch for the three-operand decoding below; naming them here leaves default
    // to numbers the group does not define.
    case Op::ADD:
    case Op::SUB:
    case Op::MUL:
    case Op::DIV:
    case Op::MOD:
    case Op::SHL:
    case Op::SAR:
    case Op::POW:
    case Op::AND:
    case Op::OR:
    case Op::ANDN:
    case Op::XOR:
    case Op::RAND:
        break;
    default:
        QZSCMD_BAD_SUB();
    }
    // Three-operand forms: A := B op C.
    next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
    // Continues where the first two operands ended; both source values are then read before the
    // store, so a may be the same cell as b or c.
    next = QZS_GetOperand(pQzs, pReg, &c, next);
    const int32_t x = get(b);
    const int32_t y = get(c);
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    int32_t r;
    switch (sub) {
    case Op::ADD: r = wrap(ux + uy); break;
    case Op::SUB: r = wrap(ux - uy); break;
    case Op::MUL: r = wrap(ux * uy); break;
    case Op::DIV: r = Divide<T>(pQzs, static_cast<T>(x), static_cast<T>(y), false, pc); break;
    case Op::MOD: r = Divide<T>(pQzs, static_cast<T>(x), static_cast<T>(y), true, pc); break;
    // The shift count is taken modulo 32 in the narrow groups too: 33 shifts by 1.
    case Op::SHL: r = wrap(ux << (uy & 31)); break;
    // The sign bit is kept: -8 shifted by 1 gives -4.
    case Op::SAR: r = x >> (uy & 31); break;
    // Goes through double and float before truncation, so results above 2^24 may lose low digits:
    // 3 to the power 16 is 43046721 and comes out as 43046720. Results too large for int32_t
    // become 0x80000000.
    case Op::POW: r = TruncToInt(static_cast<float>(pow(static_cast<double>(x), static_cast<double>(y)))); break;
    case Op::AND: r = x & y; break;
    case Op::OR: r = x | y; break;
    case Op::ANDN: r = x & ~y; break;
    case Op::XOR: r = x ^ y; break;
    default: r = NUM_RandInt(x, y); break;  // RAND
    }
    put(a, r);
    return next;
}

}  // namespace

// Handles nine common operations here and passes the rest to IntGroup. Both places must give the
// same values and set r3 alike, so a change to one of these operations belongs in both.
unsigned int* QZSCmd_I(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    // The frequent forms A := B op C without a call out of the group: a small frame.
    constexpr uint32_t kFast = 1u << QZSCMD_I_ADD | 1u << QZSCMD_I_SUB | 1u << QZSCMD_I_MUL | 1u << QZSCMD_I_SHL |
                               1u << QZSCMD_I_SAR | 1u << QZSCMD_I_AND | 1u << QZSCMD_I_OR | 1u << QZSCMD_I_ANDN |
                               1u << QZSCMD_I_XOR;
    const uint32_t sub = Sub(pc);
    // The comparison comes first because shifting a 32-bit mask by 32 or more is undefined.
    if (sub > QZSCMD_I_XOR || !((kFast >> sub) & 1)) {
        return IntGroup<int32_t, IntOps32>(pQzs, pReg, pc);
    }
    Word* a;
    Word* b;
    Word* c;
    Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
    next = QZS_GetOperand(pQzs, pReg, &c, next);
    const uint32_t x = LoadU(b);
    const uint32_t y = LoadU(c);
    uint32_t r;
    switch (sub) {
    case QZSCMD_I_ADD: r = x + y; break;
    case QZSCMD_I_SUB: r = x - y; break;
    case QZSCMD_I_MUL: r = x * y; break;
    case QZSCMD_I_SHL: r = x << (y & 31); break;
    // Cast to signed for the shift so that the sign bit is spread; on the unsigned x zeros would
    // come in from the left.
    case QZSCMD_I_SAR: r = static_cast<uint32_t>(static_cast<int32_t>(x) >> (y & 31)); break;
    case QZSCMD_I_AND: r = x & y; break;
    case QZSCMD_I_OR: r = x | y; break;
    case QZSCMD_I_ANDN: r = x & ~y; break;
    default: r = x ^ y; break;  // QZSCMD_I_XOR
    }
    StoreU(a, r);
    pReg->r[SREG_RESULT] = r;
    return next;
}

// Byte operands: values are taken as -128 to 127 and stores change one byte.
unsigned int* QZSCmd_IC(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    return IntGroup<int8_t, IntOps8>(pQzs, pReg, pc);
}

// Halfword operands: values are taken as -32768 to 32767.
unsigned int* QZSCmd_IS(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    return IntGroup<int16_t, IntOps16>(pQzs, pReg, pc);
}

// ---------------------------------------------------------------------------------------------
// Group 8: texts

unsigned int* QZSCmd_String(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    switch (Sub(pc)) {
    case QZSCMD_STRING_COPY: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const char* text = reinterpret_cast<const char*>(p);
        // The operand holds the destination's address. The terminator is copied too, so the buffer
        // needs one byte more than the text has characters.
        memcpy(PtrOf<char>(LoadU(a)), text, strlen(text) + 1);
        return SkipText(p);
    }
    case QZSCMD_STRING_FMT: {
        Word* a;
        Word* b;
        Word* c;
        Word* d;
        // Layout: destination address, number, digit count and flags as operands, then two inline
        // texts, each padded to whole words.
        Word* p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        p = QZS_GetOperand(pQzs, pReg, &c, p);
        p = QZS_GetOperand(pQzs, pReg, &d, p);
        const char* prefix = reinterpret_cast<const char*>(p);
        Word* suffixWords = SkipText(p);
        const char* suffix = reinterpret_cast<const char*>(suffixWords);
        const int32_t digits = LoadI(c);
        const uint32_t flags = LoadU(d);
        // Widths of 2 to 9 are used as given; 0, 1 and anything above 9 mean a width of 1, which
        // is no padding.
        const int32_t width = digits >= 2 && digits <= 9 ? digits : 1;
        // The number goes through a buffer of its own and is appended, so the text is
        // never formatted into itself.
        char number[24];
        if (digits < 0) {
            snprintf(number, sizeof(number), "%d", LoadI(b));
        } else if (flags & 2) {
            // Flag 2 is tested before flag 1 and wins when both are set. The number 7 with 3
            // digits becomes "007" with flag 2, two blanks and 7 with flag 1, and 7 and two blanks
            // with neither.
            snprintf(number, sizeof(number), "%0*d", width, LoadI(b));
        } else if (flags & 1) {
            snprintf(number, sizeof(number), "%*d", width, LoadI(b));
        } else {
            snprintf(number, sizeof(number), "%-*d", width, LoadI(b));
        }
        char* out = PtrOf<char>(LoadU(a));
        const size_t prefixLen = strlen(prefix);
        const size_t numberLen = strlen(number);
        memmove(out, prefix, prefixLen);
        memcpy(out + prefixLen, number, numberLen);
        // Each part is placed by the lengths before it, and only this last copy brings the
        // terminator: prefix "No", number "007" and suffix "/9" start at 0, 2 and 5.
        memmove(out + prefixLen + numberLen, suffix, strlen(suffix) + 1);
        return SkipText(suffixWords);
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---------------------------------------------------------------------------------------------
// Group 9: single floats

unsigned int* QZSCmd_F(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    const uint32_t sub = Sub(pc);
    Word* a;
    Word* b;
    Word* c;
    Word* d;
    Word* next;
    // Handled apart because it has one operand, while all others read at least two.
    if (sub == QZSCMD_F_PRINT) {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        char text[64];
        snprintf(text, sizeof(text), "%4.2f ", static_cast<double>(LoadF(a)));
        QZS_Print(pQzs, text);
        return next;
    }
    // Numbers up to QZSCMD_F_A2D pass, and whatever no case below names ends up in ADDWRAP. A new
    // sub-command therefore needs its own case at the stage that matches its operand count.
    if (sub > QZSCMD_F_A2D) {
        QZSCMD_BAD_SUB();
    }
    next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
    const float y = LoadF(b);
    switch (sub) {
    case QZSCMD_F_MOV: StoreF(a, y); return next;
    case QZSCMD_F_CMP: {
        const float x = LoadF(a);
        const float eps = 1.1920929e-7f;
        // Differences up to eps in either direction count as equal. The outcome is the integer 1,
        // -1 or 0, so the ordinary signed branches can use it.
        pReg->r[SREG_RESULT] = x - y > eps ? 1u : (y - x > eps ? 0xFFFFFFFFu : 0u);
        return next;
    }
    case QZSCMD_F_NEG: StoreF(a, -y); return next;
    case QZSCMD_F_SCALE: {
        // Three float constants follow the operands, hence next + 3. With y = 3 and constants 10,
        // 4 and 1 the result is 3 * 2.5 + 1 = 8.5.
        const float k1 = LoadF(next);
        const float k2 = LoadF(next + 1);
        const float k3 = LoadF(next + 2);
        StoreF(a, y * (k1 / k2) + k3);
        return next + 3;
    }
    case QZSCMD_F_SQRT: StoreF(a, sqrtf(y)); return next;
    case QZSCMD_F_SIN: StoreF(a, NUM_Sin(y)); return next;
    case QZSCMD_F_COS: StoreF(a, NUM_Cos(y)); return next;
    case QZSCMD_F_ACOS: {
        // The argument is held in -1..1: 1 and above give 0, -1 and below give pi.
        float r = 0.0f;
        // NaN fails these tests and leaves r at 0.
        if (y <= -1.0f) {
            r = std::numbers::pi_v<float>;
        } else if (y > -1.0f && y < 1.0f) {
            r = acosf(y);
        }
        StoreF(a, r);
        return next;
    }
    case QZSCMD_F_TOI: {
        // Apart from CMP this is the one command of the group that sets r3; float arithmetic needs
        // a CMP before a branch.
        const int32_t v = TruncToInt(y);
        StoreI(a, v);
        pReg->r[SREG_RESULT] = static_cast<uint32_t>(v);
        return next;
    }
    case QZSCMD_F_ABS: StoreF(a, fabsf(y)); return next;
    // Multiplies by pi / 180, so 180 gives about 3.14159.
    case QZSCMD_F_D2R: StoreF(a, y * 0.017453293f); return next;
    // The same 360 / 65536 as in the integer groups, but the fraction is kept.
    case QZSCMD_F_A2D: StoreF(a, y * 0.0054931640625f); return next;
    default:
        break;
    }
    next = QZS_GetOperand(pQzs, pReg, &c, next);
    const float z = LoadF(c);
    switch (sub) {
    case QZSCMD_F_ADD: StoreF(a, QZS_FloatAdd(y, z)); return next;
    case QZSCMD_F_SUB: StoreF(a, y - z); return next;
    case QZSCMD_F_MUL: StoreF(a, QZS_FloatMul(y, z)); return next;
    case QZSCMD_F_DIV: StoreF(a, y / z); return next;
    case QZSCMD_F_RAND: StoreF(a, NUM_RandFloat(y, z)); return next;
    case QZSCMD_F_ATAN2: StoreF(a, atan2f(y, z)); return next;
    default:
        break;
    }
    next = QZS_GetOperand(pQzs, pReg, &d, next);
    const float w = LoadF(d);
    switch (sub) {
    // w is not limited: 0 gives y, 1 gives z, and values outside extrapolate. From 2 to 6 with
    // 0.25 the result is 3.
    case QZSCMD_F_LERP: StoreF(a, y + (z - y) * w); return next;
    // The destination is also a source: its old value is the one being stepped.
    case QZSCMD_F_ADDCLAMP: StoreF(a, NUM_AddClampFloat(LoadF(a), y, z, w)); return next;
    default: {  // QZSCMD_F_ADDWRAP
        // The range is z to w, and each test shifts by one range length. With 0 to 360, 350 + 20
        // gives 370 and then 10. A sum of exactly 360 first becomes 0 and then 360 again, so the
        // low end is stored as the high end.
        float x = LoadF(a) + y;
        if (x >= w) x -= w - z;
        if (x <= z) x += w - z;
        StoreF(a, x);
        return next;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Group 10: addresses

unsigned int* QZSCmd_P(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    const uint32_t sub = Sub(pc);
    const uint32_t base = Base(pQzs);
    Word* a;
    Word* b;
    Word* c;
    Word* next;
    // Stores the value and copies it to r3. Commands below that call StoreU directly leave r3 as
    // it was.
    auto result = [pReg](Word* p, uint32_t v) {
        StoreU(p, v);
        pReg->r[SREG_RESULT] = v;
    };
    switch (sub) {
    case QZSCMD_P_PRINT: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        char text[32];
        snprintf(text, sizeof(text), "0x%08x ", LoadU(a));
        QZS_Print(pQzs, text);
        return next;
    }
    case QZSCMD_P_MOV:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        result(a, LoadU(b));
        return next;
    case QZSCMD_P_INC:
    case QZSCMD_P_DEC:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // Steps by one word, 4 bytes; 0xFFFFFFFC is -4 modulo 2^32.
        result(a, LoadU(a) + (sub == QZSCMD_P_INC ? 4u : 0xFFFFFFFCu));
        return next;
    case QZSCMD_P_ADD:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        result(a, LoadU(b) + LoadU(c));
        return next;
    case QZSCMD_P_SUB:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Two operands only, with the destination as the first term, whereas ADD names its
        // destination separately.
        result(a, LoadU(a) - LoadU(b));
        return next;
    case QZSCMD_P_CMP:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        pReg->r[SREG_RESULT] = LoadU(a) - LoadU(b);
        return next;
    case QZSCMD_P_LEA:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Stores where the operand b lies, not what it contains.
        StoreU(a, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b)));
        return next;
    case QZSCMD_P_OFS:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        StoreU(a, base + LoadU(b));
        return next;
    case QZSCMD_P_OFSLANG: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        const QZL::System* system = QZL::System::getInstance();
        // Without a system object the language counts as 0. Language 0 takes the second operand
        // and every other one the third; both are decoded in any case so that next is right.
        const int language = system ? system->getLanguage() : 0;
        StoreU(a, base + (language == 0 ? LoadU(b) : LoadU(c)));
        return next;
    }
    case QZSCMD_P_REL:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Reverse of OFS: turns an address back into an offset from the base.
        StoreU(a, LoadU(b) - base);
        return next;
    case QZSCMD_P_PUSHA:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        // Pushes the address of the operand's cell, where QZSCMD_REG_PUSH pushes its contents.
        Push(pReg, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a)));
        return next;
    case QZSCMD_P_POP:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        StoreU(a, Pop(pReg));
        return next;
    case QZSCMD_P_TABLE:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // The word behind the operands is the table's byte offset, and entries are 4 bytes each:
        // offset 0x100 with index 3 reads at base + 0x10C.
        StoreU(a, LoadU(Addr(base + *next + 4 * LoadU(b))));
        return next + 1;
    case QZSCMD_P_START: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Takes an offset from the base, while QZSCMD_QZS2_STARTP expects a finished address.
        return StartThread(pQzs, LoadI(a), base + LoadU(b), next, pc);
    }
    case QZSCMD_P_LOAD:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Reads twice: the operand holds an address, and the value stored there is fetched.
        result(a, LoadU(Addr(LoadU(b))));
        return next;
    default:
        break;
    }
    // Only the contiguous block of jumps, DJNZ and calls may go on, because the code below tells
    // them apart by range.
    if (sub < QZSCMD_P_JMP || sub > QZSCMD_P_CALLGE2) {
        QZSCMD_BAD_SUB();
    }
    next = QZS_GetOperand(pQzs, pReg, &a, pc);
    // The offset comes from an operand and not from a fixed word as in group 2, so the target can
    // be worked out at run time.
    Word* const target = Addr(base + LoadU(a));
    const int32_t r3 = static_cast<int32_t>(pReg->r[SREG_RESULT]);
    if (sub <= QZSCMD_P_JGE2) {
        // Jumps: 14 always, 15-22 by r3; an untaken one passes a word of its own.
        return QZS_BranchCondition(sub - QZSCMD_P_JMP, r3) ? target : next + 1;
    }
    if (sub == QZSCMD_P_DJNZ) {
        // Uses the same counter and the same endless rule for negative values as the DJNZ of group
        // 2, but the untaken path passes no extra word.
        int32_t& r2 = reinterpret_cast<int32_t&>(pReg->r[SREG_LOOP]);
        if (r2 < 0) {
            return target;
        }
        r2 -= 1;
        return r2 != 0 ? target : next;
    }
    if (!QZS_BranchCondition(sub - QZSCMD_P_CALL, r3)) {
        return next;
    }
    // The operand has already been passed, so next is the return position for a later RET.
    Push(pReg, AddrOf(next));
    return target;
}

// ---------------------------------------------------------------------------------------------
// Group 11: 3-vectors

unsigned int* QZSCmd_V(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    const uint32_t sub = Sub(pc);
    Word* a;
    Word* b;
    Word* c;
    Word* d;
    Word* next;
    D3DXVECTOR3 r;
    switch (sub) {
    case QZSCMD_V_PRINT: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const D3DXVECTOR3 v = LoadV(a);
        QZL::Logger::Print("(%4.2f,%4.2f,%4.2f)\n", static_cast<double>(v.x), static_cast<double>(v.y),
                           static_cast<double>(v.z));
        return next;
    }
    case QZSCMD_V_SET: {
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        // This word selects the form: 0 means three float constants follow, anything else means
        // three operands follow.
        const uint32_t w = *p++;
        if (w == 0) {
            VEC3_Set(&r, LoadF(p), LoadF(p + 1), LoadF(p + 2));
            StoreV(a, r);
            return p + 3;
        }
        Word* x;
        Word* y;
        Word* z;
        p = QZS_GetOperand(pQzs, pReg, &x, p);
        p = QZS_GetOperand(pQzs, pReg, &y, p);
        p = QZS_GetOperand(pQzs, pReg, &z, p);
        VEC3_Set(&r, LoadF(x), LoadF(y), LoadF(z));
        StoreV(a, r);
        return p;
    }
    case QZSCMD_V_MOV:
    case QZSCMD_V_NEG:
    case QZSCMD_V_NORM:
    case QZSCMD_V_LENSQ:
    case QZSCMD_V_LEN: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        // Copied out before the store, so source and destination may be the same vector.
        const D3DXVECTOR3 v = LoadV(b);
        switch (sub) {
        case QZSCMD_V_MOV: StoreV(a, v); break;
        case QZSCMD_V_NEG: VEC3_Scale(&r, &v, -1.0f); StoreV(a, r); break;
        case QZSCMD_V_NORM: VEC3_Normalize(&r, &v); StoreV(a, r); break;
        // The two lengths write a single float, so the destination needs one cell and not three.
        case QZSCMD_V_LENSQ: StoreF(a, VEC3_LengthSq(&v)); break;
        default: StoreF(a, VEC3_Length(&v)); break;
        }
        return next;
    }
    case QZSCMD_V_TRANS: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        const D3DXVECTOR3 v = LoadV(c);
        // b holds the address of the matrix, while a and c are vectors.
        VEC3_Transform(&r, Matrix(b), &v);
        StoreV(a, r);
        return next;
    }
    default:
        break;
    }
    // Numbers up to QZSCMD_V_TRANS that are not handled above share the three-operand form below,
    // and one without a case of its own is treated as LERP.
    if (sub > QZSCMD_V_TRANS) {
        QZSCMD_BAD_SUB();
    }
    next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
    next = QZS_GetOperand(pQzs, pReg, &c, next);
    const D3DXVECTOR3 u = LoadV(b);
    const D3DXVECTOR3 v = LoadV(c);
    switch (sub) {
    case QZSCMD_V_ADD: VEC3_Add(&r, &u, &v); break;
    case QZSCMD_V_SUB: VEC3_Sub(&r, &u, &v); break;
    case QZSCMD_V_MUL: VEC3_Mul(&r, &u, &v); break;
    case QZSCMD_V_DIV: VEC3_Div(&r, &u, &v); break;
    // Takes only the first float at c as the factor.
    case QZSCMD_V_SCALE: VEC3_Scale(&r, &u, LoadF(c)); break;
    // Returns ahead of the shared StoreV, which would write three floats where the result is one;
    // DOT does the same.
    case QZSCMD_V_DIST: StoreF(a, VEC3_Distance(&u, &v)); return next;
    case QZSCMD_V_CROSS: VEC3_Cross(&r, &u, &v); break;
    case QZSCMD_V_DOT: StoreF(a, VEC3_Dot(&u, &v)); return next;
    default: {  // QZSCMD_V_LERP
        // LERP has a fourth operand, so next must move on before the shared return uses it.
        next = QZS_GetOperand(pQzs, pReg, &d, next);
        VEC3_Lerp(&r, &u, &v, LoadF(d));
        break;
    }
    }
    StoreV(a, r);
    return next;
}

// ---------------------------------------------------------------------------------------------
// Group 12: 4x4 matrices (each operand holds a matrix's address)

unsigned int* QZSCmd_M(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    Word* a;
    Word* b;
    Word* c;
    Word* next;
    switch (Sub(pc)) {
    case QZSCMD_M_PRINT: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const D3DXMATRIX* m = Matrix(a);
        char text[320];
        snprintf(text, sizeof(text),
                 "Matrix 0x%08x (%4.2f,%4.2f,%4.2f,%4.2f)(%4.2f,%4.2f,%4.2f,%4.2f)(%4.2f,%4.2f,%4.2f,%4.2f)"
                 "(%4.2f,%4.2f,%4.2f,%4.2f)\n",
                 LoadU(a), m->_11, m->_12, m->_13, m->_14, m->_21, m->_22, m->_23, m->_24, m->_31, m->_32, m->_33,
                 m->_34, m->_41, m->_42, m->_43, m->_44);
        QZS_Print(pQzs, text);
        return next;
    }
    case QZSCMD_M_COPY:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        MTX_Copy(Matrix(a), Matrix(b));
        return next;
    case QZSCMD_M_MUL:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        // The sources are handed over in reverse, c before b. A matrix product depends on the
        // order, so this must stay as it is for existing scripts.
        MTX_Multiply(Matrix(a), Matrix(c), Matrix(b));
        return next;
    case QZSCMD_M_INV:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        MTX_Inverse(Matrix(a), Matrix(b));
        return next;
    case QZSCMD_M_IDENT:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        MTX_Identity(Matrix(a));
        return next;
    case QZSCMD_M_ROW: {
        Word* vector;
        Word* matrix;
        // pc now points at the word behind the operands, which holds the row number.
        pc = QZS_GetOperand2(pQzs, pReg, &vector, &matrix, pc);
        QZL_ASSERT(*pc <= MathVMQ::_W);
        // Rows 0 to 3 exist. The assertion only reports, so this test keeps a larger number from
        // reaching MTX_GetRowVec.
        if (*pc > MathVMQ::_W) {
            return nullptr;
        }
        D3DXVECTOR3 v;
        MTX_GetRowVec(&v, Matrix(matrix), static_cast<int>(*pc));
        StoreV(vector, v);
        return pc + 1;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

// ---------------------------------------------------------------------------------------------
// Group 13: pads and keyboard

unsigned int* QZSCmd_Pad(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    const uint32_t sub = Sub(pc);
    // May be null; button queries then give 0, and the vibration and assignment commands do
    // nothing but pass their operands.
    QZL::Pad* pad = QZL::Pad::GetInstance();
    Word* a;
    Word* b;
    Word* c;
    Word* next;
    switch (sub) {
    case QZSCMD_PAD_HOLD:
    case QZSCMD_PAD_TRIG:
    case QZSCMD_PAD_REL:
    case QZSCMD_PAD_REP: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const int32_t id = LoadI(a);
        uint32_t value = 0;
        // Only numbers from 0 up are checked against the device count; negative ones go to GetPad
        // as they are.
        if (pad && (id < 0 || static_cast<size_t>(id) < pad->GetDeviceCount())) {
            const QZL::Pad::ButtonState& s = pad->GetPad(id)->buttons;
            // The order must match the sub-commands HOLD, TRIG, REL and REP, since their distance
            // from the first is the index. The keyboard commands rely on the same order.
            const uint32_t words[4] = {s.hold, s.trigger, s.release, s.repeat};
            // The operand is a button mask, and the result keeps those of its bits that are set:
            // mask 0x3 with state 0x6 gives 0x2.
            value = LoadU(b) & words[sub - QZSCMD_PAD_HOLD];
        }
        Result(pReg, value);
        return next;
    }
    case QZSCMD_PAD_VIB:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        if (pad) {
            pad->SetVibration(LoadI(a), LoadI(b), LoadI(c));
        }
        return next;
    case QZSCMD_PAD_ASSIGN:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (pad) {
            // Only the low byte is used, so the number passed on lies between 0 and 255.
            pad->AssignActivePad(static_cast<int>(LoadU(a) & 0xFF));
        }
        return next;
    case QZSCMD_PAD_KEY_HOLD:
    case QZSCMD_PAD_KEY_TRIG:
    case QZSCMD_PAD_KEY_REL:
    case QZSCMD_PAD_KEY_REP: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        uint32_t value = 0;
        if (pad) {
            const QZL::Pad::ButtonState& s = pad->GetKeyboard();
            const uint32_t words[4] = {s.hold, s.trigger, s.release, s.repeat};
            // Works like the pad queries but needs no device number, so the mask is the first
            // operand.
            value = LoadU(a) & words[sub - QZSCMD_PAD_KEY_HOLD];
        }
        Result(pReg, value);
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

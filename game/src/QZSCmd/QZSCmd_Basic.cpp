#include "QZSCmd/QZSCmd_Basic.h"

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
enum { _X = 0, _Y = 1, _Z = 2, _W = 3 };
}

namespace {

using QZL::AddrOf;
using QZL::PtrOf;

typedef unsigned int Word;

// ---- Memory access: operands are unaligned-safe words of any type ----

template <typename T>
inline T Load(const void* p)
{
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}
template <typename T>
inline void Store(void* p, T v)
{
    memcpy(p, &v, sizeof(T));
}
inline int32_t LoadI(const void* p)
{
    return Load<int32_t>(p);
}
inline void StoreI(void* p, int32_t v)
{
    Store<int32_t>(p, v);
}
inline uint32_t LoadU(const void* p)
{
    return Load<uint32_t>(p);
}
inline void StoreU(void* p, uint32_t v)
{
    Store<uint32_t>(p, v);
}
inline float LoadF(const void* p)
{
    return Load<float>(p);
}
inline void StoreF(void* p, float v)
{
    Store<float>(p, v);
}
inline D3DXVECTOR3 LoadV(const void* p)
{
    return Load<D3DXVECTOR3>(p);
}
inline void StoreV(void* p, const D3DXVECTOR3& v)
{
    Store<D3DXVECTOR3>(p, v);
}
inline D3DXMATRIX* Matrix(const Word* p)
{
    return PtrOf<D3DXMATRIX>(LoadU(p));
}

inline uint32_t Sub(const Word* pc)
{
    return (*pc >> 8) & 0xFF;
}
inline int32_t K16(const Word* pc)
{
    return static_cast<int16_t>(*pc >> 16);
}
inline uint32_t K16U(const Word* pc)
{
    return *pc >> 16;
}
inline int32_t K8(const Word* pc)
{
    return static_cast<int8_t>(*pc >> 16);
}

inline Word* Addr(uint32_t address)
{
    return PtrOf<Word>(address);
}
inline uint32_t Base(QZS_T* pQzs)
{
    return pQzs->pReg.Get()->r[SREG0_BASE];
}
inline Word* Jump(QZS_T* pQzs, uint32_t offset)
{
    return Addr(Base(pQzs) + offset);
}

inline void Push(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_SP] -= 4;
    StoreU(Addr(pReg->r[SREG_SP]), v);
}
inline uint32_t Pop(SREG_T* pReg)
{
    const uint32_t v = LoadU(Addr(pReg->r[SREG_SP]));
    pReg->r[SREG_SP] += 4;
    return v;
}

inline void Result(SREG_T* pReg, uint32_t v)
{
    pReg->r[SREG_RESULT] = v;
    pReg->r[SREG_RESULT2] = v;
}

// The word after an inline text (NUL-terminated, padded to whole words).
inline Word* SkipText(Word* p)
{
    const size_t len = strlen(reinterpret_cast<const char*>(p));
    return p + len / 4 + 1;
}

// Truncation toward zero as the processor does it: NaN and values outside the 32-bit range
// give 0x80000000.
inline int32_t TruncToInt(float f)
{
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(f);
}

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
    const bool ok = n >= 1 && n < pQzs->records;
    QZL_ASSERT_MSG(ok, "スクリプトのスレッド番号が不正です。Script[%s] thread %d (1..%d) pc%08x", pQzs->name, n,
                   pQzs->records - 1, AddrOf(pc));
    return ok;
}

inline uint32_t StackTop(QZS_T* pQzs, uint32_t n)
{
    const uint32_t a = pQzs->records - 1u;
    return AddrOf(pQzs->pStack.Get() + static_cast<size_t>(a + 1 - n) * pQzs->stackWords);
}

// Thread start rule, after thread n's program counter and wait counter were set.
Word* StartRule(QZS_T* pQzs, uint32_t n, Word* target, Word* next)
{
    SREG_T* pThread = &pQzs->pReg.Get()[n];
    const uint32_t context = Context(pQzs);
    if (!QZS_IsHandlerContext(context)) {
        pThread->r[SREG_SP] = StackTop(pQzs, n);
        return n == context ? target : next;
    }
    if (n != (context & 0xFFFF)) {
        pThread->r[SREG_SP] = StackTop(pQzs, n);
    }
    return next;
}

Word* StartThread(QZS_T* pQzs, int32_t n, uint32_t target, Word* next, const Word* pc)
{
    if (!CheckThread(pQzs, n, pc)) {
        return next;
    }
    SREG_T* pThread = &pQzs->pReg.Get()[n];
    pThread->r[SREG_PC] = target;
    pThread->r[SREG_WAIT] = 0;
    return StartRule(pQzs, static_cast<uint32_t>(n), Addr(target), next);
}

// Register of a record by field number: 0-23 its own words, 24-46 record 0.
uint32_t* RegisterByField(QZS_T* pQzs, SREG_T* pReg, uint32_t field, const Word* pc)
{
    QZL_ASSERT_MSG(field < SREG_FIELD_NONE, "スクリプトのレジスタ番号が不正です。Script[%s] reg %u pc%08x", pQzs->name,
                   field, AddrOf(pc));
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
    if (c == 0) {
        QZL::Logger::Warning("Script[%s] : 整数の0除算です。(pc%08x)", pQzs->name, AddrOf(pc));
        return 0;
    }
    if (std::is_same<T, int32_t>::value && c == -1 && b == std::numeric_limits<int32_t>::min()) {
        QZL::Logger::Warning("Script[%s] : 整数除算があふれました。(pc%08x)", pQzs->name, AddrOf(pc));
        return remainder ? 0 : b;
    }
    return remainder ? static_cast<int32_t>(b) % static_cast<int32_t>(c)
                     : static_cast<int32_t>(b) / static_cast<int32_t>(c);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Group 0: system

unsigned int* QZSCmd_QZS1(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    SREG_T* r0 = pQzs->pReg;
    switch (Sub(pc)) {
    case 0:  // halt: stay on this instruction
        return nullptr;
    case 1:
        pReg->r[SREG_PC] = 0;
        return nullptr;
    case 2: {
        SREG_T* regs = pQzs->pReg;
        for (uint32_t j = 1; j < pQzs->records; ++j) {
            regs[j].r[SREG_PC] = 0;
            regs[j].r[SREG_HANDLER] = 0;
        }
        return nullptr;
    }
    case 3: {
        char text[128];
        snprintf(text, sizeof(text), "sys_BP(): pQzs%08x pReg%08x pc%08x\n", AddrOf(pQzs), AddrOf(pReg), AddrOf(pc));
        QZS_Print(pQzs, text);
        return pc + 1;
    }
    case 4:
        QZS_Print(pQzs, reinterpret_cast<const char*>(pc + 1));
        return SkipText(pc + 1);
    case 5: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        QZL::Logger::Print("%s", PtrOf<const char>(LoadU(a)));
        return next;
    }
    case 6:
        r0->r[SREG0_FLAGS] &= ~static_cast<uint32_t>(SREG0_FLAG_IGNORE_MSG);
        r0->r[SREG0_BASE] = pQzs->pBase.value;
        return pc + 1;
    case 7:
        Result(pReg, r0->r[SREG0_FLAGS] & SREG0_FLAG_IGNORE_MSG);
        return pc + 1;
    case 8:
        memset(pQzs->pWork.Get(), 0, pQzs->workWords * sizeof(uint32_t));
        return pc + 1;
    case 9: {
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
    const bool handler = QZS_IsHandlerContext(Context(pQzs));
    switch (Sub(pc)) {
    case 0:
        if (!handler) {
            pReg->r[SREG_WAIT] += K16U(pc);
            pReg->r[SREG_PC] = AddrOf(pc + 1);
            pSub->flags &= ~SREGSUB_FLOAT_WAIT;
        }
        return nullptr;
    case 1:
        if (!handler) {
            StoreF(&pReg->r[SREG_WAIT], LoadF(&pReg->r[SREG_WAIT]) + LoadF(pc + 1));
            pReg->r[SREG_PC] = AddrOf(pc + 2);
            pSub->flags |= SREGSUB_FLOAT_WAIT;
        }
        return nullptr;
    case 2: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (!handler) {
            pReg->r[SREG_WAIT] += LoadU(a);
            pReg->r[SREG_PC] = AddrOf(next);
            pSub->flags &= ~SREGSUB_FLOAT_WAIT;
        }
        return nullptr;
    }
    case 3:
        return StartThread(pQzs, K16(pc), Base(pQzs) + pc[1], pc + 2, pc);
    case 4: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        return StartThread(pQzs, LoadI(a), Base(pQzs) + *p, p + 1, pc);
    }
    case 5:
    case 6: {
        Word* next = pc + 1;
        int32_t n = K16(pc);
        if (Sub(pc) == 6) {
            Word* a;
            next = QZS_GetOperand(pQzs, pReg, &a, pc);
            n = LoadI(a);
        }
        if (CheckThread(pQzs, n, pc)) {
            regs[n].r[SREG_PC] = 0;
        }
        return next;
    }
    case 7: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        return StartThread(pQzs, K8(pc), LoadU(a), next, pc);
    }
    case 8:
    case 9: {
        Word* next = pc + 1;
        int32_t n = K16(pc);
        if (Sub(pc) == 9) {
            Word* a;
            next = QZS_GetOperand(pQzs, pReg, &a, pc);
            n = LoadI(a);
        }
        if (CheckThread(pQzs, n, pc)) {
            Result(pReg, regs[n].r[SREG_PC]);
        }
        return next;
    }
    case 10: {
        const int32_t n = K16(pc);
        if (!CheckThread(pQzs, n, pc) || regs[n].r[SREG_PC] == 0) {
            return pc + 1;
        }
        return nullptr;
    }
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int32_t n = K8(pc);
        if (!CheckThread(pQzs, n, pc)) {
            return next;
        }
        const uint32_t value = LoadU(a);
        const uint16_t low = static_cast<uint16_t>(value);
        uint16_t& flags = subs[n].flags;
        switch (Sub(pc)) {
        case 11: flags = low; break;
        case 12: flags |= low; break;
        case 13: flags &= low; break;
        case 14: flags &= static_cast<uint16_t>(~low); break;
        default:
            Result(pReg, flags & value);
            return next;
        }
        Result(pReg, flags);
        return next;
    }
    case 16: {
        const int32_t n = K8(pc);
        if (CheckThread(pQzs, n, pc)) {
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

namespace {

// Condition of the branch families: 0 always, then =0, !=0, >0, >=0, <0, <=0, <0, >=0.
inline bool Condition(uint32_t kind, int32_t r3)
{
    switch (kind) {
    case 0: return true;
    case 1: return r3 == 0;
    case 2: return r3 != 0;
    case 3: return r3 > 0;
    case 4: return r3 >= 0;
    case 5: return r3 < 0;
    case 6: return r3 <= 0;
    case 7: return r3 < 0;
    default: return r3 >= 0;
    }
}

}  // namespace

unsigned int* QZSCmd_QZS3(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    const uint32_t sub = Sub(pc);
    const int32_t r3 = static_cast<int32_t>(pReg->r[SREG_RESULT]);
    if (sub <= 8) {
        return Condition(sub, r3) ? Jump(pQzs, pc[1]) : pc + 2;
    }
    if (sub == 9) {
        int32_t& r2 = reinterpret_cast<int32_t&>(pReg->r[SREG_LOOP]);
        if (r2 < 0) {
            return Jump(pQzs, pc[1]);
        }
        r2 -= 1;
        return r2 != 0 ? Jump(pQzs, pc[1]) : pc + 2;
    }
    if (sub <= 18) {
        if (!Condition(sub - 10, r3)) {
            return pc + 2;
        }
        Push(pReg, AddrOf(pc + 2));
        return Jump(pQzs, pc[1]);
    }
    if (sub <= 27) {
        if (!Condition(sub - 19, r3)) {
            return pc + 1;
        }
        return Addr(Pop(pReg));
    }
    switch (sub) {
    case 28: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Push(pReg, pReg->r[SREG_LOOP]);
        pReg->r[SREG_LOOP] = LoadU(a);
        Push(pReg, AddrOf(next));
        return next;
    }
    case 29: {
        const uint32_t p = Pop(pReg);
        int32_t& r2 = reinterpret_cast<int32_t&>(pReg->r[SREG_LOOP]);
        if (r2 < 0) {
            Push(pReg, p);
            return Addr(p);
        }
        r2 -= 1;
        if (r2 > 0) {
            Push(pReg, p);
            return Addr(p);
        }
        pReg->r[SREG_LOOP] = Pop(pReg);
        return pc + 1;
    }
    case 30:
    case 31: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int32_t index = LoadI(a);
        const uint32_t count = *p;
        Word* after = p + 1 + count;
        if (index >= 0 && static_cast<uint32_t>(index) < count && p[1 + index] != 0) {
            if (sub == 31) {
                Push(pReg, AddrOf(after));
            }
            return Jump(pQzs, p[1 + index]);
        }
        return after;
    }
    case 32:
    case 33: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const int32_t index = LoadI(a);
        const uint32_t length = *p;
        Word* after = p + 1 + length;
        const bool inside = index >= 0 && 2u * static_cast<uint32_t>(index) + 2 <= length;
        QZL_ASSERT_MSG(inside, "スクリプトのテーブル番号が不正です。Script[%s] index %d pairs %u pc%08x", pQzs->name, index,
                       length / 2, AddrOf(pc));
        if (!inside) {
            return after;
        }
        if (sub == 33) {
            Push(pReg, AddrOf(after));
        }
        return Jump(pQzs, p[2 + 2 * index]);
    }
    case 34: {
        const uint32_t count = pc[1];
        Word* after = pc + 2 + count;
        if (count == 0) {
            return after;
        }
        const int32_t i = NUM_RandInt(0, static_cast<int32_t>(count) - 1);
        return pc[2 + i] != 0 ? Jump(pQzs, pc[2 + i]) : after;
    }
    case 35:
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

}  // namespace

unsigned int* QZSCmd_TSK(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    const uint32_t sub = Sub(pc);
    switch (sub) {
    case 0:
    case 1: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        QZSTSK_T* task = sub == 0 ? QZS_ReqStartNext(pQzs->pBase, *p, LoadI(a))
                                  : QZS_ReqStartPrev(pQzs->pBase, *p, LoadI(a));
        Result(pReg, task ? AddrOf(task) : 0);
        return p + 1;
    }
    case 2:
    case 3: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const char* name = reinterpret_cast<const char*>(p);
        QZSTSK_T* task = sub == 2 ? QZS_ReqLoadNext(name, LoadI(a)) : QZS_ReqLoadPrev(name, LoadI(a));
        Result(pReg, task ? AddrOf(task) : 0);
        return SkipText(p);
    }
    case 4:
    case 5: {
        Word* a;
        Word* b;
        Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const char* name = PtrOf<const char>(LoadU(a));
        QZSTSK_T* task = sub == 4 ? QZS_ReqLoadNext(name, LoadI(b)) : QZS_ReqLoadPrev(name, LoadI(b));
        Result(pReg, task ? AddrOf(task) : 0);
        return next;
    }
    case 6: {
        Word* a;
        Word* b;
        Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        TSK_Broadcast(LoadU(a), LoadU(b), nullptr);
        return next;
    }
    case 7: {
        Word* a;
        Word* b;
        Word* c;
        Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        uint32_t payload[TSK_PAYLOAD_WORDS];
        memcpy(payload, PtrOf<const void>(LoadU(c)), sizeof(payload));
        TSK_Broadcast(LoadU(a), LoadU(b), payload);
        return next;
    }
    case 8: {
        Word* a;
        Word* b;
        Word* c;
        Word* d;
        Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        next = QZS_GetOperand(pQzs, pReg, &d, next);
        TSK_BroadcastInt(LoadU(a), LoadU(b), LoadI(c), LoadI(d), 0, 0);
        return next;
    }
    case 9: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        TSK_Exec(PtrOf<TSK_T>(LoadU(a)));
        return next;
    }
    case 10: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Result(pReg, ScriptTask(LoadU(a))->qzs.pReg.value);
        return next;
    }
    case 11:
        TSK_CountReply();
        return pc + 1;
    case 12: {
        Word* a;
        Word* b;
        Word* p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        QZS_T* other = &ScriptTask(LoadU(a))->qzs;
        *RegisterByField(other, &other->pReg.Get()[1], *p, pc) = LoadU(b);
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
    case 0:
    case 1:
    case 2: {
        Word* a;
        Word* b;
        Word* next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const uint32_t va = LoadU(a);
        const uint32_t vb = LoadU(b);
        if (sub != 1) StoreU(a, vb);
        if (sub != 0) StoreU(b, va);
        return next;
    }
    case 3: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Push(pReg, LoadU(a));
        return next;
    }
    case 4: {
        Word* a;
        Word* next = QZS_GetOperand(pQzs, pReg, &a, pc);
        StoreU(a, Pop(pReg));
        return next;
    }
    case 5:
    case 6: {
        const uint32_t first = (*pc >> 16) & 0xFF;
        const uint32_t last = *pc >> 24;
        if (sub == 5) {
            for (uint32_t i = first; i <= last; ++i) {
                Push(pReg, *RegisterByField(pQzs, pReg, i, pc));
            }
        } else {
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
// Group 5: signed 32-bit integers

namespace {

// Everything of group 5 but the plain three-operand arithmetic.
__attribute__((noinline)) unsigned int* IntOther(QZS_T* pQzs, SREG_T* pReg, unsigned int* pc)
{
    const uint32_t sub = Sub(pc);
    Word* a;
    Word* b;
    Word* c;
    Word* d;
    Word* next;
    int32_t v;
    switch (sub) {
    case 0: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        char text[48];
        snprintf(text, sizeof(text), "0x%x(%d) ", LoadU(a), LoadI(a));
        QZS_Print(pQzs, text);
        return next;
    }
    case 1:
    case 4:
    case 5:
    case 31:
    case 32:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        switch (sub) {
        case 1: v = LoadI(b); break;
        case 4: v = static_cast<int32_t>(~LoadU(b)); break;
        case 5: v = static_cast<int32_t>(0u - LoadU(b)); break;
        case 31: v = TruncToInt(static_cast<float>(LoadI(b)) * 0.0054931640625f); break;
        default: v = TruncToInt(static_cast<float>(LoadI(b)) * 182.04445f); break;
        }
        StoreI(a, v);
        pReg->r[SREG_RESULT] = static_cast<uint32_t>(v);
        return next;
    case 2:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        pReg->r[SREG_RESULT] = LoadU(a) - LoadU(b);
        return next;
    case 3:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        pReg->r[SREG_RESULT] = LoadU(a) & LoadU(b);
        return next;
    case 6:
    case 7: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const uint32_t r = LoadU(a) + (sub == 6 ? 1u : 0xFFFFFFFFu);
        StoreU(a, r);
        pReg->r[SREG_RESULT] = r;
        return next;
    }
    case 8:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        StoreF(a, static_cast<float>(LoadI(b)));
        return next;
    case 9:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        Store<uint16_t>(a, Load<uint16_t>(b));
        return next;
    case 10:
    case 11: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const bool zero = LoadU(a) == 0;
        return zero == (sub == 10) ? Jump(pQzs, *next) : next + 1;
    }
    case 20:
    case 22:
    case 24:
    case 26: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const uint32_t x = LoadU(a);
        const uint32_t y = LoadU(b);
        const uint32_t r = sub == 20 ? (x & y) : sub == 22 ? (x | y) : sub == 24 ? (x & ~y) : (x ^ y);
        StoreU(a, r);
        pReg->r[SREG_RESULT] = r;
        return next;
    }
    case 29:
    case 30: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        next = QZS_GetOperand(pQzs, pReg, &d, next);
        v = sub == 29 ? NUM_AddClampInt(LoadI(a), LoadI(b), LoadI(c), LoadI(d))
                      : NUM_StepWrap(LoadI(a), LoadI(b), LoadI(c), LoadI(d));
        StoreI(a, v);
        pReg->r[SREG_RESULT] = static_cast<uint32_t>(v);
        return next;
    }
    default:
        break;
    }
    if (sub < 12 || sub > 28) {
        QZSCMD_BAD_SUB();
    }
    // Three-operand forms: A := B op C.
    next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
    next = QZS_GetOperand(pQzs, pReg, &c, next);
    const int32_t x = LoadI(b);
    const int32_t y = LoadI(c);
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    uint32_t r;
    switch (sub) {
    case 12: r = ux + uy; break;
    case 13: r = ux - uy; break;
    case 14: r = ux * uy; break;
    case 15: r = static_cast<uint32_t>(Divide<int32_t>(pQzs, x, y, false, pc)); break;
    case 16: r = static_cast<uint32_t>(Divide<int32_t>(pQzs, x, y, true, pc)); break;
    case 17: r = ux << (uy & 31); break;
    case 18: r = static_cast<uint32_t>(x >> (uy & 31)); break;
    case 19:
        r = static_cast<uint32_t>(TruncToInt(static_cast<float>(pow(static_cast<double>(x), static_cast<double>(y)))));
        break;
    case 21: r = ux & uy; break;
    case 23: r = ux | uy; break;
    case 25: r = ux & ~uy; break;
    case 27: r = ux ^ uy; break;
    case 28: r = static_cast<uint32_t>(NUM_RandInt(x, y)); break;
    default:
        QZSCMD_BAD_SUB();
    }
    StoreU(a, r);
    pReg->r[SREG_RESULT] = r;
    return next;
}

}  // namespace

unsigned int* QZSCmd_I(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    // The frequent forms A := B op C without a call out of the group: a small frame.
    constexpr uint32_t kFast = 1u << 12 | 1u << 13 | 1u << 14 | 1u << 17 | 1u << 18 | 1u << 21 | 1u << 23 |
                               1u << 25 | 1u << 27;
    const uint32_t sub = Sub(pc);
    if (sub >= 32 || !((kFast >> sub) & 1)) {
        return IntOther(pQzs, pReg, pc);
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
    case 12: r = x + y; break;
    case 13: r = x - y; break;
    case 14: r = x * y; break;
    case 17: r = x << (y & 31); break;
    case 18: r = static_cast<uint32_t>(static_cast<int32_t>(x) >> (y & 31)); break;
    case 21: r = x & y; break;
    case 23: r = x | y; break;
    case 25: r = x & ~y; break;
    default: r = x ^ y; break;  // 27
    }
    StoreU(a, r);
    pReg->r[SREG_RESULT] = r;
    return next;
}

// ---------------------------------------------------------------------------------------------
// Groups 6 and 7: signed 8- and 16-bit integers

namespace {

// The narrow groups: values are read at the width and taken as signed, results are cut to
// the width, and r3 gets the stored result sign-extended.
template <typename T>
unsigned int* NarrowInt(QZS_T* pQzs, SREG_T* pReg, unsigned int* pc)
{
    const bool isShort = sizeof(T) == 2;
    const uint32_t sub = Sub(pc);
    Word* a;
    Word* b;
    Word* c;
    Word* d;
    Word* next;
    auto get = [](const Word* p) { return static_cast<int32_t>(Load<T>(p)); };
    auto put = [&pReg](Word* p, int32_t v, bool result) {
        const T t = static_cast<T>(v);
        Store<T>(p, t);
        if (result) {
            pReg->r[SREG_RESULT] = static_cast<uint32_t>(static_cast<int32_t>(t));
        }
    };
    switch (sub) {
    case 0: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        char text[48];
        snprintf(text, sizeof(text), "0x%x(%d) ", static_cast<uint32_t>(get(a)), get(a));
        QZS_Print(pQzs, text);
        return next;
    }
    case 1:
    case 4:
    case 5: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const int32_t y = get(b);
        put(a, sub == 1 ? y : sub == 4 ? ~y : static_cast<int32_t>(0u - static_cast<uint32_t>(y)), true);
        return next;
    }
    case 2:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        pReg->r[SREG_RESULT] = static_cast<uint32_t>(get(a) - get(b));
        return next;
    case 3:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        pReg->r[SREG_RESULT] = static_cast<uint32_t>(get(a) & get(b));
        return next;
    case 6:
    case 7:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        put(a, get(a) + (sub == 6 ? 1 : -1), true);
        return next;
    case 8:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        StoreF(a, static_cast<float>(get(b)));
        return next;
    case 9:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        if (isShort) {
            StoreI(a, get(b));
        } else {
            Store<int16_t>(a, static_cast<int16_t>(get(b)));
        }
        return next;
    case 10:
    case 11: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const bool zero = get(a) == 0;
        return zero == (sub == 10) ? Jump(pQzs, *next) : next + 1;
    }
    case 19:
    case 21:
    case 23:
    case 25: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const int32_t x = get(a);
        const int32_t y = get(b);
        put(a, sub == 19 ? (x & y) : sub == 21 ? (x | y) : sub == 23 ? (x & ~y) : (x ^ y), true);
        return next;
    }
    case 28:
    case 29: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        next = QZS_GetOperand(pQzs, pReg, &d, next);
        const int32_t lo = get(c);
        const int32_t hi = get(d);
        int32_t v = static_cast<T>(get(a) + get(b));
        if (v < lo) {
            v = sub == 28 ? lo : hi;
        } else if (v > hi) {
            v = sub == 28 ? hi : lo;
        }
        put(a, v, true);
        return next;
    }
    case 30:
        if (isShort) {
            next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
            const int32_t v = get(b);
            StoreI(a, v);
            pReg->r[SREG_RESULT] = static_cast<uint32_t>(v);
            return next;
        }
        break;
    default:
        break;
    }
    if (sub < 12 || sub > 27 || sub == 19 || sub == 21 || sub == 23 || sub == 25) {
        QZSCMD_BAD_SUB();
    }
    next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
    next = QZS_GetOperand(pQzs, pReg, &c, next);
    const int32_t x = get(b);
    const int32_t y = get(c);
    int32_t r;
    switch (sub) {
    case 12: r = x + y; break;
    case 13: r = x - y; break;
    case 14: r = x * y; break;
    case 15: r = Divide<T>(pQzs, static_cast<T>(x), static_cast<T>(y), false, pc); break;
    case 16: r = Divide<T>(pQzs, static_cast<T>(x), static_cast<T>(y), true, pc); break;
    case 17: r = static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)); break;
    case 18: r = x >> (y & 31); break;
    case 20: r = x & y; break;
    case 22: r = x | y; break;
    case 24: r = x & ~y; break;
    case 26: r = x ^ y; break;
    default: r = NUM_RandInt(x, y); break;  // 27
    }
    put(a, r, true);
    return next;
}

}  // namespace

unsigned int* QZSCmd_IC(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    return NarrowInt<int8_t>(pQzs, pReg, pc);
}

unsigned int* QZSCmd_IS(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    return NarrowInt<int16_t>(pQzs, pReg, pc);
}

// ---------------------------------------------------------------------------------------------
// Group 8: texts

unsigned int* QZSCmd_String(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    switch (Sub(pc)) {
    case 0: {
        Word* a;
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const char* text = reinterpret_cast<const char*>(p);
        memcpy(PtrOf<char>(LoadU(a)), text, strlen(text) + 1);
        return SkipText(p);
    }
    case 1: {
        Word* a;
        Word* b;
        Word* c;
        Word* d;
        Word* p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        p = QZS_GetOperand(pQzs, pReg, &c, p);
        p = QZS_GetOperand(pQzs, pReg, &d, p);
        const char* prefix = reinterpret_cast<const char*>(p);
        Word* suffixWords = SkipText(p);
        const char* suffix = reinterpret_cast<const char*>(suffixWords);
        const int32_t digits = LoadI(c);
        const uint32_t flags = LoadU(d);
        const int32_t width = digits >= 2 && digits <= 9 ? digits : 1;
        // The number goes through a buffer of its own and is appended, so the text is
        // never formatted into itself.
        char number[24];
        if (digits < 0) {
            snprintf(number, sizeof(number), "%d", LoadI(b));
        } else if (flags & 2) {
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
    if (sub == 0) {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        char text[64];
        snprintf(text, sizeof(text), "%4.2f ", static_cast<double>(LoadF(a)));
        QZS_Print(pQzs, text);
        return next;
    }
    if (sub > 21) {
        QZSCMD_BAD_SUB();
    }
    next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
    const float y = LoadF(b);
    switch (sub) {
    case 1: StoreF(a, y); return next;
    case 2: {
        const float x = LoadF(a);
        const float eps = 1.1920929e-7f;
        pReg->r[SREG_RESULT] = x - y > eps ? 1u : (y - x > eps ? 0xFFFFFFFFu : 0u);
        return next;
    }
    case 7: StoreF(a, -y); return next;
    case 12: {
        const float k1 = LoadF(next);
        const float k2 = LoadF(next + 1);
        const float k3 = LoadF(next + 2);
        StoreF(a, y * (k1 / k2) + k3);
        return next + 3;
    }
    case 13: StoreF(a, sqrtf(y)); return next;
    case 14: StoreF(a, NUM_Sin(y)); return next;
    case 15: StoreF(a, NUM_Cos(y)); return next;
    case 16: {
        // The argument is held in -1..1: 1 and above give 0, -1 and below give pi.
        float r = 0.0f;
        if (y <= -1.0f) {
            r = std::numbers::pi_v<float>;
        } else if (y > -1.0f && y < 1.0f) {
            r = acosf(y);
        }
        StoreF(a, r);
        return next;
    }
    case 18: {
        const int32_t v = TruncToInt(y);
        StoreI(a, v);
        pReg->r[SREG_RESULT] = static_cast<uint32_t>(v);
        return next;
    }
    case 19: StoreF(a, fabsf(y)); return next;
    case 20: StoreF(a, y * 0.017453293f); return next;
    case 21: StoreF(a, y * 0.0054931640625f); return next;
    default:
        break;
    }
    next = QZS_GetOperand(pQzs, pReg, &c, next);
    const float z = LoadF(c);
    switch (sub) {
    case 3: StoreF(a, y + z); return next;
    case 4: StoreF(a, y - z); return next;
    case 5: StoreF(a, y * z); return next;
    case 6: StoreF(a, y / z); return next;
    case 11: StoreF(a, NUM_RandFloat(y, z)); return next;
    case 17: StoreF(a, atan2f(y, z)); return next;
    default:
        break;
    }
    next = QZS_GetOperand(pQzs, pReg, &d, next);
    const float w = LoadF(d);
    switch (sub) {
    case 8: StoreF(a, y + (z - y) * w); return next;
    case 9: StoreF(a, NUM_AddClampFloat(LoadF(a), y, z, w)); return next;
    default: {  // 10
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
    auto result = [pReg](Word* p, uint32_t v) {
        StoreU(p, v);
        pReg->r[SREG_RESULT] = v;
    };
    switch (sub) {
    case 0: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        char text[32];
        snprintf(text, sizeof(text), "0x%08x ", LoadU(a));
        QZS_Print(pQzs, text);
        return next;
    }
    case 1:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        result(a, LoadU(b));
        return next;
    case 2:
    case 3:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        result(a, LoadU(a) + (sub == 2 ? 4u : 0xFFFFFFFCu));
        return next;
    case 4:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        result(a, LoadU(b) + LoadU(c));
        return next;
    case 5:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        result(a, LoadU(a) - LoadU(b));
        return next;
    case 6:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        pReg->r[SREG_RESULT] = LoadU(a) - LoadU(b);
        return next;
    case 7:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        StoreU(a, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b)));
        return next;
    case 8:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        StoreU(a, base + LoadU(b));
        return next;
    case 9: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        const QZL::System* system = QZL::System::getInstance();
        const int language = system ? system->getLanguage() : 0;
        StoreU(a, base + (language == 0 ? LoadU(b) : LoadU(c)));
        return next;
    }
    case 10:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        StoreU(a, LoadU(b) - base);
        return next;
    case 11:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        Push(pReg, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a)));
        return next;
    case 12:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        StoreU(a, Pop(pReg));
        return next;
    case 13:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        StoreU(a, LoadU(Addr(base + *next + 4 * LoadU(b))));
        return next + 1;
    case 33: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        return StartThread(pQzs, LoadI(a), base + LoadU(b), next, pc);
    }
    case 34:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        result(a, LoadU(Addr(LoadU(b))));
        return next;
    default:
        break;
    }
    if (sub < 14 || sub > 32) {
        QZSCMD_BAD_SUB();
    }
    next = QZS_GetOperand(pQzs, pReg, &a, pc);
    Word* const target = Addr(base + LoadU(a));
    const int32_t r3 = static_cast<int32_t>(pReg->r[SREG_RESULT]);
    if (sub <= 22) {
        // Jumps: 14 always, 15-22 by r3; an untaken one passes a word of its own.
        return Condition(sub - 14, r3) ? target : next + 1;
    }
    if (sub == 23) {
        int32_t& r2 = reinterpret_cast<int32_t&>(pReg->r[SREG_LOOP]);
        if (r2 < 0) {
            return target;
        }
        r2 -= 1;
        return r2 != 0 ? target : next;
    }
    if (!Condition(sub - 24, r3)) {
        return next;
    }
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
    case 0: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        const D3DXVECTOR3 v = LoadV(a);
        QZL::Logger::Print("(%4.2f,%4.2f,%4.2f)\n", static_cast<double>(v.x), static_cast<double>(v.y),
                           static_cast<double>(v.z));
        return next;
    }
    case 8: {
        Word* p = QZS_GetOperand(pQzs, pReg, &a, pc);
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
    case 1:
    case 7:
    case 9:
    case 10:
    case 11: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const D3DXVECTOR3 v = LoadV(b);
        switch (sub) {
        case 1: StoreV(a, v); break;
        case 7: VEC3_Scale(&r, &v, -1.0f); StoreV(a, r); break;
        case 9: VEC3_Normalize(&r, &v); StoreV(a, r); break;
        case 10: StoreF(a, VEC3_LengthSq(&v)); break;
        default: StoreF(a, VEC3_Length(&v)); break;
        }
        return next;
    }
    case 16: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        const D3DXVECTOR3 v = LoadV(c);
        VEC3_Transform(&r, Matrix(b), &v);
        StoreV(a, r);
        return next;
    }
    default:
        break;
    }
    if (sub > 16) {
        QZSCMD_BAD_SUB();
    }
    next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
    next = QZS_GetOperand(pQzs, pReg, &c, next);
    const D3DXVECTOR3 u = LoadV(b);
    const D3DXVECTOR3 v = LoadV(c);
    switch (sub) {
    case 2: VEC3_Add(&r, &u, &v); break;
    case 3: VEC3_Sub(&r, &u, &v); break;
    case 4: VEC3_Mul(&r, &u, &v); break;
    case 5: VEC3_Div(&r, &u, &v); break;
    case 6: VEC3_Scale(&r, &u, LoadF(c)); break;
    case 12: StoreF(a, VEC3_Distance(&u, &v)); return next;
    case 13: VEC3_Cross(&r, &u, &v); break;
    case 14: StoreF(a, VEC3_Dot(&u, &v)); return next;
    default: {  // 15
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
    case 0: {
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
    case 1:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        MTX_Copy(Matrix(a), Matrix(b));
        return next;
    case 2:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        MTX_Multiply(Matrix(a), Matrix(c), Matrix(b));
        return next;
    case 3:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        MTX_Inverse(Matrix(a), Matrix(b));
        return next;
    case 4:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        MTX_Identity(Matrix(a));
        return next;
    case 5: {
        Word* vector;
        Word* matrix;
        pc = QZS_GetOperand2(pQzs, pReg, &vector, &matrix, pc);
        QZL_ASSERT(*pc <= MathVMQ::_W);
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
    QZL::Pad* pad = QZL::Pad::GetInstance();
    Word* a;
    Word* b;
    Word* c;
    Word* next;
    switch (sub) {
    case 0:
    case 1:
    case 2:
    case 3: {
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const int32_t id = LoadI(a);
        uint32_t value = 0;
        if (pad && (id < 0 || static_cast<size_t>(id) < pad->GetDeviceCount())) {
            const QZL::Pad::ButtonState& s = pad->GetPad(id)->buttons;
            const uint32_t words[4] = {s.hold, s.trigger, s.release, s.repeat};
            value = LoadU(b) & words[sub];
        }
        Result(pReg, value);
        return next;
    }
    case 4:
        next = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        next = QZS_GetOperand(pQzs, pReg, &c, next);
        if (pad) {
            pad->SetVibration(LoadI(a), LoadI(b), LoadI(c));
        }
        return next;
    case 5:
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        if (pad) {
            pad->AssignActivePad(static_cast<int>(LoadU(a) & 0xFF));
        }
        return next;
    case 6:
    case 7:
    case 8:
    case 9: {
        next = QZS_GetOperand(pQzs, pReg, &a, pc);
        uint32_t value = 0;
        if (pad) {
            const QZL::Pad::ButtonState& s = pad->GetKeyboard();
            const uint32_t words[4] = {s.hold, s.trigger, s.release, s.repeat};
            value = LoadU(a) & words[sub - 6];
        }
        Result(pReg, value);
        return next;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}

#include "QZS/QZS.h"

#include <array>
#include <initializer_list>
#include <utility>
#include <cstring>

#include "Core/QZLMemory.h"
#include "Core/QZLPath.h"
#include "Debug/QZLDataFault.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLQZSResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Utility/QZLGameTime.h"

namespace {

using QZL::AddrOf;
using QZL::PtrOf;

unsigned int* QZS_CmdMissing(QZS_T* pQzs, SREG_T*, SREGSUB_T*, unsigned int* pc);

// Groups a script can name (one byte): slots beyond the table and groups not registered
// lead to the fatal report.
constinit std::array<QZSCmdFunc, 256> s_cmdTable = [] {
    std::array<QZSCmdFunc, 256> table{};
    table.fill(QZS_CmdMissing);
    return table;
}();

// Where an operand that failed to decode points after its report, so that a command
// never writes through an undefined address.
unsigned int s_scratchWord[4];

unsigned int* QZS_CmdMissing(QZS_T* pQzs, SREG_T*, SREGSUB_T*, unsigned int* pc)
{
    const uint32_t group = *pc & 0xFF;
    if (group >= QZS_CMD_GROUP_NUM) {
        QZL_ASSERT_MSG(group < QZS_CMD_GROUP_NUM, "スクリプトコマンドグループ%uは範囲外です。Script[%s] pc%08x cmd%08x",
                       group, pQzs->name, AddrOf(pc), *pc);
    } else {
        QZL_ASSERT_MSG(s_cmdTable[group] != QZS_CmdMissing,
                       "スクリプトコマンドグループ%uは登録されていません。Script[%s] pc%08x cmd%08x", group, pQzs->name,
                       AddrOf(pc), *pc);
    }
    return nullptr;
}

inline unsigned int* Dispatch(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc)
{
    return s_cmdTable[*reinterpret_cast<const uint8_t*>(pc)](pQzs, pReg, pSub, pc);
}

inline SREG_T* Record0(QZS_T* pQzs)
{
    return pQzs->pReg.Get();
}

// Switches a thread to its alternative code base, or back.
inline void SwitchBase(QZS_T* pQzs, SREGSUB_T* pSub)
{
    const uint16_t flags = pSub->flags & (SREGSUB_ALT_BASE | SREGSUB_ALT_ACTIVE);
    SREG_T* r0 = Record0(pQzs);
    if (flags == SREGSUB_ALT_BASE) {
        pSub->savedBase = PtrOf<unsigned int>(r0->r[SREG0_BASE]);
        r0->r[SREG0_BASE] = pSub->altBase.value;
        pSub->flags |= SREGSUB_ALT_ACTIVE;
    } else if (flags == SREGSUB_ALT_ACTIVE) {
        pSub->flags &= ~SREGSUB_ALT_ACTIVE;
        r0->r[SREG0_BASE] = pSub->savedBase.value ? pSub->savedBase.value : pQzs->pBase.value;
        pSub->savedBase = nullptr;
    }
}

inline void RestoreBase(QZS_T* pQzs, SREGSUB_T* pSub)
{
    if (pSub->flags & SREGSUB_ALT_ACTIVE) {
        pSub->flags &= ~SREGSUB_ALT_ACTIVE;
        Record0(pQzs)->r[SREG0_BASE] = pSub->savedBase.value ? pSub->savedBase.value : pQzs->pBase.value;
        pSub->savedBase = nullptr;
    }
}

inline float AsFloat(uint32_t w)
{
    float f;
    memcpy(&f, &w, 4);
    return f;
}
inline uint32_t AsWord(float f)
{
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}

// ---- Forms the machine runs itself ----
//
// The plain forms of the hottest instructions (integer and float arithmetic on registers
// and inline constants, moves, the stack, jumps, counted jumps, calls and returns) run in
// the loop without a call through the table. Every other form, and every form whose
// operands are not plain, goes to its group's handler. Their meaning is the groups' own:
// the machine's tests run each form both ways and compare.

// What the loop does with an instruction, by its low 16 bits (group, sub-command).
enum InlineKind : uint8_t {
    K_TABLE = 0,  // call through the table
    K_JUMP,       // conditional jump to base + W
    K_DJNZ,       // counted jump on the loop register
    K_CALL,       // conditional call
    K_RET,        // conditional return
    K_MOV,        // A := B (32 bits, no flags)
    K_PUSH,
    K_POP,
    K_IMOV,       // A := B -> r3
    K_ICMP,       // r3 := A - B
    K_IADD,
    K_ISUB,
    K_IMUL,
    K_ISHL,
    K_ISAR,
    K_IAND,
    K_IOR,
    K_IANDN,
    K_IXOR,
    K_FMOV,
    K_FCMP,
    K_FADD,
    K_FSUB,
    K_FMUL,
    K_FDIV,
    K_COUNT
};

// Indexed by the instruction's low 16 bits: group in bits 0-7, sub-command in bits 8-15.
uint8_t s_inlineKind[65536];
bool s_inlineForms = true;

void SetInlineKinds(uint32_t group, std::initializer_list<std::pair<uint32_t, InlineKind>> subs)
{
    for (const auto& [sub, kind] : subs) {
        s_inlineKind[sub << 8 | group] = kind;
    }
}

// The inline forms of the groups a handler is registered for.
void BuildInlineKinds()
{
    memset(s_inlineKind, K_TABLE, sizeof(s_inlineKind));
    if (!s_inlineForms) {
        return;
    }
    if (s_cmdTable[QZS_GROUP_BRANCH] != QZS_CmdMissing) {
        for (uint32_t sub = 0; sub <= 8; ++sub) {
            SetInlineKinds(QZS_GROUP_BRANCH, {{sub, K_JUMP}, {sub + 10, K_CALL}, {sub + 19, K_RET}});
        }
        SetInlineKinds(QZS_GROUP_BRANCH, {{9, K_DJNZ}});
    }
    if (s_cmdTable[QZS_GROUP_REG] != QZS_CmdMissing) {
        SetInlineKinds(QZS_GROUP_REG, {{0, K_MOV}, {3, K_PUSH}, {4, K_POP}});
    }
    if (s_cmdTable[QZS_GROUP_INT] != QZS_CmdMissing) {
        SetInlineKinds(QZS_GROUP_INT, {{1, K_IMOV}, {2, K_ICMP}, {12, K_IADD}, {13, K_ISUB}, {14, K_IMUL}, {17, K_ISHL},
                                       {18, K_ISAR}, {21, K_IAND}, {23, K_IOR}, {25, K_IANDN}, {27, K_IXOR}});
    }
    if (s_cmdTable[QZS_GROUP_FLOAT] != QZS_CmdMissing) {
        SetInlineKinds(QZS_GROUP_FLOAT, {{1, K_FMOV}, {2, K_FCMP}, {3, K_FADD}, {4, K_FSUB}, {5, K_FMUL}, {6, K_FDIV}});
    }
}

// A plain operand code: a register of the record in use or a shared word of record 0,
// direct. The program counter is left to the handlers: the loop keeps it to itself.
inline bool PlainRegister(uint32_t code)
{
    return code < SREG_FIELD_NONE && code != SREG_PC;
}

inline uint32_t Load32(const void* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void Store32(void* p, uint32_t v)
{
    memcpy(p, &v, 4);
}
inline float LoadFloat(const void* p)
{
    float v;
    memcpy(&v, p, 4);
    return v;
}

// The float forms A := B op C by their kind.
inline float FloatOp(uint32_t kind, float x, float y)
{
    switch (kind) {
    case K_FADD:
        return QZS_FloatAdd(x, y);
    case K_FSUB:
        return x - y;
    case K_FMUL:
        return QZS_FloatMul(x, y);
    default:
        return x / y;
    }
}

// A run: each instruction is read at the position the last one returned, and its low 16
// bits choose between an inline form and the call through the table. A thread's run
// stores its position into its program counter before each call through the table (the
// inline forms neither read nor write it) and applies the code-base switch before the
// first instruction and after every command that may change the switch or the memory it
// lives in; a handler's run starts at its address and keeps no position.
template <bool kThread>
void Run(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, unsigned int* pc)
{
    static const void* const kLabels[K_COUNT] = {
        &&table, &&jump, &&djnz, &&call, &&ret,  &&mov,  &&push, &&pop,  &&imov, &&icmp, &&iadd, &&isub, &&imul,
        &&ishl,  &&isar, &&iand, &&ior,  &&iandn, &&ixor, &&fmov, &&fcmp, &&fadd, &&fsub, &&fmul, &&fdiv};
    uint32_t* const r = pReg->r;
    uint32_t* const shared = Record0(pQzs)->r;
    uint32_t w;
    unsigned int* p;
    uint32_t* a;
    uint32_t* b;
    uint32_t* c;

    auto field = [r, shared](uint32_t code) -> uint32_t* {
        return code < SREG_SHARED_FIRST ? r + code : shared + (code - SREG_SHARED_FIRST);
    };
    auto jumpTo = [shared](uint32_t offset) { return PtrOf<unsigned int>(shared[SREG0_BASE] + offset); };
    auto checkBase = [pQzs, pSub] {
        if constexpr (kThread) {
            if (pSub->flags & (SREGSUB_ALT_BASE | SREGSUB_ALT_ACTIVE)) {
                SwitchBase(pQzs, pSub);
            }
        }
    };

// Next instruction.
#define QZS_NEXT()                                   \
    do {                                             \
        w = *pc;                                     \
        goto* kLabels[s_inlineKind[w & 0xFFFF]];     \
    } while (0)
// The operand in bits 24-31 (a single one, or B after a direct register A), plain, into
// `to`; p moves past its word. Anything else goes through the table.
#define QZS_PLAIN_HIGH(to)                           \
    do {                                             \
        const uint32_t code = w >> 24;               \
        if (PlainRegister(code)) {                   \
            to = field(code);                        \
            p = pc + 1;                              \
        } else if (code == SREG_FIELD_INLINE) {      \
            to = pc + 1;                             \
            p = pc + 2;                              \
        } else {                                     \
            goto table;                              \
        }                                            \
    } while (0)
// A pair A, B with A a direct register.
#define QZS_PLAIN_PAIR()                             \
    do {                                             \
        const uint32_t codeA = (w >> 16) & 0xFF;     \
        if (!PlainRegister(codeA)) {                 \
            goto table;                              \
        }                                            \
        a = field(codeA);                            \
        QZS_PLAIN_HIGH(b);                           \
    } while (0)
// A third operand at p, plain.
#define QZS_PLAIN_THIRD()                            \
    do {                                             \
        const uint32_t code = *p >> 24;              \
        if (PlainRegister(code)) {                   \
            c = field(code);                         \
            p += 1;                                  \
        } else if (code == SREG_FIELD_INLINE) {      \
            c = p + 1;                               \
            p += 2;                                  \
        } else {                                     \
            goto table;                              \
        }                                            \
    } while (0)
#define QZS_INT_OP3(label, expr)                     \
    label : {                                        \
        QZS_PLAIN_PAIR();                            \
        QZS_PLAIN_THIRD();                           \
        const uint32_t x = Load32(b);                \
        const uint32_t y = Load32(c);                \
        const uint32_t v = (expr);                   \
        Store32(a, v);                               \
        r[SREG_RESULT] = v;                          \
        pc = p;                                      \
        QZS_NEXT();                                  \
    }
// After it, while the next instruction is another float A := B op C whose B is the A just
// written, that one takes the value still in hand instead of reading back the word just
// stored: a chain of float arithmetic stays off the store-to-load path.
#define QZS_FLOAT_OP3(label, kind)                   \
    label : {                                        \
        QZS_PLAIN_PAIR();                            \
        QZS_PLAIN_THIRD();                           \
        float v = FloatOp(kind, LoadFloat(b), LoadFloat(c)); \
        memcpy(a, &v, 4);                            \
        uint32_t codeV = (w >> 16) & 0xFF;           \
        pc = p;                                      \
        for (;;) {                                   \
            w = *pc;                                 \
            const uint32_t kind = s_inlineKind[w & 0xFFFF]; \
            const uint32_t codeA = (w >> 16) & 0xFF; \
            if (kind - K_FADD > K_FDIV - K_FADD || w >> 24 != codeV || !PlainRegister(codeA)) { \
                goto* kLabels[kind];                 \
            }                                        \
            a = field(codeA);                        \
            p = pc + 1;                              \
            QZS_PLAIN_THIRD();                       \
            v = FloatOp(kind, v, LoadFloat(c));      \
            memcpy(a, &v, 4);                        \
            codeV = codeA;                           \
            pc = p;                                  \
        }                                            \
    }

    checkBase();
    QZS_NEXT();

jump:
    pc = QZS_BranchCondition((w >> 8) & 0xFF, static_cast<int32_t>(r[SREG_RESULT])) ? jumpTo(pc[1]) : pc + 2;
    QZS_NEXT();
djnz: {
    int32_t count = static_cast<int32_t>(r[SREG_LOOP]);
    if (count < 0) {
        pc = jumpTo(pc[1]);
    } else {
        count -= 1;
        r[SREG_LOOP] = static_cast<uint32_t>(count);
        pc = count != 0 ? jumpTo(pc[1]) : pc + 2;
    }
    QZS_NEXT();
}
call:
    if (!QZS_BranchCondition(((w >> 8) & 0xFF) - 10, static_cast<int32_t>(r[SREG_RESULT]))) {
        pc += 2;
        QZS_NEXT();
    }
    r[SREG_SP] -= 4;
    Store32(PtrOf(r[SREG_SP]), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pc + 2)));
    pc = jumpTo(pc[1]);
    checkBase();
    QZS_NEXT();
ret:
    if (!QZS_BranchCondition(((w >> 8) & 0xFF) - 19, static_cast<int32_t>(r[SREG_RESULT]))) {
        pc += 1;
        QZS_NEXT();
    }
    pc = PtrOf<unsigned int>(Load32(PtrOf(r[SREG_SP])));
    r[SREG_SP] += 4;
    QZS_NEXT();
mov:
    QZS_PLAIN_PAIR();
    Store32(a, Load32(b));
    pc = p;
    QZS_NEXT();
push: {
    QZS_PLAIN_HIGH(a);
    const uint32_t v = Load32(a);
    r[SREG_SP] -= 4;
    Store32(PtrOf(r[SREG_SP]), v);
    pc = p;
    checkBase();
    QZS_NEXT();
}
pop: {
    QZS_PLAIN_HIGH(a);
    const uint32_t v = Load32(PtrOf(r[SREG_SP]));
    r[SREG_SP] += 4;
    Store32(a, v);
    pc = p;
    QZS_NEXT();
}
imov: {
    QZS_PLAIN_PAIR();
    const uint32_t v = Load32(b);
    Store32(a, v);
    r[SREG_RESULT] = v;
    pc = p;
    QZS_NEXT();
}
icmp:
    QZS_PLAIN_PAIR();
    r[SREG_RESULT] = Load32(a) - Load32(b);
    pc = p;
    QZS_NEXT();
    QZS_INT_OP3(iadd, x + y)
    QZS_INT_OP3(isub, x - y)
    QZS_INT_OP3(imul, x * y)
    QZS_INT_OP3(ishl, x << (y & 31))
    QZS_INT_OP3(isar, static_cast<uint32_t>(static_cast<int32_t>(x) >> (y & 31)))
    QZS_INT_OP3(iand, x & y)
    QZS_INT_OP3(ior, x | y)
    QZS_INT_OP3(iandn, x & ~y)
    QZS_INT_OP3(ixor, x ^ y)
fmov:
    QZS_PLAIN_PAIR();
    Store32(a, Load32(b));
    pc = p;
    QZS_NEXT();
fcmp: {
    QZS_PLAIN_PAIR();
    const float x = LoadFloat(a);
    const float y = LoadFloat(b);
    const float eps = 1.1920929e-7f;
    r[SREG_RESULT] = x - y > eps ? 1u : (y - x > eps ? 0xFFFFFFFFu : 0u);
    pc = p;
    QZS_NEXT();
}
    QZS_FLOAT_OP3(fadd, K_FADD)
    QZS_FLOAT_OP3(fsub, K_FSUB)
    QZS_FLOAT_OP3(fmul, K_FMUL)
    QZS_FLOAT_OP3(fdiv, K_FDIV)

table: {
    if constexpr (kThread) {
        r[SREG_PC] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pc));
    }
    unsigned int* next = Dispatch(pQzs, pReg, pSub, pc);
    if (next) {
        pc = next;
        checkBase();
        QZS_NEXT();
    }
}
#undef QZS_NEXT
#undef QZS_PLAIN_HIGH
#undef QZS_PLAIN_PAIR
#undef QZS_PLAIN_THIRD
#undef QZS_INT_OP3
#undef QZS_FLOAT_OP3
    if constexpr (kThread) {
        RestoreBase(pQzs, pSub);
    }
}

// A thread's run from its program counter.
void RunThread(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub)
{
    Run<true>(pQzs, pReg, pSub, PtrOf<unsigned int>(pReg->r[SREG_PC]));
}

// A handler's run starts at its address each time and keeps no position.
void RunHandler(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, uint32_t address)
{
    Run<false>(pQzs, pReg, pSub, PtrOf<unsigned int>(address));
}


// Links a new script task after or before a marker; its words are set after linking,
// which clears them.
QZSTSK_T* NewTask(int marker, bool after)
{
    QZSTSK_T* pTask =
        static_cast<QZSTSK_T*>(QZL::Memory::Allocater::Malloc(sizeof(QZSTSK_T), QZL::Memory::AREA_TYPE_SYS));
    memset(pTask, 0, sizeof(QZSTSK_T));
    TSK_T* pMarker = TSK_GetMarker(marker);
    if (after) {
        TSK_InsertAfter(pMarker, &pTask->tsk, QZS_TaskCallback);
    } else {
        TSK_InsertBefore(pMarker, &pTask->tsk, QZS_TaskCallback);
    }
    return pTask;
}

// Numbers of the script tasks started so far (0 is never given).
uint32_t s_taskSerial = 0;

void MarkTask(QZSTSK_T* pTask)
{
    pTask->status = 0;
    pTask->tsk.word0 = 1;
    if (++s_taskSerial == 0) {
        s_taskSerial = 1;
    }
    pTask->tsk.word1 = s_taskSerial;
    pTask->tsk.word2 = AddrOf(&pTask->qzs);
}

void FreeTask(QZSTSK_T* pTask)
{
    QZL::Memory::Allocater::Free(pTask, QZL::Memory::AREA_TYPE_SYS);
}

}  // namespace

void QZS_SetCmdTable(const QZSCmdFunc* table)
{
    for (int i = 0; i < QZS_CMD_GROUP_NUM; ++i) {
        s_cmdTable[i] = (table && table[i]) ? table[i] : QZS_CmdMissing;
    }
    BuildInlineKinds();
}

void QZS_SetInlineForms(bool on)
{
    s_inlineForms = on;
    BuildInlineKinds();
}

unsigned int* QZS_RegGP(uint32_t field, unsigned int** ppOut, unsigned int* pc)
{
    if (field == SREG_FIELD_NONE) {
        *ppOut = nullptr;
        return pc;
    }
    if (field == SREG_FIELD_INLINE) {
        *ppOut = pc;
        return pc + 1;
    }
    // The result place may lie on the native stack: its low 32 bits are shown.
    QZL::Logger::Error("QZS_RegGP(cmd%d,pR0%x,pc%x) error\n", static_cast<int>(field),
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(ppOut)), AddrOf(pc));
    *ppOut = s_scratchWord;
    return pc;
}

uint32_t QZS_BadIndex(uint32_t index, unsigned int* pc)
{
    QZL::Logger::Error("QZS_RegGP(index%u,pc%x) error\n", index, AddrOf(pc));
    return 0;
}

namespace {

// Words of the memory block for a threads, b work words and c stack words per thread.
uint64_t BlockWords(uint32_t a, uint32_t b, uint32_t c)
{
    return static_cast<uint64_t>(b) + static_cast<uint64_t>(a) * c + 27ull * (a + 1);
}

}  // namespace

void QZS_Alloc(QZS_T* pQzs, uint32_t a, uint32_t b, uint32_t c)
{
    const uint64_t words = BlockWords(a, b, c);
    const uint64_t capacity = QZL::Memory::Allocater::GetStats(QZL::Memory::AREA_TYPE_SYS).capacity;
    // A block the system area cannot give leaves the state without registers: the caller
    // refuses the script.
    uint32_t* block = words * 4 > capacity ? nullptr
                                           : static_cast<uint32_t*>(QZL::Memory::Allocater::Malloc(
                                                 static_cast<size_t>(words) * 4, QZL::Memory::AREA_TYPE_SYS));
    if (!block) {
        pQzs->pReg = nullptr;
        return;
    }
    const uint32_t records = a + 1;
    pQzs->total = static_cast<uint32_t>(b + static_cast<uint64_t>(a) * c + SREG_WORDS * static_cast<uint64_t>(records));
    pQzs->records = static_cast<uint16_t>(records);
    pQzs->workWords = static_cast<uint16_t>(b);
    pQzs->stackWords = static_cast<uint16_t>(c);
    uint32_t* work = block + SREG_WORDS * records;
    uint32_t* stacks = work + b;
    SREGSUB_T* subs = reinterpret_cast<SREGSUB_T*>(stacks + static_cast<size_t>(a) * c);
    pQzs->pReg = reinterpret_cast<SREG_T*>(block);
    pQzs->pWork = work;
    pQzs->pStack = stacks;
    pQzs->pSub = subs;
    memset(block, 0, (SREG_WORDS * static_cast<size_t>(records) + b) * 4);
    memset(subs, 0, sizeof(SREGSUB_T) * records);
}

void QZS_Setup(QZS_T* pQzs, unsigned int* pBase, uint32_t entry, TSK_T*, const char* name)
{
    pQzs->pBase = pBase;
    unsigned int* header = pBase + entry / 4;
    const uint32_t a = header[0];
    const uint32_t b = header[1];
    const uint32_t c = header[2];
    if (a < 1 || a > 65534 || b > 65535 || c > 65535) {
        // A damaged script file: the player rebuilds the data.
        QZL::Logger::Warning("スクリプトのヘッダーが不正です。threads %u work %u stack %u (entry %u) %s", a, b, c, entry,
                             name ? name : "");
        QZL::DataFault(name);
        pQzs->pReg = nullptr;
        pQzs->name[0] = '\0';
        return;
    }
    pQzs->name[0] = '\0';
    QZS_Alloc(pQzs, a, b, c);
    SREG_T* regs = pQzs->pReg;
    if (!regs) {
        // More memory than the system area can give: as damaged as a header out of range.
        QZL::Logger::Warning("スクリプトのメモリを確保できません。threads %u work %u stack %u (%llu byte) %s", a, b, c,
                             static_cast<unsigned long long>(BlockWords(a, b, c) * 4), name ? name : "");
        QZL::DataFault(name);
        return;
    }
    uint32_t* stacks = pQzs->pStack;
    for (uint32_t j = 1; j <= a; ++j) {
        regs[j].r[SREG_SP] = AddrOf(stacks + static_cast<size_t>(a + 1 - j) * c);
    }
    SREG_T* r0 = &regs[0];
    for (int i = 0; i <= 4; ++i) {
        r0->r[i] = 0;
    }
    r0->r[SREG0_TIME_SCALE] = AsWord(1.0f);
    r0->r[SREG0_REGS] = AddrOf(regs);
    r0->r[SREG0_WORK] = AddrOf(pQzs->pWork.Get());
    r0->r[SREG0_STACKS] = AddrOf(stacks);
    r0->r[SREG0_BASE] = AddrOf(pBase);
    pQzs->name[0] = '\0';
    if (name && strlen(name) < QZS_NAME_SIZE) {
        strcpy(pQzs->name, name);
    }
    regs[1].r[SREG_PC] = AddrOf(header + QZS_HEADER_WORDS);
}

void QZS_Release(QZS_T* pQzs)
{
    if (!pQzs) {
        return;
    }
    if (pQzs->pReg) {
        QZL::Memory::Allocater::Free(pQzs->pReg.Get(), QZL::Memory::AREA_TYPE_SYS);
    }
    pQzs->pReg = nullptr;
    pQzs->pBase = nullptr;
}

int QZS_Exec(QZS_T* pQzs)
{
    SREG_T* regs = pQzs->pReg;
    if (!regs) {
        return 0;
    }
    SREGSUB_T* subs = pQzs->pSub;
    SREG_T* r0 = &regs[0];
    if (r0->r[SREG0_EVENT_MASK] != 0) {
        r0->r[SREG0_EVENT] = SREG0_EVENT_NONE;
    }
    if (regs[1].r[SREG_HANDLER]) {
        r0->r[SREG0_CONTEXT] = QZS_CONTEXT_FRAME | 1;
        RunHandler(pQzs, &regs[1], &subs[1], regs[1].r[SREG_HANDLER]);
    }
    int live = 0;
    const uint32_t threads = pQzs->records - 1u;
    for (uint32_t i = 1; i <= threads; ++i) {
        SREG_T* pReg = &regs[i];
        SREGSUB_T* pSub = &subs[i];
        if (pReg->r[SREG_PC] != 0) {
            ++live;
            bool waits = false;
            if (pSub->flags & SREGSUB_FLOAT_WAIT) {
                float wait = AsFloat(pReg->r[SREG_WAIT]);
                if (wait > 0.0001f) {
                    wait -= QZL::GameTime::GetInstance()->GetScaledFrames() * AsFloat(r0->r[SREG0_TIME_SCALE]);
                    if (wait < 0.0001f) {
                        wait = 0.0f;
                    }
                    pReg->r[SREG_WAIT] = AsWord(wait);
                    waits = wait > 0.0001f;
                }
            } else {
                int32_t wait = static_cast<int32_t>(pReg->r[SREG_WAIT]);
                if (wait > 0) {
                    --wait;
                    pReg->r[SREG_WAIT] = static_cast<uint32_t>(wait);
                    waits = wait > 0;
                }
            }
            if (!waits) {
                r0->r[SREG0_CONTEXT] = i;
                RunThread(pQzs, pReg, pSub);
                if (pReg->r[SREG_PC] == 0) {
                    --live;
                }
            }
        }
        if (i != 1 && pReg->r[SREG_HANDLER]) {
            r0->r[SREG0_CONTEXT] = QZS_CONTEXT_FRAME | i;
            RunHandler(pQzs, pReg, pSub, pReg->r[SREG_HANDLER]);
        }
    }
    return live;
}

int QZS_Message(QZSTSK_T* pTask, uint32_t message)
{
    QZS_T* pQzs = &pTask->qzs;
    SREG_T* regs = pQzs->pReg;
    if (!regs) {
        return 0;
    }
    SREG_T* r0 = &regs[0];
    if (r0->r[SREG0_FLAGS] & SREG0_FLAG_IGNORE_MSG) {
        return 0;
    }
    r0->r[SREG0_MSG_VALUE] = message;
    r0->r[SREG0_MSG_CODE] = pTask->tsk.payload[0];
    r0->r[SREG0_MSG_DATA] = AddrOf(pTask->tsk.payload);
    r0->r[SREG0_EVENT] = SREG0_EVENT_NONE;
    if (!(r0->r[SREG0_EVENT_MASK] & SREG0_MASK_MESSAGE)) {
        return 0;
    }
    r0->r[SREG0_EVENT] = SREG0_EVENT_MESSAGE;
    if (r0->r[SREG0_EVENT_HANDLER] == 0) {
        return 0;
    }
    const uint32_t context = r0->r[SREG0_CONTEXT];
    r0->r[SREG0_CONTEXT] = QZS_CONTEXT_MESSAGE;
    RunHandler(pQzs, &regs[1], &pQzs->pSub.Get()[1], r0->r[SREG0_EVENT_HANDLER]);
    r0->r[SREG0_CONTEXT] = context;
    return 1;
}

void QZS_Exit(QZS_T* pQzs)
{
    SREG_T* regs = pQzs->pReg;
    if (!regs) {
        return;
    }
    SREG_T* r0 = &regs[0];
    r0->r[SREG0_EVENT] = SREG0_EVENT_NONE;
    if (r0->r[SREG0_EVENT_MASK] & SREG0_MASK_EXIT) {
        r0->r[SREG0_EVENT] = SREG0_EVENT_EXIT;
        r0->r[SREG0_CONTEXT] = QZS_CONTEXT_EXIT;
        if (r0->r[SREG0_EVENT_HANDLER] != 0) {
            RunHandler(pQzs, &regs[1], &pQzs->pSub.Get()[1], r0->r[SREG0_EVENT_HANDLER]);
        }
    }
}

int32_t QZS_TaskCallback(TSK_T* pTsk, uint32_t message)
{
    QZSTSK_T* pTask = reinterpret_cast<QZSTSK_T*>(pTsk);
    QZS_T* pQzs = &pTask->qzs;
    if (message != 0) {
        SREG_T* regs = pQzs->pReg;
        if (regs && !(regs[0].r[SREG0_FLAGS] & SREG0_FLAG_IGNORE_MSG)) {
            QZS_Message(pTask, message);
        }
        if (message & 1) {
            pTask->status = QZS_STATUS_DELETE;
            return 1;
        }
        return 0;
    }
    if (pTask->status == QZS_STATUS_DELETE) {
        QZS_Exit(pQzs);
        QZS_Release(pQzs);
        TSK_Unlink(pTsk);
        FreeTask(pTask);
        return 0;
    }
    if (QZS_Exec(pQzs) == 0) {
        pTask->status = QZS_STATUS_DELETE;
    }
    return 0;
}

void QZS_Print(QZS_T* pQzs, const char* text)
{
    QZL::Logger::Log("Script[%s] : %s", pQzs->name, text);
}

QZSTSK_T* QZS_ReqStart(unsigned int* pBase, uint32_t entry, int marker, bool after)
{
    QZSTSK_T* pTask = NewTask(marker, after);
    MarkTask(pTask);
    QZS_Setup(&pTask->qzs, pBase, entry, &pTask->tsk, nullptr);
    return pTask;
}

QZSTSK_T* QZS_ReqStartNext(unsigned int* pBase, uint32_t entry, int marker)
{
    return QZS_ReqStart(pBase, entry, marker, true);
}

QZSTSK_T* QZS_ReqStartPrev(unsigned int* pBase, uint32_t entry, int marker)
{
    return QZS_ReqStart(pBase, entry, marker, false);
}

QZL::IO::Resource::IResource* QZS_GetResource(const char* name)
{
    return QZL::IO::Resource::ResourceManager::GetResource(name);
}

QZSTSK_T* _QZS_ReqLoad(const char* fileName, int marker, bool after)
{
    using QZL::IO::Resource::QZSResource;
    QZSTSK_T* pTask = NewTask(marker, after);
    const char* slash = strrchr(fileName, '/');
    const char* key = slash ? slash + 1 : fileName;
    QZL::IO::Resource::IResource* res = QZS_GetResource(key);
    if (!res) {
        if (QZL::IO::FileManager::Load(QZL::Path(fileName), true) == QZL::IO::FileManager::INVALID_HANDLE) {
            // A script of the data set that is not there: the player rebuilds the data.
            QZL::Logger::Warning("スクリプトファイルが存在しない。%s", fileName);
            QZL::DataFault(fileName);
            TSK_Unlink(&pTask->tsk);
            FreeTask(pTask);
            return nullptr;
        }
        res = QZS_GetResource(key);
    }
    QZSResource* script = nullptr;
    if (res && res->GetType() == QZL::IO::Resource::RESOURCE_TYPE_SCRIPT) {
        script = static_cast<QZSResource*>(res);
    }
    if (!script || !script->GetCode()) {
        TSK_Unlink(&pTask->tsk);
        FreeTask(pTask);
        return nullptr;
    }
    if (script->GetSize() <= QZS_HEADER_WORDS * 4) {
        // Cut before its header or right after it: nothing to run.
        QZL::Logger::Warning("スクリプトにコードがありません。%s (%u byte)", fileName, script->GetSize());
        QZL::DataFault(fileName);
        TSK_Unlink(&pTask->tsk);
        FreeTask(pTask);
        return nullptr;
    }
    MarkTask(pTask);
    QZS_Setup(&pTask->qzs, reinterpret_cast<unsigned int*>(script->GetCode()), 0, &pTask->tsk, fileName);
    if (!pTask->qzs.pReg.Get()) {
        // A header that could not be set up: no task is left to run.
        TSK_Unlink(&pTask->tsk);
        FreeTask(pTask);
        return nullptr;
    }
    return pTask;
}

QZSTSK_T* QZS_ReqLoadNext(const char* fileName, int marker)
{
    return _QZS_ReqLoad(fileName, marker, true);
}

QZSTSK_T* QZS_ReqLoadPrev(const char* fileName, int marker)
{
    return _QZS_ReqLoad(fileName, marker, false);
}

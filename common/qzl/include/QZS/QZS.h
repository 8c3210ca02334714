// The script machine: compiled scripts run as tasks of the task ring on a register machine
// with cooperative threads. Every instruction word is dispatched through one table of
// command groups that the game hands over.
//
// Registers and memory words are 32 bits wide and also hold addresses: everything a script
// can reach (code images, its memory block, objects handed to scripts) lies below 4 GiB.
//
// Operand code (one byte): bits 0-5 register field (0-23 registers of the record in use,
// 24-46 words 0-22 of record 0, 47 none, 62 inline), bits 6-7 mode (direct, displacement
// with one signed extension word, indexed with one extension word: index register in the
// low 16 bits, signed displacement in the high 16 bits).
// Positions: a single operand has its code in bits 24-31 and its word right after the
// instruction. A pair A, B has A's code in bits 16-23; when A is a direct register, B's
// code is in bits 24-31 and its word follows the instruction; otherwise A takes exactly one
// word after the instruction (extension, inline constant, or an unread word for none), B's
// code is byte 0 of the word after that, and B's word follows it. Third and fourth operands
// each take a word of their own with the code in bits 24-31, followed by their word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/QZLPtr32.h"
#include "GameObject/QZLTask.h"

enum {
    QZS_CMD_GROUP_NUM = 36,     // slots of the command table
    QZS_STATUS_DELETE = 240,    // the task goes at its next step
    QZS_NAME_SIZE = 64,
    QZS_HEADER_WORDS = 4,
};

// Groups of the basic instruction set whose plain register forms the machine runs itself
// (when a handler is registered for the group; the handler must give them the same meaning).
enum : uint32_t {
    QZS_GROUP_BRANCH = 2,  // jumps, counted jumps, calls, returns
    QZS_GROUP_REG = 4,     // moves and the stack
    QZS_GROUP_INT = 5,     // 32-bit integers
    QZS_GROUP_FLOAT = 9,   // single floats
};

// Words of a thread's register record.
enum {
    SREG_WAIT = 0,       // wait counter (whole frames, or a float with SREGSUB_FLOAT_WAIT)
    SREG_HANDLER = 1,    // per-frame handler address
    SREG_LOOP = 2,       // loop counter
    SREG_RESULT = 3,     // condition and result
    SREG_PC = 4,         // program counter, 0 when stopped
    SREG_SP = 5,         // stack pointer (grows downward)
    SREG_RESULT2 = 6,    // second result
    SREG_WORDS = 24,
    SREG_SHARED_FIRST = 24,  // register fields 24-46: words 0-22 of record 0
    SREG_FIELD_NONE = 47,
    SREG_FIELD_INLINE = 62,
};

// Words of record 0, shared by all threads.
enum {
    SREG0_CONTEXT = 1,      // running thread, or a handler context
    SREG0_FLAGS = 2,        // bit 0: task messages are ignored
    SREG0_EVENT = 3,        // 0 none, 1 message, 2 exit
    SREG0_EVENT_MASK = 4,   // bit 0 messages, bit 1 exit
    SREG0_EVENT_HANDLER = 5,
    SREG0_MSG_VALUE = 6,
    SREG0_MSG_CODE = 7,
    SREG0_MSG_DATA = 8,     // payload address (or the owner's record)
    SREG0_TIME_SCALE = 9,   // float, scale of float waits
    SREG0_REGS = 10,
    SREG0_WORK = 11,
    SREG0_STACKS = 12,
    SREG0_BASE = 13,        // current code base
};

enum {
    SREG0_FLAG_IGNORE_MSG = 0x1,
    SREG0_EVENT_NONE = 0,
    SREG0_EVENT_MESSAGE = 1,
    SREG0_EVENT_EXIT = 2,
    SREG0_MASK_MESSAGE = 0x1,
    SREG0_MASK_EXIT = 0x2,
};

// Side record flags.
enum {
    SREGSUB_FLOAT_WAIT = 0x1,
    SREGSUB_ALT_BASE = 0x100,     // run with the alternative code base
    SREGSUB_ALT_ACTIVE = 0x200,   // the alternative base is in force
};

// Handler contexts (record-0 word 1); the low 16 bits name the thread whose registers run.
enum : uint32_t {
    QZS_CONTEXT_FRAME = 0xFFFE0000u,
    QZS_CONTEXT_MESSAGE = 0xFFFD0001u,
    QZS_CONTEXT_EXIT = 0xFFFC0001u,
};

struct SREG_T {
    uint32_t r[SREG_WORDS];
};
static_assert(sizeof(SREG_T) == 96);

struct SREGSUB_T {
    uint16_t flags;
    uint16_t reserved;
    QZL::Ptr32<unsigned int> savedBase;   // base before the switch, 0 when none
    QZL::Ptr32<unsigned int> altBase;     // base used while SREGSUB_ALT_BASE is set
};
static_assert(sizeof(SREGSUB_T) == 12);
static_assert(offsetof(SREGSUB_T, savedBase) == 4 && offsetof(SREGSUB_T, altBase) == 8);

struct QZS_T {
    uint32_t total;          // words of registers, work area and stacks
    uint16_t records;        // threads + 1
    uint16_t workWords;
    uint16_t stackWords;
    char name[QZS_NAME_SIZE];
    QZL::Ptr32<SREG_T> pReg;        // records 0..a, start of the block
    QZL::Ptr32<SREGSUB_T> pSub;     // side records 0..a
    QZL::Ptr32<uint32_t> pWork;
    QZL::Ptr32<uint32_t> pStack;
    QZL::Ptr32<unsigned int> pBase; // the image the script was started from
};
static_assert(sizeof(QZS_T) == 96);
static_assert(offsetof(QZS_T, records) == 4 && offsetof(QZS_T, workWords) == 6 && offsetof(QZS_T, stackWords) == 8 &&
              offsetof(QZS_T, name) == 10 && offsetof(QZS_T, pReg) == 76 && offsetof(QZS_T, pSub) == 80 &&
              offsetof(QZS_T, pWork) == 84 && offsetof(QZS_T, pStack) == 88 && offsetof(QZS_T, pBase) == 92);

// A script task: the ring's header, the status, the script state. The header's word1 holds
// the task's serial: a task that ends by itself frees its record, which a later task may take
// again; an owner that keeps the pointer keeps the serial with it to tell the two apart.
struct QZSTSK_T {
    TSK_T tsk;
    uint32_t status;
    QZS_T qzs;
};
static_assert(offsetof(QZSTSK_T, status) == 84 && offsetof(QZSTSK_T, qzs) == 88);

// A command group: (state, register record in use, side record in use, instruction) ->
// next instruction, or null to stop the run.
typedef unsigned int* (*QZSCmdFunc)(QZS_T*, SREG_T*, SREGSUB_T*, unsigned int*);

// ---- The command table ----

// Stores the 36 handlers every script uses; a null slot is a group not built yet.
void QZS_SetCmdTable(const QZSCmdFunc* table);
// Test seam: with false every instruction goes through the table, none runs inline.
void QZS_SetInlineForms(bool on);

// ---- Scripts ----

void QZS_Setup(QZS_T* pQzs, unsigned int* pBase, uint32_t entry, TSK_T* pTask, const char* name);
void QZS_Alloc(QZS_T* pQzs, uint32_t a, uint32_t b, uint32_t c);
void QZS_Release(QZS_T* pQzs);
// One step: every thread runs until it waits or ends. The number of live threads.
int QZS_Exec(QZS_T* pQzs);
// Delivers a task message as a message event; 1 when the event handler ran.
int QZS_Message(QZSTSK_T* pTask, uint32_t message);
void QZS_Exit(QZS_T* pQzs);
int32_t QZS_TaskCallback(TSK_T* pTask, uint32_t message);
// "Script[%s] : %s" into the log.
void QZS_Print(QZS_T* pQzs, const char* text);

QZSTSK_T* QZS_ReqStart(unsigned int* pBase, uint32_t entry, int marker, bool after);
QZSTSK_T* QZS_ReqStartNext(unsigned int* pBase, uint32_t entry, int marker);
QZSTSK_T* QZS_ReqStartPrev(unsigned int* pBase, uint32_t entry, int marker);
QZSTSK_T* _QZS_ReqLoad(const char* fileName, int marker, bool after);
QZSTSK_T* QZS_ReqLoadNext(const char* fileName, int marker);
QZSTSK_T* QZS_ReqLoadPrev(const char* fileName, int marker);
// The serial of a started task: never 0, and no two started tasks share one (until 2^32 starts).
inline uint32_t QZS_GetSerial(const QZSTSK_T* pTask)
{
    return pTask->tsk.word1;
}

namespace QZL {
namespace IO {
namespace Resource {
class IResource;
}
}  // namespace IO
}  // namespace QZL
QZL::IO::Resource::IResource* QZS_GetResource(const char* name);

// ---- Contexts ----

// A handler context: high 16 bits, read signed, in -4..-1.
inline bool QZS_IsHandlerContext(uint32_t context)
{
    const int16_t high = static_cast<int16_t>(context >> 16);
    return high >= -4 && high <= -1;
}
// Thread whose registers run in a context (the context itself for a thread).
inline uint32_t QZS_ContextThread(uint32_t context)
{
    return QZS_IsHandlerContext(context) ? (context & 0xFFFF) : context;
}

// ---- Branch conditions ----

// The conditions of the branch families (jump, call, return) on the result register, in the
// order of their sub-commands; kinds past the last test ">= 0" as the last does.
enum {
    QZS_COND_ALWAYS = 0,
    QZS_COND_ZERO = 1,
    QZS_COND_NOT_ZERO = 2,
    QZS_COND_PLUS = 3,
    QZS_COND_NOT_MINUS = 4,
    QZS_COND_MINUS = 5,
    QZS_COND_NOT_PLUS = 6,
    QZS_COND_LESS = 7,      // "<" of a comparison's result: the same test as QZS_COND_MINUS
    QZS_COND_NOT_LESS = 8,  // ">=" of a comparison's result
};

inline bool QZS_BranchCondition(uint32_t kind, int32_t r3)
{
    switch (kind) {
    case QZS_COND_ALWAYS:
        return true;
    case QZS_COND_ZERO:
        return r3 == 0;
    case QZS_COND_NOT_ZERO:
        return r3 != 0;
    case QZS_COND_PLUS:
        return r3 > 0;
    case QZS_COND_NOT_MINUS:
        return r3 >= 0;
    case QZS_COND_MINUS:
        return r3 < 0;
    case QZS_COND_NOT_PLUS:
        return r3 <= 0;
    case QZS_COND_LESS:
        return r3 < 0;
    default:
        return r3 >= 0;
    }
}

// ---- Float arithmetic ----

// A := B + C and A := B * C as the machine and the float group both compute them: when both
// B and C are NaNs, B's comes out, as the SSE instruction gives it with B first; the
// compiler may not swap the operands (it treats + and * as commutative).
inline float QZS_FloatAdd(float b, float c)
{
    asm("addss %1, %0" : "+x"(b) : "xm"(c));
    return b;
}
inline float QZS_FloatMul(float b, float c)
{
    asm("mulss %1, %0" : "+x"(b) : "xm"(c));
    return b;
}

// ---- Operand decoding ----

// Resolves the fields that are not registers: none (no address, same position), inline (the
// word at the position, and the position after it); any other field is a fatal error.
unsigned int* QZS_RegGP(uint32_t field, unsigned int** ppOut, unsigned int* pc);
// Index register number not below 47 in an indexed operand: a fatal error.
uint32_t QZS_BadIndex(uint32_t index, unsigned int* pc);

// One operand code whose word (if any) lies at p: its address into *ppOut; the position
// after what it consumed.
__attribute__((always_inline)) inline unsigned int* QZS_DecodeOperand(QZS_T* pQzs, SREG_T* pReg, uint32_t code, unsigned int** ppOut,
                                       unsigned int* p)
{
    const uint32_t field = code & 63;
    if ((code & 0xC0) == 0) {
        if (field < SREG_SHARED_FIRST) {
            *ppOut = &pReg->r[field];
            return p;
        }
        if (field < SREG_FIELD_NONE) {
            *ppOut = &pQzs->pReg.Get()->r[field - SREG_SHARED_FIRST];
            return p;
        }
        if (field == SREG_FIELD_INLINE) {
            *ppOut = p;
            return p + 1;
        }
        return QZS_RegGP(field, ppOut, p);
    }
    uint32_t base;
    if (field < SREG_SHARED_FIRST) {
        base = pReg->r[field];
    } else if (field < SREG_FIELD_NONE) {
        base = pQzs->pReg.Get()->r[field - SREG_SHARED_FIRST];
    } else if (field == SREG_FIELD_INLINE) {
        base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p + 1));
    } else if (field == SREG_FIELD_NONE) {
        *ppOut = nullptr;
        return p + 1;
    } else {
        return QZS_RegGP(field, ppOut, p) + 1;
    }
    const uint32_t ext = *p;
    if (code & 0x40) {
        *ppOut = QZL::PtrOf<unsigned int>(base + ext);
    } else {
        uint32_t index = ext & 0xFFFF;
        if (index >= SREG_FIELD_NONE) {
            index = QZS_BadIndex(index, p);
        }
        const uint32_t indexValue =
            index < SREG_SHARED_FIRST ? pReg->r[index] : pQzs->pReg.Get()->r[index - SREG_SHARED_FIRST];
        const int32_t disp = static_cast<int16_t>(ext >> 16);
        *ppOut = QZL::PtrOf<unsigned int>(base + indexValue + static_cast<uint32_t>(disp));
    }
    return p + 1;
}

// The operand in bits 24-31 of the word at pc; the position after it.
inline unsigned int* QZS_GetOperand(QZS_T* pQzs, SREG_T* pReg, unsigned int** ppA, unsigned int* pc)
{
    return QZS_DecodeOperand(pQzs, pReg, *pc >> 24, ppA, pc + 1);
}

// The pair A, B of the instruction at pc; the position after both.
__attribute__((always_inline)) inline unsigned int* QZS_GetOperand2(QZS_T* pQzs, SREG_T* pReg, unsigned int** ppA, unsigned int** ppB,
                                     unsigned int* pc)
{
    const uint32_t codeA = (*pc >> 16) & 0xFF;
    if (codeA < SREG_FIELD_NONE) {
        QZS_DecodeOperand(pQzs, pReg, codeA, ppA, pc + 1);
        return QZS_DecodeOperand(pQzs, pReg, *pc >> 24, ppB, pc + 1);
    }
    QZS_DecodeOperand(pQzs, pReg, codeA, ppA, pc + 1);
    return QZS_DecodeOperand(pQzs, pReg, pc[2] & 0xFF, ppB, pc + 3);
}

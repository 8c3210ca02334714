#include "QZS/QZS.h"

#include <array>
#include <cstring>

#include "Core/QZLMemory.h"
#include "Core/QZLPath.h"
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

// A thread's run: each returned position becomes its program counter.
void RunThread(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub)
{
    unsigned int* pc = PtrOf<unsigned int>(pReg->r[SREG_PC]);
    for (;;) {
        if (pSub->flags & (SREGSUB_ALT_BASE | SREGSUB_ALT_ACTIVE)) {
            SwitchBase(pQzs, pSub);
        }
        unsigned int* next = Dispatch(pQzs, pReg, pSub, pc);
        if (!next) {
            break;
        }
        pReg->r[SREG_PC] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next));
        pc = next;
    }
    RestoreBase(pQzs, pSub);
}

// A handler's run starts at its address each time and keeps no position.
void RunHandler(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T* pSub, uint32_t address)
{
    unsigned int* pc = PtrOf<unsigned int>(address);
    while (pc) {
        pc = Dispatch(pQzs, pReg, pSub, pc);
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

void MarkTask(QZSTSK_T* pTask)
{
    pTask->status = 0;
    pTask->tsk.word0 = 1;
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

void QZS_Alloc(QZS_T* pQzs, uint32_t a, uint32_t b, uint32_t c)
{
    const uint64_t words = static_cast<uint64_t>(b) + static_cast<uint64_t>(a) * c + 27ull * (a + 1);
    const uint64_t capacity = QZL::Memory::Allocater::GetStats(QZL::Memory::AREA_TYPE_SYS).capacity;
    QZL_ASSERT_MSG(words * 4 <= capacity, "スクリプトのメモリが大きすぎます。threads %u work %u stack %u (%llu byte)", a, b,
                   c, static_cast<unsigned long long>(words * 4));
    if (words * 4 > capacity) {
        pQzs->pReg = nullptr;
        return;
    }
    uint32_t* block = static_cast<uint32_t*>(
        QZL::Memory::Allocater::Malloc(static_cast<size_t>(words) * 4, QZL::Memory::AREA_TYPE_SYS));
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
    QZL_ASSERT_MSG(a >= 1 && a <= 65534 && b <= 65535 && c <= 65535,
                   "スクリプトのヘッダーが不正です。threads %u work %u stack %u (entry %u)", a, b, c, entry);
    if (a < 1 || a > 65534 || b > 65535 || c > 65535) {
        pQzs->pReg = nullptr;
        pQzs->name[0] = '\0';
        return;
    }
    pQzs->name[0] = '\0';
    QZS_Alloc(pQzs, a, b, c);
    SREG_T* regs = pQzs->pReg;
    if (!regs) {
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
        const uint32_t hFile = QZL::IO::FileManager::Load(QZL::Path(fileName), true);
        QZL_ASSERT(hFile != QZL::IO::FileManager::INVALID_HANDLE && "ファイルが存在しない");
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
    QZL_ASSERT_MSG(script->GetSize() >= QZS_HEADER_WORDS * 4, "スクリプトのヘッダーがありません。%s (%u byte)", fileName,
                   script->GetSize());
    if (script->GetSize() < QZS_HEADER_WORDS * 4) {
        TSK_Unlink(&pTask->tsk);
        FreeTask(pTask);
        return nullptr;
    }
    MarkTask(pTask);
    QZS_Setup(&pTask->qzs, reinterpret_cast<unsigned int*>(script->GetCode()), 0, &pTask->tsk, fileName);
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

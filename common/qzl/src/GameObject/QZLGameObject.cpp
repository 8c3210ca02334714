#include "GameObject/QZLGameObject.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <unordered_map>

#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLFile.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLNumFunction.h"

namespace {

// ---- Pool state ----

int s_count = 0;
uint32_t s_owner = 0xFFFFFFFFu;
_GLOBJ_T s_table[GLOBJ_MAX];

// Text-script tasks alive, so that deleting a record can move their object pointers along.
STX_T* s_liveTasks = nullptr;

// ---- Argument state of the command module ----

int32_t s_ints[STX_ARG_NUM];
float s_floats[STX_ARG_NUM];
char s_string[STX_STRING_SIZE];
// Commands one sequence runs in one call at most: a branch back with no wait between would
// otherwise hold the frame for good. Past it the sequence goes on at the next frame.
const int kStepBudget = 100000;
int s_stepBudget = kStepBudget;
bool s_budgetWarned = false;

// Letters and digits: ASCII ones and the half-width katakana of CP932.
inline bool IsAlnum(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x80 && isalnum(u)) || (u >= 0xA6 && u <= 0xDF);
}

// The stored form of a name: its last 63 characters.
inline const char* StoredName(const char* name)
{
    const size_t len = strlen(name);
    return len > GLOBJ_NAME_SIZE - 1 ? name + (len - (GLOBJ_NAME_SIZE - 1)) : name;
}

// Reads a whole file with a terminating NUL after its bytes; null when it cannot be read.
char* ReadText(const char* name, uint32_t* size)
{
    uint32_t bytes = 0;
    void* block = QZL::IO::File::ReadAll(nullptr, name, 0, &bytes);
    if (!block) {
        *size = 0;
        return nullptr;
    }
    char* text = static_cast<char*>(QZL::Memory::Allocater::Realloc(block, bytes + 1, QZL::Memory::AREA_TYPE_SYS));
    if (!text) {
        // No room for the terminator: the file counts as unreadable (the block is still ours).
        QZL::Memory::Allocater::Free(block, QZL::Memory::AREA_TYPE_SYS);
        *size = 0;
        return nullptr;
    }
    text[bytes] = '\0';
    *size = bytes;
    return text;
}

void UnregisterTask(STX_T* task)
{
    for (STX_T** p = &s_liveTasks; *p; p = &(*p)->nextLive) {
        if (*p == task) {
            *p = task->nextLive;
            return;
        }
    }
}

// Passes over a comment starting at the position: "//" to the line end, "/*" to the
// closing '/'. The position when no comment starts there.
int32_t SkipComment(const char* text, int32_t p)
{
    if (text[p] == '/' && text[p + 1] == '/') {
        while (text[p] != '\0' && text[p] != '\n') ++p;
    } else if (text[p] == '/' && text[p + 1] == '*') {
        p += 2;
        while (text[p] != '\0' && !(text[p - 1] == '*' && text[p] == '/')) ++p;
    }
    return p;
}

}  // namespace

// Where each label searched for in one text was found. A loop that branches back to its label
// searches again at every pass, and each search walks the text up to the label (all of it for
// a missing one): remembered, the walk is done once a label.
struct STXLABELS_T {
    struct Result {
        int32_t position;
        bool found;
    };
    typedef std::basic_string<char, std::char_traits<char>, stl::sys::SystemAllocator<char, QZL::Memory::AREA_TYPE_SYS>>
        Name;
    // Looked up by a plain view of the label: no copy until a label is added.
    struct Hash {
        typedef void is_transparent;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    struct Equal {
        typedef void is_transparent;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    std::unordered_map<Name, Result, Hash, Equal,
                       stl::sys::SystemAllocator<std::pair<const Name, Result>, QZL::Memory::AREA_TYPE_SYS>>
        results;
};

// ---------------------------------------------------------------------------------------------
// Named-object pool

void GLOBJ_Init()
{
    s_count = 0;
    memset(s_table, 0, sizeof(s_table));
    s_owner = 0xFFFFFFFFu;
}

void GLOBJ_SetOwner(uint32_t tag)
{
    s_owner = tag;
}

void GLOBJ_ClearOwner()
{
    s_owner = 0xFFFFFFFFu;
}

int32_t _GLOBJ_GetKind(const char* name)
{
    const char* dot = strrchr(name, '.');
    const char* ext = dot ? dot + 1 : name;
    if (strcasecmp(ext, "dae") == 0) return GLOBJ_KIND_MODEL;
    if (strcasecmp(ext, "tga") == 0 || strcasecmp(ext, "png") == 0) return GLOBJ_KIND_IMAGE;
    if (strcasecmp(ext, "stx") == 0) return GLOBJ_KIND_TEXT;
    QZL::Logger::Warning("_GLOBJ_GetKind: WARNING オブジェクトタイプ不明 \"%s\"", name);
    return GLOBJ_KIND_UNKNOWN;
}

bool _GLOBJ_NameEquals(const char* name, const char* stored)
{
    return strcmp(StoredName(name), stored) == 0;
}

_GLOBJ_T* _GLOBJ_Find(const char* name)
{
    for (int i = 0; i < s_count; ++i) {
        if (_GLOBJ_NameEquals(name, s_table[i].name)) {
            return &s_table[i];
        }
    }
    return nullptr;
}

_GLOBJ_T* _GLOBJ_New(const char* name)
{
    if (s_count >= GLOBJ_MAX) {
        return nullptr;
    }
    _GLOBJ_T* record = &s_table[s_count];
    memset(record, 0, sizeof(*record));
    record->index = s_count;
    record->owner = s_owner;
    record->refCount = 1;
    strncpy(record->name, StoredName(name), GLOBJ_NAME_SIZE - 1);
    ++s_count;
    return record;
}

_GLOBJ_T* GLOBJ_Load(const char* name, uint32_t flags)
{
    if (!(flags & GLOBJ_FLAG_NEW)) {
        if (_GLOBJ_T* found = _GLOBJ_Find(name)) {
            ++found->refCount;
            return found;
        }
    }
    const int32_t kind = _GLOBJ_GetKind(name);
    if (kind == GLOBJ_KIND_UNKNOWN) {
        QZL::Logger::Warning("GLOBJ_Load: WARNING オブジェクトタイプ不明 \"%s\"", name);
        return nullptr;
    }
    _GLOBJ_T* record = _GLOBJ_New(name);
    if (!record) {
        return nullptr;
    }
    if (kind == GLOBJ_KIND_TEXT) {
        record->data = ReadText(name, &record->size);
    }
    record->flags = flags;
    record->kind = kind;
    return record;
}

void GLOBJ_Delete(_GLOBJ_T* record)
{
    if (!record || (record->flags & GLOBJ_FLAG_KEEP)) {
        return;
    }
    if (record->kind == GLOBJ_KIND_UNKNOWN) {
        QZL::Logger::Warning("GLOBJ_Delete: WARNING オブジェクトタイプ不明 \"%s\"", record->name);
    } else if (record->data) {
        QZL::Memory::Allocater::Free(record->data, QZL::Memory::AREA_TYPE_SYS);
        record->data = nullptr;
    }
    delete record->labels;
    record->labels = nullptr;
    const int slot = static_cast<int>(record - s_table);
    for (int i = slot; i + 1 < s_count; ++i) {
        s_table[i] = s_table[i + 1];
        s_table[i].index = i;
    }
    memset(&s_table[s_count - 1], 0, sizeof(_GLOBJ_T));
    --s_count;
    // Tasks follow their records to the new slots.
    for (STX_T* task = s_liveTasks; task; task = task->nextLive) {
        if (task->object == record) {
            task->object = nullptr;
        } else if (task->object > record && task->object < s_table + GLOBJ_MAX) {
            --task->object;
        }
    }
}

bool GLOBJ_Release(_GLOBJ_T* record)
{
    if (!record) {
        return false;
    }
    if (--record->refCount <= 0) {
        GLOBJ_Delete(record);
        return true;
    }
    return false;
}

void GLOBJ_DeleteAll()
{
    for (int i = s_count - 1; i >= 0; --i) {
        GLOBJ_Delete(&s_table[i]);
    }
}

int GLOBJ_GetCount()
{
    return s_count;
}

_GLOBJ_T* GLOBJ_GetRecord(int slot)
{
    return slot >= 0 && slot < s_count ? &s_table[slot] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Text scripts

void STX_Init()
{
    STXCmd_Init();
}

STX_T* STX_Load(const char* name, uint32_t flags)
{
    STX_T* task = static_cast<STX_T*>(QZL::Memory::Allocater::Malloc(sizeof(STX_T), QZL::Memory::AREA_TYPE_SYS));
    memset(task, 0, sizeof(STX_T));
    task->object = GLOBJ_Load(name, flags);
    if (!task->object) {
        QZL::Logger::Print("STX_Load: WARNING ロード失敗\n");
        QZL::Memory::Allocater::Free(task, QZL::Memory::AREA_TYPE_SYS);
        return nullptr;
    }
    task->main.flags = STXSEQ_FLAG_MAIN;
    for (STXSEQ_T& seq : task->sub) {
        seq.flags = STXSEQ_FLAG_SUB;
    }
    task->nextLive = s_liveTasks;
    s_liveTasks = task;
    return task;
}

STX_T* STX_LoadNext(const char* name, uint32_t flags, int marker)
{
    STX_T* task = STX_Load(name, flags);
    if (task) {
        TSK_InsertAfter(TSK_GetMarker(marker), &task->tsk, STX_TaskCallback);
    }
    QZL::Logger::Print("STX_LoadNext: %s\n", name);
    return task;
}

STX_T* STX_LoadPrev(const char* name, uint32_t flags, int marker)
{
    STX_T* task = STX_Load(name, flags);
    if (task) {
        TSK_InsertBefore(TSK_GetMarker(marker), &task->tsk, STX_TaskCallback);
    }
    QZL::Logger::Print("STX_LoadPrev: %s\n", name);
    return task;
}

void STX_Release(STX_T* task)
{
    if (!task) {
        return;
    }
    UnregisterTask(task);
    GLOBJ_Release(task->object);
    QZL::Memory::Allocater::Free(task, QZL::Memory::AREA_TYPE_SYS);
}

void _STX_ResetSeq(STXSEQ_T* seq)
{
    const bool isMain = (seq->flags & STXSEQ_FLAG_MAIN) != 0;
    memset(seq, 0, sizeof(*seq));
    seq->flags = isMain ? STXSEQ_FLAG_MAIN : STXSEQ_FLAG_SUB;
}

namespace {

// A position inside the text: from its first character up to its terminator.
bool InText(const char* text, int32_t position)
{
    return position >= 0 && (!text || strnlen(text, static_cast<size_t>(position)) == static_cast<size_t>(position));
}

}  // namespace

void _STX_BraOrder(STX_T* task)
{
    if (!task->braOrder) {
        return;
    }
    const STXBRA_T* order = task->braOrder(task);
    if (!order) {
        return;
    }
    // The order comes from the caller's code: a position outside the text is dropped.
    if (!InText(task->object ? task->object->data : nullptr, order->position)) {
        QZL::Logger::Print("_STX_BraOrder: WARNING 位置がテキストの外 (%d)\n", order->position);
        return;
    }
    if (order->flags & STXBRA_FLAG_SUB) {
        for (STXSEQ_T& seq : task->sub) {
            if (!(seq.flags & STXSEQ_FLAG_STARTED)) {
                seq.flags |= STXSEQ_FLAG_STARTED;
                seq.position = order->position;
                return;
            }
        }
        QZL::Logger::Print("_STX_BraOrder: WARNING サブスクリプトの空きが無い\n");
        return;
    }
    task->main.wait = 0.0f;
    task->main.position = order->position;
}

namespace {

// A sequence that has run out of text stops as "s_stop" leaves it.
void StopSequence(STXSEQ_T* seq)
{
    _STX_ResetSeq(seq);
    seq->wait = -1.0f;
}

// One pass of a loop: true while passes remain (the count never wraps below its least value).
bool CountDown(int32_t* count)
{
    if (*count > INT32_MIN) {
        --*count;
    }
    return *count >= 0;
}

inline bool IsIdleSub(const STXSEQ_T* seq)
{
    return (seq->flags & STXSEQ_FLAG_SUB) && !(seq->flags & STXSEQ_FLAG_STARTED);
}

}  // namespace

void _STX_Exec(STXSEQ_T* seq, STX_T* task)
{
    if (IsIdleSub(seq) || seq->wait < 0.0f) {
        return;
    }
    seq->wait -= QZL::GameTime::GetInstance()->GetScaledFrames();
    if (seq->wait > 0.0001f) {
        return;
    }
    // The time is up: a stop that sets no new wait must not leave a negative remainder,
    // which would hold the sequence for good.
    seq->wait = 0.0f;
    const char* text = task->object ? task->object->data : nullptr;
    for (int steps = 0;; ++steps) {
        if (steps == s_stepBudget) {
            if (!s_budgetWarned) {
                s_budgetWarned = true;
                QZL::Logger::Print("_STX_Exec: WARNING 待ち無しで%d命令を超えた\n", s_stepBudget);
            }
            return;
        }
        if (!text) {
            StopSequence(seq);
            return;
        }
        char word[STX_WORD_SIZE];
        memset(word, 0, sizeof(word));
        seq->position = _STXCmd_GetCommand(text, seq->position, word);
        if (word[0] == '\0') {
            StopSequence(seq);
            return;
        }
        int32_t result = _STXCmd_Basic(task, seq, word);
        if (result == STXCMD_NOT_BASIC) {
            result = task->command ? task->command(task, seq, word) : STXCMD_NEXT;
        }
        if (result == STXCMD_STOP || IsIdleSub(seq)) {
            return;
        }
    }
}

void STX_SetStepBudget(int steps)
{
    s_stepBudget = steps > 0 ? steps : kStepBudget;
}

int32_t STX_TaskCallback(TSK_T* pTask, uint32_t)
{
    STX_T* task = reinterpret_cast<STX_T*>(pTask);
    _STX_BraOrder(task);
    _STX_Exec(&task->main, task);
    for (STXSEQ_T& seq : task->sub) {
        _STX_Exec(&seq, task);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Text-script commands

void STXCmd_Init()
{
    memset(s_ints, 0, sizeof(s_ints));
    memset(s_floats, 0, sizeof(s_floats));
    memset(s_string, 0, sizeof(s_string));
    s_budgetWarned = false;
}

int32_t STXCmd_GetInt(int i)
{
    return i >= 0 && i < STX_ARG_NUM ? s_ints[i] : 0;
}

float STXCmd_GetFloat(int i)
{
    return i >= 0 && i < STX_ARG_NUM ? s_floats[i] : 0.0f;
}

const char* STXCmd_GetString()
{
    return s_string;
}

// Reading stops at the text's terminator everywhere: words, numbers and strings are cut
// to their buffers, numbers beyond the 16th of a kind are read over.
int32_t _STXCmd_GetCommand(const char* text, int32_t position, char* word)
{
    word[0] = '\0';
    if (!text) {
        return 0;
    }
    // A position outside the text reads nothing: the text has ended there.
    if (!InText(text, position)) {
        return static_cast<int32_t>(strlen(text));
    }
    int32_t p = position;
    p = SkipComment(text, p);
    while (text[p] != '\0' && !IsAlnum(text[p])) {
        ++p;
        p = SkipComment(text, p);
    }
    // The command word, or a label's name.
    int32_t len = 0;
    while (text[p] != '\0' && text[p] != ' ' && text[p] != '(' && text[p] != '=') {
        if (text[p] == ':') {
            word[len] = '\0';
            return p;
        }
        if (len < STX_WORD_SIZE - 1) {
            word[len++] = text[p];
        }
        ++p;
    }
    word[len] = '\0';
    // Arguments up to ';' or the line end outside a string.
    int ints = 0;
    int floats = 0;
    while (text[p] != '\0' && text[p] != ';' && text[p] != '\n') {
        const char c = text[p];
        if (c == '"') {
            ++p;
            size_t n = 0;
            while (text[p] != '\0' && text[p] != '"') {
                if (n < STX_STRING_SIZE - 1) {
                    s_string[n++] = text[p];
                }
                ++p;
            }
            s_string[n] = '\0';
            if (text[p] == '"') {
                ++p;
            }
            continue;
        }
        if (isdigit(static_cast<unsigned char>(c))) {
            const bool negative = p > 0 && text[p - 1] == '-';
            const int32_t start = p;
            bool isFloat = false;
            while (text[p] != '\0' && (IsAlnum(text[p]) || text[p] == '.' || text[p] == '-')) {
                isFloat = isFloat || text[p] == '.';
                ++p;
            }
            char run[64];
            const size_t runLen = std::min<size_t>(static_cast<size_t>(p - start), sizeof(run) - 1);
            memcpy(run, text + start, runLen);
            run[runLen] = '\0';
            if (isFloat) {
                float v = static_cast<float>(strtod(run, nullptr));
                if (floats < STX_ARG_NUM) {
                    s_floats[floats++] = negative ? -v : v;
                }
            } else {
                int64_t v = 0;
                for (const char* d = run; isdigit(static_cast<unsigned char>(*d)); ++d) {
                    v = v * 10 + (*d - '0');
                    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
                }
                if (ints < STX_ARG_NUM) {
                    s_ints[ints++] = static_cast<int32_t>(negative ? -v : v);
                }
            }
            continue;
        }
        ++p;
    }
    return text[p] != '\0' ? p + 1 : p;
}

namespace {

// The label search without its warning: the position after "label:", or the text's length
// with found false.
int32_t ScanLabel(const char* text, const char* label, bool* found)
{
    *found = false;
    // An empty name would match the first ':' of the text.
    if (label[0] == '\0') {
        return static_cast<int32_t>(strlen(text));
    }
    char pattern[STX_STRING_SIZE + 2];
    snprintf(pattern, sizeof(pattern), "%s:", label);
    const size_t len = strlen(pattern);
    // The first place is compared as it stands, a comment there too; comments are passed
    // over only after a step.
    int32_t p = 0;
    while (text[p] != '\0') {
        if (strncmp(text + p, pattern, len) == 0) {
            *found = true;
            return p + static_cast<int32_t>(len);
        }
        ++p;
        p = SkipComment(text, p);
    }
    return p;
}

void WarnLabelNotFound(const char* label)
{
    QZL::Logger::Print("_STXCmd_FindLabel: WARNING ラベルが見つからない (%s)\n", label);
}

// The label search on the task's text, each label's result kept with the text's record.
int32_t FindTaskLabel(const STX_T* task, const char* label)
{
    _GLOBJ_T* record = task->object;
    if (!record || !record->data) {
        return _STXCmd_FindLabel("", label);
    }
    if (!record->labels) {
        record->labels = new (QZL::Memory::AREA_TYPE_SYS) STXLABELS_T();
    }
    STXLABELS_T::Result result;
    auto kept = record->labels->results.find(std::string_view(label));
    if (kept != record->labels->results.end()) {
        result = kept->second;
    } else {
        result.position = ScanLabel(record->data, label, &result.found);
        record->labels->results.emplace(STXLABELS_T::Name(label), result);
    }
    if (!result.found) {
        WarnLabelNotFound(label);
    }
    return result.position;
}

}  // namespace

int32_t _STXCmd_FindLabel(const char* text, const char* label)
{
    bool found;
    const int32_t position = ScanLabel(text, label, &found);
    if (!found) {
        WarnLabelNotFound(label);
    }
    return position;
}

int32_t _STXCmd_Basic(STX_T* task, STXSEQ_T* seq, const char* word)
{
    if (strncmp(word, "s_", 2) != 0) {
        return STXCMD_NOT_BASIC;
    }
    if (strcmp(word, "s_stop") == 0) {
        StopSequence(seq);
        return STXCMD_STOP;
    }
    if (strcmp(word, "s_print") == 0) {
        QZL::Logger::Print("%s\n", s_string);
        return STXCMD_NEXT;
    }
    if (strcmp(word, "s_wait") == 0) {
        seq->wait = static_cast<float>(s_ints[0]);
        return STXCMD_STOP;
    }
    if (strcmp(word, "s_waitRand") == 0) {
        seq->wait = static_cast<float>(NUM_RandInt(s_ints[0], s_ints[1]));
        return STXCMD_STOP;
    }
    if (strcmp(word, "s_bra") == 0) {
        seq->position = FindTaskLabel(task, s_string);
        return STXCMD_NEXT;
    }
    if (strcmp(word, "s_subStart") == 0) {
        for (STXSEQ_T& sub : task->sub) {
            if (!(sub.flags & STXSEQ_FLAG_STARTED)) {
                _STX_ResetSeq(&sub);
                sub.flags |= STXSEQ_FLAG_STARTED;
                sub.position = FindTaskLabel(task, s_string);
                break;
            }
        }
        return STXCMD_NEXT;
    }
    if (strcmp(word, "s_subEndAll") == 0) {
        for (STXSEQ_T& sub : task->sub) {
            _STX_ResetSeq(&sub);
        }
        return STXCMD_NEXT;
    }
    if (strcmp(word, "s_loopSet") == 0) {
        seq->loopCount = s_ints[0];
        seq->loopPosition = seq->position;
        return STXCMD_NEXT;
    }
    if (strcmp(word, "s_loop") == 0) {
        if (CountDown(&seq->loopCount)) {
            seq->position = FindTaskLabel(task, s_string);
        }
        return STXCMD_NEXT;
    }
    if (strcmp(word, "s_loopAuto") == 0) {
        if (CountDown(&seq->loopCount)) {
            seq->position = seq->loopPosition;
        }
        return STXCMD_NEXT;
    }
    QZL::Logger::Print("_STXCmd_Basic: WARNING コマンド不明 (%s)\n", word);
    return STXCMD_NEXT;
}

int32_t _STXCmd_ReadNumber(char* line, char* key, size_t keySize)
{
    char* p = line;
    while (*p != '\0' && !IsAlnum(*p)) ++p;
    if (key && keySize > 0) {
        size_t n = 0;
        memset(key, 0, keySize);
        while (p[n] != '\0' && p[n] != ' ' && p[n] != '=') {
            if (n < keySize - 1) {
                key[n] = p[n];
            }
            ++n;
        }
    }
    while (*p != '\0' && !isdigit(static_cast<unsigned char>(*p))) ++p;
    char number[64];
    size_t n = 0;
    while (*p != '\0' && IsAlnum(*p)) {
        if (n < sizeof(number) - 1) {
            number[n++] = *p;
        }
        ++p;
    }
    number[n] = '\0';
    memmove(line, p, strlen(p) + 1);
    return static_cast<int32_t>(atoi(number));
}

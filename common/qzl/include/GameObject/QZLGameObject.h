// The named-object pool (up to 256 reference-counted named objects; text scripts carry
// their file's text) and the text-script runner: one plain-text script as a task of the
// task ring, with a main sequence and eight sub-sequences read one command at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GameObject/QZLTask.h"

// ---- Named-object pool ----

enum {
    GLOBJ_MAX = 256,
    GLOBJ_NAME_SIZE = 64,
};
enum {
    GLOBJ_FLAG_KEEP = 0x1,   // never deleted
    GLOBJ_FLAG_NEW = 0x2,    // created without looking for a record of the same name
};
enum {
    GLOBJ_KIND_UNKNOWN = 0,
    GLOBJ_KIND_MODEL = 1,    // "dae"
    GLOBJ_KIND_IMAGE = 2,    // "tga", "png"
    GLOBJ_KIND_TEXT = 3,     // "stx"
};

struct STXLABELS_T;

struct _GLOBJ_T {
    int32_t index;                // slot in the table
    uint32_t flags;
    int32_t kind;
    uint32_t owner;               // owner tag at creation (0xFFFFFFFF: none)
    int32_t refCount;
    char name[GLOBJ_NAME_SIZE];   // the last 63 characters of a longer name
    char* data;                   // text script: the file's text, NUL-terminated; else null
    uint32_t size;                // bytes of the text without its terminator
    // Text script: where the basic commands' labels were found, made at the first search and
    // freed with the text (which never changes while the record lives).
    STXLABELS_T* labels;
};

void GLOBJ_Init();
void GLOBJ_SetOwner(uint32_t tag);
void GLOBJ_ClearOwner();
_GLOBJ_T* GLOBJ_Load(const char* name, uint32_t flags);
// Unconditional (records with GLOBJ_FLAG_KEEP stay); later records move down one slot.
void GLOBJ_Delete(_GLOBJ_T* record);
// One reference less; deletes the record at 0 and returns true.
bool GLOBJ_Release(_GLOBJ_T* record);
void GLOBJ_DeleteAll();
int32_t _GLOBJ_GetKind(const char* name);
_GLOBJ_T* _GLOBJ_Find(const char* name);
_GLOBJ_T* _GLOBJ_New(const char* name);
bool _GLOBJ_NameEquals(const char* name, const char* stored);
int GLOBJ_GetCount();
_GLOBJ_T* GLOBJ_GetRecord(int slot);

// ---- Text scripts ----

enum {
    STX_SUB_NUM = 8,
    STX_WORD_SIZE = 32,
    STX_ARG_NUM = 16,
    STX_STRING_SIZE = 256,
};
enum {
    STXSEQ_FLAG_MAIN = 0x1,
    STXSEQ_FLAG_SUB = 0x2,
    STXSEQ_FLAG_STARTED = 0x4,
};
enum {
    STXBRA_FLAG_SUB = 0x2,   // start a sub-sequence; clear: move the main sequence
};
enum {
    STXCMD_NEXT = 0,        // go on with the next command
    STXCMD_NOT_BASIC = 1,   // not one of the "s_" commands
    STXCMD_STOP = 2,        // end this sequence's run for the frame
};

struct STXSEQ_T {
    uint32_t flags;
    int32_t position;    // byte offset of the next command in the text
    float wait;          // frames to wait; negative: stands still until set again
    int32_t loopCount;
    int32_t loopPosition;
};

struct STXBRA_T {
    uint32_t flags;
    int32_t position;
};

struct STX_T;
typedef STXBRA_T* (*STX_BRAFUNC)(STX_T* task);
typedef int32_t (*STX_CMDFUNC)(STX_T* task, STXSEQ_T* seq, const char* word);

struct STX_T {
    TSK_T tsk;
    _GLOBJ_T* object;             // kept valid when earlier records move
    STXSEQ_T main;
    STXSEQ_T sub[STX_SUB_NUM];
    STX_BRAFUNC braOrder;
    STX_CMDFUNC command;
    STX_T* nextLive;              // the tasks whose object pointers the pool keeps valid
};

void STX_Init();
// An unlinked task, or null.
STX_T* STX_Load(const char* name, uint32_t flags);
STX_T* STX_LoadNext(const char* name, uint32_t flags, int marker);
STX_T* STX_LoadPrev(const char* name, uint32_t flags, int marker);
// Releases the task's object (the text goes with its last user) and frees the task; the
// owner unlinks it first.
void STX_Release(STX_T* task);
int32_t STX_TaskCallback(TSK_T* task, uint32_t message);
void _STX_BraOrder(STX_T* task);
void _STX_Exec(STXSEQ_T* seq, STX_T* task);
void _STX_ResetSeq(STXSEQ_T* seq);
// Commands one sequence runs in one call at most before it goes on at the next frame (the
// game's 100000). Test seam: a fuzz run lowers it so that a loop without a wait stays short.
void STX_SetStepBudget(int steps);

// ---- Text-script commands ----

void STXCmd_Init();
// Reads the command at the position into the word buffer (STX_WORD_SIZE bytes) and its
// arguments; the position after it. An empty word means the text has ended.
int32_t _STXCmd_GetCommand(const char* text, int32_t position, char* word);
int32_t _STXCmd_Basic(STX_T* task, STXSEQ_T* seq, const char* word);
// Position just after "label:"; the text's length when the text has no such label.
int32_t _STXCmd_FindLabel(const char* text, const char* label);
int32_t STXCmd_GetInt(int i);
float STXCmd_GetFloat(int i);
const char* STXCmd_GetString();
// Takes "key = number" off the front of a line (key buffer of keySize bytes, or null).
int32_t _STXCmd_ReadNumber(char* line, char* key, size_t keySize = STX_WORD_SIZE);

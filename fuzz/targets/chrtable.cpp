// Character tables in a script image: the action-choice table, the combo and special-attack
// programs and the special-skill rows a character script hands over. The input is a 20-byte
// head (the byte offsets of the four tables in the image, then a seed for the frames' input
// and state words) followed by the stored script file. The heroine's kind takes the image;
// eight frames run both interpreters and the table matcher on input words drawn from the seed.
#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrCombo.h"
#include "Action/Chr/ChrResource.h"
#include "Action/Chr/ChrSpatk.h"
#include "Action/ChrAction.h"
#include "Config/SaveData.h"
#include "Core/QZLSystem.h"
#include "FuzzSupport.h"
#include "GCtrl.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLQZSResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "Utility/QZLNumFunction.h"

namespace {

const size_t kHead = 20;
const int kFrames = 8;

// The character record lives in low static storage: scripts and tables see its address.
_CHR_T s_chr;

uint32_t Word(const uint8_t* p)
{
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}

// A table address: an offset inside the image, or one just past its end.
const void* TableAt(const uint8_t* code, uint32_t size, uint32_t offset)
{
    return code + offset % (size + 16);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    NUM_InitTables();
    QZL::System::Create();
    QZL::IO::FileManager::Create();
    QZL::IO::Resource::ResourceManager::Create();
    GCtrl::Create();
    GCtrl::GetInstance()->Init();
    ActionCtrl::Create();
    SAVEDATA_Reset();
    CHR_TableInit();
    CHRRESOURCE_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace QZL::IO::Resource;
    if (size < kHead) return 0;
    const char* name = "Nivella.qzs";  // the script of kind 1
    QZSResource* script = new (QZL::Memory::AREA_TYPE_SYS) QZSResource();
    if (!script->Create(name, data + kHead, static_cast<uint32_t>(size - kHead)) || !script->GetCode() ||
        !ResourceManager::Register(script)) {
        DestroyResource(script);
        return 0;
    }
    const uint8_t* code = script->GetCode();
    const uint32_t codeSize = script->GetSize();
    memset(&s_chr, 0, sizeof(s_chr));
    s_chr.kind = 1;
    s_chr.timeScale = 1.0f;
    s_chr.spatkId = -1;
    s_chr.skillId = -1;
    s_chr.pActTable = TableAt(code, codeSize, Word(data));
    s_chr.pComboTable = TableAt(code, codeSize, Word(data + 4));
    s_chr.pSpatkTable = TableAt(code, codeSize, Word(data + 8));
    s_chr.pSkillTable = TableAt(code, codeSize, Word(data + 12));
    NUM_RandSeed(Word(data + 16));

    CHRCOMBO_Reset(&s_chr, -1);
    CHRSPATK_Reset(&s_chr, -1);
    for (int frame = 0; frame < kFrames; ++frame) {
        const uint32_t input = static_cast<uint32_t>(NUM_Rand()) & 0xFFu;
        s_chr.prevInput = s_chr.input;
        s_chr.input = input;
        s_chr.inputPress = s_chr.inputRepeat = input & ~s_chr.prevInput;
        s_chr.inputRelease = s_chr.prevInput & ~input;
        s_chr.inputBuffer = s_chr.inputPress;
        s_chr.moveFlags = (NUM_Rand() & 1) ? CHR_MV_AIRBORNE : 0u;
        s_chr.actionFlags = (NUM_Rand() & 1) ? static_cast<uint32_t>(CHR_ACT_ATTACK) : 0u;
        s_chr.actionTime += 1.0f;
        s_chr.atkCtrl.flags = static_cast<uint32_t>(NUM_Rand() & 0x5);
        s_chr.atkCtrl.activeTime = static_cast<float>(NUM_Rand() % 32);
        CHRCOMBO_Exec(&s_chr);
        CHRSPATK_Exec(&s_chr);
        for (int test = 0; test <= 5; ++test) CHR_SpatkReady(&s_chr, test);
        CHR_SpatkCancelOk(&s_chr);
        int32_t next = CHRCOMBO_HasResult(&s_chr) ? CHRCOMBO_TakeResult(&s_chr) : -1;
        const int32_t matched = CHR_MatchActTable(&s_chr, -1, (NUM_Rand() & 1) != 0);
        if (matched != -1) next = matched;
        if (next != -1 && next != s_chr.action) {
            s_chr.prevAction = s_chr.action;
            s_chr.action = next;
            s_chr.actionTime = 0.0f;
        }
        if (frame == kFrames / 2) CHRSPATK_Reset(&s_chr, -2);
    }
    ResourceManager::Release(name);
    return 0;
}

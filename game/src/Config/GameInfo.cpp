/*
 * Moves the player's settings between the settings singleton and a fixed-size record on disk, and
 * edits which pad button each key action uses. Loading hands the extended key block to the
 * singleton, then fills the settings from the record, with its table indices checked, or from
 * built-in defaults. Saving copies the live values into a fresh record. Both directions share the
 * extended key words, the resolution index seen at start-up and the flag that forbids writing over
 * an unreadable file. The key functions find a mask through one lookup, so callers need not know
 * where an action is stored.
 */
#include "Config/GameInfo.h"

#include <cerrno>
#include <cstring>

#include "Core/QZLMemory.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "IO/QZLPad.h"
#include "win/WinUser.h"

namespace {

const uint32_t kDefaultFlags = 0x367;
// Both bits also belong to the default flag word above: 0x367 & 0x60 is 0x60.
const uint32_t kKeyAssignFlags = 0x60;
const int kDefaultResolution = 8;
const int kDefaultSoundChannel = 1;
const int kDefaultVolumes[5] = {100, 75, 80, 100, 100};
// Masks, not bit numbers: 64 is bit 6, which GAMEINFO_GetKeyAssign reports as 6.
const uint32_t kDefaultKeyAssign[5] = {1, 2, 64, 128, 256};
const uint32_t kDefaultExtraKeyAssign[4] = {1, 2, 4, 8};
const int kPadButtonNum = 12;

// Has static storage because GAMEINFO_Load gives its address to the settings singleton, which
// reads the same words from then on.
uint32_t s_extraKeyAssign[GAMEINFO_EXTRA_KEY_WORDS];
int s_startResolution = kDefaultResolution;
// Set when the file could not be read nor set aside: it stays as it is.
bool s_keepFile = false;

// The mask word of a key action; null outside 0-8 or without settings.
uint32_t* KeyMask(int action)
{
    if (action < 0 || action >= GAMEINFO_KEY_ACTION_NUM) {
        return nullptr;
    }
    if (action < QZL::System::KEY_ASSIGN_NUM) {
        QZL::System* system = QZL::System::getInstance();
        return system ? &system->mKeyAssign[action] : nullptr;
    }
    // Action 5 lands on word 1 and action 8 on word 4, so word 0 is never handed out as a mask.
    return &s_extraKeyAssign[1 + action - QZL::System::KEY_ASSIGN_NUM];
}

// A table index read from the file, or the fallback when it lies outside the table.
int CheckedIndex(const char* name, int value, int count, int fallback)
{
    if (value >= 0 && value < count) {
        return value;
    }
    QZL::Logger::Print("GAMEINFO_Load: WARNING %s の値が範囲外 (%d)\n", name, value);
    return fallback;
}

// A key action whose mask names no button (an edited file) takes its default: without it a
// player could not decide, cancel, page, pause or fight.
void RestoreEmptyKeys()
{
    for (int action = 0; action < GAMEINFO_KEY_ACTION_NUM; ++action) {
        uint32_t* mask = KeyMask(action);
        // Only a zero mask is replaced. One with several bits is kept, and its lowest bit is the
        // button reported for it.
        if (!mask || *mask != 0) {
            continue;
        }
        *mask = action < QZL::System::KEY_ASSIGN_NUM ? kDefaultKeyAssign[action]
                                                     : kDefaultExtraKeyAssign[action - QZL::System::KEY_ASSIGN_NUM];
        QZL::Logger::Print("GAMEINFO_Load: WARNING キー %d の割り当てが無いため初期値 (0x%x)\n", action, *mask);
    }
}

// Language, aspect, antialias and texture filter are not touched here and keep what the singleton
// already holds.
void ApplyDefaults(QZL::System* system)
{
    system->setFlags(kDefaultFlags);
    system->setResolution(kDefaultResolution);
    system->mSoundChannel = kDefaultSoundChannel;
    system->setMasterVolume(kDefaultVolumes[0]);
    system->setBgmVolume(kDefaultVolumes[1]);
    system->setSeVolume(kDefaultVolumes[2]);
    system->setVoiceVolume(kDefaultVolumes[3]);
    system->setAmbientVolume(kDefaultVolumes[4]);
    GAMEINFO_SetDefaultKeyAssign();
    // GAMEINFO_SetDefaultKeyAssign writes words 1-4 only, so word 0 is cleared separately.
    s_extraKeyAssign[0] = 0;
}

void ApplyRecord(QZL::System* system, const GAMEINFO_RECORD& record)
{
    system->mFlags = record.flags;
    // Indices from the file are checked against their tables: out of range is the default.
    system->mLanguage = CheckedIndex("language", record.language, 2, system->mLanguage);
    system->setResolution(
        CheckedIndex("resolution", record.resolution, QZL::System::RESOLUTION_NUM, kDefaultResolution));
    system->mAspect = CheckedIndex("aspect", record.aspect, QZL::System::ASPECT_NUM, QZL::System::DEFAULT_ASPECT);
    system->mAntialias =
        CheckedIndex("antialias", record.antialias, QZL::System::ANTIALIAS_NUM, QZL::System::DEFAULT_ANTIALIAS);
    system->mTextureFilter = CheckedIndex("filter", record.textureFilter, QZL::System::TEXTURE_FILTER_NUM,
                                          QZL::System::DEFAULT_TEXTURE_FILTER);
    system->mSoundChannel =
        CheckedIndex("channel", record.soundChannel, QZL::System::SOUND_CHANNEL_NUM, kDefaultSoundChannel);
    system->resetInvalidIndices();
    system->setMasterVolume(record.volume[0]);
    system->setBgmVolume(record.volume[1]);
    system->setSeVolume(record.volume[2]);
    system->setVoiceVolume(record.volume[3]);
    system->setAmbientVolume(record.volume[4]);
    for (int i = 0; i < QZL::System::KEY_ASSIGN_NUM; ++i) {
        system->mKeyAssign[i] = record.keyAssign[i];
    }
    memcpy(s_extraKeyAssign, record.extraKeyAssign, sizeof(s_extraKeyAssign));
    // Runs after both key blocks are copied, since it walks all nine actions across the two.
    RestoreEmptyKeys();
    // Must follow the whole-word copy of the flags, or a bit stored in the file would come back.
    system->clearFlags(QZL::SYSFLAG_ASK_FULLSCREEN);
}

}  // namespace

void GAMEINFO_Load()
{
    QZL::System* system = QZL::System::getInstance();
    if (!system) {
        return;
    }
    memset(s_extraKeyAssign, 0, sizeof(s_extraKeyAssign));
    system->mpExtraKeyAssign = s_extraKeyAssign;
    system->setBaseSize(960, 720);

    GAMEINFO_RECORD* record = static_cast<GAMEINFO_RECORD*>(
        QZL::Memory::Allocater::Malloc(sizeof(GAMEINFO_RECORD), QZL::Memory::AREA_TYPE_APP));
    memset(record, 0, sizeof(*record));
    int result = SAVEHEAD_Read(record, GAMEINFO_PATH, sizeof(GAMEINFO_RECORD), GAMEINFO_VERSION, GAMEINFO_MAGIC);
    // The && chain asks to set the file aside only when it exists but failed to read. After a good
    // read or with no file the flag stays false, and a later save may write.
    s_keepFile = result != SAVEHEAD_OK && result != SAVEHEAD_NO_FILE &&
                 !SAVEHEAD_KeepUnreadable(GAMEINFO_PATH, SAVEHEAD_KIND_CONFIG);
    if (result != SAVEHEAD_OK) {
        ApplyDefaults(system);
        QZL::Logger::Log("コンフィグデータをロードできないため、初期設定を適用");
    } else {
        ApplyRecord(system, *record);
        // Version 1011 is logged as 1.011: 1011 / 1000 is 1, and the remainder 11 is padded to
        // three digits.
        QZL::Logger::Log("コンフィグデータをロード [version %d.%03d]", record->head.version / 1000,
                         record->head.version % 1000);
    }
    QZL::Memory::Allocater::Free(record, QZL::Memory::AREA_TYPE_APP);

    system->mFps = 60;
    // Ctrl held at start flips full screen for this run (and, through the save, for later ones).
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) {
        // The 0x8000 bit means the key is down at this moment. XOR toggles the mode, so Ctrl at a
        // later start flips it back.
        system->mFlags ^= QZL::SYSFLAG_FULLSCREEN;
    }
    // Taken after either branch, so it holds the loaded or the default index; GAMEINFO_Save writes
    // it in place of 0.
    s_startResolution = system->mResolution;
}

bool GAMEINFO_Save()
{
    QZL::System* system = QZL::System::getInstance();
    if (!system) {
        return false;
    }
    // Cleared before the flags are copied, so the stored word never carries it.
    system->clearFlags(QZL::SYSFLAG_DEFAULTED);
    if (s_keepFile) {
        QZL::Logger::Warning("コンフィグデータは読めなかったファイルを残すため保存しません");
        return false;
    }

    GAMEINFO_RECORD* record = static_cast<GAMEINFO_RECORD*>(
        QZL::Memory::Allocater::Malloc(sizeof(GAMEINFO_RECORD), QZL::Memory::AREA_TYPE_APP));
    // The reserved words are not filled below, so this is what makes them zero in the file.
    memset(record, 0, sizeof(*record));
    record->flags = system->mFlags;
    record->language = system->mLanguage;
    // Index 0 is never stored: the index loaded at start-up stands for it.
    record->resolution = system->mResolution == 0 ? s_startResolution : system->mResolution;
    record->aspect = system->mAspect;
    record->antialias = system->mAntialias;
    record->textureFilter = system->mTextureFilter;
    record->soundChannel = system->mSoundChannel;
    record->volume[0] = system->getMasterVolume();
    record->volume[1] = system->getBgmVolume();
    record->volume[2] = system->getSeVolume();
    record->volume[3] = system->getVoiceVolume();
    record->volume[4] = system->getAmbientVolume();
    for (int i = 0; i < QZL::System::KEY_ASSIGN_NUM; ++i) {
        record->keyAssign[i] = system->mKeyAssign[i];
    }
    memcpy(record->extraKeyAssign, s_extraKeyAssign, sizeof(s_extraKeyAssign));
    bool written = SAVEHEAD_Write(record, GAMEINFO_PATH, sizeof(GAMEINFO_RECORD), GAMEINFO_VERSION, GAMEINFO_MAGIC);
    // Copied at once, because freeing the record or logging could overwrite errno before the
    // failure is reported.
    const int error = errno;
    QZL::Memory::Allocater::Free(record, QZL::Memory::AREA_TYPE_APP);
    if (!written) {
        QZL::Logger::Warning("コンフィグデータを保存できませんでした");
        SAVEHEAD_TellNotSaved(GAMEINFO_PATH, SAVEHEAD_KIND_CONFIG, error);
        return false;
    }
    QZL::Logger::Log("コンフィグデータを保存");
    return true;
}

int GAMEINFO_GetKeyAssign(int action)
{
    const uint32_t* mask = KeyMask(action);
    if (!mask || *mask == 0) {
        return -1;
    }
    // The zero test above is required: __builtin_ctz is undefined for 0. A mask of 0x80 gives 7.
    return __builtin_ctz(*mask);
}

void GAMEINFO_SetKeyAssign(int action, int bit)
{
    if (uint32_t* mask = KeyMask(action)) {
        *mask = (bit >= 0 && bit < 32) ? (1u << bit) : 0u;
    }
}

bool GAMEINFO_ReassignKey(int action)
{
    QZL::Pad* pad = QZL::Pad::GetInstance();
    if (!pad || !KeyMask(action)) {
        return false;
    }
    const uint32_t pressed = pad->GetPad(-1)->buttons.trigger;
    int button = -1;
    // The lowest button wins when several go down together: bits 3 and 5 give button 3.
    for (int i = 0; i < kPadButtonNum; ++i) {
        if (pressed & (1u << i)) {
            button = i;
            break;
        }
    }
    if (button < 0) {
        return false;
    }
    // Actions 0-3 (menu and attack buttons) and 4-8 are separate groups.
    const int first = action <= 3 ? 0 : 4;
    const int last = action <= 3 ? 3 : 8;
    for (int other = first; other <= last; ++other) {
        if (other != action && GAMEINFO_GetKeyAssign(other) == button) {
            // Swaps buttons and must run before the action gets its new one. If action 0 has
            // button 0 and action 1 has button 1, pressing 0 for action 1 first moves action 0 to
            // button 1. An unassigned action passes on -1, which leaves the other one unassigned.
            GAMEINFO_SetKeyAssign(other, GAMEINFO_GetKeyAssign(action));
            break;
        }
    }
    GAMEINFO_SetKeyAssign(action, button);
    return true;
}

void GAMEINFO_SetDefaultKeyAssign()
{
    if (QZL::System* system = QZL::System::getInstance()) {
        system->setFlags(kKeyAssignFlags);
        for (int i = 0; i < QZL::System::KEY_ASSIGN_NUM; ++i) {
            system->mKeyAssign[i] = kDefaultKeyAssign[i];
        }
    }
    // Done even without the settings singleton, because these words live in this module.
    for (int i = 0; i < 4; ++i) {
        s_extraKeyAssign[1 + i] = kDefaultExtraKeyAssign[i];
    }
}

uint32_t* GAMEINFO_GetExtraKeyAssign()
{
    // This is the live block, not a copy: writing through the pointer changes the keys at once,
    // and GAMEINFO_Save stores them.
    return s_extraKeyAssign;
}

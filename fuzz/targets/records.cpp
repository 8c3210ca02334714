// Persisted records: the configuration, the system data and a save slot. The first byte names
// the record (bits 0-1) and whether its checksum is made to match (bit 2, so that the fields
// behind the checksum are reached); the rest is the file, which the game then reads and uses.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Config/Savehead.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "FuzzSupport.h"
#include "GCtrl.h"

namespace {

std::string FullPath(const char* recordPath)
{
    char full[1024];
    SAVEHEAD_GetFullPath(recordPath, full, sizeof(full));
    return full;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    QZL::System::Create();
    GCtrl::Create();
    GCtrl::GetInstance()->Init();
    // Writing each record once makes its folder.
    GAMEINFO_Load();
    GAMEINFO_Save();
    SYSTEMDATA_Save();
    SAVEDATA_Reset();
    SAVEDATA_WriteSlot(GCTRL_MODE_STORY, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int which = data[0] & 3;
    char slotPath[256];
    SAVEDATA_GetSlotPath(slotPath, sizeof(slotPath), GCTRL_MODE_STORY, 1);
    const char* recordPath = which == 0 ? GAMEINFO_PATH : which == 1 ? SYSTEMDATA_PATH : slotPath;
    uint8_t* record = Fuzz::Copy(data + 1, size - 1);
    const uint32_t length = static_cast<uint32_t>(size - 1);
    if ((data[0] & 4) && length >= sizeof(SAVEHEAD)) {
        const uint32_t checksum = SAVEHEAD_Checksum(record, length);
        memcpy(record + offsetof(SAVEHEAD, checksum), &checksum, sizeof(checksum));
    }
    Fuzz::WriteFile(FullPath(recordPath), record, length);
    Fuzz::FreeCopy(record);

    switch (which) {
    case 0: GAMEINFO_Load(); break;
    case 1: SYSTEMDATA_Load(); break;
    default: {
        char caption[128];
        SAVEDATA_FormatSlotCaption(caption, sizeof(caption), GCTRL_MODE_STORY, 1);
        SAVEDATA_Reset();
        if (SAVEDATA_ReadSlot(SAVEDATA_GetCurrent(), GCTRL_MODE_STORY, 1) == SAVEHEAD_OK) {
            SAVEDATA_GetLevelProgress();
            SAVEDATA_AddExperience(1000, nullptr);
            SAVEDATA_AddMana(1000);
            SAVEDATA_AddPlayTime();
            SAVEDATA_CarryOver();
        }
        break;
    }
    }
    return 0;
}

// Group 23: the stage and its objects.
#include "QzsAsm.h"

#include "QZSCmd/Id/QZSCmdGroup.h"
#include "QZSCmd/Id/QZSCmdId_Stage.h"

namespace qzsasm {

// Each row ties the name a script writes to a group constant, a command constant and an operand
// string. The array carries no count, so the row with the null name marks its end and new rows
// belong above it.
const OpInfo kOpsStage[] = {
    {"stage.clearobs", QZSCMD_GROUP_STAGE, QZSCMD_STAGE_CLEAR_OBSTACLE, "1"},
    {"stage.setobs", QZSCMD_GROUP_STAGE, QZSCMD_STAGE_SET_OBSTACLES, "1"},
    {"stage.objreq", QZSCMD_GROUP_STAGE, QZSCMD_STAGE_OBJ_REQ, "FFFW"},
    {"stage.objclear", QZSCMD_GROUP_STAGE, QZSCMD_STAGE_OBJ_CLEAR, "1"},
    {"stage.objisuse", QZSCMD_GROUP_STAGE, QZSCMD_STAGE_OBJ_IS_USE, "1"},
    {"stage.objlife", QZSCMD_GROUP_STAGE, QZSCMD_STAGE_OBJ_LIFE_RATE, "1"},
    {"stage.objishit", QZSCMD_GROUP_STAGE, QZSCMD_STAGE_OBJ_IS_HIT, "1"},
    {"stage.model", QZSCMD_GROUP_STAGE, QZSCMD_STAGE_GET_MODEL, ""},
    {nullptr, 0, 0, nullptr},
};

}  // namespace qzsasm

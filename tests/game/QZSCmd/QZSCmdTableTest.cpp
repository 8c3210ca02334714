// The assembler's mnemonics and the script machine's command table agree: every mnemonic
// names a group with a handler and a sub-command its group defines, and every group with a
// handler can be written with mnemonics for each of its sub-commands.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "QZSCmd/QZSCmd.h"
#include "QZSCmd/Id/QZSCmdGroup.h"
#include "QZSCmd/Id/QZSCmdId_Camera.h"
#include "QZSCmd/Id/QZSCmdId_Config.h"
#include "QZSCmd/Id/QZSCmdId_EftReq.h"
#include "QZSCmd/Id/QZSCmdId_F.h"
#include "QZSCmd/Id/QZSCmdId_Game.h"
#include "QZSCmd/Id/QZSCmdId_I.h"
#include "QZSCmd/Id/QZSCmdId_IC.h"
#include "QZSCmd/Id/QZSCmdId_IS.h"
#include "QZSCmd/Id/QZSCmdId_M.h"
#include "QZSCmd/Id/QZSCmdId_Model.h"
#include "QZSCmd/Id/QZSCmdId_Motion.h"
#include "QZSCmd/Id/QZSCmdId_P.h"
#include "QZSCmd/Id/QZSCmdId_Pad.h"
#include "QZSCmd/Id/QZSCmdId_QZS1.h"
#include "QZSCmd/Id/QZSCmdId_QZS2.h"
#include "QZSCmd/Id/QZSCmdId_QZS3.h"
#include "QZSCmd/Id/QZSCmdId_REG.h"
#include "QZSCmd/Id/QZSCmdId_Shot.h"
#include "QZSCmd/Id/QZSCmdId_Sound.h"
#include "QZSCmd/Id/QZSCmdId_SoundCtrl.h"
#include "QZSCmd/Id/QZSCmdId_SoundPrm.h"
#include "QZSCmd/Id/QZSCmdId_String.h"
#include "QZSCmd/Id/QZSCmdId_TSK.h"
#include "QZSCmd/Id/QZSCmdId_UI.h"
#include "QZSCmd/Id/QZSCmdId_UIRgba.h"
#include "QZSCmd/Id/QZSCmdId_UITsr.h"
#include "QZSCmd/Id/QZSCmdId_V.h"
#include "QzsAsm.h"

namespace {

// Sub-commands of each group by the group's id header; a group added later adds its line.
const std::map<int, int> kSubCount = {
    {QZSCMD_GROUP_QZS1, QZSCMD_QZS1_SUB_COUNT},       {QZSCMD_GROUP_QZS2, QZSCMD_QZS2_SUB_COUNT},
    {QZSCMD_GROUP_QZS3, QZSCMD_QZS3_SUB_COUNT},       {QZSCMD_GROUP_TSK, QZSCMD_TSK_SUB_COUNT},
    {QZSCMD_GROUP_REG, QZSCMD_REG_SUB_COUNT},         {QZSCMD_GROUP_I, QZSCMD_I_SUB_COUNT},
    {QZSCMD_GROUP_IC, QZSCMD_IC_SUB_COUNT},           {QZSCMD_GROUP_IS, QZSCMD_IS_SUB_COUNT},
    {QZSCMD_GROUP_STRING, QZSCMD_STRING_SUB_COUNT},   {QZSCMD_GROUP_F, QZSCMD_F_SUB_COUNT},
    {QZSCMD_GROUP_P, QZSCMD_P_SUB_COUNT},             {QZSCMD_GROUP_V, QZSCMD_V_SUB_COUNT},
    {QZSCMD_GROUP_M, QZSCMD_M_SUB_COUNT},             {QZSCMD_GROUP_PAD, QZSCMD_PAD_SUB_COUNT},
    {QZSCMD_GROUP_CAMERA, QZSCMD_CAMERA_SUB_COUNT},   {QZSCMD_GROUP_MODEL, QZSCMD_MODEL_SUB_COUNT},
    {QZSCMD_GROUP_MOTION, QZSCMD_MOTION_SUB_COUNT},   {QZSCMD_GROUP_SOUND, QZSCMD_SOUND_SUB_COUNT},
    {QZSCMD_GROUP_SOUNDCTRL, QZSCMD_SOUNDCTRL_SUB_COUNT}, {QZSCMD_GROUP_SOUNDPRM, QZSCMD_SOUNDPRM_SUB_COUNT},
    {QZSCMD_GROUP_GAME, QZSCMD_GAME_SUB_COUNT},       {QZSCMD_GROUP_CONFIG, QZSCMD_CONFIG_SUB_COUNT},
    {QZSCMD_GROUP_SHOT, QZSCMD_SHOT_SUB_COUNT},       {QZSCMD_GROUP_EFTREQ, QZSCMD_EFTREQ_SUB_COUNT},
    {QZSCMD_GROUP_UI, QZSCMD_UI_SUB_COUNT},           {QZSCMD_GROUP_UITSR, QZSCMD_UITSR_SUB_COUNT},
    {QZSCMD_GROUP_UIRGBA, QZSCMD_UIRGBA_SUB_COUNT},
};

// Sub-commands that have a mnemonic, by group.
std::map<int, std::set<int>> Mnemonics()
{
    // One mnemonic table entry adds one number to its group's set, so two mnemonics for the same
    // sub-command count once. A group no mnemonic names gets no key at all, which is why the tests
    // look groups up with count and find instead of indexing.
    std::map<int, std::set<int>> subs;
    // Both walks rely on terminators: a null pointer ends the list of tables and an entry with a
    // null name ends each table. A new table without its closing entry would be read past its end.
    for (const qzsasm::OpInfo* const* table = qzsasm::OpTables(); *table; ++table) {
        for (const qzsasm::OpInfo* op = *table; op->name; ++op) {
            subs[op->group].insert(op->sub);
        }
    }
    return subs;
}

// Checks the link in both directions, since either half alone would let a gap through: first from
// the mnemonics to the handlers, then from the handler table back to the mnemonics.
TEST(QZSCmdTable, EveryMnemonicReachesAHandlerAndEveryHandlerHasMnemonics)
{
    const std::map<int, std::set<int>> subs = Mnemonics();
    for (const auto& [group, set] : subs) {
        // This has to be an ASSERT: it leaves the test before a group number past the end is used
        // as an index on the next line.
        ASSERT_LT(group, QZS_CMD_GROUP_NUM);
        EXPECT_NE(QZSCmd_Table[group], nullptr) << "mnemonics for group " << group << " without a handler";
    }
    for (int group = 0; group < QZS_CMD_GROUP_NUM; ++group) {
        if (QZSCmd_Table[group]) {
            EXPECT_TRUE(subs.count(group)) << "group " << group << " has a handler but no mnemonics";
        }
    }
}

// Compares whole sets, so a sub-command without a mnemonic and a mnemonic beyond the count both
// fail. With a count of 3 the group must have exactly 0, 1 and 2; 0, 1 and 3 would not pass.
TEST(QZSCmdTable, MnemonicsCoverEachGroupsSubCommandsExactly)
{
    const std::map<int, std::set<int>> subs = Mnemonics();
    for (const auto& [group, count] : kSubCount) {
        std::set<int> expected;
        for (int sub = 0; sub < count; ++sub) {
            expected.insert(sub);
        }
        const auto found = subs.find(group);
        // A group without any mnemonics is compared as an empty set, so it fails with its number
        // in the message instead of dereferencing the end iterator.
        EXPECT_EQ(found == subs.end() ? std::set<int>{} : found->second, expected) << "group " << group;
    }
}

}  // namespace

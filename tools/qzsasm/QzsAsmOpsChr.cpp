// Groups 25-30: characters, their actions, movement, collision, status and models.
// A character operand is the address of its record ("msgdata" holds the script's own).
#include "QzsAsm.h"

#include "QZSCmd/Id/QZSCmdGroup.h"
#include "QZSCmd/Id/QZSCmdId_Chr.h"
#include "QZSCmd/Id/QZSCmdId_ChrAct.h"
#include "QZSCmd/Id/QZSCmdId_ChrCol.h"
#include "QZSCmd/Id/QZSCmdId_ChrModel.h"
#include "QZSCmd/Id/QZSCmdId_ChrMove.h"
#include "QZSCmd/Id/QZSCmdId_ChrStatus.h"

namespace qzsasm {

namespace {
// Goes into bits 0-7 of the instruction word. Rows such as chr.flagtest join a pair with a fixed
// word, so their length depends on how the character is given. With r8, #4, 1 the pair codes (8
// and 62) sit in the instruction, then come the constant 4 and the flag type: 12 bytes. With
// [r7+4] as the character, its displacement takes the next word and the code of #4 moves to a word
// of its own, making 20 bytes.
constexpr uint8_t G25 = QZSCMD_GROUP_CHR;
// The voice list row describes only the character operand and two words. The ids and their end
// mark are not part of the layout, so the .word statements must stand directly after the
// instruction with nothing between. Loop, start and frame values are 'o' operands, so registers
// work there too: chract.playat r8, r9, #1, #0.5 is the instruction plus a code word and a
// constant word for each of the last two, 20 bytes.
constexpr uint8_t G26 = QZSCMD_GROUP_CHRACT;
// In the 'oo' rows the second operand shares the instruction's pair with the character, while the
// last two each bring a word of their own. So chrmove.pos r8, r9, r10, r11 holds the codes of r8
// and r9 in the instruction and those of r10 and r11 in bits 24-31 of the two words after it: 12
// bytes. An inline constant for y or z adds one more word each.
constexpr uint8_t G27 = QZSCMD_GROUP_CHRMOVE;
// Two styles meet in this group. The atkline row takes its numbers as operands, so they can come
// from registers at run time, while the dmg, aim and push rows use 'F' and 'W' words that are
// fixed when the script is assembled. With a plain register as the character, chrcol.dmg is 4
// bytes of instruction, 16 of floats and 4 of bits, so the node text starts at byte 24. Text
// stands last because its length varies.
constexpr uint8_t G28 = QZSCMD_GROUP_CHRCOL;
// The rows with an empty layout take no character and are a single instruction word. Most others
// pass the character first, as the lone operand or as A of the pair, and further operands follow
// as 'o' words; chrst.partnerdamage instead has three fixed words, so those cannot be read from
// registers.
constexpr uint8_t G29 = QZSCMD_GROUP_CHRSTATUS;
// These rows have only operand layouts, with no fixed words or text. A '1' row is 4 bytes for a
// plain register and 8 when the operand needs a word. A '2' row runs from 4 bytes with two plain
// registers to 16 when both operands need a word.
constexpr uint8_t G30 = QZSCMD_GROUP_CHRMODEL;
}  // namespace

// The extern declaration in QzsAsm.h gives this const array external linkage; without that include
// it would be local to this file. Row order does not affect encoding, since each row carries its
// own group and sub-command, but new rows must go before the null entry that ends the list. Each
// layout must match what the machine's handler reads: one character too many or too few shifts
// every later word, and the machine would take data for the next instruction. Sub-command ids must
// fit 8 bits, as a larger constant in these braces is a narrowing error.
const OpInfo kOpsChr[] = {
    // Group 25.
    {"chr.grpact", G25, QZSCMD_CHR_GROUP_ACTION, "1WW"},   // group; action id, immediate
    {"chr.get", G25, QZSCMD_CHR_GET_SLOT, "1"},            // slot
    {"chr.focus", G25, QZSCMD_CHR_GET_FOCUS, "1"},
    {"chr.init", G25, QZSCMD_CHR_INIT, "1"},
    {"chr.think", G25, QZSCMD_CHR_THINK, "1"},
    {"chr.move", G25, QZSCMD_CHR_MOVE, "1"},
    {"chr.flagtest", G25, QZSCMD_CHR_FLAG_TEST, "2W"},     // chr, mask; flag type
    {"chr.flagset", G25, QZSCMD_CHR_FLAG_SET, "2W"},
    {"chr.flagon", G25, QZSCMD_CHR_FLAG_ON, "2W"},
    {"chr.flagoff", G25, QZSCMD_CHR_FLAG_OFF, "2W"},
    {"chr.deact", G25, QZSCMD_CHR_DEACTIVATE, "1"},
    {"chr.input", G25, QZSCMD_CHR_INPUT, "2W"},            // chr, mask; input word 0-3
    {"chr.dispname", G25, QZSCMD_CHR_DISP_NAME, "1"},
    {"chr.copyname", G25, QZSCMD_CHR_COPY_NAME, "2"},      // buffer, kind

    // Group 26.
    {"chract.apply", G26, QZSCMD_CHRACT_APPLY, "1"},
    {"chract.req", G26, QZSCMD_CHRACT_REQUEST, "2"},
    {"chract.setmotion", G26, QZSCMD_CHRACT_SET_MOTION, "2T"},  // chr, slot; motion name
    {"chract.play", G26, QZSCMD_CHRACT_PLAY, "2o"},            // chr, id; loop
    {"chract.playat", G26, QZSCMD_CHRACT_PLAY_AT, "2oo"},      // chr, id; loop, start seconds
    {"chract.blend", G26, QZSCMD_CHRACT_BLEND, "2o"},          // chr, on; seconds
    {"chract.speed", G26, QZSCMD_CHRACT_SPEED, "2"},
    {"chract.fitspeed", G26, QZSCMD_CHRACT_FIT_SPEED, "2o"},   // chr, timer; frames
    {"chract.motion", G26, QZSCMD_CHRACT_MOTION_ID, "1"},
    {"chract.waitact", G26, QZSCMD_CHRACT_WAIT_ACTION, "2"},
    {"chract.waitframe", G26, QZSCMD_CHRACT_WAIT_FRAME, "2"},
    {"chract.waitend", G26, QZSCMD_CHRACT_WAIT_END, "1"},
    {"chract.waitatk", G26, QZSCMD_CHRACT_WAIT_ATTACK, "1"},
    {"chract.waita", G26, QZSCMD_CHRACT_WAIT_TIMER_A, "1"},
    {"chract.waitb", G26, QZSCMD_CHRACT_WAIT_TIMER_B, "1"},
    {"chract.waitland", G26, QZSCMD_CHRACT_WAIT_LAND, "1"},
    {"chract.waitground", G26, QZSCMD_CHRACT_WAIT_GROUND, "1"},
    {"chract.waitcond", G26, QZSCMD_CHRACT_WAIT_COND, "2"},
    {"chract.voice", G26, QZSCMD_CHRACT_VOICE, "2WW"},          // chr, id; priority, reserved
    {"chract.voicelist", G26, QZSCMD_CHRACT_VOICE_LIST, "1WW"}, // then .word ids..., -10000

    // Group 27.
    {"chrmove.clra", G27, QZSCMD_CHRMOVE_CLEAR_A, "1"},
    {"chrmove.clrv", G27, QZSCMD_CHRMOVE_CLEAR_V, "1"},
    {"chrmove.clrc", G27, QZSCMD_CHRMOVE_CLEAR_C, "1"},
    {"chrmove.pos", G27, QZSCMD_CHRMOVE_SET_POS, "2oo"},        // chr, x; y, z
    {"chrmove.advance", G27, QZSCMD_CHRMOVE_ADVANCE, "2o"},     // chr, distance; rise
    {"chrmove.hip", G27, QZSCMD_CHRMOVE_HIP_HEIGHT, "1"},
    {"chrmove.rot", G27, QZSCMD_CHRMOVE_SET_ROT, "2oo"},
    {"chrmove.side", G27, QZSCMD_CHRMOVE_SIDE, "1"},
    {"chrmove.savedyaw", G27, QZSCMD_CHRMOVE_SAVED_YAW, "1"},
    {"chrmove.turn", G27, QZSCMD_CHRMOVE_TURN, "1"},
    {"chrmove.atpartner", G27, QZSCMD_CHRMOVE_AT_PARTNER, "2oo"},
    {"chrmove.atoffset", G27, QZSCMD_CHRMOVE_AT_OFFSET, "2oo"},
    {"chrmove.attarget", G27, QZSCMD_CHRMOVE_AT_TARGET, "2oo"},
    {"chrmove.prmc", G27, QZSCMD_CHRMOVE_PRM_SCALE_C, "2o"},    // chr, record; scale
    {"chrmove.prma", G27, QZSCMD_CHRMOVE_PRM_SCALE_A, "2o"},
    {"chrmove.prmdiv", G27, QZSCMD_CHRMOVE_PRM_DIVIDE, "2o"},
    {"chrmove.prmin", G27, QZSCMD_CHRMOVE_PRM_IN, "2oo"},       // chr, record; low, high
    {"chrmove.prmout", G27, QZSCMD_CHRMOVE_PRM_OUT, "2oo"},

    // Group 28 (body spheres).
    {"chrcol.atkreset", G28, QZSCMD_CHRCOL_ATK_RESET, "1"},
    {"chrcol.atkbegin", G28, QZSCMD_CHRCOL_ATK_BEGIN, "2o"},       // chr, start; end (frames of the action)
    {"chrcol.atkbeginnow", G28, QZSCMD_CHRCOL_ATK_BEGIN_NOW, "2o"}, // chr, start; end (frames from now)
    {"chrcol.atkend", G28, QZSCMD_CHRCOL_ATK_PRIM_END, "1"},
    {"chrcol.atkline", G28, QZSCMD_CHRCOL_ATK_LINE, "2oooT"},      // chr, x; y, z, radius; bone
    {"chrcol.atkhit", G28, QZSCMD_CHRCOL_ATK_HIT_ENTRY, "1WWW"},   // chr; index, effect, sound
    {"chrcol.atkjump", G28, QZSCMD_CHRCOL_ATK_JUMP, "1WWWWW"},     // chr; frames, hold, distance %, height %, last
    {"chrcol.clrdmg", G28, QZSCMD_CHRCOL_CLEAR_DMG, "1"},
    {"chrcol.dmg", G28, QZSCMD_CHRCOL_DMG, "1FFFFWT"},          // chr; x, y, z, radius, bits, node
    {"chrcol.aim", G28, QZSCMD_CHRCOL_AIM, "1FFFT"},            // chr; x, y, z, node
    {"chrcol.clrpush", G28, QZSCMD_CHRCOL_CLEAR_PUSH, "1"},
    {"chrcol.push", G28, QZSCMD_CHRCOL_PUSH, "1FFFFWT"},

    // Group 29.
    {"chrst.level", G29, QZSCMD_CHRSTATUS_LEVEL, ""},
    {"chrst.exp", G29, QZSCMD_CHRSTATUS_EXP, ""},
    {"chrst.progress", G29, QZSCMD_CHRSTATUS_LEVEL_PROGRESS, ""},
    {"chrst.mana", G29, QZSCMD_CHRSTATUS_MANA, ""},
    {"chrst.addmana", G29, QZSCMD_CHRSTATUS_ADD_MANA, "1"},
    {"chrst.findeffect", G29, QZSCMD_CHRSTATUS_FIND_EFFECT, "2"},
    {"chrst.addeffect", G29, QZSCMD_CHRSTATUS_ADD_EFFECT, "2oo"},  // chr, key; a, b
    {"chrst.reseteffect", G29, QZSCMD_CHRSTATUS_RESET_EFFECT, "1"},
    {"chrst.hp", G29, QZSCMD_CHRSTATUS_HP, "1"},
    {"chrst.basemaxhp", G29, QZSCMD_CHRSTATUS_BASE_MAX_HP, "1"},
    {"chrst.maxhp", G29, QZSCMD_CHRSTATUS_MAX_HP, "1"},
    {"chrst.hprate", G29, QZSCMD_CHRSTATUS_HP_RATE, "1"},
    {"chrst.sethp", G29, QZSCMD_CHRSTATUS_SET_HP, "2"},
    {"chrst.sethprate", G29, QZSCMD_CHRSTATUS_SET_HP_RATE, "2"},
    {"chrst.addhp", G29, QZSCMD_CHRSTATUS_ADD_HP, "2"},
    {"chrst.addhprate", G29, QZSCMD_CHRSTATUS_ADD_HP_RATE, "2"},
    {"chrst.mp", G29, QZSCMD_CHRSTATUS_MP, "1"},
    {"chrst.maxmp", G29, QZSCMD_CHRSTATUS_MAX_MP, "1"},
    {"chrst.mprate", G29, QZSCMD_CHRSTATUS_MP_RATE, "1"},
    {"chrst.setmp", G29, QZSCMD_CHRSTATUS_SET_MP, "2"},
    {"chrst.setmprate", G29, QZSCMD_CHRSTATUS_SET_MP_RATE, "2"},
    {"chrst.addmp", G29, QZSCMD_CHRSTATUS_ADD_MP, "2"},
    {"chrst.payspecial", G29, QZSCMD_CHRSTATUS_PAY_SPECIAL, "2"},
    {"chrst.gauge", G29, QZSCMD_CHRSTATUS_GAUGE, "1"},
    {"chrst.setgauge", G29, QZSCMD_CHRSTATUS_SET_GAUGE, "2"},
    {"chrst.addgauge", G29, QZSCMD_CHRSTATUS_ADD_GAUGE, "2"},
    {"chrst.guard", G29, QZSCMD_CHRSTATUS_GUARD, "1"},
    {"chrst.setguard", G29, QZSCMD_CHRSTATUS_SET_GUARD, "2"},
    {"chrst.addguard", G29, QZSCMD_CHRSTATUS_ADD_GUARD, "2"},
    {"chrst.chargerate", G29, QZSCMD_CHRSTATUS_CHARGE_RATE, "2"},
    {"chrst.setcharge", G29, QZSCMD_CHRSTATUS_SET_CHARGE, "2o"},   // chr, index; maximum
    {"chrst.str", G29, QZSCMD_CHRSTATUS_STR, "1"},
    {"chrst.strb", G29, QZSCMD_CHRSTATUS_STR_BOOSTED, "1"},
    {"chrst.mgc", G29, QZSCMD_CHRSTATUS_MGC, "1"},
    {"chrst.mgcb", G29, QZSCMD_CHRSTATUS_MGC_BOOSTED, "1"},
    {"chrst.def", G29, QZSCMD_CHRSTATUS_DEF, "1"},
    {"chrst.defb", G29, QZSCMD_CHRSTATUS_DEF_BOOSTED, "1"},
    {"chrst.mdef", G29, QZSCMD_CHRSTATUS_MDEF, "1"},
    {"chrst.mdefb", G29, QZSCMD_CHRSTATUS_MDEF_BOOSTED, "1"},
    {"chrst.skillopen", G29, QZSCMD_CHRSTATUS_SKILL_OPEN, "2"},
    {"chrst.optionset", G29, QZSCMD_CHRSTATUS_OPTION_SET, "2"},
    {"chrst.skilllevel", G29, QZSCMD_CHRSTATUS_SKILL_LEVEL, "2"},
    {"chrst.skilladd", G29, QZSCMD_CHRSTATUS_SKILL_ADD_LEVEL, "2o"},
    {"chrst.skillmax", G29, QZSCMD_CHRSTATUS_SKILL_MAX_LEVEL, "2"},
    {"chrst.skillunlock", G29, QZSCMD_CHRSTATUS_SKILL_UNLOCK_LEVEL, "2"},
    {"chrst.skillcost", G29, QZSCMD_CHRSTATUS_SKILL_COST, "2o"},
    {"chrst.skillname", G29, QZSCMD_CHRSTATUS_SKILL_NAME, "2"},
    {"chrst.skilldesc", G29, QZSCMD_CHRSTATUS_SKILL_DESCRIPTION, "2"},
    {"chrst.skillowned", G29, QZSCMD_CHRSTATUS_SKILL_OWNED, "1"},
    {"chrst.slot", G29, QZSCMD_CHRSTATUS_SLOT, "1"},
    {"chrst.setslot", G29, QZSCMD_CHRSTATUS_SET_SLOT, "2"},
    {"chrst.optslot", G29, QZSCMD_CHRSTATUS_OPTION_SLOT, "1"},
    {"chrst.setoptslot", G29, QZSCMD_CHRSTATUS_SET_OPTION_SLOT, "2"},
    {"chrst.mpleft", G29, QZSCMD_CHRSTATUS_MP_LEFT, "2"},
    {"chrst.partnerdamage", G29, QZSCMD_CHRSTATUS_PARTNER_DAMAGE, "1WWW"},
    {"chrst.counter", G29, QZSCMD_CHRSTATUS_COUNTER, "2"},
    {"chrst.armour", G29, QZSCMD_CHRSTATUS_ARMOUR, "1"},

    // Group 30.
    {"chrmdl.facial", G30, QZSCMD_CHRMODEL_FACIAL_PLAY, "2"},
    {"chrmdl.facialtime", G30, QZSCMD_CHRMODEL_FACIAL_TIME, "2"},
    {"chrmdl.facialstep", G30, QZSCMD_CHRMODEL_FACIAL_STEP, "1"},
    {"chrmdl.facialchanged", G30, QZSCMD_CHRMODEL_FACIAL_CHANGED, "1"},
    {nullptr, 0, 0, nullptr},
};

}  // namespace qzsasm

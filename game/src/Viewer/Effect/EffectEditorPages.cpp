/*
 * Builds the effect editor's dialog pages from control tables and carries values both ways between
 * the controls and the selected effect's parameter block. Templates have to be registered before a
 * page is created. EFFECTEDITOR_FillPage creates missing dialogs and writes the block into them;
 * notifications come back through PageMessage or EFFECTEDITOR_CommonDlgProc, which write into the
 * block. The viewer's busy flag is raised while code fills controls, because the procedures would
 * otherwise take those changes for typing. The tables tie control ids to byte offsets, so they
 * have to match the block layouts.
 */
#include "Viewer/Effect/EffectEditorPages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Application.h"
#include "Core/QZLPtr32.h"
#include "CommonData/CommonData.h"
#include "Debug/QZLDebugFont.h"
#include "Effect/Particle/EParticle.h"
#include "Effect/Program/EPRGShine.h"
#include "GameObject/QZLTask.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLNumFunction.h"
#include "Viewer/Effect/EffectViewer.h"

namespace {

// ---------------------------------------------------------------- dialog templates

struct ItemRow {
    int id;
    int kind;
    const char* label;
    DWORD style;
};

// Lays a template's controls out in rows of four (the painter shows them in that grid); a tree
// view takes a row of its own, 96 high.
struct BuiltTemplate {
    // The template below points into this vector's storage, so the items must not change or move
    // once Build has registered it.
    std::vector<WIN_DLGITEM_T> items;
    WIN_DLGTEMPLATE_T dialogTemplate;
};

// Cells are 84 apart across and 22 down. Five edits land at x 8, 92, 176 and 260 with top 8, then
// at x 8 with top 30; the unfinished row is closed at 52, which makes the dialog 60 high.
void Build(BuiltTemplate& out, int id, const char* title, int x, int y, const ItemRow* rows, int count)
{
    out.items.clear();
    int top = 8;
    int column = 0;
    for (int i = 0; i < count; ++i) {
        const ItemRow& s = rows[i];
        if (s.kind == WINCTL_TREE) {
            // Closes a partly filled row first, so the tree view does not cover it.
            top += column ? 22 : 0;
            out.items.push_back(WIN_DLGITEM_T{s.id, s.kind, s.label, 8, top, 160, 96, s.style});
            top += 100;
            column = 0;
            continue;
        }
        out.items.push_back(WIN_DLGITEM_T{s.id, s.kind, s.label, 8 + column * 84, top, 80, 18, s.style});
        if (++column == 4) {
            column = 0;
            top += 22;
        }
    }
    top += column ? 22 : 0;
    // Comes after the last push_back, since a growing vector moves its storage and would leave an
    // earlier data() pointer dangling.
    out.dialogTemplate = WIN_DLGTEMPLATE_T{id, title, x, y, 352, top + 8, out.items.data(), count};
    Win_RegisterDialogTemplate(&out.dialogTemplate);
}

// The order here is the order on the dialog: the tree first, then four controls to a row. Code
// finds the controls by id, so moving an entry changes the layout alone.
const ItemRow kEmitterItems[] = {
    {IDC_EMIT_TREE, WINCTL_TREE, "", 0},
    {IDC_EMIT_POS_X, WINCTL_EDIT, "0.00", 0},
    {IDC_EMIT_POS_Y, WINCTL_EDIT, "0.00", 0},
    {IDC_EMIT_POS_Z, WINCTL_EDIT, "0.00", 0},
    {IDC_EMIT_ROT_X, WINCTL_EDIT, "0", 0},
    {IDC_EMIT_ROT_Y, WINCTL_EDIT, "0", 0},
    {IDC_EMIT_ROT_Z, WINCTL_EDIT, "0", 0},
    {IDC_EMIT_RANDROT, WINCTL_CHECK, "ランダム回転", 0},
    {IDC_EMIT_IGNOREDIR, WINCTL_CHECK, "リクエストの回転を無視", 0},
    {IDC_EMIT_SOLO, WINCTL_CHECK, "Solo", 0},
    {IDC_EMIT_MOVE, WINCTL_UPDOWN, "", 0},
    {IDC_EMIT_ADD, WINCTL_BUTTON, "+", 0},
    {IDC_EMIT_DELETE, WINCTL_BUTTON, "C", 0},
    {IDC_EMIT_SAVE, WINCTL_BUTTON, "保存", 0},
    {IDC_EMIT_OVERWRITE, WINCTL_BUTTON, "上書き", 0},
    {IDC_EMIT_BACKGROUND, WINCTL_CHECK, "背景テクスチャ", 0},
    {IDC_EMIT_GRID, WINCTL_CHECK, "グリッド", 0},
    {IDC_EMIT_INFO, WINCTL_CHECK, "情報", 0},
    {IDC_EMIT_MARKERS, WINCTL_CHECK, "エミッター描画", 0},
    {IDC_EMIT_AUTO, WINCTL_EDIT, "0", ES_NUMBER},
    {IDC_EMIT_BG_R, WINCTL_EDIT, "64", ES_NUMBER},
    {IDC_EMIT_BG_G, WINCTL_EDIT, "64", ES_NUMBER},
    {IDC_EMIT_BG_B, WINCTL_EDIT, "64", ES_NUMBER},
    {IDC_EMIT_GREY, WINCTL_SLIDER, "", 0},
};

// The ids of delay, fade-in, life and fade-out have to be consecutive and in that order, because
// EFFECTEDITOR_CommonDlgProc subtracts IDC_COMMON_DELAY to pick the field. The life edit goes
// without ES_NUMBER because that style accepts digits alone and would refuse the minus sign.
const ItemRow kCommonItems[] = {
    {IDC_COMMON_ZTEST, WINCTL_CHECK, "ZTest", 0},
    {IDC_COMMON_ZWRITE, WINCTL_CHECK, "ZWrite無効", 0},
    {IDC_COMMON_DELAY, WINCTL_EDIT, "0", ES_NUMBER},
    {IDC_COMMON_FADEIN, WINCTL_EDIT, "0", ES_NUMBER},
    {IDC_COMMON_LIFE, WINCTL_EDIT, "0", 0},  // -1: endless
    {IDC_COMMON_FADEOUT, WINCTL_EDIT, "0", ES_NUMBER},
    {IDC_COMMON_BLEND, WINCTL_COMBO, "合成", 0},
    {IDC_COMMON_TEXTURE, WINCTL_COMBO, "テクスチャ", 0},
    {IDC_COMMON_TASKBAND, WINCTL_COMBO, "処理優先", 0},
    {IDC_COMMON_TASKPRI, WINCTL_EDIT, "0", ES_NUMBER},
    {IDC_COMMON_DRAWPRI, WINCTL_EDIT, "0", ES_NUMBER},
    {IDC_COMMON_DRAWCOUNT, WINCTL_EDIT, "0", ES_NUMBER},
};

BuiltTemplate s_emitterTemplate;
BuiltTemplate s_commonTemplate;

// ---------------------------------------------------------------- controls by block offset

// CT_INTF: an integer typed, stored as a float. CT_CENTRE: a float kept in 0..1 whose slider
// (aux) shows it times 10.
// CT_INTB: an integer whose change also ends every running effect (pool sizes).
// CT_TEXTURE: the resident texture list, stored as the texture id. CT_EASE_T: an ease whose
// time is the integer after it; CT_EASE_P: an ease over the particle's own shortest life.
// CT_PAIRING: the tool's "no random parameters" switch.
enum CtrlType {
    // A new type needs a case in BuildPageTemplate, FillControls and StoreControl. Without one it
    // gets a plain edit in the template, while filling and storing pass over it.
    CT_FLOAT, CT_INT, CT_COLOUR, CT_CHECK, CT_COMBO, CT_EASE, CT_INTF, CT_CENTRE,
    CT_INTB, CT_TEXTURE, CT_EASE_T, CT_EASE_P, CT_PAIRING, CT_RADIO, CT_PICKER,
};
// CT_PICKER: a clickable label that hands the colour of the four edits from aux (R, G, B, A) to
// the colour picker and writes the R, G and B it answers back into them.
// CT_RADIO: one radio button of a group of bits at the offset: aux is the group's value when
// this button is ticked, pair the group's mask.

// One control of a page: its id (a colour: the R edit, G, B and A follow; an ease: the
// slider), what it edits, the block offset (an ease: its record's ease field) and the bit of a
// check box or the label edit of an ease slider.
struct PageCtrl {
    int id;
    int type;
    // A byte offset into the parameter block of the page's kind.
    int offset;
    // Its meaning depends on the type: a bit number for CT_CHECK, the label's id for the eases,
    // the slider's id for CT_CENTRE, the list of names for CT_COMBO, the group's value for
    // CT_RADIO and the first edit for CT_PICKER.
    int aux;
    // Zero means no partner. CT_RADIO keeps its bit mask here instead, so code that treats this as
    // a control id has to leave radio buttons out.
    int pair = 0;  // a minimum's maximum edit (a colour: its R edit)
};

// Combo boxes name their entries by aux: 1 the seven directions.
const PageCtrl kShineCtrls[] = {
    {1217, CT_COMBO, 80, 1},
    {1218, CT_CHECK, 44, 0},
    {1219, CT_FLOAT, 84, 0}, {1220, CT_FLOAT, 88, 0}, {1221, CT_FLOAT, 92, 0},
    {1222, CT_FLOAT, 96, 0}, {1223, CT_FLOAT, 100, 0}, {1224, CT_FLOAT, 104, 0},
    {1004, CT_FLOAT, 108, 0}, {1005, CT_FLOAT, 112, 0},
    {1012, CT_COLOUR, 172, 0},
    {1016, CT_COLOUR, 176, 0},
    {1009, CT_FLOAT, 124, 0}, {1010, CT_FLOAT, 128, 0},
    {1011, CT_EASE, 140, 1007},
    {1021, CT_FLOAT, 152, 0}, {1022, CT_FLOAT, 156, 0},
    {1023, CT_EASE, 168, 1020},
    {1024, CT_FLOAT, 180, 0}, {1025, CT_FLOAT, 184, 0},
};

// The check boxes share the flag word at 44 and differ by bit. An ease such as the one at 132 has
// its record's duration as a float four bytes earlier, at 128.
const PageCtrl kCirclePage1[] = {
    {1041, CT_CHECK, 44, 0}, {1042, CT_CHECK, 44, 1}, {1200, CT_CHECK, 44, 9}, {1043, CT_CHECK, 44, 5},
    {1067, CT_INT, 340, 0}, {1066, CT_FLOAT, 336, 0}, {1070, CT_CENTRE, 316, 1015},
    {1012, CT_FLOAT, 116, 0}, {1013, CT_FLOAT, 120, 0}, {1014, CT_EASE, 132, 1008},
    {1024, CT_FLOAT, 144, 0}, {1025, CT_FLOAT, 148, 0}, {1030, CT_EASE, 160, 1019},
    {1036, CT_FLOAT, 172, 0}, {1037, CT_FLOAT, 176, 0}, {1038, CT_EASE, 188, 1035},
    {1050, CT_COLOUR, 276, 0}, {1026, CT_COLOUR, 280, 0}, {1054, CT_COLOUR, 284, 0},
};

// Control ids need to be unique within one page alone: 1043 is a check box on the first circle
// page and the float at 320 here. Lookups therefore take the page's own dialog together with its
// own table.
const PageCtrl kCirclePage2[] = {
    {1069, CT_FLOAT, 200, 0}, {1071, CT_FLOAT, 204, 0}, {1072, CT_EASE, 216, 1068},
    {1049, CT_CHECK, 44, 8}, {1048, CT_CHECK, 44, 7},
    {1039, CT_INTF, 296, 0}, {1040, CT_INTF, 300, 0},
    {1058, CT_FLOAT, 228, 0}, {1059, CT_FLOAT, 232, 0}, {1061, CT_EASE, 244, 1060},
    {1062, CT_FLOAT, 256, 0}, {1063, CT_FLOAT, 260, 0}, {1065, CT_EASE, 272, 1064},
    {1043, CT_FLOAT, 320, 0}, {1044, CT_FLOAT, 324, 0}, {1045, CT_FLOAT, 328, 0}, {1046, CT_FLOAT, 332, 0},
    {1047, CT_CHECK, 44, 6},
};

const PageCtrl kSpiralGenerator[] = {
    {1069, CT_CHECK, 252, 0},
    {1070, CT_INT, 256, 0}, {1071, CT_INT, 260, 0}, {1072, CT_INT, 264, 0}, {1073, CT_INT, 268, 0},
    {1074, CT_FLOAT, 272, 0}, {1075, CT_FLOAT, 276, 0}, {1076, CT_FLOAT, 280, 0},
    {1077, CT_FLOAT, 284, 0}, {1078, CT_FLOAT, 288, 0}, {1079, CT_FLOAT, 292, 0},
    {1080, CT_FLOAT, 296, 0},
};

// A colour uses four ids running on from its own: 1098 covers 1098 to 1101, so the next colour can
// start at 1102 at the earliest.
const PageCtrl kSpiralPrimitive[] = {
    {1081, CT_INT, 48, 0}, {1082, CT_INT, 52, 0},
    {1083, CT_FLOAT, 132, 0}, {1084, CT_FLOAT, 136, 0}, {1086, CT_EASE, 148, 1085},
    {1087, CT_FLOAT, 152, 0}, {1088, CT_FLOAT, 156, 0}, {1089, CT_FLOAT, 160, 0},
    {1090, CT_FLOAT, 172, 0}, {1091, CT_FLOAT, 176, 0}, {1093, CT_EASE, 188, 1092},
    {1095, CT_FLOAT, 200, 0}, {1096, CT_FLOAT, 204, 0}, {1097, CT_EASE, 216, 1094},
    {1122, CT_FLOAT, 100, 0}, {1123, CT_FLOAT, 104, 0}, {1124, CT_FLOAT, 108, 0},
    {1098, CT_COLOUR, 228, 0}, {1102, CT_COLOUR, 220, 0}, {1106, CT_COLOUR, 232, 0}, {1058, CT_COLOUR, 224, 0},
    {1117, CT_FLOAT, 236, 0}, {1118, CT_FLOAT, 240, 0}, {1119, CT_FLOAT, 244, 0}, {1120, CT_FLOAT, 248, 0},
    {1110, CT_CHECK, 44, 0}, {1111, CT_CHECK, 44, 1}, {1112, CT_CHECK, 44, 2}, {1113, CT_CHECK, 44, 3},
    {1114, CT_CHECK, 44, 4}, {1115, CT_CHECK, 44, 5}, {1116, CT_CHECK, 44, 6}, {1121, CT_CHECK, 44, 7},
    {1126, CT_CHECK, 44, 8}, {1125, CT_CHECK, 44, 9},
};

// Combo names by aux: 1 directions, 2 blends, 3 polygon types, 4 animations, 5 shapes,
// 6 particle directions.
const PageCtrl kParticleMain[] = {{1215, CT_PAIRING, 0, 0}};

// The flag word at offset 0 is spread over three tabs: bits 0 and 7 here, 1, 2 and 4 on the
// Emitter tab, and 3, 5, 6, 8 and 9 on the Particle tab. Storing a check box changes its own bit
// alone, so the tabs do not undo each other.
const PageCtrl kParticleBase[] = {
    {1149, CT_CHECK, 0, 0}, {1150, CT_CHECK, 0, 7},
    {1130, CT_INT, 4, 0}, {1131, CT_INT, 12, 0}, {1132, CT_INTB, 16, 0}, {1133, CT_INTB, 20, 0},
    {1032, CT_COMBO, 24, 3}, {1134, CT_COMBO, 28, 2},
    {1145, CT_INT, 32, 0}, {1146, CT_INT, 36, 0}, {1147, CT_INT, 40, 0}, {1148, CT_INT, 44, 0},
    {1033, CT_TEXTURE, 48, 0},
    {1135, CT_INT, 52, 0}, {1136, CT_INT, 56, 0}, {1137, CT_INT, 60, 0}, {1138, CT_INT, 64, 0},
    {1139, CT_COMBO, 68, 4},
    {1140, CT_INT, 72, 0}, {1141, CT_INT, 76, 0}, {1142, CT_INT, 80, 0}, {1143, CT_INT, 84, 0}, {1144, CT_INT, 88, 0},
};

// The entries at 152 and 208 are the times of the eases just before them, at 148 and 204. Both sit
// on this page, so a newly typed time can adjust its slider at once.
const PageCtrl kParticleEmitter[] = {
    {1150, CT_COMBO, 92, 5}, {1151, CT_COMBO, 96, 6}, {1152, CT_FLOAT, 100, 0},
    {1178, CT_CHECK, 0, 2}, {1176, CT_CHECK, 0, 1}, {1177, CT_CHECK, 0, 4},
    {1154, CT_FLOAT, 132, 0, 1155}, {1155, CT_FLOAT, 136, 0}, {1156, CT_FLOAT, 140, 0, 1157}, {1157, CT_FLOAT, 144, 0},
    {1158, CT_INT, 152, 0}, {1164, CT_EASE_T, 148, 1165},
    {1159, CT_FLOAT, 156, 0, 1160}, {1168, CT_FLOAT, 160, 0, 1169}, {1172, CT_FLOAT, 164, 0, 1173},
    {1160, CT_FLOAT, 168, 0}, {1169, CT_FLOAT, 172, 0}, {1173, CT_FLOAT, 176, 0},
    {1161, CT_FLOAT, 180, 0, 1162}, {1170, CT_FLOAT, 184, 0, 1171}, {1174, CT_FLOAT, 188, 0, 1175},
    {1162, CT_FLOAT, 192, 0}, {1171, CT_FLOAT, 196, 0}, {1175, CT_FLOAT, 200, 0},
    {1163, CT_INT, 208, 0}, {1167, CT_EASE_T, 204, 1166},
};

// The edits at 212, 220 and 228 are the minimum times that set the range of the CT_EASE_P sliders.
// The picker 1257 works on the edits from 1183, whose partner colour starts at 1187.
const PageCtrl kParticleParticle[] = {
    {1177, CT_INT, 212, 0, 1178}, {1178, CT_INT, 216, 0}, {1179, CT_INT, 220, 0, 1180}, {1180, CT_INT, 224, 0},
    {1181, CT_INT, 228, 0, 1182}, {1182, CT_INT, 232, 0},
    {1183, CT_COLOUR, 236, 0, 1187}, {1187, CT_COLOUR, 240, 0}, {1257, CT_PICKER, 236, 1183},
    {1191, CT_COLOUR, 244, 0, 1195}, {1195, CT_COLOUR, 248, 0},
    {1199, CT_COLOUR, 252, 0, 1203}, {1203, CT_COLOUR, 256, 0},
    {1208, CT_EASE_P, 260, 1207},
    {1223, CT_CHECK, 0, 8}, {1224, CT_CHECK, 0, 9},
    {1209, CT_FLOAT, 264, 0, 1210}, {1210, CT_FLOAT, 268, 0}, {1211, CT_FLOAT, 272, 0, 1212}, {1212, CT_FLOAT, 276, 0},
    {1214, CT_EASE_P, 280, 1213},
    {1215, CT_FLOAT, 284, 0, 1216}, {1216, CT_FLOAT, 288, 0}, {1217, CT_FLOAT, 292, 0},
    {1220, CT_CHECK, 0, 3},
    {1219, CT_FLOAT, 296, 0, 1228}, {1228, CT_FLOAT, 300, 0}, {1229, CT_FLOAT, 304, 0, 1230}, {1230, CT_FLOAT, 308, 0},
    {1231, CT_FLOAT, 312, 0, 1232}, {1232, CT_FLOAT, 316, 0},
    {1234, CT_EASE_P, 320, 1233},
    {1222, CT_CHECK, 0, 6},
    {1235, CT_FLOAT, 324, 0, 1236}, {1236, CT_FLOAT, 328, 0}, {1237, CT_FLOAT, 332, 0, 1238}, {1238, CT_FLOAT, 336, 0},
    {1239, CT_FLOAT, 340, 0, 1240}, {1240, CT_FLOAT, 344, 0},
    {1242, CT_EASE_P, 348, 1241},
    {1243, CT_FLOAT, 352, 0, 1246}, {1244, CT_FLOAT, 356, 0, 1247}, {1245, CT_FLOAT, 360, 0, 1248},
    {1246, CT_FLOAT, 364, 0}, {1247, CT_FLOAT, 368, 0}, {1248, CT_FLOAT, 372, 0},
    {1249, CT_FLOAT, 376, 0, 1252}, {1250, CT_FLOAT, 380, 0, 1253}, {1251, CT_FLOAT, 384, 0, 1254},
    {1252, CT_FLOAT, 388, 0}, {1253, CT_FLOAT, 392, 0}, {1254, CT_FLOAT, 396, 0},
    {1256, CT_EASE_P, 400, 1255},
    {1218, CT_CHECK, 0, 5},
};

// The emitter shape pages (the tab control 1153 of the Emitter tab).
const PageCtrl kShape111[] = {{1161, CT_FLOAT, 108, 0}};
// The shape pages edit the same bytes from 104 on, so offset 108 is one and the same field on 111,
// 112, 115, 116 and 1161.
const PageCtrl kShape112[] = {{1154, CT_FLOAT, 108, 0}};
const PageCtrl kShape115[] = {{1163, CT_FLOAT, 108, 0}, {1162, CT_FLOAT, 112, 0}};
const PageCtrl kShape116[] = {
    {1215, CT_FLOAT, 108, 0}, {1213, CT_FLOAT, 112, 0}, {1211, CT_FLOAT, 116, 0}, {1212, CT_FLOAT, 120, 0},
    {1216, CT_FLOAT, 124, 0}, {1214, CT_CHECK, 104, 0},
};
// The three radio buttons share bits 1 and 2 of the word at 104, and the check box has bit 0. A
// value of 5 ticks the check box and, since 5 & 6 is 4, the third button.
const PageCtrl kShape1161[] = {
    {1156, CT_FLOAT, 108, 0}, {1155, CT_FLOAT, 112, 0}, {1157, CT_FLOAT, 116, 0, 1158}, {1158, CT_FLOAT, 120, 0},
    {1160, CT_FLOAT, 124, 0}, {1159, CT_CHECK, 104, 0},
    {1162, CT_RADIO, 104, 0, 6}, {1163, CT_RADIO, 104, 2, 6}, {1164, CT_RADIO, 104, 4, 6},
};

const PageCtrl kElectCtrls[] = {
    {1225, CT_INT, 48, 0}, {1226, CT_INT, 52, 0}, {1227, CT_INT, 56, 0}, {1228, CT_INT, 60, 0},
    {1229, CT_INT, 64, 0}, {1230, CT_INT, 68, 0}, {1231, CT_INT, 72, 0}, {1232, CT_INT, 76, 0},
    {1233, CT_INT, 80, 0}, {1234, CT_INT, 84, 0},
    {1243, CT_FLOAT, 144, 0}, {1244, CT_FLOAT, 148, 0}, {1245, CT_FLOAT, 152, 0}, {1246, CT_FLOAT, 160, 0},
    {1255, CT_FLOAT, 156, 0},
    {1247, CT_FLOAT, 164, 0}, {1248, CT_FLOAT, 168, 0}, {1249, CT_FLOAT, 172, 0}, {1250, CT_FLOAT, 176, 0},
    {1235, CT_COLOUR, 180, 0}, {1239, CT_COLOUR, 184, 0},
    {1251, CT_FLOAT, 188, 0}, {1252, CT_FLOAT, 192, 0}, {1253, CT_FLOAT, 196, 0}, {1254, CT_FLOAT, 200, 0},
};

const PageCtrl kRippleCtrls[] = {
    {1255, CT_COMBO, 80, 1},
    {1256, CT_CHECK, 44, 0}, {1282, CT_CHECK, 44, 1},
    {1257, CT_FLOAT, 84, 0}, {1258, CT_FLOAT, 88, 0}, {1259, CT_FLOAT, 92, 0},
    {1260, CT_FLOAT, 96, 0}, {1261, CT_FLOAT, 100, 0}, {1262, CT_FLOAT, 104, 0},
    {1263, CT_FLOAT, 108, 0}, {1264, CT_FLOAT, 112, 0},
    {1265, CT_COLOUR, 116, 0}, {1269, CT_COLOUR, 120, 0},
    {1273, CT_FLOAT, 132, 0}, {1274, CT_FLOAT, 136, 0}, {1276, CT_EASE, 148, 1275},
    {1277, CT_FLOAT, 160, 0}, {1278, CT_FLOAT, 164, 0}, {1280, CT_EASE, 176, 1279},
    {1281, CT_FLOAT, 180, 0},
};

// The waves' edits sit left to right as waves 0..3.
const PageCtrl kMirageCtrls[] = {
    {1230, CT_COLOUR, 96, 0},
    {1226, CT_FLOAT, 48, 0}, {1227, CT_FLOAT, 52, 0}, {1228, CT_FLOAT, 56, 0}, {1229, CT_FLOAT, 60, 0},
    {1236, CT_FLOAT, 64, 0}, {1234, CT_FLOAT, 68, 0}, {1235, CT_FLOAT, 72, 0}, {1237, CT_FLOAT, 76, 0},
    {1240, CT_FLOAT, 80, 0}, {1238, CT_FLOAT, 84, 0}, {1239, CT_FLOAT, 88, 0}, {1241, CT_FLOAT, 92, 0},
};

// The four edge factors sit as a cross: left, top, right, bottom.
const PageCtrl kBlurCtrls[] = {
    {1125, CT_COLOUR, 48, 0},
    {1123, CT_FLOAT, 52, 0}, {1121, CT_FLOAT, 56, 0}, {1124, CT_FLOAT, 60, 0}, {1122, CT_FLOAT, 64, 0},
};

// For the combo boxes that store their selection directly, the position in these lists is the
// value in the block, so reordering a list changes the meaning of stored effects.
const char* const kDirections[] = {"ビルボード", "XY軸", "XZ軸", "YX軸", "YZ軸", "ZX軸", "ZY軸"};
const char* const kBlends[] = {"半透明", "加算", "減算", "乗算", "ネガ反転", "ロジック"};
// Has to follow the order of the resident texture list, because the position is what gets
// converted to and from a texture id.
const char* const kTextures[] = {
    "NULL", "フレームバッファ", "縮小バッファ", "雷（赤）", "雷（緑）", "雷（青）", "雷（黄）", "雷（紫）", "風",
    "煙", "円煙（小）", "円煙（大）", "炎", "エネルギー（赤）", "エネルギー（青）", "エネルギー２", "力場（赤）",
    "力場（青）", "力場（黄）", "ギザギザ", "衝撃", "光球", "光球２", "光球３", "爆発", "炎", "閃光（赤）",
    "閃光（青）", "放射光", "羽", "葉っぱ", "雪", "基本ショット", "ナイフ"};
const char* const kPolyTypes[] = {"ビルボード", "ラインビルボード", "グローバル"};
const char* const kAnimModes[] = {"無効", "ループ", "一度きり", "ランダム"};
const char* const kShapes[] = {"点", "線", "円", "球", "カプセル", "円錐"};
const char* const kParticleDirections[] = {"Z軸", "Y軸", "X軸", "ランダム", "外側", "内側"};
const char* const kTaskBands[] = {"PRE", "MAIN", "POST"};
// The lowest task priority of the band with the same index in kTaskBands. Both pages of arithmetic
// on taskPri rely on ascending order.
const int kTaskBandBase[] = {0, 5, 25};

// Declared early because the tables below take the addresses of procedures that call it, while its
// body needs those tables.
INT_PTR PageMessage(int kind, int tab, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A dialog procedure receives no kind or tab from Windows, so both are built into the function
// itself; each pair used in the tables gives a procedure of its own. Tab 0 stands for the kind
// page.
template <int Kind, int Tab>
INT_PTR KindDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PageMessage(Kind, Tab, dialog, message, wParam, lParam);
}

// A tab page: a child dialog in the kind page's tab control.
struct TabPage {
    int dialogId;
    const char* title;
    DLGPROC procedure;
    const PageCtrl* ctrls;
    int count;
    // An index into the same table. The parent has to stand before its children, because
    // ShowCommonPage creates the pages in order and looks the parent's window up.
    int parent = -1;      // the tab page whose tab control holds this one (-1: the kind page's)
    int tabControl = 0;   // this page's own tab control
};

// Gives the pointer and the count together, so they cannot drift apart; std::size does not compile
// for a plain pointer.
#define PAGE_CTRLS(table) table, static_cast<int>(std::size(table))

const TabPage kCircleTabs[] = {
    {1164, "Page1", KindDlgProc<3, 1>, PAGE_CTRLS(kCirclePage1)},
    {1165, "Page2", KindDlgProc<3, 2>, PAGE_CTRLS(kCirclePage2)},
};
// The second template argument has to be the entry's position plus one, since PageCtrls uses it to
// find the table again. The last six entries name entry 1, the Emitter tab, as their parent.
const TabPage kParticleTabs[] = {
    {108, "Base", KindDlgProc<1, 1>, PAGE_CTRLS(kParticleBase)},
    {109, "Emitter", KindDlgProc<1, 2>, PAGE_CTRLS(kParticleEmitter), -1, 1153},
    {110, "Particle", KindDlgProc<1, 3>, PAGE_CTRLS(kParticleParticle)},
    {111, "111", KindDlgProc<1, 4>, PAGE_CTRLS(kShape111), 1},
    {112, "112", KindDlgProc<1, 5>, PAGE_CTRLS(kShape112), 1},
    {114, "114", KindDlgProc<1, 6>, nullptr, 0, 1},
    {115, "115", KindDlgProc<1, 7>, PAGE_CTRLS(kShape115), 1},
    {116, "116", KindDlgProc<1, 8>, PAGE_CTRLS(kShape116), 1},
    {1161, "1161", KindDlgProc<1, 9>, PAGE_CTRLS(kShape1161), 1},
};
const TabPage kSpiralTabs[] = {
    {1162, "Generator", KindDlgProc<4, 1>, PAGE_CTRLS(kSpiralGenerator)},
    {1163, "Primitive", KindDlgProc<4, 2>, PAGE_CTRLS(kSpiralPrimitive)},
};

// Describes one kind: its main page and the tabs below it. A null procedure marks a kind without a
// page, and a kind whose controls all sit on tabs has a null table with a count of 0.
struct KindPage {
    int dialogId;
    DLGPROC procedure;
    const PageCtrl* ctrls;
    int count;
    const char* header;
    const char* title;
    int tabControl;
    const TabPage* tabs;
    int tabCount;
};

// The controls of page `tab` of a kind (0: the kind page itself).
const PageCtrl* PageCtrls(const KindPage& page, int tab, int* count)
{
    // Tabs count from 1 here, while the table counts from 0: tab 2 of the particle kind is entry
    // 1, the Emitter page.
    if (tab == 0) {
        *count = page.count;
        return page.ctrls;
    }
    *count = page.tabs[tab - 1].count;
    return page.tabs[tab - 1].ctrls;
}

// Pages of the kinds (index = kind); a kind without its page here shows none.
const KindPage kPages[EFFECTEDITOR_KIND_NUM] = {
    {0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0},
    {IDD_EFFECTEDITOR_PARTICLE, KindDlgProc<1, 0>, PAGE_CTRLS(kParticleMain), "【PARTICLE】\n\n",
     "パーティクル （PARTICLE）", 1129, PAGE_CTRLS(kParticleTabs)},
    {IDD_EFFECTEDITOR_SHINE, KindDlgProc<2, 0>, PAGE_CTRLS(kShineCtrls), "【SHINE】\n\n", "光源 (SHINE)", 0, nullptr, 0},
    {IDD_EFFECTEDITOR_CIRCLE, KindDlgProc<3, 0>, nullptr, 0, "【CIRCLE】\n\n", "輪っか (CIRCLE)", 1225,
     PAGE_CTRLS(kCircleTabs)},
    {IDD_EFFECTEDITOR_SPIRAL, KindDlgProc<4, 0>, nullptr, 0, "【SPIRAL】\n\n", "螺旋軌跡 (SPIRAL)", 1216,
     PAGE_CTRLS(kSpiralTabs)},
    {IDD_EFFECTEDITOR_ELECT, KindDlgProc<5, 0>, PAGE_CTRLS(kElectCtrls), "【ELECT】\n\n", "放電 (ELECT)", 0, nullptr, 0},
    {IDD_EFFECTEDITOR_RIPPLE, KindDlgProc<6, 0>, PAGE_CTRLS(kRippleCtrls), "【RIPPLE】\n\n", "さざ波 (RIPPLE)", 0,
     nullptr, 0},
    {IDD_EFFECTEDITOR_BLUR, KindDlgProc<7, 0>, PAGE_CTRLS(kBlurCtrls), "【SCREEN BLUR】\n\n", "スクリーンブラー (BLUR)",
     0, nullptr, 0},
    {IDD_EFFECTEDITOR_MIRAGE, KindDlgProc<8, 0>, PAGE_CTRLS(kMirageCtrls), "【MIRAGE】\n\n", "蜃気楼 (MIRAGE)", 0,
     nullptr, 0},
};

// A page's template, made from its control table: edits for numbers (four number-only edits
// for a colour), check boxes, combo boxes, an ease slider with its read-only label, and the
// tab control of a kind page with tabs.
struct PageTemplate {
    BuiltTemplate built;
    std::vector<ItemRow> rows;
};
// Column 0 holds the kind page and column 1 + n the tab n of that kind.
PageTemplate s_pageTemplates[EFFECTEDITOR_KIND_NUM][1 + EFFECTEDITOR_TAB_MAX];

void BuildPageTemplate(PageTemplate& out, int dialogId, const char* title, const PageCtrl* ctrls, int count,
                       int tabControl)
{
    std::vector<ItemRow>& rows = out.rows;
    rows.clear();
    if (tabControl) {
        rows.push_back(ItemRow{tabControl, WINCTL_TAB, "", 0});
    }
    for (int i = 0; i < count; ++i) {
        const PageCtrl& c = ctrls[i];
        switch (c.type) {
        case CT_COLOUR:
            // One table entry becomes four edits with consecutive ids for R, G, B and A: 1012
            // gives 1012 to 1015. StoreControl and FillControls count on that order.
            for (int k = 0; k < 4; ++k) {
                rows.push_back(ItemRow{c.id + k, WINCTL_EDIT, "", ES_NUMBER});
            }
            break;
        case CT_CHECK:
        case CT_PAIRING: rows.push_back(ItemRow{c.id, WINCTL_CHECK, "", 0}); break;
        case CT_RADIO: rows.push_back(ItemRow{c.id, WINCTL_RADIO, "", 0}); break;
        case CT_PICKER: rows.push_back(ItemRow{c.id, WINCTL_LABEL, "開始   R G B A", SS_NOTIFY}); break;
        case CT_COMBO:
        case CT_TEXTURE: rows.push_back(ItemRow{c.id, WINCTL_COMBO, "", 0}); break;
        case CT_EASE:
        case CT_EASE_T:
        case CT_EASE_P:
            rows.push_back(ItemRow{c.id, WINCTL_SLIDER, "", 0});
            rows.push_back(ItemRow{c.aux, WINCTL_EDIT, "", ES_READONLY});
            break;
        // The roles are swapped compared with an ease: here the edit has the entry's own id and
        // the slider is the auxiliary control.
        case CT_CENTRE:
            rows.push_back(ItemRow{c.id, WINCTL_EDIT, "", 0});
            rows.push_back(ItemRow{c.aux, WINCTL_SLIDER, "", 0});
            break;
        default: rows.push_back(ItemRow{c.id, WINCTL_EDIT, "", 0}); break;
        }
    }
    Build(out.built, dialogId, title, 360, 96, rows.data(), static_cast<int>(rows.size()));
}

const char* const kKindNames[EFFECTEDITOR_KIND_NUM] = {
    "----",
    "パーティクル     (PARTICLE)",
    "光源             (SHINE)",
    "輪っか           (CIRCLE)",
    "螺旋軌跡         (SPIRAL)",
    "放電             (ELECT)",
    "さざ波           (RIPPLE)",
    "スクリーンブラー (BLUR)",
    "蜃気楼           (MIRAGE)",
};

// Gives null without a viewer, without a selected emitter, or when the emitter has no block. The
// callers test for that before they touch a field.
uint8_t* SelectedBlock(EffectViewer* viewer)
{
    _EFTEMIT_T* rec = viewer ? viewer->GetSelected() : nullptr;
    return rec ? static_cast<uint8_t*>(rec->param.Get()) : nullptr;
}

// The block has no type of its own here, so the offset has to come from the table of the block's
// own kind and suit T.
template <typename T>
T& Field(uint8_t* block, int offset)
{
    return *reinterpret_cast<T*>(block + offset);
}

// The attribute makes the compiler check the arguments against the format string. It stands on a
// separate declaration because GCC does not accept it in this place on a definition.
void SetText(HWND dialog, int id, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SetText(HWND dialog, int id, const char* format, ...)
{
    char text[32];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    SetDlgItemTextA(dialog, id, text);
}

// An empty edit reads as 0, and reading stops at the first character that is not part of a number,
// so a half-typed value gives a number too.
int ReadInt(HWND dialog, int id)
{
    char text[16];
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return atoi(text);
}

float ReadFloat(HWND dialog, int id)
{
    char text[16];
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return static_cast<float>(atof(text));
}

// Positive eases are shown as numbers; 0 and the negative ones select a named curve, so their name
// is shown instead.
void ShowEaseLabel(HWND dialog, int labelId, int ease)
{
    if (ease > 0) {
        SetText(dialog, labelId, "%d", ease);
    } else {
        SetDlgItemTextA(dialog, labelId, NUM_GetEaseName(ease));
    }
}

// Uses the common head, so it suits the kinds that have one. The SHINE defaults give 0 + 20 + 20 +
// 20 = 60, the same 60 that EFFECTEDITOR_Defaults puts into the interpolators.
int Duration(const uint8_t* block)
{
    const _EPRGPARAM_T* head = reinterpret_cast<const _EPRGPARAM_T*>(block);
    return head->delay + head->fadeIn + head->life + head->fadeOut;
}

void FillCombo(HWND dialog, int id, const char* const* names, int count)
{
    // Emptied first, so filling the same box again does not list the names twice.
    SendDlgItemMessageA(dialog, id, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; ++i) {
        SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
    }
}

// Picks the time that limits an ease slider. CT_EASE_T reads the integer behind its own field, so
// the ease at 148 uses 152. With the particle defaults CT_EASE_P gives 0 + 30 + 30 = 60.
float EaseDuration(const PageCtrl& c, uint8_t* block)
{
    if (c.type == CT_EASE_T) {
        return static_cast<float>(Field<int32_t>(block, c.offset + 4));
    }
    if (c.type == CT_EASE_P) {
        // The particle's minimum fade-in + life + fade-out.
        return static_cast<float>(Field<int32_t>(block, 212) + Field<int32_t>(block, 220) + Field<int32_t>(block, 228));
    }
    return static_cast<float>(Duration(block));
}

// Gives a page's combo boxes their entries.
void FillCombos(HWND dialog, const PageCtrl* ctrls, int count)
{
    struct Names {
        const char* const* names;
        int count;
    };
#define NAMES(table) {table, static_cast<int>(std::size(table))}
    // Indexed by the aux of a CT_COMBO entry. Place 0 is empty because aux 0 means that the box
    // gets no names.
    static const Names kNames[] = {{nullptr, 0},       NAMES(kDirections), NAMES(kBlends),
                                   NAMES(kPolyTypes),  NAMES(kAnimModes),  NAMES(kShapes),
                                   NAMES(kParticleDirections)};
#undef NAMES
    for (int i = 0; i < count; ++i) {
        const PageCtrl& c = ctrls[i];
        if (c.type == CT_COMBO && c.aux > 0 && c.aux < static_cast<int>(std::size(kNames))) {
            FillCombo(dialog, c.id, kNames[c.aux].names, kNames[c.aux].count);
        } else if (c.type == CT_TEXTURE) {
            FillCombo(dialog, c.id, kTextures, static_cast<int>(std::size(kTextures)));
        }
    }
}

// Writes every control of a page from the block.
void FillControls(HWND dialog, const PageCtrl* ctrls, int count, uint8_t* block)
{
    for (int i = 0; i < count; ++i) {
        const PageCtrl& c = ctrls[i];
        switch (c.type) {
        // The callers keep the viewer busy during this. Setting the text sends EN_CHANGE, and
        // storing the shown text would lose digits: the particle default 0.005 appears as 0.00 and
        // would come back as 0.
        case CT_FLOAT: SetText(dialog, c.id, "%.2f", Field<float>(block, c.offset)); break;
        case CT_INT:
        case CT_INTB: SetText(dialog, c.id, "%d", Field<int32_t>(block, c.offset)); break;
        case CT_TEXTURE:
            SendDlgItemMessageA(dialog, c.id, CB_SETCURSEL,
                                static_cast<WPARAM>(COMMONDATA_GetEffectTextureIndex(Field<int32_t>(block, c.offset))), 0);
            break;
        case CT_INTF: SetText(dialog, c.id, "%d", static_cast<int>(Field<float>(block, c.offset))); break;
        case CT_CENTRE:
            SetText(dialog, c.id, "%.2f", Field<float>(block, c.offset));
            SendDlgItemMessageA(dialog, c.aux, TBM_SETRANGE, 1, MAKELPARAM(0, 10));
            // Adding 0.5 rounds to the nearest slider step: 0.37 becomes 4.2 and so position 4.
            SendDlgItemMessageA(dialog, c.aux, TBM_SETPOS, 1, static_cast<LPARAM>(Field<float>(block, c.offset) * 10.0f + 0.5f));
            break;
        case CT_COLOUR: {
            // The word holds alpha in its top byte, then red, green and blue, while the edits run
            // R, G, B, A. 0x80FF4020 is shown as 255, 64, 32 and 128.
            uint32_t colour = Field<uint32_t>(block, c.offset);
            SetText(dialog, c.id, "%u", (colour >> 16) & 0xFF);
            SetText(dialog, c.id + 1, "%u", (colour >> 8) & 0xFF);
            SetText(dialog, c.id + 2, "%u", colour & 0xFF);
            SetText(dialog, c.id + 3, "%u", colour >> 24);
            break;
        }
        case CT_CHECK:
            CheckDlgButton(dialog, c.id, (Field<uint32_t>(block, c.offset) >> c.aux) & 1 ? BST_CHECKED : BST_UNCHECKED);
            break;
        case CT_RADIO:
            CheckDlgButton(dialog, c.id,
                           (Field<uint32_t>(block, c.offset) & static_cast<uint32_t>(c.pair)) == static_cast<uint32_t>(c.aux)
                               ? BST_CHECKED
                               : BST_UNCHECKED);
            break;
        case CT_COMBO: SendDlgItemMessageA(dialog, c.id, CB_SETCURSEL, static_cast<WPARAM>(Field<int32_t>(block, c.offset)), 0); break;
        case CT_EASE:
        case CT_EASE_T:
        case CT_EASE_P:
            // Passes the field's address because the value is limited to the slider's range as
            // well, so filling a page can change an ease in the block.
            EFFECTEDITOR_SetupEaseSlider(dialog, c.id, c.aux, EaseDuration(c, block), &Field<int32_t>(block, c.offset));
            break;
        default: break;
        }
    }
}

// While the switch is on, the maximum of every pair is read-only and follows its minimum.
void SetPairsReadOnly(HWND dialog, const PageCtrl* ctrls, int count, bool on)
{
    for (int i = 0; i < count; ++i) {
        const PageCtrl& c = ctrls[i];
        // Radio buttons are left out because their pair is a mask. A colour locks four edits in a
        // row. A read-only edit still accepts text set by code, which is how the maximum keeps
        // following its minimum.
        for (int k = 0; c.pair && c.type != CT_RADIO && k < (c.type == CT_COLOUR ? 4 : 1); ++k) {
            SendDlgItemMessageA(dialog, c.pair + k, EM_SETREADONLY, on ? 1 : 0, 0);
        }
    }
}

// The colour record the picker reads and answers in: R, G, B, A (static: its address is handed
// over as a 32-bit word).
int32_t s_pickRecord[4];

// Alpha goes to the picker but is not written back. The new texts are set while the viewer is not
// busy, so their own notifications carry the colour into the block, and into the partner colour
// when pairing is on.
void PickColour(HWND dialog, int firstEdit)
{
    for (int k = 0; k < 4; ++k) {
        s_pickRecord[k] = ReadInt(dialog, firstEdit + k);
    }
    if (QZL::Application::PickColor(0, static_cast<int>(QZL::AddrOf(s_pickRecord))) < 0) {
        return;  // no picker, or no answer
    }
    for (int k = 0; k < 3; ++k) {
        SetText(dialog, firstEdit + k, "%d", s_pickRecord[k]);
    }
}

// Stores what a control's notification says into the block.
void StoreControl(HWND dialog, const PageCtrl* ctrls, int count, uint8_t* block, int id, int code, EffectViewer* viewer)
{
    for (int i = 0; i < count; ++i) {
        const PageCtrl& c = ctrls[i];
        // Comes before the plain id comparison because the G, B and A edits have no entry of their
        // own. Whichever of the four changed, all four are read and the whole word is rebuilt.
        if (c.type == CT_COLOUR && id >= c.id && id < c.id + 4 && code == EN_CHANGE) {
            int bytes[4];
            bool rewrite[4];
            for (int k = 0; k < 4; ++k) {
                int typed = ReadInt(dialog, c.id + k);
                bytes[k] = std::clamp(typed, 0, 255);
                // Only a number above 255 is replaced in its edit: 300 is stored as 255 and the
                // text becomes 255. Texts within the range are left alone.
                rewrite[k] = typed > 255;
            }
            Field<uint32_t>(block, c.offset) = static_cast<uint32_t>(bytes[3]) << 24 |
                                               static_cast<uint32_t>(bytes[0]) << 16 |
                                               static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]);
            // Keeps the corrected texts from coming back as new changes.
            viewer->SetBusy(true);
            for (int k = 0; k < 4; ++k) {
                if (rewrite[k]) {
                    SetText(dialog, c.id + k, "%d", bytes[k]);
                }
            }
            viewer->SetBusy(false);
            if (c.pair && viewer->GetPairing()) {
                // Copies the edit that changed to the same channel of the partner: with 1183
                // paired to 1187, the G edit 1184 goes to 1188. The busy flag is down again, so
                // that edit's notification stores the maximum.
                SetText(dialog, c.pair + (id - c.id), "%d", bytes[id - c.id]);
            }
            return;
        }
        if (c.id != id) {
            continue;
        }
        if (c.type == CT_RADIO) {
            if (code == BN_CLICKED) {
                uint32_t& flags = Field<uint32_t>(block, c.offset);
                // Clears the group's bits before setting the new value, so the other bits survive:
                // with mask 6, choosing value 4 turns 3 into 5 and bit 0 stays set.
                flags = (flags & ~static_cast<uint32_t>(c.pair)) | static_cast<uint32_t>(c.aux);
            }
            return;
        }
        // The entries used as a maximum have no pair of their own, so the copying ends after one
        // step.
        if (c.pair && code == EN_CHANGE && viewer->GetPairing()) {
            // The maximum gets the same text; its own notification stores it.
            char text[16];
            GetDlgItemTextA(dialog, id, text, sizeof(text));
            SetDlgItemTextA(dialog, c.pair, text);
        }
        if (c.type == CT_FLOAT && code == EN_CHANGE) {
            Field<float>(block, c.offset) = ReadFloat(dialog, id);
        } else if (c.type == CT_INTB && code == EN_CHANGE) {
            Field<int32_t>(block, c.offset) = ReadInt(dialog, id);
            // Sent after the store, so the block already holds the new size when the running
            // effects end.
            TSK_Broadcast(0x100, 0, nullptr);
        } else if (c.type == CT_TEXTURE && code == CBN_SELCHANGE) {
            Field<int32_t>(block, c.offset) =
                COMMONDATA_GetResidentTextureId(static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)));
        } else if (c.type == CT_PAIRING && code == BN_CLICKED) {
            bool on = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
            viewer->SetPairing(on);
            const KindPage& particle = kPages[1];
            // The switch sits on the kind page, but the pairs are on the tabs, so all of them are
            // updated. No value is copied here; a maximum takes over its minimum when that is next
            // edited.
            for (int tab = 0; tab < particle.tabCount; ++tab) {
                SetPairsReadOnly(viewer->GetTabPage(tab), particle.tabs[tab].ctrls, particle.tabs[tab].count, on);
            }
        } else if (c.type == CT_INTF && code == EN_CHANGE) {
            Field<float>(block, c.offset) = static_cast<float>(ReadInt(dialog, id));
        } else if (c.type == CT_CENTRE && code == EN_CHANGE) {
            // A number outside the range is stored limited: 1.5 becomes 1.0 with the slider at 10.
            // Setting the position by message does not send WM_HSCROLL, so this does not come back
            // as a drag.
            float centre = std::clamp(ReadFloat(dialog, id), 0.0f, 1.0f);
            Field<float>(block, c.offset) = centre;
            SendDlgItemMessageA(dialog, c.aux, TBM_SETPOS, 1, static_cast<LPARAM>(centre * 10.0f + 0.5f));
        } else if (c.type == CT_INT && code == EN_CHANGE) {
            Field<int32_t>(block, c.offset) = ReadInt(dialog, id);
        } else if (c.type == CT_CHECK && code == BN_CLICKED) {
            uint32_t& flags = Field<uint32_t>(block, c.offset);
            uint32_t bit = 1u << c.aux;
            flags = IsDlgButtonChecked(dialog, id) == BST_CHECKED ? (flags | bit) : (flags & ~bit);
        } else if (c.type == CT_PICKER && code == STN_CLICKED) {
            PickColour(dialog, c.aux);
        } else if (c.type == CT_COMBO && code == CBN_SELCHANGE) {
            Field<int32_t>(block, c.offset) = static_cast<int32_t>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
        }
        return;
    }
}

// The page pattern shared by every kind's procedure.
INT_PTR PageMessage(int kind, int tab, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Answered before the viewer is looked at, because this message arrives while
    // CreateDialogParamA is still running and the page's handle is not stored yet.
    if (message == WM_INITDIALOG) {
        return 1;
    }
    if (message == WM_ACTIVATE) {
        EFFECTEDITOR_KeepActive(wParam, lParam);
        return 0;
    }
    EffectViewer* viewer = EffectViewer::GetInstance();
    uint8_t* block = SelectedBlock(viewer);
    // The last test keeps a page from writing into a block of another kind, whose bytes at the
    // same offsets mean something else. It stands last because it needs a selected emitter, which
    // a non-null block proves.
    if (!viewer || viewer->IsBusy() || !block || viewer->GetSelected()->id != EffectViewer::EffectOfKind(kind)) {
        return 0;
    }
    const KindPage& kindPage = kPages[kind];
    struct {
        const PageCtrl* ctrls;
        int count;
    } page;
    page.ctrls = PageCtrls(kindPage, tab, &page.count);
    switch (message) {
    case WM_COMMAND:
        StoreControl(dialog, page.ctrls, page.count, block, LOWORD(wParam), HIWORD(wParam), viewer);
        // Needed for the particle alone: its times stand on the same pages as its eases. For the
        // other kinds the times are on the common page, which sends WM_NULL instead.
        if (HIWORD(wParam) == EN_CHANGE && kind == 1) {
            // The particle's eases take their ranges from the times just typed.
            viewer->SetBusy(true);
            for (int i = 0; i < page.count; ++i) {
                const PageCtrl& c = page.ctrls[i];
                if (c.type == CT_EASE_T || c.type == CT_EASE_P) {
                    EFFECTEDITOR_SetupEaseSlider(dialog, c.id, c.aux, EaseDuration(c, block), &Field<int32_t>(block, c.offset));
                }
            }
            viewer->SetBusy(false);
        }
        return 1;
    case WM_NOTIFY:
        // The tab control: the page of the chosen tab is shown, the others hidden.
        if (reinterpret_cast<const NMHDR*>(lParam)->code == TCN_SELCHANGE) {
            // A tab page can hold a tab control of its own, as the Emitter tab does for the
            // shapes.
            const int control = tab == 0 ? kindPage.tabControl : kindPage.tabs[tab - 1].tabControl;
            const int chosen = static_cast<int>(SendDlgItemMessageA(dialog, control, TCM_GETCURSEL, 0, 0));
            for (int i = 0, n = 0; i < kindPage.tabCount; ++i) {
                // Picks the pages directly below this dialog: tab 0 matches parent -1, and tab 2
                // matches parent 1. The counter n runs over these matches alone, so it can be
                // compared with the selected tab's index.
                if (kindPage.tabs[i].parent == tab - 1) {
                    ShowWindow(viewer->GetTabPage(i), n++ == chosen ? SW_SHOW : SW_HIDE);
                }
            }
        }
        return 1;
    case WM_HSCROLL: {
        // The scroll message names the slider by its window handle, so the id has to be fetched to
        // search the table.
        int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        for (int i = 0; i < page.count; ++i) {
            const PageCtrl& c = page.ctrls[i];
            if (c.type == CT_CENTRE && c.aux == id) {
                // The reverse of the filling: position 7 gives 0.7. The edit is then rewritten
                // under the busy flag, so its change is not stored a second time.
                float centre = static_cast<float>(SendDlgItemMessageA(dialog, id, TBM_GETPOS, 0, 0)) / 10.0f;
                Field<float>(block, c.offset) = centre;
                viewer->SetBusy(true);
                SetText(dialog, c.id, "%.2f", centre);
                viewer->SetBusy(false);
            }
            if ((c.type == CT_EASE || c.type == CT_EASE_T || c.type == CT_EASE_P) && c.id == id) {
                int ease = static_cast<int>(SendDlgItemMessageA(dialog, id, TBM_GETPOS, 0, 0));
                Field<int32_t>(block, c.offset) = ease;
                viewer->SetBusy(true);
                ShowEaseLabel(dialog, c.aux, ease);
                viewer->SetBusy(false);
            }
        }
        return 1;
    }
    // Used as a private signal: EFFECTEDITOR_CommonDlgProc sends it with wParam 1 after one of the
    // four times was edited. Other values of wParam change nothing.
    case WM_NULL:
        if (wParam == 1) {
            // Every interpolator of the block runs over the whole time of the effect.
            float duration = static_cast<float>(Duration(block));
            viewer->SetBusy(true);
            for (int i = 0; i < page.count; ++i) {
                const PageCtrl& c = page.ctrls[i];
                if (c.type == CT_EASE) {
                    // The record keeps its duration as a float just before the ease: for the ease
                    // at 140 it is at 136. Raising the life from 20 to 40 in the SHINE defaults
                    // gives 80 here and a slider that reaches 40.
                    Field<float>(block, c.offset - 4) = duration;
                    EFFECTEDITOR_SetupEaseSlider(dialog, c.id, c.aux, duration, &Field<int32_t>(block, c.offset));
                }
            }
            viewer->SetBusy(false);
        }
        return 1;
    default: return 0;
    }
}

// Needs the busy flag raised by the caller. The block has to start with the common head, which
// leaves out the particle kind.
void FillCommonPage(HWND dialog, uint8_t* block)
{
    _EPRGPARAM_T* head = reinterpret_cast<_EPRGPARAM_T*>(block);
    CheckDlgButton(dialog, IDC_COMMON_ZTEST, (head->flags & 1) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_COMMON_ZWRITE, (head->flags & 2) ? BST_CHECKED : BST_UNCHECKED);
    SetText(dialog, IDC_COMMON_DELAY, "%d", head->delay);
    SetText(dialog, IDC_COMMON_FADEIN, "%d", head->fadeIn);
    SetText(dialog, IDC_COMMON_LIFE, "%d", head->life);
    SetText(dialog, IDC_COMMON_FADEOUT, "%d", head->fadeOut);
    SendDlgItemMessageA(dialog, IDC_COMMON_BLEND, CB_SETCURSEL, static_cast<WPARAM>(head->blend), 0);
    SendDlgItemMessageA(dialog, IDC_COMMON_TEXTURE, CB_SETCURSEL,
                        static_cast<WPARAM>(COMMONDATA_GetEffectTextureIndex(head->texId)), 0);
    // Finds the highest band whose base does not exceed the priority. 20 lies above 5 but below
    // 25, so it is shown as MAIN with 15; a priority below 0 stays in the first band.
    int band = 0;
    for (int i = 0; i < 3; ++i) {
        if (kTaskBandBase[i] <= head->taskPri) {
            band = i;
        }
    }
    SendDlgItemMessageA(dialog, IDC_COMMON_TASKBAND, CB_SETCURSEL, static_cast<WPARAM>(band), 0);
    SetText(dialog, IDC_COMMON_TASKPRI, "%d", head->taskPri - kTaskBandBase[band]);
    SetText(dialog, IDC_COMMON_DRAWPRI, "%d", head->drawPri);
    SetText(dialog, IDC_COMMON_DRAWCOUNT, "%d", head->drawCount);
}

}  // namespace

void EFFECTEDITOR_RegisterTemplates()
{
    Build(s_emitterTemplate, IDD_EFFECTEDITOR_EMITTER, "エフェクトエミッター", 0, 0, kEmitterItems,
          static_cast<int>(std::size(kEmitterItems)));
    Build(s_commonTemplate, IDD_EFFECTEDITOR_COMMON, "共通パラメータ", 360, 96, kCommonItems,
          static_cast<int>(std::size(kCommonItems)));
    // Kind 0 means no effect and has no page. Tabs are registered like pages, since they are
    // dialogs created by id as well.
    for (int kind = 1; kind < EFFECTEDITOR_KIND_NUM; ++kind) {
        const KindPage& page = kPages[kind];
        if (page.procedure) {
            BuildPageTemplate(s_pageTemplates[kind][0], page.dialogId, page.title, page.ctrls, page.count,
                              page.tabControl);
        }
        for (int tab = 0; tab < page.tabCount; ++tab) {
            const TabPage& t = page.tabs[tab];
            BuildPageTemplate(s_pageTemplates[kind][1 + tab], t.dialogId, t.title, t.ctrls, t.count, t.tabControl);
        }
    }
}

// Fills a block with the starting values of its kind. Nothing is written for a null block or a
// kind without a parameter size.
void EFFECTEDITOR_Defaults(int kind, void* block)
{
    const int size = EFT_GetParamSize(EffectViewer::EffectOfKind(kind));
    if (!block || size <= 0) {
        return;
    }
    // Fields not named below therefore start at 0.
    memset(block, 0, static_cast<size_t>(size));
    // Returns before the head is copied, because the first bytes of this block have other
    // meanings, such as the flag word at 0.
    if (kind == 1) {
        // The particle block has no common head.
        uint8_t* bytes = static_cast<uint8_t*>(block);
        // Copies the bytes instead of casting the pointer, so neither alignment nor the type of
        // the block matters.
        auto f = [bytes](int offset, float value) { memcpy(bytes + offset, &value, sizeof(value)); };
        auto i = [bytes](int offset, int32_t value) { memcpy(bytes + offset, &value, sizeof(value)); };
        i(4, 128), i(8, 1), i(12, 1), i(16, 16), i(28, 1), i(36, 60), i(40, 4), i(44, 1);
        i(48, COMMONDATA_GetResidentTextureId(21));
        i(60, 32), i(64, 32), i(72, 4), i(76, 4), i(84, 15), i(88, 2), i(96, 3), f(108, 1.0f);
        i(152, 60), i(208, 60), i(220, 30), i(224, 30), i(228, 30), i(232, 30);
        // Sets all bits of the six colours from 236 to 256, which is opaque white for minimum and
        // maximum alike.
        for (int colour = 236; colour <= 256; colour += 4) {
            i(colour, -1);
        }
        i(260, -4), f(264, 0.1f), f(268, 0.1f), f(272, 0.005f), f(276, 0.005f), i(280, -5);
        // Minimum and maximum are equal in each pair, so a new particle effect has no random
        // spread in these values. The same six go to the group at 296 and the one at 324.
        const float sizes[6] = {0.2f, 0.2f, 0.1f, 0.1f, 0.03f, 0.03f};
        for (int k = 0; k < 6; ++k) {
            f(296 + 4 * k, sizes[k]);
            f(324 + 4 * k, sizes[k]);
        }
        i(320, -5), i(348, -5);
        EPAR_SetEmitterDraw(true);
        return;
    }
    // Heads: flags, blend, texId, delay, fadeIn, life, fadeOut, taskPri, drawPri, drawFlags, drawCount.
    static const _EPRGPARAM_T kHeads[EFFECTEDITOR_KIND_NUM] = {
        {},
        {},
        {0, 1, 0, 0, 20, 20, 20, 20, 128, 1, 1},   // SHINE
        {0, 1, 0, 0, 20, 20, 20, 20, 128, 1, 1},   // CIRCLE
        {0, 1, 0, 0, 20, 20, 20, 20, 128, 1, 1},   // SPIRAL
        {0, 1, 0, 0, 0, 0, 0, 20, 128, 1, 1},      // ELECT
        {0, 0, 1, 0, 0, 40, 20, 20, 128, 1, 1},    // RIPPLE
        {0, 0, 1, 0, 60, 10, 60, 20, 128, 1, 1},   // BLUR
        {0, 0, 1, 0, 60, 10, 60, 20, 128, 1, 1},   // MIRAGE
    };
    // The kind is used as an index without a further test here, so it has to lie within the table.
    // The head covers the start of the block; the code below sets what follows it.
    memcpy(block, &kHeads[kind], sizeof(_EPRGPARAM_T));
    uint8_t* bytes = static_cast<uint8_t*>(block);
    auto f = [bytes](int offset, float value) { memcpy(bytes + offset, &value, sizeof(value)); };
    auto i = [bytes](int offset, uint32_t value) { memcpy(bytes + offset, &value, sizeof(value)); };
    switch (kind) {
    case 3:  // CIRCLE: radii, height, spin and scales over records at 108, 136, 164, 192, 220, 248
        f(120, 2.0f), f(144, 1.0f), f(148, 2.0f), f(228, 1.0f), f(232, 1.0f), f(256, 1.0f), f(260, 1.0f);
        // The records are 28 bytes apart, with the duration at +20 and the ease at +24: record 108
        // has them at 128 and 132, as in kCirclePage1. 60 is the sum of the times in the head
        // above.
        for (int record : {108, 136, 164, 192, 220, 248}) {
            f(record + 20, 60.0f);
        }
        // Alpha is the top byte, so the middle colour is opaque white and the two others are fully
        // transparent white.
        i(276, 0x00FFFFFFu), i(280, 0xFFFFFFFFu), i(284, 0x00FFFFFFu);
        f(316, 0.5f), f(328, 1.0f), f(332, 1.0f), f(336, 1.0f), i(340, 16);
        break;
    case 4:  // SPIRAL (generator): radius, tip width and end width over records at 124, 164, 192
        i(48, 16), i(52, 1), f(132, 0.6f), f(136, 0.8f), f(156, 12.0f), f(200, 0.2f), f(204, 0.2f);
        for (int record : {124, 164, 192}) {
            f(record + 20, 60.0f);
        }
        i(220, 0x00FFFFFFu), i(224, 0x00FFFFFFu), i(228, 0xFFFFFFFFu), i(232, 0x00FFFFFFu);
        f(244, 1.0f), f(248, 1.0f), i(260, 30), i(264, 10), i(268, 1);
        f(284, 360.0f), f(288, 360.0f), f(292, 360.0f);
        break;
    case 5:  // ELECT
        i(48, 16), i(52, 1), i(56, 2), i(60, 4), i(72, 2), i(76, 4), i(80, 8), i(84, 12);
        f(148, 360.0f), f(152, 3.0f), f(156, 0.5f), f(160, 45.0f);
        f(164, 0.05f), f(168, 0.1f), f(172, 0.05f), f(176, 0.1f);
        i(180, 0x00FFFFFFu), i(184, 0xFFFFFFFFu), f(196, 1.0f), f(200, 1.0f);
        break;
    case 6:  // RIPPLE: amplitude over the record at 124, frequency over the one at 152
        // The value 2 sets bit 1 of the flag word, which is the check box 1282. The two durations
        // below, at 144 and 172, equal the head's 0 + 0 + 40 + 20.
        i(44, 2), f(108, 1.0f), f(112, 1.0f), i(116, 0xFFFFFFFFu), i(120, 0xFFFFFFFFu);
        f(136, 0.3f), f(144, 60.0f), f(160, 70.0f), f(164, 70.0f), f(172, 60.0f), f(180, -0.05f);
        break;
    case 7:  // BLUR
        i(48, 0xE0FFFFFFu), f(52, 1.02f), f(56, 1.02f), f(60, 1.02f), f(64, 1.02f);
        break;
    case 8:  // MIRAGE
        f(52, 9.0f), f(56, 9.0f), f(68, 1.0f), f(72, 1.5f), f(84, 45.0f), f(88, 45.0f), i(96, 0xF0FFF6ECu);
        break;
    default: break;
    }
    // This kind is set through its structure instead of offsets, after the switch has passed over
    // it. Its duration of 60 again equals the times in the head.
    if (kind == 2) {
        _EPRGSHINEPARAM_T* shine = static_cast<_EPRGSHINEPARAM_T*>(block);
        shine->radiusStart = shine->radiusEnd = 1.0f;
        shine->scaleH.from = shine->scaleH.to = 1.0f;
        shine->scaleV.from = shine->scaleV.to = 1.0f;
        shine->scaleH.duration = shine->scaleV.duration = 60.0f;
        shine->innerColour = 0xFFFFFFFFu;
        shine->outerColour = 0x00FFFFFFu;
        shine->magH = shine->magV = 1.0f;
    }
}

// Gives an empty string for a kind outside the table, so the result can be printed without a test.
const char* EFFECTEDITOR_KindName(int kind)
{
    return kind >= 0 && kind < EFFECTEDITOR_KIND_NUM ? kKindNames[kind] : "";
}

void EFFECTEDITOR_PrintHeader(int kind)
{
    // Kind 0 is left out because its header in kPages is null.
    if (kind > 0 && kind < EFFECTEDITOR_KIND_NUM) {
        QZL::DebugFont::PrintColor(0xFFA0FFA0, "%s", kPages[kind].header);
    }
}

void EFFECTEDITOR_SetClearColour(uint32_t colour)
{
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->setClearColor(colour);
    }
}

void EFFECTEDITOR_KeepActive(WPARAM wParam, LPARAM lParam)
{
    QZL::Application* application = QZL::Application::GetInstance();
    if (!application) {
        return;
    }
    if (LOWORD(wParam) != WA_INACTIVE) {
        // When a window loses activation, lParam is the window that gains it. If that one belongs
        // to the main window, the focus is just moving between the tool's dialogs and the program
        // stays active.
        application->SetActive(true);
    } else if (GetParent(reinterpret_cast<HWND>(lParam)) != QZL::Application::GetMainWindow()) {
        application->SetActive(false);
    }
}

void EFFECTEDITOR_SetupEaseSlider(HWND dialog, int sliderId, int labelId, float duration, int32_t* ease)
{
    // The slider reaches up to half the duration, so 60 gives 30, and a duration of 0 or less
    // gives 10. The stored ease is limited with it: shortening the time to 20 turns an ease of 25
    // into 10.
    int maximum = duration > 0.0f ? static_cast<int>(duration / 2.0f) : 10;
    *ease = std::clamp(*ease, -6, std::max(-6, maximum));
    SendDlgItemMessageA(dialog, sliderId, TBM_SETRANGE, 1, MAKELPARAM(-6, maximum));
    SendDlgItemMessageA(dialog, sliderId, TBM_SETPOS, 1, *ease);
    ShowEaseLabel(dialog, labelId, *ease);
}

// Gives false without changing anything when the kind has no page or no block is selected.
bool EFFECTEDITOR_FillPage(EffectViewer* viewer, int kind)
{
    uint8_t* block = SelectedBlock(viewer);
    if (kind <= 0 || kind >= EFFECTEDITOR_KIND_NUM || !kPages[kind].procedure || !block) {
        return false;
    }
    const KindPage& page = kPages[kind];
    // Creates whatever dialogs are missing before they are filled. The particle kind goes without
    // the common page because its block has no common head.
    viewer->ShowCommonPage(page.dialogId, page.procedure, kind != 1);
    // The former state is put back at the end, so a caller that raised the flag itself still has
    // it raised afterwards.
    bool busy = viewer->IsBusy();
    viewer->SetBusy(true);
    if (viewer->GetCommonPage()) {
        FillCommonPage(viewer->GetCommonPage(), block);
    }
    FillControls(viewer->GetPage(), page.ctrls, page.count, block);
    for (int tab = 0; tab < page.tabCount; ++tab) {
        FillControls(viewer->GetTabPage(tab), page.tabs[tab].ctrls, page.tabs[tab].count, block);
        SetPairsReadOnly(viewer->GetTabPage(tab), page.tabs[tab].ctrls, page.tabs[tab].count, viewer->GetPairing());
    }
    if (kind == 1) {
        // The switch belongs to the viewer and not to the block, so FillControls passes over it
        // and it is set here.
        CheckDlgButton(viewer->GetPage(), 1215, viewer->GetPairing() ? BST_CHECKED : BST_UNCHECKED);
    }
    viewer->SetBusy(busy);
    return true;
}

// Creates the dialogs that do not exist yet and leaves the others where they are, so it can be
// called each time a page is filled.
void EffectViewer::ShowCommonPage(int dialogId, DLGPROC procedure, bool withCommon)
{
    RECT screen = {};
    if (QZL::Application* application = QZL::Application::GetInstance()) {
        application->GetMainWindowRect(&screen);
    }
    const int width = screen.right - screen.left;
    int commonHeight = 0;
    if (withCommon) {
        if (!mCommonPage) {
            mCommonPage = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_EFFECTEDITOR_COMMON), QZL::Application::GetMainWindow(),
                                             EFFECTEDITOR_CommonDlgProc, 0);
            RECT r;
            GetWindowRect(mCommonPage, &r);
            SetWindowPos(mCommonPage, nullptr, r.left - width, r.top - 96, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            // The names go in once, when the page is created; later fills just move the selection.
            FillCombo(mCommonPage, IDC_COMMON_BLEND, kBlends, static_cast<int>(std::size(kBlends)));
            FillCombo(mCommonPage, IDC_COMMON_TEXTURE, kTextures, static_cast<int>(std::size(kTextures)));
            FillCombo(mCommonPage, IDC_COMMON_TASKBAND, kTaskBands, static_cast<int>(std::size(kTaskBands)));
        }
        RECT r;
        GetWindowRect(mCommonPage, &r);
        // Measured even when the page already existed, because the kind page is placed directly
        // below it. Without a common page the height stays 0.
        commonHeight = r.bottom - r.top;
    }
    if (!mPage) {
        mPage = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(dialogId), QZL::Application::GetMainWindow(), procedure, 0);
        RECT r;
        GetWindowRect(mPage, &r);
        SetWindowPos(mPage, nullptr, r.left - width, r.top - 96 + commonHeight, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        const KindPage& page = kPages[KindOfEffect(mSelected ? mSelected->id : -1)];
        FillCombos(mPage, page.ctrls, page.count);
        // Tab pages sit in their tab control's display area; the first tab of each is shown.
        for (int tab = 0; tab < page.tabCount && tab < EFFECTEDITOR_TAB_MAX; ++tab) {
            const TabPage& t = page.tabs[tab];
            // A shape page hangs on the Emitter tab's window, which an earlier pass of this loop
            // has created.
            HWND parent = t.parent < 0 ? mPage : mTabPages[t.parent];
            const int control = t.parent < 0 ? page.tabControl : page.tabs[t.parent].tabControl;
            RECT area = {};
            GetWindowRect(GetDlgItem(parent, control), &area);
            // With wParam 0 this message shrinks the control's window rectangle to the area below
            // its tabs. The rectangle is in screen coordinates, and the page is placed at its top
            // left corner.
            SendDlgItemMessageA(parent, control, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&area));
            // The number of tabs before the insertion is the index of the new one. Index 0 is
            // therefore the first tab of its control, and its page is the one shown.
            const int index = static_cast<int>(SendDlgItemMessageA(parent, control, TCM_GETITEMCOUNT, 0, 0));
            // The cast is needed because the same structure also serves for reading a title; an
            // insertion just reads the text.
            TCITEMA item = {TCIF_TEXT, const_cast<char*>(t.title), 0, 0};
            SendDlgItemMessageA(parent, control, TCM_INSERTITEMA, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(&item));
            mTabPages[tab] = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(t.dialogId), parent, t.procedure, 0);
            SetWindowPos(mTabPages[tab], nullptr, area.left, area.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            ShowWindow(mTabPages[tab], index == 0 ? SW_SHOW : SW_HIDE);
            FillCombos(mTabPages[tab], t.ctrls, t.count);
        }
    }
    FillEmitterControls();
}

// Follows the selected emitter. Dialogs belong to one kind, so a change of kind destroys them
// before EFFECTEDITOR_FillPage creates new ones; within a kind the existing ones are refilled.
void EffectViewer::ShowPage()
{
    int kind = mSelected ? KindOfEffect(mSelected->id) : 0;
    if (kind != mKind) {
        DestroyPages();
        mKind = kind;
    }
    if (kind == 0) {
        FillEmitterControls();
        return;
    }
    EFFECTEDITOR_FillPage(this, kind);
}

void EffectViewer::ShowKind(int kind)
{
    if (kind == 0) {
        DestroyPages();
        mKind = 0;
        return;
    }
    if (kind != mKind) {
        DestroyPages();
    }
    mKind = kind;
    // Raised so that control changes caused by the new selection are not stored into a block.
    mBusy = true;
    SelectEmitter(-1);
    mBusy = false;
    ShowPage();
}

INT_PTR EFFECTEDITOR_CommonDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        return 1;
    }
    if (message == WM_ACTIVATE) {
        EFFECTEDITOR_KeepActive(wParam, lParam);
        return 0;
    }
    EffectViewer* viewer = EffectViewer::GetInstance();
    uint8_t* block = SelectedBlock(viewer);
    // Without a selected block there is nowhere to store a value, and while the viewer is busy the
    // change comes from the code that fills the page.
    if (!viewer || viewer->IsBusy() || !block || message != WM_COMMAND) {
        return 0;
    }
    _EPRGPARAM_T* head = reinterpret_cast<_EPRGPARAM_T*>(block);
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (code == BN_CLICKED && (id == IDC_COMMON_ZTEST || id == IDC_COMMON_ZWRITE)) {
        uint32_t bit = id == IDC_COMMON_ZTEST ? 1u : 2u;
        head->flags = IsDlgButtonChecked(dialog, id) == BST_CHECKED ? (head->flags | bit) : (head->flags & ~bit);
    } else if (code == EN_CHANGE && id >= IDC_COMMON_DELAY && id <= IDC_COMMON_FADEOUT) {
        // Listed in the order of the control ids, which the index on the next line depends on.
        int32_t* times[] = {&head->delay, &head->fadeIn, &head->life, &head->fadeOut};
        *times[id - IDC_COMMON_DELAY] = ReadInt(dialog, id);
        // Has the kind page adapt its interpolators and ease sliders to the new total time.
        // SendMessageA returns when that is done.
        SendMessageA(viewer->GetPage(), WM_NULL, 1, 0);
    } else if (code == CBN_SELCHANGE && id == IDC_COMMON_BLEND) {
        head->blend = static_cast<int32_t>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
    } else if (code == CBN_SELCHANGE && id == IDC_COMMON_TEXTURE) {
        head->texId = COMMONDATA_GetResidentTextureId(static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)));
    } else if ((code == CBN_SELCHANGE && id == IDC_COMMON_TASKBAND) || (code == EN_CHANGE && id == IDC_COMMON_TASKPRI)) {
        int band = static_cast<int>(SendDlgItemMessageA(dialog, IDC_COMMON_TASKBAND, CB_GETCURSEL, 0, 0));
        // Either control rebuilds the priority from both. MAIN with 22 gives 5 + 22 = 27, which
        // the next fill shows as POST with 2. With no band selected the combo box answers -1, and
        // the limit turns that into the first band.
        head->taskPri = kTaskBandBase[std::clamp(band, 0, 2)] + ReadInt(dialog, IDC_COMMON_TASKPRI);
    } else if (code == EN_CHANGE && id == IDC_COMMON_DRAWPRI) {
        head->drawPri = ReadInt(dialog, id);
    } else if (code == EN_CHANGE && id == IDC_COMMON_DRAWCOUNT) {
        head->drawCount = ReadInt(dialog, id);
    }
    return 1;
}

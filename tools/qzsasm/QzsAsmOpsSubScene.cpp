// Group 24: the sub-scene environment of the title, adventure and extra scenes.
#include "QzsAsm.h"

#include "QZSCmd/Id/QZSCmdGroup.h"
#include "QZSCmd/Id/QZSCmdId_SubScene.h"

namespace qzsasm {

// The rows have the same four fields as the other operation tables: script name, group constant,
// command constant and operand string. The two backgrounds each take a pair of rows, one to set
// and one to register, and the sound group likewise has one to choose it and one to load it. A
// row's group and command constants have to be changed together, as the command constants belong
// to this group's own header. The null name ends the table, so additions go above it.
const OpInfo kOpsSubScene[] = {
    {"scene.done", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_DONE, ""},
    {"scene.takesel", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_TAKE_SELECTION, ""},
    {"scene.setsel", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_SET_SELECTION, "1"},
    {"scene.signal", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_SET_SIGNAL, "1"},
    {"scene.loaded", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_IS_LOADED, ""},
    {"scene.load", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_LOAD, "TT"},
    {"scene.release", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_RELEASE, "TT"},
    {"scene.texreg", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_REGISTER_TEXTURE, "T"},
    {"scene.texunload", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_UNLOAD_TEXTURE, "T"},
    {"scene.floor", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_GET_FLOOR, ""},
    {"scene.setfloor", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_SET_FLOOR, "1"},
    {"scene.bg1", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_SET_BACKGROUND1, "TT"},
    {"scene.bg1reg", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_REGISTER_BACKGROUND1, ""},
    {"scene.bg2", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_SET_BACKGROUND2, "TT"},
    {"scene.bg2reg", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_REGISTER_BACKGROUND2, ""},
    {"scene.sndgroup", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_SET_SOUND_GROUP, "1"},
    {"scene.sndload", QZSCMD_GROUP_SUBSCENE, QZSCMD_SUBSCENE_LOAD_SOUND_GROUP, ""},
    {nullptr, 0, 0, nullptr},
};

}  // namespace qzsasm

/*
 * Binds script command group numbers to the functions that run them and gives the finished array
 * to the script machine. Nothing is looked up by name: a handler's position in the array is its
 * group number, so the array and the group enum have to agree.
 */
#include "QZSCmd/QZSCmd.h"

#include "QZSCmd/QZSCmd_Action.h"
#include "QZSCmd/QZSCmd_Basic.h"
#include "QZSCmd/QZSCmd_Camera.h"
#include "QZSCmd/QZSCmd_Chr.h"
#include "QZSCmd/QZSCmd_EftReq.h"
#include "QZSCmd/QZSCmd_Game.h"
#include "QZSCmd/QZSCmd_Model.h"
#include "QZSCmd/QZSCmd_Shot.h"
#include "QZSCmd/QZSCmd_Sound.h"
#include "QZSCmd/QZSCmd_Stage.h"
#include "QZSCmd/QZSCmd_SubScene.h"
#include "QZSCmd/QZSCmd_UI.h"

// Order is the contract here: slot 22 must hold the handler of QZSCMD_GROUP_ACTION, and swapping
// two lines would run the wrong group's code.
QZSCmdFunc QZSCmd_Table[QZS_CMD_GROUP_NUM] = {
    QZSCmd_QZS1,    // 0
    QZSCmd_QZS2,    // 1
    QZSCmd_QZS3,    // 2
    QZSCmd_TSK,     // 3
    QZSCmd_REG,     // 4
    QZSCmd_I,       // 5
    QZSCmd_IC,      // 6
    QZSCmd_IS,      // 7
    QZSCmd_String,  // 8
    QZSCmd_F,       // 9
    QZSCmd_P,       // 10
    QZSCmd_V,       // 11
    QZSCmd_M,       // 12
    QZSCmd_Pad,     // 13
    QZSCmd_Camera,  // 14
    QZSCmd_Model,   // 15
    QZSCmd_Motion,  // 16
    QZSCmd_Sound,      // 17
    QZSCmd_SoundCtrl,  // 18
    QZSCmd_SoundPrm,   // 19
    QZSCmd_Game,    // 20
    QZSCmd_Config,  // 21
    QZSCmd_Action,  // 22
    QZSCmd_Stage,   // 23
    QZSCmd_SubScene,  // 24
    QZSCmd_Chr,     // 25
    QZSCmd_ChrAct,  // 26
    QZSCmd_ChrMove, // 27
    QZSCmd_ChrCol,  // 28
    QZSCmd_ChrStatus, // 29
    QZSCmd_ChrModel, // 30
    QZSCmd_Shot,    // 31
    QZSCmd_EftReq,  // 32
    QZSCmd_UI,      // 33
    QZSCmd_UITsr,   // 34
    QZSCmd_UIRgba,  // 35
};

void QZSCmd_Init()
{
    QZS_SetCmdTable(QZSCmd_Table);
}

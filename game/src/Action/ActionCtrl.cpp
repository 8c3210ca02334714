#include "Action/ActionCtrl.h"

#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"

// Least body: the state the frame creates and destroys; the battle scene fills it in.
ActionCtrl* ActionCtrl::mpInstance = nullptr;

ActionCtrl* ActionCtrl::Create()
{
    return new (QZL::Memory::AREA_TYPE_APP) ActionCtrl();
}

void ActionCtrl::Destroy()
{
    if (mpInstance) {
        delete mpInstance;
    }
}

ActionCtrl::ActionCtrl() : mFlags(0)
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
}

ActionCtrl::~ActionCtrl()
{
    mpInstance = nullptr;
}

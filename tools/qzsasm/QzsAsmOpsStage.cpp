// Group 23: the stage and its objects.
#include "QzsAsm.h"

namespace qzsasm {

const OpInfo kOpsStage[] = {
    {nullptr, 0, 0, nullptr},
};

}  // namespace qzsasm

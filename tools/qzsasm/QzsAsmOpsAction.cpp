// Group 22: the battle scene's state, demos, generators and score.
#include "QzsAsm.h"

namespace qzsasm {

const OpInfo kOpsAction[] = {
    {nullptr, 0, 0, nullptr},
};

}  // namespace qzsasm

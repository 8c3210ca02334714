// Group 24: the sub-scene environment of the title, adventure and extra scenes.
#include "QzsAsm.h"

namespace qzsasm {

const OpInfo kOpsSubScene[] = {
    {nullptr, 0, 0, nullptr},
};

}  // namespace qzsasm

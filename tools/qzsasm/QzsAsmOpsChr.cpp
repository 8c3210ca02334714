// Groups 25-30: characters, their actions, movement, collision, status and models.
#include "QzsAsm.h"

namespace qzsasm {

const OpInfo kOpsChr[] = {
    {nullptr, 0, 0, nullptr},
};

}  // namespace qzsasm

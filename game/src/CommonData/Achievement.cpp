#include "CommonData/Achievement.h"

// Least body: the achievements arrive with the game flow.
void ACHIEVEMENT_ResetNotice() {}

void ACHIEVEMENT_UpdateNotice() {}

// Achievements and their on-screen notice.
#pragma once

void ACHIEVEMENT_ResetNotice();
void ACHIEVEMENT_UpdateNotice();

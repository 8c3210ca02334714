#include "Action/ChrAction.h"

#include "Action/Chr/Chr.h"
#include "CommonData/Achievement.h"

namespace {

const float kEps = 0.0001f;

void CountDown(float* t, float step)
{
    if (*t > kEps) {
        *t -= step;
        if (*t < 0.0f) *t = 0.0f;
    }
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

void CHR_UpdateHitTimers(_CHR_T* chr)
{
    const float s = chr->timeScale;
    _CHRHIT_T& h = chr->hit;
    for (float& t : chr->timers) {
        t -= s;
        if (t < 0.0f) t = 0.0f;
    }
    h.mpIdleTime += s;
    h.attackIdleTime += s;
    h.noHitTime += s;
    h.guardIdleTime += s;
    CountDown(&h.invulTime, s);
    CountDown(&h.armourTimer, s);
    CountDown(&h.armourBlockTimer, s);
    CountDown(&h.specialLockTimer, s);
    if (chr->actionFlags & CHR_ACT_REEL) {
        h.reelTime = Clamp(h.reelTime + s, 0.0f, 999999.0f);
        if (chr->actionFlags & CHR_ACT_AIR) {
            h.juggleTime = Clamp(h.juggleTime + s, 0.0f, 999999.0f);
            if (h.juggleTime > 420.0f && !CHR_IsPlayer(chr)) ACHIEVEMENT_Unlock(21);
        }
    } else {
        h.reelTime = 0.0f;
        h.juggleTime = 0.0f;
    }
    h.justLockTime = Clamp(h.justLockTime - s, 0.0f, 999999.0f);
    h.armourBreakStun = Clamp(h.armourBreakStun - s, 0.0f, 999999.0f);
    if (h.comboTimer > kEps) {
        h.comboTimer -= s;
        if (h.comboTimer < kEps) {
            h.comboTimer = 0.0f;
            h.comboDamage = 0.0f;
            h.comboCount = 0;
            h.bounceHitCount = 0;
        }
    }
}

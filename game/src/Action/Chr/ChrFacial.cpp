/*
 * Plays facial animations made of timed events that pose the jaw bone and swap the eye and mouth
 * textures. CHRFACIAL_Play picks the animation; CHRFACIAL_Step applies it at the stored time and
 * then advances that time, while CHRFACIAL_SetTime shows a given frame and leaves the stored time
 * alone. Both go through ApplyEvent for the jaw and ApplyTextures for the textures. Blinking has
 * its own timer, which CHRFACIAL_UpdateBlink advances and ApplyTextures reads. CHRFACIAL_Init must
 * set up the state before the first use.
 */
#include "Action/Chr/ChrFacial.h"

#include <cstdio>
#include <cstring>

#include "Action/Chr/Chr.h"
#include "Core/QZLPath.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLSkelton.h"
#include "IO/QZLFileManager.h"
#include "Utility/QZLNumFunction.h"

namespace {

// The events lie directly behind the header in the file. CHRFACIAL_CheckAnm has checked that the
// size covers them.
const _CHRFACIALEVENT_T* Events(const _CHRFACIALANM_T* image)
{
    return reinterpret_cast<const _CHRFACIALEVENT_T*>(image + 1);
}

// The loaded file at path when it passes its size check; a short one is reported.
const void* LoadChecked(const char* path, bool (*check)(const void*, uint32_t))
{
    using QZL::IO::FileManager;
    const QZL::Path p(path);
    const uint8_t* data = FileManager::GetInstance() ? FileManager::GetAdressByName(p) : nullptr;
    // A missing file or file manager gives null without a message.
    if (!data) {
        return nullptr;
    }
    if (!check(data, FileManager::GetSizeByName(p))) {
        QZL::Logger::Print("CHRFACIAL_Load: WARNING ファイルサイズが不正 (%s)\n", path);
        return nullptr;
    }
    return data;
}

// Index of the next event after i whose pose byte is not 255, or -1.
int32_t NextPose(const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* ev, int32_t i)
{
    for (int32_t j = i + 1; j < image->count; ++j) {
        // Events with pose 255 are skipped because they carry textures only; ApplyTextures still
        // reads them.
        if (ev[j].pose != CHRFACIAL_POSE_NONE) return j;
    }
    return -1;
}

// A t of 0 gives p and 1 gives q: from 10 to 20 at t = 0.25 the result is 10 - 0.25 * (10 - 20) =
// 12.5.
void Lerp(_CHRBASEPOSE_T* out, const _CHRBASEPOSE_T& p, const _CHRBASEPOSE_T& q, float t)
{
    for (int i = 0; i < 3; ++i) {
        out->rot[i] = p.rot[i] - t * (p.rot[i] - q.rot[i]);
        out->trans[i] = p.trans[i] - t * (p.trans[i] - q.trans[i]);
    }
}

// Applies the pose part of event i at a frame; stepping moves the index on.
void ApplyEvent(_CHR_T* chr, const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* ev, int32_t i, float frame,
                bool stepping)
{
    // Also covers an animation without events, where index 0 already equals the count.
    if (i < 0 || i >= image->count) {
        return;
    }
    const _CHRFACIALEVENT_T& e = ev[i];
    const int32_t next = NextPose(image, ev, i);
    const bool reached = next >= 0 && frame >= static_cast<float>(ev[next].frame);
    QZL::Model* model = chr->pModel.Get();
    if (e.pose == CHRFACIAL_POSE_AUTO_END || e.pose == CHRFACIAL_POSE_AUTO_START) {
        // In an automatic mouth event the mouth byte is the number of the auto mouth file, not a
        // texture.
        const _CHRAUTOMOUTH_T* amo = CHRFACIAL_LoadAutoMouth(chr->kind, e.mouth);
        if (amo) {
            const _CHRBASEPOSE_T* closed = CHRFACIAL_LoadBasePose(chr->kind, amo->closedPose);
            // The end event holds the closed mouth; the start event below keeps moving between the
            // closed and open poses.
            if (e.pose == CHRFACIAL_POSE_AUTO_END) {
                CHRFACIAL_SetEyeMouthTex(chr, -1, amo->tex[0]);
                CHRFACIAL_SetJawPose(model, closed);
            } else {
                int32_t index = 0;
                float blend = 0.0f;
                CHRFACIAL_AutoMouthPhase(static_cast<int32_t>(frame) - e.frame, amo->count, amo->interval, &index,
                                         &blend);
                CHRFACIAL_SetEyeMouthTex(chr, -1, amo->tex[index]);
                const _CHRBASEPOSE_T* open = CHRFACIAL_LoadBasePose(chr->kind, amo->openPose);
                if (closed && open) {
                    _CHRBASEPOSE_T pose = *closed;
                    Lerp(&pose, *closed, *open, blend);
                    CHRFACIAL_SetJawPose(model, &pose);
                }
            }
        }
        // The index moves on even when the auto mouth file did not load, so the animation does not
        // stick at this event.
        if (stepping && reached) chr->facial.eventIndex = next;
        return;
    }
    if (e.pose == CHRFACIAL_POSE_NONE) {
        // Reached when the first event is texture-only, as playback starts at index 0. The jaw is
        // left alone until the first pose event comes due.
        if (stepping && reached) chr->facial.eventIndex = next;
        return;
    }
    const _CHRBASEPOSE_T* p = CHRFACIAL_LoadBasePose(chr->kind, e.pose);
    if (!p) {
        return;
    }
    // The last pose has nothing to blend towards and is held.
    if (next < 0) {
        CHRFACIAL_SetJawPose(model, p);
        return;
    }
    _CHRBASEPOSE_T zero{};
    // Automatic mouth events use reserved pose values with no pose file behind them, so the blend
    // runs towards an all-zero pose instead.
    const uint8_t qPose = ev[next].pose;
    const _CHRBASEPOSE_T* q = (qPose == CHRFACIAL_POSE_AUTO_END || qPose == CHRFACIAL_POSE_AUTO_START)
                                  ? &zero
                                  : CHRFACIAL_LoadBasePose(chr->kind, qPose);
    if (!q) {
        return;
    }
    // With events at frames 10 and 20, frame 15 gives t = 5 / 10 = 0.5.
    const float span = static_cast<float>(ev[next].frame - e.frame);
    // Two pose events on one frame: the second pose at once.
    float t = span > 0.0f ? (frame - static_cast<float>(e.frame)) / span : 1.0f;
    // At the next event's frame its pose is shown in full and the index moves on, so the following
    // step blends from there.
    if (t >= 1.0f) {
        t = 1.0f;
        if (stepping) chr->facial.eventIndex = next;
    }
    // A frame before the current event, as when the first event starts later than frame 0, shows
    // that event's pose unblended.
    if (t < 0.0f) t = 0.0f;
    _CHRBASEPOSE_T pose = *p;
    Lerp(&pose, *p, *q, t);
    CHRFACIAL_SetJawPose(model, &pose);
}

void ApplyTextures(_CHR_T* chr, const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* ev, float frame)
{
    int32_t eye = -1;
    int32_t mouth = -1;
    // The scan starts from the first event on each call, so it is right after a jump in time too.
    // It stops at the first event past the frame, which requires events sorted by frame. The
    // latest id wins, and -1 means no change.
    for (int32_t i = 0; i < image->count && static_cast<float>(ev[i].frame) <= frame; ++i) {
        if (ev[i].eye >= 0) eye = ev[i].eye;
        if (ev[i].mouth >= 0) {
            const bool autoMouth = ev[i].pose == CHRFACIAL_POSE_AUTO_END || ev[i].pose == CHRFACIAL_POSE_AUTO_START;
            // ApplyEvent has already set the automatic mouth texture; -1 keeps it from being
            // overwritten here.
            mouth = autoMouth ? -1 : ev[i].mouth;
        }
    }
    if (!(chr->statusFlags & CHR_ST_NO_BLINK) && !(chr->controlFlags & CHR_CTL_NO_BLINK) && (image->flags & 0x1)) {
        // Frames since the blink came due. With an interval of 100, timer values 100 to 105 give d
        // = 0 to 5: two frames of blink1, two of blink2 and two of blink1 again. After that the
        // event's own eye texture returns.
        const int32_t d = static_cast<int32_t>(chr->facial.blinkTimer) - chr->facial.blinkInterval;
        const _CHREYEINFO_T* info = CHRFACIAL_LoadEyeInfo(chr->kind);
        // Only an eye event's texture blinks; eye ids outside the table skip the lookup.
        if (d >= 0 && d <= 5 && info && eye >= 0 && eye < 64 && (info->type[eye] == 1 || info->type[eye] == 2)) {
            static const bool kSecond[6] = {false, false, true, true, false, false};
            const int8_t blink = kSecond[d] ? info->blink2[eye] : info->blink1[eye];
            // A negative blink id means there is no such texture, so the eye stays as it is.
            if (blink >= 0) eye = blink;
        }
    }
    CHRFACIAL_SetEyeMouthTex(chr, eye, mouth);
}

void SetNodeTex(_CHR_T* chr, const char* node, const char* what, int32_t id)
{
    QZL::Model* model = chr->pModel.Get();
    if (!model) {
        return;
    }
    // Id 0 stands for no replacement texture and needs no file.
    if (id == 0) {
        model->SetNodeTexture(node, nullptr);
        return;
    }
    const char* name = CHR_GetKindName(chr->kind);
    char file[128];
    char texture[64];
    snprintf(file, sizeof(file), "data/models/%s/%s_%s%02d.dds", name, name, what, id);
    snprintf(texture, sizeof(texture), "%s_%s%02d.dds", name, what, id);
    // If the file does not exist, the node keeps the texture it has.
    if (QZL::IO::FileManager::GetInstance() && QZL::IO::FileManager::IsExist(QZL::Path(file))) {
        model->SetNodeTexture(node, texture);
    }
}

}  // namespace

// ---- Files ----

bool CHRFACIAL_CheckAnm(const void* data, uint32_t size)
{
    if (!data || size < sizeof(_CHRFACIALANM_T)) {
        return false;
    }
    _CHRFACIALANM_T head;
    // Copying the header out avoids reading its fields through a pointer that may not be aligned.
    memcpy(&head, data, sizeof(head));
    // The events take 6 bytes apiece, so a count of 10 needs 60 bytes after the header. The
    // product is formed in 64 bits so that a huge count cannot wrap round and pass.
    return head.count >= 0 && static_cast<uint64_t>(head.count) * 6 <= size - sizeof(head);
}

bool CHRFACIAL_CheckBasePose(const void* data, uint32_t size)
{
    return data && size >= sizeof(_CHRBASEPOSE_T);
}

bool CHRFACIAL_CheckAutoMouth(const void* data, uint32_t size)
{
    return data && size >= sizeof(_CHRAUTOMOUTH_T);
}

bool CHRFACIAL_CheckEyeInfo(const void* data, uint32_t size)
{
    return data && size >= sizeof(_CHREYEINFO_T);
}

// Id 3 becomes "_anm03.fan". The pointer leads into the file manager's data and is not a copy, so
// callers must not free it.
const _CHRFACIALANM_T* CHRFACIAL_LoadAnm(int32_t kind, int32_t id)
{
    const char* n = CHR_GetKindName(kind);
    char path[160];
    snprintf(path, sizeof(path), "data/models/%s/facial/%s_anm%02d.fan", n, n, id);
    return static_cast<const _CHRFACIALANM_T*>(LoadChecked(path, CHRFACIAL_CheckAnm));
}

// The jaw code calls this for each pose it applies; nothing is cached here, and the file is looked
// up by name again.
const _CHRBASEPOSE_T* CHRFACIAL_LoadBasePose(int32_t kind, int32_t id)
{
    const char* n = CHR_GetKindName(kind);
    char path[160];
    snprintf(path, sizeof(path), "data/models/%s/facial/%s_pose%02d.bpo", n, n, id);
    return static_cast<const _CHRBASEPOSE_T*>(LoadChecked(path, CHRFACIAL_CheckBasePose));
}

const _CHRAUTOMOUTH_T* CHRFACIAL_LoadAutoMouth(int32_t kind, int32_t id)
{
    const char* n = CHR_GetKindName(kind);
    char path[160];
    snprintf(path, sizeof(path), "data/models/%s/facial/%s_auto%02d.amo", n, n, id);
    return static_cast<const _CHRAUTOMOUTH_T*>(LoadChecked(path, CHRFACIAL_CheckAutoMouth));
}

const _CHREYEINFO_T* CHRFACIAL_LoadEyeInfo(int32_t kind)
{
    const char* n = CHR_GetKindName(kind);
    char path[160];
    snprintf(path, sizeof(path), "data/models/%s/facial/%s_eyeinfo.eyi", n, n);
    return static_cast<const _CHREYEINFO_T*>(LoadChecked(path, CHRFACIAL_CheckEyeInfo));
}

void CHRFACIAL_LoadKind(int32_t) {}
void CHRFACIAL_ReleaseKind(int32_t) {}

// ---- Playback ----

void CHRFACIAL_Reset(_CHR_T* chr)
{
    _CHRFACIALSTATE_T& f = chr->facial;
    // With no current id, the next Play loads its file even if it asks for the same animation as
    // before.
    f.anmId = -1;
    f.time = 0.0f;
    f.eventIndex = 0;
    f.blinkTimer = 0.0f;
    f.blinkInterval = NUM_RandInt(60, 180);
    f.startAction = -1;
    // Clearing the remembered ids makes the next eye and mouth textures be set again, even if they
    // are the same.
    f.eyeTex = -1;
    f.mouthTex = -1;
}

void CHRFACIAL_Init(_CHR_T* chr)
{
    CHRFACIAL_Reset(chr);
    chr->facial.editor[0] = chr->facial.editor[1] = chr->facial.editor[2] = 0;
    chr->facial.pFacialAnm = nullptr;
}

// Starts an animation from frame 0. A negative id is ignored and leaves the current one running;
// the id already playing is rewound without being loaded again.
void CHRFACIAL_Play(_CHR_T* chr, int32_t id)
{
    if (id < 0) {
        return;
    }
    _CHRFACIALSTATE_T& f = chr->facial;
    if (id != f.anmId) {
        f.pFacialAnm = reinterpret_cast<const uint8_t*>(CHRFACIAL_LoadAnm(chr->kind, id));
        f.anmId = id;
    }
    f.time = 0.0f;
    f.eventIndex = 0;
    f.startAction = chr->action;
}

// A passed image or event list takes the place of the stored animation. Returns true while the
// last event is not yet behind the new time: with the last event at frame 30 and a timeScale of 1,
// the step that moves the time to 31 returns false.
bool CHRFACIAL_Step(_CHR_T* chr, const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* events)
{
    if (!image) image = reinterpret_cast<const _CHRFACIALANM_T*>(chr->facial.pFacialAnm.Get());
    if (!image) {
        return false;
    }
    if (!events) events = Events(image);
    _CHRFACIALSTATE_T& f = chr->facial;
    // The time advances after the drawing, so the first step after Play shows frame 0.
    ApplyEvent(chr, image, events, f.eventIndex, f.time, true);
    ApplyTextures(chr, image, events, f.time);
    f.time += chr->timeScale;
    return image->count > 0 && events[image->count - 1].frame >= static_cast<int32_t>(f.time);
}

void CHRFACIAL_SetTime(_CHR_T* chr, float frame, const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* events)
{
    if (!image) image = reinterpret_cast<const _CHRFACIALANM_T*>(chr->facial.pFacialAnm.Get());
    // Pooled characters are left untouched.
    if ((chr->statusFlags & CHR_ST_POOLED) || !image) {
        return;
    }
    if (!events) events = Events(image);
    // Finds the last pose event at or before the frame. Without one, index 0 is used and
    // ApplyEvent handles a frame that comes too early.
    int32_t current = 0;
    for (int32_t i = 0; i < image->count && static_cast<float>(events[i].frame) <= frame; ++i) {
        if (events[i].pose != CHRFACIAL_POSE_NONE) current = i;
    }
    chr->facial.eventIndex = current;
    ApplyEvent(chr, image, events, current, frame, false);
    ApplyTextures(chr, image, events, frame);
}

void CHRFACIAL_UpdateBlink(_CHR_T* chr)
{
    _CHRFACIALSTATE_T& f = chr->facial;
    f.blinkTimer += chr->timeScale;
    // The extra 6 leaves room for the six blink frames in ApplyTextures before a new random
    // interval starts.
    if (static_cast<int32_t>(f.blinkTimer) >= f.blinkInterval + 6) {
        f.blinkTimer = 0.0f;
        f.blinkInterval = NUM_RandInt(60, 180);
    }
}

void CHRFACIAL_SetEyeMouthTex(_CHR_T* chr, int32_t eye, int32_t mouth)
{
    _CHRFACIALSTATE_T& f = chr->facial;
    // A negative id means no change, and an id already shown is skipped, which saves the file
    // check and the texture change on most frames of a held face.
    if (eye >= 0 && eye != f.eyeTex) {
        SetNodeTex(chr, "me", "eye", eye);
        f.eyeTex = eye;
    }
    if (mouth >= 0 && mouth != f.mouthTex) {
        SetNodeTex(chr, "kuchi", "mouth", mouth);
        f.mouthTex = mouth;
    }
}

// Does nothing on a null model, pose or skeleton, so callers can hand over the result of a failed
// load directly.
void CHRFACIAL_SetJawPose(QZL::Model* model, const _CHRBASEPOSE_T* pose)
{
    if (!model || !pose || !model->GetSkelton()) {
        return;
    }
    QZL::SkeltonBone* bone = model->GetSkelton()->FindBone("ago");
    if (!bone) {
        return;
    }
    bone->SetTranslation(D3DXVECTOR3(pose->trans[0], pose->trans[1], pose->trans[2]));
    bone->SetAngles(D3DXVECTOR3(pose->rot[0], pose->rot[1], pose->rot[2]));
}

// Turns e, the frames since the start event, into a texture index and a jaw blend from 0 to 1.
// With e at 0 or less, or a texture count outside 2 to 4, both stay 0.
void CHRFACIAL_AutoMouthPhase(int32_t e, int32_t n, int32_t interval, int32_t* index, float* blend)
{
    *index = 0;
    *blend = 0.0f;
    if (e <= 0) {
        return;
    }
    if (n < 2 || n > 4) {
        QZL::Logger::Warning("CHRFACIAL_SetAnm: WARNING 自動口パク テクスチャ設定数が不正");
        return;
    }
    // The interval comes from the file: the phase is worked out in 64 bits, where n * g fits.
    const int64_t g = interval <= 0 ? 1 : interval;  // an interval of 0 or less counts as 1
    const int64_t f = e - 1;
    int64_t k;
    int64_t h;
    // Two or three textures swing up and back. With n = 3 and g = 2, h is 5: k runs 1 to 5, then 4
    // down to 0, and starts again. The index k / g goes 0, 1, 1, 2, 2 on the way up, and the blend
    // is k / 5.
    if (n <= 3) {
        h = n * g - 1;
        k = (f / h) % 2 ? n * g - f % h - 2 : f % h + 1;
    } else {
        // Four textures rise once from 1 to 4g - 1. After that k swings between g and 4g - 1, so
        // index 0 does not come back and the mouth does not close fully until the end event.
        h = 4 * g - 1;
        if (e > h) {
            const int64_t l = 3 * g - 1;
            k = ((f / l) % 2 ? 3 * g - f % l - 2 : f % l + 1) + g;
        } else {
            k = e;
        }
    }
    *blend = h > 0 ? static_cast<float>(k) / static_cast<float>(h) : 0.0f;
    const int64_t index64 = k / g;
    *index = index64 > n - 1 ? n - 1 : index64 < 0 ? 0 : static_cast<int32_t>(index64);
}

// Needs an exact frame match and returns the first event if several share the frame. The index
// output is optional and is left unchanged when nothing matches.
const _CHRFACIALEVENT_T* CHRFACIAL_FindEvent(const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* events,
                                             int32_t frame, int32_t* index)
{
    if (!image) {
        return nullptr;
    }
    if (!events) events = Events(image);
    for (int32_t i = 0; i < image->count; ++i) {
        if (events[i].frame == frame) {
            if (index) *index = i;
            return &events[i];
        }
    }
    return nullptr;
}

// Finds the other end of an automatic mouth section: the nearest start before an end event, or the
// nearest end after a start event. Returns null if there is none.
const _CHRFACIALEVENT_T* CHRFACIAL_GetPairAutoMouth(const _CHRFACIALANM_T* image, const _CHRFACIALEVENT_T* event)
{
    int32_t i = -1;
    // The event is matched by its frame, not by its address, so a copy works too. If several
    // events share that frame, the first one decides.
    if (!image || !event || !CHRFACIAL_FindEvent(image, nullptr, event->frame, &i)) {
        QZL::Logger::Print("CHRFACIAL_GetPairAutoMouth: WARNING アニメ内に存在しないイベントを渡した\n");
        return nullptr;
    }
    const _CHRFACIALEVENT_T* ev = Events(image);
    if (ev[i].pose == CHRFACIAL_POSE_AUTO_END) {
        for (int32_t j = i - 1; j >= 0; --j) {
            if (ev[j].pose == CHRFACIAL_POSE_AUTO_START) return &ev[j];
        }
        return nullptr;
    }
    if (ev[i].pose == CHRFACIAL_POSE_AUTO_START) {
        for (int32_t j = i + 1; j < image->count; ++j) {
            if (ev[j].pose == CHRFACIAL_POSE_AUTO_END) return &ev[j];
        }
        return nullptr;
    }
    QZL::Logger::Print("CHRFACIAL_GetPairAutoMouth: WARNING 自動口パクでないイベントを渡した\n");
    return nullptr;
}

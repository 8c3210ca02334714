// Weapon trails.
#include "Effect/Program/EPRGZan.h"

#include <cmath>
#include <cstring>

#include "Debug/QZLLogger.h"
#include "Effect/QZLEffectUtil.h"
#include "Graphics/QZLGraphics.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Draws trails behind moving points in two forms: ZANBBD, a ribbon around one track that is turned
// to the camera, and ZANPLU, a surface stretched between neighbouring tracks. The request
// functions size the history and start the tracks, and both motions feed StepTrack, which ages the
// points and adds new ones at index 0. The draw functions then read those points, limited by
// EPRGZAN_VisibleLength while the trail is still growing. The two kinds have separate pools but
// share the helpers, so a change to StepTrack or SetupSizes affects both.
_EPRGZANBBD_T s_bbdPool[EPRGZAN_POOL_NUM];
_EPRGZANPLU_T s_pluPool[EPRGZAN_POOL_NUM];

// Indexed by flag bit in EPRGZANBBD_GetFlagName, which repeats the length 13; the order has to
// follow the bits.
const char* const kBbdFlagNames[13] = {"BMOVE",    "FFADE",    "BFADE",     "HEAD",      "MOON",
                                       "SMOKE",    "FADESTOP", "FADEFIX",   "FADEMOVE",  "MOVEWAY",
                                       "MOVEMTX_X", "MOVEMTX_Y", "MOVEMTX_Z"};

// What the head does in a frame: take its place from the root, keep its last place, or go on by
// the displacement passed in as coast.
enum HeadMode { HEAD_FOLLOW, HEAD_STAY, HEAD_COAST };

// A move counts as set once one component passes 0.0001 either way. Both request functions then
// switch drifting on, whatever the block's flags say.
bool MoveIsSet(const D3DXVECTOR3& move)
{
    return std::fabs(move.x) > 0.0001f || std::fabs(move.y) > 0.0001f || std::fabs(move.z) > 0.0001f;
}

// Sizes from the block, held inside the slot: at least one point per frame, at most the
// ring's 128 points.
void SetupSizes(int32_t segments, int32_t subdiv, int32_t* outSubdiv, int32_t* outLast)
{
    *outSubdiv = subdiv < 1 ? 1 : subdiv;
    // Multiplied in 64 bits, so large inputs reach the cap instead of overflowing. The result is
    // the last index, not the count: 10 segments with subdiv 4 give 40 points and last = 39. Zero
    // or negative segments give 0.
    int64_t total = static_cast<int64_t>(segments) * *outSubdiv;
    if (total > EPRGZAN_POINT_MAX) {
        total = EPRGZAN_POINT_MAX;
    }
    *outLast = total > 1 ? static_cast<int32_t>(total - 1) : 0;
}

// Puts the whole history and the three remembered head positions on the starting point, so the
// trail grows out of it rather than out of the zeroed slot.
void StartTrack(EPRGZAN_TRACK_T* track, const MTXROOT_T* root, const D3DXVECTOR3& offset, int last)
{
    MTXROOT_Copy(&track->root, root);
    track->offset = offset;
    D3DXMATRIX m;
    // Gives the matrix a defined value before the lookup, whose result is not checked here.
    MTX_Identity(&m);
    MTXROOT_GetMatrix(&m, &track->root);
    VEC3_Transform(&track->p, &m, &offset);
    track->p1 = track->p;
    track->p2 = track->p;
    for (int i = 0; i <= last; ++i) {
        track->point[i] = track->p;
    }
}

// One frame of one track: ring advance (unless frozen), head, new points.
void StepTrack(EPRGZAN_TRACK_T* t, int last, int subdiv, bool advance, bool drift, bool way, int axis,
               const D3DXVECTOR3& move, HeadMode headMode, const D3DXVECTOR3& coast, D3DXVECTOR3* lastMove,
               int frameCount)
{
    D3DXMATRIX m;
    // An unresolved root is no error: a following head just stays where it was for this frame.
    const bool resolved = MTXROOT_GetMatrix(&m, &t->root);
    D3DXVECTOR3* pt = t->point;
    // Kept before the points shift, as the head's displacement is measured against it at the end.
    const D3DXVECTOR3 old0 = pt[0];
    if (advance) {
        if (!drift) {
            // Shifts by one place subdiv times, making room for the new points: with subdiv 4 the
            // old point 0 ends up at index 4. The inner loop runs from the old end so that no
            // point is overwritten before it has been copied.
            for (int s = 0; s < subdiv; ++s) {
                for (int i = last; i >= 1; --i) {
                    pt[i] = pt[i - 1];
                }
            }
        } else {
            // Stays zero if an axis is asked for but the root is unresolved, so the points do not
            // drift in that frame.
            D3DXVECTOR3 axisDir(0.0f, 0.0f, 0.0f);
            if (axis >= 0 && resolved) {
                D3DXVECTOR3 row;
                MTX_GetRowVec(&row, &m, axis);
                // Normalised so that a scaled root does not change the drift speed.
                VEC3_Normalize(&axisDir, &row);
            }
            for (int i = 1; i <= last; ++i) {
                D3DXVECTOR3 delta = move;
                // The axis takes precedence over the way mode, and with neither the move applies
                // as it stands in world space.
                if (axis >= 0) {
                    VEC3_Mul(&delta, &move, &axisDir);
                } else if (way) {
                    D3DXVECTOR3 dir;
                    // Points run in rising order here, so the newer neighbour has already drifted
                    // in this frame when the direction is taken from it.
                    VEC3_DirectionTo(&dir, &pt[i - 1], &pt[i]);
                    VEC3_Mul(&delta, &move, &dir);
                }
                pt[i] += delta;
            }
            for (int s = 0; s < subdiv; ++s) {
                for (int i = last; i >= 1; --i) {
                    // Drifting trails are not shifted; a point moves halfway to its newer
                    // neighbour instead, once per subdivision. Neighbours at 0 and 4 give 2. This
                    // also smooths the trail, even when the move is zero.
                    pt[i] = (pt[i] + pt[i - 1]) * 0.5f;
                }
            }
        }
    }
    // p, p1 and p2 are the current and the two previous head positions, the control points for the
    // curve below. They move on only when the head does, so a head that stays keeps giving the
    // same points.
    if (headMode == HEAD_COAST) {
        t->p2 = t->p1;
        t->p1 = t->p;
        t->p += coast;
    } else if (headMode == HEAD_FOLLOW && resolved) {
        t->p2 = t->p1;
        t->p1 = t->p;
        VEC3_Transform(&t->p, &m, &t->offset);
    }
    if (subdiv == 1) {
        pt[0] = t->p;
    } else {
        // New points are taken along the curve at j / subdiv: 0, 0.25, 0.5 and 0.75 for subdiv 4.
        // The test against last protects a history shorter than one frame's worth of points.
        for (int j = 0; j < subdiv && j <= last; ++j) {
            VEC3_BSpline(&pt[j], &t->p, &t->p1, &t->p2, static_cast<float>(j) / static_cast<float>(subdiv));
        }
    }
    if (lastMove) {
        *lastMove = pt[0] - old0;
    }
    // In the first frame the history is pulled onto the new head, in case the root has moved since
    // the request.
    if (frameCount < 2) {
        for (int i = 1; i <= last; ++i) {
            pt[i] = pt[0];
        }
    }
}

void MotionBbd(_EPRG_T* head)
{
    _EPRGZANBBD_T* prog = reinterpret_cast<_EPRGZANBBD_T*>(head);
    // No track exists if the block's root was not valid at the request.
    if (prog->trackCount < 1) {
        return;
    }
    const uint32_t f = prog->zbFlags;
    const bool fading = head->phase == EPRG_PHASE_FADEOUT;
    HeadMode mode = HEAD_FOLLOW;
    // FADEMOVE decides the head's behaviour before FADESTOP and FADEFIX. FADEFIX also stops the
    // history from advancing, in the StepTrack call below, whereas FADESTOP lets the tail run up
    // to the resting head.
    if (fading && (f & EPRGZANBBD_FLAG_FADEMOVE)) {
        mode = HEAD_COAST;
    } else if (fading && (f & (EPRGZANBBD_FLAG_FADESTOP | EPRGZANBBD_FLAG_FADEFIX))) {
        mode = HEAD_STAY;
    }
    int axis = -1;
    // If several axis flags are set, Z wins over Y and Y over X; -1 stands for no axis.
    if (f & EPRGZANBBD_FLAG_MOVEMTX_Z) {
        axis = 2;
    } else if (f & EPRGZANBBD_FLAG_MOVEMTX_Y) {
        axis = 1;
    } else if (f & EPRGZANBBD_FLAG_MOVEMTX_X) {
        axis = 0;
    }
    // Copied, because StepTrack takes coast by reference and writes prog->lastMove in the same
    // call.
    const D3DXVECTOR3 coast = prog->lastMove;
    StepTrack(&prog->track, prog->last, prog->subdiv, !(fading && (f & EPRGZANBBD_FLAG_FADEFIX)),
              (f & EPRGZANBBD_FLAG_BMOVE) != 0, (f & EPRGZANBBD_FLAG_MOVEWAY) != 0, axis, prog->move, mode, coast,
              &prog->lastMove, head->frameCount);
}

// Steps the tracks with the same settings. This kind has no coasting, so the displacement passed
// in is zero and none is read back.
void MotionPlu(_EPRG_T* head)
{
    _EPRGZANPLU_T* prog = reinterpret_cast<_EPRGZANPLU_T*>(head);
    const uint32_t f = prog->zpFlags;
    const bool fading = head->phase == EPRG_PHASE_FADEOUT;
    // FADEFIX leaves the tracks untouched while fading, so the whole surface stands still and just
    // its alpha changes.
    if (fading && (f & EPRGZANPLU_FLAG_FADEFIX)) {
        return;
    }
    const HeadMode mode = fading && (f & EPRGZANPLU_FLAG_FADESTOP) ? HEAD_STAY : HEAD_FOLLOW;
    const D3DXVECTOR3 none(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < prog->trackCount; ++k) {
        StepTrack(&prog->tracks[k], prog->last, prog->subdiv, true, (f & EPRGZANPLU_FLAG_MOVE) != 0,
                  (f & EPRGZANPLU_FLAG_MOVEWAY) != 0, -1, prog->move, mode, none, nullptr, head->frameCount);
    }
}

// Crescent factor of point i of n: 0 at both ends, 1 in the middle (integer halves).
float Crescent(int i, int n)
{
    const int half = n / 2;
    // With n below 2 there is no middle, and the divisions below would be by zero.
    if (half <= 0) {
        return 0.0f;
    }
    // With n = 8, i = 2 gives 0.5, i = 4 gives 1 and i = 8 gives 0.
    if (i < half) {
        return static_cast<float>(i) / static_cast<float>(half);
    }
    return 1.0f - static_cast<float>(i - (n + 1) / 2) / static_cast<float>(half);
}

template <typename Vertex>
void Put(Vertex* v, const D3DXVECTOR3& p, uint32_t colour)
{
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    v->colour = colour;
}

}  // namespace

// Index of the oldest point worth drawing. Until frameCount reaches segments it grows by subdiv
// per frame: with 10 segments, subdiv 4 and last 39, frame 3 gives 8 and frame 10 gives 39. The
// clamps cover a capped history at the top and frame 0, where the product is negative, at the
// bottom.
int EPRGZAN_VisibleLength(const _EPRG_T* head, int segments, int subdiv, int last)
{
    int n = head->frameCount < segments ? (head->frameCount - 1) * subdiv : last;
    if (n > last) {
        n = last;
    }
    return n < 0 ? 0 : n;
}

// ---- ZANBBD ----

_EPRGZANBBD_T* EPRGZANBBD_Req(const _EPRGZANBBDPARAM_T* param)
{
    _EPRGZANBBD_T* prog =
        reinterpret_cast<_EPRGZANBBD_T*>(EPRG_FindFree(s_bbdPool, EPRGZAN_POOL_NUM, sizeof(_EPRGZANBBD_T)));
    if (!prog) {
        QZL::Logger::Print("EPRGZANBBD_Req: WARNING 空きが無い\n");
        return nullptr;
    }
    memset(prog, 0, sizeof(*prog));
    EPRG_InitHead(&prog->head, &param->head, EFT_ID_ZANBBD);
    prog->zbFlags = param->zbFlags;
    prog->segments = param->segments;
    SetupSizes(param->segments, param->subdiv, &prog->subdiv, &prog->last);
    prog->headWidth = param->headWidth;
    prog->tailWidth = param->tailWidth;
    prog->innerColour = param->innerColour;
    prog->outerColour = param->outerColour;
    // A move switches BMOVE on by itself. The flag set in the block without a move is kept as well
    // and gives the smoothing of StepTrack without drift.
    if (MoveIsSet(param->move)) {
        prog->zbFlags |= EPRGZANBBD_FLAG_BMOVE;
        prog->move = param->move;
    }
    // Without a valid root the program still starts and runs, but with no track its motion and
    // draw have nothing to work on.
    if (MTXROOT_IsValid(&param->root)) {
        StartTrack(&prog->track, &param->root, param->offset, prog->last);
        prog->track.colour = param->innerColour;
        prog->trackCount = 1;
    }
    return EPRG_Link(&prog->head, EPRGZANBBD_Task) ? prog : nullptr;
}

int32_t EPRGZANBBD_Task(TSK_T* task, uint32_t message)
{
    return EPRG_TaskCommon(reinterpret_cast<_EPRG_T*>(task), message, MotionBbd, EPRGZANBBD_Draw, 0);
}

void EPRGZANBBD_Draw(void* user)
{
    _EPRGZANBBD_T* prog = static_cast<_EPRGZANBBD_T*>(user);
    EPRG_DrawBegin(&prog->head);
    const int last = prog->last;
    const int n = EPRGZAN_VisibleLength(&prog->head, prog->segments, prog->subdiv, last);
    // Under two segments nothing is shown. EPRG_DrawBegin has already run, so this exit has to
    // call EPRG_DrawEnd too.
    if (prog->trackCount < 1 || n <= 1) {
        EPRG_DrawEnd(&prog->head);
        return;
    }
    const uint32_t f = prog->zbFlags;
    const bool screen = prog->head.param.texId == 1;
    const float alpha = prog->head.alpha;
    const float hw = prog->headWidth;
    const float tw = prog->tailWidth;
    const D3DXVECTOR3* pt = prog->track.point;
    D3DXVECTOR3 c;
    EFT_GetCameraDirection(&c);

    // A strip for each side of the track, both starting from its middle line. They are kept apart
    // because the colour runs from inner in the middle to outer at both edges.
    EFT_VTX_CT sides[2][(EPRGZAN_POINT_MAX + 1) * 2];
    for (int i = 0; i <= n; ++i) {
        const float fi = static_cast<float>(i);
        float w;
        if (i == 0) {
            w = (f & EPRGZANBBD_FLAG_MOON) ? 0.0f : hw;
        } else {
            // Measured against last, not n, so a point's width depends on its place in the full
            // trail and a young trail does not narrow early. With widths 4 and 0 and last 8, point
            // 4 is 2 wide.
            w = hw - (fi / static_cast<float>(last)) * (hw - tw);
            if (f & EPRGZANBBD_FLAG_MOON) {
                w *= Crescent(i, last);
            }
        }
        // Point 0 has no newer neighbour and borrows the first segment. Both cases take newer
        // minus older, so the sides do not swap between pairs 0 and 1.
        const D3DXVECTOR3 d = i == 0 ? pt[0] - pt[1] : pt[i - 1] - pt[i];
        D3DXVECTOR3 cross;
        // Perpendicular to both the trail and the camera direction, which makes the ribbon face
        // the viewer.
        VEC3_Cross(&cross, &d, &c);
        D3DXVECTOR3 s;
        VEC3_Normalize(&s, &cross);
        s *= w;
        float a = alpha;
        // FFADE takes precedence at the head. BFADE divides by n, unlike the width, so the visible
        // end is fully transparent even while the trail is still growing.
        if (i == 0 && (f & EPRGZANBBD_FLAG_FFADE)) {
            a = 0.0f;
        } else if (f & EPRGZANBBD_FLAG_BFADE) {
            a = (1.0f - fi / static_cast<float>(n)) * alpha;
        }
        const uint32_t inner = NUM_ArgbScaleAlpha(prog->innerColour, a);
        const uint32_t outer = NUM_ArgbScaleAlpha(prog->outerColour, a);
        for (int side = 0; side < 2; ++side) {
            const D3DXVECTOR3 edge = side == 0 ? pt[i] + s : pt[i] - s;
            EFT_VTX_CT* v0 = &sides[side][i * 2];
            EFT_VTX_CT* v1 = &sides[side][i * 2 + 1];
            Put(v0, pt[i], inner);
            Put(v1, edge, outer);
            if (screen) {
                EFT_ScreenUV(&v0->u, &v0->v, &pt[i]);
                EFT_ScreenUV(&v1->u, &v1->v, &edge);
            }
        }
    }
    // The cap: a half disc in front of the head, in a frame that faces the camera.
    const bool cap = (f & EPRGZANBBD_FLAG_HEAD) != 0;
    EFT_VTX_CT fan[10];
    if (cap) {
        D3DXMATRIX frame;
        MTX_Identity(&frame);
        D3DXVECTOR3 x;
        // Points backwards along the trail, so the front of the head is on the negative x side of
        // this frame.
        VEC3_DirectionTo(&x, &pt[0], &pt[1]);
        D3DXVECTOR3 yCross;
        VEC3_Cross(&yCross, &x, &c);
        D3DXVECTOR3 y;
        VEC3_Normalize(&y, &yCross);
        MTX_SetRow(&frame, 0, &x);
        MTX_SetRow(&frame, 1, &y);
        MTX_SetRow(&frame, 2, &c);
        MTX_SetRow(&frame, 3, &pt[0]);
        Put(&fan[0], pt[0], NUM_ArgbScaleAlpha(prog->innerColour, alpha));
        if (screen) {
            EFT_ScreenUV(&fan[0].u, &fan[0].v, &pt[0]);
        }
        const uint32_t outer = NUM_ArgbScaleAlpha(prog->outerColour, alpha);
        for (int k = 0; k < 9; ++k) {
            // Runs from -90 to -270 degrees, where the cosine is zero or negative, so the points
            // stay in front. The ends lie at -hw and +hw across the trail, and k = 4 is the tip at
            // (-hw, 0). Nine points and the centre make 8 triangles.
            const float theta = -90.0f - 22.5f * static_cast<float>(k);
            const D3DXVECTOR3 local(NUM_Cos(theta) * hw, NUM_Sin(theta) * hw, 0.0f);
            D3DXVECTOR3 p;
            VEC3_Transform(&p, &frame, &local);
            Put(&fan[k + 1], p, outer);
            if (screen) {
                EFT_ScreenUV(&fan[k + 1].u, &fan[k + 1].v, &p);
            }
        }
    }
    const int vertices = (n + 1) * 2;
    const int times = prog->head.param.drawCount;
    // texId 1 is the one textured case here; other ids are drawn in vertex colours.
    if (screen) {
        EPRG_SetTexture(&prog->head);
        GLDX_SetFVF(EFT_FVF_CT);
        for (int side = 0; side < 2; ++side) {
            EFT_DrawUP(D3DPT_TRIANGLESTRIP, vertices - 2, sides[side], sizeof(EFT_VTX_CT), times);
        }
        if (cap) {
            EFT_DrawUP(D3DPT_TRIANGLEFAN, 8, fan, sizeof(EFT_VTX_CT), times);
        }
    } else {
        GLDX_SetTexture(0, nullptr);
        GLDX_SetFVF(EFT_FVF_C);
        EFT_VTX_C flat[(EPRGZAN_POINT_MAX + 1) * 2];
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < vertices; ++i) {
                const EFT_VTX_CT& v = sides[side][i];
                flat[i] = {v.x, v.y, v.z, v.colour};
            }
            EFT_DrawUP(D3DPT_TRIANGLESTRIP, vertices - 2, flat, sizeof(EFT_VTX_C), times);
        }
        if (cap) {
            for (int i = 0; i < 10; ++i) {
                // Reuses the strip buffer, which the draw calls above have finished with.
                flat[i] = {fan[i].x, fan[i].y, fan[i].z, fan[i].colour};
            }
            EFT_DrawUP(D3DPT_TRIANGLEFAN, 8, flat, sizeof(EFT_VTX_C), times);
        }
    }
    EPRG_DrawEnd(&prog->head);
}

void EPRGZANBBD_ClearPool()
{
    EFT_ClearPool(s_bbdPool, EPRGZAN_POOL_NUM, sizeof(_EPRGZANBBD_T));
}

const char* EPRGZANBBD_GetFlagName(int bit)
{
    return bit >= 0 && bit < 13 ? kBbdFlagNames[bit] : EFT_GetNumberName(bit);
}

// ---- ZANPLU ----

_EPRGZANPLU_T* EPRGZANPLU_Req(const _EPRGZANPLUPARAM_T* param)
{
    _EPRGZANPLU_T* prog =
        reinterpret_cast<_EPRGZANPLU_T*>(EPRG_FindFree(s_pluPool, EPRGZAN_POOL_NUM, sizeof(_EPRGZANPLU_T)));
    if (!prog) {
        QZL::Logger::Print("EPRGZANPLU_Req: WARNING 空きが無い\n");
        return nullptr;
    }
    memset(prog, 0, sizeof(*prog));
    EPRG_InitHead(&prog->head, &param->head, EFT_ID_ZANPLU);
    prog->zpFlags = param->zpFlags;
    prog->segments = param->segments;
    SetupSizes(param->segments, param->subdiv, &prog->subdiv, &prog->last);
    prog->pinch = param->pinch;
    prog->uScale = param->uScale;
    prog->vScale = param->vScale;
    if (MoveIsSet(param->move)) {
        prog->zpFlags |= EPRGZANPLU_FLAG_MOVE;
        prog->move = param->move;
    }
    for (int k = 0; k < EPRGZANPLU_TRACK_MAX; ++k) {
        // Unused roots are skipped and the rest close up: if roots 0 and 2 are valid they become
        // tracks 0 and 1 and are joined by a surface. Offset and colour are still read at the
        // original index k.
        if (!MTXROOT_IsValid(&param->roots[k])) {
            continue;
        }
        EPRGZAN_TRACK_T* track = &prog->tracks[prog->trackCount++];
        StartTrack(track, &param->roots[k], param->offsets[k], prog->last);
        track->colour = param->colours[k];
    }
    return EPRG_Link(&prog->head, EPRGZANPLU_Task) ? prog : nullptr;
}

int32_t EPRGZANPLU_Task(TSK_T* task, uint32_t message)
{
    return EPRG_TaskCommon(reinterpret_cast<_EPRG_T*>(task), message, MotionPlu, EPRGZANPLU_Draw, 0);
}

void EPRGZANPLU_Draw(void* user)
{
    _EPRGZANPLU_T* prog = static_cast<_EPRGZANPLU_T*>(user);
    EPRG_DrawBegin(&prog->head);
    const int texId = prog->head.param.texId;
    const int n = EPRGZAN_VisibleLength(&prog->head, prog->segments, prog->subdiv, prog->last);
    // Untextured surfaces need at least two segments, textured ones one. In either case n is at
    // least 1 afterwards, which the divisions by n below rely on.
    if (n <= (texId == 0 ? 1 : 0)) {
        EPRG_DrawEnd(&prog->head);
        return;
    }
    const uint32_t f = prog->zpFlags;
    const float alpha = prog->head.alpha;
    const bool moon = (f & EPRGZANPLU_FLAG_MOON) != 0;
    // Weight that pulls the head pair towards track 0: with MOON it closes fully onto that track's
    // head, otherwise it stays in place.
    const float h = moon ? 1.0f : 0.0f;
    const EPRGZAN_TRACK_T* t0 = &prog->tracks[0];
    const int times = prog->head.param.drawCount;
    if (texId == 0) {
        GLDX_SetTexture(0, nullptr);
        GLDX_SetFVF(EFT_FVF_C);
    } else {
        EPRG_SetTexture(&prog->head);
        GLDX_SetFVF(EFT_FVF_CT);
    }
    float distance = 0.0f;  // D: summed over the pairs drawn in this frame
    // One strip per pair of neighbouring tracks, so a single track draws nothing.
    for (int k = 0; k + 1 < prog->trackCount; ++k) {
        const EPRGZAN_TRACK_T* ta = &prog->tracks[k];
        const EPRGZAN_TRACK_T* tb = &prog->tracks[k + 1];
        // Two neighbours whose colours both have zero alpha leave a gap in the surface. The width
        // of that gap is not added to distance.
        if ((ta->colour >> 24) == 0 && (tb->colour >> 24) == 0) {
            continue;
        }
        const float da = distance;
        const float db = distance + VEC3_Distance(&ta->point[0], &tb->point[0]);
        // Room for the head pair plus points 0 to n.
        EFT_VTX_CT strip[(EPRGZAN_POINT_MAX + 2) * 2];
        int count = 0;
        const float headAlpha = (f & EPRGZANPLU_FLAG_FFADE) ? 0.0f : alpha;
        D3DXVECTOR3 a;
        D3DXVECTOR3 b;
        // Uses the real head position p, since with subdiv above 1 point[0] comes from the curve
        // in StepTrack and need not lie on it.
        VEC3_Lerp(&a, &ta->p, &t0->p, h);
        VEC3_Lerp(&b, &tb->p, &t0->p, h);
        Put(&strip[count], a, NUM_ArgbScaleAlpha(ta->colour, headAlpha));
        strip[count].u = 0.0f;
        strip[count].v = 0.0f;
        ++count;
        Put(&strip[count], b, NUM_ArgbScaleAlpha(tb->colour, headAlpha));
        strip[count].u = 0.0f;
        strip[count].v = 1.0f;
        ++count;
        float length = 0.0f;
        for (int i = 0; i <= n; ++i) {
            // Drops a pair when both tracks rest between this point and the next, which would give
            // triangles without area. Point n is kept regardless, so the strip has an end.
            if (i < n && VEC3_Equal(&ta->point[i], &ta->point[i + 1]) && VEC3_Equal(&tb->point[i], &tb->point[i + 1])) {
                continue;
            }
            const float fi = static_cast<float>(i);
            const float fn = static_cast<float>(n);
            // Without MOON the surface narrows towards track 0 along its length: pinch 1 keeps the
            // full width, pinch 0 closes the tail onto track 0, and 0.25 moves the last pair three
            // quarters of the way.
            const float lerp = moon ? 1.0f + (1.0f - prog->pinch) * Crescent(i, n) : (fi / fn) * (1.0f - prog->pinch);
            const float fade = (f & EPRGZANPLU_FLAG_BFADE) ? alpha * (1.0f - fi / fn) : alpha;
            D3DXVECTOR3 va;
            D3DXVECTOR3 vb;
            VEC3_Lerp(&va, &ta->point[i], &t0->point[i], lerp);
            VEC3_Lerp(&vb, &tb->point[i], &t0->point[i], lerp);
            // Taken before the length is increased, so u starts at 0. Both edges use the length
            // along track 0, which keeps the texture from shearing where the outer track covers
            // more ground.
            const float u = prog->uScale * length;
            length += VEC3_Distance(&t0->point[i], &t0->point[i < n ? i + 1 : n - 1]);
            EFT_VTX_CT* v0 = &strip[count++];
            EFT_VTX_CT* v1 = &strip[count++];
            Put(v0, va, NUM_ArgbScaleAlpha(ta->colour, fade));
            Put(v1, vb, NUM_ArgbScaleAlpha(tb->colour, fade));
            v0->u = u;
            v0->v = prog->vScale * da;
            v1->u = u;
            v1->v = prog->vScale * db;
        }
        // Screen coordinates replace the u and v set so far, those of the head pair included.
        if (texId == 1) {
            const float shrink = (f & EPRGZANPLU_FLAG_UVSHRINK) ? 0.98f : 1.0f;
            for (int i = 0; i < count; ++i) {
                const D3DXVECTOR3 p(strip[i].x, strip[i].y, strip[i].z);
                EFT_ScreenUV(&strip[i].u, &strip[i].v, &p);
                strip[i].u *= shrink;
                strip[i].v *= shrink;
            }
        }
        // The next strip starts its v where this one ended, so the texture runs on across tracks.
        distance = db;
        if (count < 4) {
            continue;
        }
        if (texId == 0) {
            // Repacked without u and v to match the untextured vertex format.
            EFT_VTX_C flat[(EPRGZAN_POINT_MAX + 2) * 2];
            for (int i = 0; i < count; ++i) {
                flat[i] = {strip[i].x, strip[i].y, strip[i].z, strip[i].colour};
            }
            EFT_DrawUP(D3DPT_TRIANGLESTRIP, count - 2, flat, sizeof(EFT_VTX_C), times);
        } else {
            EFT_DrawUP(D3DPT_TRIANGLESTRIP, count - 2, strip, sizeof(EFT_VTX_CT), times);
        }
    }
    EPRG_DrawEnd(&prog->head);
}

void EPRGZANPLU_ClearPool()
{
    EFT_ClearPool(s_pluPool, EPRGZAN_POOL_NUM, sizeof(_EPRGZANPLU_T));
}

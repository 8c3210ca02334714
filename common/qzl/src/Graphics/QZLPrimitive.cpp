// Registered primitives: a static pool of request records handed out in order each frame,
// and the draw-list callbacks that draw them.
#include "Graphics/QZLPrimitive.h"

#include <cmath>
#include <cstring>

#include "Camera/QZLCamera.h"
#include "Debug/QZLLogger.h"
#include "Debug/QZLProfiler.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

// World-space requests go to LIST_SCENE and the 2D ones to LIST_OVERLAY. Only model requests carry
// a real owner; the others pass NO_OWNER.
enum { LIST_SCENE = 0, LIST_OVERLAY = 1, LAYER = 1, NO_OWNER = -1 };

constexpr uint32_t kProfileColour = 0xFF40C0FF;

// Records are reused in place and never move, so a draw list can hold a record's address until
// GLPRIM_Reset lets the slot be handed out again.
_GLPRIM_T s_pool[GLPRIM_POOL_MAX];
// Number of records consumed, and also the index of the next free one. It never exceeds
// GLPRIM_POOL_MAX.
int32_t s_count = 0;

// Direct3D reads these bytes by the FVF code, so the field order must stay position, rhw, diffuse
// and match kScreenFvf. XYZRHW vertices are already in pixels and skip the world, view and
// projection transforms.
struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
    float x, y, z, rhw;
    D3DCOLOR colour;
};
// Must stay in step with kWorldFvf in the same way; DrawWorld takes its vertex stride from the
// size of this struct.
struct WorldVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD kWorldFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// The next free record, or null with the request's warning when the pool is full.
_GLPRIM_T* Take(const char* warning)
{
    // The slot is not reserved here, as s_count moves only in Commit. Each Take must therefore be
    // followed by its Commit before the next Take, or two requests would share one record.
    if (s_count > GLPRIM_POOL_MAX - 1) {
        QZL::Logger::Print("%s", warning);
        return nullptr;
    }
    return &s_pool[s_count];
}

// Hands the filled record to a draw list and consumes it, whether or not the list took it.
bool Commit(int list, int priority, int owner, QZL::DrawList::CALLBACK callback, void* user)
{
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->addDrawList(list, priority, owner, LAYER, callback, user);
    }
    // The record is consumed even without a renderer, so a true result from a request says that a
    // record was free, not that anything will be drawn.
    ++s_count;
    return true;
}

_GLCAM_T* Camera0()
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    return renderer ? renderer->getCamera(0) : nullptr;
}

// Camera 0's camera-to-world matrix; the identity without a camera.
D3DXMATRIX CameraInverse()
{
    D3DXMATRIX m;
    if (_GLCAM_T* camera = Camera0()) {
        m = camera->viewInverse;
    } else {
        MTX_Identity(&m);
    }
    return m;
}

// Virtual-screen coordinates to back-buffer pixels: the renderer's scale and the corner of its
// draw rectangle.
void ScaleScreenRect(float* x, float* y, float* width, float* height)
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    const float s = renderer ? renderer->getScale() : 1.0f;
    const float left = QZL::Renderer::DrawLeft();
    // With scale 1.5 and left 10, an x of 100 becomes 160 and a width of 200 becomes 300. Sizes
    // are scaled but not shifted.
    const float top = QZL::Renderer::DrawTop();
    *x = left + s * *x;
    *y = top + s * *y;
    *width = s * *width;
    *height = s * *height;
}

// Puts the device in a known state before each primitive, since callbacks from elsewhere may have
// run in between. World is the identity because the world vertices are already in world space.
// Lighting, fog and texture are off so that the vertex colour alone decides the result. The depth
// argument goes straight into D3DRS_ZENABLE: 0 draws over everything, 1 tests against the depth
// buffer.
void SetDrawState(uint8_t depth, DWORD fvf)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    D3DXMATRIX identity;
    MTX_Identity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    GLDX_SetRenderState(D3DRS_ZENABLE, depth);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetBlendMode(GLDX_BLEND_HALF);
    GLDX_SetTexture(0, nullptr);
    GLDX_SetFVF(fvf);
}

WorldVertex V(const D3DXVECTOR3& p, uint32_t colour)
{
    return WorldVertex{p.x, p.y, p.z, colour};
}

// DrawPrimitiveUP counts primitives, not vertices: a line strip of n lines needs n + 1 vertices, a
// line list 2n, a triangle strip n + 2.
void DrawWorld(D3DPRIMITIVETYPE type, UINT primitives, const WorldVertex* vertices)
{
    GLDX_GetDevice()->DrawPrimitiveUP(type, primitives, vertices, sizeof(WorldVertex));
}

void DrawScreen(D3DPRIMITIVETYPE type, UINT primitives, const ScreenVertex* vertices)
{
    GLDX_GetDevice()->DrawPrimitiveUP(type, primitives, vertices, sizeof(ScreenVertex));
}

// A polygon through points drawn with culling off, counter-clockwise culling afterwards.
void DrawUnculled(D3DPRIMITIVETYPE type, UINT primitives, const WorldVertex* vertices)
{
    // Callers may give their points in either winding, and half of such polygons would vanish with
    // culling on. Counter-clockwise culling is set afterwards whatever was active before.
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DrawWorld(type, primitives, vertices);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// ---- Callbacks ----

// The user data is the model itself rather than its record: an entry that a paused task
// group keeps past the frame must not read a record the next frame hands out again.
void GLPRIM_DrawModel(void* user)
{
    // The cast is valid because GLPRIM_Model passes a QZL::Model pointer as user data, where the
    // other callbacks receive a _GLPRIM_T. The model must still exist when the list is drawn.
    QZL::Model* model = static_cast<QZL::Model*>(user);
    QZL::Profiler::Begin("GLPRIM_ModelDraw", kProfileColour);
    model->Draw();
    QZL::Profiler::End("GLPRIM_ModelDraw");
    D3DXMATRIX identity;
    // Later drawing then does not inherit a world matrix that the model's Draw may have set.
    MTX_Identity(&identity);
    GLDX_GetDevice()->SetTransform(D3DTS_WORLD, &identity);
}

void GLPRIM_Draw2DRectTex(void* user)
{
    const GLPRIM_2DRECTTEX_T& r = static_cast<_GLPRIM_T*>(user)->rectTex;
    // Depth 0 turns the depth test off, so overlay items cover each other purely in drawing order.
    SetDrawState(0, kScreenFvf);
    const float rect[4] = {r.x, r.y, r.width, r.height};
    GLTEX_Draw(r.texture, rect, r.source, r.colour);
}

void GLPRIM_Draw2DRect(void* user)
{
    const GLPRIM_2DRECT_T& r = static_cast<_GLPRIM_T*>(user)->rect2d;
    SetDrawState(0, kScreenFvf);
    // Strip order is top left, top right, bottom left, bottom right. With positive width and
    // height this winds clockwise on screen, so it survives counter-clockwise culling without a
    // change of cull mode.
    const ScreenVertex v[4] = {
        {r.x, r.y, 0.0f, 1.0f, r.colour},
        {r.x + r.width, r.y, 0.0f, 1.0f, r.colour},
        {r.x, r.y + r.height, 0.0f, 1.0f, r.colour},
        {r.x + r.width, r.y + r.height, 0.0f, 1.0f, r.colour},
    };
    DrawScreen(D3DPT_TRIANGLESTRIP, 2, v);
}

void GLPRIM_Draw2DTri(void* user)
{
    const GLPRIM_2DTRI_T& t = static_cast<_GLPRIM_T*>(user)->tri2d;
    SetDrawState(0, kScreenFvf);
    const ScreenVertex v[3] = {
        {t.x0, t.y0, 0.0f, 1.0f, t.colour},
        {t.x1, t.y1, 0.0f, 1.0f, t.colour},
        {t.x2, t.y2, 0.0f, 1.0f, t.colour},
    };
    // Unlike the rectangle, the three points come in whatever winding the caller chose, so culling
    // has to be off for this draw.
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DrawScreen(D3DPT_TRIANGLELIST, 1, v);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

void GLPRIM_Draw2DLine(void* user)
{
    const GLPRIM_2DLINE_T& l = static_cast<_GLPRIM_T*>(user)->line2d;
    SetDrawState(0, kScreenFvf);
    const ScreenVertex v[2] = {
        {l.x0, l.y0, 0.0f, 1.0f, l.colour0},
        {l.x1, l.y1, 0.0f, 1.0f, l.colour1},
    };
    DrawScreen(D3DPT_LINELIST, 1, v);
}

void GLPRIM_DrawLine(void* user)
{
    const GLPRIM_LINE_T& l = static_cast<_GLPRIM_T*>(user)->line;
    SetDrawState(l.depth, kWorldFvf);
    const WorldVertex v[2] = {V(l.start, l.colour0), V(l.end, l.colour1)};
    DrawWorld(D3DPT_LINELIST, 1, v);
}

void GLPRIM_DrawTri(void* user)
{
    const GLPRIM_TRI_T& t = static_cast<_GLPRIM_T*>(user)->tri;
    SetDrawState(t.depth, kWorldFvf);
    const WorldVertex v[3] = {V(t.p[0], t.colour), V(t.p[1], t.colour), V(t.p[2], t.colour)};
    DrawUnculled(D3DPT_TRIANGLELIST, 1, v);
}

void GLPRIM_DrawPlane(void* user)
{
    const GLPRIM_PLANE_T& p = static_cast<_GLPRIM_T*>(user)->plane;
    SetDrawState(p.depth, kWorldFvf);
    // As a strip the four points form triangles p0 p1 p2 and p1 p2 p3. They must therefore come in
    // zigzag order, such as top left, top right, bottom left, bottom right, and not around the
    // edge as GLPRIM_LineQuad takes them.
    const WorldVertex v[4] = {V(p.p[0], p.colour), V(p.p[1], p.colour), V(p.p[2], p.colour), V(p.p[3], p.colour)};
    DrawUnculled(D3DPT_TRIANGLESTRIP, 2, v);
}

void GLPRIM_DrawBox(void* user)
{
    const GLPRIM_BOX_T& b = static_cast<_GLPRIM_T*>(user)->box;
    SetDrawState(b.depth, kWorldFvf);
    // c0..c3 at minimum z, c4..c7 at maximum z, each ring (min,min) (max,min) (max,max) (min,max).
    WorldVertex c[8];
    for (int i = 0; i < 8; ++i) {
        // The low two bits walk round the ring and bit 2 selects the z side. For i = 6 the ring is
        // 2, which gives maximum x, maximum y and maximum z.
        const int ring = i & 3;
        const D3DXVECTOR3 local((ring == 1 || ring == 2) ? b.max.x : b.min.x, ring >= 2 ? b.max.y : b.min.y,
                                i >= 4 ? b.max.z : b.min.z);
        D3DXVECTOR3 world;
        // The limits are in the box's own space; transforming each corner with the matrix gives an
        // oriented box rather than an axis-aligned one.
        VEC3_Transform(&world, &b.matrix, &local);
        c[i] = V(world, b.colour);
    }
    // One strip covers nine of the twelve edges: the ring at minimum z, the link from c0 to c4 and
    // the ring at maximum z. The list below adds the remaining three links.
    const WorldVertex strip[10] = {c[0], c[1], c[2], c[3], c[0], c[4], c[5], c[6], c[7], c[4]};
    DrawWorld(D3DPT_LINESTRIP, 9, strip);
    const WorldVertex edges[6] = {c[3], c[7], c[2], c[6], c[1], c[5]};
    DrawWorld(D3DPT_LINELIST, 3, edges);
}

// 17 points of a 16-sided ring: centre + basis (sin a x sx, cos a x sy, 0).
void DrawRing(const D3DXVECTOR3& centre, const D3DXMATRIX& basis, float sx, float sy, uint32_t colour)
{
    WorldVertex v[17];
    // Steps of 22.5 degrees reach 360 at i = 16, so the last point falls on the first and closes
    // the ring.
    for (int i = 0; i <= 16; ++i) {
        const float degrees = 22.5f * static_cast<float>(i);
        const D3DXVECTOR3 offset(NUM_Sin(degrees) * sx, NUM_Cos(degrees) * sy, 0.0f);
        D3DXVECTOR3 turned;
        // Transformed as a direction, so any translation in the basis is ignored. CameraInverse
        // also holds the camera position, which must not shift the ring away from its centre.
        VEC3_TransformNormal(&turned, &basis, &offset);
        v[i] = WorldVertex{centre.x + turned.x, centre.y + turned.y, centre.z + turned.z, colour};
    }
    DrawWorld(D3DPT_LINESTRIP, 16, v);
}

void GLPRIM_DrawCircle(void* user)
{
    const GLPRIM_CIRCLE_T& c = static_cast<_GLPRIM_T*>(user)->circle;
    SetDrawState(c.depth, kWorldFvf);
    // The camera's own axes as basis keep the circle facing the screen. They are read when the
    // list is drawn, so the camera of that moment counts and not the one at the request.
    DrawRing(c.centre, CameraInverse(), c.radius, c.radius, c.colour);
}

void GLPRIM_DrawCircleWay(void* user)
{
    const GLPRIM_CIRCLEWAY_T& c = static_cast<_GLPRIM_T*>(user)->circleWay;
    SetDrawState(c.depth, kWorldFvf);
    D3DXMATRIX basis;
    MTX_FromDirection(&basis, 2, &c.normal, true);
    // Stretch lengthens only the first axis of the ring: radius 2 with stretch 0.5 gives half-axes
    // of 3 and 2, and stretch 0 gives a circle.
    DrawRing(c.centre, basis, c.radius * (1.0f + c.stretch), c.radius, c.colour);
}

void GLPRIM_DrawCross(void* user)
{
    const GLPRIM_CROSS_T& c = static_cast<_GLPRIM_T*>(user)->cross;
    SetDrawState(c.depth, kWorldFvf);
    const D3DXMATRIX inverse = CameraInverse();
    D3DXVECTOR3 right, up;
    // Size is the length of one arm from the centre, so each bar of the cross is twice as long.
    // With unit camera axes a size of 1 gives bars of length 2.
    VEC3_Scale(&right, MTX_AxisX(&inverse), c.size);
    VEC3_Scale(&up, MTX_AxisY(&inverse), c.size);
    const WorldVertex v[4] = {V(c.centre - right, c.colour), V(c.centre + right, c.colour), V(c.centre - up, c.colour),
                              V(c.centre + up, c.colour)};
    DrawWorld(D3DPT_LINELIST, 2, v);
}

// Six lines of a half circle of radius r in the frame, angles from..from + 180 in 30 degree
// steps.
void DrawHalfCircle(const D3DXMATRIX& frame, float r, float from, uint32_t colour)
{
    WorldVertex v[7];
    for (int i = 0; i <= 6; ++i) {
        const float degrees = from + 30.0f * static_cast<float>(i);
        const D3DXVECTOR3 local(NUM_Cos(degrees) * r, NUM_Sin(degrees) * r, 0.0f);
        D3DXVECTOR3 world;
        VEC3_Transform(&world, &frame, &local);
        v[i] = V(world, colour);
    }
    DrawWorld(D3DPT_LINESTRIP, 6, v);
}

// Draws the capsule's outline as seen from camera 0: two straight sides and a half circle at each
// end. GLPRIM_Capsule has already turned away capsules with almost no length or radius, which
// would leave no direction to normalise here.
void GLPRIM_DrawCapsule(void* user)
{
    const GLPRIM_CAPSULE_T& c = static_cast<_GLPRIM_T*>(user)->capsule;
    SetDrawState(c.depth, kWorldFvf);
    const D3DXMATRIX inverse = CameraInverse();
    const D3DXVECTOR3& a = c.centre0;
    const D3DXVECTOR3& b = c.centre1;
    const D3DXVECTOR3 view = *MTX_AxisZ(&inverse);
    D3DXVECTOR3 along = b - a;
    D3DXVECTOR3 side;
    // The cross product is perpendicular to both the axis and the view direction, so the offset d
    // lies across the capsule as seen on screen and the sides form its silhouette.
    VEC3_Cross(&side, &along, &view);
    VEC3_Normalize(&side, &side);
    D3DXVECTOR3 d;
    VEC3_Scale(&d, &side, c.radius);
    const WorldVertex sides[4] = {V(a + d, c.colour), V(b + d, c.colour), V(a - d, c.colour), V(b - d, c.colour)};
    DrawWorld(D3DPT_LINELIST, 2, sides);

    D3DXMATRIX frame;
    MTX_Identity(&frame);
    D3DXVECTOR3 row;
    VEC3_Normalize(&row, &along);
    // Rows 0 and 1 make local x run along the capsule from a to b and local y run across it.
    // DrawHalfCircle keeps local z at 0, so row 2 does not affect the points.
    MTX_SetRow(&frame, 0, &row);
    VEC3_Normalize(&row, &d);
    MTX_SetRow(&frame, 1, &row);
    VEC3_Normalize(&row, &view);
    MTX_SetRow(&frame, 2, &row);
    MTX_SetRow(&frame, 3, &b);
    // From -90 to 90 degrees the cosine is not negative, so this arc bulges beyond b, away from a.
    // The other end runs from 90 to 270 and bulges the opposite way. Only the position row changes
    // between the two calls.
    DrawHalfCircle(frame, c.radius, -90.0f, c.colour);
    MTX_SetRow(&frame, 3, &a);
    DrawHalfCircle(frame, c.radius, 90.0f, c.colour);
}

}  // namespace

// ---- Pool ----

void GLPRIM_Init()
{
    s_count = 0;
    std::memset(s_pool, 0, sizeof(s_pool));
}

void GLPRIM_Reset(uint8_t paused)
{
    // While paused the count stays, so records that kept list entries still point to are not
    // overwritten. Otherwise the slots become free again, but their old contents remain until a
    // request refills them.
    if (!paused) {
        s_count = 0;
    }
}

int GLPRIM_GetCount()
{
    return s_count;
}

// The index is checked against the pool size, not the current count, so a record not handed out
// this frame can also be returned. Compare with GLPRIM_GetCount when only live records matter.
_GLPRIM_T* GLPRIM_GetRecord(int index)
{
    return index >= 0 && index < GLPRIM_POOL_MAX ? &s_pool[index] : nullptr;
}

// ---- Requests ----

bool GLPRIM_Model(int priority, int owner, QZL::Model* model)
{
    _GLPRIM_T* r = Take("GLPRIM_Model: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    r->model.model = model;
    // The callback gets the model, not r; the record still takes up a slot, so models count
    // towards the pool limit like every other request.
    return Commit(LIST_SCENE, priority, owner, GLPRIM_DrawModel, model);
}

bool GLPRIM_ModelBlur(int, int, QZL::Model*)
{
    return false;
}

bool GLPRIM_2DRectTex(int priority, float x, float y, float width, float height, const _GL2DOBJ_T* texture,
                      const float* source, uint32_t colour)
{
    _GLPRIM_T* r = Take("GLPRIM_2DRectTex: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    GLPRIM_2DRECTTEX_T& t = r->rectTex;
    t.x = x;
    t.y = y;
    t.width = width;
    t.height = height;
    // Converted once at request time, so the callback draws with finished back-buffer pixels.
    ScaleScreenRect(&t.x, &t.y, &t.width, &t.height);
    // Copies as many floats as the record's source field holds, so the pointer must not be null or
    // lead to a shorter array. The texture is stored only as a pointer and must stay alive until
    // the list is drawn.
    std::memcpy(t.source, source, sizeof(t.source));
    t.colour = colour;
    t.texture = texture;
    return Commit(LIST_OVERLAY, priority, NO_OWNER, GLPRIM_Draw2DRectTex, r);
}

bool GLPRIM_2DRect(int priority, float x, float y, float width, float height, uint32_t colour)
{
    _GLPRIM_T* r = Take("GLPRIM_2DRect: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    GLPRIM_2DRECT_T& t = r->rect2d;
    t.x = x;
    t.y = y;
    t.width = width;
    t.height = height;
    ScaleScreenRect(&t.x, &t.y, &t.width, &t.height);
    t.colour = colour;
    return Commit(LIST_OVERLAY, priority, NO_OWNER, GLPRIM_Draw2DRect, r);
}

bool GLPRIM_2DTri(int priority, float x0, float y0, float x1, float y1, float x2, float y2, uint32_t colour)
{
    _GLPRIM_T* r = Take("GLPRIM_2DTri: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    // Unlike the rectangles, the points are stored as given, without ScaleScreenRect, so they must
    // already be back-buffer pixels.
    r->tri2d = GLPRIM_2DTRI_T{x0, y0, x1, y1, x2, y2, colour};
    return Commit(LIST_OVERLAY, priority, NO_OWNER, GLPRIM_Draw2DTri, r);
}

bool GLPRIM_2DLine(int priority, float x0, float y0, float x1, float y1, uint32_t colour0, uint32_t colour1)
{
    _GLPRIM_T* r = Take("GLPRIM_2DLine: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    // The two ends have their own colours, and Direct3D blends between them under its default
    // Gouraud shading.
    r->line2d = GLPRIM_2DLINE_T{x0, y0, x1, y1, colour0, colour1};
    return Commit(LIST_OVERLAY, priority, NO_OWNER, GLPRIM_Draw2DLine, r);
}

bool GLPRIM_Line(int priority, uint8_t depth, const D3DXVECTOR3* start, const D3DXVECTOR3* end, uint32_t colour0,
                 uint32_t colour1)
{
    _GLPRIM_T* r = Take("GLPRIM_Line: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    // The points are copied into the record, so callers may pass addresses of locals, as
    // GLPRIM_Grid does. Neither pointer may be null.
    r->line = GLPRIM_LINE_T{depth, *start, *end, colour0, colour1};
    return Commit(LIST_SCENE, priority, NO_OWNER, GLPRIM_DrawLine, r);
}

bool GLPRIM_Tri(int priority, uint8_t depth, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                uint32_t colour)
{
    _GLPRIM_T* r = Take("GLPRIM_Tri: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    r->tri = GLPRIM_TRI_T{depth, {*p0, *p1, *p2}, colour};
    return Commit(LIST_SCENE, priority, NO_OWNER, GLPRIM_DrawTri, r);
}

bool GLPRIM_Plane(int priority, uint8_t depth, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                  const D3DXVECTOR3* p3, uint32_t colour)
{
    _GLPRIM_T* r = Take("GLPRIM_Plane: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    r->plane = GLPRIM_PLANE_T{depth, {*p0, *p1, *p2, *p3}, colour};
    return Commit(LIST_SCENE, priority, NO_OWNER, GLPRIM_DrawPlane, r);
}

bool GLPRIM_Box(int priority, uint8_t depth, const D3DXMATRIX* matrix, const D3DXVECTOR3* min,
                const D3DXVECTOR3* max, uint32_t colour)
{
    _GLPRIM_T* r = Take("GLPRIM_Box: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    // Matrix and limits are copied, so moving the object after the request does not move the box
    // already queued.
    r->box = GLPRIM_BOX_T{depth, *matrix, *min, *max, colour};
    return Commit(LIST_SCENE, priority, NO_OWNER, GLPRIM_DrawBox, r);
}

bool GLPRIM_Circle(int priority, uint8_t depth, const D3DXVECTOR3* centre, float radius, uint32_t colour)
{
    _GLPRIM_T* r = Take("GLPRIM_Circle: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    r->circle = GLPRIM_CIRCLE_T{depth, *centre, radius, colour};
    return Commit(LIST_SCENE, priority, NO_OWNER, GLPRIM_DrawCircle, r);
}

bool GLPRIM_CircleWay(int priority, uint8_t depth, const D3DXVECTOR3* centre, const D3DXVECTOR3* normal, float radius,
                      float stretch, uint32_t colour)
{
    _GLPRIM_T* r = Take("GLPRIM_CircleWay: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    r->circleWay = GLPRIM_CIRCLEWAY_T{depth, *centre, *normal, radius, stretch, colour};
    return Commit(LIST_SCENE, priority, NO_OWNER, GLPRIM_DrawCircleWay, r);
}

bool GLPRIM_Cross(int priority, uint8_t depth, const D3DXVECTOR3* centre, float size, uint32_t colour)
{
    _GLPRIM_T* r = Take("GLPRIM_Cross: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    r->cross = GLPRIM_CROSS_T{depth, *centre, size, colour};
    return Commit(LIST_SCENE, priority, NO_OWNER, GLPRIM_DrawCross, r);
}

bool GLPRIM_Capsule(int priority, uint8_t depth, const D3DXVECTOR3* centre0, const D3DXVECTOR3* centre1,
                    float radius, uint32_t colour)
{
    // Both fallbacks keep GLPRIM_DrawCapsule from normalising a vector of almost zero length.
    // Length is tested first, so a capsule with neither length nor radius becomes a tiny circle.
    // Each fallback takes its own record, and a full pool is then reported under the name of the
    // fallback.
    if (VEC3_Distance(centre0, centre1) < 0.0001f) {
        return GLPRIM_Circle(priority, depth, centre0, radius, colour);
    }
    if (std::fabs(radius) < 0.0001f) {
        return GLPRIM_Line(priority, depth, centre0, centre1, colour, colour);
    }
    _GLPRIM_T* r = Take("GLPRIM_Capsule: WARNING 登録数オーバー\n");
    if (!r) {
        return false;
    }
    r->capsule = GLPRIM_CAPSULE_T{depth, *centre0, *centre1, radius, colour};
    return Commit(LIST_SCENE, priority, NO_OWNER, GLPRIM_DrawCapsule, r);
}

// ---- Composite requests ----

bool GLPRIM_LineQuad(int priority, uint8_t depth, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                     const D3DXVECTOR3* p2, const D3DXVECTOR3* p3, uint32_t colour)
{
    bool all = GLPRIM_Line(priority, depth, p0, p1, colour, colour);
    // The call stands before && all so that it still runs after an earlier line failed; swapped
    // round, one failure would skip the remaining sides. The points go round the edge, and up to
    // four records are used.
    all = GLPRIM_Line(priority, depth, p1, p2, colour, colour) && all;
    all = GLPRIM_Line(priority, depth, p2, p3, colour, colour) && all;
    all = GLPRIM_Line(priority, depth, p3, p0, colour, colour) && all;
    return all;
}

void GLPRIM_Grid(int priority, float spacing, int n, uint32_t colour)
{
    // Half the total width, which centres the grid on the origin in the plane y = 0. With n = 10
    // and spacing 1, h is 5 and x runs from -5 to 5.
    const float h = static_cast<float>(n) * spacing / 2.0f;
    // Both loops include n, as n cells need n + 1 lines. A grid of 10 takes 22 records from the
    // pool, and lines that no longer fit are dropped with a warning.
    for (int i = 0; i <= n; ++i) {
        const float x = spacing * static_cast<float>(i) - h;
        const D3DXVECTOR3 a(x, 0.0f, -h), b(x, 0.0f, h);
        GLPRIM_Line(priority, 1, &a, &b, colour, colour);
    }
    for (int i = 0; i <= n; ++i) {
        const float z = spacing * static_cast<float>(i) - h;
        const D3DXVECTOR3 a(-h, 0.0f, z), b(h, 0.0f, z);
        GLPRIM_Line(priority, 1, &a, &b, colour, colour);
    }
}

namespace {

// The matrix's rows 0-2 normalised.
void UnitAxes(const D3DXMATRIX* matrix, D3DXVECTOR3 axes[3])
{
    // Normalising removes the matrix's scale, so the drawn axes have the requested length whatever
    // the object's size.
    VEC3_Normalize(&axes[0], MTX_AxisX(matrix));
    VEC3_Normalize(&axes[1], MTX_AxisY(matrix));
    VEC3_Normalize(&axes[2], MTX_AxisZ(matrix));
}

// ARGB colours by axis index: x red, y green, z blue.
const uint32_t kAxisColours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};

}  // namespace

void GLPRIM_Axis(int priority, uint8_t depth, const D3DXMATRIX* matrix, float length)
{
    D3DXVECTOR3 axes[3];
    UnitAxes(matrix, axes);
    const D3DXVECTOR3& o = *MTX_Position(matrix);
    for (int i = 0; i < 3; ++i) {
        const D3DXVECTOR3 end = o + axes[i] * length;
        GLPRIM_Line(priority, depth, &o, &end, kAxisColours[i], kAxisColours[i]);
    }
}

void GLPRIM_AxisTri(int priority, uint8_t depth, const D3DXMATRIX* matrix, float length)
{
    D3DXVECTOR3 axes[3];
    UnitAxes(matrix, axes);
    const D3DXVECTOR3& o = *MTX_Position(matrix);
    // Each triangle runs along its axis and is widened a tenth of the length along another.
    const int widen[3] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const D3DXVECTOR3 tip = o + axes[i] * length;
        const D3DXVECTOR3 side = o + axes[widen[i]] * (length * 0.1f);
        GLPRIM_Tri(priority, depth, &o, &tip, &side, kAxisColours[i]);
    }
}

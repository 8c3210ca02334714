/*
 * Runs one Bullet rigid-body world held in file-level pointers, with a non-null s_world meaning
 * that it exists. Bodies enter through AddBody, which gives each its own shape and motion state so
 * that teardown can free them body by body. Models tied to bodies are kept as records; a step
 * advances the simulation and then turns each body's transform into its model's matrix, which
 * drawing relies on. The world must be created before bodies are added, and teardown drops bodies
 * and records together because a record points at its body.
 */
#include "Viewer/ModelViewerPhysics.h"

#include <btBulletDynamicsCommon.h>

#include <vector>

#include "Camera/QZLCamera.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"

namespace {

// Lines through the engine's primitives; mode: wireframe, features text, contact points, text,
// profile timings and constraints.
class DebugDraw : public btIDebugDraw {
public:
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override
    {
        // Expects colour components from 0 to 1 and forces full alpha: (1, 0.5, 0) becomes 255,
        // 127 and 0, packed as 0xFFFF7F00. A component above 1 would spill into the neighbouring
        // channel.
        const uint32_t argb = 0xFF000000u | static_cast<uint32_t>(colour.x() * 255.0f) << 16 |
                              static_cast<uint32_t>(colour.y() * 255.0f) << 8 |
                              static_cast<uint32_t>(colour.z() * 255.0f);
        const D3DXVECTOR3 a(from.x(), from.y(), from.z());
        const D3DXVECTOR3 b(to.x(), to.y(), to.z());
        GLPRIM_Line(255, 1, &a, &b, argb, argb);
    }
    void drawContactPoint(const btVector3& point, const btVector3& normal, btScalar, int,
                          const btVector3& colour) override
    {
        drawLine(point, point + normal * 0.2f, colour);
    }
    void reportErrorWarning(const char* text) override { QZL_WARNING("bullet %s", text); }
    void draw3dText(const btVector3& location, const char* text) override
    {
        QZL::Renderer* renderer = QZL::Renderer::getInstance();
        if (!renderer) {
            return;
        }
        const D3DXVECTOR3 point(location.x(), location.y(), location.z());
        D3DXVECTOR3 screen;
        GLCAM_Project(&screen, &point, renderer->getCamera(0));
        QZL::DebugFont::PushLocate(static_cast<int>(screen.x) - 1, static_cast<int>(screen.y) - 1);
        QZL::DebugFont::PrintFormat(2, 0xFFFFFFFF, "%s", text);
        QZL::DebugFont::PopLocate();
    }
    // Mode changes are ignored, so the drawer keeps reporting the fixed mode below.
    void setDebugMode(int) override {}
    int getDebugMode() const override { return 2253; }
};

// The record owns the model but only borrows the body, which belongs to the world's teardown.
struct PHYSICS_MODEL_T {
    QZL::Model* model;
    btRigidBody* body;
    float offset;
};

btDefaultCollisionConfiguration* s_configuration;
btCollisionDispatcher* s_dispatcher;
btAxisSweep3* s_broadphase;
btSequentialImpulseConstraintSolver* s_solver;
btDiscreteDynamicsWorld* s_world;
bool s_debugDraw;
std::vector<PHYSICS_MODEL_T> s_models;
DebugDraw s_drawer;

// Takes ownership of the shape in every case: a refused body has its shape deleted here, so
// callers can pass a fresh allocation and just test for null. Shapes must not be shared between
// bodies, since teardown deletes one per body.
btRigidBody* AddBody(btCollisionShape* shape, const D3DXVECTOR3* origin, float mass)
{
    if (!s_world) {
        delete shape;
        return nullptr;
    }
    // The broadphase runs out of handles at its capacity: refuse the body rather than overrun it.
    if (s_world->getNumCollisionObjects() >= PHYS_HANDLE_NUM) {
        QZL_WARNING("PHYS: 剛体は%d個までです", PHYS_HANDLE_NUM);
        delete shape;
        return nullptr;
    }
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(origin->x, origin->y, origin->z));
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    // Bullet treats zero mass as a static body, which keeps zero inertia; the plane shape used for
    // the ground is only ever static.
    if (mass != 0.0f) {
        shape->calculateLocalInertia(mass, inertia);
    }
    btDefaultMotionState* motion = new btDefaultMotionState(start);
    btRigidBody::btRigidBodyConstructionInfo info(mass, motion, shape, inertia);
    btRigidBody* body = new btRigidBody(info);
    s_world->addRigidBody(body);
    return body;
}

}  // namespace

void PHYS_InitWorld()
{
    // A second call keeps the running world and its bodies.
    if (s_world) {
        return;
    }
    s_configuration = new btDefaultCollisionConfiguration(btDefaultCollisionConstructionInfo());
    s_dispatcher = new btCollisionDispatcher(s_configuration);
    s_broadphase = new btAxisSweep3(btVector3(-10000.0f, -10000.0f, -10000.0f), btVector3(10000.0f, 10000.0f, 10000.0f),
                                    PHYS_HANDLE_NUM, nullptr, false);
    s_solver = new btSequentialImpulseConstraintSolver();
    // Bullet 3 has no continuous dynamics world; the discrete world takes its place.
    s_world = new btDiscreteDynamicsWorld(s_dispatcher, s_broadphase, s_solver, s_configuration);
    s_world->setDebugDrawer(&s_drawer);
    s_debugDraw = false;
}

void PHYS_TermWorld()
{
    if (s_world) {
        // Walks from the end because removal shrinks the array, so the indices still to be visited
        // stay valid. The motion state and shape are freed by hand, as Bullet does not delete
        // either with the body.
        for (int i = s_world->getNumCollisionObjects() - 1; i >= 0; --i) {
            btCollisionObject* object = s_world->getCollisionObjectArray()[i];
            btRigidBody* body = btRigidBody::upcast(object);
            if (body && body->getMotionState()) {
                delete body->getMotionState();
            }
            s_world->removeCollisionObject(object);
            delete object->getCollisionShape();
            delete object;
        }
    }
    // The records still hold pointers to the bodies just deleted; they are cleared here without
    // being followed.
    PHYS_ReleaseModels();
    // The world borrows these parts and does not delete them. It is already empty, so its own
    // destructor has no body left to detach from the broadphase deleted before it.
    delete s_broadphase;
    s_broadphase = nullptr;
    delete s_dispatcher;
    s_dispatcher = nullptr;
    delete s_solver;
    s_solver = nullptr;
    delete s_world;
    s_world = nullptr;
    delete s_configuration;
    s_configuration = nullptr;
    s_debugDraw = false;
}

bool PHYS_IsWorld()
{
    return s_world != nullptr;
}

// An upward-facing plane at height 0 with no mass; it counts towards the body limit like any
// other.
btRigidBody* PHYS_AddGround()
{
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    return AddBody(new btStaticPlaneShape(btVector3(0.0f, 1.0f, 0.0f), 0.0f), &origin, 0.0f);
}

btRigidBody* PHYS_AddBox(const D3DXVECTOR3* origin, float halfExtent, float mass)
{
    return AddBody(new btBoxShape(btVector3(halfExtent, halfExtent, halfExtent)), origin, mass);
}

btRigidBody* PHYS_AddCapsule(const D3DXVECTOR3* origin, float radius, float mass)
{
    // Bullet's capsule height is the distance between the cap centres, so the full length is 2.5
    // times the radius: radius 0.4 gives 0.2 + 0.8 = 1.0.
    return AddBody(new btCapsuleShape(radius, radius * 0.5f), origin, mass);
}

int PHYS_GetBodyCount()
{
    return s_world ? s_world->getNumCollisionObjects() : 0;
}

// Ownership passes even on failure: with no body the model is deleted, so the result of a refused
// PHYS_AddBox can be handed straight in.
void PHYS_AddModel(QZL::Model* model, btRigidBody* body, float offset)
{
    if (!model || !body) {
        delete model;
        return;
    }
    s_models.push_back(PHYSICS_MODEL_T{model, body, offset});
}

void PHYS_ReleaseModels()
{
    for (PHYSICS_MODEL_T& record : s_models) {
        delete record.model;
    }
    s_models.clear();
}

int PHYS_GetModelCount()
{
    return static_cast<int>(s_models.size());
}

// An index out of range returns null and leaves the body argument untouched.
QZL::Model* PHYS_GetModel(int index, btRigidBody** body)
{
    if (index < 0 || index >= PHYS_GetModelCount()) {
        return nullptr;
    }
    if (body) {
        *body = s_models[index].body;
    }
    return s_models[index].model;
}

void PHYS_GetBodyMatrix(const btRigidBody* body, D3DXMATRIX* out)
{
    const btTransform& transform = body->getWorldTransform();
    const btMatrix3x3& basis = transform.getBasis();
    // Bullet multiplies column vectors and D3DX row vectors, so the rotation is transposed and the
    // translation goes into the last row. Row 1 therefore holds the body's up axis in world space.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            out->m[row][column] = basis[column][row];
        }
        out->m[row][3] = 0.0f;
    }
    const btVector3& origin = transform.getOrigin();
    out->m[3][0] = origin.x();
    out->m[3][1] = origin.y();
    out->m[3][2] = origin.z();
    out->m[3][3] = 1.0f;
}

void PHYS_Step(float seconds)
{
    if (!s_world) {
        return;
    }
    // Time short of 1/60 s is carried over to a later call, while time beyond the single substep
    // is dropped: a 1/30 s frame advances the world by only 1/60 s, so slow frames slow the
    // motion.
    s_world->stepSimulation(seconds, 1, 1.0f / 60.0f);
    for (PHYSICS_MODEL_T& record : s_models) {
        D3DXMATRIX m;
        PHYS_GetBodyMatrix(record.body, &m);
        for (int i = 0; i < 3; ++i) {
            // Shifts the model down the body's own up axis, so the offset turns with the body. An
            // upright body at height 5 with offset 1 puts the model at height 4.
            m.m[3][i] -= record.offset * m.m[1][i];
        }
        record.model->SetWorldMatrix(&m);
    }
}

void PHYS_DrawModels()
{
    for (PHYSICS_MODEL_T& record : s_models) {
        GLPRIM_Model(128, 0, record.model);
    }
}

void PHYS_SetDebugDraw(bool on)
{
    s_debugDraw = on;
}

bool PHYS_IsDebugDraw()
{
    return s_debugDraw;
}

void PHYS_DebugDrawWorld()
{
    // The switch can be set without a world, but creating a world turns it off again.
    if (s_debugDraw && s_world) {
        s_world->debugDrawWorld();
    }
}

int PHYS_GetDebugMode()
{
    return s_drawer.getDebugMode();
}

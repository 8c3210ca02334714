// The model viewer's rigid-body test world: a ground plane, a fixed post, dropped boxes that
// may carry a copy of the viewed model and capsules shot from the camera, with the physics
// library's debug geometry drawn through the engine's primitives. One world at a time.
#pragma once

#include "d3dx9/D3DX9Math.h"

class btRigidBody;
namespace QZL {
class Model;
}

enum { PHYS_HANDLE_NUM = 100 };  // broadphase handles: every body takes one

void PHYS_InitWorld();
void PHYS_TermWorld();
bool PHYS_IsWorld();
// Bodies; null (with a warning) once the broadphase has no handle left, or without a world.
btRigidBody* PHYS_AddGround();
btRigidBody* PHYS_AddBox(const D3DXVECTOR3* origin, float halfExtent, float mass);
btRigidBody* PHYS_AddCapsule(const D3DXVECTOR3* origin, float radius, float mass);
int PHYS_GetBodyCount();
// Ties a model (owned from here on) to a body; the model sits offset below the body's centre
// along the body's up axis.
void PHYS_AddModel(QZL::Model* model, btRigidBody* body, float offset);
// Deletes every tied model (their bodies stay): for when the data they are drawn from goes.
void PHYS_ReleaseModels();
// The tied models (for the debugger and tests): the model at an index and its body; null past
// the end.
int PHYS_GetModelCount();
QZL::Model* PHYS_GetModel(int index, btRigidBody** body);
// Steps the world (at most one 1/60 s substep), then places every tied model.
void PHYS_Step(float seconds);
// Queues the tied models for drawing. From the draw step: a model released during the update
// (its folder left, the tool ended) must not have been queued before.
void PHYS_DrawModels();
// The debug drawing of the world through the engine's lines, when switched on.
void PHYS_SetDebugDraw(bool on);
bool PHYS_IsDebugDraw();
void PHYS_DebugDrawWorld();
// The body's world transform as a row-major matrix.
void PHYS_GetBodyMatrix(const btRigidBody* body, D3DXMATRIX* out);
// The debug drawer's mode (for the debugger and tests).
int PHYS_GetDebugMode();

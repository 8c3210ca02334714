// Fixtures of the model and motion tests, made with the project's writers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Debug/QZLLogger.h"
#include "ModelWriter.h"
#include "TestLog.h"

namespace ModelTest {

// Counts assertion reports (errors included) and lets the test go on.
inline int& Asserts()
{
    static int count = 0;
    return count;
}
inline bool CountAssert(const char*, const char*, unsigned)
{
    ++Asserts();
    return true;
}
struct AssertCounter {
    AssertCounter()
    {
        Asserts() = 0;
        QZL::SetAssertHook(CountAssert);
    }
    ~AssertCounter() { QZL::SetAssertHook(nullptr); }
    int Count() const { return Asserts(); }
};

inline ModelWriter::Vec3 V3(float x, float y, float z)
{
    ModelWriter::Vec3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// Two bones: "hip" at the origin and its child "L_hand" one unit up; one quad of two
// triangles from y 0 to 2, the lower corners weighted to "hip", the upper to "L_hand".
inline ModelWriter::QzlModel TwoBoneModel()
{
    ModelWriter::QzlModel model;
    model.textures = {{"diffuse", "white.png"}};
    ModelWriter::QzlMaterial material;
    material.name = "skin";
    material.textureIndices = {0};
    model.materials = {material};
    ModelWriter::QzlBone hip;
    hip.name = "hip";
    ModelWriter::QzlBone hand;
    hand.name = "L_hand";
    hand.parent = "hip";
    hand.order = "Other";
    hand.translation = V3(0, 1, 0);
    model.bones = {hip, hand};
    ModelWriter::QzlMesh mesh;
    mesh.name = "body";
    mesh.positions = {V3(-0.5f, 0, 0), V3(0.5f, 0, 0), V3(-0.5f, 2, 0), V3(0.5f, 2, 0)};
    mesh.normals = {V3(0, 0, -1), V3(0, 0, -1), V3(0, 0, -1), V3(0, 0, -1)};
    mesh.texCoords = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    ModelWriter::QzlPolygon a;
    a.materials = {0};
    a.positions = {0, 2, 1};
    a.texCoordIndices = {0, 2, 1};
    ModelWriter::QzlPolygon b;
    b.materials = {0};
    b.positions = {1, 2, 3};
    b.texCoordIndices = {1, 2, 3};
    mesh.polygons = {a, b};
    mesh.weights = {{"hip", {{0, 1.0f}, {1, 1.0f}}}, {"L_hand", {{2, 1.0f}, {3, 1.0f}}}};
    model.meshes = {mesh};
    return model;
}

}  // namespace ModelTest

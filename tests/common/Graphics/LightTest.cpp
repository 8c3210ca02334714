// Light records and fog records without GL.
#include <gtest/gtest.h>

#include <cmath>

#include "Graphics/QZLLight.h"

namespace {

// Checks the shared light and fog records by calling their free functions and reading the results
// back through the pointers they return. The records outlive a single call, so each test first
// puts them in a known state with GLLIGHT_Init or GLFOG_Reset. Setters then change a record in
// place, and a pointer fetched earlier shows the new values.
TEST(LightTest, DefaultsEnableLightsZeroAndOneOnly)
{
    GLLIGHT_Init();
    EXPECT_EQ(GLLIGHT_Get(2), nullptr);
    EXPECT_EQ(GLLIGHT_Get(3), nullptr);
    EXPECT_EQ(GLLIGHT_Get(7), nullptr);
    D3DLIGHT9* light1 = GLLIGHT_Get(1);
    ASSERT_NE(light1, nullptr);
    EXPECT_FLOAT_EQ(light1->Diffuse.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(light1->Direction.z, 1.0f);
    D3DLIGHT9* light0 = GLLIGHT_Get(0);
    ASSERT_NE(light0, nullptr);
    EXPECT_FLOAT_EQ(light0->Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(light0->Ambient.r, 48.0f / 255.0f);
    EXPECT_FLOAT_EQ(light0->Direction.x, -0.28f);
    EXPECT_EQ(light0->Type, D3DLIGHT_DIRECTIONAL);

    // Reset both disables the light and replaces its values: after Enable, Ambient.r reads 0.2,
    // not the 48/255 set by Init.
    GLLIGHT_Reset(0);
    EXPECT_EQ(GLLIGHT_Get(0), nullptr);
    GLLIGHT_Enable(0);
    ASSERT_NE(GLLIGHT_Get(0), nullptr);
    EXPECT_FLOAT_EQ(GLLIGHT_Get(0)->Ambient.r, 0.2f);
    EXPECT_FLOAT_EQ(GLLIGHT_Get(0)->Attenuation1, 1.0f);
    GLLIGHT_Reset(9);  // other numbers are ignored
    GLLIGHT_Enable(-1);
}

TEST(LightTest, ColoursComeFromPackedArgb)
{
    GLLIGHT_Init();
    D3DLIGHT9* light = GLLIGHT_Get(0);
    light->Ambient.a = 0.5f;
    // 0x4D0D00 splits into red 0x4D = 77, green 0x0D = 13 and blue 0; its zero top byte must not
    // reach alpha.
    GLLIGHT_SetAmbient(0, 0x4D0D00);
    EXPECT_FLOAT_EQ(light->Ambient.r, 77.0f / 255.0f);
    EXPECT_FLOAT_EQ(light->Ambient.g, 13.0f / 255.0f);
    EXPECT_FLOAT_EQ(light->Ambient.b, 0.0f);
    EXPECT_FLOAT_EQ(light->Ambient.a, 0.5f);  // kept
    // Unlike ambient, diffuse takes alpha from the top byte: 0x80 = 128.
    GLLIGHT_SetDiffuse(0, 0x80FF0000);
    EXPECT_FLOAT_EQ(light->Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(light->Diffuse.a, 128.0f / 255.0f);
    GLLIGHT_SetDirectionXYZ(0, 0.0f, -1.0f, 0.0f);
    D3DXVECTOR3 direction;
    GLLIGHT_GetDirection(0, &direction);
    EXPECT_FLOAT_EQ(direction.y, -1.0f);
}

TEST(LightTest, FogRecordsAndTheCoordinatesTheEffectsReceive)
{
    GLFOG_Reset();
    _GLFOG_T* fog = GLFOG_GetGlobal();
    ASSERT_NE(fog, nullptr);
    EXPECT_FLOAT_EQ(fog->near.GetCurrent(), 10.0f);
    EXPECT_FLOAT_EQ(fog->far.GetCurrent(), 40.0f);
    EXPECT_FLOAT_EQ(fog->colour.GetCurrent().y, 0.9f);

    // Index -1 selects the global record that fog points to.
    GLFOG_Set(5.0f, 50.0f, 0xFFFFFFFF, -1);
    EXPECT_FLOAT_EQ(fog->colour.GetCurrent().w, 1.0f);
    float coord[2];
    GLFOG_GetCoord(fog, coord);
    // The fog factor is coord[0] + coord[1] * distance: (50 - 5) / 45 = 1 at near, (50 - 50) / 45
    // = 0 at far.
    EXPECT_FLOAT_EQ(coord[0], 50.0f / 45.0f);
    EXPECT_FLOAT_EQ(coord[1], -1.0f / 45.0f);

    // A layer fog leaves the global one alone; an index past the layers is ignored.
    GLFOG_Set(1.0f, 2.0f, 0, 3);
    GLFOG_Set(1.0f, 2.0f, 0, 4);
    EXPECT_FLOAT_EQ(fog->near.GetCurrent(), 5.0f);

    // Near equal to far gives a sharp edge, never a division by zero.
    GLFOG_Set(20.0f, 20.0f, 0xFF000000, -1);
    GLFOG_GetCoord(fog, coord);
    EXPECT_TRUE(std::isfinite(coord[0]) && std::isfinite(coord[1]));
    // The factor is not clamped here, and must fall by more than 1 between 19.9 and 20.1.
    EXPECT_GT(coord[0] + coord[1] * 19.9f, 1.0f);   // no fog before the edge
    EXPECT_LT(coord[0] + coord[1] * 20.1f, 0.0f);   // full fog after it
    GLFOG_Reset();
}

}  // namespace

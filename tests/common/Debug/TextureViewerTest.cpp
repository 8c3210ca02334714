// The file list's pick opens a texture viewer that shows the texture resource on the device.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Debug/GUI/QZLDebugListView.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileListCallback.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "common/Graphics/DeviceFixture.h"

namespace {

using QZL::DebugGUI::Manager;
using QZL::DebugGUI::TextureViewer;

class TextureViewerTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->EndScene();
        system->mFlags &= ~static_cast<uint32_t>(QZL::SYSFLAG_POST_FILTER);
        QZL::Renderer::Create();
        renderer = QZL::Renderer::getInstance();
        GLPRIM_Init();
        QZL::IO::FileManager::Create();
        QZL::IO::Resource::ResourceManager::Create();
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::TextureReadCallback());
        Manager::Initialize(nullptr);
    }
    void TearDown() override
    {
        Manager::Finalize();
        QZL::IO::FileManager::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
        renderer->purgeDrawLists(0);
        QZL::Renderer::Destroy();
        GLPRIM_Init();
        device->BeginScene();
        DeviceFixture::TearDown();
    }
    std::vector<uint32_t> Frame()
    {
        renderer->update();
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        GLCAM_Apply(renderer->getCamera(0));
        renderer->draw();
        renderer->drawPostPass();
        device->EndScene();
        std::vector<uint32_t> pixels = Read();
        EXPECT_EQ(renderer->present(), D3D_OK);
        renderer->purgeDrawLists(0);
        GLPRIM_Reset(0);
        return pixels;
    }

    QZL::Renderer* renderer = nullptr;
};

TEST_F(TextureViewerTest, PickedImageOpensAViewerThatDrawsIt)
{
    // A 512 x 256 red picture, loaded as a texture resource.
    std::vector<uint8_t> rgba(512 * 256 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 0xFF;
        rgba[i + 3] = 0xFF;
    }
    const std::string path = "/tmp/lumivale-viewer-" + std::to_string(getpid()) + "_nmip.png";
    ASSERT_NE(stbi_write_png(path.c_str(), 512, 256, 4, rgba.data(), 512 * 4), 0);
    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path(path.c_str()), true), 0u);

    // Only image names open a viewer.
    QZL::IO::FileListCallback callback;
    callback.OnClick(nullptr, "data/model/a.mdl");
    EXPECT_EQ(Manager::GetCount(), 0);
    TextureViewer::s_DefaultRect = {32.0f, 64.0f, 320.0f, 338.0f};
    callback.OnClick(nullptr, path.c_str());
    ASSERT_EQ(Manager::GetCount(), 1);
    TextureViewer* viewer = static_cast<TextureViewer*>(Manager::GetControl(0));
    EXPECT_EQ(viewer->Bounds().width, 640.0f);  // the picture's aspect at the window's height

    // A smaller viewer on the 320 x 240 screen: its client area shows the red picture.
    viewer->SetBounds({10.0f, 10.0f, 100.0f, 100.0f});
    Manager::Draw();
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 80, 80), 0xFF0000u);
    EXPECT_EQ(viewer->GetShownTexture().width, 512.0f);
    EXPECT_NE(At(pixels, 200, 200), 0xFF0000u);  // outside the window

    // Released: the viewer lets go of the texture object and draws no picture.
    QZL::IO::Resource::ResourceManager::ReleaseAll();
    Manager::Draw();
    pixels = Frame();
    EXPECT_EQ(viewer->GetShownTexture().texture, nullptr);
    EXPECT_NE(At(pixels, 80, 80), 0xFF0000u);
    std::remove(path.c_str());
}

}  // namespace

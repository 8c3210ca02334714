/*
 * Tests how resources are registered, looked up and released by name, first directly through
 * ResourceManager and then through FileManager with the read callbacks. Callbacks turn the bytes
 * handed to FileManager into a resource, and the handle returned for the file later releases what
 * that file built. The texture, shader, model and animation kinds do their work through static
 * hooks, which the tests fill with small functions that record calls in file-level counters. Those
 * counters and the build result flag outlive a test, so a test must set the ones it depends on
 * before using them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLAnimationResource.h"
#include "IO/Resource/QZLModelResource.h"
#include "IO/Resource/QZLQZSResource.h"
#include "IO/Resource/QZLShaderResource.h"
#include "IO/Resource/QZLTextureResource.h"
#include "IOTestSupport.h"

using QZL::Path;
using QZL::IO::FileManager;
namespace Res = QZL::IO::Resource;
using Res::ResourceManager;

namespace {

// The caller owns the returned script until Register accepts it; after a refusal the caller must
// pass it to DestroyResource. A failed Create is only reported, so a script is still returned.
Res::QZSResource* NewScript(const char* path, const std::vector<uint8_t>& bytes)
{
    auto* script = new (QZL::Memory::AREA_TYPE_SYS) Res::QZSResource();
    EXPECT_TRUE(script->Create(path, bytes.data(), static_cast<uint32_t>(bytes.size())));
    return script;
}

class ResourceTest : public IOTest::ManagerTest {
protected:
    // Hooks are static and would otherwise leak into the next test. They are cleared after the
    // base teardown, so they are still in place for anything it destroys.
    void TearDown() override
    {
        IOTest::ManagerTest::TearDown();
        Res::TextureResource::SetHooks({nullptr, nullptr});
        Res::ShaderResource::SetHooks({nullptr, nullptr, nullptr, nullptr});
        Res::ModelResource::SetHooks({nullptr, nullptr});
        Res::AnimationResource::SetHooks({nullptr, nullptr});
    }
};

TEST_F(ResourceTest, NamesAreExactAndFirstComeFirstServed)
{
    Res::QZSResource* script = NewScript("data/Script/A.qzs", {0x00, 0xFF, 0x5A});
    EXPECT_EQ(script->GetName(), "A.qzs");
    EXPECT_EQ(script->GetType(), Res::RESOURCE_TYPE_SCRIPT);
    EXPECT_EQ(script->GetSize(), 3u);
    // Create stores the complement of each file byte: 0x00 becomes 0xFF, 0xFF becomes 0x00 and
    // 0x5A becomes 0xA5.
    const uint8_t restored[] = {0xFF, 0x00, 0xA5};
    EXPECT_EQ(memcmp(script->GetCode(), restored, 3), 0);
    EXPECT_EQ(QZL::Memory::Allocater::AreaOf(script->GetCode()), QZL::Memory::AREA_TYPE_SYS);
    ASSERT_TRUE(ResourceManager::Register(script));

    size_t mark = TestLog::Mark();
    EXPECT_EQ(ResourceManager::GetResource("A.qzs"), script);
    // Lookup is case-sensitive, and a miss is logged with the name as it was asked for.
    EXPECT_EQ(ResourceManager::GetResource("a.qzs"), nullptr);
    EXPECT_NE(TestLog::Since(mark).find("[ResourceManager::GetResource] File not Found!!:a.qzs"), std::string::npos);

    // The folder is not part of the name, so this script collides with the first one although its
    // path differs.
    Res::QZSResource* twin = NewScript("other/A.qzs", {1});
    mark = TestLog::Mark();
    EXPECT_FALSE(ResourceManager::Register(twin));
    EXPECT_NE(TestLog::Since(mark).find("すでに同名のリソースが登録されています [A.qzs]"), std::string::npos);
    EXPECT_EQ(ResourceManager::GetResource("A.qzs"), script);
    Res::DestroyResource(twin);

    // Releasing an unknown name does nothing and says nothing.
    mark = TestLog::Mark();
    ResourceManager::Release("none.qzs");
    EXPECT_EQ(TestLog::Since(mark), "");
    ResourceManager::Release("A.qzs");
    EXPECT_FALSE(ResourceManager::IsExist("A.qzs"));

    EXPECT_FALSE(ResourceManager::Register(nullptr));
    // The single assertion comes from the null registration; the duplicate above only logged its
    // message.
    EXPECT_EQ(IOTest::AssertCount().load(), 1);
}

TEST_F(ResourceTest, OneOfManyThreadsRegisteringOneNameWins)
{
    constexpr int kThreads = 8;
    std::vector<Res::QZSResource*> scripts;
    for (int i = 0; i < kThreads; ++i) {
        // The folders t0 to t7 differ but every script is named race.qzs, so all eight compete for
        // one entry.
        scripts.push_back(NewScript(("t" + std::to_string(i) + "/race.qzs").c_str(), {static_cast<uint8_t>(i)}));
    }
    std::atomic<int> wins{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while threads run. The rest
        // is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, i] {
            // Threads spin until all have been created, so that their Register calls overlap as
            // much as possible.
            while (!go.load()) {
            }
            if (ResourceManager::Register(scripts[i])) {
                wins.fetch_add(1);
            } else {
                // A losing thread still owns its script and frees it here.
                Res::DestroyResource(scripts[i]);
            }
        });
    }
    go.store(true);
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wins.load(), 1);
    ResourceManager::Release("race.qzs");
    EXPECT_FALSE(ResourceManager::IsExist("race.qzs"));
}

TEST_F(ResourceTest, AFileReleasesOnlyTheResourceItBuilt)
{
    Regist<QZL::IO::QZSReadCallback>();
    const uint8_t a[] = {0xFE};
    const uint8_t b[] = {0xFD};
    uint32_t ha = FileManager::RegistFromMemory(Path("a/x.qzs"), a, 1);
    size_t mark = TestLog::Mark();
    uint32_t hb = FileManager::RegistFromMemory(Path("b/x.qzs"), b, 1);
    EXPECT_NE(TestLog::Since(mark).find("すでに同名のリソースが登録されています [x.qzs]"), std::string::npos);
    // The script from b was refused, so releasing its file must leave the entry of the same name
    // that belongs to a.
    FileManager::Release(hb);
    auto* script = static_cast<Res::QZSResource*>(ResourceManager::GetResource("x.qzs"));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetCode()[0], 0x01);  // a's code
    FileManager::Release(ha);
    EXPECT_FALSE(ResourceManager::IsExist("x.qzs"));
}

// Hooks standing in for the graphics and model code.
std::atomic<int> s_destroyed{0};
std::atomic<int> s_lost{0};
std::atomic<int> s_reset{0};
// Result returned by the texture, model and animation hooks; BuildShader ignores it. TearDown does
// not restore it.
bool s_buildOk = true;

bool BuildTexture(Res::TextureResource& r, const char* path, const uint8_t*, uint32_t size)
{
    // The byte count is kept as the width so that a test can see the size reached the hook. The
    // height tells whether the path was taken as no-mip (1) or not (2).
    r.mWidth = size;
    r.mHeight = Res::TextureResource::IsNoMipPath(path) ? 1 : 2;
    return s_buildOk;
}
void DestroyAny(Res::TextureResource&)
{
    s_destroyed.fetch_add(1);
}
bool BuildShader(Res::ShaderResource&, const char*, const uint8_t*, uint32_t)
{
    return true;
}
bool BuildModel(Res::ModelResource& r, const uint8_t* bytes, uint32_t size)
{
    // The model's "texture map": one texture file name per line.
    std::string text(reinterpret_cast<const char*>(bytes), size);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // For "skin.dds\nshared.dds" the first pass finds the break at 8 and continues at 9. The
        // second finds none, so substr takes the rest and the position moves to 19, the text size,
        // which ends the loop.
        r.QueueTexture(text.substr(at, end - at).c_str());
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return s_buildOk;
}
bool BuildAnimation(Res::AnimationResource&, const uint8_t*, uint32_t)
{
    return s_buildOk;
}

TEST_F(ResourceTest, KindsAreBuiltByTheirHooksAndFailuresAreNotRegistered)
{
    Regist<QZL::IO::TextureReadCallback>();
    Regist<QZL::IO::ModelReadCallback>();
    Regist<QZL::IO::ShaderReadCallback>();
    Regist<QZL::IO::AnimationReadCallback>();
    s_destroyed.store(0);

    // Without the graphics code a texture is not created, and nothing is registered.
    FileManager::RegistFromMemory(Path("t/none.dds"), "img", 3);
    EXPECT_FALSE(ResourceManager::IsExist("none.dds"));

    Res::TextureResource::SetHooks({BuildTexture, DestroyAny});
    s_buildOk = true;
    // The upper-case extension still selects the texture callback, and the resource keeps the name
    // exactly as written.
    uint32_t tex = FileManager::RegistFromMemory(Path("ui_nmip/icon.PNG"), "image", 5);
    auto* texture = static_cast<Res::TextureResource*>(ResourceManager::GetResource("icon.PNG"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetType(), Res::RESOURCE_TYPE_TEXTURE);
    EXPECT_EQ(texture->mWidth, 5u);
    EXPECT_EQ(texture->mHeight, 1u);  // "_nmip" in the path
    s_buildOk = false;
    FileManager::RegistFromMemory(Path("t/bad.dds"), "x", 1);
    EXPECT_FALSE(ResourceManager::IsExist("bad.dds"));
    // The destroy hook also runs for a texture whose build failed, so it must cope with a partly
    // built one. Releasing icon.PNG later brings the count to 2.
    EXPECT_EQ(s_destroyed.load(), 1);
    EXPECT_EQ(IOTest::AssertCount().load(), 0);  // a texture reports its own error
    FileManager::Release(tex);
    EXPECT_FALSE(ResourceManager::IsExist("icon.PNG"));
    EXPECT_EQ(s_destroyed.load(), 2);

    // A motion that could not be built is an assertion, and not registered.
    Res::AnimationResource::SetHooks({BuildAnimation, nullptr});
    FileManager::RegistFromMemory(Path("m/walk.qzanm"), "anim", 4);
    EXPECT_FALSE(ResourceManager::IsExist("walk.qzanm"));
    EXPECT_EQ(IOTest::AssertCount().load(), 1);
    s_buildOk = true;
    FileManager::RegistFromMemory(Path("m/run.VMD"), "anim", 4);
    EXPECT_EQ(ResourceManager::GetResource("run.VMD")->GetType(), Res::RESOURCE_TYPE_ANIMATION);

    // Device loss and reset reach the shaders.
    Res::ShaderResource::SetHooks({BuildShader, nullptr, [](Res::ShaderResource&) { s_lost.fetch_add(1); },
                                   [](Res::ShaderResource&) { s_reset.fetch_add(1); }});
    FileManager::RegistFromMemory(Path("fx/a.cfx"), "fx", 2);
    FileManager::RegistFromMemory(Path("fx/b.fx"), "fx", 2);
    // Cleared after both shaders are registered, so the counts below come from the device calls
    // alone: one per shader, for a.cfx and b.fx.
    s_lost.store(0);
    s_reset.store(0);
    ResourceManager::OnLostDevice();
    ResourceManager::OnResetDevice();
    EXPECT_EQ(s_lost.load(), 2);
    EXPECT_EQ(s_reset.load(), 2);
}

TEST_F(ResourceTest, AModelReleasesTheTexturesItQueuedButNotThoseItFound)
{
    Regist<QZL::IO::TextureReadCallback>();
    Regist<QZL::IO::ModelReadCallback>();
    Res::TextureResource::SetHooks({BuildTexture, nullptr});
    Res::ModelResource::SetHooks({BuildModel, nullptr});
    s_buildOk = true;

    IOTest::WriteText(mFolder / "Models/hero/skin.dds", "skin");
    IOTest::WriteText(mFolder / "Models/hero/hero.qzm", "skin.dds\nshared.dds");
    // Registered before the model loads, so the model finds shared.dds by file name even though it
    // came from another folder.
    uint32_t shared = FileManager::RegistFromMemory(Path("common/shared.dds"), "s", 1);

    // The folder was written as Models but is loaded as models, so the case of a path must not
    // matter here.
    Path model((mFolder / "models/hero/hero.qzm").c_str());
    uint32_t handle = FileManager::Load(model, true);
    ASSERT_NE(handle, 0u);
    // The queued skin.dds is loaded apart from the model itself, so its resource can be checked
    // only once loading is idle.
    ASSERT_TRUE(IOTest::WaitIdle());
    auto* resource = static_cast<Res::ModelResource*>(ResourceManager::GetResource("hero.qzm"));
    ASSERT_NE(resource, nullptr);
    // Only skin.dds is listed, with the model's directory put in front. This list holds what the
    // model has to release, which is why shared.dds is absent.
    ASSERT_EQ(resource->GetTexturePaths().size(), 1u);
    EXPECT_EQ(std::string(resource->GetTexturePaths()[0].c_str()), std::string(model.GetDirectory().c_str()) + "skin.dds");
    EXPECT_TRUE(ResourceManager::IsExist("skin.dds"));

    FileManager::Release(handle);
    EXPECT_FALSE(ResourceManager::IsExist("hero.qzm"));
    EXPECT_FALSE(ResourceManager::IsExist("skin.dds"));
    // Releasing the model drops the texture's file entry as well as its resource.
    EXPECT_FALSE(FileManager::IsExist(Path((mFolder / "Models/hero/skin.dds").c_str())));
    EXPECT_TRUE(ResourceManager::IsExist("shared.dds"));
    FileManager::Release(shared);

    // A model that could not be built is an assertion, and not registered.
    s_buildOk = false;
    // Starts the count afresh so that the one assertion expected below belongs to the failed model
    // build.
    IOTest::AssertCount().store(0);
    FileManager::RegistFromMemory(Path("m/broken.mdl"), "", 1);
    EXPECT_EQ(IOTest::AssertCount().load(), 1);
    EXPECT_FALSE(ResourceManager::IsExist("broken.mdl"));
}

}  // namespace

// The character viewer on the generated character pack: every kind 1-20 is chosen, loaded and
// shown with its model for some frames; leaving releases it again.
#include <map>
#include <string>
#include <vector>

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "GenJson.h"
#include "Graphics/Model/QZLModel.h"
#include "Viewer/CharacterViewer.h"
#include "game/Viewer/ChrToolFixture.h"

namespace {

// Both packs are registered before the viewer is created, so Init and every later load can find
// its files. The tool is also handed to process, the pointer the base fixture declares.
class ChrViewer : public ViewerTest::ChrToolFixture {
protected:
    void SetUp() override
    {
        ChrToolFixture::SetUp();
        for (const char* name : {"0000.qzp", "0010.qzp"}) {
            std::vector<uint8_t>& bytes = mPacks[name];
            ASSERT_TRUE(GenJson::ReadFile(std::string(QZL_RUN_DIR) + "/data/" + name, bytes)) << name;
            ASSERT_NE(QZL::IO::FileManager::RegistFromMemory(QZL::Path((std::string("data/") + name).c_str()),
                                                              bytes.data(), static_cast<uint32_t>(bytes.size())),
                      0u);
        }
        tool = new (QZL::Memory::AREA_TYPE_APP) CharacterViewer();
        process = tool;
        tool->Init();
    }

    std::map<std::string, std::vector<uint8_t>> mPacks;
    CharacterViewer* tool = nullptr;
};

TEST_F(ChrViewer, ShowsEveryKind)
{
    for (int kind = 1; kind <= CharacterViewer::KIND_MAX; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        tool->kind = kind;
        // The input 0x1 confirms the kind set just above. Loading spans several frames, so up to
        // 400 rounds of Wait and Step follow, ending as soon as the page is no longer
        // PAGE_LOADING; a load that never ends fails the page check below.
        Step(0, 0x1);
        for (int i = 0; i < 400 && tool->page == CharacterViewer::PAGE_LOADING; ++i) {
            Wait();
            Step();
        }
        ASSERT_EQ(tool->page, CharacterViewer::PAGE_VIEWER);
        _CHR_T* chr = CharacterViewer::GetCharacter(0);
        ASSERT_NE(chr, nullptr);
        EXPECT_EQ(chr->kind, kind);
        for (int i = 0; i < 10; ++i) Step();
        ASSERT_NE(chr->pModel.Get(), nullptr);
        EXPECT_GT(chr->pModel->GetNodeCount(), 0u);
        EXPECT_TRUE(chr->pModel->IsVisible());
        EXPECT_EQ(chr->statusFlags & CHR_ST_HIDDEN, 0u);
        EXPECT_EQ(ChrTest::Errors(), 0);
        Press(SDL_SCANCODE_F1);
        // The next round picks its kind from the select page, so a failure here has to end the
        // test.
        ASSERT_EQ(tool->page, CharacterViewer::PAGE_SELECT);
        // Kind 2 is left out of the release check; each other kind must be unloaded once the
        // viewer is left.
        if (kind != 2) {
            EXPECT_FALSE(CHRRESOURCE_IsLoaded(kind));
        }
    }
}

}  // namespace

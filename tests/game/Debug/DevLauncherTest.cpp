// The developer executable: the launcher page and its tools, F1, the engine menu on F2 over
// the running frame, a tool started alone on the resident packs (in process, scripted SDL keys,
// real GL read back, a scratch folder with small packs), and the command-line words of the
// program itself (child processes).
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "Application.h"
#include "Core/QZLSystem.h"
#include "Debug/DBGMenu.h"
#include "Debug/DevEntry.h"
#include "Debug/DevLauncher.h"
#include "Debug/DevTool.h"
#include "Debug/GUI/QZLDebugListView.h"
#include "Debug/QZLDebugFont.h"
#include "GameObject/QZLProcess.h"
#include "GenJson.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLGraphics.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "IO/Resource/QZLTextureResource.h"
#include "ModelWriter.h"
#include "QZPackWriter.h"
#include "TestLog.h"
#include "Viewer/ModelViewer.h"
#include "game/SubScene/SceneFixture.h"
#include "win/WinUser.h"

namespace {

using QZL::Application;

const int kToolRow = 2;  // "collision"
int s_toolUpdates = 0;
int s_root = -1;

// A tool of the common shape: counts its updates and ends on the end request.
class CountingTool : public QZL::Process {
public:
    CountingTool() : QZL::Process("") {}
    void Update(float) override
    {
        ++s_toolUpdates;
        if (IsEndRequested()) {
            End();
        }
    }
};

QZL::IProcess* MakeTool()
{
    return new (QZL::Memory::AREA_TYPE_APP) CountingTool();
}

QZL::IProcess* MakeLauncher()
{
    return new (QZL::Memory::AREA_TYPE_APP) DevLauncher(s_root);
}

int NoBox(const char*, const char*, unsigned)
{
    return IDOK;
}

// The queued debug texts of this frame, joined.
std::string QueuedText()
{
    std::string text;
    const QZL::DebugFont::QUEUE_T* queue = QZL::DebugFont::GetQueue(0);
    for (int i = 0; i < queue->count; ++i) {
        if (queue->entries[i].kind == QZL::DebugFont::KIND_TEXT) {
            text += queue->entries[i].text;
        }
    }
    return text;
}

// A row's maker replaced for one test; the row's own comes back at its end.
struct SwapMaker {
    SwapMaker(const char* word, QZL::IProcess* (*create)()) : row(DEVTOOL_Find(word)), own(DEVTOOL_Get(row)->create)
    {
        DEVTOOL_SetMaker(row, create);
    }
    ~SwapMaker() { DEVTOOL_SetMaker(row, own); }
    const int row;
    QZL::IProcess* (*const own)();
};

ModelViewer* s_viewer = nullptr;

QZL::IProcess* MakeViewer()
{
    s_viewer = static_cast<ModelViewer*>(MODELVIEWER_Create());
    return s_viewer;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

// The resident packs as the data build lays them out: the shaders and shading maps in
// "0000.qzp", textures in "0001.qzp".
void WriteResidentPacks()
{
    std::vector<QZPack::Entry> base;
    for (const char* shader : {"skin_model.cfx", "static_model.cfx"}) {
        QZPack::Entry entry{std::string("data/shader/") + shader, {}};
        ASSERT_TRUE(GenJson::ReadFile(std::string(QZL_SOURCE_DIR) + "/data/shader/" + shader, entry.bytes)) << shader;
        base.push_back(entry);
    }
    base.push_back({"data/shader/shade.dds", SceneTest::Dds(0xFFFFFFFF)});
    base.push_back({"data/shader/halftone.dds", SceneTest::Dds(0xFFFFFFFF)});
    std::string error;
    ASSERT_TRUE(QZPack::WriteFile("data/0000.qzp", base, false, &error)) << error;
    ASSERT_TRUE(QZPack::WriteFile("data/0001.qzp", {{"data/texture/none.png", SceneTest::Png(0xFF000000)}}, false,
                                  &error))
        << error;
}

class DevLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        oldFolder = cwd;
        const char* tmp = getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumivale-dev-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        scratch = folder;
        ASSERT_EQ(chdir(scratch.c_str()), 0);
        ASSERT_EQ(mkdir("data", 0755), 0);
        WriteResidentPacks();
    }
    void Start(int root)
    {
        s_root = root;
        s_toolUpdates = 0;
        DEVTOOL_SetMaker(kToolRow, MakeTool);
        Win_SetMessageBoxHook(NoBox);
        Win_ResetMessageQueue();
        Application::SetRootProcessFactory(MakeLauncher);
        app = new Application("Lumivale Nivella");
        // The application moves to the program's folder; the data lies in the scratch folder.
        ASSERT_EQ(chdir(scratch.c_str()), 0);
        ASSERT_TRUE(app->Initialize(nullptr, "", SW_SHOWNORMAL));
        QZL::System* system = QZL::System::getInstance();
        system->setFlags(QZL::SYSFLAG_NO_WAIT);
        savedDecide = system->mKeyAssign[0];
        savedCancel = system->mKeyAssign[1];
        system->mKeyAssign[0] = 0x1;  // decide on button 0 ('Z')
        system->mKeyAssign[1] = 0x2;  // cancel on button 1 ('X')
        DEVENTRY_Start();
    }
    void TearDown() override
    {
        if (app) {
            QZL::System::getInstance()->mKeyAssign[0] = savedDecide;
            QZL::System::getInstance()->mKeyAssign[1] = savedCancel;
            DEVENTRY_End();
            if (Application::GetMainWindow() && IsWindow(Application::GetMainWindow())) {
                DestroyWindow(Application::GetMainWindow());
                Pump();
            }
            app->Finalize();
            delete app;
        }
        Application::SetRootProcessFactory(nullptr);
        DEVTOOL_SetMaker(kToolRow, nullptr);
        if (!oldFolder.empty() && chdir(oldFolder.c_str()) != 0) {
        }
        if (!scratch.empty() && ::system(("rm -rf '" + scratch + "'").c_str()) != 0) {
        }
    }
    // Handles the waiting messages; false once the quit message came.
    bool Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                return false;
            }
            DispatchMessageA(&msg);
        }
        return true;
    }
    void KeyEvent(SDL_Scancode code, bool down, Uint16 modifiers = 0)
    {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(Win_GetSDLWindow(Application::GetMainWindow()));
        event.key.keysym.scancode = code;
        event.key.keysym.mod = modifiers;
        SDL_PushEvent(&event);
    }
    // One frame with these keys held, then one with them released (the pad sees keys only
    // at its updates); false once quit.
    bool Press(std::vector<SDL_Scancode> keys)
    {
        return Frame(keys) && Frame();
    }
    bool Frame(std::vector<SDL_Scancode> keys = {})
    {
        for (SDL_Scancode key : keys) {
            KeyEvent(key, true);
        }
        bool running = Pump();
        if (running) {
            // The loop's frame, with the texts queued by the update read before the draw
            // clears them.
            if (!app->Update()) {
                PostMessageA(Application::GetMainWindow(), WM_CLOSE, 0, 0);
            }
            text = QueuedText();
            app->Draw();
        }
        for (SDL_Scancode key : keys) {
            KeyEvent(key, false);
        }
        return Pump() && running;
    }
    // Runs frames until one presents; the back buffer's pixel at (x, y).
    uint32_t PresentedPixel(int x, int y)
    {
        IDirect3DDevice9* device = GLDX_GetDevice();
        uint32_t presents = device->GetPresentCount();
        for (int i = 0; i < 8 && device->GetPresentCount() == presents; ++i) {
            app->RunFrame();
        }
        IDirect3DSurface9* surface = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
        D3DLOCKED_RECT locked;
        uint32_t pixel = 0;
        if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            pixel = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch +
                                                       x * 4);
            surface->UnlockRect();
        }
        surface->Release();
        return pixel & 0xFFFFFF;
    }

    std::string oldFolder;
    std::string scratch;
    Application* app = nullptr;
    uint32_t savedDecide = 0;
    uint32_t savedCancel = 0;
    std::string text;
};

TEST_F(DevLauncherTest, F2OpensTheEngineMenuOverTheToolAndHoldsTheProcessUpdate)
{
    Start(kToolRow);
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_GT(s_toolUpdates, 0);
    EXPECT_FALSE(DBGMENU_IsOpen());
    // The menu's panel lies at (30, 30), 215 x 33; nothing is there while it is closed.
    uint32_t closed = PresentedPixel(220, 40);
    EXPECT_EQ(closed & 0xFF, (closed >> 16) & 0xFF) << std::hex << closed;  // grey

    // Shift+F2 and Ctrl+F2 do not open it.
    ASSERT_TRUE(Press({SDL_SCANCODE_LSHIFT, SDL_SCANCODE_F2}));
    ASSERT_TRUE(Press({SDL_SCANCODE_RCTRL, SDL_SCANCODE_F2}));
    EXPECT_FALSE(DBGMENU_IsOpen());
    // F2 and cancel in one frame: open and closed again.
    ASSERT_TRUE(Press({SDL_SCANCODE_F2, SDL_SCANCODE_X}));
    EXPECT_FALSE(DBGMENU_IsOpen());

    ASSERT_TRUE(Press({SDL_SCANCODE_F2}));
    ASSERT_TRUE(DBGMENU_IsOpen());
    int held = s_toolUpdates;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Frame());
    }
    EXPECT_EQ(s_toolUpdates, held);  // the tool waits while the menu is open
    uint32_t open = PresentedPixel(220, 40);
    EXPECT_NE(open, closed);
    EXPECT_GT(open & 0xFF, (open >> 16) & 0xFF) << std::hex << open;  // the blue panel

    // Cancel on the root closes it; the tool runs again.
    ASSERT_TRUE(Press({SDL_SCANCODE_X}));
    EXPECT_FALSE(DBGMENU_IsOpen());
    ASSERT_TRUE(Frame());
    EXPECT_GT(s_toolUpdates, held);
    EXPECT_EQ(PresentedPixel(220, 40), closed);

    // F1 ends the tool, and with it the program started for that tool.
    EXPECT_FALSE(Press({SDL_SCANCODE_F1}) && Frame() && Frame());
    EXPECT_FALSE(Application::IsRunning());
}

TEST_F(DevLauncherTest, LauncherStartsAToolAndF1ReturnsToItThenQuits)
{
    Start(-1);
    ASSERT_TRUE(Frame());
    EXPECT_NE(text.find("【開発ツール】"), std::string::npos);
    EXPECT_NE(text.find("→ ゲーム\n"), std::string::npos);
    EXPECT_NE(text.find("　 シェーダービューア\n"), std::string::npos);

    // A row whose tool is still to come says so and stays on the page.
    const SwapMaker missing("soundviewer", nullptr);
    size_t mark = TestLog::Mark();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(Press({SDL_SCANCODE_DOWN}));
    }
    ASSERT_TRUE(Press({SDL_SCANCODE_Z}));  // decide on "サウンドビューア"
    ASSERT_TRUE(Frame());
    EXPECT_NE(TestLog::Since(mark).find("「サウンドビューア」はまだありません"), std::string::npos);
    EXPECT_EQ(s_toolUpdates, 0);
    EXPECT_NE(text.find("→ サウンドビューア\n"), std::string::npos);

    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Press({SDL_SCANCODE_UP}));
    }
    ASSERT_TRUE(Press({SDL_SCANCODE_Z}));
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_GT(s_toolUpdates, 0);
    EXPECT_EQ(text.find("【開発ツール】"), std::string::npos);  // the launcher sleeps

    // F1 ends the tool and wakes the launcher; a second F1 quits.
    ASSERT_TRUE(Press({SDL_SCANCODE_F1}));
    ASSERT_TRUE(Frame());
    int after = s_toolUpdates;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(s_toolUpdates, after);
    EXPECT_NE(text.find("→ 当たり判定テスト\n"), std::string::npos);
    EXPECT_FALSE(Press({SDL_SCANCODE_F1}) && Frame() && Frame());
    EXPECT_FALSE(Application::IsRunning());
}

// The model viewer started alone ("model"): no game process loads the resident packs, the
// developer entry does, so the viewer finds its skinning shader and shading maps, and a PMD
// model whose texture field carries a sphere map finds its texture.
TEST_F(DevLauncherTest, AToolStartedAloneFindsTheResidentShaders)
{
    ASSERT_EQ(mkdir("data/models", 0755), 0);
    ASSERT_EQ(mkdir("data/models/hero", 0755), 0);
    ModelWriter::PmdModel model;
    for (int i = 0; i < 3; ++i) {
        ModelWriter::PmdVertex vertex;
        vertex.position = {static_cast<float>(i == 1), static_cast<float>(i == 2), 0};
        vertex.bones[1] = 1;
        vertex.weight = 50;
        model.vertices.push_back(vertex);
    }
    model.indices = {0, 1, 2};
    ModelWriter::PmdMaterial material;
    material.faceIndexCount = 3;
    material.texture = "face.png*metal.sph";
    model.materials = {material};
    ModelWriter::PmdBone root;
    root.name = "center";
    ModelWriter::PmdBone head;
    head.name = "head";
    head.parent = 0;
    model.bones = {root, head};
    WriteBytes("data/models/hero/hero.pmd", ModelWriter::WritePmd(model));
    WriteBytes("data/models/hero/face.png", SceneTest::Png(0xFF20A040));

    const SwapMaker viewer("model", MakeViewer);
    s_viewer = nullptr;
    Start(viewer.row);  // the small packs lack the resident textures: their warnings come before the mark
    const size_t mark = TestLog::Mark();
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    ASSERT_NE(s_viewer, nullptr);
    ASSERT_EQ(s_viewer->GetFolderNames(), std::vector<std::string>{"hero"});
    s_viewer->GetListView()->Select(0);
    ASSERT_TRUE(Press({SDL_SCANCODE_Z}));
    for (int i = 0; i < 3000 && s_viewer->GetViewState() != ModelViewer::STATE_VIEWING; ++i) {
        ASSERT_TRUE(Frame());
        usleep(1000);
    }
    ASSERT_EQ(s_viewer->GetViewState(), ModelViewer::STATE_VIEWING);
    ASSERT_NE(s_viewer->GetModel(), nullptr);
    ID3DXEffect* skin = static_cast<ID3DXEffect*>(QZL::IO::Resource::ShaderResource::FindEffect("skin_model.cfx"));
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(s_viewer->GetModel()->GetEffect(), skin);
    EXPECT_NE(QZL::IO::Resource::ResourceManager::GetResourceOf<QZL::IO::Resource::TextureResource>(
                  "face.png", QZL::IO::Resource::RESOURCE_TYPE_TEXTURE),
              nullptr);
    const std::string log = TestLog::Since(mark);
    EXPECT_EQ(log.find("File not Found!!"), std::string::npos) << log;
    EXPECT_EQ(log.find("ファイルが読み込めませんでした"), std::string::npos) << log;
}

// The program itself: a word that names nothing ends at once.
TEST(DevProgramTest, UnknownWordsEndWithAMessageAndAnError)
{
    struct {
        const char* word;
        int status;
        const char* message;
    } const cases[] = {
        {"nosuchtool", 2, "unknown word 'nosuchtool'"},
    };
    for (const auto& c : cases) {
        std::string command = std::string(LUMIVALE_DEV_PROGRAM) + " " + c.word + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe)) {
            output += buffer;
        }
        int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.word;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

}  // namespace

// The facial editor on generated characters: the heroine (kind 1) with her four facial file
// kinds in a registered pack, the small golem (kind 2) without any. Pad words are written into
// the merged record; Shift, Ctrl, Alt, Space, Home and End come as SDL key events.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FacialWriter.h"
#include "TestFiles.h"
#include "TestLog.h"
#include "Viewer/FacialViewer.h"
#include "game/Viewer/ChrToolFixture.h"

namespace {

// Works the facial editor the way a user does, with pad words and keys, and checks its records,
// its log and the files it saves. Load registers a pack, creates the tool and steps it from the
// kind select through loading to the mode select; Open then enters one of the four pages. Step
// runs a frame and returns the screen text, so the order of steps is the script of a test. Saves
// go to relative paths, which is why each test runs inside its own temporary folder.
const uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000;
// Direction words go into Step's first argument, buttons into its second.
const uint32_t kButton0 = 0x1, kDecide = 0x1000000, kCancel = 0x2000000;

// Gives each axis its own value so that swapped axes are noticed: Pose(1, 10, 0.001) has the
// rotations 10, 11, 12 and the translations 0.001, -0.001, 0.
std::vector<uint8_t> Pose(int32_t id, float r, float t)
{
    const float rot[3] = {r, r + 1.0f, r + 2.0f};
    const float trans[3] = {t, -t, 0.0f};
    return FacialWriter::BasePose(id, rot, trans);
}

// Three tables of 64 entries with the periods 4, 7 and 5, so a table read or written in another's
// place would not compare equal. The blink tables include -1, the value the defaults use
// throughout.
std::vector<uint8_t> Eye()
{
    int8_t type[64], b1[64], b2[64];
    for (int i = 0; i < 64; ++i) {
        type[i] = static_cast<int8_t>(i % 4);
        b1[i] = static_cast<int8_t>(i % 7 - 1);
        b2[i] = static_cast<int8_t>(i % 5 - 1);
    }
    return FacialWriter::EyeInfo(type, b1, b2);
}

// Adds a temporary working folder, a set of generated facial files and the walk through the menus
// to the shared character fixture.
class FacialViewerTest : public ViewerTest::ChrToolFixture {
protected:
    void SetUp() override
    {
        ChrToolFixture::SetUp();
        TestLog::Open();
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        // Kept before the folder changes, because TearDown has to go back there.
        savedDir = cwd;
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char folder[] = "/tmp/facialviewerXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        ASSERT_EQ(chdir(folder), 0);
        // Listed from parent to child, since mkdir makes one level at a time. The golem has no
        // folder here; the test that saves its animation makes one.
        for (const char* d : {"data", "data/models", "data/models/Nivella", "data/models/Nivella/facial"}) {
            mkdir(d, 0755);
        }
    }

    void TearDown() override
    {
        // The process leaves the folder before it is removed. A failure of either step is ignored,
        // as the test itself is over by then.
        if (chdir(savedDir.c_str()) != 0) {
        }
        std::string command = "rm -rf " + dir;
        if (system(command.c_str()) != 0) {
        }
        ChrToolFixture::TearDown();
    }

    // The heroine's facial files as the pack holds them (tests may replace or add entries).
    void HeroineFiles()
    {
        // An event is frame, pose, eye, mouth. Pose 254 opens an auto-mouth span and 253 closes
        // it, 255 means no pose, and -1 leaves the eye or mouth alone.
        files["data/models/Nivella/facial/Nivella_anm00.fan"] =
            FacialWriter::Anm(0, 1, 2, {{0, 0, 1, 2}, {10, 254, -1, 0}, {20, 253, -1, 0}, {30, 1, -1, -1}});
        // The id 7 differs from the file number 1, which shows whether the id is taken from the
        // contents or from the name.
        files["data/models/Nivella/facial/Nivella_anm01.fan"] = FacialWriter::Anm(7, 0, 0, {{5, 255, 3, -1}});
        for (int i = 0; i < 3; ++i) {
            char name[96];
            snprintf(name, sizeof(name), "data/models/Nivella/facial/Nivella_pose%02d.bpo", i);
            files[name] = Pose(i, 10.0f * i, 0.001f * i);
        }
        files["data/models/Nivella/facial/Nivella_auto00.amo"] = FacialWriter::AutoMouth(0, 0, 1, 3, {1, 2, 3});
        files["data/models/Nivella/facial/Nivella_auto01.amo"] = FacialWriter::AutoMouth(1, 2, 0, 4, {4, 5});
        files["data/models/Nivella/facial/Nivella_eyeinfo.eyi"] = Eye();
    }

    // Registers the pack with both models and the files, opens the tool and loads the kind.
    void Load(int kind)
    {
        const std::vector<uint8_t> figure = ChrPack::Bytes(ModelWriter::WriteQzlModel(ChrPack::Figure()));
        // A copy, so that the models do not end up in files, which the save test compares with the
        // disk entry by entry.
        std::map<std::string, std::vector<uint8_t>> entries = files;
        entries["data/models/Nivella/Nivella.mdl"] = figure;
        entries["data/models/Enemy00/Enemy00.mdl"] = figure;
        // An ASSERT inside a helper leaves just that helper; this wrapper makes the caller stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(RegisterPack(entries));
        tool = new (QZL::Memory::AREA_TYPE_APP) FacialViewer();
        process = tool;
        tool->Init();
        // The cursor starts on kind 1, so kind 2 takes one step to the right.
        for (int k = 1; k < kind; ++k) Step(kRight);
        // Set before loading starts, so that Log covers the loader's messages.
        logMark = TestLog::Mark();
        Step(0, kButton0);
        ASSERT_EQ(tool->page, FacialViewer::PAGE_LOADING);
        // At most 200 rounds: a loader that never finishes fails the check below instead of
        // hanging the run.
        for (int i = 0; i < 200 && tool->page == FacialViewer::PAGE_LOADING; ++i) {
            Wait();
            Step();
        }
        ASSERT_EQ(tool->page, FacialViewer::PAGE_MODE);
    }

    // From the mode select into page 3 + row.
    void Open(int row)
    {
        while (tool->modeCursor != row) Step(kDown);
        // The mode cursor may still stand on the row used last, hence the stepping until it
        // matches. Rows 0 to 3 are base pose, eye, auto mouth and animation.
        Step(0, kButton0);
        ASSERT_EQ(tool->page, FacialViewer::PAGE_BASEPOSE + row);
    }

    // Copies a record's raw memory so that it can be compared with a file's bytes in one
    // expression.
    static std::vector<uint8_t> Bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + n);
    }

    std::string Log() const { return TestLog::Since(logMark); }

    // Created by Load, so it is null until a test has called that.
    FacialViewer* tool = nullptr;
    // Pack path to contents. The same map feeds the pack and serves as the expected result of the
    // saves.
    std::map<std::string, std::vector<uint8_t>> files;
    std::string savedDir;
    std::string dir;
    size_t logMark = 0;
};

// A full round trip: what the pack holds is loaded, saved from each page without an edit and must
// come back byte for byte.
TEST_F(FacialViewerTest, LoadsTheFourKindsAndEverySaveWritesThemBack)
{
    HeroineFiles();
    ASSERT_NO_FATAL_FAILURE(Load(1));
    EXPECT_NE(tool->chr.pModel.Get(), nullptr);
    EXPECT_EQ(tool->anmCount, 2);
    EXPECT_EQ(tool->basePoseCount, 3);
    EXPECT_EQ(tool->autoMouthCount, 2);
    // The id from inside the file, not its number.
    EXPECT_EQ(tool->GetAnm(1)->head.id, 7);
    EXPECT_EQ(tool->GetAnm(0)->head.count, 4);
    // Three tables of 64 bytes, 192 in all.
    EXPECT_EQ(Bytes(tool->GetEyeInfo(), 192), files["data/models/Nivella/facial/Nivella_eyeinfo.eyi"]);
    EXPECT_NE(Log().find("Anm Load ... id:1 size:22, Success\n"), std::string::npos);
    EXPECT_NE(Log().find("BasePose Load ... id:2 Success\n"), std::string::npos);
    EXPECT_NE(Log().find("EyeInfo Load ... Success\n"), std::string::npos);

    // Each page's save row (the last row, one up from row 0).
    for (int page = 0; page < 4; ++page) {
        ASSERT_NO_FATAL_FAILURE(Open(page));
        // Going up from row 0 wraps round to the last row, so this works on pages of different
        // lengths.
        Step(kUp);
        Step(0, kDecide);
        // Back to the mode select, where the next Open expects to be.
        Step(0, kCancel);
        ASSERT_EQ(tool->page, FacialViewer::PAGE_MODE);
    }
    EXPECT_NE(Log().find("Animation Save id:1 Success (22byte)\n"), std::string::npos);
    // SetUp made directories but no facial files, so what is read from the disk here was written
    // by the saves.
    for (const auto& f : files) {
        EXPECT_EQ(TestFiles::ReadBytes(f.first), f.second) << f.first;
    }

    // The end request releases the character and goes back to the kind select.
    Press(SDL_SCANCODE_F1);
    EXPECT_EQ(tool->page, FacialViewer::PAGE_SELECT);
    // Nothing of the released character may remain, neither its records nor its model.
    EXPECT_EQ(tool->GetAnm(0), nullptr);
    EXPECT_EQ(tool->chr.pModel.Get(), nullptr);
}

// The golem has a model but no facial files. Each of the four kinds then reports the missing file
// and falls back to built-in records, so the pages have something to edit.
TEST_F(FacialViewerTest, WithoutFilesTheDefaultsAppear)
{
    ASSERT_NO_FATAL_FAILURE(Load(2));
    const std::string log = Log();
    for (const char* line : {"Anm Load ... File Not Found\n", "アニメーションの初期データを生成\n",
                             "BasePose Load ... File Not Found\n", "EyeInfo Load ... File Not Found\n",
                             "AutoMouth Load ... File Not Found\n", "自動口パクの初期データを生成\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    ASSERT_EQ(tool->anmCount, 1);
    const FACIALVIEWER_ANM_T* anm = tool->GetAnm(0);
    EXPECT_EQ(anm->head.flags, 1u);
    ASSERT_EQ(anm->head.count, 4);
    // Frame, pose, eye and mouth of the four default events.
    const int expected[4][4] = {{0, 0, 0, 0}, {1, 1, 5, 3}, {2, 1, 6, 4}, {3, 0, 5, 0}};
    for (int i = 0; i < 4; ++i) {
        const _CHRFACIALEVENT_T& e = anm->events.Get()[i];
        EXPECT_EQ(e.frame, expected[i][0]);
        EXPECT_EQ(e.pose, expected[i][1]);
        EXPECT_EQ(e.eye, expected[i][2]);
        EXPECT_EQ(e.mouth, expected[i][3]);
    }
    ASSERT_EQ(tool->basePoseCount, 2);
    EXPECT_FLOAT_EQ(tool->GetBasePose(1)->rot[2], 19.0f);
    EXPECT_FLOAT_EQ(tool->GetBasePose(1)->trans[1], -0.004f);
    ASSERT_EQ(tool->autoMouthCount, 1);
    EXPECT_EQ(tool->GetAutoMouth(0)->openPose, 1);
    EXPECT_EQ(tool->GetAutoMouth(0)->interval, 2);
    // -1 marks a texture slot without a texture.
    EXPECT_EQ(tool->GetAutoMouth(0)->tex[3], -1);
    // By default no eye texture has a blink texture assigned.
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(tool->GetEyeInfo()->blink1[i], -1);
        ASSERT_EQ(tool->GetEyeInfo()->blink2[i], -1);
    }
}

// Files that break their layout or pass the capacities: reading that kind stops there with a
// warning and keeps what was read.
TEST_F(FacialViewerTest, BadFilesAndCapacitiesStopTheLoaderWithAWarning)
{
    HeroineFiles();
    const std::string dirName = "data/models/Nivella/facial/Nivella_";
    // Files 00 to 69 replace the two animations from HeroineFiles, six more than the tool takes.
    // The frame equals the file number, which identifies the record later.
    for (int i = 0; i < 70; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "anm%02d.fan", i);
        files[dirName + name] = FacialWriter::Anm(i, 1, 0, {{static_cast<int16_t>(i), 0, -1, -1}});
    }
    std::vector<uint8_t> shortPose = Pose(2, 0, 0);
    // Pose 2 is cut short, so poses 0 and 1 are read before it and kept.
    shortPose.resize(27);
    files[dirName + "pose02.bpo"] = shortPose;
    files[dirName + "eyeinfo.eyi"].resize(100);
    // With 00 and 01 already there this makes 34 auto-mouth files, two over the limit.
    for (int i = 2; i < 34; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "auto%02d.amo", i);
        files[dirName + name] = FacialWriter::AutoMouth(i, 0, 1, 2, {1, 2});
    }
    ASSERT_NO_FATAL_FAILURE(Load(1));
    const std::string log = Log();
    EXPECT_EQ(tool->anmCount, 64);
    // The last animation kept is the one from file 63, so the files were taken in order and the
    // surplus dropped at the end.
    EXPECT_EQ(tool->GetAnm(63)->events.Get()[0].frame, 63);
    EXPECT_EQ(tool->basePoseCount, 2);
    EXPECT_EQ(tool->autoMouthCount, 32);
    // The undamaged file would have given 5 % 7 - 1 = 4 here, so -1 shows that the short file was
    // not used in part.
    EXPECT_EQ(tool->GetEyeInfo()->blink1[5], -1);  // the defaults
    EXPECT_NE(log.find("Anm これ以上読み込めない MAX:64"), std::string::npos);
    EXPECT_NE(log.find("WARNING ファイルサイズが不正 (data/models/Nivella/facial/Nivella_pose02.bpo size:27)"),
              std::string::npos);
    EXPECT_NE(log.find("Nivella_eyeinfo.eyi size:100"), std::string::npos);
    EXPECT_NE(log.find("AutoMouth これ以上読み込めない MAX:32"), std::string::npos);
}

// Tries the two limits from both sides: a file that is too long for the event buffer, then single
// events and animations added by hand until the tool refuses.
TEST_F(FacialViewerTest, AnimationsPastSixtyFourAndEventsPastTheBufferAreRefused)
{
    HeroineFiles();
    std::vector<FacialWriter::Event> many;
    for (int i = 0; i < 300; ++i) many.push_back({static_cast<int16_t>(i), 255, 1, -1});
    files["data/models/Nivella/facial/Nivella_anm01.fan"] = FacialWriter::Anm(1, 0, 0, many);
    ASSERT_NO_FATAL_FAILURE(Load(1));
    // The oversized file is dropped whole, not cut down to the events that would fit.
    EXPECT_EQ(tool->anmCount, 1);  // 300 events do not fit the buffer
    // A 16-byte head and 6 bytes per event: 16 + 300 * 6 = 1816.
    EXPECT_NE(Log().find("Nivella_anm01.fan size:1816"), std::string::npos);

    // The buffer takes 256 events, the 257th is refused.
    for (int f = 0; tool->GetAnm(0)->head.count < 256; ++f) tool->SetEvent(0, 100 + f, -1, 1, -1);
    // Frame 999 is still free, so the refusal comes from the full buffer and not from the
    // position.
    EXPECT_FALSE(tool->SetEvent(0, 999, -1, 1, -1));
    EXPECT_EQ(tool->GetAnm(0)->head.count, 256);
    EXPECT_NE(Log().find("SetEvent: WARNING これ以上作成できない MAX:256"), std::string::npos);

    // 63 more animations through the add row, the 65th refused.
    ASSERT_NO_FATAL_FAILURE(Open(3));
    // One animation is loaded, so 63 presses reach 64 and the last press is refused.
    for (int i = 0; i < 64; ++i) Step(0, kDecide);
    EXPECT_EQ(tool->anmCount, 64);
    // New animations get their index as the id: the first has 0, the last 63.
    EXPECT_EQ(tool->GetAnm(63)->head.id, 63);
    EXPECT_EQ(tool->GetAnm(63)->head.count, 1);  // a new one: one event at frame 0
    EXPECT_NE(Log().find("stepAnm: WARNING これ以上作成できない MAX:64"), std::string::npos);
}

// The event operations in one table: each case starts from the events listed (frame, pose, eye,
// mouth), runs its steps and expects the events after them.
TEST_F(FacialViewerTest, TimelineEdgeCases)
{
    ASSERT_NO_FATAL_FAILURE(Load(2));
    using E = FacialWriter::Event;
    // One operation on the timeline. The fields are shared by the three kinds, and delete and move
    // ignore the ones they do not need.
    struct Op {
        char kind;  // 's' SetEvent (open span from frame 10), 'd' DeleteEvent, 'm' MoveEvent (pose: -1 left, 1 right)
        int frame, pose, eye, mouth;
        // Compared for 's' alone; the other two kinds just carry a value.
        bool result;
    };
    // The lists before and after are complete, so an event that is left over or missing counts as
    // a failure too.
    struct Case {
        const char* name;
        std::vector<E> before;
        std::vector<Op> ops;
        std::vector<E> after;
    };
    // Poses -1, -2 and -3 are stored as the bytes 255, 254 and 253. In the first case the end at
    // 20 closes the span from 10: frame 12 has no eye and vanishes, while frame 14 keeps eye 4 but
    // loses pose and mouth. In the first hop case the event at 5 moves left, finds 4 taken and
    // lands on 3. In the last move case frames 1 and 0 are both taken, so the event at 2 stays.
    const Case cases[] = {
        {"span closing clears and deletes inside",
         {{0, 0, 1, 1}, {10, 254, -1, 2}, {12, 1, -1, 3}, {14, 2, 4, 3}},
         {{'s', 20, -3, -1, 2, true}},
         {{0, 0, 1, 1}, {10, 254, -1, 2}, {14, 255, 4, -1}, {20, 253, -1, 2}}},
        {"inside a span only the eye changes",
         {{10, 254, -1, 2}, {20, 253, -1, 2}},
         {{'s', 15, 1, 3, 4, true}, {'s', 16, 1, -1, 4, false}, {'s', 20, 1, -1, -1, true}},
         {{10, 254, -1, 2}, {15, 255, 3, -1}, {20, 253, -1, 2}}},
        {"a marker on a marker is refused",
         {{10, 254, -1, 2}, {20, 253, -1, 2}},
         {{'s', 10, -3, -1, -1, false}, {'s', 20, -2, -1, 5, false}},
         {{10, 254, -1, 2}, {20, 253, -1, 2}}},
        {"deleting a start clears its end",
         {{10, 254, -1, 2}, {20, 253, 6, 2}, {30, 253, -1, 2}},
         {{'d', 10, 0, 0, 0, true}},
         {{20, 255, 6, -1}, {30, 253, -1, 2}}},
        {"deleting an end removes its bare start",
         {{5, 1, -1, -1}, {10, 254, -1, 2}, {20, 253, -1, 2}},
         {{'d', 20, 0, 0, 0, true}},
         {{5, 1, -1, -1}}},
        {"move left hops over the neighbour",
         {{4, 1, -1, -1}, {5, 2, -1, -1}, {9, 3, -1, -1}},
         {{'m', 5, -1, 0, 0, true}, {'m', 9, 1, 0, 0, true}},
         {{3, 2, -1, -1}, {4, 1, -1, -1}, {10, 3, -1, -1}}},
        {"move right hops over the neighbour",
         {{4, 1, -1, -1}, {5, 2, -1, -1}, {9, 3, -1, -1}},
         {{'m', 4, 1, 0, 0, true}},
         {{5, 2, -1, -1}, {6, 1, -1, -1}, {9, 3, -1, -1}}},
        {"move stops at frame 0 and before an occupied frame",
         {{0, 1, -1, -1}, {1, 2, -1, -1}, {2, 3, -1, -1}},
         {{'m', 0, -1, 0, 0, true}, {'m', 2, -1, 0, 0, true}},
         {{0, 1, -1, -1}, {1, 2, -1, -1}, {2, 3, -1, -1}}},
        {"an emptied event is removed",
         {{3, 255, 2, -1}},
         {{'s', 8, -1, -1, -1, false}},
         {{3, 255, 2, -1}}},
    };
    for (const Case& c : cases) {
        FACIALVIEWER_ANM_T* anm = tool->GetAnm(0);
        // The events are written straight into the buffer, past SetEvent, so a case can start from
        // any state.
        anm->head.count = static_cast<int32_t>(c.before.size());
        // Clears all 256 slots of 6 bytes, so nothing from the case before is left behind the new
        // count.
        memset(anm->events.Get(), 0xFF, 6 * 256);
        for (size_t i = 0; i < c.before.size(); ++i) {
            anm->events.Get()[i] = {c.before[i].frame, c.before[i].pose, c.before[i].eye, c.before[i].mouth, 0xFF};
        }
        for (const Op& op : c.ops) {
            if (op.kind == 's') {
                // Set again before each call because closing a span uses it; the spans in the
                // table all start at frame 10.
                tool->spanStart = 10;
                EXPECT_EQ(tool->SetEvent(0, op.frame, op.pose, op.eye, op.mouth), op.result) << c.name;
            } else if (op.kind == 'd') {
                tool->DeleteEvent(0, op.frame, false);
            } else {
                // MoveEvent takes its event from the current animation and the cursor, not from
                // arguments.
                tool->anmCurrent = 0;
                tool->cursorFrame = op.frame;
                tool->MoveEvent(op.pose > 0 ? kRight : kLeft);
            }
        }
        std::vector<E> after;
        for (int i = 0; i < anm->head.count; ++i) {
            const _CHRFACIALEVENT_T& e = anm->events.Get()[i];
            after.push_back({e.frame, e.pose, e.eye, e.mouth});
        }
        // Stops on a different length, since the loop below indexes both lists.
        ASSERT_EQ(after.size(), c.after.size()) << c.name;
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].frame, c.after[i].frame) << c.name << " #" << i;
            EXPECT_EQ(after[i].pose, c.after[i].pose) << c.name << " #" << i;
            EXPECT_EQ(after[i].eye, c.after[i].eye) << c.name << " #" << i;
            EXPECT_EQ(after[i].mouth, c.after[i].mouth) << c.name << " #" << i;
        }
    }
}

// The timeline through the keys: Ctrl steps the cursor, the rows place an auto-mouth span and
// events, Shift moves one, Alt warps, and a save of three events writes 34 bytes.
TEST_F(FacialViewerTest, TimelineKeysPlaceASpanAndSaveThirtyFourBytes)
{
    ASSERT_NO_FATAL_FAILURE(Load(2));
    // SetUp made folders for the heroine alone, and the save at the end needs this one.
    mkdir("data/models/Enemy00", 0755);
    mkdir("data/models/Enemy00/facial", 0755);
    ASSERT_NO_FATAL_FAILURE(Open(3));
    tool->GetAnm(0)->head.count = 0;  // an empty animation

    // The key stays down over several steps; with Ctrl held, left and right move the cursor
    // instead of changing the row's value.
    ViewerTest::Key(SDL_SCANCODE_LCTRL, true);
    for (int i = 0; i < 5; ++i) Step(kRight);
    ViewerTest::Key(SDL_SCANCODE_LCTRL, false);
    EXPECT_EQ(tool->cursorFrame, 5);
    // Row 8: the auto-mouth start locks the page until its end is placed.
    for (int i = 0; i < 3; ++i) Step(kUp);
    // The page has rows 0 to 10, so three steps up from row 0 pass 10 and 9 and stop at 8.
    ASSERT_EQ(tool->anmRow, 8);
    // Changes the row's value to auto mouth 1, which becomes the mouth of both span markers.
    Step(kRight);
    Step(0, kDecide);
    // Both bits stand while the span is open: one locks the page, the other marks the span.
    EXPECT_EQ(tool->flags & (FacialViewer::FLAG_LOCK | FacialViewer::FLAG_SPAN), 3u);
    Step(kDown);
    Step(0, kCancel);
    // Neither the step down nor the cancel took effect. Leaving now would keep a start without an
    // end.
    EXPECT_EQ(tool->anmRow, 8);
    EXPECT_EQ(tool->page, FacialViewer::PAGE_ANIMATION);
    ViewerTest::Key(SDL_SCANCODE_LCTRL, true);
    Step(kLeft);  // not before the span's start
    EXPECT_EQ(tool->cursorFrame, 5);
    // From 5 to 9, where the next press places the end marker.
    for (int i = 0; i < 4; ++i) Step(kRight);
    ViewerTest::Key(SDL_SCANCODE_LCTRL, false);
    Step(0, kDecide);
    EXPECT_EQ(tool->flags & 3u, 0u);
    // Row 6 at frame 12: an eye event.
    ViewerTest::Key(SDL_SCANCODE_LCTRL, true);
    // 9 + 3 = 12, a frame outside the finished span.
    for (int i = 0; i < 3; ++i) Step(kRight);
    ViewerTest::Key(SDL_SCANCODE_LCTRL, false);
    Step(kUp);
    Step(kUp);
    ASSERT_EQ(tool->anmRow, 6);
    Step(kRight);
    // The returned screen text is kept, as the event number is checked in it below.
    std::string text = Step(0, kDecide);
    const FACIALVIEWER_ANM_T* anm = tool->GetAnm(0);
    ASSERT_EQ(anm->head.count, 3);
    EXPECT_EQ(anm->events.Get()[0].pose, CHRFACIAL_POSE_AUTO_START);
    EXPECT_EQ(anm->events.Get()[0].mouth, 1);
    EXPECT_EQ(anm->events.Get()[1].frame, 9);
    // The end marker carries the same mouth number as the start, although the events are separate
    // records.
    EXPECT_EQ(anm->events.Get()[1].pose, CHRFACIAL_POSE_AUTO_END);
    EXPECT_EQ(anm->events.Get()[2].frame, 12);
    EXPECT_EQ(anm->events.Get()[2].eye, 1);
    EXPECT_NE(text.find("EventNo  :2\n"), std::string::npos);

    // Shift moves the event at the cursor; Alt warps between events; Home goes to 0.
    ViewerTest::Key(SDL_SCANCODE_LSHIFT, true);
    Step(kRight);
    ViewerTest::Key(SDL_SCANCODE_LSHIFT, false);
    EXPECT_EQ(tool->cursorFrame, 13);
    // The event moved together with the cursor, so holding Shift keeps acting on the same event.
    EXPECT_EQ(anm->events.Get()[2].frame, 13);
    ViewerTest::Key(SDL_SCANCODE_LALT, true);
    Step(kLeft);
    // From 13 the warp goes to the nearest earlier event, the span's end at 9.
    EXPECT_EQ(tool->cursorFrame, 9);
    ViewerTest::Key(SDL_SCANCODE_LALT, false);
    Press(SDL_SCANCODE_HOME);
    EXPECT_EQ(tool->cursorFrame, 0);

    // Save (row 10).
    while (tool->anmRow != 10) Step(kDown);
    Step(0, kDecide);
    // 16 + 3 * 6 = 34 bytes.
    EXPECT_NE(Log().find("Animation Save id:0 Success (34byte)\n"), std::string::npos);
    const std::vector<uint8_t> saved = TestFiles::ReadBytes("data/models/Enemy00/facial/Enemy00_anm00.fan");
    // The whole file is compared, which also covers the order of the events and the marker bytes
    // 254 and 253.
    EXPECT_EQ(saved, FacialWriter::Anm(0, 1, 0, {{5, 254, -1, 1}, {9, 253, -1, 1}, {13, 255, 1, -1}}));

    // Space plays the animation to its last event; the view start stays where playing ended.
    Press(SDL_SCANCODE_SPACE);
    EXPECT_TRUE(tool->flags & FacialViewer::FLAG_PLAY);
    // Bounded, so playback that never stops fails at the next check instead of looping for ever.
    for (int i = 0; i < 30 && (tool->flags & FacialViewer::FLAG_PLAY); ++i) Step();
    EXPECT_FALSE(tool->flags & FacialViewer::FLAG_PLAY);
    // Playback runs one frame past the last event at 13 before it stops.
    EXPECT_FLOAT_EQ(tool->chr.facial.time, 14.0f);
    EXPECT_NE(Step().find("PlayFrame: 14.00 / 13\n"), std::string::npos);
}

// Base poses keep their ids when one is deleted; auto-mouth counts follow the texture edits;
// with every record deleted the rows show "--" and the save writes nothing.
TEST_F(FacialViewerTest, DeletionsKeepIdsAndCountsFollowTextures)
{
    HeroineFiles();
    ASSERT_NO_FATAL_FAILURE(Load(1));
    ASSERT_NO_FATAL_FAILURE(Open(0));
    Step(kDown);  // row 1: delete pose 0
    Step(0, kDecide);
    ASSERT_EQ(tool->basePoseCount, 2);
    // The remaining poses move up one slot but keep the ids 1 and 2, since events refer to poses
    // by id and file names carry it.
    EXPECT_EQ(tool->GetBasePose(0)->id, 1);
    EXPECT_EQ(tool->GetBasePose(1)->id, 2);
    Step(0, kDecide);
    Step(0, kDecide);
    // -1 stands for no current pose after the third deletion. The rows have to test for it before
    // they read a record.
    EXPECT_EQ(tool->basePoseCurrent, -1);
    Step(0, kDecide);
    // A further press on the empty list is refused with a warning.
    EXPECT_NE(Log().find("stepBasePose: WARNING これ以上削除できない\n"), std::string::npos);
    Step(kDown);
    std::string text = Step(kDown);
    EXPECT_NE(text.find("[R]   顎 : --\n"), std::string::npos);
    Step(0, kDecide);  // rotation row: no lock without a pose
    // The rotation row otherwise locks the page for editing, which would leave nothing to edit
    // here.
    EXPECT_EQ(tool->flags, 0u);
    Step(kDown);
    Step(kDown);
    Step(0, kDecide);  // save none
    // Pose 0 was in the pack but is not on the disk, so saving an empty list created no file.
    EXPECT_EQ(TestFiles::ReadBytes("data/models/Nivella/facial/Nivella_pose00.bpo").size(), 0u);
    Step(0, kCancel);

    // Auto mouth: textures 3, -1, 5, 7 give a count of 1.
    ASSERT_NO_FATAL_FAILURE(Open(2));
    for (int i = 0; i < 6; ++i) Step(kDown);
    // The gap in slot 1 is what matters: the textures behind it remain set but do not count.
    const int wanted[4] = {3, -1, 5, 7};
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(tool->autoMouthRow, 6 + t);
        // One of the two loops below runs, depending on whether the wanted value is above or below
        // the present one.
        const int have = tool->GetAutoMouth(0)->tex[t];
        for (int k = have; k < wanted[t]; ++k) Step(kRight);
        for (int k = have; k > wanted[t]; --k) Step(kLeft);
        Step(kDown);
    }
    // Counting stops at the first -1, so 5 and 7 are left out.
    EXPECT_EQ(tool->GetAutoMouth(0)->count, 1);
    Step(0, kCancel);

    // The eye page shows texture 0 on its save row.
    ASSERT_NO_FATAL_FAILURE(Open(1));
    Step(kRight);
    // The preview follows the texture being edited as soon as the row's value changes.
    EXPECT_EQ(tool->chr.facial.eyeTex, 1);
    Step(kUp);
    // Up from row 0 wraps to the save row, where the preview goes back to texture 0.
    EXPECT_EQ(tool->chr.facial.eyeTex, 0);
}

}  // namespace

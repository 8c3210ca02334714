// Shared pieces of the replay tests: running the replay player in fresh user folders (one run,
// or runs in turn over the same folders with prepared saves and file checks between them),
// reading back its log, system data, saves and screenshots, and the checks of what the
// screenshots show.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"

extern char** environ;

namespace Replay {

struct Played {
    std::string home;
    int exitCode = -1;
    std::string log;                   // the whole log
    std::vector<std::string> entries;  // log entries of the game's run, normalised
    std::vector<std::string> scenes;   // "[Replay] scene" names in order
    std::vector<std::string> shots;    // screenshot files in order
    std::string shotFolder;            // where they lie, with a closing "/"
    std::vector<uint8_t> systemData;   // system.dat as written at shutdown
    std::string audio;                 // the mixed output of a run on the disk audio driver

    std::string Shot(size_t i) const { return shotFolder + (i < shots.size() ? shots[i] : std::string()); }
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An entry line "[<kind> #<n>](hh:mm:ss) <text>" without its time, the user folder replaced
// by "<home>" and the date of a screenshot name masked.
inline std::string Normalise(std::string line, const std::string& home)
{
    const size_t open = line.find("](");
    if (open != std::string::npos && line.size() >= open + 11 && line[open + 10] == ')') {
        line.erase(open + 2, 8);
    }
    for (size_t at = line.find(home); at != std::string::npos; at = line.find(home)) {
        line.replace(at, home.size(), "<home>");
    }
    const size_t shot = line.find("screenshot/");
    if (shot != std::string::npos && line.size() >= shot + 17) {
        line.replace(shot + 11, 6, "YYMMDD");
    }
    return line;
}

inline bool IsEntry(const std::string& line)
{
    const size_t open = line.find("](");
    return !line.empty() && line[0] == '[' && open != std::string::npos && line.size() > open + 10 &&
           line[open + 4] == ':' && line[open + 7] == ':' && line[open + 10] == ')';
}

inline void Collect(Played* run)
{
    const std::string folder = run->home + "/LumivaleRe/";
    run->log = ReadText(folder + "LumivaleRe.log");
    std::istringstream lines(run->log);
    std::string line;
    bool inRun = false;
    while (std::getline(lines, line)) {
        if (!IsEntry(line)) {
            continue;
        }
        inRun = inRun || line.find("Loading [Common]") != std::string::npos;
        if (inRun) {
            run->entries.push_back(Normalise(line, run->home));
        }
        const size_t scene = line.find("[Replay] scene ");
        if (scene != std::string::npos) {
            std::string name = line.substr(scene + 15);
            run->scenes.push_back(name.substr(0, name.find(' ')));
        }
        if (line.find("[Replay] end") != std::string::npos) {
            break;
        }
    }
    run->shotFolder = folder + "screenshot/";
    const std::string shots = ReadText(folder + "shots.txt");
    std::istringstream names(shots);
    while (std::getline(names, line)) {
        if (!line.empty()) {
            run->shots.push_back(line);
        }
    }
    const std::string system = ReadText(folder + "data/system.dat");
    run->systemData.assign(system.begin(), system.end());
}

// Starts the player in the user folder: a replay ("win.txt" with the run folder), or another
// mode given by its words ("--prepare", "day2.save"); names of the replay folder are made whole.
// With audio named, the mixed output goes to that file through SDL's disk driver.
inline pid_t Start(std::vector<std::string> modeWords, const std::string& home, const std::string& audio = "")
{
    std::vector<std::string> words = {"/usr/bin/env", "XDG_DATA_HOME=" + home};
    if (!audio.empty()) {
        words.push_back("SDL_AUDIODRIVER=disk");
        words.push_back("SDL_DISKAUDIOFILE=" + audio);
    }
    words.push_back(REPLAY_PLAYER);
    for (std::string& word : modeWords) {
        words.push_back(word);
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = home + "/player.txt";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a player and returns its exit code (-1 when it did not end by itself). A player that
// hangs (a fatal error waits in its crash-report window) is ended after the test's time would
// have run out anyway, so that no player outlives its test.
inline int Finish(pid_t pid)
{
    constexpr int kPolls = 10800;  // 18 minutes of 0.1 s, inside the test's own limit
    int status = 0;
    for (int i = 0; pid > 0 && i < kPolls; ++i) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0) {
            return -1;
        }
        usleep(100000);
    }
    if (pid > 0) {
        ADD_FAILURE() << "the replay player " << pid << " did not end; stopped";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return -1;
}

// Plays replays at the same time, each run in a fresh user folder of its own.
inline std::vector<Played> PlayEach(const std::vector<std::string>& replays)
{
    std::vector<Played> runs(replays.size());
    std::vector<pid_t> players;
    for (size_t i = 0; i < runs.size(); ++i) {
        char folder[] = "/tmp/lumivale-replay-XXXXXX";
        if (!mkdtemp(folder)) {
            ADD_FAILURE() << "no temporary folder";
            return {};
        }
        runs[i].home = folder;
        players.push_back(Start({std::string(REPLAY_FOLDER) + "/" + replays[i], QZL_RUN_DIR}, runs[i].home));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i].exitCode = Finish(players[i]);
        const std::string list = "ls '" + runs[i].home + "/LumivaleRe/screenshot' 2>/dev/null | sort > '" +
                                 runs[i].home + "/LumivaleRe/shots.txt'";
        EXPECT_EQ(::system(list.c_str()), 0);
        Collect(&runs[i]);
    }
    return runs;
}

// Plays a replay twice at the same time, each run in a user folder of its own.
inline std::vector<Played> PlayTwice(const std::string& replay)
{
    return PlayEach({replay, replay});
}

inline void Remove(const std::vector<Played>& runs)
{
    if (::testing::Test::HasFailure()) {
        for (const Played& run : runs) {
            printf("kept for a look: %s\n", run.home.c_str());
        }
        return;
    }
    for (const Played& run : runs) {
        EXPECT_EQ(::system(("rm -rf '" + run.home + "'").c_str()), 0);
    }
}

// A file of the game's user folder ("data/save/st0002.sav"), whole; empty when it is missing.
inline std::vector<uint8_t> ReadUserFile(const std::string& home, const std::string& path)
{
    const std::string text = ReadText(home + "/LumivaleRe/" + path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline bool WriteUserFile(const std::string& home, const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(home + "/LumivaleRe/" + path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// Two user folders played side by side, run after run: each replay runs in both folders at
// the same time, and each run continues what the runs before it left in its folder (saves,
// system data, configuration). The folders go when the test passed. A test that looks only at
// pictures, or a replay whose way through the game other replays already show to be the same
// every time, plays in one folder (Twin(1)).
class Twin {
public:
    explicit Twin(int folders = 2)
    {
        for (int i = 0; i < folders; ++i) {
            char folder[] = "/tmp/lumivale-replay-XXXXXX";
            if (!mkdtemp(folder)) {
                ADD_FAILURE() << "no temporary folder";
                return;
            }
            mHomes.push_back(folder);
        }
    }
    ~Twin()
    {
        for (const std::string& home : mHomes) {
            if (::testing::Test::HasFailure()) {
                printf("kept for a look: %s\n", home.c_str());
            } else if (::system(("rm -rf '" + home + "'").c_str()) != 0) {
                ADD_FAILURE() << "cannot remove " << home;
            }
        }
    }
    Twin(const Twin&) = delete;
    Twin& operator=(const Twin&) = delete;

    const std::string& Home(size_t i) const { return mHomes[i]; }

    // Writes a prepared save (a file of the replay folder, SaveWriter.h) into each folder.
    bool Prepare(const std::string& saveFile)
    {
        bool ok = !mHomes.empty();
        for (const std::string& home : mHomes) {
            const int code = Finish(Start({"--prepare", std::string(REPLAY_FOLDER) + "/" + saveFile}, home));
            EXPECT_EQ(code, 0) << saveFile << ": " << ReadText(home + "/player.txt");
            ok = ok && code == 0;
        }
        return ok;
    }

    // Plays the replay in every folder at once; with audio, each run's mixed output is kept.
    std::vector<Played> Play(const std::string& replay, bool audio = false)
    {
        ++mRun;
        std::vector<Played> runs(mHomes.size());
        std::vector<pid_t> players;
        for (size_t i = 0; i < mHomes.size(); ++i) {
            runs[i].home = mHomes[i];
            const std::string audioFile = audio ? mHomes[i] + "/audio-" + std::to_string(mRun) + ".raw" : "";
            players.push_back(Start({std::string(REPLAY_FOLDER) + "/" + replay, QZL_RUN_DIR}, mHomes[i], audioFile));
            runs[i].audio = audioFile;
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            runs[i].exitCode = Finish(players[i]);
            const std::string folder = mHomes[i] + "/LumivaleRe/";
            const std::string kept = "screenshot-" + std::to_string(mRun);
            // This run's screenshots move aside, so that the next run starts a new list.
            const std::string list = "cd '" + folder + "' && { ls screenshot 2>/dev/null | sort > shots.txt; " +
                                     "if [ -d screenshot ]; then mv screenshot " + kept + "; fi; }";
            EXPECT_EQ(::system(list.c_str()), 0);
            Collect(&runs[i]);
            runs[i].shotFolder = folder + kept + "/";
        }
        return runs;
    }

private:
    std::vector<std::string> mHomes;
    int mRun = 0;
};

// The save record of a slot file; false when the file is not a record's size.
inline bool SaveRecord(const std::vector<uint8_t>& bytes, _SAVEDATA_T* record)
{
    if (bytes.size() != sizeof(*record)) {
        return false;
    }
    memcpy(record, bytes.data(), sizeof(*record));
    return true;
}

inline bool SystemRecord(const std::vector<uint8_t>& bytes, SYSTEMDATA_RECORD* record)
{
    if (bytes.size() != sizeof(*record)) {
        return false;
    }
    memcpy(record, bytes.data(), sizeof(*record));
    return true;
}

inline bool ConfigRecord(const std::vector<uint8_t>& bytes, GAMEINFO_RECORD* record)
{
    if (bytes.size() != sizeof(*record)) {
        return false;
    }
    memcpy(record, bytes.data(), sizeof(*record));
    return true;
}

// Root mean square of the samples of a run's mixed output (32-bit floats, as the sound system
// opens the device); 0 when there is none.
inline double AudioLevel(const std::string& path)
{
    const std::string bytes = ReadText(path);
    const size_t count = bytes.size() / sizeof(float);
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        float sample;
        memcpy(&sample, bytes.data() + i * sizeof(float), sizeof(sample));
        sum += static_cast<double>(sample) * sample;
    }
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// The numbers of a run's log lines "<key><n>", in order.
inline std::vector<long> Numbers(const Played& run, const std::string& key)
{
    std::vector<long> numbers;
    for (size_t at = run.log.find(key); at != std::string::npos; at = run.log.find(key, at + 1)) {
        numbers.push_back(strtol(run.log.c_str() + at + key.size(), nullptr, 10));
    }
    return numbers;
}

// What every run must show: it ended with the game's own quit, without a fatal error.
inline void ExpectCleanRun(const Played& run)
{
    EXPECT_EQ(run.exitCode, 0) << ReadText(run.home + "/player.txt");
    EXPECT_EQ(run.log.find("Fatal Error"), std::string::npos);
    ASSERT_FALSE(run.entries.empty());
}

// What every replay must show: both runs ended with the game's own quit and went the same way.
inline void ExpectSameRuns(const std::vector<Played>& runs)
{
    ASSERT_EQ(runs.size(), 2u);
    for (const Played& run : runs) {
        ExpectCleanRun(run);
    }
    EXPECT_EQ(runs[0].entries, runs[1].entries);
    EXPECT_EQ(runs[0].shots, runs[1].shots);
}

inline uint32_t EnemiesDefeated(const Played& run)
{
    const size_t at = offsetof(SYSTEMDATA_RECORD, statistics) + offsetof(_STATISTICS_T, enemiesDefeated);
    if (run.systemData.size() != SYSTEMDATA_RECORD_SIZE) {
        ADD_FAILURE() << "system.dat holds " << run.systemData.size() << " bytes";
        return 0;
    }
    uint32_t value = 0;
    memcpy(&value, run.systemData.data() + at, sizeof(value));
    return value;
}

// ---- Screenshot checks ----
//
// The replays play on a small screen (their "resolution" line), so every bound of a check is
// a share of the area it looks at: of a rectangle of the base screen, or of the base screen's
// whole area. At 1280x720 (the base screen at scale 1) each share is the pixel count the
// check once asked for over that area. Each check prints what it measured ("[picture] ...").

struct Rgb {
    int r, g, b;
};

inline void Figure(const std::string& what, const char* name, double value)
{
    printf("[picture] %s: %s %.5g\n", what.c_str(), name, value);
}

class Picture {
public:
    explicit Picture(const std::string& path)
    {
        int channels = 0;
        uint8_t* pixels = stbi_load(path.c_str(), &mWidth, &mHeight, &channels, 3);
        if (pixels) {
            mPixels.assign(pixels, pixels + static_cast<size_t>(mWidth) * mHeight * 3);
            stbi_image_free(pixels);
        }
    }
    bool Valid() const { return !mPixels.empty(); }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    // Picture pixels per base-screen pixel along an axis (the base screen keeps its height).
    double Scale() const { return mHeight / 720.0; }
    // Pixels of the base screen (960 x 720) in this picture.
    double BaseArea() const { return 960.0 * 720.0 * Scale() * Scale(); }
    Rgb At(int x, int y) const
    {
        const uint8_t* p = &mPixels[(static_cast<size_t>(y) * mWidth + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // Distinct colours, and the share of the most frequent one.
    void Colours(size_t* distinct, double* topShare) const
    {
        std::map<uint32_t, size_t> counts;
        for (size_t i = 0; i < mPixels.size(); i += 3) {
            ++counts[(mPixels[i] << 16) | (mPixels[i + 1] << 8) | mPixels[i + 2]];
        }
        size_t top = 0;
        for (const auto& entry : counts) {
            top = std::max(top, entry.second);
        }
        *distinct = counts.size();
        *topShare = static_cast<double>(top) / static_cast<double>(mPixels.size() / 3);
    }
    // Mean colour of a rectangle of base-screen pixels (960 x 720, centred in the picture).
    Rgb Mean(int x0, int y0, int x1, int y1) const
    {
        long sum[3] = {0, 0, 0};
        long n = 0;
        ForEach(x0, y0, x1, y1, [&](Rgb c) {
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
            ++n;
        });
        return n ? Rgb{static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)}
                 : Rgb{0, 0, 0};
    }
    template <typename Test>
    int Count(int x0, int y0, int x1, int y1, Test test) const
    {
        int n = 0;
        ForEach(x0, y0, x1, y1, [&](Rgb c) { n += test(c) ? 1 : 0; });
        return n;
    }
    // Share of the pixels of a rectangle of the base screen that pass the test (0 when empty).
    template <typename Test>
    double Share(int x0, int y0, int x1, int y1, Test test) const
    {
        int n = 0;
        int all = 0;
        ForEach(x0, y0, x1, y1, [&](Rgb c) {
            n += test(c) ? 1 : 0;
            ++all;
        });
        return all ? static_cast<double>(n) / all : 0.0;
    }

private:
    template <typename Visit>
    void ForEach(int x0, int y0, int x1, int y1, Visit visit) const
    {
        // The base screen keeps its height and is centred horizontally.
        const double scale = Scale();
        const int left = static_cast<int>((mWidth - 960.0 * scale) / 2.0);
        for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale) && y < mHeight; ++y) {
            for (int x = left + static_cast<int>(x0 * scale); x < left + static_cast<int>(x1 * scale) && x < mWidth;
                 ++x) {
                visit(At(x, y));
            }
        }
    }

    int mWidth = 0;
    int mHeight = 0;
    std::vector<uint8_t> mPixels;
};

inline int Distance(Rgb a, Rgb b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Share of the pixels of a rectangle of the base screen that differ by more than the threshold
// between two pictures of the same size (1.0 when the sizes differ).
inline double ChangedShare(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1, int threshold = 60)
{
    if (!a.Valid() || !b.Valid() || a.Width() != b.Width() || a.Height() != b.Height()) {
        return 1.0;
    }
    std::vector<Rgb> first;
    a.Count(x0, y0, x1, y1, [&first](Rgb c) {
        first.push_back(c);
        return true;
    });
    size_t i = 0;
    const int changed = b.Count(x0, y0, x1, y1, [&](Rgb c) { return Distance(c, first[i++]) > threshold; });
    return first.empty() ? 0.0 : static_cast<double>(changed) / static_cast<double>(first.size());
}

// A screenshot with a character hidden ("[Replay] bare shot" in the log), and where it stood
// (picture pixels: its feet and a point 1.6 above them).
struct Bare {
    int kind;
    int x0, y0, x1, y1;
};

inline std::vector<Bare> BareShots(const Played& run)
{
    std::vector<Bare> bare;
    std::istringstream lines(run.log);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("[Replay] bare shot ");
        Bare b = {};
        if (at != std::string::npos &&
            sscanf(line.c_str() + at, "[Replay] bare shot %d at %d %d %d %d", &b.kind, &b.x0, &b.y0, &b.x1, &b.y1) == 5) {
            bare.push_back(b);
        }
    }
    return bare;
}

// Pixels around where the character stood that differ between the whole picture and the one
// without it, as a share of the base screen's area (the box is at least 40 base pixels high);
// with upperHalf, only the rows above the middle of its feet and head point, where its legs
// alone (the rest behind scenery) make no difference.
inline double Differing(const Picture& whole, const Picture& without, const Bare& b, bool upperHalf = false)
{
    const int height = std::max(b.y0 - b.y1, static_cast<int>(40 * whole.Scale()));
    const int x0 = std::max(0, std::min(b.x0, b.x1) - height / 3);
    const int x1 = std::min(whole.Width(), std::max(b.x0, b.x1) + height / 3);
    const int y0 = std::max(0, b.y1 - height / 4);
    const int y1 = std::min(whole.Height(), upperHalf ? (b.y0 + b.y1) / 2 : b.y0 + 10);
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            n += Distance(whole.At(x, y), without.At(x, y)) > 60 ? 1 : 0;
        }
    }
    return n / whole.BaseArea();
}

// A rich picture: at least 32 colours, none on more than maxShare (60%) of the pixels.
inline void ExpectRich(const Picture& picture, const std::string& what, double maxShare = 0.6)
{
    ASSERT_TRUE(picture.Valid()) << what;
    size_t distinct = 0;
    double top = 0.0;
    picture.Colours(&distinct, &top);
    Figure(what, "colours", static_cast<double>(distinct));
    Figure(what, "top colour share", top);
    EXPECT_GE(distinct, 32u) << what;
    EXPECT_LE(top, maxShare) << what;
}

// The green HP gauge at the top left of a battle: more than 600 of the strip's 316 x 22 pixels.
inline double HpGauge(const Picture& picture, const std::string& what)
{
    const double green = picture.Share(96, 20, 412, 42, [](Rgb c) { return c.g > c.r + 60 && c.g > c.b + 30; });
    Figure(what, "HP gauge share", green);
    return green;
}
constexpr double kHpGaugeShare = 600.0 / (316 * 22);

// The adventure scene: the text window and the portrait stand out from the forest picture.
inline void ExpectAdventure(const Picture& picture)
{
    ExpectRich(picture, "adventure");
    const Rgb background = picture.Mean(40, 280, 240, 400);
    const Rgb window = picture.Mean(60, 540, 420, 690);
    const Rgb portrait = picture.Mean(650, 280, 760, 400);
    Figure("adventure", "window distance", Distance(window, background));
    Figure("adventure", "portrait distance", Distance(portrait, background));
    EXPECT_GT(Distance(window, background), 120) << "the text window is not seen";
    EXPECT_GT(Distance(portrait, background), 120) << "the portrait is not seen";
}

// Mid-battle: the green HP gauge and the blue MP gauge at the top left (each more than 600 of
// its strip's pixels), and the heroine's blue dress below the interface (more than 300 of the
// 960 x 620 pixels there).
inline void ExpectBattle(const Picture& picture, const std::string& what = "battle")
{
    ExpectRich(picture, what);
    const double green = HpGauge(picture, what);
    const double blue = picture.Share(96, 52, 332, 68, [](Rgb c) { return c.b > c.r + 80 && c.b > c.g + 20; });
    Figure(what, "MP gauge share", blue);
    EXPECT_GT(green, kHpGaugeShare) << "no HP gauge";
    EXPECT_GT(blue, 600.0 / (236 * 16)) << "no MP gauge";
    const double dress = picture.Share(0, 100, 960, 720, [](Rgb c) {
        return c.b > c.r + 50 && c.b > c.g + 25 && c.g < 170 && c.b > 90;
    });
    Figure(what, "dress share", dress);
    EXPECT_GT(dress, 300.0 / (960 * 620)) << "the heroine is not seen";
}

// The title: the picture with its menu, and the logo's shine: its blue glow, drawn over the
// picture, lights the middle of the logo (more than 3000 of its 200 x 80 pixels), where the
// picture alone has hardly a bright blue pixel.
inline void ExpectTitle(const Picture& picture, const std::string& what = "title")
{
    ExpectRich(picture, what);
    const double glow = picture.Share(380, 190, 580, 270, [](Rgb c) { return c.b > 200 && c.b > c.r + 50; });
    Figure(what, "logo glow share", glow);
    EXPECT_GT(glow, 3000.0 / (200 * 80)) << "the logo's shine is not seen";
}

}  // namespace Replay

// Replay player: drives the game from a recorded list of pad button words, one word per frame,
// headless and repeatable. Every frame lasts 1/60 s of a counter that only this program
// advances, the random generator starts from seed 5, and each frame begins only once the load
// thread has nothing left to load, so that a run takes the same path every time.
//
// usage: LumivaleReplay REPLAY_FILE RUN_FOLDER [--record OUT_FILE]
//        LumivaleReplay --prepare SAVE_FILE
//
// The replay file holds run-length lines "<frames> <word>" (the word in hex or decimal: raw
// buttons 0-11 and the left-stick bits 0x1000 up, 0x2000 down, 0x4000 left, 0x8000 right) and
// "shot" lines, which take a screenshot through the screenshot hot key; '#' starts a comment.
// A shot is of the frame of the word after it: the picture that frame draws, after its update,
// which has seen that word's keys (a press shows where the game answers it within the frame, as
// the menus do), the same whatever frames were drawn before it.
// The words reach the game as the keys of the keyboard pad. When the list ends, the pad stays
// untouched until the game quits (or a frame limit is reached). Each change of the running
// scene is written to the game's log as "[Replay] scene <name> frame <n>", and the damage of the
// run's first hit (the statistics' highest damage once the first hit counted) as
// "[Replay] first hit <damage>".
//
// A line "chase [N]" plays the next battle (of any day) by itself until it has ended (then the file
// goes on): during the battle the heroine walks up to the nearest enemy (jumping up to one that
// stands higher, dropping from a ledge to one below) and swings at it, and jumps over a wave running
// along the ground at her; N frames into its battle a screenshot is taken. --record writes every
// frame's word and screenshot of the run to OUT_FILE as a plain replay, so that a chase becomes a
// replay file.
//
// A chase logs "[Replay] chase day D level L" as its battle begins and "[Replay] chase won|lost
// frames F hp H of M level L facing left|right" as it ends ("unfinished" at the longest chase;
// the way the heroine faced as it ended). A line "save SLOT" saves the game into that slot of its
// mode as the menu after a battle does (the heroine's progress taken into the record, written
// with the game's own save code), so that a play-through can resume the next day from it.
//
// A line "practiced [LIMIT]" plays the next battle as a chase line does, with the practiced player
// (Practiced.h) in place of the simple chase: it guards, casts the special skills in its slots and
// goes for heal pieces; with LIMIT it leaves the battle running after that many battle frames
// (logged as an unfinished chase) and the file goes on. A line "shop", played at a day's
// intermission with its first line chosen, visits the status screen as the practiced player does
// (what it learns and equips comes from the game's record at that moment) and sets out; --record
// writes the visit's words. A first line "seed N" starts the random generator at N in place of 5.
//
// A line "close" closes the game's window (as the window's close button does) once the words
// before it have been played.
//
// A line "resume story|guardian SLOT" (before the first word) starts the game from that save slot
// as the title's Continue does: the slot is read through the game's save code and its day begins.
// Later in the file, the same line leaves the running battle scene (as the pause menu's return to
// the title does) and begins that slot's day in its place.
//
// A line "intro" waits for the next day's begin demo and for its camera to come to rest, takes a
// screenshot there and one more on the next frame with the heroine hidden, logged as
// "[Replay] bare shot 1 at <x0> <y0> <x1> <y1>" (her feet and a point 1.6 above them on the
// screen); the file goes on after them. Neither line is written by --record.
//
// A line "resolution WIDTH HEIGHT" (before the first word; a row of the settings' table, such as
// 320 240 or 640 360) plays the run on a screen of that size in place of the configuration's:
// every frame runs and draws as before, only fewer pixels are rasterised. The game never stores
// 320x240 in its configuration (it keeps the row it loaded); another row is kept as the game keeps
// any row it runs at.
//
// A line "realtime" (before the first word) also makes every frame last at least 1/60 s of the
// wall clock, so that sound, which the audio device plays in real time, is heard for as long as
// the run's frames last at any screen size. The frames and what they draw are unchanged.
//
// A line "progress N" (before the first word) logs "[Replay] frame <n>" every N frames, so that
// a watcher sees whether the frames still move. It is not written by --record.
//
// The hardware report at start-up measures the processor clock over a second of waiting; the
// player reports a fixed 1000 MHz instead (its frames run on a counter of their own, and the
// report's clock line is no part of what the replays compare), so that no start waits for it.
//
// --prepare writes save slots, system data and configuration into the user folder from a
// prepared-save file (SaveWriter.h) and ends; a replay then starts from them.
//
// Test-stage battles: a line "battle STAGE LEVEL" (before any word) starts the game in the
// battle of that stage number instead of the title, with the heroine raised to LEVEL; stage 0
// plays the test generator. A line "fight WAIT HOLD SHOT" plays the running battle by itself
// until it has ended: the pad holds the word HOLD throughout (the test generator reads it), and
// the heroine stands until every enemy has been in play WAIT frames and has hit her (or twice
// as long), then fights. During a fight every enemy's doings are logged once per kind as "[Replay] chr <kind>
// <event>": in, moves, attack <action>, hits the heroine, shot, shot hits, is hit, down, gone,
// drop. SHOT frames into the battle a screenshot is taken, then one more for each kind in play
// with that kind hidden, each logged as "[Replay] bare shot <kind> at <x0> <y0> <x1> <y1>" (the
// first one's feet and a point 1.6 above them on the screen). A line "quit" asks the game to
// quit.
//
// Exit code: 0 when the game quit by itself, 1 on bad arguments or a failed start, 2 when the
// game ended on damaged or missing data (its own data-fault status), 3 when the load thread did
// not become idle, 4 when the game did not quit within the frame limit.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <ctime>
#include <vector>

#include "Action/Action.h"
#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrStatus.h"
#include "Action/Juwel.h"
#include "Action/Shot/Shot.h"
#include "Application.h"
#include "Camera/QZLCamera.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLSystemReport.h"
#include "GCtrl.h"
#include "GameProcess.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "GameObject/QZLProcess.h"
#include "Debug/QZLCrashReportWindow.h"
#include "Debug/QZLDataFault.h"
#include "Debug/QZLDebugHelp.h"
#include "Debug/QZLLogger.h"
#include "Graphics/GLDXTimer.h"
#include "IO/QZLFileManager.h"
#include "SubScene/Adv.h"
#include "SubScene/Extra.h"
#include "SubScene/SubScene.h"
#include "SubScene/Title.h"
#include "Utility/QZLNumFunction.h"
#include "win/WinKernel.h"
#include "win/WinProcess.h"
#include "win/WinUser.h"

#include "Practiced.h"
#include "SaveWriter.h"

namespace {

// Frames run after the replay's last word before the player gives up waiting for the quit, and
// the longest chase.
constexpr int kTailFrames = 600;
// The player's status when the game did not quit within those frames: apart from the game's
// own data-fault status.
constexpr int kNoQuitStatus = 4;
static_assert(kNoQuitStatus != QZL::DATA_FAULT_EXIT_CODE, "a run that did not quit is no data fault");
constexpr int kChaseFrames = 20000;
// How long one frame may wait for the load thread.
constexpr double kLoadTimeoutSeconds = 60.0;

// The frame counter: a frame lasts 1000 ticks, and every reading advances the counter by the
// current step. With a step of a whole frame the loop never waits, so it draws one frame in
// four (its own rule for a machine that cannot keep up); before a screenshot's frame the player
// waits a frame time in steps of one tick, and that frame is drawn. Either way the frame time is
// exactly 1/60 s, however fast the machine is.
constexpr int64_t kTicksPerFrame = 1000;
std::atomic<int64_t> s_ticks{0};
std::atomic<int64_t> s_step{kTicksPerFrame};

int64_t ReplayCounter()
{
    return s_ticks.fetch_add(s_step.load()) + s_step.load();
}

int64_t ReplayFrequency()
{
    return 60 * kTicksPerFrame;
}

const GLDX_TIMERSRC_T kReplayTimer = {ReplayCounter, ReplayFrequency, nullptr, nullptr, nullptr, nullptr};

// The keyboard keys of the pad's raw buttons 0-11 and of the left stick.
const SDL_Scancode kButtonKeys[12] = {
    SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_A, SDL_SCANCODE_S,
    SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R,
};
const struct {
    uint32_t bit;
    SDL_Scancode key;
} kStickKeys[] = {
    {0x1000, SDL_SCANCODE_UP},
    {0x2000, SDL_SCANCODE_DOWN},
    {0x4000, SDL_SCANCODE_LEFT},
    {0x8000, SDL_SCANCODE_RIGHT},
};
constexpr uint32_t kKnownBits = 0xFFFF;

struct Frame {
    uint32_t word;
    bool shot;      // a screenshot of this frame
    int chaseShot;  // a chase entry: -1 for a word; else the frame of the chase's screenshot (0 none)
    bool close = false;  // the window is closed at this frame
    int fight = -1; // a fight entry: its index in s_fights
    bool quit = false;
    int resume = -1;     // a later "resume" entry: its index in s_resumes
    bool intro = false;  // an "intro" entry
    int save = -1;       // a "save" entry: the slot the game's record is written into
    int practiced = -1;  // a "practiced" chase entry: its frame limit (0 none)
    bool shop = false;   // a "shop" entry
};

struct Fight {
    int wait;
    uint32_t hold;
    int shot;
};
std::vector<Fight> s_fights;
// The "battle" line's stage number and level (stage -1: the game starts at the title).
int s_battleStage = -1;
int s_battleLevel = 0;
// The "resolution" line's row of the settings' table (-1: the configuration's) and its size.
int s_resolution = -1;
int s_resolutionWidth = 0;
int s_resolutionHeight = 0;

// The "realtime" line: frames keep to the wall clock as well.
bool s_realTime = false;

// The "seed" line: the random generator's first seed.
int s_seed = 5;

// The "progress" line: frames between two "[Replay] frame" lines (0 none).
int s_progress = 0;

// The save slot a replay starts from ("resume"); mode -1 for none.
struct Resume {
    int mode = -1;
    int slot = 0;
};

// The slots of the later "resume" lines.
std::vector<Resume> s_resumes;

bool ReadReplay(const char* path, std::vector<Frame>* frames, Resume* resume)
{
    FILE* file = fopen(path, "r");
    if (!file) {
        fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    char line[256];
    int number = 0;
    bool shot = false;
    bool ok = true;
    while (ok && fgets(line, sizeof(line), file)) {
        ++number;
        if (char* comment = strchr(line, '#')) {
            *comment = '\0';
        }
        char word[64] = "";
        char extra[64] = "";
        long count = 0;
        char* text = line;
        while (*text == ' ' || *text == '\t') {
            ++text;
        }
        if (*text == '\0' || *text == '\n' || *text == '\r') {
            continue;
        }
        if (strncmp(text, "shot", 4) == 0 && sscanf(text, "shot %63s", extra) != 1) {
            shot = true;
            continue;
        }
        if (strncmp(text, "battle", 6) == 0) {
            if (sscanf(text, "battle %d %d %63s", &s_battleStage, &s_battleLevel, extra) != 2 || s_battleStage < 0 ||
                !frames->empty()) {
                ok = false;
                break;
            }
            continue;
        }
        if (strncmp(text, "fight", 5) == 0) {
            Fight fight = {};
            int hold = 0;
            if (sscanf(text, "fight %d %i %d %63s", &fight.wait, &hold, &fight.shot, extra) != 3 || hold < 0 ||
                (static_cast<uint32_t>(hold) & ~static_cast<uint32_t>(kKnownBits)) != 0) {
                ok = false;
                break;
            }
            fight.hold = static_cast<uint32_t>(hold);
            Frame entry = {0, shot, -1};
            entry.fight = static_cast<int>(s_fights.size());
            s_fights.push_back(fight);
            frames->push_back(entry);
            shot = false;
            continue;
        }
        if (strncmp(text, "quit", 4) == 0) {
            Frame entry = {0, shot, -1};
            entry.quit = true;
            frames->push_back(entry);
            shot = false;
            continue;
        }
        if (strncmp(text, "close", 5) == 0 && sscanf(text, "close %63s", extra) != 1) {
            frames->push_back({0, shot, -1, true});
            shot = false;
            continue;
        }
        if (strncmp(text, "save", 4) == 0) {
            int slot = -1;
            if (sscanf(text, "save %d %63s", &slot, extra) != 1 || slot < 0) {
                ok = false;
                break;
            }
            Frame entry = {0, shot, -1};
            entry.save = slot;
            frames->push_back(entry);
            shot = false;
            continue;
        }
        if (strncmp(text, "resolution", 10) == 0) {
            int& width = s_resolutionWidth;
            int& height = s_resolutionHeight;
            if (!frames->empty() || sscanf(text, "resolution %d %d %63s", &width, &height, extra) != 2 ||
                (s_resolution = QZL::System::findResolution(width, height)) < 0) {
                ok = false;
                break;
            }
            continue;
        }
        if (strncmp(text, "seed", 4) == 0) {
            if (!frames->empty() || sscanf(text, "seed %d %63s", &s_seed, extra) != 1) {
                ok = false;
                break;
            }
            continue;
        }
        if (strncmp(text, "practiced", 9) == 0) {
            int limit = 0;
            const int n = sscanf(text, "practiced %d %63s", &limit, extra);
            if ((n != EOF && n != 1) || limit < 0) {
                ok = false;
                break;
            }
            Frame entry = {0, shot, 0};
            entry.practiced = limit;
            frames->push_back(entry);
            shot = false;
            continue;
        }
        if (strncmp(text, "shop", 4) == 0 && sscanf(text, "shop %63s", extra) != 1) {
            Frame entry = {0, shot, -1};
            entry.shop = true;
            frames->push_back(entry);
            shot = false;
            continue;
        }
        if (strncmp(text, "progress", 8) == 0) {
            if (!frames->empty() || sscanf(text, "progress %d %63s", &s_progress, extra) != 1 || s_progress <= 0) {
                ok = false;
                break;
            }
            continue;
        }
        if (strncmp(text, "realtime", 8) == 0) {
            if (!frames->empty() || sscanf(text, "realtime %63s", extra) == 1) {
                ok = false;
                break;
            }
            s_realTime = true;
            continue;
        }
        if (strncmp(text, "resume", 6) == 0) {
            int slot = -1;
            if (sscanf(text, "resume %63s %d %63s", word, &slot, extra) != 2 || slot < 0 ||
                (strcmp(word, "story") != 0 && strcmp(word, "guardian") != 0)) {
                ok = false;
                break;
            }
            const Resume later = {strcmp(word, "story") == 0 ? GCTRL_MODE_STORY : GCTRL_MODE_GUARDIAN, slot};
            if (frames->empty()) {
                *resume = later;
                continue;
            }
            Frame entry = {0, shot, -1};
            entry.resume = static_cast<int>(s_resumes.size());
            s_resumes.push_back(later);
            frames->push_back(entry);
            shot = false;
            continue;
        }
        if (strncmp(text, "intro", 5) == 0 && sscanf(text, "intro %63s", extra) != 1) {
            Frame entry = {0, shot, -1};
            entry.intro = true;
            frames->push_back(entry);
            shot = false;
            continue;
        }
        if (strncmp(text, "chase", 5) == 0) {
            int at = 0;
            const int n = sscanf(text, "chase %d %63s", &at, extra);
            if ((n != EOF && n != 1) || at < 0) {
                ok = false;
                break;
            }
            frames->push_back({0, shot, at});
            shot = false;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        count = strtol(text, &end, 10);
        if (end == text || errno != 0 || count <= 0 || count > 1000000 ||
            sscanf(end, "%63s %63s", word, extra) != 1) {
            ok = false;
            break;
        }
        char* wordEnd = nullptr;
        errno = 0;
        const unsigned long value = strtoul(word, &wordEnd, 0);
        if (*wordEnd != '\0' || errno != 0 || (value & ~static_cast<unsigned long>(kKnownBits)) != 0) {
            ok = false;
            break;
        }
        for (long i = 0; i < count; ++i) {
            frames->push_back({static_cast<uint32_t>(value), shot, -1});
            shot = false;
        }
    }
    fclose(file);
    if (shot) {
        frames->push_back({0, true, -1});
    }
    if (!ok) {
        fprintf(stderr,
                "%s:%d: expected \"<frames> <word>\", \"shot\", \"chase [N]\", \"close\", \"resume MODE SLOT\", a "
                "first \"battle STAGE LEVEL\" or \"resolution WIDTH HEIGHT\" (a row of the resolution table), "
                "\"fight WAIT HOLD SHOT\", \"intro\", \"quit\", \"save SLOT\", \"practiced [LIMIT]\", \"shop\", a first "
                "\"seed N\", \"progress N\" or a comment\n",
                path, number);
    }
    return ok;
}

void SendKey(SDL_Scancode key, bool down)
{
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = key;
    SDL_PushEvent(&event);
}

// Presses and releases the keys whose bits changed between two words.
void SendWord(uint32_t from, uint32_t to)
{
    const uint32_t changed = from ^ to;
    for (int b = 0; b < 12; ++b) {
        if (changed & (1u << b)) {
            SendKey(kButtonKeys[b], (to >> b) & 1u);
        }
    }
    for (const auto& stick : kStickKeys) {
        if (changed & stick.bit) {
            SendKey(stick.key, (to & stick.bit) != 0);
        }
    }
}

// Dispatches the queued window messages; false once the quit message came.
bool Pump()
{
    MSG msg;
    bool running = true;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            running = false;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return running;
}

double Seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool WaitForLoads()
{
    const double until = Seconds() + kLoadTimeoutSeconds;
    while (QZL::IO::FileManager::GetState() == QZL::IO::FileManager::STATE_LOADING) {
        if (Seconds() > until) {
            return false;
        }
        usleep(200);
    }
    return true;
}

// Waits until 1/60 s of the wall clock has passed since the last frame's start ("realtime"); a
// late frame sets the next one's start from now, so that frames never hurry to catch up.
void KeepToTheClock()
{
    static double next = 0.0;
    const double now = Seconds();
    if (now < next) {
        usleep(static_cast<useconds_t>((next - now) * 1e6));
    }
    next = (now < next ? next : now) + 1.0 / 60.0;
}

const char* SceneName()
{
    QZL::ProcessManager* manager = QZL::ProcessManager::GetInstance();
    if (!manager) {
        return nullptr;
    }
    for (size_t i = 0; i < manager->GetCount(); ++i) {
        QZL::IProcess* process = manager->GetProcess(i);
        if (dynamic_cast<Title*>(process)) {
            return "Title";
        }
        if (dynamic_cast<Adv*>(process)) {
            return "Adv";
        }
        if (dynamic_cast<Action*>(process)) {
            return "Action";
        }
        if (dynamic_cast<Extra*>(process)) {
            return "Extra";
        }
    }
    return nullptr;
}

// What the chase sees of the enemies' shots: where each flying shot stood the frame before, so
// that its step tells which way it runs (a shot's own last position is not kept by every kind of
// move).
struct ChaseShot {
    int frame = -1;  // the chase frame it was last seen at
    float x = 0.0f;
};
ChaseShot s_chaseShots[SHOT_NUM];

// The nearest low shot running along the ground at the heroine, as frames until it reaches her
// (-1: none). A shot more than 1.2 above her feet or below them is not a ground wave.
int ChaseGroundWave(const _CHR_T* heroine, int frame)
{
    int nearest = -1;
    for (int i = 0; i < SHOT_NUM; ++i) {
        const _SHOT_T* shot = SHOT_Get(i);
        ChaseShot& seen = s_chaseShots[i];
        if (shot->state != SHOT_FLYING || shot->group == heroine->group) {
            seen.frame = -1;
            continue;
        }
        float at[3];
        SHOT_GetPos(shot, at);
        const bool known = seen.frame == frame - 1;
        const float step = at[0] - seen.x;
        seen = {frame, at[0]};
        const float gap = at[0] - heroine->pos[0];
        const float rise = at[1] - heroine->pos[1];
        if (!known || gap * step >= 0.0f || std::fabs(step) < 0.01f || rise > 1.2f || rise < -0.3f) {
            continue;
        }
        const int frames = static_cast<int>((std::fabs(gap) - 0.4f) / std::fabs(step));
        if (nearest < 0 || frames < nearest) {
            nearest = frames < 0 ? 0 : frames;
        }
    }
    return nearest;
}

// The chase of a "chase" line, played as a person plays: towards the nearest standing enemy,
// facing it, a swing every 12 frames; up to an enemy standing higher with jumps, and down from
// the ledge she stands on to one below (down with the jump button). A wave running along the
// ground at her is jumped over (a press of the jump button a few frames before it arrives, along
// the way she goes); when it comes while she cannot jump (landing, or the jump pressed the frame
// before), she guards until it has passed. A walk that has not moved her for 20 frames (held up
// by an enemy's body she stands on) turns into a jump.
uint32_t Chase(int frame)
{
    static uint32_t last = 0;
    static int stuck = 0;
    static float lastX = 0.0f;
    const _CHR_T* heroine = CHR_GetBySlot(0);
    if (!heroine) {
        return last = 0;
    }
    const _CHR_T* target = nullptr;
    for (_CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
        if ((c->statusFlags & (CHR_ST_POOLED | CHR_ST_DOWN)) == 0 &&
            (!target || std::fabs(c->pos[0] - heroine->pos[0]) < std::fabs(target->pos[0] - heroine->pos[0]))) {
            target = c;
        }
    }
    const int wave = ChaseGroundWave(heroine, frame);
    const bool moved = std::fabs(heroine->pos[0] - lastX) > 0.005f;
    lastX = heroine->pos[0];
    if (!target) {
        return last = 0;
    }
    const float gap = target->pos[0] - heroine->pos[0];
    const bool facing = (gap > 0.0f) == (heroine->rot[1] > 0.0f);
    const uint32_t toward = gap > 0.0f ? 0x8000u : 0x4000u;
    const bool free = heroine->action < 10 || heroine->action == 13;
    const bool grounded = (heroine->moveFlags & CHR_MV_AIRBORNE) == 0;
    uint32_t word = 0;
    stuck = (last & 0xC000u) != 0 && !moved ? stuck + 1 : 0;
    if (wave >= 0 && wave <= 8 && free && grounded && (last & 0x4u) == 0) {
        word = toward | 0x4u;
    } else if (wave >= 0 && wave <= 3 && grounded && heroine->action < 100) {
        word = 0x8u;
    } else if (stuck >= 20 && (last & 0x4u) == 0) {
        word = toward | 0x4u;
        stuck = 0;
    } else if (target->pos[1] - heroine->pos[1] > 1.0f && std::fabs(gap) < 3.0f) {
        // The enemy stands on something above: jump (and once more in the air) towards it.
        const int beat = frame % 30;
        word = toward | (beat == 0 || beat == 10 ? 0x4u : 0u) | (beat == 20 ? 0x1u : 0u);
    } else if (target->pos[1] - heroine->pos[1] < -1.0f && std::fabs(gap) < 1.5f && grounded && free) {
        // The enemy stands below the ledge she is on: drop through it.
        word = frame % 20 == 0 ? 0x2004u : 0u;
    } else if ((std::fabs(gap) > 1.0f || !facing) && heroine->action < 100) {
        word = toward;
    } else {
        word = frame % 12 == 0 ? 0x1u : 0u;
    }
    return last = word;
}

// A battle is running: the battle scene in its battle state, not ended yet.
bool InBattle()
{
    const ActionCtrl* action = ActionCtrl::GetInstance();
    return action && SceneName() && strcmp(SceneName(), "Action") == 0 && action->mState == 4 &&
           (action->mFlags & 0x2u) == 0;
}

// The battle of a chase has ended (won or lost) once the chase has seen it run.
bool ChasedBattleEnded(bool seen)
{
    const ActionCtrl* action = ActionCtrl::GetInstance();
    return seen && action && (action->mState != 4 || (action->mFlags & 0x2u) != 0);
}

// A chased battle's day and the heroine's level as it begins, and as it ends whether it was won,
// its time and her HP, for a play-through's table.
void ReportChase(bool ended, bool ranOut = false)
{
    const ActionCtrl* action = ActionCtrl::GetInstance();
    const _CHR_T* heroine = CHR_GetBySlot(0);
    const _SAVEDATA_T* record = SAVEDATA_GetCurrent();
    if (!action || !record) {
        return;
    }
    if (!ended) {
        QZL::Logger::Log("[Replay] chase day %d level %d", action->mStageNumber, record->level);
        return;
    }
    // HP rounded up (a standing heroine never shows 0), the most rounded down (a boosted most has a
    // fraction): a whole gauge shows the most.
    const int most = heroine ? static_cast<int>(CHRSTATUS_GetMaxHP(heroine)) : 0;
    QZL::Logger::Log("[Replay] chase %s frames %d hp %d of %d level %d facing %s",
                     ranOut ? "unfinished" : (action->mFlags & ACTCTRL_FLAG_WON) != 0 ? "won" : "lost",
                     static_cast<int>(action->mBattleTime),
                     heroine ? std::min(static_cast<int>(std::ceil(heroine->status.hp)), most) : 0, most, record->level,
                     heroine && std::sin(D3DXToRadian(heroine->rot[1])) < 0.0f ? "left" : "right");
    if (ranOut && heroine) {
        // What keeps an unfinished day going: where she stands and every enemy still on the field.
        QZL::Logger::Log("[Replay] left heroine at %.2f %.2f action %d", heroine->pos[0], heroine->pos[1],
                         heroine->action);
        for (const _CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
            if ((c->statusFlags & CHR_ST_POOLED) != 0) {
                continue;
            }
            QZL::Logger::Log("[Replay] left enemy kind %d at %.2f %.2f action %d hp %d flags 0x%x", c->kind, c->pos[0],
                             c->pos[1], c->action, static_cast<int>(std::ceil(c->status.hp)), c->statusFlags);
        }
    }
}

// A "save" line: as the menu after a battle saves, the heroine's progress is taken into the game's
// record (in a battle scene), which the game's own save code writes into a slot of the game's
// mode, so that a later run can resume from where this one ended.
void SaveRecord(int slot)
{
    SAVEDATA_CapturePlayer();
    const GCtrl* gctrl = GCtrl::GetInstance();
    const _SAVEDATA_T* record = SAVEDATA_GetCurrent();
    const bool saved = gctrl && SAVEDATA_WriteSlot(gctrl->mMode, static_cast<uint32_t>(slot));
    QZL::Logger::Log("[Replay] save slot %d %s day %d level %d", slot, saved ? "written" : "failed",
                     record ? record->day : 0, record ? record->level : 0);
}

// ---- Test-stage battles ----

// The root game process of a "battle" line: the game's own, which starts in the battle of the
// chosen stage instead of the title (and loads the character pack, as the title does).
class BattleRoot : public GameProcess {
public:
    void Init() override
    {
        GameProcess::Init();
        const QZL::Path characters("data/0010.qzp");
        if (!QZL::IO::FileManager::IsExist(characters)) {
            QZL::IO::FileManager::Load(characters, false);
        }
        if (GCtrl* gctrl = GCtrl::GetInstance()) {
            gctrl->mNextScene = GCTRL_SCENE_ACTION;
            gctrl->mStageNumber = s_battleStage;
            gctrl->mStageIndex = 1;
            gctrl->mStartLevel = s_battleLevel;
        }
    }
};

QZL::IProcess* CreateBattleRoot()
{
    return new (QZL::Memory::AREA_TYPE_APP) BattleRoot();
}

bool BattleEnded()
{
    const ActionCtrl* action = ActionCtrl::GetInstance();
    return action && (action->mFlags & 0x2u) != 0;
}

// What the watcher knows of an enemy in play.
struct Watched {
    int frames = 0;        // frames in play
    bool hitHeroine = false;
    float hp = 0.0f;
    bool down = false;
};
std::map<const _CHR_T*, Watched> s_watched;
std::set<std::string> s_logged;
float s_heroineHp = 0.0f;
int32_t s_mana = 0;

void Note(int kind, const char* event)
{
    char line[64];
    snprintf(line, sizeof(line), "chr %d %s", kind, event);
    if (s_logged.insert(line).second) {
        QZL::Logger::Log("[Replay] %s", line);
    }
}

bool s_jewelUsed[JUWEL_NUM];

// Whether a jewel came into the stage since the last call.
bool NewJewels()
{
    bool found = false;
    for (int i = 0; i < JUWEL_NUM; ++i) {
        const bool used = (JUWEL_Get(i)->flags & JUWEL_USE) != 0;
        found = found || (used && !s_jewelUsed[i]);
        s_jewelUsed[i] = used;
    }
    return found;
}

// Logs what each enemy did since the last frame.
void Watch()
{
    const _CHR_T* heroine = CHR_GetBySlot(0);
    const float heroineHp = heroine ? heroine->status.hp : 0.0f;
    // An enemy drops as it leaves play: jewels, or their worth straight into the wallet once
    // the battle is over.
    const int32_t mana = SAVEDATA_GetCurrent()->mana;
    const bool dropped = NewJewels() || mana > s_mana;
    for (_CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
        const bool pooled = (c->statusFlags & CHR_ST_POOLED) != 0;
        auto known = s_watched.find(c);
        if (pooled) {
            if (known != s_watched.end()) {
                if (known->second.down && dropped) {
                    Note(c->kind, "drop");
                }
                Note(c->kind, "gone");
                s_watched.erase(known);
            }
            continue;
        }
        if (known == s_watched.end()) {
            Note(c->kind, "in");
            known = s_watched.emplace(c, Watched{0, false, c->status.hp, false}).first;
        }
        Watched& w = known->second;
        ++w.frames;
        const bool down = (c->statusFlags & CHR_ST_DOWN) != 0;
        if (!down) {
            if (c->action == 1) {
                Note(c->kind, "moves");
            }
            if (c->action >= 100) {
                char event[32];
                snprintf(event, sizeof(event), "attack %d", c->action);
                Note(c->kind, event);
            }
        }
        if (heroine && heroineHp < s_heroineHp && heroine->attacker.Get() == c) {
            Note(c->kind, "hits the heroine");
            w.hitHeroine = true;
        }
        if (c->status.hp < w.hp) {
            Note(c->kind, "is hit");
        }
        w.hp = c->status.hp;
        if (down && !w.down) {
            Note(c->kind, "down");
        }
        w.down = down;
        for (int i = 0; i < SHOT_NUM; ++i) {
            const _SHOT_T* shot = SHOT_Get(i);
            if (shot->state == SHOT_FREE || shot->pOwner != c) {
                continue;
            }
            Note(c->kind, "shot");
            if (shot->atk.hitCount > 0 || (shot->endReason & SHOT_END_CHR) != 0) {
                Note(c->kind, "shot hits");
            }
        }
    }
    s_heroineHp = heroineHp;
    s_mana = mana;
}

// The heroine of a fight: she stands until every enemy in play is ready (in play for the wait
// and has hit her, or in play twice as long); from then on she walks up to the nearest enemy
// and, once within reach, stopped by its body or standing almost where it stands, swings at it
// every 12th frame of swinging. She follows it up onto a ledge and down from one.
uint32_t FightChase(int wait)
{
    static float lastX = 0.0f;
    static bool walked = false;
    static int swings = 0;
    static bool fighting = false;
    const _CHR_T* heroine = CHR_GetBySlot(0);
    if (!heroine) {
        return 0;
    }
    const _CHR_T* target = nullptr;
    bool ready = true;
    for (_CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
        const auto known = s_watched.find(c);
        if ((c->statusFlags & (CHR_ST_POOLED | CHR_ST_DOWN)) != 0 || known == s_watched.end()) {
            continue;
        }
        ready = ready && known->second.frames >= (known->second.hitHeroine ? wait : 2 * wait);
        if (!target || std::fabs(c->pos[0] - heroine->pos[0]) < std::fabs(target->pos[0] - heroine->pos[0])) {
            target = c;
        }
    }
    // She waits for every enemy in play before the first swing; from then on she fights.
    fighting = fighting || (target && ready);
    if (!fighting) {
        return 0;
    }
    const bool blocked = walked && std::fabs(heroine->pos[0] - lastX) < 0.005f;
    lastX = heroine->pos[0];
    walked = false;
    if (!target) {
        return 0;
    }
    const float gap = target->pos[0] - heroine->pos[0];
    const uint32_t toward = gap > 0.0f ? 0x8000u : 0x4000u;
    // On a ledge above her she jumps up to it (button 2 pressed now and then); below the ledge
    // she stands on, she drops through it (down with button 2).
    const float rise = target->pos[1] - heroine->pos[1];
    if (heroine->action < 100 && rise > 1.0f) {
        if (std::fabs(gap) > 1.5f) {
            return toward;
        }
        return swings++ % 20 == 0 ? (toward | 0x4u) : toward;
    }
    if (heroine->action < 100 && rise < -1.0f && std::fabs(gap) < 1.5f) {
        return swings++ % 20 == 0 ? 0x2004u : 0u;
    }
    const bool facing = (gap > 0.0f) == (heroine->rot[1] > 0.0f) || std::fabs(gap) < 0.3f;
    if (((std::fabs(gap) > 1.0f && !blocked) || !facing) && heroine->action < 100) {
        walked = true;
        return toward;
    }
    return swings++ % 12 == 0 ? 0x1u : 0u;
}

// Kinds in play, lowest first, for the bare screenshots.
std::vector<int> KindsInPlay()
{
    std::set<int> kinds;
    for (_CHR_T* c = CHR_GetGroupTop(1); c; c = CHR_GetNext(c)) {
        if ((c->statusFlags & (CHR_ST_POOLED | CHR_ST_DOWN)) == 0) {
            kinds.insert(c->kind);
        }
    }
    return std::vector<int>(kinds.begin(), kinds.end());
}

// Logs where a hidden character stands on the screen: its feet and a point 1.6 above them.
void LogBare(const _CHR_T* c)
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (!renderer || !renderer->getCamera(0)) {
        return;
    }
    const D3DXVECTOR3 feet(c->pos[0], c->pos[1], c->pos[2]);
    const D3DXVECTOR3 head(c->pos[0], c->pos[1] + 1.6f, c->pos[2]);
    D3DXVECTOR3 a;
    D3DXVECTOR3 b;
    GLCAM_Project(&a, &feet, renderer->getCamera(0));
    GLCAM_Project(&b, &head, renderer->getCamera(0));
    QZL::Logger::Log("[Replay] bare shot %d at %d %d %d %d", c->kind, static_cast<int>(a.x), static_cast<int>(a.y),
                     static_cast<int>(b.x), static_cast<int>(b.y));
}

// Hides or shows every enemy of a kind (kind 1: the heroine); on hiding, logs where the first one
// stands.
void HideKind(int kind, bool hide)
{
    bool logged = false;
    const int group = kind == 1 ? 0 : 1;
    for (_CHR_T* c = CHR_GetGroupTop(group); c; c = CHR_GetNext(c)) {
        if (c->kind != kind || (c->statusFlags & CHR_ST_POOLED) != 0) {
            continue;
        }
        if (!hide) {
            c->statusFlags &= ~CHR_ST_HIDDEN;
            continue;
        }
        c->statusFlags |= CHR_ST_HIDDEN;
        if (!logged) {
            LogBare(c);
        }
        logged = true;
    }
}

// The phases of an "intro" entry: waiting for the begin demo's camera to come to rest, the
// screenshot on the next frame, the one without the heroine on the frame after.
constexpr int kIntroWait = 0;
constexpr int kIntroShot = 1;
constexpr int kIntroBare = 2;

// Frames the battle scene's camera has been in a timed move without a pause; the opening's
// camera comes to rest after a move longer than the one-frame moves that only place it.
int s_cameraMoving = 0;
constexpr int kIntroMoveFrames = 10;

bool CameraCameToRest()
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    const _GLCAM_T* camera = renderer ? renderer->getCamera(0) : nullptr;
    if (camera && SceneName() && strcmp(SceneName(), "Action") == 0 && GLCAM_IsMoving(camera)) {
        ++s_cameraMoving;
        return false;
    }
    const bool rest = s_cameraMoving > kIntroMoveFrames;
    s_cameraMoving = 0;
    return rest;
}

bool WriteReplay(const char* path, const char* source, const Resume& resume, const std::vector<Frame>& frames)
{
    FILE* file = fopen(path, "w");
    if (!file) {
        return false;
    }
    fprintf(file, "# Recorded by LumivaleReplay from %s.\n", source);
    if (resume.mode >= 0) {
        fprintf(file, "resume %s %d\n", resume.mode == GCTRL_MODE_STORY ? "story" : "guardian", resume.slot);
    }
    if (s_resolution >= 0) {
        fprintf(file, "resolution %d %d\n", s_resolutionWidth, s_resolutionHeight);
    }
    for (size_t i = 0; i < frames.size();) {
        if (frames[i].shot) {
            fprintf(file, "shot\n");
        }
        if (frames[i].close) {
            fprintf(file, "close\n");
            ++i;
            continue;
        }
        size_t n = 1;
        while (i + n < frames.size() && frames[i + n].word == frames[i].word && !frames[i + n].shot &&
               !frames[i + n].close) {
            ++n;
        }
        fprintf(file, "%zu 0x%x\n", n, frames[i].word);
        i += n;
    }
    return fclose(file) == 0;
}

// Reads the save slot as the game's current record and asks for its day's battle in place of the
// title, as the title's Continue would.
bool ResumeSlot(const Resume& resume)
{
    GCtrl* gctrl = GCtrl::GetInstance();
    const ActionCtrl* action = ActionCtrl::GetInstance();
    _SAVEDATA_T* record = SAVEDATA_GetCurrent();
    if (!gctrl || !action || !record ||
        SAVEDATA_ReadSlot(record, resume.mode, static_cast<uint32_t>(resume.slot)) != SAVEHEAD_OK) {
        return false;
    }
    // The title's Continue notes the slot in the record's flags (bits 8-15): the ending keeps a
    // cleared game there.
    record->flags = static_cast<int32_t>((static_cast<uint32_t>(record->flags) & ~0xFF00u) |
                                         ((static_cast<uint32_t>(resume.slot) & 0xFFu) << 8));
    gctrl->mMode = resume.mode;
    gctrl->mDifficulty = record->difficulty;
    gctrl->mStageNumber = record->day;
    gctrl->mStageIndex = action->GetStageIndex(record->day);
    gctrl->mNextScene = GCTRL_SCENE_ACTION;
    // The characters' pack, which the title loads for the scene after it.
    const QZL::Path characters(TITLE_GetFile(TITLE_FILE_NEXT_PACK));
    if (!QZL::IO::FileManager::IsExist(characters)) {
        QZL::IO::FileManager::Load(characters, false);
    }
    return true;
}

// The hardware report's processor probe: the machine's own, with a clock of its own that a wait
// advances at once, reading 1000 MHz.
int64_t s_probeNs = 0;

uint64_t ProbeCounter()
{
    return static_cast<uint64_t>(s_probeNs);
}

int64_t ProbeNow()
{
    return s_probeNs;
}

void ProbeWait(DWORD milliseconds)
{
    s_probeNs += static_cast<int64_t>(milliseconds) * 1000000;
}

// The first-start question of the screen mode gets "no": the replay runs in a window.
int AnswerNo(const char*, const char*, unsigned)
{
    return IDNO;
}

int CloseCrashReportWindow(char*, size_t)
{
    return QZL::CrashReportWindow::RESULT_CLOSED;
}

// A replay that crashes: its report's process answers the boxes and the report window as the
// player does, without a person.
void SetUpCrashReport(uintptr_t)
{
    Win_SetMessageBoxHook(AnswerNo);
    QZL::CrashReportWindow::SetAnswerHook(CloseCrashReportWindow);
}

[[maybe_unused]] const bool s_crashReportSetUp = (QZL::DebugHelp::AddReportSetup(SetUpCrashReport), true);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--prepare") == 0) {
        return SAVEWRITER_Run(argv[2]);
    }
    const bool record = argc == 5 && strcmp(argv[3], "--record") == 0;
    if (argc != 3 && !record) {
        fprintf(stderr, "usage: %s REPLAY_FILE RUN_FOLDER [--record OUT_FILE]\n", argv[0]);
        return 1;
    }
    std::vector<Frame> frames;
    Resume resume;
    if (!ReadReplay(argv[1], &frames, &resume)) {
        return 1;
    }
    // The application enters its program's folder: names given relative to the caller's folder
    // are made whole first.
    char here[4096];
    const std::string start = getcwd(here, sizeof(here)) ? std::string(here) + "/" : std::string();
    const std::string runFolder = argv[2][0] == '/' ? std::string(argv[2]) : start + argv[2];
    const std::string output = !record ? std::string() : argv[4][0] == '/' ? std::string(argv[4]) : start + argv[4];

    Win_SetMessageBoxHook(AnswerNo);
    static QZL::SystemCpuProbe probe = QZL::SystemReport::MachineCpuProbe();
    probe.readCounter = ProbeCounter;
    probe.nowNs = ProbeNow;
    probe.wait = ProbeWait;
    QZL::SystemReport::SetCpuProbe(&probe);
    QZL::Application::SetResolutionOverride(s_resolution);
    if (s_battleStage >= 0) {
        QZL::Application::SetRootProcessFactory(CreateBattleRoot);
    }
    GLDX_SetTimerSource(&kReplayTimer);
    NUM_RandSeed(static_cast<uint32_t>(s_seed));
    QZL::Application app(Application_GetTitle(GetUserDefaultLCID()));
    // The application works in its program's folder; the replay plays the run folder's data.
    if (chdir(runFolder.c_str()) != 0) {
        fprintf(stderr, "cannot enter %s\n", runFolder.c_str());
        return 1;
    }
    if (!app.Initialize(nullptr, "", SW_SHOWNORMAL)) {
        fprintf(stderr, "the game did not start\n");
        return 1;
    }
    if (resume.mode >= 0 && !ResumeSlot(resume)) {
        fprintf(stderr, "cannot resume from save slot %d\n", resume.slot);
        app.Finalize();
        return 1;
    }

    int result = kNoQuitStatus;
    int frame = 0;
    bool hitLogged = false;
    const uint32_t hitsBefore = SYSTEMDATA_GetStatistics()->physicalHits + SYSTEMDATA_GetStatistics()->magicHits;
    uint32_t held = 0;
    const char* scene = nullptr;
    std::vector<Frame> played;
    size_t next = 0;  // the file's entry of the coming frame
    int chased = 0;   // frames of the running chase
    int chasedBattle = 0;  // of them, frames of its battle
    bool fought = false;  // the running chase has seen its battle
    int fightFrames = 0;  // battle frames of the running fight
    bool watching = false;
    std::vector<int> bareKinds;  // the kinds of the fight's bare screenshots
    int intro = kIntroWait;  // the phase of the running "intro" entry
    for (int tail = 0; tail < kTailFrames && chased < kChaseFrames && fightFrames < kChaseFrames; ++frame) {
        while (next < frames.size() && frames[next].chaseShot >= 0 &&
               (ChasedBattleEnded(fought) || (frames[next].practiced > 0 && chasedBattle >= frames[next].practiced))) {
            ReportChase(true, !ChasedBattleEnded(fought));
            ++next;
            chased = 0;
            chasedBattle = 0;
            fought = false;
        }
        while (next < frames.size() && frames[next].fight >= 0 && fightFrames > 0 && BattleEnded()) {
            ++next;
            fightFrames = 0;
            bareKinds.clear();
        }
        Frame now = {0, false, -1};
        bool shotNext = false;
        int hidden = -1;  // the kind hidden in this frame's screenshot
        if (next >= frames.size()) {
            ++tail;
        } else if (frames[next].fight >= 0) {
            const Fight& fight = s_fights[frames[next].fight];
            const bool battle = InBattle();
            now.word = fight.hold | (battle ? FightChase(fight.wait) : 0u);
            if (battle) {
                ++fightFrames;
                if (fightFrames == fight.shot) {
                    now.shot = true;
                    bareKinds = KindsInPlay();
                } else if (fightFrames > fight.shot && fightFrames <= fight.shot + static_cast<int>(bareKinds.size())) {
                    now.shot = true;
                    hidden = bareKinds[fightFrames - fight.shot - 1];
                }
                shotNext = fightFrames + 1 >= fight.shot && fightFrames + 1 <= fight.shot + static_cast<int>(bareKinds.size());
            }
        } else if (frames[next].intro) {
            if (intro == kIntroShot) {
                now.shot = true;
                shotNext = true;
                intro = kIntroBare;
            } else if (intro == kIntroBare) {
                now.shot = true;
                hidden = 1;
                intro = kIntroWait;
                ++next;
            } else if (!InBattle()) {
                // The camera moves yet: the frame after the one it comes to rest on is the shot's.
            } else {
                // The battle began without an intro camera coming to rest: no screenshots.
                QZL::Logger::Log("[Replay] intro without a resting camera");
                intro = kIntroWait;
                ++next;
            }
        } else if (frames[next].chaseShot >= 0) {
            const bool practiced = frames[next].practiced >= 0;
            // The screenshot is counted in frames of the battle, whatever the opening before it lasts.
            const bool battle = InBattle();
            if (!fought && battle) {
                ReportChase(false);
                if (practiced) {
                    PRACTICED_Begin(s_seed);
                }
            }
            fought = fought || battle;
            now.word = !battle ? 0 : practiced ? PRACTICED_Chase(frame) : Chase(frame);
            now.shot = (chased == 0 && frames[next].shot) ||
                       (battle && chasedBattle > 0 && chasedBattle == frames[next].chaseShot);
            ++chased;
            chasedBattle += battle ? 1 : 0;
            shotNext = chasedBattle > 0 && chasedBattle == frames[next].chaseShot;
        } else {
            now = frames[next++];
            shotNext = next < frames.size() && frames[next].shot;
            if (now.save >= 0) {
                SaveRecord(now.save);
            }
            if (now.shop) {
                // The status-screen visit's words are played next.
                const std::vector<uint32_t> words = PRACTICED_Shop();
                std::vector<Frame> visit;
                for (const uint32_t word : words) {
                    visit.push_back({word, false, -1});
                }
                frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(next), visit.begin(), visit.end());
            }
            if (now.quit) {
                if (GCtrl* gctrl = GCtrl::GetInstance()) {
                    gctrl->mNextScene = GCTRL_SCENE_QUIT;
                }
            }
        }
        played.push_back(now);
        if (now.resume >= 0) {
            // The running battle scene leaves as for the title; the slot's day takes the title's place.
            ActionCtrl* action = ActionCtrl::GetInstance();
            if (!action || !SceneName() || strcmp(SceneName(), "Action") != 0) {
                fprintf(stderr, "frame %d: resume outside the battle scene\n", frame);
                result = 1;
                break;
            }
            action->mFlags |= ACTCTRL_FLAG_TO_TITLE;
        }
        if (now.close) {
            PostMessageA(QZL::Application::GetMainWindow(), WM_CLOSE, 0, 0);
        }
        if (now.shot) {
            PostMessageA(QZL::Application::GetMainWindow(), WM_HOTKEY, QZL::Application::HOTKEY_SCREENSHOT, 0);
        }
        SendWord(held, now.word);
        held = now.word;
        if (!Pump()) {
            result = 0;
            break;
        }
        if (!WaitForLoads()) {
            fprintf(stderr, "frame %d: the load thread did not become idle\n", frame);
            result = 3;
            break;
        }
        if (hidden >= 0) {
            HideKind(hidden, true);
        }
        if (s_realTime) {
            KeepToTheClock();
        }
        app.RunFrame();
        if (hidden >= 0) {
            HideKind(hidden, false);
        }
        if (now.resume >= 0) {
            // The title's menu cursor the leaving battle set is for no title: the day comes next.
            SUBSCENE_SetSelection(0);
            if (!ResumeSlot(s_resumes[now.resume])) {
                fprintf(stderr, "frame %d: cannot resume from save slot %d\n", frame, s_resumes[now.resume].slot);
                result = 1;
                break;
            }
        }
        if (next < frames.size() && frames[next].intro && intro == kIntroWait && CameraCameToRest()) {
            intro = kIntroShot;
            shotNext = true;
        }
        if (shotNext) {
            // The next frame's screenshot shows that frame: it is drawn (the loop skips the draw
            // of a frame that follows frames that did not wait). The frame schedule starts again
            // a frame from now and the loop's own frame wait waits for it, as a loop that keeps
            // up does; the counter, read by more than the wait, runs ahead of the schedule
            // otherwise. The frames keep their time: this one's was taken, the next one's is a
            // frame.
            s_step.store(1);
            GLDX_InitTimer();
            app.WaitFrame();
            s_step.store(kTicksPerFrame);
        }
        // The damage of the run's first hit, for replays that compare what a skill changes.
        if (!hitLogged) {
            const _STATISTICS_T* statistics = SYSTEMDATA_GetStatistics();
            if (statistics->physicalHits + statistics->magicHits > hitsBefore) {
                QZL::Logger::Log("[Replay] first hit %u", statistics->highestDamage);
                hitLogged = true;
            }
        }
        if (s_progress > 0 && frame % s_progress == 0) {
            QZL::Logger::Log("[Replay] frame %d", frame);
        }
        const char* name = SceneName();
        if (name && (!scene || strcmp(name, scene) != 0)) {
            QZL::Logger::Log("[Replay] scene %s frame %d", name, frame);
        }
        if (name) {
            scene = name;
        }
        // A fight's enemies are watched from its first battle frame while the battle scene runs.
        watching = watching || fightFrames > 0;
        if (watching && name && strcmp(name, "Action") == 0) {
            Watch();
        }
    }
    if (chased >= kChaseFrames) {
        ReportChase(true, true);
    }
    if (record && !WriteReplay(output.c_str(), argv[1], resume, played)) {
        fprintf(stderr, "cannot write %s\n", output.c_str());
        result = 1;
    }
    if (result == kNoQuitStatus) {
        fprintf(stderr, "the game did not quit within %d frames after the replay\n", kTailFrames);
    }
    QZL::Logger::Log("[Replay] end frame %d", frame);
    app.Finalize();
    return result;
}

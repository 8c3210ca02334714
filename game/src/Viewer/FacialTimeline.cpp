// The facial editor's animation page: a timeline of events per animation, edited at a cursor
// frame, played back with the animation's voice and saved as ".fan" files.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Action/Chr/Chr.h"
#include "CommonData/CommonData.h"
#include "Core/QZLSystem.h"
#include "Debug/DevTool.h"
#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLPrimitive.h"
#include "IO/QZLFile.h"
#include "IO/QZLPad.h"
#include "Sound/QZLSound.h"
#include "Utility/QZLNumFunction.h"
#include "Viewer/FacialViewer.h"

namespace {

// Keyboard block bits: Space, the Shift, Alt and Ctrl pairs, Home and End.
const uint32_t kSpace = 0x1;
const uint32_t kShift = 0x2 | 0x10, kAlt = 0x4 | 0x20, kCtrl = 0x8 | 0x40;
const uint32_t kHome = 0x2000, kEnd = 0x4000;

// The pose field doubles as the span marker: two reserved pose values mean auto-mouth start and
// end, and the mouth field of such an event then holds the auto-mouth id instead of a mouth
// texture.
bool IsAutoMouth(const _CHRFACIALEVENT_T& e)
{
    return e.pose == CHRFACIAL_POSE_AUTO_START || e.pose == CHRFACIAL_POSE_AUTO_END;
}

// An event is worth keeping while at least one of its three channels is set. SetEvent uses this to
// take back a slot it inserted but could not fill.
bool IsEmpty(const _CHRFACIALEVENT_T& e)
{
    return e.pose == CHRFACIAL_POSE_NONE && e.eye < 0 && e.mouth < 0;
}

// Linear search for the event at exactly this frame, giving its index or -1. A frame holds at most
// one event: SetEvent reuses the one it finds, and MoveEvent refuses an occupied landing frame.
int32_t Find(const FACIALVIEWER_ANM_T* anm, int32_t frame)
{
    const _CHRFACIALEVENT_T* ev = anm->events.Get();
    for (int32_t i = 0; i < anm->head.count; ++i) {
        if (ev[i].frame == frame) return i;
    }
    return -1;
}

// The partner of an auto-mouth marker: the end after a start, the start before an end; -1 when
// there is none.
int32_t Partner(const FACIALVIEWER_ANM_T* anm, int32_t i)
{
    // The scan relies on the events being sorted by frame: the nearest end marker at a higher
    // index closes a start, and the nearest start at a lower index opens an end.
    const _CHRFACIALEVENT_T* ev = anm->events.Get();
    if (ev[i].pose == CHRFACIAL_POSE_AUTO_START) {
        for (int32_t j = i + 1; j < anm->head.count; ++j) {
            if (ev[j].pose == CHRFACIAL_POSE_AUTO_END) return j;
        }
    } else if (ev[i].pose == CHRFACIAL_POSE_AUTO_END) {
        for (int32_t j = i - 1; j >= 0; --j) {
            if (ev[j].pose == CHRFACIAL_POSE_AUTO_START) return j;
        }
    }
    return -1;
}

// Whether the frame lies inside a closed auto-mouth span (its start and end frames included).
bool InsideSpan(const FACIALVIEWER_ANM_T* anm, int32_t frame)
{
    // Walks back to the nearest start marker at or before the frame and decides by that one alone.
    // With a start at 10 and its end at 20, frames 10 and 20 give true and 21 gives false; a start
    // without an end gives false.
    const _CHRFACIALEVENT_T* ev = anm->events.Get();
    for (int32_t i = anm->head.count - 1; i >= 0; --i) {
        if (ev[i].frame <= frame && ev[i].pose == CHRFACIAL_POSE_AUTO_START) {
            const int32_t end = Partner(anm, i);
            return end >= 0 && frame <= ev[end].frame;
        }
    }
    return false;
}

// Relies on the frame order, so the final array element is the latest event. A null or empty
// animation gives -1.
int32_t LastFrame(const FACIALVIEWER_ANM_T* anm)
{
    return anm && anm->head.count > 0 ? anm->events.Get()[anm->head.count - 1].frame : -1;
}

}  // namespace

// Writes one or more channels of the event at a frame, creating the event if needed. A value of -1
// leaves that channel alone; pose -2 places an auto-mouth start and -3 an end. Returns true if the
// frame holds an event afterwards that took the call, and false for a missing animation, a full
// list, a marker placed on a marker, or a new event that would stay empty.
bool FacialViewer::SetEvent(int32_t index, int32_t frame, int32_t pose, int32_t eye, int32_t mouth)
{
    FACIALVIEWER_ANM_T* anm = GetAnm(index);
    if (!anm) {
        return false;
    }
    _CHRFACIALEVENT_T* ev = anm->events.Get();
    int32_t i = Find(anm, frame);
    // A marker is not replaced by another marker. This also stops a span from being closed on its
    // own start frame, which would overwrite the start.
    if (i >= 0 && (pose == -2 || pose == -3) && IsAutoMouth(ev[i])) {
        return false;
    }
    if (i < 0) {
        // The buffer holds EVENT_MAX events, so this check must come before the memmove, which
        // writes one element past the current count.
        if (anm->head.count >= EVENT_MAX) {
            QZL::Logger::Print("FacialViewer::SetEvent: WARNING これ以上作成できない MAX:%d\n", EVENT_MAX);
            return false;
        }
        // Finds the insertion point that keeps the list sorted by frame, as the searches, the
        // playback data and the timeline warps expect. With events at 0, 10 and 25, a new frame 12
        // goes to index 2 and 25 moves to index 3.
        for (i = 0; i < anm->head.count && ev[i].frame < frame; ++i) {
        }
        memmove(&ev[i + 1], &ev[i], sizeof(*ev) * (anm->head.count - i));
        ++anm->head.count;
        // The new slot starts with its channels unset, so IsEmpty can tell below whether the call
        // managed to write something.
        ev[i] = {static_cast<int16_t>(frame), CHRFACIAL_POSE_NONE, -1, -1, 0xFF};
    }
    _CHRFACIALEVENT_T& e = ev[i];
    e.frame = static_cast<int16_t>(frame);
    // The eye channel is written even inside an auto-mouth span, because a span takes over pose
    // and mouth but not the eyes.
    if (eye >= 0) e.eye = static_cast<int8_t>(eye);
    // The end marker skips the InsideSpan test; the other poses and mouths are dropped if the
    // frame already belongs to a closed span.
    if (pose == -3) {
        e.pose = CHRFACIAL_POSE_AUTO_END;
        if (mouth >= 0) e.mouth = static_cast<int8_t>(mouth);
    } else if (!InsideSpan(anm, frame)) {
        if (pose == -2) {
            e.pose = CHRFACIAL_POSE_AUTO_START;
        } else if (pose >= 0) {
            e.pose = static_cast<uint8_t>(pose);
        }
        if (mouth >= 0) e.mouth = static_cast<int8_t>(mouth);
    }
    // Reached when a fresh event got nothing, for example a mouth set at frame 15 inside a closed
    // span 10-20 with eye -1. The inserted slot is removed again and the caller sees false.
    if (IsEmpty(e)) {
        DeleteEvent(index, frame, false);
        return false;
    }
    if (pose == -3) {
        // Closing a span clears pose and mouth of the events inside it.
        for (int32_t j = 0; j < anm->head.count;) {
            _CHRFACIALEVENT_T& inner = ev[j];
            // Both bounds are exclusive, so the two markers survive: with a start at 10 and an end
            // at 20, frames 11 to 19 are cleared. spanStart must therefore still hold the start
            // frame when the end is set.
            if (inner.frame > spanStart && inner.frame < frame) {
                inner.pose = CHRFACIAL_POSE_NONE;
                inner.mouth = -1;
                if (inner.eye < 0) {
                    DeleteEvent(index, inner.frame, true);
                    // The deletion pulled the next event down into index j, so j must not advance
                    // or that event would be skipped.
                    continue;
                }
            }
            ++j;
        }
    }
    return true;
}

// Removes the event at a frame and closes the gap. With partner false, deleting an auto-mouth
// marker also dissolves the other end of its span, so no half span is left behind; partner true
// removes just this event and is what the inner calls use to end the recursion.
void FacialViewer::DeleteEvent(int32_t index, int32_t frame, bool partner)
{
    FACIALVIEWER_ANM_T* anm = GetAnm(index);
    if (!anm) {
        return;
    }
    _CHRFACIALEVENT_T* ev = anm->events.Get();
    int32_t i = Find(anm, frame);
    if (i < 0) {
        return;
    }
    if (!partner && IsAutoMouth(ev[i])) {
        const int32_t j = Partner(anm, i);
        if (j >= 0) {
            // The partner loses its marker and auto-mouth id but stays as a plain event if it also
            // carries an eye.
            ev[j].pose = CHRFACIAL_POSE_NONE;
            ev[j].mouth = -1;
            if (ev[j].eye < 0) {
                DeleteEvent(index, ev[j].frame, true);
                // Removing the partner may have shifted this event. If the start is at index 1 and
                // the end at index 3, deleting the end removes the start first and leaves the end
                // at index 2.
                i = Find(anm, frame);
            }
        }
    }
    // Moves the events behind i down by one; for the last event the size is zero and nothing
    // moves.
    memmove(&ev[i], &ev[i + 1], sizeof(*ev) * (anm->head.count - i - 1));
    --anm->head.count;
    // The freed slot gets the same 0xFF fill that unused slots receive when an animation is
    // created.
    memset(&ev[anm->head.count], 0xFF, sizeof(*ev));
}

// Moves the event under the cursor left or right and takes the cursor along. Without an event at
// the cursor, or without a left/right press, nothing changes.
void FacialViewer::MoveEvent(uint32_t repeat)
{
    FACIALVIEWER_ANM_T* anm = GetAnm(anmCurrent);
    const int32_t d = DEVTOOL_LeftRight(repeat);
    const int32_t i = anm ? Find(anm, cursorFrame) : -1;
    if (i < 0 || d == 0) {
        return;
    }
    _CHRFACIALEVENT_T* ev = anm->events.Get();
    const int32_t n = i + d;  // the neighbour on that side
    int32_t target = cursorFrame + d;
    int32_t slot = i;
    // An adjacent neighbour is jumped rather than blocking the move. With events at 10 and 11,
    // moving the first one right targets 12 and takes the neighbour's slot.
    if (n >= 0 && n < anm->head.count && ev[n].frame == target) {
        // Hop over the neighbour: the two swap places.
        target += d;
        slot = n;
    }
    // The landing frame must lie in 0-999 and hold no other event.
    if (target < 0 || target > FRAME_MAX || (Find(anm, target) >= 0 && Find(anm, target) != i)) {
        return;
    }
    // Swapping the array elements keeps the list sorted: the neighbour keeps frame 11 in the lower
    // slot, and the moved event gets 12 in the upper one. This comes after the landing test, so a
    // refused move leaves the list untouched.
    if (slot != i) {
        const _CHRFACIALEVENT_T moved = ev[i];
        ev[i] = ev[slot];
        ev[slot] = moved;
    }
    ev[slot].frame = static_cast<int16_t>(target);
    cursorFrame = target;
}

// One step of the page: edit while stopped, then handle play/stop, then advance playback or show
// the pose at the cursor, then cancel, and finally draw. While playing, the editing block is
// skipped, so the events do not change under the playback.
void FacialViewer::stepAnimation(uint32_t repeat, uint32_t trigger, uint32_t keys, uint32_t keysHeld)
{
    // Taken before stepAnm can set or clear the lock. The press that closes a span therefore still
    // counts as locked for Space and cancel in this same step.
    const bool lockedAtStart = (flags & FLAG_LOCK) != 0;
    // The refresh request lasts one step: the edits below raise it, and it makes the view follow
    // the cursor and the face take the cursor frame's pose.
    flags &= ~FLAG_REFRESH;
    FACIALVIEWER_ANM_T* anm = GetAnm(anmCurrent);
    if (!(flags & FLAG_PLAY)) {
        // While a span is open the row stays on the auto-mouth entry, so the next decide there can
        // close it.
        if (!(flags & FLAG_LOCK)) {
            anmRow = NUM_StepWrap(anmRow, DEVTOOL_UpDown(repeat), 0, 10);
        }
        const bool ctrl = (keysHeld & kCtrl) != 0;
        const bool alt = (keysHeld & kAlt) != 0;
        const bool span = (flags & FLAG_SPAN) != 0;
        if (keysHeld & kShift) {
            MoveEvent(repeat);
            flags |= FLAG_REFRESH;
        } else if (!ctrl && !alt) {
            stepAnm(repeat, trigger);
            // stepAnm may have added, deleted or switched the current animation, so the pointer
            // taken at the top can be out of date.
            anm = GetAnm(anmCurrent);
        }
        const _CHRFACIALEVENT_T* ev = anm ? anm->events.Get() : nullptr;
        const int32_t count = anm ? anm->head.count : 0;
        if (ctrl && (repeat & DEVTOOL_LEFT)) {
            // With a span open the cursor cannot step back before its start.
            cursorFrame = NUM_ClampInt(cursorFrame - 1, span ? spanStart : 0, FRAME_MAX);
            flags |= FLAG_REFRESH;
        }
        if (ctrl && (repeat & DEVTOOL_RIGHT)) {
            const int32_t next = NUM_ClampInt(cursorFrame + 1, 0, FRAME_MAX);
            const int32_t at = anm ? Find(anm, next) : -1;
            // With a span open, stepping right halts in front of the next start marker, so the
            // open span does not run into a following one this way.
            if (!(span && at >= 0 && ev[at].pose == CHRFACIAL_POSE_AUTO_START)) cursorFrame = next;
            flags |= FLAG_REFRESH;
        }
        if (alt && (repeat & DEVTOOL_LEFT) && count > 0) {
            // Warps to the nearest event before the cursor and wraps to the last one otherwise.
            // With events at 0, 10 and 25, the cursor goes from 25 to 10, from 0 to 25 and from 40
            // to 25.
            int32_t to = ev[count - 1].frame;
            if (cursorFrame > ev[0].frame && cursorFrame <= ev[count - 1].frame) {
                for (int32_t i = count - 1; i >= 0; --i) {
                    if (ev[i].frame < cursorFrame) {
                        to = ev[i].frame;
                        break;
                    }
                }
            }
            cursorFrame = to;
            flags |= FLAG_REFRESH;
        }
        if (alt && (repeat & DEVTOOL_RIGHT)) {
            // Warps to the next event after the cursor; past the last one, or with no events, it
            // goes to frame 0.
            int32_t to = 0;
            for (int32_t i = 0; i < count; ++i) {
                if (ev[i].frame > cursorFrame) {
                    to = ev[i].frame;
                    break;
                }
            }
            cursorFrame = to;
            flags |= FLAG_REFRESH;
        }
        if (!span && (keys & kHome)) {
            cursorFrame = 0;
            flags |= FLAG_REFRESH;
        }
        if (!span && (keys & kEnd) && count > 0) {
            cursorFrame = ev[count - 1].frame;
            flags |= FLAG_REFRESH;
        }
        if (flags & FLAG_REFRESH) {
            QZL::System* system = QZL::System::getInstance();
            const float width = system ? static_cast<float>(system->getWidth()) : 640.0f;
            // The playback time also serves as the scroll position of the timeline, so scrolling
            // here changes the frame that drawAnimation shows as the play frame.
            float& view = chr.facial.time;
            const float cursor = static_cast<float>(cursorFrame);
            // The panel shows 170 frames to the right of the view frame. A cursor more than 149
            // ahead scrolls the view to leave 30 frames before it: with view 0 and cursor 150, the
            // view becomes 120.
            if (cursor - view > 149.0f) {
                view = cursor - 30.0f;
            } else if (view - cursor >= (width - 40.0f) / 180.0f) {
                view = cursor;
            }
            // The tolerated lag could leave the view a little above 0 with the cursor already at
            // 0; further left presses scroll it down to 0 one frame at a time.
            if (ctrl && (repeat & DEVTOOL_LEFT) && cursorFrame == 0 && view > 0.0f) {
                view = view > 1.0f ? view - 1.0f : 0.0f;
            }
        }
    }
    // Space toggles playback and needs a current animation. The sounds are stopped in both
    // directions, so a restart does not overlap the earlier voice.
    if ((keys & kSpace) && !lockedAtStart && anm) {
        QZL::Sound* sound = QZL::Sound::getInstance();
        if (sound) sound->stopAll(0, 0);
        if (flags & FLAG_PLAY) {
            flags &= ~FLAG_PLAY;
        } else {
            // Playback begins at the first frame and first event whatever the cursor position,
            // together with the voice from its beginning.
            chr.facial.time = 0.0f;
            chr.facial.eventIndex = 0;
            flags |= FLAG_PLAY;
            const int32_t first = COMMONDATA_GetVoiceFirstId(chr.kind);
            if (sound && first >= 0) sound->play(first + anm->head.soundId, 0);
        }
    }
    if ((flags & FLAG_PLAY) && anm) {
        CHRFACIAL_UpdateBlink(&chr);
        // A false result from the step ends the playback by itself, without a key press.
        if (!CHRFACIAL_Step(&chr, &anm->head, anm->events.Get())) {
            flags &= ~FLAG_PLAY;
        }
    } else if ((flags & FLAG_REFRESH) && anm) {
        CHRFACIAL_SetTime(&chr, static_cast<float>(cursorFrame), &anm->head, anm->events.Get());
    }
    // Leaving the page is refused while a span is open, since its end would still be unset.
    if ((trigger & DEVTOOL_CANCEL) && !lockedAtStart) {
        flags &= ~FLAG_PLAY;
        page = PAGE_MODE;
    }
    drawAnimation(keysHeld);
}

// Handles the input of the selected menu row: left/right changes its value and decide performs its
// action. Chosen poses, eyes and mouths are just candidates until decide writes them at the cursor
// frame.
void FacialViewer::stepAnm(uint32_t repeat, uint32_t trigger)
{
    const bool decide = (trigger & DEVTOOL_DECIDE) != 0;
    const int32_t d = DEVTOOL_LeftRight(repeat);
    FACIALVIEWER_ANM_T* anm = GetAnm(anmCurrent);
    switch (anmRow) {
    case 0:
        // Toggles between 0, a new animation, and 1, a copy of the current one.
        if (d) addMode ^= 1;
        if (!decide) break;
        if (anmCount >= ANM_MAX) {
            QZL::Logger::Print("stepAnm: WARNING これ以上作成できない MAX:%d\n", ANM_MAX);
            break;
        }
        if (addMode == 1 && !anm) {
            break;  // nothing to copy
        }
        {
            FACIALVIEWER_ANM_T* table = reinterpret_cast<FACIALVIEWER_ANM_T*>(const_cast<uint8_t*>(chr.facial.pFacialAnm.Get()));
            if (!table) break;
            FACIALVIEWER_ANM_T& added = table[anmCount];
            _CHRFACIALEVENT_T* events = added.events.Get();
            // Clears the whole buffer of the new slot first, as it may hold events from earlier
            // use; a copy then overwrites all EVENT_MAX entries.
            memset(events, 0xFF, sizeof(_CHRFACIALEVENT_T) * EVENT_MAX);
            if (addMode == 1) {
                added.head = anm->head;
                memcpy(events, anm->events.Get(), sizeof(_CHRFACIALEVENT_T) * EVENT_MAX);
            } else {
                added.head = {0, 1, 0, 0};
            }
            // Set after the header was filled, because a copied header still carries the id of its
            // source.
            added.head.id = anmCount;
            anmCurrent = anmCount++;
            chr.facial.anmId = anmCurrent;
            // A new animation starts with an event at frame 0 that sets pose, eye and mouth to 0;
            // a copy keeps the events of its source. The current index must be set first, as
            // SetEvent finds the animation through it.
            if (addMode == 0) SetEvent(anmCurrent, 0, 0, 0, 0);
            cursorFrame = 0;
            flags |= FLAG_REFRESH;
        }
        break;
    case 1:
        if (!decide) break;
        if (!anm) {
            QZL::Logger::Print("stepAnm: WARNING これ以上削除できない\n");
        } else {
            // Later records move down with their events; each keeps its own buffer.
            for (int32_t i = anmCurrent; i + 1 < anmCount; ++i) {
                FACIALVIEWER_ANM_T* to = GetAnm(i);
                FACIALVIEWER_ANM_T* from = GetAnm(i + 1);
                to->head = from->head;
                memcpy(to->events.Get(), from->events.Get(), sizeof(_CHRFACIALEVENT_T) * EVENT_MAX);
            }
            FACIALVIEWER_ANM_T* last = GetAnm(anmCount - 1);
            last->head = {};
            memset(last->events.Get(), 0xFF, sizeof(_CHRFACIALEVENT_T) * EVENT_MAX);
            --anmCount;
        }
        // Keeps the index on an existing animation: deleting the last of three selects index 1,
        // and deleting the sole one gives -1, no current animation.
        anmCurrent = anmCount > 0 ? NUM_ClampInt(anmCurrent, 0, anmCount - 1) : -1;
        chr.facial.anmId = anmCurrent;
        flags |= FLAG_REFRESH;
        break;
    case 2:
        if (d && anmCount > 0) {
            anmCurrent = NUM_StepWrap(anmCurrent, d, 0, anmCount - 1);
            chr.facial.anmId = anmCurrent;
            // The old cursor frame belonged to the other animation's events, so editing starts
            // over at frame 0.
            cursorFrame = 0;
            flags |= FLAG_REFRESH;
        }
        break;
    case 3: {
        if (!anm) break;
        const int32_t first = COMMONDATA_GetVoiceFirstId(chr.kind);
        const int32_t last = COMMONDATA_GetVoiceLastId(chr.kind);
        // soundId is an offset into the character's voice range, not a global sound id. A range of
        // 100 to 107 gives offsets 0 to 7, wrapping at both ends; an inverted range leaves just 0.
        const int32_t top = last >= first ? last - first : 0;
        anm->head.soundId = NUM_StepWrap(anm->head.soundId, d, 0, top);
        QZL::Sound* sound = QZL::Sound::getInstance();
        if (decide && sound && first >= 0) sound->play(first + anm->head.soundId, 0);
        break;
    }
    case 4:
        if (anm && d) anm->head.flags ^= 0x1;
        break;
    case 5:
        if (basePoseCount > 0 && d) {
            // The pose is put on the model at once as a preview; the event list changes on decide,
            // and the -1 arguments leave that event's eye and mouth as they are.
            chosenPose = NUM_StepWrap(chosenPose, d, 0, basePoseCount - 1);
            CHRFACIAL_SetJawPose(chr.pModel.Get(), GetBasePose(chosenPose));
        }
        if (decide) SetEvent(anmCurrent, cursorFrame, chosenPose, -1, -1);
        break;
    case 6:
        if (d) {
            // Clamped rather than wrapped, to 0-99, which also fits the two-digit display and the
            // event's 8-bit field.
            chosenEye = NUM_AddClampInt(chosenEye, d, 0, 99);
            CHRFACIAL_SetEyeMouthTex(&chr, chosenEye, -1);
        }
        if (decide) SetEvent(anmCurrent, cursorFrame, -1, chosenEye, -1);
        break;
    case 7:
        if (d) {
            chosenMouth = NUM_AddClampInt(chosenMouth, d, 0, 99);
            CHRFACIAL_SetEyeMouthTex(&chr, -1, chosenMouth);
        }
        if (decide) SetEvent(anmCurrent, cursorFrame, -1, -1, chosenMouth);
        break;
    case 8:
        // Decide alternates between opening and closing a span. The id can be changed before the
        // start is placed but not while the span is open, so both markers get the same one.
        if (!(flags & FLAG_SPAN)) {
            chosenAutoMouth = NUM_AddClampInt(chosenAutoMouth, d, 0, 99);
            if (decide && SetEvent(anmCurrent, cursorFrame, -2, -1, chosenAutoMouth)) {
                // The lock is taken only if the start was really placed; otherwise the page would
                // wait for the end of a span that does not exist.
                flags |= FLAG_LOCK | FLAG_SPAN;
                spanStart = cursorFrame;
            }
        } else if (decide && SetEvent(anmCurrent, cursorFrame, -3, -1, chosenAutoMouth)) {
            // The end carries the auto-mouth id as well: playback closes the mouth by it.
            flags &= ~(FLAG_LOCK | FLAG_SPAN);
            // Reset after SetEvent, which needs the start frame to clear the events inside the
            // span.
            spanStart = -1;
        }
        break;
    case 9:
        if (decide) {
            // With partner false, deleting one marker of an auto-mouth span also dissolves the
            // other.
            DeleteEvent(anmCurrent, cursorFrame, false);
            flags |= FLAG_REFRESH;
        }
        break;
    default:
        if (decide) SaveAnimations();
        break;
    }
}

// Writes each animation to its own file, numbered by its table index: index 3 ends in
// "_anm03.fan". A failed write is logged and the loop goes on with the next animation.
void FacialViewer::SaveAnimations()
{
    // Room for the header and a full event list, so the copies below fit as long as the count
    // stays within EVENT_MAX, which SetEvent enforces when adding.
    uint8_t image[sizeof(_CHRFACIALANM_T) + sizeof(_CHRFACIALEVENT_T) * EVENT_MAX];
    for (int32_t i = 0; i < anmCount; ++i) {
        const FACIALVIEWER_ANM_T* anm = GetAnm(i);
        // The file holds the header followed directly by the used events; the unused rest of the
        // buffer is left out.
        const uint32_t size = sizeof(anm->head) + sizeof(_CHRFACIALEVENT_T) * static_cast<uint32_t>(anm->head.count);
        memcpy(image, &anm->head, sizeof(anm->head));
        memcpy(image + sizeof(anm->head), anm->events.Get(), size - sizeof(anm->head));
        const char* n = CHR_GetKindName(chr.kind);
        char path[260];
        snprintf(path, sizeof(path), "data/models/%s/facial/%s_anm%02d.fan", n, n, i);
        if (QZL::IO::File::WriteAll(path, image, size)) {
            QZL::Logger::Print("Animation Save id:%d Success (%ubyte)\n", i, size);
        } else {
            QZL::Logger::Print("Animation Save id:%d Failed\n", i);
        }
    }
}

void FacialViewer::drawAnimation(uint32_t keysHeld)
{
    QZL::System* system = QZL::System::getInstance();
    const float W = system ? static_cast<float>(system->getWidth()) : 640.0f;
    const float H = system ? static_cast<float>(system->getHeight()) : 480.0f;
    // Pixels per frame: the panel width less its margins spans 180 frames, which is 600 / 180 =
    // 3.33 at width 640.
    const float frameW = (W - 40.0f) / 180.0f;
    const float view = chr.facial.time;
    // Maps a frame to a screen x. The view frame sits ten frames in from the left edge, at 20 +
    // 33.3 = 53.3 for width 640, so a few earlier frames stay visible.
    auto X = [&](float frame) { return 20.0f + (W - 40.0f) / 18.0f + (frame - view) * frameW; };
    // The absolute sine gives a pulse between 0 and 1 that repeats every 30 units of the blink
    // clock; the slower one below repeats every 60.
    const float blink6 = std::fabs(std::sin(blinkClock * 6.0f * 3.14159265f / 180.0f));
    const float blink3 = std::fabs(std::sin(blinkClock * 3.0f * 3.14159265f / 180.0f));

    DrawPage("【フェイシャルビュワー ≪アニメーション≫ \"%s\"】", 176.0f);
    const FACIALVIEWER_ANM_T* anm = GetAnm(anmCurrent);
    const int32_t first = COMMONDATA_GetVoiceFirstId(chr.kind);
    DEVTOOL_Row(anmRow, 0, addMode ? "アニメ追加   :コピー\n" : "アニメ追加   :新規\n");
    DEVTOOL_Row(anmRow, 1, "アニメ削除\n");
    if (anm) {
        DEVTOOL_Row(anmRow, 2, "アニメID     :%02d/%02d\n", anmCurrent, anmCount - 1);
        DEVTOOL_Row(anmRow, 3, "サウンドID   :%d\n", anm->head.soundId);
        QZL::DebugFont::Print("      [%s]\n", first >= 0 ? COMMONDATA_GetSoundName(first + anm->head.soundId) : "");
        DEVTOOL_Row(anmRow, 4, (anm->head.flags & 0x1) ? "まばたき     :ON\n" : "まばたき     :OFF\n");
    } else {
        DEVTOOL_Row(anmRow, 2, "アニメID     :--\n");
        DEVTOOL_Row(anmRow, 3, "サウンドID   :--\n");
        QZL::DebugFont::Print("      []\n");
        DEVTOOL_Row(anmRow, 4, "まばたき     :--\n");
    }
    DEVTOOL_Row(anmRow, 5, "ベースポーズ :%02d\n", chosenPose);
    DEVTOOL_Row(anmRow, 6, "目           :%02d\n", chosenEye);
    DEVTOOL_Row(anmRow, 7, "口           :%02d\n", chosenMouth);
    DEVTOOL_Row(anmRow, 8, "自動口パク   :%02d\n", chosenAutoMouth);
    DEVTOOL_Row(anmRow, 9, "イベント削除\n");
    DEVTOOL_Row(anmRow, 10, "保存\n");

    // Timeline panel with its three rows.
    GLPRIM_2DRect(16.0f, H - 112.0f, W - 32.0f, 64.0f, 0xA0000000);
    GLPRIM_2DLine(0, 20.0f, H - 88.0f, W - 20.0f, H - 88.0f, 0xFFFF8040, 0xFFFF8040);
    GLPRIM_2DLine(0, 20.0f, H - 76.0f, W - 20.0f, H - 76.0f, 0xFF60FF60, 0xFF60FF60);
    GLPRIM_2DLine(0, 20.0f, H - 64.0f, W - 20.0f, H - 64.0f, 0xFF4080FF, 0xFF4080FF);
    const float tick = (W - 40.0f) / 18.0f;
    for (int32_t i = 0; i < 19; ++i) {
        // The vertical lines are ten frames apart and wrap around the panel, so 19 of them cover
        // every scroll position. fmod keeps the sign of a negative offset, hence the added width:
        // at width 640 and view 4 the first line falls at 6.7 and is moved to 606.7.
        float x = 20.0f + std::fmod(i * tick - view * frameW, W - 40.0f);
        if (x < 20.0f) x += W - 40.0f;
        GLPRIM_2DLine(0, x, H - 92.0f, x, H - 60.0f, 0xFFA0A0A0, 0xFFA0A0A0);
    }
    const float cx = X(static_cast<float>(cursorFrame));
    GLPRIM_2DLine(0, cx, H - 100.0f, cx, H - 52.0f, 0xFF00FF00, 0xFF00FF00);
    int digits = 1;
    // Counts the digits to shift the number left by 5 pixels per extra digit, keeping it roughly
    // centred over the cursor: frame 120 has three digits and moves 10 pixels.
    for (int32_t v = cursorFrame; v >= 10; v /= 10) ++digits;
    QZL::DebugFont::PushLocate(static_cast<int>(cx) - 5 * (digits - 1) + 3, static_cast<int>(H - 112.0f));
    QZL::DebugFont::Print("%d\n", cursorFrame);
    QZL::DebugFont::PopLocate();
    // This line marks the view frame, so it stays in place on screen while the events scroll past
    // it.
    GLPRIM_2DLine(0, X(view), H - 108.0f, X(view), H - 44.0f, 0xFFFFFF00, 0xFFFFFF00);

    const int32_t count = anm ? anm->head.count : 0;
    const _CHRFACIALEVENT_T* ev = anm ? anm->events.Get() : nullptr;
    const bool shift = (keysHeld & kShift) != 0;
    int32_t selected = -1;
    for (int32_t i = 0; i < count; ++i) {
        const float x = X(ev[i].frame);
        // Found before the visibility test, so the info panel still describes the event at the
        // cursor when it is scrolled out of the panel.
        if (ev[i].frame == cursorFrame) selected = i;
        if (x < 20.0f || x > W - 20.0f) continue;
        const bool blink = shift && ev[i].frame == cursorFrame;
        auto colour = [&](uint32_t c) { return blink ? NUM_ArgbLerp(c, 0xFFFFFFFF, blink6) : c; };
        if (ev[i].eye >= 0) GLPRIM_2DRect(x - 4.0f, H - 94.0f, 8.0f, 12.0f, colour(0xA0FF0000));
        // A marker's mouth and pose fields hold span data, so they get no boxes of their own; the
        // span block below covers both rows. An eye on a marker is still drawn.
        if (!IsAutoMouth(ev[i])) {
            if (ev[i].mouth >= 0) GLPRIM_2DRect(x - 4.0f, H - 82.0f, 8.0f, 12.0f, colour(0xA000FF00));
            if (ev[i].pose != CHRFACIAL_POSE_NONE) GLPRIM_2DRect(x - 4.0f, H - 70.0f, 8.0f, 12.0f, colour(0xA00000FF));
        }
        if (ev[i].pose == CHRFACIAL_POSE_AUTO_START) {
            const int32_t end = Partner(anm, i);
            if (end >= 0) {
                // A span that ends beyond the panel is cut off at its right edge.
                const float x1 = std::fmin(X(ev[end].frame), W - 20.0f);
                const bool endSelected = ev[end].frame == cursorFrame;
                GLPRIM_2DRect(x, H - 82.0f, x1 - x, 24.0f,
                              endSelected ? NUM_ArgbLerp(0xA000A0A0, 0xFFFFFFFF, blink6) : 0xA000A0A0);
            }
        }
    }
    // A span still being set has no end marker yet, so its block runs from the start to the cursor
    // and pulses until it is closed.
    if (flags & FLAG_SPAN) {
        const float x0 = X(static_cast<float>(spanStart));
        GLPRIM_2DRect(x0, H - 82.0f, cx - x0, 24.0f, NUM_ArgbLerp(0xA000A0A0, 0xFFFFFFFF, blink6));
    }

    // Info panel joined to the selected event.
    QZL::DebugFont::PushLocate(20, static_cast<int>(H - 200.0f));
    if (selected >= 0) {
        // The tip of the triangle can use the cursor's x because the selected event is by
        // definition the one at the cursor frame.
        GLPRIM_2DTri(0, 192.0f, H - 128.0f, cx, H - 76.0f, 194.0f, H - 128.0f,
                     NUM_ArgbLerp(0x80008000, 0xFF00C000, blink3));
        GLPRIM_2DRect(16.0f, H - 204.0f, 224.0f, 82.0f, NUM_ArgbLerp(0x80006000, 0xC0008000, blink3));
        const _CHRFACIALEVENT_T& e = ev[selected];
        QZL::DebugFont::Print("  EVENT  Total:%d\n", count);
        QZL::DebugFont::Print("EventNo  :%d\n", selected);
        QZL::DebugFont::Print("Eye      :%02d\n", e.eye);
        // For a marker the mouth field is shown as the auto-mouth id and the pose as START or END,
        // since its raw pose value is just the marker code.
        if (IsAutoMouth(e)) {
            QZL::DebugFont::Print("AutoMouth:%02d (%s)\n", e.mouth,
                                  e.pose == CHRFACIAL_POSE_AUTO_START ? "START" : "END");
        } else {
            QZL::DebugFont::Print("Mouth    :%02d\n", e.mouth);
            QZL::DebugFont::Print("BasePose :%02d\n", e.pose);
        }
    } else {
        GLPRIM_2DRect(16.0f, H - 204.0f, 224.0f, 26.0f, 0x80006000);
        QZL::DebugFont::Print("  EVENT  Total:%d\n", count);
    }
    QZL::DebugFont::PopLocate();

    GLPRIM_2DRect(W - 220.0f, H - 136.0f, 204.0f, 22.0f, 0xA0000000);
    QZL::DebugFont::PushLocate(static_cast<int>(W - 216.0f), static_cast<int>(H - 132.0f));
    // With no events there is no last frame to show, so dashes replace the -1 that LastFrame would
    // give.
    if (count > 0) {
        QZL::DebugFont::Print("PlayFrame:%6.2f / %d\n", view, LastFrame(anm));
    } else {
        QZL::DebugFont::Print("PlayFrame:%6.2f / ----\n", view);
    }
    QZL::DebugFont::PopLocate();

    GLPRIM_2DRect(W - 220.0f, 28.0f, 204.0f, 100.0f, 0xA0000080);
    QZL::DebugFont::PushLocate(static_cast<int>(W - 216.0f), 32);
    QZL::DebugFont::Print("Ctrl+LR :タイムライン移動\n");
    QZL::DebugFont::Print("Alt+LR  :イベントワープ\n");
    QZL::DebugFont::Print("Home,End:最初、最後へ\n");
    QZL::DebugFont::Print("Shift   :イベント選択\n");
    QZL::DebugFont::Print("Space   :再生\n");
    QZL::DebugFont::Print("Back    :カメラリセット\n");
    QZL::DebugFont::PopLocate();
}

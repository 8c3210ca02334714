/*
 * Turns a character's facial data into byte vectors returned to the caller. Each function appends
 * its fields one at a time through Put, so the order of the calls is the file layout and no
 * structure padding gets in. Values are written as given, and ids and poses are not checked.
 */
#include "FacialWriter.h"

#include <cstring>

namespace FacialWriter {

namespace {

// Copies the value's own bytes, so T decides the width in the file and the casts at the calls are
// part of the format.
template <typename T>
void Put(std::vector<uint8_t>& out, T value)
{
    uint8_t bytes[sizeof(T)];
    memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

std::vector<uint8_t> Anm(int32_t id, uint32_t flags, int32_t soundId, const std::vector<Event>& events)
{
    std::vector<uint8_t> out;
    Put(out, id);
    Put(out, flags);
    Put(out, static_cast<int32_t>(events.size()));
    Put(out, soundId);
    // Six bytes per event after a 16-byte header: two events make 28 bytes.
    for (const Event& e : events) {
        Put(out, e.frame);
        Put(out, e.pose);
        Put(out, e.eye);
        Put(out, e.mouth);
        Put(out, static_cast<uint8_t>(0xFF));
    }
    return out;
}

std::vector<uint8_t> BasePose(int32_t id, const float rotation[3], const float translation[3])
{
    std::vector<uint8_t> out;
    Put(out, id);
    for (int i = 0; i < 3; ++i) Put(out, rotation[i]);
    for (int i = 0; i < 3; ++i) Put(out, translation[i]);
    return out;
}

std::vector<uint8_t> AutoMouth(int32_t id, int32_t closedPose, int32_t openPose, int32_t interval,
                               const std::vector<int32_t>& textures)
{
    std::vector<uint8_t> out;
    Put(out, id);
    Put(out, closedPose);
    Put(out, openPose);
    Put(out, interval);
    Put(out, static_cast<int32_t>(textures.size()));
    // Four slots are written whatever the list holds: {5, 6} gives 5, 6, -1, -1.
    for (size_t i = 0; i < 4; ++i) Put(out, i < textures.size() ? textures[i] : -1);
    return out;
}

std::vector<uint8_t> EyeInfo(const int8_t type[64], const int8_t blink1[64], const int8_t blink2[64])
{
    std::vector<uint8_t> out;
    for (const int8_t* table : {type, blink1, blink2}) {
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(table), reinterpret_cast<const uint8_t*>(table) + 64);
    }
    return out;
}

}  // namespace FacialWriter

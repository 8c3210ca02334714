// Writers of the four facial files of a character: facial animations (".fan"), base poses of
// the jaw (".bpo"), auto mouths (".amo") and eye information (".eyi"), as little-endian
// memory images.
#pragma once

#include <cstdint>
#include <vector>

namespace FacialWriter {

struct Event {
    int16_t frame = 0;
    uint8_t pose = 255;  // base pose id; 254 auto mouth starts, 253 ends, 255 no change
    int8_t eye = -1;     // eye texture id, -1 no change
    int8_t mouth = -1;   // mouth texture id (the auto-mouth id in 253/254 events), -1 no change
};

// Events must be sorted by frame with unique frames; the reserved byte is written as 0xFF.
std::vector<uint8_t> Anm(int32_t id, uint32_t flags, int32_t soundId, const std::vector<Event>& events);
std::vector<uint8_t> BasePose(int32_t id, const float rotation[3], const float translation[3]);
// Up to four texture ids; the rest of the list is -1.
std::vector<uint8_t> AutoMouth(int32_t id, int32_t closedPose, int32_t openPose, int32_t interval,
                               const std::vector<int32_t>& textures);
// Three 64-entry tables by eye texture id: type (0 none, 1 open, 2 half, 3 closed), first and
// second blink textures (-1 none).
std::vector<uint8_t> EyeInfo(const int8_t type[64], const int8_t blink1[64], const int8_t blink2[64]);

}  // namespace FacialWriter

/*
 * Loads motions from two tokenized text formats and from binary VMD data into nodes, each holding
 * one key list per channel, and samples those lists at a given time. Create recognises the format
 * by its first bytes or token and passes control to the matching reader, which converts key times
 * to seconds and sorts the lists. The Evaluate methods rely on that order: they find the keys
 * around the time for a group of three or four channels and interpolate with one shared fraction.
 * The resource hooks at the end tie creation and deletion of the data to an animation resource.
 */
#include "Graphics/Model/QZLAnimationData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Core/QZLPath.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLTextReader.h"
#include "IO/Resource/QZLAnimationResource.h"

namespace QZL {

namespace {

const float kFrameTime = 0.016666668f;  // frame-format keys count 1/60 s frames
const float kVmdFps = 30.0f;
const uint32_t kVmdHeaderSize = 50;
// A record starts with the name at 0, the frame number at 15, three position floats at 19 and four
// rotation floats at 31. These end at byte 47; the rest of the record is stepped over unread.
const uint32_t kVmdRecordSize = 111;
const uint32_t kVmdNameSize = 15;

// One key list at a time: the values around the time and the fraction between them.
struct Sample {
    float from;
    float to;
    float next;       // key after the interval's end (the end itself when last)
    float fraction;
    bool interval;    // the time lies between two keys
    // Key at the interval's end, or the first or last key when the time lies outside the list;
    // null for an empty list.
    const AnimationData::Key* end;
};

// Needs the keys in ascending time. Outside their range the nearest key's value is held and no
// interval is reported; an empty list yields the default and false.
bool SampleList(const stl::sys::vector<AnimationData::Key>& keys, float t, float defaults, Sample& s)
{
    s.from = s.to = s.next = defaults;
    s.fraction = 0.0f;
    s.interval = false;
    s.end = nullptr;
    if (keys.empty()) {
        return false;
    }
    if (t <= keys.front().time) {
        s.from = s.to = s.next = keys.front().value;
        s.end = &keys.front();
        return true;
    }
    if (t >= keys.back().time) {
        s.from = s.to = s.next = keys.back().value;
        s.end = &keys.back();
        return true;
    }
    // Finds the first key later than t. For keys 10, 20 and 40 at 0, 1 and 2 s, t = 0.25 gives
    // from 10, to 20, next 40 and a fraction of 0.25. If several keys share a time, the last of
    // them starts the interval.
    auto k = std::upper_bound(keys.begin(), keys.end(), t,
                              [](float time, const AnimationData::Key& key) { return time < key.time; });
    auto j = k - 1;
    s.from = j->value;
    s.to = k->value;
    s.next = (k + 1 != keys.end()) ? (k + 1)->value : k->value;
    float span = k->time - j->time;
    float f = span > 0.0f ? (t - j->time) / span : 0.0f;
    s.fraction = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    s.interval = true;
    s.end = &*k;
    return true;
}

// Samples the three or four lists of one group. They share one fraction: that of the last
// list, in group order, that finds an interval (0 when none does).
float SampleGroup(const stl::sys::vector<AnimationData::Key>* lists, int count, float t, const float* defaults,
                  Sample* samples)
{
    // With X keyed at 0 and 1 s and Z at 0 and 2 s, t = 0.5 gives fractions 0.5 and 0.25, and both
    // lists use 0.25. A list outside its range is unaffected by the shared value, since its from
    // and to are equal.
    float shared = 0.0f;
    for (int i = 0; i < count; ++i) {
        SampleList(lists[i], t, defaults ? defaults[i] : 0.0f, samples[i]);
        if (samples[i].interval) {
            shared = samples[i].fraction;
        }
    }
    return shared;
}

float Lerp(const Sample& s, float f)
{
    return s.from + (s.to - s.from) * f;
}

// The rotation of Euler angles (radians) as a quaternion: kind 1 rotates about X, then Y,
// then Z (Rx x Ry x Rz), kind 2 about Z, then X, then Y.
D3DXQUATERNION EulerQuaternion(float x, float y, float z, int32_t kind)
{
    const D3DXQUATERNION qx(std::sin(x * 0.5f), 0.0f, 0.0f, std::cos(x * 0.5f));
    const D3DXQUATERNION qy(0.0f, std::sin(y * 0.5f), 0.0f, std::cos(y * 0.5f));
    const D3DXQUATERNION qz(0.0f, 0.0f, std::sin(z * 0.5f), std::cos(z * 0.5f));
    D3DXQUATERNION first, out;
    // D3DXQuaternionMultiply applies its first argument first, so the arguments read in the order
    // of the rotations.
    if (kind == 2) {
        D3DXQuaternionMultiply(&first, &qz, &qx);
        D3DXQuaternionMultiply(&out, &first, &qy);
        return out;
    }
    // An unknown kind is logged and then treated as kind 1.
    if (kind != 1) {
        Logger::Error("未知のろてーとオーダー");
    }
    D3DXQuaternionMultiply(&first, &qx, &qy);
    D3DXQuaternionMultiply(&out, &first, &qz);
    return out;
}

// A zero quaternion has no direction to normalize and becomes the identity. A NaN length fails the
// comparison too and ends the same way.
D3DXQUATERNION Normalized(const D3DXQUATERNION& q)
{
    D3DXQUATERNION n = q;
    if (D3DXQuaternionLengthSq(&q) > 0.0f) {
        D3DXQuaternionNormalize(&n, &q);
    } else {
        D3DXQuaternionIdentity(&n);
    }
    return n;
}

D3DXMATRIX QuaternionMatrix(const D3DXQUATERNION& q)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    return m;
}

// Cubic through v1 at s = 0 and v2 at s = 1, with t1 and t2 as the slopes there.
float Hermite(float v1, float t1, float v2, float t2, float s)
{
    float s2 = s * s;
    float s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * v1 + (s3 - 2 * s2 + s) * t1 + (-2 * s3 + 3 * s2) * v2 + (s3 - s2) * t2;
}

template <typename T>
T ReadValue(const uint8_t* p)
{
    T value;
    // Fields lie at odd offsets in the file data, so the value is copied out rather than read
    // through a cast pointer, which would need alignment.
    memcpy(&value, p, sizeof(value));
    return value;
}

bool CheckVersion(const uint8_t* bytes, uint32_t size)
{
    char line[512];
    // The data carries its size and need not end in a zero, so at most 511 bytes are copied and
    // terminated here before scanning.
    uint32_t length = size < sizeof(line) - 1 ? size : static_cast<uint32_t>(sizeof(line) - 1);
    memcpy(line, bytes, length);
    line[length] = '\0';
    stl::sys::string word;
    int32_t major = -1;
    int32_t minor = -1;
    if (TextReader::Scan(line, "QZL Animation Format %s Ver %d.%d", &word, &major, &minor) != 3) {
        return false;
    }
    // Accepts version 0.8 of the text variant and nothing else; the case of "Text" does not
    // matter.
    return major == 0 && minor == 8 && CompareNoCase(word.c_str(), "Text") == 0;
}

// A key whose time or values are not all finite numbers is left out: a NaN time breaks the
// order that sampling walks the list in.
bool FiniteKey(std::initializer_list<float> values)
{
    for (float v : values) {
        if (!std::isfinite(v)) {
            Logger::Warning("AnimationData::Create 不正なキー[有限でない数]");
            return false;
        }
    }
    return true;
}

// The take's rate and length: a value that is not finite counts as unset.
void KeepFinite(float& value)
{
    // A rate reset to 0 is usable: AnimationController::SetFrame then counts 60 frames per second.
    if (!std::isfinite(value)) {
        value = 0.0f;
    }
}

// The result of Create is not passed on: data it rejects still leaves the resource with a motion,
// one that has no nodes.
bool CreateAnimationResource(IO::Resource::AnimationResource& resource, const uint8_t* bytes, uint32_t size)
{
    AnimationData* data = new (Memory::AREA_TYPE_SYS) AnimationData();
    data->Create(bytes, size);
    // Comes after Create so that the resource's name wins over a name read from the file.
    data->mName = resource.GetName();
    resource.mpAnimationData = data;
    return true;
}

void DestroyAnimationResource(IO::Resource::AnimationResource& resource)
{
    // The resource owns the data. With the pointer cleared, a second call deletes null, which does
    // nothing.
    delete resource.mpAnimationData;
    resource.mpAnimationData = nullptr;
}

}  // namespace

AnimationData::Node::Node(const char* nodeName) : name(nodeName)
{
}

void AnimationData::Node::SortKeys()
{
    for (stl::sys::vector<Key>& list : keys) {
        // The sort is stable so that keys with equal times keep their file order, on which the
        // choice among them in SampleList depends.
        std::stable_sort(list.begin(), list.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    }
}

// One filled list is enough. The components without keys are then sampled as 0.
bool AnimationData::Node::HasQuaternion() const
{
    return !keys[QUAT_X].empty() || !keys[QUAT_Y].empty() || !keys[QUAT_Z].empty() || !keys[QUAT_W].empty();
}

D3DXVECTOR3 AnimationData::Node::EvaluateTranslation(float time, const D3DXVECTOR3& defaults) const
{
    const float d[3] = {defaults.x, defaults.y, defaults.z};
    Sample s[3];
    // The group is passed as a pointer to its first list, so TRANS_X, TRANS_Y and TRANS_Z must
    // stay adjacent and in this order in CHANNEL. The same holds for the rotation, quaternion and
    // scale groups.
    float f = SampleGroup(&keys[TRANS_X], 3, time, d, s);
    return D3DXVECTOR3(Lerp(s[0], f), Lerp(s[1], f), Lerp(s[2], f));
}

D3DXMATRIX AnimationData::Node::EvaluateEuler(float time, int32_t kind, D3DXVECTOR3* fromAngles,
                                              D3DXVECTOR3* toAngles) const
{
    return QuaternionMatrix(EvaluateEulerRotation(time, kind, fromAngles, toAngles));
}

// Turns the angles on both sides of the time into quaternions and interpolates those, not the
// single angles. The optional outputs receive the key angles in radians; where no list has an
// interval, both are the same.
D3DXQUATERNION AnimationData::Node::EvaluateEulerRotation(float time, int32_t kind, D3DXVECTOR3* fromAngles,
                                                          D3DXVECTOR3* toAngles) const
{
    Sample s[3];
    float f = SampleGroup(&keys[ROT_X], 3, time, nullptr, s);
    if (fromAngles) {
        *fromAngles = D3DXVECTOR3(s[0].from, s[1].from, s[2].from);
    }
    if (toAngles) {
        *toAngles = D3DXVECTOR3(s[0].to, s[1].to, s[2].to);
    }
    D3DXQUATERNION from = EulerQuaternion(s[0].from, s[1].from, s[2].from, kind);
    D3DXQUATERNION to = EulerQuaternion(s[0].to, s[1].to, s[2].to, kind);
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &from, &to, f);
    return Normalized(q);
}

D3DXMATRIX AnimationData::Node::EvaluateQuaternion(float time) const
{
    return QuaternionMatrix(EvaluateQuaternionRotation(time));
}

D3DXQUATERNION AnimationData::Node::EvaluateQuaternionRotation(float time) const
{
    Sample s[4];
    float f = SampleGroup(&keys[QUAT_X], 4, time, nullptr, s);
    D3DXQUATERNION from(s[0].from, s[1].from, s[2].from, s[3].from);
    D3DXQUATERNION to(s[0].to, s[1].to, s[2].to, s[3].to);
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &from, &to, f);
    return Normalized(q);
}

D3DXVECTOR3 AnimationData::Node::EvaluateScale(float time) const
{
    const float d[3] = {1.0f, 1.0f, 1.0f};
    Sample s[3];
    float f = SampleGroup(&keys[SCALE_X], 3, time, d, s);
    // The interpolation name of the last list that finds an interval decides for all three.
    bool cubic = false;
    for (const Sample& sample : s) {
        if (sample.interval) {
            // The name is taken from the key that ends the interval, not from the one that starts
            // it.
            cubic = sample.end->interpolation == "Cubic";
        }
    }
    float out[3];
    for (int i = 0; i < 3; ++i) {
        // The slopes are the value differences of this interval and of the next. For scales 1, 2
        // and 4, halfway through the first interval, the cubic gives 1.375 where linear gives 1.5.
        // A list outside its range has zero slopes and stays constant.
        out[i] = cubic ? Hermite(s[i].from, s[i].to - s[i].from, s[i].to, s[i].next - s[i].to, f) : Lerp(s[i], f);
    }
    return D3DXVECTOR3(out[0], out[1], out[2]);
}

AnimationData::AnimationData() : mFps(0.0f), mLength(0.0f)
{
    mNodes.reserve(64);
}

AnimationData::~AnimationData()
{
    for (Node* node : mNodes) {
        // Nodes are owned here, so pointers returned by FindNode end with this object.
        delete node;
    }
}

AnimationData::Node* AnimationData::FindNode(const char* name) const
{
    for (Node* node : mNodes) {
        if (node->name == name) {
            return node;
        }
    }
    return nullptr;
}

// Nodes are added to those already present, as nothing here clears mNodes. A text file with a
// known header counts as loaded even if it contains no nodes.
bool AnimationData::Create(const void* data, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes) {
        // Null data is treated as empty: no signature matches and the call ends in the unknown
        // format warning.
        size = 0;
    }
    TextReader reader(bytes, size);
    stl::sys::string token;
    reader.Read(token);

    // VMD data is binary and is told by its raw bytes, before the text tokens are considered.
    if (size >= 3 && bytes[0] == 'V' && bytes[1] == 'o' && bytes[2] == 'c') {
        return ImportVmd(bytes, size);
    }
    if (token == "QZL") {
        if (!CheckVersion(bytes, size)) {
            return false;
        }
        // Tokens left over from the header line are passed over here. ReadTake consumes the input
        // to its end, so the loop stops after the first take.
        while (reader.Read(token)) {
            if (token == "Take") {
                ReadTake(reader);
            }
        }
        return true;
    }
    if (token == "QZA") {
        while (reader.Read(token)) {
            if (token == "KeyFrame") {
                reader.Read(mName);
                reader.Skip();
                reader.Skip();
                reader.ReadFloat(mFps);
                reader.Skip();
                reader.ReadFloat(mLength);
                KeepFinite(mFps);
                KeepFinite(mLength);
            } else if (token == "Node") {
                ReadNode(reader);
            }
        }
        return true;
    }
    Logger::Warning("AnimationData::Create 未知の形式");
    return false;
}

// "Take" name · · fps · length, then the rest of the file: the nodes of type "LimbNode".
void AnimationData::ReadTake(TextReader& reader)
{
    stl::sys::string name;
    reader.Read(name);
    reader.Skip();
    reader.Skip();
    reader.ReadFloat(mFps);
    reader.Skip();
    reader.ReadFloat(mLength);
    KeepFinite(mFps);
    KeepFinite(mLength);

    static const struct {
        const char* name;
        CHANNEL channel;
    } kCurves[] = {
        {"TransX", TRANS_X},       {"TransY", TRANS_Y},       {"TransZ", TRANS_Z},
        {"RotationX", ROT_X},      {"RotationY", ROT_Y},      {"RotationZ", ROT_Z},
        {"ScaleX", SCALE_X},       {"ScaleY", SCALE_Y},       {"ScaleZ", SCALE_Z},
    };
    stl::sys::string token;
    while (reader.Read(token)) {
        if (token != "Node") {
            continue;
        }
        stl::sys::string nodeName;
        stl::sys::string type;
        reader.Read(nodeName);
        reader.Skip();
        reader.Skip();
        reader.Read(type);
        // The contents of a node of another type are not parsed: the outer loop reads past them
        // token by token until the next "Node".
        if (type != "LimbNode") {
            continue;
        }
        Node* node = new (Memory::AREA_TYPE_SYS) Node(nodeName.c_str());
        // A closing brace or the end of the data finishes the node. A node cut off by the end of
        // the data is still kept, with the keys read so far.
        while (reader.Read(token) && token != "}") {
            if (token != "Curve") {
                continue;
            }
            stl::sys::string channel;
            reader.Read(channel);
            for (const auto& curve : kCurves) {
                if (channel == curve.name) {
                    ReadCurveKeys(reader, node->keys[curve.channel]);
                    break;
                }
            }
        }
        node->SortKeys();
        mNodes.push_back(node);
    }
}

// count · then "(time interpolation value)" tokens, then ·.
void AnimationData::ReadCurveKeys(TextReader& reader, stl::sys::vector<Key>& keys)
{
    uint32_t count = 0;
    reader.ReadUInt(count);
    reader.Skip();
    stl::sys::string token;
    // The count comes from the file, so running out of tokens also ends the loop. A malformed
    // token uses up its turn without adding a key.
    for (uint32_t i = 0; i < count; ++i) {
        if (!reader.Read(token)) {
            break;
        }
        Key key{0.0f, 0.0f, stl::sys::string()};
        // The text has the interpolation name in the middle: "(0.5 Cubic 1.25)" is the value 1.25
        // at 0.5 s. Times are already in seconds here.
        if (TextReader::Scan(token.c_str(), "(%f %s %f)", &key.time, &key.interpolation, &key.value) == 3 &&
            FiniteKey({key.time, key.value})) {
            keys.push_back(key);
        }
    }
    // Consumes the token after the keys, so that a closing brace there is not taken by ReadTake as
    // the end of the node.
    reader.Skip();
}

void AnimationData::ReadNode(TextReader& reader)
{
    stl::sys::string name;
    reader.Read(name);
    // The root's entry carries no keys to read, so two tokens are dropped and no node is made.
    if (name == "RootNode") {
        reader.Skip();
        reader.Skip();
        return;
    }
    stl::sys::string parent;
    stl::sys::string type;
    reader.Skip();
    reader.Skip();
    reader.Read(parent);
    reader.Skip();
    reader.Read(type);
    if (type != "Skelton") {
        return;
    }
    static const struct {
        const char* name;
        CHANNEL channel;
    } kChannels[] = {
        {"TransX", TRANS_X}, {"TransY", TRANS_Y}, {"TransZ", TRANS_Z}, {"RotateX", ROT_X},   {"RotateY", ROT_Y},
        {"RotateZ", ROT_Z},  {"QuatX", QUAT_X},   {"QuatY", QUAT_Y},   {"QuatZ", QUAT_Z},    {"QuatW", QUAT_W},
        {"ScaleX", SCALE_X}, {"ScaleY", SCALE_Y}, {"ScaleZ", SCALE_Z},
    };
    Node* node = new (Memory::AREA_TYPE_SYS) Node(name.c_str());
    stl::sys::string token;
    while (reader.Read(token) && token != "}") {
        bool known = false;
        for (const auto& channel : kChannels) {
            if (token == channel.name) {
                ReadFrameKeys(reader, node->keys[channel.channel]);
                known = true;
                break;
            }
        }
        // Steps over the keys of an unknown channel by their count, so that they are not mistaken
        // for channel names. Skip failing at the end of the data stops an oversized count.
        if (!known) {
            uint32_t count = 0;
            reader.ReadUInt(count);
            for (uint32_t i = 0; i < count && reader.Skip(); ++i) {
            }
        }
    }
    node->SortKeys();
    mNodes.push_back(node);
}

// count, then "frame,value" tokens; frames are 1/60 s.
void AnimationData::ReadFrameKeys(TextReader& reader, stl::sys::vector<Key>& keys)
{
    uint32_t count = 0;
    reader.ReadUInt(count);
    stl::sys::string token;
    for (uint32_t i = 0; i < count; ++i) {
        if (!reader.Read(token)) {
            break;
        }
        int32_t frame = 0;
        float value = 0.0f;
        if (TextReader::Scan(token.c_str(), "%d,%f", &frame, &value) == 2 && FiniteKey({value})) {
            // "30,1.5" becomes the value 1.5 at 0.5 s. The interpolation name stays empty, so
            // scale keys of this format are interpolated linearly.
            keys.push_back(Key{static_cast<float>(frame) * kFrameTime, value, stl::sys::string()});
        }
    }
}

bool AnimationData::ImportVmd(const uint8_t* bytes, uint32_t size)
{
    // Makes sure the count can be read and that the subtraction in the next check cannot wrap
    // below zero.
    if (size < kVmdHeaderSize + 4) {
        Logger::Warning("AnimationData::ImportVmd 不正なデータ[%s]", "header");
        return false;
    }
    uint32_t count = ReadValue<uint32_t>(bytes + kVmdHeaderSize);
    // The product needs 64 bits: 38693400 records take 4294967400 bytes, which would wrap to 104
    // in 32 bits and pass for a tiny file.
    if (static_cast<uint64_t>(count) * kVmdRecordSize > size - kVmdHeaderSize - 4) {
        Logger::Warning("AnimationData::ImportVmd 不正なデータ[%s]", "bone key count");
        return false;
    }
    mFps = kVmdFps;
    mLength = 0.0f;
    const uint8_t* record = bytes + kVmdHeaderSize + 4;
    for (uint32_t i = 0; i < count; ++i, record += kVmdRecordSize) {
        // A name of 15 characters fills its field without a terminating zero.
        size_t length = strnlen(reinterpret_cast<const char*>(record), kVmdNameSize);
        stl::sys::string name(reinterpret_cast<const char*>(record), length);
        // A bone has one record per key, so records with the same name collect in one node.
        Node* node = FindNode(name.c_str());
        if (!node) {
            node = new (Memory::AREA_TYPE_SYS) Node(name.c_str());
            mNodes.push_back(node);
        }
        // Records come in any order: the length is the time of the latest one.
        float time = static_cast<float>(ReadValue<uint32_t>(record + 15)) / kVmdFps;
        // Done before the check for finite values, so a record whose key is dropped still counts
        // towards the length.
        if (time > mLength) {
            mLength = time;
        }
        float position[3];
        float rotation[4];
        memcpy(position, record + 19, sizeof(position));
        memcpy(rotation, record + 31, sizeof(rotation));
        if (!FiniteKey({position[0], position[1], position[2], rotation[0], rotation[1], rotation[2], rotation[3]})) {
            continue;
        }
        node->keys[TRANS_X].push_back(Key{time, position[0] * 0.1f, stl::sys::string()});
        // Positions are scaled to a tenth and Y changes sign: (10, 20, 5) is stored as (1, -2,
        // 0.5). The rotation components below are stored unchanged.
        node->keys[TRANS_Y].push_back(Key{time, -position[1] * 0.1f, stl::sys::string()});
        node->keys[TRANS_Z].push_back(Key{time, position[2] * 0.1f, stl::sys::string()});
        for (int c = 0; c < 4; ++c) {
            // Relies on QUAT_X to QUAT_W being consecutive in CHANNEL, in the order of the file's
            // four floats.
            node->keys[QUAT_X + c].push_back(Key{time, rotation[c], stl::sys::string()});
        }
    }
    // Records come in any order: playback needs every list in ascending time.
    for (Node* node : mNodes) {
        node->SortKeys();
    }
    return true;
}

void AnimationData::InstallResourceHooks()
{
    // The two functions are local to this source, so this call is what makes them reachable for
    // animation resources.
    IO::Resource::AnimationResource::SetHooks({CreateAnimationResource, DestroyAnimationResource});
}

}  // namespace QZL

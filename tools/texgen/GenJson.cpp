/*
 * Reads JSON recipes and fetches their members without exceptions for missing or mistyped ones,
 * and reads and writes whole files. The typed getters all go through Get, which answers a shared
 * null value when there is nothing to return, so each getter needs only a type test before its
 * fallback. Failures come back as false, with a reason where the function takes an error string.
 */
#include "GenJson.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace GenJson {

namespace {
// Get returns references, so its "nothing" needs an object that outlives the call.
const picojson::value s_null;
}

bool Parse(const std::string& text, picojson::value& out, std::string* error)
{
    std::string reason = picojson::parse(out, text);
    if (!reason.empty()) {
        if (error) {
            *error = reason;
        }
        return false;
    }
    return true;
}

bool Load(const std::string& path, picojson::value& out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) {
            *error = "cannot read " + path;
        }
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!Parse(text, out, error)) {
        // Parse has just set the reason; the path goes in front so that the user sees which recipe
        // is bad.
        if (error) {
            *error = path + ": " + *error;
        }
        return false;
    }
    return true;
}

// The result points into obj and lasts no longer than it does. A non-object gives null too, so
// nested calls can run through a missing level without a test.
const picojson::value& Get(const picojson::value& obj, const char* key)
{
    if (!obj.is<picojson::object>()) {
        return s_null;
    }
    const picojson::object& o = obj.get<picojson::object>();
    auto it = o.find(key);
    return it != o.end() ? it->second : s_null;
}

// A member written as null counts as absent.
bool Has(const picojson::value& obj, const char* key)
{
    return !Get(obj, key).is<picojson::null>();
}

double Num(const picojson::value& obj, const char* key, double fallback)
{
    const picojson::value& v = Get(obj, key);
    if (v.is<double>()) {
        return v.get<double>();
    }
    // Accepts true as 1 and false as 0, the mirror of Bool, which takes a nonzero number as true.
    if (v.is<bool>()) {
        return v.get<bool>() ? 1.0 : 0.0;
    }
    return fallback;
}

std::string Str(const picojson::value& obj, const char* key, const std::string& fallback)
{
    const picojson::value& v = Get(obj, key);
    return v.is<std::string>() ? v.get<std::string>() : fallback;
}

bool Bool(const picojson::value& obj, const char* key, bool fallback)
{
    const picojson::value& v = Get(obj, key);
    if (v.is<bool>()) {
        return v.get<bool>();
    }
    return v.is<double>() ? v.get<double>() != 0.0 : fallback;
}

// Null means absent or not an array; an empty array gives a valid pointer. The pointer is into
// obj.
const picojson::array* Arr(const picojson::value& obj, const char* key)
{
    const picojson::value& v = Get(obj, key);
    return v.is<picojson::array>() ? &v.get<picojson::array>() : nullptr;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        // The folder error is not looked at here: if the folder is missing, the open below fails
        // and reports it.
        std::filesystem::create_directories(parent, ec);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    if (!out) {
        if (error) {
            *error = "cannot write " + path;
        }
        return false;
    }
    return true;
}

bool WriteText(const std::string& path, const std::string& text, std::string* error)
{
    return WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

// When the file cannot be opened, out keeps its old contents. An empty file succeeds with no
// bytes.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void PutF32(std::vector<uint8_t>& out, float v)
{
    uint32_t bits;
    memcpy(&bits, &v, 4);
    Put32(out, bits);
}

}  // namespace GenJson

// Small helpers shared by the data generators: reading a JSON recipe and fetching its
// members with defaults, and writing output files (folders made on the way).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

namespace GenJson {

// Parses a whole file; false with a reason when it cannot be read or is not JSON.
bool Load(const std::string& path, picojson::value& out, std::string* error);
bool Parse(const std::string& text, picojson::value& out, std::string* error);

// Members of an object; the fallback when absent or of another type.
double Num(const picojson::value& obj, const char* key, double fallback);
std::string Str(const picojson::value& obj, const char* key, const std::string& fallback);
bool Bool(const picojson::value& obj, const char* key, bool fallback);
const picojson::array* Arr(const picojson::value& obj, const char* key);
bool Has(const picojson::value& obj, const char* key);
const picojson::value& Get(const picojson::value& obj, const char* key);

// Writes bytes to path, creating the folders above it; false with a reason.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
bool WriteText(const std::string& path, const std::string& text, std::string* error);
bool ReadFile(const std::string& path, std::vector<uint8_t>& out);

// Little-endian appends.
void Put16(std::vector<uint8_t>& out, uint16_t v);
void Put32(std::vector<uint8_t>& out, uint32_t v);
void PutF32(std::vector<uint8_t>& out, float v);

}  // namespace GenJson

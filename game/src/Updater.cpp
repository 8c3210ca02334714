/*
 * Fetches a JSON list of versions, offers the user a newer one and, if accepted, downloads and
 * runs it. CheckUpdate has to come first: it stores the answer and the two addresses that Execute
 * acts on. The text "null" in an address means there is none. JSON text is UTF-8 and is converted
 * to CP932 before it reaches the ANSI message box.
 */
#include "Updater.h"

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Debug/QZLLogger.h"
#include "win/WinKernel.h"

namespace {

// A member of an entry as text ("" when missing); numbers come as their decimal text.
std::string Member(const picojson::value& entry, const char* key)
{
    // An entry that is no object reads as empty text; its version then becomes 0 and CheckUpdate
    // passes over it.
    if (!entry.is<picojson::object>()) {
        return std::string();
    }
    const picojson::object& object = entry.get<picojson::object>();
    auto it = object.find(key);
    if (it == object.end() || it->second.is<picojson::null>()) {
        return std::string();
    }
    return it->second.to_str();
}

// Converted text, owned.
std::string Ansi(const std::string& utf8)
{
    // The buffer comes from new[] and is deleted here; a failed conversion yields empty text.
    char* text = Updater::ConvertUtf8ToAnsi(utf8.c_str());
    std::string out = text ? text : "";
    delete[] text;
    return out;
}

// The byte length of a UTF-8 character judged by its first byte: 0xE3 gives 3. Bytes that cannot
// start a character, such as 0x85 or 0xF5, give 1, so the caller always moves forward.
size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead <= 0xEF ? 3 : 1;
    }
    if (lead >= 0xC2) {
        return 2;
    }
    return 1;
}

}  // namespace

Updater::Updater() : mUpdate(false), mFile("null"), mWeb("null"), mRequest("")
{
}

// Returns a new[] array the caller has to delete[], or null for null text or when no converter is
// available.
char* Updater::ConvertUtf8ToAnsi(const char* text)
{
    if (!text) {
        return nullptr;
    }
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    size_t inLeft = strlen(text);
    // A CP932 character takes at most two bytes and each needs at least one byte of input, so
    // twice the input is enough.
    std::string out(inLeft * 2 + 4, '\0');
    char* in = const_cast<char*>(text);
    char* outPtr = out.data();
    size_t outLeft = out.size() - 1;
    while (inLeft > 0) {
        // On failure iconv has already moved the pointers past what it converted, so in stands at
        // the offending character and the loop resumes after it.
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == E2BIG || outLeft == 0) {
            break;
        }
        // Not in the code page, or not UTF-8: one space for the character.
        size_t skip = SequenceLength(static_cast<unsigned char>(*in));
        // A character cut off at the end would otherwise wrap inLeft below zero: with 2 bytes left
        // of a 3-byte character, 2 are skipped.
        skip = skip < inLeft ? skip : inLeft;
        in += skip;
        inLeft -= skip;
        *outPtr++ = ' ';
        --outLeft;
    }
    iconv_close(cd);
    const size_t length = static_cast<size_t>(outPtr - out.data());
    char* result = new char[length + 1];
    memcpy(result, out.data(), length);
    result[length] = '\0';
    return result;
}

bool Updater::CheckUpdate(const char* url)
{
    picojson::value document;
    if (!mRequest.GetJson(document, url)) {
        // A failed request repeats the answer of an earlier check, which is false at first.
        return mUpdate;
    }
    // A document of another shape offers nothing.
    if (!document.is<picojson::object>()) {
        return false;
    }
    const picojson::object& root = document.get<picojson::object>();
    auto list = root.find("UpdateInfo");
    if (list == root.end() || !list->second.is<picojson::array>()) {
        return false;
    }
    const picojson::value* chosen = nullptr;
    int chosenVersion = 0;
    for (const picojson::value& entry : list->second.get<picojson::array>()) {
        const int version = atoi(Member(entry, "Version").c_str());
        // Keeps the highest version above the running one. If VERSION were 100, entries 101, 103,
        // 102 would select 103, but a "force" on 101 stops the search there. Comparing with
        // chosenVersion also makes the first of two equal versions win.
        if (version > VERSION && version > chosenVersion) {
            chosen = &entry;
            chosenVersion = version;
            if (Member(entry, "Type") == "force") {
                break;
            }
        }
    }
    if (!chosen) {
        return false;
    }
    // 1041 is the locale identifier for Japanese.
    const char* prompt = GetUserDefaultLCID() == 1041 ? "最新版が見つかりました。アップデートしますか？"
                                                      : "The latest version was found. Do you update it?";
    char question[1024];
    // The converted strings are temporaries that live until snprintf returns. Long comments are
    // cut to fit the buffer.
    snprintf(question, sizeof(question), "%s[Ver.%d -> %s]\n\n%s", prompt, static_cast<int>(VERSION),
             Ansi(Member(*chosen, "Version")).c_str(), Ansi(Member(*chosen, "Comment")).c_str());
    char caption[256];
    const std::string title = Member(*chosen, "Title");
    snprintf(caption, sizeof(caption), "%s", title.empty() ? "Update" : Ansi(title).c_str());
    if (MessageBoxA(nullptr, question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        mUpdate = true;
        const std::string file = Member(*chosen, "File");
        const std::string web = Member(*chosen, "Web");
        mFile = file.empty() ? "null" : file.c_str();
        mWeb = web.empty() ? "null" : web.c_str();
        QZL::Logger::Log("%s %s", mFile.c_str(), mWeb.c_str());
    }
    return mUpdate;
}

bool Updater::Execute()
{
    if (!mUpdate) {
        return false;
    }
    // Opening the page is optional: its failure does not stop the download.
    if (mWeb != "null" && mRequest.ExecuteFile(mWeb.c_str(), nullptr)) {
        QZL::Logger::Log("説明ページ開いてみる。");
    }
    char folder[4096] = "";
    if (!getcwd(folder, sizeof(folder))) {
        folder[0] = '\0';
    }
    char parameters[4200];
    // The quotes keep a folder with spaces in one argument: /my game becomes "/a/my game" /f.
    snprintf(parameters, sizeof(parameters), "\"/a%s\" /f", Win_Utf8ToCp932(folder).c_str());
    // True is returned only when the download was also started; a missing file address or a
    // failure gives false.
    if (mFile != "null" && mRequest.DownloadAndExecute(mFile.c_str(), parameters, true)) {
        QZL::Logger::Log("ダウンロードできたので実行するよ。");
        return true;
    }
    return false;
}

// The update check: fetches an update-information document, picks the newest version above
// the program's own, asks the player, and on consent opens the version's page and downloads
// and runs the update program. Nothing in the game creates one; the document's address is a
// parameter.
//
// Document (JSON, UTF-8): {"UpdateInfo": [{"Version": "112", "Type": "force", "Comment": ...,
// "Title": ..., "File": <program address>, "Web": <page address>}, ...]}
#pragma once

#include "Core/QZLMemory.h"
#include "IO/QZLHttpRequest.h"

class Updater {
public:
    enum { VERSION = 111 };

    Updater();

    // Whether the player agreed to update.
    bool CheckUpdate(const char* url);
    // Carries the update out after the player agreed: opens the page, downloads the program
    // into the temporary folder and runs it with "\"/a<game folder>\" /f". True when the
    // program was started.
    bool Execute();

    // UTF-8 to the program's code page (CP932); a character the code page lacks (or a broken
    // sequence) becomes one space. A new block of the global allocation (delete[]), or null
    // for a null text.
    static char* ConvertUtf8ToAnsi(const char* text);

    bool mUpdate;
    stl::sys::string mFile;  // the update program's address, "null" when none
    stl::sys::string mWeb;   // the page's address, "null" when none
    QZL::IO::HttpRequest mRequest;

private:
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;
};

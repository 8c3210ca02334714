// A stand-in for the desktop's dialog program (zenity), which SDL's message box falls back to:
// first on a started program's PATH, it records each call and shows nothing, whether or not the
// real one is installed. The programs under test never call it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

class ZenityStandIn {
public:
    ZenityStandIn()
    {
        char folder[] = "/tmp/qzl-zenity-XXXXXX";
        if (!mkdtemp(folder)) {
            return;
        }
        mFolder = folder;
        const std::string program = mFolder + "/zenity";
        std::ofstream(program) << "#!/bin/sh\necho \"zenity $*\" >> '" << mFolder << "/calls'\nexit 1\n";
        chmod(program.c_str(), 0755);
    }
    ~ZenityStandIn()
    {
        if (!mFolder.empty()) {
            unlink((mFolder + "/zenity").c_str());
            unlink((mFolder + "/calls").c_str());
            rmdir(mFolder.c_str());
        }
    }
    ZenityStandIn(const ZenityStandIn&) = delete;
    ZenityStandIn& operator=(const ZenityStandIn&) = delete;

    // The PATH that finds the stand-in first.
    std::string Path() const
    {
        const char* path = getenv("PATH");
        return mFolder + ":" + (path ? path : "/usr/bin:/bin");
    }

    // The calls made so far, one line each; empty when none.
    std::string Calls() const
    {
        std::ifstream file(mFolder + "/calls");
        std::ostringstream calls;
        calls << file.rdbuf();
        return file ? calls.str() : std::string();
    }

private:
    std::string mFolder;
};

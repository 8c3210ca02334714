// qzsasm: assembles a script source (UTF-8) into a compiled script file.
//   qzsasm [--plain] [-o output] input
// The output is the file form (every byte complemented) unless --plain is given; its
// default name is the input's with the extension ".qzs". Texts are converted to CP932.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "QzsAsm.h"

namespace {

// Converts the whole text in one iconv call. It returns false when the converter is not available,
// or when the input is malformed or holds a character CP932 cannot express; out is then not
// usable.
bool Utf8ToCp932(const std::string& in, std::string& out)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // A UTF-8 character takes at least one byte and a CP932 character at most two, so twice the
    // input size is enough and one call suffices.
    out.assign(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) {
        return false;
    }
    // Cuts off the unused part of the buffer. One three-byte kana gets 22 bytes, two are written,
    // dstLeft is 20 and two remain.
    out.resize(out.size() - dstLeft);
    return true;
}

int Usage()
{
    std::cerr << "usage: qzsasm [--plain] [-I folder]... [-o output] input\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string input;
    std::string output;
    bool plain = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--plain") {
            plain = true;
        } else if (a == "-I" && i + 1 < argc) {
            folders.push_back(argv[++i]);
        } else if (a == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            // An "-I" or "-o" that comes last, with no value after it, also ends up here.
            return Usage();
        } else if (input.empty()) {
            input = a;
        } else {
            return Usage();
        }
    }
    if (input.empty()) {
        return Usage();
    }
    if (output.empty()) {
        size_t dot = input.find_last_of('.');
        size_t slash = input.find_last_of('/');
        // The dot counts only after the last slash: "dir/x.txt" gives "dir/x.qzs", but "a.b/c"
        // gives "a.b/c.qzs".
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? input.substr(0, dot) : input) +
                 ".qzs";
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << input << ": cannot open\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string source;
    if (!Utf8ToCp932(text.str(), source)) {
        std::cerr << input << ": not valid UTF-8 text for CP932\n";
        return 1;
    }
    // Included names are looked up beside the input, then in each -I folder.
    const size_t inputSlash = input.find_last_of('/');
    folders.insert(folders.begin(), inputSlash == std::string::npos ? "." : input.substr(0, inputSlash));
    auto reader = [&folders](const std::string& name, std::string& out) {
        for (const std::string& folder : folders) {
            std::ifstream file(folder + "/" + name, std::ios::binary);
            if (!file) continue;
            std::stringstream body;
            body << file.rdbuf();
            // The first folder that holds the file decides. If its text cannot be converted, the
            // search fails here and later folders are not tried.
            return Utf8ToCp932(body.str(), out);
        }
        return false;
    };
    qzsasm::Result result = qzsasm::Assemble(source, reader);
    if (!result.ok) {
        for (const qzsasm::Diagnostic& d : result.errors) {
            std::cerr << input << ":" << d.line << ": " << d.message << "\n";
        }
        return 1;
    }
    std::vector<uint8_t> bytes = plain ? result.code : qzsasm::Complement(result.code);
    // The output is opened only after assembly has succeeded, so a source with errors leaves an
    // existing file untouched.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << output << ": cannot write\n";
        return 1;
    }
    return 0;
}

// The script assembler: words it emits, its diagnostics, and the command-line program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "QzsAsm.h"

namespace {

// Joins each four bytes into a word, lowest byte first: 05 01 07 26 gives 0x26070105. The top byte
// is cast before the shift because a byte is promoted to int, where a value of 0x80 or more would
// reach the sign bit. One to three bytes left over at the end are dropped.
std::vector<uint32_t> Words(const qzsasm::Result& r)
{
    std::vector<uint32_t> w(r.code.size() / 4);
    for (size_t i = 0; i < w.size(); ++i) {
        w[i] = r.code[i * 4] | r.code[i * 4 + 1] << 8 | r.code[i * 4 + 2] << 16 |
               static_cast<uint32_t>(r.code[i * 4 + 3]) << 24;
    }
    return w;
}

// A failed assembly is recorded with its messages and the test goes on. The word list is then
// empty, because a failed result carries no code, so the caller's comparison fails too.
std::vector<uint32_t> Assemble(const std::string& source)
{
    qzsasm::Result r = qzsasm::Assemble(source);
    EXPECT_TRUE(r.ok) << r.ErrorText();
    return Words(r);
}

TEST(QzsAsmTest, EncodesHeadersInstructionsOperandsAndData)
{
    struct Case {
        const char* source;
        std::vector<uint32_t> words;
    };
    // In 0x26070105 the low half is the instruction, bits 16-23 the first operand (r7 = 0x07) and
    // bits 24-31 the second (g14 = 0x26). An address sets 0x40, so [r7+8] is 0x47 with 8 in its
    // own word; with an index register it sets 0x80, and [r7+r8-2] is 0x87 with 0xFFFE0008,
    // displacement above index. Constants use 0x3E. In the @x row the word after the extension is
    // at byte 12 and x at 0, giving -12. Targets of start, switch and the tables count from the
    // image start instead.
    const Case cases[] = {
        {".header 2, 16, 64", {2, 16, 64, 0}},
        {".header 1, 0, 0, 7\nhalt\nend", {1, 0, 0, 7, 0x0000, 0x0100}},
        // Pair of plain registers; pair whose first operand takes a word; '/' takes one too.
        {"i.mov r7, g14", {0x26070105}},
        {"i.mov [r7+8], #5", {0x00470105, 8, 0x3E, 5}},
        {"i.mov /, r3", {0x002F0105, 0, 0x03}},
        {"i.mov [r7+r8-2], [g11+4]", {0x00870105, 0xFFFE0008, 0x63, 4}},
        // Single operand in bits 24-31; third operand in a word of its own.
        {"i.inc [r9]", {0x49000605, 0}},
        {"i.add r7, r7, #-1", {0x07070C05, 0x3E000000, 0xFFFFFFFF}},
        // Code positions relative to the word after the extension.
        {"x: .word 1\np.lea r7, @x", {1, 0x7E07070A, 0xFFFFFFF4}},
        {"p.lea r7, [@y+r8]\ny: .word 1", {0xBE07070A, 0x00000008, 1}},
        // Inline numbers, floats, texts and tables.
        {"wait 300\nstart 2, t\nt: startp 3, r7", {0x012C0001, 0x00020301, 12, 0x07030701}},
        {"waitf 1.5\n.float 2\n.word -1, 0x10, 'A'", {0x0101, 0x3FC00000, 0x40000000, 0xFFFFFFFF, 16, 65}},
        {"print \"abcd\"", {0x0400, 0x64636261, 0}},
        {"print \"a\\n\\x41\\\\\"", {0x0400, 0x5C410A61, 0}},
        {"switch r7, [a, _, a]\na: ret", {0x07001E02, 3, 20, 0, 20, 0x1302}},
        // Pair tables: the length word counts itself, so it reaches the word after the table.
        {"jtable #1, [3: a, 4: a]\na: ret", {0x3E002002, 1, 5, 3, 28, 4, 28, 0x1302}},
        {"jtablecall r7, [9: a]\na: ret", {0x07002102, 3, 9, 16, 0x1302}},
        {"v.set r7, 1.0, 0, -2\nv.setr r7, r8, /, #1", {0x0700080B, 0, 0x3F800000, 0, 0xC0000000,
                                                        0x0700080B, 1, 0x08000000, 0x2F000000, 0x3E000000, 1}},
        {"p.jz #8\npushm r7, g1", {0x3E000F0A, 8, 0, 0x19070504}},
        {".equ N, 3\n.space N - 1\ncmd 14, 2, 5", {0, 0, 0x0005020E}},
    };
    for (const Case& c : cases) {
        // The source is printed on a mismatch because the rows carry no names of their own.
        EXPECT_EQ(Assemble(c.source), c.words) << c.source;
    }
}

// CP932 lead bytes keep their trail byte, even a backslash or a quote-like byte.
TEST(QzsAsmTest, TextsKeepCp932CharactersWhole)
{
    // The second byte of "ソ" in CP932 is 0x5C, the backslash. Taken as an escape, it would swallow
    // the next byte and damage the text.
    std::vector<uint32_t> w = Assemble("print \"ソ表\"  ; a comment after\n");
    // The text starts in the word after the instruction and is read up to its terminator.
    std::string text(reinterpret_cast<const char*>(&w[1]));
    EXPECT_EQ(text, "ソ表");
    // Confirms that this file's literals really are compiled as CP932. In another character set
    // the text would hold no such byte here and the test would prove nothing.
    EXPECT_EQ(static_cast<unsigned char>(text[1]), 0x5C);
}

TEST(QzsAsmTest, ReportsErrorsWithTheirLines)
{
    struct Case {
        const char* source;
        int line;
        const char* part;
    };
    // The limits follow from the field widths. The number of wait sits in the upper half of its
    // word, so 70000 does not fit; the first operand of startp has eight bits, so 300 does not; a
    // displacement beside an index register is a signed 16-bit value, so 40000 does not.
    const Case cases[] = {
        {"halt\nfly r1", 2, "unknown mnemonic"},
        {"i.add r1, r2", 1, "takes 3 operand"},
        {"jmp nowhere", 1, "undefined name"},
        {"a: halt\na: halt", 2, "defined twice"},
        {"r3: halt", 1, "like a register"},
        {"mov r24, r1", 1, "bad operand"},
        {"wait 70000", 1, "out of range"},
        {"startp 300, r1", 1, "out of range"},
        {"mov [r7+r8+40000], r1", 1, "16 bits"},
        {"print \"open", 1, "unterminated"},
        {".header 0, 1, 1", 1, "out of range"},
        {".header 1, 70000, 1", 1, "out of range"},
        {"print \"\\q\"", 1, "unknown escape"},
        {".bogus 1", 1, "unknown directive"},
        {"mov [r7+1.5], r1", 1, "integer"},
    };
    for (const Case& c : cases) {
        qzsasm::Result r = qzsasm::Assemble(c.source);
        EXPECT_FALSE(r.ok) << c.source;
        // This has to stop the test, because the next lines read the first error.
        ASSERT_FALSE(r.errors.empty()) << c.source;
        // Lines are counted from 1, and only the first error is checked.
        EXPECT_EQ(r.errors[0].line, c.line) << c.source;
        EXPECT_NE(r.errors[0].message.find(c.part), std::string::npos) << c.source << ": " << r.errors[0].message;
        // A failed assembly gives no code at all, so a partial image cannot be taken for a good
        // one.
        EXPECT_TRUE(r.code.empty());
    }
}

TEST(QzsAsmTest, LabelsAreByteOffsetsFromTheImageStart)
{
    qzsasm::Result r = qzsasm::Assemble(".header 1, 4, 16\nmain: i.mov r7, #1\nnext: end\nsecond: .header 1, 2, 3\n");
    ASSERT_TRUE(r.ok) << r.ErrorText();
    // The header takes 16 bytes, so "main" is at 16. The move needs a second word for its
    // constant, which puts "next" at 24, and the one-word end puts "second" at 28. A label before
    // a later header marks the header's first byte.
    EXPECT_EQ(r.LabelOffset("main"), 16u);
    EXPECT_EQ(r.LabelOffset("next"), 24u);
    EXPECT_EQ(r.LabelOffset("second"), 28u);
    // An unknown label gives UINT32_MAX and not 0, which is a real offset.
    EXPECT_EQ(r.LabelOffset("none"), UINT32_MAX);
    std::vector<uint8_t> stored = qzsasm::Complement(r.code);
    ASSERT_EQ(stored.size(), r.code.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i], static_cast<uint8_t>(255 - r.code[i]));
    }
}

#ifdef QZSASM_PROGRAM
// The program reads UTF-8 sources, writes the complemented file form (or the plain image),
// and reports errors with the file and line.
TEST(QzsAsmProgramTest, AssemblesFilesAndReportsErrors)
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folderName[] = "/tmp/qzsasm-XXXXXX";
    ASSERT_NE(mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    {
        // The inner block closes the stream, so the source is complete on disk before the program
        // is started.
        std::ofstream source(folder + "/a.qzsa", std::ios::binary);
        // The text is written as UTF-8 bytes, while the expected result below is assembled from a
        // literal in the program's own character set. They match only if the program converts its
        // source.
        source << ".header 1, 4, 16\n    print \"" << reinterpret_cast<const char*>(u8"日本") << "\"\n    end\n";
    }
    const std::string program = QZSASM_PROGRAM;
    // With no -o the output goes beside the source, with the extension .qzs.
    ASSERT_EQ(system((program + " " + folder + "/a.qzsa").c_str()), 0);
    ASSERT_EQ(system((program + " --plain -o " + folder + "/plain.bin " + folder + "/a.qzsa").c_str()), 0);
    // A file that cannot be opened reads as an empty vector, which then fails the comparison with
    // the expected code.
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> stored = read(folder + "/a.qzs");
    const std::vector<uint8_t> plain = read(folder + "/plain.bin");
    qzsasm::Result expected = qzsasm::Assemble(".header 1, 4, 16\n    print \"日本\"\n    end\n");
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(plain, expected.code);
    EXPECT_EQ(stored, qzsasm::Complement(expected.code));
    {
        std::ofstream bad(folder + "/b.qzsa", std::ios::binary);
        bad << "halt\nfly\n";
    }
    const std::string errors = folder + "/errors.txt";
    // A source with errors must give a non-zero exit status. The messages go to the error stream,
    // which is sent to a file here so that they can be searched.
    EXPECT_NE(system((program + " " + folder + "/b.qzsa 2> " + errors).c_str()), 0);
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("b.qzsa:2: unknown mnemonic"), std::string::npos) << text;
    EXPECT_NE(system(("rm -rf '" + folder + "'").c_str()), -1);
}
#endif

}  // namespace

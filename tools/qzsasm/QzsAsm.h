// Script assembler: turns assembly text into a compiled script image (".qzs").
//
// Image: little-endian 32-bit words. A header is four words (threads, work-area words,
// stack words per thread, a spare word); thread 1 starts right after it. Every label is a
// byte offset from the start of the image, which is the code base the machine adds to
// every branch and start offset.
//
// Instruction word: bits 0-7 group, 8-15 sub-command, 16-23 and 24-31 operand codes or
// small inline numbers. Operand code: bits 0-5 register field (0-23 thread registers,
// 24-46 shared words 0-22, 47 none '/', 62 inline '>'), bit 6 displacement mode (one
// signed extension word), bit 7 (bit 6 clear) indexed mode (one extension word: index
// register in the low 16 bits, signed displacement in the high 16 bits).
//
// Operand positions, as the machine decodes them:
//  - single operand: code in bits 24-31 of the instruction; its word (extension or inline
//    constant) follows the instruction.
//  - pair A, B: A's code in bits 16-23. When A is a plain register, B's code is in bits
//    24-31 and B's word follows the instruction. Otherwise A always takes exactly one word
//    after the instruction (its extension, its inline constant, or a zero word for '/'),
//    B's code is byte 0 of the next word and B's word follows that one.
//  - third and fourth operands: each has a word of its own with the code in bits 24-31,
//    followed by its extension or inline constant.
//
// Source syntax (one statement per line; ';' or "//" starts a comment):
//   label:                      a label (several may stand before a statement)
//   .header a, b, c [, d]       a header
//   .word e, ...                words (integers, floats with a point, labels)
//   .float f, ...               single floats
//   .text "..."                 NUL-terminated text padded to a word
//   .space n                    n zero words
//   .equ NAME, e                a named constant
//   .include "name"             the text of another source (through the caller's reader)
//   mnemonic operands           an instruction (see QzsAsmOps.cpp)
// Operands: r0-r23 (aliases wait, hdl, cnt, cc, pc, sp, res), g0-g22 shared words
// (aliases ctx, flags, event, evmask, evhdl, msgval, msgcode, msgdata, tscale, regs, work,
// stacks, base), #e inline constant (#1.5 a float), / none, [r7], [r7+e], [r7+r8],
// [r7+r8+e], @label or [@label] (the code address of a label), [@label+r8+e].
// Texts are copied byte for byte ("\n", "\t", "\0", "\\", "\"", "\xHH" escapes; CP932 lead
// bytes take their trail byte along unchanged).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qzsasm {

struct Diagnostic {
    int line;             // 1-based source line
    std::string message;
};

struct Label {
    std::string name;
    uint32_t offset;
};

struct Result {
    bool ok = false;
    std::vector<uint8_t> code;          // the image as the machine runs it
    std::vector<Diagnostic> errors;
    std::vector<Label> labels;          // in definition order

    // Offset of a label, or UINT32_MAX when it is not defined.
    uint32_t LabelOffset(const std::string& name) const;
    // All diagnostics as "line N: message" lines.
    std::string ErrorText() const;
};

// Assembles source text. Texts in the source are taken byte for byte.
Result Assemble(const std::string& source);
// Reads the text of an included name; false when there is none.
typedef std::function<bool(const std::string& name, std::string& text)> IncludeReader;
// The same with `.include` lines replaced by what the reader gives (line numbers then count
// the included lines).
Result Assemble(const std::string& source, const IncludeReader& reader);

// File form of an image: every byte complemented (the resource restores it on load).
std::vector<uint8_t> Complement(const std::vector<uint8_t>& bytes);

// One mnemonic of the instruction table.
//   layout characters, in emission order:
//     '1' one operand: code in bits 24-31 of the instruction
//     '2' two operands A, B decoded as a pair
//     'o' a further operand in a word of its own
//     'K' 16-bit number in bits 16-31    'k' 8-bit number in bits 16-23
//     'b' 8-bit number in bits 24-31     'W' one word (integer, float or label)
//     'F' one single float word          'T' inline text
//     'S' table: count word and offsets  'P' table: length word and (key, offset) pairs
//     'z' a zero word                    'u' a word holding 1
struct OpInfo {
    const char* name;
    uint8_t group;
    uint8_t sub;
    const char* layout;
};

// The instruction tables, one list per source file; each ends with an entry whose name is
// null, and the list of tables ends with a null pointer.
const OpInfo* const* OpTables();

// Tables of the game's later command groups, each in a file of its own.
extern const OpInfo kOpsAction[];    // group 22
extern const OpInfo kOpsStage[];     // group 23
extern const OpInfo kOpsSubScene[];  // group 24
extern const OpInfo kOpsChr[];       // groups 25-30

}  // namespace qzsasm

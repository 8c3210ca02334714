// Two-pass assembler: the first pass places every statement and defines the labels, the
// second encodes with all labels known. Sizes never depend on label values.
#include "QzsAsm.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

namespace qzsasm {

namespace {

// Values and mode bits of an operand's one-byte code. Register numbers end at 46, so 47 and 62
// cannot be taken for a register, and the mode bits lie above them all and can be ORed on.
enum {
    FIELD_NONE = 47,    // '/'
    FIELD_INLINE = 62,  // '>'
    MODE_DISP = 0x40,
    MODE_INDEX = 0x80,
};

// Result of an expression: isFloat tells whether i or f counts. Sums are done in 64-bit integers
// or doubles, and Word narrows them to one code word.
struct Value {
    bool isFloat = false;
    int64_t i = 0;
    double f = 0.0;

    // A float gives the bits of its single-precision form, so 1.0 becomes 0x3F800000; an integer
    // keeps its low 32 bits, so -1 becomes 0xFFFFFFFF. No range is checked here.
    uint32_t Word() const
    {
        if (isFloat) {
            float v = static_cast<float>(f);
            uint32_t w;
            memcpy(&w, &v, 4);
            return w;
        }
        return static_cast<uint32_t>(i);
    }
    double AsDouble() const { return isFloat ? f : static_cast<double>(i); }
};

// One parsed operand; kind decides which other fields count. ParseOperand fills it, Code gives its
// one-byte code and EmitOperandWord writes the word that some kinds need after it.
struct Operand {
    // By example: r5 is REG, / is NONE, #5 is INLINE, [r5+8] is DISP, [r5+r6+8] is INDEX, @name is
    // CODE_DISP and [@name+r6] is CODE_INDEX.
    enum Kind { REG, NONE, INLINE, DISP, INDEX, CODE_DISP, CODE_INDEX } kind = NONE;
    int reg = 0;     // register field of REG, DISP and INDEX
    int index = 0;   // index register number of INDEX and CODE_INDEX
    Value value;     // inline constant, displacement, or code offset for CODE_*
};

// Maps register names to their numbers in one flat range: r0 to r23 are 0 to 23 and g0 to g22 are
// 24 to 46. The table is built at the first call and then shared.
const std::unordered_map<std::string, int>& RegisterNames()
{
    static const std::unordered_map<std::string, int> names = [] {
        std::unordered_map<std::string, int> m;
        for (int i = 0; i < 24; ++i) {
            m["r" + std::to_string(i)] = i;
        }
        for (int i = 0; i < 23; ++i) {
            m["g" + std::to_string(i)] = 24 + i;
        }
        // Second names for r0 to r6, in this order: "pc" is r4 and "sp" is r5.
        const char* thread[] = {"wait", "hdl", "cnt", "cc", "pc", "sp", "res"};
        for (int i = 0; i < 7; ++i) {
            m[thread[i]] = i;
        }
        // Second names for the g registers, placed by index: "ctx" is g1, number 25, and "base" is
        // g13, number 37. Slot 0 is a null pointer because g0 has no second name, so the loop must
        // start at 1.
        const char* shared[] = {nullptr, "ctx", "flags", "event", "evmask", "evhdl", "msgval",
                                "msgcode", "msgdata", "tscale", "regs", "work", "stacks", "base"};
        for (int i = 1; i < 14; ++i) {
            m[shared[i]] = 24 + i;
        }
        return m;
    }();
    return names;
}

// Gives -1 for a name that is no register; callers use that to try another reading of the text.
int RegisterOf(const std::string& name)
{
    auto it = RegisterNames().find(name);
    return it == RegisterNames().end() ? -1 : it->second;
}

// The dot lets directives such as .word be read as names. The cast matters because isalpha is
// undefined for negative values, which bytes above 127 have where char is signed.
bool IsIdentStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}
bool IsIdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}
// First byte of a two-byte CP932 character. The second byte can be 0x5C, the code of a backslash,
// so the scanners of quoted text must step over both bytes together.
bool IsCp932Lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Text made only of blanks gives an empty string: b reaches e in the first loop, and the second
// then stops at once.
std::string Trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Holds the state of one assembly. Run cuts the source into statements and sends them through
// Statement1 twice; the handlers append words to mCode and look names up in the maps. Results and
// labels are never cleared, so an object serves one Run only.
class Assembler {
public:
    Result Run(const std::string& source);

private:
    // A statement is cut once and read in both passes. Run fills it only from text that is not
    // empty, so head has at least one character.
    struct Statement {
        int line;
        std::string head;   // mnemonic or directive
        std::string rest;   // operand text
    };

    // Errors are recorded once (second pass only when the first had none for the line).
    void Error(const std::string& message)
    {
        // Messages of the first pass are dropped, since the second pass goes through the same
        // statements again with the labels known. Label definitions are checked in the first pass
        // only, so Run raises mFatalFirstPass around that one message.
        if (mPass == 2 || mFatalFirstPass) {
            mResult.errors.push_back({mLine, message});
        }
    }

    bool SplitArgs(const std::string& text, std::vector<std::string>& out);
    bool ParseExpr(const std::string& text, Value& out);
    bool ParseOperand(const std::string& text, Operand& out);
    bool ParseText(const std::string& text, std::string& out);
    bool ParseTable(const std::string& text, bool pairs, std::vector<uint32_t>& words);

    void Emit(uint32_t w) { mCode.push_back(w); }
    // Byte offset of the next word. Code grows by whole words, so label offsets are multiples of
    // 4.
    uint32_t Here() const { return static_cast<uint32_t>(mCode.size() * 4); }
    void EmitText(const std::string& text);
    // Appends the word of one operand (extension or inline constant), if it has one;
    // padNone: '/' takes a zero word.
    void EmitOperandWord(const Operand& op, bool padNone);
    static uint8_t Code(const Operand& op);

    void Statement1(const Statement& st);
    void Directive(const Statement& st);
    void Instruction(const Statement& st, const OpInfo& op);
    void RawCommand(const Statement& st);

    Result mResult;
    // Code words of the current pass; cleared when a pass starts.
    std::vector<uint32_t> mCode;
    // Byte offsets by name, filled in the first pass and kept for the second.
    std::map<std::string, uint32_t> mLabels;
    // Cleared for each pass, so an .equ name used above its definition is still unknown at that
    // point in the second pass.
    std::map<std::string, Value> mEquates;
    // Keeps the order of definition for the result, which the sorted map would lose.
    std::vector<std::string> mLabelOrder;
    int mPass = 1;
    int mLine = 0;
    bool mFatalFirstPass = false;
};

// Splits at commas outside quotes, brackets and parentheses.
bool Assembler::SplitArgs(const std::string& text, std::vector<std::string>& out)
{
    out.clear();
    std::string cur;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            cur += c;
            // The second byte is copied unseen; read as a backslash it would swallow the closing
            // quote.
            if (IsCp932Lead(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
                cur += text[++i];
            } else if (c == '\\' && i + 1 < text.size()) {
                // Copies the escaped character along, so \" does not end the text. Escapes stay as
                // written here and are resolved in ParseText.
                cur += text[++i];
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '(') {
            ++depth;
        } else if (c == ']' || c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (quoted) {
        Error("unterminated text");
        return false;
    }
    std::string last = Trim(cur);
    // Empty text means no operands at all. After a comma the last piece is added even when empty,
    // so "r1," is refused by the check below.
    if (!last.empty() || !out.empty()) {
        out.push_back(last);
    }
    for (const std::string& a : out) {
        if (a.empty()) {
            Error("empty operand");
            return false;
        }
    }
    return true;
}

// expr := ['+'|'-'] term { ('+'|'-') term }; term := number | name | '(' expr ')'.
bool Assembler::ParseExpr(const std::string& textIn, Value& out)
{
    std::string text = Trim(textIn);
    size_t pos = 0;
    auto skip = [&] {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    };
    // term and expr call each other, so expr needs a name and a type before its body exists; it is
    // assigned below, before the first call.
    std::function<bool(Value&)> expr;
    auto term = [&](Value& v) -> bool {
        skip();
        if (pos >= text.size()) {
            Error("missing value in '" + text + "'");
            return false;
        }
        char c = text[pos];
        if (c == '(') {
            ++pos;
            if (!expr(v)) return false;
            skip();
            if (pos >= text.size() || text[pos] != ')') {
                Error("missing ')' in '" + text + "'");
                return false;
            }
            ++pos;
            return true;
        }
        // A character constant has the value of its single byte, so 'A' is 65; escapes are not
        // resolved here.
        if (c == '\'' && pos + 2 < text.size() && text[pos + 2] == '\'') {
            v = Value{};
            v.i = static_cast<unsigned char>(text[pos + 1]);
            pos += 3;
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t start = pos;
            // Hex has to be told apart first, because the decimal scan below would take an e as an
            // exponent and a trailing f as the float suffix.
            bool hex = c == '0' && pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X');
            if (hex) {
                pos += 2;
                while (pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos]))) ++pos;
                v = Value{};
                v.i = static_cast<int64_t>(strtoull(text.c_str() + start + 2, nullptr, 16));
                if (pos == start + 2) {
                    Error("bad number in '" + text + "'");
                    return false;
                }
                return true;
            }
            bool isFloat = false;
            while (pos < text.size()) {
                char d = text[pos];
                if (std::isdigit(static_cast<unsigned char>(d))) {
                    ++pos;
                } else if (d == '.' || d == 'e' || d == 'E') {
                    isFloat = true;
                    ++pos;
                    // Takes the sign of an exponent as part of the number, so 1e-3 is not read as
                    // 1e minus 3.
                    if ((d == 'e' || d == 'E') && pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
                        ++pos;
                    }
                } else {
                    break;
                }
            }
            std::string num = text.substr(start, pos - start);
            v = Value{};
            // The suffix makes a float out of plain digits, 2f being 2.0. It is left out of num,
            // which must hold only what strtod accepts.
            if (pos < text.size() && (text[pos] == 'f' || text[pos] == 'F')) {
                isFloat = true;
                ++pos;
            }
            char* end = nullptr;
            if (isFloat) {
                v.isFloat = true;
                v.f = strtod(num.c_str(), &end);
            } else {
                errno = 0;
                v.i = strtoll(num.c_str(), &end, 10);
                if (errno != 0) {
                    Error("number out of range: " + num);
                    return false;
                }
            }
            // The scan lets repeated dots through; for "1.2.3" strtod stops at the second dot, and
            // the leftover is caught here.
            if (!end || *end != '\0') {
                Error("bad number '" + num + "'");
                return false;
            }
            return true;
        }
        if (IsIdentStart(c)) {
            size_t start = pos;
            while (pos < text.size() && IsIdentChar(text[pos])) ++pos;
            std::string name = text.substr(start, pos - start);
            v = Value{};
            // Equates are looked up first, so within an expression they hide registers and labels
            // of the same name.
            auto eq = mEquates.find(name);
            if (eq != mEquates.end()) {
                v = eq->second;
                return true;
            }
            // In an expression a register name stands for its number: g1 gives 25.
            int reg = RegisterOf(name);
            if (reg >= 0) {
                v.i = reg;
                return true;
            }
            auto it = mLabels.find(name);
            if (it != mLabels.end()) {
                v.i = it->second;
                return true;
            }
            if (mPass == 2) {
                Error("undefined name '" + name + "'");
                return false;
            }
            // The value stays integer 0, which lets the pass go on and count the words of this
            // statement.
            return true;  // first pass: a label defined later
        }
        Error("unexpected '" + std::string(1, c) + "' in '" + text + "'");
        return false;
    };
    expr = [&](Value& v) -> bool {
        skip();
        int sign = 1;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
            sign = text[pos] == '-' ? -1 : 1;
            ++pos;
        }
        if (!term(v)) return false;
        // The leading sign belongs to the first term only: -2+5 gives 3, while -(2+5) gives -7.
        // Both fields are negated, as only the one chosen by isFloat counts.
        if (sign < 0) {
            v.i = -v.i;
            v.f = -v.f;
        }
        // Works from left to right, so 10-3+2 gives 9.
        for (;;) {
            skip();
            if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) {
                return true;
            }
            char op = text[pos++];
            Value r;
            if (!term(r)) return false;
            // One float operand turns the running sum into a float, and it stays one for the terms
            // that follow.
            if (v.isFloat || r.isFloat) {
                double a = v.AsDouble();
                double b = r.AsDouble();
                v.isFloat = true;
                v.f = op == '+' ? a + b : a - b;
            } else {
                v.i = op == '+' ? v.i + r.i : v.i - r.i;
            }
        }
    };
    if (!expr(out)) return false;
    skip();
    // Anything left after a complete expression is an error, so "4 5" is not read as 4.
    if (pos != text.size()) {
        Error("unexpected text in '" + text + "'");
        return false;
    }
    return true;
}

// Inside brackets: base ('@' code position or a register), then '+' index register
// and/or '+'/'-' displacement.
bool Assembler::ParseOperand(const std::string& textIn, Operand& out)
{
    std::string text = Trim(textIn);
    out = Operand{};
    if (text == "/" || text == "_") {
        out.kind = Operand::NONE;
        return true;
    }
    // Reading the first character relies on the text not being empty, which SplitArgs makes sure
    // of for its operands.
    if (text[0] == '#') {
        out.kind = Operand::INLINE;
        return ParseExpr(text.substr(1), out.value);
    }
    // Plain registers are tested before the bracket forms; a bare name that is no register is
    // refused below, since constants need # and code positions need @.
    int reg = RegisterOf(text);
    if (reg >= 0) {
        out.kind = Operand::REG;
        out.reg = reg;
        return true;
    }
    std::string inner;
    if (text[0] == '@') {
        inner = text;
    } else if (text[0] == '[' && text.back() == ']') {
        inner = Trim(text.substr(1, text.size() - 2));
    } else {
        Error("bad operand '" + text + "'");
        return false;
    }
    // Split the inner text into '+'/'-' separated parts at the top level.
    std::vector<std::pair<char, std::string>> parts;
    {
        std::string cur;
        char sign = '+';
        int depth = 0;
        for (size_t i = 0; i < inner.size(); ++i) {
            char c = inner[i];
            // Signs inside parentheses belong to the expression there: [r1+(8-4)] splits into r1
            // and (8-4).
            if (c == '(') ++depth;
            if (c == ')') --depth;
            // A sign ends a part only when something stands before it; one at the very front stays
            // in the text of the first part.
            if ((c == '+' || c == '-') && depth == 0 && !Trim(cur).empty()) {
                parts.push_back({sign, Trim(cur)});
                cur.clear();
                sign = c;
                continue;
            }
            cur += c;
        }
        if (Trim(cur).empty()) {
            Error("bad operand '" + text + "'");
            return false;
        }
        parts.push_back({sign, Trim(cur)});
    }
    bool code = false;
    size_t next = 0;
    // With @ the first part is a code position, so the base is the code itself and reg stays
    // unused.
    if (parts[0].second[0] == '@') {
        code = true;
        std::string target = parts[0].second.substr(1);
        if (!ParseExpr(target, out.value)) return false;
        next = 1;
    } else {
        int base = RegisterOf(parts[0].second);
        if (base < 0 || parts[0].first != '+') {
            Error("operand '" + text + "' needs a register or @ position first");
            return false;
        }
        out.reg = base;
        next = 1;
    }
    bool hasIndex = false;
    Value disp;
    std::string dispText;
    for (size_t i = next; i < parts.size(); ++i) {
        int r = RegisterOf(parts[i].second);
        // The first register added after the base becomes the index; the other parts are joined
        // again, signs included, into one expression. [r1+r2+8-4] gives base 1, index 2 and
        // displacement 4.
        if (r >= 0 && parts[i].first == '+' && !hasIndex) {
            hasIndex = true;
            out.index = r;
            continue;
        }
        dispText += parts[i].first;
        dispText += parts[i].second;
    }
    if (!dispText.empty() && !ParseExpr(dispText, disp)) return false;
    if (disp.isFloat) {
        Error("displacement must be an integer in '" + text + "'");
        return false;
    }
    if (code) {
        out.kind = hasIndex ? Operand::CODE_INDEX : Operand::CODE_DISP;
        // Adds to the position, so @name+8 means eight bytes past the label. The sum stays an
        // absolute offset until EmitOperandWord makes it relative.
        out.value.i += disp.i;
    } else {
        out.kind = hasIndex ? Operand::INDEX : Operand::DISP;
        out.value = disp;
    }
    return true;
}

// Takes off the quotes and resolves the escapes. The result may hold zero bytes from \0 or \x00,
// so its length comes from the string and not from a terminator.
bool Assembler::ParseText(const std::string& textIn, std::string& out)
{
    std::string text = Trim(textIn);
    out.clear();
    if (text.size() < 2 || text[0] != '"' || text.back() != '"') {
        Error("text expected in quotes: " + text);
        return false;
    }
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Both bytes are copied as they are, so a second byte equal to a backslash starts no
        // escape. The bound keeps the closing quote from being taken as a second byte.
        if (IsCp932Lead(c) && i + 2 < text.size()) {
            out += text[i];
            out += text[++i];
            continue;
        }
        if (c != '\\') {
            out += text[i];
            continue;
        }
        // The last character is the closing quote, so a backslash right before it has nothing left
        // to escape.
        if (i + 2 >= text.size()) {
            Error("bad escape at the end of a text");
            return false;
        }
        char e = text[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            // Here i is at the x; both hex digits must lie before the closing quote. \x41 gives
            // the byte 0x41.
            if (i + 2 >= text.size() - 1 || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                Error("bad \\x escape");
                return false;
            }
            out += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
            break;
        }
        default:
            Error(std::string("unknown escape \\") + e);
            return false;
        }
    }
    return true;
}

// "[e, e, ...]" or for pairs "[k: e, k: e]".
bool Assembler::ParseTable(const std::string& textIn, bool pairs, std::vector<uint32_t>& words)
{
    std::string text = Trim(textIn);
    words.clear();
    if (text.size() < 2 || text[0] != '[' || text.back() != ']') {
        Error("table expected in brackets: " + text);
        return false;
    }
    std::vector<std::string> items;
    std::string inner = Trim(text.substr(1, text.size() - 2));
    // An empty table is allowed and gives no words. SplitArgs respects nested brackets and quotes,
    // so it serves for table items as well as for operands.
    if (!inner.empty() && !SplitArgs(inner, items)) return false;
    for (const std::string& item : items) {
        if (pairs) {
            // The first colon parts key and offset, and each pair adds two words, key first.
            size_t colon = item.find(':');
            if (colon == std::string::npos) {
                Error("pair 'key: offset' expected: " + item);
                return false;
            }
            Value k;
            Value v;
            if (!ParseExpr(item.substr(0, colon), k) || !ParseExpr(item.substr(colon + 1), v)) return false;
            words.push_back(k.Word());
            words.push_back(v.Word());
        } else {
            Value v;
            // An underscore fills a slot with a zero word; this is open to plain tables only, not
            // to pairs.
            if (item == "_") {
                words.push_back(0);
                continue;
            }
            if (!ParseExpr(item, v)) return false;
            words.push_back(v.Word());
        }
    }
    return true;
}

// Writes the bytes with a closing zero, padded with zeros to a whole word. "abc" fills one word,
// while "abcd" takes two because the zero no longer fits.
void Assembler::EmitText(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    while (bytes.size() % 4) bytes.push_back(0);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        // The first byte goes into the low bits, matching the low-byte-first output in Run, so the
        // text comes out in reading order.
        Emit(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24);
    }
}

// One-byte code of an operand: r5 gives 0x05, [r5] gives 0x45 and [r5+r6] gives 0x85. A code
// position puts FIELD_INLINE where the base register would be, giving 0x7E, or 0xBE with an index.
uint8_t Assembler::Code(const Operand& op)
{
    switch (op.kind) {
    case Operand::REG: return static_cast<uint8_t>(op.reg);
    case Operand::NONE: return FIELD_NONE;
    case Operand::INLINE: return FIELD_INLINE;
    case Operand::DISP: return static_cast<uint8_t>(MODE_DISP | op.reg);
    case Operand::INDEX: return static_cast<uint8_t>(MODE_INDEX | op.reg);
    case Operand::CODE_DISP: return MODE_DISP | FIELD_INLINE;
    case Operand::CODE_INDEX: return MODE_INDEX | FIELD_INLINE;
    }
    return FIELD_NONE;
}

void Assembler::EmitOperandWord(const Operand& op, bool padNone)
{
    switch (op.kind) {
    case Operand::REG:
        return;
    case Operand::NONE:
        if (padNone) Emit(0);
        return;
    case Operand::INLINE:
        Emit(op.value.Word());
        return;
    // The word is written even for a displacement of zero, so [r5] and [r5+0] encode alike.
    case Operand::DISP:
        Emit(static_cast<uint32_t>(op.value.i));
        return;
    case Operand::INDEX:
    case Operand::CODE_INDEX: {
        int64_t disp = op.value.i;
        if (op.kind == Operand::CODE_INDEX) {
            // Here() is the offset of the extension word about to be written, so adding 4 gives
            // the word after it.
            disp -= Here() + 4;  // relative to the word after the extension
        }
        // The word is still emitted after the message. In the first pass a later label counts as 0
        // and can miss the range, yet the size must stay the same.
        if (disp < -32768 || disp > 32767) {
            Error("indexed displacement out of 16 bits");
        }
        // Index register in the low half, displacement in the high half: index 3 with displacement
        // -4 gives 0xFFFC0003.
        Emit(static_cast<uint32_t>(op.index) | static_cast<uint32_t>(disp & 0xFFFF) << 16);
        return;
    }
    case Operand::CODE_DISP:
        // Relative to the word after this one: a target at 0x20 named from a word at 0x10 gives
        // 0x20 - 0x14 = 12.
        Emit(static_cast<uint32_t>(op.value.i - (Here() + 4)));
        return;
    }
}

// Encodes one instruction by walking the layout string of its table entry. Each letter takes its
// operands and either sets bits in the first word or appends words, so the order of letters is the
// order of words in the code.
void Assembler::Instruction(const Statement& st, const OpInfo& info)
{
    std::vector<std::string> args;
    if (!SplitArgs(st.rest, args)) return;
    const std::string layout = info.layout;
    // Counts the operands the layout needs: '2' takes two, while 'z' and 'u' write fixed words and
    // take none. The match with args.size() is what makes the later args[arg++] stay in range.
    size_t want = 0;
    for (char c : layout) {
        if (c == '2') want += 2;
        else if (c != 'z' && c != 'u') want += 1;
    }
    if (args.size() != want) {
        Error(std::string(info.name) + " takes " + std::to_string(want) + " operand(s), got " +
              std::to_string(args.size()));
        return;
    }
    // Remembered as an index, because appending words can move the vector's storage. Group and sub
    // fill the low two bytes; operands later OR their bits into the upper two.
    const size_t at = mCode.size();
    Emit(info.group | static_cast<uint32_t>(info.sub) << 8);
    size_t arg = 0;
    // Reads an integer that must fit a narrow field; floats are refused. The bounds are inclusive.
    auto number = [&](const std::string& text, int64_t lo, int64_t hi, int64_t& out) -> bool {
        Value v;
        if (!ParseExpr(text, v)) return false;
        if (v.isFloat || v.i < lo || v.i > hi) {
            Error("value " + text + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
            return false;
        }
        out = v.i;
        return true;
    };
    for (char c : layout) {
        switch (c) {
        // A single operand has its code in the top byte, and its word, if any, follows.
        case '1': {
            Operand a;
            if (!ParseOperand(args[arg++], a)) return;
            mCode[at] |= static_cast<uint32_t>(Code(a)) << 24;
            EmitOperandWord(a, false);
            break;
        }
        // The first operand's code goes into bits 16 to 23. If it is a register, the second code
        // fits into the top byte. Otherwise the first operand's word comes next, zero for '/',
        // then a word with the second code in its low byte. The second operand's own word comes
        // last in both cases.
        case '2': {
            Operand a;
            Operand b;
            if (!ParseOperand(args[arg++], a) || !ParseOperand(args[arg++], b)) return;
            mCode[at] |= static_cast<uint32_t>(Code(a)) << 16;
            if (a.kind == Operand::REG) {
                mCode[at] |= static_cast<uint32_t>(Code(b)) << 24;
            } else {
                EmitOperandWord(a, true);
                Emit(Code(b));
            }
            EmitOperandWord(b, false);
            break;
        }
        // An operand with a code word of its own: the code sits in the top byte of that new word.
        case 'o': {
            Operand o;
            if (!ParseOperand(args[arg++], o)) return;
            Emit(static_cast<uint32_t>(Code(o)) << 24);
            EmitOperandWord(o, false);
            break;
        }
        // The range covers signed and unsigned 16-bit spellings, so -1 and 65535 give the same
        // bits.
        case 'K': {
            int64_t v;
            if (!number(args[arg++], -32768, 65535, v)) return;
            mCode[at] |= static_cast<uint32_t>(v & 0xFFFF) << 16;
            break;
        }
        case 'k': {
            int64_t v;
            if (!number(args[arg++], -128, 255, v)) return;
            mCode[at] |= static_cast<uint32_t>(v & 0xFF) << 16;
            break;
        }
        // Same range as 'k', but the byte lands in the top byte of the first word.
        case 'b': {
            int64_t v;
            if (!number(args[arg++], -128, 255, v)) return;
            mCode[at] |= static_cast<uint32_t>(v & 0xFF) << 24;
            break;
        }
        case 'W': {
            Value v;
            if (!ParseExpr(args[arg++], v)) return;
            Emit(v.Word());
            break;
        }
        // Forces a float, so an operand written as 2 is emitted as the bits of 2.0, while 'W'
        // would emit the integer 2.
        case 'F': {
            Value v;
            if (!ParseExpr(args[arg++], v)) return;
            v.f = v.AsDouble();
            v.isFloat = true;
            Emit(v.Word());
            break;
        }
        case 'T': {
            std::string t;
            if (!ParseText(args[arg++], t)) return;
            EmitText(t);
            break;
        }
        case 'S':
        case 'P': {
            // A plain table of three items gets the length word 3; a table of two pairs holds four
            // words and gets 5.
            std::vector<uint32_t> words;
            if (!ParseTable(args[arg++], c == 'P', words)) return;
            // A pair table's length counts its own word too: a table call returns to the
            // word that lies length words after the length word, the one after the table.
            Emit(static_cast<uint32_t>(words.size() + (c == 'P' ? 1 : 0)));
            for (uint32_t w : words) Emit(w);
            break;
        }
        case 'z':
            Emit(0);
            break;
        case 'u':
            Emit(1);
            break;
        default:
            Error(std::string("bad layout in the table for ") + info.name);
            return;
        }
    }
}

// cmd group, sub [, byte16 [, byte24]]: a bare instruction word.
void Assembler::RawCommand(const Statement& st)
{
    std::vector<std::string> args;
    if (!SplitArgs(st.rest, args)) return;
    if (args.size() < 2 || args.size() > 4) {
        Error("cmd takes group, sub [, byte16 [, byte24]]");
        return;
    }
    uint32_t w = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        Value v;
        if (!ParseExpr(args[i], v)) return;
        if (v.isFloat || v.i < -128 || v.i > 255) {
            Error("cmd byte out of range: " + args[i]);
            return;
        }
        // The first value goes into the lowest byte: cmd 1, 2, 3 gives 0x00030201, and bytes not
        // given stay zero.
        w |= static_cast<uint32_t>(v.i & 0xFF) << (8 * i);
    }
    Emit(w);
}

void Assembler::Directive(const Statement& st)
{
    std::vector<std::string> args;
    // Handled before the split at commas, because the whole rest of the line is one quoted text.
    if (st.head == ".text") {
        std::string t;
        if (ParseText(st.rest, t)) EmitText(t);
        return;
    }
    if (!SplitArgs(st.rest, args)) return;
    if (st.head == ".header") {
        if (args.size() < 3 || args.size() > 4) {
            Error(".header takes threads, work words, stack words [, spare]");
            return;
        }
        // Upper limits of the four header words in order; the first word also has to be at least
        // 1.
        const int64_t limits[4] = {65534, 65535, 65535, 0xFFFFFFFFll};
        // Runs over all four words even when the spare is left out, so the header always takes 16
        // bytes; a missing spare is written as 0.
        for (size_t i = 0; i < 4; ++i) {
            Value v;
            if (i < args.size()) {
                if (!ParseExpr(args[i], v)) return;
                if (v.isFloat || v.i < (i == 0 ? 1 : 0) || v.i > limits[i]) {
                    Error(".header value out of range: " + args[i]);
                    return;
                }
            }
            Emit(v.Word());
        }
    } else if (st.head == ".word" || st.head == ".float") {
        if (args.empty()) {
            Error(st.head + " needs values");
        }
        for (const std::string& a : args) {
            Value v;
            if (!ParseExpr(a, v)) return;
            // .float turns integers into floats, whereas .word keeps the type as written: .word 1
            // gives 0x00000001 and .float 1 gives 0x3F800000.
            if (st.head == ".float") {
                v.f = v.AsDouble();
                v.isFloat = true;
            }
            Emit(v.Word());
        }
    } else if (st.head == ".space") {
        Value v;
        // At most 1048576 words can be reserved by one .space.
        if (args.size() != 1 || !ParseExpr(args[0], v) || v.isFloat || v.i < 0 || v.i > 1 << 20) {
            Error(".space takes a word count");
            return;
        }
        for (int64_t i = 0; i < v.i; ++i) Emit(0);
    } else if (st.head == ".equ") {
        if (args.size() != 2 || !IsIdentStart(args[0][0])) {
            Error(".equ takes a name and a value");
            return;
        }
        Value v;
        if (!ParseExpr(args[1], v)) return;
        // A repeated .equ replaces the value for the statements after it and emits no words.
        mEquates[args[0]] = v;
    } else {
        Error("unknown directive " + st.head);
    }
}

// Picks the handler by the first word of the statement. A leading dot always means a directive, so
// a mnemonic in the tables cannot start with one.
void Assembler::Statement1(const Statement& st)
{
    if (st.head[0] == '.') {
        Directive(st);
        return;
    }
    if (st.head == "cmd") {
        RawCommand(st);
        return;
    }
    // The list of tables ends with a null pointer and each table with an entry without a name; the
    // first match wins.
    for (const OpInfo* const* table = OpTables(); *table; ++table) {
        for (const OpInfo* op = *table; op->name; ++op) {
            if (st.head == op->name) {
                Instruction(st, *op);
                return;
            }
        }
    }
    Error("unknown mnemonic '" + st.head + "'");
}

// Cuts the source into lines, runs both passes and packs the words into bytes. Code is filled only
// when no error was recorded, while the labels are returned either way.
Result Assembler::Run(const std::string& source)
{
    // Cut the source into statements once; labels are taken off each line's front.
    struct Line {
        int number;
        std::vector<std::string> labels;
        Statement st;
        bool hasStatement = false;
    };
    std::vector<Line> lines;
    size_t pos = 0;
    int number = 0;
    // The <= lets an empty source pass through once as a single empty line; the break at the end
    // of the body stops the loop.
    while (pos <= source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string::npos) end = source.size();
        std::string raw = source.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        // Strip comments outside texts.
        bool quoted = false;
        for (size_t i = 0; i < raw.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(raw[i]);
            if (quoted) {
                // Steps over the byte after a lead byte or a backslash, so a quote behind a
                // backslash does not close the text and a later ; stays part of it.
                if (IsCp932Lead(c)) ++i;
                else if (c == '\\') ++i;
                else if (c == '"') quoted = false;
                continue;
            }
            if (c == '"') quoted = true;
            else if (c == ';' || (c == '/' && i + 1 < raw.size() && raw[i + 1] == '/')) {
                // A comment needs two slashes, because a single one is the empty operand.
                raw.resize(i);
                break;
            }
        }
        Line line;
        line.number = number;
        std::string text = Trim(raw);
        // Takes off any number of labels, so "a: b: .word 1" gives two names for one place. The
        // colon must follow the name directly.
        for (;;) {
            size_t i = 0;
            if (text.empty() || !IsIdentStart(text[0])) break;
            while (i < text.size() && IsIdentChar(text[i])) ++i;
            if (i < text.size() && text[i] == ':') {
                line.labels.push_back(text.substr(0, i));
                text = Trim(text.substr(i + 1));
                continue;
            }
            break;
        }
        if (!text.empty()) {
            size_t i = 0;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            line.st = {number, text.substr(0, i), Trim(text.substr(i))};
            line.hasStatement = true;
        }
        lines.push_back(line);
        if (end == source.size()) break;
    }

    // Both passes run the same handlers. The offsets stored by the first hold for the second only
    // if each statement emits the same number of words both times.
    for (mPass = 1; mPass <= 2; ++mPass) {
        mCode.clear();
        mEquates.clear();
        for (const Line& line : lines) {
            mLine = line.number;
            for (const std::string& name : line.labels) {
                if (mPass == 1) {
                    // Register names are refused because ParseExpr finds registers before labels,
                    // and such a label could not be reached. On a duplicate the first definition
                    // stays.
                    if (mLabels.count(name) || RegisterOf(name) >= 0) {
                        mFatalFirstPass = true;
                        Error("label '" + name + "' defined twice or named like a register");
                        mFatalFirstPass = false;
                        continue;
                    }
                    mLabels[name] = Here();
                    mLabelOrder.push_back(name);
                }
            }
            if (line.hasStatement) {
                Statement1(line.st);
            }
        }
    }
    mResult.ok = mResult.errors.empty();
    if (mResult.ok) {
        mResult.code.resize(mCode.size() * 4);
        for (size_t i = 0; i < mCode.size(); ++i) {
            for (int b = 0; b < 4; ++b) {
                // Writes the lowest byte first on every host: 0x00030201 becomes 01 02 03 00.
                mResult.code[i * 4 + b] = static_cast<uint8_t>(mCode[i] >> (8 * b));
            }
        }
    }
    for (const std::string& name : mLabelOrder) {
        mResult.labels.push_back({name, mLabels[name]});
    }
    return mResult;
}

}  // namespace

// Byte offset of a label, or UINT32_MAX when there is none of that name; callers have to test for
// that value before using it.
uint32_t Result::LabelOffset(const std::string& name) const
{
    for (const Label& l : labels) {
        if (l.name == name) return l.offset;
    }
    return UINT32_MAX;
}

// One line per diagnostic, in the order they were recorded; empty when there were no errors.
std::string Result::ErrorText() const
{
    std::string out;
    for (const Diagnostic& d : errors) {
        out += "line " + std::to_string(d.line) + ": " + d.message + "\n";
    }
    return out;
}

namespace {

// Replaces each `.include "name"` line by the named text, recursively (at most 8 deep).
// False with a diagnostic when a name cannot be read.
bool ExpandIncludes(const std::string& source, const IncludeReader& reader, int depth, std::string& out,
                    Diagnostic& error)
{
    size_t pos = 0;
    int number = 0;
    while (pos <= source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string::npos) end = source.size();
        const std::string raw = source.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        const std::string text = Trim(raw);
        // The character after the word is checked, so a longer name such as .includes is left
        // alone. The directive must come first on its line; behind a label it is not expanded.
        if (text.compare(0, 8, ".include") == 0 && (text.size() == 8 || std::isspace(static_cast<unsigned char>(text[8])))) {
            const size_t open = text.find('"');
            const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
            std::string body;
            if (close == std::string::npos) {
                error = {number, "bad .include"};
                return false;
            }
            const std::string name = text.substr(open + 1, close - open - 1);
            // The depth is tested before the reader is called, so a text that includes itself ends
            // with an error and not in endless recursion.
            if (depth >= 8 || !reader || !reader(name, body)) {
                error = {number, depth >= 8 ? "includes nested too deep" : "cannot include '" + name + "'"};
                return false;
            }
            Diagnostic inner;
            if (!ExpandIncludes(body, reader, depth + 1, out, inner)) {
                // Each level puts its name and line in front, so an error two levels down reads
                // like "a.inc:3: b.inc:7: bad .include", with the line of the outermost directive
                // in the diagnostic itself.
                error = {number, name + ":" + std::to_string(inner.line) + ": " + inner.message};
                return false;
            }
            // Ends the last line of the included text, which may come without a line end, so the
            // next source line cannot be joined to it.
            out += "\n";
            continue;
        }
        out += raw;
        if (end < source.size()) out += "\n";
    }
    return true;
}

}  // namespace

Result Assemble(const std::string& source)
{
    Assembler assembler;
    return assembler.Run(source);
}

// Expands the includes first and assembles the joined text. Line numbers in assembly errors
// therefore count lines of the expanded text. When an include fails, the result holds that one
// error and nothing is assembled.
Result Assemble(const std::string& source, const IncludeReader& reader)
{
    std::string expanded;
    Diagnostic error;
    if (!ExpandIncludes(source, reader, 0, expanded, error)) {
        Result result;
        result.errors.push_back(error);
        return result;
    }
    Assembler assembler;
    return assembler.Run(expanded);
}

// Inverts each byte, so 0x0F becomes 0xF0; applying it twice gives the input back.
std::vector<uint8_t> Complement(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[i] = static_cast<uint8_t>(~bytes[i]);
    }
    return out;
}

}  // namespace qzsasm

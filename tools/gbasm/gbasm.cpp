// The assembler runs the whole source twice through the same statement code.
// The first pass only moves the address and records every label; the second
// knows them all and writes bytes. Each statement's size follows from its
// text alone (no operand value ever picks a shorter encoding), so both passes
// agree on every address. Included files are read once and kept, so both
// passes see the same text.
//
// An operand is classified first (register, register pair, one of the fixed
// indirect forms, (expression), or expression); each mnemonic then checks the
// kinds it accepts and emits the encoding. Expressions are evaluated in 64-bit
// arithmetic that wraps instead of overflowing; a value that does not fit its
// field is an error, never silently cut.
#include "tools/gbasm/gbasm.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace gb {

namespace {

constexpr std::int64_t RomBankBytes = 0x4000;
constexpr std::int64_t RomImageUnit = 0x8000;  // images come in whole 32 KB
constexpr std::int64_t BankWindow = 0x4000;    // where banks other than 0 are seen
constexpr int MaxBank = 511;                   // 8 MB, the largest ROM size code
constexpr int MaxRomSizeCode = 8;
// Ends the recursion when a file includes itself.
constexpr int MaxIncludeDepth = 16;
constexpr int MaxExpressionDepth = 64;
// Keeping literals within 32 bits also means that adding one more digit in parse_number cannot
// overflow 64 bits.
constexpr std::int64_t MaxNumber = 0xFFFFFFFF;

constexpr std::size_t HeaderTitle = 0x134;
constexpr std::size_t HeaderComplement = 0x14D;
constexpr std::size_t HeaderChecksum = 0x14E;
constexpr std::size_t HeaderEnd = 0x150;
constexpr std::size_t HeaderRomSize = 0x148;

constexpr int RegA = 7;
constexpr int RegIndHL = 6;  // (hl) in the 3-bit register fields
constexpr int PairHL = 2;
constexpr int PairSP = 3;
// Follows the four pairs of the opcodes' rr field. It has no code there: push and pop turn it into
// 3, and is_rr leaves it out.
constexpr int PairAF = 4;

constexpr std::uint8_t PrefixCB = 0xCB;
constexpr std::uint8_t PrefixED = 0xED;

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
// The dot is allowed inside a name so that an expression can name another label's local, as in
// main.loop.
bool is_ident_char(char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9') || c == '.';
}
// A newline is not listed because process_file has already split the text there. The carriage
// return is, so files with CRLF line ends lose it when lines are trimmed.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that passed is_hex_digit; anything else yields a meaningless number.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string without_spaces(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!is_space(c)) out.push_back(c);
  return out;
}

// Pads to four digits, so 0x150 prints as $0150. A negative value prints as its 64-bit two's
// complement.
std::string hex(std::int64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "$%04llX", static_cast<unsigned long long>(v));
  return buffer;
}

// Skips a quoted string or character literal starting at s[i]; returns the
// index just past it, or s.size() + 1 when it is not closed.
std::size_t skip_quoted(std::string_view s, std::size_t i) {
  const char quote = s[i];
  for (++i; i < s.size(); ++i) {
    // Steps over the escaped character too, so an escaped quote does not end the literal.
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      return i + 1;
    }
  }
  // One more than the size ends a caller's scanning loop and still differs from the size itself,
  // which data_bytes relies on to tell a closed string from an open one.
  return s.size() + 1;
}

// A semicolon inside quotes is text, as in db ";". When a quote is left open the whole line is
// kept, and the statement code meets the unfinished literal.
std::string_view strip_comment(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '"' || line[i] == '\'') {
      i = skip_quoted(line, i);
    } else if (line[i] == ';') {
      return line.substr(0, i);
    } else {
      ++i;
    }
  }
  return line;
}

// Index of the parenthesis closing the one at s[0], or npos.
std::size_t matching_paren(std::string_view s) {
  // Tells a wholly parenthesised operand from one that merely starts with a parenthesis: in
  // "(1+2)*3" the match is at 4, not at the last index 6, so classify treats it as a plain value.
  int level = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '"' || s[i] == '\'') {
      i = skip_quoted(s, i);
      continue;
    }
    if (s[i] == '(') ++level;
    if (s[i] == ')' && --level == 0) return i;
    ++i;
  }
  return std::string_view::npos;
}

// One escape sequence after a backslash; false for an unknown one.
bool unescape(char c, char& out) {
  // Handles one character only, so \012 is a zero byte followed by the digits 1 and 2. On failure
  // out is left untouched.
  switch (c) {
    case 'n':
      out = '\n';
      return true;
    case 't':
      out = '\t';
      return true;
    case 'r':
      out = '\r';
      return true;
    case '0':
      out = '\0';
      return true;
    case '\\':
    case '\'':
    case '"':
      out = c;
      return true;
    default:
      return false;
  }
}

enum class Kind {
  Reg8,      // b c d e h l (hl) a, by their 3-bit codes
  Pair,      // bc de hl sp af
  IndBC,     // (bc)
  IndDE,     // (de)
  HLInc,     // (hl+) (hli)
  HLDec,     // (hl-) (hld)
  IndC,      // (c) ($ff00+c)
  IndSP,     // (sp)
  RegI,      // i
  RegR,      // r
  SPOffset,  // sp+e sp-e; text is the signed offset
  Indirect,  // (expression)
  Value,     // expression
};

// reg means something only for Reg8 (the 3-bit code) and Pair (the place in the list of pairs).
// text is a view into the source line: the part inside the parentheses for Indirect, the signed
// offset for SPOffset, otherwise the whole operand.
struct Operand {
  Kind kind = Kind::Value;
  int reg = 0;
  std::string_view text;
  std::string lower;  // the whole operand in lower case
};

// Never fails: what matches no known form becomes a Value, and a mistake in it shows up when it is
// evaluated. The fixed forms must be tried before the general parenthesised one, or (hl) and (bc)
// would be read as addresses.
Operand classify(std::string_view raw) {
  Operand op;
  op.text = trim(raw);
  op.lower = to_lower(op.text);
  // Spaces count inside the fixed parenthesised forms and around sp's sign
  // only: "b c" must stay two words, "( hl )" is (hl).
  const std::string compact = to_lower(without_spaces(op.text));
  // The position in the list is the register's code in the opcodes, so the order must not change.
  static constexpr std::string_view reg8[] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
  for (int i = 0; i < 8; ++i)
    if ((i == RegIndHL ? compact : op.lower) == reg8[i]) {
      op.kind = Kind::Reg8;
      op.reg = i;
      return op;
    }
  // The first four positions are the codes of the rr field.
  static constexpr std::string_view pairs[] = {"bc", "de", "hl", "sp", "af"};
  for (int i = 0; i < 5; ++i)
    if (op.lower == pairs[i]) {
      op.kind = Kind::Pair;
      op.reg = i;
      return op;
    }
  struct Fixed {
    std::string_view name;
    Kind kind;
  };
  static constexpr Fixed fixed[] = {
      {"(bc)", Kind::IndBC},  {"(de)", Kind::IndDE},     {"(hl+)", Kind::HLInc},
      {"(hli)", Kind::HLInc}, {"(hl-)", Kind::HLDec},    {"(hld)", Kind::HLDec},
      {"(c)", Kind::IndC},    {"($ff00+c)", Kind::IndC}, {"(0xff00+c)", Kind::IndC},
      {"(sp)", Kind::IndSP},
  };
  for (const Fixed& f : fixed)
    if (compact == f.name) {
      op.kind = f.kind;
      return op;
    }
  // A symbol called i or r is hidden when it stands alone as an operand.
  if (op.lower == "i" || op.lower == "r") {
    op.kind = op.lower == "i" ? Kind::RegI : Kind::RegR;
    return op;
  }
  // The sign stays with the offset: "sp - 2" leaves "- 2", which parse_unary reads as -2.
  // Something must follow the sign, so "sp+" alone does not match.
  if (compact.size() > 3 && op.lower.compare(0, 2, "sp") == 0 &&
      (compact[2] == '+' || compact[2] == '-')) {
    op.kind = Kind::SPOffset;
    op.text = trim(op.text.substr(2));
    return op;
  }
  // Reached only after the fixed forms have failed, so what is inside is an expression giving an
  // address.
  if (!op.text.empty() && op.text.front() == '(' && matching_paren(op.text) == op.text.size() - 1) {
    op.kind = Kind::Indirect;
    op.text = op.text.substr(1, op.text.size() - 2);
    return op;
  }
  return op;
}

// Splits the operand field at the commas outside parentheses and quotes.
std::vector<std::string_view> split_operands(std::string_view s) {
  std::vector<std::string_view> parts;
  // An empty field gives no parts at all, while "a," gives a second, empty part that the callers
  // report as a missing operand.
  if (trim(s).empty()) return parts;
  int level = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      i = skip_quoted(s, i);
      continue;
    }
    if (c == '(') ++level;
    if (c == ')') --level;
    if (c == ',' && level == 0) {
      parts.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  parts.push_back(trim(s.substr(start)));
  return parts;
}

// An entry lives through both passes. known is false when the value rested on a symbol not yet
// defined, and pass lets define tell a second definition from the second pass meeting the same
// one.
struct Symbol {
  std::int64_t value = 0;
  bool known = false;
  int pass = 0;  // the pass that last defined it
};

struct Value {
  std::int64_t v = 0;
  bool known = true;
};

// One open conditional. One opened inside skipped text has parent_active false, which keeps both
// of its branches off whatever its condition says.
struct IfState {
  bool parent_active;
  bool condition;
  bool in_else;
};

// Holds the state of one assembly. Run resets the address, bank and label scope for each pass; the
// symbols, the files read and the highest offset carry over from the first pass to the second.
// Bytes reach the image through emit, which ties addresses to image offsets. Methods return false
// after fail has recorded the error, and callers must pass that straight up.
class Assembler {
 public:
  Assembler(const AsmFileReader& reader, bool flat, std::int64_t origin)
      : reader_(reader), flat_(flat), origin_(origin) {}

  AsmResult Run(std::string_view prologue, std::string_view prologue_name, std::string_view source,
                std::string_view file_name);

 private:
  // Keeps the first error only. It takes the file and line at the moment of failure, before
  // process_file goes back to the outer file. It returns false so that callers can return its
  // result directly.
  bool fail(const std::string& message) {
    if (error_.empty()) error_ = std::string(file_) + ":" + std::to_string(line_) + ": " + message;
    return false;
  }

  bool process_file(std::string_view text, std::string_view name, int depth);
  bool statement(std::string_view text, int depth);
  bool conditional(const std::string& word, std::string_view rest, bool& handled);
  // The branch is live when condition and in_else differ: a true condition before else, or a false
  // one after it.
  bool active() const {
    return if_stack_.empty() || (if_stack_.back().parent_active &&
                                 (if_stack_.back().condition != if_stack_.back().in_else));
  }
  bool define(const std::string& name, Value value);
  // A leading dot ties a name to the latest global label: .loop after main is stored as main.loop.
  // The name must not be empty.
  std::string full_name(std::string_view name) const {
    return name.front() == '.' ? global_ + std::string(name) : std::string(name);
  }

  // Expressions.
  bool eval(std::string_view text, Value& out);
  bool eval_known(std::string_view text, const char* what, std::int64_t& out);
  bool parse_level(int level, Value& out);
  bool parse_unary(Value& out);
  bool parse_primary(Value& out);
  bool parse_number(Value& out);
  bool parse_char(Value& out);
  void skip_spaces() {
    while (pos_ < expr_.size() && is_space(expr_[pos_])) ++pos_;
  }

  // Output.
  bool emit(std::uint8_t byte);
  bool emit8(std::string_view text);
  bool emit16(std::string_view text);
  bool emit_bytes(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes)
      if (!emit(b)) return false;
    return true;
  }
  bool emit_relative(std::string_view text);

  // Directives and instructions.
  bool directive(const std::string& word, std::string_view rest, int depth, bool& handled);
  bool data_bytes(std::string_view rest);
  bool include_file(std::string_view rest, int depth);
  bool include_binary(std::string_view rest);
  bool fetch_file(std::string_view rest, std::string& path, std::string_view& remainder,
                  const std::string** contents);
  bool instruction(const std::string& mnemonic, std::string_view original,
                   const std::vector<Operand>& ops);
  bool load(const std::vector<Operand>& ops);
  bool alu(int op, const std::vector<Operand>& ops, const std::string& mnemonic);
  bool bad_operands(const std::string& mnemonic) {
    return fail("invalid operands for '" + mnemonic + "'");
  }

  // Only a reference, so the reader must outlive the assembler. It may be empty, in which case
  // file directives fail.
  const AsmFileReader& reader_;
  const bool flat_;
  const std::int64_t origin_;

  int pass_ = 1;
  // An address as the processor sees it, not a place in the image; emit converts it using the
  // bank.
  std::int64_t pc_ = 0;
  // Set once a statement, so $ stays the same while the statement's bytes move pc_ on. Both words
  // of "dw $, $" are equal.
  std::int64_t statement_pc_ = 0;  // the value of $
  int bank_ = 0;
  std::int64_t highest_ = 0;  // one past the highest image offset assembled
  std::vector<std::uint8_t> image_;
  // Grows together with image_ and marks the bytes really assembled, which a zero in the image
  // could not tell from a gap.
  std::vector<bool> written_;
  std::map<std::string, Symbol, std::less<>> symbols_;
  // Keeps the contents by path. Views into these strings are in use while an included file is
  // being processed, so entries must not be removed or changed.
  std::map<std::string, std::string, std::less<>> files_;
  std::string global_;
  std::vector<IfState> if_stack_;
  std::string error_;
  std::string_view file_;
  int line_ = 0;

  // The expression being read and the place in it. There is one set for the whole object, so one
  // expression has to be finished before eval is called for another.
  std::string_view expr_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

AsmResult Assembler::Run(std::string_view prologue, std::string_view prologue_name,
                         std::string_view source, std::string_view file_name) {
  AsmResult result;
  for (pass_ = 1; pass_ <= 2; ++pass_) {
    // A flat image starts at its origin, a cartridge at address 0 of bank 0.
    pc_ = flat_ ? origin_ : 0;
    bank_ = 0;
    global_.clear();
    // The prologue is handled as a file of its own in front of the source in both passes, so its
    // labels and its last address carry on into the source while errors name the right text.
    if ((!prologue.empty() && !process_file(prologue, prologue_name, 0)) ||
        !process_file(source, file_name, 0)) {
      result.Error = error_;
      return result;
    }
  }
  std::int64_t size = highest_;
  if (!flat_) {
    // Rounds up to whole units, at least one: 0x8001 bytes become 0x10000, and an empty source
    // still gives 0x8000.
    size = std::max<std::int64_t>(RomImageUnit,
                                  (size + RomImageUnit - 1) / RomImageUnit * RomImageUnit);
    // The size test comes first because written_ reaches no further than the assembled bytes. A
    // size code that was never written is not taken as 0.
    if (highest_ > static_cast<std::int64_t>(HeaderRomSize) && written_[HeaderRomSize]) {
      const int code = image_[HeaderRomSize];
      if (code <= MaxRomSizeCode) {
        // Each step of the code doubles the size: code 0 is 32 KB and code 2 is 128 KB. A larger
        // declaration enlarges the image, a smaller one is an error, and codes above 8 leave the
        // rounded size alone.
        const std::int64_t declared = RomImageUnit << code;
        if (declared < size) {
          result.Error = std::string(file_name) + ": the ROM size code at $148 declares " +
                         std::to_string(declared / 1024) + " KB, but the code reaches " +
                         std::to_string(size / 1024) + " KB";
          return result;
        }
        size = declared;
      }
    }
  }
  // Fills up with zeros to the final size. A flat image gets no rounding and ends at its highest
  // byte.
  image_.resize(static_cast<std::size_t>(size));
  result.Image = std::move(image_);
  result.Ok = true;
  return result;
}

bool Assembler::process_file(std::string_view text, std::string_view name, int depth) {
  // Saved so that, once an include returns, later errors name the including file and line again.
  const std::string_view outer_file = file_;
  const int outer_line = line_;
  const std::size_t outer_ifs = if_stack_.size();
  file_ = name;
  line_ = 0;
  bool ok = true;
  // Going on while start equals the size handles a last line without a newline. A text that does
  // end in one yields a further empty line, which statement ignores.
  for (std::size_t start = 0; ok && start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++line_;
    ok = statement(trim(strip_comment(text.substr(start, end - start))), depth);
    start = end + 1;
  }
  // A file must leave the conditionals at the depth it found them, so an if cannot begin in one
  // file and end in another. The test runs before file_ is restored, so the error names the file
  // at fault.
  if (ok && if_stack_.size() != outer_ifs) ok = fail("'if' without 'endif'");
  file_ = outer_file;
  line_ = outer_line;
  return ok;
}

bool Assembler::conditional(const std::string& word, std::string_view rest, bool& handled) {
  handled = true;
  if (word == "if") {
    // The condition in skipped text is not evaluated and may name unknown symbols. An entry is
    // still pushed so that its endif closes the right block.
    if (!active()) {
      if_stack_.push_back({false, false, false});
      return true;
    }
    std::int64_t v = 0;
    // The value must be known in the first pass already; otherwise the two passes could take
    // different branches and disagree about addresses.
    if (!eval_known(rest, "if", v)) return false;
    if_stack_.push_back({true, v != 0, false});
    return true;
  }
  if (word == "else") {
    // A second else for the same if finds in_else set and is refused too.
    if (if_stack_.empty() || if_stack_.back().in_else) return fail("'else' without 'if'");
    if_stack_.back().in_else = true;
    return true;
  }
  if (word == "endif" || word == "endc") {
    if (if_stack_.empty()) return fail("'" + word + "' without 'if'");
    if_stack_.pop_back();
    return true;
  }
  handled = false;
  return true;
}

bool Assembler::define(const std::string& name, Value value) {
  auto it = symbols_.find(name);
  // The same name twice within one pass is an error; meeting it again in the second pass is
  // expected.
  if (it != symbols_.end() && it->second.pass == pass_)
    return fail("'" + name + "' is defined twice");
  // A known value that moves between passes would mean that code already assembled used the wrong
  // one. A value unknown in the first pass may still become known here.
  if (it != symbols_.end() && pass_ == 2 && it->second.known && value.known &&
      it->second.value != value.v)
    return fail("the value of '" + name + "' changed between passes");
  symbols_[name] = Symbol{value.v, value.known, pass_};
  return true;
}

bool Assembler::statement(std::string_view text, int depth) {
  if (text.empty()) return true;
  statement_pc_ = pc_;
  // The expression parser uses a zero character to mean that no next character exists, so none may
  // come in with the source.
  for (char c : text)
    if (c == '\0') return fail("unexpected character in source");

  std::size_t n = 0;
  while (n < text.size() && !is_space(text[n])) ++n;
  const std::string first = to_lower(text.substr(0, n));
  const std::string_view after_first = trim(text.substr(n));
  // "IF equ $FF0F" defines a symbol; it does not open a conditional.
  const bool defines = (to_lower(after_first.substr(0, 3)) == "equ" &&
                        (after_first.size() == 3 || is_space(after_first[3]))) ||
                       (!after_first.empty() && after_first[0] == '=');
  bool handled = false;
  // Conditionals are looked at even in skipped text, since else and endif have to be found there.
  // Everything after the next test runs only in live text, so skipped labels are not defined.
  if (!defines && !conditional(first, after_first, handled)) return false;
  if (handled || !active()) return true;

  // name equ expr, name = expr, and labels.
  std::size_t id = 0;
  if (id < text.size() && (is_ident_start(text[id]) || text[id] == '.')) {
    while (id < text.size() && is_ident_char(text[id])) ++id;
  }
  if (id > 0) {
    const std::string_view name = text.substr(0, id);
    std::size_t after = id;
    // One or two colons may follow a label; both forms mean the same here.
    if (after < text.size() && text[after] == ':') ++after;
    if (after < text.size() && text[after] == ':') ++after;
    std::string_view rest = trim(text.substr(after));
    const bool is_equ =
        to_lower(rest.substr(0, 3)) == "equ" && (rest.size() == 3 || is_space(rest[3]));
    const bool is_set = !rest.empty() && rest[0] == '=' && (rest.size() < 2 || rest[1] != '=');
    if (name == ".") return fail("a local label needs a name");
    if (is_equ || is_set) {
      // A dot inside a name is kept for the joined form of local names, so a definition may not
      // contain one unless it is local itself.
      if (name.front() != '.' && name.find('.') != std::string_view::npos)
        return fail("bad symbol name '" + std::string(name) + "'");
      Value v;
      if (!eval(trim(rest.substr(is_equ ? 3 : 1)), v)) return false;
      // An equ leaves global_ alone, so local labels after it still belong to the label before it.
      // In the first pass the value may be stored as unknown.
      return define(full_name(name), v);
    }
    // Without a colon only a name starting with a dot counts as a label; any other first word must
    // be a directive or an instruction, such as nop.
    const bool local_without_colon = name.front() == '.' && after == id;
    if (after > id || local_without_colon) {
      if (name.front() != '.' && name.find('.') != std::string_view::npos)
        return fail("bad label name '" + std::string(name) + "'");
      if (name.front() == '.' && name.find('.', 1) != std::string_view::npos)
        return fail("bad label name '" + std::string(name) + "'");
      // The new scope is set before define is called, so the local names that follow attach to
      // this label.
      if (name.front() != '.') global_ = std::string(name);
      if (!define(full_name(name), Value{pc_, true})) return false;
      // What follows the label on the same line goes on as a statement, as in "start: nop".
      text = rest;
      if (text.empty()) return true;
    }
  }

  n = 0;
  while (n < text.size() && !is_space(text[n])) ++n;
  // Kept in the source's own spelling for the message about an unknown instruction.
  const std::string_view original = text.substr(0, n);
  const std::string word = to_lower(original);
  const std::string_view rest = trim(text.substr(n));
  if (!directive(word, rest, depth, handled)) return false;
  if (handled) return true;

  std::vector<Operand> ops;
  for (std::string_view part : split_operands(rest)) {
    if (part.empty()) return fail("missing operand");
    ops.push_back(classify(part));
  }
  return instruction(word, original, ops);
}

// ---- Expressions ----

bool Assembler::eval(std::string_view text, Value& out) {
  expr_ = text;
  pos_ = 0;
  depth_ = 0;
  if (trim(text).empty()) return fail("missing value");
  if (!parse_level(0, out)) return false;
  // Anything left over is an error: "1 2" stops after the 1 and reports the 2.
  skip_spaces();
  if (pos_ < expr_.size())
    return fail("unexpected '" + std::string(1, expr_[pos_]) + "' in expression");
  return true;
}

// For values that decide a size, an address or a branch. They must be known at this point in the
// first pass, as a guess there would move every later label.
bool Assembler::eval_known(std::string_view text, const char* what, std::int64_t& out) {
  Value v;
  if (!eval(text, v)) return false;
  if (!v.known) return fail(std::string("the value for '") + what + "' must be defined before it");
  out = v.v;
  return true;
}

// Each level handles operators of one strength, from | at 0 to * / % at 5, and takes its operands
// from the next level up. "1+2*3" reads 1 at level 4, gets 6 from level 5 and gives 7. The loop
// groups from the left, so 10-3-2 is 5.
bool Assembler::parse_level(int level, Value& out) {
  constexpr int UnaryLevel = 6;
  if (level == UnaryLevel) return parse_unary(out);
  if (!parse_level(level + 1, out)) return false;
  for (;;) {
    skip_spaces();
    if (pos_ >= expr_.size()) return true;
    const char c = expr_[pos_];
    const char next = pos_ + 1 < expr_.size() ? expr_[pos_ + 1] : '\0';
    int op_length = 1;
    bool match = false;
    switch (level) {
      case 0:
        match = c == '|';
        break;
      case 1:
        match = c == '^';
        break;
      case 2:
        match = c == '&';
        break;
      case 3:
        match = (c == '<' && next == '<') || (c == '>' && next == '>');
        op_length = 2;
        break;
      case 4:
        match = c == '+' || c == '-';
        break;
      case 5:
        match = c == '*' || c == '/' || c == '%';
        break;
    }
    if (!match) return true;
    pos_ += op_length;
    Value rhs;
    if (!parse_level(level + 1, rhs)) return false;
    // Sums are done on unsigned numbers, where overflow wraps; on signed ones it would be
    // undefined.
    const auto a = static_cast<std::uint64_t>(out.v);
    const auto b = static_cast<std::uint64_t>(rhs.v);
    const bool known = out.known && rhs.known;
    std::int64_t r = 0;
    switch (c) {
      case '|':
        r = static_cast<std::int64_t>(a | b);
        break;
      case '^':
        r = static_cast<std::int64_t>(a ^ b);
        break;
      case '&':
        r = static_cast<std::int64_t>(a & b);
        break;
      case '+':
        r = static_cast<std::int64_t>(a + b);
        break;
      case '-':
        r = static_cast<std::int64_t>(a - b);
        break;
      case '*':
        r = static_cast<std::int64_t>(a * b);
        break;
      case '<':
      case '>':
        // Complains only about a known count. The range is tested again below because an unknown
        // one may hold a number that must not reach the shift.
        if (known && (rhs.v < 0 || rhs.v > 63)) return fail("shift count out of range");
        if (rhs.v >= 0 && rhs.v <= 63)
          r = c == '<' ? static_cast<std::int64_t>(a << rhs.v) : out.v >> rhs.v;
        break;
      case '/':
      case '%':
        if (known && rhs.v == 0) return fail("division by zero");
        // Dividing the smallest 64-bit number by -1 overflows, so the quotient is a wrapping
        // negation and the remainder is 0. An unknown divisor of 0 matches neither branch and
        // leaves r at 0.
        if (rhs.v == -1) {
          r = c == '/' ? static_cast<std::int64_t>(0 - a) : 0;
        } else if (rhs.v != 0) {
          r = c == '/' ? out.v / rhs.v : out.v % rhs.v;
        }
        break;
    }
    out = Value{r, known};
  }
}

// Signs bind more tightly than the binary operators: ~0&$FF is (~0)&$FF, or 255.
bool Assembler::parse_unary(Value& out) {
  skip_spaces();
  if (pos_ < expr_.size() && (expr_[pos_] == '-' || expr_[pos_] == '~' || expr_[pos_] == '+')) {
    const char op = expr_[pos_++];
    // Signs and parentheses share one depth count, so a long run of either cannot exhaust the call
    // stack. The count is not put back after a failure, as eval clears it.
    if (++depth_ > MaxExpressionDepth) return fail("expression nested too deeply");
    if (!parse_unary(out)) return false;
    --depth_;
    const auto a = static_cast<std::uint64_t>(out.v);
    if (op == '-') out.v = static_cast<std::int64_t>(0 - a);
    if (op == '~') out.v = static_cast<std::int64_t>(~a);
    return true;
  }
  return parse_primary(out);
}

bool Assembler::parse_primary(Value& out) {
  skip_spaces();
  if (pos_ >= expr_.size()) return fail("missing value in expression");
  const char c = expr_[pos_];
  const char next = pos_ + 1 < expr_.size() ? expr_[pos_ + 1] : '\0';
  if (c == '(') {
    if (++depth_ > MaxExpressionDepth) return fail("expression nested too deeply");
    ++pos_;
    if (!parse_level(0, out)) return false;
    skip_spaces();
    if (pos_ >= expr_.size() || expr_[pos_] != ')') return fail("missing ')' in expression");
    ++pos_;
    --depth_;
    return true;
  }
  // A $ with no hex digit after it is the statement's own address, as in $+2; with one it begins a
  // number.
  if (c == '$' && !is_hex_digit(next)) {
    ++pos_;
    out = Value{statement_pc_, true};
    return true;
  }
  // A % arrives here only where a value is expected, since parse_level takes the one between two
  // values. So 5%%10 is 5 modulo binary 10 and gives 1.
  if ((c >= '0' && c <= '9') || c == '$' || (c == '%' && (next == '0' || next == '1')))
    return parse_number(out);
  if (c == '\'') return parse_char(out);
  if (is_ident_start(c) || c == '.') {
    const std::size_t start = pos_;
    while (pos_ < expr_.size() && is_ident_char(expr_[pos_])) ++pos_;
    const std::string_view name = expr_.substr(start, pos_ - start);
    const std::string lower = to_lower(name);
    skip_spaces();
    // high and low act as functions only before a parenthesis; elsewhere they are ordinary names.
    // high($C012) is $C0 and low($C012) is $12.
    if ((lower == "high" || lower == "low") && pos_ < expr_.size() && expr_[pos_] == '(') {
      if (!parse_primary(out)) return false;
      out.v = lower == "high" ? (out.v >> 8) & 0xFF : out.v & 0xFF;
      return true;
    }
    if (name == ".") return fail("a local label needs a name");
    const std::string full = full_name(name);
    auto it = symbols_.find(full);
    if (it == symbols_.end()) {
      // A name not met yet counts as a forward reference in the first pass and gives an unknown 0.
      // In the second pass all labels are in the table, so a missing one is a real error.
      if (pass_ == 2) return fail("undefined symbol '" + full + "'");
      out = Value{0, false};
      return true;
    }
    // After "a equ b" with b defined later, a is unknown in the first pass. The second pass
    // settles it at that equ, so a use of a above the equ is refused while one below it works.
    if (pass_ == 2 && !it->second.known)
      return fail("'" + full + "' depends on a symbol defined after its use");
    out = Value{it->second.value, it->second.known};
    return true;
  }
  return fail("unexpected '" + std::string(1, c) + "' in expression");
}

bool Assembler::parse_number(Value& out) {
  const std::size_t start = pos_;
  int base = 10;
  if (expr_[pos_] == '$') {
    base = 16;
    ++pos_;
  } else if (expr_[pos_] == '%') {
    base = 2;
    ++pos_;
  } else if (expr_[pos_] == '0' && pos_ + 1 < expr_.size() &&
             (expr_[pos_ + 1] == 'x' || expr_[pos_ + 1] == 'X')) {
    base = 16;
    pos_ += 2;
  } else if (expr_[pos_] == '0' && pos_ + 2 < expr_.size() &&
             (expr_[pos_ + 1] == 'b' || expr_[pos_ + 1] == 'B') &&
             (expr_[pos_ + 2] == '0' || expr_[pos_ + 2] == '1')) {
    base = 2;
    pos_ += 2;
  }
  const std::size_t digits = pos_;
  std::int64_t v = 0;
  // Takes every letter and digit that follows, so "12ab" is one bad number, not 12 with something
  // after it.
  while (pos_ < expr_.size() && (is_ident_char(expr_[pos_]) && expr_[pos_] != '.')) {
    const char d = expr_[pos_];
    // 99 is above every base, so letters past f and the underscore fail the same test as a digit
    // too large for the base.
    const int digit = is_hex_digit(d) ? hex_value(d) : 99;
    if (digit >= base)
      return fail("bad number '" + std::string(expr_.substr(start, pos_ + 1 - start)) + "'");
    v = v * base + digit;
    if (v > MaxNumber) return fail("number too large");
    ++pos_;
  }
  // A prefix with no digits, such as 0x alone, ends up here.
  if (pos_ == digits)
    return fail("bad number '" + std::string(expr_.substr(start, pos_ - start)) + "'");
  out = Value{v, true};
  return true;
}

bool Assembler::parse_char(Value& out) {
  // expr_[pos_] is the opening quote.
  std::size_t p = pos_ + 1;
  if (p >= expr_.size()) return fail("unterminated character");
  char c = expr_[p++];
  if (c == '\\') {
    if (p >= expr_.size() || !unescape(expr_[p], c)) return fail("bad escape in character");
    ++p;
  }
  if (p >= expr_.size() || expr_[p] != '\'') return fail("unterminated character");
  pos_ = p + 1;
  // Goes through an unsigned byte so that characters above 127 do not turn negative.
  out = Value{static_cast<std::uint8_t>(c), true};
  return true;
}

// ---- Output ----

bool Assembler::emit(std::uint8_t byte) {
  std::int64_t offset = 0;
  if (flat_) {
    // Turns the address into an image offset and refuses addresses outside the current area, in
    // both passes. In bank 3 address $4010 becomes 3 * $4000 + $10 = $C010.
    if (pc_ < origin_) return fail("address " + hex(pc_) + " is below the origin " + hex(origin_));
    if (pc_ > 0xFFFF) return fail("address beyond $FFFF");
    offset = pc_ - origin_;
  } else if (bank_ == 0) {
    // Bank 0 may run through all 32 KB, so its addresses from $4000 share image offsets with bank
    // 1. The written_ test below catches a clash.
    if (pc_ < 0 || pc_ >= 2 * RomBankBytes)
      return fail("address " + hex(pc_) + " is outside the cartridge ROM (use bank)");
    offset = pc_;
  } else {
    if (pc_ < BankWindow || pc_ >= BankWindow + RomBankBytes)
      return fail("address " + hex(pc_) + " is outside bank " + std::to_string(bank_) +
                  " ($4000-$7FFF)");
    offset = bank_ * RomBankBytes + (pc_ - BankWindow);
  }
  // The first pass does everything except store the byte, which keeps pc_ and highest_ alike in
  // both.
  if (pass_ == 2) {
    const auto at = static_cast<std::size_t>(offset);
    // Bytes skipped by an org or a bank change start as zero and unwritten, so later code can
    // still fill them.
    if (at >= image_.size()) {
      image_.resize(at + 1);
      written_.resize(at + 1);
    }
    if (written_[at])
      return fail("address " + hex(pc_) + (bank_ ? " of bank " + std::to_string(bank_) : "") +
                  " is assembled twice");
    image_[at] = byte;
    written_[at] = true;
  }
  highest_ = std::max(highest_, offset + 1);
  ++pc_;
  return true;
}

bool Assembler::emit8(std::string_view text) {
  Value v;
  if (!eval(text, v)) return false;
  // Takes the signed and the unsigned range of a byte together, so both -1 and 255 give $FF.
  if (v.known && (v.v < -128 || v.v > 255))
    return fail("value " + std::to_string(v.v) + " does not fit in a byte");
  return emit(static_cast<std::uint8_t>(v.v));
}

bool Assembler::emit16(std::string_view text) {
  Value v;
  if (!eval(text, v)) return false;
  if (v.known && (v.v < -32768 || v.v > 0xFFFF))
    return fail("value " + std::to_string(v.v) + " does not fit in a word");
  // Low byte first: $1234 is written as $34 $12.
  return emit(static_cast<std::uint8_t>(v.v)) && emit(static_cast<std::uint8_t>(v.v >> 8));
}

bool Assembler::emit_relative(std::string_view text) {
  Value v;
  if (!eval(text, v)) return false;
  // Runs after the opcode has been emitted, so pc_ is at the offset byte and the distance counts
  // from the byte after it. "jr $" at $150 gives $150 - $152 = -2, or $FE.
  const std::int64_t distance = v.v - (pc_ + 1);
  // Checked in the second pass only, because a forward target still counts as 0 in the first.
  if (pass_ == 2 && (distance < -128 || distance > 127))
    return fail("jump target out of reach (" + std::to_string(distance) + " bytes)");
  return emit(static_cast<std::uint8_t>(distance));
}

// ---- Directives ----

bool Assembler::directive(const std::string& word, std::string_view rest, int depth,
                          bool& handled) {
  handled = true;
  if (word == "db") return data_bytes(rest);
  if (word == "dw") {
    const std::vector<std::string_view> items = split_operands(rest);
    if (items.empty()) return fail("'dw' needs a value");
    for (std::string_view item : items) {
      if (item.empty()) return fail("missing operand");
      if (item.front() == '"') return fail("'dw' takes no strings");
      if (!emit16(item)) return false;
    }
    return true;
  }
  if (word == "ds") {
    const std::vector<std::string_view> items = split_operands(rest);
    if (items.empty() || items.size() > 2) return fail("'ds' takes a count and an optional fill");
    std::int64_t count = 0;
    // The count decides how far later labels move, so it must be known already. The fill changes
    // no size and may be a forward reference.
    if (!eval_known(items[0], "ds", count)) return false;
    if (count < 0 || count > 0x10000)
      return fail("bad count " + std::to_string(count) + " for 'ds'");
    Value fill{0, true};
    if (items.size() == 2) {
      if (!eval(items[1], fill)) return false;
      if (fill.known && (fill.v < -128 || fill.v > 255))
        return fail("value " + std::to_string(fill.v) + " does not fit in a byte");
    }
    for (std::int64_t i = 0; i < count; ++i)
      if (!emit(static_cast<std::uint8_t>(fill.v))) return false;
    return true;
  }
  if (word == "org") {
    std::int64_t address = 0;
    if (!eval_known(rest, "org", address)) return false;
    if (address < 0 || address > 0xFFFF)
      return fail("bad address " + std::to_string(address) + " for 'org'");
    // Only moves the address within the current bank; whether it is allowed there is decided when
    // a byte is emitted. Moving back is possible, but writing a byte twice is not.
    pc_ = address;
    return true;
  }
  if (word == "bank") {
    if (flat_) return fail("'bank' is for cartridge images");
    std::int64_t bank = 0;
    if (!eval_known(rest, "bank", bank)) return false;
    if (bank < 0 || bank > MaxBank)
      return fail("bank " + std::to_string(bank) + " out of range (0-511)");
    bank_ = static_cast<int>(bank);
    // Every bank directive starts at the beginning of the bank's window. Returning to a bank that
    // already holds code needs an org to get past it.
    pc_ = bank_ == 0 ? 0 : BankWindow;
    return true;
  }
  if (word == "include") return include_file(rest, depth);
  if (word == "incbin") return include_binary(rest);
  handled = false;
  return true;
}

bool Assembler::data_bytes(std::string_view rest) {
  const std::vector<std::string_view> items = split_operands(rest);
  if (items.empty()) return fail("'db' needs a value");
  for (std::string_view item : items) {
    if (item.empty()) return fail("missing operand");
    if (item.front() != '"') {
      if (!emit8(item)) return false;
      continue;
    }
    // The closing quote must be the item's last character, so a string cannot be part of an
    // expression.
    if (item.size() < 2 || skip_quoted(item, 0) != item.size()) return fail("bad string");
    for (std::size_t i = 1; i + 1 < item.size(); ++i) {
      char c = item[i];
      // Moves on to the escaped character itself. One always follows, as a backslash before the
      // last quote would have left the string open above.
      if (c == '\\' && !unescape(item[++i], c)) return fail("bad escape in string");
      if (!emit(static_cast<std::uint8_t>(c))) return false;
    }
  }
  return true;
}

bool Assembler::fetch_file(std::string_view rest, std::string& path, std::string_view& remainder,
                           const std::string** contents) {
  if (rest.empty() || rest.front() != '"') return fail("expected a file name in quotes");
  // The name ends at the next quote; escapes are not looked for in file names.
  const std::size_t end = rest.find('"', 1);
  if (end == std::string_view::npos || end == 1) return fail("expected a file name in quotes");
  const std::string_view name = rest.substr(1, end - 1);
  remainder = trim(rest.substr(end + 1));
  if (name.front() == '/') {
    path = std::string(name);
  } else {
    // Other names count from the directory of the file that holds the directive: "inc/io.asm" in
    // src/main.asm becomes src/inc/io.asm.
    const std::size_t slash = file_.rfind('/');
    path = (slash == std::string_view::npos ? std::string()
                                            : std::string(file_.substr(0, slash + 1))) +
           std::string(name);
  }
  auto it = files_.find(path);
  if (it == files_.end()) {
    std::string text;
    // AssembleFlat and BuildCartridge pass an empty reader, so include and incbin end with this
    // error there.
    if (!reader_ || !reader_(path, text)) return fail("cannot read '" + path + "'");
    it = files_.emplace(path, std::move(text)).first;
  }
  *contents = &it->second;
  return true;
}

bool Assembler::include_file(std::string_view rest, int depth) {
  std::string path;
  std::string_view remainder;
  const std::string* contents = nullptr;
  if (!fetch_file(rest, path, remainder, &contents)) return false;
  if (!remainder.empty()) return fail("unexpected text after the file name");
  if (depth >= MaxIncludeDepth) return fail("includes nested too deeply");
  // The map node keeps both the name and the text in place for the view.
  const std::string& stable_name = files_.find(path)->first;
  return process_file(*contents, stable_name, depth + 1);
}

bool Assembler::include_binary(std::string_view rest) {
  std::string path;
  std::string_view remainder;
  const std::string* contents = nullptr;
  if (!fetch_file(rest, path, remainder, &contents)) return false;
  const auto size = static_cast<std::int64_t>(contents->size());
  std::int64_t offset = 0;
  std::int64_t length = size;
  // With no numbers the whole file is taken, with an offset alone the rest from there on. In
  // incbin "f",16,32 the last number is a length, not an end.
  if (!remainder.empty()) {
    if (remainder.front() != ',') return fail("unexpected text after the file name");
    const std::vector<std::string_view> items = split_operands(remainder.substr(1));
    if (items.empty() || items.size() > 2) return fail("'incbin' takes an offset and a length");
    if (!eval_known(items[0], "incbin", offset)) return false;
    if (offset < 0 || offset > size) return fail("offset beyond the end of '" + path + "'");
    length = size - offset;
    if (items.size() == 2) {
      if (!eval_known(items[1], "incbin", length)) return false;
      // Compares with what is left after the offset, which avoids a sum of offset and length that
      // could overflow.
      if (length < 0 || length > size - offset)
        return fail("length beyond the end of '" + path + "'");
    }
  }
  for (std::int64_t i = 0; i < length; ++i)
    if (!emit(static_cast<std::uint8_t>((*contents)[static_cast<std::size_t>(offset + i)])))
      return false;
  return true;
}

// ---- Instructions ----

// Operations of the CB page's rotate group, by their 3-bit code.
constexpr std::string_view ShiftNames[] = {"rlc", "rrc", "rl", "rr", "sla", "sra", "swap", "srl"};
// The eight ALU operations, by their 3-bit code.
constexpr std::string_view AluNames[] = {"add", "adc", "sub", "sbc", "and", "xor", "or", "cp"};

struct Fixed {
  std::string_view name;
  std::uint8_t prefix;  // 0 for the base page
  std::uint8_t code;
};
// Instructions that stand without operands. ldi and ldd are listed for their block form and have a
// second form with operands, which instruction handles.
constexpr Fixed FixedInstructions[] = {
    {"nop", 0, 0x00},         {"stop", 0, 0x10},        {"halt", 0, 0x76},
    {"di", 0, 0xF3},          {"ei", 0, 0xFB},          {"daa", 0, 0x27},
    {"cpl", 0, 0x2F},         {"scf", 0, 0x37},         {"ccf", 0, 0x3F},
    {"rlca", 0, 0x07},        {"rrca", 0, 0x0F},        {"rla", 0, 0x17},
    {"rra", 0, 0x1F},         {"reti", 0, 0xD9},        {"neg", PrefixED, 0x44},
    {"retn", PrefixED, 0x45}, {"rrd", PrefixED, 0x67},  {"rld", PrefixED, 0x6F},
    {"ldi", PrefixED, 0xA0},  {"ldd", PrefixED, 0xA8},  {"cpi", PrefixED, 0xA1},
    {"cpd", PrefixED, 0xA9},  {"ldir", PrefixED, 0xB0}, {"lddr", PrefixED, 0xB8},
    {"cpir", PrefixED, 0xB1}, {"cpdr", PrefixED, 0xB9},
};

// Reads the operand's text, not its kind, because classify has already taken "c" for the register.
// Only the jumps, calls and returns ask for it, so "ld a,c" still means the register.
int condition_code(const Operand& op) {
  if (op.lower == "nz") return 0;
  if (op.lower == "z") return 1;
  if (op.lower == "nc") return 2;
  if (op.lower == "c") return 3;
  return -1;
}

bool is_value(const Operand& op) {
  return op.kind == Kind::Value;
}
bool is_a(const Operand& op) {
  return op.kind == Kind::Reg8 && op.reg == RegA;
}
bool is_pair(const Operand& op, int pair) {
  return op.kind == Kind::Pair && op.reg == pair;
}
// bc de hl sp: the pairs of the rr field.
bool is_rr(const Operand& op) {
  return op.kind == Kind::Pair && op.reg <= PairSP;
}

// Tries the fixed table first, then the mnemonics with operands. Opcodes are built by putting
// register or condition codes into a base value, and the opcode is emitted before its operand
// bytes because emit_relative measures from there.
bool Assembler::instruction(const std::string& m, std::string_view original,
                            const std::vector<Operand>& ops) {
  const std::size_t count = ops.size();
  for (const Fixed& f : FixedInstructions) {
    if (m != f.name) continue;
    if (count == 0) return f.prefix ? emit_bytes({f.prefix, f.code}) : emit(f.code);
    if (m != "ldi" && m != "ldd") return bad_operands(m);
    // ldi (hl),a and ldd a,(hl): the base page's (hl+) and (hl-) loads.
    const bool inc = m == "ldi";
    if (count == 2 && ops[0].kind == Kind::Reg8 && ops[0].reg == RegIndHL && is_a(ops[1]))
      return emit(inc ? 0x22 : 0x32);
    if (count == 2 && is_a(ops[0]) && ops[1].kind == Kind::Reg8 && ops[1].reg == RegIndHL)
      return emit(inc ? 0x2A : 0x3A);
    return bad_operands(m);
  }

  if (m == "ld") return load(ops);
  if (m == "ldh") {
    if (count != 2) return bad_operands(m);
    // The direction follows from which side is a: with a on the right it is a store.
    const bool store = is_a(ops[1]);
    const Operand& port = store ? ops[0] : ops[1];
    if (!store && !is_a(ops[0])) return bad_operands(m);
    if (port.kind == Kind::IndC) return emit(store ? 0xE2 : 0xF2);
    if (port.kind != Kind::Indirect) return bad_operands(m);
    Value v;
    if (!eval(port.text, v)) return false;
    // Full addresses and bare offsets are both accepted, so $FF44 and $44 both give the byte $44.
    if (v.known && v.v >= 0xFF00 && v.v <= 0xFFFF) v.v -= 0xFF00;
    if (v.known && (v.v < 0 || v.v > 0xFF))
      return fail("'ldh' needs an address in $FF00-$FFFF or $00-$FF");
    return emit(store ? 0xE0 : 0xF0) && emit(static_cast<std::uint8_t>(v.v));
  }
  if (m == "ldhl") {
    if (count != 2 || !is_pair(ops[0], PairSP) || !is_value(ops[1])) return bad_operands(m);
    return emit(0xF8) && emit8(ops[1].text);
  }
  if (m == "push" || m == "pop") {
    if (count != 1 || ops[0].kind != Kind::Pair || ops[0].reg == PairSP) return bad_operands(m);
    // Code 3 means sp in the rr field but af for push and pop, so push af is $C5 | $30 = $F5 and
    // sp is refused.
    const int qq = ops[0].reg == PairAF ? 3 : ops[0].reg;
    return emit(static_cast<std::uint8_t>((m == "push" ? 0xC5 : 0xC1) | (qq << 4)));
  }
  for (int op = 0; op < 8; ++op)
    if (m == AluNames[op]) return alu(op, ops, m);
  // (hl) counts as register 6, so inc (hl) comes out as $04 | $30 = $34 without a case of its own.
  if (m == "inc" || m == "dec") {
    const bool inc = m == "inc";
    if (count != 1) return bad_operands(m);
    if (ops[0].kind == Kind::Reg8)
      return emit(static_cast<std::uint8_t>((inc ? 0x04 : 0x05) | (ops[0].reg << 3)));
    if (is_rr(ops[0]))
      return emit(static_cast<std::uint8_t>((inc ? 0x03 : 0x0B) | (ops[0].reg << 4)));
    return bad_operands(m);
  }
  if (m == "jp") {
    if (count == 1 &&
        (is_pair(ops[0], PairHL) || (ops[0].kind == Kind::Reg8 && ops[0].reg == RegIndHL)))
      return emit(0xE9);
    if (count == 1 && is_value(ops[0])) return emit(0xC3) && emit16(ops[0].text);
    // The condition goes into bits 3 and 4: jp c is $C2 | $18 = $DA.
    if (count == 2 && condition_code(ops[0]) >= 0 && is_value(ops[1]))
      return emit(static_cast<std::uint8_t>(0xC2 | (condition_code(ops[0]) << 3))) &&
             emit16(ops[1].text);
    return bad_operands(m);
  }
  if (m == "jr") {
    if (count == 1 && is_value(ops[0])) return emit(0x18) && emit_relative(ops[0].text);
    if (count == 2 && condition_code(ops[0]) >= 0 && is_value(ops[1]))
      return emit(static_cast<std::uint8_t>(0x20 | (condition_code(ops[0]) << 3))) &&
             emit_relative(ops[1].text);
    return bad_operands(m);
  }
  if (m == "call") {
    if (count == 1 && is_value(ops[0])) return emit(0xCD) && emit16(ops[0].text);
    if (count == 2 && condition_code(ops[0]) >= 0 && is_value(ops[1]))
      return emit(static_cast<std::uint8_t>(0xC4 | (condition_code(ops[0]) << 3))) &&
             emit16(ops[1].text);
    return bad_operands(m);
  }
  if (m == "ret") {
    if (count == 0) return emit(0xC9);
    if (count == 1 && condition_code(ops[0]) >= 0)
      return emit(static_cast<std::uint8_t>(0xC0 | (condition_code(ops[0]) << 3)));
    return bad_operands(m);
  }
  if (m == "rst") {
    if (count != 1 || !is_value(ops[0])) return bad_operands(m);
    Value v;
    if (!eval(ops[0].text, v)) return false;
    if (v.known && (v.v < 0 || v.v > 0x38 || v.v % 8 != 0))
      return fail("'rst' needs one of $00, $08, ... $38");
    // The target is part of the opcode itself: rst $28 is $C7 | $28 = $EF. The mask keeps an
    // unknown value of the first pass inside its field.
    return emit(static_cast<std::uint8_t>(0xC7 | (v.v & 0x38)));
  }
  if (m == "ex") {
    if (count == 2 && ((ops[0].kind == Kind::IndSP && is_pair(ops[1], PairHL)) ||
                       (is_pair(ops[0], PairHL) && ops[1].kind == Kind::IndSP)))
      return emit(0xE3);
    return bad_operands(m);
  }
  for (int op = 0; op < 8; ++op) {
    if (m != ShiftNames[op]) continue;
    if (count != 1 || ops[0].kind != Kind::Reg8) return bad_operands(m);
    // The operation goes above the register: swap a is 6 << 3 | 7, or $37 after the prefix.
    return emit_bytes({PrefixCB, static_cast<std::uint8_t>((op << 3) | ops[0].reg)});
  }
  if (m == "bit" || m == "res" || m == "set") {
    if (count != 2 || !is_value(ops[0]) || ops[1].kind != Kind::Reg8) return bad_operands(m);
    Value b;
    if (!eval(ops[0].text, b)) return false;
    if (b.known && (b.v < 0 || b.v > 7)) return fail("bit number must be 0 to 7");
    // The group fills the top two bits, the bit number the next three and the register the last
    // three: bit 7,h is $40 | $38 | 4 = $7C.
    const int group = m == "bit" ? 0x40 : m == "res" ? 0x80 : 0xC0;
    return emit_bytes({PrefixCB, static_cast<std::uint8_t>(group | ((b.v & 7) << 3) | ops[1].reg)});
  }
  return fail("unknown instruction '" + std::string(original) + "'");
}

bool Assembler::alu(int op, const std::vector<Operand>& ops, const std::string& m) {
  const std::size_t count = ops.size();
  // The 16-bit forms come first. Of the eight operations only add, adc and sbc have one, and the
  // last two need the ED prefix.
  if (count == 2 && is_pair(ops[0], PairHL) && is_rr(ops[1])) {
    if (op == 0) return emit(static_cast<std::uint8_t>(0x09 | (ops[1].reg << 4)));
    if (op == 1) return emit_bytes({PrefixED, static_cast<std::uint8_t>(0x4A | (ops[1].reg << 4))});
    if (op == 3) return emit_bytes({PrefixED, static_cast<std::uint8_t>(0x42 | (ops[1].reg << 4))});
    return bad_operands(m);
  }
  if (op == 0 && count == 2 && is_pair(ops[0], PairSP) && is_value(ops[1]))
    return emit(0xE8) && emit8(ops[1].text);
  const Operand* source = nullptr;
  // The a may be left out: "sub b" and "sub a,b" give the same byte.
  if (count == 1) source = &ops[0];
  if (count == 2 && is_a(ops[0])) source = &ops[1];
  if (source == nullptr) return bad_operands(m);
  // xor a is $80 | 5 << 3 | 7 = $AF.
  if (source->kind == Kind::Reg8)
    return emit(static_cast<std::uint8_t>(0x80 | (op << 3) | source->reg));
  // A value wholly in parentheses was classified as an address and does not get here, so "add
  // a,(5)" is refused.
  if (is_value(*source))
    return emit(static_cast<std::uint8_t>(0xC6 | (op << 3))) && emit8(source->text);
  return bad_operands(m);
}

bool Assembler::load(const std::vector<Operand>& ops) {
  const std::string m = "ld";
  if (ops.size() != 2) return bad_operands(m);
  const Operand& d = ops[0];
  const Operand& s = ops[1];
  if (d.kind == Kind::Reg8 && s.kind == Kind::Reg8) {
    // The pattern would give $40 | $30 | 6 = $76 for this pair, which is halt.
    if (d.reg == RegIndHL && s.reg == RegIndHL) return bad_operands(m);
    return emit(static_cast<std::uint8_t>(0x40 | (d.reg << 3) | s.reg));
  }
  if (d.kind == Kind::Reg8 && is_value(s))
    return emit(static_cast<std::uint8_t>(0x06 | (d.reg << 3))) && emit8(s.text);
  // These addressing forms exist for a only. Other registers fall through both switches and are
  // refused at the end.
  if (is_a(d)) {
    switch (s.kind) {
      case Kind::IndBC:
        return emit(0x0A);
      case Kind::IndDE:
        return emit(0x1A);
      case Kind::HLInc:
        return emit(0x2A);
      case Kind::HLDec:
        return emit(0x3A);
      case Kind::IndC:
        return emit(0xF2);
      case Kind::RegI:
        return emit_bytes({PrefixED, 0x57});
      case Kind::RegR:
        return emit_bytes({PrefixED, 0x5F});
      case Kind::Indirect:
        return emit(0xFA) && emit16(s.text);
      default:
        break;
    }
  }
  if (is_a(s)) {
    switch (d.kind) {
      case Kind::IndBC:
        return emit(0x02);
      case Kind::IndDE:
        return emit(0x12);
      case Kind::HLInc:
        return emit(0x22);
      case Kind::HLDec:
        return emit(0x32);
      case Kind::IndC:
        return emit(0xE2);
      case Kind::RegI:
        return emit_bytes({PrefixED, 0x47});
      case Kind::RegR:
        return emit_bytes({PrefixED, 0x4F});
      case Kind::Indirect:
        return emit(0xEA) && emit16(d.text);
      default:
        break;
    }
  }
  // ld sp,$FFFE becomes $31 $FE $FF.
  if (is_rr(d) && is_value(s))
    return emit(static_cast<std::uint8_t>(0x01 | (d.reg << 4))) && emit16(s.text);
  if (is_rr(d) && s.kind == Kind::Indirect)
    return emit_bytes({PrefixED, static_cast<std::uint8_t>(0x4B | (d.reg << 4))}) && emit16(s.text);
  // Has to come before the next test: sp is one of the rr pairs too and would otherwise get the
  // longer ED form.
  if (d.kind == Kind::Indirect && is_pair(s, PairSP)) return emit(0x08) && emit16(d.text);
  if (d.kind == Kind::Indirect && is_rr(s))
    return emit_bytes({PrefixED, static_cast<std::uint8_t>(0x43 | (s.reg << 4))}) && emit16(d.text);
  if (is_pair(d, PairSP) && is_pair(s, PairHL)) return emit(0xF9);
  // The offset text still carries its sign, so hl,sp+5 gives $F8 $05, the same bytes as ldhl sp,5.
  if (is_pair(d, PairHL) && s.kind == Kind::SPOffset) return emit(0xF8) && emit8(s.text);
  return bad_operands(m);
}

}  // namespace

// Reads bytes unchanged, since incbin uses it for binary data too. After a failure contents may
// hold part of the file.
bool ReadAsmFile(const std::string& path, std::string& contents) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  contents.clear();
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    // The limit is tested before the block is added, so contents does not grow beyond it.
    if (contents.size() + n > AsmMaxFileBytes) return false;
    contents.append(buffer, n);
    // A short block means either the end of the file or a read error; the ferror test after the
    // loop tells them apart.
    if (n < sizeof buffer) break;
  }
  return std::ferror(file.get()) == 0;
}

// Assembles a cartridge image from address 0. The header's checksums are left as the source has
// them; FixChecksums is a separate step.
AsmResult Assemble(std::string_view source, std::string_view file_name,
                   const AsmFileReader& reader) {
  Assembler assembler(reader, false, 0);
  return assembler.Run({}, {}, source, file_name);
}

AsmResult AssembleFile(const std::string& path) {
  std::string text;
  if (!ReadAsmFile(path, text)) {
    AsmResult result;
    result.Error = path + ": cannot read the file";
    return result;
  }
  const AsmFileReader reader = ReadAsmFile;
  return Assemble(text, path, reader);
}

// The image's first byte belongs to origin, its length is not rounded, and the bank directive is
// refused.
AsmResult AssembleFlat(std::string_view source, std::uint16_t origin) {
  // A named object because the assembler keeps only a reference to it, and a temporary would be
  // gone before Run.
  const AsmFileReader none;
  Assembler assembler(none, true, origin);
  return assembler.Run({}, {}, source, "source");
}

void FixChecksums(std::span<std::uint8_t> image) {
  // Images too short to hold the whole header are left unchanged.
  if (image.size() < HeaderEnd) return;
  std::uint8_t complement = 0;
  // Each of the 25 bytes takes itself and 1 more away, modulo 256. If all of them are zero the
  // result is 256 - 25 = 231, or $E7.
  for (std::size_t i = HeaderTitle; i < HeaderComplement; ++i)
    complement = static_cast<std::uint8_t>(complement - image[i] - 1);
  // Must be stored before the sum below, which includes this byte.
  image[HeaderComplement] = complement;
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < image.size(); ++i)
    if (i != HeaderChecksum && i != HeaderChecksum + 1)
      sum = static_cast<std::uint16_t>(sum + image[i]);
  // High byte first, the opposite of the order emit16 uses.
  image[HeaderChecksum] = static_cast<std::uint8_t>(sum >> 8);
  image[HeaderChecksum + 1] = static_cast<std::uint8_t>(sum);
}

AsmResult BuildCartridge(std::string_view body, std::uint8_t type, std::uint8_t rom_code,
                         std::uint8_t ram_code) {
  // Source text for the header, run as the prologue. Its last org leaves the address at $150,
  // where the jump lands and the body begins. The ROM size code written here also sets the image
  // size in Run.
  const std::string header = "org $100\n nop\n jp $150\n org $134\n db \"TEST\"\n org $147\n db " +
                             std::to_string(type) + ", " + std::to_string(rom_code) + ", " +
                             std::to_string(ram_code) + "\n org $150\n";
  const AsmFileReader none;
  Assembler assembler(none, false, 0);
  AsmResult result = assembler.Run(header, "header", body, "body");
  if (result.Ok) FixChecksums(result.Image);
  return result;
}

}  // namespace gb

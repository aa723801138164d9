// The assembler: encodings of every page, expressions, labels, directives,
// the cartridge header and the error reports.
#include "tools/gbasm/gbasm.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace gb {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One source line and the exact bytes it must produce. Whole vectors are compared, so a missing or
// extra byte fails just as a wrong one does. Word operands appear low byte first: $1234 is listed
// as 0x34, 0x12.
struct EncodingCase {
  const char* source;
  Bytes bytes;
};

// Every case is assembled at $1000, so relative jumps have a fixed origin.
constexpr std::uint16_t Origin = 0x1000;

// Assembles each source on its own, so no case can see another's labels or position. AssembleFlat
// returns an image that begins at Origin and holds just the emitted bytes, which is why it can be
// compared without skipping any padding.
void ExpectEncodings(const std::vector<EncodingCase>& cases) {
  for (const EncodingCase& c : cases) {
    const AsmResult r = AssembleFlat(c.source, Origin);
    // A fatal assertion returns from this helper, so a case that does not assemble ends the table
    // there, while a wrong encoding below is reported and the loop goes on.
    ASSERT_TRUE(r.Ok) << c.source << ": " << r.Error;
    EXPECT_EQ(r.Image, c.bytes) << c.source;
  }
}

// The jr cases pin down the displacement, which counts from the end of the two-byte instruction:
// $+5 stores 5 - 2 = 3 and a jump to itself stores -2, or 0xFE. $-126 and $+129 give -128 and 127,
// the two ends of the signed byte. Alternative spellings such as (hl+), (hli) and ldi (hl),a must
// all give the same opcode.
TEST(Gbasm, EncodesBasePageRows0To3) {
  ExpectEncodings({
      {"nop", {0x00}},
      {"ld bc,$1234", {0x01, 0x34, 0x12}},
      {"ld (bc),a", {0x02}},
      {"inc bc", {0x03}},
      {"inc b", {0x04}},
      {"dec b", {0x05}},
      {"ld b,$12", {0x06, 0x12}},
      {"rlca", {0x07}},
      {"ld ($1234),sp", {0x08, 0x34, 0x12}},
      {"add hl,bc", {0x09}},
      {"ld a,(bc)", {0x0A}},
      {"dec bc", {0x0B}},
      {"inc c", {0x0C}},
      {"dec c", {0x0D}},
      {"ld c,$12", {0x0E, 0x12}},
      {"rrca", {0x0F}},
      {"stop", {0x10}},
      {"ld de,$1234", {0x11, 0x34, 0x12}},
      {"ld (de),a", {0x12}},
      {"inc de", {0x13}},
      {"inc d", {0x14}},
      {"dec d", {0x15}},
      {"ld d,1", {0x16, 0x01}},
      {"rla", {0x17}},
      {"jr $+5", {0x18, 0x03}},
      {"add hl,de", {0x19}},
      {"ld a,(de)", {0x1A}},
      {"dec de", {0x1B}},
      {"inc e", {0x1C}},
      {"dec e", {0x1D}},
      {"ld e,1", {0x1E, 0x01}},
      {"rra", {0x1F}},
      {"jr nz,$", {0x20, 0xFE}},
      {"ld hl,$1234", {0x21, 0x34, 0x12}},
      {"ld (hl+),a", {0x22}},
      {"ld (hli),a", {0x22}},
      {"ldi (hl),a", {0x22}},
      {"inc hl", {0x23}},
      {"inc h", {0x24}},
      {"dec h", {0x25}},
      {"ld h,1", {0x26, 0x01}},
      {"daa", {0x27}},
      {"jr z,$+2", {0x28, 0x00}},
      {"add hl,hl", {0x29}},
      {"ld a,(hl+)", {0x2A}},
      {"ld a,(hli)", {0x2A}},
      {"ldi a,(hl)", {0x2A}},
      {"dec hl", {0x2B}},
      {"inc l", {0x2C}},
      {"dec l", {0x2D}},
      {"ld l,1", {0x2E, 0x01}},
      {"cpl", {0x2F}},
      {"jr nc,$-126", {0x30, 0x80}},
      {"ld sp,$1234", {0x31, 0x34, 0x12}},
      {"ld (hl-),a", {0x32}},
      {"ld (hld),a", {0x32}},
      {"ldd (hl),a", {0x32}},
      {"inc sp", {0x33}},
      {"inc (hl)", {0x34}},
      {"dec (hl)", {0x35}},
      {"ld (hl),$12", {0x36, 0x12}},
      {"scf", {0x37}},
      {"jr c,$+129", {0x38, 0x7F}},
      {"add hl,sp", {0x39}},
      {"ld a,(hl-)", {0x3A}},
      {"ld a,(hld)", {0x3A}},
      {"ldd a,(hl)", {0x3A}},
      {"dec sp", {0x3B}},
      {"inc a", {0x3C}},
      {"dec a", {0x3D}},
      {"ld a,$12", {0x3E, 0x12}},
      {"ccf", {0x3F}},
  });
}

// These opcodes are 0x40 + 8 * destination + source, with b, c, d, e, h, l, (hl), a numbered 0 to
// 7. So ld d,(hl) is 0x40 + 16 + 6 = 0x56. The slot where both would be (hl), 0x76, belongs to
// halt, and ld (hl),(hl) is expected to be an error further down. The last case allows spaces
// inside the parentheses.
TEST(Gbasm, EncodesLoadsBetweenRegistersAndHalt) {
  ExpectEncodings({
      {"ld b,b", {0x40}},
      {"ld b,c", {0x41}},
      {"ld c,a", {0x4F}},
      {"ld d,(hl)", {0x56}},
      {"ld e,h", {0x5C}},
      {"ld h,a", {0x67}},
      {"ld l,l", {0x6D}},
      {"ld (hl),b", {0x70}},
      {"ld (hl),e", {0x73}},
      {"halt", {0x76}},
      {"ld (hl),a", {0x77}},
      {"ld a,b", {0x78}},
      {"ld a,(hl)", {0x7E}},
      {"ld a,a", {0x7F}},
      {"ld a, ( hl )", {0x7E}},
  });
}

// The accumulator may be written or left out, and both forms must encode alike: sub d and sub a,d
// are 0x92. A register operand is part of the opcode, while a constant selects another opcode and
// adds a byte. A negative constant is stored in two's complement, so cp -1 ends in 0xFF.
TEST(Gbasm, EncodesAluOperationsInBothForms) {
  ExpectEncodings({
      {"add a,b", {0x80}},     {"add c", {0x81}},         {"add a,(hl)", {0x86}},
      {"adc a,c", {0x89}},     {"adc (hl)", {0x8E}},      {"sub d", {0x92}},
      {"sub a,d", {0x92}},     {"sbc a,e", {0x9B}},       {"sbc a", {0x9F}},
      {"and h", {0xA4}},       {"xor l", {0xAD}},         {"xor a", {0xAF}},
      {"or (hl)", {0xB6}},     {"or a,b", {0xB0}},        {"cp a", {0xBF}},
      {"cp a,a", {0xBF}},      {"add a,1", {0xC6, 0x01}}, {"adc a,2", {0xCE, 0x02}},
      {"sub 3", {0xD6, 0x03}}, {"sbc a,4", {0xDE, 0x04}}, {"and 5", {0xE6, 0x05}},
      {"xor 6", {0xEE, 0x06}}, {"or 7", {0xF6, 0x07}},    {"cp 8", {0xFE, 0x08}},
      {"cp -1", {0xFE, 0xFF}},
  });
}

// An ldh address may be given as a low byte or in full, and just the low byte is stored: $FF80
// becomes 0x80. The offsets of add sp and ld hl,sp are signed bytes, so -2 is stored as 0xFE. The
// same letter c is a condition in ret c and a register in ld (c),a, which the parser has to tell
// apart by position.
TEST(Gbasm, EncodesBasePageRowsCToF) {
  ExpectEncodings({
      {"ret nz", {0xC0}},
      {"pop bc", {0xC1}},
      {"jp nz,$1234", {0xC2, 0x34, 0x12}},
      {"jp $1234", {0xC3, 0x34, 0x12}},
      {"call nz,$1234", {0xC4, 0x34, 0x12}},
      {"push bc", {0xC5}},
      {"rst 0", {0xC7}},
      {"ret z", {0xC8}},
      {"ret", {0xC9}},
      {"jp z,$1234", {0xCA, 0x34, 0x12}},
      {"call z,$1234", {0xCC, 0x34, 0x12}},
      {"call $1234", {0xCD, 0x34, 0x12}},
      {"rst 8", {0xCF}},
      {"ret nc", {0xD0}},
      {"pop de", {0xD1}},
      {"jp nc,$1234", {0xD2, 0x34, 0x12}},
      {"call nc,$1234", {0xD4, 0x34, 0x12}},
      {"push de", {0xD5}},
      {"rst $10", {0xD7}},
      {"ret c", {0xD8}},
      {"reti", {0xD9}},
      {"jp c,$1234", {0xDA, 0x34, 0x12}},
      {"call c,$1234", {0xDC, 0x34, 0x12}},
      {"rst $18", {0xDF}},
      {"ldh ($12),a", {0xE0, 0x12}},
      {"ldh ($FF80),a", {0xE0, 0x80}},
      {"pop hl", {0xE1}},
      {"ld (c),a", {0xE2}},
      {"ld ($ff00+c),a", {0xE2}},
      {"ldh (c),a", {0xE2}},
      {"ex (sp),hl", {0xE3}},
      {"push hl", {0xE5}},
      {"rst $20", {0xE7}},
      {"add sp,-2", {0xE8, 0xFE}},
      {"jp (hl)", {0xE9}},
      {"jp hl", {0xE9}},
      {"ld ($1234),a", {0xEA, 0x34, 0x12}},
      {"rst $28", {0xEF}},
      {"ldh a,($12)", {0xF0, 0x12}},
      {"pop af", {0xF1}},
      {"ld a,(c)", {0xF2}},
      {"di", {0xF3}},
      {"push af", {0xF5}},
      {"rst $30", {0xF7}},
      {"ld hl,sp+5", {0xF8, 0x05}},
      {"ld hl,sp-1", {0xF8, 0xFF}},
      {"ldhl sp,5", {0xF8, 0x05}},
      {"ld sp,hl", {0xF9}},
      {"ld a,($1234)", {0xFA, 0x34, 0x12}},
      {"ei", {0xFB}},
      {"rst $38", {0xFF}},
  });
}

// The second byte packs the operation, the bit number and the operand. For bit, res and set it is
// a base of 0x40, 0x80 or 0xC0, plus 8 * bit, plus the operand number, where (hl) is 6: bit 3,(hl)
// is 0x40 + 24 + 6 = 0x5E.
TEST(Gbasm, EncodesCbPage) {
  ExpectEncodings({
      {"rlc b", {0xCB, 0x00}},
      {"rrc c", {0xCB, 0x09}},
      {"rl d", {0xCB, 0x12}},
      {"rr e", {0xCB, 0x1B}},
      {"sla h", {0xCB, 0x24}},
      {"sra l", {0xCB, 0x2D}},
      {"swap (hl)", {0xCB, 0x36}},
      {"swap a", {0xCB, 0x37}},
      {"srl a", {0xCB, 0x3F}},
      {"bit 0,b", {0xCB, 0x40}},
      {"bit 3,(hl)", {0xCB, 0x5E}},
      {"bit 7,a", {0xCB, 0x7F}},
      {"res 0,b", {0xCB, 0x80}},
      {"res 7,(hl)", {0xCB, 0xBE}},
      {"set 1,c", {0xCB, 0xC9}},
      {"set 7,a", {0xCB, 0xFF}},
  });
}

// Some mnemonics are shared with the base page, and the operands decide between them: ldi alone is
// 0xED 0xA0, but ldi (hl),a is the single byte 0x22. Likewise ld hl,($1234) loads from memory
// through this page, while ld hl,$1234 is a base page load of the constant.
TEST(Gbasm, EncodesEdPage) {
  ExpectEncodings({
      {"sbc hl,bc", {0xED, 0x42}},
      {"adc hl,bc", {0xED, 0x4A}},
      {"sbc hl,de", {0xED, 0x52}},
      {"adc hl,de", {0xED, 0x5A}},
      {"sbc hl,hl", {0xED, 0x62}},
      {"adc hl,hl", {0xED, 0x6A}},
      {"sbc hl,sp", {0xED, 0x72}},
      {"adc hl,sp", {0xED, 0x7A}},
      {"ld ($1234),bc", {0xED, 0x43, 0x34, 0x12}},
      {"ld bc,($1234)", {0xED, 0x4B, 0x34, 0x12}},
      {"ld ($1234),de", {0xED, 0x53, 0x34, 0x12}},
      {"ld de,($1234)", {0xED, 0x5B, 0x34, 0x12}},
      {"ld ($1234),hl", {0xED, 0x63, 0x34, 0x12}},
      {"ld hl,($1234)", {0xED, 0x6B, 0x34, 0x12}},
      {"ld sp,($1234)", {0xED, 0x7B, 0x34, 0x12}},
      {"neg", {0xED, 0x44}},
      {"retn", {0xED, 0x45}},
      {"ld i,a", {0xED, 0x47}},
      {"ld r,a", {0xED, 0x4F}},
      {"ld a,i", {0xED, 0x57}},
      {"ld a,r", {0xED, 0x5F}},
      {"rrd", {0xED, 0x67}},
      {"rld", {0xED, 0x6F}},
      {"ldi", {0xED, 0xA0}},
      {"cpi", {0xED, 0xA1}},
      {"ldd", {0xED, 0xA8}},
      {"cpd", {0xED, 0xA9}},
      {"ldir", {0xED, 0xB0}},
      {"cpir", {0xED, 0xB1}},
      {"lddr", {0xED, 0xB8}},
      {"cpdr", {0xED, 0xB9}},
  });
}

TEST(Gbasm, MnemonicsAndRegistersIgnoreCase) {
  ExpectEncodings({
      {"LD A,(HL)", {0x7E}},
      {"Jp Nz,$1234", {0xC2, 0x34, 0x12}},
      {"BIT 2,H", {0xCB, 0x54}},
      {"LDIR", {0xED, 0xB0}},
      {"DB 1", {0x01}},
  });
}

// The table fixes precedence and grouping. Addition binds tighter than a shift, so 2+3<<1 is 5<<1
// = 10, and equal operators group from the left, so 16>>2>>1 is 4>>1 = 2. Characters with two
// roles are covered too: $ alone is the current address but $1f is hexadecimal, and in 7 % %11 the
// first % is a remainder and the second starts binary 3.
TEST(Gbasm, EvaluatesExpressions) {
  struct Case {
    const char* expression;
    std::uint16_t value;
  };
  const Case cases[] = {
      {"1+2*3", 7},   {"(1+2)*3", 9},      {"1-2+3", 2},          {"12 / 2 / 3", 2},
      {"10%3", 1},    {"2+3<<1", 10},      {"16>>2>>1", 2},       {"1<<4|1", 0x11},
      {"7&3|8", 11},  {"6^3", 5},          {"$FF & ~$0F", 0xF0},  {"-1", 0xFFFF},
      {"-(-3)", 3},   {"%0101", 5},        {"0b11", 3},           {"0x1F", 0x1F},
      {"$1f", 0x1F},  {"'A'", 65},         {"'\\n'", 10},         {"','", 44},
      {"$", Origin},  {"$+2", Origin + 2}, {"high($1234)", 0x12}, {"low($1234) + 1", 0x35},
      {"7 % %11", 1},
  };
  for (const Case& c : cases) {
    // A word directive is used so that all 16 bits of the result can be seen: -1 must come out as
    // 0xFFFF.
    const AsmResult r = AssembleFlat(std::string(" dw ") + c.expression, Origin);
    ASSERT_TRUE(r.Ok) << c.expression << ": " << r.Error;
    // Fatal, because the next line indexes both bytes.
    ASSERT_EQ(r.Image.size(), 2u) << c.expression;
    EXPECT_EQ(r.Image[0] | (r.Image[1] << 8), c.value) << c.expression;
  }
}

// Local labels belong to the last ordinary label before them, so the two .skip labels are distinct
// and can be named from elsewhere as start.skip and other.skip. Constants may be defined after
// their use here, since the size of the instruction does not depend on the value.
TEST(Gbasm, ResolvesLabelsForwardBackAndLocal) {
  const AsmResult r = AssembleFlat(
      "start:  jr .skip      ; forward, local\n"
      "        ld a,COUNT    ; a constant defined later\n"
      ".skip:  jr start      ; backward\n"
      "other:  jr .skip      ; the .skip of other\n"
      ".skip   dw start.skip, other.skip, here\n"
      "COUNT = 3\n"
      "here equ $\n"
      "IF equ $FF0F         ; a symbol, though it reads like a conditional\n"
      " db low(IF)\n",
      Origin);
  ASSERT_TRUE(r.Ok) << r.Error;
  // Traced from $1000: the first jr ends at $1002 and its target is $1004, giving 2. The jump back
  // ends at $1006 and must reach $1000, giving -6 or 0xFA. The jr under other lands right behind
  // itself, giving 0. The dw then holds $1004, $1008 and $100E, the last being the address after
  // its own six bytes.
  EXPECT_EQ(r.Image, (Bytes{0x18, 0x02, 0x3E, 0x03, 0x18, 0xFA, 0x18, 0x00, 0x04, 0x10, 0x08, 0x10,
                            0x0E, 0x10, 0x0F}));
}

// An inner if within a skipped branch must still be counted. Otherwise its endif would close the
// outer one, and the else after it would have nothing to belong to.
TEST(Gbasm, AssemblesDataDirectivesAndConditionals) {
  const AsmResult d = AssembleFlat(
      " db \"Hi\\n\", 0, -1, 'x'\n"
      " dw $1234, 7\n"
      " ds 2\n"
      " ds 3, $AA\n"
      " org $1012\n"
      " if 0\n"
      "   db 1\n"
      "   if 1\n"
      "     db 2\n"
      "   endif\n"
      " else\n"
      "   db 3\n"
      " endif\n",
      Origin);
  ASSERT_TRUE(d.Ok) << d.Error;
  // The data up to the second ds fills $1000 to $100E, so org $1012 leaves three zeros, at $100F
  // to $1011, before the final 3. An org in a flat image is an absolute address, not an offset
  // from the origin.
  EXPECT_EQ(d.Image, (Bytes{'H', 'i', '\n', 0x00, 0xFF, 'x', 0x34, 0x12, 0x07, 0x00, 0x00, 0x00,
                            0xAA, 0xAA, 0xAA, 0x00, 0x00, 0x00, 0x03}));
}

// Each path is resolved against the directory of the file that names it: more.asm is looked up in
// src/lib because util.asm is there, while data.bin is looked up in src.
TEST(Gbasm, IncludesRelativeToTheIncludingFile) {
  const std::map<std::string, std::string> files = {
      {"src/lib/util.asm", "util: db 1\n include \"more.asm\"\n"},
      {"src/lib/more.asm", " db 2\n"},
      {"src/data.bin", std::string("\x10\x20\x30\x40", 4)},
      {"src/lib/bad.asm", " nop\n lx\n"},
  };
  // Stands in for the disk with the map above. Returning false reports a file as unreadable, which
  // the assembler turns into its "cannot read" error.
  const AsmFileReader reader = [&](const std::string& path, std::string& contents) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    contents = it->second;
    return true;
  };
  const AsmResult r = Assemble(
      " include \"lib/util.asm\"\n incbin \"data.bin\"\n incbin \"data.bin\", 1, 2\n dw util\n",
      "src/main.asm", reader);
  ASSERT_TRUE(r.Ok) << r.Error;
  ASSERT_EQ(r.Image.size(), 0x8000u);
  // The bytes are 1 and 2 from the two sources, the whole binary, then two bytes of it from offset
  // 1 (0x20, 0x30). The closing zero word is the address of util, since assembly starts at 0 here.
  EXPECT_EQ(Bytes(r.Image.begin(), r.Image.begin() + 10),
            (Bytes{1, 2, 0x10, 0x20, 0x30, 0x40, 0x20, 0x30, 0x00, 0x00}));

  const AsmResult bad = Assemble("\n include \"lib/bad.asm\"\n", "src/main.asm", reader);
  EXPECT_EQ(bad.Error, "src/lib/bad.asm:2: unknown instruction 'lx'");
  const AsmResult missing = Assemble(" include \"nothing.asm\"\n", "src/main.asm", reader);
  EXPECT_EQ(missing.Error, "src/main.asm:1: cannot read 'src/nothing.asm'");
  // This reader answers every path with a file that includes itself, so only the assembler's own
  // depth limit can end the recursion.
  const AsmResult looping = Assemble(" include \"main.asm\"\n", "src/main.asm",
                                     [](const std::string&, std::string& contents) {
                                       contents = " include \"main.asm\"\n";
                                       return true;
                                     });
  EXPECT_EQ(looping.Error, "src/main.asm:1: includes nested too deeply");
}

TEST(Gbasm, SizesCartridgeImages) {
  // Given code at various places, the image is padded to whole 32 KB, and
  // org forward leaves zeros, banks land at 16 KB each.
  const AsmResult small = Assemble(" org $200\n db 1\n", "t.asm");
  ASSERT_TRUE(small.Ok) << small.Error;
  EXPECT_EQ(small.Image.size(), 0x8000u);
  EXPECT_EQ(small.Image[0x1FF], 0);
  EXPECT_EQ(small.Image[0x200], 1);

  // Bank 2 starts at 2 * 0x4000 = 0x8000 in the image, so one byte there already needs a second 32
  // KB. The banks are filled out of order to show that placement follows the bank number and not
  // the source order.
  const AsmResult banked = Assemble(" bank 2\n db 7\n bank 1\n org $7FFF\n db 9\n", "t.asm");
  ASSERT_TRUE(banked.Ok) << banked.Error;
  EXPECT_EQ(banked.Image.size(), 0x10000u);
  EXPECT_EQ(banked.Image[0x8000], 7);
  EXPECT_EQ(banked.Image[0x7FFF], 9);

  // The ROM size code at $148 pads the image to the size it declares.
  const AsmResult declared = Assemble(" org $148\n db 2\n", "t.asm");
  ASSERT_TRUE(declared.Ok) << declared.Error;
  // Code 2 declares 32 KB << 2 = 128 KB, or 0x20000, though the code itself ends in the first
  // bank.
  EXPECT_EQ(declared.Image.size(), 0x20000u);
}

// The byte at 0x14D is chosen so that the header bytes from 0x134 through itself, plus 0x19, sum
// to zero modulo 256. With all the others zero it would be 0xE7, as 0xE7 + 0x19 = 0x100. The image
// must reach past 0x14D, as there is no bounds check.
bool ComplementCheckHolds(const Bytes& image) {
  int sum = 0;
  for (std::size_t i = 0x134; i <= 0x14D; ++i) sum += image[i];
  return ((sum + 0x19) & 0xFF) == 0;
}

// The stored sum covers the whole image except its own two bytes, so those are subtracted again.
// It is kept modulo 65536 with the high byte first, the reverse of the words that dw emits. The
// image must hold at least 0x150 bytes.
bool GlobalChecksumHolds(const Bytes& image) {
  const unsigned sum =
      std::accumulate(image.begin(), image.end(), 0u) - image[0x14E] - image[0x14F];
  return (sum & 0xFFFF) == static_cast<unsigned>(image[0x14E] << 8 | image[0x14F]);
}

// The body is only three bytes long, so the image size has to come from the ROM size code: 32 KB
// doubled once for each step of the code.
TEST(Gbasm, BuildsCartridgeWithValidHeader) {
  struct Case {
    std::uint8_t type, rom_code, ram_code;
    std::size_t size;
  };
  const Case cases[] = {{0, 0, 0, 0x8000}, {3, 1, 3, 0x10000}, {6, 2, 0, 0x20000}};
  for (const Case& c : cases) {
    const AsmResult r = BuildCartridge(" ld a,1\n halt\n", c.type, c.rom_code, c.ram_code);
    ASSERT_TRUE(r.Ok) << r.Error;
    // Must be fatal: the checks below read fixed header offsets without testing the length.
    ASSERT_EQ(r.Image.size(), c.size);
    // The entry point is nop followed by jp $0150, which steps over the header to the place where
    // the body is put.
    EXPECT_EQ(Bytes(r.Image.begin() + 0x100, r.Image.begin() + 0x104),
              (Bytes{0x00, 0xC3, 0x50, 0x01}));
    EXPECT_EQ(std::string(r.Image.begin() + 0x134, r.Image.begin() + 0x138), "TEST");
    EXPECT_EQ(r.Image[0x147], c.type);
    EXPECT_EQ(r.Image[0x148], c.rom_code);
    EXPECT_EQ(r.Image[0x149], c.ram_code);
    EXPECT_EQ(Bytes(r.Image.begin() + 0x150, r.Image.begin() + 0x153), (Bytes{0x3E, 0x01, 0x76}));
    EXPECT_TRUE(ComplementCheckHolds(r.Image));
    EXPECT_TRUE(GlobalChecksumHolds(r.Image));
  }
}

// A body starts at $150 but may move with org to the vectors below the header, or with bank to
// later parts of the ROM. ROM size code 1 gives 64 KB, so bank 3 is the last one and begins at 3 *
// 0x4000 = 0xC000.
TEST(Gbasm, CartridgeBodyReachesVectorsAndBanks) {
  const AsmResult r = BuildCartridge(
      " jp main\n"
      " org $50\n"
      "timer: reti\n"
      " org $200\n"
      "main: halt\n"
      " bank 3\n"
      "data: db $42\n",
      1, 1);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(Bytes(r.Image.begin() + 0x150, r.Image.begin() + 0x153), (Bytes{0xC3, 0x00, 0x02}));
  EXPECT_EQ(r.Image[0x50], 0xD9);
  EXPECT_EQ(r.Image[0xC000], 0x42);
  EXPECT_TRUE(GlobalChecksumHolds(r.Image));

  // The header already occupies $147, so a body that writes there collides with it. The error
  // counts lines from the start of the body, not from the header placed around it.
  const AsmResult overlap = BuildCartridge(" nop\n org $147\n db 1\n");
  EXPECT_EQ(overlap.Error, "body:3: address $0147 is assembled twice");
}

// At 0x14F bytes the image lacks just the second byte of the global checksum. Nothing may be
// written then, not even the header check at 0x14D, which would still fit.
TEST(Gbasm, FixChecksumsLeavesShortImagesAlone) {
  Bytes image(0x14F, 0x11);
  FixChecksums(image);
  EXPECT_EQ(image, Bytes(0x14F, 0x11));
}

// The whole message is compared, so the wording, the file name and the line are all part of what
// is tested. Each source holds one mistake, and a changed message in the assembler needs the same
// change here.
TEST(Gbasm, ReportsErrorsWithFileAndLine) {
  struct Case {
    // A std::string rather than a C string, because the last case contains a zero byte that would
    // otherwise end the source early; its length of 11 is given explicitly.
    std::string source;
    const char* error;
  };
  // The jump distances follow from the layout: far is at 202 and the jr ends at 2, giving 200; the
  // backward jr starts at 127 and ends at 129, giving -129, one below the limit. Values that
  // decide a size or a branch, as in ds and if, must be known before use, unlike operands. The ROM
  // size conflict names no line, because it concerns the finished image.
  const Case cases[] = {
      {" nop\n lx a\n", "demo.asm:2: unknown instruction 'lx'"},
      {" ld a,300", "demo.asm:1: value 300 does not fit in a byte"},
      {" dw 65536", "demo.asm:1: value 65536 does not fit in a word"},
      {" ds 3,256", "demo.asm:1: value 256 does not fit in a byte"},
      {" jr far\n ds 200\nfar: nop", "demo.asm:1: jump target out of reach (200 bytes)"},
      {"back: ds 127\n jr back", "demo.asm:2: jump target out of reach (-129 bytes)"},
      {" jp nowhere", "demo.asm:1: undefined symbol 'nowhere'"},
      {"x: nop\nx: nop", "demo.asm:2: 'x' is defined twice"},
      {"x equ 1\nx = 2", "demo.asm:2: 'x' is defined twice"},
      {" ld (hl),(hl)", "demo.asm:1: invalid operands for 'ld'"},
      {" ld a,b c", "demo.asm:1: unexpected 'c' in expression"},
      {" push sp", "demo.asm:1: invalid operands for 'push'"},
      {" jp nz,(hl)", "demo.asm:1: invalid operands for 'jp'"},
      {" add hl,5", "demo.asm:1: invalid operands for 'add'"},
      {" nop 1", "demo.asm:1: invalid operands for 'nop'"},
      {" ldh a,($1234)", "demo.asm:1: 'ldh' needs an address in $FF00-$FFFF or $00-$FF"},
      {" bit 8,a", "demo.asm:1: bit number must be 0 to 7"},
      {" rst 3", "demo.asm:1: 'rst' needs one of $00, $08, ... $38"},
      {" db 1/0", "demo.asm:1: division by zero"},
      {" db 1<<64", "demo.asm:1: shift count out of range"},
      {" ld a,1F", "demo.asm:1: bad number '1F'"},
      {" dw 99999999999", "demo.asm:1: number too large"},
      {" ld a,(1+", "demo.asm:1: missing value in expression"},
      {" ld a,[hl]", "demo.asm:1: unexpected '[' in expression"},
      {" ld a,'x", "demo.asm:1: unterminated character"},
      {" db \"abc", "demo.asm:1: bad string"},
      {" db 1,,2", "demo.asm:1: missing operand"},
      {" ds later\nlater:", "demo.asm:1: the value for 'ds' must be defined before it"},
      {" if later\n endif\nlater:", "demo.asm:1: the value for 'if' must be defined before it"},
      {" ld a,x\nx equ y\ny:", "demo.asm:1: 'x' depends on a symbol defined after its use"},
      {" if 1\n nop", "demo.asm:2: 'if' without 'endif'"},
      {" endif", "demo.asm:1: 'endif' without 'if'"},
      {" if 1\n else\n else\n endif", "demo.asm:3: 'else' without 'if'"},
      {" org $10\n nop\n org $10\n nop", "demo.asm:4: address $0010 is assembled twice"},
      {" org $8000\n nop", "demo.asm:2: address $8000 is outside the cartridge ROM (use bank)"},
      {" bank 1\n org $3FFF\n nop", "demo.asm:3: address $3FFF is outside bank 1 ($4000-$7FFF)"},
      {" bank 512", "demo.asm:1: bank 512 out of range (0-511)"},
      {" org $148\n db 0\n bank 2\n nop",
       "demo.asm: the ROM size code at $148 declares 32 KB, but the code reaches 64 KB"},
      {".: nop", "demo.asm:1: a local label needs a name"},
      {"a.b: nop", "demo.asm:1: bad label name 'a.b'"},
      {" include \"x.asm\"", "demo.asm:1: cannot read 'x.asm'"},
      {" include x.asm", "demo.asm:1: expected a file name in quotes"},
      {" db " + std::string(100, '(') + "1" + std::string(100, ')'),
       "demo.asm:1: expression nested too deeply"},
      {" db "
       "----------------------------------------------------------------------1",
       "demo.asm:1: expression nested too deeply"},
      {std::string(" nop\n db 1\0", 11), "demo.asm:2: unexpected character in source"},
  };
  for (const Case& c : cases) {
    const AsmResult r = Assemble(c.source, "demo.asm");
    EXPECT_FALSE(r.Ok) << c.source;
    EXPECT_EQ(r.Error, c.error) << c.source;
  }
}

}  // namespace
}  // namespace gb

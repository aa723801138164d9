// gbasm: the project's own assembler for this system's CPU, as a library (for
// tests that need a cartridge or a few instruction bytes) and as the command
// line tool `gbasm` (for the bundled demo).
//
// Source syntax, one statement per line, ';' to the end of the line is a comment:
//   start:            a global label (one or two colons)
//   .loop:  / .loop   a local label, scoped to the previous global label;
//                     `.loop` refers to it there, `start.loop` from anywhere
//   name equ expr     a constant (also `name = expr`); symbols are case-sensitive
//   Mnemonics, registers, conditions and directives are case-insensitive.
// Numbers: 42, $2A, 0x2A, %101010, 0b101010, 'A' (with \n \t \0 \\ \' \").
// `$` alone is the address of the current statement. Operators, in C's order
// of precedence: unary - + ~, then * / %, + -, << >>, &, ^, |, with
// parentheses and the functions high(x) and low(x).
// Directives:
//   db 1, "text", 'c'   bytes and strings      dw 1, label   16-bit words, low byte first
//   ds n[, fill]        n bytes of fill (0)    org addr      continue at addr
//   bank n              continue at the start of ROM bank n (0 at $0000, others at $4000)
//   include "file"      another source, relative to the including file
//   incbin "file"[, offset[, length]]          the bytes of a file
//   if expr / else / endif                     conditional assembly (endc = endif)
// Instructions: the base page (`ld a,(hl)`, `ld (hl+),a` or `ldi (hl),a`,
// `ldh (n),a`, `ld (c),a`, `ld hl,sp+n` or `ldhl sp,n`, `add sp,n`,
// `jr nz,label`, `jp (hl)`, `ex (sp),hl`, `rst $38`, `stop` is one byte), the
// CB page (`rlc`..`srl`, `swap`, `bit`/`res`/`set b,r`), and the ED page
// (`adc`/`sbc hl,rr`, `ld (nn),rr` and `ld rr,(nn)` for bc/de/hl/sp, `neg`,
// `retn`, `ld i,a`, `ld a,i`, `ld r,a`, `ld a,r`, `rrd`, `rld`, and `ldi`,
// `ldd`, `cpi`, `cpd`, `ldir`, `lddr`, `cpir`, `cpdr` without operands).
// ALU operations take `add a,b` or `add b`, `sub b` or `sub a,b`.
//
// Two passes: the size of every statement is known from its text, so labels
// may be used before they are defined anywhere but in org, ds, bank and if.
// The first error stops assembly and is reported as "file:line: message".
// A cartridge image is padded to a multiple of 32 KB, or to the size that the
// ROM size code at $148 declares; a byte assembled twice is an error.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gb {

struct AsmResult {
  bool Ok = false;
  std::vector<std::uint8_t> Image;
  std::string Error;  // "file:line: message" when Ok is false
};

// Fetches a file named by include or incbin, the name already joined to the
// including file's directory. Returns false when it cannot be had.
using AsmFileReader = std::function<bool(const std::string& path, std::string& contents)>;

// Assembles a cartridge image. Without a reader, include and incbin fail.
AsmResult Assemble(std::string_view source, std::string_view file_name,
                   const AsmFileReader& reader = {});

// Assembles a file from disk, includes relative to it.
AsmResult AssembleFile(const std::string& path);

// Assembles bytes to be placed at origin rather than a cartridge: the image
// holds the bytes from origin up to the last one assembled, unpadded.
AsmResult AssembleFlat(std::string_view source, std::uint16_t origin = 0);

// Reads a file of at most AsmMaxFileBytes; the reader AssembleFile uses.
bool ReadAsmFile(const std::string& path, std::string& contents);
constexpr std::size_t AsmMaxFileBytes = 16u << 20;

// Sets the header's complement check (0x14D) and global checksum (0x14E-0x14F,
// high byte first) from the rest of the image. Images shorter than a header
// are left alone.
void FixChecksums(std::span<std::uint8_t> image);

// A test cartridge: header (entry at 0x100 jumping to 0x150, title "TEST",
// the given type and size codes, checksums fixed) around the body, which is
// assembled from 0x150 on. The body may org back to the interrupt vectors
// and use bank for cartridges larger than 32 KB. Errors name "body".
AsmResult BuildCartridge(std::string_view body, std::uint8_t type = 0, std::uint8_t rom_code = 0,
                         std::uint8_t ram_code = 0);

}  // namespace gb

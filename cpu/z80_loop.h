// The run loop's code: the working copy, the opcode pages and the loops,
// templates over the rule set (cpu/z80.cpp has the tour). Two translation
// units instantiate them: z80.cpp this core's own rules, z80_console.cpp
// the console's, so that each holds one of the two threaded loops (a
// compiler takes several times as long over one unit holding both).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cpu/bus.h"
#include "cpu/hardware.h"
#include "cpu/z80.h"

namespace gb {

// The console's rules, from z80_console.cpp: the run loop, one step and the
// CB page entry, as Z80, Z80Step and CodesCB run them under RulesConsole.
std::uint16_t RunConsoleRules(Processor& cpu, bool resume);
void StepConsoleRules(Processor& cpu);
void CodesCBConsoleRules(Processor& cpu);

namespace {

constexpr std::uint16_t HighPage = 0xFF00;  // LDH and LD (C) address HighPage + offset

// The flag bits some instructions keep (all others they clear or set).
constexpr std::uint8_t FlagsKeptByRotA = 0xEC;   // RLCA & co: clear H, N, C
constexpr std::uint8_t FlagsKeptByBit = 0xBD;    // BIT: clear Z and N
constexpr std::uint8_t FlagsKeptByBlock = 0xED;  // LDI & co: clear H and N

constexpr std::uint32_t WindowBytes = 0x2000;     // one read window of Page
constexpr std::uint32_t MaxInstructionBytes = 4;  // ED 43 nn nn and its kin
constexpr std::int32_t SliceInstructions = 16;    // the STAT mode bits last 16 units
constexpr std::uint32_t SliceBytes = SliceInstructions * MaxInstructionBytes;

// Machine cycles of the base page under the console's rules, row by high
// nibble. Conditional branches hold their untaken cost (taken adds 1 for JR
// and JP, 3 for CALL and RET), CB its cost on a register (on (HL) 2 more, 1
// for BIT); the holes cost 1.
// clang-format off
constexpr std::array<std::uint8_t, 256> ConsoleCycleTable = {
//0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
  1, 3, 2, 2, 1, 1, 2, 1, 5, 2, 2, 2, 1, 1, 2, 1,  // 0x
  1, 3, 2, 2, 1, 1, 2, 1, 3, 2, 2, 2, 1, 1, 2, 1,  // 1x
  2, 3, 2, 2, 1, 1, 2, 1, 2, 2, 2, 2, 1, 1, 2, 1,  // 2x
  2, 3, 2, 2, 3, 3, 3, 1, 2, 2, 2, 2, 1, 1, 2, 1,  // 3x
  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 4x
  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 5x
  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 6x
  2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1,  // 7x
  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 8x
  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // 9x
  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // Ax
  1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,  // Bx
  2, 3, 3, 4, 3, 4, 2, 4, 2, 4, 3, 2, 3, 6, 2, 4,  // Cx
  2, 3, 3, 1, 3, 4, 2, 4, 2, 4, 3, 1, 3, 1, 2, 4,  // Dx
  3, 3, 2, 1, 1, 4, 2, 4, 4, 1, 4, 1, 1, 1, 2, 4,  // Ex
  3, 3, 2, 1, 1, 4, 2, 4, 3, 2, 4, 1, 1, 1, 2, 4,  // Fx
};
// clang-format on
constexpr std::int32_t JumpTakenCycles = 1;  // JR cc and JP cc
constexpr std::int32_t CallTakenCycles = 3;  // CALL cc and RET cc
constexpr std::int32_t CBMemoryCycles = 2;   // a CB code on (HL), BIT 1
constexpr std::uint8_t HaltOpcode = 0x76;

// IFF bits of the console's rules besides IFFEnabled, IFFHalted and IFFLocked.
constexpr std::uint8_t IFFEIPending = 0x02;  // EI ran: the next instruction runs before IME is set
constexpr std::uint8_t IFFEIArmed = 0x04;    // that instruction is running; IME is set after it
constexpr std::uint8_t IFFHaltBug = 0x08;    // HALT did not halt: the next byte is read twice
constexpr std::uint8_t IFFEIDelay = IFFEIPending | IFFEIArmed;

// The console's interrupt requests, IF and IE bits 0-4; bit 0 is served first.
constexpr std::uint8_t ConsoleRequests = 0x1F;
constexpr std::uint16_t ConsoleVectors = 0x40;                      // bit n is served at 0x40 + 8n
constexpr std::int32_t ConsoleModeSearchEnd = ConsoleIPeriod - 20;  // mode 2: the first 20 cycles
constexpr std::int32_t ConsoleModeDrawEnd = ConsoleModeSearchEnd - 43;  // mode 3: the next 43
constexpr std::uint8_t FirstVBlankLine = 144;

// Under the console's rules the working copy keeps F in this core's own
// positions (Z 0x40, H 0x10, N 0x02, C 0x01), so the flag code is shared;
// the console's layout is made wherever F leaves the working copy (PUSH AF,
// R, the trace) and taken back wherever it enters (POP AF, R).
constexpr std::array<std::uint8_t, 256> ToConsoleFlags = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned f = 0; f < 256; ++f) {
    t[f] = static_cast<std::uint8_t>(
        ((f & FlagZ) ? ConsoleFlagZ : 0) | ((f & FlagN) ? ConsoleFlagN : 0) |
        ((f & FlagH) ? ConsoleFlagH : 0) | ((f & FlagC) ? ConsoleFlagC : 0));
  }
  return t;
}();
constexpr std::array<std::uint8_t, 256> FromConsoleFlags = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned f = 0; f < 256; ++f) {
    t[f] = static_cast<std::uint8_t>(
        ((f & ConsoleFlagZ) ? FlagZ : 0) | ((f & ConsoleFlagN) ? FlagN : 0) |
        ((f & ConsoleFlagH) ? FlagH : 0) | ((f & ConsoleFlagC) ? FlagC : 0));
  }
  return t;
}();

// S and Z of an 8-bit result.
constexpr std::array<std::uint8_t, 256> SZTable = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = (v & FlagS) | (v == 0 ? FlagZ : 0);
  return t;
}();

[[gnu::always_inline]] inline std::uint8_t sz(std::uint8_t v) {
  return SZTable[v];
}

// ---- The working copy ----

struct Core {
  std::uint8_t a = 0, f = 0;
  std::uint16_t bc = 0, de = 0, hl = 0, sp = 0;
  std::uint32_t pc = 0;  // next byte to fetch; at most 0xFFFF between instructions
  std::uint8_t iff = 0, i = 0;
  std::uintptr_t origin = 0;  // the byte at Game Boy address a is at host address origin + a
  std::uint32_t window = 0;   // first address of the window origin was taken from
  std::int32_t left = 0;      // instructions the slice runs after the current one
  std::int32_t base = 0;      // the live budget is base + left
  Processor* cpu = nullptr;   // whose registers these are, and its view of memory
  // Under the console's rules, where the instruction under way began (its
  // opcode's address and the live count then) and the bus cycles it has
  // spent beyond its fetches: its data accesses and internal cycles so far.
  // An access's cycle is its fetches and those before it.
  std::uint32_t start_pc = 0;
  std::int32_t start_count = 0;
  std::int32_t bus = 0;
};

// The start of an instruction under the console's rules, before its opcode
// is fetched.
template <bool Console>
[[gnu::always_inline]] inline void begin_instruction(Core& c) {
  if constexpr (Console) {
    c.start_pc = c.pc;
    c.start_count = c.base + c.left;
    c.bus = 0;
  }
}

// The live count at the machine cycle of the instruction's next access.
inline std::int32_t access_count(const Core& c) {
  return c.start_count - static_cast<std::int32_t>(c.pc - c.start_pc) - c.bus;
}

// Takes the registers from R into the working copy, field by field, in
// place: a whole copy assigned from a temporary is moved in 16-byte pieces
// that the processor cannot forward from the byte-sized stores just made.
template <bool Console = false>
void reload_from_r(Core& c) {
  const CPURegs& R = c.cpu->R;
  c.a = R.AF.B.H;
  c.f = Console ? FromConsoleFlags[R.AF.B.L] : R.AF.B.L;
  c.bc = R.BC.W;
  c.de = R.DE.W;
  c.hl = R.HL.W;
  c.sp = R.SP;
  c.pc = R.PC;
  c.iff = R.IFF;
  c.i = R.I;
}

template <bool Console = false>
Core core_from_r(Processor& cpu) {
  Core c;
  c.cpu = &cpu;
  reload_from_r<Console>(c);
  return c;
}

template <bool Console = false>
void publish(const Core& c) {
  CPURegs& R = c.cpu->R;
  R.AF.B.H = c.a;
  R.AF.B.L = Console ? ToConsoleFlags[c.f] : c.f;
  R.BC.W = c.bc;
  R.DE.W = c.de;
  R.HL.W = c.hl;
  R.SP = c.sp;
  R.PC = static_cast<std::uint16_t>(c.pc);
  R.IFF = c.iff;
  R.I = c.i;
}

inline std::int32_t live_icount(const Core& c) {
  return c.base + c.left;
}

// Sets the live count to a new value and ends the slice after the current
// instruction.
inline void set_live_icount(Core& c, std::int32_t count) {
  c.base = count;
  c.left = 0;
}

inline void stamp_stat(Processor& cpu, std::int32_t count) {
  std::uint8_t* RAM = cpu.RAM;
  RAM[RegSTAT] = static_cast<std::uint8_t>((RAM[RegSTAT] & ~STATMode) | ((count >> 4) & 3));
}

// The mode bits under the console's rules, by the cycles of the line that
// have run: `count` is what is left of its 114.
inline void stamp_console_stat(Processor& cpu, std::int32_t count) {
  std::uint8_t* RAM = cpu.RAM;
  std::uint8_t mode = 0;
  if (RAM[RegLY] >= FirstVBlankLine) {
    mode = 1;
  } else if (count > ConsoleModeSearchEnd) {
    mode = 2;
  } else if (count > ConsoleModeDrawEnd) {
    mode = 3;
  }
  RAM[RegSTAT] = static_cast<std::uint8_t>((RAM[RegSTAT] & ~STATMode) | mode);
}

// Starts a slice under the console's rules: it runs to the next change of the
// mode bits (at most 51 cycles, so never more than 54 bytes) or to the end of
// the line.
inline void start_console_slice(Core& c, std::int32_t count) {
  stamp_console_stat(*c.cpu, count);
  std::int32_t end = count;
  if (count > ConsoleModeSearchEnd) {
    end = ConsoleModeSearchEnd + 1;
  } else if (count > ConsoleModeDrawEnd) {
    end = ConsoleModeDrawEnd + 1;
  } else if (count >= 0) {
    end = 0;
  }
  // A device's step due sooner ends the slice there.
  const std::int32_t due = c.cpu->DeviceEventCount;
  if (due < count && due >= end) end = due + 1;
  c.base = end;
  c.left = count - end;
}

// Stamps STAT for the live budget `count` and starts the slice that runs
// until the mode bits next change or the event step is due.
[[gnu::always_inline]] inline void start_slice(Core& c, std::int32_t count) {
  stamp_stat(*c.cpu, count);
  if (count >= 0) {
    c.base = count & ~(SliceInstructions - 1);
    c.left = count & (SliceInstructions - 1);
  } else {
    set_live_icount(c, count);
  }
}

// Whether a request is enabled in IE and pending in IF.
inline std::uint8_t console_pending(const Processor& cpu) {
  return cpu.RAM[RegIE] & cpu.RAM[RegIF] & ConsoleRequests;
}

// ---- Memory ----

// The memory access of every instruction, inlined into the loop.
[[gnu::always_inline]] inline std::uint8_t read8(const Core& c, std::uint16_t address) {
  unsigned a = address;
  return c.cpu->Page[a >> 13][a & 0x1FFF];
}

inline std::uint16_t read16(const Core& c, std::uint16_t address) {
  std::uint8_t lo = read8(c, address);
  std::uint8_t hi = read8(c, static_cast<std::uint16_t>(address + 1));
  return static_cast<std::uint16_t>(lo | hi << 8);
}

inline std::uintptr_t window_origin(const Core& c, std::uint32_t window) {
  return reinterpret_cast<std::uintptr_t>(c.cpu->Page[window >> 13]) - window;
}

// A data read. Under the console's rules a read of OAM or of the I/O page's
// registers is the machine's, at the read's own cycle, and each read is one
// cycle.
template <bool Console>
[[gnu::always_inline]] inline std::uint8_t read_data(Core& c, std::uint16_t address) {
  if constexpr (Console) {
    const unsigned a = address;
    Processor& cpu = *c.cpu;
    std::uint8_t v = 0;
    if (a >= OAMStart && (a < HighRAMStart || a == RegIE) && cpu.IOPageRead != nullptr)
        [[unlikely]] {
      cpu.ICount = access_count(c);
      v = cpu.IOPageRead(cpu, address);
    } else {
      v = read8(c, address);
    }
    ++c.bus;
    return v;
  } else {
    return read8(c, address);
  }
}

// Under the console's rules a 16-bit increment or decrement puts its
// register on the address bus: one of FE00-FEFF disturbs the OAM scan (the
// DMG's OAM bug), which the machine works out. `with_access`: in the cycle of
// the access just made (LD A,(HL+) and its kin), not the next.
template <bool Console>
[[gnu::always_inline]] inline void oam_idu(Core& c, std::uint16_t value, bool with_access = false) {
  if constexpr (Console) {
    Processor& cpu = *c.cpu;
    if ((value & 0xFF00) == OAMStart && cpu.OAMBug != nullptr) [[unlikely]] {
      cpu.ICount = access_count(c) + (with_access ? 1 : 0);
      cpu.OAMBug(cpu, with_access);
    }
  }
}

// Points the fetch at the window that holds PC.
inline void point_at_window(Core& c) {
  c.window = c.pc & ~(WindowBytes - 1);
  c.origin = window_origin(c, c.window);
}

// Whether a whole slice may not fit between PC and the end of the window.
inline bool near_window_end(const Core& c) {
  return c.pc - c.window > WindowBytes - SliceBytes;
}

// Points the fetch at the instruction at PC for the careful loop: straight at
// its window, or at a copy of its bytes when they may run past the window's
// end (they are read as the fetches would read them, address by address).
inline void point_at_instruction(Core& c, std::array<std::uint8_t, MaxInstructionBytes>& bytes) {
  point_at_window(c);
  if (c.pc - c.window <= WindowBytes - MaxInstructionBytes) return;
  for (std::uint32_t k = 0; k < MaxInstructionBytes; ++k) {
    bytes[k] = read8(c, static_cast<std::uint16_t>(c.pc + k));
  }
  c.origin = reinterpret_cast<std::uintptr_t>(bytes.data()) - c.pc;
}

// `origin` is kept as an integer because it may lie outside any object; only
// origin + PC, inside the window, is ever turned into a pointer.
[[gnu::always_inline]] inline std::uint8_t fetch8(Core& c) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const std::uint8_t v = *reinterpret_cast<const std::uint8_t*>(c.origin + c.pc);
  ++c.pc;
  return v;
}

[[gnu::always_inline]] inline std::uint16_t fetch16(Core& c) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto* p = reinterpret_cast<const std::uint8_t*>(c.origin + c.pc);
  c.pc += 2;
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

template <bool Console = false>
[[gnu::always_inline]] inline std::uint16_t pop16(Core& c) {
  if constexpr (Console) {
    // Each read increments SP on the bus as it reads (the OAM bug's).
    const std::uint8_t lo = read_data<true>(c, c.sp);
    oam_idu<true>(c, c.sp, true);
    const std::uint8_t hi = read_data<true>(c, static_cast<std::uint16_t>(c.sp + 1));
    c.sp = static_cast<std::uint16_t>(c.sp + 2);
    return static_cast<std::uint16_t>(lo | hi << 8);
  }
  const unsigned a = c.sp;
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
  if ((a & 0x1FFF) != 0x1FFF) [[likely]] {
    // Both bytes in one block: one look-up of Page.
    const std::uint8_t* p = c.cpu->Page[a >> 13] + (a & 0x1FFF);
    lo = p[0];
    hi = p[1];
  } else {
    lo = read8(c, c.sp);
    hi = read8(c, static_cast<std::uint16_t>(c.sp + 1));
  }
  c.sp = static_cast<std::uint16_t>(c.sp + 2);
  return static_cast<std::uint16_t>(lo | hi << 8);
}

// ---- Operations without memory writes or jumps ----

// 8-bit arithmetic and logic on A. The sums are formed wider than 8 bits so
// that bit 8 is the carry (or, after a subtraction, the borrow).
[[gnu::always_inline]] inline void alu_add(Core& c, std::uint8_t v) {
  unsigned a = c.a;
  unsigned t = a + v;
  c.a = static_cast<std::uint8_t>(t);
  c.f = static_cast<std::uint8_t>(sz(c.a) | ((a ^ v ^ t) & FlagH) | (t >> 8));
}

[[gnu::always_inline]] inline void alu_adc(Core& c, std::uint8_t v) {
  unsigned a = c.a;
  unsigned t = a + v + (c.f & FlagC);
  c.a = static_cast<std::uint8_t>(t);
  c.f = static_cast<std::uint8_t>(sz(c.a) | ((a ^ v ^ t) & FlagH) | (t >> 8));
}

[[gnu::always_inline]] inline std::uint8_t sub_flags(unsigned a, unsigned v, unsigned t) {
  return static_cast<std::uint8_t>(sz(static_cast<std::uint8_t>(t)) | ((a ^ v ^ t) & FlagH) |
                                   FlagN | ((t >> 8) & FlagC));
}

[[gnu::always_inline]] inline void alu_sub(Core& c, std::uint8_t v) {
  unsigned a = c.a;
  unsigned t = a - v;
  c.a = static_cast<std::uint8_t>(t);
  c.f = sub_flags(a, v, t);
}

[[gnu::always_inline]] inline void alu_sbc(Core& c, std::uint8_t v) {
  unsigned a = c.a;
  unsigned t = a - v - (c.f & FlagC);
  c.a = static_cast<std::uint8_t>(t);
  c.f = sub_flags(a, v, t);
}

[[gnu::always_inline]] inline void alu_and(Core& c, std::uint8_t v) {
  c.a &= v;
  c.f = sz(c.a) | FlagH;
}

[[gnu::always_inline]] inline void alu_xor(Core& c, std::uint8_t v) {
  c.a ^= v;
  c.f = sz(c.a);
}

[[gnu::always_inline]] inline void alu_or(Core& c, std::uint8_t v) {
  c.a |= v;
  c.f = sz(c.a);
}

[[gnu::always_inline]] inline void alu_cp(Core& c, std::uint8_t v) {
  unsigned a = c.a;
  c.f = sub_flags(a, v, a - v);
}

// The flags INC and DEC set from their result (all but C, which they keep).
constexpr std::array<std::uint8_t, 256> IncTable = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    t[v] = static_cast<std::uint8_t>(SZTable[v] | ((v & 0x0F) == 0 ? FlagH : 0));
  return t;
}();
constexpr std::array<std::uint8_t, 256> DecTable = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    t[v] = static_cast<std::uint8_t>(SZTable[v] | FlagN | ((v & 0x0F) == 0x0F ? FlagH : 0));
  return t;
}();

[[gnu::always_inline]] inline std::uint8_t inc_flags(std::uint8_t f, std::uint8_t v) {
  return static_cast<std::uint8_t>((f & FlagC) | IncTable[v]);
}

[[gnu::always_inline]] inline std::uint8_t dec_flags(std::uint8_t f, std::uint8_t v) {
  return static_cast<std::uint8_t>((f & FlagC) | DecTable[v]);
}

[[gnu::always_inline]] inline void add_hl(Core& c, std::uint16_t rr) {
  unsigned t = unsigned{c.hl} + rr;
  c.hl = static_cast<std::uint16_t>(t);
  c.f = static_cast<std::uint8_t>((c.f & ~(FlagN | FlagC)) | (t >> 16));
}

// Rotates of A leave Z alone, whatever the result.
[[gnu::always_inline]] inline void rlca(Core& c) {
  std::uint8_t x = c.a >> 7;
  c.a = static_cast<std::uint8_t>((c.a << 1) | x);
  c.f = (c.f & FlagsKeptByRotA) | x;
}

[[gnu::always_inline]] inline void rrca(Core& c) {
  std::uint8_t x = c.a & 1;
  c.a = static_cast<std::uint8_t>((c.a >> 1) | (x << 7));
  c.f = (c.f & FlagsKeptByRotA) | x;
}

[[gnu::always_inline]] inline void rla(Core& c) {
  std::uint8_t x = c.a >> 7;
  c.a = static_cast<std::uint8_t>((c.a << 1) | (c.f & FlagC));
  c.f = (c.f & FlagsKeptByRotA) | x;
}

[[gnu::always_inline]] inline void rra(Core& c) {
  std::uint8_t x = c.a & 1;
  c.a = static_cast<std::uint8_t>((c.a >> 1) | ((c.f & FlagC) << 7));
  c.f = (c.f & FlagsKeptByRotA) | x;
}

[[gnu::always_inline]] inline void cpl(Core& c) {
  c.a = static_cast<std::uint8_t>(~c.a);
  c.f |= FlagH | FlagN;
}

[[gnu::always_inline]] inline void scf(Core& c) {
  c.f = (c.f | FlagC) & ~(FlagH | FlagN);
}

[[gnu::always_inline]] inline void ccf(Core& c) {
  c.f = (c.f ^ FlagC) & ~FlagN;
}

[[gnu::always_inline]] inline void daa(Core& c) {
  unsigned a = c.a;
  unsigned lo = a & 0x0F;
  unsigned add = 0;
  std::uint8_t carry = 0;
  const std::uint8_t f = c.f;
  if (!(f & FlagN)) {
    if (f & FlagC) {
      add = (f & FlagH) || lo > 9 ? 0x66 : 0x60;
      carry = FlagC;
    } else if (f & FlagH) {
      carry = a > 0x9F ? FlagC : 0;
      add = carry ? 0x66 : 0x06;
    } else if (lo <= 9) {
      carry = a > 0x9F ? FlagC : 0;
      add = carry ? 0x60 : 0x00;
    } else {
      carry = a > 0x8F ? FlagC : 0;
      add = carry ? 0x66 : 0x06;
    }
  } else if (f & FlagC) {
    add = f & FlagH ? 0x9A : 0xA0;
    carry = FlagC;
  } else {
    add = f & FlagH ? 0xFA : 0x00;
  }
  c.a = static_cast<std::uint8_t>(a + add);
  c.f = static_cast<std::uint8_t>((f & FlagN) | carry | sz(c.a));
}

[[gnu::always_inline]] inline bool cond_nz(const Core& c) {
  return !(c.f & FlagZ);
}
[[gnu::always_inline]] inline bool cond_z(const Core& c) {
  return c.f & FlagZ;
}
[[gnu::always_inline]] inline bool cond_nc(const Core& c) {
  return !(c.f & FlagC);
}
[[gnu::always_inline]] inline bool cond_c(const Core& c) {
  return c.f & FlagC;
}

inline std::uint16_t high_page(std::uint8_t offset) {
  return static_cast<std::uint16_t>(HighPage + offset);
}

[[maybe_unused]] [[gnu::noinline]] void report_lock(const Processor& cpu, std::uint8_t op,
                                                    std::uint32_t pc) {
  if (cpu.ReportLock) {
    std::printf("The CPU locked up on opcode %X at PC=%hX, which the console does not have\n",
                static_cast<unsigned>(op), static_cast<unsigned short>(pc));
    std::fflush(stdout);
  }
}

[[maybe_unused]] [[gnu::noinline]] void bad_op(const Processor& cpu, std::uint8_t op,
                                               std::uint32_t pc) {
  if (cpu.TrapBadOps) {
    std::printf("Unrecognized instruction: %X at PC=%hX\n", static_cast<unsigned>(op),
                static_cast<unsigned short>(pc - 1));
  }
}

// The operand fields of an opcode: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL), 7 A.
constexpr int OperandHL = 6;

template <int N, bool Console = false>
[[gnu::always_inline]] inline std::uint8_t get8(Core& c) {
  if constexpr (N == 0) {
    return static_cast<std::uint8_t>(c.bc >> 8);
  } else if constexpr (N == 1) {
    return static_cast<std::uint8_t>(c.bc);
  } else if constexpr (N == 2) {
    return static_cast<std::uint8_t>(c.de >> 8);
  } else if constexpr (N == 3) {
    return static_cast<std::uint8_t>(c.de);
  } else if constexpr (N == 4) {
    return static_cast<std::uint8_t>(c.hl >> 8);
  } else if constexpr (N == 5) {
    return static_cast<std::uint8_t>(c.hl);
  } else if constexpr (N == OperandHL) {
    return read_data<Console>(c, c.hl);
  } else {
    return c.a;
  }
}

[[gnu::always_inline]] inline std::uint16_t with_high(std::uint16_t pair, std::uint8_t v) {
  return static_cast<std::uint16_t>((pair & 0x00FF) | v << 8);
}

[[gnu::always_inline]] inline std::uint16_t with_low(std::uint16_t pair, std::uint8_t v) {
  return static_cast<std::uint16_t>((pair & 0xFF00) | v);
}

// ---- The opcode pages ----

[[maybe_unused]] [[gnu::noinline]] Core ed_page(Core c);

// The instruction code, once for the fast loop (Careful false: the fetch
// pointer is kept right across jumps and bank switches) and once for the
// careful loop, Z80Step and the prefix entry points (Careful true: the fetch
// pointer is set up afresh before every instruction).
//
// Console true runs the console's rules: the working copy's F keeps this
// core's positions, the flags differ where the console's do, every
// instruction charges its machine cycles (the loop takes the table's cost,
// the code here what a taken branch or a CB code on (HL) adds), and the slice
// ends wherever a request may have become servable.
template <bool Careful, bool Console = false>
struct Pages {
  // Cycles beyond an opcode's table cost.
  [[gnu::always_inline]] static void charge(Core& c, std::int32_t cycles) {
    if constexpr (Console) c.left -= cycles;
  }

  // Ends the slice after this instruction, where the loop looks for a request
  // to serve.
  [[gnu::always_inline]] static void end_slice(Core& c) { set_live_icount(c, live_icount(c)); }

  [[gnu::always_inline]] static void write8(Core& c, std::uint16_t address, std::uint8_t value) {
    const unsigned a = address;  // 32-bit arithmetic: no 16-bit shifts and extensions
    Processor& cpu = *c.cpu;
    const WriteMemFn handler = cpu.WriteMemFnTable[a >> 8];
    if (handler == &WriteRAM) [[likely]] {
      // What WriteRAM does, without the call.
      cpu.Page[a >> 13][a & 0x1FFF] = value;
      if constexpr (Console) ++c.bus;
      return;
    }
    // The handler sees the budget as it stands: the sound places a register
    // write inside the line by it. Under the console's rules it stands at
    // the write's own cycle.
    if constexpr (Console) {
      cpu.ICount = access_count(c);
      const std::int32_t due = cpu.DeviceEventCount;
      handler(cpu, address, value);
      ++c.bus;
      if (cpu.LineShift != 0) [[unlikely]] {
        set_live_icount(c, live_icount(c) + cpu.LineShift);
        cpu.LineShift = 0;
      }
      // A request written, or a device's next step moved: the slice ends
      // here, where the loop looks again.
      if (a == RegIF || a == RegIE || cpu.DeviceEventCount != due) end_slice(c);
    } else {
      cpu.ICount = live_icount(c);
      handler(cpu, address, value);
    }
    // A bank controller may have moved the code window; the I/O page never does.
    if constexpr (!Careful) {
      if (a < IOPageStart) c.origin = window_origin(c, c.window);
    }
  }

  // A write to the I/O page by LDH or LD (C): high RAM, P1 and the registers
  // without side effects are stored here, as the page's handler would, without
  // the call (a game that polls the joypad writes P1 in its loop). Only these
  // two instructions take the test, so the other writes' code stays as small.
  [[gnu::always_inline]] static void write_high(Core& c, std::uint16_t address,
                                                std::uint8_t value) {
    const unsigned a = address;
    Processor& cpu = *c.cpu;
    if (cpu.WriteMemFnTable[a >> 8] == cpu.IOPageWrite) {
      if (a == RegP1) {
        cpu.RAM[RegP1] = P1Value(value, cpu.JoyState);
        if constexpr (Console) ++c.bus;
        return;
      }
      // Under the console's rules TIMA and TMA belong to the timer, so
      // only high RAM is plain there.
      if (Console ? (a >= HighRAMStart && a < RegIE) : PlainIOWrite(a)) {
        cpu.RAM[a] = value;
        if constexpr (Console) ++c.bus;
        return;
      }
    }
    write8(c, address, value);
  }

  [[gnu::always_inline]] static void write16(Core& c, std::uint16_t address, std::uint16_t value) {
    write8(c, address, static_cast<std::uint8_t>(value));
    write8(c, static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(value >> 8));
  }

  [[gnu::always_inline]] static void push16(Core& c, std::uint16_t value) {
    if constexpr (Console) {
      // Every push waits an internal cycle before its writes, the high byte
      // first; that cycle puts SP on the bus.
      oam_idu<Console>(c, c.sp);
      ++c.bus;
      c.sp = static_cast<std::uint16_t>(c.sp - 1);
      write8(c, c.sp, static_cast<std::uint8_t>(value >> 8));
      c.sp = static_cast<std::uint16_t>(c.sp - 1);
      write8(c, c.sp, static_cast<std::uint8_t>(value));
      return;
    }
    const unsigned low = static_cast<std::uint16_t>(c.sp - 2);
    Processor& cpu = *c.cpu;
    if ((low & 0xFF) != 0xFF && cpu.WriteMemFnTable[low >> 8] == &WriteRAM) [[likely]] {
      // Both bytes in one page of the write table, and that page is RAM (the
      // usual stack): one test and one look-up of Page for the two stores.
      std::uint8_t* p = cpu.Page[low >> 13] + (low & 0x1FFF);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      p[0] = static_cast<std::uint8_t>(value);
      c.sp = static_cast<std::uint16_t>(low);
      return;
    }
    c.sp = static_cast<std::uint16_t>(c.sp - 1);
    write8(c, c.sp, static_cast<std::uint8_t>(value >> 8));
    c.sp = static_cast<std::uint16_t>(c.sp - 1);
    write8(c, c.sp, static_cast<std::uint8_t>(value));
  }

  // PC leaves the run of sequential fetches.
  [[gnu::always_inline]] static void jump(Core& c, std::uint32_t target) {
    c.pc = target;
    if constexpr (!Careful) {
      if (near_window_end(c)) [[unlikely]]
        repoint(c);
    }
  }

  // Takes the fetch pointer again for PC; when a whole slice no longer fits
  // before the end of the window, the slice ends after this instruction and
  // the careful loop runs the next one.
  [[gnu::always_inline]] static void repoint(Core& c) {
    point_at_window(c);
    if (near_window_end(c)) set_live_icount(c, live_icount(c));
  }

  template <int N>
  [[gnu::always_inline]] static void put8(Core& c, std::uint8_t v) {
    if constexpr (N == 0) {
      c.bc = with_high(c.bc, v);
    } else if constexpr (N == 1) {
      c.bc = with_low(c.bc, v);
    } else if constexpr (N == 2) {
      c.de = with_high(c.de, v);
    } else if constexpr (N == 3) {
      c.de = with_low(c.de, v);
    } else if constexpr (N == 4) {
      c.hl = with_high(c.hl, v);
    } else if constexpr (N == 5) {
      c.hl = with_low(c.hl, v);
    } else if constexpr (N == OperandHL) {
      write8(c, c.hl, v);
    } else {
      c.a = v;
    }
  }

  template <int To, int From>
  [[gnu::always_inline]] static void ld(Core& c) {
    if constexpr (To != From) put8<To>(c, get8<From, Console>(c));
  }

  template <int N>
  [[gnu::always_inline]] static void inc8(Core& c) {
    std::uint8_t v = static_cast<std::uint8_t>(get8<N, Console>(c) + 1);
    c.f = inc_flags(c.f, v);
    put8<N>(c, v);
  }

  template <int N>
  [[gnu::always_inline]] static void dec8(Core& c) {
    std::uint8_t v = static_cast<std::uint8_t>(get8<N, Console>(c) - 1);
    c.f = dec_flags(c.f, v);
    put8<N>(c, v);
  }

  template <int N>
  [[gnu::always_inline]] static void ld_r_n(Core& c) {
    put8<N>(c, fetch8(c));
  }

  [[gnu::always_inline]] static void jr_if(Core& c, bool taken) {
    if (taken) {
      auto e = static_cast<std::int8_t>(fetch8(c));
      jump(c, (c.pc + e) & 0xFFFF);
    } else {
      ++c.pc;
    }
  }

  [[gnu::always_inline]] static void jp_if(Core& c, bool taken) {
    if (taken) {
      jump(c, fetch16(c));
    } else {
      c.pc += 2;
    }
  }

  [[gnu::always_inline]] static void call_if(Core& c, bool taken) {
    if (taken) {
      std::uint16_t target = fetch16(c);
      push16(c, static_cast<std::uint16_t>(c.pc));
      jump(c, target);
    } else {
      c.pc += 2;
    }
  }

  [[gnu::always_inline]] static void ret_if(Core& c, bool taken) {
    if (taken) jump(c, pop16<Console>(c));
  }

  // The conditional branches, which cost more when taken.
  [[gnu::always_inline]] static void jr_cc(Core& c, bool taken) {
    if (taken) charge(c, JumpTakenCycles);
    jr_if(c, taken);
  }

  [[gnu::always_inline]] static void jp_cc(Core& c, bool taken) {
    if (taken) charge(c, JumpTakenCycles);
    jp_if(c, taken);
  }

  [[gnu::always_inline]] static void call_cc(Core& c, bool taken) {
    if (taken) charge(c, CallTakenCycles);
    call_if(c, taken);
  }

  [[gnu::always_inline]] static void ret_cc(Core& c, bool taken) {
    if constexpr (Console) ++c.bus;  // the condition's cycle, before the reads
    if (taken) charge(c, CallTakenCycles);
    ret_if(c, taken);
  }

  [[gnu::always_inline]] static void reti(Core& c) {
    c.iff |= IFFEnabled;
    jump(c, pop16<Console>(c));
    if constexpr (Console) end_slice(c);
  }

  // The console's EI: IME is set once the next instruction has run.
  [[gnu::always_inline]] static void ei(Core& c) {
    if constexpr (Console) {
      c.iff |= IFFEIPending;
      end_slice(c);
    } else {
      c.iff |= IFFEnabled;
    }
  }

  [[gnu::always_inline]] static void di(Core& c) {
    if constexpr (Console) {
      c.iff &= static_cast<std::uint8_t>(~(IFFEnabled | IFFEIDelay));
    } else {
      c.iff &= static_cast<std::uint8_t>(~IFFEnabled);
    }
  }

  // An opcode the console does not have: the CPU stays on it, serving
  // nothing, until the game is left.
  [[gnu::always_inline]] static void lock(Core& c, std::uint8_t op) {
    --c.pc;
    if (!(c.iff & IFFLocked)) {
      c.iff |= IFFLocked;
      report_lock(*c.cpu, op, c.pc);
    }
    if constexpr (!Careful) {
      if (live_icount(c) > 0) {
        stamp_console_stat(*c.cpu, 0);
        set_live_icount(c, 0);
      }
    }
  }

  [[gnu::always_inline]] static void rst(Core& c, std::uint16_t target) {
    push16(c, static_cast<std::uint16_t>(c.pc));
    jump(c, target);
  }

  // HALT and STOP wait on their own opcode; taking a request steps over it.
  // Under the console's rules a request already pending keeps them from
  // waiting: it is served at once, or, with interrupts disabled, HALT reads
  // the byte after it twice.
  [[gnu::always_inline]] static void halt(Core& c, bool can_bug) {
    if constexpr (Console) {
      if (console_pending(*c.cpu)) {
        if (c.iff & IFFHalted) {
          // Halted already: a request raised while the run was paused (a
          // partner's machine on the link cable) wakes it as a step would.
          c.iff &= static_cast<std::uint8_t>(~IFFHalted);
        } else if (can_bug && !(c.iff & (IFFEnabled | IFFEIArmed))) {
          c.iff |= IFFHaltBug;
        }
        end_slice(c);
        return;
      }
    }
    --c.pc;
    c.iff |= IFFHalted;
    if constexpr (!Careful) {
      // The repeats until the event step, in one go: the last of them runs
      // with the count at 0 and stamps the mode bits for it.
      if constexpr (Console) {
        // Under the console's rules, to the next device step at the latest.
        const std::int32_t to = std::max<std::int32_t>(0, c.cpu->DeviceEventCount);
        if (live_icount(c) > to) {
          stamp_console_stat(*c.cpu, to);
          set_live_icount(c, to);
        }
      } else if (live_icount(c) > 0) {
        stamp_stat(*c.cpu, 0);
        set_live_icount(c, 0);
      }
    }
  }

  // ADD SP,e and LD HL,SP+e under the console's rules: H and C from adding
  // e's byte to SP's low byte.
  [[gnu::always_inline]] static void sp_flags(Core& c, std::uint8_t e) {
    if constexpr (Console) {
      const unsigned low = c.sp & 0xFF;
      c.f = static_cast<std::uint8_t>((((low & 0x0F) + (e & 0x0F)) > 0x0F ? FlagH : 0) |
                                      ((low + e) > 0xFF ? FlagC : 0));
    }
  }

  // The console's rotates of A clear Z.
  [[gnu::always_inline]] static void rot_a_flags(Core& c) {
    if constexpr (Console) c.f &= FlagC;
  }

  [[gnu::always_inline]] static void ex_sp_hl(Core& c) {
    std::uint8_t lo = read_data<Console>(c, c.sp);
    write8(c, c.sp, static_cast<std::uint8_t>(c.hl));
    auto above = static_cast<std::uint16_t>(c.sp + 1);
    std::uint8_t hi = read_data<Console>(c, above);
    write8(c, above, static_cast<std::uint8_t>(c.hl >> 8));
    c.hl = static_cast<std::uint16_t>(lo | hi << 8);
  }

  [[gnu::always_inline]] static std::uint16_t sp_plus_e(Core& c) {
    const std::uint8_t byte = fetch8(c);
    sp_flags(c, byte);
    return static_cast<std::uint16_t>(c.sp + static_cast<std::int8_t>(byte));
  }

  // ADD HL,rr; the console's sets H from bit 11 and clears N.
  [[gnu::always_inline]] static void add_hl_rr(Core& c, std::uint16_t rr) {
    if constexpr (Console) {
      const unsigned t = unsigned{c.hl} + rr;
      const bool half = ((c.hl & 0x0FFF) + (rr & 0x0FFF)) > 0x0FFF;
      c.hl = static_cast<std::uint16_t>(t);
      c.f = static_cast<std::uint8_t>((c.f & FlagZ) | (half ? FlagH : 0) | (t >> 16));
    } else {
      add_hl(c, rr);
    }
  }

  // The console's decimal adjust: after an addition the corrections are
  // added for a carry or a digit above 9, after a subtraction subtracted for
  // a carry or borrow only.
  [[gnu::always_inline]] static void console_daa(Core& c) {
    unsigned a = c.a;
    std::uint8_t carry = c.f & FlagC;
    if (!(c.f & FlagN)) {
      if (carry || a > 0x99) {
        a += 0x60;
        carry = FlagC;
      }
      if ((c.f & FlagH) || (a & 0x0F) > 9) a += 0x06;
    } else {
      if (carry) a -= 0x60;
      if (c.f & FlagH) a -= 0x06;
    }
    c.a = static_cast<std::uint8_t>(a);
    c.f = static_cast<std::uint8_t>((sz(c.a) & FlagZ) | (c.f & FlagN) | carry);
  }

  // ---- CB page ----

  // The operand of a CB code: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL), 7 A.
  [[gnu::always_inline]] static std::uint8_t get_operand(Core& c, unsigned r) {
    switch (r) {
      case 0:
        return get8<0, Console>(c);
      case 1:
        return get8<1, Console>(c);
      case 2:
        return get8<2, Console>(c);
      case 3:
        return get8<3, Console>(c);
      case 4:
        return get8<4, Console>(c);
      case 5:
        return get8<5, Console>(c);
      case 6:
        return get8<6, Console>(c);
      default:
        return get8<7, Console>(c);
    }
  }

  [[gnu::always_inline]] static void put_operand(Core& c, unsigned r, std::uint8_t v) {
    switch (r) {
      case 0:
        return put8<0>(c, v);
      case 1:
        return put8<1>(c, v);
      case 2:
        return put8<2>(c, v);
      case 3:
        return put8<3>(c, v);
      case 4:
        return put8<4>(c, v);
      case 5:
        return put8<5>(c, v);
      case 6:
        return put8<6>(c, v);
      default:
        return put8<7>(c, v);
    }
  }

  // Group in bits 7-6 (rotate or shift, BIT, RES, SET), operation or bit
  // number in bits 5-3, operand in bits 2-0. A (HL) operand is read once and,
  // unless the code is BIT, written back once.
  [[gnu::always_inline]] static void cb_page(Core& c) {
    const std::uint8_t op = fetch8(c);
    const unsigned field = (op >> 3) & 7;
    const unsigned r = op & 7;
    const std::uint8_t v = get_operand(c, r);
    if constexpr (Console) {
      if (r == OperandHL) charge(c, (op >> 6) == 1 ? CBMemoryCycles - 1 : CBMemoryCycles);
    }
    switch (op >> 6) {
      case 0: {
        std::uint8_t out = 0;
        std::uint8_t x = 0;
        switch (field) {
          case 0:  // RLC
            x = v >> 7;
            out = static_cast<std::uint8_t>((v << 1) | x);
            break;
          case 1:  // RRC
            x = v & 1;
            out = static_cast<std::uint8_t>((v >> 1) | (x << 7));
            break;
          case 2:  // RL
            x = v >> 7;
            out = static_cast<std::uint8_t>((v << 1) | (c.f & FlagC));
            break;
          case 3:  // RR
            x = v & 1;
            out = static_cast<std::uint8_t>((v >> 1) | ((c.f & FlagC) << 7));
            break;
          case 4:  // SLA
            x = v >> 7;
            out = static_cast<std::uint8_t>(v << 1);
            break;
          case 5:  // SRA
            x = v & 1;
            out = static_cast<std::uint8_t>((v >> 1) | (v & 0x80));
            break;
          case 6:  // SWAP changes no flag at all, not even Z for a zero result.
            out = static_cast<std::uint8_t>((v << 4) | (v >> 4));
            if constexpr (Console) c.f = sz(out) & FlagZ;  // the console's SWAP sets Z only
            return put_operand(c, r, out);
          default:  // SRL
            x = v & 1;
            out = v >> 1;
            break;
        }
        c.f = sz(out) | x;
        return put_operand(c, r, out);
      }
      case 1:  // BIT
        c.f = static_cast<std::uint8_t>((c.f & FlagsKeptByBit) | FlagH |
                                        ((v >> field) & 1 ? 0 : FlagZ));
        return;
      case 2:  // RES
        return put_operand(c, r, static_cast<std::uint8_t>(v & ~(1u << field)));
      default:  // SET
        return put_operand(c, r, static_cast<std::uint8_t>(v | (1u << field)));
    }
  }

  // ---- Base page ----

  [[gnu::always_inline]] static void execute(Core& c, std::uint8_t op) {
    switch (op) {
      case 0x00:
        return;
      case 0x01:
        c.bc = fetch16(c);
        return;
      case 0x02:
        return write8(c, c.bc, c.a);
      case 0x03:
        oam_idu<Console>(c, c.bc);
        ++c.bc;
        return;
      case 0x04:
        return inc8<0>(c);
      case 0x05:
        return dec8<0>(c);
      case 0x06:
        return ld_r_n<0>(c);
      case 0x07:
        rlca(c);
        return rot_a_flags(c);
      case 0x08:
        return write16(c, fetch16(c), c.sp);
      case 0x09:
        return add_hl_rr(c, c.bc);
      case 0x0A:
        c.a = read_data<Console>(c, c.bc);
        return;
      case 0x0B:
        oam_idu<Console>(c, c.bc);
        --c.bc;
        return;
      case 0x0C:
        return inc8<1>(c);
      case 0x0D:
        return dec8<1>(c);
      case 0x0E:
        return ld_r_n<1>(c);
      case 0x0F:
        rrca(c);
        return rot_a_flags(c);

      case 0x10:  // STOP is HALT; the byte after it is not consumed
        return halt(c, false);
      case 0x11:
        c.de = fetch16(c);
        return;
      case 0x12:
        return write8(c, c.de, c.a);
      case 0x13:
        oam_idu<Console>(c, c.de);
        ++c.de;
        return;
      case 0x14:
        return inc8<2>(c);
      case 0x15:
        return dec8<2>(c);
      case 0x16:
        return ld_r_n<2>(c);
      case 0x17:
        rla(c);
        return rot_a_flags(c);
      case 0x18:
        return jr_if(c, true);
      case 0x19:
        return add_hl_rr(c, c.de);
      case 0x1A:
        c.a = read_data<Console>(c, c.de);
        return;
      case 0x1B:
        oam_idu<Console>(c, c.de);
        --c.de;
        return;
      case 0x1C:
        return inc8<3>(c);
      case 0x1D:
        return dec8<3>(c);
      case 0x1E:
        return ld_r_n<3>(c);
      case 0x1F:
        rra(c);
        return rot_a_flags(c);

      case 0x20:
        return jr_cc(c, cond_nz(c));
      case 0x21:
        c.hl = fetch16(c);
        return;
      case 0x22:  // LD (HL+),A
        write8(c, c.hl, c.a);
        oam_idu<Console>(c, c.hl, true);
        ++c.hl;
        return;
      case 0x23:
        oam_idu<Console>(c, c.hl);
        ++c.hl;
        return;
      case 0x24:
        return inc8<4>(c);
      case 0x25:
        return dec8<4>(c);
      case 0x26:
        return ld_r_n<4>(c);
      case 0x27:
        if constexpr (Console) return console_daa(c);
        return daa(c);
      case 0x28:
        return jr_cc(c, cond_z(c));
      case 0x29:
        return add_hl_rr(c, c.hl);
      case 0x2A:  // LD A,(HL+)
        c.a = read_data<Console>(c, c.hl);
        oam_idu<Console>(c, c.hl, true);
        ++c.hl;
        return;
      case 0x2B:
        oam_idu<Console>(c, c.hl);
        --c.hl;
        return;
      case 0x2C:
        return inc8<5>(c);
      case 0x2D:
        return dec8<5>(c);
      case 0x2E:
        return ld_r_n<5>(c);
      case 0x2F:
        return cpl(c);

      case 0x30:
        return jr_cc(c, cond_nc(c));
      case 0x31:
        c.sp = fetch16(c);
        return;
      case 0x32:  // LD (HL-),A
        write8(c, c.hl, c.a);
        oam_idu<Console>(c, c.hl, true);
        --c.hl;
        return;
      case 0x33:
        oam_idu<Console>(c, c.sp);
        ++c.sp;
        return;
      case 0x34:
        return inc8<OperandHL>(c);
      case 0x35:
        return dec8<OperandHL>(c);
      case 0x36:
        return ld_r_n<OperandHL>(c);
      case 0x37:
        return scf(c);
      case 0x38:
        return jr_cc(c, cond_c(c));
      case 0x39:
        return add_hl_rr(c, c.sp);
      case 0x3A:  // LD A,(HL-)
        c.a = read_data<Console>(c, c.hl);
        oam_idu<Console>(c, c.hl, true);
        --c.hl;
        return;
      case 0x3B:
        oam_idu<Console>(c, c.sp);
        --c.sp;
        return;
      case 0x3C:
        return inc8<7>(c);
      case 0x3D:
        return dec8<7>(c);
      case 0x3E:
        return ld_r_n<7>(c);
      case 0x3F:
        ccf(c);
        if constexpr (Console) c.f &= static_cast<std::uint8_t>(~FlagH);
        return;

        // LD r,r': destination in bits 5-3, source in bits 2-0.
      case 0x40:
        return ld<0, 0>(c);
      case 0x41:
        return ld<0, 1>(c);
      case 0x42:
        return ld<0, 2>(c);
      case 0x43:
        return ld<0, 3>(c);
      case 0x44:
        return ld<0, 4>(c);
      case 0x45:
        return ld<0, 5>(c);
      case 0x46:
        return ld<0, 6>(c);
      case 0x47:
        return ld<0, 7>(c);
      case 0x48:
        return ld<1, 0>(c);
      case 0x49:
        return ld<1, 1>(c);
      case 0x4A:
        return ld<1, 2>(c);
      case 0x4B:
        return ld<1, 3>(c);
      case 0x4C:
        return ld<1, 4>(c);
      case 0x4D:
        return ld<1, 5>(c);
      case 0x4E:
        return ld<1, 6>(c);
      case 0x4F:
        return ld<1, 7>(c);
      case 0x50:
        return ld<2, 0>(c);
      case 0x51:
        return ld<2, 1>(c);
      case 0x52:
        return ld<2, 2>(c);
      case 0x53:
        return ld<2, 3>(c);
      case 0x54:
        return ld<2, 4>(c);
      case 0x55:
        return ld<2, 5>(c);
      case 0x56:
        return ld<2, 6>(c);
      case 0x57:
        return ld<2, 7>(c);
      case 0x58:
        return ld<3, 0>(c);
      case 0x59:
        return ld<3, 1>(c);
      case 0x5A:
        return ld<3, 2>(c);
      case 0x5B:
        return ld<3, 3>(c);
      case 0x5C:
        return ld<3, 4>(c);
      case 0x5D:
        return ld<3, 5>(c);
      case 0x5E:
        return ld<3, 6>(c);
      case 0x5F:
        return ld<3, 7>(c);
      case 0x60:
        return ld<4, 0>(c);
      case 0x61:
        return ld<4, 1>(c);
      case 0x62:
        return ld<4, 2>(c);
      case 0x63:
        return ld<4, 3>(c);
      case 0x64:
        return ld<4, 4>(c);
      case 0x65:
        return ld<4, 5>(c);
      case 0x66:
        return ld<4, 6>(c);
      case 0x67:
        return ld<4, 7>(c);
      case 0x68:
        return ld<5, 0>(c);
      case 0x69:
        return ld<5, 1>(c);
      case 0x6A:
        return ld<5, 2>(c);
      case 0x6B:
        return ld<5, 3>(c);
      case 0x6C:
        return ld<5, 4>(c);
      case 0x6D:
        return ld<5, 5>(c);
      case 0x6E:
        return ld<5, 6>(c);
      case 0x6F:
        return ld<5, 7>(c);
      case 0x70:
        return ld<6, 0>(c);
      case 0x71:
        return ld<6, 1>(c);
      case 0x72:
        return ld<6, 2>(c);
      case 0x73:
        return ld<6, 3>(c);
      case 0x74:
        return ld<6, 4>(c);
      case 0x75:
        return ld<6, 5>(c);
      case 0x76:
        return halt(c, true);
      case 0x77:
        return ld<6, 7>(c);
      case 0x78:
        return ld<7, 0>(c);
      case 0x79:
        return ld<7, 1>(c);
      case 0x7A:
        return ld<7, 2>(c);
      case 0x7B:
        return ld<7, 3>(c);
      case 0x7C:
        return ld<7, 4>(c);
      case 0x7D:
        return ld<7, 5>(c);
      case 0x7E:
        return ld<7, 6>(c);
      case 0x7F:
        return ld<7, 7>(c);

        // ALU A,r: operation in bits 5-3, source in bits 2-0.
      case 0x80:
        return alu_add(c, get8<0, Console>(c));
      case 0x81:
        return alu_add(c, get8<1, Console>(c));
      case 0x82:
        return alu_add(c, get8<2, Console>(c));
      case 0x83:
        return alu_add(c, get8<3, Console>(c));
      case 0x84:
        return alu_add(c, get8<4, Console>(c));
      case 0x85:
        return alu_add(c, get8<5, Console>(c));
      case 0x86:
        return alu_add(c, get8<6, Console>(c));
      case 0x87:
        return alu_add(c, get8<7, Console>(c));
      case 0x88:
        return alu_adc(c, get8<0, Console>(c));
      case 0x89:
        return alu_adc(c, get8<1, Console>(c));
      case 0x8A:
        return alu_adc(c, get8<2, Console>(c));
      case 0x8B:
        return alu_adc(c, get8<3, Console>(c));
      case 0x8C:
        return alu_adc(c, get8<4, Console>(c));
      case 0x8D:
        return alu_adc(c, get8<5, Console>(c));
      case 0x8E:
        return alu_adc(c, get8<6, Console>(c));
      case 0x8F:
        return alu_adc(c, get8<7, Console>(c));
      case 0x90:
        return alu_sub(c, get8<0, Console>(c));
      case 0x91:
        return alu_sub(c, get8<1, Console>(c));
      case 0x92:
        return alu_sub(c, get8<2, Console>(c));
      case 0x93:
        return alu_sub(c, get8<3, Console>(c));
      case 0x94:
        return alu_sub(c, get8<4, Console>(c));
      case 0x95:
        return alu_sub(c, get8<5, Console>(c));
      case 0x96:
        return alu_sub(c, get8<6, Console>(c));
      case 0x97:
        return alu_sub(c, get8<7, Console>(c));
      case 0x98:
        return alu_sbc(c, get8<0, Console>(c));
      case 0x99:
        return alu_sbc(c, get8<1, Console>(c));
      case 0x9A:
        return alu_sbc(c, get8<2, Console>(c));
      case 0x9B:
        return alu_sbc(c, get8<3, Console>(c));
      case 0x9C:
        return alu_sbc(c, get8<4, Console>(c));
      case 0x9D:
        return alu_sbc(c, get8<5, Console>(c));
      case 0x9E:
        return alu_sbc(c, get8<6, Console>(c));
      case 0x9F:
        return alu_sbc(c, get8<7, Console>(c));
      case 0xA0:
        return alu_and(c, get8<0, Console>(c));
      case 0xA1:
        return alu_and(c, get8<1, Console>(c));
      case 0xA2:
        return alu_and(c, get8<2, Console>(c));
      case 0xA3:
        return alu_and(c, get8<3, Console>(c));
      case 0xA4:
        return alu_and(c, get8<4, Console>(c));
      case 0xA5:
        return alu_and(c, get8<5, Console>(c));
      case 0xA6:
        return alu_and(c, get8<6, Console>(c));
      case 0xA7:
        return alu_and(c, get8<7, Console>(c));
      case 0xA8:
        return alu_xor(c, get8<0, Console>(c));
      case 0xA9:
        return alu_xor(c, get8<1, Console>(c));
      case 0xAA:
        return alu_xor(c, get8<2, Console>(c));
      case 0xAB:
        return alu_xor(c, get8<3, Console>(c));
      case 0xAC:
        return alu_xor(c, get8<4, Console>(c));
      case 0xAD:
        return alu_xor(c, get8<5, Console>(c));
      case 0xAE:
        return alu_xor(c, get8<6, Console>(c));
      case 0xAF:
        return alu_xor(c, get8<7, Console>(c));
      case 0xB0:
        return alu_or(c, get8<0, Console>(c));
      case 0xB1:
        return alu_or(c, get8<1, Console>(c));
      case 0xB2:
        return alu_or(c, get8<2, Console>(c));
      case 0xB3:
        return alu_or(c, get8<3, Console>(c));
      case 0xB4:
        return alu_or(c, get8<4, Console>(c));
      case 0xB5:
        return alu_or(c, get8<5, Console>(c));
      case 0xB6:
        return alu_or(c, get8<6, Console>(c));
      case 0xB7:
        return alu_or(c, get8<7, Console>(c));
      case 0xB8:
        return alu_cp(c, get8<0, Console>(c));
      case 0xB9:
        return alu_cp(c, get8<1, Console>(c));
      case 0xBA:
        return alu_cp(c, get8<2, Console>(c));
      case 0xBB:
        return alu_cp(c, get8<3, Console>(c));
      case 0xBC:
        return alu_cp(c, get8<4, Console>(c));
      case 0xBD:
        return alu_cp(c, get8<5, Console>(c));
      case 0xBE:
        return alu_cp(c, get8<6, Console>(c));
      case 0xBF:
        return alu_cp(c, get8<7, Console>(c));

      case 0xC0:
        return ret_cc(c, cond_nz(c));
      case 0xC1:
        c.bc = pop16<Console>(c);
        return;
      case 0xC2:
        return jp_cc(c, cond_nz(c));
      case 0xC3:
        return jp_if(c, true);
      case 0xC4:
        return call_cc(c, cond_nz(c));
      case 0xC5:
        return push16(c, c.bc);
      case 0xC6:
        return alu_add(c, fetch8(c));
      case 0xC7:
        return rst(c, 0x00);
      case 0xC8:
        return ret_cc(c, cond_z(c));
      case 0xC9:
        return ret_if(c, true);
      case 0xCA:
        return jp_cc(c, cond_z(c));
      case 0xCB:
        return cb_page(c);
      case 0xCC:
        return call_cc(c, cond_z(c));
      case 0xCD:
        return call_if(c, true);
      case 0xCE:
        return alu_adc(c, fetch8(c));
      case 0xCF:
        return rst(c, 0x08);

      case 0xD0:
        return ret_cc(c, cond_nc(c));
      case 0xD1:
        c.de = pop16<Console>(c);
        return;
      case 0xD2:
        return jp_cc(c, cond_nc(c));
      case 0xD4:
        return call_cc(c, cond_nc(c));
      case 0xD5:
        return push16(c, c.de);
      case 0xD6:
        return alu_sub(c, fetch8(c));
      case 0xD7:
        return rst(c, 0x10);
      case 0xD8:
        return ret_cc(c, cond_c(c));
      case 0xD9:
        return reti(c);
      case 0xDA:
        return jp_cc(c, cond_c(c));
      case 0xDC:
        return call_cc(c, cond_c(c));
      case 0xDE:
        return alu_sbc(c, fetch8(c));
      case 0xDF:
        return rst(c, 0x18);

      case 0xE0:
        return write_high(c, high_page(fetch8(c)), c.a);
      case 0xE1:
        c.hl = pop16<Console>(c);
        return;
      case 0xE2:
        return write_high(c, high_page(static_cast<std::uint8_t>(c.bc)), c.a);
      case 0xE3:
        if constexpr (Console) return lock(c, op);
        return ex_sp_hl(c);
      case 0xE5:
        return push16(c, c.hl);
      case 0xE6:
        return alu_and(c, fetch8(c));
      case 0xE7:
        return rst(c, 0x20);
      case 0xE8:
        c.sp = sp_plus_e(c);
        return;
      case 0xE9:
        return jump(c, c.hl);
      case 0xEA:
        return write8(c, fetch16(c), c.a);
      case 0xED:
        if constexpr (Console) return lock(c, op);
        return ed_prefix(c);
      case 0xEE:
        return alu_xor(c, fetch8(c));
      case 0xEF:
        return rst(c, 0x28);

      case 0xF0:
        c.a = read_data<Console>(c, high_page(fetch8(c)));
        return;
      case 0xF1: {
        const std::uint16_t af = pop16<Console>(c);
        c.a = static_cast<std::uint8_t>(af >> 8);
        c.f = static_cast<std::uint8_t>(af);
        if constexpr (Console) c.f = FromConsoleFlags[c.f];  // bits 3-0 drop out
        return;
      }
      case 0xF2:
        c.a = read_data<Console>(c, high_page(static_cast<std::uint8_t>(c.bc)));
        return;
      case 0xF3:
        return di(c);
      case 0xF5:
        if constexpr (Console)
          return push16(c, static_cast<std::uint16_t>(c.a << 8 | ToConsoleFlags[c.f]));
        return push16(c, static_cast<std::uint16_t>(c.a << 8 | c.f));
      case 0xF6:
        return alu_or(c, fetch8(c));
      case 0xF7:
        return rst(c, 0x30);
      case 0xF8:
        c.hl = sp_plus_e(c);
        return;
      case 0xF9:
        c.sp = c.hl;
        return;
      case 0xFA:
        c.a = read_data<Console>(c, fetch16(c));
        return;
      case 0xFB:  // takes effect at once: requests are only taken at event steps
        return ei(c);
      case 0xFE:
        return alu_cp(c, fetch8(c));
      case 0xFF:
        return rst(c, 0x38);

      default:  // D3 DB DD E4 EB EC F4 FC FD
        if constexpr (Console) return lock(c, op);
        return bad_op(*c.cpu, op, c.pc);
    }
  }

  // The ED page runs out of line on a copy of the working registers; it may
  // have jumped, moved a window or ended the slice.
  [[gnu::always_inline]] static void ed_prefix(Core& c) {
    c = ed_page(c);
    if constexpr (!Careful) repoint(c);
  }
};

// ---- ED page ----

using CarefulPages = Pages<true>;

constexpr int EDFirst = 0x42;  // codes below and above this range are undefined
constexpr int EDLast = 0xED;

[[maybe_unused]] [[gnu::noinline]] void bad_ed(const Processor& cpu, std::uint8_t op,
                                               std::uint32_t pc) {
  if (cpu.TrapBadOps) {
    std::printf("Unrecognized instruction: ED %X at PC=%hX\n", static_cast<unsigned>(op),
                static_cast<unsigned short>(pc - 2));
  }
}

inline std::uint8_t sz16(std::uint16_t v) {
  return static_cast<std::uint8_t>(((v >> 8) & FlagS) | (v == 0 ? FlagZ : 0));
}

// The pair in bits 5-4 of an ED code: 0 BC, 1 DE, 2 HL, 3 SP.
inline std::uint16_t& ed_pair(Core& c, std::uint8_t op) {
  switch ((op >> 4) & 3) {
    case 0:
      return c.bc;
    case 1:
      return c.de;
    case 2:
      return c.hl;
    default:
      return c.sp;
  }
}

inline void ldi_step(Core& c, int step) {
  CarefulPages::write8(c, c.de, read8(c, c.hl));
  c.hl = static_cast<std::uint16_t>(c.hl + step);
  c.de = static_cast<std::uint16_t>(c.de + step);
  --c.bc;
}

// One step of CPI or CPD: compares A with the byte at HL and returns A - v.
inline std::uint8_t compare_step(Core& c, int step) {
  std::uint8_t v = read8(c, c.hl);
  c.hl = static_cast<std::uint16_t>(c.hl + step);
  unsigned t = static_cast<std::uint8_t>(c.a - v);
  --c.bc;
  c.f = static_cast<std::uint8_t>((c.f & FlagC) | FlagN | sz(static_cast<std::uint8_t>(t)) |
                                  ((c.a ^ v ^ t) & FlagH));
  return static_cast<std::uint8_t>(t);
}

// The block moves run to the end in one instruction, so they charge their
// length up front; the budget never goes below the one unit the loop takes.
inline void charge_block(Core& c, std::uint16_t length) {
  std::int32_t count = live_icount(c);
  set_live_icount(c, count > length ? count - length : 1);
}

inline void ld_a_special(Core& c, std::uint8_t value) {
  c.a = value;
  c.f = static_cast<std::uint8_t>(sz(c.a) | (c.f & FlagC));
}

// Reads the second byte at PC and executes it. Writes go through the handlers
// without keeping the fetch pointer: the callers take it again.
[[maybe_unused]] [[gnu::noinline]] Core ed_page(Core c) {
  const std::uint8_t op = fetch8(c);
  if (op < EDFirst || op > EDLast) {
    bad_ed(*c.cpu, op, c.pc);
    return c;
  }
  switch (op) {
    case 0x42:  // SBC HL,rr
    case 0x52:
    case 0x62:
    case 0x72: {
      unsigned t = unsigned{c.hl} - ed_pair(c, op) - (c.f & FlagC);
      c.hl = static_cast<std::uint16_t>(t);
      c.f = static_cast<std::uint8_t>(sz16(c.hl) | FlagN | ((t >> 16) & FlagC));
      return c;
    }
    case 0x4A:  // ADC HL,rr
    case 0x5A:
    case 0x6A:
    case 0x7A: {
      unsigned t = unsigned{c.hl} + ed_pair(c, op) + (c.f & FlagC);
      c.hl = static_cast<std::uint16_t>(t);
      c.f = static_cast<std::uint8_t>(sz16(c.hl) | (t >> 16));
      return c;
    }
    case 0x43:  // LD (nn),rr
    case 0x53:
    case 0x63:
    case 0x73: {
      const std::uint16_t address = fetch16(c);
      CarefulPages::write16(c, address, ed_pair(c, op));
      return c;
    }
    case 0x4B:  // LD rr,(nn)
    case 0x5B:
    case 0x6B:
    case 0x7B:
      ed_pair(c, op) = read16(c, fetch16(c));
      return c;
    case 0x44: {  // NEG
      std::uint8_t a = c.a;
      c.a = static_cast<std::uint8_t>(0 - a);
      c.f = static_cast<std::uint8_t>(sz(c.a) | ((a ^ c.a) & FlagH) | FlagN | (a != 0 ? FlagC : 0));
      return c;
    }
    case 0x45:  // RETN and RETI are the same instruction
    case 0x4D:
      c.iff |= IFFEnabled;
      c.pc = pop16(c);
      return c;
    case 0x47:  // LD I,A
      c.i = c.a;
      return c;
    case 0x4F:  // LD R,A: the refresh register is not modelled
      return c;
    case 0x57:  // LD A,I
      ld_a_special(c, c.i);
      return c;
    case 0x5F:  // LD A,R: grows by one per instruction
      ld_a_special(c, static_cast<std::uint8_t>(0 - (live_icount(c) & 0xFF)));
      return c;
    case 0x67: {  // RRD
      std::uint8_t v = read8(c, c.hl);
      CarefulPages::write8(c, c.hl, static_cast<std::uint8_t>((v >> 4) | (c.a << 4)));
      ld_a_special(c, static_cast<std::uint8_t>((c.a & 0xF0) | (v & 0x0F)));
      return c;
    }
    case 0x6F: {  // RLD
      std::uint8_t v = read8(c, c.hl);
      CarefulPages::write8(c, c.hl, static_cast<std::uint8_t>((v << 4) | (c.a & 0x0F)));
      ld_a_special(c, static_cast<std::uint8_t>((c.a & 0xF0) | (v >> 4)));
      return c;
    }
    case 0xA0:  // LDI
      ldi_step(c, 1);
      c.f &= FlagsKeptByBlock;
      return c;
    case 0xA8:  // LDD
      ldi_step(c, -1);
      c.f &= FlagsKeptByBlock;
      return c;
    case 0xB0:  // LDIR; BC = 0 moves 65536 bytes
      charge_block(c, c.bc);
      do ldi_step(c, 1);
      while (c.bc != 0);
      c.f &= FlagsKeptByBlock;
      return c;
    case 0xB8:  // LDDR
      charge_block(c, c.bc);
      do ldi_step(c, -1);
      while (c.bc != 0);
      c.f &= FlagsKeptByBlock;
      return c;
    case 0xA1:  // CPI
      compare_step(c, 1);
      return c;
    case 0xA9:  // CPD
      compare_step(c, -1);
      return c;
    case 0xB1:  // CPIR: one unit, however long
      while (compare_step(c, 1) != 0 && c.bc != 0) {
      }
      return c;
    case 0xB9:  // CPDR
      while (compare_step(c, -1) != 0 && c.bc != 0) {
      }
      return c;
    case 0xED:  // ED ED: the second ED opens the next instruction
      --c.pc;
      return c;
    default:
      bad_ed(*c.cpu, op, c.pc);
      return c;
  }
}

// ---- Run loop ----

// The traced loop is chosen at entry, but a quit path may close the trace
// while the loop still runs.
template <bool Console>
void trace_line(const Core& c) {
  std::FILE* trace = c.cpu->TraceFile;
  if (trace == nullptr) return;
  const unsigned f = Console ? ToConsoleFlags[c.f] : c.f;
  std::fprintf(trace, "%04X %04X %04X %04X %04X %04X %02X %d\n", static_cast<unsigned>(c.pc),
               static_cast<unsigned>(c.a << 8 | f), static_cast<unsigned>(c.bc),
               static_cast<unsigned>(c.de), static_cast<unsigned>(c.hl),
               static_cast<unsigned>(c.sp), static_cast<unsigned>(c.iff), live_icount(c));
}

// One instruction of the careful loop, Z80Step and the prefix entry points;
// returns its opcode.
template <bool Console>
inline std::uint8_t careful_step(Core& c) {
  std::array<std::uint8_t, MaxInstructionBytes> bytes;
  point_at_instruction(c, bytes);
  begin_instruction<Console>(c);
  const std::uint8_t op = fetch8(c);
  Pages<true, Console>::execute(c, op);
  c.pc &= 0xFFFF;
  return op;
}

// Takes an instruction's cost off the slice; true while the slice goes on.
template <bool Console>
[[gnu::always_inline]] inline bool spend(Core& c, std::uint8_t op) {
  if constexpr (Console) {
    c.left -= ConsoleCycleTable[op];
  } else {
    --c.left;
  }
  return c.left >= 0;
}

// Runs the rest of a slice near the end of a window, or every slice of a
// traced run.
template <bool Traced, bool Console>
[[gnu::noinline]] Core careful_slice(Core c) {
  std::uint8_t op = 0;
  do {
    if constexpr (Traced) trace_line<Console>(c);
    op = careful_step<Console>(c);
  } while (spend<Console>(c, op));
  point_at_window(c);
  return c;
}

// The event step, once the budget is spent, on the registers the slice's
// end published to R. Returns false when the loop is to stop; otherwise R
// holds where the run goes on and ICount the new budget.
[[maybe_unused]] [[gnu::noinline]] bool event_step(Processor& cpu) {
  cpu.ICount = -1;
  if (!cpu.CPURunning) return false;
  cpu.ICount = cpu.IPeriod;
  std::uint16_t v = cpu.EventHandler();
  // A halted CPU takes the request even with interrupts disabled.
  CPURegs& R = cpu.R;
  if (v != NoInterrupt && (R.IFF & (IFFEnabled | IFFHalted))) {
    if (R.IFF & IFFHalted) ++R.PC;
    cpu.RAM[RegIF] &= static_cast<std::uint8_t>(~cpu.IMask);
    R.IFF &= static_cast<std::uint8_t>(~(IFFEnabled | IFFHalted));
    R.SP = static_cast<std::uint16_t>(R.SP - 1);
    WriteMem(cpu, R.SP, static_cast<std::uint8_t>(R.PC >> 8));
    R.SP = static_cast<std::uint16_t>(R.SP - 1);
    WriteMem(cpu, R.SP, static_cast<std::uint8_t>(R.PC));
    R.PC = v;
  }
  return true;
}

// Ends a slice: makes the event step when the budget is spent, then starts
// the next slice. False when the loop is to stop (R is then up to date).
//
// The working copy goes to R and comes back from it field by field, here in
// the loop, so that it never has an address: a copy handed to the event
// step by pointer is stored in byte-sized pieces and read back in wider
// ones, which the processor cannot forward, and that stall cost more than
// the rest of the event step.
[[gnu::always_inline]] inline bool next_slice(Core& c) {
  std::int32_t count = c.base - 1;  // the live budget
  // Any negative count is spent, not only -1: a negative IPeriod (from a
  // hostile prefs or snapshot file) would otherwise never reach an event
  // step, and the event step is the only way out of the loop.
  if (count < 0) {
    Processor& cpu = *c.cpu;
    publish(c);
    if (!event_step(cpu)) return false;
    if (cpu.Yield) [[unlikely]]
      return false;
    reload_from_r(c);
    point_at_window(c);
    count = cpu.ICount;
  }
  start_slice(c, count);
  return true;
}

// ---- The console's rules: line events, serving, EI and the halt bug ----

using ConsoleCareful = Pages<true, true>;

// The event step under the console's rules, on the registers published to
// R: the line's excess cycles carry into the next line, and a request wakes
// a halted CPU (one that is not locked) whether or not interrupts are
// enabled; serving is left to the slice's end.
[[maybe_unused]] [[gnu::noinline]] bool console_event_step(Processor& cpu, std::int32_t count) {
  cpu.ICount = -1;
  if (!cpu.CPURunning) return false;
  cpu.ICount = ConsoleIPeriod + count + 1;
  // The request is served at the slice's end, from IE and IF.
  cpu.EventHandler();
  CPURegs& R = cpu.R;
  if ((R.IFF & (IFFHalted | IFFLocked)) == IFFHalted && console_pending(cpu)) {
    ++R.PC;
    R.IFF &= static_cast<std::uint8_t>(~IFFHalted);
  }
  return true;
}

// A device's step, due at the live count `count`: the machine runs its
// devices to that cycle, which may request an interrupt, and a request
// wakes a halted CPU as the line event's does.
[[maybe_unused]] [[gnu::noinline]] void device_step(Core* core, std::int32_t count) {
  Core& c = *core;
  Processor& cpu = *c.cpu;
  cpu.ICount = count;
  cpu.DeviceStep(cpu);
  set_live_icount(c, count);
  if ((c.iff & (IFFHalted | IFFLocked)) == IFFHalted && console_pending(cpu)) {
    ++c.pc;
    c.iff &= static_cast<std::uint8_t>(~IFFHalted);
  }
}

// Serves the first pending request, bit 0 first, with `count` cycles left
// in the line before the dispatch. This and the halt bug's step run out of
// line on a copy of the working registers, as the event step does, so that
// the working copy's own address never leaves the loop.
[[maybe_unused]] [[gnu::noinline]] void console_serve(Core* core, std::int32_t count) {
  Core& c = *core;
  const std::uint8_t pending = console_pending(*c.cpu);
  const unsigned bit = static_cast<unsigned>(std::countr_zero(pending));
  c.cpu->RAM[RegIF] &= static_cast<std::uint8_t>(~(1u << bit));
  c.iff &= static_cast<std::uint8_t>(~(IFFEnabled | IFFEIDelay));
  // Two internal cycles, then the pushes (the second internal one is
  // push16's own).
  set_live_icount(c, count);
  begin_instruction<true>(c);
  c.bus = 1;
  ConsoleCareful::push16(c, static_cast<std::uint16_t>(c.pc));
  c.pc = ConsoleVectors + 8 * bit;
  point_at_window(c);
  set_live_icount(c, count - ConsoleDispatchCycles);
}

// The instruction after a HALT that did not halt with interrupts disabled:
// its first byte is read twice, once as the opcode and again as what comes
// next, so it runs from a copy of its bytes with the first one doubled.
[[maybe_unused]] [[gnu::noinline]] void halt_bug_step(Core* core) {
  Core& c = *core;
  std::array<std::uint8_t, MaxInstructionBytes> bytes;
  const std::uint32_t at = c.pc;
  bytes[0] = read8(c, static_cast<std::uint16_t>(at));
  for (std::uint32_t k = 1; k < MaxInstructionBytes; ++k) {
    bytes[k] = read8(c, static_cast<std::uint16_t>(at + k - 1));
  }
  c.pc = (at - 1) & 0xFFFF;
  c.origin = reinterpret_cast<std::uintptr_t>(bytes.data()) - c.pc;
  begin_instruction<true>(c);
  const std::uint8_t op = fetch8(c);
  if (op == HaltOpcode) {
    // A HALT read twice halts where it stands.
    c.pc = at;
    ConsoleCareful::halt(c, false);
  } else {
    ConsoleCareful::execute(c, op);
  }
  c.pc &= 0xFFFF;
  c.left -= ConsoleCycleTable[op];
  point_at_window(c);
}

// Ends a slice under the console's rules. Between instructions, in this
// order: the line event when the line's cycles are spent; the instruction a
// HALT doubled; EI's delay (IME is set once the instruction after EI has
// run); then the first enabled request is served when IME is set.
[[gnu::always_inline]] inline bool next_console_slice(Core& c) {
  for (;;) {
    std::int32_t count = c.base + c.left;
    if (count < 0) {
      // As next_slice: through R, never by the working copy's address.
      Processor& cpu = *c.cpu;
      publish<true>(c);
      if (!console_event_step(cpu, count)) return false;
      if (cpu.Yield) [[unlikely]]
        return false;
      reload_from_r<true>(c);
      point_at_window(c);
      count = cpu.ICount;
    }
    if (count <= c.cpu->DeviceEventCount) [[unlikely]] {
      Core stepped = c;
      device_step(&stepped, count);
      c = stepped;
      continue;
    }
    const std::uint8_t iff = c.iff;
    if (iff & (IFFHaltBug | IFFEIDelay | IFFEnabled)) [[unlikely]] {
      if (iff & IFFHaltBug) {
        c.iff &= static_cast<std::uint8_t>(~IFFHaltBug);
        Core stepped = c;
        set_live_icount(stepped, count);
        halt_bug_step(&stepped);
        c = stepped;
        continue;
      }
      if (iff & IFFEIArmed) c.iff = static_cast<std::uint8_t>((iff & ~IFFEIArmed) | IFFEnabled);
      if ((c.iff & (IFFEnabled | IFFHalted | IFFLocked)) == IFFEnabled && console_pending(*c.cpu)) {
        Core served = c;
        console_serve(&served, count);
        c = served;
        continue;  // the dispatch may itself end the line
      }
      if (c.iff & IFFEIPending) {
        // One instruction, then IME.
        c.iff = static_cast<std::uint8_t>((c.iff & ~IFFEIPending) | IFFEIArmed);
        stamp_console_stat(*c.cpu, count);
        set_live_icount(c, count);
        return true;
      }
    }
    start_console_slice(c, count);
    return true;
  }
}

template <bool Console>
[[gnu::always_inline]] inline bool end_of_slice(Core& c) {
  if constexpr (Console) {
    return next_console_slice(c);
  } else {
    return next_slice(c);
  }
}

// The traced loop: every slice careful, a trace line before each instruction.
// `resume`: the run goes on after a yield (Z80Resume), from the slice's end
// where the event step that yielded left it.
template <bool Console>
std::uint16_t run_traced(Core c, bool resume) {
  if (resume && !end_of_slice<Console>(c)) return c.cpu->R.PC;
  do c = careful_slice<true, Console>(c);
  while (end_of_slice<Console>(c));
  return c.cpu->R.PC;
}

#if defined(__GNUC__)

// The fast loop. Each opcode's code ends with the budget test and the
// dispatch of the next opcode through the table of the code's addresses
// (labels as values, an extension g++ and clang share), so an instruction
// costs one fetch, one table jump and one decrement with its test. The code
// of opcode n is the base page's case n: execute with a constant opcode keeps
// only that case.
// clang-format off
#define GB_EACH_OPCODE(X) \
  X(00) X(01) X(02) X(03) X(04) X(05) X(06) X(07) X(08) X(09) X(0A) X(0B) X(0C) X(0D) X(0E) X(0F) \
  X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(1A) X(1B) X(1C) X(1D) X(1E) X(1F) \
  X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(2A) X(2B) X(2C) X(2D) X(2E) X(2F) \
  X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(3A) X(3B) X(3C) X(3D) X(3E) X(3F) \
  X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(4A) X(4B) X(4C) X(4D) X(4E) X(4F) \
  X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(5A) X(5B) X(5C) X(5D) X(5E) X(5F) \
  X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67) X(68) X(69) X(6A) X(6B) X(6C) X(6D) X(6E) X(6F) \
  X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77) X(78) X(79) X(7A) X(7B) X(7C) X(7D) X(7E) X(7F) \
  X(80) X(81) X(82) X(83) X(84) X(85) X(86) X(87) X(88) X(89) X(8A) X(8B) X(8C) X(8D) X(8E) X(8F) \
  X(90) X(91) X(92) X(93) X(94) X(95) X(96) X(97) X(98) X(99) X(9A) X(9B) X(9C) X(9D) X(9E) X(9F) \
  X(A0) X(A1) X(A2) X(A3) X(A4) X(A5) X(A6) X(A7) X(A8) X(A9) X(AA) X(AB) X(AC) X(AD) X(AE) X(AF) \
  X(B0) X(B1) X(B2) X(B3) X(B4) X(B5) X(B6) X(B7) X(B8) X(B9) X(BA) X(BB) X(BC) X(BD) X(BE) X(BF) \
  X(C0) X(C1) X(C2) X(C3) X(C4) X(C5) X(C6) X(C7) X(C8) X(C9) X(CA) X(CB) X(CC) X(CD) X(CE) X(CF) \
  X(D0) X(D1) X(D2) X(D3) X(D4) X(D5) X(D6) X(D7) X(D8) X(D9) X(DA) X(DB) X(DC) X(DD) X(DE) X(DF) \
  X(E0) X(E1) X(E2) X(E3) X(E4) X(E5) X(E6) X(E7) X(E8) X(E9) X(EA) X(EB) X(EC) X(ED) X(EE) X(EF) \
  X(F0) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(FA) X(FB) X(FC) X(FD) X(FE) X(FF)
// clang-format on

template <bool Console>
std::uint16_t run_fast(Core c, bool resume) {
  if (resume && !end_of_slice<Console>(c)) return c.cpu->R.PC;
  using Fast = Pages<false, Console>;
#define GB_OPCODE_ADDRESS(n) &&opcode_##n,
  static const void* const dispatch[256] = {GB_EACH_OPCODE(GB_OPCODE_ADDRESS)};
#undef GB_OPCODE_ADDRESS
slice:
  if (near_window_end(c)) {
    c = careful_slice<false, Console>(c);
    goto slice_end;
  }
  begin_instruction<Console>(c);
  goto* dispatch[fetch8(c)];
#define GB_OPCODE_CODE(n)                        \
  opcode_##n : Fast::execute(c, 0x##n);          \
  if (!spend<Console>(c, 0x##n)) goto slice_end; \
  begin_instruction<Console>(c);                 \
  goto* dispatch[fetch8(c)];
  GB_EACH_OPCODE(GB_OPCODE_CODE)
#undef GB_OPCODE_CODE
slice_end:
  if (end_of_slice<Console>(c)) goto slice;
  return c.cpu->R.PC;
}

#undef GB_EACH_OPCODE

#else

// The fast loop for compilers without labels as values: the same code
// through the base page's switch.
template <bool Console>
std::uint16_t run_fast(Core c, bool resume) {
  if (resume && !end_of_slice<Console>(c)) return c.cpu->R.PC;
  do {
    if (near_window_end(c)) {
      c = careful_slice<false, Console>(c);
    } else {
      std::uint8_t op = 0;
      do {
        begin_instruction<Console>(c);
        op = fetch8(c);
        Pages<false, Console>::execute(c, op);
      } while (spend<Console>(c, op));
    }
  } while (end_of_slice<Console>(c));
  return c.cpu->R.PC;
}

#endif

// The working copy for going on after a yield: the event step that yielded
// left R and ICount as the slice's end continues from them.
template <bool Console>
Core core_for_resume(Processor& cpu) {
  cpu.Yield = 0;
  Core c = core_from_r<Console>(cpu);
  point_at_window(c);
  // next_slice takes one off the base for the instruction it ends.
  set_live_icount(c, Console ? cpu.ICount : cpu.ICount + 1);
  return c;
}

// The working copy for running one instruction or prefix on R.
template <bool Console = false>
Core core_for_step(Processor& cpu) {
  Core c = core_from_r<Console>(cpu);
  set_live_icount(c, cpu.ICount);
  return c;
}

template <bool Console>
void codes_cb(Processor& cpu) {
  Core c = core_for_step<Console>(cpu);
  std::array<std::uint8_t, MaxInstructionBytes> bytes;
  point_at_instruction(c, bytes);
  Pages<true, Console>::cb_page(c);
  c.pc &= 0xFFFF;
  publish<Console>(c);
  if constexpr (Console) cpu.ICount = live_icount(c);
}

template <bool Console>
void z80_step(Processor& cpu) {
  if constexpr (Console) {
    stamp_console_stat(cpu, cpu.ICount);
  } else {
    stamp_stat(cpu, cpu.ICount);
  }
  Core c = core_for_step<Console>(cpu);
  const std::uint8_t op = careful_step<Console>(c);
  publish<Console>(c);
  cpu.ICount = live_icount(c) - (Console ? ConsoleCycleTable[op] : 1);
}

}  // namespace

}  // namespace gb

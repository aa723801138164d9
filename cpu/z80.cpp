// The processor: register file, reset, the run loop and the three opcode pages.
//
// Data flow. Z80() copies the caller's register record into R and runs
// instructions on it until the front end clears CPURunning. Each instruction is
// fetched through the read windows Page (no call), dispatched through one
// 256-way switch (the base page) or a 256- or 172-entry table (the CB and ED
// pages), and writes memory only through WriteMemFnTable. Every instruction
// costs one unit of ICount; when the counter runs out the loop makes an event
// step: it calls the machine's Interrupt (through EventHandler), and enters
// the routine whose address comes back if the CPU is halted or interrupts are
// enabled.
//
// Before every instruction the loop shows bits 4-5 of ICount as the STAT mode
// bits. Those bits change only every 16 instructions, and nothing but this
// loop and the event step writes them (WriteIO keeps them on a STAT write), so
// the loop stamps STAT only when they change, after an event step and after
// ICount jumps (LDIR, LDDR). To do that cheaply the budget is kept as a slice:
// `slice_base` + `slice_left` is the live value of ICount, and `slice_left`
// counts down to the next point where either the mode bits change or the
// event step is due. The loop keeps `slice_left` in a local and publishes it
// around the few places that read or move the budget (the ED page, the trace
// and the end of a slice), so the hot path costs one decrement and one sign
// test per instruction. ICount itself is brought up to date at every event
// step and on return.
#include "cpu/z80.h"

#include <array>
#include <cstddef>
#include <utility>

#include "machine/gb.h"

namespace gb {

CPURegs R{};
std::int32_t ICount = 0;
std::int32_t IPeriod = 10000;
std::uint8_t CPURunning = 0;
std::uint8_t TrapBadOps = 0;
std::uint8_t IntSync = 1;
std::uint8_t IFlag = 0;
std::FILE* TraceFile = nullptr;
void (*EventHook)(std::uint16_t result) = nullptr;
std::uint16_t (*EventHandler)() = &Interrupt;

namespace {

// The registers by name, aliases of the live register file.
constexpr std::uint8_t& A = R.AF.B.H;
constexpr std::uint8_t& F = R.AF.B.L;
constexpr std::uint8_t& B = R.BC.B.H;
constexpr std::uint8_t& C = R.BC.B.L;
constexpr std::uint8_t& D = R.DE.B.H;
constexpr std::uint8_t& E = R.DE.B.L;
constexpr std::uint8_t& H = R.HL.B.H;
constexpr std::uint8_t& L = R.HL.B.L;
constexpr std::uint16_t& AF = R.AF.W;
constexpr std::uint16_t& BC = R.BC.W;
constexpr std::uint16_t& DE = R.DE.W;
constexpr std::uint16_t& HL = R.HL.W;
constexpr std::uint16_t& PC = R.PC;
constexpr std::uint16_t& SP = R.SP;

constexpr std::uint16_t NoInterrupt = 0xFFFF;  // Interrupt's "nothing to do"
constexpr std::uint16_t HighPage = 0xFF00;     // LDH and LD (C) address HighPage + offset
constexpr std::uint8_t STATModeMask = 0x03;

// The flag bits some instructions keep (all others they clear or set).
constexpr std::uint8_t FlagsKeptByRotA = 0xEC;   // RLCA & co: clear H, N, C
constexpr std::uint8_t FlagsKeptByBit = 0xBD;    // BIT: clear Z and N
constexpr std::uint8_t FlagsKeptByBlock = 0xED;  // LDI & co: clear H and N

// The live budget is slice_base + slice_left; see the tour at the top.
std::int32_t slice_base = 0;
std::int32_t slice_left = 0;

// S and Z of an 8-bit result.
constexpr std::array<std::uint8_t, 256> SZTable = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = (v & FlagS) | (v == 0 ? FlagZ : 0);
  return t;
}();

[[gnu::always_inline]] inline std::uint8_t sz(std::uint8_t v) {
  return SZTable[v];
}

inline std::int32_t live_icount() {
  return slice_base + slice_left;
}

// Sets the live count to a new value and ends the slice after the current
// instruction.
inline void set_live_icount(std::int32_t count) {
  slice_base = count;
  slice_left = 0;
}

inline void stamp_stat(std::int32_t count) {
  RAM[RegSTAT] = static_cast<std::uint8_t>((RAM[RegSTAT] & ~STATModeMask) | ((count >> 4) & 3));
}

// Stamps STAT for the live budget `count` and starts the slice that runs
// until the mode bits next change or the event step is due.
[[gnu::always_inline]] inline void start_slice(std::int32_t count) {
  stamp_stat(count);
  if (count >= 0) {
    slice_base = count & ~15;
    slice_left = count & 15;
  } else {
    set_live_icount(count);
  }
}

// The memory access of every instruction, inlined into the loop.
[[gnu::always_inline]] inline std::uint8_t read8(std::uint16_t address) {
  unsigned a = address;
  return Page[a >> 13][a & 0x1FFF];
}

[[gnu::always_inline]] inline void write8(std::uint16_t address, std::uint8_t value) {
  WriteMemFnTable[address >> 8](address, value);
}

[[gnu::always_inline]] inline std::uint8_t fetch8() {
  std::uint8_t v = read8(PC);
  PC = static_cast<std::uint16_t>(PC + 1);
  return v;
}

[[gnu::always_inline]] inline std::uint16_t fetch16() {
  std::uint8_t lo = fetch8();
  std::uint8_t hi = fetch8();
  return static_cast<std::uint16_t>(lo | hi << 8);
}

inline std::uint16_t read16(std::uint16_t address) {
  std::uint8_t lo = read8(address);
  std::uint8_t hi = read8(static_cast<std::uint16_t>(address + 1));
  return static_cast<std::uint16_t>(lo | hi << 8);
}

inline void write16(std::uint16_t address, std::uint16_t value) {
  write8(address, static_cast<std::uint8_t>(value));
  write8(static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(value >> 8));
}

[[gnu::always_inline]] inline void push16(std::uint16_t value) {
  SP = static_cast<std::uint16_t>(SP - 1);
  write8(SP, static_cast<std::uint8_t>(value >> 8));
  SP = static_cast<std::uint16_t>(SP - 1);
  write8(SP, static_cast<std::uint8_t>(value));
}

[[gnu::always_inline]] inline std::uint16_t pop16() {
  std::uint8_t lo = read8(SP);
  SP = static_cast<std::uint16_t>(SP + 1);
  std::uint8_t hi = read8(SP);
  SP = static_cast<std::uint16_t>(SP + 1);
  return static_cast<std::uint16_t>(lo | hi << 8);
}

// The operand fields of an opcode: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL), 7 A.
constexpr int OperandHL = 6;

template <int N>
[[gnu::always_inline]] inline std::uint8_t& reg8() {
  static_assert(N >= 0 && N <= 7 && N != OperandHL, "(HL) is memory, not a register");
  if constexpr (N == 0) {
    return B;
  } else if constexpr (N == 1) {
    return C;
  } else if constexpr (N == 2) {
    return D;
  } else if constexpr (N == 3) {
    return E;
  } else if constexpr (N == 4) {
    return H;
  } else if constexpr (N == 5) {
    return L;
  } else {
    return A;
  }
}

template <int N>
[[gnu::always_inline]] inline std::uint8_t get8() {
  if constexpr (N == OperandHL) {
    return read8(HL);
  } else {
    return reg8<N>();
  }
}

template <int N>
[[gnu::always_inline]] inline void put8(std::uint8_t v) {
  if constexpr (N == OperandHL) {
    write8(HL, v);
  } else {
    reg8<N>() = v;
  }
}

void bad_op(std::uint8_t op) {
  if (TrapBadOps) {
    std::printf("Unrecognized instruction: %X at PC=%hX\n", static_cast<unsigned>(op),
                static_cast<unsigned short>(PC - 1));
  }
}

// ---- Base page ----

// 8-bit arithmetic and logic on A. The sums are formed wider than 8 bits so
// that bit 8 is the carry (or, after a subtraction, the borrow).
[[gnu::always_inline]] inline void alu_add(std::uint8_t v) {
  unsigned a = A;
  unsigned t = a + v;
  A = static_cast<std::uint8_t>(t);
  F = static_cast<std::uint8_t>(sz(A) | ((a ^ v ^ t) & FlagH) | (t >> 8));
}

[[gnu::always_inline]] inline void alu_adc(std::uint8_t v) {
  unsigned a = A;
  unsigned t = a + v + (F & FlagC);
  A = static_cast<std::uint8_t>(t);
  F = static_cast<std::uint8_t>(sz(A) | ((a ^ v ^ t) & FlagH) | (t >> 8));
}

[[gnu::always_inline]] inline std::uint8_t sub_flags(unsigned a, unsigned v, unsigned t) {
  return static_cast<std::uint8_t>(sz(static_cast<std::uint8_t>(t)) | ((a ^ v ^ t) & FlagH) |
                                   FlagN | ((t >> 8) & FlagC));
}

[[gnu::always_inline]] inline void alu_sub(std::uint8_t v) {
  unsigned a = A;
  unsigned t = a - v;
  A = static_cast<std::uint8_t>(t);
  F = sub_flags(a, v, t);
}

[[gnu::always_inline]] inline void alu_sbc(std::uint8_t v) {
  unsigned a = A;
  unsigned t = a - v - (F & FlagC);
  A = static_cast<std::uint8_t>(t);
  F = sub_flags(a, v, t);
}

[[gnu::always_inline]] inline void alu_and(std::uint8_t v) {
  A &= v;
  F = sz(A) | FlagH;
}

[[gnu::always_inline]] inline void alu_xor(std::uint8_t v) {
  A ^= v;
  F = sz(A);
}

[[gnu::always_inline]] inline void alu_or(std::uint8_t v) {
  A |= v;
  F = sz(A);
}

[[gnu::always_inline]] inline void alu_cp(std::uint8_t v) {
  unsigned a = A;
  F = sub_flags(a, v, a - v);
}

template <int N>
[[gnu::always_inline]] inline void inc8() {
  std::uint8_t v = static_cast<std::uint8_t>(get8<N>() + 1);
  F = static_cast<std::uint8_t>((F & FlagC) | sz(v) | ((v & 0x0F) == 0 ? FlagH : 0));
  put8<N>(v);
}

template <int N>
[[gnu::always_inline]] inline void dec8() {
  std::uint8_t v = static_cast<std::uint8_t>(get8<N>() - 1);
  F = static_cast<std::uint8_t>((F & FlagC) | sz(v) | FlagN | ((v & 0x0F) == 0x0F ? FlagH : 0));
  put8<N>(v);
}

template <int N>
inline void ld_r_n() {
  put8<N>(fetch8());
}

inline void inc16(std::uint16_t& rr) {
  rr = static_cast<std::uint16_t>(rr + 1);
}
inline void dec16(std::uint16_t& rr) {
  rr = static_cast<std::uint16_t>(rr - 1);
}
inline void ld_rr_nn(std::uint16_t& rr) {
  rr = fetch16();
}

inline void add_hl(std::uint16_t rr) {
  unsigned t = unsigned{HL} + rr;
  HL = static_cast<std::uint16_t>(t);
  F = static_cast<std::uint8_t>((F & ~(FlagN | FlagC)) | (t >> 16));
}

inline void ld_a_from(std::uint16_t address) {
  A = read8(address);
}
inline void ld_to_from_a(std::uint16_t address) {
  write8(address, A);
}

inline void ld_hl_inc_a() {
  write8(HL, A);
  inc16(HL);
}

inline void ld_hl_dec_a() {
  write8(HL, A);
  dec16(HL);
}

inline void ld_a_hl_inc() {
  A = read8(HL);
  inc16(HL);
}

inline void ld_a_hl_dec() {
  A = read8(HL);
  dec16(HL);
}

// Rotates of A leave Z alone, whatever the result.
inline void rlca() {
  std::uint8_t x = A >> 7;
  A = static_cast<std::uint8_t>((A << 1) | x);
  F = (F & FlagsKeptByRotA) | x;
}

inline void rrca() {
  std::uint8_t x = A & 1;
  A = static_cast<std::uint8_t>((A >> 1) | (x << 7));
  F = (F & FlagsKeptByRotA) | x;
}

inline void rla() {
  std::uint8_t x = A >> 7;
  A = static_cast<std::uint8_t>((A << 1) | (F & FlagC));
  F = (F & FlagsKeptByRotA) | x;
}

inline void rra() {
  std::uint8_t x = A & 1;
  A = static_cast<std::uint8_t>((A >> 1) | ((F & FlagC) << 7));
  F = (F & FlagsKeptByRotA) | x;
}

inline void cpl() {
  A = static_cast<std::uint8_t>(~A);
  F |= FlagH | FlagN;
}

inline void scf() {
  F = (F | FlagC) & ~(FlagH | FlagN);
}
inline void ccf() {
  F = (F ^ FlagC) & ~FlagN;
}

void daa() {
  unsigned a = A;
  unsigned lo = a & 0x0F;
  unsigned add = 0;
  std::uint8_t carry = 0;
  if (!(F & FlagN)) {
    if (F & FlagC) {
      add = (F & FlagH) || lo > 9 ? 0x66 : 0x60;
      carry = FlagC;
    } else if (F & FlagH) {
      carry = a > 0x9F ? FlagC : 0;
      add = carry ? 0x66 : 0x06;
    } else if (lo <= 9) {
      carry = a > 0x9F ? FlagC : 0;
      add = carry ? 0x60 : 0x00;
    } else {
      carry = a > 0x8F ? FlagC : 0;
      add = carry ? 0x66 : 0x06;
    }
  } else if (F & FlagC) {
    add = F & FlagH ? 0x9A : 0xA0;
    carry = FlagC;
  } else {
    add = F & FlagH ? 0xFA : 0x00;
  }
  A = static_cast<std::uint8_t>(a + add);
  F = static_cast<std::uint8_t>((F & FlagN) | carry | sz(A));
}

inline bool cond_nz() {
  return !(F & FlagZ);
}
inline bool cond_z() {
  return F & FlagZ;
}
inline bool cond_nc() {
  return !(F & FlagC);
}
inline bool cond_c() {
  return F & FlagC;
}

[[gnu::always_inline]] inline void jr_if(bool taken) {
  if (taken) {
    auto e = static_cast<std::int8_t>(fetch8());
    PC = static_cast<std::uint16_t>(PC + e);
  } else {
    inc16(PC);
  }
}

[[gnu::always_inline]] inline void jp_if(bool taken) {
  if (taken) {
    PC = fetch16();
  } else {
    PC = static_cast<std::uint16_t>(PC + 2);
  }
}

[[gnu::always_inline]] inline void call_if(bool taken) {
  if (taken) {
    std::uint16_t target = fetch16();
    push16(PC);
    PC = target;
  } else {
    PC = static_cast<std::uint16_t>(PC + 2);
  }
}

[[gnu::always_inline]] inline void ret_if(bool taken) {
  if (taken) PC = pop16();
}

inline void reti() {
  R.IFF |= IFFEnabled;
  PC = pop16();
}

inline void rst(std::uint16_t target) {
  push16(PC);
  PC = target;
}

inline void push(std::uint16_t rr) {
  push16(rr);
}
inline void pop(std::uint16_t& rr) {
  rr = pop16();
}

// HALT and STOP wait on their own opcode; taking a request steps over it.
inline void halt() {
  dec16(PC);
  R.IFF |= IFFHalted;
}

inline void ld_nn_sp() {
  write16(fetch16(), SP);
}

inline std::uint16_t sp_plus_e() {
  auto e = static_cast<std::int8_t>(fetch8());
  return static_cast<std::uint16_t>(SP + e);
}

inline void ex_sp_hl() {
  std::uint8_t lo = read8(SP);
  write8(SP, L);
  auto above = static_cast<std::uint16_t>(SP + 1);
  std::uint8_t hi = read8(above);
  write8(above, H);
  HL = static_cast<std::uint16_t>(lo | hi << 8);
}

inline std::uint16_t high_page(std::uint8_t offset) {
  return static_cast<std::uint16_t>(HighPage + offset);
}

void codes_ed_with_budget(std::int32_t& left);

// The base page. `left` is the run loop's copy of slice_left.
[[gnu::always_inline]] inline void execute(std::uint8_t op, std::int32_t& left) {
  switch (op) {
    case 0x00:
      return;
    case 0x01:
      return ld_rr_nn(BC);
    case 0x02:
      return ld_to_from_a(BC);
    case 0x03:
      return inc16(BC);
    case 0x04:
      return inc8<0>();
    case 0x05:
      return dec8<0>();
    case 0x06:
      return ld_r_n<0>();
    case 0x07:
      return rlca();
    case 0x08:
      return ld_nn_sp();
    case 0x09:
      return add_hl(BC);
    case 0x0A:
      return ld_a_from(BC);
    case 0x0B:
      return dec16(BC);
    case 0x0C:
      return inc8<1>();
    case 0x0D:
      return dec8<1>();
    case 0x0E:
      return ld_r_n<1>();
    case 0x0F:
      return rrca();

    case 0x10:  // STOP is HALT; the byte after it is not consumed
      return halt();
    case 0x11:
      return ld_rr_nn(DE);
    case 0x12:
      return ld_to_from_a(DE);
    case 0x13:
      return inc16(DE);
    case 0x14:
      return inc8<2>();
    case 0x15:
      return dec8<2>();
    case 0x16:
      return ld_r_n<2>();
    case 0x17:
      return rla();
    case 0x18:
      return jr_if(true);
    case 0x19:
      return add_hl(DE);
    case 0x1A:
      return ld_a_from(DE);
    case 0x1B:
      return dec16(DE);
    case 0x1C:
      return inc8<3>();
    case 0x1D:
      return dec8<3>();
    case 0x1E:
      return ld_r_n<3>();
    case 0x1F:
      return rra();

    case 0x20:
      return jr_if(cond_nz());
    case 0x21:
      return ld_rr_nn(HL);
    case 0x22:
      return ld_hl_inc_a();
    case 0x23:
      return inc16(HL);
    case 0x24:
      return inc8<4>();
    case 0x25:
      return dec8<4>();
    case 0x26:
      return ld_r_n<4>();
    case 0x27:
      return daa();
    case 0x28:
      return jr_if(cond_z());
    case 0x29:
      return add_hl(HL);
    case 0x2A:
      return ld_a_hl_inc();
    case 0x2B:
      return dec16(HL);
    case 0x2C:
      return inc8<5>();
    case 0x2D:
      return dec8<5>();
    case 0x2E:
      return ld_r_n<5>();
    case 0x2F:
      return cpl();

    case 0x30:
      return jr_if(cond_nc());
    case 0x31:
      return ld_rr_nn(SP);
    case 0x32:
      return ld_hl_dec_a();
    case 0x33:
      return inc16(SP);
    case 0x34:
      return inc8<OperandHL>();
    case 0x35:
      return dec8<OperandHL>();
    case 0x36:
      return ld_r_n<OperandHL>();
    case 0x37:
      return scf();
    case 0x38:
      return jr_if(cond_c());
    case 0x39:
      return add_hl(SP);
    case 0x3A:
      return ld_a_hl_dec();
    case 0x3B:
      return dec16(SP);
    case 0x3C:
      return inc8<7>();
    case 0x3D:
      return dec8<7>();
    case 0x3E:
      return ld_r_n<7>();
    case 0x3F:
      return ccf();

      // LD r,r': destination in bits 5-3, source in bits 2-0.
    case 0x40:
      return;
    case 0x41:
      return put8<0>(get8<1>());
    case 0x42:
      return put8<0>(get8<2>());
    case 0x43:
      return put8<0>(get8<3>());
    case 0x44:
      return put8<0>(get8<4>());
    case 0x45:
      return put8<0>(get8<5>());
    case 0x46:
      return put8<0>(get8<6>());
    case 0x47:
      return put8<0>(get8<7>());
    case 0x48:
      return put8<1>(get8<0>());
    case 0x49:
      return;
    case 0x4A:
      return put8<1>(get8<2>());
    case 0x4B:
      return put8<1>(get8<3>());
    case 0x4C:
      return put8<1>(get8<4>());
    case 0x4D:
      return put8<1>(get8<5>());
    case 0x4E:
      return put8<1>(get8<6>());
    case 0x4F:
      return put8<1>(get8<7>());
    case 0x50:
      return put8<2>(get8<0>());
    case 0x51:
      return put8<2>(get8<1>());
    case 0x52:
      return;
    case 0x53:
      return put8<2>(get8<3>());
    case 0x54:
      return put8<2>(get8<4>());
    case 0x55:
      return put8<2>(get8<5>());
    case 0x56:
      return put8<2>(get8<6>());
    case 0x57:
      return put8<2>(get8<7>());
    case 0x58:
      return put8<3>(get8<0>());
    case 0x59:
      return put8<3>(get8<1>());
    case 0x5A:
      return put8<3>(get8<2>());
    case 0x5B:
      return;
    case 0x5C:
      return put8<3>(get8<4>());
    case 0x5D:
      return put8<3>(get8<5>());
    case 0x5E:
      return put8<3>(get8<6>());
    case 0x5F:
      return put8<3>(get8<7>());
    case 0x60:
      return put8<4>(get8<0>());
    case 0x61:
      return put8<4>(get8<1>());
    case 0x62:
      return put8<4>(get8<2>());
    case 0x63:
      return put8<4>(get8<3>());
    case 0x64:
      return;
    case 0x65:
      return put8<4>(get8<5>());
    case 0x66:
      return put8<4>(get8<6>());
    case 0x67:
      return put8<4>(get8<7>());
    case 0x68:
      return put8<5>(get8<0>());
    case 0x69:
      return put8<5>(get8<1>());
    case 0x6A:
      return put8<5>(get8<2>());
    case 0x6B:
      return put8<5>(get8<3>());
    case 0x6C:
      return put8<5>(get8<4>());
    case 0x6D:
      return;
    case 0x6E:
      return put8<5>(get8<6>());
    case 0x6F:
      return put8<5>(get8<7>());
    case 0x70:
      return put8<6>(get8<0>());
    case 0x71:
      return put8<6>(get8<1>());
    case 0x72:
      return put8<6>(get8<2>());
    case 0x73:
      return put8<6>(get8<3>());
    case 0x74:
      return put8<6>(get8<4>());
    case 0x75:
      return put8<6>(get8<5>());
    case 0x76:
      return halt();
    case 0x77:
      return put8<6>(get8<7>());
    case 0x78:
      return put8<7>(get8<0>());
    case 0x79:
      return put8<7>(get8<1>());
    case 0x7A:
      return put8<7>(get8<2>());
    case 0x7B:
      return put8<7>(get8<3>());
    case 0x7C:
      return put8<7>(get8<4>());
    case 0x7D:
      return put8<7>(get8<5>());
    case 0x7E:
      return put8<7>(get8<6>());
    case 0x7F:
      return;

      // ALU A,r: operation in bits 5-3, source in bits 2-0.
    case 0x80:
      return alu_add(get8<0>());
    case 0x81:
      return alu_add(get8<1>());
    case 0x82:
      return alu_add(get8<2>());
    case 0x83:
      return alu_add(get8<3>());
    case 0x84:
      return alu_add(get8<4>());
    case 0x85:
      return alu_add(get8<5>());
    case 0x86:
      return alu_add(get8<6>());
    case 0x87:
      return alu_add(get8<7>());
    case 0x88:
      return alu_adc(get8<0>());
    case 0x89:
      return alu_adc(get8<1>());
    case 0x8A:
      return alu_adc(get8<2>());
    case 0x8B:
      return alu_adc(get8<3>());
    case 0x8C:
      return alu_adc(get8<4>());
    case 0x8D:
      return alu_adc(get8<5>());
    case 0x8E:
      return alu_adc(get8<6>());
    case 0x8F:
      return alu_adc(get8<7>());
    case 0x90:
      return alu_sub(get8<0>());
    case 0x91:
      return alu_sub(get8<1>());
    case 0x92:
      return alu_sub(get8<2>());
    case 0x93:
      return alu_sub(get8<3>());
    case 0x94:
      return alu_sub(get8<4>());
    case 0x95:
      return alu_sub(get8<5>());
    case 0x96:
      return alu_sub(get8<6>());
    case 0x97:
      return alu_sub(get8<7>());
    case 0x98:
      return alu_sbc(get8<0>());
    case 0x99:
      return alu_sbc(get8<1>());
    case 0x9A:
      return alu_sbc(get8<2>());
    case 0x9B:
      return alu_sbc(get8<3>());
    case 0x9C:
      return alu_sbc(get8<4>());
    case 0x9D:
      return alu_sbc(get8<5>());
    case 0x9E:
      return alu_sbc(get8<6>());
    case 0x9F:
      return alu_sbc(get8<7>());
    case 0xA0:
      return alu_and(get8<0>());
    case 0xA1:
      return alu_and(get8<1>());
    case 0xA2:
      return alu_and(get8<2>());
    case 0xA3:
      return alu_and(get8<3>());
    case 0xA4:
      return alu_and(get8<4>());
    case 0xA5:
      return alu_and(get8<5>());
    case 0xA6:
      return alu_and(get8<6>());
    case 0xA7:
      return alu_and(get8<7>());
    case 0xA8:
      return alu_xor(get8<0>());
    case 0xA9:
      return alu_xor(get8<1>());
    case 0xAA:
      return alu_xor(get8<2>());
    case 0xAB:
      return alu_xor(get8<3>());
    case 0xAC:
      return alu_xor(get8<4>());
    case 0xAD:
      return alu_xor(get8<5>());
    case 0xAE:
      return alu_xor(get8<6>());
    case 0xAF:
      return alu_xor(get8<7>());
    case 0xB0:
      return alu_or(get8<0>());
    case 0xB1:
      return alu_or(get8<1>());
    case 0xB2:
      return alu_or(get8<2>());
    case 0xB3:
      return alu_or(get8<3>());
    case 0xB4:
      return alu_or(get8<4>());
    case 0xB5:
      return alu_or(get8<5>());
    case 0xB6:
      return alu_or(get8<6>());
    case 0xB7:
      return alu_or(get8<7>());
    case 0xB8:
      return alu_cp(get8<0>());
    case 0xB9:
      return alu_cp(get8<1>());
    case 0xBA:
      return alu_cp(get8<2>());
    case 0xBB:
      return alu_cp(get8<3>());
    case 0xBC:
      return alu_cp(get8<4>());
    case 0xBD:
      return alu_cp(get8<5>());
    case 0xBE:
      return alu_cp(get8<6>());
    case 0xBF:
      return alu_cp(get8<7>());

    case 0xC0:
      return ret_if(cond_nz());
    case 0xC1:
      return pop(BC);
    case 0xC2:
      return jp_if(cond_nz());
    case 0xC3:
      return jp_if(true);
    case 0xC4:
      return call_if(cond_nz());
    case 0xC5:
      return push(BC);
    case 0xC6:
      return alu_add(fetch8());
    case 0xC7:
      return rst(0x00);
    case 0xC8:
      return ret_if(cond_z());
    case 0xC9:
      return ret_if(true);
    case 0xCA:
      return jp_if(cond_z());
    case 0xCB:
      return CodesCB();
    case 0xCC:
      return call_if(cond_z());
    case 0xCD:
      return call_if(true);
    case 0xCE:
      return alu_adc(fetch8());
    case 0xCF:
      return rst(0x08);

    case 0xD0:
      return ret_if(cond_nc());
    case 0xD1:
      return pop(DE);
    case 0xD2:
      return jp_if(cond_nc());
    case 0xD4:
      return call_if(cond_nc());
    case 0xD5:
      return push(DE);
    case 0xD6:
      return alu_sub(fetch8());
    case 0xD7:
      return rst(0x10);
    case 0xD8:
      return ret_if(cond_c());
    case 0xD9:
      return reti();
    case 0xDA:
      return jp_if(cond_c());
    case 0xDC:
      return call_if(cond_c());
    case 0xDE:
      return alu_sbc(fetch8());
    case 0xDF:
      return rst(0x18);

    case 0xE0:
      return ld_to_from_a(high_page(fetch8()));
    case 0xE1:
      return pop(HL);
    case 0xE2:
      return ld_to_from_a(high_page(C));
    case 0xE3:
      return ex_sp_hl();
    case 0xE5:
      return push(HL);
    case 0xE6:
      return alu_and(fetch8());
    case 0xE7:
      return rst(0x20);
    case 0xE8:
      SP = sp_plus_e();
      return;
    case 0xE9:
      PC = HL;
      return;
    case 0xEA:
      return ld_to_from_a(fetch16());
    case 0xED:
      return codes_ed_with_budget(left);
    case 0xEE:
      return alu_xor(fetch8());
    case 0xEF:
      return rst(0x28);

    case 0xF0:
      return ld_a_from(high_page(fetch8()));
    case 0xF1:
      return pop(AF);
    case 0xF2:
      return ld_a_from(high_page(C));
    case 0xF3:
      R.IFF &= static_cast<std::uint8_t>(~IFFEnabled);
      return;
    case 0xF5:
      return push(AF);
    case 0xF6:
      return alu_or(fetch8());
    case 0xF7:
      return rst(0x30);
    case 0xF8:
      HL = sp_plus_e();
      return;
    case 0xF9:
      SP = HL;
      return;
    case 0xFA:
      return ld_a_from(fetch16());
    case 0xFB:  // takes effect at once: requests are only taken at event steps
      R.IFF |= IFFEnabled;
      return;
    case 0xFE:
      return alu_cp(fetch8());
    case 0xFF:
      return rst(0x38);

    default:  // D3 DB DD E4 EB EC F4 FC FD
      return bad_op(op);
  }
}

// ---- CB page ----

template <int Op>
void cb_op() {
  constexpr int Group = Op >> 6;
  constexpr int Field = (Op >> 3) & 7;
  constexpr int Operand = Op & 7;
  std::uint8_t v = get8<Operand>();
  if constexpr (Group == 1) {
    F = static_cast<std::uint8_t>((F & FlagsKeptByBit) | FlagH | ((v >> Field) & 1 ? 0 : FlagZ));
    return;
  } else if constexpr (Group == 0 && Field == 6) {
    // SWAP changes no flag at all, not even Z for a zero result.
    put8<Operand>(static_cast<std::uint8_t>((v << 4) | (v >> 4)));
  } else if constexpr (Group == 0) {
    std::uint8_t out = 0;
    std::uint8_t x = 0;
    if constexpr (Field == 0) {
      x = v >> 7;
      out = static_cast<std::uint8_t>((v << 1) | x);
    } else if constexpr (Field == 1) {
      x = v & 1;
      out = static_cast<std::uint8_t>((v >> 1) | (x << 7));
    } else if constexpr (Field == 2) {
      x = v >> 7;
      out = static_cast<std::uint8_t>((v << 1) | (F & FlagC));
    } else if constexpr (Field == 3) {
      x = v & 1;
      out = static_cast<std::uint8_t>((v >> 1) | ((F & FlagC) << 7));
    } else if constexpr (Field == 4) {
      x = v >> 7;
      out = static_cast<std::uint8_t>(v << 1);
    } else if constexpr (Field == 5) {
      x = v & 1;
      out = static_cast<std::uint8_t>((v >> 1) | (v & 0x80));
    } else {
      x = v & 1;
      out = v >> 1;
    }
    F = sz(out) | x;
    put8<Operand>(out);
  } else if constexpr (Group == 2) {
    put8<Operand>(static_cast<std::uint8_t>(v & ~(1 << Field)));
  } else {
    put8<Operand>(static_cast<std::uint8_t>(v | (1 << Field)));
  }
}

using OpFn = void (*)();

template <std::size_t... Op>
constexpr std::array<OpFn, sizeof...(Op)> make_cb_table(std::index_sequence<Op...>) {
  return {&cb_op<Op>...};
}

constexpr auto CBTable = make_cb_table(std::make_index_sequence<256>{});

// ---- ED page ----

constexpr int EDFirst = 0x42;  // codes below and above the table are undefined
constexpr int EDLast = 0xED;

void bad_ed(std::uint8_t op) {
  if (TrapBadOps) {
    std::printf("Unrecognized instruction: ED %X at PC=%hX\n", static_cast<unsigned>(op),
                static_cast<unsigned short>(PC - 2));
  }
}

// The pair in bits 5-4 of an ED code: 0 BC, 1 DE, 2 HL, 3 SP.
template <int Op>
inline std::uint16_t& ed_pair() {
  constexpr int P = (Op >> 4) & 3;
  if constexpr (P == 0) {
    return BC;
  } else if constexpr (P == 1) {
    return DE;
  } else if constexpr (P == 2) {
    return HL;
  } else {
    return SP;
  }
}

inline std::uint8_t sz16(std::uint16_t v) {
  return static_cast<std::uint8_t>(((v >> 8) & FlagS) | (v == 0 ? FlagZ : 0));
}

inline void ldi_step() {
  write8(DE, read8(HL));
  inc16(HL);
  inc16(DE);
  dec16(BC);
}

inline void ldd_step() {
  write8(DE, read8(HL));
  dec16(HL);
  dec16(DE);
  dec16(BC);
}

// One step of CPI or CPD: compares A with the byte at HL and returns A - v.
inline std::uint8_t compare_step(int step) {
  std::uint8_t v = read8(HL);
  HL = static_cast<std::uint16_t>(HL + step);
  unsigned t = static_cast<std::uint8_t>(A - v);
  dec16(BC);
  F = static_cast<std::uint8_t>((F & FlagC) | FlagN | sz(static_cast<std::uint8_t>(t)) |
                                ((A ^ v ^ t) & FlagH));
  return static_cast<std::uint8_t>(t);
}

// The block moves run to the end in one instruction, so they charge their
// length up front; the budget never goes below the one unit the loop takes.
inline void charge_block(std::uint16_t length) {
  std::int32_t count = live_icount();
  set_live_icount(count > length ? count - length : 1);
}

inline void ld_a_special(std::uint8_t value) {
  A = value;
  F = static_cast<std::uint8_t>(sz(A) | (F & FlagC));
}

template <int Op>
void ed_op() {
  if constexpr (Op == 0x42 || Op == 0x52 || Op == 0x62 || Op == 0x72) {  // SBC HL,rr
    unsigned t = unsigned{HL} - ed_pair<Op>() - (F & FlagC);
    HL = static_cast<std::uint16_t>(t);
    F = static_cast<std::uint8_t>(sz16(HL) | FlagN | ((t >> 16) & FlagC));
  } else if constexpr (Op == 0x4A || Op == 0x5A || Op == 0x6A || Op == 0x7A) {  // ADC HL,rr
    unsigned t = unsigned{HL} + ed_pair<Op>() + (F & FlagC);
    HL = static_cast<std::uint16_t>(t);
    F = static_cast<std::uint8_t>(sz16(HL) | (t >> 16));
  } else if constexpr (Op == 0x43 || Op == 0x53 || Op == 0x63 || Op == 0x73) {  // LD (nn),rr
    write16(fetch16(), ed_pair<Op>());
  } else if constexpr (Op == 0x4B || Op == 0x5B || Op == 0x6B || Op == 0x7B) {  // LD rr,(nn)
    ed_pair<Op>() = read16(fetch16());
  } else if constexpr (Op == 0x44) {  // NEG
    std::uint8_t a = A;
    A = static_cast<std::uint8_t>(0 - a);
    F = static_cast<std::uint8_t>(sz(A) | ((a ^ A) & FlagH) | FlagN | (a != 0 ? FlagC : 0));
  } else if constexpr (Op == 0x45 || Op == 0x4D) {  // RETN, RETI
    reti();
  } else if constexpr (Op == 0x47) {  // LD I,A
    R.I = A;
  } else if constexpr (Op == 0x4F) {  // LD R,A: the refresh register is not modelled
  } else if constexpr (Op == 0x57) {  // LD A,I
    ld_a_special(R.I);
  } else if constexpr (Op == 0x5F) {  // LD A,R: grows by one per instruction
    ld_a_special(static_cast<std::uint8_t>(0 - (live_icount() & 0xFF)));
  } else if constexpr (Op == 0x67) {  // RRD
    std::uint8_t v = read8(HL);
    write8(HL, static_cast<std::uint8_t>((v >> 4) | (A << 4)));
    ld_a_special(static_cast<std::uint8_t>((A & 0xF0) | (v & 0x0F)));
  } else if constexpr (Op == 0x6F) {  // RLD
    std::uint8_t v = read8(HL);
    write8(HL, static_cast<std::uint8_t>((v << 4) | (A & 0x0F)));
    ld_a_special(static_cast<std::uint8_t>((A & 0xF0) | (v >> 4)));
  } else if constexpr (Op == 0xA0) {  // LDI
    ldi_step();
    F &= FlagsKeptByBlock;
  } else if constexpr (Op == 0xA8) {  // LDD
    ldd_step();
    F &= FlagsKeptByBlock;
  } else if constexpr (Op == 0xB0) {  // LDIR; BC = 0 moves 65536 bytes
    charge_block(BC);
    do ldi_step();
    while (BC != 0);
    F &= FlagsKeptByBlock;
  } else if constexpr (Op == 0xB8) {  // LDDR
    charge_block(BC);
    do ldd_step();
    while (BC != 0);
    F &= FlagsKeptByBlock;
  } else if constexpr (Op == 0xA1) {  // CPI
    compare_step(1);
  } else if constexpr (Op == 0xA9) {  // CPD
    compare_step(-1);
  } else if constexpr (Op == 0xB1) {  // CPIR: one unit, however long
    while (compare_step(1) != 0 && BC != 0) {
    }
  } else if constexpr (Op == 0xB9) {  // CPDR
    while (compare_step(-1) != 0 && BC != 0) {
    }
  } else if constexpr (Op == 0xED) {  // ED ED: the second ED opens the next instruction
    dec16(PC);
  } else {
    bad_ed(static_cast<std::uint8_t>(Op));
  }
}

template <std::size_t... Index>
constexpr std::array<OpFn, sizeof...(Index)> make_ed_table(std::index_sequence<Index...>) {
  return {&ed_op<static_cast<int>(Index) + EDFirst>...};
}

constexpr auto EDTable = make_ed_table(std::make_index_sequence<EDLast - EDFirst + 1>{});

// ---- Run loop ----

// The traced loop is chosen at entry, but a quit path may close the trace
// while the loop still runs.
void trace_line() {
  if (TraceFile == nullptr) return;
  std::fprintf(TraceFile, "%04X %04X %04X %04X %04X %04X %02X %d\n", PC, AF, BC, DE, HL, SP, R.IFF,
               live_icount());
}

// The event step, once the budget is spent. Returns false when the loop is
// to stop; otherwise ICount holds the new budget.
[[gnu::noinline]] bool event_step() {
  ICount = -1;
  if (!CPURunning) return false;
  ICount = IPeriod;
  std::uint16_t v = EventHandler();
  if (EventHook) EventHook(v);
  // A halted CPU takes the request even with interrupts disabled.
  if (v != NoInterrupt && (R.IFF & (IFFEnabled | IFFHalted))) {
    if (R.IFF & IFFHalted) inc16(PC);
    RAM[RegIF] &= static_cast<std::uint8_t>(~IMask);
    R.IFF &= static_cast<std::uint8_t>(~(IFFEnabled | IFFHalted));
    push16(PC);
    PC = v;
  }
  return true;
}

// The ED page reads and moves the budget, so it sees the published slice.
void codes_ed_with_budget(std::int32_t& left) {
  slice_left = left;
  CodesED();
  left = slice_left;
}

template <bool Traced>
std::uint16_t run() {
  std::int32_t left = slice_left;
  for (;;) {
    if constexpr (Traced) {
      slice_left = left;
      trace_line();
    }
    execute(fetch8(), left);
    if (--left < 0) {
      std::int32_t count = slice_base - 1;  // the live budget
      // Any negative count is spent, not only -1: a negative IPeriod (from a
      // hostile prefs or snapshot file) would otherwise never reach an event
      // step, and the event step is the only way out of the loop.
      if (count < 0) {
        if (!event_step()) return PC;
        count = ICount;
      }
      start_slice(count);
      left = slice_left;
    }
  }
}

}  // namespace

std::uint8_t ReadMem(std::uint16_t address) {
  return Page[address >> 13][address & 0x1FFF];
}

void WriteMem(std::uint16_t address, std::uint8_t value) {
  WriteMemFnTable[address >> 8](address, value);
}

void CodesCB() {
  CBTable[fetch8()]();
}

void CodesED() {
  std::uint8_t op = fetch8();
  if (op < EDFirst || op > EDLast) return bad_ed(op);
  EDTable[op - EDFirst]();
}

void ResetZ80(CPURegs* regs) {
  *regs = CPURegs{};
  regs->PC = 0x0100;
  regs->SP = 0xF000;
}

std::uint16_t Z80(CPURegs regs) {
  R = regs;
  ICount = IPeriod;
  CPURunning = 1;
  start_slice(ICount);
  return TraceFile ? run<true>() : run<false>();
}

void Z80Step() {
  stamp_stat(ICount);
  set_live_icount(ICount);
  execute(fetch8(), slice_left);
  ICount = live_icount() - 1;
}

}  // namespace gb

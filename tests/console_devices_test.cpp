// The console's devices as a game sees them under its rules (CPU=1): the
// timer, the serial port, the sound unit's registers, the read masks and the
// logo the boot program leaves, each shown by a cartridge of checks that
// prints "PASSED" or "FAILED n" into the background map, as the console's
// test programs do, run by gbrun.
//
// The timing checks sweep: a run of the same code again and again, with one
// more cycle of delay (a NOP) each time before the instruction under test,
// the timer cleared at the same point of each run, and what the instruction
// saw stored in a table. Cycle by cycle, the tables show what the console
// does at each; the checks compare them with each other (a read one cycle
// later, a write of another kind) so that they hold whatever the distance
// from the point of clearing to the first count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::Cartridge;
using testing::ReadBytes;
using testing::RunGbrun;
using testing::SectionOffset;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// Delays a sweep tries: 0 to SweepPads - 1 cycles.
constexpr int SweepPads = 16;

// What every cartridge of checks runs around its body: interrupts off, the
// body's checks numbered in D, `pass` and `fail` to end on, and small
// helpers. `peek` gives (HL + j + E), j at C0FF (a sweep's cycle of note);
// `compare` sets Z when E bytes at HL and at BC are equal; `varies` clears Z
// when the E bytes at HL are not all the same; `wait` clears DIV and waits
// until it reads E. The verdict goes to 9800 in
// V-blank (or at once with the LCD off).
constexpr const char* Frame = R"(
start:
  di
  ld sp, $DFF0
  xor a
  ldh ($FF), a
  ld d, 0
  jp checks

pass:
  ld de, passed
  ld b, 0
  jr verdict
fail:
  ld b, d
  ld de, failed
verdict:
  ldh a, ($40)
  bit 7, a
  jr z, .print
.vblank:
  ldh a, ($44)
  cp 144
  jr nz, .vblank
.print:
  ld hl, $9800
.text:
  ld a, (de)
  or a
  jr z, .number
  ld (hl+), a
  inc de
  jr .text
.number:
  ld a, b
  or a
  jr z, done
  ld c, '0'
.tens:
  cp 10
  jr c, .ones
  sub 10
  inc c
  jr .tens
.ones:
  ld b, a
  ld a, c
  cp '0'
  jr z, .last
  ld (hl+), a
.last:
  ld a, b
  add a, '0'
  ld (hl), a
done:
  jr done
passed:
  db "PASSED", 0
failed:
  db "FAILED ", 0

peek:
  ld a, ($C0FF)
  add a, e
  ld c, a
  ld b, 0
  add hl, bc
  ld a, (hl)
  ret

compare:
  ld a, (bc)
  cp (hl)
  ret nz
  inc hl
  inc bc
  dec e
  jr nz, compare
  ret

varies:
  ld a, (hl+)
  ld c, a
.next:
  dec e
  jr z, .same
  ld a, (hl+)
  cp c
  jr z, .next
  ret
.same:
  xor a
  ret

wait:
  xor a
  ldh ($04), a
.poll:
  ldh a, ($04)
  cp e
  jr nz, .poll
  ret
)";

// A sweep named `name`: for each delay k it stops the timer, clears TIMA and
// IF, clears the counter (time zero), sets TIMA to `tima`, TMA to `tma`, HL
// to `address`, A to `value` and TAC to `tac`, waits k cycles and runs
// `probe`, whose A is stored at table + k. Every run's code up to the probe
// takes the same cycles.
std::string Sweep(const std::string& name, int tima, int tma, int tac, const std::string& address,
                  int value, const std::string& probe, int table) {
  const std::string sled = name + "_sled";
  std::string s = name + ":\n  ld b, 0\n.next:\n  push bc\n";
  s += "  ld a, low(" + sled + ")\n  sub b\n  ld l, a\n  ld a, high(" + sled +
       ")\n  sbc a, 0\n  ld h, a\n  push hl\n";
  s += "  xor a\n  ldh ($07), a\n  ldh ($05), a\n  ldh ($0F), a\n  ld a, $04\n  ldh ($07), a\n";
  s += "  ldh ($04), a\n";
  s += "  ld a, " + std::to_string(tima) + "\n  ldh ($05), a\n";
  s += "  ld a, " + std::to_string(tma) + "\n  ldh ($06), a\n";
  s += "  ld hl, " + address + "\n";
  s += "  ld a, " + std::to_string(tac) + "\n  ldh ($07), a\n";
  s += "  ld a, " + std::to_string(value) + "\n  ret\n";
  s += "  ds " + std::to_string(SweepPads) + "\n" + sled + ":\n" + probe + "\n";
  s += "  pop bc\n  push bc\n  ld hl, " + std::to_string(table) +
       "\n  ld c, b\n  ld b, 0\n  add hl, bc\n  ld (hl), a\n";
  s += "  pop bc\n  inc b\n  ld a, b\n  cp " + std::to_string(SweepPads) + "\n  jr nz, " + name +
       ".next\n";
  return s;
}

// The verdict a cartridge of checks printed, read from the snapshot of its
// last frame, run under the console's rules for `frames` frames.
std::string Verdict(const std::string& body, int frames = 10) {
  TempDir dir;
  WriteBytes(dir / "checks.gb", Cartridge((std::string(Frame) + body).c_str()));
  WriteText(dir / "prefs", "CPU=1\nUPERIOD=0\n");  // every frame drawn: any can be saved
  const testing::RunResult run = RunGbrun(dir,
                                          {"--frames", std::to_string(frames), "--save-at",
                                           std::to_string(frames - 1), "last.gbs", "checks.gb"},
                                          60);
  if (run.Status != 0) return "gbrun failed: " + run.Err;
  const Bytes snapshot = ReadBytes(dir / "last.gbs");
  const long image = SectionOffset(snapshot, "RAM_");
  if (image < 0) return "no RAM_ section";
  std::string text;
  for (auto at = static_cast<std::size_t>(image) + 0x9800;
       at < snapshot.size() && snapshot[at] >= ' ' && snapshot[at] < 0x7F; ++at) {
    text += static_cast<char>(snapshot[at]);
  }
  return text;
}

// ---- The timer's overflow ---------------------------------------------------------

// TIMA from FC at a count every 4 cycles, TMA 23: tables of TIMA (C100) and
// IF (C110) read at each cycle, of TIMA and IF after a write of 77 to TIMA
// at each cycle (C120, C130), and of TIMA after a write of 5A to TMA at each
// cycle (C140). j is the cycle of the overflow.
std::string OverflowChecks() {
  std::string s = "checks:\n";
  s += Sweep("tima", 0xFC, 0x23, 5, "$FF05", 0, "  ldh a, ($05)", 0xC100);
  s += Sweep("flags", 0xFC, 0x23, 5, "$FF05", 0, "  ldh a, ($0F)", 0xC110);
  s += Sweep("tima_w", 0xFC, 0x23, 5, "$FF05", 0x77, "  ldh ($05), a\n  ldh a, ($05)", 0xC120);
  s += Sweep("flags_w", 0xFC, 0x23, 5, "$FF05", 0x77, "  ldh ($05), a\n  ldh a, ($0F)", 0xC130);
  s += Sweep("tma_w", 0xFC, 0x23, 5, "$FF05", 0x5A, "  ldh ($06), a\n  ldh a, ($05)", 0xC140);
  s += R"(
overflow:
  ld d, 1            ; TIMA reads 00 for one cycle between FF and TMA
  ld hl, $C100
  ld b, 0
.find:
  ld a, (hl+)
  or a
  jr z, .found
  inc b
  ld a, b
  cp 11
  jp z, fail
  jr .find
.found:
  ld a, b
  or a
  jp z, fail
  ld ($C0FF), a
  ld hl, $C100
  ld e, -1
  call peek
  cp $FF
  jp nz, fail
  ld hl, $C100
  ld e, 1
  call peek
  cp $23
  jp nz, fail
  ld d, 2            ; the interrupt is requested with the reload, not before
  ld hl, $C110
  ld e, 0
  call peek
  and $04
  jp nz, fail
  ld hl, $C110
  ld e, 1
  call peek
  and $04
  jp z, fail
  ld d, 3            ; a TIMA write in the 00 cycle cancels reload and interrupt
  ld hl, $C120
  ld e, 0
  call peek
  cp $77
  jp nz, fail
  ld hl, $C130
  ld e, 0
  call peek
  and $04
  jp nz, fail
  ld d, 4            ; a TIMA write in the reload cycle is lost, the request stays
  ld hl, $C100
  ld e, 4
  call peek
  ld ($C0FD), a
  ld hl, $C120
  ld e, 1
  call peek
  ld hl, $C0FD
  cp (hl)
  jp nz, fail
  ld hl, $C130
  ld e, 1
  call peek
  and $04
  jp z, fail
  ld d, 5            ; a TMA write up to the reload cycle is what is loaded
  ld e, 0
  call tma_loaded
  jp nz, fail
  ld e, 1
  call tma_loaded
  jp nz, fail
  ld d, 6            ; one after it leaves TIMA alone
  ld hl, $C100
  ld e, 5
  call peek
  ld ($C0FD), a
  ld hl, $C140
  ld e, 2
  call peek
  ld hl, $C0FD
  cp (hl)
  jp nz, fail
  jp pass

; Z when the TMA write at j + E gave TIMA 5A - 23 above the unwritten run's
; at the same read, three cycles on.
tma_loaded:
  push de
  ld a, e
  add a, 3
  ld e, a
  ld hl, $C100
  call peek
  ld ($C0FD), a
  pop de
  ld hl, $C140
  call peek
  ld hl, $C0FD
  sub (hl)
  cp $5A - $23
  ret
)";
  return s;
}

TEST(ConsoleDevices, TimerOverflowReloadsOneCycleLater) {
  EXPECT_EQ(Verdict(OverflowChecks()), "PASSED");
}

// ---- When an instruction touches the bus --------------------------------------------

// TIMA from 00 at a count every 4 cycles. Tables of TIMA read by LD A,(HL),
// LDH A,(n) and LD A,(nn) (C100, C110, C120); of TIMA just after a write of
// 80 to it by LD (HL),A, LDH (n),A and LD (nn),A (C130, C140, C150); of TIMA
// just after a DIV write by LD (HL),A, LDH (n),A and INC (HL) (C160, C170,
// C180); of TIMA at a count every 16 cycles, read by LD A,(HL) (C190) and
// just after INC (HL) on it (C1A0).
std::string AccessChecks() {
  std::string s = "checks:\n";
  s += Sweep("read_hl", 0, 0, 5, "$FF05", 0, "  ld a, (hl)", 0xC100);
  s += Sweep("read_ldh", 0, 0, 5, "$FF05", 0, "  ldh a, ($05)", 0xC110);
  s += Sweep("read_nn", 0, 0, 5, "$FF05", 0, "  ld a, ($FF05)", 0xC120);
  s += Sweep("write_hl", 0, 0, 5, "$FF05", 0x80, "  ld (hl), a\n  ldh a, ($05)", 0xC130);
  s += Sweep("write_ldh", 0, 0, 5, "$FF05", 0x80, "  ldh ($05), a\n  ldh a, ($05)", 0xC140);
  s += Sweep("write_nn", 0, 0, 5, "$FF05", 0x80, "  ld ($FF05), a\n  ldh a, ($05)", 0xC150);
  s += Sweep("div_hl", 0, 0, 5, "$FF04", 0, "  ld (hl), a\n  ldh a, ($05)", 0xC160);
  s += Sweep("div_ldh", 0, 0, 5, "$FF04", 0, "  ldh ($04), a\n  ldh a, ($05)", 0xC170);
  s += Sweep("div_inc", 0, 0, 5, "$FF04", 0, "  inc (hl)\n  ldh a, ($05)", 0xC180);
  s += Sweep("slow_read", 0, 0, 6, "$FF05", 0, "  ld a, (hl)", 0xC190);
  s += Sweep("slow_inc", 0, 0, 6, "$FF05", 0, "  inc (hl)\n  ldh a, ($05)", 0xC1A0);
  s += R"(
access:
  ld d, 1            ; a read is the last cycle: (HL) its 2nd, (n) its 3rd, (nn) its 4th
  ld hl, $C100
  ld e, 16
  call varies
  jp z, fail
  ld hl, $C101
  ld bc, $C110
  ld e, 15
  call compare
  jp nz, fail
  ld hl, $C102
  ld bc, $C120
  ld e, 14
  call compare
  jp nz, fail
  ld d, 2            ; and so is a write
  ld hl, $C130
  ld e, 16
  call varies
  jp z, fail
  ld hl, $C131
  ld bc, $C140
  ld e, 15
  call compare
  jp nz, fail
  ld hl, $C132
  ld bc, $C150
  ld e, 14
  call compare
  jp nz, fail
  ld d, 3            ; a DIV write too, and INC (HL) writes at its 3rd
  ld hl, $C160
  ld e, 16
  call varies
  jp z, fail
  ld hl, $C161
  ld bc, $C170
  ld e, 15
  call compare
  jp nz, fail
  ld hl, $C161
  ld bc, $C180
  ld e, 15
  call compare
  jp nz, fail
  ld d, 4            ; INC (HL) on TIMA writes back one more than it read
  ld hl, $C190
  ld bc, $C1A0
  ld e, 12
.inc:
  ld a, (hl)
  push hl
  inc hl
  inc hl
  inc hl
  inc hl
  cp (hl)            ; TIMA still at what was read, 4 cycles on
  pop hl
  jr nz, .moved
  inc a
  push hl
  ld h, b
  ld l, c
  cp (hl)
  pop hl
  jp nz, fail
.moved:
  inc hl
  inc bc
  dec e
  jr nz, .inc
  jp pass
)";
  return s;
}

TEST(ConsoleDevices, AccessesFallOnTheirOwnCycle) {
  EXPECT_EQ(Verdict(AccessChecks()), "PASSED");
}

// ---- The timer's clock ------------------------------------------------------------

// Check `check`: the timer stopped, then TAC set to `tac`, the counter and
// TIMA cleared; when DIV reads `div` (polled every 8 cycles), `then` runs
// and TIMA, read at most 14 cycles after DIV changed, must be from `low` to
// `high`.
std::string TimerCheck(int check, int tac, int div, const std::string& then, int low, int high) {
  const std::string n = std::to_string(check);
  std::string s = "clock_" + n + ":\n  ld d, " + n + "\n  xor a\n  ldh ($07), a\n";
  s += "  ld a, " + std::to_string(tac) + "\n  ldh ($07), a\n  xor a\n  ldh ($04), a\n";
  s += "  ldh ($05), a\n.wait:\n  ldh a, ($04)\n  cp " + std::to_string(div) + "\n  jr nz, .wait\n";
  s += then + "\n  ldh a, ($05)\n";
  s += "  cp " + std::to_string(low) + "\n  jp c, fail\n";
  s += "  cp " + std::to_string(high + 1) + "\n  jp nc, fail\n";
  return s;
}

// TIMA counts at TAC's rate against DIV's 16,384 Hz, from a counter that a
// DIV write cleared; and it counts the falling edges of the selected
// counter bit, so that clearing the counter, selecting another bit or
// stopping the timer while the bit is 1 is a count.
std::string ClockChecks() {
  const std::string none;
  const std::string clear_div = "  ldh ($04), a";
  const std::string select_bit_7 = "  ld a, $07\n  ldh ($07), a";
  const std::string stop = "  xor a\n  ldh ($07), a";
  std::string s = "checks:\n";
  s += TimerCheck(1, 0x04, 3, none, 0, 0);  // 4,096 Hz: one count in 4 of DIV
  s += TimerCheck(2, 0x04, 4, none, 1, 1);
  s += TimerCheck(3, 0x07, 4, none, 4, 4);       // 16,384 Hz
  s += TimerCheck(4, 0x06, 4, none, 16, 16);     // 65,536 Hz
  s += TimerCheck(5, 0x05, 4, none, 64, 67);     // 262,144 Hz, read up to 14 cycles on
  s += TimerCheck(6, 0x00, 8, none, 0, 0);       // stopped
  s += TimerCheck(7, 0x04, 2, clear_div, 1, 1);  // bit 9 is 1 from DIV 2 to 3
  s += TimerCheck(8, 0x04, 1, clear_div, 0, 0);
  s += TimerCheck(9, 0x04, 2, select_bit_7, 1, 1);  // bit 7 is 0 early in DIV 2
  s += TimerCheck(10, 0x04, 1, select_bit_7, 0, 0);
  s += TimerCheck(11, 0x04, 2, stop, 1, 1);
  s += TimerCheck(12, 0x04, 1, stop, 0, 0);
  return s + "  jp pass\n";
}

TEST(ConsoleDevices, TimerCountsTheSelectedCounterBitsFalls) {
  EXPECT_EQ(Verdict(ClockChecks()), "PASSED");
}

// ---- Registers as read ------------------------------------------------------------

// Each row: a register's low byte, a value written to it, the bits whose
// reading is checked and what they read. Unused bits and write-only
// registers read 1; the live bits (IF's requests, STAT's mode) are left out.
// Then every unmapped address of the page, written 00, must read FF.
constexpr const char* MaskChecks = R"(
checks:
  xor a              ; the sound unit off (the boot program's sound ends) and on
  ldh ($26), a
  ld a, $80
  ldh ($26), a
  ld hl, rows
  ld d, 1
.row:
  ld a, (hl+)
  ld c, a
  ld a, (hl+)
  ld ($FF00+c), a
  ld a, ($FF00+c)
  and (hl)
  inc hl
  cp (hl)
  jp nz, fail
  inc hl
  inc d
  ld a, d
  cp (rows_end - rows) / 4 + 1
  jr c, .row
  ld hl, unmapped
.range:
  ld a, (hl+)
  ld c, a
  ld b, (hl)
  inc hl
.address:
  xor a
  ld ($FF00+c), a
  ld a, ($FF00+c)
  cp $FF
  jp nz, fail
  inc c
  ld a, c
  cp b
  jr nz, .address
  inc d
  ld a, l
  cp low(unmapped_end)
  jr nz, .range
  jp pass

rows:
  db $00, $10, $FF, $DF  ; P1: C0, the buttons selected, none held
  db $00, $30, $FF, $FF  ; P1: nothing selected
  db $02, $00, $FF, $7E  ; SC
  db $02, $01, $FF, $7F
  db $07, $00, $FF, $F8  ; TAC
  db $0F, $00, $E0, $E0  ; IF
  db $41, $00, $F8, $80  ; STAT
  db $10, $00, $FF, $80  ; NR10
  db $11, $80, $FF, $BF  ; NR11: the duty reads, the length does not
  db $12, $F3, $FF, $F3  ; NR12
  db $13, $00, $FF, $FF  ; NR13
  db $14, $00, $FF, $BF  ; NR14: only the length enable reads
  db $16, $40, $FF, $7F  ; NR21
  db $17, $F3, $FF, $F3  ; NR22
  db $18, $00, $FF, $FF  ; NR23
  db $19, $00, $FF, $BF  ; NR24
  db $1A, $00, $FF, $7F  ; NR30
  db $1B, $00, $FF, $FF  ; NR31
  db $1C, $00, $FF, $9F  ; NR32
  db $1D, $00, $FF, $FF  ; NR33
  db $1E, $00, $FF, $BF  ; NR34
  db $20, $00, $FF, $FF  ; NR41
  db $21, $F3, $FF, $F3  ; NR42
  db $22, $5A, $FF, $5A  ; NR43
  db $23, $00, $FF, $BF  ; NR44
  db $24, $77, $FF, $77  ; NR50
  db $25, $F3, $FF, $F3  ; NR51
  db $26, $80, $FF, $F0  ; NR52: on, no channel playing
rows_end:
unmapped:
  db $03, $04, $08, $0F, $15, $16, $1F, $20, $27, $30, $4C, $80
unmapped_end:
)";

TEST(ConsoleDevices, UnusedBitsAndUnmappedAddressesReadOne) {
  EXPECT_EQ(Verdict(MaskChecks), "PASSED");
}

// ---- The sound unit's status ------------------------------------------------------

// NR52 with channels started, ended by their length, their DAC, a sweep's
// overflow and the power; `wait` clears DIV and waits until it reads E (16
// counts to a length step).
constexpr const char* SoundChecks = R"(
checks:
  ld d, 1            ; NR52's bits 3-0 show the channels a trigger started
  ld a, $80
  ldh ($26), a
  ld a, $F0
  ldh ($12), a
  ldh ($17), a
  ldh ($21), a
  ld a, $80
  ldh ($1A), a
  xor a
  ldh ($11), a
  ld a, $C0          ; channel 1 with its length on, 64 steps of 1/256 s
  ldh ($14), a
  ld a, $80
  ldh ($19), a
  ldh ($1E), a
  ldh ($23), a
  ldh a, ($26)
  cp $FF
  jp nz, fail
  ld d, 2            ; a length of one step ends channel 1 within 1/128 s
  ld a, $3F
  ldh ($11), a
  ld e, 40
  call wait
  ldh a, ($26)
  cp $FE
  jp nz, fail
  ld d, 3            ; a channel whose DAC is turned off stops
  xor a
  ldh ($17), a
  ldh a, ($26)
  cp $FC
  jp nz, fail
  ld d, 4            ; power off: all off, registers cleared and closed to writes
  xor a
  ldh ($26), a
  ldh a, ($26)
  cp $70
  jp nz, fail
  ld a, $77
  ldh ($24), a
  ldh a, ($24)
  or a
  jp nz, fail
  ldh a, ($25)
  or a
  jp nz, fail
  ld d, 5            ; the wave table reads as written while its channel is off
  ld a, $80
  ldh ($26), a
  ld hl, $FF30
  ld a, $0F
.fill:
  ld (hl+), a
  add a, $11
  bit 6, l
  jr z, .fill
  ld hl, $FF30
  ld b, $0F
.check:
  ld a, (hl+)
  cp b
  jp nz, fail
  ld a, b
  add a, $11
  ld b, a
  bit 6, l
  jr z, .check
  ld d, 6            ; a trigger whose first sweep step overflows ends channel 1 at once
  ld a, $F0
  ldh ($12), a
  ld a, $11          ; a step every 1/128 s, upwards, shift 1
  ldh ($10), a
  ld a, $FF
  ldh ($13), a
  ld a, $87          ; trigger at frequency 7FF: 7FF + 3FF is beyond 7FF
  ldh ($14), a
  ldh a, ($26)
  and $01
  jp nz, fail
  xor a              ; the same trigger with no sweep plays
  ldh ($10), a
  ld a, $87
  ldh ($14), a
  ldh a, ($26)
  and $01
  jp z, fail
  jp pass
)";

TEST(ConsoleDevices, SoundStatusShowsThePlayingChannels) {
  EXPECT_EQ(Verdict(SoundChecks), "PASSED");
}

// ---- The serial port with nothing attached ----------------------------------------

constexpr const char* SerialChecks = R"(
checks:
  ld d, 1            ; on the external clock nothing moves
  xor a
  ldh ($0F), a
  ld a, $55
  ldh ($01), a
  ld a, $80
  ldh ($02), a
  ld e, 20
  call wait
  ldh a, ($02)
  cp $FE
  jp nz, fail
  ldh a, ($01)
  cp $55
  jp nz, fail
  ldh a, ($0F)
  and $08
  jp nz, fail
  ld d, 2            ; on the internal clock, half way: 4 bits of 1 shifted in
  xor a
  ldh ($02), a
  ldh ($0F), a
  ldh ($04), a       ; the counter's bit 8 next falls 512 clocks on
  ld a, $81
  ldh ($02), a
  ld e, 8
.half:
  ldh a, ($04)
  cp e
  jr nz, .half
  ldh a, ($02)
  cp $FF
  jp nz, fail
  ldh a, ($0F)
  and $08
  jp nz, fail
  ldh a, ($01)
  cp $5F
  jp nz, fail
  ld d, 3            ; 8 bits in 4,096 clocks: SB FF, SC's bit 7 clear, a request
.busy:
  ldh a, ($02)
  bit 7, a
  jr nz, .busy
  ldh a, ($04)
  cp 16
  jp nz, fail
  ldh a, ($01)
  cp $FF
  jp nz, fail
  ldh a, ($02)
  cp $7F
  jp nz, fail
  ldh a, ($0F)
  and $08
  jp z, fail
  jp pass
)";

TEST(ConsoleDevices, SerialTransferWithNothingAttachedEndsWithFF) {
  EXPECT_EQ(Verdict(SerialChecks), "PASSED");
}

// ---- The logo the boot program leaves ---------------------------------------------

// With the LCD off (from V-blank), tile 1, the end of tile 24, the mark's
// tile 25 and the two map rows are compared with what the header's logo
// bytes (B4 0F ... 81) unpack to: each nibble two rows of its bits doubled,
// low plane only.
constexpr const char* LogoChecks = R"(
checks:
.vblank:
  ldh a, ($44)
  cp 144
  jr nz, .vblank
  xor a
  ldh ($40), a
  ld d, 1
  ld hl, $8010
  ld bc, tile_1
  ld e, 16
  call compare
  jp nz, fail
  ld d, 2
  ld hl, $8188
  ld bc, tile_24_end
  ld e, 8
  call compare
  jp nz, fail
  ld d, 3
  ld hl, $8190
  ld bc, mark
  ld e, 16
  call compare
  jp nz, fail
  ld d, 4
  ld hl, $9900
  ld bc, map
  ld e, map_end - map
  call compare
  jp nz, fail
  jp pass

tile_1:
  db $CF, 0, $CF, 0, $30, 0, $30, 0, $00, 0, $00, 0, $FF, 0, $FF, 0
tile_24_end:
  db $C0, 0, $C0, 0, $03, 0, $03, 0
mark:
  db $3C, 0, $42, 0, $B9, 0, $A5, 0, $B9, 0, $A5, 0, $42, 0, $3C, 0
map:
  db 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 25, 0, 0, 0
  ds 12
  db 0, 0, 0, 0, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 0, 0, 0, 0
map_end:

  org $104
  db $B4, $0F
  ds 45, $5A
  db $81
)";

TEST(ConsoleDevices, BootLogoIsInVideoMemoryAtTheStart) {
  EXPECT_EQ(Verdict(LogoChecks), "PASSED");
}

// ---- The picture unit's timing ----------------------------------------------------

// Code that takes exactly `cycles` cycles, counting in B under local labels
// named from `label`: a loop of K runs of DEC B and JR NZ after LD B,K takes
// 4K + 1.
std::string Delay(const std::string& label, int cycles) {
  std::string s;
  for (int n = 0; cycles >= 5; ++n) {
    const int k = std::min(256, (cycles - 1) / 4);
    const std::string l = "." + label + std::to_string(n);
    s += "  ld b, " + std::to_string(k & 0xFF) + "\n";
    s += l + ":\n  dec b\n";
    s += "  jr nz, " + l + "\n";
    cycles -= 4 * k + 1;
  }
  if (cycles > 0) s += "  ds " + std::to_string(cycles) + ", 0\n";
  return s;
}

// The line's timing counted from the write that switches the LCD on (at 0):
// it is the second cycle of line 0, so line n > 0 starts at 113 + 114 (n - 1).
constexpr int LineCycles = 114;
int LineStart(int line) {
  return 113 + LineCycles * (line - 1);
}

// One timed check: with the LCD off and STAT's sources, SCX and IF cleared
// and LYC at FF, `setup` runs; then the LCD is switched on, and `probe`,
// whose access of note falls in its cycle `offset` (counting from 1), makes
// it at cycle `at`; A must then be `expected`.
struct Timed {
  int at;
  std::string setup;
  std::string probe;
  int offset;
  int expected;
  int lcdc = 0x91;  // what switches the LCD on
};

std::string TimedChecks(const std::vector<Timed>& checks) {
  std::string s = "checks:\n";
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const Timed& c = checks[i];
    const std::string n = std::to_string(i + 1);
    s += "check_" + n + ":\n";
    s += "  ld d, " + n + "\n  call lcd_off\n";
    s += "  xor a\n  ldh ($41), a\n  ldh ($43), a\n  ldh ($0F), a\n  dec a\n  ldh ($45), a\n";
    s += c.setup + "\n  ld a, " + std::to_string(c.lcdc) + "\n  ldh ($40), a\n";
    s += Delay("d", c.at - c.offset) + c.probe + "\n";
    s += "  cp " + std::to_string(c.expected) + "\n  jp nz, fail\n";
  }
  s += R"(
  call lcd_off
  jp pass

; The LCD switched off in V-blank, as the console needs.
lcd_off:
  ldh a, ($40)
  bit 7, a
  ret z
.vblank:
  ldh a, ($44)
  cp 144
  jr nz, .vblank
  xor a
  ldh ($40), a
  ret
)";
  return s;
}

// Reads at their instruction's last cycle.
const std::string ReadLY = "  ldh a, ($44)";
const std::string ReadMode = "  ldh a, ($41)\n  and 3";
constexpr int LdhAccess = 3;

TEST(ConsoleDevices, LYAndTheModesFollowTheLinesCycles) {
  const std::string scx_7 = "  ld a, 7\n  ldh ($43), a";
  const int line_153 = LineStart(153);
  const std::vector<Timed> checks = {
      // LY turns 1 at the 113th cycle after the switch-on.
      {112, "", ReadLY, LdhAccess, 0},
      {113, "", ReadLY, LdhAccess, 1},
      // Line 153 reads 153 in its first cycle only, then 0 into the next frame.
      {line_153 - 1, "", ReadLY, LdhAccess, 152},
      {line_153, "", ReadLY, LdhAccess, 153},
      {line_153 + 1, "", ReadLY, LdhAccess, 0},
      {line_153 + LineCycles - 1, "", ReadLY, LdhAccess, 0},
      {line_153 + 2 * LineCycles, "", ReadLY, LdhAccess, 1},
      // Line 1: mode 2 for 20 cycles, mode 3 to the cycle after dot 252 +
      // SCX mod 8, then mode 0.
      {LineStart(1), "", ReadMode, LdhAccess, 2},
      {LineStart(1) + 19, "", ReadMode, LdhAccess, 2},
      {LineStart(1) + 20, "", ReadMode, LdhAccess, 3},
      {LineStart(1) + 62, "", ReadMode, LdhAccess, 3},
      {LineStart(1) + 63, "", ReadMode, LdhAccess, 0},
      {LineStart(1) + 113, "", ReadMode, LdhAccess, 0},
      {LineStart(1) + 64, scx_7, ReadMode, LdhAccess, 3},
      {LineStart(1) + 65, scx_7, ReadMode, LdhAccess, 0},
      // V-blank from line 144's first cycle.
      {LineStart(144) - 1, "", ReadMode, LdhAccess, 0},
      {LineStart(144), "", ReadMode, LdhAccess, 1},
  };
  EXPECT_EQ(Verdict(TimedChecks(checks), 60), "PASSED");
}

// Mode 3 lengthened by a sprite's fetch (x 8, on a tile's first pixel: 11
// dots, to dot 263) and by the window's start (from column 80, WY 0: 6 dots,
// to dot 258), as the picture unit draws them.
TEST(ConsoleDevices, SpritesAndTheWindowLengthenModeThree) {
  const std::string sprite_on_line_1 =
      "  ld hl, $FE00\n  ld a, 17\n  ld (hl+), a\n  ld a, 8\n  ld (hl+), a\n"
      "  xor a\n  ld (hl+), a\n  ld (hl+), a";
  const std::string window_at_80 = "  xor a\n  ldh ($4A), a\n  ld a, 87\n  ldh ($4B), a";
  constexpr int SpritesOn = 0x93;
  constexpr int WindowOn = 0xB1;
  const std::vector<Timed> checks = {
      {LineStart(1) + 65, sprite_on_line_1, ReadMode, LdhAccess, 3, SpritesOn},
      {LineStart(1) + 66, sprite_on_line_1, ReadMode, LdhAccess, 0, SpritesOn},
      {LineStart(2) + 65, sprite_on_line_1, ReadMode, LdhAccess, 3, SpritesOn},
      {LineStart(9) + 63, sprite_on_line_1, ReadMode, LdhAccess, 0, SpritesOn},
      {LineStart(1) + 64, window_at_80, ReadMode, LdhAccess, 3, WindowOn},
      {LineStart(1) + 65, window_at_80, ReadMode, LdhAccess, 0, WindowOn},
  };
  EXPECT_EQ(Verdict(TimedChecks(checks), 60), "PASSED");
}

// IF's STAT request cleared 23 cycles before the read (after any request
// of line 0), then read; the read falls in the probe's 27th cycle.
const std::string ClearThenReadIF = "  xor a\n  ldh ($0F), a\n  ds 20, 0\n  ldh a, ($0F)\n  and 2";
constexpr int ClearThenReadIFAccess = 27;

// The requests go to IF with IE clear: each rising edge of the OR of the
// enabled sources is one, at its cycle.
TEST(ConsoleDevices, STATRequestsComeAtTheirSourcesCycles) {
  const std::string hblank = "  ld a, $08\n  ldh ($41), a";
  const std::string hblank_scx_7 = hblank + "\n  ld a, 7\n  ldh ($43), a";
  const std::string lyc_2 = "  ld a, $40\n  ldh ($41), a\n  ld a, 2\n  ldh ($45), a";
  const std::string lyc_1_and_hblank = "  ld a, $48\n  ldh ($41), a\n  ld a, 1\n  ldh ($45), a";
  const std::string lyc_source = "  ld a, $40\n  ldh ($41), a";
  const std::string write_lyc_1 =
      "  xor a\n  ldh ($0F), a\n  inc a\n  ldh ($45), a\n"
      "  ldh a, ($0F)\n  and 2";
  const std::vector<Timed> checks = {
      // Mode 0's request as its mode begins, with SCX 0 and 7.
      {LineStart(1) + 62, hblank, ClearThenReadIF, ClearThenReadIFAccess, 0},
      {LineStart(1) + 63, hblank, ClearThenReadIF, ClearThenReadIFAccess, 2},
      {LineStart(1) + 64, hblank_scx_7, ClearThenReadIF, ClearThenReadIFAccess, 0},
      {LineStart(1) + 65, hblank_scx_7, ClearThenReadIF, ClearThenReadIFAccess, 2},
      // LY=LYC's with the line's start (read by an instruction of that line).
      {LineStart(2) - 1, lyc_2, ClearThenReadIF, ClearThenReadIFAccess, 0},
      {LineStart(2) + 3, lyc_2, ClearThenReadIF, ClearThenReadIFAccess, 2},
      // LY=LYC holds the line high through mode 0: no second request; on
      // line 2 it falls and mode 0 raises it again.
      {LineStart(1) + 70, lyc_1_and_hblank, ClearThenReadIF, ClearThenReadIFAccess, 0},
      {LineStart(2) + 62, lyc_1_and_hblank, ClearThenReadIF, ClearThenReadIFAccess, 0},
      {LineStart(2) + 63, lyc_1_and_hblank, ClearThenReadIF, ClearThenReadIFAccess, 2},
      // A write of LYC that matches LY requests at once.
      {LineStart(1) + 40, lyc_source, write_lyc_1, 9, 2},
  };
  EXPECT_EQ(Verdict(TimedChecks(checks), 40), "PASSED");
}

// V-blank's request comes with LY 144, not a line later: with line 144's
// mode 2 STAT request in the same cycle, the console dispatches it first.
TEST(ConsoleDevices, VBlankIsRequestedAsLine144Starts) {
  const std::string clear_then_read_vblank =
      "  xor a\n  ldh ($0F), a\n  ds 20, 0\n  ldh a, ($0F)\n  and 1";
  const std::vector<Timed> checks = {
      {LineStart(144) - 1, "", clear_then_read_vblank, ClearThenReadIFAccess, 0},
      {LineStart(144) + 3, "", clear_then_read_vblank, ClearThenReadIFAccess, 1},
  };
  EXPECT_EQ(Verdict(TimedChecks(checks), 20), "PASSED");
}

// OAM as 160 bytes of `db`.
std::string OAMTable(const std::string& label, const std::vector<int>& bytes) {
  std::string s = label + ":\n";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    s += (i % 16 == 0 ? "  db " : ", ") + std::to_string(bytes[i]);
    if (i % 16 == 15) s += "\n";
  }
  return s;
}

// The OAM bug: a write corruption of the row the scan reads in that cycle
// (a row of 8 bytes a cycle from the line's start, through 20 rows).
TEST(ConsoleDevices, OAMBugCorruptsTheRowTheScanReads) {
  std::vector<int> counting(160);
  for (int i = 0; i < 160; ++i) counting[i] = i;
  // On this fill a write corruption turns row n into a copy of row n - 1.
  auto copied = [&](int row) {
    std::vector<int> oam = counting;
    std::copy_n(oam.begin() + 8 * (row - 1), 8, oam.begin() + 8 * row);
    return oam;
  };
  // Row 10's first word ((a ^ c) & (b ^ c)) ^ c: a is its own 0F0F, b and c
  // row 9's first and third words 3333 and 00FF (a | b under c's ones, a & b
  // under its zeros: 033F); the rest is row 9's.
  std::vector<int> mixed = counting;
  const std::vector<int> row_9 = {0x33, 0x33, 0xA1, 0xA2, 0xFF, 0x00, 0xA3, 0xA4};
  std::copy(row_9.begin(), row_9.end(), mixed.begin() + 72);
  mixed[80] = 0x0F;
  mixed[81] = 0x0F;
  std::vector<int> mixed_after = mixed;
  const std::vector<int> row_10 = {0x3F, 0x03, 0xA1, 0xA2, 0xFF, 0x00, 0xA3, 0xA4};
  std::copy(row_10.begin(), row_10.end(), mixed_after.begin() + 80);

  // INC DE puts DE on the bus in its second cycle; OAM is compared with the
  // LCD off again.
  auto fill = [](const std::string& table) {
    return "  ld hl, $FE00\n  ld bc, " + table +
           "\n  ld e, 160\n.fill:\n  ld a, (bc)\n  ld (hl+), a\n  inc bc\n  dec e\n  jr nz, .fill\n"
           "  ld de, $FE00";
  };
  auto inc_de_then_compare = [](const std::string& table) {
    return "  inc de\n  call lcd_off\n  ld hl, $FE00\n  ld bc, " + table +
           "\n  ld e, 160\n  call compare\n  ld a, 0\n  jr z, .same\n  inc a\n.same:";
  };
  const std::vector<Timed> checks = {
      {LineStart(1), fill("counting"), inc_de_then_compare("counting"), 2, 0},  // row 0 never
      {LineStart(1) + 1, fill("counting"), inc_de_then_compare("row_1"), 2, 0},
      {LineStart(1) + 19, fill("counting"), inc_de_then_compare("row_19"), 2, 0},
      {LineStart(1) + 20, fill("counting"), inc_de_then_compare("counting"), 2, 0},  // mode 3
      {LineStart(1) + 10, fill("mixed"), inc_de_then_compare("mixed_after"), 2, 0},
  };
  std::string body = TimedChecks(checks);
  body += OAMTable("counting", counting) + OAMTable("row_1", copied(1)) +
          OAMTable("row_19", copied(19)) + OAMTable("mixed", mixed) +
          OAMTable("mixed_after", mixed_after);
  EXPECT_EQ(Verdict(body, 20), "PASSED");
}

// OAM is the picture unit's in modes 2 and 3 (reads FF, writes lost) and the
// CPU's in mode 0; during a DMA it reads FF.
TEST(ConsoleDevices, OAMIsClosedInModeThreeAndDuringDMA) {
  // FE10 holds 10; the LCD write leaves A at 91.
  const std::string set_fe10 = "  ld a, $10\n  ld ($FE10), a\n  ld hl, $FE10";
  const std::string read = "  ld a, (hl)";
  const std::string write_then_read = "  ld (hl), a\n  call lcd_off\n  ld a, (hl)";
  std::vector<Timed> checks = {
      {LineStart(1) + 30, set_fe10, read, 2, 0xFF},
      {LineStart(1) + 80, set_fe10, read, 2, 0x10},
      {LineStart(1) + 30, set_fe10, write_then_read, 2, 0x10},
      {LineStart(1) + 80, set_fe10, write_then_read, 2, 0x91},
  };
  std::string body = TimedChecks(checks);
  // With the LCD off OAM is open but for a DMA from VRAM (whose bus is not
  // the one the code runs from), written 5A: read at the DMA write's cycle +
  // `at`.
  std::string dma =
      "dma_checks:\n  call lcd_off\n  ld hl, $8000\n  ld a, $5A\n  ld e, 160\n"
      ".fill:\n  ld (hl+), a\n  dec e\n  jr nz, .fill\n";
  const std::vector<std::pair<int, int>> reads = {{2, 0xFF}, {150, 0xFF}, {200, 0x5A}};
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const std::string n = std::to_string(checks.size() + 1 + i);
    dma += "dma_" + n + ":\n";
    dma += "  ld d, " + n + "\n  ld a, $10\n  ld ($FE10), a\n  ld hl, $FE10\n";
    dma += "  ld a, $80\n  ldh ($46), a\n" + Delay("d", reads[i].first - 2) + "  ld a, (hl)\n";
    dma += "  cp " + std::to_string(reads[i].second) + "\n  jp nz, fail\n";
  }
  // The timed checks end in pass: the DMA's run first.
  const std::size_t at = body.find("checks:\n") + 8;
  body.insert(at, "  jp dma_checks\ntimed:\n");
  dma += "  jp timed\n";
  EXPECT_EQ(Verdict(body + dma, 20), "PASSED");
}

// ---- A snapshot with the devices busy ---------------------------------------------

// The timer overflows every 256 cycles and the serial port sends a byte
// every 1,024, each starting the next from its interrupt; the main loop
// shows the timer's interrupts in the palette, so that frames differ.
constexpr const char* BusyBody = R"(
start:
  di
  ld sp, $DFF0
  ld a, $C0
  ldh ($06), a
  ld a, $05
  ldh ($07), a
  call send
  xor a
  ldh ($0F), a
  ld a, $0C          ; the timer's and the serial port's interrupts
  ldh ($FF), a
  ei
main:
  ld a, ($C000)
  ldh ($47), a
  ldh a, ($05)
  ld ($C010), a
  jr main

send:
  ld a, ($C001)
  ldh ($01), a
  ld a, $81
  ldh ($02), a
  ret

timer:
  push af
  ld a, ($C000)
  inc a
  ld ($C000), a
  pop af
  reti

serial:
  push af
  ld a, ($C001)
  inc a
  ld ($C001), a
  call send
  pop af
  reti

  org $50
  jp timer
  org $58
  jp serial
)";

// A snapshot taken while a transfer is under way and the timer counts
// towards its next interrupt plays on as the unbroken run did.
TEST(ConsoleDevices, SnapshotMidTransferGoesOnAsTheUnbrokenRun) {
  TempDir dir;
  WriteBytes(dir / "busy.gb", Cartridge(BusyBody));
  WriteText(dir / "prefs", "CPU=1\nUPERIOD=0\n");
  const testing::RunResult original =
      RunGbrun(dir,
               {"--frames", "40", "--save-at", "20", "at20.gbs", "--frame-log", "a.log", "--events",
                "a.events", "--trace", "a.trace", "busy.gb"},
               60);
  ASSERT_EQ(original.Status, 0) << original.Err;
  const Bytes snapshot = ReadBytes(dir / "at20.gbs");
  const long image = SectionOffset(snapshot, "RAM_");
  ASSERT_GE(image, 0);
  EXPECT_GT(snapshot[image + 0xC000], 0) << "timer interrupts served";
  EXPECT_GT(snapshot[image + 0xC001], 0) << "bytes sent";
  EXPECT_EQ(snapshot[image + 0xFF02] & 0x80, 0x80) << "a transfer under way";

  const testing::RunResult restored =
      RunGbrun(dir,
               {"--frames", "20", "--frame-log", "b.log", "--events", "b.events", "--trace",
                "b.trace", "at20.gbs"},
               60);
  ASSERT_EQ(restored.Status, 0) << restored.Err;
  // Frame 20 ended in event step 144 + 19 x 154: the restored run's event
  // log is the original's from there on.
  const std::size_t saved_step = 144 + 19 * 154;
  const std::vector<std::string> a_events = testing::ReadLines(dir / "a.events");
  const std::vector<std::string> b_events = testing::ReadLines(dir / "b.events");
  ASSERT_EQ(b_events.size(), 20u * 154);
  ASSERT_GE(a_events.size(), saved_step + b_events.size());
  for (std::size_t i = 0; i < b_events.size(); ++i) {
    ASSERT_EQ(b_events[i], a_events[saved_step + i]) << "event " << i;
  }
  // Under these rules a step holds as many instructions as fit its cycles:
  // the restored trace is a stretch of the original's, found by its start.
  const std::vector<std::string> a_trace = testing::ReadLines(dir / "a.trace");
  const std::vector<std::string> b_trace = testing::ReadLines(dir / "b.trace");
  ASSERT_GT(b_trace.size(), 1000u);
  bool found = false;
  for (std::size_t at = 0; !found && at + b_trace.size() <= a_trace.size(); ++at) {
    found = std::equal(b_trace.begin(), b_trace.end(), a_trace.begin() + static_cast<long>(at));
  }
  EXPECT_TRUE(found) << "the restored run's instructions are not the original's";
  const std::vector<std::string> a_log = testing::ReadLines(dir / "a.log");
  const std::vector<std::string> b_log = testing::ReadLines(dir / "b.log");
  ASSERT_EQ(b_log.size(), 19u);
  for (std::size_t i = 0; i < b_log.size(); ++i) {
    const unsigned frame = std::stoul(b_log[i]);
    EXPECT_EQ(b_log[i].substr(b_log[i].find(' ')),
              a_log[frame + 20 - 2].substr(a_log[frame + 20 - 2].find(' ')))
        << "restored frame " << frame;
  }
}

}  // namespace
}  // namespace gb

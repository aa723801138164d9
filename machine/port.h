// The machine's outputs: what the line events and the I/O page hand on to the
// rest of the program (a drawn line, the sprites, a finished frame, a sound
// register, a serial byte, the start of a game, a frame's end) and what they
// read: the joypad once a frame, the wall clock a cartridge clock catches up
// with.
//
// The machine owns the port and starts with NullPort, which draws nothing,
// plays nothing, reads a joypad with nothing pressed and the host's own wall
// clock; the program installs its own (the display method's dispatch, the
// front end's frame work, its driver's), all at once, so no code of the
// machine calls upwards and no slot depends on the order things were put in.
// Every slot is always callable except those said to be nullable.
#pragma once

#include <cstdint>

namespace gb {

// The sound unit's state in a snapshot's sound section.
constexpr int SoundSectionBytes = 136;

struct MachinePort {
  int (*InitMachine)();                    // StartGB, before the CPU starts; 0 refuses the game
  void (*RefreshLine)(std::uint8_t line);  // each line 0 to 143 of a drawn frame
  void (*RefreshSprites)();                // after the lines of a drawn frame with sprites on
  void (*RefreshScreen)();                 // a drawn frame is complete
  void (*Sound)(std::uint8_t reg, std::uint8_t value);  // reg counts from FF10
  std::uint8_t (*SIOSend)(std::uint8_t value);          // non-zero: the transfer is done
  std::uint8_t (*SIOReceive)(std::uint8_t* value);      // non-zero: *value holds the byte
  std::uint8_t (*Joystick)();  // at each frame end: the pad, active low (JoyState's layout)
  // When non-null, at the end of every line event with the line just begun,
  // before a request is offered: room for pacing by emulated time.
  void (*LineEnd)(std::uint8_t ly);
  // When non-null, StartGB's word that this session's battery RAM will not
  // be saved (`detail` says why, as the line on standard output does), shown
  // before the game goes on.
  void (*BatteryNotice)(const char* text, const char* detail);
  // Nullable: just before the CPU starts on a game, with the machine in
  // place: a cartridge (restored false) or a snapshot (true).
  void (*PlayStart)(bool restored);
  // Nullable: the same moment for the program's driver, after PlayStart
  // (the display method's): the game is loaded, its battery file read.
  void (*RunStart)(bool restored);
  // Nullable: in the line event that ends a frame, where RefreshScreen is
  // called (drawn true) or would be (drawn false), before it.
  void (*FrameEnd)(bool drawn);
  // Nullable: a game that keeps setting LY back to 0 never ends a frame, and
  // the front end, which runs at frame ends, would never see a key again. So
  // a line event that completes a frame's worth (154) of line events with no
  // frame end calls this at its end, to let the host deliver input and the
  // front end run. Nothing the game can see changes.
  void (*StalledFrame)();
  // The wall clock a cartridge clock catches up with between sessions, in
  // UNIX seconds.
  std::int64_t (*UnixSeconds)();
  // The sound unit's state for a snapshot: 1 with SoundSectionBytes written
  // at `out`, or 0 when no sound unit plays (the snapshot then has no sound
  // section).
  int (*SaveSound)(std::uint8_t* out);
  // A restored snapshot's sound section, once PlayStart has run: the sound
  // plays on from it. A section the sound unit cannot take leaves the sound
  // PlayStart made.
  void (*RestoreSound)(const std::uint8_t* in);
  // Nullable: last in every line event, the request it offers the CPU (its
  // vector, or NoInterrupt): the headless runner's event log and counts.
  void (*RequestOffered)(std::uint16_t vector);
};

// NullPort's outputs, shared with the other outputs that do nothing (the
// display's null method).
int NullInit();  // accepts every game
void NullVoid();
void NullLine(std::uint8_t line);
void NullSound(std::uint8_t reg, std::uint8_t value);
std::uint8_t NullSend(std::uint8_t value);      // 0: the transfer never ends
std::uint8_t NullReceive(std::uint8_t* value);  // 0: no byte arrives
void NullStart(bool restored);
int NullSaveSound(std::uint8_t* out);  // 0: no sound unit plays
void NullRestoreSound(const std::uint8_t* in);
std::int64_t WallClockSeconds();  // the host's wall clock
std::uint8_t IdlePad();           // FF: no key held

// Written out here, not in port.cpp, so that a machine made before main
// (the program's own) starts with it whatever order the units start in.
inline constexpr MachinePort NullPort = {.InitMachine = NullInit,
                                         .RefreshLine = NullLine,
                                         .RefreshSprites = NullVoid,
                                         .RefreshScreen = NullVoid,
                                         .Sound = NullSound,
                                         .SIOSend = NullSend,
                                         .SIOReceive = NullReceive,
                                         .Joystick = IdlePad,
                                         .LineEnd = nullptr,
                                         .BatteryNotice = nullptr,
                                         .PlayStart = nullptr,
                                         .RunStart = nullptr,
                                         .FrameEnd = nullptr,
                                         .StalledFrame = nullptr,
                                         .UnixSeconds = WallClockSeconds,
                                         .SaveSound = NullSaveSound,
                                         .RestoreSound = NullRestoreSound,
                                         .RequestOffered = nullptr};

}  // namespace gb

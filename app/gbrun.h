// gbrun: the program on the headless host, for automation and tests.
//
// It runs the very start-up and play loop of the gb program on FILE (a
// snapshot or a cartridge) and watches it through the machine's hooks: the
// frame end (frame counting, the frame log, the frame limit, scripted joypad
// keys), the front end's presentation (snapshots), the CPU's event step and
// trace. Its own files are completed in the quit path, since the program
// ends there like every other way out.
//
//   gbrun [options] FILE
//   gbrun --script SCRIPT [options] [FILE]
//   --frames N          stop at the end of frame N (default 600), exit status 0
//   --input FILE        joypad script: lines "FRAME KEYS", KEYS "none" or a comma
//                       list of right,left,up,down,a,b,select,start; '#' comments
//   --trace FILE        one line per executed instruction
//   --events FILE       one line per event step
//   --frame-log FILE    "n CRC" per drawn frame, CRC-32 of the 160 x 144 picture
//   --save-at N FILE    a snapshot during the presentation of drawn frame N
//   --screenshot FILE   the Game Boy display as a PNG at exit
//   --bench             frames, instructions and speed at exit
//   --script SCRIPT     drive the whole front end with mouse and key events
//   --wav FILE          the run's sound (display method 3) as a WAV file:
//                       48,000 frames a second of emulated time, 16-bit stereo
//   --link OTHER        a second console playing the cartridge OTHER, joined
//                       by the link cable, in lockstep a line at a time (CPU=1)
//   --link-input FILE   the second console's joypad script, as --input
//   --link-screenshot FILE  its display as a PNG at exit
//   --link-listen PORT  the link cable to another program, which connects
//   --link-connect HOST:PORT  ... or which listens there
//   --printer           a printer on the link port (under CPU=1), as PRINTER=1
//                       attaches it: each print a PNG beside the game
//   --rewind-test N     keeps a state at every frame end; at the end of frame
//                       2N steps back N states to frame N's end, checks that
//                       the machine is byte for byte as it was saved there,
//                       and plays on from it as frame N (--frames above 2N)
// Bad options, an unreadable FILE or one that does not load: one line on
// standard error and exit status 2. The outputs are opened once the game
// has loaded; one that is the game's own file (cartridge, snapshot, battery
// file, quick save) or no regular file is refused, and an output not
// written whole ends the run with status 2 too, each with its line.
//
// Without --script nobody answers the front end: the requester is cancelled
// and a FILE that does not load ends the run. With --script the program runs
// as it does in its window, requester, error box, menu and dialogs included,
// FILE may be left out (the requester then asks), and every input comes from
// the script, keyed by presentation: presentation P is the P-th call of
// GXSystemUpdate since the start, counting from 1, and the events of line P
// reach the input poll of that presentation. The clock is the headless
// host's manual one, moved by one sixtieth of a second at every presentation,
// so a scripted run is the same every time. Script lines, '#' comments:
//   P mouse X Y         the pointer moves to X, Y (0-319, 0-199)
//   P left down|up      the left button
//   P right down|up     the right button
//   P key CODE down|up  a key, CODE its PC set-1 scancode in hex (E0xx for the
//                       grey keys): "key 3C down" presses F2
//   P shot FILE         after presentation P, the whole 320 x 200 screen as it
//                       was shown, as a PNG
// A run whose script has ended and that then presents the screen
// IdlePresentations times without playing a frame waits for input that will
// never come: it ends with a line on standard error and exit status 2.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gb {

constexpr int RunStatusStopped = 0;  // the frame limit was reached
constexpr int RunStatusBadRun = 2;   // bad options, FILE unreadable or not loadable, lost output

// A frame n is the n-th Interrupt call since program start, counting from 1,
// that leaves LY at 144, drawn or not.
struct RunOptions {
  std::string File;
  std::uint32_t Frames = 600;
  std::string InputPath;
  std::string TracePath;
  std::string EventsPath;
  std::string FrameLogPath;
  std::string ScreenshotPath;
  bool SaveAtGiven = false;
  std::uint32_t SaveAtFrame = 0;
  std::string SavePath;
  bool Bench = false;
  std::string ScriptPath;  // empty: no script
  std::string WavPath;     // empty: no recording
  std::string LinkPath;    // empty: no second console
  std::string LinkInputPath;
  std::string LinkScreenshotPath;
  std::string LinkListen;   // a port, "" none
  std::string LinkConnect;  // HOST:PORT, "" none
  bool Printer = false;
  std::uint32_t RewindFrames = 0;  // --rewind-test N; 0 for none
  bool Help = false;
};

// The clock's move at each presentation of a scripted run.
constexpr std::uint64_t ScriptMicrosecondsPerPresentation = 1'000'000 / 60;
constexpr std::uint32_t IdlePresentations = 3000;

// What one script line does.
enum class ScriptAction : std::uint8_t {
  Mouse,
  LeftDown,
  LeftUp,
  RightDown,
  RightUp,
  Key,
  Shot,
  WheelUp,
  WheelDown,
  PadDown,
  PadUp,
  Drop
};

struct ScriptEvent {
  std::uint32_t Presentation;  // 1 or more
  ScriptAction Action;
  int X = 0, Y = 0;                        // Mouse
  std::array<std::uint8_t, 2> Scancode{};  // Key: the bytes to send, 1 or 2 of them
  int ScancodeBytes = 0;
  int Button = 0;    // PadDown, PadUp: a HostPadButton
  std::string Path;  // Shot, Drop
};

// Reads a script; the events come out sorted by presentation, lines of one
// presentation in file order. 0 with "line N: ..." in error.
int ParseScript(std::string_view text, std::vector<ScriptEvent>* events, std::string* error);

// The 320 x 200 frame as RGB through the palette, the pointer's colours 254
// and 255 as black and white.
std::vector<std::uint8_t> FrameRgb(std::span<const std::uint8_t> pixels);

// The arguments after the program name. 1 on success; 0 with a one-line
// reason in error.
int ParseRunOptions(std::span<const char* const> args, RunOptions* options, std::string* error);

// One line of a joypad script: from frame Frame on (until a later line
// applies) these joypad buttons are held, bits as PadRight ... PadStart.
struct InputStep {
  std::uint32_t Frame;
  std::uint8_t Pad;
};

int ParseInputScript(std::string_view text, std::vector<InputStep>* steps, std::string* error);

// The buttons held in frame n: those of the last line whose frame is at most n.
std::uint8_t PadAtFrame(std::span<const InputStep> steps, std::uint32_t frame_index);

// zlib's CRC-32 of the Game Boy picture in the LCD buffer (a buffer of zeros when
// the display method has none).
std::uint32_t PictureCrc();

// The runner's main: parses, sets its hooks and enters the play driver,
// which ends the process; returns only for bad options (2) or help (0).
int GBRunMain(int argc, char** argv);

}  // namespace gb

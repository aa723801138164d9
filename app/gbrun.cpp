// The headless runner: option parsing, the joypad script, the picture's
// checksum, and the hooks through which it watches a run.
//
// Frame n ends in the port's FrameEnd: a drawn frame's picture is logged there, the
// script's buttons for n are pressed (Joystick reads them later in the same
// Interrupt call), and at the frame limit the play is ended as the menu's
// "Quit" ends it. Drawn frames then reach the front end port's Present inside
// the front end's per-frame update, where a snapshot is saved exactly where the menu's
// "Save" would run. The files are closed in the quit path.
//
// The output files are opened only once the game has loaded (the port's RunStart,
// before its first instruction), so that a name that turns out to be the
// game's own file (the cartridge, the snapshot, the battery file, the quick
// save) is refused before anything is written to it, and a game that does
// not load leaves no emptied files behind. Every output that is not written
// whole makes the run's status 2, with a line on standard error.
#include "app/gbrun.h"

#include <getopt.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/main.h"
#include "app/net_link.h"
#include "app/second_console.h"
#include "app/system.h"
#include "cpu/z80.h"
#include "frontend/game_screen.h"
#include "frontend/options.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "machine/rewind.h"
#include "machine/savegame.h"
#include "media/png.h"
#include "media/wav_file.h"
#include "platform/gfx_mem.h"
#include "platform/host_headless.h"
#include "platform/keyboard.h"
#include "platform/link_socket.h"
#include "platform/mouse.h"
#include "platform/printable.h"
#include "platform/save_file.h"
#include "settings/prefs.h"
#include "sound/sound.h"
#include "video/display.h"
#include "video/pc1.h"

namespace gb {

namespace {

constexpr std::uint32_t DefaultFrames = 600;
constexpr int WavMethod = 3;  // the display method whose sound --wav records
constexpr std::size_t WavChunkFrames = 4096;
// More frames back than a buffer of RewindCapBytes holds for most games.
constexpr std::uint32_t RewindTestMostFrames = 100000;
constexpr const char* UsageLine =
    "usage: gbrun [options] FILE, or gbrun --script SCRIPT [options] [FILE]";

// Pairs a key word of the joypad script with its bit in the pad byte. parse_pad ORs the bits
// together, so the order of the table does not matter to it.
struct PadName {
  std::string_view Name;
  std::uint8_t Bit;
};
constexpr std::array<PadName, 8> PadNames{{{"right", PadRight},
                                           {"left", PadLeft},
                                           {"up", PadUp},
                                           {"down", PadDown},
                                           {"a", PadA},
                                           {"b", PadB},
                                           {"select", PadSelect},
                                           {"start", PadStart}}};

// The whole text has to be a plain decimal number that fits 32 bits. from_chars accepts no blanks
// and no sign for an unsigned type, and the end check refuses leftovers: "12" passes, while "",
// "-1", "12x" and 4294967296 fail.
bool parse_number(std::string_view text, std::uint32_t* value) {
  if (text.empty()) return false;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return failure == std::errc{} && end == text.data() + text.size();
}

std::string_view trim(std::string_view text) {
  // The carriage return counts as a blank, so scripts with CR LF line ends parse like those with
  // plain LF. Text made of blanks alone gives an empty view.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Takes the next line off `text` and gives it without its comment and the
// blanks around it; `line_number` counts the lines taken.
std::string_view next_line(std::string_view& text, int& line_number) {
  // Counting before the line is cut makes the first line number 1, and blank or comment lines
  // count too, so the numbers in error messages match an editor's.
  ++line_number;
  const auto end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  // Without a final newline the rest of the text is the last line and `text` becomes empty, which
  // is what ends the callers' loops.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  // The cut is at the first '#' wherever it stands, so a file name in a script cannot contain one.
  return trim(line.substr(0, line.find('#')));
}

// Turns a comma list into pad bits: "a,start" gives PadA | PadStart, and a name given twice
// changes nothing. An empty name, as in "a,,b" or after a trailing comma, matches no entry and
// fails the list. After a failure *pad may hold the bits of the names before the bad one.
bool parse_pad(std::string_view keys, std::uint8_t* pad) {
  *pad = 0;
  // "none" stands only by itself. Inside a list it is looked up like any other name and is not
  // found, so "none,a" is refused.
  if (keys == "none") return true;
  while (true) {
    const auto comma = keys.find(',');
    const std::string_view name = keys.substr(0, comma);
    bool known = false;
    for (const PadName& entry : PadNames) {
      if (entry.Name == name) {
        *pad |= entry.Bit;
        known = true;
      }
    }
    if (!known) return false;
    if (comma == std::string_view::npos) return true;
    keys.remove_prefix(comma + 1);
  }
}

// ---- The run ---------------------------------------------------------------

struct Run {
  RunOptions Options;
  std::vector<InputStep> Input;
  std::FILE* Events = nullptr;
  std::FILE* FrameLog = nullptr;
  std::uint32_t FramesSeen = 0;
  std::uint64_t EventSteps = 0;
  std::uint64_t Instructions = 0;
  bool Saved = false;
  std::chrono::steady_clock::time_point Start;
  // The script and where the run stands in it.
  std::vector<ScriptEvent> Script;
  std::size_t NextEvent = 0;
  std::size_t NextShot = 0;  // the first shot not yet taken, in Shots
  std::vector<const ScriptEvent*> Shots;
  HostMouseState Mouse{MouseStartX, MouseStartY, false, false};
  WavFile Wav;
  int PresentationAtFrame = 0;               // presentations shown when the last frame ended
  bool OutputsOpen = false;                  // the streams are open (or were, until the quit)
  bool OutputsRefused = false;               // an output was refused: nothing is written
  bool OutputFailed = false;                 // an output was not written whole: status 2
  const char* RefusedBatteryName = nullptr;  // the battery file a refused game does not write
  // --link: the second console and its joypad script.
  SecondConsole Second;
  std::vector<InputStep> LinkInput;
  bool SecondStarted = false;
  // --rewind-test: every frame end's state, and frame N's saved apart.
  RewindBuffer Rewind;
  std::vector<std::uint8_t> RewindMark;
  bool FrameEnded = false;  // a frame end since the last line end
  bool Rewound = false;
};

// The hooks are plain functions without a context argument, so they share the state of the run
// through this one object.
Run run;

void press_pad(std::uint8_t pad) {
  // Unbind first, then press, so a key bound to two buttons is held when
  // either of them is.
  for (int i = 0; i < NKeyPrefs; ++i) {
    const int code = KeyPrefs[i];
    // A preference outside the key table, negative ones included, is passed over here and in the
    // second loop, so it never indexes KeyDown.
    if (code >= 0 && code < static_cast<int>(KeyDown.size())) KeyDown[code] = 0;
  }
  for (int i = 0; i < NKeyPrefs; ++i) {
    const int code = KeyPrefs[i];
    // The shift binds tighter than the &, so this tests bit i of pad against KeyPrefs[i]; the key
    // preferences have to stand in the order of the pad bits. A pad of 0x90, bits 4 and 7, presses
    // KeyPrefs[4] and KeyPrefs[7].
    if ((pad >> i & 1) != 0 && code >= 0 && code < static_cast<int>(KeyDown.size())) {
      KeyDown[code] = 1;
    }
  }
}

// Moves `frames` sample frames from the sound's queue into the recording.
void record_sound(std::size_t frames) {
  std::array<std::int16_t, 2 * WavChunkFrames> chunk;
  while (frames > 0) {
    const std::size_t taken =
        SoundTake(GB->Sound, std::span(chunk).first(2 * std::min(frames, WavChunkFrames)));
    if (taken == 0) return;
    run.Wav.Write(std::span(chunk).first(2 * taken));
    frames -= taken;
  }
}

void on_frame_end(bool drawn) {
  if (run.Wav.IsOpen()) {
    SoundRunTo(GB->Sound, EmulatedClock());
    record_sound(SoundPending(GB->Sound));
  }
  ++run.FramesSeen;
  run.PresentationAtFrame = HeadlessFramesShown();
  // The picture is complete here, sprites included, as RefreshScreen gets it.
  if (drawn && run.FrameLog != nullptr) {
    std::fprintf(run.FrameLog, "%u %08X\n", static_cast<unsigned>(run.FramesSeen), PictureCrc());
  }
  if (!run.Input.empty()) press_pad(PadAtFrame(run.Input, run.FramesSeen));
  run.FrameEnded = true;
  if (run.FramesSeen == run.Options.Frames) {
    GB->CPU.CPURunning = 0;
    GameOption = 0;
    QuitStatus = RunStatusStopped;
  }
}

// A game that never ends a frame (it keeps setting LY back to 0) still ends
// the run: after Frames x 154 line events, what Frames frames take.
void on_stalled_frame() {
  run.PresentationAtFrame = HeadlessFramesShown();
  const std::uint64_t limit = static_cast<std::uint64_t>(run.Options.Frames) * LinesPerFrame;
  if (GB->Line.LineEvents >= limit && run.FramesSeen < run.Options.Frames) {
    std::fprintf(stderr, "gbrun: %llu line events and only %u of %u frames ended; stopping\n",
                 static_cast<unsigned long long>(GB->Line.LineEvents),
                 static_cast<unsigned>(run.FramesSeen), static_cast<unsigned>(run.Options.Frames));
    GB->CPU.CPURunning = 0;
    GameOption = 0;
    QuitStatus = RunStatusStopped;
    return;
  }
  IngameUpdate();
}

void on_link_lost(const char* why) {
  std::fprintf(stderr, "gbrun: link cable: %s; playing on with nothing attached\n", why);
}

// One line on standard error for an output not written whole; the run then
// ends with status 2.
void output_failed(const std::string& line) {
  std::fprintf(stderr, "gbrun: %s\n", line.c_str());
  run.OutputFailed = true;
}

// The frame's whole line event is done, so a state put back meets the
// machine where its own was saved.
void on_line_end(std::uint8_t /*ly*/) {
  if (!run.FrameEnded || run.Rewound) return;
  run.FrameEnded = false;
  const std::uint32_t back = run.Options.RewindFrames;
  CaptureMachine(&run.Rewind);
  if (run.FramesSeen == back) run.RewindMark = run.Rewind.Newest;
  if (run.FramesSeen < 2 * back) return;
  run.Rewound = true;
  std::uint32_t stepped = 0;
  while (stepped < back && run.Rewind.StepBack()) ++stepped;
  const std::string name = "rewound " + std::to_string(back) + " frames";
  if (stepped < back) {
    output_failed("--rewind-test " + std::to_string(back) + ": only " + std::to_string(stepped) +
                  " frames back were kept; the machine was not put back");
    return;
  }
  if (RestoreNewest(run.Rewind) == 0) {
    output_failed("--rewind-test " + std::to_string(back) + ": the machine refused the state (" +
                  SnapshotProblem() + ")");
    return;
  }
  run.FramesSeen = back;
  std::vector<std::uint8_t> now;
  SaveRewindState(&now);
  if (now == run.RewindMark) {
    std::printf("%s: the machine is as it was at the end of frame %u\n", name.c_str(),
                static_cast<unsigned>(back));
    return;
  }
  const auto differ =
      std::mismatch(now.begin(), now.end(), run.RewindMark.begin(), run.RewindMark.end());
  output_failed(name + ": the machine differs from frame " + std::to_string(back) + "'s at byte " +
                std::to_string(differ.first - now.begin()));
}

void on_present() {
  if (run.Options.SaveAtGiven && !run.Saved && run.FramesSeen == run.Options.SaveAtFrame) {
    run.Saved = true;
    if (SaveSnapshot(run.Options.SavePath.c_str()) == 0) {
      const std::string why = SaveRefusalOf(run.Options.SavePath.c_str());
      output_failed("could not write the snapshot " + PrintableName(run.Options.SavePath) +
                    (why.empty() ? "" : " (" + why + ")"));
    }
  }
}

void on_event(std::uint16_t result) {
  // The second console's turn: one line, as this one has just played.
  if (run.SecondStarted) PlaySecondLine(run.Second);
  ++run.EventSteps;
  run.Instructions += static_cast<std::uint64_t>(GB->CPU.IPeriod) + 1;
  if (run.Events == nullptr) return;
  std::fprintf(run.Events, "%04X %02X %02X %02X %02X %02X %02X %02X %04X\n",
               static_cast<unsigned>(GB->CPU.R.PC), GB->CPU.RAM[RegLY], GB->CPU.RAM[RegSTAT],
               GB->CPU.RAM[RegIF], GB->CPU.RAM[RegIE], GB->CPU.RAM[RegDIV], GB->CPU.RAM[RegTIMA],
               GB->CPU.RAM[RegP1], static_cast<unsigned>(result));
}

// Asked only after a name failed to load: there is no one to ask for
// another, so the run ends as a bad one.
int on_requester(char* buffer, const char* /*title*/) {
  std::fprintf(stderr, "gbrun: %s: not a snapshot or a loadable cartridge\n",
               PrintableName(buffer).c_str());
  // An empty name together with the 0 returned is the answer of a cancelled requester. The name
  // has to be printed before this, as it lives in the same buffer.
  buffer[0] = '\0';
  QuitStatus = RunStatusBadRun;
  return 0;
}

void write_png(int width, int height, std::span<const std::uint8_t> rgb, const std::string& path) {
  const std::vector<std::uint8_t> png = EncodePng(width, height, rgb);
  std::string why;
  if (png.empty() ||
      GXSaveMemoryToFile(png.data(), static_cast<int>(png.size()), path.c_str(), &why) == 0) {
    output_failed("could not write " + PrintableName(path) + (why.empty() ? "" : " (" + why + ")"));
  }
}

// The shots of every presentation up to `shown`, which is the frame the
// headless host holds now.
void take_shots(int shown) {
  // Stops at the first shot that lies ahead, which is enough because the list is sorted. Two shots
  // of one presentation are both written, from the same frame.
  while (run.NextShot < run.Shots.size() &&
         static_cast<int>(run.Shots[run.NextShot]->Presentation) <= shown) {
    const ScriptEvent& shot = *run.Shots[run.NextShot++];
    write_png(HostFrameWidth, HostFrameHeight, FrameRgb(HeadlessFrame()), shot.Path);
  }
}

void apply(const ScriptEvent& event) {
  switch (event.Action) {
    case ScriptAction::Mouse:
      run.Mouse.X = event.X;
      run.Mouse.Y = event.Y;
      break;
    case ScriptAction::LeftDown:
    case ScriptAction::LeftUp:
      // The down and up cases share this line: the comparison gives true for down and false for
      // up.
      run.Mouse.Left = event.Action == ScriptAction::LeftDown;
      break;
    case ScriptAction::RightDown:
    case ScriptAction::RightUp:
      run.Mouse.Right = event.Action == ScriptAction::RightDown;
      break;
    case ScriptAction::Key:
      HeadlessQueueScancodes(
          std::span(event.Scancode.data(), static_cast<std::size_t>(event.ScancodeBytes)));
      break;
    case ScriptAction::WheelUp:
    case ScriptAction::WheelDown:
      HeadlessQueueWheel(event.Action == ScriptAction::WheelUp ? 1 : -1);
      break;
    case ScriptAction::PadDown:
    case ScriptAction::PadUp:
      HeadlessQueuePad(event.Button, event.Action == ScriptAction::PadDown);
      break;
    case ScriptAction::Drop:
      HeadlessQueueDrop(event.Path.c_str());
      break;
    // Nothing to send. Shots are written by take_shots from their own list, and the event is met
    // here only because it sits in the script with the others.
    case ScriptAction::Shot:
      break;
  }
  // The pointer and both buttons are sent as one state after every event. For a key, wheel, pad or
  // drop event this repeats the state already set.
  HeadlessSetMouse(run.Mouse);
}

// Before the input poll of every presentation: the frame before is final, so
// its shots are taken; then this presentation's events arrive and the clock
// moves on.
void on_pump(int presentation) {
  take_shots(presentation - 1);
  // "At most" rather than "equal", so an event can be late but is never lost. All events due now
  // are applied in file order before the poll reads them.
  while (run.NextEvent < run.Script.size() &&
         static_cast<int>(run.Script[run.NextEvent].Presentation) <= presentation) {
    apply(run.Script[run.NextEvent++]);
  }
  HeadlessAdvanceClock(ScriptMicrosecondsPerPresentation);
  const bool script_done = run.NextEvent == run.Script.size();
  // Frames that end keep moving PresentationAtFrame forward, so a playing game does not trip this.
  // If the last frame ended at presentation 100 and the script is used up, the run stops at
  // presentation 3,101.
  if (script_done && presentation - run.PresentationAtFrame > static_cast<int>(IdlePresentations)) {
    std::fprintf(stderr,
                 "gbrun: the script has ended and the program still waits for input at "
                 "presentation %d\n",
                 presentation);
    QuitStatus = RunStatusBadRun;
    GXQuitCode(nullptr);
  }
}

// The slow-down waits on the clock, which stands still between scripted
// presentations: reading it moves it by a tick, so the wait ends.
int scripted_pacing_clock() {
  // The step is one timer tick in microseconds, rounded down: at 60 ticks a second it would be
  // 16,666.
  HeadlessAdvanceClock(1'000'000 / static_cast<std::uint64_t>(GXTicksPerSecond()));
  return GXTimer();
}

void write_screenshot(const std::string& path) {
  if (ScreenImage == nullptr || ScreenImage->Pixels == nullptr ||
      ScreenImage->Width < LcdScreenX + LcdWidth || ScreenImage->Height < LcdScreenY + LcdHeight) {
    output_failed("no screen to take " + PrintableName(path) + " from");
    return;
  }
  // The pointer's restore may still be queued from the last presentation.
  GXDoBlit();
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(LcdWidth) * LcdHeight * 3);
  std::size_t out = 0;
  for (int y = 0; y < LcdHeight; ++y) {
    const std::uint8_t* row = ScreenImage->Pixels + static_cast<std::ptrdiff_t>(LcdScreenY + y) *
                                                        ScreenImage->BytesPerRow;
    for (int x = 0; x < LcdWidth; ++x) {
      const GXColor& colour = MasterPalette[row[LcdScreenX + x]];
      rgb[out++] = colour.Red;
      rgb[out++] = colour.Green;
      rgb[out++] = colour.Blue;
    }
  }
  write_png(LcdWidth, LcdHeight, rgb, path);
}

// Closes a stream; a write that failed at any time since it was opened (a
// full disk, /dev/full) is said here.
void close_stream(std::FILE** file, const std::string& path) {
  if (*file == nullptr) return;
  errno = 0;
  const bool flushed = std::fflush(*file) == 0 && std::ferror(*file) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(*file) == 0;
  *file = nullptr;
  if (!flushed || !closed) {
    const int error = flush_error != 0 ? flush_error : errno;
    output_failed("could not write " + PrintableName(path) + " completely" +
                  (error != 0 ? std::string(": ") + std::strerror(error) : ""));
  }
}

bool open_outputs(bool restored, std::string* error);

std::uint8_t link_pad(std::uint32_t frame) {
  return PadAtFrame(run.LinkInput, frame);
}

// Its picture taken, the second console's game ends, its battery file
// written.
void end_second_console() {
  const std::string& path = run.Options.LinkScreenshotPath;
  if (!path.empty()) {
    const std::vector<std::uint8_t> rgb = SecondConsoleRgb(run.Second);
    if (rgb.empty()) {
      output_failed("no second screen to take " + PrintableName(path) + " from");
    } else {
      write_png(LcdWidth, LcdHeight, rgb, path);
    }
  }
  EndSecondConsole(run.Second, *GB);
  run.SecondStarted = false;
}

void on_quit() {
  // A scripted run that ends before a game started still leaves its (empty)
  // files, as a run of no frames would.
  std::string error;
  if (!run.OutputsOpen && !run.OutputsRefused && QuitStatus != RunStatusBadRun &&
      !open_outputs(false, &error)) {
    output_failed(error);
  }
  std::FILE* trace = GB->CPU.TraceFile;
  GB->CPU.TraceFile = nullptr;
  close_stream(&trace, run.Options.TracePath);
  close_stream(&run.Events, run.Options.EventsPath);
  close_stream(&run.FrameLog, run.Options.FrameLogPath);
  if (run.Wav.IsOpen()) {
    // The recording ends with the last line event: the instructions run
    // after it (up to where the play stopped) belong to a line not counted.
    const std::uint64_t end = (GB->Line.LineEvents - GB->Line.PlayStartLineEvents) * ClocksPerLine;
    SoundRunTo(GB->Sound, end);
    record_sound(SoundPendingBefore(GB->Sound, end));
    SoundDiscard(GB->Sound);
    if (!run.Wav.Close()) output_failed(run.Wav.Error());
  }
  if (run.OutputsRefused) {
    QuitStatus = RunStatusBadRun;
    std::fflush(stdout);
    return;
  }
  if (!run.Options.ScreenshotPath.empty()) write_screenshot(run.Options.ScreenshotPath);
  if (run.SecondStarted) end_second_console();
  const int shown = HeadlessFramesShown();
  take_shots(shown);
  for (; run.NextShot < run.Shots.size(); ++run.NextShot) {
    output_failed("the program ended at presentation " + std::to_string(shown) + ", before " +
                  std::to_string(run.Shots[run.NextShot]->Presentation) + "; " +
                  PrintableName(run.Shots[run.NextShot]->Path) + " not written");
  }
  if (run.Options.SaveAtGiven && !run.Saved) {
    output_failed("frame " + std::to_string(run.Options.SaveAtFrame) + " was not presented, " +
                  PrintableName(run.Options.SavePath) + " not written");
  }
  if (run.Options.Bench) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run.Start).count();
    const double per_second = seconds > 0 ? 1 / seconds : 0;
    std::printf("frames %u, instructions %llu, %.3f s, %.1f frames/s, %.0f instructions/s\n",
                static_cast<unsigned>(run.FramesSeen),
                static_cast<unsigned long long>(run.Instructions), seconds,
                run.FramesSeen * per_second, static_cast<double>(run.Instructions) * per_second);
  }
  if (run.OutputFailed) QuitStatus = RunStatusBadRun;
  std::fflush(stdout);
}

int bad_run(const std::string& message) {
  std::fprintf(stderr, "gbrun: %s\n", message.c_str());
  return RunStatusBadRun;
}

// Whether two names are one file: the same inode when both exist, else the
// same path once made absolute (a file the run would create under a name
// the game writes later).
bool same_file(const std::string& a, const std::string& b) {
  std::error_code failed;
  if (std::filesystem::exists(a, failed) && std::filesystem::exists(b, failed))
    return std::filesystem::equivalent(a, b, failed);
  // Made absolute first: a relative name whose first part is missing would
  // otherwise stay relative, and "sub/../x" would not meet "x".
  const auto absolute_a =
      std::filesystem::weakly_canonical(std::filesystem::absolute(a, failed), failed);
  if (failed) return false;
  const auto absolute_b =
      std::filesystem::weakly_canonical(std::filesystem::absolute(b, failed), failed);
  return !failed && absolute_a == absolute_b;
}

struct NamedOutput {
  const char* Option;
  const std::string* Path;
};

// Every output the options name, with the option that names it.
std::vector<NamedOutput> named_outputs() {
  const RunOptions& o = run.Options;
  std::vector<NamedOutput> outputs;
  const auto add = [&](const char* option, const std::string& path) {
    if (!path.empty()) outputs.push_back({option, &path});
  };
  add("--trace", o.TracePath);
  add("--events", o.EventsPath);
  add("--frame-log", o.FrameLogPath);
  add("--wav", o.WavPath);
  add("--screenshot", o.ScreenshotPath);
  add("--link-screenshot", o.LinkScreenshotPath);
  if (o.SaveAtGiven) add("--save-at", o.SavePath);
  for (const ScriptEvent* shot : run.Shots) add("shot", shot->Path);
  return outputs;
}

// The game's own files that no output may be: "" when `path` is none of
// them, else what it is.
std::string game_file_named(const std::string& path, bool restored) {
  const std::array<std::pair<const char*, const char*>, 3> files{{
      {GameToLoad.data(), restored ? "the snapshot" : "the cartridge"},
      {GB->Game.SaveName, "the game's battery file"},
      {QuickSaveName.data(), "the game's quick save"},
  }};
  for (const auto& [name, what] : files) {
    if (name != nullptr && name[0] != '\0' && same_file(path, name)) return what;
  }
  // The second console's files, which it reads and writes as it plays.
  const RunOptions& o = run.Options;
  if (!o.LinkPath.empty()) {
    std::array<char, NameBytes> battery{};
    if (same_file(path, o.LinkPath)) return "the --link cartridge";
    if (MakeSaveName(o.LinkPath.c_str(), battery) && same_file(path, battery.data())) {
      return "the --link cartridge's battery file";
    }
  }
  return {};
}

std::FILE* open_stream(const std::string& path, std::string* error) {
  std::string why;
  const int fd = OpenOutputFile(path.c_str(), &why);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (fd >= 0 && file == nullptr) {
    why = std::strerror(errno);
    ::close(fd);
  }
  if (file == nullptr) *error = "cannot write " + PrintableName(path) + " (" + why + ")";
  return file;
}

// False, with the reason in `error`, when an output is one of the files of
// the game starting.
bool outputs_are_not_the_games(bool restored, std::string* error) {
  for (const NamedOutput& output : named_outputs()) {
    const std::string what = game_file_named(*output.Path, restored);
    if (!what.empty()) {
      *error = std::string(output.Option) + " " + PrintableName(*output.Path) + " is " + what +
               "; it is not overwritten";
      return false;
    }
  }
  return true;
}

// The files the run reads that no output may be, else "": the scripts it
// reads as it plays, and the settings it may write at its end.
std::string read_file_named(const std::string& path) {
  const RunOptions& o = run.Options;
  const std::array<std::pair<std::string, const char*>, 4> files{{
      {o.InputPath, "the file --input reads"},
      {o.LinkInputPath, "the file --link-input reads"},
      {o.ScriptPath, "the file --script reads"},
      {PrefsFileName, "the settings file"},
  }};
  for (const auto& [name, what] : files) {
    if (!name.empty() && same_file(path, name)) return what;
  }
  return {};
}

// False, with the reason in `error`, when an output is a file the run reads,
// or two options name one file: their writes would mix, or the later would
// replace the earlier. The null device takes any number, and a script's
// shots of one name replace each other as the script asks.
bool outputs_are_apart(std::string* error) {
  const std::vector<NamedOutput> outputs = named_outputs();
  for (auto later = outputs.begin(); later != outputs.end(); ++later) {
    std::error_code failed;
    if (std::filesystem::is_character_file(*later->Path, failed)) continue;
    if (const std::string what = read_file_named(*later->Path); !what.empty()) {
      *error = std::string(later->Option) + " " + PrintableName(*later->Path) + " is " + what +
               "; it is not overwritten";
      return false;
    }
    for (auto earlier = outputs.begin(); earlier != later; ++earlier) {
      if (std::strcmp(earlier->Option, later->Option) == 0) continue;
      if (same_file(*earlier->Path, *later->Path)) {
        *error = std::string(later->Option) + " " + PrintableName(*later->Path) +
                 " is the file of " + earlier->Option + "; it is not written twice";
        return false;
      }
    }
  }
  return true;
}

// Checks the outputs against each other and the game's files and opens the
// streams; false with the reason in `error` when one is refused.
bool open_outputs(bool restored, std::string* error) {
  if (!outputs_are_apart(error) || !outputs_are_not_the_games(restored, error)) return false;
  const RunOptions& options = run.Options;
  run.OutputsOpen = true;
  if (!options.TracePath.empty()) {
    GB->CPU.TraceFile = open_stream(options.TracePath, error);
    if (GB->CPU.TraceFile == nullptr) return false;
    std::setvbuf(GB->CPU.TraceFile, nullptr, _IOFBF, 1 << 20);
  }
  if (!options.EventsPath.empty()) {
    run.Events = open_stream(options.EventsPath, error);
    if (run.Events == nullptr) return false;
  }
  if (!options.FrameLogPath.empty()) {
    run.FrameLog = open_stream(options.FrameLogPath, error);
    if (run.FrameLog == nullptr) return false;
  }
  if (!options.WavPath.empty() && !run.Wav.Open(options.WavPath, DefaultSoundRate)) {
    *error = run.Wav.Error();
    return false;
  }
  return true;
}

// The second console, with the first game: true when there is none to
// start or it started, false with the reason in `error`.
bool start_second_console(std::string* error) {
  const std::string& path = run.Options.LinkPath;
  if (path.empty() || run.SecondStarted) return true;
  if (GB->CPU.CPURules != RulesConsole) {
    *error = "--link needs the console's rules (CPU=1 in prefs)";
    return false;
  }
  if (GB->Link.Exchange != nullptr) {
    *error = "--link cannot plug in the second console: the printer is on the link port";
    return false;
  }
  run.Second.PadAt = link_pad;
  std::string why;
  if (!StartSecondConsole(run.Second, *GB, path.c_str(), &why)) {
    *error = "--link " + PrintableName(path) + " does not play: " + why;
    return false;
  }
  run.SecondStarted = true;
  return true;
}

// As the first game starts, before its first instruction. Later games of a
// scripted run write on into the same files, and one whose own files they
// are ends the run too. A refused output ends the run with status 2, and
// nothing more is written.
void on_run_start(bool restored) {
  std::string error;
  if ((run.OutputsOpen ? outputs_are_not_the_games(restored, &error)
                       : open_outputs(restored, &error)) &&
      start_second_console(&error)) {
    return;
  }
  std::fprintf(stderr, "gbrun: %s\n", error.c_str());
  run.OutputsRefused = true;
  QuitStatus = RunStatusBadRun;
  // The game has read its battery file already, which may be an output a
  // game before it wrote: written back on the way out, its RAM would take
  // that output's place. Nothing of it has run, so nothing is lost. The
  // name's block, which the quit leaves behind, is kept in reach.
  run.RefusedBatteryName = GB->Game.SaveName;
  GB->Game.SaveName = nullptr;
  GXQuitCode(nullptr);
}

}  // namespace

namespace {

// The long options' codes lie above every character, so that getopt's
// answers for a missing value and an unknown option tell them from -h.
enum OptionCode : int {
  OptionFrames = 256,
  OptionInput,
  OptionTrace,
  OptionEvents,
  OptionFrameLog,
  OptionSaveAt,
  OptionScreenshot,
  OptionBench,
  OptionScript,
  OptionWav,
  OptionLink,
  OptionLinkInput,
  OptionLinkScreenshot,
  OptionLinkListen,
  OptionLinkConnect,
  OptionPrinter,
  OptionRewindTest,
};

constexpr std::array<option, 19> LongOptions{{
    {"frames", required_argument, nullptr, OptionFrames},
    {"input", required_argument, nullptr, OptionInput},
    {"trace", required_argument, nullptr, OptionTrace},
    {"events", required_argument, nullptr, OptionEvents},
    {"frame-log", required_argument, nullptr, OptionFrameLog},
    {"save-at", required_argument, nullptr, OptionSaveAt},
    {"screenshot", required_argument, nullptr, OptionScreenshot},
    {"bench", no_argument, nullptr, OptionBench},
    {"script", required_argument, nullptr, OptionScript},
    {"wav", required_argument, nullptr, OptionWav},
    {"link", required_argument, nullptr, OptionLink},
    {"link-input", required_argument, nullptr, OptionLinkInput},
    {"link-screenshot", required_argument, nullptr, OptionLinkScreenshot},
    {"link-listen", required_argument, nullptr, OptionLinkListen},
    {"link-connect", required_argument, nullptr, OptionLinkConnect},
    {"printer", no_argument, nullptr, OptionPrinter},
    {"rewind-test", required_argument, nullptr, OptionRewindTest},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
}};

// "--frames" for OptionFrames, as the messages name an option.
std::string option_name(int code) {
  for (const option& entry : LongOptions) {
    // The table's last row has a null name and is skipped. A code that belongs to no long option
    // is printed as a letter, such as "-h" for 'h' if it had no long form.
    if (entry.name != nullptr && entry.val == code) return std::string("--") + entry.name;
  }
  return std::string("-") + static_cast<char>(code);
}

// Why getopt refused `written`: a long option given a value it takes none
// of, a prefix of several long options (they are listed), or no option at
// all; an unknown letter is named by itself (`letter`, getopt's optopt).
std::string refused_option(std::string_view written, int letter) {
  const std::string usage = std::string(" (") + UsageLine + ")";
  if (written.substr(0, 2) != "--") {
    return "unknown option -" + std::string(1, static_cast<char>(letter)) + usage;
  }
  const std::string_view name = written.substr(2, written.find('=') - 2);
  std::string candidates;
  int matches = 0;
  for (const option& entry : LongOptions) {
    if (entry.name == nullptr) continue;
    const std::string_view known = entry.name;
    if (known == name) return "option --" + std::string(name) + " takes no value";
    if (!name.empty() && known.substr(0, name.size()) == name) {
      candidates += (matches++ == 0 ? "--" : ", --") + std::string(known);
    }
  }
  if (matches > 1) return "option --" + std::string(name) + " is ambiguous: " + candidates;
  return "unknown option " + std::string(written) + usage;
}

}  // namespace

int ParseRunOptions(std::span<const char* const> args, RunOptions* options, std::string* error) {
  *options = RunOptions{};
  options->Frames = DefaultFrames;
  // getopt_long wants a program name first and a null pointer last; it
  // reorders only the pointers, never the texts.
  std::vector<char*> argv{const_cast<char*>("gbrun")};
  for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;
  bool have_file = false;
  const auto take_file = [&](const char* name) {
    if (have_file) {
      *error = "only one FILE may be given (" + std::string(UsageLine) + ")";
      return false;
    }
    options->File = name;
    have_file = true;
    return true;
  };
  // "-": every FILE comes back in its place as code 1, so options may follow
  // it (whatever POSIXLY_CORRECT says); ":": getopt prints nothing itself.
  // optind 0 starts a fresh scan, also when a run parses a second time.
  optind = 0;
  opterr = 0;
  int code = 0;
  while ((code = getopt_long(argc, argv.data(), "-:h", LongOptions.data(), nullptr)) != -1) {
    const std::string_view text = optarg != nullptr ? optarg : "";
    switch (code) {
      case 1:
        if (!take_file(optarg)) return 0;
        break;
      case OptionFrames:
        if (!parse_number(text, &options->Frames) || options->Frames == 0) {
          *error = "--frames needs a frame count of 1 or more, not '" + std::string(text) + "'";
          return 0;
        }
        break;
      case OptionSaveAt:
        if (!parse_number(text, &options->SaveAtFrame) || options->SaveAtFrame == 0) {
          *error = "--save-at needs a frame number of 1 or more, not '" + std::string(text) + "'";
          return 0;
        }
        // The second value is taken by hand; getopt goes on after it.
        if (optind >= argc) {
          *error = "option --save-at needs a value";
          return 0;
        }
        options->SaveAtGiven = true;
        options->SavePath = argv[static_cast<std::size_t>(optind++)];
        break;
      case OptionRewindTest:
        if (!parse_number(text, &options->RewindFrames) || options->RewindFrames == 0 ||
            options->RewindFrames > RewindTestMostFrames) {
          *error = "--rewind-test needs a frame count from 1 to " +
                   std::to_string(RewindTestMostFrames) + ", not '" + std::string(text) + "'";
          return 0;
        }
        break;
      case OptionInput:
      case OptionTrace:
      case OptionEvents:
      case OptionFrameLog:
      case OptionScreenshot:
      case OptionScript:
      case OptionWav:
      case OptionLink:
      case OptionLinkInput:
      case OptionLinkScreenshot: {
        std::string* target = code == OptionInput            ? &options->InputPath
                              : code == OptionTrace          ? &options->TracePath
                              : code == OptionEvents         ? &options->EventsPath
                              : code == OptionFrameLog       ? &options->FrameLogPath
                              : code == OptionScreenshot     ? &options->ScreenshotPath
                              : code == OptionWav            ? &options->WavPath
                              : code == OptionLink           ? &options->LinkPath
                              : code == OptionLinkInput      ? &options->LinkInputPath
                              : code == OptionLinkScreenshot ? &options->LinkScreenshotPath
                                                             : &options->ScriptPath;
        if (text.empty()) {
          *error = "option " + option_name(code) + " needs a file name";
          return 0;
        }
        *target = text;
        break;
      }
      case OptionLinkListen:
      case OptionLinkConnect: {
        *error = CheckLinkOption(code == OptionLinkListen, std::string(text));
        if (!error->empty()) return 0;
        (code == OptionLinkListen ? options->LinkListen : options->LinkConnect) = text;
        break;
      }
      case OptionBench:
        options->Bench = true;
        break;
      case OptionPrinter:
        options->Printer = true;
        break;
      case 'h':
        options->Help = true;
        break;
      case ':':
        *error = "option " + option_name(optopt) + " needs a value";
        return 0;
      default:
        *error = refused_option(argv[static_cast<std::size_t>(optind - 1)], optopt);
        return 0;
    }
  }
  // What follows "--" is no option.
  for (; optind < argc; ++optind) {
    if (!take_file(argv[static_cast<std::size_t>(optind)])) return 0;
  }
  if (options->RewindFrames != 0 && options->Frames <= 2 * options->RewindFrames) {
    *error = "--rewind-test " + std::to_string(options->RewindFrames) + " needs --frames above " +
             std::to_string(2 * options->RewindFrames);
    return 0;
  }
  if (!have_file && !options->Help && options->ScriptPath.empty()) {
    *error = "no FILE given (" + std::string(UsageLine) + ")";
    return 0;
  }
  if (!options->LinkListen.empty() && !options->LinkConnect.empty()) {
    *error = "--link-listen and --link-connect cannot both be given";
    return 0;
  }
  if (!options->LinkPath.empty() &&
      (!options->LinkListen.empty() || !options->LinkConnect.empty())) {
    *error = "--link and " +
             std::string(options->LinkListen.empty() ? "--link-connect" : "--link-listen") +
             " cannot both be given: the console has one link port";
    return 0;
  }
  if (options->LinkPath.empty() &&
      (!options->LinkInputPath.empty() || !options->LinkScreenshotPath.empty())) {
    *error = std::string(options->LinkInputPath.empty() ? "--link-screenshot" : "--link-input") +
             " needs --link OTHER";
    return 0;
  }
  return 1;
}

// Steps keep their file order and are not sorted, because PadAtFrame lets the later line win. On
// failure the steps read before the bad line stay in the list; the caller must go by the result.
int ParseInputScript(std::string_view text, std::vector<InputStep>* steps, std::string* error) {
  steps->clear();
  int line_number = 0;
  while (!text.empty()) {
    const std::string_view line = next_line(text, line_number);
    if (line.empty()) continue;
    const auto gap = line.find_first_of(" \t");
    const std::string_view frame_text = line.substr(0, gap);
    const std::string_view keys =
        gap == std::string_view::npos ? std::string_view{} : trim(line.substr(gap));
    InputStep step{};
    // The key list must be a single word: "10 a,b" is accepted and "10 a, b" is not, as the blank
    // would otherwise hide a second word. A line with a frame and no keys fails too.
    const bool ok = parse_number(frame_text, &step.Frame) && !keys.empty() &&
                    keys.find_first_of(" \t") == std::string_view::npos &&
                    parse_pad(keys, &step.Pad);
    if (!ok) {
      *error = "line " + std::to_string(line_number) +
               ": expected FRAME KEYS (KEYS none or a comma list of "
               "right,left,up,down,a,b,select,start)";
      return 0;
    }
    steps->push_back(step);
  }
  return 1;
}

namespace {

// "3C" or "E048": one scancode byte, or the grey keys' prefix and one byte,
// without the release bit.
bool parse_scancode(std::string_view text, ScriptEvent* event) {
  const auto hex = [](std::string_view digits, std::uint32_t* value) {
    // One or two hex digits, without "0x": from_chars would stop at the x and the end check then
    // fails.
    if (digits.empty() || digits.size() > 2) return false;
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), *value, 16);
    return failure == std::errc{} && end == digits.data() + digits.size();
  };
  std::uint32_t code = 0;
  // Four characters are accepted only with the E0 prefix: "E048" becomes the bytes E0 and 48. "3C"
  // takes the other branch and is one byte.
  if (text.size() == 4 && (text.substr(0, 2) == "E0" || text.substr(0, 2) == "e0")) {
    if (!hex(text.substr(2), &code)) return false;
    event->Scancode = {ScancodeExtended, static_cast<std::uint8_t>(code)};
    event->ScancodeBytes = 2;
  } else {
    if (!hex(text, &code)) return false;
    event->Scancode = {static_cast<std::uint8_t>(code), 0};
    event->ScancodeBytes = 1;
  }
  // Refuses 0, a code that already has the release bit, and the prefix standing as a key by
  // itself. The event has been written by then, so its scancode means something only when the
  // result is true.
  return code != 0 && code < ScancodeRelease && code != ScancodeExtended;
}

// The words are views into the line and stay valid only as long as its text does. Runs of blanks
// count as one gap, because the rest is trimmed again on each round.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!(line = trim(line)).empty()) {
    const auto gap = line.find_first_of(" \t");
    words.push_back(line.substr(0, gap));
    line.remove_prefix(gap == std::string_view::npos ? line.size() : gap);
  }
  return words;
}

bool parse_event(std::string_view line, ScriptEvent* event) {
  const std::vector<std::string_view> words = words_of(line);
  if (words.size() < 2 || !parse_number(words[0], &event->Presentation) ||
      event->Presentation == 0) {
    return false;
  }
  const std::string_view what = words[1];
  const std::size_t count = words.size();
  if (what == "mouse" && count == 4) {
    std::uint32_t x = 0, y = 0;
    if (!parse_number(words[2], &x) || !parse_number(words[3], &y) ||
        x >= static_cast<std::uint32_t>(HostFrameWidth) ||
        y >= static_cast<std::uint32_t>(HostFrameHeight)) {
      return false;
    }
    event->Action = ScriptAction::Mouse;
    event->X = static_cast<int>(x);
    event->Y = static_cast<int>(y);
    return true;
  }
  if ((what == "left" || what == "right") && count == 3 &&
      (words[2] == "down" || words[2] == "up")) {
    const bool down = words[2] == "down";
    event->Action = what == "left" ? (down ? ScriptAction::LeftDown : ScriptAction::LeftUp)
                                   : (down ? ScriptAction::RightDown : ScriptAction::RightUp);
    return true;
  }
  if (what == "wheel" && count == 3 && (words[2] == "up" || words[2] == "down")) {
    event->Action = words[2] == "up" ? ScriptAction::WheelUp : ScriptAction::WheelDown;
    return true;
  }
  if (what == "key" && count == 4 && (words[3] == "down" || words[3] == "up")) {
    if (!parse_scancode(words[2], event)) return false;
    event->Action = ScriptAction::Key;
    if (words[3] == "up") event->Scancode[event->ScancodeBytes - 1] |= ScancodeRelease;
    return true;
  }
  if (what == "pad" && count == 4 && (words[3] == "down" || words[3] == "up")) {
    static constexpr std::array<std::string_view, HostPadButtons> names = {
        "right", "left", "up", "down", "a", "b", "select", "start", "menu"};
    const auto found = std::find(names.begin(), names.end(), words[2]);
    if (found == names.end()) return false;
    event->Action = words[3] == "down" ? ScriptAction::PadDown : ScriptAction::PadUp;
    event->Button = static_cast<int>(found - names.begin());
    return true;
  }
  if ((what == "drop" || what == "shot") && count >= 3) {
    // The name is the rest of the line after the event's word, spaces
    // included (and however much it looks like the words before it).
    event->Action = what == "drop" ? ScriptAction::Drop : ScriptAction::Shot;
    const auto after_word = static_cast<std::size_t>(what.data() + what.size() - line.data());
    event->Path = std::string(trim(line.substr(after_word)));
    return true;
  }
  return false;
}

}  // namespace

// All or nothing: one bad line empties the list, so a script is never played in part.
int ParseScript(std::string_view text, std::vector<ScriptEvent>* events, std::string* error) {
  events->clear();
  int line_number = 0;
  while (!text.empty()) {
    const std::string_view line = next_line(text, line_number);
    if (line.empty()) continue;
    ScriptEvent event{};
    if (!parse_event(line, &event)) {
      *error =
          "line " + std::to_string(line_number) +
          ": expected P mouse X Y, P left|right down|up, P wheel up|down, P key CODE down|up or "
          "P shot FILE";
      events->clear();
      return 0;
    }
    events->push_back(std::move(event));
  }
  // on_pump and take_shots stop at the first entry that lies ahead, so they need this order. A
  // stable sort keeps "5 mouse 10 10" before "5 left down" when the file has them that way, and
  // the press then lands at the new place.
  std::stable_sort(events->begin(), events->end(), [](const ScriptEvent& a, const ScriptEvent& b) {
    return a.Presentation < b.Presentation;
  });
  return 1;
}

std::vector<std::uint8_t> FrameRgb(std::span<const std::uint8_t> pixels) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(pixels.size() * 3);
  for (const std::uint8_t pixel : pixels) {
    // The palette's colour is the rule; the two pointer values then replace it, so the pointer
    // shows black and white whatever the palette holds at those places.
    GXColor colour = MasterPalette[pixel];
    if (pixel == PointerBlack) colour = GXColor{0, 0, 0, 0};
    if (pixel == PointerWhite) colour = GXColor{255, 255, 255, 0};
    rgb.push_back(colour.Red);
    rgb.push_back(colour.Green);
    rgb.push_back(colour.Blue);
  }
  return rgb;
}

std::uint8_t PadAtFrame(std::span<const InputStep> steps, std::uint32_t frame_index) {
  std::uint8_t pad = 0;
  // Looks at all the steps without stopping early, as they need not be sorted. With "10 a" and "20
  // none", frame 9 gives 0, frame 15 gives PadA and frame 20 gives 0 again.
  for (const InputStep& step : steps) {
    if (step.Frame <= frame_index) pad = step.Pad;
  }
  return pad;
}

std::uint32_t PictureCrc() {
  static constexpr std::array<std::uint8_t, LcdWidth> blank{};
  std::uint32_t crc = 0;
  for (int y = 0; y < LcdHeight; ++y) {
    const std::span<const std::uint8_t> row =
        GB->XBuf == nullptr
            ? std::span<const std::uint8_t>(blank)
            : std::span<const std::uint8_t>(GB->XBuf + y * XBufRowBytes + XBufVisibleX, LcdWidth);
    crc = static_cast<std::uint32_t>(crc32(crc, row.data(), static_cast<uInt>(row.size())));
  }
  return crc;
}

namespace {

// A joypad script into `steps`; false with the line to say in `error`.
bool load_input(const std::string& path, std::vector<InputStep>* steps, std::string* error) {
  int size = 0;
  std::uint8_t* text = GXLoadFileToMemory(path.c_str(), &size);
  if (text == nullptr) {
    *error = "cannot read " + PrintableName(path);
    return false;
  }
  std::string why;
  const int parsed = ParseInputScript(
      std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)), steps,
      &why);
  GXFreeMem(text);
  if (!parsed) *error = PrintableName(path) + ": " + why;
  return parsed != 0;
}

int run_main(int argc, char** argv) {
  std::string error;
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  if (!ParseRunOptions(args, &run.Options, &error)) return bad_run(error);
  if (run.Options.Help) {
    std::printf("%s\n", UsageLine);
    return 0;
  }
  const RunOptions& options = run.Options;
  const bool scripted = !options.ScriptPath.empty();
  if (scripted) {
    int size = 0;
    std::uint8_t* text = GXLoadFileToMemory(options.ScriptPath.c_str(), &size);
    if (text == nullptr) return bad_run("cannot read " + PrintableName(options.ScriptPath));
    const int parsed = ParseScript(
        std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)),
        &run.Script, &error);
    GXFreeMem(text);
    if (!parsed) return bad_run(PrintableName(options.ScriptPath) + ": " + error);
    for (const ScriptEvent& event : run.Script) {
      if (event.Action == ScriptAction::Shot) run.Shots.push_back(&event);
    }
  }
  // Only a script's shots read the frames shown (--screenshot takes the
  // screen itself).
  HeadlessKeepFrames(!run.Shots.empty());
  if (options.File.size() >= NameBytes) {
    return bad_run("FILE names of 256 characters or more cannot be played");
  }
  // A scripted run meets a bad FILE as the program does: with the error box.
  std::error_code status_error;
  if (!scripted && std::filesystem::is_directory(options.File, status_error)) {
    return bad_run(PrintableName(options.File) + " is a directory");
  }
  if (!scripted) {
    errno = 0;
    if (!GXOpenRegularFile(options.File.c_str())) {
      return bad_run("cannot read " + PrintableName(options.File) + ": " +
                     (errno != 0 ? std::strerror(errno) : "not a regular file"));
    }
  }
  if (!options.InputPath.empty() && !load_input(options.InputPath, &run.Input, &error)) {
    return bad_run(error);
  }
  if (!options.LinkPath.empty()) {
    errno = 0;
    if (!GXOpenRegularFile(options.LinkPath.c_str())) {
      return bad_run("cannot read " + PrintableName(options.LinkPath) + ": " +
                     (errno != 0 ? std::strerror(errno) : "not a regular file"));
    }
    if (!options.LinkInputPath.empty() &&
        !load_input(options.LinkInputPath, &run.LinkInput, &error)) {
      return bad_run(error);
    }
  }
  if (!options.WavPath.empty()) {
    SoundSetRate(GB->Sound, DefaultSoundRate);
    MethodOverride = WavMethod;
  }
  PrinterOverride = options.Printer;

  if (!options.LinkListen.empty()) {
    ParseLinkPort(options.LinkListen, &LinkAsked.ListenPort);
  }
  LinkAsked.Connect = options.LinkConnect;
  if (scripted) {
    HeadlessSetManualClock(true);
    HeadlessSetMouse(run.Mouse);
    HeadlessSetPumpHook(on_pump);
  }
  run.Start = std::chrono::steady_clock::now();

  std::array<char*, 3> play_args{argv[0], run.Options.File.data(), nullptr};
  if (options.File.empty()) play_args[1] = nullptr;
  const bool logged = !options.EventsPath.empty() || options.Bench || !options.LinkPath.empty();
  return GBMain(options.File.empty() ? 1 : 2, play_args.data(),
                {.RunStart = on_run_start,
                 .LineEnd = options.RewindFrames != 0 ? on_line_end : nullptr,
                 .FrameEnd = on_frame_end,
                 .StalledFrame = on_stalled_frame,
                 .RequestOffered = logged ? on_event : nullptr,
                 .Quit = on_quit,
                 .PacingClock = scripted ? scripted_pacing_clock : nullptr,
                 .Present = on_present,
                 .Requester = scripted ? nullptr : on_requester,
                 .LinkLost = on_link_lost});
}

}  // namespace

int GBRunMain(int argc, char** argv) {
  int status = 0;
  GXLeaveOnQuit([&] { status = run_main(argc, argv); });
  return status;
}

}  // namespace gb

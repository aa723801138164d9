// Every test starts from the start state of every module and in the
// directory the suite started in, whatever ran before it, so the suite
// passes as one process in any order.
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "app/net_link.h"
#include "cpu/z80.h"
#include "frontend/options.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "platform/gamepad.h"
#include "platform/gfx_mem.h"
#include "platform/host_headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/typing.h"
#include "platform/vga.h"
#include "settings/prefs.h"
#include "sound/sound.h"
#include "video/display.h"

namespace gb::testing {

void ResetAllModules() {
  // The blit queue first: nothing queued may run on an image a reset frees.
  ResetGfxMem();
  ResetFrontend();
  ResetPrefs();
  ResetVideo();
  ResetJoypad();
  ResetMachine();
  ResetNetLink();
  GB->CPU.Reset();
  SoundResetAt(GB->Sound, EmulatedClock());
  ResetMouse();
  ResetKeyboard();
  ResetGamepads();
  ResetTyping();
  CloseScreen();
  HeadlessReset();
}

namespace {

class StartState : public ::testing::EmptyTestEventListener {
 public:
  StartState() {
    std::error_code ignored;
    start_dir_ = std::filesystem::current_path(ignored);
  }
  void OnTestStart(const ::testing::TestInfo& /*test*/) override {
    std::error_code ignored;
    std::filesystem::current_path(start_dir_, ignored);
    ResetAllModules();
  }

 private:
  std::filesystem::path start_dir_;
};

// Registered before main runs; the listener list owns it.
[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StartState);
  return true;
}();

}  // namespace
}  // namespace gb::testing

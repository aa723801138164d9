// The gb program: the play driver on the desktop window, in real time.
#include "app/main.h"
#include "app/pacing.h"
#include "platform/gfx_mem.h"

int main(int argc, char** argv) {
  gb::GXRunQuitHookAtExit();
  gb::GBMain(argc, argv, gb::InstallPacing());
  return 0;
}

// The gb program: the play driver on the desktop window.
#include "app/main.h"
#include "platform/gfx_mem.h"

int main(int argc, char** argv) {
  gb::GXRunQuitHookAtExit();
  gb::GBMain(argc, argv);
  return 0;
}

// gbrun: the play driver on the headless host.
#include "app/gbrun.h"
#include "platform/gfx_mem.h"

int main(int argc, char** argv) {
  gb::GXRunQuitHookAtExit();
  return gb::GBRunMain(argc, argv);
}

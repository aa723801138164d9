// gbrun: the play driver on the headless host.
#include "app/gbrun.h"

int main(int argc, char** argv) {
  return gb::GBRunMain(argc, argv);
}

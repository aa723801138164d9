// The gb program: the play driver on the desktop window.
#include "app/main.h"

int main(int argc, char** argv) {
  gb::GBMain(argc, argv);
  return 0;
}

// The hooks of the front end, and the one door to the file requester that
// honours them.
#include "frontend/options.h"

namespace gb {

void (*PresentHook)() = nullptr;
int (*RequesterHook)(char* buffer, const char* title) = nullptr;

int RequestFile(char* buffer, const char* title) {
  if (RequesterHook != nullptr) return RequesterHook(buffer, title);
  return FileRequestor(buffer, title);
}

}  // namespace gb

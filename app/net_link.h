// The link cable to a console in another program: the options that ask for
// it, the connection made before the first game, and its poll at every
// line event (machine/remote_link.h has the protocol).
#pragma once

#include <cstdint>
#include <string>

namespace gb {

// What the command line asked for; empty fields leave it to the prefs
// (LINK_LISTEN, LINK_CONNECT).
struct LinkRequest {
  std::uint16_t ListenPort = 0;  // 0: not asked
  std::string Connect;           // "HOST:PORT", "" not asked
};
extern LinkRequest LinkAsked;

// How long each side waits for the other to turn up.
constexpr int LinkWaitMs = 60000;

// Takes gb's own --link-listen PORT and --link-connect HOST:PORT (also
// with "=VALUE") out of argv, into LinkAsked. False, with the reason in
// `error`, for a bad or missing value or both options given.
bool TakeLinkOptions(int* argc, char** argv, std::string* error);
// A value of --link-listen (`listen`) or --link-connect: "" when it is
// good, else the line that says why not.
std::string CheckLinkOption(bool listen, const std::string& value);

// After the prefs are read: connects as asked (the command line before the
// prefs) and plugs the program's machine into the connection; the port's
// LineEnd then polls it before the driver's own. With nothing asked,
// nothing changes. A link that cannot be made ends the program with the
// reason. `lost` is told once when the connection ends; null: the window's
// message.
void StartNetLink(void (*lost)(const char* why));

// The module back to its start: no link, nothing asked.
void ResetNetLink();

}  // namespace gb

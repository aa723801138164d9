// The link cable between two programs, from the options to the poll.
#include "app/net_link.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "cpu/z80.h"
#include "frontend/play_window.h"
#include "machine/machine.h"
#include "machine/remote_link.h"
#include "platform/gfx_mem.h"
#include "platform/link_socket.h"
#include "settings/prefs.h"

namespace gb {

LinkRequest LinkAsked;

namespace {

constexpr const char* ListenOption = "--link-listen";
constexpr const char* ConnectOption = "--link-connect";

// Members are destroyed in reverse order, so Link goes before the Socket whose address Greet was
// given.
struct NetLink {
  LinkSocket Socket;
  RemoteLink Link;
  void (*DriverLineEnd)(std::uint8_t ly) = nullptr;
  void (*Lost)(const char* why) = nullptr;
};
// Empty while no link is up; line_end tests it for that reason.
std::unique_ptr<NetLink> net;

void line_end(std::uint8_t ly) {
  if (net != nullptr) net->Link.Poll();
  // net is tested again because a callback run during Poll may have emptied it through
  // ResetNetLink.
  if (net != nullptr && net->DriverLineEnd != nullptr) net->DriverLineEnd(ly);
}

// The caller's own function replaces both the printed line and the window's message.
void lost(const std::string& why) {
  if (net->Lost != nullptr) {
    net->Lost(why.c_str());
    return;
  }
  std::printf("link cable: %s\n", why.c_str());
  ShowMessage("link cable: connection lost");
}

}  // namespace

std::string CheckLinkOption(bool listen, const std::string& value) {
  std::string host;
  std::uint16_t port = 0;
  if (listen ? ParseLinkPort(value, &port) : ParseLinkAddress(value, &host, &port)) return "";
  std::string said = listen ? ListenOption : ConnectOption;
  said += listen ? " needs a port from 1 to 65535" : " needs HOST:PORT with a port from 1 to 65535";
  said += ", not '";
  said += value;
  said += "'";
  return said;
}

// Compacts argv in place: kept starts at 1 to leave the program's name alone and never passes i,
// so no unread argument is overwritten. On false, argc keeps its old value although some entries
// may have moved.
bool TakeLinkOptions(int* argc, char** argv, std::string* error) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      // The rest is no option.
      while (i < *argc) argv[kept++] = argv[i++];
      break;
    }
    const bool listen = arg.rfind(ListenOption, 0) == 0;
    const bool connect = arg.rfind(ConnectOption, 0) == 0;
    const std::size_t name = listen ? std::strlen(ListenOption) : std::strlen(ConnectOption);
    // An exact name or one followed by '=' is ours. "--link-listen" is 13 characters, so
    // "--link-listen=5000" has '=' at index 13 and is taken, while "--link-listener" has 'e' there
    // and is kept for others.
    if ((!listen && !connect) || (arg.size() > name && arg[name] != '=')) {
      argv[kept++] = argv[i];
      continue;
    }
    std::string value;
    if (arg.size() > name) {
      value = arg.substr(name + 1);
    } else if (i + 1 < *argc) {
      // The next argument is the value whatever it looks like; at the end of argv the value stays
      // empty for CheckLinkOption to judge.
      value = argv[++i];
    }
    if (std::string wrong = CheckLinkOption(listen, value); !wrong.empty()) {
      *error = std::move(wrong);
      return false;
    }
    if (listen) {
      ParseLinkPort(value, &LinkAsked.ListenPort);
    } else {
      LinkAsked.Connect = value;
    }
  }
  argv[kept] = nullptr;
  *argc = kept;
  // Tested after the loop, so the order of the two options does not matter.
  if (LinkAsked.ListenPort != 0 && !LinkAsked.Connect.empty()) {
    *error = "--link-listen and --link-connect cannot both be given";
    return false;
  }
  return true;
}

void StartNetLink(void (*lost_said)(const char* why)) {
  std::uint16_t listen = LinkAsked.ListenPort;
  std::string connect = LinkAsked.Connect;
  if (listen == 0 && connect.empty()) {
    // The prefs count only when the command line asked for neither. A listen port there wins over
    // an address, so having both set is no error, unlike on the command line.
    listen = static_cast<std::uint16_t>(LinkListenPort);
    connect = LinkConnectTo.data();
    if (listen != 0) connect.clear();
  }
  if (listen == 0 && connect.empty()) return;
  if (GB->Config.CPUSetting != RulesConsole) {
    QuitStatus = 2;
    GXQuitCode("The link cable needs the console's rules (CPU=1 in prefs)\n");
  }
  // The console has one link port.
  if (GB->Link.Exchange != nullptr) {
    QuitStatus = 2;
    GXQuitCode("The link cable cannot be plugged in: the printer is on the link port\n");
  }
  net = std::make_unique<NetLink>();
  net->Lost = lost_said;
  std::string error;
  bool made = false;
  if (listen != 0) {
    std::printf("link cable: waiting on port %u for the other side...\n", listen);
    // Listen may block for up to LinkWaitMs, and a buffered line would not be seen until then.
    std::fflush(stdout);
    made = net->Socket.Listen(listen, LinkWaitMs, &error);
  } else {
    std::string host;
    std::uint16_t port = 0;
    if (!ParseLinkAddress(connect, &host, &port)) {
      // A command-line value has already passed CheckLinkOption, so the reason names the prefs
      // setting.
      error = "LINK_CONNECT=\"" + connect + "\" is not HOST:PORT";
    } else {
      made = net->Socket.Connect(host, port, LinkWaitMs, &error);
    }
  }
  if (made) made = net->Link.Greet(&net->Socket, &error);
  if (!made) {
    net.reset();
    QuitStatus = 2;
    // Nothing below may run after this: net is empty and the next lines use it.
    GXQuitCode("The link cable could not be connected: %s\n", error.c_str());
  }
  net->Link.Lost = lost;
  net->Link.Attach(*GB);
  // Saved before the slot is overwritten, since line_end passes each line event on to it after
  // polling.
  net->DriverLineEnd = GB->Port.LineEnd;
  GB->Port.LineEnd = line_end;
}

void ResetNetLink() {
  net.reset();
  LinkAsked = LinkRequest{};
}

}  // namespace gb

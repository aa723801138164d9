// The link cable between two programs: one TCP connection, POSIX sockets.
//
// One side listens on a port and takes the first peer that connects; the
// other connects to HOST:PORT. Both wait a bounded time for the other and
// then give up with a reason. Once connected the stream carries whole
// messages of a few bytes, sent at once (no delay for coalescing); a read
// waits at most the time it is given.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace gb {

class LinkSocket {
 public:
  LinkSocket() = default;
  ~LinkSocket() { Close(); }
  LinkSocket(const LinkSocket&) = delete;
  LinkSocket& operator=(const LinkSocket&) = delete;

  // Listens on `port` of every address of this machine and takes the first
  // peer within `wait_ms`. False, with the reason in `error`, otherwise.
  bool Listen(std::uint16_t port, int wait_ms, std::string* error);
  // Connects to `host` (a name or an address) at `port`, trying for
  // `wait_ms` while nobody listens yet.
  bool Connect(const std::string& host, std::uint16_t port, int wait_ms, std::string* error);

  // All of `bytes`; false once the connection is lost.
  bool Send(std::span<const std::uint8_t> bytes);
  // Fills all of `into` within `wait_ms` (0: only what has arrived): 1 when
  // done, 0 when the bytes did not all come in time (those that did are
  // kept for the next call), -1 when the connection is lost.
  int Receive(std::span<std::uint8_t> into, int wait_ms);

  bool IsOpen() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
  std::string pending_;  // bytes of a message not yet complete
};

// "HOST:PORT" into its parts: false when it is not of that shape or the
// port is not 1 to 65535.
bool ParseLinkAddress(const std::string& text, std::string* host, std::uint16_t* port);
// A port number of 1 to 65535.
bool ParseLinkPort(const std::string& text, std::uint16_t* port);

}  // namespace gb

// The link cable's TCP connection.
#include "platform/link_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

namespace gb {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds until the deadline, cut down, so 0.9 ms left counts as 0. A passed deadline
// also gives 0, because poll takes a negative timeout as a wait without end.
int ms_left(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Messages are a few bytes each, and each is waited for: sent at once.
void tune(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

// The whole text must be digits: from_chars takes no leading space or plus sign, and the check on
// end turns down "80a". 70000 fits an unsigned but fails the range test. *port is written only on
// success.
bool ParseLinkPort(const std::string& text, std::uint16_t* port) {
  unsigned value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
    return false;
  }
  *port = static_cast<std::uint16_t>(value);
  return true;
}

bool ParseLinkAddress(const std::string& text, std::string* host, std::uint16_t* port) {
  // The last colon splits the text, since an IPv6 host has colons of its own: "[::1]:5000" splits
  // at index 5 into "[::1]" and "5000", and the brackets then come off.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string name = text.substr(0, colon);
  // [::1]:PORT for an IPv6 address.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  if (name.empty() || !ParseLinkPort(text.substr(colon + 1), port)) return false;
  *host = name;
  return true;
}

bool LinkSocket::Listen(std::uint16_t port, int wait_ms, std::string* error) {
  Close();
  const int server = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0) {
    *error = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  // Both IPv4 and IPv6 peers; the port free again at once after a run.
  const int on = 1;
  const int off = 0;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(server, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(port);
  if (::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 1) != 0) {
    *error = "cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno);
    ::close(server);
    return false;
  }
  pollfd waiting{server, POLLIN, 0};
  const int ready = ::poll(&waiting, 1, wait_ms);
  // Close left fd_ at -1, so after a timeout it still is, and the test below covers both a timeout
  // and a failed accept.
  if (ready > 0) fd_ = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  // Kept now because closing the listening socket may overwrite errno before the message is built.
  const int accept_errno = errno;
  ::close(server);
  if (fd_ < 0) {
    *error = ready > 0 ? std::string("cannot take the connection: ") + std::strerror(accept_errno)
                       : "nobody connected to port " + std::to_string(port) + " in " +
                             std::to_string(wait_ms / 1000) + " s";
    return false;
  }
  tune(fd_);
  return true;
}

bool LinkSocket::Connect(const std::string& host, std::uint16_t port, int wait_ms,
                         std::string* error) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int failed = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      failed != 0) {
    *error = "cannot find " + host + ": " + ::gai_strerror(failed);
    return false;
  }
  // The time starts after the name lookup, so wait_ms covers the connection attempts alone.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(wait_ms);
  std::string why = "nobody listens";
  // The other side may not listen yet: tried again until the time is up.
  do {
    // One pass tries the found addresses in order and stops at the first that connects. Even a
    // wait_ms of 0 gets one pass.
    for (const addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
        fd_ = fd;
      } else {
        why = std::strerror(errno);
        ::close(fd);
      }
    }
    if (fd_ < 0 && ms_left(until) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (fd_ < 0 && ms_left(until) > 0);
  ::freeaddrinfo(found);
  if (fd_ < 0) {
    *error = "cannot connect to " + host + ":" + service + ": " + why;
    return false;
  }
  tune(fd_);
  return true;
}

bool LinkSocket::Send(std::span<const std::uint8_t> bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL makes
    // a lost peer an error return here instead of a SIGPIPE, which would by default end the
    // program.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      Close();
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return fd_ >= 0;
}

int LinkSocket::Receive(std::span<std::uint8_t> into, int wait_ms) {
  // One deadline for the whole call: neither an interrupted poll nor a message arriving in pieces
  // starts the wait afresh.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(wait_ms);
  while (fd_ >= 0 && pending_.size() < into.size()) {
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, ms_left(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return 0;
    std::array<char, 256> buffer;
    // Never more than this message still lacks: with 8 bytes asked for and 3 pending, at most 5
    // are read. What follows stays in the socket for the next call.
    const std::size_t wanted = std::min(buffer.size(), into.size() - pending_.size());
    const ssize_t got = ready < 0 ? -1 : ::recv(fd_, buffer.data(), wanted, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 from recv means the peer closed its end. It is handled like an error, and Close also drops
    // the partial message.
    if (got <= 0) {
      Close();
      return -1;
    }
    pending_.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (fd_ < 0) return -1;
  std::memcpy(into.data(), pending_.data(), into.size());
  pending_.erase(0, into.size());
  return 1;
}

// May be called repeatedly, as fd_ is -1 after the first time. Clearing pending_ keeps half a
// message of the old connection from being read as the start of the next one's.
void LinkSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
}

}  // namespace gb

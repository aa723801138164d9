// The link cable to a console in another program, over a TCP connection
// (platform/link_socket.h), under the console's rules.
//
// The protocol, after the connection is made: each side sends its greeting,
// the 8 bytes "GBLK" then the version (1) as 16 bits low byte first and two
// zero bytes, and reads the other's; a greeting of another kind or version
// ends the link. Then each message is 10 bytes: a kind, the sender's
// emulated time (its machine cycles since its game started, 64 bits low
// byte first; the cycles of the games before it included, so it never goes
// back) and one data byte.
//   'B'  the sender's internally clocked transfer began at that time with
//        that byte in its SB (the first edge of its clock); it waits for
//        the answer, answering its own bits from it, bit 7 first
//   'R'  the answer to the last 'B': the receiver's SB, shifted in whole
//        if an externally clocked transfer waited there (that transfer then
//        ends, with its serial interrupt), else bit 7 of its SB repeated
//        (00 or FF), its port untouched
//   'T'  the sender's clock has reached that time: at each frame's worth
//        of cycles, and before it waits for the other
// A 'B' is answered when the receiver's clock reaches its time (at once if
// it has passed it), so a transfer lands on the slave at most one line from
// the master's time, or the lag below when the slave was ahead. No side's
// clock runs more than MaxLinkLagCycles ahead of the time the other last
// said: it waits for the other's word. A connection lost, a message of no
// kind above, or no word for LinkSilenceMs while waiting ends the link: the
// machine plays on as with nothing attached, and the driver is told once.
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine.h"
#include "platform/link_socket.h"

namespace gb {

constexpr std::uint16_t LinkProtocolVersion = 1;
constexpr int LinkGreetingBytes = 8;
constexpr int LinkMessageBytes = 10;
constexpr std::uint64_t LinkReportCycles = 154 * 114;      // a frame's worth
constexpr std::uint64_t MaxLinkLagCycles = 2 * 154 * 114;  // two frames, some 33 ms
constexpr int LinkSilenceMs = 30000;

class RemoteLink {
 public:
  // Trades greetings on a connected socket, which the link then uses; false
  // with the reason in `error` when the other side does not greet as this
  // one does.
  bool Greet(LinkSocket* socket, std::string* error);
  // Plugs `machine`'s link port into the connection.
  void Attach(Machine& machine);
  // Told once, with the reason, when the link ends.
  void (*Lost)(const std::string& why) = nullptr;
  // At each line event of the attached machine: takes the other side's
  // messages, answers a transfer that is due, says its time, and waits
  // while it is too far ahead.
  void Poll();
  bool Connected() const { return socket_ != nullptr && socket_->IsOpen(); }

  // The port's partner: an edge of the attached machine's internal clock.
  std::uint8_t Edge(std::uint8_t bit_out);

 private:
  struct Message {
    std::uint8_t Kind;
    std::uint64_t Cycle;
    std::uint8_t Data;
  };
  std::uint64_t now() const;
  bool send(std::uint8_t kind, std::uint8_t data);
  // 1 with a message, 0 when none came within `wait_ms`, -1 when the link ended.
  int receive(Message* message, int wait_ms);
  // A message outside a transfer of this side's own; false when it ends the link.
  bool take(const Message& message);
  // Answers a 'B' taken, when this side's clock has reached its time or
  // `whenever`.
  void answer_due(bool whenever);
  void lose(const std::string& why);

  LinkSocket* socket_ = nullptr;
  Machine* machine_ = nullptr;
  std::uint64_t peer_cycle_ = 0;
  std::uint64_t reported_ = 0;
  bool pending_ = false;  // a 'B' not yet due
  std::uint64_t pending_cycle_ = 0;
  std::uint8_t pending_byte_ = 0;
  std::uint8_t reply_ = 0xFF;  // the other's byte for the transfer under way
};

}  // namespace gb

// The link cable's protocol between two programs.
#include "machine/remote_link.h"

#include <array>
#include <cstdint>

#include "cpu/hardware.h"
#include "cpu/z80.h"
#include "machine/serial_port.h"

namespace gb {

namespace {

// Carries a console's serial transfers to another program as whole bytes instead of single bits.
// Greet must succeed before the link has a socket, and Attach must set the machine before Poll or
// Edge runs, since both read its clock. Poll works between transfers: it drains messages, answers
// a due transfer and holds this side back when it is too far ahead. Edge stops the machine at a
// transfer's first clock edge until the reply arrives, then deals out that reply's bits. Any
// failure goes through lose, which unplugs the machine.
constexpr std::uint8_t KindByte = 'B';
constexpr std::uint8_t KindReply = 'R';
constexpr std::uint8_t KindTime = 'T';
constexpr std::uint8_t SCInternalClock = 0x01;
constexpr std::uint8_t BitsPerByte = 8;
constexpr int GreetingWaitMs = 10000;

constexpr std::array<std::uint8_t, LinkGreetingBytes> Greeting = {
    'G', 'B', 'L', 'K', LinkProtocolVersion & 0xFF, LinkProtocolVersion >> 8, 0, 0};

std::uint8_t edge(void* link, std::uint8_t bit_out) {
  return static_cast<RemoteLink*>(link)->Edge(bit_out);
}

// The master's bit, handed to this side's port.
std::uint8_t given_bit(void* bit, std::uint8_t /*slave_bit*/) {
  return *static_cast<const std::uint8_t*>(bit);
}

bool waits_for_partner(const SerialPort& port) {
  return port.BitsLeft == BitsPerByte && (port.SC & SCInternalClock) == 0;
}

}  // namespace

bool RemoteLink::Greet(LinkSocket* socket, std::string* error) {
  std::array<std::uint8_t, LinkGreetingBytes> theirs{};
  if (!socket->Send(Greeting)) {
    *error = "the other side left before its greeting";
    return false;
  }
  const int got = socket->Receive(theirs, GreetingWaitMs);
  if (got <= 0) {
    *error = got < 0 ? "the other side left before its greeting" : "the other side did not greet";
    return false;
  }
  if (theirs[0] != 'G' || theirs[1] != 'B' || theirs[2] != 'L' || theirs[3] != 'K') {
    *error = "the other side is not a link cable";
    return false;
  }
  const unsigned version = theirs[4] | theirs[5] << 8;
  if (version != LinkProtocolVersion) {
    *error = "the other side speaks version " + std::to_string(version) + ", this one " +
             std::to_string(LinkProtocolVersion);
    return false;
  }
  // Kept only once every check has passed, so after a failed greeting on a new link Poll still
  // returns at once.
  socket_ = socket;
  return true;
}

void RemoteLink::Attach(Machine& machine) {
  machine_ = &machine;
  // The port now holds a raw pointer to this object, which must stay in place until lose unplugs
  // it.
  machine.Link = SerialLink{edge, this};
}

// Counted on from game to game, as the other side's is: a game started
// anew on one side does not put its clock back behind the other's.
std::uint64_t RemoteLink::now() const {
  // The cast makes the product 64 bits wide, so a long session's count does not wrap.
  return machine_->Devices.Cycle +
         machine_->Line.PlayStartLineEvents * static_cast<std::uint64_t>(ConsoleLineCycles);
}

bool RemoteLink::send(std::uint8_t kind, std::uint8_t data) {
  std::array<std::uint8_t, LinkMessageBytes> bytes{};
  bytes[0] = kind;
  const std::uint64_t cycle = now();
  // Low byte first: cycle 17556 (0x4494) goes out as 0x94, 0x44, then six zeros.
  for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<std::uint8_t>(cycle >> (8 * i));
  bytes[9] = data;
  if (socket_->Send(bytes)) return true;
  lose("the connection was lost");
  return false;
}

int RemoteLink::receive(Message* message, int wait_ms) {
  std::array<std::uint8_t, LinkMessageBytes> bytes{};
  const int got = socket_->Receive(bytes, wait_ms);
  if (got < 0) {
    lose("the connection was lost");
    return -1;
  }
  if (got == 0) return 0;
  message->Kind = bytes[0];
  message->Cycle = 0;
  for (int i = 0; i < 8; ++i) message->Cycle |= static_cast<std::uint64_t>(bytes[1 + i]) << (8 * i);
  message->Data = bytes[9];
  // Any kind of message counts as word of the other's clock, and the value only rises.
  if (message->Cycle > peer_cycle_) peer_cycle_ = message->Cycle;
  return 1;
}

bool RemoteLink::take(const Message& message) {
  if (message.Kind == KindTime) return true;
  // One slot is enough, because a sender waits for its reply before beginning again. A reply that
  // reaches this point answers nothing and ends the link.
  if (message.Kind == KindByte && !pending_) {
    pending_ = true;
    pending_cycle_ = message.Cycle;
    pending_byte_ = message.Data;
    return true;
  }
  lose(message.Kind == KindByte ? "the other side began a transfer before the last was answered"
                                : "the other side sent a message of no known kind");
  return false;
}

void RemoteLink::answer_due(bool whenever) {
  if (!pending_ || (!whenever && pending_cycle_ > now())) return;
  pending_ = false;
  SerialPort& port = machine_->Devices.Serial;
  if (!waits_for_partner(port)) {
    // An SB of 0x80 gives 0xFF and 0x7F gives 0x00.
    send(KindReply, (port.SB & 0x80) != 0 ? 0xFF : 0x00);
    return;
  }
  // SB has to go out before the loop below clocks the master's bits into the port.
  if (!send(KindReply, port.SB)) return;
  std::uint8_t requests = 0;
  // Bit 7 goes first: 0xA5 is clocked in as 1, 0, 1, 0, 0, 1, 0, 1.
  for (int bit = BitsPerByte - 1; bit >= 0; --bit) {
    std::uint8_t in = (pending_byte_ >> bit) & 1;
    requests |= port.PartnerClock(SerialLink{given_bit, &in});
  }
  if (requests != 0 && machine_->CPU.RAM != nullptr) machine_->CPU.RAM[RegIF] |= requests;
}

// The members are cleared before Lost is called, so a second call reports nothing. With reply_ at
// 0xFF, the remaining bits of a broken transfer read as 1.
void RemoteLink::lose(const std::string& why) {
  const bool was = socket_ != nullptr;
  if (socket_ != nullptr) socket_->Close();
  socket_ = nullptr;
  pending_ = false;
  reply_ = 0xFF;
  if (machine_ != nullptr) machine_->Link = SerialLink{};
  if (was && Lost != nullptr) Lost(why);
}

void RemoteLink::Poll() {
  if (socket_ == nullptr) return;
  Message message{};
  int got = 0;
  while ((got = receive(&message, 0)) > 0) {
    if (!take(message)) return;
  }
  if (got < 0) return;
  answer_due(false);
  // Answering sends, and a failed send drops the socket.
  if (socket_ == nullptr) return;
  if (now() >= reported_ + LinkReportCycles) {
    reported_ = now();
    if (!send(KindTime, 0)) return;
  }
  // Too far ahead: this side waits for the other's word.
  if (now() > peer_cycle_ + MaxLinkLagCycles) {
    // The time is sent before waiting; otherwise both sides could sit waiting on stale clocks.
    // With the other last heard at 10000, the wait starts once this clock passes 45112.
    reported_ = now();
    if (!send(KindTime, 0)) return;
    while (socket_ != nullptr && now() > peer_cycle_ + MaxLinkLagCycles) {
      got = receive(&message, LinkSilenceMs);
      if (got == 0)
        lose("no word from the other side for " + std::to_string(LinkSilenceMs / 1000) + " s");
      if (got <= 0 || !take(message)) return;
      // The other side may itself be stopped until this answer comes. A transfer still in the
      // future is left for a later Poll, as its time has already raised peer_cycle_ enough to end
      // the loop.
      answer_due(false);
    }
  }
}

std::uint8_t RemoteLink::Edge(std::uint8_t /*bit_out*/) {
  const SerialPort& port = machine_->Devices.Serial;
  if (port.BitsLeft == BitsPerByte) {
    // The first edge: the bytes are traded whole, this side waiting for
    // the other's, and answering a transfer of the other's meanwhile.
    reply_ = 0xFF;
    if (socket_ == nullptr || !send(KindByte, port.SB)) return 1;
    Message message{};
    for (;;) {
      const int got = receive(&message, LinkSilenceMs);
      if (got == 0)
        lose("no word from the other side for " + std::to_string(LinkSilenceMs / 1000) + " s");
      if (got <= 0) break;
      if (message.Kind == KindReply) {
        reply_ = message.Data;
        break;
      }
      // Both sides began a transfer: neither clock can move on until it is
      // answered, whatever its time.
      if (!take(message)) break;
      // Waiting for the due time here would deadlock, as this clock stands still inside Edge. With
      // its own internal clock selected, this port is not shifted and only its bit 7 is sent,
      // repeated.
      answer_due(true);
      if (socket_ == nullptr) break;
    }
  }
  // BitsLeft runs from 8 down to 1, picking bit 7 down to bit 0.
  return (reply_ >> (port.BitsLeft - 1)) & 1;
}

}  // namespace gb

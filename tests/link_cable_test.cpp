// The link cable: the cable's ends on two machines' serial ports, two
// consoles in one gbrun run trading bytes both ways, and two gbrun
// processes doing the same over the loopback address.
#include "machine/link_cable.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "cpu/hardware.h"
#include "cpu/z80.h"
#include "machine/machine.h"
#include "machine/remote_link.h"
#include "platform/link_socket.h"
#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::Cartridge;
using testing::ReadBytes;
using testing::RunGbrun;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// ---- The cable's ends -------------------------------------------------------

// A machine as the cable sees it: running under the console's rules, with
// an image for its IF.
struct Console {
  Machine M;
  std::array<std::uint8_t, AddressSpaceBytes> Image{};
  explicit Console(std::uint8_t rules = RulesConsole) {
    M.CPU.RAM = Image.data();
    M.CPU.CPURunning = 1;
    M.CPU.CPURules = rules;
  }
  void Arm(std::uint8_t sb, std::uint8_t sc) {
    M.Devices.Serial.Write(RegSB, sb);
    M.Devices.Serial.Write(RegSC, sc);
  }
  // The master's eight edges; the IF bits its port asked for.
  std::uint8_t Transfer() {
    std::uint8_t requests = 0;
    for (int edge = 0; edge < 8; ++edge) requests |= M.Devices.Serial.Clock(M.Link);
    return requests;
  }
};

TEST(LinkCable, MasterAndSlaveTradeTheirBytes) {
  Console master;
  Console slave;
  JoinLinkPorts(master.M, slave.M);
  master.Arm(0x3C, 0x81);
  slave.Arm(0xA5, 0x80);
  EXPECT_EQ(master.Transfer(), IntSerial);
  EXPECT_EQ(master.M.Devices.Serial.SB, 0xA5);
  EXPECT_EQ(slave.M.Devices.Serial.SB, 0x3C);
  // Both transfers are over; the slave's request is in the slave's IF and
  // not in the master's.
  EXPECT_EQ(master.M.Devices.Serial.SC & SCStart, 0);
  EXPECT_EQ(slave.M.Devices.Serial.SC & SCStart, 0);
  EXPECT_EQ(slave.Image[RegIF], IntSerial);
  EXPECT_EQ(master.Image[RegIF], 0);

  // The other way round on the same cable.
  master.Arm(0x0F, 0x80);
  slave.Arm(0xF0, 0x81);
  EXPECT_EQ(slave.Transfer(), IntSerial);
  EXPECT_EQ(master.M.Devices.Serial.SB, 0xF0);
  EXPECT_EQ(slave.M.Devices.Serial.SB, 0x0F);
  EXPECT_EQ(master.Image[RegIF], IntSerial);
}

TEST(LinkCable, AnOtherSideThatDoesNotShiftOnlyDrivesTheLine) {
  struct Case {
    const char* Name;
    std::uint8_t OtherRules;
    std::uint8_t OtherRunning;
    std::uint8_t OtherSC;   // what the other side's game wrote
    std::uint8_t Received;  // the master's SB after its transfer
  };
  const std::array<Case, 4> cases{{
      // Bit 7 of its SB, the same at every edge.
      {"idle", RulesConsole, 1, 0x00, 0xFF},
      {"a master itself", RulesConsole, 1, 0x81, 0xFF},
      // Nothing attached: every bit 1.
      {"under this core's rules", RulesOwn, 1, 0x80, 0xFF},
      {"with no game running", RulesConsole, 0, 0x80, 0xFF},
  }};
  for (const Case& c : cases) {
    Console master;
    Console other(c.OtherRules);
    other.M.CPU.CPURunning = c.OtherRunning;
    JoinLinkPorts(master.M, other.M);
    master.Arm(0x00, 0x81);
    other.Arm(0x96, c.OtherSC);
    master.Transfer();
    EXPECT_EQ(master.M.Devices.Serial.SB, c.Received) << c.Name;
    EXPECT_EQ(other.M.Devices.Serial.SB, 0x96) << c.Name;
    EXPECT_EQ(other.Image[RegIF], 0) << c.Name;
  }
  // A low bit 7 is seen as such.
  Console master;
  Console idle;
  JoinLinkPorts(master.M, idle.M);
  master.Arm(0x00, 0x81);
  idle.Arm(0x7F, 0x00);
  master.Transfer();
  EXPECT_EQ(master.M.Devices.Serial.SB, 0x00);

  ParkLinkPorts(master.M, idle.M);
  master.Arm(0x00, 0x81);
  master.Transfer();
  EXPECT_EQ(master.M.Devices.Serial.SB, 0xFF);
}

// ---- Two consoles in one run ------------------------------------------------

// Each of the pair trades eight bytes as one side and eight as the other:
// first (phase 1) the console of ROLE 0 is the master and ROLE 1's the
// slave, then (phase 2) the other way round. Each waits for its serial
// interrupt in HALT, so every byte also shows that side's request came. In
// its battery RAM: A000-A007 the bytes received in phase 1, A008-A00F those
// of phase 2, A010 the serial interrupts served, A011 'D' when done. A
// master lets the slave re-arm (some 25 lines) before each byte.
constexpr const char* PairBody = R"(
count equ $FF80
start:
  di
  xor a
  ldh (count), a
  ld a, $08            ; the serial interrupt only
  ldh ($FF), a
  ld a, 'R'
  ld ($A011), a
  ei
  ld hl, send1
  ld de, $A000
  ld b, 8
.phase1:
  ld a, (hl+)
if ROLE
  call slave_byte
else
  call master_byte
endif
  ld (de), a
  inc de
  dec b
  jr nz, .phase1
  ld hl, send2
  ld b, 8
.phase2:
  ld a, (hl+)
if ROLE
  call master_byte
else
  call slave_byte
endif
  ld (de), a
  inc de
  dec b
  jr nz, .phase2
  ldh a, (count)
  ld ($A010), a
  ld a, 'D'
  ld ($A011), a
done:
  halt
  jr done

; A byte out as the master, after the pause; the byte in comes back in a.
master_byte:
  push de
  ld c, a
  ld de, 400
.pause:
  dec de
  ld a, d
  or e
  jr nz, .pause
  ld a, c
  ldh ($01), a
  ld a, $81
  jr transfer
slave_byte:
  push de
  ldh ($01), a
  ld a, $80
transfer:
  ld c, a
  ldh a, (count)
  ld d, a
  ld a, c
  ldh ($02), a
.wait:
  halt
  ldh a, (count)
  cp d
  jr z, .wait
  ldh a, ($01)
  pop de
  ret

serial:
  push af
  ldh a, (count)
  inc a
  ldh (count), a
  pop af
  reti

if ROLE
send1: db $12, $34, $56, $78, $9A, $BC, $DE, $F0
send2: db $C0, $DE, $BA, $BE, $FE, $ED, $01, $02
else
send1: db $00, $FF, $55, $AA, $01, $80, $3C, $C3
send2: db $A5, $5A, $0F, $F0, $81, $7E, $11, $EE
endif

  org $58
  jp serial
)";

Bytes pair_cartridge(int role) {
  return Cartridge(("ROLE equ " + std::to_string(role) + "\n" + PairBody).c_str(),
                   testing::BatteryCartType, 0, testing::OneRAMBank);
}

// What one side's battery RAM must hold: the other's bytes of each phase.
Bytes expected_report(int role) {
  const std::array<Bytes, 2> sent1 = {Bytes{0x00, 0xFF, 0x55, 0xAA, 0x01, 0x80, 0x3C, 0xC3},
                                      Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}};
  const std::array<Bytes, 2> sent2 = {Bytes{0xA5, 0x5A, 0x0F, 0xF0, 0x81, 0x7E, 0x11, 0xEE},
                                      Bytes{0xC0, 0xDE, 0xBA, 0xBE, 0xFE, 0xED, 0x01, 0x02}};
  Bytes report = sent1[1 - role];
  report.insert(report.end(), sent2[1 - role].begin(), sent2[1 - role].end());
  report.push_back(16);
  report.push_back('D');
  return report;
}

Bytes report_of(const std::string& battery) {
  Bytes ram = ReadBytes(battery);
  if (ram.size() < 18) return ram;
  return Bytes(ram.begin(), ram.begin() + 18);
}

class LinkRun : public ::testing::Test {
 protected:
  LinkRun() {
    WriteBytes(dir_ / "A.GB", pair_cartridge(0));
    WriteBytes(dir_ / "B.GB", pair_cartridge(1));
    WriteText(dir_ / "prefs", "CPU=1\n");
  }
  TempDir dir_;
};

TEST_F(LinkRun, ThePairTradesBothWaysWhicheverIsTheSecond) {
  for (const auto& [first, second] : {std::pair{"A", "B"}, std::pair{"B", "A"}}) {
    SCOPED_TRACE(std::string(first) + " with --link " + second);
    std::filesystem::remove(dir_ / "A.SAV");
    std::filesystem::remove(dir_ / "B.SAV");
    const testing::RunResult run = RunGbrun(
        dir_, {"--frames", "40", "--link", std::string(second) + ".GB", std::string(first) + ".GB"},
        60);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(report_of(dir_ / "A.SAV"), expected_report(0));
    EXPECT_EQ(report_of(dir_ / "B.SAV"), expected_report(1));
  }
}

TEST_F(LinkRun, TheSameRunGivesTheSameBytes) {
  std::array<std::string, 2> events;
  std::array<Bytes, 2> shots;
  for (int time = 0; time < 2; ++time) {
    const std::string name = "run" + std::to_string(time);
    const testing::RunResult run =
        RunGbrun(dir_,
                 {"--frames", "40", "--events", name + ".events", "--link", "B.GB",
                  "--link-screenshot", name + ".png", "A.GB"},
                 60);
    ASSERT_EQ(run.Status, 0) << run.Err;
    events[time] = testing::ReadText(dir_ / (name + ".events"));
    shots[time] = ReadBytes(dir_ / (name + ".png"));
  }
  EXPECT_FALSE(events[0].empty());
  EXPECT_EQ(events[0], events[1]);
  EXPECT_EQ(testing::ReadPng(dir_ / "run0.png").Width, 160);
  EXPECT_EQ(shots[0], shots[1]);
}

// The second console's joypad script and its picture: the joypad fixture
// shows the A and B buttons in the shade of the whole picture.
TEST_F(LinkRun, TheSecondConsoleHasItsOwnJoypad) {
  WriteBytes(dir_ / "PAD.GB", Cartridge(testing::JoypadBody));
  WriteText(dir_ / "pad.txt", "0 a\n");
  ASSERT_EQ(RunGbrun(dir_,
                     {"--frames", "10", "--link", "PAD.GB", "--link-input", "pad.txt",
                      "--link-screenshot", "held.png", "--screenshot", "first.png", "PAD.GB"},
                     60)
                .Status,
            0);
  const testing::RgbImage held = testing::ReadPng(dir_ / "held.png");
  const testing::RgbImage first = testing::ReadPng(dir_ / "first.png");
  ASSERT_EQ(held.Width, 160);
  ASSERT_EQ(first.Width, 160);
  // A held on the second alone: its shade differs from the first's.
  EXPECT_NE(held.At(80, 72), first.At(80, 72));
}

TEST_F(LinkRun, BadLinkOptionsEndTheRun) {
  WriteText(dir_ / "bad.txt", "x\n");
  struct Case {
    std::vector<std::string> Args;
    const char* Prefs;
    std::string Said;
  };
  const std::array<Case, 6> cases{{
      {{"--link-input", "bad.txt", "A.GB"}, "CPU=1\n", "--link-input needs --link OTHER"},
      {{"--printer", "--link", "B.GB", "A.GB"},
       "CPU=1\n",
       "--link cannot plug in the second console: the printer is on the link port"},
      {{"--link", "B.GB", "A.GB"}, "", "--link needs the console's rules (CPU=1 in prefs)"},
      {{"--link", "NONE.GB", "A.GB"}, "CPU=1\n", "cannot read NONE.GB"},
      {{"--link", "B.GB", "--link-input", "bad.txt", "A.GB"}, "CPU=1\n", "bad.txt: line 1"},
      {{"--link", "B.GB", "--link-screenshot", "B.SAV", "A.GB"},
       "CPU=1\n",
       "--link-screenshot B.SAV is the --link cartridge's battery file"},
  }};
  for (const Case& c : cases) {
    WriteText(dir_ / "prefs", c.Prefs);
    std::vector<std::string> args = {"--frames", "2"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const testing::RunResult run = RunGbrun(dir_, args, 60);
    EXPECT_EQ(run.Status, 2) << c.Said;
    EXPECT_NE(run.Err.find(c.Said), std::string::npos) << run.Err;
  }
}

// ---- Two programs over TCP --------------------------------------------------

// A port nobody listens on now, on the loopback address.
std::uint16_t free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(probe, reinterpret_cast<const sockaddr*>(&address), size), 0);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);
  return ntohs(address.sin_port);
}

// A peer that greets as `greeting` says (gone at once when it is short)
// and then sends `after`.
class FakePeer {
 public:
  FakePeer(const Bytes& greeting, const Bytes& after) : port_(free_port()) {
    peer_ = std::thread([this, greeting, after] {
      LinkSocket socket;
      std::string error;
      if (!socket.Connect("127.0.0.1", port_, 10000, &error)) return;
      socket.Send(greeting);
      if (greeting.size() < LinkGreetingBytes) return;  // cut short: gone
      std::array<std::uint8_t, LinkGreetingBytes> theirs{};
      socket.Receive(theirs, 10000);
      socket.Send(after);
      // Until the other side has read it all and closed.
      std::array<std::uint8_t, 1> rest{};
      socket.Receive(rest, 10000);
    });
  }
  ~FakePeer() { peer_.join(); }
  std::uint16_t Port() const { return port_; }

 private:
  std::uint16_t port_;
  std::thread peer_;
};

const Bytes GoodGreeting = {'G', 'B', 'L', 'K', 1, 0, 0, 0};

TEST(RemoteLink, AGreetingOfAnotherKindIsRefused) {
  struct Case {
    Bytes Greeting;
    std::string Said;
  };
  const std::array<Case, 3> cases{{
      {{'G', 'B', 'L', 'X', 1, 0, 0, 0}, "the other side is not a link cable"},
      {{'G', 'B', 'L', 'K', 2, 0, 0, 0}, "the other side speaks version 2, this one 1"},
      {{'G', 'B'}, "the other side left before its greeting"},
  }};
  for (const Case& c : cases) {
    FakePeer peer(c.Greeting, {});
    LinkSocket socket;
    std::string error;
    ASSERT_TRUE(socket.Listen(peer.Port(), 10000, &error)) << error;
    RemoteLink link;
    EXPECT_FALSE(link.Greet(&socket, &error));
    EXPECT_EQ(error, c.Said);
    socket.Close();
  }
}

std::string lost_why;
void note_lost(const std::string& why) {
  lost_why = why;
}

TEST(RemoteLink, AMessageOfNoKnownKindEndsTheLinkOnce) {
  const Bytes unknown = {'X', 0, 0, 0, 0, 0, 0, 0, 0, 0x55};
  FakePeer peer(GoodGreeting, unknown);
  LinkSocket socket;
  std::string error;
  ASSERT_TRUE(socket.Listen(peer.Port(), 10000, &error)) << error;
  RemoteLink link;
  ASSERT_TRUE(link.Greet(&socket, &error)) << error;
  Console console;
  link.Attach(console.M);
  lost_why.clear();
  link.Lost = note_lost;
  for (int line = 0; line < 1000 && link.Connected(); ++line) {
    link.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(lost_why, "the other side sent a message of no known kind");
  EXPECT_FALSE(link.Connected());
  // Nothing attached from then on: a transfer reads FF.
  lost_why.clear();
  console.Arm(0x00, 0x81);
  console.Transfer();
  EXPECT_EQ(console.M.Devices.Serial.SB, 0xFF);
  EXPECT_EQ(lost_why, "");
}

// Two gbrun processes, one listening and one connecting over the loopback
// address, both under CPU=1; `frames` for each.
struct Pair {
  testing::RunResult Listener, Connector;
};
Pair run_pair(const TempDir& dir, const std::string& listener, int listener_frames,
              const std::string& connector, int connector_frames) {
  testing::CopyArtwork(dir);
  const std::string port = std::to_string(free_port());
  const auto gbrun = [&](const std::string& name, int frames, const std::string& link) {
    return "timeout -s KILL 60 " + testing::Quote(testing::GbrunPath()) + " --frames " +
           std::to_string(frames) + " " + link + " " + name + ".GB >" + name + ".out 2>" + name +
           ".err; echo $? >" + name + ".status";
  };
  const std::string command =
      "cd " + testing::Quote(dir.Path().string()) + " && { " +
      gbrun(listener, listener_frames, "--link-listen " + port) + "; } & cd " +
      testing::Quote(dir.Path().string()) + " && { " +
      gbrun(connector, connector_frames, "--link-connect 127.0.0.1:" + port) + "; }; wait";
  std::system(command.c_str());
  const auto result = [&](const std::string& name) {
    testing::RunResult r;
    r.Status = std::stoi("0" + testing::ReadText(dir / (name + ".status")));
    r.Out = testing::ReadText(dir / (name + ".out"));
    r.Err = testing::ReadText(dir / (name + ".err"));
    return r;
  };
  return {result(listener), result(connector)};
}

TEST_F(LinkRun, ThePairTradesBetweenTwoProgramsEitherWayRound) {
  for (const auto& [listener, connector] : {std::pair{"A", "B"}, std::pair{"B", "A"}}) {
    SCOPED_TRACE(std::string(listener) + " listens");
    std::filesystem::remove(dir_ / "A.SAV");
    std::filesystem::remove(dir_ / "B.SAV");
    const Pair run = run_pair(dir_, listener, 40, connector, 40);
    ASSERT_EQ(run.Listener.Status, 0) << run.Listener.Err;
    ASSERT_EQ(run.Connector.Status, 0) << run.Connector.Err;
    EXPECT_EQ(report_of(dir_ / "A.SAV"), expected_report(0));
    EXPECT_EQ(report_of(dir_ / "B.SAV"), expected_report(1));
  }
}

TEST_F(LinkRun, ALostConnectionIsSaidAndThePlayGoesOn) {
  const Pair run = run_pair(dir_, "A", 20, "B", 80);
  ASSERT_EQ(run.Listener.Status, 0) << run.Listener.Err;
  EXPECT_EQ(run.Connector.Status, 0) << run.Connector.Err;
  EXPECT_NE(run.Connector.Err.find(
                "gbrun: link cable: the connection was lost; playing on with nothing attached"),
            std::string::npos)
      << run.Connector.Err;
  // Its trades were over before; its RAM is written at its own end.
  EXPECT_EQ(report_of(dir_ / "B.SAV"), expected_report(1));
}

TEST_F(LinkRun, ALinkThatCannotBeMadeEndsTheRun) {
  const std::string port = std::to_string(free_port());
  struct Case {
    std::vector<std::string> Args;
    const char* Prefs;
    std::string Said;
  };
  const std::array<Case, 6> cases{{
      {{"--link-listen", "0"}, "CPU=1\n", "--link-listen needs a port from 1 to 65535, not '0'"},
      {{"--printer", "--link-listen", port},
       "CPU=1\n",
       "The link cable cannot be plugged in: the printer is on the link port"},
      {{"--link-connect", "localhost"},
       "CPU=1\n",
       "--link-connect needs HOST:PORT with a port from 1 to 65535, not 'localhost'"},
      {{"--link-listen", "5000", "--link-connect", "127.0.0.1:5000"},
       "CPU=1\n",
       "--link-listen and --link-connect cannot both be given"},
      {{"--link-listen", port}, "", "The link cable needs the console's rules (CPU=1 in prefs)"},
      {{"--link", "B.GB", "--link-connect", "127.0.0.1:" + port},
       "CPU=1\n",
       "--link and --link-connect cannot both be given"},
  }};
  for (const Case& c : cases) {
    WriteText(dir_ / "prefs", c.Prefs);
    std::vector<std::string> args = {"--frames", "2"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    args.push_back("A.GB");
    const testing::RunResult run = RunGbrun(dir_, args, 60);
    EXPECT_EQ(run.Status, 2) << c.Said;
    EXPECT_NE((run.Err + run.Out).find(c.Said), std::string::npos) << run.Err << run.Out;
  }
}

}  // namespace
}  // namespace gb

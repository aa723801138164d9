// The printer's packet reader and its image (machine/printer.h).
#include "machine/printer.h"

#include <vector>

namespace gb {

namespace {

constexpr std::uint8_t Magic1 = 0x88;
constexpr std::uint8_t Magic2 = 0x33;
constexpr std::uint8_t RepeatControl = 0x80;  // and above: a run of one byte
// Added to a control byte's low seven bits: 80 means 2 copies, FF means 129.
constexpr int ShortestRun = 2;
constexpr int PrintArgumentBytes = 4;

using Phase = Printer::Phase;

// A bit or byte at `cycle`: after a silence (or from a game started since,
// whose cycles count afresh) the reader starts over.
void listen_at(Printer& p, std::uint64_t cycle) {
  // The test for an earlier cycle comes first, so the unsigned subtraction cannot wrap. Only the
  // reader's place and its bits are dropped; the image, its flags and the printing count outlive
  // the silence.
  if (p.Heard && (cycle < p.LastCycle || cycle - p.LastCycle > PrinterByteTimeoutCycles)) {
    p.At = Phase::Magic1;
    p.BitsIn = 0;
    p.Incoming = 0;
    p.Reply = 0;
  }
  p.Heard = true;
  p.LastCycle = cycle;
}

void stage(Printer& p, std::uint8_t byte) {
  // Bytes past the end of the buffer are dropped and Staged stops at its size, which keeps the
  // index in range.
  if (p.Staged < PrinterImageBytes) p.Image[p.Staged++] = byte;
}

void take_data(Printer& p, std::uint8_t byte) {
  if (p.Command == PrinterPrint) {
    // DataLeft is lowered only after this call, so the first data byte has index 0. Bytes past the
    // fourth are passed over here, and finish refuses the packet for its length.
    const int index = p.Length - p.DataLeft;
    if (index < PrintArgumentBytes) p.Arguments[static_cast<std::size_t>(index)] = byte;
    return;
  }
  if (p.Command != PrinterData) return;
  // A byte is a control byte only when no run or literals are pending, so those are tested first.
  // The bytes 02 A B C stage A, B and C; 83 A stages A five times.
  if (p.Compressed == 0) {
    stage(p, byte);
  } else if (p.RepeatCount != 0) {
    for (int i = 0; i < p.RepeatCount; ++i) stage(p, byte);
    p.RepeatCount = 0;
  } else if (p.LiteralsLeft != 0) {
    stage(p, byte);
    --p.LiteralsLeft;
  } else if (byte < RepeatControl) {
    p.LiteralsLeft = static_cast<std::uint8_t>(byte + 1);
  } else {
    p.RepeatCount = static_cast<std::uint8_t>(byte - RepeatControl + ShortestRun);
  }
}

void print(Printer& p) {
  PrintJob job;
  job.Copies = p.Arguments[0];
  job.MarginBefore = p.Arguments[1] >> 4;
  job.MarginAfter = p.Arguments[1] & 0x0F;
  job.Palette = p.Arguments[2];
  job.Exposure = p.Arguments[3] & 0x7F;
  // Set even for a bare paper feed, and after finish has settled this packet's reply, so the first
  // reply to say "printing" is the next packet's.
  p.PrintingLeft = PrintingReplies;
  // No copies: the paper is only fed, and the image waits for a print.
  if (job.Copies == 0) return;
  // Rounded up to whole rows of tiles: 330 bytes give (330 + 319) / 320 = 2 rows of tiles, 16 rows
  // of pixels, with the absent bytes read as zero.
  const int tile_rows = (p.Filled + PrintTileRowBytes - 1) / PrintTileRowBytes;
  job.Rows = tile_rows * 8;
  std::vector<std::uint8_t> shades(static_cast<std::size_t>(job.Rows) * PrintWidth);
  PrintShades(std::span(p.Image).first(p.Filled), job.Rows, job.Palette, shades);
  // The span looks into the local vector, so the shades last only as long as the Output call; a
  // receiver that needs them later must copy them.
  job.Shades = shades;
  p.Printed = true;
  p.Ended = false;
  if (p.Output != nullptr) p.Output(p.OutputContext, job);
}

// The checksum has come: the reply is settled and the command carried out.
void finish(Printer& p, bool good) {
  // A bad checksum leaves PacketBad as the last good packet set it, and Filled unmoved, so the
  // bytes staged by the failed packet never count as image.
  p.ChecksumBad = !good;
  if (good) {
    const bool known = p.Command == PrinterInitialise || p.Command == PrinterPrint ||
                       p.Command == PrinterData || p.Command == PrinterStatus;
    p.PacketBad = !known || (p.Command == PrinterPrint && p.Length != PrintArgumentBytes);
  }
  // The order matters: the status is taken before the countdown and before the command acts. After
  // a print sets PrintingLeft to 3, the next three packets read 3, 2 and 1 and say "printing"; the
  // fourth reads 0.
  p.StatusReply = p.StatusByte();
  if (p.PrintingLeft != 0) --p.PrintingLeft;
  if (!good || p.PacketBad) return;
  switch (p.Command) {
    case PrinterInitialise:
      p.Filled = 0;
      p.Staged = 0;
      p.Ended = false;
      p.Printed = false;
      return;
    case PrinterData:
      if (p.Length == 0) {
        p.Ended = true;
        return;
      }
      // Only here do the packet's staged bytes join the image. New data also clears Ended, so
      // another empty data packet is needed before a print.
      p.Filled = p.Staged;
      p.Printed = false;
      p.Ended = false;
      return;
    case PrinterPrint:
      // Printed blocks a second print of the same image until data or an initialise clears it.
      if (p.Ended && !p.Printed && p.Filled != 0) print(p);
      return;
    default:
      return;
  }
}

// A whole byte; the byte to shift out during the next.
std::uint8_t take(Printer& p, std::uint8_t byte) {
  // The value returned goes out during the next byte: the alive byte is returned at the checksum's
  // end, and the status at the end of the byte that carried the alive byte out.
  switch (p.At) {
    case Phase::Magic1:
      if (byte == Magic1) p.At = Phase::Magic2;
      return 0;
    case Phase::Magic2:
      // A second 88 may itself be the start of a packet, so 88 88 33 is still recognised.
      p.At = byte == Magic2 ? Phase::Command : byte == Magic1 ? Phase::Magic2 : Phase::Magic1;
      return 0;
    case Phase::Command:
      p.Command = byte;
      p.Sum = byte;
      p.At = Phase::Compression;
      return 0;
    case Phase::Compression:
      p.Compressed = byte;
      p.Sum = static_cast<std::uint16_t>(p.Sum + byte);
      p.At = Phase::LengthLow;
      return 0;
    case Phase::LengthLow:
      p.Length = byte;
      p.Sum = static_cast<std::uint16_t>(p.Sum + byte);
      p.At = Phase::LengthHigh;
      return 0;
    case Phase::LengthHigh:
      p.Length = static_cast<std::uint16_t>(p.Length | byte << 8);
      p.Sum = static_cast<std::uint16_t>(p.Sum + byte);
      // The decoder's counts are cleared with each header, so a run or literals cut off by a
      // packet's end do not carry into the next.
      p.DataLeft = p.Length;
      p.LiteralsLeft = 0;
      p.RepeatCount = 0;
      // Data after a print starts the next image.
      p.Staged = p.Printed ? 0 : p.Filled;
      // An empty packet must skip Data, where lowering DataLeft from 0 would wrap to 65535.
      p.At = p.Length != 0 ? Phase::Data : Phase::ChecksumLow;
      return 0;
    case Phase::Data:
      p.Sum = static_cast<std::uint16_t>(p.Sum + byte);
      take_data(p, byte);
      if (--p.DataLeft == 0) p.At = Phase::ChecksumLow;
      return 0;
    case Phase::ChecksumLow:
      p.ChecksumLow = byte;
      p.At = Phase::ChecksumHigh;
      return 0;
    case Phase::ChecksumHigh:
      // The checksum bytes are not in Sum. A status packet 0F 00 00 00 sums to 000F and so ends
      // with 0F 00.
      finish(p, (p.ChecksumLow | byte << 8) == p.Sum);
      p.At = Phase::Alive;
      return PrinterAlive;
    case Phase::Alive:
      p.At = Phase::Status;
      return p.StatusReply;
    case Phase::Status:
      p.At = Phase::Magic1;
      return 0;
  }
  return 0;
}

void put16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t get16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] | in[1] << 8);
}

}  // namespace

void Printer::Reset() {
  *this = Printer{.Output = Output, .OutputContext = OutputContext};
}

std::uint8_t Printer::Exchange(std::uint8_t bit_out, std::uint64_t cycle) {
  listen_at(*this, cycle);
  // Read before BitsIn moves and before take replaces Reply. With BitsIn 0 this is bit 7, so a
  // reply of 81 goes out as 1, six zeros, 1.
  const auto bit_in = static_cast<std::uint8_t>(Reply >> (7 - BitsIn) & 1);
  Incoming = static_cast<std::uint8_t>(Incoming << 1 | (bit_out & 1));
  if (++BitsIn == 8) {
    BitsIn = 0;
    Reply = take(*this, Incoming);
  }
  return bit_in;
}

std::uint8_t Printer::Receive(std::uint8_t byte, std::uint64_t cycle) {
  listen_at(*this, cycle);
  // A byte left half-way by Exchange is abandoned. Its bits in Incoming do no harm, as eight new
  // ones push them out.
  BitsIn = 0;
  Reply = take(*this, byte);
  return Reply;
}

std::uint8_t Printer::StatusByte() const {
  std::uint8_t status = 0;
  if (ChecksumBad) status |= PrinterChecksumError;
  if (PrintingLeft != 0) status |= PrinterPrinting;
  // Set by a finished print as well as by a buffer filled to its last byte.
  if (Printed || Filled >= PrinterImageBytes) status |= PrinterImageFull;
  if (Filled != 0 && !Printed) status |= PrinterUnprocessed;
  if (PacketBad) status |= PrinterPacketError;
  return status;
}

void PrintShades(std::span<const std::uint8_t> tiles, int rows, std::uint8_t palette,
                 std::span<std::uint8_t> out) {
  const auto byte_at = [&](std::size_t index) -> std::uint8_t {
    return index < tiles.size() ? tiles[index] : 0;
  };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < PrintWidth; ++x) {
      const int tile_index = y / 8 * PrintTilesPerRow + x / 8;
      const auto tile = static_cast<std::size_t>(tile_index);
      // The pixel x 10, y 9 lies in tile 1 * 20 + 1 = 21, whose second row starts at byte 21 * 16
      // + 2 = 338; its bit is 7 - 2 = 5.
      const std::size_t row = tile * PrintTileBytes + static_cast<std::size_t>(y % 8) * 2;
      const int bit = 7 - x % 8;
      // The first byte of the pair gives the colour's low bit, the second its high bit. Through
      // palette E4 each colour n becomes shade n.
      const int colour = (byte_at(row) >> bit & 1) | (byte_at(row + 1) >> bit & 1) << 1;
      out[static_cast<std::size_t>(y) * PrintWidth + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(palette >> (2 * colour) & 3);
    }
  }
}

// Layout: Incoming, BitsIn, Reply, LastCycle (8 bytes), Heard, At, Command,
// Compressed, Length, DataLeft, Sum (2 bytes each), ChecksumLow,
// StatusReply, Arguments (4), LiteralsLeft, RepeatCount, Filled, Staged
// (2 each), Ended, Printed, ChecksumBad, PacketBad, PrintingLeft, then the
// image; words little-endian.
void Printer::Save(std::span<std::uint8_t, PrinterStateBytes> out) const {
  // The fields before the image take 38 bytes, and Load reads them at fixed offsets, so a change
  // here must be made there and in PrinterStateBytes too.
  std::uint8_t* o = out.data();
  *o++ = Incoming;
  *o++ = BitsIn;
  *o++ = Reply;
  for (int i = 0; i < 8; ++i) *o++ = static_cast<std::uint8_t>(LastCycle >> (8 * i));
  *o++ = Heard ? 1 : 0;
  *o++ = static_cast<std::uint8_t>(At);
  *o++ = Command;
  *o++ = Compressed;
  for (const std::uint16_t word : {Length, DataLeft, Sum}) {
    put16(o, word);
    o += 2;
  }
  *o++ = ChecksumLow;
  *o++ = StatusReply;
  for (const std::uint8_t argument : Arguments) *o++ = argument;
  *o++ = LiteralsLeft;
  *o++ = RepeatCount;
  put16(o, Filled);
  put16(o + 2, Staged);
  o += 4;
  for (const bool flag : {Ended, Printed, ChecksumBad, PacketBad}) *o++ = flag ? 1 : 0;
  *o++ = PrintingLeft;
  for (const std::uint8_t byte : Image) *o++ = byte;
}

bool Printer::Load(std::span<const std::uint8_t, PrinterStateBytes> in) {
  const std::uint8_t* i = in.data();
  // Filled in aside and copied over at the end, so a refusal leaves the printer as it was; the
  // callback is carried over from the present one.
  Printer p{.Output = Output, .OutputContext = OutputContext};
  p.Incoming = i[0];
  p.BitsIn = i[1];
  p.Reply = i[2];
  for (int b = 0; b < 8; ++b) p.LastCycle |= static_cast<std::uint64_t>(i[3 + b]) << (8 * b);
  const std::uint8_t heard = i[11];
  const std::uint8_t at = i[12];
  p.Command = i[13];
  p.Compressed = i[14];
  p.Length = get16(i + 15);
  p.DataLeft = get16(i + 17);
  p.Sum = get16(i + 19);
  p.ChecksumLow = i[21];
  p.StatusReply = i[22];
  for (std::size_t a = 0; a < p.Arguments.size(); ++a) p.Arguments[a] = i[23 + a];
  p.LiteralsLeft = i[27];
  p.RepeatCount = i[28];
  p.Filled = get16(i + 29);
  p.Staged = get16(i + 31);
  const std::uint8_t* flags = i + 33;
  p.PrintingLeft = i[37];
  for (int f = 0; f < 4; ++f) {
    if (flags[f] > 1) return false;
  }
  // These limits are what the code relies on: BitsIn above 7 would make Exchange's shift negative,
  // and Filled bounds the part of Image that print reads. The decoder's counts can reach 7F + 1 =
  // 128 literals and 7F + 2 = 129 repeats.
  if (heard > 1 || p.BitsIn > 7 || at > static_cast<std::uint8_t>(Phase::Status) ||
      p.DataLeft > p.Length || p.Filled > PrinterImageBytes || p.Staged > PrinterImageBytes ||
      p.LiteralsLeft > RepeatControl || p.RepeatCount > RepeatControl - 1 + ShortestRun ||
      p.PrintingLeft > PrintingReplies) {
    return false;
  }
  p.Heard = heard != 0;
  p.At = static_cast<Phase>(at);
  p.Ended = flags[0] != 0;
  p.Printed = flags[1] != 0;
  p.ChecksumBad = flags[2] != 0;
  p.PacketBad = flags[3] != 0;
  for (std::size_t b = 0; b < p.Image.size(); ++b) p.Image[b] = i[38 + b];
  *this = p;
  return true;
}

}  // namespace gb

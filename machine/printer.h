// The Game Boy Printer, as a partner on the link port.
//
// The game clocks the transfer; the printer takes each bit the game sends
// (bit 7 first), and at the eighth has a byte, which moves its packet reader
// on. What it shifts out meanwhile is its reply byte, prepared when the byte
// before ended: 00 throughout a packet except for the two bytes after the
// checksum, the alive indicator 81 and the status. A packet is
//   88 33 | command | compression | length (LSB, MSB) | data | checksum (LSB, MSB) | 00 00
// the checksum the 16-bit sum of every byte from the command to the last
// data byte. Commands: 01 initialise (the image buffer emptied), 04 data
// (tiles appended to the buffer; an empty one ends the image), 02 print
// (copies, margins, palette, exposure; a print before the image was ended
// is ignored), 0F status (nothing but the reply). A packet with a wrong
// checksum does nothing but set the checksum bit of its reply.
//
// The status a packet's reply carries is the printer's state when the packet
// arrived, its own checksum error included: the print a packet starts is
// seen by the packets after it, which say "printing" for the next
// PrintingReplies replies and "image data full" from then on, until new data
// or an initialise.
//
// A print hands the buffered image, 160 pixels a row, to Output as rows of
// shades 0 (white) to 3 (black) through the print's palette; the tiles lie in
// the buffer as the console keeps them (16 bytes a tile, two a row of 8
// pixels), 20 to a row of tiles.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "machine/serial_port.h"

namespace gb {

constexpr int PrinterImageBytes = 0x2000;  // the printer's own RAM: up to 160 x 204 pixels
constexpr int PrintWidth = 160;            // pixels a row
constexpr int PrintTilesPerRow = PrintWidth / 8;
constexpr int PrintTileBytes = 16;
constexpr int PrintTileRowBytes = PrintTilesPerRow * PrintTileBytes;  // 8 rows of pixels
constexpr int PrintingReplies = 3;

// Status bits of the reply.
constexpr std::uint8_t PrinterChecksumError = 0x01;
constexpr std::uint8_t PrinterPrinting = 0x02;
constexpr std::uint8_t PrinterImageFull = 0x04;
constexpr std::uint8_t PrinterUnprocessed = 0x08;
constexpr std::uint8_t PrinterPacketError = 0x10;

constexpr std::uint8_t PrinterAlive = 0x81;

// Commands.
constexpr std::uint8_t PrinterInitialise = 0x01;
constexpr std::uint8_t PrinterPrint = 0x02;
constexpr std::uint8_t PrinterData = 0x04;
constexpr std::uint8_t PrinterStatus = 0x0F;

// A bit more than this many machine cycles (100 ms) after the one before it
// starts the packet reader over, looking for the magic bytes, with the byte
// it begins: a game that gave up half-way through a packet (or a game after
// it) is not held to it. Bits of a byte are 128 cycles apart.
constexpr std::uint64_t PrinterByteTimeoutCycles = 104'858;

// What a print command asks for, and the image it prints.
struct PrintJob {
  int Copies = 1;             // 0: the paper is fed, nothing printed
  int MarginBefore = 0;       // feeds before the image, 0 to 15
  int MarginAfter = 0;        // and after it
  std::uint8_t Palette = 0;   // shade of colour n in bits 2n+1 and 2n
  std::uint8_t Exposure = 0;  // 0 to 127: -25% to +25% darkness
  int Rows = 0;               // rows of PrintWidth shades
  std::span<const std::uint8_t> Shades;
};

constexpr int PrinterStateBytes = 38 + PrinterImageBytes;  // Save's layout

struct Printer {
  // Where the reader is in a packet.
  enum class Phase : std::uint8_t {
    Magic1,
    Magic2,
    Command,
    Compression,
    LengthLow,
    LengthHigh,
    Data,
    ChecksumLow,
    ChecksumHigh,
    Alive,
    Status,
  };

  // The receiver.
  std::uint8_t Incoming = 0;    // bits of the byte under way, shifted in from the right
  std::uint8_t BitsIn = 0;      // 0 to 7, as many as have gone out of Reply
  std::uint8_t Reply = 0;       // the byte being shifted out
  std::uint64_t LastCycle = 0;  // of the last bit or byte heard
  bool Heard = false;           // one has been since the reset: LastCycle holds
  // The packet under way.
  Phase At = Phase::Magic1;
  std::uint8_t Command = 0;
  std::uint8_t Compressed = 0;
  std::uint16_t Length = 0;
  std::uint16_t DataLeft = 0;
  std::uint16_t Sum = 0;
  std::uint8_t ChecksumLow = 0;
  std::uint8_t StatusReply = 0;
  std::array<std::uint8_t, 4> Arguments{};  // the print command's
  // Run-length decoding of compressed data: a control byte n below 80
  // brings n + 1 bytes as they are, one of 80 or more brings one byte to
  // repeat n - 80 + 2 times.
  std::uint8_t LiteralsLeft = 0;
  std::uint8_t RepeatCount = 0;  // non-zero: the next byte is repeated this often
  // The image: Filled bytes are the packets' that passed their checksum,
  // Staged those of the packet under way.
  std::array<std::uint8_t, PrinterImageBytes> Image{};
  std::uint16_t Filled = 0;
  std::uint16_t Staged = 0;
  bool Ended = false;    // an empty data packet came after the data
  bool Printed = false;  // the buffer's image has been printed
  bool ChecksumBad = false;
  bool PacketBad = false;
  std::uint8_t PrintingLeft = 0;  // replies still to say "printing"

  // Where prints go; not state, kept by Reset. Null: prints are dropped.
  void (*Output)(void* context, const PrintJob& job) = nullptr;
  void* OutputContext = nullptr;

  void Reset();

  // One edge of the game's clock at machine cycle `cycle`: takes the bit
  // the game sends and gives the bit of the reply.
  std::uint8_t Exchange(std::uint8_t bit_out, std::uint64_t cycle);
  // A whole byte from the game at `cycle`; returns the byte the printer
  // shifts out during the next one.
  std::uint8_t Receive(std::uint8_t byte, std::uint64_t cycle);

  // The status byte as a reply would carry it now.
  std::uint8_t StatusByte() const;

  // Fixed: every member above but the callback. Load takes nothing from
  // bytes no printer holds and says false.
  void Save(std::span<std::uint8_t, PrinterStateBytes> out) const;
  bool Load(std::span<const std::uint8_t, PrinterStateBytes> in);
};

// The shades of `rows` rows of the image in `tiles` (zero past its end),
// through `palette`, into `out` (rows x PrintWidth).
void PrintShades(std::span<const std::uint8_t> tiles, int rows, std::uint8_t palette,
                 std::span<std::uint8_t> out);

}  // namespace gb

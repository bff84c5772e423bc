#pragma once
// Windows bitmap files (BMP), decoded by our own code so that a file is taken whole or not at all:
// headers, palette or pixel data cut short refuse the file, and whatever a valid file leaves
// undefined (pixels that a compressed bitmap skips or never reaches, palette indices past its
// colours) is white. No Qt: the fuzz target builds this file alone.
//
// Taken: the core (12-byte) and the 40-, 52-, 56-, 108- and 124-byte information headers; 1, 4 and
// 8 bits with a palette, 16, 24 and 32 bits; uncompressed, RLE8, RLE4 and bit-field pixels;
// bottom-up rows, and top-down rows where the format allows them. Anything else is refused.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::gdi {

// Larger bitmaps are refused: 2^27 pixels are 512 MB in memory.
constexpr std::int64_t kMaxBmpPixels = std::int64_t(1) << 27;
// A file holding more is no bitmap that could be taken.
constexpr std::size_t kMaxBmpFileBytes = std::size_t(1) << 30;

// What the headers say, checked against the size of the file.
struct CBmpInfo {
  int m_width = 0;
  int m_height = 0;  // rows, positive
  bool m_topDown = false;
  int m_bitCount = 0;
  std::uint32_t m_compression = 0;
  std::size_t m_dataOffset = 0;          // first byte of the pixel data
  std::vector<std::uint32_t> m_palette;  // 0xFFRRGGBB
  std::uint32_t m_masks[3] = {0, 0, 0};  // red, green, blue for 16 and 32 bits
};

// What a reader needs of a file first: its headers.
constexpr std::size_t kBmpHeadBytes = 14 + 124 + 16;
// Bytes past the pixel data that a file may carry (some writers pad).
constexpr std::uint64_t kBmpSlackBytes = 64 * 1024;

// The most a file whose first bytes (kBmpHeadBytes, or all of a shorter file) are head may hold to
// be taken: headers, palette, the pixel data its size needs, and some slack. 0 when the headers
// already refuse it. A reader checks this before it reads the rest of the file.
std::uint64_t BmpPlausibleFileBytes(std::string_view head);

// Reads and checks the headers and the palette; false when bytes hold no bitmap that is taken.
bool ReadBmpInfo(std::string_view bytes, CBmpInfo& info);

// Decodes the pixels as 0xFFRRGGBB into out: m_height rows from the top, each of m_width pixels,
// rowPixels (at least m_width) apart. False when the pixel data is cut short; out is then of no use.
bool DecodeBmpPixels(std::string_view bytes, const CBmpInfo& info, std::uint32_t* out, std::size_t rowPixels);

}  // namespace platform::gdi

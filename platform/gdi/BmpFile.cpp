/*
 * Reads BMP files into opaque 32-bit pixels of the form 0xAARRGGBB. ReadHeaders checks the file
 * and information headers for both BmpPlausibleFileBytes and ReadBmpInfo. BmpPlausibleFileBytes
 * bounds the size such a file may have. ReadBmpInfo also fills in the bit-field masks, the data
 * offset and the palette. DecodeBmpPixels then writes through CCanvas, which maps file rows to
 * top-down rows and drops positions outside the bitmap, either from packed rows or from RLE4/RLE8
 * records.
 */
#include "platform/gdi/BmpFile.h"

#include <algorithm>
#include <bit>

namespace platform::gdi {

namespace {

// Opaque white, used for palette indices past the palette and for run-length pixels the data never
// reaches.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// Values of the information header's compression field.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Little-endian reads; the caller keeps at+1 (at+3 for Le32) within bytes.
std::uint32_t Le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8);
}
std::uint32_t Le32(std::string_view b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// Alpha 0xFF goes in the top byte: Opaque(1, 2, 3) is 0xFF010203.
std::uint32_t Opaque(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// One colour component from a bit-field mask, shifted to 8 bits as the system's drawing does
// (five bits of 31 give 248).
std::uint32_t Component(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  // Example: mask 0x03E0 gives shift 5 and bits 5, so a value of 31 becomes 31 << 3 = 248; a
  // 10-bit mask keeps its top 8 bits, so 1023 becomes 255.
  const int shift = std::countr_zero(mask);
  const int bits = std::bit_width(mask >> shift);
  const std::uint32_t value = (pixel & mask) >> shift;
  return bits <= 8 ? value << (8 - bits) : value >> (bits - 8);
}

// Pixels written by position; a position outside the bitmap is dropped.
class CCanvas {
 public:
  CCanvas(const CBmpInfo& info, std::uint32_t* out, std::size_t rowPixels)
      : m_info(info), m_out(out), m_rowPixels(rowPixels) {}
  // row counts in file order: from the bottom for bottom-up bitmaps.
  void Put(std::uint64_t x, std::uint64_t row, std::uint32_t colour) {
    // Runs and jumps past the row end are dropped here, instead of wrapping into the next row.
    if (x >= static_cast<std::uint64_t>(m_info.m_width) ||
        row >= static_cast<std::uint64_t>(m_info.m_height)) {
      return;
    }
    // For bottom-up files, file row 0 is the last output row: with height 10, row 0 lands at y 9.
    const std::uint64_t y = m_info.m_topDown ? row : m_info.m_height - 1 - row;
    // rowPixels is the output buffer's stride in pixels.
    m_out[y * m_rowPixels + x] = colour;
  }
  void PutIndex(std::uint64_t x, std::uint64_t row, std::uint32_t index) {
    Put(x, row, index < m_info.m_palette.size() ? m_info.m_palette[index] : kWhite);
  }
  void Fill(std::uint32_t colour) {
    // Only width pixels of each row are filled, so any stride beyond the width is left as it was.
    for (int y = 0; y < m_info.m_height; ++y) std::fill_n(m_out + y * m_rowPixels, m_info.m_width, colour);
  }

 private:
  const CBmpInfo& m_info;
  std::uint32_t* m_out;
  std::size_t m_rowPixels;
};

bool DecodeUncompressed(std::string_view bytes, const CBmpInfo& info, CCanvas& canvas) {
  const std::uint64_t rowBits = std::uint64_t(info.m_width) * info.m_bitCount;
  // Rows are padded to four bytes: width 10 at 24 bits is 240 bits, so the stride is 32 bytes (30
  // of pixels and 2 of padding).
  const std::uint64_t stride = (rowBits + 31) / 32 * 4;
  // The last row's padding may be missing; its pixels may not.
  const std::uint64_t needed = stride * (info.m_height - 1) + (rowBits + 7) / 8;
  // Relies on m_dataOffset lying within bytes, as ReadBmpInfo checks, so the subtraction cannot
  // wrap.
  if (needed > bytes.size() - info.m_dataOffset) return false;
  for (int row = 0; row < info.m_height; ++row) {
    const std::string_view line = bytes.substr(info.m_dataOffset + row * stride);
    for (int x = 0; x < info.m_width; ++x) {
      std::uint32_t colour = kWhite;
      switch (info.m_bitCount) {
        case 1:
        case 4:
        case 8: {
          const std::uint64_t bit = std::uint64_t(x) * info.m_bitCount;
          const auto byte = static_cast<std::uint8_t>(line[bit / 8]);
          // The leftmost pixel sits in the high bits: at 4 bits, x = 0 shifts right by 4 for the
          // high nibble, and x = 1 shifts by 0 for the low nibble.
          const std::uint32_t index =
              (byte >> (8 - info.m_bitCount - bit % 8)) & ((1u << info.m_bitCount) - 1);
          canvas.PutIndex(x, row, index);
          // Skips the Put below, because PutIndex has already written the pixel.
          continue;
        }
        case 16: {
          const std::uint32_t pixel = Le16(line, x * 2);
          colour = Opaque(Component(pixel, info.m_masks[0]), Component(pixel, info.m_masks[1]),
                          Component(pixel, info.m_masks[2]));
          break;
        }
        case 24:
          // Each 24-bit pixel is stored as blue, green, red.
          colour = Opaque(static_cast<std::uint8_t>(line[x * 3 + 2]),
                          static_cast<std::uint8_t>(line[x * 3 + 1]), static_cast<std::uint8_t>(line[x * 3]));
          break;
        case 32: {
          // Without bit fields, ReadBmpInfo's default 8-8-8 masks apply, and the top byte is
          // dropped.
          const std::uint32_t pixel = Le32(line, x * 4);
          colour = Opaque(Component(pixel, info.m_masks[0]), Component(pixel, info.m_masks[1]),
                          Component(pixel, info.m_masks[2]));
          break;
        }
      }
      canvas.Put(x, row, colour);
    }
  }
  return true;
}

// Run-length pixels: runs, literal runs, line ends and jumps, up to the end-of-bitmap mark or the
// last row. Data that ends before either is cut short.
bool DecodeRunLength(std::string_view bytes, const CBmpInfo& info, CCanvas& canvas) {
  // In RLE4, a run alternates the two nibbles of its value: count 5 with value 0x12 gives 1, 2, 1,
  // 2, 1.
  const bool four = info.m_compression == kRle4;
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  std::size_t pos = info.m_dataOffset;
  std::uint64_t x = 0, row = 0;
  // Decoding also ends after the last row when no end-of-bitmap mark is present.
  while (row < static_cast<std::uint64_t>(info.m_height)) {
    // Each record takes two bytes; when data runs short, false is returned and the pixels drawn so
    // far stay.
    if (bytes.size() - pos < 2) return false;
    const std::uint32_t count = byte(pos), value = byte(pos + 1);
    pos += 2;
    if (count > 0) {
      for (std::uint32_t i = 0; i < count; ++i, ++x) {
        canvas.PutIndex(x, row, four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      }
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++row;
        break;
      case 1:  // end of bitmap
        return true;
      case 2:  // jump
        if (bytes.size() - pos < 2) return false;
        // x and row are 64-bit, so repeated jumps cannot overflow; a row past the height ends the
        // loop.
        x += byte(pos);
        row += byte(pos + 1);
        pos += 2;
        break;
      default: {  // value pixels as they are, padded to a 16-bit boundary
        // A literal run of value pixels: in RLE4, 5 pixels take 3 bytes, padded to 4.
        const std::size_t length = four ? (value + 1) / 2 : value;
        if (bytes.size() - pos < length) return false;
        for (std::uint32_t i = 0; i < value; ++i, ++x) {
          const std::uint32_t b = byte(pos + (four ? i / 2 : i));
          canvas.PutIndex(x, row, four ? (i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
        }
        // Capped at what is left, so missing padding at the end of the data cannot push pos past
        // the end and make bytes.size() - pos wrap.
        pos += std::min(bytes.size() - pos, length + length % 2);
        break;
      }
    }
  }
  return true;
}

}  // namespace

namespace {

// The file header and the information header: what ReadBmpInfo and BmpPlausibleFileBytes both
// check before anything else. False when they already refuse the file.
bool ReadHeaders(std::string_view bytes, CBmpInfo& info, std::uint32_t* offBits, std::uint32_t* headerSize,
                 std::uint32_t* colours) {
  // Resets info, so a refused file leaves no fields from an earlier one.
  info = CBmpInfo{};
  // 18 bytes covers the 14-byte file header and the 4-byte header-size field.
  if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  *offBits = Le32(bytes, 10);
  *headerSize = Le32(bytes, 14);
  // A 12-byte header has 16-bit width and height and no compression field; the other accepted
  // sizes have the longer layout.
  const bool core = *headerSize == 12;
  if (!core && *headerSize != 40 && *headerSize != 52 && *headerSize != 56 && *headerSize != 108 &&
      *headerSize != 124) {
    return false;
  }
  if (bytes.size() < 14 + *headerSize) return false;
  std::int64_t width, height;
  *colours = 0;
  if (core) {
    width = Le16(bytes, 18);
    height = Le16(bytes, 20);
    info.m_bitCount = static_cast<int>(Le16(bytes, 24));
    info.m_compression = kRgb;
  } else {
    // Height is signed; a negative height means rows are stored top-down.
    width = static_cast<std::int32_t>(Le32(bytes, 18));
    height = static_cast<std::int32_t>(Le32(bytes, 22));
    info.m_bitCount = static_cast<int>(Le16(bytes, 28));
    info.m_compression = Le32(bytes, 30);
    *colours = Le32(bytes, 46);
  }
  info.m_topDown = height < 0;
  height = height < 0 ? -height : height;
  // Both factors fit in 32 bits, so their 64-bit product cannot overflow.
  if (width <= 0 || height <= 0 || width * height > kMaxBmpPixels) return false;
  info.m_width = static_cast<int>(width);
  info.m_height = static_cast<int>(height);

  const int bits = info.m_bitCount;
  switch (info.m_compression) {
    case kRgb:
      if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
      // Core headers allow only palette and 24-bit pixels.
      if (core && (bits == 16 || bits == 32)) return false;
      break;
    case kRle8:
    case kRle4:
      // Run-length bitmaps are bottom-up only.
      if (bits != (info.m_compression == kRle8 ? 8 : 4) || info.m_topDown) return false;
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (bits != 16 && bits != 32) return false;
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace

// An upper bound on the bytes a file with these headers needs; 0 when the headers are refused.
std::uint64_t BmpPlausibleFileBytes(std::string_view head) {
  CBmpInfo info;
  std::uint32_t offBits = 0, headerSize = 0, colours = 0;
  if (!ReadHeaders(head, info, &offBits, &headerSize, &colours)) return 0;
  const auto width = static_cast<std::uint64_t>(info.m_width);
  const auto rows = static_cast<std::uint64_t>(info.m_height);
  // Headers, masks and a full palette, or as far as the pixel data starts.
  const std::uint64_t before = std::max<std::uint64_t>(offBits, 14 + headerSize + 16 + 256 * 4);
  // Rows padded to four bytes; a run-length row at worst two bytes a pixel and its end mark.
  const std::uint64_t pixels =
      info.m_compression == kRle8 || info.m_compression == kRle4
          ? rows * (2 * width + 4) + 2
          : rows * ((width * static_cast<std::uint64_t>(info.m_bitCount) + 31) / 32 * 4);
  return before + pixels + kBmpSlackBytes;
}

bool ReadBmpInfo(std::string_view bytes, CBmpInfo& info) {
  std::uint32_t offBits = 0, headerSize = 0, colours = 0;
  if (!ReadHeaders(bytes, info, &offBits, &headerSize, &colours)) return false;
  const bool core = headerSize == 12;
  const int bits = info.m_bitCount;

  // Bit-field masks follow a 40-byte header, or are part of a longer one.
  std::size_t paletteAt = 14 + headerSize;
  if (info.m_compression == kBitFields || info.m_compression == kAlphaBitFields) {
    // After a 40-byte header the masks follow as 12 bytes, or 16 with alpha; a longer header holds
    // them at the same offset, so they are read from byte 54 either way.
    if (headerSize == 40) {
      const std::size_t masks = info.m_compression == kBitFields ? 12 : 16;
      if (bytes.size() < paletteAt + masks) return false;
      paletteAt += masks;
    }
    for (int i = 0; i < 3; ++i) info.m_masks[i] = Le32(bytes, 14 + 40 + 4 * i);
  } else if (bits == 16) {
    // Defaults: 5-5-5 bits for 16-bit pixels and 8-8-8 bits for 32-bit pixels.
    info.m_masks[0] = 0x7C00;
    info.m_masks[1] = 0x03E0;
    info.m_masks[2] = 0x001F;
  } else if (bits == 32) {
    info.m_masks[0] = 0xFF0000;
    info.m_masks[1] = 0x00FF00;
    info.m_masks[2] = 0x0000FF;
  }

  // The palette, cut where the pixel data begins; a missing colour reads as white.
  info.m_dataOffset = offBits != 0 ? offBits : paletteAt;
  // An offBits of 0 puts the data right after the headers and masks, which leaves room for no
  // palette.
  if (info.m_dataOffset < paletteAt || info.m_dataOffset > bytes.size()) return false;
  if (bits <= 8) {
    // Core palette entries are 3 bytes (blue, green, red); the others are 4 bytes.
    const std::size_t entry = core ? 3 : 4;
    std::size_t count = std::size_t(1) << bits;
    // A nonzero colour count caps the palette: an 8-bit file with a count of 16 reads 16 entries.
    if (colours != 0 && colours < count) count = colours;
    // Entries that would overlap the pixels are not read: paletteAt 54 with a data offset of 86
    // gives (86 - 54) / 4 = 8 entries.
    count = std::min(count, (info.m_dataOffset - paletteAt) / entry);
    info.m_palette.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = paletteAt + i * entry;
      info.m_palette.push_back(Opaque(static_cast<std::uint8_t>(bytes[at + 2]),
                                      static_cast<std::uint8_t>(bytes[at + 1]),
                                      static_cast<std::uint8_t>(bytes[at])));
    }
  }
  return true;
}

// Expects info that ReadBmpInfo filled from the same bytes, and an out buffer large enough for
// m_height rows of rowPixels pixels; returns false when the data ends early.
bool DecodeBmpPixels(std::string_view bytes, const CBmpInfo& info, std::uint32_t* out,
                     std::size_t rowPixels) {
  CCanvas canvas(info, out, rowPixels);
  if (info.m_compression == kRle8 || info.m_compression == kRle4) {
    // Jumps and early line ends may skip pixels, so run-length bitmaps start all white.
    canvas.Fill(kWhite);
    return DecodeRunLength(bytes, info, canvas);
  }
  return DecodeUncompressed(bytes, info, canvas);
}

}  // namespace platform::gdi

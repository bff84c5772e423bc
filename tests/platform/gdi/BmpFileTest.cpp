// The bitmap reader: valid files decode as Qt's own reader decodes them, what a file leaves
// undefined is white, a file cut short anywhere is refused, and only regular files are read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/BmpFile.h"
#include "platform/gdi/CGdiContext.h"

namespace gdi = platform::gdi;

namespace {

// Appends the low byte first: 0x1234 gives 0x34 then 0x12.
void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Test tables fill this by position, in field order: header size, width, height, bits,
// compression, palette, colours used, masks, pixels.
struct CSpec {
  int m_headerSize = 40;
  int m_width = 4;
  int m_height = 2;  // negative: top-down
  int m_bits = 8;
  std::uint32_t m_compression = 0;
  std::vector<std::uint32_t> m_palette;  // 0xRRGGBB
  std::uint32_t m_colours = 0;           // colours used, 0: all
  std::vector<std::uint32_t> m_masks;    // after a 40-byte header
  std::string m_pixels;
};

// Builds the info header, then the masks, then the palette. It puts the 14-byte file header in
// front with the total size and the pixel-data offset.
std::string MakeBmp(const CSpec& spec) {
  std::string info;
  Put32(info, spec.m_headerSize);
  // A 12-byte core header has 16-bit width and height, no compression fields, and 3-byte palette
  // entries.
  if (spec.m_headerSize == 12) {
    Put16(info, spec.m_width);
    Put16(info, spec.m_height);
    Put16(info, 1);
    Put16(info, spec.m_bits);
  } else {
    Put32(info, spec.m_width);
    // A negative height is stored in two's complement, as the decoder reads it.
    Put32(info, static_cast<std::uint32_t>(spec.m_height));
    Put16(info, 1);
    Put16(info, spec.m_bits);
    Put32(info, spec.m_compression);
    Put32(info, static_cast<std::uint32_t>(spec.m_pixels.size()));
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, spec.m_colours);
    Put32(info, 0);
    // Larger headers, such as 124 bytes, are zero-filled after the fields written above. The size
    // field already states the full length.
    info.resize(spec.m_headerSize, '\0');
  }
  for (std::uint32_t mask : spec.m_masks) Put32(info, mask);
  for (std::uint32_t c : spec.m_palette) {
    info += static_cast<char>(c & 0xFF);
    info += static_cast<char>((c >> 8) & 0xFF);
    info += static_cast<char>((c >> 16) & 0xFF);
    // Palette entries are blue, green, red, and a zero fourth byte except in core-header files.
    if (spec.m_headerSize != 12) info += '\0';
  }
  std::string file = "BM";
  Put32(file, static_cast<std::uint32_t>(14 + info.size() + spec.m_pixels.size()));
  Put32(file, 0);
  // The pixel offset is 14 + info.size(), where info includes any masks and the palette.
  Put32(file, static_cast<std::uint32_t>(14 + info.size()));
  return file + info + spec.m_pixels;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// The decoded pixels (0xRRGGBB, rows from the top), or nothing when the file is refused.
std::optional<std::vector<std::uint32_t>> Decode(std::string_view file) {
  gdi::CBmpInfo info;
  if (!gdi::ReadBmpInfo(file, info)) return std::nullopt;
  // The fill value masks to 0x345678, not white. So white in the output proves the decoder wrote
  // it.
  std::vector<std::uint32_t> pixels(std::size_t(info.m_width) * info.m_height, 0x12345678);
  if (!gdi::DecodeBmpPixels(file, info, pixels.data(), info.m_width)) return std::nullopt;
  for (auto& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// Decodes through Qt from a memory buffer. If Qt fails the image is null with height 0, and the
// vector comes back empty.
std::vector<std::uint32_t> DecodeWithQt(const std::string& file) {
  QByteArray bytes(file.data(), qsizetype(file.size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "bmp");
  const QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
  }
  return pixels;
}

// Pixel data in these tables uses indices 0 to 15 into these 16 colours.
const std::vector<std::uint32_t> kGreys = {0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00,
                                           0x0000FF, 0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0,
                                           0x111111, 0x222222, 0x333333, 0x444444};

// Files whose every pixel is defined, and whose every row is whole.
std::vector<std::pair<const char*, CSpec>> DefinedFiles() {
  std::vector<std::pair<const char*, CSpec>> files;
  // Width 32 at one bit fills 4 bytes per row, 2 rows make 8 bytes, and no padding is needed.
  files.push_back({"1 bit",
                   {40,
                    32,
                    2,
                    1,
                    0,
                    {0x102030, 0xF0E0D0},
                    0,
                    {},
                    Bytes({0xA5, 0x0F, 0xF0, 0x81, 0x00, 0xFF, 0x3C, 0x7E})}});
  files.push_back(
      {"4 bits", {40, 8, 2, 4, 0, kGreys, 0, {}, Bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF})}});
  files.push_back({"8 bits", {40, 4, 2, 8, 0, kGreys, 16, {}, Bytes({0, 3, 5, 15, 7, 6, 1, 2})}});
  files.push_back({"8 bits, top-down", {40, 4, -2, 8, 0, kGreys, 16, {}, Bytes({0, 3, 5, 15, 7, 6, 1, 2})}});
  files.push_back(
      {"8 bits, 124-byte header", {124, 4, 2, 8, 0, kGreys, 16, {}, Bytes({0, 3, 5, 15, 7, 6, 1, 2})}});
  files.push_back({"4 bits, core header",
                   {12, 8, 2, 4, 0, kGreys, 0, {}, Bytes({0x93, 0x5F, 0x76, 0x12, 0xAB, 0xCD, 0xEF, 0x01})}});
  // Two 16-bit pixels fill a 4-byte row exactly.
  files.push_back({"16 bits, 5-5-5",
                   {40, 2, 2, 16, 0, {}, 0, {}, Bytes({0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0x7F})}});
  // Compression 3 takes its channel masks from the three words after the header.
  files.push_back({"16 bits, 5-6-5 fields",
                   {40,
                    2,
                    2,
                    16,
                    3,
                    {},
                    0,
                    {0xF800, 0x07E0, 0x001F},
                    Bytes({0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8, 0x34, 0x12})}});
  // Four 24-bit pixels are 12 bytes, already a multiple of 4.
  files.push_back({"24 bits", {40, 4, 1, 24, 0, {}, 0, {}, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}});
  files.push_back(
      {"32 bits", {40, 2, 2, 32, 0, {}, 0, {}, Bytes({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0})}});
  // In RLE8, the bytes 2,5 and 2,7 are runs, 0,0 ends the line, 0,4 is four literal indices, and
  // 0,1 ends the bitmap. The bottom row is 5,5,7,7 and the top row 1,2,3,4.
  files.push_back(
      {"RLE8", {40, 4, 2, 8, 1, kGreys, 16, {}, Bytes({2, 5, 2, 7, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1})}});
  // In RLE4, 4,0x5A is four pixels alternating 5 and A. After the end of the line, 0,4 gives the
  // four indices 1,2,3,4 packed in two bytes.
  files.push_back({"RLE4", {40, 4, 2, 4, 2, kGreys, 0, {}, Bytes({4, 0x5A, 0, 0, 0, 4, 0x12, 0x34, 0, 1})}});
  return files;
}

}  // namespace

TEST(BmpFile, DefinedFilesDecodeAsQtDecodesThem) {
  for (const auto& [name, spec] : DefinedFiles()) {
    const std::string file = MakeBmp(spec);
    const auto ours = Decode(file);
    ASSERT_TRUE(ours) << name;
    EXPECT_EQ(*ours, DecodeWithQt(file)) << name;
  }
}

TEST(BmpFile, WhatAValidFileLeavesUndefinedIsWhite) {
  constexpr std::uint32_t W = 0xFFFFFF;
  const struct {
    const char* m_name;
    CSpec m_spec;
    std::vector<std::uint32_t> m_pixels;
  } cases[] = {
      // a jump over two pixels, then the end mark before the last row
      {"RLE8 jump and early end",
       {40, 4, 2, 8, 1, kGreys, 0, {}, Bytes({1, 4, 0, 2, 2, 0, 1, 5, 0, 1})},
       {W, W, W, W, 4, W, W, 5}},
      // a line cut short by its end-of-line mark
      {"RLE4 short line", {40, 4, 1, 4, 2, kGreys, 0, {}, Bytes({1, 0x60, 0, 0})}, {6, W, W, W}},
      // two colours given, index 3 used
      {"index past the palette",
       {40, 4, 1, 8, 0, {0x000000, 0x0000FF}, 2, {}, Bytes({0, 1, 3, 200})},
       {0x000000, 0x0000FF, W, W}},
  };
  for (const auto& c : cases) {
    const auto pixels = Decode(MakeBmp(c.m_spec));
    ASSERT_TRUE(pixels) << c.m_name;
    std::vector<std::uint32_t> expected;
    // Values below 16 go through kGreys; the others are literal colours. 0x000000 maps to
    // kGreys[0], which is the same colour.
    for (std::uint32_t p : c.m_pixels) expected.push_back(p < 16 ? kGreys[p] : p);
    EXPECT_EQ(*pixels, expected) << c.m_name;
  }
}

TEST(BmpFile, AFileCutShortAnywhereIsRefused) {
  for (const auto& [name, spec] : DefinedFiles()) {
    const std::string file = MakeBmp(spec);
    // Every prefix, from zero bytes to one short of the whole file, must be refused.
    for (std::size_t length = 0; length < file.size(); ++length) {
      EXPECT_FALSE(Decode(std::string_view(file).substr(0, length))) << name << " cut to " << length;
    }
  }
  // RLE8 that ends at once, and runs whose data ends early.
  for (const std::string& pixels : {Bytes({}), Bytes({2, 5}), Bytes({0, 4, 1, 2}), Bytes({0, 2, 1})}) {
    // The pixel bytes are: no data; a run with no end mark; a literal run of 4 with only 2 bytes;
    // and an escape cut short.
    EXPECT_FALSE(Decode(MakeBmp({40, 4, 2, 8, 1, kGreys, 0, {}, pixels}))) << pixels.size();
  }
}

TEST(BmpFile, UnknownOrOversizedFormsAreRefused) {
  const CSpec cases[] = {
      {40, 4, 2, 8, 4, kGreys, 0, {}, std::string(8, '\0')},       // JPEG inside
      {40, 4, 2, 7, 0, kGreys, 0, {}, std::string(8, '\0')},       // 7 bits
      {40, 4, -2, 8, 1, kGreys, 0, {}, Bytes({0, 1})},             // top-down RLE
      {40, 0, 2, 8, 0, kGreys, 0, {}, std::string(8, '\0')},       // no width
      {40, 4, 0, 8, 0, kGreys, 0, {}, std::string(8, '\0')},       // no height
      {40, 1 << 16, 1 << 12, 8, 1, kGreys, 0, {}, Bytes({0, 1})},  // 2^28 pixels
      {64, 4, 2, 8, 0, kGreys, 0, {}, std::string(8, '\0')},       // unknown header
  };
  for (const CSpec& spec : cases) EXPECT_FALSE(Decode(MakeBmp(spec))) << spec.m_bits << " " << spec.m_width;
}

TEST(BmpFile, TheHeadersBoundHowMuchOfAFileIsRead) {
  // The most a file may hold, from its first bytes alone: the headers, a full palette, the pixel
  // data the size needs, and the slack.
  constexpr std::uint64_t kBefore = 14 + 40 + 16 + 1024 + gdi::kBmpSlackBytes;
  const std::string head32 = MakeBmp({40, 8192, 16384, 32, 0, {}, 0, {}, {}});
  const struct {
    std::string m_file;
    std::uint64_t m_bytes;
  } cases[] = {
      {MakeBmp({40, 4, 2, 8, 0, kGreys, 0, {}, std::string(8, '\0')}), kBefore + 2 * 4},
      {MakeBmp({40, 5, 3, 24, 0, {}, 0, {}, {}}), kBefore + 3 * 16},                    // rows padded
      {MakeBmp({40, 4, 2, 8, 1, kGreys, 0, {}, Bytes({0, 1})}), kBefore + 2 * 12 + 2},  // run length
      {head32, kBefore + (std::uint64_t(1) << 29)},                                     // 2^27 pixels
      {MakeBmp({40, 1 << 16, 1 << 12, 8, 0, kGreys, 0, {}, {}}), 0},                    // 2^28 pixels
      {MakeBmp({64, 4, 2, 8, 0, kGreys, 0, {}, {}}), 0},                                // unknown header
      {"GIF89a" + std::string(200, '\0'), 0},
      {"BM", 0},
  };
  for (const auto& c : cases) {
    // Only the first kBmpHeadBytes bytes are passed in. A result of 0 means the headers are
    // refused.
    EXPECT_EQ(gdi::BmpPlausibleFileBytes(std::string_view(c.m_file).substr(0, gdi::kBmpHeadBytes)), c.m_bytes)
        << c.m_file.size();
  }
}

TEST(BmpFile, OnlyRegularFilesAreLoaded) {
  gdi::EnsureGuiSession();
  const auto dir = std::filesystem::path(BREVET_BINARY_DIR) / ("bmp-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string valid = MakeBmp(DefinedFiles()[2].second);
  std::ofstream((dir / "ok.bmp").string(), std::ios::binary) << valid;
  std::ofstream((dir / "cut.bmp").string(), std::ios::binary) << valid.substr(0, valid.size() - 1);
  std::ofstream((dir / "huge.bmp").string(), std::ios::binary) << valid;
  // The file is extended sparsely to 2^31 bytes without writing its blocks.
  std::filesystem::resize_file(dir / "huge.bmp", std::uintmax_t(1) << 31);
  // Larger than its headers allow, though within what any bitmap may be: refused unread.
  std::ofstream((dir / "padded.bmp").string(), std::ios::binary) << valid;
  // At 2^28 bytes the file is far above what a 4 by 2, 8-bit header allows (kBefore + 8 in the
  // test above).
  std::filesystem::resize_file(dir / "padded.bmp", std::uintmax_t(1) << 28);
  // Trailing bytes after the pixel data still load.
  std::ofstream((dir / "slack.bmp").string(), std::ios::binary) << valid << std::string(100, '\0');
  std::filesystem::create_directory(dir / "folder.bmp");
  ASSERT_EQ(mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
  alarm(30);  // a reader that waits on the FIFO fails here instead of hanging
  ASSERT_NE(gdi::CGdiBitmap::LoadBmpFile((dir / "ok.bmp").string()), nullptr);
  ASSERT_NE(gdi::CGdiBitmap::LoadBmpFile((dir / "slack.bmp").string()), nullptr);
  for (const char* name : {"cut.bmp", "huge.bmp", "padded.bmp", "folder.bmp", "fifo.bmp"}) {
    EXPECT_EQ(gdi::CGdiBitmap::LoadBmpFile((dir / name).string()), nullptr) << name;
  }
  EXPECT_EQ(gdi::CGdiBitmap::LoadBmpFile("/dev/zero"), nullptr);
  EXPECT_EQ(gdi::CGdiBitmap::LoadBmpFile("/dev/stdin"), nullptr);
  // The alarm is cancelled before cleanup so it cannot fire in a later test.
  alarm(0);
  std::filesystem::remove_all(dir);
}

// The bitmap reader: any bytes give a bitmap or a refusal, and a bitmap taken has every pixel
// written (opaque), nothing left from the memory it was decoded into.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gdi/BmpFile.h"

using namespace platform::gdi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CBmpInfo info;
  if (!ReadBmpInfo(bytes, info)) return 0;
  if (info.m_width <= 0 || info.m_height <= 0 || std::int64_t(info.m_width) * info.m_height > kMaxBmpPixels) {
    __builtin_trap();
  }
  // Large bitmaps only slow the search down; their rows decode as small ones do.
  if (std::int64_t(info.m_width) * info.m_height > (1 << 20)) return 0;
  const std::size_t rowPixels = std::size_t(info.m_width) + (data[size - 1] & 3);
  std::vector<std::uint32_t> pixels(rowPixels * info.m_height, 0x12345678u);
  if (!DecodeBmpPixels(bytes, info, pixels.data(), rowPixels)) return 0;
  for (int y = 0; y < info.m_height; ++y) {
    for (int x = 0; x < info.m_width; ++x) {
      if ((pixels[y * rowPixels + x] >> 24) != 0xFF) __builtin_trap();
    }
    // The gap between rows is not the bitmap's.
    for (std::size_t x = info.m_width; x < rowPixels; ++x) {
      if (pixels[y * rowPixels + x] != 0x12345678u) __builtin_trap();
    }
  }
  return 0;
}

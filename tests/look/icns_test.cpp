// The packaging step's icon: scripts/make-icns turns the same grid the window uses into an .icns.
#include "look/icon.hpp"
#include "platform/spawn.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qor {
namespace {

// Reads a big-endian 32-bit number; four bytes must exist from `at` on. Each char goes through
// uint8_t first, since a signed char such as 0x89 would otherwise spread its sign bit over the
// upper bytes.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// The RGB rows of a PNG as make-icns writes it (8-bit RGB, no interlace, filter 0 on every row).
std::vector<std::uint8_t> png_pixels(const std::string& png, std::uint32_t& size) {
  // The width follows the 8-byte signature and the header chunk's length and type, 4 bytes each.
  // It serves as the height too, as the icons are square.
  size = be32(png, 16);
  std::string idat;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    // A PNG may split its image data over several IDAT chunks that form one zlib stream, so they
    // are joined before unpacking.
    if (png.compare(at + 4, 4, "IDAT") == 0) idat += png.substr(at + 8, length);
    // The 12 bytes are the chunk's length, type and checksum, which the length field leaves out.
    at += 12 + length;
  }
  // Each row has one filter byte before its RGB bytes: 64 pixels take 64 * (64 * 3 + 1) = 12,352
  // bytes.
  std::vector<std::uint8_t> raw(size * (size * 3 + 1));
  uLongf raw_size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t y = 0; y < size; ++y) {
    EXPECT_EQ(raw[y * (size * 3 + 1)], 0) << "row filter";
    const auto row = raw.begin() + y * (size * 3 + 1) + 1;
    rgb.insert(rgb.end(), row, row + size * 3);
  }
  return rgb;
}

TEST(Icns, HoldsEverySizeScaledFromTheIconGrid) {
  test::TempDir dir;
  const auto out = dir / "QOR Varnholt.icns";
  const auto python = find_on_path("python3");
  ASSERT_TRUE(python.has_value());
  const auto ran = run_and_wait({.program = *python, .args = {QOR_SOURCE_DIR "/scripts/make-icns", out.string()}});
  ASSERT_TRUE(ran.has_value()) << ran.error();
  ASSERT_TRUE(ran->exited_cleanly());

  const std::string icns = test::slurp(out);
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // The length in the header counts the whole file, its own 8 bytes included.
  EXPECT_EQ(be32(icns, 4), icns.size());
  std::map<std::string, std::string> elements;
  for (std::size_t at = 8; at + 8 <= icns.size();) {
    const std::uint32_t length = be32(icns, at + 4);
    // An element's length includes its 8-byte header. A smaller value would wrap around in length
    // - 8, and zero would keep the loop in place.
    ASSERT_GE(length, 8u);
    elements[icns.substr(at, 4)] = icns.substr(at + 8, length - 8);
    at += length;
  }
  // Some pixel sizes occur under two types because a double-density icon has the pixels of the
  // next size up: ic11 is 16 points at double density, icp5 is 32 points at single.
  const std::map<std::string, std::uint32_t> sizes{{"icp4", 16},  {"ic11", 32},  {"icp5", 32},  {"ic12", 64},
                                                   {"icp6", 64},  {"ic07", 128}, {"ic13", 256}, {"ic08", 256},
                                                   {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};
  ASSERT_EQ(elements.size(), sizes.size());
  for (const auto& [kind, expected] : sizes) {
    SCOPED_TRACE(kind);
    // A missing type yields an empty string here, which then fails the signature check.
    const std::string& png = elements[kind];
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(png, 16), expected);
    EXPECT_EQ(be32(png, 20), expected);
  }

  // At 64 px it is the window's icon pixel for pixel; at 128 each pixel is a 2 x 2 block.
  std::uint32_t size = 0;
  const std::vector<std::uint8_t> at64 = png_pixels(elements["ic12"], size);
  ASSERT_EQ(at64.size(), 64u * 64u * 3u);
  for (std::size_t i = 0; i < 64u * 64u; ++i) {
    ASSERT_TRUE(at64[i * 3] == WINDOW_ICON[i * 4] && at64[i * 3 + 1] == WINDOW_ICON[i * 4 + 1] &&
                at64[i * 3 + 2] == WINDOW_ICON[i * 4 + 2])
        << "pixel " << i;
  }
  const std::vector<std::uint8_t> at128 = png_pixels(elements["ic07"], size);
  ASSERT_EQ(size, 128u);
  for (std::size_t y = 0; y < 128; ++y) {
    for (std::size_t x = 0; x < 128; ++x) {
      // Halving both coordinates finds the source pixel: (5, 3) comes from (2, 1), index 1 * 64 +
      // 2 = 66.
      const std::size_t src = (y / 2) * 64 + x / 2;
      ASSERT_EQ(at128[(y * 128 + x) * 3], WINDOW_ICON[src * 4]) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace qor

#include "ui/icon_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace afk {
namespace {

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>(v >> 8 & 0xFF));
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
unsigned Get16(const Bytes& in, std::size_t at) { return in.at(at) | in.at(at + 1) << 8; }
std::uint32_t Get32(const Bytes& in, std::size_t at) {
  return Get16(in, at) | static_cast<std::uint32_t>(Get16(in, at + 2)) << 16;
}

// A directory entry of a synthetic icon file: width and height bytes (0 means
// 256) and the colour-count byte.
struct Entry {
  unsigned char width, height, colours;
};

// An icon file with the given entries, each image a few bytes of its own,
// laid out one after the other behind the directory.
Bytes IconFile(const std::vector<Entry>& entries) {
  Bytes out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(entries.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint32_t bytes = static_cast<std::uint32_t>(4 + i);  // distinct sizes
    out.push_back(entries[i].width);
    out.push_back(entries[i].height);
    out.push_back(entries[i].colours);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, bytes);
    Put32(out, offset);
    offset += bytes;
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (std::size_t b = 0; b < 4 + i; ++b) out.push_back(static_cast<unsigned char>(0xA0 + i));
  return out;
}

// Where entry i's image lies in the file, read from its directory entry.
std::size_t OffsetOf(const Bytes& ico, std::size_t i) { return Get32(ico, 6 + 16 * i + 12); }
std::size_t SizeOf(const Bytes& ico, std::size_t i) { return Get32(ico, 6 + 16 * i + 8); }

// The images of the program's own icon set, in its order.
const std::vector<Entry> kProgramSet = {
    {48, 48, 0}, {32, 32, 0}, {16, 16, 0}, {48, 48, 0}, {32, 32, 0}, {16, 16, 0}};

struct ChoiceCase {
  const char* what;
  std::vector<Entry> entries;
  int wantedWidth;
  std::size_t expectedIndex;
  int expectedWidth, expectedHeight;
};

TEST(ChooseIconImage, PicksFirstQualifyingEntryElseTheLast) {
  const ChoiceCase cases[] = {
      {"colour counts all 0: big icon is the last image", kProgramSet, 32, 5, 16, 16},
      {"colour counts all 0: small icon is the last image", kProgramSet, 16, 5, 16, 16},
      {"16 colours qualify", {{48, 48, 0}, {32, 32, 16}, {16, 16, 0}}, 32, 1, 32, 32},
      {"15 colours do not", {{32, 32, 15}, {48, 48, 0}, {16, 16, 0}}, 32, 2, 16, 16},
      {"first of several qualifying", {{16, 16, 0}, {16, 16, 16}, {16, 16, 255}}, 16, 1, 16, 16},
      {"width must match", {{48, 48, 16}, {16, 16, 16}, {24, 24, 0}}, 32, 2, 24, 24},
      {"height is not looked at", {{32, 64, 16}, {16, 16, 0}}, 32, 0, 32, 64},
      {"width byte 0 is 256", {{0, 0, 16}, {32, 32, 0}}, 256, 0, 256, 256},
      {"fallback keeps 256 too", {{32, 32, 0}, {0, 0, 0}}, 32, 1, 256, 256},
      {"one entry serves any width", {{48, 48, 0}}, 16, 0, 48, 48},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes ico = IconFile(c.entries);
    std::optional<IconImage> image = ChooseIconImage(ico.data(), ico.size(), c.wantedWidth);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->data, ico.data() + OffsetOf(ico, c.expectedIndex));
    EXPECT_EQ(image->size, SizeOf(ico, c.expectedIndex));
    EXPECT_EQ(image->width, c.expectedWidth);
    EXPECT_EQ(image->height, c.expectedHeight);
  }
}

TEST(ChooseIconImage, ImageEndingAtEndOfFileIsAccepted) {
  const Bytes ico = IconFile({{16, 16, 0}, {32, 32, 0}});
  ASSERT_EQ(OffsetOf(ico, 1) + SizeOf(ico, 1), ico.size());
  std::optional<IconImage> image = ChooseIconImage(ico.data(), ico.size(), 32);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->data + image->size, ico.data() + ico.size());
}

struct MalformedCase {
  const char* what;
  Bytes ico;
  std::size_t size;  // bytes handed to the reader
};

Bytes With32(Bytes ico, std::size_t at, std::uint32_t value) {
  Bytes field;
  Put32(field, value);
  std::copy(field.begin(), field.end(), ico.begin() + static_cast<std::ptrdiff_t>(at));
  return ico;
}
Bytes With16(Bytes ico, std::size_t at, unsigned value) {
  ico.at(at) = static_cast<unsigned char>(value & 0xFF);
  ico.at(at + 1) = static_cast<unsigned char>(value >> 8);
  return ico;
}

TEST(ChooseIconImage, MalformedFileGivesNothing) {
  const Bytes good = IconFile({{32, 32, 0}, {16, 16, 0}});
  const std::size_t lastEntry = 6 + 16;
  const MalformedCase cases[] = {
      {"empty", good, 0},
      {"header cut short", good, 5},
      {"directory cut short", good, 6 + 16 + 15},
      // Read past its end, the cut entry would name bytes inside the file.
      {"directory cut short before a usable entry",
       With32(With32(good, lastEntry + 8, 6), lastEntry + 12, 0), 6 + 16 + 15},
      {"image cut short", good, good.size() - 1},
      {"reserved field set", With16(good, 0, 1), good.size()},
      {"cursor file, not icon", With16(good, 2, 2), good.size()},
      {"no entries", With16(good, 4, 0), good.size()},
      {"more entries than the file holds", With16(good, 4, 200), good.size()},
      {"image of no bytes", With32(good, lastEntry + 8, 0), good.size()},
      {"offset past the end", With32(good, lastEntry + 12, static_cast<std::uint32_t>(good.size() + 1)), good.size()},
      {"size past the end", With32(good, lastEntry + 8, 0x7FFFFFFF), good.size()},
      {"offset plus size wraps around", With32(With32(good, lastEntry + 12, 0xFFFFFFF0u), lastEntry + 8, 0x20), good.size()},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.size, c.ico.size());
    // Only the first c.size bytes are handed over; what follows them must
    // make no difference.
    EXPECT_FALSE(ChooseIconImage(c.ico.data(), c.size, 16).has_value());
    EXPECT_FALSE(ChooseIconImage(c.ico.data(), c.size, 32).has_value());
  }
  EXPECT_FALSE(ChooseIconImage(nullptr, 0, 16).has_value());
}

// ---------------------------------------------------------------------------
// The icon file that the build draws with tools/make_icon.

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProgramIconFile, HoldsSixImagesInTheirOrder) {
  const Bytes ico = ReadFile(AFK_ICON_FILE);
  ASSERT_GE(ico.size(), 6u) << AFK_ICON_FILE;
  EXPECT_EQ(Get16(ico, 0), 0u);
  EXPECT_EQ(Get16(ico, 2), 1u);
  ASSERT_EQ(Get16(ico, 4), 6u);

  const int kSizes[] = {48, 32, 16, 48, 32, 16};
  const unsigned kBits[] = {8, 8, 8, 32, 32, 32};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const std::size_t entry = 6 + 16 * i;
    const int n = kSizes[i];
    EXPECT_EQ(ico.at(entry + 0), n);
    EXPECT_EQ(ico.at(entry + 1), n);
    EXPECT_EQ(ico.at(entry + 2), 0) << "colour count";
    EXPECT_EQ(Get16(ico, entry + 4), 1u) << "planes";
    EXPECT_EQ(Get16(ico, entry + 6), kBits[i]);

    // The image is a DIB of that size and depth: header, colour table for the
    // paletted ones, XOR bitmap, AND mask, rows padded to four bytes.
    const std::size_t at = OffsetOf(ico, i), bytes = SizeOf(ico, i);
    ASSERT_LE(at + bytes, ico.size());
    EXPECT_EQ(Get32(ico, at), 40u);
    EXPECT_EQ(static_cast<int>(Get32(ico, at + 4)), n);
    EXPECT_EQ(static_cast<int>(Get32(ico, at + 8)), 2 * n);
    EXPECT_EQ(Get16(ico, at + 14), kBits[i]);
    const std::size_t palette = kBits[i] == 8 ? 256 * 4 : 0;
    const std::size_t xorRow = (n * kBits[i] + 31) / 32 * 4, andRow = (n + 31) / 32 * 4;
    EXPECT_EQ(bytes, 40 + palette + (xorRow + andRow) * n);
  }
}

// In the 32-bit images the AND mask marks exactly the fully transparent
// pixels; in the paletted ones the masked pixels are black (index 0 of a
// palette whose entry 0 is black), so the screen shows through unchanged.
// Every image has both transparent and opaque pixels: a shape, not a block.
TEST(ProgramIconFile, MaskMatchesTransparency) {
  const Bytes ico = ReadFile(AFK_ICON_FILE);
  ASSERT_GE(ico.size(), 6u + 6 * 16) << AFK_ICON_FILE;
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    const std::size_t at = OffsetOf(ico, i);
    const int n = ico.at(6 + 16 * i);
    const unsigned bits = Get16(ico, at + 14);
    const std::size_t palette = bits == 8 ? 256 * 4 : 0;
    const std::size_t xorRow = (n * bits + 31) / 32 * 4, andRow = (n + 31) / 32 * 4;
    const std::size_t xorStart = at + 40 + palette, andStart = xorStart + xorRow * n;
    int masked = 0, shown = 0;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const bool isMasked = ico.at(andStart + y * andRow + x / 8) & (0x80 >> (x % 8));
        (isMasked ? masked : shown)++;
        if (bits == 32) {
          const unsigned alpha = ico.at(xorStart + y * xorRow + x * 4 + 3);
          EXPECT_EQ(isMasked, alpha == 0) << x << "," << y;
        } else if (isMasked) {
          EXPECT_EQ(ico.at(xorStart + y * xorRow + x), 0) << x << "," << y;
        }
      }
    }
    if (bits == 8) {
      EXPECT_EQ(Get32(ico, at + 40), 0u) << "palette entry 0 is black";
    }
    EXPECT_GT(masked, 0);
    EXPECT_GT(shown, n * n / 2);
  }
}

TEST(ProgramIconFile, BothMainWindowIconsAreThe16Pixel32BitImage) {
  const Bytes ico = ReadFile(AFK_ICON_FILE);
  ASSERT_GE(ico.size(), 6u + 6 * 16) << AFK_ICON_FILE;
  for (int wanted : {32, 16}) {
    SCOPED_TRACE(wanted);
    std::optional<IconImage> image = ChooseIconImage(ico.data(), ico.size(), wanted);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->data, ico.data() + OffsetOf(ico, 5));
    EXPECT_EQ(image->size, SizeOf(ico, 5));
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->height, 16);
    EXPECT_EQ(Get16(ico, 6 + 16 * 5 + 6), 32u);
  }
}

// The generator draws the same bytes on every run.
TEST(ProgramIconFile, GeneratorIsDeterministic) {
  const std::string again = testing::TempDir() + "quolmar_again.ico";
  const std::string command = std::string("\"") + AFK_MAKE_ICON + "\" \"" + again + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes first = ReadFile(AFK_ICON_FILE), second = ReadFile(again);
  std::remove(again.c_str());
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first == second);
}

}  // namespace
}  // namespace afk

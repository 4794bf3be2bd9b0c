// make_icon: draws the program's emblem, a blue keyboard key cap carrying a
// gold "Q", and writes it as a Windows icon file with six images, in order:
//   48, 32 and 16 pixels in 256 colours (8-bit paletted DIB + AND mask),
//   48, 32 and 16 pixels in 32-bit colour with alpha (BGRA DIB + AND mask).
// Every directory entry's colour-count byte is 0. The output depends on
// nothing but this source: no clock, no randomness, the same bytes each run.
//
// usage: make_icon OUTPUT.ico
//
// Portable C++17, standard library only, so the build can compile it with the
// host compiler even when the tool itself is cross-compiled.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct Rgb {
  int r, g, b;
};

// One pixel of a rendered image: straight (not premultiplied) colour.
struct Pixel {
  std::uint8_t r, g, b, a;
};

struct Image {
  int size = 0;
  std::vector<Pixel> pixels;  // row-major, top row first
};

// ---------------------------------------------------------------------------
// The emblem. Coordinates span 0..1 across the icon, y pointing down.

struct RoundRect {
  double left, top, right, bottom, radius;
  bool Contains(double x, double y) const {
    if (x < left || x > right || y < top || y > bottom) return false;
    // Distance from the rectangle shrunk by the radius.
    double dx = std::max({left + radius - x, 0.0, x - (right - radius)});
    double dy = std::max({top + radius - y, 0.0, y - (bottom - radius)});
    return dx * dx + dy * dy <= radius * radius;
  }
};

struct Ring {
  double cx, cy, outer, inner;
  bool Contains(double x, double y) const {
    double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d2 <= outer * outer && d2 >= inner * inner;
  }
};

// A thick line with round ends: the points within halfWidth of segment a-b.
struct Capsule {
  double ax, ay, bx, by, halfWidth;
  bool Contains(double x, double y) const {
    double lx = bx - ax, ly = by - ay;
    double px = x - ax, py = y - ay;
    double t = (px * lx + py * ly) / (lx * lx + ly * ly);
    t = std::min(1.0, std::max(0.0, t));
    double dx = px - t * lx, dy = py - t * ly;
    return dx * dx + dy * dy <= halfWidth * halfWidth;
  }
};

// The key cap's side (a dark rim, thicker below, as a key seen from above),
// its lighter top face, and the letter on it.
const RoundRect kKeyBody = {0.04, 0.04, 0.96, 0.96, 0.20};
const RoundRect kKeyFace = {0.12, 0.09, 0.88, 0.81, 0.14};
const Ring kLetterBowl = {0.50, 0.44, 0.265, 0.145};
const Capsule kLetterTail = {0.57, 0.54, 0.72, 0.70, 0.068};

const Rgb kBodyColour = {24, 42, 82};
const Rgb kFaceTop = {84, 132, 214};
const Rgb kFaceBottom = {42, 86, 168};
const Rgb kGoldTop = {255, 230, 128};
const Rgb kGoldBottom = {226, 152, 20};

Rgb Mix(Rgb from, Rgb to, double t) {
  t = std::min(1.0, std::max(0.0, t));
  return {from.r + static_cast<int>((to.r - from.r) * t + 0.5),
          from.g + static_cast<int>((to.g - from.g) * t + 0.5),
          from.b + static_cast<int>((to.b - from.b) * t + 0.5)};
}

// The colour of the emblem at one point, or false where it is transparent.
bool ColourAt(double x, double y, Rgb* out) {
  if (kLetterTail.Contains(x, y) || kLetterBowl.Contains(x, y)) {
    double top = kLetterBowl.cy - kLetterBowl.outer;
    double bottom = kLetterTail.by + kLetterTail.halfWidth;
    *out = Mix(kGoldTop, kGoldBottom, (y - top) / (bottom - top));
    return true;
  }
  if (kKeyFace.Contains(x, y)) {
    *out = Mix(kFaceTop, kFaceBottom, (y - kKeyFace.top) / (kKeyFace.bottom - kKeyFace.top));
    return true;
  }
  if (kKeyBody.Contains(x, y)) {
    *out = kBodyColour;
    return true;
  }
  return false;
}

// Renders the emblem at size x size pixels, each pixel the average of a grid
// of samples: alpha is the covered share, colour the mean over covered samples.
Image Render(int size) {
  constexpr int kGrid = 8;
  constexpr int kSamples = kGrid * kGrid;
  Image image;
  image.size = size;
  image.pixels.resize(static_cast<std::size_t>(size) * size);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int covered = 0, r = 0, g = 0, b = 0;
      for (int sy = 0; sy < kGrid; ++sy) {
        for (int sx = 0; sx < kGrid; ++sx) {
          double x = (px + (sx + 0.5) / kGrid) / size;
          double y = (py + (sy + 0.5) / kGrid) / size;
          Rgb c;
          if (ColourAt(x, y, &c)) {
            ++covered;
            r += c.r;
            g += c.g;
            b += c.b;
          }
        }
      }
      Pixel& p = image.pixels[static_cast<std::size_t>(py) * size + px];
      if (covered == 0) {
        p = {0, 0, 0, 0};
      } else {
        p.r = static_cast<std::uint8_t>((r + covered / 2) / covered);
        p.g = static_cast<std::uint8_t>((g + covered / 2) / covered);
        p.b = static_cast<std::uint8_t>((b + covered / 2) / covered);
        p.a = static_cast<std::uint8_t>((covered * 255 + kSamples / 2) / kSamples);
      }
    }
  }
  return image;
}

// ---------------------------------------------------------------------------
// 256 colours: a palette by median cut over the opaque pixels' colours.
// Entry 0 is black and reserved for the transparent pixels, whose AND-mask bit
// is set: black leaves the screen as it is under the mask.

constexpr int kPaletteSize = 256;

std::uint32_t Pack(Rgb c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 |
         static_cast<std::uint32_t>(c.b);
}

int Channel(std::uint32_t packed, int channel) {
  return static_cast<int>(packed >> (16 - 8 * channel) & 0xFF);
}

// An 8-bit image: the palette and one index per pixel (0 where transparent).
struct PalettedImage {
  int size = 0;
  std::array<Rgb, kPaletteSize> palette{};
  std::vector<std::uint8_t> indices;
};

bool IsOpaqueIn256Colours(const Pixel& p) { return p.a >= 128; }

PalettedImage Quantise(const Image& image) {
  std::map<std::uint32_t, long> counts;  // colour -> number of pixels
  for (const Pixel& p : image.pixels)
    if (IsOpaqueIn256Colours(p)) ++counts[Pack({p.r, p.g, p.b})];

  struct Entry {
    std::uint32_t colour;
    long count;
  };
  std::vector<Entry> entries;
  for (const auto& [colour, count] : counts) entries.push_back({colour, count});

  struct Box {
    std::size_t begin, end;  // a range of entries
  };
  auto range = [&](const Box& box, int channel) {
    int lo = 255, hi = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      lo = std::min(lo, Channel(entries[i].colour, channel));
      hi = std::max(hi, Channel(entries[i].colour, channel));
    }
    return hi - lo;
  };

  std::vector<Box> boxes;
  if (!entries.empty()) boxes.push_back({0, entries.size()});
  while (boxes.size() < kPaletteSize - 1) {
    // Split the box with the widest spread in any channel, along that channel.
    int bestBox = -1, bestChannel = 0, bestRange = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (int ch = 0; ch < 3; ++ch)
        if (int r = range(boxes[i], ch); r > bestRange) {
          bestBox = static_cast<int>(i);
          bestChannel = ch;
          bestRange = r;
        }
    if (bestBox < 0) break;  // every box holds one colour
    Box box = boxes[bestBox];
    std::sort(entries.begin() + box.begin, entries.begin() + box.end,
              [&](const Entry& a, const Entry& b) {
                int ca = Channel(a.colour, bestChannel), cb = Channel(b.colour, bestChannel);
                return ca != cb ? ca < cb : a.colour < b.colour;
              });
    long total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
    // Split after the weighted median, keeping both halves non-empty.
    std::size_t split = box.begin + 1;
    long running = entries[box.begin].count;
    while (split < box.end - 1 && running * 2 < total) running += entries[split++].count;
    boxes[bestBox] = {box.begin, split};
    boxes.push_back({split, box.end});
  }

  PalettedImage out;
  out.size = image.size;
  out.palette[0] = {0, 0, 0};
  std::map<std::uint32_t, std::uint8_t> indexOf;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    long n = 0, r = 0, g = 0, b = 0;
    for (std::size_t e = boxes[i].begin; e < boxes[i].end; ++e) {
      const Entry& entry = entries[e];
      n += entry.count;
      r += Channel(entry.colour, 0) * entry.count;
      g += Channel(entry.colour, 1) * entry.count;
      b += Channel(entry.colour, 2) * entry.count;
      indexOf[entry.colour] = static_cast<std::uint8_t>(i + 1);
    }
    out.palette[i + 1] = {static_cast<int>((r + n / 2) / n), static_cast<int>((g + n / 2) / n),
                          static_cast<int>((b + n / 2) / n)};
  }
  for (const Pixel& p : image.pixels)
    out.indices.push_back(IsOpaqueIn256Colours(p) ? indexOf.at(Pack({p.r, p.g, p.b})) : 0);
  return out;
}

// ---------------------------------------------------------------------------
// The ICO file: a directory of 16-byte entries, then the images, each a DIB
// (BITMAPINFOHEADER with the height doubled, colour table if paletted, XOR
// bitmap, AND mask), rows bottom-up and padded to 4 bytes.

using Bytes = std::vector<std::uint8_t>;

void Put8(Bytes& out, unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
void Put16(Bytes& out, unsigned v) {
  Put8(out, v & 0xFF);
  Put8(out, v >> 8 & 0xFF);
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

int RowBytes(int width, int bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

void PutInfoHeader(Bytes& out, int size, int bitCount) {
  int imageBytes = (RowBytes(size, bitCount) + RowBytes(size, 1)) * size;
  Put32(out, 40);        // biSize
  Put32(out, size);      // biWidth
  Put32(out, size * 2);  // biHeight: the XOR bitmap and the AND mask
  Put16(out, 1);         // biPlanes
  Put16(out, bitCount);  // biBitCount
  Put32(out, 0);         // biCompression: BI_RGB
  Put32(out, imageBytes);
  Put32(out, 0);  // biXPelsPerMeter
  Put32(out, 0);  // biYPelsPerMeter
  Put32(out, 0);  // biClrUsed: all 2^bitCount entries for a paletted image
  Put32(out, 0);  // biClrImportant
}

// AND mask: one bit per pixel, most significant bit leftmost; 1 = transparent.
template <typename IsTransparent>
void PutMask(Bytes& out, int size, IsTransparent isTransparent) {
  for (int y = size - 1; y >= 0; --y) {
    Bytes row(RowBytes(size, 1), 0);
    for (int x = 0; x < size; ++x)
      if (isTransparent(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
}

Bytes Dib8(const PalettedImage& image) {
  Bytes out;
  int n = image.size;
  PutInfoHeader(out, n, 8);
  for (const Rgb& c : image.palette) {
    Put8(out, c.b);
    Put8(out, c.g);
    Put8(out, c.r);
    Put8(out, 0);
  }
  for (int y = n - 1; y >= 0; --y) {
    Bytes row(RowBytes(n, 8), 0);
    for (int x = 0; x < n; ++x) row[x] = image.indices[static_cast<std::size_t>(y) * n + x];
    out.insert(out.end(), row.begin(), row.end());
  }
  PutMask(out, n, [&](int x, int y) { return image.indices[static_cast<std::size_t>(y) * n + x] == 0; });
  return out;
}

Bytes Dib32(const Image& image) {
  Bytes out;
  int n = image.size;
  PutInfoHeader(out, n, 32);
  for (int y = n - 1; y >= 0; --y) {
    for (int x = 0; x < n; ++x) {
      const Pixel& p = image.pixels[static_cast<std::size_t>(y) * n + x];
      Put8(out, p.b);
      Put8(out, p.g);
      Put8(out, p.r);
      Put8(out, p.a);
    }
  }
  PutMask(out, n, [&](int x, int y) { return image.pixels[static_cast<std::size_t>(y) * n + x].a == 0; });
  return out;
}

struct IconEntry {
  int size;
  int bitCount;
  Bytes dib;
};

Bytes IcoFile(const std::vector<IconEntry>& icons) {
  constexpr std::uint32_t kHeaderBytes = 6, kEntryBytes = 16;
  Bytes out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // type: icon
  Put16(out, static_cast<unsigned>(icons.size()));
  std::uint32_t offset = kHeaderBytes + kEntryBytes * static_cast<std::uint32_t>(icons.size());
  for (const IconEntry& icon : icons) {
    Put8(out, icon.size == 256 ? 0 : icon.size);  // width
    Put8(out, icon.size == 256 ? 0 : icon.size);  // height
    Put8(out, 0);                                 // colour count: 0 for every image
    Put8(out, 0);                                 // reserved
    Put16(out, 1);                                // planes
    Put16(out, icon.bitCount);
    Put32(out, static_cast<std::uint32_t>(icon.dib.size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(icon.dib.size());
  }
  for (const IconEntry& icon : icons) out.insert(out.end(), icon.dib.begin(), icon.dib.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
    return 2;
  }
  const int kSizes[] = {48, 32, 16};
  std::vector<IconEntry> icons;
  for (int size : kSizes) icons.push_back({size, 8, Dib8(Quantise(Render(size)))});
  for (int size : kSizes) icons.push_back({size, 32, Dib32(Render(size))});
  Bytes file = IcoFile(icons);

  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (std::fclose(out) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "make_icon: could not write %s\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}

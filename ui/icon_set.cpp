/*
 * Checks the header and directory of an ICO file held in memory, picks one entry by width, and
 * returns a view into the buffer of that entry's image bytes once they are proved to lie inside
 * it.
 */
#include "ui/icon_set.h"

#include <cstdint>

namespace afk {

namespace {

constexpr std::size_t kHeaderBytes = 6;  // reserved, type, count
// Entry bytes used: width at 0, height at 1, colour count at 2, image size at 8, offset at 12.
constexpr std::size_t kEntryBytes = 16;

unsigned Read16(const unsigned char* p) { return p[0] | p[1] << 8; }

std::uint32_t Read32(const unsigned char* p) {
  return static_cast<std::uint32_t>(Read16(p)) | static_cast<std::uint32_t>(Read16(p + 2)) << 16;
}

int Dimension(unsigned char byte) { return byte == 0 ? 256 : byte; }

}  // namespace

std::optional<IconImage> ChooseIconImage(const unsigned char* ico, std::size_t size,
                                         int wantedWidth) {
  if (ico == nullptr || size < kHeaderBytes) return std::nullopt;
  const unsigned reserved = Read16(ico), type = Read16(ico + 2), count = Read16(ico + 4);
  if (reserved != 0 || type != 1 || count == 0) return std::nullopt;
  // Dividing rather than multiplying count by 16 cannot overflow; for example, 38 bytes after the
  // header hold two entries.
  if ((size - kHeaderBytes) / kEntryBytes < count) return std::nullopt;

  const unsigned char* chosen = ico + kHeaderBytes + (count - 1) * kEntryBytes;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char* entry = ico + kHeaderBytes + i * kEntryBytes;
    if (Dimension(entry[0]) == wantedWidth && entry[2] >= 16) {
      chosen = entry;
      break;
    }
  }

  const std::uint32_t bytes = Read32(chosen + 8), offset = Read32(chosen + 12);
  // Offset is checked against size first, so size - offset cannot wrap.
  if (bytes == 0 || offset > size || bytes > size - offset) return std::nullopt;
  return IconImage{ico + offset, bytes, Dimension(chosen[0]), Dimension(chosen[1])};
}

}  // namespace afk

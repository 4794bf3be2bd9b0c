// Picking one image out of an icon set held in the ICO file format, the way
// the main window chooses its big and its small icon. Nothing here needs the
// window system; ui/icons.cpp turns the chosen image into an icon.
#pragma once

#include <cstddef>
#include <optional>

namespace afk {

// One image of an ICO file: its bytes (a DIB or a PNG, as stored) inside the
// file, and its size as the directory gives it.
struct IconImage {
  const unsigned char* data;
  std::size_t size;
  int width, height;
};

// Walks the directory of the ICO file `ico` and picks the first entry whose
// width is `wantedWidth` and whose colour-count byte is 16 or more; when no
// entry qualifies, the last entry. A width or height byte of 0 means 256.
// Returns nullopt when the file is not an icon file or the picked entry's
// bytes lie outside it; never reads outside [ico, ico + size).
std::optional<IconImage> ChooseIconImage(const unsigned char* ico, std::size_t size,
                                         int wantedWidth);

}  // namespace afk

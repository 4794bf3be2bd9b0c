// The big and the small icon of a window, as its description asks for them.
#pragma once

#include "platform/win32.h"
#include "ui/window_desc.h"

namespace afk {

struct IconPair {
  HICON big;
  HICON small;
};

// OwnIconSet: the icon set held in ICO format in the executable's RCDATA
// resource `resource`, each icon made from the image that ChooseIconImage
// picks for width 32 (big) and 16 (small), at that image's own size.
// ProgramIcon: the executable's icon group `resource` at 32 x 32 and 16 x 16.
// A slot that cannot be loaded is null: the window then shows no icon there.
IconPair LoadWindowIcons(WindowIcon which, const char* resource);

// Destroys both icons (null ones are skipped) and nulls the slots.
void DestroyIconPair(IconPair& icons);

}  // namespace afk

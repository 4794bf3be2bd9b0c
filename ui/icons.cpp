/*
 * Makes a window's big and small icons from the executable's resources, counting each icon created
 * or destroyed. An RCDATA icon set goes through ChooseIconImage and CreateIconFromResourceEx once
 * per width, and an icon group through LoadImageA at 32 and 16. DestroyIconPair undoes either
 * kind, counting only icons that DestroyIcon reports destroyed.
 */
#include "ui/icons.h"

#include "platform/object_count.h"
#include "ui/icon_set.h"

namespace afk {

namespace {

constexpr DWORD kIconFormatVersion = 0x00030000;

HICON IconFromSet(const unsigned char* ico, std::size_t size, int wantedWidth) {
  std::optional<IconImage> image = ChooseIconImage(ico, size, wantedWidth);
  // A malformed set or an image outside the buffer leaves only this slot null.
  if (!image) return nullptr;
  // The function only reads the bytes; its parameter is not const.
  HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(image->data), static_cast<DWORD>(image->size),
                                        TRUE, kIconFormatVersion, image->width, image->height,
                                        LR_DEFAULTCOLOR);
  if (icon) NoteCreated(CountedObject::Icon);
  return icon;
}

IconPair LoadOwnIconSet(const char* resource) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC info = FindResourceA(module, resource, MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!info) return {nullptr, nullptr};
  HGLOBAL loaded = LoadResource(module, info);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {nullptr, nullptr};
  const auto* ico = static_cast<const unsigned char*>(bytes);
  const std::size_t size = SizeofResource(module, info);
  // Both widths read the same bytes; when neither width matches an entry, both icons come from the
  // last entry.
  return {IconFromSet(ico, size, 32), IconFromSet(ico, size, 16)};
}

HICON LoadProgramIcon(const char* group, int size) {
  HICON icon = static_cast<HICON>(
      LoadImageA(GetModuleHandleA(nullptr), group, IMAGE_ICON, size, size, 0));
  if (icon) NoteCreated(CountedObject::Icon);
  return icon;
}

}  // namespace

IconPair LoadWindowIcons(WindowIcon which, const char* resource) {
  switch (which) {
    case WindowIcon::OwnIconSet:
      return LoadOwnIconSet(resource);
    case WindowIcon::ProgramIcon:
      return {LoadProgramIcon(resource, 32), LoadProgramIcon(resource, 16)};
  }
  // Reached only for a value outside the enum's two cases.
  return {nullptr, nullptr};
}

void DestroyIconPair(IconPair& icons) {
  if (icons.big && DestroyIcon(icons.big)) NoteDestroyed(CountedObject::Icon);
  if (icons.small && DestroyIcon(icons.small)) NoteDestroyed(CountedObject::Icon);
  icons = {nullptr, nullptr};
}

}  // namespace afk

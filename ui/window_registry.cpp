/*
 * Keeps a fixed table of up to kMaxWindows descriptions, each with its live window and its icons,
 * matched by the description's address. OpenWindow admits a description and then notes its built
 * window, and WM_NCDESTROY clears that window through NoteWindowGone. Entries are never removed,
 * so a description keeps its slot and icons across reopenings until CloseRegistry destroys them
 * all.
 */
#include "ui/window_registry.h"

namespace afk {

namespace {

struct RegistryEntry {
  const WindowDesc* desc;
  HWND hwnd;       // the live window; nullptr while it is not open
  IconPair icons;  // loaded for its first build, kept until CloseRegistry
};

struct Registry {
  RegistryEntry entries[kMaxWindows];  // in order of first opening
  std::size_t entryCount;
  bool closed;  // by CloseRegistry
};

Registry registry;  // one thread: no lock

RegistryEntry* EntryOf(const WindowDesc& desc) {
  for (std::size_t i = 0; i < registry.entryCount; ++i) {
    // Matching is by address, so two equal descriptions stored apart take two slots.
    if (registry.entries[i].desc == &desc) return &registry.entries[i];
  }
  return nullptr;
}

bool IsOpen(const RegistryEntry* entry) {
  // IsWindow is checked as well, so a stale handle still stored reads as not open.
  return entry != nullptr && entry->hwnd != nullptr && IsWindow(entry->hwnd);
}

}  // namespace

HWND LiveWindow(const WindowDesc& desc) {
  const RegistryEntry* entry = EntryOf(desc);
  return IsOpen(entry) ? entry->hwnd : nullptr;
}

const WindowDesc* DescOfWindow(HWND topLevel) {
  for (std::size_t i = 0; i < registry.entryCount; ++i) {
    // Only the stored top-level handle matches; a child control's handle finds nothing, which is
    // why callers pass the root window.
    if (topLevel != nullptr && registry.entries[i].hwnd == topLevel) return registry.entries[i].desc;
  }
  return nullptr;
}

IconPair HeldIcons(const WindowDesc& desc) {
  const RegistryEntry* entry = EntryOf(desc);
  return entry != nullptr ? entry->icons : IconPair{nullptr, nullptr};
}

bool BringUpWindow(const WindowDesc& desc) {
  const RegistryEntry* entry = EntryOf(desc);
  if (!IsOpen(entry)) return false;
  if (IsIconic(entry->hwnd)) {
    ShowWindow(entry->hwnd, SW_RESTORE);
  } else {
    SetActiveWindow(entry->hwnd);
  }
  return true;
}

bool AdmitWindow(const WindowDesc& desc, IconPair* icons) {
  RegistryEntry* entry = EntryOf(desc);
  if (entry == nullptr) {
    // The limit applies only to new descriptions; an admitted one reopens even when every slot is
    // taken.
    if (registry.entryCount == kMaxWindows) return false;
    entry = &registry.entries[registry.entryCount++];
    *entry = {&desc, nullptr, {nullptr, nullptr}};
  }
  // Icons are loaded again only when both slots are null; a pair with one icon loaded is kept as
  // it is.
  if (entry->icons.big == nullptr && entry->icons.small == nullptr) {
    entry->icons = LoadWindowIcons(desc.icon, desc.iconResource);
  }
  *icons = entry->icons;
  return true;
}

void NoteWindowOpen(const WindowDesc& desc, HWND hwnd) {
  if (RegistryEntry* entry = EntryOf(desc)) entry->hwnd = hwnd;
}

void NoteWindowGone(HWND hwnd) {
  for (std::size_t i = 0; i < registry.entryCount; ++i) {
    if (registry.entries[i].hwnd == hwnd) registry.entries[i].hwnd = nullptr;
  }
}

bool AnyWindowOpen() {
  for (std::size_t i = 0; i < registry.entryCount; ++i) {
    if (IsOpen(&registry.entries[i])) return true;
  }
  return false;
}

bool RegistryClosed() { return registry.closed; }

void CloseRegistry() {
  registry.closed = true;
  for (std::size_t i = 0; i < registry.entryCount; ++i) DestroyIconPair(registry.entries[i].icons);
}

}  // namespace afk

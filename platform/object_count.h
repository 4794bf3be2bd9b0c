// Counts of the window-system objects that the tool makes and frees itself,
// kept only in a test build (the soak, tests/soak). With AFK_COUNT_OBJECTS
// defined, the notes add up in platform/object_count.cpp; without it (the
// product) every note is an empty inline function and leaves nothing in the
// executable.
//
// The notes sit at the tool's own calls: NoteCreated after a create call that
// succeeded, NoteDestroyed after a free call that succeeded or, for a window,
// where its own window procedure sees its end (WM_NCDESTROY).
#pragma once

namespace afk {

enum class CountedObject {
  // Windows whose window procedure the tool owns or subclasses: its top-level
  // windows, labels, timers and edit boxes. The system buttons are not
  // counted: no code of the tool sees their end (their parent hears of a
  // child's destruction only when the child goes alone, not with it), and a
  // note made on the parent's behalf would count what it assumes. The soak
  // counts them by enumerating the windows.
  Window,
  Brush,  // solid brushes: each edit box's background
  Icon,   // the window icons, kept by the window kit until shutdown
  Timer,  // running window-system timers, from SetTimer to KillTimer
};
constexpr int kCountedObjectKinds = 4;

#ifdef AFK_COUNT_OBJECTS
void NoteCreated(CountedObject kind);
void NoteDestroyed(CountedObject kind);
// Created minus destroyed since the process began.
long LiveObjects(CountedObject kind);
#else
inline void NoteCreated(CountedObject) {}
inline void NoteDestroyed(CountedObject) {}
inline long LiveObjects(CountedObject) { return 0; }
#endif

}  // namespace afk

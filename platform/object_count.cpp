// The counting build of platform/object_count.h. In the product this file
// compiles to nothing.
#include "platform/object_count.h"

#ifdef AFK_COUNT_OBJECTS

namespace afk {

namespace {
// The tool has one thread: plain counters suffice.
long live[kCountedObjectKinds];
}  // namespace

void NoteCreated(CountedObject kind) { ++live[static_cast<int>(kind)]; }
void NoteDestroyed(CountedObject kind) { --live[static_cast<int>(kind)]; }
long LiveObjects(CountedObject kind) { return live[static_cast<int>(kind)]; }

}  // namespace afk

#endif

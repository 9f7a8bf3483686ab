// Linked into a copy of zubrik that stands in for the next release in the end-to-end update test: the
// program is the same, but its finaliser takes it for version 24.10, so a restart into it counts as an update.
#include "update/update.h"

namespace {
struct NextRelease {
    NextRelease() { update_running_minor = 10; }
} next_release;
}  // namespace

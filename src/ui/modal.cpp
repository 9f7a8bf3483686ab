// The release wait every modal screen runs before and after its loop.
#include "ui/modal.h"

bool wait_for_release() {
    for (;;) {
        if (poll_events()) return true;
        if (read_mouse().buttons == 0) return false;
    }
}

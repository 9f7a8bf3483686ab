// The history: a deque of steps, each with the compressed state on either side of its edit.
#include "app/undo.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>
#include "app/snapshot.h"

namespace {

struct Step {
    char label[UNDO_LABEL_SIZE];
    std::vector<uint8_t> before;   // compressed state to put back on undo
    std::vector<uint8_t> after;    // compressed state to put back on redo (filled by the undo)
};

std::deque<Step> steps;
size_t applied;                  // steps[0 .. applied) are in effect
size_t bytes;
bool edit_open;
std::vector<uint8_t> pending;    // the state at undo_begin, plain
std::vector<uint8_t> scratch;    // a plain state being compared or restored

size_t step_bytes(const Step& s) { return s.before.size() + s.after.size(); }

void drop_oldest_while_over() {
    while (steps.size() > 1 && (steps.size() > (size_t)UNDO_STEPS_MAX || bytes > UNDO_BYTES_MAX)) {
        bytes -= step_bytes(steps.front());
        steps.pop_front();
        if (applied > 0) applied--;
    }
}

// Keeps the live state compressed in `slot`, then puts the state compressed in `from` back (two different
// blobs of one step).
bool swap_state(std::vector<uint8_t>& slot, const std::vector<uint8_t>& from) {
    if (!snapshot_decompress(from.data(), from.size(), snapshot_max_size(), scratch)) return false;
    static std::vector<uint8_t> live;
    snapshot_take(pending);
    if (!snapshot_compress(pending, live)) return false;
    if (!snapshot_restore(scratch.data(), scratch.size())) return false;
    bytes = bytes - slot.size() + live.size();
    slot.swap(live);
    return true;
}

}  // namespace

void undo_reset() {
    steps.clear();
    applied = 0;
    bytes = 0;
    edit_open = false;
}

void undo_begin() {
    if (edit_open) return;
    snapshot_take(pending);
    edit_open = true;
}

bool undo_edit_open() { return edit_open; }

bool undo_commit(const char* label) {
    if (!edit_open) return false;
    edit_open = false;
    snapshot_take(scratch);
    if (scratch == pending) return false;
    Step step;
    std::snprintf(step.label, sizeof step.label, "%s", label);
    if (!snapshot_compress(pending, step.before)) return false;
    while (steps.size() > applied) {
        bytes -= step_bytes(steps.back());
        steps.pop_back();
    }
    bytes += step_bytes(step);
    steps.push_back(std::move(step));
    applied++;
    drop_oldest_while_over();
    return true;
}

bool undo(const char** label) {
    edit_open = false;
    if (applied == 0) return false;
    Step& s = steps[applied - 1];
    if (!swap_state(s.after, s.before)) return false;
    applied--;
    *label = s.label;
    drop_oldest_while_over();
    return true;
}

bool redo(const char** label) {
    edit_open = false;
    if (applied == steps.size()) return false;
    Step& s = steps[applied];
    if (!swap_state(s.before, s.after)) return false;
    applied++;
    *label = s.label;
    drop_oldest_while_over();
    return true;
}

int undo_step_count() { return (int)steps.size(); }
size_t undo_bytes() { return bytes; }

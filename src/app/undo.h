// Undo and redo of the user's edits. An edit opens with undo_begin, which keeps the whole state as it is, and
// closes with undo_commit: when the state changed, the kept state becomes a step of the history, compressed.
// Undo puts a step's state back and keeps the state it replaced, so redo returns to it (and the other way
// round). The evolution of the simulation between edits is not an edit.
#pragma once
#include <cstddef>

constexpr int UNDO_STEPS_MAX = 200;
constexpr size_t UNDO_BYTES_MAX = 64u * 1024 * 1024;
constexpr int UNDO_LABEL_SIZE = 48;

// Empties the history and drops an open edit.
void undo_reset();
// Keeps the state as it is now as the start of an edit (a second begin while one is open does nothing).
void undo_begin();
bool undo_edit_open();
// Ends the open edit: a step named `label` ("box of WATR") when the state changed, else nothing. New steps
// drop the steps that were undone; the oldest steps go while the history holds more than UNDO_STEPS_MAX steps
// or UNDO_BYTES_MAX bytes. True when a step was kept.
bool undo_commit(const char* label);
// Puts back the state before the newest applied edit / the state its undo replaced. False when there is
// nothing to undo / redo. `label` gets the step's name.
bool undo(const char** label);
bool redo(const char** label);

// What the history holds now: steps (applied and undone) and their compressed bytes.
int undo_step_count();
size_t undo_bytes();

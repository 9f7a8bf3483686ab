// The stamp library: the sixteen most recent stamps (newest first), each a save file under "stamps" with a
// small preview, and the index file that lists them in order.
#pragma once
#include <cstdint>
#include <ctime>
#include "io/files.h"

constexpr int STAMP_COUNT = 16;
constexpr int STAMP_NAME_LEN = 10;
constexpr int STAMP_PREVIEW_MAX_W = 136;
constexpr int STAMP_PREVIEW_MAX_H = 96;

struct StampSlot {
    char name[12];        // ten lowercase hex digits and a terminator; empty = free slot
    uint32_t* preview;    // owned (malloc), at most 136 x 96, null when the stamp could not be rendered
    int preview_w, preview_h;
};

struct StampClock {
    int time;      // seconds of the last generated name
    int counter;   // names generated in that second
};

extern StampSlot stamp_slots[STAMP_COUNT];
extern StampClock stamp_clock;

// Frees every preview and empties every slot and the name clock (does not touch the disk).
void stamps_reset();
// Number of used slots (they are always 0 .. count-1).
int stamp_count();
// Fills the slots from "stamps/stamps.def" and builds their previews. A record that is not ten lowercase hex
// digits ends the index.
void stamps_load_index();
// Saves the pixel rectangle (x, y, w, h) as a new stamp in slot 0; the oldest leaves the library beyond 16.
void stamp_save(int x, int y, int w, int h);
// Returns the bytes of stamp i's file (malloc; the caller frees them) and moves the stamp to the front, or
// nullptr when the slot is empty, has no preview or its file cannot be read.
uint8_t* stamp_load(int i, int* length);
// (Re)builds the preview of slot i from its file.
void stamp_load_preview(int i);
// Writes the next stamp name (11 bytes with the terminator) into buffer, from the current time.
void stamp_make_name(char* buffer);
// The same for a given time in seconds.
void stamp_make_name_at(char* buffer, time_t now);
// True when s is exactly ten lowercase hexadecimal digits followed by a terminator.
bool stamp_name_valid(const char* s);
// Writes the names of the used slots to "stamps/stamps.def".
void stamps_write_index();

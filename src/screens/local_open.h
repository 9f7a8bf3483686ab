// Opening a simulation kept on this computer: a file of the local library or any save file named on the
// command line replaces the simulation on screen (the caller makes it one undoable edit).
#pragma once
#include <cstdint>
#include <string>
#include "gfx/frame_buffer.h"

// Replaces the simulation with the save bytes. The simulation on screen is then a local one named `name`.
// A save that cannot be loaded is shown in an error box and the CurrentSave stays as it was (whatever the
// failed load did to the simulation is undone like any other edit). True when it was loaded.
bool open_local_save(FrameBuffer& buf, const uint8_t* data, int length, const std::string& name);

// Opens a save file: its name is the simulation's name when it is one of the library's files, else the file's
// name without its folder and extension. A file that cannot be read is shown in an error box and nothing
// changes.
bool open_save_file(FrameBuffer& buf, const char* path);

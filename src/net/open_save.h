// Opening a listed server save into the simulation: download, load in replace mode, tags, and the server
// identity of the simulation (CurrentSave); and reloading the bytes last opened.
#pragma once
#include "gfx/frame_buffer.h"

// Opens search_results[index] behind a "Loading..." notice. A failed download shows its status and changes
// nothing; a save that cannot be loaded shows why and leaves the simulation empty and without server
// identity. True when the save was loaded.
bool open_online_save(FrameBuffer& buf, int index);

// The reload button: replaces the simulation with the bytes of the save last opened or uploaded.
void reload_online_save(const unsigned char* data, int size);

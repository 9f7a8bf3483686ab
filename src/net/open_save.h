// Opening a listed server save into the simulation: download, load in replace mode, tags, and the server
// identity of the simulation (CurrentSave); and reloading the bytes last opened.
#pragma once
#include "format/save_format.h"

struct ServerProblem;

// What a person is told when a save cannot be opened: what is wrong and what to do (empty for LOAD_OK).
const char* load_result_sentence(LoadResult result);

// True when search_results[index] is a listed save.
bool online_save_listed(int index);

// Opens the listed search_results[index]. A failed download sets *problem and changes nothing; a save that
// cannot be loaded sets *problem and leaves the simulation empty and without server identity. True when the
// save was loaded.
bool load_online_save(int index, ServerProblem* problem);

// The reload button: replaces the simulation with the bytes of the save last opened or uploaded.
void reload_online_save(const unsigned char* data, int size);

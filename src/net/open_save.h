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

// A link to a save on a server as the web pages give it out: "zubrik://HOST:PORT/save/ID", the host a name or
// address of letters, digits, "." and "-", the port 1 to 65535, the id 1 to 15 digits. Fills the server's base
// URL ("http://HOST:PORT") and the id when the text is one.
bool parse_save_link(const char* text, char* base_url, int base_size, char* id, int id_size);

// Opens the linked save from the server the link names, which becomes the server of this run, as a click in
// the server browser opens a listed one (the link names neither the save's name nor its author, so the
// simulation counts as somebody else's). On failure as load_online_save; the server is changed only when the
// save was loaded.
bool load_linked_save(const char* link, ServerProblem* problem);

// The reload button: replaces the simulation with the bytes of the save last opened or uploaded.
void reload_online_save(const unsigned char* data, int size);

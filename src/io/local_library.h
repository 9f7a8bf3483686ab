// The local library: simulations kept on this computer as save files in "saves" under the user's data folder,
// one file a simulation, its name carried in the file's name. Listing, writing, reading and deleting them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr char LOCAL_SAVE_EXTENSION[] = ".zubrik";
constexpr int LOCAL_NAME_MAX = 63;                    // as long as a server save's name
constexpr int LOCAL_SAVE_MAX_BYTES = 16 << 20;        // larger files are not simulations of ours
constexpr int LOCAL_PREVIEW_SCALE = 6;                // previews are kept at one sixth of full size

struct LocalSave {
    std::string name;        // as the user typed it
    std::string path;        // the file
    int64_t modified_ns;     // last modification, nanoseconds since the epoch
    std::vector<uint32_t> preview;   // 0x00RRGGBB, preview_w x preview_h
    int preview_w = 0, preview_h = 0;
};

struct LocalListing {
    std::vector<LocalSave> saves;         // newest first
    std::vector<std::string> skipped;     // one line per file left out: its name and why
};

// "saves" under user_data_folder().
std::string local_saves_folder();

// The file name for a simulation name: letters, digits, space and -_,()+! stand as they are, every other
// byte (a slash, a control character, a percent sign, a leading dot) as %XX, then LOCAL_SAVE_EXTENSION. So no
// name can reach outside the folder, hide a file or collide with another name. Empty for a name that is
// empty or longer than LOCAL_NAME_MAX.
std::string local_save_file_name(const std::string& name);
// The whole path the simulation `name` is kept at (empty for a name local_save_file_name refuses).
std::string local_save_path(const std::string& name);
// The name a file name stands for; false when it is not exactly what local_save_file_name makes of a name.
bool local_save_name_of(const std::string& file_name, std::string* name);

// Writes the bytes as the simulation `name` (replacing one of the same name) through the atomic writer,
// making the folder first. False with *error set to a sentence for the user.
bool local_save_write(const std::string& name, const uint8_t* data, int size, std::string* error);
// True when a simulation of that name is kept.
bool local_save_exists(const std::string& name);

// Every simulation in the folder that can be read, newest first, with its preview; files of ours that are
// not simulations (torn, hostile, too large, not plain files, names we never make) are listed in skipped.
// Other files (no extension of ours, or a name starting with a dot) are not looked at.
LocalListing local_library_list();

// The bytes of a listed save (malloc; the caller frees them) and their length; nullptr when unreadable.
uint8_t* local_save_read(const LocalSave& save, int* length);
// Removes a listed save's file. False with *error set when it could not be removed.
bool local_save_delete(const LocalSave& save, std::string* error);

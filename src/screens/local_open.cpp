// Local files into the simulation: reading, the load, and the CurrentSave of a local simulation.
#include "screens/local_open.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "io/files.h"
#include "io/local_library.h"
#include "format/save_format.h"
#include "net/current_save.h"
#include "net/open_save.h"
#include "ui/message_box.h"

namespace {

// The bytes of a plain file of at most LOCAL_SAVE_MAX_BYTES (malloc); null with *error set otherwise.
uint8_t* read_save_file(const char* path, int* length, std::string* error) {
    // A file named on the command line may well be a symbolic link: open what it points at.
    ReadProblem problem;
    uint8_t* data = read_plain_file(path, LOCAL_SAVE_MAX_BYTES, true, length, &problem);
    if (problem == ReadProblem::OPEN) *error = std::string("Cannot open ") + path + " (" + std::strerror(errno) + ").";
    else if (problem == ReadProblem::NOT_PLAIN) *error = std::string(path) + " is not a simulation file.";
    else if (problem == ReadProblem::READ) *error = std::string("Cannot read ") + path + ".";
    return data;
}

// The simulation's name for a file: the library's own name for it, else the file name without folder and
// extension (cut to fit).
std::string name_of_file(const char* path) {
    std::string file = path;
    size_t slash = file.rfind('/');
    if (slash != std::string::npos) file.erase(0, slash + 1);
    std::string name;
    if (local_save_name_of(file, &name)) return name;
    size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0) file.erase(dot);
    if (file.size() > (size_t)LOCAL_NAME_MAX) file.resize(LOCAL_NAME_MAX);
    return file;
}

}  // namespace

bool open_local_save(FrameBuffer& buf, const uint8_t* data, int length, const std::string& name) {
    LoadResult loaded = save_read(data, length, true, 0, 0);
    if (loaded != LOAD_OK) {
        error_box(buf, 0, load_result_sentence(loaded));
        return false;
    }
    current_save_clear_identity();
    std::snprintf(current_save.save_name, SAVE_NAME_SIZE, "%s", name.c_str());
    return true;
}

bool open_save_file(FrameBuffer& buf, const char* path) {
    int length = 0;
    std::string error;
    uint8_t* data = read_save_file(path, &length, &error);
    if (!data) {
        error_box(buf, 0, error.c_str());
        return false;
    }
    bool ok = open_local_save(buf, data, length, name_of_file(path));
    std::free(data);
    return ok;
}

// Whole files in and out: reading a file into memory, the atomic writer every saved file goes through (a
// crash leaves the old file or the new one, never a torn one), folder creation and the user's data folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The whole file (malloc; free it with free) and its length in *length, or nullptr.
uint8_t* read_whole_file(const char* path, int* length);

// Why read_plain_file gave nothing: the file could not be opened (errno says why), it is not a plain file of
// at most the given size, or reading it failed.
enum class ReadProblem { NONE, OPEN, NOT_PLAIN, READ };
// The bytes of a plain file of at most max bytes (malloc; free it with free) and their length, never waiting
// on a pipe or device; nullptr with *problem set otherwise. Without follow_links a symbolic link is refused.
uint8_t* read_plain_file(const char* path, int max, bool follow_links, int* length, ReadProblem* problem);

enum class FileAccess { SHARED, PRIVATE };

// Replaces path with exactly size bytes of data: they go to a new temporary file in the same folder, which is
// synced, renamed over path, and the folder synced. SHARED files get 0666 less the umask, PRIVATE ones 0600
// (for a file holding a login key). Refuses a path that is a symbolic link (the link and what it points at
// stay as they were) or names a folder. False, with errno set and the old file untouched, on any failure.
bool atomic_write_file(const char* path, const void* data, size_t size, FileAccess access = FileAccess::SHARED);
bool atomic_write_file(const std::string& path, const std::string& bytes, FileAccess access = FileAccess::SHARED);

// The same writer for a file made piece by piece (a picture, a recording): open, write any number of times,
// then commit (sync, rename, sync of the folder) or abandon (the temporary goes, the target stays as it was).
// A failed write is remembered, and commit then abandons and returns false.
struct AtomicFile {
    int fd = -1;
    bool failed = false;
    std::string path, temporary;
};
bool atomic_file_open(AtomicFile& file, const char* path, FileAccess access = FileAccess::SHARED);
bool atomic_file_write(AtomicFile& file, const void* data, size_t size);
bool atomic_file_commit(AtomicFile& file);
void atomic_file_abandon(AtomicFile& file);

// Creates path and any missing parents with mode 0755 (existing folders are fine); false when a part cannot
// be made or is not a folder.
bool make_folders(const std::string& path);

// The user's data folder "zubrik" under $XDG_DATA_HOME, else under ~/.local/share (a relative XDG_DATA_HOME
// is ignored, as the base-directory rules say), else "./zubrik" when there is no home either. Not created here.
std::string user_data_folder();

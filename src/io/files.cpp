// Reading whole files, the atomic file writer (temporary name, sync, rename, sync of the folder), folder
// creation and the user's data folder.
#include "io/files.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The folder part of path ("." for a bare name) and the name part.
void split_path(const char* path, std::string* folder, std::string* name) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        folder->assign(1, '.');
        name->assign(path);
    } else {
        // Keeps the slash when it is the first character, so "/a" splits into "/" and "a", while
        // "a/b/c" splits into "a/b" and "c".
        folder->assign(path, slash == path ? 1 : (size_t)(slash - path));
        name->assign(slash + 1);
    }
}

// write may accept only part of the data, so the loop carries on from where it stopped. An
// interrupted call is repeated; a result of 0 counts as failure, which keeps the loop from
// spinning.
bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// Opens a new file ".NAME.PID-N.tmp" beside the target, never one that exists already.
int open_temporary(const std::string& folder, const std::string& name, mode_t mode, std::string* tmp) {
    // Keeps counting across calls, so files open at the same time in one process get different
    // names; the process id separates processes.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", (long)getpid(), counter++);
        tmp->assign(folder).append("/.").append(name).append(suffix);
        int fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        // Only a name already taken is worth another try. Any other error goes back at once with
        // errno intact.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool sync_folder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace

// Returns a malloc buffer that the caller frees, or nullptr with length 0 on failure. The bytes
// carry no terminator.
uint8_t* read_whole_file(const char* path, int* length) {
    if (length) *length = 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    uint8_t* data = nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= 0 && size < INT_MAX && std::fseek(f, 0, SEEK_SET) == 0) {
        // An empty file still gets one byte, since malloc(0) may return nullptr and would look
        // like a failure.
        data = (uint8_t*)std::malloc(size > 0 ? (size_t)size : 1);
        if (data && std::fread(data, 1, (size_t)size, f) != (size_t)size) {
            std::free(data);
            data = nullptr;
        }
    }
    std::fclose(f);
    if (data && length) *length = (int)size;
    return data;
}

uint8_t* read_plain_file(const char* path, int max, bool follow_links, int* length, ReadProblem* problem) {
    *length = 0;
    *problem = ReadProblem::OPEN;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, since the file
    // type is checked only afterwards. Without follow_links, a link as the last path component
    // makes the open fail.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW));
    if (fd < 0) return nullptr;
    struct stat st;
    uint8_t* data = nullptr;
    *problem = ReadProblem::NOT_PLAIN;
    // Type and size are taken from the open descriptor, so they describe the very file being read
    // even if the path is replaced meanwhile.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max) {
        size_t size = (size_t)st.st_size, got = 0;
        data = (uint8_t*)std::malloc(size ? size : 1);
        while (data && got < size) {
            ssize_t n = read(fd, data + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            // An end of file here means the file became shorter after fstat; got then stays below
            // size and the result is READ.
            if (n <= 0) break;
            got += (size_t)n;
        }
        if (data && got == size) {
            *length = (int)size;
            *problem = ReadProblem::NONE;
        } else {
            std::free(data);
            data = nullptr;
            *problem = ReadProblem::READ;
        }
    }
    close(fd);
    return data;
}

// Prepares a temporary file in the target's own folder, because rename cannot cross file systems.
// The target stays untouched until atomic_file_commit; after a successful open, finish with either
// commit or atomic_file_abandon.
bool atomic_file_open(AtomicFile& file, const char* path, FileAccess access) {
    file = AtomicFile{};
    if (!path || !path[0]) {
        errno = ENOENT;
        return false;
    }
    struct stat st;
    // A link is refused because the final rename would replace the link itself, not the file it
    // points to. A target that does not exist yet is fine.
    if (lstat(path, &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            errno = ELOOP;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
    }
    std::string folder, name;
    split_path(path, &folder, &name);
    const mode_t mode = access == FileAccess::PRIVATE ? 0600 : 0666;
    file.fd = open_temporary(folder, name, mode, &file.temporary);
    if (file.fd < 0) return false;
    file.path = path;
    // The umask may only take bits away; a private file is made exactly owner-only.
    if (access == FileAccess::PRIVATE && fchmod(file.fd, 0600) != 0) {
        atomic_file_abandon(file);
        return false;
    }
    return true;
}

// A failed write is remembered in the file, so later writes are refused and the commit cannot put
// a partial file in place.
bool atomic_file_write(AtomicFile& file, const void* data, size_t size) {
    if (file.fd < 0 || file.failed) return false;
    if (!write_all(file.fd, (const uint8_t*)data, size)) file.failed = true;
    return !file.failed;
}

bool atomic_file_commit(AtomicFile& file) {
    if (file.fd < 0) return false;
    // The data is synced before the rename, so that after a crash the target name does not lead to
    // contents that never reached the disk.
    bool ok = !file.failed && fsync(file.fd) == 0;
    if (close(file.fd) != 0) ok = false;
    file.fd = -1;
    if (ok) ok = rename(file.temporary.c_str(), file.path.c_str()) == 0;
    if (!ok) {
        // unlink may overwrite errno, so the value from the step that failed is kept for the
        // caller.
        int saved = errno;
        unlink(file.temporary.c_str());
        errno = saved;
        return false;
    }
    // The rename is only lasting once the folder itself is on the disk.
    std::string folder, name;
    split_path(file.path.c_str(), &folder, &name);
    // The result is not passed on: the new file is already in place under its final name, so the
    // commit still counts as done.
    sync_folder(folder);
    return true;
}

void atomic_file_abandon(AtomicFile& file) {
    // Does nothing once the file is closed, so a call after a commit is harmless.
    if (file.fd < 0) return;
    int saved = errno;
    close(file.fd);
    unlink(file.temporary.c_str());
    file.fd = -1;
    errno = saved;
}

bool atomic_write_file(const char* path, const void* data, size_t size, FileAccess access) {
    AtomicFile file;
    if (!atomic_file_open(file, path, access)) return false;
    // The result needs no check here: a failure is recorded in file, and the commit then removes
    // the temporary file and returns false.
    atomic_file_write(file, data, size);
    return atomic_file_commit(file);
}

bool atomic_write_file(const std::string& path, const std::string& bytes, FileAccess access) {
    return atomic_write_file(path.c_str(), bytes.data(), bytes.size(), access);
}

// Creates each leading part in turn: "a/b" makes "a", then "a/b". Folders made before a failure
// are left in place.
bool make_folders(const std::string& path) {
    if (path.empty()) return false;
    // Starting at 1 skips the slash of an absolute path, and running up to size() includes the
    // last part, which no slash ends.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    // EEXIST also comes back when a plain file has the name, so the finished path is checked to be
    // a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string user_data_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored and HOME is tried next.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/zubrik";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.local/share/zubrik";
    // With neither variable usable, the folder is relative to the current working directory.
    return "./zubrik";
}

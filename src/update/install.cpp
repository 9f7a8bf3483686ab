// Installing a downloaded executable: written beside the running one as the new file "<path>-update", made
// executable, renamed over it, and started in place of this process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "update/update.h"

static constexpr size_t SELF_PATH_MAX = 1u << 20;   // far beyond any path the kernel hands out

char* update_self_path() {
    for (size_t size = 64; size <= SELF_PATH_MAX; size *= 2) {
        char* path = (char*)std::malloc(size);
        if (!path) return nullptr;
        ssize_t n = readlink("/proc/self/exe", path, size);
        if (n <= 0) {
            std::free(path);
            return nullptr;
        }
        if ((size_t)n < size - 1) {
            path[n] = 0;
            return path;
        }
        std::free(path);   // the text may have been cut: read again with twice the room
    }
    return nullptr;
}

static bool write_all(int fd, const char* bytes, int length) {
    int done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, (size_t)(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (int)n;
    }
    return true;
}

void install_update(const char* bytes, int length) {
    if (!bytes || length <= 0) return;
    char* path = update_self_path();
    if (!path) return;
    size_t n = std::strlen(path) + sizeof "-update";
    char* temp = (char*)std::malloc(n);
    if (!temp) {
        std::free(path);
        return;
    }
    std::snprintf(temp, n, "%s-update", path);
    // A new file of our own: whatever already has that name (a file, or a link someone placed to make us
    // write elsewhere) stays as it is and the update fails.
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd >= 0) {
        // The bytes reach the disk before the rename, so a crash cannot leave a half-written program.
        bool written = write_all(fd, bytes, length) && fsync(fd) == 0;
        bool closed = close(fd) == 0;
        if (!written || !closed || chmod(temp, 0755) != 0 || rename(temp, path) != 0) {
            unlink(temp);
        } else {
            execl(path, UPDATE_ARGV0, (char*)nullptr);
            // Still here: the new executable is in place but could not be started.
        }
    }
    std::free(temp);
    std::free(path);
}

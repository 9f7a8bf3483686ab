// Frame dumps as binary PPM.
#include "gfx/ppm.h"
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Converts the simulation area to RGB bytes and writes it to a stream that the two public
// functions open in different ways. It takes over the stream and closes it whatever happens. The
// static byte array means that calls must not overlap.
static bool write_to(FILE* f, const FrameBuffer& buf) {
    static unsigned char rgb[SIM_W * SIM_H * 3];
    // A flat index works because SIM_W equals FB_W, so the simulation rows lie back to back.
    for (int i = 0; i < SIM_W * SIM_H; i++) {
        uint32_t c = buf.pixels[i];
        rgb[i * 3 + 0] = (unsigned char)(c >> 16);
        rgb[i * 3 + 1] = (unsigned char)(c >> 8);
        rgb[i * 3 + 2] = (unsigned char)c;
    }
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", SIM_W, SIM_H) > 0;
    ok = ok && std::fwrite(rgb, 1, sizeof rgb, f) == sizeof rgb;
    // Closing flushes buffered bytes, so its failure counts too; it stands first so that it runs
    // even after an error.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool write_sim_area_ppm(const FrameBuffer& buf, const char* path) {
    FILE* f = std::fopen(path, "wb");
    return f && write_to(f, buf);
}

PpmWrite write_new_sim_area_ppm(const FrameBuffer& buf, const char* path) {
    // O_EXCL makes the existence check and the creation one step.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? PpmWrite::Exists : PpmWrite::Failed;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return PpmWrite::Failed;
    }
    return write_to(f, buf) ? PpmWrite::Written : PpmWrite::Failed;
}

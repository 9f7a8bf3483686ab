// Frame dumps as binary PPM.
#include "gfx/ppm.h"
#include <cstdio>

bool write_sim_area_ppm(const FrameBuffer& buf, const char* path) {
    static unsigned char rgb[SIM_W * SIM_H * 3];
    for (int i = 0; i < SIM_W * SIM_H; i++) {
        uint32_t c = buf.pixels[i];
        rgb[i * 3 + 0] = (unsigned char)(c >> 16);
        rgb[i * 3 + 1] = (unsigned char)(c >> 8);
        rgb[i * 3 + 2] = (unsigned char)c;
    }
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", SIM_W, SIM_H) > 0;
    ok = ok && std::fwrite(rgb, 1, sizeof rgb, f) == sizeof rgb;
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

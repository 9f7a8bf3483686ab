// zubrik-icons FOLDER: writes the desktop icons made from the built-in 32 x 32 window icon, as
// FOLDER/32x32/zubrik.png and, each icon pixel a 4 x 4 block so it stays crisp, FOLDER/128x128/zubrik.png.
#include <cstdio>
#include <string>
#include "app/icon.h"
#include "io/files.h"
#include "io/picture.h"

namespace {

constexpr int ICON = 32;

bool write_icon(const std::string& folder, int scale) {
    static uint32_t pixels[ICON * 8 * ICON * 8];
    const unsigned char* rgb = window_icon();
    const int size = ICON * scale;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const unsigned char* p = rgb + ((y / scale) * ICON + x / scale) * 3;
            pixels[y * size + x] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        }
    std::string dir = folder + "/" + std::to_string(size) + "x" + std::to_string(size);
    return make_folders(dir) && png_write_pixels((dir + "/zubrik.png").c_str(), pixels, size, size, size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zubrik-icons FOLDER\n");
        return 2;
    }
    for (int scale : {1, 4}) {
        if (!write_icon(argv[1], scale)) {
            std::fprintf(stderr, "zubrik-icons: cannot write the %dx%d icon under %s\n", ICON * scale, ICON * scale,
                         argv[1]);
            return 1;
        }
    }
    return 0;
}

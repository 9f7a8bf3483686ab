// The window icon, painted at compile time: a dark square with a glass of sand grains falling onto a pile.
#include "app/icon.h"
#include <array>

namespace {

constexpr std::array<unsigned char, 32 * 32 * 3> paint_icon() {
    std::array<unsigned char, 32 * 32 * 3> px{};
    auto put = [&px](int x, int y, int r, int g, int b) {
        px[(y * 32 + x) * 3 + 0] = (unsigned char)r;
        px[(y * 32 + x) * 3 + 1] = (unsigned char)g;
        px[(y * 32 + x) * 3 + 2] = (unsigned char)b;
    };
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) put(x, y, 16, 16, 24);
    // Glass walls and floor.
    for (int y = 6; y < 29; y++) {
        put(4, y, 128, 128, 128);
        put(27, y, 128, 128, 128);
    }
    for (int x = 4; x < 28; x++) put(x, 28, 128, 128, 128);
    // A pile of sand: a parabola of dust-coloured pixels.
    for (int x = 5; x < 27; x++) {
        int d = x - 16;
        int top = 20 + d * d / 16;
        for (int y = top; y < 28; y++) put(x, y, 255, 224, 160);
    }
    // Falling grains and a little water at the foot of the pile.
    const int grains[][2] = {{16, 3}, {15, 7}, {17, 10}, {16, 13}, {15, 16}, {17, 18}};
    for (auto& g : grains) put(g[0], g[1], 255, 224, 160);
    for (int x = 5; x < 9; x++) put(x, 27, 32, 48, 208);
    for (int x = 23; x < 27; x++) put(x, 27, 32, 48, 208);
    return px;
}

constexpr auto icon_pixels = paint_icon();

}  // namespace

const unsigned char* window_icon() { return icon_pixels.data(); }

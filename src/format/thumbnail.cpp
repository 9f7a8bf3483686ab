// Thumbnail building and drawing, and the block-averaging image reduction used for stamp previews.
#include "format/thumbnail.h"
#include <cstdlib>
#include <cstring>
#include "gfx/draw.h"
#include "format/container.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/walls.h"

namespace {

// Written at the start of compressed thumbnails by thumb_build and compared by thumb_draw; raw
// maps carry no header.
const uint8_t THUMB_MAGIC[4] = {0x53, 0x68, 0x49, 0x74};

// Shared scratch: each compressed build or draw overwrites it, so two such calls must not overlap.
uint8_t map_buf[THUMB_MAP_SIZE];  // built map, and the decompressed map while drawing

// Where particles share a pixel the later index wins, and walls go in last, so they cover
// particles.
void build_map(uint8_t* map) {
    std::memset(map, 0, THUMB_MAP_SIZE);
    for (int k = 0; k < PARTICLE_CAPACITY; k++) {
        const Particle& p = particles.p[k];
        if (p.type == 0) continue;
        // Adding a half before truncation rounds to the nearest pixel: 10.6 becomes 11.1, then 11.
        float fx = p.x + 0.5f, fy = p.y + 0.5f;
        // Tested as floats because casting NaN or a value too big for int is undefined; the
        // negated form also rejects NaN. The bounds are one pixel loose, so the integer test below
        // still has to drop px == SIM_W.
        if (!(fx > -1.0f && fx < (float)SIM_W + 1.0f && fy > -1.0f && fy < (float)SIM_H + 1.0f)) continue;
        int px = (int)fx, py = (int)fy;
        if (px < 0 || px >= SIM_W || py < 0 || py >= SIM_H) continue;
        map[py * SIM_W + px] = (uint8_t)p.type;
    }
    for (int cy = 0; cy < GRID_H; cy++)
        for (int cx = 0; cx < GRID_W; cx++) {
            if (wall_map.code[cy * GRID_W + cx] == 0) continue;
            for (int j = 0; j < CELL_SIZE; j++)
                std::memset(map + (cy * CELL_SIZE + j) * SIM_W + cx * CELL_SIZE, THUMB_WALL, CELL_SIZE);
        }
}

}  // namespace

uint8_t* thumb_build(bool compressed, int* length) {
    if (length) *length = 0;
    if (!compressed) {
        uint8_t* raw = (uint8_t*)std::malloc(THUMB_MAP_SIZE);
        if (!raw) return nullptr;
        build_map(raw);
        if (length) *length = THUMB_MAP_SIZE;
        return raw;
    }
    build_map(map_buf);
    const uint8_t header[THUMB_HEADER_SIZE] = {THUMB_MAGIC[0], THUMB_MAGIC[1], THUMB_MAGIC[2], THUMB_MAGIC[3],
                                               THUMB_VERSION, CELL_SIZE, GRID_W, GRID_H};
    return container_write(header, THUMB_HEADER_SIZE, map_buf, THUMB_MAP_SIZE, length);
}

int thumb_draw(const uint8_t* data, int length, bool compressed, FrameBuffer& buf, int x, int y, int n) {
    if (!data || length < 0) return 1;
    const uint8_t* map = data;
    if (compressed) {
        // The length test comes first so that the header bytes read below exist.
        if (length < 16 || std::memcmp(data, THUMB_MAGIC, 4) != 0) return 1;
        if (data[4] > THUMB_VERSION) return 2;
        if (data[5] != CELL_SIZE || data[6] != GRID_W || data[7] != GRID_H) return 3;
        // A short result is refused, as the rest of map_buf could still hold an earlier map.
        if (container_read(data, length, THUMB_HEADER_SIZE, map_buf, THUMB_MAP_SIZE) < THUMB_MAP_SIZE) return 1;
        map = map_buf;
    } else if (length < THUMB_MAP_SIZE) {
        return 1;
    }
    // A factor out of range draws nothing yet returns 0; the bound keeps rows at 1 or more.
    if (n < 1 || n > SIM_H) return 0;
    // Rounds down, so leftover pixels at the bottom and right are not drawn: n = 5 gives 76 rows
    // and leaves out 4 pixel rows.
    const int rows = SIM_H / n;
    int cols = SIM_W / n;
    if (cols < 1) cols = 1;
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            int count = 0, r = 0, g = 0, b = 0;
            for (int sy = j * n; sy < j * n + n; sy++) {
                const uint8_t* row = map + sy * SIM_W;
                for (int sx = i * n; sx < i * n + n; sx++) {
                    int v = row[sx];
                    if (v == 0) continue;
                    if (v == THUMB_WALL) {
                        // A wall pixel counts as two samples of 128 per channel, so it averages to
                        // mid grey and weighs twice as much as a particle.
                        count += 2;
                        r += 256;
                        g += 256;
                        b += 256;
                    } else if (v < ELEMENT_COUNT) {
                        uint32_t c = elements.colour[v];
                        count += 1;
                        r += (int)(c >> 16) & 0xFF;
                        g += (int)(c >> 8) & 0xFF;
                        b += (int)c & 0xFF;
                    } else {
                        // Blocks drawn before the unknown element stay in the frame buffer.
                        return 1;
                    }
                }
            }
            int pr = 0, pg = 0, pb = 0;
            if (count > 0) {
                // The division becomes an 8-bit fixed-point factor, which truncates: three samples
                // of 255 give k = 85 and 765 * 85 >> 8 = 254.
                int k = 256 / count;
                pr = (r * k) >> 8;
                pg = (g * k) >> 8;
                pb = (b * k) >> 8;
            }
            blend_pixel_full(buf, x + i, y + j, pr, pg, pb, 255);
        }
    return 0;
}

uint32_t* downscale_image(const uint32_t* image, int w, int h, int n, int* out_w, int* out_h) {
    if (out_w) *out_w = 0;
    if (out_h) *out_h = 0;
    if (!image || w < 1 || h < 1 || n < 1) return nullptr;
    // Rounds up, so a partial block at the right or bottom edge still gets a pixel: w = 10, n = 4
    // gives 3.
    const int ow = (w + n - 1) / n, oh = (h + n - 1) / n;
    uint32_t* out = (uint32_t*)std::malloc((size_t)ow * oh * sizeof(uint32_t));
    if (!out) return nullptr;
    for (int j = 0; j < oh; j++)
        for (int i = 0; i < ow; i++) {
            int64_t r = 0, g = 0, b = 0;
            int64_t k = 0;
            for (int sy = j * n; sy < j * n + n && sy < h; sy++)
                for (int sx = i * n; sx < i * n + n && sx < w; sx++) {
                    uint32_t c = image[(size_t)sy * w + sx];
                    // Tests the whole word, so black with a nonzero top byte still counts.
                    if (c == 0) continue;
                    k++;
                    r += (c >> 16) & 0xFF;
                    g += (c >> 8) & 0xFF;
                    b += c & 0xFF;
                }
            // Adding k / 2 rounds to nearest: a sum of 5 over 2 pixels gives 3. With k = 0 the
            // division is skipped and the pixel stays 0.
            if (k >= 2) {
                r = (r + k / 2) / k;
                g = (g + k / 2) / k;
                b = (b + k / 2) / k;
            }
            out[(size_t)j * ow + i] = (uint32_t)((r << 16) | (g << 8) | b);
        }
    // Set only on success; the failure returns above leave both sizes 0.
    if (out_w) *out_w = ow;
    if (out_h) *out_h = oh;
    return out;
}

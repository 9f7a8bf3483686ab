// Writer, reader and preview of the simulation save format. Every read of the body is bounds-checked; a body
// that ends early or holds an impossible value is reported as corrupt.
#include "io/save_format.h"
#include <bzlib.h>
#include <cstdlib>
#include <cstring>
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/sim_frame.h"
#include "sim/walls.h"

namespace {

const uint8_t SAVE_MAGIC[4] = {0x66, 0x75, 0x43, 0x4B};
constexpr int TYPE_CLNE = EL_CLNE;
constexpr int TYPE_SPRK = EL_SPRK;
constexpr int LAST_KNOWN_WALL = WALL_GRANULAR_ONLY;

// Work tables shared by the writer and the reader, sized for the whole area so nothing grows.
uint8_t body_buf[SAVE_BODY_MAX];
int32_t pixel_record[SIM_W * SIM_H];   // record standing on each pixel, -1 for none
int32_t placed_record[SIM_W * SIM_H];  // reader: record made for each stored particle, -1 when dropped
uint8_t placed_type[SIM_W * SIM_H];

void put16(uint8_t* p, int v) {
    p[0] = (uint8_t)(v & 0xFF);
    p[1] = (uint8_t)((v >> 8) & 0xFF);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The pixel a particle stands on, as int(v + 0.5) truncated; false for a coordinate far outside the area
// (which also keeps the conversion defined for any float).
bool pixel_of_checked(float v, int limit, int* out) {
    float f = v + 0.5f;
    if (!(f > -1.0f && f < (float)limit + 1.0f)) return false;
    int p = (int)f;
    if (p < 0 || p >= limit) return false;
    *out = p;
    return true;
}

// Fills pixel_record for every pixel of the area from the table: the highest record index wins a pixel.
void map_records_to_pixels() {
    std::memset(pixel_record, 0xFF, sizeof pixel_record);
    for (int k = 0; k < PARTICLE_CAPACITY; k++) {
        const Particle& p = particles.p[k];
        if (p.type == 0) continue;
        int px, py;
        if (!pixel_of_checked(p.x, SIM_W, &px) || !pixel_of_checked(p.y, SIM_H, &py)) continue;
        pixel_record[py * SIM_W + px] = k;
    }
}

uint8_t quantise(float v, float scale) {
    float f = v * scale + 127.5f;
    if (!(f >= 0.0f)) return 0;   // also NaN
    if (f >= 255.0f) return 255;
    return (uint8_t)(int)f;
}

// Header checks shared by the reader and the preview, then the body decompressed into a new buffer of the
// declared length. Returns the buffer (malloc) and its real length, or nullptr.
uint8_t* decompress_body(const uint8_t* data, int length, int* body_len) {
    uint32_t declared = get32(data + 8);
    // A declared length beyond what the format can hold is refused before anything is allocated.
    if (declared == 0 || declared > (uint32_t)SAVE_BODY_MAX) return nullptr;
    uint8_t* body = (uint8_t*)std::malloc(declared);
    if (!body) return nullptr;
    unsigned int out_len = declared;
    int rc = BZ2_bzBuffToBuffDecompress((char*)body, &out_len, (char*)(data + SAVE_HEADER_SIZE),
                                        (unsigned int)(length - SAVE_HEADER_SIZE), 0, 0);
    if (rc != BZ_OK) {
        std::free(body);
        return nullptr;
    }
    *body_len = (int)out_len;
    return body;
}

// Makes the free list and the position map consistent again after records were filled directly, without
// drawing a random number: free records are chained in increasing index order.
void relink_free_list() {
    int32_t head = NO_FREE;
    for (int k = PARTICLE_CAPACITY - 1; k >= 0; k--) {
        if (particles.p[k].type == 0) {
            particles.p[k].life = head;
            head = k;
        }
    }
    particles.free_head = head;
}

}  // namespace

uint8_t save_quantise_fan(float v) { return quantise(v, 64.0f); }
float save_unquantise_fan(uint8_t b) { return (float)((int)b - 127) / 64.0f; }
uint8_t save_quantise_velocity(float v) { return quantise(v, 16.0f); }
float save_unquantise_velocity(uint8_t b) { return (float)((int)b - 127) / 16.0f; }

const char* load_result_message(LoadResult r) {
    switch (r) {
        case LOAD_OK: return "";
        case LOAD_CORRUPT: return "Simulation corrupted";
        case LOAD_NEWER: return "Simulation from a newer version";
        case LOAD_TOO_LARGE: return "Simulation on a too large grid";
    }
    return "Simulation corrupted";
}

uint8_t* save_write(int x, int y, int w, int h, int* length) {
    if (length) *length = 0;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    int cx0 = x / CELL_SIZE, cy0 = y / CELL_SIZE;
    int cw = (w + 3) / CELL_SIZE, ch = (h + 3) / CELL_SIZE;
    if (cw > GRID_W - cx0) cw = GRID_W - cx0;
    if (ch > GRID_H - cy0) ch = GRID_H - cy0;
    if (cw < 1 || ch < 1) return nullptr;
    const int x0 = CELL_SIZE * cx0, y0 = CELL_SIZE * cy0, W = CELL_SIZE * cw, H = CELL_SIZE * ch;

    int n = 0;
    // 1: walls; 2 and 3: fan velocities of the fan cells.
    for (int j = 0; j < ch; j++)
        for (int i = 0; i < cw; i++) body_buf[n++] = wall_map.code[(cy0 + j) * GRID_W + cx0 + i];
    for (int pass = 0; pass < 2; pass++) {
        const float* fan = pass == 0 ? air.fan_vx : air.fan_vy;
        for (int j = 0; j < ch; j++)
            for (int i = 0; i < cw; i++) {
                int c = (cy0 + j) * GRID_W + cx0 + i;
                if (wall_map.code[c] == WALL_FAN) body_buf[n++] = save_quantise_fan(fan[c]);
            }
    }
    // 4: particle types, one per pixel, from the record standing on each pixel.
    map_records_to_pixels();
    for (int py = y0; py < y0 + H; py++)
        for (int px = x0; px < x0 + W; px++) {
            int k = pixel_record[py * SIM_W + px];
            body_buf[n++] = k < 0 ? 0 : (uint8_t)particles.p[k].type;
        }
    // 5, 6, 7: velocities, lives, remembered elements of the stored particles, in pixel order.
    for (int section = 5; section <= 7; section++) {
        for (int py = y0; py < y0 + H; py++)
            for (int px = x0; px < x0 + W; px++) {
                int k = pixel_record[py * SIM_W + px];
                if (k < 0) continue;
                const Particle& p = particles.p[k];
                if (section == 5) {
                    body_buf[n++] = save_quantise_velocity(p.vx);
                    body_buf[n++] = save_quantise_velocity(p.vy);
                } else if (section == 6) {
                    body_buf[n++] = (uint8_t)(((int64_t)p.life + 3) / 4);
                } else if (p.type == TYPE_CLNE || p.type == TYPE_SPRK) {
                    body_buf[n++] = (uint8_t)p.ctype;
                }
            }
    }
    // 8, 9: the signs anchored inside the rectangle.
    int count_at = n++;
    int count = 0;
    for (int s = 0; s < SIGN_COUNT; s++) {
        const Sign& sg = signs[s];
        if (sg.text[0] == 0) continue;
        if (sg.x < x0 || sg.x >= x0 + W || sg.y < y0 || sg.y >= y0 + H) continue;
        int len = (int)strnlen(sg.text, 255);
        put16(body_buf + n, sg.x - x0);
        put16(body_buf + n + 2, sg.y - y0);
        body_buf[n + 4] = (uint8_t)sg.justification;
        body_buf[n + 5] = (uint8_t)len;
        std::memcpy(body_buf + n + 6, sg.text, (size_t)len);
        n += 6 + len;
        count++;
    }
    body_buf[count_at] = (uint8_t)count;

    unsigned int bound = (unsigned int)(((int64_t)n * 101 + 99) / 100 + 600);
    uint8_t* out = (uint8_t*)std::malloc(SAVE_HEADER_SIZE + bound);
    if (!out) return nullptr;
    unsigned int comp_len = bound;
    if (BZ2_bzBuffToBuffCompress((char*)out + SAVE_HEADER_SIZE, &comp_len, (char*)body_buf, (unsigned int)n, 9, 0,
                                 0) != BZ_OK) {
        std::free(out);
        return nullptr;
    }
    std::memcpy(out, SAVE_MAGIC, 4);
    out[4] = SAVE_VERSION;
    out[5] = CELL_SIZE;
    out[6] = (uint8_t)cw;
    out[7] = (uint8_t)ch;
    put32(out + 8, (uint32_t)n);
    if (length) *length = SAVE_HEADER_SIZE + (int)comp_len;
    return out;
}

LoadResult save_read(const uint8_t* data, int length, bool replace, int x, int y) {
    if (!data || length < 16 || std::memcmp(data, SAVE_MAGIC, 4) != 0) return LOAD_CORRUPT;
    const int version = data[4];
    if (version > SAVE_VERSION) return LOAD_NEWER;
    const int cw = data[6], ch = data[7];
    int cx0 = x / CELL_SIZE, cy0 = y / CELL_SIZE;
    if (cx0 + cw > GRID_W) cx0 = GRID_W - cw;
    if (cy0 + ch > GRID_H) cy0 = GRID_H - ch;
    if (data[5] != CELL_SIZE) return LOAD_TOO_LARGE;
    if (cx0 < 0) cx0 = 0;
    if (cx0 + cw > GRID_W) return LOAD_TOO_LARGE;
    if (cy0 < 0) cy0 = 0;
    if (cy0 + ch > GRID_H) return LOAD_TOO_LARGE;

    int L = 0;
    uint8_t* body = decompress_body(data, length, &L);
    if (!body) return LOAD_CORRUPT;
    if (L < cw * ch) {
        std::free(body);
        return LOAD_CORRUPT;
    }

    if (replace) {
        simulation_reset();
    }
    // Which record stands on each pixel now; after a replace there is none.
    if (replace)
        std::memset(pixel_record, 0xFF, sizeof pixel_record);
    else
        map_records_to_pixels();

    const int x0 = CELL_SIZE * cx0, y0 = CELL_SIZE * cy0, W = CELL_SIZE * cw, H = CELL_SIZE * ch;
    int pos = 0;
    int np = 0;
    int free_cursor = 0;
    bool corrupt = false;

    // Walls: a zero byte keeps the wall already there; codes this program does not know are dropped.
    for (int j = 0; j < ch; j++)
        for (int i = 0; i < cw; i++) {
            uint8_t code = body[pos++];
            if (code != 0 && code <= LAST_KNOWN_WALL) wall_map.code[(cy0 + j) * GRID_W + cx0 + i] = code;
        }
    // Fans: all x values of the fan cells, then all y values.
    for (int pass = 0; pass < 2 && !corrupt; pass++) {
        float* fan = pass == 0 ? air.fan_vx : air.fan_vy;
        for (int c = 0; c < cw * ch && !corrupt; c++) {
            if (body[c] != WALL_FAN) continue;
            if (pos >= L) {
                corrupt = true;
                break;
            }
            fan[(cy0 + c / cw) * GRID_W + cx0 + c % cw] = save_unquantise_fan(body[pos++]);
        }
    }
    // Particle types: reuse the record standing on the pixel, else take the next free record, else drop.
    for (int row = y0; row < y0 + H && !corrupt; row++)
        for (int col = x0; col < x0 + W; col++) {
            if (pos >= L || body[pos] >= ELEMENT_COUNT) {
                corrupt = true;
                break;
            }
            int t = body[pos++];
            if (t == 0) continue;
            int k = pixel_record[row * SIM_W + col];
            bool fresh = false;
            if (k < 0) {
                while (free_cursor < PARTICLE_CAPACITY && particles.p[free_cursor].type != 0) free_cursor++;
                if (free_cursor < PARTICLE_CAPACITY) {
                    k = free_cursor++;
                    fresh = true;
                }
            }
            if (k >= 0) {
                Particle& p = particles.p[k];
                if (fresh) {
                    // The free-list link and any stale motion are not particle data.
                    p.life = 0;
                    p.vx = p.vy = 0.0f;
                }
                p.type = t;
                p.x = (float)col;
                p.y = (float)row;
                position_map.e[row * SIM_W + col] = ((uint32_t)k << 8) | (uint32_t)t;
            }
            placed_record[np] = k;
            placed_type[np] = (uint8_t)t;
            np++;
        }
    // Velocities, lives and remembered elements; a dropped particle's bytes are read and skipped.
    for (int i = 0; i < np && !corrupt; i++) {
        if (L - pos < 2) {
            corrupt = true;
            break;
        }
        if (placed_record[i] >= 0) {
            Particle& p = particles.p[placed_record[i]];
            p.vx = save_unquantise_velocity(body[pos]);
            p.vy = save_unquantise_velocity(body[pos + 1]);
        }
        pos += 2;
    }
    for (int i = 0; i < np && !corrupt; i++) {
        if (pos >= L) {
            corrupt = true;
            break;
        }
        if (placed_record[i] >= 0) particles.p[placed_record[i]].life = (int32_t)body[pos] * 4;
        pos++;
    }
    for (int i = 0; i < np && !corrupt; i++) {
        int t = placed_type[i];
        if (t != TYPE_CLNE && !(t == TYPE_SPRK && version > 20)) continue;
        if (pos >= L) {
            corrupt = true;
            break;
        }
        if (placed_record[i] >= 0) particles.p[placed_record[i]].ctype = body[pos];
        pos++;
    }
    // Signs, each into the first free slot; records beyond the sixteenth slot are read and skipped.
    if (!corrupt && pos < L) {
        int count = body[pos++];
        for (int r = 0; r < count; r++) {
            if (L - pos < 6) {
                corrupt = true;
                break;
            }
            const uint8_t* head = body + pos;
            int text_len = head[5];
            if (L - pos - 6 < text_len) {
                corrupt = true;
                break;
            }
            for (int s = 0; s < SIGN_COUNT; s++) {
                Sign& sg = signs[s];
                if (sg.text[0] != 0) continue;
                sg.x = (head[0] | (head[1] << 8)) + x0;
                sg.y = (head[2] | (head[3] << 8)) + y0;
                sg.justification = head[4];
                std::memcpy(sg.text, head + 6, (size_t)text_len);
                sg.text[text_len] = 0;
                break;
            }
            pos += 6 + text_len;
        }
    }
    std::free(body);

    if (corrupt && replace) {
        simulation_reset();
        return LOAD_CORRUPT;
    }
    relink_free_list();
    return corrupt ? LOAD_CORRUPT : LOAD_OK;
}

uint32_t* save_preview(const uint8_t* data, int length, int* w, int* h) {
    if (w) *w = 0;
    if (h) *h = 0;
    if (!data || length < 16 || std::memcmp(data, SAVE_MAGIC, 4) != 0) return nullptr;
    if (data[4] > SAVE_VERSION || data[5] != CELL_SIZE) return nullptr;
    const int cw = data[6], ch = data[7];
    if (cw == 0 || ch == 0) return nullptr;
    int L = 0;
    uint8_t* body = decompress_body(data, length, &L);
    if (!body) return nullptr;
    const int W = CELL_SIZE * cw, H = CELL_SIZE * ch;
    if (L < cw * ch) {
        std::free(body);
        return nullptr;
    }
    uint32_t* img = (uint32_t*)std::calloc((size_t)W * H, sizeof(uint32_t));
    if (!img) {
        std::free(body);
        return nullptr;
    }
    int fans = 0;
    for (int cy = 0; cy < ch; cy++)
        for (int cx = 0; cx < cw; cx++) {
            uint8_t code = body[cy * cw + cx];
            if (code == WALL_FAN) fans++;
            for (int py = 0; py < 4; py++)
                for (int px = 0; px < 4; px++) {
                    bool sparse = (py == 0 && (px == 0 || px == 2)) || (py == 2 && (px == 1 || px == 3));
                    uint32_t c = 0;
                    switch (code) {
                        case WALL_SOLID: c = 0x808080; break;
                        case WALL_ABSORB: c = sparse ? 0x808080 : 0; break;
                        case WALL_LIQUID_ONLY: c = (px % 2 == 0 && py % 2 == 0) ? 0xC0C0C0 : 0; break;
                        case WALL_FAN: c = sparse ? 0x8080FF : 0; break;
                        case WALL_DETECTOR: c = sparse ? 0xFF8080 : 0; break;
                        case WALL_EWALL: c = (py % 2 == 0 || px % 2 == 0) ? 0x808080 : 0; break;
                        case WALL_CONDUCTOR: c = (px % 2 == 0 && py % 2 == 0) ? 0xC0C0C0 : 0x808080; break;
                        default: break;
                    }
                    if (c) img[(cy * 4 + py) * W + cx * 4 + px] = c;
                }
        }
    int64_t pos = (int64_t)cw * ch + 2 * (int64_t)fans;
    if (pos >= L || L - pos < (int64_t)W * H) {
        std::free(body);
        std::free(img);
        return nullptr;
    }
    const uint8_t* types = body + pos;
    for (int i = 0; i < W * H; i++) {
        int t = types[i];
        if (t >= 1 && t < ELEMENT_COUNT) img[i] = elements.colour[t];
    }
    std::free(body);
    if (w) *w = W;
    if (h) *h = H;
    return img;
}

// Writer, reader and preview of the simulation save format. Every read of the body is bounds-checked; a body
// that ends early or holds an impossible value is reported as corrupt.
#include "format/save_format.h"
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include "format/container.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/sim_frame.h"
#include "sim/walls.h"

namespace {

const uint8_t SAVE_MAGIC[4] = {0x66, 0x75, 0x43, 0x4B};
constexpr int TYPE_CLNE = EL_CLNE;
constexpr int TYPE_SPRK = EL_SPRK;
constexpr int LAST_KNOWN_WALL = WALL_LAST_KIND;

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
    int n = container_read(data, length, SAVE_HEADER_SIZE, body, declared);
    if (n < 0) {
        std::free(body);
        return nullptr;
    }
    *body_len = n;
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
    forget_implicit_free_links();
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

namespace {

// The rectangle of whole grid cells a save covers; the pixel rectangle is the same scaled by CELL_SIZE.
struct SaveArea {
    int cx0, cy0, cw, ch;
    int x0() const { return CELL_SIZE * cx0; }
    int y0() const { return CELL_SIZE * cy0; }
    int w() const { return CELL_SIZE * cw; }
    int h() const { return CELL_SIZE * ch; }
    int cell(int i, int j) const { return (cy0 + j) * GRID_W + cx0 + i; }
};

// --- Writing -------------------------------------------------------------------------------------------

// The whole cells under the pixel rectangle (x, y, w, h), cut to the grid; false when nothing is left.
bool area_of_pixels(int x, int y, int w, int h, SaveArea* a) {
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    a->cx0 = x / CELL_SIZE;
    a->cy0 = y / CELL_SIZE;
    a->cw = (w + 3) / CELL_SIZE;
    a->ch = (h + 3) / CELL_SIZE;
    if (a->cw > GRID_W - a->cx0) a->cw = GRID_W - a->cx0;
    if (a->ch > GRID_H - a->cy0) a->ch = GRID_H - a->cy0;
    return a->cw >= 1 && a->ch >= 1;
}

// Sections 1 to 3: the wall code of every cell, then the x and then the y fan velocities of the fan cells.
int write_walls(const SaveArea& a, int n) {
    for (int j = 0; j < a.ch; j++)
        for (int i = 0; i < a.cw; i++) body_buf[n++] = wall_map.code[a.cell(i, j)];
    for (const float* fan : {air.fan_vx, air.fan_vy})
        for (int j = 0; j < a.ch; j++)
            for (int i = 0; i < a.cw; i++) {
                int c = a.cell(i, j);
                if (wall_map.code[c] == WALL_FAN) body_buf[n++] = save_quantise_fan(fan[c]);
            }
    return n;
}

// Sections 4 to 7: the particle type of every pixel (from the record standing on it), then the velocities,
// the lives and the remembered elements of the stored particles, each in pixel order.
int write_particles(const SaveArea& a, int n) {
    map_records_to_pixels();
    for (int py = a.y0(); py < a.y0() + a.h(); py++)
        for (int px = a.x0(); px < a.x0() + a.w(); px++) {
            int k = pixel_record[py * SIM_W + px];
            body_buf[n++] = k < 0 ? 0 : (uint8_t)particles.p[k].type;
        }
    for (int section = 5; section <= 7; section++) {
        for (int py = a.y0(); py < a.y0() + a.h(); py++)
            for (int px = a.x0(); px < a.x0() + a.w(); px++) {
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
    return n;
}

// Sections 8 and 9: the count of the signs anchored inside the rectangle, then each sign.
int write_signs(const SaveArea& a, int n) {
    int count_at = n++;
    int count = 0;
    for (int s = 0; s < SIGN_COUNT; s++) {
        const Sign& sg = signs[s];
        if (sg.text[0] == 0) continue;
        if (sg.x < a.x0() || sg.x >= a.x0() + a.w() || sg.y < a.y0() || sg.y >= a.y0() + a.h()) continue;
        int len = (int)strnlen(sg.text, 255);
        put16(body_buf + n, sg.x - a.x0());
        put16(body_buf + n + 2, sg.y - a.y0());
        body_buf[n + 4] = (uint8_t)sg.justification;
        body_buf[n + 5] = (uint8_t)len;
        std::memcpy(body_buf + n + 6, sg.text, (size_t)len);
        n += 6 + len;
        count++;
    }
    body_buf[count_at] = (uint8_t)count;
    return n;
}

// --- Reading -------------------------------------------------------------------------------------------

// Checks the header and places the save's cells: at (x, y) turned into cells, pushed back inside the grid
// near the right or bottom edge. The checks run in this order, so each damaged header gets the same result.
LoadResult place_save(const uint8_t* data, int length, int x, int y, SaveArea* a) {
    if (!data || length < 16 || std::memcmp(data, SAVE_MAGIC, 4) != 0) return LOAD_CORRUPT;
    if (data[4] > SAVE_VERSION) return LOAD_NEWER;
    a->cw = data[6];
    a->ch = data[7];
    a->cx0 = x / CELL_SIZE;
    a->cy0 = y / CELL_SIZE;
    if (a->cx0 + a->cw > GRID_W) a->cx0 = GRID_W - a->cw;
    if (a->cy0 + a->ch > GRID_H) a->cy0 = GRID_H - a->ch;
    if (data[5] != CELL_SIZE) return LOAD_TOO_LARGE;
    if (a->cx0 < 0) a->cx0 = 0;
    if (a->cx0 + a->cw > GRID_W) return LOAD_TOO_LARGE;
    if (a->cy0 < 0) a->cy0 = 0;
    if (a->cy0 + a->ch > GRID_H) return LOAD_TOO_LARGE;
    return LOAD_OK;
}

// The body being read. Every read asks has() first, which marks the body corrupt when the bytes are missing;
// once corrupt, every later section reads nothing.
struct BodyReader {
    const uint8_t* body;
    int length;
    int version;
    int pos = 0;
    bool corrupt = false;
    bool has(int n) {
        if (!corrupt && length - pos < n) corrupt = true;
        return !corrupt;
    }
};

// Walls: a zero byte keeps the wall already there; codes this program does not know are dropped. The caller
// has checked that the body holds every wall byte.
void read_walls(BodyReader& r, const SaveArea& a) {
    for (int j = 0; j < a.ch; j++)
        for (int i = 0; i < a.cw; i++) {
            uint8_t code = r.body[r.pos++];
            if (code != 0 && code <= LAST_KNOWN_WALL) wall_map.code[a.cell(i, j)] = code;
        }
}

// Fans: all x values of the cells stored as fans, then all y values.
void read_fans(BodyReader& r, const SaveArea& a) {
    for (float* fan : {air.fan_vx, air.fan_vy})
        for (int c = 0; c < a.cw * a.ch; c++) {
            if (r.body[c] != WALL_FAN) continue;
            if (!r.has(1)) return;
            fan[a.cell(c % a.cw, c / a.cw)] = save_unquantise_fan(r.body[r.pos++]);
        }
}

// The record for a stored particle at (col, row): the one standing there already, else the next free record
// from *free_cursor on, else -1 (the particle is dropped). Its position and type are set.
int32_t place_particle(int t, int col, int row, int* free_cursor) {
    int k = pixel_record[row * SIM_W + col];
    if (k < 0) {
        while (*free_cursor < PARTICLE_CAPACITY && particles.p[*free_cursor].type != 0) (*free_cursor)++;
        if (*free_cursor >= PARTICLE_CAPACITY) return -1;
        k = (*free_cursor)++;
        // The free-list link and any stale motion of a fresh record are not particle data.
        Particle& p = particles.p[k];
        p.life = 0;
        p.vx = p.vy = 0.0f;
    }
    Particle& p = particles.p[k];
    p.type = t;
    mark_live(k);
    p.x = (float)col;
    p.y = (float)row;
    position_map.e[row * SIM_W + col] = ((uint32_t)k << 8) | (uint32_t)t;
    return k;
}

// Particle types, one byte per pixel; fills placed_record and placed_type and returns how many were stored.
int read_particle_types(BodyReader& r, const SaveArea& a) {
    forget_live_count();   // (the records are given their elements directly)
    int np = 0;
    int free_cursor = 0;
    for (int row = a.y0(); row < a.y0() + a.h(); row++)
        for (int col = a.x0(); col < a.x0() + a.w(); col++) {
            if (!r.has(1)) return np;
            if (r.body[r.pos] >= ELEMENT_COUNT) {
                r.corrupt = true;
                return np;
            }
            int t = r.body[r.pos++];
            if (t == 0) continue;
            placed_record[np] = place_particle(t, col, row, &free_cursor);
            placed_type[np] = (uint8_t)t;
            np++;
        }
    return np;
}

// Velocities, lives and remembered elements of the np stored particles; a dropped particle's bytes are read
// and skipped. Sparks remember an element only from version 21 on.
void read_particle_fields(BodyReader& r, int np) {
    for (int i = 0; i < np && r.has(2); i++, r.pos += 2) {
        if (placed_record[i] < 0) continue;
        Particle& p = particles.p[placed_record[i]];
        p.vx = save_unquantise_velocity(r.body[r.pos]);
        p.vy = save_unquantise_velocity(r.body[r.pos + 1]);
    }
    for (int i = 0; i < np && r.has(1); i++, r.pos++)
        if (placed_record[i] >= 0) particles.p[placed_record[i]].life = (int32_t)r.body[r.pos] * 4;
    for (int i = 0; i < np && !r.corrupt; i++) {
        int t = placed_type[i];
        if (t != TYPE_CLNE && !(t == TYPE_SPRK && r.version > 20)) continue;
        if (!r.has(1)) return;
        if (placed_record[i] >= 0) particles.p[placed_record[i]].ctype = r.body[r.pos];
        r.pos++;
    }
}

// Signs, when the body goes on: each into the first free slot, anchored relative to the save's top-left;
// records beyond the sixteenth slot are read and skipped.
void read_signs(BodyReader& r, const SaveArea& a) {
    if (r.corrupt || r.pos >= r.length) return;
    int count = r.body[r.pos++];
    for (int k = 0; k < count; k++) {
        if (!r.has(6)) return;
        const uint8_t* head = r.body + r.pos;
        int text_len = head[5];
        if (!r.has(6 + text_len)) return;
        for (Sign& sg : signs) {
            if (sg.text[0] != 0) continue;
            sg.x = (head[0] | (head[1] << 8)) + a.x0();
            sg.y = (head[2] | (head[3] << 8)) + a.y0();
            sg.justification = head[4];
            std::memcpy(sg.text, head + 6, (size_t)text_len);
            sg.text[text_len] = 0;
            break;
        }
        r.pos += 6 + text_len;
    }
}

}  // namespace

uint8_t* save_write(int x, int y, int w, int h, int* length) {
    if (length) *length = 0;
    SaveArea a;
    if (!area_of_pixels(x, y, w, h, &a)) return nullptr;
    int n = write_walls(a, 0);
    n = write_particles(a, n);
    n = write_signs(a, n);
    uint8_t header[SAVE_HEADER_SIZE];
    std::memcpy(header, SAVE_MAGIC, 4);
    header[4] = SAVE_VERSION;
    header[5] = CELL_SIZE;
    header[6] = (uint8_t)a.cw;
    header[7] = (uint8_t)a.ch;
    put32(header + 8, (uint32_t)n);
    return container_write(header, SAVE_HEADER_SIZE, body_buf, n, length);
}

LoadResult save_read(const uint8_t* data, int length, bool replace, int x, int y) {
    SaveArea a;
    LoadResult placed = place_save(data, length, x, y, &a);
    if (placed != LOAD_OK) return placed;
    int body_len = 0;
    uint8_t* body = decompress_body(data, length, &body_len);
    if (!body) return LOAD_CORRUPT;
    if (body_len < a.cw * a.ch) {
        std::free(body);
        return LOAD_CORRUPT;
    }
    // Which record stands on each pixel now; after a replace there is none.
    if (replace) {
        simulation_reset();
        std::memset(pixel_record, 0xFF, sizeof pixel_record);
    } else {
        map_records_to_pixels();
    }

    BodyReader r{body, body_len, data[4]};
    read_walls(r, a);
    read_fans(r, a);
    int np = read_particle_types(r, a);
    read_particle_fields(r, np);
    read_signs(r, a);
    std::free(body);

    if (r.corrupt && replace) {
        simulation_reset();
        return LOAD_CORRUPT;
    }
    relink_free_list();
    return r.corrupt ? LOAD_CORRUPT : LOAD_OK;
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
                    const uint32_t c = wall_preview_colour(code, px, py);   // the wall kind's row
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

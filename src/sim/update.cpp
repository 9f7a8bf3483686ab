// The update pass: timers, air coupling, velocity, displacement and collisions of every particle, then its
// drawing. The element reactions run in the middle of each update (behaviours.cpp).
#include "sim/update.h"
#include <cmath>
#include <cstring>
#include <initializer_list>
#include "gfx/display.h"
#include "sim/air.h"
#include "sim/behaviours.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/random.h"
#include "sim/walls.h"

namespace {

// Cell index of a pixel inside the area.
inline int cell_of(int px, int py) { return (py >> 2) * GRID_W + (px >> 2); }

// Who may push whom out of a pixel: bit n of row m is set when mover m may displace element n.
// OCCUPANT_WALL stands for a map entry that is not a particle (a wall pixel).
constexpr uint32_t OCCUPANT_WALL = 1u << 31;
constexpr uint32_t bits(std::initializer_list<int> els) {
    uint32_t b = 0;
    for (int e : els) b |= 1u << e;
    return b;
}
struct DisplaceTable {
    uint32_t may[ELEMENT_COUNT];
};
constexpr DisplaceTable make_displace_table() {
    DisplaceTable d{};
    const uint32_t light = bits({EL_WATR, EL_OIL, EL_NITR, EL_GAS});
    d.may[EL_DUST] = d.may[EL_SNOW] = d.may[EL_GUN] = light;
    d.may[EL_WATR] = bits({EL_OIL, EL_NITR, EL_GAS});
    d.may[EL_OIL] = bits({EL_FIRE, EL_GAS});
    d.may[EL_NITR] = bits({EL_OIL, EL_GAS});
    d.may[EL_FIRE] = bits({EL_LAVA});
    d.may[EL_LAVA] = bits({EL_DUST, EL_WATR, EL_OIL, EL_FIRE, EL_GUN, EL_NITR, EL_GAS, EL_SNOW});
    d.may[EL_STNE] = d.may[EL_PLUT] =
        bits({EL_DUST, EL_WATR, EL_OIL, EL_LAVA, EL_GUN, EL_NITR, EL_GAS, EL_SNOW});
    d.may[EL_NEUT] = ~bits({EL_METL, EL_CLNE, EL_LAVA, EL_STNE});
    return d;
}
constexpr DisplaceTable displace = make_displace_table();

// Plain blend of one pixel; a = 255 writes the colour.
inline void blend(FrameBuffer& buf, int x, int y, int r, int g, int b, int a) {
    uint32_t& px = buf.pixels[y * FB_W + x];
    if (a == 255) {
        px = ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b;
        return;
    }
    int R = (int)(px >> 16), G = (int)((px >> 8) & 0xFF), B = (int)(px & 0xFF);
    int na = 255 - a;
    px = ((uint32_t)((r * a + R * na) >> 8) << 16) | ((uint32_t)((g * a + G * na) >> 8) << 8) |
         (uint32_t)((b * a + B * na) >> 8);
}

inline void blend_cross(FrameBuffer& buf, int x, int y, int r, int g, int b, int a) {
    blend(buf, x - 1, y, r, g, b, a);
    blend(buf, x + 1, y, r, g, b, a);
    blend(buf, x, y - 1, r, g, b, a);
    blend(buf, x, y + 1, r, g, b, a);
}

inline void blend_corners(FrameBuffer& buf, int x, int y, int r, int g, int b, int a) {
    blend(buf, x - 1, y - 1, r, g, b, a);
    blend(buf, x + 1, y - 1, r, g, b, a);
    blend(buf, x - 1, y + 1, r, g, b, a);
    blend(buf, x + 1, y + 1, r, g, b, a);
}

inline bool outside_margin(int x, int y) { return x < 4 || x > SIM_W - 5 || y < 4 || y > SIM_H - 5; }

inline int draw_side() { return (sim_rand() % 2) * 2 - 1; }

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// What the move test needs to know about the mover, fetched once for a series of tries.
struct Mover {
    int i;
    int t;
    uint32_t may;  // displacement row of its element
};

inline Mover mover_of(int i) {
    const int t = particles.p[i].type;
    return Mover{i, t, displace.may[t]};
}

// The move test (see try_move). Every refusal is free of side effects, so the checks run cheapest first.
// Inside the pass the occupant's element comes from the map unless it changed this pass; called from
// outside (Fresh), it is always read from the record.
template <bool Fresh = false>
inline bool move_test(const Mover& m, int sx, int sy, int nx, int ny) {
    if (!in_area(nx, ny)) return false;
    if (nx == sx && ny == sy) return true;
    uint32_t& target = position_map.e[ny * SIM_W + nx];
    uint32_t e = target;
    const bool occupant = map_is_particle(e);
    // May displace nothing there. (An entry of record 0 is left to the full test: when that record is free
    // the entry reads as empty.)
    if (e > 0xFFu && !(m.may & (occupant ? ~0u >> 1 : OCCUPANT_WALL))) return false;
    const int wc = cell_of(nx, ny);
    const uint8_t w = wall_map.code[wc];
    if (w != WALL_NONE && !wall_admits(wall_kind(w).enters, m.t, wc)) return false;
    if (occupant) e = (e & ~0xFFu) | (uint32_t)(Fresh ? particles.p[e >> 8].type : element_of(e));
    // (An entry of freed record 0 has just become 0: empty, so nothing is pushed anywhere.)
    if (occupant && e != 0) {
        const int sc = cell_of(sx, sy);
        if (!wall_admits(wall_kind(wall_map.code[sc]).takes_back, (int)(e & 0xFF), sc)) return false;
    }

    uint32_t& source = position_map.e[sy * SIM_W + sx];
    if (e == 0) {
        target = ((uint32_t)m.i << 8) | (uint32_t)m.t;
        source = 0;
        return true;
    }
    if (!(m.may & (occupant ? (1u << (e & 0xFF)) : OCCUPANT_WALL))) return false;
    target = ((uint32_t)m.i << 8) | (uint32_t)m.t;
    source = e;
    if (occupant) {
        Particle& o = particles.p[e >> 8];
        o.x += (float)(sx - nx);
        o.y += (float)(sy - ny);
    }
    return true;
}

// Draws the particle where it now stands, or removes it when it stands in the margin.
void draw_particle(FrameBuffer& buf, int i, Particle& p) {
    int qx = pixel_of(p.x), qy = pixel_of(p.y);
    if (outside_margin(qx, qy)) {
        particle_remove(i);
        return;
    }
    const int t = p.type;
    const bool fire_mode = display_mode == DisplayMode::Fire;
    const int cell = cell_of(qx, qy);
    const uint32_t colour = elements.colour[t];
    uint32_t& dst = buf.pixels[qy * FB_W + qx];
    switch (t) {
    case EL_NEUT:
        if (fire_mode) {
            dst = colour;
            fire_add(cell, 0, 8, 12);
        } else {
            int r = (int)(colour >> 16), g = (int)((colour >> 8) & 0xFF), b = (int)(colour & 0xFF);
            blend(buf, qx, qy, r, g, b, 192);
            blend_cross(buf, qx, qy, r, g, b, 96);
            blend_corners(buf, qx, qy, r, g, b, 32);
        }
        break;
    case EL_FIRE: {
        const int L = p.life;
        if (L <= 0) {
            dst = colour;
        } else if (fire_mode) {
            fire_add(cell, L / 4 < 255 ? L / 4 : 255, L / 16, L / 32);
        } else {
            int r = L > 31 ? 255 : 8 * L;
            int g = L <= 96 ? 2 * L : 212;
            int b = L <= 128 ? L : 192;
            blend(buf, qx, qy, r, g, b, 255);
            blend_cross(buf, qx, qy, r, g, b, 96);
            blend_corners(buf, qx, qy, r, g, b, 32);
        }
        break;
    }
    case EL_LAVA: {
        const int L = p.life;
        if (L <= 0) {
            dst = colour;
            if (fire_mode) fire_add(cell, 3, i % 2, 0);
        } else {
            int r = L > 15 ? 255 : 2 * L + 224;
            int g = L > 112 ? 192 : L + 80;
            int b = L / 2 > 112 ? 128 : L / 2 + 16;
            blend(buf, qx, qy, r, g, b, 255);
            blend_cross(buf, qx, qy, r, g, b, 64);
            if (fire_mode) fire_add(cell, r / 32, g / 32, b / 32);
        }
        break;
    }
    case EL_SPRK:
        dst = colour;
        if (fire_mode) fire_add(cell, 8, 12, 16);
        break;
    default:
        dst = colour;
        break;
    }
}

// Resolves the move to the target position left in the record by the displacement.
// Returns false when the particle was removed.
bool resolve_move(const ParticleStep& s, Particle& p, bool old_blocked) {
    const int i = s.i, t = s.t, px = s.px, py = s.py;
    const float x0 = s.x0, y0 = s.y0;
    const float tx = p.x, ty = p.y;
    const int nx = pixel_of(tx), ny = pixel_of(ty);
    const Mover mv = mover_of(i);
    auto attempt = [&mv](int sx, int sy, int x, int y) { return move_test(mv, sx, sy, x, y); };
    if (attempt(px, py, nx, ny)) return true;

    p.x = x0;
    p.y = y0;
    const float cf = elements.collision_factor[t];
    const int motion = elements.motion[t];
    if (motion == MOTION_FREE) {
        p.flags |= PARTICLE_BLOCKED;
        if (t == EL_NEUT && sim_rand() % 1000 < 100) {
            particle_remove(i);
            return false;
        }
        int kx = clamp_int(nx, px - 2, px + 2), ky = clamp_int(ny, py - 2, py + 2);
        if (attempt(px, py, 2 * px - kx, ky)) {
            p.x = (float)(2 * px - kx);
            p.y = ty;
            p.vx = p.vx * cf;
        } else if (attempt(px, py, kx, 2 * py - ky)) {
            p.x = tx;
            p.y = (float)(2 * py - ky);
            p.vy = p.vy * cf;
        } else {
            p.vx = p.vx * cf;
            p.vy = p.vy * cf;
        }
        return true;
    }

    // Granular and liquid: the first fallback that works ends the search.
    auto slowed = [&p, cf] {
        p.vx = p.vx * cf;
        p.vy = p.vy * cf;
        return true;
    };
    if (nx != px && attempt(px, py, nx, py)) {
        p.x = tx;
        return slowed();
    }
    int r;
    if (ny == py) {
        r = draw_side();
    } else {
        if (attempt(px, py, px, ny)) {
            p.y = ty;
            return slowed();
        }
        r = draw_side();
        if (attempt(px, py, px + r, ny)) {
            p.x = x0 + (float)r;
            p.y = ty;
            return slowed();
        }
        if (attempt(px, py, px - r, ny)) {
            p.x = x0 - (float)r;
            p.y = ty;
            return slowed();
        }
    }
    if (nx != px) {
        if (attempt(px, py, nx, py + r)) {
            p.x = tx;
            p.y = y0 + (float)r;
            return slowed();
        }
        if (attempt(px, py, nx, py - r)) {
            p.x = tx;
            p.y = y0 - (float)r;
            return slowed();
        }
    }
    if (motion == MOTION_GRANULAR || p.vy <= std::fabs(p.vx)) {
        p.flags |= PARTICLE_BLOCKED;
        return slowed();
    }

    // A liquid falling faster than it drifts spreads sideways, then falls from where it got to.
    const int reach = (!s.foreign_nb && old_blocked) ? 10 : 50;
    int ux = -1, uy = -1;
    // No liquid may displace its own kind, so a pixel holding it refuses every try: the walks pass over
    // such pixels without the full test. Until some element changes in this pass the map's low bytes
    // are all current.
    const bool any_changed = changes_this_pass != 0;
    auto own_kind = [t, any_changed](uint32_t e) {
        return (int)(e & 0xFF) == t && (e >> 8) < (uint32_t)PARTICLE_CAPACITY &&
               (!any_changed || !changed((int)(e >> 8)) || particles.p[e >> 8].type == t);
    };
    {
        const int lo = px - reach < 0 ? 0 : px - reach;
        const int hi = px + reach - 1 > SIM_W - 1 ? SIM_W - 1 : px + reach - 1;
        const uint32_t* below = &position_map.e[ny * SIM_W];
        const uint32_t* level = &position_map.e[py * SIM_W];
        const uint8_t* walls = &wall_map.code[(py >> 2) * GRID_W];
        for (int xx = px + r; xx >= lo && xx <= hi; xx += r) {
            if (own_kind(below[xx]) && own_kind(level[xx]) && wall_code_open(walls[xx >> 2])) continue;
            if (attempt(px, py, xx, ny)) {
                p.x += (float)(xx - px);
                p.y += (float)(ny - py);
                ux = xx;
                uy = ny;
                break;
            }
            if (ny != py && attempt(px, py, xx, py)) {  // when ny == py this is the try just refused
                p.x += (float)(xx - px);
                ux = xx;
                uy = py;
                break;
            }
            if ((int)(level[xx] & 0xFF) != t || !wall_code_open(walls[xx >> 2])) break;
        }
    }
    if (ux < 0) {
        p.vx = p.vx * cf;
        p.flags |= PARTICLE_BLOCKED;
        p.vy = p.vy * cf;
        return true;
    }
    const int d = p.vy > 0.0f ? 1 : -1;
    for (int yy = uy + d; yy >= 0 && yy < SIM_H && uy - reach <= yy && yy < uy + reach; yy += d) {
        if (own_kind(position_map.e[yy * SIM_W + ux]) && pixel_cell_open(ux, yy)) continue;  // refused, walk on
        if (attempt(ux, uy, ux, yy)) {
            p.y += (float)(yy - uy);
            break;
        }
        uint32_t e = position_map.e[yy * SIM_W + ux];
        if ((int)(e & 0xFF) != t || !pixel_cell_open(ux, yy)) {
            p.flags |= PARTICLE_BLOCKED;
            break;
        }
    }
    return slowed();
}

// Everything but the drawing, for an unpaused frame: timer, walls, air, velocity, displacement, survey,
// reactions and the move. Returns false when the particle was removed.
bool advance(int i, Particle& p) {
    ParticleStep s;
    s.i = i;
    s.t = p.type;
    s.x0 = p.x;
    s.y0 = p.y;
    s.px = pixel_of(s.x0);
    s.py = pixel_of(s.y0);
    s.cx = s.px / CELL_SIZE;
    s.cy = s.py / CELL_SIZE;
    int t = s.t;

    // 1. Timer.
    if (p.life != 0) {
        p.life = (int32_t)((uint32_t)p.life - 1u);  // wraps instead of overflowing on a nonsense value
        if (p.life <= 0) {
            if (t == EL_METL || t == EL_WATR || t == EL_LAVA) {
                // a spent cool-down: the element stays
            } else if (t == EL_SPRK) {
                if (p.ctype == EL_NONE) {
                    t = EL_METL;
                    p.life = 4;
                } else if (p.ctype == EL_WATR) {
                    t = EL_WATR;
                    p.life = 64;
                } else {
                    t = p.ctype;
                    p.life = 4;
                }
                set_element(i, t);
            } else {
                particle_remove(i);
                return false;
            }
        }
    }

    // 2. Place and walls.
    const int px = s.px, py = s.py;
    if (!in_area(px, py)) {
        particle_remove(i);
        return false;
    }
    const int c = s.cy * GRID_W + s.cx;
    if (!wall_admits(wall_kind(wall_map.code[c]).keeps, t, c)) {
        particle_remove(i);
        return false;
    }

    // 3. Air coupling.
    air.vx[c] = air.vx[c] * elements.air_retain[t] + elements.air_push[t] * p.vx;
    air.vy[c] = air.vy[c] * elements.air_retain[t] + elements.air_push[t] * p.vy;

    // 4. Pressure on the particle's cell and its right, lower and lower-right neighbours.
    {
        float* pr = air.pressure;
        const bool down = py < SIM_H - 4, right = px < SIM_W - 4;
        if (t == EL_GAS) {
            const float k = elements.pressure_add[EL_GAS];
            if (pr[c] < 3.5f) pr[c] = pr[c] + (3.5f - pr[c]) * k;
            if (down && pr[c + GRID_W] < 3.5f) pr[c + GRID_W] = pr[c + GRID_W] + (3.5f - pr[c + GRID_W]) * k;
            if (right) pr[c + 1] = pr[c + 1] + (3.5f - pr[c + 1]) * k;
            if (right && down) pr[c + GRID_W + 1] = pr[c + GRID_W + 1] + (3.5f - pr[c + GRID_W + 1]) * k;
        } else {
            const float add = elements.pressure_add[t];
            pr[c] += add;
            if (down) pr[c + GRID_W] += add;
            if (right) pr[c + 1] += add;
            if (right && down) pr[c + GRID_W + 1] += add;
        }
    }

    // 5. Velocity: bursting, damping, loosening goo, air pickup and gravity.
    {
        const float pc = air.pressure[c];
        bool pickup = true;
        if ((elements.explosive[t] & 2) && pc > 2.5f) {
            air.pressure[c] += 0.25f;
            p.life = sim_rand() % 80 + 180;
            t = EL_FIRE;
            set_element(i, t);
            p.vx = p.vx * elements.velocity_retain[EL_FIRE];
            p.vy = p.vy * elements.velocity_retain[EL_FIRE];
        } else {
            p.vx = p.vx * elements.velocity_retain[t];
            p.vy = p.vy * elements.velocity_retain[t];
            if (t == EL_GOO && p.life == 0) {
                pickup = false;
                if (pc > 1.0f) {
                    p.vx += elements.air_pickup[EL_GOO] * air.vx[c];
                    p.vy += elements.air_pickup[EL_GOO] * air.vy[c];
                    p.life = sim_rand() % 80 + 300;
                }
            }
        }
        if (pickup) {
            p.vx += elements.air_pickup[t] * air.vx[c];
            p.vy += elements.gravity[t] + elements.air_pickup[t] * air.vy[c];
        }
    }

    // 6. Jitter.
    if (elements.diffusion[t] != 0.0f) {
        const float amp = elements.diffusion[t];
        p.vx += amp * ((float)sim_rand() * 0x1p-30f - 1.0f);
        p.vy += amp * ((float)sim_rand() * 0x1p-30f - 1.0f);
    }

    // 7. Displacement, probing fast paths in steps of 2 pixels along the larger axis.
    {
        const float vx = p.vx, vy = p.vy;
        const float ax = std::fabs(vx), ay = std::fabs(vy);
        float m = ax > ay ? ax : ay;
        if (m < 2.0f) {
            p.x += vx;
            p.y += vy;
        } else {
            const float dx = 2.0f * vx / m, dy = 2.0f * vy / m;
            float qx = s.x0, qy = s.y0;
            for (;;) {
                m = m - 2.0f;
                if (m <= 0.0f) {
                    p.x += vx;
                    p.y += vy;
                    break;
                }
                qx += dx;
                qy += dy;
                int ix = pixel_of(qx), iy = pixel_of(qy);
                if (!in_area(ix, iy) || position_map.e[iy * SIM_W + ix] != 0 || !pixel_cell_open(ix, iy)) {
                    p.x = qx;
                    p.y = qy;
                    break;
                }
            }
        }
    }

    // 8. Survey of the 8 neighbours (row 0 is never looked at).
    if (px >= 1 && px <= SIM_W - 2 && py >= 2 && py <= SIM_H - 2 && box_cells_open(px - 1, py - 1, px + 1, py + 1)) {
        // All eight inside the area and in open cells. An empty entry has low byte 0, never t.
        const uint32_t* c = &position_map.e[py * SIM_W + px];
        const uint32_t n[8] = {c[-SIM_W - 1], c[-SIM_W], c[-SIM_W + 1], c[-1], c[1], c[SIM_W - 1], c[SIM_W], c[SIM_W + 1]};
        bool empty = false, foreign = false;
        for (uint32_t e : n) {
            empty |= e == 0;
            foreign |= (e & 0xFF) != (uint32_t)t;
        }
        s.empty_nb = empty;
        s.foreign_nb = foreign;
    } else {
        bool empty = false, foreign = false;
        for (int dy = -1; dy <= 1; dy++) {
            const int y = py + dy;
            if (y < 1 || y >= SIM_H) continue;
            for (int dx = -1; dx <= 1; dx++) {
                const int x = px + dx;
                if ((dx == 0 && dy == 0) || x < 0 || x >= SIM_W) continue;
                if (!pixel_cell_open(x, y)) continue;
                uint32_t e = position_map.e[y * SIM_W + x];
                if (e == 0) {
                    empty = true;
                    foreign = true;
                } else if ((int)(e & 0xFF) != t) {
                    foreign = true;
                }
            }
        }
        s.empty_nb = empty;
        s.foreign_nb = foreign;
    }

    // 9. Element rules.
    s.t = t;
    if (!element_rules(s)) return false;
    t = s.t;

    // 10. Move.
    {
        const int nx = pixel_of(p.x), ny = pixel_of(p.y);
        if (outside_margin(nx, ny)) {
            p.x = s.x0;
            p.y = s.y0;
            particle_remove(i);
            return false;
        }
    }
    const bool old_blocked = (p.flags & PARTICLE_BLOCKED) != 0;
    p.flags &= ~PARTICLE_BLOCKED;
    return resolve_move(s, p, old_blocked);
}

}  // namespace

bool try_move(int i, int sx, int sy, int nx, int ny) {
    const Mover m = mover_of(i);
    return move_test<true>(m, sx, sy, nx, ny);
}

void update_particles(FrameBuffer& buf, int start, int stride, bool paused) {
    if (stride < 1) stride = 1;
    if (start < 0) start = 0;
    // A pass begins with the slice at 0, right after the rebuild, when every map entry is current.
    if (start == 0) {
        std::memset(changed_this_pass, 0, sizeof changed_this_pass);
        changes_this_pass = 0;
    }
    long end = (long)start + PARTICLE_CAPACITY;
    if (end > PARTICLE_CAPACITY) end = PARTICLE_CAPACITY;
    if (stride == 1) {
        // Only records marked live since the rebuild can be live; the word is read again after each
        // particle, since a particle can create others further on.
        for (int w = start >> 6; w < PARTICLE_CAPACITY / 64; w++) {
            int next = w == (start >> 6) ? (start & 63) : 0;
            while (next < 64) {
                const uint64_t bits = live_records[w] >> next;
                if (bits == 0) break;
                const int i = w * 64 + next + __builtin_ctzll(bits);
                next = (i & 63) + 1;
                Particle& p = particles.p[i];
                if (p.type == EL_NONE) continue;
                if (!paused && !advance(i, p)) continue;
                draw_particle(buf, i, p);
            }
        }
        return;
    }
    for (int i = start; i < end; i += stride) {
        Particle& p = particles.p[i];
        if (p.type == EL_NONE) continue;
        if (!paused && !advance(i, p)) continue;
        draw_particle(buf, i, p);
    }
}

void update_pass(FrameBuffer& buf, bool paused) {
    rebuild_position_map();
    draw_walls(buf, paused);
    update_particles(buf, 0, 1, paused);
    draw_streamlines(buf);
}

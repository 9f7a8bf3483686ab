// A plain, unoptimised rendering of the update pass: the rules written out as they read, with none of the fast
// paths, for the tests that prove the real pass gives the same bytes and for the side-by-side benchmark.
#include "reference_pass.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "gfx/display.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/random.h"
#include "sim/update.h"
#include "sim/walls.h"

namespace {

Particle* const P = particles.p;
// Whether the pass runs paused: every particle is drawn, none moves.
bool ref_paused;
// An entry packs the particle's index above its type: index 5 with type 3 is 0x503, and 0 means an
// empty pixel. Several rules change a particle's type without writing here, so the low byte can
// lag behind the particle table until the particle moves or the map is rebuilt.
uint32_t* const MAP = position_map.e;
const ElementTable& E = elements;

// A non-zero entry whose index part is at or above the capacity is no particle; testing this first
// keeps such an entry from indexing the particle table.
bool is_particle(uint32_t e) { return e != 0 && (e >> 8) < (uint32_t)PARTICLE_CAPACITY; }
// The wall kind of a cell: its row of the wall table, whose columns the rules below read as they say.
const WallKindRow& kind_of(int c) { return wall_kind(wall_map.code[c]); }
// Cells are four pixels wide and high: pixel (10, 7) lies in column 2 of row 1.
const WallKindRow& kind_at_px(int x, int y) { return kind_of((y / 4) * GRID_W + x / 4); }
bool open_px(int x, int y) { return kind_at_px(x, y).open; }
// Whether a cell of a kind that admits `a` lets a particle of element t be in it (or enter it).
bool admits(Admits a, int t, int c) {
    const bool charged = charge_map.charge[c] != 0;
    switch (a) {
    case Admits::ALL: return true;
    case Admits::NONE: return false;
    case Admits::LIQUIDS: return E.motion[t] == 2;
    case Admits::GRANULARS: return E.motion[t] == 1;
    case Admits::ALL_BUT_METAL: return !(t == EL_METL || t == EL_SPRK);
    case Admits::WHILE_CHARGED: return charged;
    case Admits::NEUTRONS_WHILE_CHARGED: return t != EL_NEUT || charged;
    }
    return false;
}

// Walls stop everything but neutrons.
bool may_displace(int mover, uint32_t e) {
    // The mover's row holds one bit per element it can push aside, picked by the occupant's type
    // in the low byte.
    return is_particle(e) ? (element_rows[mover].displaces >> (e & 0xFF) & 1) != 0 : mover == EL_NEUT;
}

// Claims the target pixel in the map and, when it is occupied, swaps the two entries. It never
// writes the mover's own coordinates: after a true result the caller must set them to match, and
// after a false one nothing has changed, so the next candidate pixel can be tried.
bool ref_try_move(int i, int sx, int sy, int nx, int ny) {
    if (!in_area(nx, ny)) return false;
    // Staying on the same pixel succeeds before any wall is asked and without touching the map.
    if (nx == sx && ny == sy) return true;
    const int t = P[i].type;
    uint32_t e = MAP[ny * SIM_W + nx];
    // The type is refreshed from the particle table, since an earlier rule may have changed it.
    // The wall and displacement tests, and the entry written back on a swap, then use the current
    // type.
    if (is_particle(e)) e = (e & ~0xFFu) | (uint32_t)P[e >> 8].type;
    const int wc = (ny / 4) * GRID_W + nx / 4, sc = (sy / 4) * GRID_W + sx / 4;
    if (!admits(kind_of(wc).enters, t, wc)) return false;
    // an occupant pushed back into the mover's cell must be one that cell takes back
    if (is_particle(e) && !admits(kind_of(sc).takes_back, (int)(e & 0xFF), sc)) return false;
    if (e == 0) {
        MAP[ny * SIM_W + nx] = ((uint32_t)i << 8) | (uint32_t)t;
        MAP[sy * SIM_W + sx] = 0;
        return true;
    }
    if (!may_displace(t, e)) return false;
    MAP[ny * SIM_W + nx] = ((uint32_t)i << 8) | (uint32_t)t;
    MAP[sy * SIM_W + sx] = e;
    if (is_particle(e)) {
        // The occupant is shifted by whole pixels and keeps its fraction: a mover going from x 10
        // to 12 sends it 2 to the left.
        P[e >> 8].x += (float)(sx - nx);
        P[e >> 8].y += (float)(sy - ny);
    }
    return true;
}

void fire_plus(int cell, int r, int g, int b) {
    // Sums stop at 255 instead of wrapping: 250 plus 12 gives 255.
    auto sat = [](uint8_t& v, int a) { int n = v + a; v = (uint8_t)(n > 255 ? 255 : n); };
    sat(fire_grid.fire_r[cell], r);
    sat(fire_grid.fire_g[cell], g);
    sat(fire_grid.fire_b[cell], b);
}

void blend(FrameBuffer& buf, int x, int y, int r, int g, int b, int a) {
    uint32_t& o = buf.pixels[y * FB_W + x];
    // Full strength is written directly because the shift by 8 divides by 256: 200 at strength 255
    // would come out as 199.
    if (a == 255) { o = ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b; return; }
    int R = (r * a + (int)(o >> 16) * (255 - a)) >> 8, G = (g * a + (int)((o >> 8) & 0xFF) * (255 - a)) >> 8,
        B = (b * a + (int)(o & 0xFF) * (255 - a)) >> 8;
    o = ((uint32_t)R << 16) | ((uint32_t)G << 8) | (uint32_t)B;
}

void ref_draw(FrameBuffer& buf, int i) {
    Particle& p = P[i];
    const int qx = pixel_of(p.x), qy = pixel_of(p.y);
    // The margin also keeps the one-pixel halo drawn below inside the picture, as blend checks no
    // bounds.
    if (qx < 4 || qx > 539 || qy < 4 || qy > 379) { particle_remove(i); return; }
    const int t = p.type, L = p.life, cell = (qy / 4) * GRID_W + qx / 4;
    const bool fm = display_mode == DisplayMode::Fire;
    const uint32_t col = E.colour[t];
    // The four side neighbours get one strength and the corners another; a corner strength of 0
    // leaves the corners out.
    auto around = [&](int r, int g, int b, int a_orth, int a_diag) {
        blend(buf, qx - 1, qy, r, g, b, a_orth); blend(buf, qx + 1, qy, r, g, b, a_orth);
        blend(buf, qx, qy - 1, r, g, b, a_orth); blend(buf, qx, qy + 1, r, g, b, a_orth);
        if (a_diag) {
            blend(buf, qx - 1, qy - 1, r, g, b, a_diag); blend(buf, qx + 1, qy - 1, r, g, b, a_diag);
            blend(buf, qx - 1, qy + 1, r, g, b, a_diag); blend(buf, qx + 1, qy + 1, r, g, b, a_diag);
        }
    };
    uint32_t& px = buf.pixels[qy * FB_W + qx];
    if (t == EL_NEUT) {
        if (fm) { px = col; fire_plus(cell, 0, 8, 12); }
        else {
            int r = col >> 16, g = (col >> 8) & 0xFF, b = col & 0xFF;
            blend(buf, qx, qy, r, g, b, 192);
            around(r, g, b, 96, 32);
        }
    } else if (t == EL_FIRE && L > 0) {
        // In fire mode a burning particle adds to the glow grid and leaves its pixel alone: life
        // 240 adds 60 red, 15 green and 7 blue to its cell.
        if (fm) fire_plus(cell, std::min(L / 4, 255), L / 16, L / 32);
        else {
            // The colour follows the remaining life: life 100 gives 255, 212, 100, while life 20
            // gives 160, 40, 20, so the flame darkens as it dies.
            int r = std::min(8 * L, 255), g = 2 * L <= 192 ? 2 * L : 212, b = L <= 128 ? L : 192;
            blend(buf, qx, qy, r, g, b, 255);
            around(r, g, b, 96, 32);
        }
    } else if (t == EL_LAVA && L > 0) {
        // Life 20 gives 255, 100, 26. Lava whose life has run out takes the next branch and its
        // plain table colour.
        int R = std::min(2 * L + 224, 255), G = std::min(L + 80, 192), B = std::min(L / 2 + 16, 128);
        blend(buf, qx, qy, R, G, B, 255);
        around(R, G, B, 64, 0);
        if (fm) fire_plus(cell, R / 32, G / 32, B / 32);
    } else if (t == EL_LAVA) {
        px = col;
        // Particles in odd slots add one step of green and those in even slots none.
        if (fm) fire_plus(cell, 3, i % 2, 0);
    } else if (t == EL_SPRK) {
        px = col;
        if (fm) fire_plus(cell, 8, 12, 16);
    } else {
        px = col;
    }
}

// What one particle's update carries between its steps: its start position, that position's pixel
// and cell, and its current type. The start pixel is where the map holds the particle until
// ref_move succeeds. The type mirrors the particle's own, so code that changes one must change the
// other.
struct Work {
    int i, t;
    float x0, y0;
    int px, py, cx, cy;
    bool empty_nb, foreign_nb;
};

// Neighbours of the start pixel in the box of radius R, column by column, rows from 1.
template <typename F>
void each_nb(const Work& w, int R, bool open_only, F&& f) {
    // The visiting order is part of the result: callbacks draw random numbers and change particles
    // as they go, so another order would give other bytes.
    for (int dx = -R; dx <= R; dx++)
        for (int dy = -R; dy <= R; dy++) {
            if (!dx && !dy) continue;
            const int x = w.px + dx, y = w.py + dy;
            if (x < 0 || x >= SIM_W || y < 1 || y >= SIM_H) continue;
            const uint32_t e = MAP[y * SIM_W + x];
            if (!is_particle(e)) continue;
            if (open_only && !open_px(x, y)) continue;
            // A callback returning false ends the whole scan, not just the column.
            if (!f(x, y, dx, dy, e)) return;
        }
}

// The charge flood as a plain recursion over row runs.
bool cond(int x, int y) {
    // Cells outside the grid count as not conducting, so the flood can probe beyond an edge
    // without checks of its own.
    return x >= 0 && x < GRID_W && y >= 0 && y < GRID_H && wall_conductive(wall_map.code[y * GRID_W + x]);
}
// The flood writes 16 and enters cells below 8, so a cell it has filled is never entered again and
// the recursion ends.
bool avail(int x, int y) { return cond(x, y) && charge_map.charge[y * GRID_W + x] < 8; }
// Fills the whole horizontal run through the cell first, then looks for ways on in the row above
// and the row below. Where two lines cross, the charge goes straight over without entering the
// other line.
void ref_flood(int x, int y) {
    if (!avail(x, y)) return;
    int x1 = x, x2 = x;
    while (x1 > 0 && avail(x1 - 1, y)) x1--;
    while (x2 < 135 && avail(x2 + 1, y)) x2++;
    for (int k = x1; k <= x2; k++) charge_map.charge[y * GRID_W + k] = 16;
    // A run one cell wide that meets a horizontal line with a single cell beyond it jumps the
    // line: coming from row 21 to a line in row 20, the flood goes on at row 19 and leaves row 20
    // uncharged.
    if (x1 == x2 && y >= 2 && cond(x1 - 1, y - 1) && cond(x1, y - 1) && cond(x1 + 1, y - 1) && cond(x1, y - 2) &&
        !cond(x1 - 1, y - 2) && !cond(x1 + 1, y - 2)) {
        ref_flood(x1, y - 2);
    } else if (y >= 1) {
        for (int xx = x1; xx <= x2; xx++) {
            if (!avail(xx, y - 1)) continue;
            // The same crossing seen from the horizontal line: a lone cell above and a lone cell
            // below an inner cell of the run belong to a line passing through, so they are not
            // charged from here.
            if (x1 < xx && xx < x2 && y <= 94 && !cond(xx - 1, y - 1) && !cond(xx + 1, y - 1) && cond(xx, y + 1) &&
                !cond(xx - 1, y + 1) && !cond(xx + 1, y + 1))
                continue;
            ref_flood(xx, y - 1);
        }
    }
    if (x1 == x2 && y <= 93 && cond(x1 - 1, y + 1) && cond(x1, y + 1) && cond(x1 + 1, y + 1) && cond(x1, y + 2) &&
        !cond(x1 - 1, y + 2) && !cond(x1 + 1, y + 2)) {
        ref_flood(x1, y + 2);
        // After the jump the row below belongs to the crossed line, so the ordinary downward
        // search is skipped.
        return;
    }
    if (y <= 94) {
        for (int xx = x1; xx <= x2; xx++) {
            if (!avail(xx, y + 1)) continue;
            if (x1 < xx && xx < x2 && y >= 1 && !cond(xx - 1, y + 1) && !cond(xx + 1, y + 1) && cond(xx, y - 1) &&
                !cond(xx - 1, y - 1) && !cond(xx + 1, y - 1))
                continue;
            ref_flood(xx, y + 1);
        }
    }
}

float& pres(int x, int y) { return air.pressure[(y / 4) * GRID_W + x / 4]; }

// ENDED means the particle lives on as another element and its scan stopped; REMOVED means it is
// gone and the caller must not go on with it.
enum { GOES_ON, ENDED, REMOVED };
// Ignition, sparking, melting and quenching in the 5 by 5 box around the start pixel. Neighbours
// are judged by their current type, not the map's byte, so changes made earlier in the pass count.
int ref_heat(Work& w) {
    Particle& p = P[w.i];
    int res = GOES_ON;
    each_nb(w, 2, true, [&](int x, int y, int dx, int dy, uint32_t e) {
        const int k = (int)(e >> 8);
        Particle& q = P[k];
        const int n = q.type;
        const float pn = pres(x, y);
        // Ordinary fuel needs an empty pixel next to the heat source, explosives do not. Lava
        // without life left does not light EL_METL or stone.
        if ((w.empty_nb || E.explosive[n] != 0) && !(w.t == EL_LAVA && p.life <= 0 && (n == EL_METL || n == EL_STNE)) &&
            E.flammability[n] > 0) {
            // Pressure raises the chance: flammability 20 at pressure 2.5 gives 20 + 25, or 45 in
            // 1000.
            if (sim_rand() % 1000 < (int)(pn * 10.0f) + E.flammability[n]) {
                q.type = EL_FIRE;
                q.life = sim_rand() % 80 + 180;
                // The push goes into the heat source's own cell, not the cell of the neighbour
                // that caught fire.
                if (E.explosive[n] != 0) air.pressure[w.cy * GRID_W + w.cx] += 0.25f;
                return true;
            }
        }
        // The melting chance is multiplied by the whole part of the pressure, at least 1: 3.7
        // counts as 3, while 0.4 and -3 count as 1.
        int m = (int)pn;
        if (m < 1) m = 1;
        if (w.t == EL_SPRK) {
            const int d = std::abs(dx) + std::abs(dy);
            // Distance 4 leaves out the box's corners. The index test evens out slot order: a
            // lower slot has already been updated in this pass and is lit one pass earlier, while
            // a higher slot still loses one life in this pass. Both stand at life 3 when the
            // source reaches 2.
            if (n == EL_METL && q.life == 0 && d != 4 && (p.life < 3 || (p.life == 3 && k < w.i))) {
                q.type = EL_SPRK; q.life = 4; q.ctype = EL_METL;
            } else if (n == EL_WATR && q.life == 0 && d != 4 && (p.life < 2 || (p.life == 2 && k < w.i))) {
                q.type = EL_SPRK; q.life = 6; q.ctype = EL_WATR;
            }
            return true;
        }
        if (E.meltability[n] > 0 && !(w.t == EL_FIRE && n == EL_METL)) {
            if (sim_rand() % 1000 < E.meltability[n] * m) {
                // Lava without life left does not melt the neighbour but turns into the
                // neighbour's element.
                if (w.t == EL_LAVA && p.life <= 0) {
                    p.type = n; w.t = n; p.life = 0;
                    res = ENDED;
                    return false;
                }
                q.type = EL_LAVA;
                q.life = sim_rand() % 120 + 240;
            }
        }
        if (n == EL_SNOW || n == EL_ICE || n == EL_WATR) {
            // Water is used up by the contact, while snow and ice first turn to water; the same
            // contact puts out fire or turns lava to stone.
            if (n == EL_WATR) particle_remove(k);
            else q.type = EL_WATR;
            if (w.t == EL_FIRE) {
                // The position already holds the move's target, while the map still has the
                // particle at its start pixel, so the start is restored before removal.
                p.x = w.x0; p.y = w.y0;
                particle_remove(w.i);
                res = REMOVED;
                return false;
            }
            if (w.t == EL_LAVA) {
                p.type = EL_STNE; w.t = EL_STNE; p.life = 0;
                res = ENDED;
                return false;
            }
        }
        return true;
    });
    return res;
}

// Rules 1 to 10, each of the later ones for the elements whose rows list it; false when the particle was
// removed.
bool ref_rules(Work& w) {
    Particle& p = P[w.i];
    const int own = w.cy * GRID_W + w.cx;
    auto become = [&](int t) { p.type = t; w.t = t; };
    const float pr = air.pressure[own];
    // The two thresholds lie far apart, so a particle cannot turn to oil and back in one update;
    // between -4 and 4 both elements stay as they are.
    if (w.t == EL_GAS && pr > 4.0f) become(EL_OIL);
    if (w.t == EL_OIL && pr < -4.0f) become(EL_GAS);
    if (w.t == EL_ICE && pr > 0.8f) become(EL_SNOW);
    if (w.t == EL_PLUT) {
        if (sim_rand() % 100 < 1) {
            // This second draw follows a first one that passes 1 time in 100. At pressure 10 it
            // passes 50 times in 1000, so about 1 update in 2000 gives a neutron; below pressure
            // 0.2 the product truncates to 0 and none appears.
            if (sim_rand() % 1000 < (int)(air.pressure[own] * 5.0f)) {
                particle_create(w.i, w.px, w.py, EL_NEUT);
                w.t = EL_NEUT;
            }
        }
    }
    if (w.t == EL_WATR || w.t == EL_METL || w.t == EL_SPRK) {
        int wx = w.cx, wy = w.cy;
        // A pixel on the cell's edge looks at the cell it touches: x 12 is the first pixel of
        // column 3, so column 2 is asked. Inner pixels ask their own cell, corner pixels the
        // diagonal one.
        if (w.px % 4 == 0) wx--; else if (w.px % 4 == 3) wx++;
        if (w.py % 4 == 0) wy--; else if (w.py % 4 == 3) wy++;
        if (wx >= 0 && wx < GRID_W && wy >= 0 && wy < GRID_H) {
            const int c = wy * GRID_W + wx, code = wall_map.code[c];
            if (w.t == EL_SPRK) {
                // Sparks put charge into conducting walls; the branch below takes it out again
                // into water or EL_METL at a charge of exactly 12, so a cell just flooded to 16
                // does not spark its surroundings yet.
                if (wall_kind((uint8_t)code).conducts) ref_flood(wx, wy);
            } else if (charge_map.charge[c] == 12 && p.life == 0) {
                // ctype remembers the element to return to when the spark's life runs out.
                p.ctype = w.t; p.life = 4; become(EL_SPRK);
            }
        }
    }
    if (kind_of(own).detects && charge_map.charge[own] < 8) ref_flood(w.cx, w.cy);
    if (rule_acts_for(RULE_FREEZE, w.t)) {
        each_nb(w, 2, false, [&](int, int, int, int, uint32_t e) {
            if ((e & 0xFF) != EL_WATR) return true;
            // Freezing turns both particles to ice. The second draw below happens for snow alone;
            // the number of draws must stay the same, or every later random result shifts.
            if (sim_rand() % 1000 < 1) { become(EL_ICE); P[e >> 8].type = EL_ICE; }
            else if (w.t == EL_SNOW && sim_rand() % 1000 < 15) become(EL_WATR);
            return true;
        });
    }
    if (rule_acts_for(RULE_GROW, w.t)) {
        each_nb(w, 2, false, [&](int, int, int, int, uint32_t e) {
            if ((e & 0xFF) == EL_WATR && sim_rand() % 250 < 1) P[e >> 8].type = EL_PLNT;
            return true;
        });
        return true;  // rules 7 to 9 skipped; rule 10 is not for a plant
    }
    if (rule_acts_for(RULE_DISSOLVE, w.t)) {
        each_nb(w, 2, false, [&](int, int, int, int, uint32_t e) {
            const int n = (int)(e & 0xFF);
            if (n == EL_ACID || n == EL_CLNE) return true;
            // These three burn on contact and take the acid with them; the scan goes on with the
            // particle now being fire.
            if (n == EL_GUN || n == EL_NITR || n == EL_C4) { become(EL_FIRE); P[e >> 8].type = EL_FIRE; }
            else if (sim_rand() % 1000 < E.dissolve_chance[P[e >> 8].type]) { become(EL_ACID); P[e >> 8].type = EL_ACID; }
            return true;
        });
    }
    if (rule_acts_for(RULE_NEUTRON, w.t)) {
        // Read once before the scan, so the pressure that fissions add below does not raise the
        // chance for the remaining neighbours. Pressure 5.6 gives 8 in 1000.
        const int q = (int)air.pressure[own] + 3;
        int fissions = 0;
        each_nb(w, 1, false, [&](int x, int y, int, int, uint32_t e) {
            const int n = (int)(e & 0xFF), k = (int)(e >> 8);
            if (n == EL_WATR || n == EL_ICE || n == EL_SNOW) { p.vx *= 0.995f; p.vy *= 0.995f; }
            else if (n == EL_PLUT) {
                if (sim_rand() % 1000 < q) {
                    if (sim_rand() % 100 < 33) {
                        const int r3 = sim_rand();
                        particle_create(k, x, y, r3 % 2 == 0 ? EL_FIRE : EL_LAVA);
                    } else {
                        particle_create(k, x, y, EL_NEUT);
                        // The new neutron keeps a quarter of its own starting speed and adds that
                        // of the neutron that hit.
                        P[k].vx = 0.25f * P[k].vx + p.vx;
                        P[k].vy = 0.25f * P[k].vy + p.vy;
                    }
                    fissions++;
                    air.pressure[own] += 2.0f;
                }
            } else if (n == EL_GUN) { if (sim_rand() % 1000 < 15) P[k].type = EL_DUST; }
            else if (n == EL_C4) { if (sim_rand() % 1000 < 15) P[k].type = EL_GOO; }
            else if (n == EL_NITR) { if (sim_rand() % 1000 < 15) P[k].type = EL_OIL; }
            else if (n == EL_OIL) { if (sim_rand() % 1000 < 5) P[k].type = EL_GAS; }
            return true;
        });
        // A neutron that split something also acts as a heat source once, after its whole scan.
        if (fissions > 0 && ref_heat(w) == REMOVED) return false;
    }
    if (rule_acts_for(RULE_HEAT, w.t)) {
        if (ref_heat(w) == REMOVED) return false;
    }
    if (rule_acts_for(RULE_CLONE, w.t)) {
        if (p.ctype == 0) {
            const int order[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
            // There is no early exit, so when several neighbours qualify the last in this order
            // decides what is copied.
            for (auto& o : order) {
                const int x = w.px + o[0], y = w.py + o[1];
                if (x < 0 || x >= SIM_W || y < 1 || y >= SIM_H) continue;
                const uint32_t e = MAP[y * SIM_W + x];
                if (e != 0 && (e & 0xFF) != EL_CLNE && (e & 0xFF) != 0xFF) p.ctype = (int)(e & 0xFF);
            }
        }
        if (p.ctype != 0) {
            // The first draw sets the row and the second the column, each from one pixel before to
            // one after; swapping them would change the outcome.
            const int r1 = sim_rand();
            const int r2 = sim_rand();
            particle_create(-1, w.px - 1 + r2 % 3, w.py - 1 + r1 % 3, p.ctype);
        }
    }
    return true;
}

// Section B; false when the particle was removed.
bool ref_move(Work& w, Particle& p) {
    const int i = w.i, t = w.t, px = w.px, py = w.py;
    const float x0 = w.x0, y0 = w.y0, tx = p.x, ty = p.y;
    const int nx = pixel_of(p.x), ny = pixel_of(p.y);
    if (nx < 4 || nx > 539 || ny < 4 || ny > 379) { p.x = x0; p.y = y0; particle_remove(i); return false; }
    // The bit says that the particle was blocked in its last move; it is read before being cleared
    // because the liquid search below depends on it.
    const bool old_bit = p.flags & 1;
    p.flags &= ~1u;
    if (ref_try_move(i, px, py, nx, ny)) return true;
    p.x = x0; p.y = y0;
    const float cf = E.collision_factor[t];
    auto tm = [&](int x, int y) { return ref_try_move(i, px, py, x, y); };
    if (E.motion[t] == 0) {
        p.flags |= 1;
        // A blocked neutron is absorbed 1 time in 10.
        if (t == EL_NEUT && sim_rand() % 1000 < 100) { particle_remove(i); return false; }
        // The bounce is limited to two pixels and mirrored about the start: from 100 towards 102
        // it tries 98, first across and then up or down.
        const int kx = std::clamp(nx, px - 2, px + 2), ky = std::clamp(ny, py - 2, py + 2);
        if (tm(2 * px - kx, ky)) { p.x = (float)(2 * px - kx); p.y = ty; p.vx *= cf; }
        else if (tm(kx, 2 * py - ky)) { p.x = tx; p.y = (float)(2 * py - ky); p.vy *= cf; }
        else { p.vx *= cf; p.vy *= cf; }
        return true;
    }
    auto ok = [&] { p.vx *= cf; p.vy *= cf; return true; };
    if (nx != px && tm(nx, py)) { p.x = tx; return ok(); }
    int r;
    // With no vertical step to try, the random side is drawn at once; otherwise it is drawn after
    // the straight vertical move has failed, which fixes the place of the draw in the sequence.
    if (ny == py) r = (sim_rand() % 2) * 2 - 1;
    else {
        if (tm(px, ny)) { p.y = ty; return ok(); }
        r = (sim_rand() % 2) * 2 - 1;
        if (tm(px + r, ny)) { p.x = x0 + (float)r; p.y = ty; return ok(); }
        if (tm(px - r, ny)) { p.x = x0 - (float)r; p.y = ty; return ok(); }
    }
    if (nx != px) {
        if (tm(nx, py + r)) { p.x = tx; p.y = y0 + (float)r; return ok(); }
        if (tm(nx, py - r)) { p.x = tx; p.y = y0 - (float)r; return ok(); }
    }
    // Powders stop here, and so do liquids that are not moving down faster than sideways.
    if (E.motion[t] == 1 || p.vy <= std::fabs(p.vx)) { p.flags |= 1; return ok(); }
    // A liquid that was blocked last time and touches nothing foreign searches 10 pixels instead
    // of 50.
    const int s = (!w.foreign_nb && old_bit) ? 10 : 50;
    int ux = -1, uy = -1;
    // The range is uneven: with reach 10 from 100 it goes left as far as 90 but right only to 109.
    for (int xx = px + r; 0 <= xx && xx <= 543 && px - s <= xx && xx < px + s; xx += r) {
        if (tm(xx, ny)) { p.x += (float)(xx - px); p.y += (float)(ny - py); ux = xx; uy = ny; break; }
        if (tm(xx, py)) { p.x += (float)(xx - px); ux = xx; uy = py; break; }
        // The search passes through pixels of the same element on open cells and ends at anything
        // else.
        if ((int)(MAP[py * SIM_W + xx] & 0xFF) != t || !open_px(xx, py)) break;
    }
    if (ux < 0) { p.vx *= cf; p.flags |= 1; p.vy *= cf; return true; }
    // Having moved sideways, the liquid also passes up or down through its own kind. The map now
    // holds it at the pixel just found, so further moves start from there.
    const int d = p.vy > 0 ? 1 : -1;
    for (int yy = uy + d; 0 <= yy && yy <= 383 && uy - s <= yy && yy < uy + s; yy += d) {
        if (ref_try_move(i, ux, uy, ux, yy)) { p.y += (float)(yy - uy); break; }
        if ((int)(MAP[yy * SIM_W + ux] & 0xFF) != t || !open_px(ux, yy)) { p.flags |= 1; break; }
    }
    return ok();
}

// One particle's whole turn: life, wall check, exchange with the air, a tentative new position,
// then the rules, the move and the drawing. Rules look around the start pixel, since the map is
// not changed by the tentative position.
void ref_update(FrameBuffer& buf, int i) {
    Particle& p = P[i];
    if (ref_paused) { ref_draw(buf, i); return; }
    Work w;
    w.i = i; w.t = p.type; w.x0 = p.x; w.y0 = p.y;
    w.px = pixel_of(p.x); w.py = pixel_of(p.y); w.cx = w.px / 4; w.cy = w.py / 4;
    int& t = w.t;
    if (p.life != 0) {
        p.life--;
        if (p.life <= 0) {
            if (t == EL_METL || t == EL_WATR || t == EL_LAVA) {
            } else if (t == EL_SPRK) {
                // A spark returns to its element with a life that keeps it from sparking again
                // until it has counted down to 0: 4 passes in general, 64 for water.
                if (p.ctype == 0) { t = EL_METL; p.life = 4; }
                else if (p.ctype == EL_WATR) { t = EL_WATR; p.life = 64; }
                else { t = p.ctype; p.life = 4; }
                p.type = t;
            } else { particle_remove(i); return; }
        }
    }
    if (!in_area(w.px, w.py)) { particle_remove(i); return; }
    const int c = w.cy * GRID_W + w.cx;
    // Asked in every pass, as a wall that admits by charge can change its answer while the
    // particle stays put.
    if (!admits(kind_of(c).keeps, t, c)) {
        particle_remove(i);
        return;
    }
    air.vx[c] = air.vx[c] * E.air_retain[t] + E.air_push[t] * p.vx;
    air.vy[c] = air.vy[c] * E.air_retain[t] + E.air_push[t] * p.vy;
    {
        const bool down = w.py < 380, right = w.px < 540;
        // Pressure goes to the particle's own cell and those below, to the right and diagonal; -1
        // marks a cell beyond the last row or column.
        int cells[4] = {c, down ? c + GRID_W : -1, right ? c + 1 : -1, down && right ? c + GRID_W + 1 : -1};
        for (int k = 0; k < 4; k++) {
            if (cells[k] < 0) continue;
            float& pp = air.pressure[cells[k]];
            if (t == EL_GAS) {
                // Gas moves the pressure a fraction of the way to 3.5: a fraction of 0.1 takes 1.5
                // to 1.7. The first two cells are never lowered by this, the right-hand two can
                // be.
                if (k >= 2 || pp < 3.5f) pp = pp + (3.5f - pp) * E.pressure_add[EL_GAS];
            } else {
                pp = pp + E.pressure_add[t];
            }
        }
    }
    {
        const float pc = air.pressure[c];
        bool pickup = true;
        if ((E.explosive[t] & 2) && pc > 2.5f) {
            air.pressure[c] += 0.25f;
            p.life = sim_rand() % 80 + 180;
            t = EL_FIRE; p.type = EL_FIRE;
            p.vx *= E.velocity_retain[EL_FIRE]; p.vy *= E.velocity_retain[EL_FIRE];
        } else {
            p.vx *= E.velocity_retain[t]; p.vy *= E.velocity_retain[t];
            // At life 0 this element takes neither gravity nor wind. Pressure above 1 gives it a
            // life of 300 to 379, and while that lasts it moves like the others.
            if (t == EL_GOO && p.life == 0) {
                pickup = false;
                if (pc > 1.0f) {
                    p.vx += 0.1f * air.vx[c];
                    p.vy += 0.1f * air.vy[c];
                    p.life = sim_rand() % 80 + 300;
                }
            }
        }
        if (pickup) {
            p.vx = p.vx + E.air_pickup[t] * air.vx[c];
            p.vy = p.vy + (E.gravity[t] + E.air_pickup[t] * air.vy[c]);
        }
    }
    if (E.diffusion[t] != 0.0f) {
        const int r1 = sim_rand();
        // The scaling maps a draw of 0 to -1 and one of 2 to the power 30 to 0.
        p.vx = p.vx + E.diffusion[t] * ((float)r1 * 0x1p-30f - 1.0f);
        const int r2 = sim_rand();
        p.vy = p.vy + E.diffusion[t] * ((float)r2 * 0x1p-30f - 1.0f);
    }
    {
        float m = std::max(std::fabs(p.vx), std::fabs(p.vy));
        if (m < 2.0f) { p.x += p.vx; p.y += p.vy; }
        else {
            // Fast particles are probed every two pixels along the longer axis so they do not jump
            // over obstacles: speed 5 checks 2 and 4 before landing on 5. A blocked probe becomes
            // the target, and ref_move settles the collision.
            const float dx = 2.0f * p.vx / m, dy = 2.0f * p.vy / m;
            float qx = w.x0, qy = w.y0;
            for (;;) {
                m = m - 2.0f;
                if (m <= 0.0f) { p.x += p.vx; p.y += p.vy; break; }
                qx += dx; qy += dy;
                const int ix = pixel_of(qx), iy = pixel_of(qy);
                if (!in_area(ix, iy) || MAP[iy * SIM_W + ix] != 0 || !open_px(ix, iy)) { p.x = qx; p.y = qy; break; }
            }
        }
    }
    w.empty_nb = w.foreign_nb = false;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            const int x = w.px + dx, y = w.py + dy;
            if ((!dx && !dy) || x < 0 || x >= SIM_W || y < 1 || y >= SIM_H || !open_px(x, y)) continue;
            const uint32_t e = MAP[y * SIM_W + x];
            // An empty pixel has type 0 and so counts as foreign too; pixels on closed walls count
            // as neither.
            if (e == 0) w.empty_nb = true;
            if ((int)(e & 0xFF) != t) w.foreign_nb = true;
        }
    if (!ref_rules(w)) return;
    if (!ref_move(w, p)) return;
    ref_draw(buf, i);
}

}  // namespace

// The map is rebuilt first because every lookup depends on it, and walls are drawn before
// particles so that particles cover them. Slots run in ascending order, which the spark rule
// relies on.
void reference_pass(FrameBuffer& buf, bool paused) {
    ref_paused = paused;
    rebuild_position_map();
    mark_draw_and_decay_walls(buf, paused);
    for (int i = 0; i < PARTICLE_CAPACITY; i++)
        if (P[i].type != 0) ref_update(buf, i);
    draw_streamlines(buf);
}

void use_plain_paths(bool on) {
    static bool rebuild_avx2_in_force;
    // The setting is saved just on the change from off to on, so a repeated call with true does
    // not overwrite it with the forced false.
    if (on && !sim_plain_paths) rebuild_avx2_in_force = rebuild_with_avx2;
    sim_plain_paths = on;
    rebuild_with_avx2 = on ? false : rebuild_avx2_in_force;
    render_fire_allow_avx2(!on);
}

// Air comes first so the particles meet this frame's pressures, then the background the display
// mode asks for, then the pass. A paused frame skips the air step but is still drawn in full.
void reference_frame(FrameBuffer& buf, bool paused) {
    air_prepare();
    if (!paused) air_step_scalar();
    if (display_mode == DisplayMode::Velocity || display_mode == DisplayMode::Pressure) {
        draw_air_view(buf, air.pressure, air.vx, air.vy);
    } else if (display_mode == DisplayMode::Persistent) {
        draw_persist_background(buf);
    } else {
        std::memset(buf.pixels, 0, sizeof(uint32_t) * SIM_W * SIM_H);
    }
    reference_pass(buf, paused);
    // Both need the finished pass: the picture to keep must contain the particles, and the glow is
    // built from what ref_draw added to the fire grid.
    if (display_mode == DisplayMode::Persistent) store_persist(buf);
    else if (display_mode == DisplayMode::Fire) render_fire(buf);
}

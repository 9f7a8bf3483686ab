// Wall kinds, the charge flood through conductive cells, the per-frame wall drawing
// with charge decay, and the streamline traces.
#include "sim/walls.h"
#include <atomic>
#include <cstring>
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/worker_pool.h"
#include "sim/air.h"
#include "sim/byte_scan.h"
#include "sim/particles.h"
#include "sim/update.h"

WallMap wall_map;
ChargeMap charge_map;
bool pass_has_walls = true;
bool pass_may_spark = true;

static_assert(GRID_CELLS % 64 == 0);

bool wall_map_has_walls() {
    static_assert(WALL_NONE == 0);
    return any_byte_set(wall_map.code, GRID_CELLS);
}

bool charge_map_has_spark() {
    if (!any_byte_set(charge_map.charge, GRID_CELLS)) return false;   // the usual case: no charge at all
    for (int c = 0; c < GRID_CELLS; c++)
        if (charge_map.charge[c] == CHARGE_SPARK) return true;
    return false;
}

void walls_clear() {
    std::memset(&wall_map, 0, sizeof wall_map);
    std::memset(&charge_map, 0, sizeof charge_map);
}

// ---- Names ----

const char* wall_kind_name(int code) {
    if (code == WALL_FAN_MARK) return "WALL_FAN_MARK";
    if (code < 0 || code >= WALL_KIND_COUNT) return nullptr;
    return wall_kind_rows[code].name;
}

// ---- Charge flood ----

static inline bool conductive_at(int cx, int cy) {
    if (cx < 0 || cx >= GRID_W || cy < 0 || cy >= GRID_H) return false;
    return wall_conductive(wall_map.code[cy * GRID_W + cx]);
}

static inline bool available(int cx, int cy) {
    return conductive_at(cx, cy) && charge_map.charge[cy * GRID_W + cx] < CHARGE_REFRACTORY;
}

// A one-cell vertical wire continues at row y + 2d beyond a horizontal wire in row y + d.
static inline bool crossing(int x, int y, int d) {
    return conductive_at(x - 1, y + d) && conductive_at(x, y + d) && conductive_at(x + 1, y + d) &&
           conductive_at(x, y + 2 * d) && !conductive_at(x - 1, y + 2 * d) && !conductive_at(x + 1, y + 2 * d);
}

// Cell (xx, y + d) is a one-cell vertical wire crossing the horizontal run in row y: it is not charged from it.
static inline bool wire_across(int xx, int y, int d) {
    return !conductive_at(xx - 1, y + d) && !conductive_at(xx + 1, y + d) && conductive_at(xx, y - d) &&
           !conductive_at(xx - 1, y - d) && !conductive_at(xx + 1, y - d);
}

// The flood is a recursion over row runs; it runs on an explicit stack of frames so that its depth (up to
// one frame per conductive cell) never touches the machine stack, and visits the runs in the recursion's order.
namespace {
enum class FloodStage : uint8_t { UP_START, UP_LOOP, DOWN_START, DOWN_LOOP };
struct FloodFrame {
    int16_t x1, x2, y, xx;
    FloodStage stage;
};
}  // namespace

static FloodFrame flood_stack[GRID_CELLS + 1];
static int flood_top;

// Charges the run through (x, y) and pushes its frame; nothing when the cell is not available.
static void flood_enter(int x, int y) {
    if (!available(x, y)) return;
    int x1 = x, x2 = x;
    while (x1 > 0 && available(x1 - 1, y)) x1--;
    while (x2 < GRID_W - 1 && available(x2 + 1, y)) x2++;
    std::memset(charge_map.charge + y * GRID_W + x1, CHARGE_FRESH, (size_t)(x2 - x1 + 1));
    flood_stack[flood_top++] = FloodFrame{(int16_t)x1, (int16_t)x2, (int16_t)y, (int16_t)x1, FloodStage::UP_START};
}

void charge_flood(int cx, int cy) {
    flood_top = 0;
    flood_enter(cx, cy);
    while (flood_top > 0) {
        FloodFrame& f = flood_stack[flood_top - 1];
        int x1 = f.x1, x2 = f.x2, y = f.y;
        switch (f.stage) {
        case FloodStage::UP_START:
            if (x1 == x2 && y >= 2 && crossing(x1, y, -1)) {
                f.stage = FloodStage::DOWN_START;
                flood_enter(x1, y - 2);
            } else if (y >= 1) {
                f.stage = FloodStage::UP_LOOP;
                f.xx = (int16_t)x1;
            } else {
                f.stage = FloodStage::DOWN_START;
            }
            break;
        case FloodStage::UP_LOOP:
            if (f.xx > x2) {
                f.stage = FloodStage::DOWN_START;
                break;
            } else {
                int xx = f.xx++;
                if (available(xx, y - 1) && !(x1 < xx && xx < x2 && y <= GRID_H - 2 && wire_across(xx, y, -1)))
                    flood_enter(xx, y - 1);
            }
            break;
        case FloodStage::DOWN_START:
            if (x1 == x2 && y <= GRID_H - 3 && crossing(x1, y, 1)) {
                flood_top--;   // the last call of the frame: a jump, not a nested call
                flood_enter(x1, y + 2);
            } else if (y <= GRID_H - 2) {
                f.stage = FloodStage::DOWN_LOOP;
                f.xx = (int16_t)x1;
            } else {
                flood_top--;
            }
            break;
        case FloodStage::DOWN_LOOP:
            if (f.xx > x2) {
                flood_top--;
            } else {
                int xx = f.xx++;
                if (available(xx, y + 1) && !(x1 < xx && xx < x2 && y >= 1 && wire_across(xx, y, 1)))
                    flood_enter(xx, y + 1);
            }
            break;
        }
    }
}

// ---- Wall drawing ----

namespace {
// A wall kind's look as pixels: bit n of mask set when pixel (n % 4, n / 4) of the cell is written.
struct CellLook {
    uint16_t mask;
    uint32_t colour[16];
};
struct WallLooks {
    CellLook look[WALL_KIND_COUNT][2];   // [code][charged]
};
constexpr CellLook look_of(const WallKindRow& k, const char* pattern) {
    CellLook l{};
    for (int n = 0; n < 16; n++) {
        if (pattern[n] == '.') continue;
        l.mask = (uint16_t)(l.mask | 1u << n);
        l.colour[n] = pattern[n] == 'b' ? k.highlight : k.colour;
    }
    return l;
}
constexpr WallLooks make_wall_looks() {
    WallLooks w{};
    for (int c = 0; c < WALL_KIND_COUNT; c++) {
        const WallKindRow& k = wall_kind_rows[c];
        w.look[c][0] = look_of(k, k.look);
        w.look[c][1] = look_of(k, k.charged_look ? k.charged_look : k.look);
    }
    return w;
}
constexpr WallLooks wall_looks = make_wall_looks();
}  // namespace

static inline void mark_cell(uint32_t* map) {
    for (int j = 0; j < CELL_SIZE; j++)
        for (int i = 0; i < CELL_SIZE; i++) map[j * SIM_W + i] = WALL_PIXEL;
}

// One cell with a wall or a charge: its look, the marks of a particle-stopping wall, the glow of a charged one.
static void draw_wall_cell(FrameBuffer& buf, int cx, int cy, uint8_t code, uint8_t charge) {
    if (code >= WALL_KIND_COUNT) return;   // no wall kind: nothing to draw
    const int c = cy * GRID_W + cx;
    const WallKindRow& kind = wall_kind_rows[code];
    const CellLook& look = wall_looks.look[code][charge != 0];
    uint32_t* block = buf.pixels + cy * CELL_SIZE * FB_W + cx * CELL_SIZE;
    for (unsigned bits = look.mask; bits; bits &= bits - 1) {
        const int n = __builtin_ctz(bits);
        block[(n / CELL_SIZE) * FB_W + n % CELL_SIZE] = look.colour[n];
    }
    if (barrier_up(kind.blocks_particles, charge))
        mark_cell(position_map.e + cy * CELL_SIZE * SIM_W + cx * CELL_SIZE);
    const Glow glow = kind.glow;
    if (charge != 0 && (glow.r | glow.g | glow.b) != 0) fire_add(c, glow.r, glow.g, glow.b);
}

void mark_draw_and_decay_walls(FrameBuffer& buf, bool paused) {
    static_assert(GRID_W % 8 == 0);
    for (int cy = 0; cy < GRID_H; cy++) {
        for (int cx = 0; cx < GRID_W; cx++) {
            int c = cy * GRID_W + cx;
            if (cx % 8 == 0) {
                // Skip eight empty cells at once.
                uint64_t codes, charges;
                std::memcpy(&codes, wall_map.code + c, 8);
                std::memcpy(&charges, charge_map.charge + c, 8);
                if ((codes | charges) == 0) {
                    cx += 7;
                    continue;
                }
            }
            uint8_t code = wall_map.code[c];
            uint8_t charge = charge_map.charge[c];
            if (code == WALL_NONE && charge == 0) continue;
            draw_wall_cell(buf, cx, cy, code, charge);
            if (charge != 0 && !paused) charge_map.charge[c] = (uint8_t)(charge - 1);
        }
    }
}

// ---- Streamlines ----

static inline uint32_t brighten(uint32_t px) {
    auto ch = [](uint32_t c) {
        uint32_t v = (c * 255 + 16320) >> 8;
        return v > 255 ? 255u : v;
    };
    return ch(px >> 16 & 0xFF) << 16 | ch(px >> 8 & 0xFF) << 8 | ch(px & 0xFF);
}

constexpr int TRACE_STEPS = 1024;
// A trace that stands still brightens its pixel on each remaining turn, at most this many more: five take any
// channel to 255.
constexpr int STANDSTILL_TURNS = 7;

// Step n of a trace from the start cell (cx, cy) at (x, y), which it moves on: the pixel it brightens (-1
// when it has left the area) and how many times (more than once where it stands still), and whether it goes
// on. Only the air and the walls are read: where a trace goes depends on no pixel.
struct TraceStep {
    int pixel;
    int times;
    bool goes_on;
};
[[gnu::always_inline]] static inline TraceStep trace_step(float& x, float& y, int cx, int cy, int n) {
    const int px = pixel_of(x), py = pixel_of(y);
    if (!in_area(px, py)) return {-1, 0, false};
    const int pixel = py * FB_W + px;
    const int c = (py / CELL_SIZE) * GRID_W + px / CELL_SIZE;
    if (wall_map.code[c] == WALL_STREAMLINE && px / CELL_SIZE != cx && py / CELL_SIZE != cy) return {pixel, 1, false};
    const float nx = x + air.vx[c] * 0.125f, ny = y + air.vy[c] * 0.125f;
    if (nx == x && ny == y) {
        const int last = n + 1 + STANDSTILL_TURNS < TRACE_STEPS ? n + 1 + STANDSTILL_TURNS : TRACE_STEPS;
        return {pixel, last - n, false};
    }
    x = nx;
    y = ny;
    return {pixel, 1, true};
}

// Five brightenings take any channel to 255 (0 -> 63 -> 126 -> 189 -> 252 -> 255), and 255 stays.
constexpr int BRIGHTENINGS_TO_WHITE = 5;

static inline void brighten_times(FrameBuffer& buf, int pixel, int times) {
    uint32_t v = buf.pixels[pixel];
    if (times >= BRIGHTENINGS_TO_WHITE) v = 0xFFFFFF;
    else
        for (int k = 0; k < times; k++) v = brighten(v);
    buf.pixels[pixel] = v;
}

static void mark_streamline_start(FrameBuffer& buf, int cx, int cy) {
    draw_glyph(buf, cx * CELL_SIZE, cy * CELL_SIZE - 2, GLYPH_BULLET, 255, 255, 255, 128);
}

// The plain trace: each step brightens its pixel as it is made.
static void draw_streamline(FrameBuffer& buf, int cx, int cy) {
    float x = (float)(cx * CELL_SIZE + 2), y = (float)(cy * CELL_SIZE + 2);
    for (int n = 0; n < TRACE_STEPS; n++) {
        const TraceStep step = trace_step(x, y, cx, cy, n);
        if (step.pixel < 0) break;
        brighten_times(buf, step.pixel, step.times);
        if (!step.goes_on) break;
    }
    mark_streamline_start(buf, cx, cy);
}

// Each step of a trace waits on the one before (the air read at the cell it reached), so TRACES_TOGETHER
// traces are stepped in turn with their pixels written down, steps that stay on one pixel as one entry with
// their count; then each trace's pixels are brightened and its start marked, trace after trace as the plain
// version does (the half-transparent marks make the order matter).
constexpr int TRACES_TOGETHER = 8;
struct TracePaths {
    int start[TRACES_TOGETHER];   // the start cells
    int runs[TRACES_TOGETHER];    // the entries written
    int pixel[TRACES_TOGETHER][TRACE_STEPS];
    uint8_t times[TRACES_TOGETHER][TRACE_STEPS];   // (counted up to BRIGHTENINGS_TO_WHITE)
};
static TracePaths trace_paths;

// A trace between its steps. While it stays on one pixel it stays in one cell, whose wall code and air nothing
// changes while traces are stepped, so every step there reads what the first one read: the checks of the
// pixel and the cell are made once, when the trace reaches it, and each step after only adds the move.
struct TraceState {
    float x, y;
    float dx, dy;     // one step's move on the current pixel: its cell's air over eight
    int px, py;       // the current pixel, the one of the trace's last entry (-1 before the first)
    int times;        // the steps counted on it
    int cx, cy;       // the start cell
};

// Writes the steps counted on the trace's current pixel into its last entry.
static inline void close_entry(TracePaths& t, int j, const TraceState& s) {
    if (t.runs[j] > 0)
        t.times[j][t.runs[j] - 1] = (uint8_t)(s.times < BRIGHTENINGS_TO_WHITE ? s.times : BRIGHTENINGS_TO_WHITE);
}

// The checks of trace_step where a trace has reached pixel (qx, qy), its entry begun; false where it stops.
static inline bool enter_pixel(TracePaths& t, int j, TraceState& s, int qx, int qy) {
    if (!in_area(qx, qy)) return false;
    close_entry(t, j, s);
    const int c = (qy / CELL_SIZE) * GRID_W + qx / CELL_SIZE;
    t.pixel[j][t.runs[j]++] = qy * FB_W + qx;
    s.px = qx;
    s.py = qy;
    s.times = 0;
    if (wall_map.code[c] == WALL_STREAMLINE && qx / CELL_SIZE != s.cx && qy / CELL_SIZE != s.cy) {
        s.times = 1;
        return false;
    }
    s.dx = air.vx[c] * 0.125f;
    s.dy = air.vy[c] * 0.125f;
    return true;
}

// Step n of trace j, as trace_step makes it; false where the trace ends.
static inline bool step_trace(TracePaths& t, int j, TraceState& s, int n) {
    const int qx = pixel_of(s.x), qy = pixel_of(s.y);
    if ((qx != s.px || qy != s.py) && !enter_pixel(t, j, s, qx, qy)) return false;
    const float nx = s.x + s.dx, ny = s.y + s.dy;
    if (nx == s.x && ny == s.y) {
        // It stands still: the remaining turns, at most STANDSTILL_TURNS more, then it ends.
        s.times += (n + 1 + STANDSTILL_TURNS < TRACE_STEPS ? n + 1 + STANDSTILL_TURNS : TRACE_STEPS) - n;
        return false;
    }
    s.x = nx;
    s.y = ny;
    s.times++;
    return true;
}

// Steps the t.start[0..count-1] traces side by side, writing down their paths: each entry a pixel and the
// steps made on it. The traces still going are kept first in `going` (each writes only its own path, so the
// order they are stepped in within a turn does not matter).
static void trace_together(TracePaths& t, int count) {
    TraceState st[TRACES_TOGETHER];
    int going[TRACES_TOGETHER];
    for (int j = 0; j < count; j++) {
        TraceState& s = st[j];
        s.cx = t.start[j] % GRID_W;
        s.cy = t.start[j] / GRID_W;
        s.x = (float)(s.cx * CELL_SIZE + 2);
        s.y = (float)(s.cy * CELL_SIZE + 2);
        s.px = s.py = -1;
        s.times = 0;
        t.runs[j] = 0;
        going[j] = j;
    }
    int left = count;
    for (int n = 0; n < TRACE_STEPS && left > 0; n++) {
        for (int k = 0; k < left;) {
            const int j = going[k];
            if (step_trace(t, j, st[j], n)) {
                k++;
            } else {
                close_entry(t, j, st[j]);
                going[k] = going[--left];
            }
        }
    }
    for (int k = 0; k < left; k++) close_entry(t, going[k], st[going[k]]);
}

// Brightens the written-down paths and marks the starts, trace after trace.
static void brighten_paths(FrameBuffer& buf, const TracePaths& t, int count) {
    for (int j = 0; j < count; j++) {
        for (int r = 0; r < t.runs[j]; r++) brighten_times(buf, t.pixel[j][r], t.times[j][r]);
        mark_streamline_start(buf, t.start[j] % GRID_W, t.start[j] / GRID_W);
    }
}

static void draw_streamlines_together(FrameBuffer& buf, int count) {
    trace_together(trace_paths, count);
    brighten_paths(buf, trace_paths, count);
}

// The traces on the worker pool, in rounds of up to ROUND_GROUPS groups of TRACES_TOGETHER: the round's starts,
// in row-major order, are cut into groups, which the parts take as they come free (a worker just woken
// starts late), each group traced side by side into paths of its own; then the caller brightens the paths and
// marks the starts in row-major order, as the single pass does. Tracing reads only the air and the wall
// codes, which nothing changes meanwhile, and never a pixel.
constexpr int ROUND_GROUPS = 16;
struct TraceRound {
    const int* starts;
    int count;
    std::atomic<int> next_group;
};
static TracePaths round_paths[ROUND_GROUPS];
static int streamline_starts[GRID_CELLS];

static inline int group_size(int count, int group) {
    const int left = count - group * TRACES_TOGETHER;
    return left < TRACES_TOGETHER ? left : TRACES_TOGETHER;
}

static void trace_part(void* context, int, int) {
    TraceRound& round = *(TraceRound*)context;
    const int groups = (round.count + TRACES_TOGETHER - 1) / TRACES_TOGETHER;
    for (int g; (g = round.next_group.fetch_add(1, std::memory_order_relaxed)) < groups;) {
        TracePaths& t = round_paths[g];
        const int n = group_size(round.count, g);
        for (int j = 0; j < n; j++) t.start[j] = round.starts[g * TRACES_TOGETHER + j];
        trace_together(t, n);
    }
}

static void draw_streamlines_on_pool(FrameBuffer& buf, int count) {
    static TraceRound round;
    for (int done = 0; done < count;) {
        round.starts = streamline_starts + done;
        round.count = count - done < ROUND_GROUPS * TRACES_TOGETHER ? count - done : ROUND_GROUPS * TRACES_TOGETHER;
        round.next_group.store(0, std::memory_order_relaxed);
        worker_pool_run(trace_part, &round);
        for (int g = 0; g * TRACES_TOGETHER < round.count; g++)
            brighten_paths(buf, round_paths[g], group_size(round.count, g));
        done += round.count;
    }
}

// The cells in row-major order, eight codes read at once: stretches without a streamline start cost one
// test per eight cells; then TRACES_TOGETHER traces at a time, or on the worker pool. The plain version tests every cell and
// brightens each trace's pixels as it steps.
void draw_streamlines(FrameBuffer& buf) {
    if (sim_plain_paths) {
        for (int c = 0; c < GRID_CELLS; c++)
            if (wall_map.code[c] == WALL_STREAMLINE) draw_streamline(buf, c % GRID_W, c / GRID_W);
        return;
    }
    static_assert(GRID_CELLS % 8 == 0);
    int count = 0;
    for (int c0 = 0; c0 < GRID_CELLS; c0 += 8)
        for (uint64_t hits = bytes_equal(wall_map.code + c0, WALL_STREAMLINE); hits; hits &= hits - 1)
            streamline_starts[count++] = c0 + __builtin_ctzll(hits) / 8;
    // One group is traced on the caller: the workers would only add the wait for them.
    if (worker_pool_threads() > 1 && count > TRACES_TOGETHER) return draw_streamlines_on_pool(buf, count);
    for (int done = 0; done < count; done += TRACES_TOGETHER) {
        const int n = count - done < TRACES_TOGETHER ? count - done : TRACES_TOGETHER;
        std::memcpy(trace_paths.start, streamline_starts + done, sizeof(int) * n);
        draw_streamlines_together(buf, n);
    }
}

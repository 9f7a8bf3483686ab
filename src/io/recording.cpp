// The GIF recorder: change rectangles, per-frame palettes, merged still frames, streamed to a temporary file.
#include "io/recording.h"
#include <gif_lib.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include "io/files.h"

namespace {

constexpr int AREA = SIM_W * SIM_H;
constexpr int PALETTE_MAX = 256;
constexpr int BINS = 1 << 15;            // colours at 5 bits a channel, for the reduced palette
constexpr int EXACT_SLOTS = 1024;        // open-addressing table for counting a frame's exact colours

struct Rect {
    int x, y, w, h;
};

// The frame waiting to be written: its delay is known only once a different frame arrives.
struct PendingFrame {
    bool present = false;
    Rect rect{};
    int start_tick = 0;
    int colour_count = 0;
    GifColorType colours[PALETTE_MAX];
    GifByteType indices[AREA];
};

}  // namespace

struct GifRecording {
    AtomicFile file;
    GifFileType* gif = nullptr;
    GifTiming timing{};
    bool failed = false;
    int ticks = 0;             // frames added
    uint32_t canvas[AREA];     // the source pixels the animation shows after the last frame added
    PendingFrame pending;
    uint32_t exact_keys[EXACT_SLOTS];
    int16_t exact_index[EXACT_SLOTS];
    int32_t bin_count[BINS];
    int16_t bin_index[BINS];
    int32_t used_bins[BINS];
};

namespace {

int gif_output(GifFileType* gif, const GifByteType* data, int size) {
    AtomicFile* file = (AtomicFile*)gif->UserData;
    return atomic_file_write(*file, data, (size_t)size) ? size : 0;
}

// Centiseconds from the start to the given added frame, exact on the whole (each delay rounds down alone).
int time_cs(const GifTiming& t, int tick) { return (int)((int64_t)tick * t.every * 100 / t.frames_per_second); }

// The smallest rectangle holding every pixel of buf's simulation area that differs from the canvas.
bool changed_rect(const GifRecording& rec, const FrameBuffer& buf, Rect* r) {
    int x0 = SIM_W, y0 = SIM_H, x1 = -1, y1 = -1;
    for (int y = 0; y < SIM_H; y++) {
        const uint32_t* src = &buf.pixels[y * FB_W];
        const uint32_t* old = &rec.canvas[y * SIM_W];
        int first = 0;
        while (first < SIM_W && (src[first] & 0xFFFFFF) == old[first]) first++;
        if (first == SIM_W) continue;
        int last = SIM_W - 1;
        while ((src[last] & 0xFFFFFF) == old[last]) last--;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        y1 = y;
    }
    if (x1 < 0) return false;
    *r = Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
}

GifColorType colour_of(uint32_t c) { return GifColorType{(GifByteType)(c >> 16), (GifByteType)(c >> 8), (GifByteType)c}; }

// Palette indices of the rectangle when it holds at most 256 colours; false (nothing usable) otherwise.
bool exact_palette(GifRecording& rec, const FrameBuffer& buf, const Rect& r) {
    PendingFrame& f = rec.pending;
    std::fill(std::begin(rec.exact_index), std::end(rec.exact_index), (int16_t)-1);
    int count = 0;
    GifByteType* out = f.indices;
    for (int y = r.y; y < r.y + r.h; y++)
        for (int x = r.x; x < r.x + r.w; x++) {
            uint32_t c = buf.pixels[y * FB_W + x] & 0xFFFFFF;
            unsigned slot = (c * 2654435761u) >> 22;   // 10 bits
            while (rec.exact_index[slot] >= 0 && rec.exact_keys[slot] != c) slot = (slot + 1) & (EXACT_SLOTS - 1);
            if (rec.exact_index[slot] < 0) {
                if (count == PALETTE_MAX) return false;
                rec.exact_keys[slot] = c;
                rec.exact_index[slot] = (int16_t)count;
                f.colours[count++] = colour_of(c);
            }
            *out++ = (GifByteType)rec.exact_index[slot];
        }
    f.colour_count = count;
    return true;
}

int bin_of(uint32_t c) { return (int)(((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31)); }
int bin_channel(int bin, int channel) { return (bin >> (10 - 5 * channel)) & 31; }

// A box of the median cut: the used bins from..to-1 (of used_bins) and its widest channel.
struct Box {
    int from, to;
    int channel, range;
};

void measure(const GifRecording& rec, Box& box) {
    box.range = -1;
    for (int ch = 0; ch < 3; ch++) {
        int lo = 31, hi = 0;
        for (int i = box.from; i < box.to; i++) {
            int v = bin_channel(rec.used_bins[i], ch);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (hi - lo > box.range) box.range = hi - lo, box.channel = ch;
    }
}

// Splits the box at the pixel-weighted median of its widest channel (a channel has 32 values, so the median
// comes from a histogram and the split is one partition); false when it holds one colour. The boxes depend only
// on which colours they hold, never on their order, so the palette is the same on every build.
bool split(GifRecording& rec, Box& box, Box* upper) {
    if (box.to - box.from < 2 || box.range == 0) return false;
    const int ch = box.channel;
    int64_t hist[32] = {};
    int64_t total = 0;
    for (int i = box.from; i < box.to; i++) {
        int b = rec.used_bins[i];
        hist[bin_channel(b, ch)] += rec.bin_count[b];
        total += rec.bin_count[b];
    }
    int median = 0;
    for (int64_t below = hist[0]; 2 * below < total; below += hist[++median]) {
    }
    int* first = rec.used_bins + box.from;
    int* last = rec.used_bins + box.to;
    int* mid = std::partition(first, last, [&](int b) { return bin_channel(b, ch) <= median; });
    if (mid == last) mid = std::partition(first, last, [&](int b) { return bin_channel(b, ch) < median; });
    *upper = Box{(int)(mid - rec.used_bins), box.to, 0, 0};
    box.to = upper->from;
    measure(rec, box);
    measure(rec, *upper);
    return true;
}

// A palette of at most 256 colours by median cut over the rectangle's colours at 5 bits a channel; each
// colour is the pixel-weighted mean of its box.
void reduced_palette(GifRecording& rec, const FrameBuffer& buf, const Rect& r) {
    PendingFrame& f = rec.pending;
    int used = 0;
    for (int y = r.y; y < r.y + r.h; y++)
        for (int x = r.x; x < r.x + r.w; x++) {
            int b = bin_of(buf.pixels[y * FB_W + x]);
            if (rec.bin_count[b]++ == 0) rec.used_bins[used++] = b;
        }
    Box boxes[PALETTE_MAX];
    int count = 1;
    boxes[0] = Box{0, used, 0, 0};
    measure(rec, boxes[0]);
    while (count < PALETTE_MAX) {
        int widest = -1;
        for (int i = 0; i < count; i++)
            if (boxes[i].to - boxes[i].from >= 2 && (widest < 0 || boxes[i].range > boxes[widest].range)) widest = i;
        if (widest < 0 || !split(rec, boxes[widest], &boxes[count])) break;
        count++;
    }
    for (int i = 0; i < count; i++) {
        int64_t sum[3] = {0, 0, 0}, n = 0;
        for (int k = boxes[i].from; k < boxes[i].to; k++) {
            int b = rec.used_bins[k];
            for (int ch = 0; ch < 3; ch++) sum[ch] += (int64_t)rec.bin_count[b] * (bin_channel(b, ch) << 3 | 4);
            n += rec.bin_count[b];
            rec.bin_index[b] = (int16_t)i;
        }
        f.colours[i] = GifColorType{(GifByteType)(sum[0] / n), (GifByteType)(sum[1] / n), (GifByteType)(sum[2] / n)};
    }
    GifByteType* out = f.indices;
    for (int y = r.y; y < r.y + r.h; y++)
        for (int x = r.x; x < r.x + r.w; x++) *out++ = (GifByteType)rec.bin_index[bin_of(buf.pixels[y * FB_W + x])];
    for (int i = 0; i < used; i++) rec.bin_count[rec.used_bins[i]] = 0;
    f.colour_count = count;
}

// Writes the pending frame with the delay up to the given tick.
bool write_pending(GifRecording& rec, int end_tick) {
    PendingFrame& f = rec.pending;
    if (!f.present) return true;
    f.present = false;
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, time_cs(rec.timing, end_tick) - time_cs(rec.timing, f.start_tick),
                             NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    int size = 2, bits = 1;   // a GIF palette has a power of two entries, at least two
    while (size < f.colour_count) size *= 2, bits++;
    for (int i = f.colour_count; i < size; i++) f.colours[i] = GifColorType{0, 0, 0};
    // giflib copies the map it is handed, so the pending frame's own colours serve.
    ColorMapObject map{size, bits, false, f.colours};
    bool ok = EGifPutExtension(rec.gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
              EGifPutImageDesc(rec.gif, f.rect.x, f.rect.y, f.rect.w, f.rect.h, false, &map) == GIF_OK;
    for (int y = 0; ok && y < f.rect.h; y++) ok = EGifPutLine(rec.gif, f.indices + y * f.rect.w, f.rect.w) == GIF_OK;
    return ok;
}

// The screen of the whole simulation area, played in a loop.
bool write_header(GifRecording& rec) {
    static const char LOOP_APP[] = "NETSCAPE2.0";
    static const GifByteType LOOP_FOREVER[3] = {1, 0, 0};
    EGifSetGifVersion(rec.gif, true);
    return EGifPutScreenDesc(rec.gif, SIM_W, SIM_H, 8, 0, nullptr) == GIF_OK &&
           EGifPutExtensionLeader(rec.gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(rec.gif, 11, LOOP_APP) == GIF_OK &&
           EGifPutExtensionBlock(rec.gif, 3, LOOP_FOREVER) == GIF_OK && EGifPutExtensionTrailer(rec.gif) == GIF_OK;
}

void free_recording(GifRecording* rec) {
    if (rec->gif) EGifCloseFile(rec->gif, nullptr);
    atomic_file_abandon(rec->file);
    delete rec;
}

}  // namespace

GifRecording* gif_start(const char* path, GifTiming timing) {
    if (timing.frames_per_second < 1 || timing.every < 1) return nullptr;
    GifRecording* rec = new (std::nothrow) GifRecording;
    if (!rec) return nullptr;
    rec->timing = timing;
    std::fill(std::begin(rec->bin_count), std::end(rec->bin_count), 0);
    int error = 0;
    if (!atomic_file_open(rec->file, path) || !(rec->gif = EGifOpen(&rec->file, gif_output, &error)) ||
        !write_header(*rec)) {
        free_recording(rec);
        return nullptr;
    }
    return rec;
}

bool gif_add_frame(GifRecording* rec, const FrameBuffer& buf) {
    if (!rec || rec->failed) return false;
    Rect r{0, 0, SIM_W, SIM_H};
    const int tick = rec->ticks++;
    if (tick > 0 && !changed_rect(*rec, buf, &r)) return true;   // the frame before simply lasts longer
    if (!write_pending(*rec, tick)) {
        rec->failed = true;
        return false;
    }
    PendingFrame& f = rec->pending;
    if (!exact_palette(*rec, buf, r)) reduced_palette(*rec, buf, r);
    f.present = true;
    f.rect = r;
    f.start_tick = tick;
    for (int y = r.y; y < r.y + r.h; y++)
        for (int x = r.x; x < r.x + r.w; x++) rec->canvas[y * SIM_W + x] = buf.pixels[y * FB_W + x] & 0xFFFFFF;
    return true;
}

int gif_frames_added(const GifRecording* rec) { return rec ? rec->ticks : 0; }

bool gif_finish(GifRecording* rec) {
    if (!rec) return false;
    bool ok = !rec->failed && rec->ticks > 0 && write_pending(*rec, rec->ticks);
    int error = 0;
    if (EGifCloseFile(rec->gif, &error) != GIF_OK) ok = false;
    rec->gif = nullptr;
    ok = ok && atomic_file_commit(rec->file);
    free_recording(rec);
    return ok;
}

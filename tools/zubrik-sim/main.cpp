// zubrik-sim: runs the simulation part of the frame loop without a window and writes dumps, frames and counts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "gfx/ppm.h"
#include "gfx/worker_pool.h"
#include "io/picture.h"
#include "io/recording.h"
#include "format/save_format.h"
#include "io/stamps.h"
#include "format/thumbnail.h"
#include "paint_script.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/scenes.h"
#include "sim/sim_frame.h"
#include "sim/state_dump.h"
#include "sim/update.h"

namespace {

// Turns the command line into an Options, sets up a start state, runs the frames and then writes
// the outputs asked for. Arguments go through a table whose rows apply their own values, and
// nothing is simulated until the whole line has been accepted. The simulation state, the frame and
// the bench sum are globals shared by the steps, so the order in main matters: start state,
// display mode, worker pool, frames, paint script, outputs, printed figures. A step that can fail
// prints its own message and returns an exit status, and the first one that is not 0 ends the run.
struct Options {
    const char* load_state = nullptr;
    const char* scene = nullptr;
    long frames = 1;
    bool paused = false;
    DisplayMode display_mode = DisplayMode::Fire;
    const char* dump_state = nullptr;
    const char* ppm = nullptr;
    bool stats = false;
    bool bench = false;
    const char* load_save = nullptr;
    const char* paint_script = nullptr;
    const char* save = nullptr;
    const char* thumb = nullptr;
    const char* png = nullptr;
    const char* gif = nullptr;
    // Divides the frame number in run_frames, so it must never be 0; the parser's lower bound of 1
    // sees to that.
    long gif_every = 2;
    long threads = 0;   // 0: the machine's automatic count
    bool help = false;
};

// Holds the latest picture for the paint script, --ppm and --png. With --frames 0 and no paint
// script it is written out as it started.
FrameBuffer frame;
// --scene mixed:N lays out scene_build_mixed(N), the benchmark's scaling series.
constexpr char MIXED_SCENE_PREFIX[] = "mixed:";
// With --bench: the live particles counted before each frame, summed (outside the frame clock).
double live_before_frames;

constexpr int EXIT_USAGE = 2;   // bad arguments or a bad input file
constexpr int EXIT_OUTPUT = 1;  // an output file could not be written

// fmt is used as a printf format and must hold exactly one %s, which what fills. Fixed messages
// are therefore passed as what, with "%s" as the format.
int usage_error(const char* fmt, const char* what) {
    std::fprintf(stderr, "zubrik-sim: ");
    std::fprintf(stderr, fmt, what);
    std::fprintf(stderr, "\n");
    return EXIT_USAGE;
}

bool parse_long(const char* s, long lo, long hi, long& out) {
    // An empty string has to be refused here: strtol would read nothing, leave end on the
    // terminator and so pass for a valid 0.
    if (!s || !*s) return false;
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it, so an old error would
    // refuse a good number. Trailing text is caught by end: "12x" stops at the x. out changes only
    // on success.
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// One row per option: its name, the name of its value (nullptr: it takes none), what it is for, and what it
// does with the value. apply returns an error text (with %s for the value) or nullptr.
struct OptionRow {
    const char* name;
    const char* value;
    const char* what;
    const char* (*apply)(Options&, const char* value);
};

// The apply of an option that names a file or a scene, and of one that switches something on.
template <const char* Options::*Field>
const char* take_value(Options& o, const char* v) {
    // Field is a template argument, so each option gets a plain function that fits the apply
    // pointer. The string is not copied; it points into argv, which lasts as long as the program.
    o.*Field = v;
    return nullptr;
}
template <bool Options::*Field>
const char* switch_on(Options& o, const char*) {
    o.*Field = true;
    return nullptr;
}

const OptionRow option_rows[] = {
    {"--load-state", "FILE", "start from a state dump", take_value<&Options::load_state>},
    {"--scene", "NAME", "start from a built-in scene (listed below)", take_value<&Options::scene>},
    {"--load", "FILE", "start from a save", take_value<&Options::load_save>},
    {"--frames", "N", "run N frames (1 by default)",
     [](Options& o, const char* v) -> const char* {
         // 0 is allowed: the start state then goes straight to the paint script and the outputs.
         return parse_long(v, 0, 100000000L, o.frames) ? nullptr : "--frames wants a count of 0 or more, not '%s'";
     }},
    {"--paint-script", "FILE", "after the frames, replay the strokes and frames of a paint script",
     take_value<&Options::paint_script>},
    {"--paused", nullptr, "run the frames paused", switch_on<&Options::paused>},
    {"--display-mode", "M", "draw in display mode 0 to 3 (3, the fire view, by default)",
     [](Options& o, const char* v) -> const char* {
         long m;
         if (!parse_long(v, 0, 3, m)) return "--display-mode wants 0, 1, 2 or 3, not '%s'";
         // The cast relies on the range check above, which lets only 0 to 3 through.
         o.display_mode = (DisplayMode)m;
         return nullptr;
     }},
    {"--dump-state", "FILE", "write the state dump after the run", take_value<&Options::dump_state>},
    {"--ppm", "FILE", "write the last frame's area as the P key does", take_value<&Options::ppm>},
    {"--png", "FILE", "write the last frame as a PNG picture", take_value<&Options::png>},
    {"--gif", "FILE", "record the run as an animated GIF", take_value<&Options::gif>},
    {"--gif-every", "N", "record every N-th frame into the GIF (2 by default)",
     [](Options& o, const char* v) -> const char* {
         return parse_long(v, 1, 1000, o.gif_every) ? nullptr : "--gif-every wants a count of 1 to 1000, not '%s'";
     }},
    {"--save", "FILE", "write a save of the whole area after the run", take_value<&Options::save>},
    {"--thumb", "FILE", "write the thumbnail of the area after the run", take_value<&Options::thumb>},
    {"--threads", "N", "run the frames on N threads (1: a single thread; by default up to 4 where there are cores)",
     [](Options& o, const char* v) -> const char* {
         // Static because the text is returned and used after this call ends. The doubled percent
         // sign leaves a plain %s in it, which usage_error later fills with the rejected value.
         static char wants[64];
         std::snprintf(wants, sizeof wants, "--threads wants a count of 1 to %d, not '%%s'", WORKER_POOL_MAX_THREADS);
         return parse_long(v, 1, WORKER_POOL_MAX_THREADS, o.threads) ? nullptr : wants;
     }},
    {"--stats", nullptr, "print the live particles of each element after the run", switch_on<&Options::stats>},
    {"--bench", nullptr, "print the time per frame and the live particles per frame", switch_on<&Options::bench>},
    {"--help", nullptr, "print this list and do nothing else", switch_on<&Options::help>},
};

void print_help() {
    std::printf("usage: zubrik-sim [OPTION]...\nRuns frames of the simulation without a window.\n");
    for (const OptionRow& r : option_rows) {
        char left[32];
        std::snprintf(left, sizeof left, "%s%s%s", r.name, r.value ? " " : "", r.value ? r.value : "");
        std::printf("  %-20s %s\n", left, r.what);
    }
    std::printf("Scenes: %s, and %sN (the scaling series' N particles)\n", scene_names(), MIXED_SCENE_PREFIX);
}

// Returns 0 when the arguments are good, else the exit status after printing the message.
int parse_args(int argc, char** argv, Options& o) {
    for (int a = 1; a < argc; a++) {
        const OptionRow* row = nullptr;
        for (const OptionRow& r : option_rows) {
            if (std::strcmp(argv[a], r.name) == 0) row = &r;
        }
        if (!row) return usage_error("unknown argument '%s'", argv[a]);
        const char* value = nullptr;
        if (row->value) {
            if (a + 1 >= argc) return usage_error("%s needs a value", row->name);
            // The next argument is taken whatever it looks like, so "--ppm --stats" writes a file
            // named --stats and prints no statistics.
            value = argv[++a];
        }
        // A switch passes a null value, but switch_on never returns an error text, so the null
        // does not reach the message.
        if (const char* err = row->apply(o, value)) return usage_error(err, value);
    }
    // Checked after the loop, so the order of the options makes no difference. --help is also
    // acted on only after this function succeeds: "--help --bogus" is still an error.
    if (o.load_state && o.scene) return usage_error("%s", "--load-state and --scene cannot be combined");
    if (o.load_save && (o.load_state || o.scene))
        return usage_error("%s", "--load cannot be combined with --load-state or --scene");
    return 0;
}

// A malloc'd buffer written whole to path through the atomic writer; the buffer is freed.
bool write_buffer(const char* path, uint8_t* data, int len) {
    // A builder that returned no data is reported by the callers in the same way as a failed
    // write.
    if (!data) return false;
    bool ok = atomic_write_file(path, data, (size_t)len);
    std::free(data);
    return ok;
}

void print_stats() {
    long count[ELEMENT_COUNT] = {};
    long total = 0;
    for (int k = 0; k < PARTICLE_CAPACITY; k++) {
        int t = particles.p[k].type;
        // Slots with a type outside 1 to ELEMENT_COUNT - 1 are left out of both the rows and the
        // total, which also keeps the index inside count.
        if (t > 0 && t < ELEMENT_COUNT) {
            count[t]++;
            total++;
        }
    }
    for (int t = 1; t < ELEMENT_COUNT; t++) {
        if (count[t]) std::printf("%s %ld\n", elements.name[t], count[t]);
    }
    std::printf("total %ld\n", total);
}

// The start state: a scene, a state dump or a save; 0, or the exit status after the message.
int load_start(const Options& o) {
    // The size less one leaves out the terminator, so only the six characters "mixed:" are
    // compared. For "mixed:500" n then points at "500"; a bare "mixed:" leaves an empty string,
    // which parse_long refuses.
    if (o.scene && std::strncmp(o.scene, MIXED_SCENE_PREFIX, sizeof MIXED_SCENE_PREFIX - 1) == 0) {
        long count;
        const char* n = o.scene + sizeof MIXED_SCENE_PREFIX - 1;
        if (!parse_long(n, 0, PARTICLE_CAPACITY, count)) {
            char wants[80];
            // Formatted in two passes: this one fills in the prefix and the limit and turns the
            // doubled percent sign into %s, and usage_error then puts in the text after the colon.
            std::snprintf(wants, sizeof wants, "--scene %sN wants N from 0 to %d, not '%%s'", MIXED_SCENE_PREFIX,
                          PARTICLE_CAPACITY);
            return usage_error(wants, n);
        }
        scene_build_mixed((int)count);
    } else if (o.scene) {
        if (!scene_build(o.scene)) {
            std::fprintf(stderr, "zubrik-sim: unknown scene '%s' (known: %s)\n", o.scene, scene_names());
            return EXIT_USAGE;
        }
    } else if (o.load_state) {
        StateResult r = state_dump_read(o.load_state);
        if (r != STATE_OK) {
            std::fprintf(stderr, "zubrik-sim: state file '%s' %s\n", o.load_state, state_result_text(r));
            return EXIT_USAGE;
        }
    } else if (o.load_save) {
        int len = 0;
        uint8_t* data = read_whole_file(o.load_save, &len);
        if (!data) {
            std::fprintf(stderr, "zubrik-sim: cannot read '%s'\n", o.load_save);
            return EXIT_USAGE;
        }
        LoadResult r = save_read(data, len, true, 0, 0);
        // Freed before the result is looked at, so the failing path releases the buffer too.
        std::free(data);
        if (r != LOAD_OK) {
            std::fprintf(stderr, "zubrik-sim: '%s': %s\n", o.load_save, load_result_message(r));
            return EXIT_USAGE;
        }
    }
    // Also reached when no start option was given; the particles are then left as they were at
    // program start.
    return 0;
}

// The frames, recorded into the GIF when one is asked for: the first frame, then every N-th.
int run_frames(const Options& o) {
    GifRecording* gif = nullptr;
    // Opened before the first frame, so a path that cannot be written ends the run before any time
    // is spent simulating. gif stays null when no recording was asked for.
    if (o.gif && !(gif = gif_start(o.gif, GifTiming{GIF_FRAMES_PER_SECOND, (int)o.gif_every}))) {
        std::fprintf(stderr, "zubrik-sim: cannot write '%s'\n", o.gif);
        return EXIT_OUTPUT;
    }
    for (long f = 0; f < o.frames; f++) {
        if (o.bench) live_before_frames += particle_live_count();
        simulate_frame(frame, o.paused);
        // Counting from 0 always takes the first frame: five frames with the default of 2 record
        // frames 0, 2 and 4.
        if (gif && f % o.gif_every == 0) gif_add_frame(gif, frame);
    }
    if (gif && !gif_finish(gif)) {
        std::fprintf(stderr, "zubrik-sim: cannot write '%s'%s\n", o.gif, o.frames ? "" : " (no frames to record)");
        return EXIT_OUTPUT;
    }
    return 0;
}

int cannot_write(const char* path) {
    std::fprintf(stderr, "zubrik-sim: cannot write '%s'\n", path);
    return EXIT_OUTPUT;
}

// Every output file asked for, from the state after the run; 0, or the exit status after the message.
int write_outputs(const Options& o) {
    // The files are written in a fixed order and the first failure ends the function: if --png
    // fails, the dump and the PPM are already on disk, while the save and the thumbnail are not
    // tried.
    if (o.dump_state) {
        StateResult r = state_dump_write(o.dump_state);
        if (r != STATE_OK) {
            std::fprintf(stderr, "zubrik-sim: state file '%s' %s\n", o.dump_state, state_result_text(r));
            return EXIT_OUTPUT;
        }
    }
    if (o.ppm && !write_sim_area_ppm(frame, o.ppm)) return cannot_write(o.ppm);  // as the P key writes it
    if (o.png && !png_write(o.png, frame)) return cannot_write(o.png);
    if (o.save) {
        int len = 0;
        uint8_t* data = save_write(0, 0, SIM_W, SIM_H, &len);
        if (!write_buffer(o.save, data, len)) return cannot_write(o.save);
    }
    if (o.thumb) {
        int len = 0;
        uint8_t* data = thumb_build(true, &len);
        if (!write_buffer(o.thumb, data, len)) return cannot_write(o.thumb);
    }
    return 0;
}

void print_bench(const SimFrameClock& clock, int threads) {
    // With no frames timed the sums are divided by 1, so the report shows zeros instead of
    // dividing by zero.
    double n = clock.frames ? (double)clock.frames : 1.0;
    // Sums of nanoseconds become milliseconds per frame: 32,000,000 ns over 4 frames is 8 ms. The
    // printed total adds up these three parts, so time spent elsewhere, such as on the GIF, is not
    // in it.
    double air_ms = clock.air_ns / n / 1e6, upd_ms = clock.update_ns / n / 1e6, disp_ms = clock.display_ns / n / 1e6;
    std::printf("frames %ld: %.4f ms per frame (air %.4f, update pass %.4f, display %.4f)\n", clock.frames,
                air_ms + upd_ms + disp_ms, air_ms, upd_ms, disp_ms);
    std::printf("live particles %.1f per frame\n", live_before_frames / n);
    std::printf("threads %d\n", threads);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (int rc = parse_args(argc, argv, o)) return rc;
    if (o.help) {
        print_help();
        return 0;
    }
    air_init_kernel();
    init_glow_kernel();
    if (int rc = load_start(o)) return rc;
    // Set after the start state is in place, so the option decides the mode whatever loading did.
    display_mode = o.display_mode;

    worker_pool_start(o.threads ? (int)o.threads : worker_pool_automatic_threads());
    // Read while the pool is running, because it is stopped before the figures are printed. This
    // is the pool's own count, not the number asked for.
    const int threads = worker_pool_threads();
    SimFrameClock clock{};
    if (o.bench) sim_frame_clock = &clock;
    int rc = run_frames(o);
    // Detached before the paint script, so its frames stay out of the averages; the live particle
    // sum covers only run_frames as well. The clock is a local variable, so the global pointer
    // must not outlive main's use of it.
    sim_frame_clock = nullptr;
    if (rc == 0 && o.paint_script) rc = run_paint_script(o.paint_script, frame);
    // Stopped before the status is looked at, so a failed run shuts the pool down as well. It has
    // to stay up until here because the paint script runs frames too.
    worker_pool_stop();
    if (rc) return rc;
    if (int out = write_outputs(o)) return out;
    // Statistics and timings come last, so they are not printed when an output file fails.
    if (o.stats) print_stats();
    if (o.bench) print_bench(clock, threads);
    return 0;
}

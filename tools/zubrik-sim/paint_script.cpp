// The paint script of zubrik-sim: the player's painting calls and frames, read from a text file.
#include "paint_script.h"
#include <cstdio>
#include <cstring>
#include "player/player_api.h"
#include "sim/sim_frame.h"

namespace {

constexpr int EXIT_BAD_SCRIPT = 2;
constexpr int LINE_MAX = 256;
constexpr long FRAMES_MAX = 100000000L;

// One command: its word, how many numbers follow, and what it does with them.
struct ScriptCommand {
    const char* word;
    int count;
    bool frames;   // its number is a count of frames (not negative)
    void (*run)(const long* v, FrameBuffer& buf);
};

void run_frames(long n, FrameBuffer& buf, bool paused) {
    for (long f = 0; f < n; f++) simulate_frame(buf, paused);
}

const ScriptCommand script_commands[] = {
    {"press", 4, false, [](const long* v, FrameBuffer&) { zk_paint_press((int)v[0], (int)v[1], (int)v[2], (int)v[3]); }},
    {"move", 2, false, [](const long* v, FrameBuffer&) { zk_paint_move((int)v[0], (int)v[1]); }},
    {"release", 0, false, [](const long*, FrameBuffer&) { zk_paint_release(); }},
    {"step", 1, true, [](const long* v, FrameBuffer& buf) { run_frames(v[0], buf, false); }},
    {"paused", 1, true, [](const long* v, FrameBuffer& buf) { run_frames(v[0], buf, true); }},
    {"mode", 1, false, [](const long* v, FrameBuffer&) { zk_set_display_mode((int)v[0]); }},
};

// The numbers after the word: exactly `count` of them, each within -FRAMES_MAX..FRAMES_MAX.
bool read_numbers(const char* rest, int count, long* v) {
    int used = 0;
    for (int k = 0; k < count; k++) {
        int n = 0;
        if (std::sscanf(rest + used, " %ld%n", &v[k], &n) != 1 || v[k] < -FRAMES_MAX || v[k] > FRAMES_MAX) return false;
        used += n;
    }
    char tail = 0;
    return std::sscanf(rest + used, " %c", &tail) != 1;
}

// One line: 0 done, else the exit status after the message.
int run_line(const char* path, int number, const char* line, FrameBuffer& buf) {
    char word[16] = {};
    int n = 0;
    if (std::sscanf(line, " %15s%n", word, &n) != 1 || word[0] == '#') return 0;
    for (const ScriptCommand& c : script_commands) {
        if (std::strcmp(word, c.word) != 0) continue;
        long v[4] = {};
        if (!read_numbers(line + n, c.count, v) || (c.frames && v[0] < 0)) break;
        c.run(v, buf);
        return 0;
    }
    std::fprintf(stderr, "zubrik-sim: %s:%d: not a command of the paint script: %s\n", path, number, line);
    return EXIT_BAD_SCRIPT;
}

}  // namespace

int run_paint_script(const char* path, FrameBuffer& buf) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        std::fprintf(stderr, "zubrik-sim: cannot read '%s'\n", path);
        return EXIT_BAD_SCRIPT;
    }
    char line[LINE_MAX];
    int rc = 0;
    for (int number = 1; rc == 0 && std::fgets(line, sizeof line, f); number++) {
        line[std::strcspn(line, "\r\n")] = '\0';
        rc = run_line(path, number, line, buf);
    }
    std::fclose(f);
    return rc;
}

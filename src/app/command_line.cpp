// Argument parsing and the --help and --version texts.
#include "app/command_line.h"
#include <cstdlib>
#include <cstring>
#include "app/loop_state.h"
#include "app/settings.h"
#include "io/prefs.h"
#include "net/live_prefs.h"
#include "platform/frame_pacer.h"
#include "platform/platform.h"

// Turns argv into a CommandLine and prints the usage and version texts to a stream the caller
// picks. parse_command_line walks the arguments once and tests the fixed forms before it falls
// back to a file name. Most results go into the returned struct, but scale: and proxy: write the
// globals screen_scale and proxy_text, so code that reads those must run after the parse.
// parse_fps accepts plain digits only and leaves its output alone on failure, which lets the
// caller keep the earlier value.
static bool parse_fps(const char* text, int& fps) {
    // At most four digits keeps n at 9999 or less, so the sum below cannot overflow; an empty
    // value is refused here too, or it would read as 0, flat out.
    if (!*text || std::strlen(text) > 4) return false;
    int n = 0;
    for (const char* c = text; *c; c++) {
        if (*c < '0' || *c > '9') return false;
        n = n * 10 + (*c - '0');
    }
    if (n > MAX_FRAME_PACE) return false;
    fps = n;
    return true;
}

CommandLine parse_command_line(int argc, char** argv) {
    CommandLine cl;
    // argv[0] is the program's own name, so the walk starts at 1. When a form is given twice, the
    // later valid one wins.
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "scale:", 6) == 0) {
            // Only the character right after the colon counts: scale:2 gives 2, while scale:3 and
            // a bare scale: give 1.
            screen_scale = arg[6] == '2' ? 2 : 1;
        } else if (std::strncmp(arg, "proxy:", 6) == 0) {
            // Clearing the whole buffer first leaves no tail of a longer earlier value behind the
            // new text; snprintf then cuts what does not fit and still ends it with a zero.
            std::memset(proxy_text, 0, sizeof proxy_text);
            std::snprintf(proxy_text, sizeof proxy_text, "%s", arg + 6);
        } else if (std::strncmp(arg, "fps:", 4) == 0) {
            // A refused value leaves cl.fps as it was: fps:60 followed by fps:abc still runs at
            // 60, and fps:abc alone leaves -1.
            if (!parse_fps(arg + 4, cl.fps))
                std::fprintf(stderr, "zubrik: fps: takes 0 (flat out) to %d frames a second, not '%s'.\n",
                             MAX_FRAME_PACE, arg + 4);
        } else if (!std::strcmp(arg, "help") || !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            cl.help = true;
        } else if (!std::strcmp(arg, "version") || !std::strcmp(arg, "--version")) {
            cl.version = true;
        } else if (!std::strcmp(arg, "fresh")) {
            cl.fresh = true;
        } else if (arg[0] && arg[0] != '-' && std::strncmp(arg, "server:", 7) != 0 &&
                   std::strncmp(arg, "update-", 7) != 0) {
            // The pointer goes into argv and is not a copy, so argv must outlive the result. The
            // fixed words are tested earlier, so a save called fresh has to be given as ./fresh.
            // Unknown arguments with a leading dash are passed over without a message.
            cl.file = arg;
        }
    }
    return cl;
}

void print_version(FILE* out) { std::fprintf(out, "zubrik %d.%d\n", VERSION_MAJOR, VERSION_MINOR); }

void print_help(FILE* out) {
    // The values after the text fill its placeholders in order: two numbers, then two file names.
    // The names are padded to 19 characters plus one space, which puts their descriptions in the
    // same column as the fixed rows such as stamps/. A literal percent sign added to the text must
    // be doubled.
    std::fprintf(out,
                 "Usage: zubrik [ARGUMENT...] [FILE]\n"
                 "A physics sandbox: paint particles and walls and watch them move.\n"
                 "\n"
                 "Arguments:\n"
                 "  scale:N             window scale, 1 or 2\n"
                 "  fps:N               frames a second, 1 to %d, or 0 for flat out (default %d)\n"
                 "  fresh               start with an empty sandbox\n"
                 "  server:URL          the Simulation Server to use (also ZUBRIK_SERVER)\n"
                 "  proxy:HOST[:PORT]   HTTP proxy for the server\n"
                 "  update-url:URL      where updates are looked for\n"
                 "  update-key:KEY      public key that update packages are checked against\n"
                 "  FILE                a save file to open\n"
                 "  zubrik://HOST:PORT/save/ID\n"
                 "                      a simulation of that server to open (a web page's Open in Zubrik)\n"
                 "  help, --help        this text\n"
                 "  version, --version  the version\n"
                 "\n"
                 "Keys (F1 in the program shows them all):\n"
                 "  F1                  help\n"
                 "  Space               pause or resume\n"
                 "  F                   one frame while paused\n"
                 "  - and +             slower and faster: 15, 30, 60, 120, 240 frames a second, flat out\n"
                 "  H                   frames a second, simulation time and particles\n"
                 "  C                   next display mode\n"
                 "  P                   frame dump (frameNNNN.ppm, never overwritten)\n"
                 "  Ctrl+Z, Ctrl+Y      undo and redo an edit (also Ctrl+Shift+Z)\n"
                 "  Ctrl+P              picture of the simulation area (pictures/, in the data folder)\n"
                 "  G                   start or stop an animated GIF (recordings/, at most 60 s)\n"
                 "  Ctrl+S, Ctrl+O      save on this computer, open a simulation kept there\n"
                 "  Q                   quit; the sandbox is back at the next start\n"
                 "  Escape              close the intro, a notice or a screen; else ask to quit\n"
                 "\n"
                 "Files, in the working folder (./scripts/run.sh uses $XDG_DATA_HOME/zubrik,\n"
                 "else ~/.local/share/zubrik):\n"
                 "  %-19s preferences\n"
                 "  %-19s settings (pace, HUD), \"key = value\" lines\n"
                 "  stamps/             the stamp library\n"
                 "  frameNNNN.ppm       frame dumps\n"
                 "In the data folder:\n"
                 "  saves/              simulations kept with Ctrl+S, and last-session\n"
                 "  pictures/           Ctrl+P pictures\n"
                 "  recordings/         G recordings\n",
                 MAX_FRAME_PACE, DEFAULT_FRAME_PACE, PREFS_FILE, SETTINGS_FILE);
}

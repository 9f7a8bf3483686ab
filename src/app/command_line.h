// The program's arguments: scale:N, proxy:HOST[:PORT], fps:N, help, version and a save FILE (server: and update- arguments
// are read by their own subsystems), and the text that --help prints.
#pragma once
#include <cstdio>

struct CommandLine {
    bool help = false;      // help, --help, -h
    bool version = false;   // version, --version
    bool fresh = false;     // fresh: start with an empty sandbox
    int fps = -1;           // fps:N, 0..1000; -1 when not given
    const char* file = nullptr;   // a save file to open: the last argument that is none of the forms above
};

// Reads the arguments; scale: and proxy: go straight to screen_scale and proxy_text. A bad fps: value is
// reported on standard error and ignored.
CommandLine parse_command_line(int argc, char** argv);
void print_help(FILE* out);
void print_version(FILE* out);

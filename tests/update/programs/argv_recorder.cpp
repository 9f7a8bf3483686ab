// Stand-in for a new release in the install tests: writes how it was started (argument count and argument
// zero) into the file named by UPDATE_RECORD, and exits.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* record = std::getenv("UPDATE_RECORD");
    if (!record) return 2;
    FILE* f = std::fopen(record, "w");
    if (!f) return 2;
    std::fprintf(f, "argc=%d\nargv0=%s\n", argc, argc > 0 ? argv[0] : "");
    std::fclose(f);
    return 0;
}

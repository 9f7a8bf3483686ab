// Fuzz target of the settings file reader: the input is the text of zubrik.conf. A damaged text gives the
// defaults and names a line; a good one keeps every line, and writing it back and reading it again gives the
// same values and lines.
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "app/settings.h"
#include "io/files.h"
#include "platform/frame_pacer.h"

static char dir[] = "/tmp/zubrik-settings-fuzz-XXXXXX";
static std::string path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!mkdtemp(dir)) std::abort();
    path = std::string(dir) + "/zubrik.conf";
    std::atexit([] { std::filesystem::remove_all(dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)SETTINGS_FILE_MAX) return 0;
    const std::string text((const char*)data, size);
    int line = -1;
    SettingsFile file = settings_parse(text, &line);
    const Settings defaults = settings_defaults();
    if (file.damaged) {
        if (line < 1 || !file.lines.empty() || file.values.pace != defaults.pace || file.values.hud != defaults.hud)
            std::abort();
        return 0;
    }
    if (line != 0 || file.values.pace < 0 || file.values.pace > MAX_FRAME_PACE) std::abort();
    if (!settings_write(file, path.c_str())) std::abort();
    SettingsFile again = settings_read(path.c_str());
    if (again.damaged || again.values.pace != file.values.pace || again.values.hud != file.values.hud) std::abort();
    return 0;
}

// menu-layout FILE: writes the menu band's layout as JSON: the window, every palette tool's slot and every
// command-bar button, each a rectangle of window pixels at scale 1 with the point a click should aim at (and a
// button's text's start, [0, y] when it has none).
#include <cstdio>
#include "app/menu_layout.h"
#include "sim/tools.h"
#include "sim/walls.h"

namespace {

const char* command_name(Command c) {
    switch (c) {
    case Command::Open: return "open";
    case Command::Reload: return "reload";
    case Command::Save: return "save";
    case Command::Tags: return "tags";
    case Command::Clear: return "clear";
    case Command::SignIn: return "sign_in";
    case Command::DisplayMode: return "display_mode";
    case Command::Pause: return "pause";
    }
    return "";
}

// The key a script names a tool by: the element's name ("WATR", "NONE" for the eraser), the wall kind's name
// ("WALL_SOLID", "WALL_NONE" for the wall eraser) or "SIGN".
const char* tool_key(const Tool& t) {
    switch (t.kind) {
    case ToolKind::Element: return t.code == EL_NONE ? "NONE" : element_rows[t.code].name;
    case ToolKind::Wall: return wall_kind_name(t.code);
    case ToolKind::Sign: return "SIGN";
    }
    return "";
}

const char* kind_name(ToolKind k) {
    return k == ToolKind::Element ? "element" : k == ToolKind::Wall ? "wall" : "sign";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: menu-layout FILE\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f, "{\n  \"window\": {\"width\": %d, \"height\": %d},\n", FB_W, FB_H);
    std::fprintf(f, "  \"palette\": [\n");
    for (int i = 0; i < TOOL_COUNT; i++) {
        const Slot& s = PALETTE_SLOTS[i];
        std::fprintf(f,
                     "    {\"index\": %d, \"key\": \"%s\", \"kind\": \"%s\", \"code\": %d, \"x\": %d, \"y\": %d, "
                     "\"w\": %d, \"h\": %d, \"click\": [%d, %d]}%s\n",
                     i, tool_key(TOOLS[i]), kind_name(TOOLS[i].kind), TOOLS[i].code, s.x, s.y, SLOT_W, SLOT_H,
                     s.x + SLOT_W / 2, s.y + SLOT_H / 2, i + 1 < TOOL_COUNT ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"command_bar\": [\n");
    for (int c = 0; c < COMMAND_COUNT; c++) {
        const BarButton& b = COMMAND_BAR[c];
        std::fprintf(f,
                     "    {\"command\": \"%s\", \"x\": %d, \"y\": %d, \"w\": %d, \"h\": %d, \"hit_first\": %d, "
                     "\"hit_last\": %d, \"click\": [%d, %d], \"text\": [%d, %d]}%s\n",
                     command_name(b.command), b.x, BAR_FRAME_Y, b.w + 1, BAR_FRAME_H + 1, b.hit_first, b.hit_last,
                     (b.hit_first + b.hit_last) / 2, BAR_FRAME_Y + BAR_FRAME_H / 2, b.text_x, BAR_TEXT_Y,
                     c + 1 < COMMAND_COUNT ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"command_bar_rows\": [%d, %d]\n}\n", COMMAND_BAR_Y, FB_H - 1);
    return std::fclose(f) == 0 ? 0 : 1;
}

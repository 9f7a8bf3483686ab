// The tool table against hand-written expectations for a few rows, and against what painting with each tool
// and drawing the result really do.
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>
#include "gfx/display.h"
#include "gfx/font.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/sim_frame.h"
#include "sim/tools.h"
#include "sim/walls.h"

namespace {

// Checks the tool table in three ways: its index rules and hand-written rows, the text and width
// of its tips, and the result of painting and drawing with its wall tools. The painting test sends
// a tool's material through paint_disc into the wall map, then has the wall pass draw that map
// into this buffer and collects the colours. The buffer and the simulation tables are shared, so
// clear_sim() has to run before each tool is painted.
FrameBuffer buf;

void clear_sim() {
    simulation_reset();
    std::memset(buf.pixels, 0, sizeof buf.pixels);
}

TEST(ToolTable, ElementsComeFirstInTheirIdOrderThenTheOtherRows) {
    for (int i = 0; i < TOOL_COUNT; i++) {
        // Comparing two truth values checks both directions: no element row after the last
        // element, and no other kind before it.
        EXPECT_EQ(TOOLS[i].kind == ToolKind::Element, i <= TOOL_LAST_ELEMENT) << i;
        if (i <= TOOL_LAST_ELEMENT) {
            EXPECT_EQ(TOOLS[i].code, i) << "palette index and element id agree";
            EXPECT_EQ(TOOLS[i].colour, elements.colour[i]);
            EXPECT_EQ(TOOLS[i].swatch, Swatch::Plain);
        }
        ASSERT_NE(tool_tip(i), nullptr) << i;
        // The lookup must lead back to the same row, so no two rows may share a kind and code. The
        // code alone is not enough: the eraser and the sign both have code 0.
        EXPECT_EQ(tool_index(TOOLS[i].kind, TOOLS[i].code), i);
    }
    EXPECT_EQ(TOOL_WALL_FIRST, TOOL_LAST_ELEMENT + 1);
    EXPECT_EQ(TOOLS[TOOL_SIGN].kind, ToolKind::Sign);
    EXPECT_EQ(tool_material(TOOL_SIGN).layer, MaterialLayer::Nothing);
    // One past the end and -1 are the nearest bad indices on either side. They give harmless
    // answers, but not alike: the tip is a null pointer while the name is an empty string.
    EXPECT_EQ(tool_material(TOOL_COUNT).layer, MaterialLayer::Nothing);
    EXPECT_EQ(tool_material(-1).layer, MaterialLayer::Nothing);
    EXPECT_EQ(tool_colour(TOOL_COUNT), 0u);
    EXPECT_EQ(tool_tip(TOOL_COUNT), nullptr);
    EXPECT_STREQ(tool_name(-1), "");
}

// A few rows written out by hand: place after the elements (-1: an element's, at its id), kind, code,
// swatch, colour, tip and the name an edit gives.
TEST(ToolTable, AFewRowsByHand) {
    struct Case { int after; ToolKind kind; int code; Swatch swatch; uint32_t colour; const char* tip, *name; };
    const Case cases[] = {
        {-1, ToolKind::Element, EL_NONE, Swatch::Plain, 0x000000, "Eraser: Erases particles.", "eraser"},
        {-1, ToolKind::Element, EL_DUST, Swatch::Plain, 0xFFE0A0, "Dust: Very light dust. Flammable.", "DUST"},
        {-1, ToolKind::Element, EL_WATR, Swatch::Plain, 0x2030D0,
         "Water: Liquid. Conducts electricity. Freezes. Extinguishes fires.", "WATR"},
        {-1, ToolKind::Element, EL_ACID, Swatch::Plain, 0xA5A774, "Acid: Dissolves almost everything", "ACID"},
        {0, ToolKind::Wall, WALL_CONDUCTOR, Swatch::Grid, 0xC0C0C0,
         "Conductor: Indestructible. Blocks everything. Conductive.", "conductor"},
        {1, ToolKind::Wall, WALL_EWALL, Swatch::Diagonal, 0x808080,
         "E-wall: Becomes transparent when electricity is connected.", "E-wall"},
        {3, ToolKind::Wall, WALL_STREAMLINE, Swatch::Frame, 0x808080, "Streamline: Set start point of a streamline.",
         "streamline"},
        {4, ToolKind::Sign, 0, Swatch::Frame, 0x808080,
         "Sign: Click on a sign to edit it or anywhere else to place a new one.", "sign"},
        {5, ToolKind::Wall, WALL_FAN, Swatch::Dots, 0x8080FF,
         "Fan: Accelerates air. Use line tool to set direction and strength.", "fan"},
        {8, ToolKind::Wall, WALL_NONE, Swatch::HalfDots, 0x808080, "Wall eraser: Erases walls.", "wall eraser"},
        {11, ToolKind::Wall, WALL_GRANULAR_ONLY, Swatch::Dots, 0x575757,
         "Solid-only wall: Indestructible. Blocks liquids, allows solids.", "solid-only wall"},
    };
    for (const Case& c : cases) {
        // An element's id is its index, but a wall's code is not: the fan is found at
        // TOOL_WALL_FIRST + 5, whatever the value of WALL_FAN.
        const int index = c.after < 0 ? c.code : TOOL_WALL_FIRST + c.after;
        SCOPED_TRACE(index);
        const Tool& t = TOOLS[index];
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.code, c.code);
        EXPECT_EQ(t.swatch, c.swatch);
        EXPECT_EQ(tool_colour(index), c.colour);
        EXPECT_STREQ(tool_tip(index), c.tip);
        EXPECT_STREQ(tool_name(index), c.name);
    }
    EXPECT_EQ(TOOL_STREAMLINE, TOOL_WALL_FIRST + 3);
    EXPECT_EQ(TOOL_SIGN, TOOL_WALL_FIRST + 4);
    EXPECT_EQ(TOOL_FAN, TOOL_WALL_FIRST + 5);
    EXPECT_EQ(TOOL_WALL_ERASER, TOOL_WALL_FIRST + 8);
}

// Every tip starts with its tool's full name and fits on the screen from where tips are drawn (x 16).
TEST(ToolTable, TipsStartWithTheNameAndFitTheWindow) {
    for (int i = 0; i < TOOL_COUNT; i++) {
        // std::string needs a non-null pointer, so the loop must stay below TOOL_COUNT, where tips
        // exist.
        const std::string tip = tool_tip(i);
        // With start position 0, rfind can match only at the front, so this is a starts-with test.
        // The title is not what tool_name() gives: the tip "Dust: ..." needs the title "Dust",
        // while the name is "DUST".
        EXPECT_EQ(tip.rfind(std::string(TOOLS[i].title) + ": ", 0), 0u) << tip;
        EXPECT_LE(16 + text_width(tip.c_str()), FB_W) << tip;
    }
}

// Each wall tool paints its own wall kind, its swatch colour is a colour that wall is drawn in, and only the
// two erasers erase.
TEST(ToolTable, WallRowsAgreeWithTheWallsTheyPaint) {
    for (int i = TOOL_WALL_FIRST; i < TOOL_COUNT; i++) {
        const Tool& t = TOOLS[i];
        // The sign sits among the wall rows but paints nothing.
        if (t.kind != ToolKind::Wall) continue;
        SCOPED_TRACE(i);
        clear_sim();
        // Radius 0 at pixel (41, 41) falls in cell (10, 10), as 41 / 4 = 10; that cell covers
        // pixels 40 to 43 both ways.
        paint_disc(41, 41, 0, tool_material(i));
        const uint8_t code = wall_map.code[10 * GRID_W + 10];
        EXPECT_EQ(code, t.code);
        mark_draw_and_decay_walls(buf, true);
        // A wall may use several colours, such as the conductor's 0xC0C0C0 and 0x808080, and the
        // swatch needs to match just one. Black pixels are left out as undrawn.
        std::set<uint32_t> drawn;
        for (int y = 40; y < 44; y++)
            for (int x = 40; x < 44; x++)
                if (buf.pixels[y * FB_W + x]) drawn.insert(buf.pixels[y * FB_W + x]);
        // An erased cell has nothing to draw, and this pass draws nothing for a streamline start,
        // so neither has a colour to compare.
        if (code != WALL_NONE && code != WALL_STREAMLINE) {
            EXPECT_TRUE(drawn.count(t.colour)) << std::hex << t.colour;
        }
        EXPECT_EQ(tool_erases(i), code == WALL_NONE);
    }
    EXPECT_TRUE(tool_erases(0));
    EXPECT_FALSE(tool_erases(EL_DUST));
    // Painting nothing does not count as erasing.
    EXPECT_FALSE(tool_erases(TOOL_SIGN));
}

}  // namespace

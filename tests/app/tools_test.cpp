// The tool table against what painting with each tool and drawing the result really do.
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include "app/tools.h"
#include "gfx/display.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/walls.h"
#include "sim/sim_frame.h"

namespace {

FrameBuffer buf;

// Needed before each wall tool: a wall or pixel left by the previous one could make a wrong row
// pass.
void clear_sim() {
    simulation_reset();
    std::memset(buf.pixels, 0, sizeof buf.pixels);
}

TEST(ToolTable, RowsStandAtTheirPaletteIndexAndElementsKeepTheirIds) {
    for (int i = 0; i < TOOL_COUNT; i++) {
        EXPECT_EQ(TOOLS[i].palette_index, i);
        // Compares both ways: every row up to TOOL_LAST_ELEMENT is an element and no later row is.
        EXPECT_EQ(TOOLS[i].kind == ToolKind::Element, i <= TOOL_LAST_ELEMENT) << i;
        if (i <= TOOL_LAST_ELEMENT) {
            EXPECT_EQ(TOOLS[i].code, i) << "palette index and element id agree";
        }
        ASSERT_NE(tool_tip(i), nullptr) << i;
    }
    EXPECT_EQ(TOOLS[TOOL_SIGN].kind, ToolKind::Sign);
    EXPECT_EQ(tool_material(TOOL_SIGN).layer, MaterialLayer::Nothing);
    // Indexes just past either end of the table must give a material that paints nothing instead
    // of reading outside it.
    EXPECT_EQ(tool_material(TOOL_COUNT).layer, MaterialLayer::Nothing);
    EXPECT_EQ(tool_material(-1).layer, MaterialLayer::Nothing);
    EXPECT_EQ(tool_colour(EL_WATR), elements.colour[EL_WATR]);
    EXPECT_STREQ(tool_tip(EL_WATR), elements.description[EL_WATR]);
}

// Each wall tool paints its own wall kind, its swatch colour is a colour that wall is drawn in, and only the
// two erasers erase.
TEST(ToolTable, WallRowsAgreeWithTheWallsTheyPaint) {
    for (int i = TOOL_WALL_FIRST; i < TOOL_COUNT; i++) {
        const Tool& t = TOOLS[i];
        // The rows from TOOL_WALL_FIRST on are not all walls; the sign tool, for one, is of
        // another kind.
        if (t.kind != ToolKind::Wall) continue;
        SCOPED_TRACE(i);
        clear_sim();
        // Radius 0 touches a single wall cell. Cells are 4 pixels wide, so pixel 41 falls in cell
        // 41 / 4 = 10, which covers pixels 40 to 43, the square scanned below.
        paint_disc(41, 41, 0, tool_material(i));
        const uint8_t code = wall_map.code[10 * GRID_W + 10];
        EXPECT_EQ(code, t.code);
        mark_draw_and_decay_walls(buf, true);
        // Collects the distinct non-black colours, since a wall may be drawn in a pattern; the
        // swatch only has to be one of them.
        std::set<uint32_t> drawn;
        for (int y = 40; y < 44; y++)
            for (int x = 40; x < 44; x++)
                if (buf.pixels[y * FB_W + x]) drawn.insert(buf.pixels[y * FB_W + x]);
        // These two kinds are exempt from the swatch check; their code and eraser flag are still
        // compared.
        if (code != WALL_NONE && code != WALL_STREAMLINE) {
            EXPECT_TRUE(drawn.count(t.colour)) << std::hex << t.colour;
        }
        EXPECT_EQ(tool_erases(i), code == WALL_NONE);
    }
    EXPECT_TRUE(tool_erases(0));
    EXPECT_FALSE(tool_erases(EL_DUST));
    EXPECT_FALSE(tool_erases(TOOL_SIGN));
}

}  // namespace

// The stamp library on disk (names, eviction, reordering, previews, the index and its validation) and the
// copy and paste tools built on it.
#include <sys/stat.h>
#include "gfx/draw.h"
#include "io/stamp_tools.h"
#include "io_fixture.h"
#include "sim/elements.h"

namespace {

using Stamps = IoTest;

// The index is the ten-character names one after another, with no separator, so it can be compared
// directly with slot_names.
std::string index_file() {
    Bytes b = file_bytes("stamps/stamps.def");
    return std::string(b.begin(), b.end());
}

std::string slot_names() {
    std::string s;
    for (int i = 0; i < stamp_count(); i++) s += stamp_slots[i].name;
    return s;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A name is the second as eight hex digits followed by a two-digit hex counter that starts at 00.
TEST_F(Stamps, NamesCountWithinASecondAndRestartInTheNext) {
    char a[11], b[11], c[11];
    stamp_make_name_at(a, 0x4b2a9c0e);
    stamp_make_name_at(b, 0x4b2a9c0e);
    stamp_make_name_at(c, 0x4b2a9c0f);
    EXPECT_STREQ(a, "4b2a9c0e00");
    EXPECT_STREQ(b, "4b2a9c0e01");
    EXPECT_STREQ(c, "4b2a9c0f00");
}

TEST_F(Stamps, MoreThan256NamesInOneSecondStayUniqueAndTenCharactersLong) {
    char name[11];
    std::vector<std::string> names;
    for (int i = 0; i < 300; i++) {
        stamp_make_name_at(name, 1000);
        names.push_back(name);
        EXPECT_TRUE(stamp_name_valid(name)) << name;
    }
    // 1000 is 3e8 in hex. After ff the counter has no third digit to grow into, so the name moves
    // on to second 3e9 and starts again at 00.
    EXPECT_EQ(names[255], "000003e8ff");
    EXPECT_EQ(names[256], "000003e900");
    stamp_make_name_at(name, 1001);  // the second already borrowed from goes on counting
    // 44 of the 300 names used second 3e9, counters 00 to 2b, so a real call for that second must
    // continue at 2c and not restart.
    EXPECT_EQ(std::string(name), "000003e92c");
    // std::unique compares neighbours only, so the names must be sorted for it to find any
    // duplicate.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST_F(Stamps, SeventeenthStampEvictsTheOldestAndTheIndexHolds160Bytes) {
    std::vector<std::string> saved;
    for (int i = 0; i < 17; i++) {
        // Each particle is on the first pixel of its own 4-pixel stamp, so the first pixel of the
        // preview has a known colour.
        put_particle(i, EL_DUST, (float)(4 * i), 0);
        stamp_save(4 * i, 0, 4, 4);
        ASSERT_EQ(stamp_count(), std::min(i + 1, 16));
        saved.push_back(stamp_slots[0].name);
    }
    std::string want;
    // The newest stamp comes first, so the order is saved[16] down to saved[1]; saved[0] has
    // fallen out.
    for (int i = 16; i >= 1; i--) want += saved[i];
    EXPECT_EQ(slot_names(), want);
    EXPECT_EQ(index_file(), want);
    EXPECT_EQ(index_file().size(), 160u);
    EXPECT_TRUE(exists("stamps/" + saved[0] + ".stm"));  // evicted from the library, not from the disk
    for (int i = 0; i < 16; i++) {
        EXPECT_NE(stamp_slots[i].preview, nullptr);
        EXPECT_EQ(stamp_slots[i].preview_w, 4);
    }
    // A later run sees the same library.
    stamps_reset();
    stamps_load_index();
    EXPECT_EQ(slot_names(), want);
    EXPECT_EQ(stamp_slots[0].preview[0], elements.colour[EL_DUST]);
}

TEST_F(Stamps, LoadingMovesTheStampToTheFrontAndRewritesTheIndex) {
    std::vector<std::string> n;
    for (int i = 0; i < 5; i++) {
        stamp_save(0, 0, 8, 8);
        // Inserting at the front keeps n in slot order, so n[3] is the name in slot 3.
        n.insert(n.begin(), stamp_slots[0].name);
    }
    Bytes expected = file_bytes(("stamps/" + n[3] + ".stm").c_str());
    int len = 0;
    uint8_t* data = stamp_load(3, &len);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + len), expected);
    std::free(data);
    // The chosen stamp goes to the front, those before it move down one place, and n[4] behind it
    // does not move.
    std::string want = n[3] + n[0] + n[1] + n[2] + n[4];
    EXPECT_EQ(slot_names(), want);
    EXPECT_EQ(index_file(), want);
    EXPECT_NE(stamp_slots[0].preview, nullptr);  // the preview went with it

    // Loading slot 0 leaves the index alone.
    std::remove("stamps/stamps.def");
    data = stamp_load(0, &len);
    ASSERT_NE(data, nullptr);
    std::free(data);
    EXPECT_FALSE(exists("stamps/stamps.def"));
    // Five stamps are held, so slot 5 is empty, while -1 and 16 lie outside the table.
    EXPECT_EQ(stamp_load(5, &len), nullptr);
    EXPECT_EQ(stamp_load(-1, &len), nullptr);
    EXPECT_EQ(stamp_load(16, &len), nullptr);
}

// Both sides are divided by the smallest whole number that makes the picture fit 136 x 96: 200 x
// 100 is halved. The 8 x 400 stamp is first cut to the grid's height of 384 and then divided by 4,
// giving 2 x 96.
TEST_F(Stamps, LargePreviewsAreReducedToFitTheBrowser) {
    const struct {
        int w, h;
        int pw, ph;
    } cases[] = {{544, 384, 136, 96}, {200, 100, 100, 50}, {136, 96, 136, 96}, {8, 400, 2, 96}};
    for (const auto& c : cases) {
        stamp_save(0, 0, c.w, c.h);
        EXPECT_EQ(stamp_slots[0].preview_w, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(stamp_slots[0].preview_h, c.ph) << c.w << "x" << c.h;
    }
}

// The third record is bad and the fourth is valid again. A count of 2 shows that reading stops
// there and does not skip ahead. Names become part of file paths, so a record such as "../../etc/"
// must never be accepted.
TEST_F(Stamps, IndexEndsAtAZeroRecordOrAnyNameWeWouldNotWrite) {
    mkdir("stamps", 0755);
    const std::string good = "4b2a9c0e00";
    const struct {
        const char* what;
        std::string third;
    } cases[] = {
        {"zero byte", std::string("\0\0\0\0\0\0\0\0\0\0", 10)},
        {"path", "../../etc/"},
        {"upper case", "4B2A9C0E00"},
        {"space", "4b2a9c0e 0"},
        {"embedded zero", std::string("4b2a9\0c0e0", 10)},
        {"short record", "4b2a9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string index = good + "4b2a9c0e01" + c.third + "4b2a9c0e02";
        // Here nothing follows the five characters, so the file ends in the middle of a record.
        if (c.what == std::string("short record")) index = good + "4b2a9c0e01" + c.third;
        write_file("stamps/stamps.def", Bytes(index.begin(), index.end()));
        stamps_load_index();
        EXPECT_EQ(stamp_count(), 2);
        EXPECT_EQ(stamp_slots[2].name[0], 0);
    }
}

TEST_F(Stamps, MissingStampFileLeavesNoPreviewAndNothingToPaste) {
    stamp_save(0, 0, 4, 4);
    std::string name = stamp_slots[0].name;
    std::remove(("stamps/" + name + ".stm").c_str());
    // The name is still in the index, so it keeps its slot, but without a preview.
    stamps_load_index();
    ASSERT_EQ(stamp_count(), 1);
    EXPECT_EQ(stamp_slots[0].preview, nullptr);
    PasteState paste{};
    EXPECT_FALSE(paste_load(paste, 0));
    EXPECT_FALSE(paste.active);
    EXPECT_EQ(paste.data, nullptr);
}

TEST_F(Stamps, UnwritableStampFileLeavesTheLibraryAsItWas) {
    stamp_save(0, 0, 4, 4);
    std::string before = slot_names(), index = index_file();
    // The next name is known once the clock is ahead of now; a directory in its place cannot be opened.
    stamp_clock = StampClock{0x7f000000, 0};
    mkdir("stamps/7f00000001.stm", 0755);
    stamp_save(0, 0, 4, 4);
    EXPECT_EQ(slot_names(), before);
    EXPECT_EQ(index_file(), index);
}

// --- copy and paste ---

FrameBuffer fb;

// The origin is the pointer plus 2 minus half the size, rounded down to a multiple of 4 and then
// kept inside the area. For width 100 at x = 540 that is 492, brought back to 544 - 100 = 444.
TEST_F(Stamps, PasteIsCentredSnappedAndKeptInside) {
    const struct {
        int w, h, x, y, px, py;
    } cases[] = {
        {100, 8, 540, 100, 444, 96},   // pushed back from the right edge
        {80, 80, 540, 380, 464, 304},  // 20 x 20 cells at the corner
        {8, 8, 1, 1, 0, 0},            // raised to 0
        {8, 8, 101, 50, 96, 48},       // (101 + 2 - 4) / 4 x 4
        {544, 384, 300, 300, 0, 0},
    };
    for (const auto& c : cases) {
        PasteState p{};
        p.width = c.w;
        p.height = c.h;
        int px, py;
        paste_origin(p, c.x, c.y, &px, &py);
        EXPECT_EQ(px, c.px) << c.w << " at " << c.x;
        EXPECT_EQ(py, c.py) << c.h << " at " << c.y;
    }
}

TEST_F(Stamps, PasteLoadsTheNewestReleasesToMergeAndRightReleaseCancels) {
    put_particle(0, EL_WATR, 1, 1);
    wall_map.code[0] = WALL_SOLID;
    stamp_save(0, 0, 8, 8);  // 2 x 2 cells
    reset_simulation();

    PasteState p{};
    ASSERT_TRUE(paste_load(p, 0));
    EXPECT_EQ(p.width, 8);
    EXPECT_EQ(p.height, 8);
    // Held: only the preview, blended half over the background.
    for (uint32_t& v : fb.pixels) v = 0xFFFFFF;
    // The last two arguments are the buttons now and in the previous frame. 1 and 1 is a held left
    // button; 0 after 1 is its release.
    paste_frame(p, fb, 102, 52, 1, 1);  // origin (100, 50) -> (100, 48)
    EXPECT_TRUE(p.active);
    EXPECT_EQ(live_particles(), 0);
    const uint32_t c = elements.colour[EL_WATR];
    // The blend weighs the picture by 128 and the background by 127, then divides by 256. A black
    // pixel on white gives 32385 / 256 = 126, so empty parts of the stamp darken the screen too.
    auto half = [](int pic) { return (128 * pic + 127 * 255) / 256; };
    EXPECT_EQ(fb.pixels[(48 + 1) * FB_W + 100 + 1],
              pack_rgb(half((int)(c >> 16) & 0xFF), half((int)(c >> 8) & 0xFF), half((int)c & 0xFF)));
    EXPECT_EQ(fb.pixels[(48 + 1) * FB_W + 100 + 2], pack_rgb(half(0x80), half(0x80), half(0x80)));  // wall
    EXPECT_EQ(fb.pixels[(48 + 5) * FB_W + 100 + 5], pack_rgb(half(0), half(0), half(0)));
    // Left release: merged at the snapped origin, paste over.
    paste_frame(p, fb, 102, 52, 0, 1);
    EXPECT_FALSE(p.active);
    EXPECT_EQ(p.data, nullptr);
    // Origin (100, 48) is column 25, row 12, and the particle from pixel (1, 1) lands on (101,
    // 49).
    EXPECT_EQ(wall_map.code[12 * GRID_W + 25], WALL_SOLID);
    int k = record_at(101, 49);
    ASSERT_GE(k, 0);
    EXPECT_EQ(particles.p[k].type, EL_WATR);

    // Right release: nothing merged.
    reset_simulation();
    ASSERT_TRUE(paste_load(p, 0));
    // The previous button state 4 stands for the right button, whose release drops the paste
    // without merging.
    paste_frame(p, fb, 200, 200, 0, 4);
    EXPECT_FALSE(p.active);
    EXPECT_EQ(live_particles(), 0);
    // A negative slot (the browser closed) only ends the paste.
    ASSERT_TRUE(paste_load(p, 0));
    EXPECT_FALSE(paste_load(p, -1));
    EXPECT_FALSE(p.active);
}

TEST_F(Stamps, CopyModeChoosesDragsAndSavesTheRectangle) {
    for (uint32_t& v : fb.pixels) v = 0;
    // Copying goes from choosing a corner to dragging to off. copy_frame is called once a frame
    // and returns true while copy mode lasts.
    CopyState c{CopyMode::FirstCorner, 0, 0, 0, 0};
    // Right press while choosing: leave copy mode, draw nothing.
    EXPECT_FALSE(copy_frame(c, fb, 50, 50, 4));
    EXPECT_EQ(c.mode, CopyMode::Off);
    for (uint32_t v : fb.pixels) ASSERT_EQ(v, 0u);

    c = CopyState{CopyMode::FirstCorner, 0, 0, 0, 0};
    EXPECT_TRUE(copy_frame(c, fb, 50, 50, 0));
    EXPECT_EQ(c.mode, CopyMode::FirstCorner);
    EXPECT_EQ(fb.pixels[48 * FB_W + 48], CONTRAST_LIGHT);
    EXPECT_TRUE(copy_frame(c, fb, 50, 50, 1));
    EXPECT_EQ(c.mode, CopyMode::Dragging);
    // The corner is the cell under the pointer, 50 / 4 = 12, while the size uses (x + 2) / 4, so
    // the far edge snaps to the nearest cell border.
    EXPECT_EQ(c.cell_x, 12);
    EXPECT_EQ(c.cell_y, 12);
    EXPECT_TRUE(copy_frame(c, fb, 70, 61, 1));
    EXPECT_EQ(c.cells_w, 6);   // (70 + 2) / 4 - 12
    EXPECT_EQ(c.cells_h, 3);   // (61 + 2) / 4 - 12
    EXPECT_TRUE(copy_frame(c, fb, 10, 10, 1));
    // At (10, 10) the size would be 3 - 12 = -9; it is raised to 1, so a drag up or left still
    // covers one cell.
    EXPECT_EQ(c.cells_w, 1);
    EXPECT_EQ(c.cells_h, 1);
    // The release measures the rectangle again at the pointer before saving, so the stamp is 6 x 3
    // cells, or 24 x 12 pixels, and not the 1 x 1 of the frame before.
    EXPECT_FALSE(copy_frame(c, fb, 70, 61, 0));
    EXPECT_EQ(c.mode, CopyMode::Off);
    ASSERT_EQ(stamp_count(), 1);
    EXPECT_EQ(stamp_slots[0].preview_w, 24);
    EXPECT_EQ(stamp_slots[0].preview_h, 12);
}

TEST_F(Stamps, CopyRectanglePastTheEdgeIsCutWhenSaved) {
    CopyState c{CopyMode::FirstCorner, 0, 0, 0, 0};
    copy_frame(c, fb, 543, 383, 1);
    EXPECT_EQ(c.cell_x, 135);
    EXPECT_EQ(c.cell_y, 95);
    copy_frame(c, fb, 543, 443, 1);
    // (443 + 2) / 4 = 111, and 111 - 95 gives 16 rows, although the grid has just one row left
    // from row 95. The save reduces this to a single 4 x 4 pixel cell.
    EXPECT_EQ(c.cells_h, 16);  // not cut while dragging
    copy_frame(c, fb, 543, 443, 0);
    ASSERT_EQ(stamp_count(), 1);
    EXPECT_EQ(stamp_slots[0].preview_w, 4);
    EXPECT_EQ(stamp_slots[0].preview_h, 4);
}

}  // namespace

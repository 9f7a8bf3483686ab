// The server browser's loop: drawing of the search bar, tag cloud, result grid and preview; the clicks, keys and
// wheel; the debounced search on a kept connection with its idle close; the thumbnail loader; and the closing.
#include "screens/browser.h"
#include "net/request_limits.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "format/thumbnail.h"
#include "net/session.h"
#include "platform/platform.h"
#include "screens/server_requests.h"
#include "ui/message_box.h"
#include "ui/modal.h"

// Holds everything one opening of the browser keeps between frames; server_browser resets it on
// entry and again on exit. What must survive an opening, such as the search text, the page and the
// filters, lives in search_settings, so the two are synchronised in the loop and in close_browser.
BrowserState browser;
void (*browser_delete_save)(FrameBuffer& buf, const char* id);

static int64_t system_seconds() { return (int64_t)std::time(nullptr); }
static int64_t (*browser_clock)() = system_seconds;

void browser_set_clock(int64_t (*clock)()) { browser_clock = clock ? clock : system_seconds; }

void browser_tile_name(const char* name, char* out) {
    size_t n = std::strlen(name);
    if (text_width(name) <= 99) {
        std::memcpy(out, name, n + 1);
        return;
    }
    int running = 0;
    size_t i = 0;
    for (; i < n; i++) {
        int w = glyph_width((unsigned char)name[i]);
        // Only half of the next glyph has to fit in 92 pixels, so the last one kept may reach a
        // little past it. With an 8-pixel glyph, a running width of 88 still takes it (88 + 4 =
        // 92), while 89 stops there.
        if (running + w / 2 > 92) break;
        running += w;
    }
    std::memcpy(out, name, i);
    // Four bytes bring the terminating zero along with the dots. As i is at most the name's
    // length, this is why out needs four bytes beyond the name.
    std::memcpy(out + i, "...", 4);
}

namespace {

constexpr int EMPTY_GRID_TEXT_Y = 210;   // the line that says why no save is listed

struct Tile {
    int index;      // into search_results
    int col, row;   // row on screen, the tag cloud's row counted
    int x0, y0;     // reference x and top y
};

// The tiles that show a result, in list order.
int visible_tiles(Tile* out) {
    int n = 0;
    for (int row = browser.show_tags ? 1 : 0; row < BROWSER_GRID_ROWS; row++) {
        for (int col = 0; col < BROWSER_GRID_COLS; col++) {
            // With the cloud showing, screen row 0 belongs to it and the results start one row
            // lower. Row 2, column 2 then holds result (2 - 1) * 5 + 2 = 7; without the cloud the
            // same place holds result 12.
            int index = (browser.show_tags ? row - 1 : row) * BROWSER_GRID_COLS + col;
            // An empty id marks the end of the list, so the results must be stored without gaps:
            // anything behind an empty entry would be neither drawn nor clickable.
            if (index >= SEARCH_RESULTS_MAX || !search_results[index].id[0]) return n;
            out[n++] = Tile{index, col, row, browser_tile_x(col), browser_tile_y(row)};
        }
    }
    return n;
}

int listed_count() {
    int n = 0;
    while (n < SEARCH_RESULTS_MAX && search_results[n].id[0]) n++;
    return n;
}

bool signed_in() { return server_session.logged_in; }

// Signed out, nobody may delete. An administrator may delete every listed save, others only those
// whose author equals their user name exactly, case included. Drawing and clicking both ask here,
// so the icon reacts just where it is shown.
bool may_delete(const SearchResult& r) {
    return signed_in() && (server_session.is_admin || std::strcmp(r.author, server_session.user_name) == 0);
}

// Both ends of each range count as inside, so a span from 1 to 17 is 17 pixels wide.
bool inside(int mx, int my, int x0, int x1, int y0, int y1) { return mx >= x0 && mx <= x1 && my >= y0 && my <= y1; }

// A tag of the cloud: whole when it ends within 102 pixels, else cut before the character that would reach
// 98 pixels, with "...".
void cloud_text(const char* tag, char* out) {
    size_t n = std::strlen(tag);
    if (text_width(tag) <= 102) {
        std::memcpy(out, tag, n + 1);
        return;
    }
    int running = 0;
    size_t i = 0;
    for (; i < n; i++) {
        int w = glyph_width((unsigned char)tag[i]);
        // Stricter than the cut of a tile's name: here the whole glyph has to stay below 98
        // pixels. At a running width of 90 a 7-pixel glyph is kept (97) and an 8-pixel one is
        // dropped (98).
        if (running + w >= 98) break;
        running += w;
    }
    std::memcpy(out, tag, i);
    std::memcpy(out + i, "...", 4);
}

// The tile's centre line lies 41 pixels left of its reference x. In column 0 that is 95 - 41 = 54,
// the same centre draw_preview computes as 54 + 108 * col.
int author_x(const Tile& t, const SearchResult& r) { return t.x0 - 41 - text_width(r.author) / 2; }

// This band overlaps the area of over_tile. Callers therefore have to test the author first or
// exclude it, because a click here searches for the author and must not open the save.
bool over_author(const Tile& t, const SearchResult& r, int mx, int my) {
    int ax = author_x(t, r);
    return inside(mx, my, ax, ax + text_width(r.author), t.y0 + 88, t.y0 + 101);
}

bool over_tile(const Tile& t, int mx, int my) { return browser_over_tile(t.x0, t.y0, mx, my); }

// The icon's 11 by 11 pixel square also overlaps the tile, which is why handle_input looks at it
// before anything else in the grid.
bool over_delete(const Tile& t, int mx, int my) { return inside(mx, my, t.x0, t.x0 + 10, t.y0, t.y0 + 10); }

// Tag i of the cloud: its cell and where its text starts.
struct CloudCell {
    int col, row, text_x, y;
};

// Five cells to a row, each 108 pixels wide and 14 high, with the text centred. Tag 7 falls in
// column 2, row 1, so y is 46 + 14 = 60; if its text measures 51 after the subtraction, it starts
// at 216 + (108 - 51) / 2 = 244.
CloudCell cloud_cell(int i, const char* shown) {
    CloudCell c{i % 5, i / 5, 0, 46 + 14 * (i / 5)};
    int w = text_width(shown) - 1;
    if (w > 103) w = 103;
    c.text_x = 108 * c.col + (108 - w) / 2;
    return c;
}

// The cells touch without overlapping, so the pointer is over at most one tag.
bool over_cloud_cell(const CloudCell& c, int mx, int my) {
    return inside(mx, my, 108 * c.col, 108 * c.col + 107, c.y, c.y + 13);
}

int cloud_tags_shown() { return popular_tag_count < POPULAR_TAGS_SHOWN ? popular_tag_count : POPULAR_TAGS_SHOWN; }

void draw_glyph_text(FrameBuffer& buf, int x, int y, unsigned char code, int r, int g, int b) {
    draw_glyph(buf, x, y, code, r, g, b, 255);
}

// Tells whether the shown state answers the field. A running request counts too, whatever has been
// typed since it started. The colour of the lens, the text of an empty grid and the Enter key
// depend on this.
bool results_belong_to_text() {
    return browser.searched && (browser.in_flight || std::strcmp(browser.field.text, browser.last_text) == 0);
}

void draw_search_bar(FrameBuffer& buf) {
    draw_text(buf, 11, 13, "Search:", 192, 192, 192, 255);
    if (!results_belong_to_text()) draw_glyph_text(buf, 51, 11, GLYPH_LENS_FILL, 192, 160, 32);
    else draw_glyph_text(buf, 51, 11, GLYPH_LENS_FILL, 32, 64, 160);
    draw_glyph_text(buf, 51, 11, GLYPH_MAGNIFIER, 255, 255, 255);
    draw_rect_inclusive(buf, 48, 8, 362, 16, 192, 192, 192);

    // Signing out has to drop the own filter, or searches would go on asking for it. This runs
    // while drawing, before schedule_search in the same frame, which then sees the changed filter
    // and searches afresh.
    if (!signed_in()) search_settings.search_own = false;
    if (signed_in() && search_settings.search_own) {
        fill_rect(buf, 479, 7, 58, 18, 255, 255, 255, 255);
        draw_glyph_text(buf, 483, 11, GLYPH_HALFTONE, 192, 160, 64);
        draw_glyph_text(buf, 483, 11, GLYPH_RING_ARROW, 32, 32, 32);
        draw_text(buf, 498, 13, "My Own", 0, 0, 0, 255);
    } else if (signed_in()) {
        draw_rect_inclusive(buf, 480, 8, 56, 16, 192, 192, 192);
        draw_glyph_text(buf, 483, 11, GLYPH_HALFTONE, 192, 160, 32);
        draw_glyph_text(buf, 483, 11, GLYPH_RING_ARROW, 255, 255, 255);
        draw_text(buf, 498, 13, "My Own", 255, 255, 255, 255);
    } else {
        draw_rect_inclusive(buf, 480, 8, 56, 16, 96, 96, 96);
        draw_glyph_text(buf, 483, 11, GLYPH_HALFTONE, 96, 80, 16);
        draw_glyph_text(buf, 483, 11, GLYPH_RING_ARROW, 128, 128, 128);
        draw_text(buf, 498, 13, "My Own", 128, 128, 128, 255);
    }

    if (search_settings.search_by_date) {
        fill_rect(buf, 414, 7, 62, 18, 255, 255, 255, 255);
        draw_glyph_text(buf, 418, 11, GLYPH_FRAMED_PAGE, 32, 32, 32);
        draw_text(buf, 433, 13, "By date", 0, 0, 0, 255);
    } else {
        draw_rect_inclusive(buf, 415, 8, 60, 16, 192, 192, 192);
        draw_glyph_text(buf, 418, 11, GLYPH_LOWER_RIGHT_FILL, 144, 48, 32);
        draw_glyph_text(buf, 418, 11, GLYPH_UPPER_LEFT_FILL, 32, 144, 32);
        draw_glyph_text(buf, 418, 11, GLYPH_TWO_SQUARES, 255, 255, 255);
        draw_text(buf, 433, 13, "By votes", 255, 255, 255, 255);
    }

    if (search_settings.search_page > 0) {
        draw_glyph_text(buf, 4, 428, GLYPH_ARROW_LEFT, 255, 255, 255);
        draw_rect_inclusive(buf, 1, 424, 16, 16, 255, 255, 255);
    }
    // A next page exists when the parse counted more results than one page holds, for example 21
    // with a page size of 20. handle_input applies the same test before it turns the page.
    if (browser.last_count > browser.page_size) {
        draw_glyph_text(buf, 529, 428, GLYPH_ARROW_RIGHT, 255, 255, 255);
        draw_rect_inclusive(buf, 526, 424, 16, 16, 255, 255, 255);
    }
}

void draw_tag_cloud(FrameBuffer& buf, int mx, int my) {
    const char* title = "Popular tags:";
    draw_text(buf, (545 - text_width(title)) / 2, 31, title, 255, 192, 64, 255);
    int first = popular_tag_count > 0 ? popular_tags[0].count : 0;
    for (int i = 0; i < cloud_tags_shown(); i++) {
        char shown[POPULAR_TAG_SIZE + 4];
        cloud_text(popular_tags[i].text, shown);
        CloudCell c = cloud_cell(i, shown);
        // Brightness is relative to the first tag: with a first count of 100, that tag gets 128 +
        // 127 = 255 and a tag counted 50 gets 64 + 127 = 191. The product is formed in long long
        // so that a large count cannot overflow, and a first count of zero gives an even 192.
        long long l = first == 0 ? 192 : (long long)popular_tags[i].count * 128 / first + 127;
        // The clamp covers a negative count and a later tag that is counted higher than the first.
        if (l < 0) l = 0;
        if (l > 255) l = 255;
        int v = (int)l;
        // Under the pointer red and green drop to five sixths, which tints the grey blue: 255
        // becomes 212, 212, 255.
        if (over_cloud_cell(c, mx, my)) draw_text(buf, c.text_x, c.y, shown, v * 5 / 6, v * 5 / 6, v, 255);
        else draw_text(buf, c.text_x, c.y, shown, v, v, v, 255);
    }
}

void draw_vote_badge(FrameBuffer& buf, const Tile& t, int votes) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", votes);
    int n = (int)std::strlen(digits);
    unsigned char badge[24];
    int k = 0;
    badge[k++] = GLYPH_BADGE_LEFT;
    // A number of n characters gets n + 2 badge glyphs: the left end, n - 1 wide middles, one
    // narrower middle and the right end. The longest int has 11 characters, hence 13 glyphs and a
    // zero, well within the array.
    for (int i = 1; i < n; i++) badge[k++] = GLYPH_BADGE_MIDDLE_5;
    badge[k++] = GLYPH_BADGE_MIDDLE_4;
    badge[k++] = GLYPH_BADGE_RIGHT;
    badge[k] = 0;
    // The badge is anchored at its right end, so more digits make it grow to the left, over the
    // preview.
    int bx = t.x0 + 3 - text_width((const char*)badge);
    int by = t.y0 + 59;
    draw_text(buf, bx, by, (const char*)badge, 16, 72, 16, 255);
    // The outline glyphs sit at a fixed distance from the fill glyphs in the font, so the same
    // string is shifted and drawn again at the same place. It must come after the fill, which
    // would otherwise cover it.
    for (int i = 0; i < k; i++) badge[i] = (unsigned char)(badge[i] - GLYPH_BADGE_OUTLINE_OFFSET);
    draw_text(buf, bx, by, (const char*)badge, 192, 192, 192, 255);
    for (int i = 0; i < n; i++) digits[i] = (char)((unsigned char)digits[i] + GLYPH_SMALL_DIGIT_OFFSET);
    draw_text(buf, bx + 3, by, digits, 255, 255, 255, 255);
}

void draw_tile(FrameBuffer& buf, const Tile& t, int mx, int my) {
    const SearchResult& r = search_results[t.index];
    char name[SAVE_NAME_SIZE + 4];
    browser_tile_name(r.name, name);
    draw_text(buf, t.x0 - 41 - text_width(name) / 2, t.y0 + 77, name, 192, 192, 192, 255);
    bool on_author = over_author(t, r, mx, my);
    if (on_author) draw_text(buf, author_x(t, r), t.y0 + 90, r.author, 128, 128, 160, 255);
    else draw_text(buf, author_x(t, r), t.y0 + 90, r.author, 128, 128, 128, 255);
    if (r.thumb) thumb_draw(r.thumb, r.thumb_length, true, buf, t.x0 - 86, t.y0 + 6, 6);
    // The frame lights up only where a click would open the save; over the author's name the name
    // lights up instead.
    if (over_tile(t, mx, my) && !on_author) draw_rect_inclusive(buf, t.x0 - 88, t.y0 + 4, 93, 67, 160, 160, 192);
    else draw_rect_inclusive(buf, t.x0 - 88, t.y0 + 4, 93, 67, 128, 128, 128);
    if (may_delete(r)) {
        if (over_delete(t, mx, my)) draw_glyph_text(buf, t.x0, t.y0, GLYPH_DISC, 255, 48, 32);
        else draw_glyph_text(buf, t.x0, t.y0, GLYPH_DISC, 160, 48, 32);
        draw_glyph_text(buf, t.x0, t.y0, GLYPH_CIRCLE_BAR, 255, 255, 255);
    }
    if (browser.show_votes) draw_vote_badge(buf, t, r.votes);
}

void draw_preview(FrameBuffer& buf, const Tile& t) {
    const SearchResult& r = search_results[t.index];
    int w = text_width(r.name);
    int centre = 54 + 108 * t.col;
    int box_w, x, clear_w, name_x, span;
    // Names up to 181 pixels share a box of fixed width, and wider names stretch it to their own
    // width. A 200-pixel name gives a box_w of 203 and a span of 200.
    if (w <= 181) {
        box_w = 185;
        x = centre - 90;
        clear_w = 184;
        span = 182;
    } else {
        box_w = w + 3;
        x = centre - (w - 1) / 2;
        clear_w = w + 2;
        span = w;
    }
    // Keeps the box on the screen at both sides. For a short name in column 0, x would be 54 - 90
    // = -36 and becomes 2; in column 4 it would be 486 - 90 = 396 and becomes 542 - 182 = 360.
    if (x < 2) x = 2;
    if (x + span - 1 > 541) x = 542 - span;
    name_x = w <= 181 ? x + (182 - w) / 2 : x;
    int h = t.row * 99 - 8;
    // The box sits near its tile but stays below the search bar and above the lower limit. Rows 0
    // to 3 give h = -8, 91, 190 and 289, and so n = 29, 88, 187 and 280.
    int n = h <= 31 ? 29 : h > 283 ? 280 : h - 3;
    // The box lies over tiles already drawn, so its ground has to be cleared first or they would
    // show through.
    clear_rect(buf, x - 2, n, clear_w + 1, 158);
    draw_rect_inclusive(buf, x - 2, n, box_w, 158, 160, 160, 192);
    if (r.thumb) thumb_draw(r.thumb, r.thumb_length, true, buf, x - 2 + (box_w - 181) / 2, n + 3, 3);
    draw_text(buf, name_x, n + 135, r.name, 192, 192, 192, 255);
    draw_text(buf, x + (span - text_width(r.author)) / 2, n + 147, r.author, 128, 128, 128, 255);
}

// Why the grid is empty, once the search for what the field shows has finished: its failure, an empty server
// or nothing matching the words.
void draw_empty_grid_text(FrameBuffer& buf) {
    // Says nothing while a request runs, since search_done is false then, nor once the text has
    // been edited, because the reason would belong to another search.
    if (!browser.search_done || !results_belong_to_text()) return;
    char text[PROBLEM_TEXT_SIZE + SEARCH_TEXT_SIZE];
    if (browser.search_failed) std::snprintf(text, sizeof text, "%s", browser.search_problem.text);
    else if (!browser.last_text[0]) std::snprintf(text, sizeof text, "No simulations yet.");
    else std::snprintf(text, sizeof text, "Nothing matches \"%s\".", browser.last_text);
    // Each line centred on its own.
    int y = EMPTY_GRID_TEXT_Y;
    for (char* line = text; line; y += FONT_LINE_PITCH) {
        char* end = std::strchr(line, '\n');
        // The text is split in place: each line break becomes a zero, so that width and drawing
        // see one line at a time. This is why even a fixed message is first copied into the local
        // array.
        if (end) *end = 0;
        int x = (FB_W - text_width(line)) / 2;
        draw_text(buf, x < 4 ? 4 : x, y, line, 192, 192, 192, 255);
        line = end ? end + 1 : nullptr;
    }
}

void draw_browser(FrameBuffer& buf, const MouseState& m) {
    std::memset(buf.pixels, 0, sizeof buf.pixels);
    draw_search_bar(buf);
    text_field_draw(buf, browser.field);
    if (browser.show_tags) draw_tag_cloud(buf, m.x, m.y);
    Tile tiles[SEARCH_RESULTS_MAX];
    int n = visible_tiles(tiles);
    const Tile* rested = nullptr;
    for (int i = 0; i < n; i++) {
        draw_tile(buf, tiles[i], m.x, m.y);
        if (over_tile(tiles[i], m.x, m.y) && !over_author(tiles[i], search_results[tiles[i].index], m.x, m.y))
            rested = &tiles[i];
    }
    // Drawn after the whole grid, because the enlarged preview reaches over neighbouring tiles
    // that would otherwise paint on top of it.
    if (rested && browser.rest_frames >= PREVIEW_REST_FRAMES) draw_preview(buf, *rested);
    if (n == 0) draw_empty_grid_text(buf);
}

// Skips the rest of the debounce but starts nothing by itself. schedule_search still needs a
// changed query or a forgotten search, and it waits for a request in flight to finish.
void search_now() { browser.frame_counter = SEARCH_DEBOUNCE_FRAMES; }

void set_field_text(const char* text) {
    std::memset(browser.field.text, 0, sizeof browser.field.text);
    // The buffer was cleared just before, so copying at most SEARCH_TEXT_SIZE - 1 bytes leaves a
    // terminating zero; a longer text is cut. The source must not point into the field itself,
    // which is already empty here.
    std::memcpy(browser.field.text, text, strnlen(text, SEARCH_TEXT_SIZE - 1));
    browser.field.cursor = (int)std::strlen(browser.field.text);
}

enum InputResult { KEEP_OPEN, CLOSE_BROWSER };

InputResult open_and_close(FrameBuffer& buf, int index) {
    open_online_save(buf, index);
    return CLOSE_BROWSER;
}

// The queued keys in order: into the search field; Escape closes, Enter opens the one result of the text
// searched or searches the text now.
InputResult handle_keys(FrameBuffer& buf) {
    while (next_key()) {
        // The field takes the key before Enter is looked at, so the comparisons below see the text
        // with all earlier keys of the queue applied.
        text_field_key(browser.field);
        if (input.key_sym == KEY_ESCAPE) return CLOSE_BROWSER;
        if (!key_is_enter(input.key_sym)) continue;
        if (results_belong_to_text() && listed_count() == 1) return open_and_close(buf, 0);
        // Enter on a text that has already been searched does nothing; it does not repeat the
        // search.
        if (!browser.searched || std::strcmp(browser.field.text, browser.last_text) != 0) search_now();
    }
    return KEEP_OPEN;
}

// Handles the keys first and then at most one mouse action a frame, as the branches exclude each
// other. It only changes the settings and the field; the request itself is started later in the
// frame by schedule_search.
InputResult handle_input(FrameBuffer& buf, const MouseState& m, bool quit) {
    if (quit || handle_keys(buf) == CLOSE_BROWSER) return CLOSE_BROWSER;
    bool click = fresh_press(m.buttons, browser.prev_buttons);
    SearchSettings& s = search_settings;
    bool more = browser.last_count > browser.page_size;
    if ((click && inside(m.x, m.y, 1, 17, 424, 439)) || input.wheel > 0) {
        if (s.search_page > 0) s.search_page--;
        search_now();
    } else if ((click && inside(m.x, m.y, 526, 543, 424, 439)) || input.wheel < 0) {
        // On the last page the number stays as it is, so schedule_search finds the query unchanged
        // and sends nothing.
        if (more) s.search_page++;
        search_now();
    } else if (click && inside(m.x, m.y, 415, 479, 8, 24)) {
        s.search_by_date = !s.search_by_date;
        search_now();
    } else if (click && inside(m.x, m.y, 480, 536, 8, 24)) {
        if (signed_in()) {
            s.search_own = !s.search_own;
            search_now();
        }
    } else if (click) {
        Tile tiles[SEARCH_RESULTS_MAX];
        int n = visible_tiles(tiles);
        for (int i = 0; i < n; i++) {
            const SearchResult& r = search_results[tiles[i].index];
            if (may_delete(r) && over_delete(tiles[i], m.x, m.y)) {
                char id[SAVE_ID_SIZE];
                // The delete handler gets its own copy of the id and so does not depend on the
                // entry in search_results.
                std::memcpy(id, r.id, sizeof id);
                if (confirm_box(buf, "Do you want to delete?", r.name, "Delete")) {
                    if (browser_delete_save) browser_delete_save(buf, id);
                    // Text, filters and page are the same as before, so without forgetting the
                    // search the list would count as up to date and keep showing the deleted save.
                    browser.searched = false;
                    search_now();
                }
                // Returns after a refusal as well, or the same click would go on to the tile
                // beneath the icon and open it.
                return KEEP_OPEN;
            }
        }
        if (browser.show_tags) {
            for (int i = 0; i < cloud_tags_shown(); i++) {
                char shown[POPULAR_TAG_SIZE + 4];
                cloud_text(popular_tags[i].text, shown);
                if (over_cloud_cell(cloud_cell(i, shown), m.x, m.y)) {
                    set_field_text(popular_tags[i].text);
                    search_now();
                    return KEEP_OPEN;
                }
            }
        }
        // Authors of all tiles are tried before any tile is opened, because each author line
        // overlaps its tile.
        for (int i = 0; i < n; i++) {
            const SearchResult& r = search_results[tiles[i].index];
            if (over_author(tiles[i], r, m.x, m.y)) {
                char text[SEARCH_TEXT_SIZE + 8];
                std::snprintf(text, sizeof text, "user:%s", r.author);
                set_field_text(text);
                search_now();
                return KEEP_OPEN;
            }
        }
        for (int i = 0; i < n; i++)
            if (over_tile(tiles[i], m.x, m.y)) return open_and_close(buf, tiles[i].index);
    }
    return KEEP_OPEN;
}

// A search that got no list: the grid empties and says why.
void search_failed(int status) {
    parse_search_response(nullptr, 0, false);
    browser.last_count = 0;
    // Without the cloud the layout starts at the top row again, and its tags can no longer be
    // clicked.
    browser.show_tags = false;
    browser.search_done = true;
    browser.search_failed = true;
    problem_from_status(&browser.search_problem, status);
}

void start_search() {
    const SearchSettings& s = search_settings;
    char url[SEARCH_URL_SIZE];
    int page_size = PAGE_SIZE;
    // The query is recorded before anything can fail. A failed start therefore counts as searched
    // too and is not tried again each frame, but only when the query changes or the search is
    // forgotten.
    browser.searched = true;
    std::memcpy(browser.last_text, s.search_text, sizeof browser.last_text);
    browser.last_own = s.search_own;
    browser.last_by_date = s.search_by_date;
    browser.last_page = s.search_page;
    browser.frame_counter = 0;
    browser.last_search_time = browser_clock();
    browser.search_done = false;
    browser.search_failed = false;
    HttpRequest* r = nullptr;
    // The previous request is handed back so that its connection can serve again; it is null for
    // the first search and after the idle close.
    if (search_url(url, (int)sizeof url, s, server_session.user_name, server_session.is_admin, &page_size))
        r = http_start(browser.search_request, url, nullptr, 0, true);
    if (!r) {
        search_failed(HTTP_INTERNAL_CLIENT_ERROR);
        return;
    }
    http_set_limits(r, request_limits(RequestId::SEARCH));
    browser.search_request = r;
    browser.in_flight = true;
    // What was asked is remembered apart from what is shown: the old results keep their page size
    // and badges until the answer arrives, and the answer is parsed in the form it was asked for.
    browser.votes_asked = s.search_own || server_session.is_admin;
    browser.asked_page_size = page_size;
}

// One frame's share of the search: notice a changed query, start it, step the request, take its
// answer, drop an idle connection. One request runs at a time, so edits made meanwhile are noticed
// once it has finished.
void schedule_search() {
    SearchSettings& s = search_settings;
    if (!browser.in_flight) {
        if (browser.searched) {
            if (std::strcmp(s.search_text, browser.last_text) != 0 || s.search_own != browser.last_own ||
                s.search_by_date != browser.last_by_date) {
                // A page number means nothing for a different query, so a new text, filter or
                // order starts at the first page. Turning the page alone takes the other branch
                // and keeps the number.
                s.search_page = 0;
                browser.searched = false;
            } else if (s.search_page != browser.last_page) {
                browser.searched = false;
            }
        }
        // The wait counts from the last search start, not from the last key. The first edit after
        // a pause of 100 frames is searched at once, while further typing is gathered until 100
        // more frames have passed.
        if (!browser.searched && browser.frame_counter >= SEARCH_DEBOUNCE_FRAMES) start_search();
    }
    if (browser.in_flight && http_step(browser.search_request)) {
        int status = 0, length = 0;
        char* body = http_collect(browser.search_request, &status, &length);
        browser.in_flight = false;
        browser.last_search_time = browser_clock();
        if (status == 200) {
            browser.last_count = parse_search_response(body, length, browser.votes_asked);
            browser.page_size = browser.asked_page_size;
            // The cloud is shown only with the front page, which is recognised by the page size
            // search_url chose for it.
            browser.show_tags = browser.asked_page_size == FRONT_PAGE_SIZE;
            browser.show_votes = browser.votes_asked;
            browser.search_done = true;
        } else {
            search_failed(status);
        }
        // The collected body belongs to this function and is released whether the search succeeded
        // or not; free accepts null.
        std::free(body);
    }
    // The clock counts whole seconds and the limit must be exceeded: after an answer at second 100
    // the connection is kept at 110 and closed at 111.
    if (!browser.in_flight && browser.search_request &&
        browser_clock() - browser.last_search_time > SEARCH_IDLE_SECONDS) {
        http_close(browser.search_request);
        browser.search_request = nullptr;
    }
    if (browser.frame_counter < SEARCH_DEBOUNCE_FRAMES) browser.frame_counter++;
}

void close_browser() {
    if (browser.search_request) http_close(browser.search_request);
    browser.search_request = nullptr;
    browser.in_flight = false;
    thumb_loader_close(browser.loader);
    parse_search_response(nullptr, 0, false);
    // The loop leaves before its own copy when the browser closes, so the last edits are saved
    // here for the next opening. The size copied is that of the setting, so the field's buffer
    // must be at least as large.
    std::memcpy(search_settings.search_text, browser.field.text, sizeof search_settings.search_text);
    search_settings.search_text[SEARCH_TEXT_SIZE - 1] = 0;
}

}  // namespace

void server_browser(FrameBuffer& buf) {
    // prev_buttons starts at zero, so a button still held from the click that opened the browser
    // would count as a fresh press on whatever lies under the pointer.
    wait_for_release();
    parse_search_response(nullptr, 0, false);
    browser = BrowserState{};
    text_field_init(browser.field, 65, 13, 344, "[search terms]", search_settings.search_text, true);
    // Starting with the debounce already over lets the first search go out in the first frame.
    browser.frame_counter = SEARCH_DEBOUNCE_FRAMES;
    browser.page_size = PAGE_SIZE;
    MouseState start = read_mouse();
    browser.prev_x = start.x;
    browser.prev_y = start.y;
    for (;;) {
        bool quit = poll_events();
        MouseState m = read_mouse();
        // Resting means no movement, no button and no wheel since the previous frame; anything
        // else restarts the count that draw_browser needs for the enlarged preview.
        bool rested = m.x == browser.prev_x && m.y == browser.prev_y && m.buttons == 0 && input.wheel == 0;
        if (!rested) browser.rest_frames = 0;
        else if (browser.rest_frames < PREVIEW_REST_MAX) browser.rest_frames++;
        draw_browser(buf, m);
        present_modal(buf);
        text_field_pointer(m.x, m.y, m.buttons, browser.field);
        // Input is handled right after drawing and before schedule_search, so a click meets the
        // same results the user saw. A new answer can replace them only afterwards.
        if (handle_input(buf, m, quit) == CLOSE_BROWSER) break;
        std::memcpy(search_settings.search_text, browser.field.text, sizeof search_settings.search_text);
        schedule_search();
        thumb_loader_tick(browser.loader, search_results);
        browser.prev_x = m.x;
        browser.prev_y = m.y;
        browser.prev_buttons = m.buttons;
    }
    close_browser();
    // Must follow close_browser, which still needs the request, the loader and the field's text
    // from this state.
    browser = BrowserState{};
    wait_for_release();
}

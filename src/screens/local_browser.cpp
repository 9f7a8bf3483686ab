// The local browser's loop: the listing read at opening (and again after a removal), the filter of the
// search field, paging, drawing of the tiles, and the clicks and keys.
#include "screens/local_browser.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "io/local_library.h"
#include "platform/platform.h"
#include "screens/browser.h"
#include "screens/local_open.h"
#include "ui/message_box.h"
#include "ui/modal.h"
#include "ui/text_field.h"

namespace {

constexpr int LOCAL_PAGE_SIZE = BROWSER_GRID_COLS * BROWSER_GRID_ROWS;
constexpr int EMPTY_TEXT_Y = 210;     // the line that says why no simulation is shown
constexpr int SKIPPED_TEXT_Y = 428;   // the line that tells of files left out
constexpr uint32_t OUTLINE = 0x808080, OUTLINE_HOVER = 0xA0A0C0;

// The parts depend on one another: shown holds positions in listing.saves, so a new listing makes
// it invalid until match has run, and page is kept within the pages that shown fills. relist does
// both steps together.
struct LocalBrowser {
    LocalListing listing;
    std::vector<int> shown;   // indices into listing.saves that match the field, newest first
    int page = 0;
    char matched_text[TEXT_FIELD_SIZE] = "";
    TextField field;
    unsigned prev_buttons = 0;
};

struct Tile {
    int save;       // index into listing.saves
    int x0, y0;     // reference x (right end) and top y in the browsers' grid
};

bool inside(int mx, int my, int x0, int x1, int y0, int y1) { return mx >= x0 && mx <= x1 && my >= y0 && my <= y1; }

// Compares byte by byte at each possible start: "Bomb" is found in "atombomb" at i = 4. An empty
// part matches everything, so an empty field shows the whole listing. The casts are needed because
// tolower is undefined for negative char values.
bool contains_ignoring_case(const std::string& text, const char* part) {
    size_t n = std::strlen(part);
    if (n == 0) return true;
    for (size_t i = 0; i + n <= text.size(); i++) {
        size_t k = 0;
        while (k < n && std::tolower((unsigned char)text[i + k]) == std::tolower((unsigned char)part[k])) k++;
        if (k == n) return true;
    }
    return false;
}

// The saves whose names hold the field's text; a changed text goes back to the first page.
void match(LocalBrowser& b, bool keep_page = false) {
    if (!keep_page && std::strcmp(b.matched_text, b.field.text) != 0) b.page = 0;
    std::memcpy(b.matched_text, b.field.text, sizeof b.matched_text);
    b.shown.clear();
    for (int i = 0; i < (int)b.listing.saves.size(); i++)
        if (contains_ignoring_case(b.listing.saves[i].name, b.field.text)) b.shown.push_back(i);
    // Rounds up, so 41 matches make (41 + 19) / 20 = 3 pages. If the page now lies past the end,
    // as index 2 does when a deletion leaves 40 matches, it moves back to the last page, or to 0
    // when nothing matches.
    int pages = ((int)b.shown.size() + LOCAL_PAGE_SIZE - 1) / LOCAL_PAGE_SIZE;
    if (b.page >= pages) b.page = pages > 0 ? pages - 1 : 0;
}

void relist(LocalBrowser& b) {
    b.listing = local_library_list();
    for (const std::string& line : b.listing.skipped) std::fprintf(stderr, "zubrik: saves/%s (left out)\n", line.c_str());
    // Keeps the page, so that after a deletion the user stays where they were; match still pulls
    // it back if that page has gone.
    match(b, true);
}

int visible_tiles(const LocalBrowser& b, Tile* out) {
    int n = 0;
    // Page 1 starts at match 20. The eighth tile of a page, n = 7, lands in column 2, row 1, and
    // the last page may hold fewer than 20.
    for (int k = b.page * LOCAL_PAGE_SIZE; k < (int)b.shown.size() && n < LOCAL_PAGE_SIZE; k++, n++) {
        int col = n % BROWSER_GRID_COLS, row = n / BROWSER_GRID_COLS;
        out[n] = Tile{b.shown[k], browser_tile_x(col), browser_tile_y(row)};
    }
    return n;
}

bool over_tile(const Tile& t, int mx, int my) { return browser_over_tile(t.x0, t.y0, mx, my); }

// With 40 matches page 0 has a next page (20 < 40) and page 1 has none (40 < 40 fails), so a full
// last page leads to no empty one.
bool has_next_page(const LocalBrowser& b) { return (b.page + 1) * LOCAL_PAGE_SIZE < (int)b.shown.size(); }

// Previews larger than 90 by 64 are cropped, not scaled, and the source row still advances by the
// full preview_w. Pixels are written without clipping, so x and y must leave that area inside the
// frame buffer; the grid's positions do.
void draw_preview(FrameBuffer& buf, const LocalSave& s, int x, int y) {
    for (int py = 0; py < s.preview_h && py < 64; py++)
        for (int px = 0; px < s.preview_w && px < 90; px++)
            buf.pixels[(y + py) * FB_W + x + px] = s.preview[(size_t)py * s.preview_w + px];
}

// "YYYY-MM-DD HH:MM" of the file's last change, local time.
void date_text(const LocalSave& s, char* out, size_t size) {
    time_t t = (time_t)(s.modified_ns / 1000000000);
    struct tm when;
    // A time that cannot be converted or formatted is shown as "?", so out always holds a
    // terminated string.
    if (!localtime_r(&t, &when) || !std::strftime(out, size, "%Y-%m-%d %H:%M", &when)) std::snprintf(out, size, "?");
}

void draw_tile(FrameBuffer& buf, const LocalBrowser& b, const Tile& t, int mx, int my) {
    const LocalSave& s = b.listing.saves[t.save];
    draw_preview(buf, s, t.x0 - 86, t.y0 + 6);
    uint32_t outline = over_tile(t, mx, my) ? OUTLINE_HOVER : OUTLINE;
    draw_rect_inclusive(buf, t.x0 - 88, t.y0 + 4, 93, 67, (outline >> 16) & 255, (outline >> 8) & 255, outline & 255);
    // browser_tile_name may write four bytes more than the name has, which the 8 spare bytes cover
    // as long as names stay within LOCAL_NAME_MAX.
    char name[LOCAL_NAME_MAX + 8];
    browser_tile_name(s.name.c_str(), name);
    draw_text(buf, t.x0 - 41 - text_width(name) / 2, t.y0 + 77, name, 192, 192, 192, 255);
    char date[32];
    date_text(s, date, sizeof date);
    draw_text(buf, t.x0 - 41 - text_width(date) / 2, t.y0 + 90, date, 128, 128, 128, 255);
}

void draw_centred(FrameBuffer& buf, int y, const char* text, int r, int g, int bl) {
    int x = (FB_W - text_width(text)) / 2;
    draw_text(buf, x < 4 ? 4 : x, y, text, r, g, bl, 255);
}

void draw_browser(FrameBuffer& buf, const LocalBrowser& b, const MouseState& m) {
    std::memset(buf.pixels, 0, sizeof buf.pixels);
    draw_text(buf, 11, 13, "Search:", 192, 192, 192, 255);
    draw_rect_inclusive(buf, 48, 8, 362, 16, 192, 192, 192);
    text_field_draw(buf, b.field);
    draw_text(buf, 420, 13, "On this computer", 160, 160, 255, 255);
    Tile tiles[LOCAL_PAGE_SIZE];
    int n = visible_tiles(b, tiles);
    for (int i = 0; i < n; i++) draw_tile(buf, b, tiles[i], m.x, m.y);
    // match keeps the page in range, so no tiles means no matches at all. The field's text then
    // tells a filter without hits from an empty library.
    if (n == 0) {
        char text[TEXT_FIELD_SIZE + 32];
        if (b.field.text[0]) std::snprintf(text, sizeof text, "Nothing matches \"%s\".", b.field.text);
        else std::snprintf(text, sizeof text, "No simulations on this computer yet. Ctrl+S keeps one here.");
        draw_centred(buf, EMPTY_TEXT_Y, text, 192, 192, 192);
    }
    if (b.page > 0) {
        draw_glyph(buf, 4, 428, 0x96, 255, 255, 255, 255);
        draw_rect_inclusive(buf, 1, 424, 16, 16, 255, 255, 255);
    }
    if (has_next_page(b)) {
        draw_glyph(buf, 529, 428, 0x95, 255, 255, 255, 255);
        draw_rect_inclusive(buf, 526, 424, 16, 16, 255, 255, 255);
    }
    if (!b.listing.skipped.empty()) {
        char text[96];
        size_t k = b.listing.skipped.size();
        // For one file this reads "1 file in saves/ could not be read and is left out.", for three
        // "3 files in saves/ could not be read and are left out."
        std::snprintf(text, sizeof text, "%zu file%s in saves/ could not be read and %s left out.", k,
                      k == 1 ? "" : "s", k == 1 ? "is" : "are");
        draw_centred(buf, SKIPPED_TEXT_Y, text, 255, 160, 64);
    }
}

// The tile under the pointer, or null.
const Tile* tile_at(const Tile* tiles, int n, int mx, int my) {
    for (int i = 0; i < n; i++)
        if (over_tile(tiles[i], mx, my)) return &tiles[i];
    return nullptr;
}

// Opens save i of the listing; the browser closes whatever the outcome.
bool open_save(FrameBuffer& buf, const LocalBrowser& b, int i) {
    const LocalSave& s = b.listing.saves[i];
    int length = 0;
    uint8_t* data = local_save_read(s, &length);
    if (!data) {
        std::string text = "Cannot read " + s.path + " any more. It may have been moved.";
        error_box(buf, 0, text.c_str());
        return false;
    }
    bool ok = open_local_save(buf, data, length, s.name);
    // The buffer from local_save_read belongs to this function and is released after the opening,
    // whether or not that succeeded.
    std::free(data);
    return ok;
}

void ask_to_delete(FrameBuffer& buf, LocalBrowser& b, int i) {
    // This refers into the listing, which relist replaces, so it must not be used after that call.
    const LocalSave& s = b.listing.saves[i];
    if (!confirm_box(buf, "Do you want to delete?", s.name.c_str(), "Delete")) return;
    std::string error;
    if (!local_save_delete(s, &error)) error_box(buf, 0, error.c_str());
    // Lists again even when the deletion failed, so that the grid shows what is really in the
    // folder.
    relist(b);
}

bool pointer_on_tile(const LocalBrowser& b, const MouseState& m) {
    Tile tiles[LOCAL_PAGE_SIZE];
    int n = visible_tiles(b, tiles);
    return tile_at(tiles, n, m.x, m.y) != nullptr;
}

enum class Turn { stay, opened, closed };

// The queued keys in order: Escape closes; over a tile the Delete key removes that simulation, elsewhere it
// edits the search text like every other key; Enter opens the one simulation the names show.
Turn handle_keys(FrameBuffer& buf, LocalBrowser& b, const MouseState& m) {
    while (next_key()) {
        if (input.key_sym == KEY_ESCAPE) return Turn::closed;
        // Looked up anew for each key, since an earlier key in the queue may have changed the
        // filter or removed a save. The same tiles are computed again just below, so tile_at finds
        // one there and cannot return null.
        if (input.key_sym == KEY_DELETE && pointer_on_tile(b, m)) {
            Tile tiles[LOCAL_PAGE_SIZE];
            int n = visible_tiles(b, tiles);
            ask_to_delete(buf, b, tile_at(tiles, n, m.x, m.y)->save);
            continue;
        }
        text_field_key(b.field);
        // Filters after every key, so an Enter queued behind typed letters already sees their
        // matches. The page returns to the first only if the text really changed.
        match(b);
        if (key_is_enter(input.key_sym) && b.shown.size() == 1)
            return open_save(buf, b, b.shown[0]) ? Turn::opened : Turn::closed;
    }
    return Turn::stay;
}

// Keys go first, and if one of them opens or closes something, the mouse is ignored for that
// frame.
Turn handle_input(FrameBuffer& buf, LocalBrowser& b, const MouseState& m, bool quit) {
    if (quit) return Turn::closed;
    Turn keys = handle_keys(buf, b, m);
    if (keys != Turn::stay) return keys;
    bool click = fresh_press(m.buttons, b.prev_buttons);
    Tile tiles[LOCAL_PAGE_SIZE];
    // Computed after the keys, because they may have changed what is shown since the frame was
    // drawn.
    int n = visible_tiles(b, tiles);
    const Tile* under = tile_at(tiles, n, m.x, m.y);
    if ((click && inside(m.x, m.y, 1, 17, 424, 439)) || input.wheel > 0) {
        if (b.page > 0) b.page--;
    } else if ((click && inside(m.x, m.y, 526, 543, 424, 439)) || input.wheel < 0) {
        if (has_next_page(b)) b.page++;
    } else if (click && under) {
        return open_save(buf, b, under->save) ? Turn::opened : Turn::closed;
    }
    return Turn::stay;
}

}  // namespace

bool local_browser(FrameBuffer& buf) {
    wait_for_release();
    static LocalBrowser b;   // big enough not to live on the stack; fresh for every opening
    b = LocalBrowser{};
    text_field_init(b.field, 65, 13, 344, "[search names]", "", true);
    // Comes after the field is set up, because relist filters by the field's text.
    relist(b);
    Turn turn = Turn::stay;
    while (turn == Turn::stay) {
        bool quit = poll_events();
        MouseState m = read_mouse();
        draw_browser(buf, b, m);
        present_modal(buf);
        text_field_pointer(m.x, m.y, m.buttons, b.field);
        // Brings the matches in line with the field in every frame, before the keys and clicks are
        // judged against them.
        match(b);
        turn = handle_input(buf, b, m, quit);
        // Stored after the input is handled, so a button held over several frames counts as one
        // click.
        b.prev_buttons = m.buttons;
    }
    // The object is static and would otherwise keep the whole listing with its previews in memory
    // until the next opening. The result is held apart in turn and survives the reset.
    b = LocalBrowser{};
    wait_for_release();
    return turn == Turn::opened;
}

// The server browser: a modal full-screen view that searches the Simulation Server, pages through the results
// as a grid of thumbnails with the popular tags above, deletes own saves and opens a save into the simulation.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"
#include "net/http/http.h"
#include "net/search.h"
#include "net/server_reply.h"
#include "net/thumb_cache.h"
#include "ui/text_field.h"

constexpr int SEARCH_DEBOUNCE_FRAMES = 100;
constexpr int SEARCH_IDLE_SECONDS = 10;
constexpr int PREVIEW_REST_FRAMES = 20;
constexpr int PREVIEW_REST_MAX = 100;

// The state of one opening of the browser (search_settings and the CurrentSave outlive it).
struct BrowserState {
    bool searched;                     // a search has been started and not forgotten since
    char last_text[SEARCH_TEXT_SIZE];  // text, own filter, date order and page of that search
    bool last_own, last_by_date;
    int last_page;
    HttpRequest* search_request;       // kept connection, null when closed
    bool in_flight;
    bool search_done;                  // the last search has finished, answered or failed
    bool search_failed;                // ... and failed, for the reason in search_problem
    ServerProblem search_problem;
    bool votes_asked;                  // the search in flight asked for vote counts
    int asked_page_size;               // page size of the search in flight
    int64_t last_search_time;          // seconds of the last search start or completion
    int frame_counter;                 // frames since the last search start, saturating at 100
    int last_count;                    // what the last parse returned
    int page_size;                     // of the shown results: 15 on the front page, else 20
    bool show_tags;
    bool show_votes;
    int prev_x, prev_y;                // mouse of the previous frame
    unsigned prev_buttons;
    int rest_frames;                   // frames the mouse has rested, saturating at 100
    TextField field;
    ThumbLoader loader;
};

extern BrowserState browser;

// Runs the browser until Escape, a window-close request or the opening of a save closes it.
void server_browser(FrameBuffer& buf);

// Deletes a server save after the user confirmed it (the application points it at the delete request).
// Null: the delete icon asks and then does nothing.
extern void (*browser_delete_save)(FrameBuffer& buf, const char* id);

// Seconds clock of the idle close; tests install their own. nullptr restores time().
void browser_set_clock(int64_t (*clock)());

// A name as a tile shows it: cut with "..." once wider than 99 pixels. out holds the name and 4 bytes more.
void browser_tile_name(const char* name, char* out);

// The grid both browsers lay their tiles in; a tile is placed by its reference x (the preview's right end)
// and its top y.
constexpr int BROWSER_GRID_COLS = 5;
constexpr int BROWSER_GRID_ROWS = 4;
inline int browser_tile_x(int col) { return 95 + 108 * col; }
inline int browser_tile_y(int row) { return 33 + 99 * row; }
// The mouse is over the tile at (x0, y0): its preview or the lines under it.
inline bool browser_over_tile(int x0, int y0, int mx, int my) {
    return mx >= x0 - 88 && mx <= x0 + 7 && my >= y0 + 4 && my <= y0 + 100;
}

// Searching the Simulation Server: the settings kept for the whole run, the result list and popular tags of the
// last answer, the parser of search answers and the search URLs.
#pragma once
#include <cstdint>
#include "net/current_save.h"
#include "net/session.h"

constexpr int PAGE_SIZE = 20;
constexpr int FRONT_PAGE_SIZE = 15;
constexpr int SEARCH_RESULTS_MAX = 20;
constexpr int POPULAR_TAGS_MAX = 256;
constexpr int POPULAR_TAGS_SHOWN = 30;
constexpr int SEARCH_TEXT_SIZE = 256;    // the search field: at most 255 characters
constexpr int POPULAR_TAG_SIZE = 256;    // a tag becomes the search text when clicked, so the same room
constexpr int SEARCH_URL_SIZE = 2048;    // base URL (511) + path + three escaped bytes per query byte

struct SearchSettings {
    char search_text[SEARCH_TEXT_SIZE];
    bool search_own;       // only the signed-in user's saves; forced off while nobody is signed in
    bool search_by_date;   // order by date instead of by votes
    int search_page;       // from 0
};

// One listed save. An entry with an empty id ends the list.
struct SearchResult {
    char id[SAVE_ID_SIZE];
    char name[SAVE_NAME_SIZE];
    char author[SESSION_TEXT_SIZE];
    int votes;               // only filled when votes were asked for
    uint8_t* thumb;          // compressed thumbnail bytes (malloc, owned), null until known
    int thumb_length;
};

struct PopularTag {
    char text[POPULAR_TAG_SIZE];
    int count;
};

extern SearchSettings search_settings;
extern SearchResult search_results[SEARCH_RESULTS_MAX];
extern PopularTag popular_tags[POPULAR_TAGS_MAX];
extern int popular_tag_count;

// Empties the settings, the result list (freeing thumbnails) and the tags.
void search_reset();

// Clears the result list and the tags, then parses a search answer of `length` bytes (body may be null):
// "TAG text count" lines and save lines "id [votes] author name". Returns the number of saves listed, or 21
// when a further non-empty line stood behind the twentieth save. Known thumbnails are copied in from the cache.
int parse_search_response(const char* body, int length, bool with_votes);

// The search URL for these settings: the front-page form (page size 15, with the popular tags) or the general
// one (page size 20). Writes the page size; false when the URL does not fit.
bool search_url(char* out, int size, const SearchSettings& settings, const char* user_name, bool is_admin,
                int* page_size);

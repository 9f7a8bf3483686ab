// Fuzz target for the search answer parser: the first byte chooses whether votes were asked for, the rest is
// the answer. Checks that what it lists stays within its fields and that the count agrees with the list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include "net/search.h"
#include "net/thumb_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        const uint8_t bytes[] = {0, 0, 0, 0};
        for (const char* id : {"1", "12", "123"}) thumb_cache_put(id, bytes, 4);
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    bool votes = data[0] & 1;
    int count = parse_search_response((const char*)data + 1, (int)(size - 1), votes);
    int listed = 0;
    while (listed < SEARCH_RESULTS_MAX && search_results[listed].id[0]) listed++;
    if (count < 0 || count > SEARCH_RESULTS_MAX + 1) abort();
    if (listed != (count > SEARCH_RESULTS_MAX ? SEARCH_RESULTS_MAX : count)) abort();
    for (int i = listed; i < SEARCH_RESULTS_MAX; i++)
        if (search_results[i].id[0] || search_results[i].thumb) abort();
    for (int i = 0; i < listed; i++) {
        const SearchResult& r = search_results[i];
        if (!memchr(r.id, 0, sizeof r.id) || !memchr(r.name, 0, sizeof r.name) || !memchr(r.author, 0, sizeof r.author))
            abort();
        if (r.thumb && r.thumb_length != 4) abort();
    }
    if (popular_tag_count < 0 || popular_tag_count > POPULAR_TAGS_MAX) abort();
    for (int i = 0; i < popular_tag_count; i++)
        if (!memchr(popular_tags[i].text, 0, sizeof popular_tags[i].text)) abort();
    parse_search_response(nullptr, 0, false);
    return 0;
}

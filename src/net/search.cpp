// Search answers and search URLs: the line grammar of the answer into the result list and popular tags, and the
// two URL forms with the own filter and the date order carried inside the escaped query.
#include "net/search.h"
#include "protocol/requests.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "net/http/form.h"
#include "net/server_config.h"
#include "net/thumb_cache.h"

// Builds search URLs and turns the answers into the shared result list and popular tags.
// search_url writes the request and reports the page size, and parse_search_response clears the
// lists and refills them line by line. The two must agree on votes: when the URL asks for them,
// the parser has to be told to expect that extra column.
SearchSettings search_settings;
SearchResult search_results[SEARCH_RESULTS_MAX];
PopularTag popular_tags[POPULAR_TAGS_MAX];
int popular_tag_count;

static void clear_lists() {
    for (SearchResult& r : search_results) {
        std::free(r.thumb);
        // Resetting the entry also nulls the thumb pointer just freed, so clearing twice in a row
        // does not free it twice.
        r = SearchResult{};
    }
    popular_tag_count = 0;
    for (PopularTag& t : popular_tags) t = PopularTag{};
}

void search_reset() {
    clear_lists();
    search_settings = SearchSettings{};
}

// Copies the bytes [from, to) into a field of `size` bytes, cut to size - 1 and terminated.
static void copy_field(char* out, int size, const char* from, const char* to) {
    size_t n = (size_t)(to - from);
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    std::memcpy(out, from, n);
    out[n] = 0;
}

// A decimal number with an optional sign at the start of [from, to); digits stop at the first other byte.
// Saturates instead of overflowing.
static int parse_decimal(const char* from, const char* to) {
    bool negative = false;
    if (from < to && (*from == '-' || *from == '+')) negative = *from++ == '-';
    long long v = 0;
    for (; from < to && *from >= '0' && *from <= '9'; from++) {
        v = v * 10 + (*from - '0');
        // Held at 2147483648, one above INT_MAX, so that a negative number can still reach
        // INT_MIN. The next digit multiplies this small value again, which fits a long long
        // however many digits follow.
        if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;
    }
    if (negative) return v > INT_MAX ? INT_MIN : (int)-v;
    return v > INT_MAX ? INT_MAX : (int)v;
}

static const char* find_space(const char* from, const char* to) {
    const void* p = std::memchr(from, ' ', (size_t)(to - from));
    return p ? (const char*)p : nullptr;
}

static void parse_tag_line(const char* line, const char* end) {
    const char* text = line + 4;
    const char* space = find_space(text, end);
    // Tags beyond the array's capacity are dropped without ending the parse, so the save lines
    // after them are still read.
    if (!space || popular_tag_count >= POPULAR_TAGS_MAX) return;
    PopularTag& t = popular_tags[popular_tag_count++];
    copy_field(t.text, POPULAR_TAG_SIZE, text, space);
    t.count = parse_decimal(space + 1, end);
}

enum LineResult { LINE_LISTED, LINE_SKIPPED, LINE_ENDS_PARSE };

// With votes, "123 5 bob My save" gives id 123, 5 votes, author bob and name "My save", since the
// name is the rest of the line. Read without votes, the same line would give author "5" and name
// "bob My save".
static LineResult parse_save_line(const char* line, const char* end, bool with_votes, SearchResult& r) {
    const char* id_end = find_space(line, end);
    if (!id_end || id_end == line) return LINE_ENDS_PARSE;
    const char* p = id_end + 1;
    const char* votes_end = nullptr;
    if (with_votes) {
        votes_end = find_space(p, end);
        if (!votes_end) return LINE_ENDS_PARSE;
        p = votes_end + 1;
    }
    const char* author_end = find_space(p, end);
    if (!author_end) return LINE_ENDS_PARSE;
    // An id that does not fit its field, or holds a NUL, would name another save once cut: leave it out.
    if (id_end - line > SAVE_ID_SIZE - 1 || std::memchr(line, 0, (size_t)(id_end - line))) return LINE_SKIPPED;
    // Overwriting the entry leaks nothing: clear_lists has nulled its thumb, and a slot is passed
    // in again only if the line was skipped before this point.
    r = SearchResult{};
    copy_field(r.id, SAVE_ID_SIZE, line, id_end);
    if (with_votes) r.votes = parse_decimal(id_end + 1, votes_end);
    copy_field(r.author, SESSION_TEXT_SIZE, p, author_end);
    copy_field(r.name, SAVE_NAME_SIZE, author_end + 1, end);
    if (!thumb_cache_get(r.id, &r.thumb, &r.thumb_length)) {
        r.thumb = nullptr;
        r.thumb_length = 0;
    }
    return LINE_LISTED;
}

int parse_search_response(const char* body, int length, bool with_votes) {
    clear_lists();
    if (!body || length <= 0) return 0;
    const char* end = body + length;
    int count = 0;
    for (const char* line = body; line <= end;) {
        const char* nl = (const char*)std::memchr(line, '\n', (size_t)(end - line));
        const char* line_end = nl ? nl : end;
        if (line_end - line >= 4 && std::memcmp(line, "TAG ", 4) == 0) {
            parse_tag_line(line, line_end);
        } else {
            if (count == SEARCH_RESULTS_MAX) return line_end > line ? SEARCH_RESULTS_MAX + 1 : SEARCH_RESULTS_MAX;
            LineResult lr = parse_save_line(line, line_end, with_votes, search_results[count]);
            if (lr == LINE_ENDS_PARSE) return count;
            if (lr == LINE_LISTED) count++;
        }
        if (!nl) break;
        line = nl + 1;
    }
    return count;
}

bool search_url(char* out, int size, const SearchSettings& s, const char* user_name, bool is_admin,
                int* page_size) {
    // Callers pass with_votes to the parser under this same condition.
    const char* votes = s.search_own || is_admin ? "&v=1" : "";
    bool plain = !s.search_own && !s.search_by_date && s.search_text[0] == 0;
    char path[128];
    if (plain && s.search_page == 0) {
        std::snprintf(path, sizeof path, "%s?s=%d&n=%d&t=%d%s&q=", request_path(RequestId::SEARCH), 0, FRONT_PAGE_SIZE + 1,
                      POPULAR_TAGS_SHOWN, votes);
        *page_size = FRONT_PAGE_SIZE;
    } else {
        // The plain front page shows 15 saves instead of 20, so later plain pages start 5 earlier:
        // page 1 at 15, page 2 at 35. With a search text, own filter or date order, page 1 starts
        // at 20.
        long long start = (long long)s.search_page * PAGE_SIZE - (plain ? PAGE_SIZE - FRONT_PAGE_SIZE : 0);
        if (start > INT_MAX) start = INT_MAX;
        std::snprintf(path, sizeof path, "%s?s=%lld&n=%d%s&q=", request_path(RequestId::SEARCH), start, PAGE_SIZE + 1, votes);
        *page_size = PAGE_SIZE;
    }
    // Escaping triples every byte: check the room before appending.
    size_t text_len = strnlen(s.search_text, SEARCH_TEXT_SIZE - 1);
    size_t user_len = user_name ? strnlen(user_name, SESSION_TEXT_SIZE - 1) : 0;
    // The 6 and 10 are the lengths of " user:" and " sort:date". Both are counted even when
    // unused, so a URL that would just fit may be refused, but the appends below cannot run past
    // size.
    size_t need = std::strlen(server_base_url()) + std::strlen(path) + 3 * (text_len + 6 + user_len + 10) + 1;
    if (need > (size_t)size || !server_url(out, size, path)) return false;
    char text[SEARCH_TEXT_SIZE];
    copy_field(text, SEARCH_TEXT_SIZE, s.search_text, s.search_text + text_len);
    url_escape_append(out, text);
    if (s.search_own) {
        char user[SESSION_TEXT_SIZE];
        copy_field(user, SESSION_TEXT_SIZE, user_name ? user_name : "", (user_name ? user_name : "") + user_len);
        url_escape_append(out, " user:");
        url_escape_append(out, user);
    }
    if (s.search_by_date) url_escape_append(out, " sort:date");
    return true;
}

// The thumbnail cache (ages form a recency ranking among the used entries) and the three-slot thumbnail loader.
#include "net/thumb_cache.h"
#include "net/request_limits.h"
#include "protocol/requests.h"
#include <cstdlib>
#include <cstring>
#include "net/http/form.h"
#include "net/server_config.h"

// Keeps thumbnails in memory and fetches missing ones in small steps driven by thumb_loader_tick.
// A tick advances each slot's running request; finish_slot stores a finished one in the cache and
// hands its bytes to the listed save, and the slot then takes the next save without a thumbnail.
// The cache copies bytes in and out, so callers never share its memory.
ThumbCache thumb_cache;

static int find_entry(const char* id) {
    for (int i = 0; i < THUMB_CACHE_SIZE; i++)
        if (thumb_cache.entries[i].id && std::strcmp(thumb_cache.entries[i].id, id) == 0) return i;
    return -1;
}

static void drop_entry(int index) {
    ThumbCacheEntry& e = thumb_cache.entries[index];
    std::free(e.id);
    std::free(e.data);
    int age = e.age;
    e.id = nullptr;
    e.data = nullptr;
    e.length = 0;
    // Closes the gap in the ranking: dropping age 2 from ages 0, 1, 2, 3 leaves 0, 1, 2. The freed
    // entry's own age no longer matters once its id is null.
    for (ThumbCacheEntry& other : thumb_cache.entries)
        if (other.age > age) other.age--;
}

static uint8_t* copy_bytes(const uint8_t* data, int length) {
    // At least one byte is asked for, so that null means a failed allocation and not an empty
    // thumbnail.
    uint8_t* copy = (uint8_t*)std::malloc(length > 0 ? (size_t)length : 1);
    if (copy && length > 0) std::memcpy(copy, data, (size_t)length);
    return copy;
}

void thumb_cache_reset() {
    for (ThumbCacheEntry& e : thumb_cache.entries) {
        std::free(e.id);
        std::free(e.data);
        e = ThumbCacheEntry{};
    }
}

bool thumb_cache_get(const char* id, uint8_t** data, int* length) {
    int i = id ? find_entry(id) : -1;
    if (i < 0) return false;
    ThumbCacheEntry& found = thumb_cache.entries[i];
    // Copied before the ranking changes, so a failed allocation leaves the ages and the caller's
    // outputs as they were.
    uint8_t* copy = copy_bytes(found.data, found.length);
    if (!copy) return false;
    // Only entries newer than the found one move back: with ages 0, 1, 2, 3, reading the one at 2
    // gives 1, 2, 0, 3.
    for (ThumbCacheEntry& e : thumb_cache.entries)
        if (e.age < found.age) e.age++;
    found.age = 0;
    *data = copy;
    *length = found.length;
    return true;
}

void thumb_cache_put(const char* id, const uint8_t* data, int length) {
    if (!id || length < 0 || (length > 0 && !data)) return;
    int same = find_entry(id);
    if (same >= 0) drop_entry(same);
    int slot = -1;
    for (int i = 0; i < THUMB_CACHE_SIZE && slot < 0; i++)
        if (!thumb_cache.entries[i].id) slot = i;
    // Reached only with every entry in use, so the highest age is the least recently used one.
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < THUMB_CACHE_SIZE; i++)
            if (thumb_cache.entries[i].age > thumb_cache.entries[slot].age) slot = i;
        drop_entry(slot);
    }
    char* id_copy = strdup(id);
    uint8_t* bytes = copy_bytes(data, length);
    // The id then stays uncached, and an entry dropped above to make room is not brought back.
    if (!id_copy || !bytes) {
        std::free(id_copy);
        std::free(bytes);
        return;
    }
    for (ThumbCacheEntry& e : thumb_cache.entries) e.age++;
    ThumbCacheEntry& e = thumb_cache.entries[slot];
    e.id = id_copy;
    e.data = bytes;
    e.length = length;
    e.age = 0;
}

void thumb_cache_remove(const char* id) {
    int i = id ? find_entry(id) : -1;
    if (i >= 0) drop_entry(i);
}

// The finished request of a slot: its bytes (or the placeholder) go into the cache and to the listed save.
static void finish_slot(ThumbLoaderSlot& slot, SearchResult* results) {
    int status = 0, length = 0;
    uint8_t* body = (uint8_t*)http_collect(slot.request, &status, &length);
    // A failed fetch gets the placeholder as its thumbnail, so the save no longer counts as
    // missing and is not requested again on every tick.
    if (status != 200 || !body) {
        std::free(body);
        body = (uint8_t*)std::calloc(THUMB_PLACEHOLDER_LENGTH, 1);
        length = body ? THUMB_PLACEHOLDER_LENGTH : 0;
    }
    // The cache takes its own copy, which leaves body free to be handed to the listed save below.
    if (body) thumb_cache_put(slot.id, body, length);
    SearchResult* owner = nullptr;
    // The list may have changed during the fetch. With no matching save still lacking a thumbnail,
    // body is freed and only the cache keeps the bytes.
    for (int i = 0; i < SEARCH_RESULTS_MAX && results[i].id[0] && !owner; i++)
        if (std::strcmp(results[i].id, slot.id) == 0 && !results[i].thumb) owner = &results[i];
    if (owner && body) {
        owner->thumb = body;
        owner->thumb_length = length;
    } else {
        std::free(body);
    }
    std::free(slot.id);
    slot.id = nullptr;
}

static bool slot_fetches(const ThumbLoader& loader, const char* id) {
    for (const ThumbLoaderSlot& s : loader.slots)
        if (s.id && std::strcmp(s.id, id) == 0) return true;
    return false;
}

void thumb_loader_tick(ThumbLoader& loader, SearchResult* results) {
    for (ThumbLoaderSlot& slot : loader.slots) {
        // A request without an id is an idle kept connection: there is nothing to step, and it can
        // serve the next fetch.
        if (slot.request && slot.id) {
            if (!http_step(slot.request)) continue;
            finish_slot(slot, results);
        }
        const SearchResult* next = nullptr;
        // Skipping ids that a slot already fetches keeps two slots off the same save.
        for (int i = 0; i < SEARCH_RESULTS_MAX && results[i].id[0] && !next; i++)
            if (!results[i].thumb && !slot_fetches(loader, results[i].id)) next = &results[i];
        if (!next) {
            if (slot.request) http_close(slot.request);
            slot.request = nullptr;
            continue;
        }
        char url[SEARCH_URL_SIZE];
        // Escaping can turn one character into three, such as a space into %20, so that much room
        // is held back for the id.
        if (!server_url(url, (int)sizeof url - 3 * SAVE_ID_SIZE, request_path(RequestId::THUMB_FILE))) continue;
        url_escape_append(url, next->id);
        slot.id = strdup(next->id);
        if (!slot.id) continue;
        slot.request = http_start(slot.request, url, nullptr, 0, true);
        http_set_limits(slot.request, request_limits(RequestId::THUMB_FILE));
        // Without a request the id must go too, or slot_fetches would report the save as being
        // fetched and no slot would pick it up.
        if (!slot.request) {
            std::free(slot.id);
            slot.id = nullptr;
        }
    }
}

void thumb_loader_close(ThumbLoader& loader) {
    for (ThumbLoaderSlot& slot : loader.slots) {
        if (slot.request) http_close(slot.request);
        slot.request = nullptr;
        std::free(slot.id);
        slot.id = nullptr;
    }
}

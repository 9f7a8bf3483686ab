// Thumbnails of server saves: an in-memory cache of 256 entries ranked by recency, and the loader that fetches
// the missing ones of a result list on three kept connections, one non-blocking step per frame.
#pragma once
#include <cstdint>
#include "net/http/http.h"
#include "net/search.h"

constexpr int THUMB_CACHE_SIZE = 256;
constexpr int THUMB_LOADER_SLOTS = 3;
constexpr int THUMB_PLACEHOLDER_LENGTH = 4;   // four zero bytes stand for a thumbnail that could not be had

struct ThumbCacheEntry {
    char* id;         // malloc, owned; null for a free entry
    uint8_t* data;    // malloc, owned
    int length;
    int age;          // 0 for the most recently stored or read entry
};

struct ThumbCache {
    ThumbCacheEntry entries[THUMB_CACHE_SIZE];
};

extern ThumbCache thumb_cache;

// Frees every entry; the cache is empty afterwards.
void thumb_cache_reset();
// A fresh malloc copy of the bytes cached for id (the caller frees it) and their length; marks the entry most
// recently used. False when id is not cached.
bool thumb_cache_get(const char* id, uint8_t** data, int* length);
// Stores copies of id and bytes as the most recent entry, replacing an entry of the same id, evicting the
// least recently used one when all are in use.
void thumb_cache_put(const char* id, const uint8_t* data, int length);
// Drops the entry of id, if there is one.
void thumb_cache_remove(const char* id);

struct ThumbLoaderSlot {
    char* id;                // save being fetched (malloc, owned), null when idle
    HttpRequest* request;    // kept connection, null when the slot has none
};

struct ThumbLoader {
    ThumbLoaderSlot slots[THUMB_LOADER_SLOTS];
};

// One frame of loading for the result list (SEARCH_RESULTS_MAX entries): collects finished thumbnails into
// the cache and the list, and starts the next missing ones; idle slots close their connections.
void thumb_loader_tick(ThumbLoader& loader, SearchResult* results);
// Closes the three slots' requests and frees their ids.
void thumb_loader_close(ThumbLoader& loader);

// The pool of storage connections: grows to the largest number of requests handled at once, or to
// --db-connections, beyond which a request waits for one to come free (at most DB_WAIT_SECONDS).
#include "httpd/db_pool.h"

#include "httpd/server.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr int DB_WAIT_SECONDS = 10;
constexpr size_t IDLE_DBS_MAX = 16;  // storage connections kept open between requests

std::mutex g_db_mutex;
std::condition_variable g_db_freed;
std::vector<StoreDb*> g_idle_dbs;
int g_open_dbs = 0;  // idle and in use

}  // namespace

StoreDb* acquire_db() {
    {
        std::unique_lock<std::mutex> lock(g_db_mutex);
        int limit = g_server.db_connections;
        auto free_or_room = [limit] { return !g_idle_dbs.empty() || limit <= 0 || g_open_dbs < limit; };
        if (!g_db_freed.wait_for(lock, std::chrono::seconds(DB_WAIT_SECONDS), free_or_room)) return nullptr;
        if (!g_idle_dbs.empty()) {
            StoreDb* db = g_idle_dbs.back();
            g_idle_dbs.pop_back();
            return db;
        }
        ++g_open_dbs;
    }
    std::string error;
    StoreDb* db = store_open(g_server.data_dir.c_str(), &error);
    if (!db) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        std::lock_guard<std::mutex> lock(g_db_mutex);
        --g_open_dbs;
        g_db_freed.notify_one();
    }
    return db;
}

void release_db(StoreDb* db) {
    if (!db) return;
    {
        std::lock_guard<std::mutex> lock(g_db_mutex);
        if (g_idle_dbs.size() < IDLE_DBS_MAX) {
            g_idle_dbs.push_back(db);
            g_db_freed.notify_one();
            return;
        }
        --g_open_dbs;
        g_db_freed.notify_one();
    }
    store_close(db);  // after a burst, the connections (and their caches) beyond the few kept go
}

void close_idle_dbs() {
    std::lock_guard<std::mutex> lock(g_db_mutex);
    for (StoreDb* db : g_idle_dbs) store_close(db);
    g_open_dbs -= (int)g_idle_dbs.size();
    g_idle_dbs.clear();
}

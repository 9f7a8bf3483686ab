// What the server remembers for a short time in its own memory: events per client address in sliding windows
// (failed logins, signups, uploads, tag requests) and the digests it accepted with the request each came with.
// Both are bounded in size; the SQLite store keeps them here, a store shared by several machines may keep
// them in its database instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

// Sliding-window counts of one kind of event per address.
class RecentEvents {
public:
    explicit RecentEvents(size_t max_addresses = 65536) : max_addresses_(max_addresses) {}
    // Whether the address had limit events or more within the window ending at now_ms.
    bool reached(const std::string& address, int limit, int64_t window_ms, int64_t now_ms);
    // Records an event; only the newest limit events of an address are kept, which is all reached needs.
    void add(const std::string& address, int limit, int64_t window_ms, int64_t now_ms);
    // Records the event unless the limit is reached; whether it did.
    bool try_add(const std::string& address, int limit, int64_t window_ms, int64_t now_ms);

private:
    bool reached_locked(const std::string& address, int limit, int64_t window_ms, int64_t now_ms);
    void add_locked(const std::string& address, int limit, int64_t window_ms, int64_t now_ms);
    void make_room(int64_t now_ms);
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<int64_t>> times_;
    int64_t longest_window_ms_ = 0;
    size_t max_addresses_;
};

enum class DigestSeen { FIRST, SAME_REQUEST, OTHER_REQUEST };

// Accepted digests with the request they came with, for a window; the oldest are forgotten first.
class DigestMemory {
public:
    explicit DigestMemory(size_t max_entries = 200000) : max_entries_(max_entries) {}
    // Remembers the digest with the request unless it was seen with another one within the window.
    DigestSeen remember(const std::string& digest, const std::string& request, int64_t window_ms, int64_t now_ms);

private:
    struct Entry {
        std::string request;
        int64_t at_ms;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::deque<std::pair<std::string, int64_t>> order_;  // digest and the time it was remembered, oldest first
    size_t max_entries_;
};

// Bounded in-memory sliding windows of events per address, and the memory of accepted digests.
#include "store/recent.h"

// Forgets addresses whose newest event is older than every window asked about; when that is not enough,
// the address seen longest ago goes.
void RecentEvents::make_room(int64_t now_ms) {
    if (times_.size() < max_addresses_) return;
    for (auto it = times_.begin(); it != times_.end();) {
        // An event exactly one longest window old is already out, matching the strict comparison
        // in reached_locked: with 60000 ms at time 100000, one at 40000 is forgotten and one at
        // 40001 stays.
        if (it->second.empty() || it->second.back() <= now_ms - longest_window_ms_) it = times_.erase(it);
        else ++it;
    }
    // The sweep above removed the addresses with no events, so back() is valid for each one left.
    while (times_.size() >= max_addresses_) {
        auto oldest = times_.begin();
        for (auto it = times_.begin(); it != times_.end(); ++it)
            if (it->second.back() < oldest->second.back()) oldest = it;
        times_.erase(oldest);
    }
}

bool RecentEvents::reached_locked(const std::string& address, int limit, int64_t window_ms, int64_t now_ms) {
    if (window_ms > longest_window_ms_) longest_window_ms_ = window_ms;
    auto it = times_.find(address);
    // An unknown address has no events, so only a limit of 0 or less counts as reached.
    if (it == times_.end()) return limit <= 0;
    int n = 0;
    for (auto t = it->second.rbegin(); t != it->second.rend() && *t > now_ms - window_ms; ++t) ++n;
    return n >= limit;
}

void RecentEvents::add_locked(const std::string& address, int limit, int64_t window_ms, int64_t now_ms) {
    if (window_ms > longest_window_ms_) longest_window_ms_ = window_ms;
    // Room is made before times_[address] inserts; a known address takes no new place and evicts
    // nobody.
    if (!times_.count(address)) make_room(now_ms);
    std::deque<int64_t>& times = times_[address];
    times.push_back(now_ms);
    // With limit 3 and events at 10, 20 and 30, adding 40 drops 10. While the longest window is 0
    // even the new event is dropped, hence the empty() test in make_room.
    while (!times.empty() &&
           (times.size() > (size_t)(limit > 0 ? limit : 1) || times.front() <= now_ms - longest_window_ms_))
        times.pop_front();
}

bool RecentEvents::reached(const std::string& address, int limit, int64_t window_ms, int64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    return reached_locked(address, limit, window_ms, now_ms);
}

void RecentEvents::add(const std::string& address, int limit, int64_t window_ms, int64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    add_locked(address, limit, window_ms, now_ms);
}

bool RecentEvents::try_add(const std::string& address, int limit, int64_t window_ms, int64_t now_ms) {
    // One lock spans the check and the add, so two threads cannot both take the last free place.
    std::lock_guard<std::mutex> lock(mutex_);
    if (reached_locked(address, limit, window_ms, now_ms)) return false;
    add_locked(address, limit, window_ms, now_ms);
    return true;
}

DigestSeen DigestMemory::remember(const std::string& digest, const std::string& request, int64_t window_ms,
                                  int64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!order_.empty() && (order_.front().second <= now_ms - window_ms || order_.size() > max_entries_)) {
        auto it = entries_.find(order_.front().first);
        // Only the entry this queue place belongs to: a digest remembered again later has a newer one.
        if (it != entries_.end() && it->second.at_ms == order_.front().second) entries_.erase(it);
        order_.pop_front();
    }
    auto it = entries_.find(digest);
    // A repeat within the window leaves the stored request and time alone, so it does not extend
    // how long the digest is remembered.
    if (it != entries_.end() && it->second.at_ms > now_ms - window_ms) {
        if (it->second.request != request) return DigestSeen::OTHER_REQUEST;
        return DigestSeen::SAME_REQUEST;
    }
    // Map and queue get the same time, because the trimming above matches a queue place to its
    // entry by it.
    entries_[digest] = Entry{request, now_ms};
    order_.push_back({digest, now_ms});
    return DigestSeen::FIRST;
}

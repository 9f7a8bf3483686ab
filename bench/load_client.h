// The load benchmarks' clients: each a signed-in user making the same mix of requests against zubrik-server
// (searches, thumbnail and save downloads, uploads new and in place, tag adds and votes) with our own HTTP
// client, bounded in count and time; and the latency statistics of what they saw.
#pragma once
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using LoadClock = std::chrono::steady_clock;

// Request kinds, for the latency of each.
enum LoadKind : int { KIND_SEARCH, KIND_DOWNLOAD, KIND_UPLOAD, KIND_TAG, KIND_COUNT };
extern const char* const LOAD_KIND_NAMES[KIND_COUNT];

// What the clients of one run share.
struct LoadShared {
    std::string base;                    // "http://127.0.0.1:PORT"
    std::vector<std::string> saves;      // different valid saves, uploaded in turn
    std::string thumb;
    std::mutex mutex;
    std::vector<std::string> ids;         // every id uploaded so far
    std::map<std::string, int> expected;  // id -> index of the save last uploaded there
    std::atomic<int> failed{0};
    LoadClock::time_point deadline;
};

struct LoadClientResult {
    std::vector<double> latencies_ms;
    std::vector<double> by_kind[KIND_COUNT];
    int uploads = 0;
};

// The key a user signs requests with: the MD5 of the password in hex.
std::string password_key(const std::string& password);

// Client c signs in as "load" followed by c; the password is the user name followed by "-pw".
std::string load_user(int c);
std::string load_password(int c);

// Fills in the saves and the thumbnail the clients upload.
void make_load_uploads(LoadShared* shared);

// Runs `clients` clients of `requests` requests each on their own threads, every one stopped by
// `deadline_seconds` (the requests it had left count as failed); the wall time of the run in seconds.
double run_load_clients(LoadShared* shared, int clients, int requests, int deadline_seconds,
                        std::vector<LoadClientResult>* results);

// How many uploaded saves do not come back with the bytes last sent for their id.
int lost_uploads(LoadShared* shared);

// The latencies of every result (of one kind, or of all kinds when kind < 0), sorted.
std::vector<double> sorted_latencies(const std::vector<LoadClientResult>& results, int kind = -1);

// The value at quantile q (0.5, 0.99) of sorted values; 0 when there are none.
double quantile(const std::vector<double>& sorted, double q);

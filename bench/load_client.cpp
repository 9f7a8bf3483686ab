// The load benchmarks' clients and their latency statistics.
#include "load_client.h"

#include "io/save_format.h"
#include "io/thumbnail.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/http/md5.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

// Drives a server with concurrent clients, times their requests and afterwards checks that the
// uploads survived. make_load_uploads has to run first, since each client picks its upload by a
// remainder of the number of saves. run_load_clients then gives each thread its own result slot,
// while the ids and expected contents are shared under one mutex and failures go to an atomic
// counter. Once the threads have joined, lost_uploads compares the server's contents with what was
// recorded, and the latency functions merge the slots.
const char* const LOAD_KIND_NAMES[KIND_COUNT] = {"search", "download", "upload", "tag"};

namespace {

constexpr int SAVE_VARIANTS = 8;

// Returns a copy made under the lock, because another client's push_back may move the strings. The
// index wraps, so n = 7 with three ids picks ids[1]; with no ids the result is empty.
std::string pick_id(LoadShared* shared, int n) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->ids.empty() ? "" : shared->ids[(size_t)n % shared->ids.size()];
}

// One client's requests: four searches, three downloads, an upload and two tag requests in every ten.
void client(LoadShared* shared, int c, int requests, LoadClientResult* out) {
    std::string user = load_user(c);
    std::string key = password_key(load_password(c));
    std::vector<std::string> own;                             // ids of this client's saves
    std::vector<std::pair<std::string, std::string>> tagged;  // (id, tag) pairs this client has added
    for (int i = 0; i < requests; ++i) {
        // The deadline is tested only between requests, so one already under way still finishes.
        // Requests given up here count as failed but add no latency.
        if (LoadClock::now() > shared->deadline) {
            shared->failed += requests - i;
            return;
        }
        // Starting with an upload gives later requests something to fetch. As 7 and 10 share no
        // factor, ten successive values of i reach each op once; client 0 gets 7, 4, 1 for i = 1,
        // 2, 3.
        int op = i == 0 ? 7 : (i * 7 + c) % 10;
        // A vote without an earlier tag, or a download before any upload, becomes a plain search
        // and is counted as one.
        if ((op == 9 && tagged.empty()) || ((op >= 4 && op <= 6) && pick_id(shared, 0).empty())) op = 0;
        int status = 0, length = 0;
        char* body = nullptr;
        bool ok = false;
        auto start = LoadClock::now();
        if (op <= 3) {
            static const char* const queries[] = {"", "load", "%20user%3Aload1", "%20sort%3Adate"};
            std::string url = shared->base + "/zubrik/search.php?s=" + std::to_string((i % 3) * 20) + "&n=21" +
                              (op == 0 ? "&t=30&v=1" : "") + "&q=" + queries[op];
            body = http_get(url.c_str(), &status, &length);
            ok = status == 200;
        } else if (op <= 6) {
            std::string id = pick_id(shared, i * 31 + c);
            std::string url = shared->base + (op == 6 ? "/zubrik/saves/" : "/zubrik/thumbs/") + id;
            body = http_get(url.c_str(), &status, &length);
            ok = status == 200 && length > 16;
        } else if (op == 7) {
            // A new save, or every other time the client's own last one again in place.
            int variant = (i + c) % (int)shared->saves.size();
            std::string name = "load " + user + " " + std::to_string(i);
            // Client 0 uploads at i = 0, 1, 11, 21, so after a successful first upload the later
            // ones replace it; client 1 uploads at 0, 8, 18, each time as a new save.
            bool in_place = !own.empty() && i % 2 == 1;
            // The null name ends the list, so a new save sends no id field. The pointers borrow
            // from strings that must stay unchanged until the request returns.
            const char* names[] = {"name", "data:save.bin", "thumb:thumb.bin", in_place ? "id" : nullptr, nullptr};
            const char* data[] = {name.c_str(), shared->saves[(size_t)variant].data(), shared->thumb.data(),
                                  in_place ? own.back().c_str() : nullptr};
            int lengths[] = {(int)name.size(), (int)shared->saves[(size_t)variant].size(), (int)shared->thumb.size(),
                             in_place ? (int)own.back().size() : 0};
            body = http_form_request((shared->base + "/zubrik/save.php").c_str(), names, data, lengths, user.c_str(),
                                     key.c_str(), &status, &length);
            ok = status == 200 && body && std::strncmp(body, "OK ", 3) == 0;
            if (ok) {
                ++out->uploads;
                std::string id = body + 3;
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (!in_place) {
                    own.push_back(id);
                    shared->ids.push_back(id);
                }
                // Replacing a save overwrites its entry, so the final check expects the latest
                // bytes. Only the client that created an id replaces it, which keeps this order
                // reliable.
                shared->expected[id] = variant;
            }
        } else {
            // Tag a save, or vote the last tag this client added up or down.
            if (op == 8) tagged.push_back({pick_id(shared, i * 13 + c), "t" + std::to_string(i % 5)});
            // These references stay valid because tagged grows only before them in an iteration.
            // The pair is kept even if adding the tag fails.
            const std::string& id = tagged.back().first;
            const std::string& tag = tagged.back().second;
            const char* names[] = {"id", "tag", nullptr};
            const char* data[] = {id.c_str(), tag.c_str()};
            std::string path = op == 8 ? "/zubrik/tagadd.php" : (i % 4 < 2 ? "/zubrik/tagvote.php" : "/zubrik/tagdown.php");
            body = http_form_request((shared->base + path).c_str(), names, data, nullptr, user.c_str(), key.c_str(),
                                     &status, &length);
            ok = status == 200 && body && std::strncmp(body, "OK ", 3) == 0;
        }
        // Failed requests are timed too, and an upload's time includes waiting for the mutex to
        // record it.
        double ms = std::chrono::duration<double, std::milli>(LoadClock::now() - start).count();
        out->latencies_ms.push_back(ms);
        out->by_kind[op <= 3 ? KIND_SEARCH : op <= 6 ? KIND_DOWNLOAD : op == 7 ? KIND_UPLOAD : KIND_TAG].push_back(ms);
        if (!ok) {
            ++shared->failed;
            std::fprintf(stderr, "load: client %d request %d (op %d) failed: %d %.60s\n", c, i, op, status,
                         body ? body : "");
        }
        std::free(body);
    }
}

}  // namespace

// The buffer holds 32 hex digits and the terminating zero.
std::string password_key(const std::string& password) {
    char key[33];
    md5_hex(key, password.c_str(), (uint32_t)password.size());
    return key;
}

std::string load_user(int c) { return "load" + std::to_string(c); }
std::string load_password(int c) { return load_user(c) + "-pw"; }

void make_load_uploads(LoadShared* shared) {
    for (int v = 0; v < SAVE_VARIANTS; ++v) {
        int length = 0;
        // Each variant is smaller, from 544 by 384 at v = 0 to 96 by 160 at v = 7, so a mix-up
        // between them shows in the comparison.
        uint8_t* bytes = save_write(0, 0, 544 - 64 * v, 384 - 32 * v, &length);
        shared->saves.push_back(std::string((const char*)bytes, (size_t)length));
        std::free(bytes);
    }
    int thumb_length = 0;
    uint8_t* thumb = thumb_build(true, &thumb_length);
    shared->thumb.assign((const char*)thumb, (size_t)thumb_length);
    std::free(thumb);
}

double run_load_clients(LoadShared* shared, int clients, int requests, int deadline_seconds,
                        std::vector<LoadClientResult>* results) {
    // Sized before any thread starts, because the threads keep pointers to the elements.
    results->assign((size_t)clients, LoadClientResult{});
    shared->deadline = LoadClock::now() + std::chrono::seconds(deadline_seconds);
    auto start = LoadClock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) threads.emplace_back(client, shared, c, requests, &(*results)[(size_t)c]);
    for (std::thread& t : threads) t.join();
    return std::chrono::duration<double>(LoadClock::now() - start).count();
}

// Reads the expected map without the lock, so the clients must have finished.
int lost_uploads(LoadShared* shared) {
    int lost = 0;
    for (const auto& [id, variant] : shared->expected) {
        int status = 0, length = 0;
        char* body = http_get((shared->base + "/zubrik/saves/" + id).c_str(), &status, &length);
        if (status != 200 || !body || std::string(body, (size_t)length) != shared->saves[(size_t)variant]) ++lost;
        std::free(body);
    }
    return lost;
}

std::vector<double> sorted_latencies(const std::vector<LoadClientResult>& results, int kind) {
    std::vector<double> all;
    for (const LoadClientResult& r : results) {
        const std::vector<double>& v = kind < 0 ? r.latencies_ms : r.by_kind[kind];
        all.insert(all.end(), v.begin(), v.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

double quantile(const std::vector<double>& sorted, double q) {
    // The position is rounded down and capped at the last element: with five values, q = 0.5 gives
    // index 2 and q = 1 gives index 4.
    return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, (size_t)(q * sorted.size()))];
}

// Load on zubrik-server as a community grows: one process on SQLite, one on PostgreSQL, and three on one
// PostgreSQL behind nginx with the deployment's configuration, each at 16 and 64 concurrent clients. Every
// client makes the same mix of requests (searches, thumbnail and save downloads, uploads new and in place, tag
// adds and votes) with our own HTTP client, bounded in count and time. Prints requests per second, uploads per
// second and the 99th-percentile latency per case, and fails on any failed request or lost upload.
// PostgreSQL runs in a private cluster with its disk syncs on, as SQLite's are.
#include "support/nginx_front.h"
#include "support/pg_cluster.h"
#include "support/test_server.h"

#include "io/save_format.h"
#include "io/thumbnail.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/http/md5.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int REQUESTS_PER_CLIENT = 200;
constexpr int DEADLINE_SECONDS = 120;  // each case stops by itself after this
constexpr int SAVE_VARIANTS = 8;
constexpr int PROCESSES_BEHIND_NGINX = 3;

enum Setup : int { SQLITE_ONE = 0, POSTGRES_ONE = 1, POSTGRES_THREE_NGINX = 2 };
const char* const SETUP_NAMES[] = {"SQLite, 1 process", "PostgreSQL, 1 process", "PostgreSQL, 3 behind nginx"};

using Clock = std::chrono::steady_clock;

std::string key_of(const std::string& password) {
    char key[33];
    md5_hex(key, password.c_str(), (uint32_t)password.size());
    return key;
}

struct Shared {
    std::string base;
    std::vector<std::string> saves;  // SAVE_VARIANTS different valid saves
    std::string thumb;
    std::mutex mutex;
    std::vector<std::string> ids;         // every id uploaded so far
    std::map<std::string, int> expected;  // id -> the save variant last uploaded there
    std::atomic<int> failed{0};
    Clock::time_point deadline;
};

struct ClientResult {
    std::vector<double> latencies_ms;
    int uploads = 0;
};

std::string pick_id(Shared* shared, int n) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->ids.empty() ? "" : shared->ids[(size_t)n % shared->ids.size()];
}

// One client's requests: four searches, three downloads, an upload and two tag requests in every ten.
void client(Shared* shared, int c, ClientResult* out) {
    std::string user = "load" + std::to_string(c);
    std::string key = key_of(user + "-pw");
    std::vector<std::string> own;
    std::vector<std::pair<std::string, std::string>> tagged;
    for (int i = 0; i < REQUESTS_PER_CLIENT; ++i) {
        if (Clock::now() > shared->deadline) {
            shared->failed += REQUESTS_PER_CLIENT - i;
            return;
        }
        int op = i == 0 ? 7 : (i * 7 + c) % 10;
        if ((op == 9 && tagged.empty()) || ((op >= 4 && op <= 6) && pick_id(shared, 0).empty())) op = 0;
        int status = 0, length = 0;
        char* body = nullptr;
        bool ok = false;
        auto start = Clock::now();
        if (op <= 3) {
            static const char* const queries[] = {"", "load", "%20user%3Aload1", "%20sort%3Adate"};
            std::string url = shared->base + "/zubrik/search.php?s=" + std::to_string((i % 3) * 20) + "&n=21" +
                              (op == 0 ? "&t=30&v=1" : "") + "&q=" + queries[op];
            body = http_get(url.c_str(), &status, &length);
            ok = status == 200;
        } else if (op <= 6) {
            std::string url = shared->base + (op == 6 ? "/zubrik/saves/" : "/zubrik/thumbs/") + pick_id(shared, i * 31 + c);
            body = http_get(url.c_str(), &status, &length);
            ok = status == 200 && length > 16;
        } else if (op == 7) {
            int variant = (i + c) % SAVE_VARIANTS;
            std::string name = "load " + user + " " + std::to_string(i);
            bool in_place = !own.empty() && i % 2 == 1;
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
                shared->expected[id] = variant;
            }
        } else {
            if (op == 8) tagged.push_back({pick_id(shared, i * 13 + c), "t" + std::to_string(i % 5)});
            const std::string& id = tagged.back().first;
            const std::string& tag = tagged.back().second;
            const char* names[] = {"id", "tag", nullptr};
            const char* data[] = {id.c_str(), tag.c_str()};
            std::string path = op == 8 ? "/zubrik/tagadd.php" : (i % 4 < 2 ? "/zubrik/tagvote.php" : "/zubrik/tagdown.php");
            body = http_form_request((shared->base + path).c_str(), names, data, nullptr, user.c_str(), key.c_str(),
                                     &status, &length);
            ok = status == 200 && body && std::strncmp(body, "OK ", 3) == 0;
        }
        out->latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!ok) {
            ++shared->failed;
            std::fprintf(stderr, "load: client %d request %d (op %d) failed: %d %.60s\n", c, i, op, status,
                         body ? body : "");
        }
        std::free(body);
    }
}

// The durable cluster of this run, started on first use.
PgCluster* cluster(std::string* error) {
    static std::unique_ptr<PgCluster> made;
    if (!made) {
        made = std::make_unique<PgCluster>();
        if (!made->start(error, true)) return nullptr;
    }
    return made.get();
}

void BM_ServerScale(benchmark::State& state) {
    const Setup setup = (Setup)state.range(0);
    const int clients = (int)state.range(1);
    static int case_number = 0;
    std::string error;
    int processes = setup == POSTGRES_THREE_NGINX ? PROCESSES_BEHIND_NGINX : 1;
    std::vector<std::unique_ptr<TestServer>> servers;
    for (int p = 0; p < processes; ++p) servers.push_back(std::make_unique<TestServer>());
    if (setup != SQLITE_ONE) {
        PgCluster* pg = cluster(&error);
        std::string url = pg ? pg->create_database("load_" + std::to_string(++case_number), &error) : "";
        if (url.empty()) {
            state.SkipWithError(("PostgreSQL: " + error).c_str());
            return;
        }
        for (auto& s : servers) s->database = url;
    }
    for (int c = 0; c < clients; ++c) {
        std::string user = "load" + std::to_string(c);
        if (!servers[0]->add_user(user, user + "-pw")) {
            state.SkipWithError("user add failed");
            return;
        }
    }
    // Every client comes from loopback, one address: the per-address limits are raised out of the way (they
    // are still counted, in the database with PostgreSQL), and the replay memory is off (each user votes and
    // tags in every direction). Behind nginx the processes trust it for X-Real-IP, as deployed.
    std::vector<std::string> args = {"--limit", "connections=1000", "--limit", "uploads=1000000/60", "--limit",
                                     "tags=1000000/60", "--limit", "logins=1000000/60", "--replay-seconds", "0"};
    if (setup == POSTGRES_THREE_NGINX) args.insert(args.end(), {"--trust-proxy", "127.0.0.1"});
    std::vector<std::string> upstreams;
    for (auto& s : servers) {
        if (!s->start(args)) {
            state.SkipWithError("zubrik-server did not start");
            return;
        }
        upstreams.push_back(s->base_url.substr(7));
    }
    std::unique_ptr<NginxFront> nginx;
    if (setup == POSTGRES_THREE_NGINX) {
        nginx = std::make_unique<NginxFront>(servers[0]->root, upstreams);
        if (!nginx->error.empty()) {
            state.SkipWithError(nginx->error.c_str());
            return;
        }
    }
    http_init(nullptr);
    Shared shared;
    shared.base = nginx ? nginx->base_url : servers[0]->base_url;
    for (int v = 0; v < SAVE_VARIANTS; ++v) {
        int length = 0;
        uint8_t* bytes = save_write(0, 0, 544 - 64 * v, 384 - 32 * v, &length);
        shared.saves.push_back(std::string((const char*)bytes, (size_t)length));
        std::free(bytes);
    }
    int thumb_length = 0;
    uint8_t* thumb = thumb_build(true, &thumb_length);
    shared.thumb.assign((const char*)thumb, (size_t)thumb_length);
    std::free(thumb);

    std::vector<ClientResult> results((size_t)clients);
    double seconds = 0;
    for (auto _ : state) {
        shared.deadline = Clock::now() + std::chrono::seconds(DEADLINE_SECONDS);
        auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) threads.emplace_back(client, &shared, c, &results[(size_t)c]);
        for (std::thread& t : threads) t.join();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
    }

    int lost = 0;
    for (const auto& [id, variant] : shared.expected) {
        int status = 0, length = 0;
        char* body = http_get((shared.base + "/zubrik/saves/" + id).c_str(), &status, &length);
        if (status != 200 || !body || std::string(body, (size_t)length) != shared.saves[(size_t)variant]) ++lost;
        std::free(body);
    }
    nginx.reset();
    int stopped_badly = 0;
    for (auto& s : servers) stopped_badly += s->stop() != 0;

    std::vector<double> all;
    int uploads = 0;
    for (const ClientResult& r : results) {
        all.insert(all.end(), r.latencies_ms.begin(), r.latencies_ms.end());
        uploads += r.uploads;
    }
    std::sort(all.begin(), all.end());
    double p99 = all.empty() ? 0.0 : all[std::min(all.size() - 1, (size_t)(0.99 * all.size()))];
    double per_second = seconds > 0 ? all.size() / seconds : 0;
    double uploads_per_second = seconds > 0 ? uploads / seconds : 0;
    state.counters["req_per_s"] = per_second;
    state.counters["uploads_per_s"] = uploads_per_second;
    state.counters["p99_ms"] = p99;
    state.counters["failed"] = shared.failed.load();
    state.counters["lost_uploads"] = lost;
    std::printf("| %-27s | %3d clients | %7.0f requests/s | %6.0f uploads/s | p99 %7.2f ms | %d failed, %d lost |\n",
                SETUP_NAMES[setup], clients, per_second, uploads_per_second, p99, shared.failed.load(), lost);
    std::fflush(stdout);
    if (shared.failed.load() > 0 || lost > 0 || stopped_badly > 0) state.SkipWithError("failed requests or lost uploads");
}

BENCHMARK(BM_ServerScale)
    ->ArgsProduct({{SQLITE_ONE, POSTGRES_ONE, POSTGRES_THREE_NGINX}, {16, 64}})
    ->ArgNames({"setup", "clients"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

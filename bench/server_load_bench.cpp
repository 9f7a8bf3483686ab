// Load test of zubrik-server on loopback: 32 clients, each making 200 mixed requests with our own HTTP client
// (searches, thumbnail and save downloads, uploads, tag adds and votes), bounded in count and time. Reports
// throughput and latency percentiles, and fails on any failed request or any upload not found afterwards.
// A second case fills a community of 50,000 saves and measures searches of every kind against downloads with
// 16 and 64 clients. A third compares SQLite with one process against PostgreSQL with one and with three
// processes behind nginx, at 16 and 64 clients (requests and uploads per second, 99th percentile). A fourth
// times the backup and the restore of the 50,000 saves on both stores. The server is the one this build's tests
// use, started the way they start it.
#include "store/store.h"
#include "store/store_backend.h"

#include "support/nginx_front.h"
#include "support/pg_cluster.h"
#include "support/test_server.h"

#include "format/save_format.h"
#include "format/thumbnail.h"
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
#include <ftw.h>
#include <map>
#include <memory>
#include <utility>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int CLIENTS = 32;
constexpr int REQUESTS_PER_CLIENT = 200;
constexpr int DEADLINE_SECONDS = 120;  // the whole run stops by itself after this
constexpr int SAVE_VARIANTS = 8;

using Clock = std::chrono::steady_clock;

int remove_entry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

std::string key_of(const std::string& password) {
    char key[33];
    md5_hex(key, password.c_str(), (uint32_t)password.size());
    return key;
}

// Every client comes from loopback, one address: the per-address limits are raised out of the way (they are
// still counted, in the database with PostgreSQL), and the replay memory is off (each user votes and tags in
// every direction).
const std::vector<std::string> LOAD_SERVER_ARGS = {"--limit", "connections=1000", "--limit", "uploads=1000000/60",
                                                   "--limit", "tags=1000000/60",  "--limit", "logins=1000000/60",
                                                   "--replay-seconds", "0"};

struct Shared {
    std::string base;
    std::vector<std::string> saves;  // SAVE_VARIANTS different valid saves
    std::string thumb;
    std::mutex mutex;
    std::vector<std::string> ids;                    // every id uploaded so far
    std::map<std::string, int> expected;             // id -> index of the save variant last uploaded
    std::atomic<int> failed{0};
    Clock::time_point deadline;
};

// Request kinds, for the latency of each.
enum Kind : int { KIND_SEARCH, KIND_DOWNLOAD, KIND_UPLOAD, KIND_TAG, KIND_COUNT };
const char* const KIND_NAMES[KIND_COUNT] = {"search", "download", "upload", "tag"};

struct ClientResult {
    std::vector<double> latencies_ms;
    std::vector<double> by_kind[KIND_COUNT];
};

std::string pick_id(Shared* shared, int n) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->ids.empty() ? "" : shared->ids[(size_t)n % shared->ids.size()];
}

void client(Shared* shared, int c, ClientResult* out) {
    std::string user = "load" + std::to_string(c);
    std::string key = key_of(user + "-pw");
    std::vector<std::string> own;     // ids of this client's saves
    std::vector<std::pair<std::string, std::string>> tagged;  // (id, tag) pairs this client has added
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
            std::string id = pick_id(shared, i * 31 + c);
            std::string url = shared->base + (op == 6 ? "/zubrik/saves/" : "/zubrik/thumbs/") + id;
            body = http_get(url.c_str(), &status, &length);
            ok = status == 200 && length > 16;
        } else if (op == 7) {
            // A new save, or every other time the client's own last one again in place.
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
                std::string id = body + 3;
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (!in_place) {
                    own.push_back(id);
                    shared->ids.push_back(id);
                }
                shared->expected[id] = variant;
            }
        } else {
            // Tag a save, or vote the last tag this client added up or down.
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
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

// The saves and the thumbnail the clients upload.
void make_uploads(Shared* shared) {
    for (int v = 0; v < SAVE_VARIANTS; ++v) {
        int length = 0;
        uint8_t* bytes = save_write(0, 0, 544 - 64 * v, 384 - 32 * v, &length);
        shared->saves.push_back(std::string((const char*)bytes, (size_t)length));
        std::free(bytes);
    }
    int thumb_length = 0;
    uint8_t* thumb = thumb_build(true, &thumb_length);
    shared->thumb.assign((const char*)thumb, (size_t)thumb_length);
    std::free(thumb);
}

// Runs the clients on their own threads, every one stopped by the deadline; the wall time in seconds.
double run_clients(Shared* shared, int clients, std::vector<ClientResult>* results) {
    results->assign((size_t)clients, ClientResult{});
    shared->deadline = Clock::now() + std::chrono::seconds(DEADLINE_SECONDS);
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) threads.emplace_back(client, shared, c, &(*results)[(size_t)c]);
    for (std::thread& t : threads) t.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fills the uploads, then runs the clients once per iteration of the benchmark, each timed by hand; the
// results are the last iteration's. The wall time of that iteration in seconds.
double measure_clients(benchmark::State& state, Shared* shared, int clients, std::vector<ClientResult>* results) {
    make_uploads(shared);
    double seconds = 0;
    for (auto _ : state) {
        seconds = run_clients(shared, clients, results);
        state.SetIterationTime(seconds);
    }
    return seconds;
}

// Every upload must come back with the bytes last sent for its id: how many do not.
int lost_uploads(Shared* shared) {
    int lost = 0;
    for (const auto& [id, variant] : shared->expected) {
        int status = 0, length = 0;
        char* body = http_get((shared->base + "/zubrik/saves/" + id).c_str(), &status, &length);
        if (status != 200 || !body || std::string(body, (size_t)length) != shared->saves[(size_t)variant]) ++lost;
        std::free(body);
    }
    return lost;
}

void BM_ServerLoad(benchmark::State& state) {
    TestServer server;
    for (int c = 0; c < CLIENTS; ++c) {
        std::string user = "load" + std::to_string(c);
        if (!server.add_user(user, user + "-pw")) {
            state.SkipWithError("user add failed");
            return;
        }
    }
    if (!server.start(LOAD_SERVER_ARGS)) {
        state.SkipWithError("zubrik-server did not start");
        return;
    }
    http_init(nullptr);
    Shared shared;
    shared.base = server.base_url;
    std::vector<ClientResult> results;
    double seconds = measure_clients(state, &shared, CLIENTS, &results);

    int lost = lost_uploads(&shared);
    int exit_status = server.stop();

    std::vector<double> all;
    for (const ClientResult& r : results) all.insert(all.end(), r.latencies_ms.begin(), r.latencies_ms.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, (size_t)(p * all.size()))]; };
    state.counters["requests"] = (double)all.size();
    state.counters["req_per_s"] = seconds > 0 ? all.size() / seconds : 0;
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = all.empty() ? 0 : all.back();
    state.counters["failed"] = shared.failed.load();
    state.counters["uploads"] = (double)shared.expected.size();
    state.counters["lost_uploads"] = lost;
    std::printf("server load: %zu requests in %.2f s, %.0f requests/s, p50 %.2f ms, p99 %.2f ms, %d failed, "
                "%zu saves uploaded, %d lost\n",
                all.size(), seconds, seconds > 0 ? all.size() / seconds : 0, pct(0.50), pct(0.99),
                shared.failed.load(), shared.expected.size(), lost);
    for (int k = 0; k < KIND_COUNT; ++k) {
        std::vector<double> v;
        for (const ClientResult& r : results) v.insert(v.end(), r.by_kind[k].begin(), r.by_kind[k].end());
        std::sort(v.begin(), v.end());
        if (v.empty()) continue;
        std::printf("  %-8s %5zu requests, p50 %.2f ms, p99 %.2f ms\n", KIND_NAMES[k], v.size(), v[v.size() / 2],
                    v[std::min(v.size() - 1, (size_t)(0.99 * v.size()))]);
    }
    if (shared.failed.load() > 0 || lost > 0 || exit_status != 0) state.SkipWithError("failed requests or lost uploads");
}

BENCHMARK(BM_ServerLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The community of 50,000 saves: 1,000 users, names of two words from a list and a number, two or three tags of
// 60 each, and votes on every seventh save. Written once per run straight through the storage calls (with the
// disk sync off, which only this filling does), then served by the real server.
constexpr int BIG_SAVES = 50000;
constexpr int BIG_USERS = 1000;
constexpr int BIG_REQUESTS_PER_CLIENT = 400;
const char* const BIG_WORDS[] = {"volcano", "lake",    "circuit", "reactor", "tower",   "bridge", "storm",
                                 "garden",  "furnace", "glacier", "rocket",  "cannon",  "spark",  "river",
                                 "castle",  "desert",  "island",  "forest",  "machine", "bomb"};

bool fill_big_community(const std::string& data) {
    if (mkdir(data.c_str(), 0700) != 0) return false;
    std::string error;
    StoreDb* db = store_open(data.c_str(), &error);
    if (!db) {
        std::fprintf(stderr, "fill: %s\n", error.c_str());
        return false;
    }
    sqlite3_exec(db->db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    bool ok = true;
    std::vector<int64_t> user_ids;
    for (int u = 0; u < BIG_USERS && ok; ++u) {
        std::string name = "user" + std::to_string(u);
        StoreUser user;
        ok = store_user_add(db, name, key_of(name), false) == STORE_OK && store_user_find(db, name, &user) == STORE_OK;
        user_ids.push_back(user.id);
    }
    int save_length = 0, thumb_length = 0;
    uint8_t* save_bytes = save_write(0, 0, 64, 64, &save_length);
    uint8_t* thumb_bytes = thumb_build(true, &thumb_length);
    std::string save((const char*)save_bytes, (size_t)save_length), thumb((const char*)thumb_bytes, (size_t)thumb_length);
    std::free(save_bytes);
    std::free(thumb_bytes);
    const int words = (int)(sizeof BIG_WORDS / sizeof BIG_WORDS[0]);
    std::vector<std::string> tags;
    for (int i = 0; i < BIG_SAVES && ok; ++i) {
        std::string name = std::string(BIG_WORDS[(i * 7) % words]) + " " + BIG_WORDS[(i / 3 * 11 + 5) % words] + " " +
                           std::to_string(i);
        int64_t id = 0;
        ok = store_save_create(db, user_ids[(size_t)(i % BIG_USERS)], name, save, thumb, &id) == STORE_OK;
        for (int t = 0; t < 2 + i % 2 && ok; ++t)
            ok = store_tag_add(db, id, "tag" + std::to_string((i * 13 + t * 29) % 60), 255, &tags) == STORE_OK;
        if (ok && i % 7 == 0)
            ok = store_tag_vote(db, id, tags[0], user_ids[(size_t)((i + 1) % BIG_USERS)], (i % 3) ? 1 : -1, &tags) ==
                 STORE_OK;
    }
    store_close(db);
    return ok;
}

// The folder of the community, removed at exit unless it is to be kept.
struct BigCommunity {
    std::string root, data;
    bool keep = false;
    ~BigCommunity() {
        if (!root.empty() && !keep) nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
};

// One query of each kind the server browser sends: the front page with the tag cloud, a word that matches
// nothing, a common word, a rare one, a number, a tag, a user, a word by date, two words, a short word.
const char* const BIG_QUERIES[] = {
    "/zubrik/search.php?s=0&n=16&t=30&q=",
    "/zubrik/search.php?s=0&n=21&q=nothingmatches",
    "/zubrik/search.php?s=0&n=21&q=volcano",
    "/zubrik/search.php?s=0&n=21&q=volcano%20lake",
    "/zubrik/search.php?s=0&n=21&q=31337",
    "/zubrik/search.php?s=0&n=21&q=tag17",
    "/zubrik/search.php?s=0&n=21&q=%20user%3Auser42",
    "/zubrik/search.php?s=20&n=21&q=storm%20sort%3Adate",
    "/zubrik/search.php?s=0&n=21&q=zz",
    "/zubrik/search.php?s=0&n=21&q=glacier%20nothing",
};

// Searches only, then downloads only, each with the same number of clients: requests per second and latency.
// The community of this run, filled on first use. ZUBRIK_BENCH_DATA names a folder to keep it in between runs;
// else it lives in /tmp for this run. nullptr with the reason when it could not be had.
const BigCommunity* big_community(std::string* error) {
    static BigCommunity community;
    static bool ready = false;
    if (ready) return &community;
    const char* kept = std::getenv("ZUBRIK_BENCH_DATA");
    if (kept && kept[0]) {
        community.root = kept;
        community.keep = true;
        mkdir(kept, 0700);
    } else {
        char root_pattern[] = "/tmp/zubrik-server-big-XXXXXX";
        if (!mkdtemp(root_pattern)) return *error = "no temporary directory", nullptr;
        community.root = root_pattern;
    }
    community.data = community.root + "/data";
    struct stat st;
    auto start = Clock::now();
    if (stat(community.data.c_str(), &st) != 0) {
        if (!fill_big_community(community.data)) return *error = "filling the community failed", nullptr;
        std::printf("community of %d saves filled in %.1f s\n", BIG_SAVES,
                    std::chrono::duration<double>(Clock::now() - start).count());
    }
    ready = true;
    return &community;
}

void BM_ServerSearch50k(benchmark::State& state) {
    const int clients = (int)state.range(0);
    std::string error;
    const BigCommunity* big = big_community(&error);
    if (!big) {
        state.SkipWithError(error.c_str());
        return;
    }
    const BigCommunity& community = *big;
    TestServer server;
    server.data_dir = community.data;
    if (!server.start(LOAD_SERVER_ARGS)) {
        state.SkipWithError("zubrik-server did not start");
        return;
    }
    const std::string base = server.base_url;
    http_init(nullptr);
    const int queries = (int)(sizeof BIG_QUERIES / sizeof BIG_QUERIES[0]);
    std::atomic<int> failed{0};
    struct Phase {
        const char* name;
        double req_per_s = 0, p50 = 0, p99 = 0;
    } phases[] = {{"search"}, {"download"}};
    std::vector<double> per_query[queries];
    for (auto _ : state) {
        double total = 0;
        for (int phase = 0; phase < 2; ++phase) {
            std::vector<std::vector<std::pair<int, double>>> results((size_t)clients);
            auto deadline = Clock::now() + std::chrono::seconds(DEADLINE_SECONDS);
            auto start = Clock::now();
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c)
                threads.emplace_back([&, c] {
                    for (int i = 0; i < BIG_REQUESTS_PER_CLIENT && Clock::now() < deadline; ++i) {
                        int which = (i + c) % queries;
                        std::string url = base;
                        if (phase == 0) url += BIG_QUERIES[which];
                        else url += std::string(i % 2 ? "/zubrik/saves/" : "/zubrik/thumbs/") +
                                    std::to_string(1 + (i * 7919 + c * 104729) % BIG_SAVES);
                        int status = 0, length = 0;
                        auto t0 = Clock::now();
                        char* body = http_get(url.c_str(), &status, &length);
                        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                        std::free(body);
                        if (status != 200) ++failed;
                        results[(size_t)c].push_back({which, ms});
                    }
                });
            for (std::thread& t : threads) t.join();
            double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            total += seconds;
            std::vector<double> all;
            for (const auto& r : results)
                for (const auto& [which, ms] : r) {
                    all.push_back(ms);
                    if (phase == 0) per_query[which].push_back(ms);
                }
            std::sort(all.begin(), all.end());
            if (all.empty()) continue;
            phases[phase].req_per_s = all.size() / seconds;
            phases[phase].p50 = all[all.size() / 2];
            phases[phase].p99 = all[std::min(all.size() - 1, (size_t)(0.99 * all.size()))];
        }
        state.SetIterationTime(total);
    }
    int exit_status = server.stop();
    for (const Phase& p : phases) {
        state.counters[std::string(p.name) + "_per_s"] = p.req_per_s;
        state.counters[std::string(p.name) + "_p99_ms"] = p.p99;
        std::printf("50,000 saves, %d clients: %-8s %8.0f requests/s, p50 %.2f ms, p99 %.2f ms\n", clients, p.name,
                    p.req_per_s, p.p50, p.p99);
    }
    for (int q = 0; q < queries; ++q) {
        std::vector<double>& v = per_query[q];
        std::sort(v.begin(), v.end());
        if (!v.empty())
            std::printf("  %-48s p50 %6.2f ms, p99 %6.2f ms\n", BIG_QUERIES[q] + 18, v[v.size() / 2],
                        v[std::min(v.size() - 1, (size_t)(0.99 * v.size()))]);
    }
    state.counters["failed"] = failed.load();
    if (failed.load() > 0 || exit_status != 0) state.SkipWithError("failed requests");
}

BENCHMARK(BM_ServerSearch50k)->Arg(16)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// As a community grows: one process on SQLite, one on PostgreSQL, and three on one PostgreSQL behind nginx with
// the deployment's configuration, each at 16 and 64 concurrent clients making the mix above. PostgreSQL runs in
// a private cluster with its disk syncs on, as SQLite's are.
constexpr int PROCESSES_BEHIND_NGINX = 3;
enum Setup : int { SQLITE_ONE = 0, POSTGRES_ONE = 1, POSTGRES_THREE_NGINX = 2 };
const char* const SETUP_NAMES[] = {"SQLite, 1 process", "PostgreSQL, 1 process", "PostgreSQL, 3 behind nginx"};

// The durable cluster of this run, started on first use.
PgCluster* cluster(std::string* error) {
    static std::unique_ptr<PgCluster> made;
    if (!made) {
        made = std::make_unique<PgCluster>();
        if (!made->start(error, true)) return nullptr;
    }
    return made.get();
}

// Backup and restore of the community of 50,000 saves: the SQLite file, and the same community moved into
// PostgreSQL first. Reports the time and the size of the backup and the time of its restore.
void BM_Backup50k(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    std::string error;
    const BigCommunity* big = big_community(&error);
    PgCluster* pg = postgres && big ? cluster(&error) : nullptr;
    if (!big || (postgres && !pg)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::string database, restored_database, output;
    if (postgres) {
        database = pg->create_database("backup_from", &error);
        restored_database = pg->create_database("backup_into", &error);
        if (database.empty() || restored_database.empty() ||
            run_server_program({"--data", big->data, "migrate", "--to", database}, "", &output) != 0) {
            state.SkipWithError(("cannot fill PostgreSQL: " + error + output).c_str());
            return;
        }
    }
    TestServer target;  // its data folder takes the restore
    const std::string file = target.root + "/community.backup";
    std::vector<std::string> source = {"--data", big->data}, into = {"--data", target.data_dir};
    if (postgres) {
        source = {"--data", target.root, "--database", database};
        into = {"--data", target.data_dir, "--database", restored_database};
    }
    for (auto _ : state) {
        auto start = Clock::now();
        std::vector<std::string> backup = source, restore = into;
        backup.insert(backup.end(), {"backup", file});
        restore.insert(restore.end(), {"restore", file});
        bool backed = run_server_program(backup, "", &output) == 0;
        double backup_s = std::chrono::duration<double>(Clock::now() - start).count();
        struct stat st;
        long long bytes = stat(file.c_str(), &st) == 0 ? (long long)st.st_size : -1;
        start = Clock::now();
        bool restored = backed && run_server_program(restore, "", &output) == 0;
        double restore_s = std::chrono::duration<double>(Clock::now() - start).count();
        if (!restored) {
            state.SkipWithError(("backup or restore failed: " + output).c_str());
            return;
        }
        state.SetIterationTime(backup_s);
        std::printf("50,000 saves on %s: backup %.2f s, %lld bytes; restore %.2f s\n",
                    postgres ? "PostgreSQL" : "SQLite", backup_s, bytes, restore_s);
    }
}
BENCHMARK(BM_Backup50k)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    // Behind nginx the processes trust it for X-Real-IP, as deployed.
    std::vector<std::string> args = LOAD_SERVER_ARGS;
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
    std::vector<ClientResult> results;
    double seconds = measure_clients(state, &shared, clients, &results);

    int lost = lost_uploads(&shared);
    nginx.reset();
    int stopped_badly = 0;
    for (auto& s : servers) stopped_badly += s->stop() != 0;

    std::vector<double> all;
    int uploads = 0;
    for (const ClientResult& r : results) {
        all.insert(all.end(), r.latencies_ms.begin(), r.latencies_ms.end());
        uploads += (int)r.by_kind[KIND_UPLOAD].size();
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

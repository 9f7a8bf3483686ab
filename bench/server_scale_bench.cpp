// Load on zubrik-server as a community grows: one process on SQLite, one on PostgreSQL, and three on one
// PostgreSQL behind nginx with the deployment's configuration, each at 16 and 64 concurrent clients. Every
// client makes the same mix of requests (searches, thumbnail and save downloads, uploads new and in place, tag
// adds and votes) with our own HTTP client, bounded in count and time. Prints requests per second, uploads per
// second and the 99th-percentile latency per case, and fails on any failed request or lost upload.
// PostgreSQL runs in a private cluster with its disk syncs on, as SQLite's are.
#include "load_client.h"
#include "support/nginx_front.h"
#include "support/pg_cluster.h"
#include "support/test_server.h"

#include "net/http/http.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int REQUESTS_PER_CLIENT = 200;
constexpr int DEADLINE_SECONDS = 120;  // each case stops by itself after this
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
        if (!servers[0]->add_user(load_user(c), load_password(c))) {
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
    LoadShared shared;
    shared.base = nginx ? nginx->base_url : servers[0]->base_url;
    make_load_uploads(&shared);
    std::vector<LoadClientResult> results;
    double seconds = 0;
    for (auto _ : state) {
        seconds = run_load_clients(&shared, clients, REQUESTS_PER_CLIENT, DEADLINE_SECONDS, &results);
        state.SetIterationTime(seconds);
    }

    int lost = lost_uploads(&shared);
    nginx.reset();
    int stopped_badly = 0;
    for (auto& s : servers) stopped_badly += s->stop() != 0;

    std::vector<double> all = sorted_latencies(results);
    int uploads = 0;
    for (const LoadClientResult& r : results) uploads += r.uploads;
    double p99 = quantile(all, 0.99);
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

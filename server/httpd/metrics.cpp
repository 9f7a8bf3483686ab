// The counters of metrics.h under one lock, and their exposition in Prometheus' text format (version 0.0.4).
#include "httpd/metrics.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Upper bounds of the latency histogram's buckets, in seconds.
constexpr double LATENCY_BUCKETS[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
constexpr size_t BUCKET_COUNT = sizeof LATENCY_BUCKETS / sizeof LATENCY_BUCKETS[0];

constexpr const char* REFUSED_NAMES[(int)RefusedReason::COUNT] = {
    "per_address", "full", "shed", "header_deadline", "request_deadline", "draining"};

struct Latency {
    uint64_t buckets[BUCKET_COUNT] = {};  // each counts the requests up to its bound only
    uint64_t count = 0;
    double sum = 0;
};

std::mutex g_mutex;
std::map<std::pair<std::string, int>, uint64_t> g_requests;
std::map<std::string, Latency> g_latency;
std::map<std::string, uint64_t> g_limits;
uint64_t g_refused[(int)RefusedReason::COUNT] = {};

// A label value with the exposition's three escapes.
std::string label(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

void family(std::string* out, const char* name, const char* type, const char* help) {
    *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void sample(std::string* out, const std::string& name_and_labels, double value) {
    char text[64];
    std::snprintf(text, sizeof text, " %.17g\n", value);
    *out += name_and_labels + text;
}

void latency_lines(std::string* out) {
    family(out, "zubrik_request_duration_seconds", "histogram",
           "Time from a request's first line to the end of its answer, by route.");
    for (const auto& [route, h] : g_latency) {
        std::string prefix = "zubrik_request_duration_seconds";
        std::string route_label = "route=\"" + label(route) + "\"";
        uint64_t cumulative = 0;
        for (size_t i = 0; i < BUCKET_COUNT; ++i) {
            cumulative += h.buckets[i];
            char le[32];
            std::snprintf(le, sizeof le, "%g", LATENCY_BUCKETS[i]);
            sample(out, prefix + "_bucket{" + route_label + ",le=\"" + le + "\"}", (double)cumulative);
        }
        sample(out, prefix + "_bucket{" + route_label + ",le=\"+Inf\"}", (double)h.count);
        sample(out, prefix + "_sum{" + route_label + "}", h.sum);
        sample(out, prefix + "_count{" + route_label + "}", (double)h.count);
    }
}

void counter_lines(std::string* out) {
    family(out, "zubrik_requests_total", "counter", "Requests answered, by route and status.");
    for (const auto& [key, n] : g_requests)
        sample(out, "zubrik_requests_total{route=\"" + label(key.first) + "\",status=\"" +
                        std::to_string(key.second) + "\"}", (double)n);
    latency_lines(out);
    family(out, "zubrik_connections_refused_total", "counter", "Connections refused or closed early, by reason.");
    for (int i = 0; i < (int)RefusedReason::COUNT; ++i)
        sample(out, std::string("zubrik_connections_refused_total{reason=\"") + REFUSED_NAMES[i] + "\"}",
               (double)g_refused[i]);
    family(out, "zubrik_limits_hit_total", "counter", "Requests refused by a limit, by limit.");
    for (const auto& [limit, n] : g_limits)
        sample(out, "zubrik_limits_hit_total{limit=\"" + label(limit) + "\"}", (double)n);
}

void gauge(std::string* out, const char* name, const char* help, double value) {
    family(out, name, "gauge", help);
    sample(out, name, value);
}

void store_lines(std::string* out, const MetricsGauges& g) {
    gauge(out, "zubrik_store_up", "1 when the storage answered this scrape, else 0.", g.store_up ? 1 : 0);
    family(out, "zubrik_store_errors_total", "counter", "Storage calls that failed, by kind.");
    sample(out, "zubrik_store_errors_total{kind=\"error\"}", (double)g.store.errors);
    sample(out, "zubrik_store_errors_total{kind=\"unavailable\"}", (double)g.store.unavailable);
    family(out, "zubrik_store_retries_total", "counter",
           "Storage calls tried again after a lost connection or a conflict.");
    sample(out, "zubrik_store_retries_total", (double)g.store.retries);
    if (!g.store_up) return;
    gauge(out, "zubrik_saves", "Saves stored.", (double)g.stats.saves);
    gauge(out, "zubrik_users", "User accounts.", (double)g.stats.users);
    gauge(out, "zubrik_database_bytes", "Size of the database.", (double)g.stats.database_bytes);
}

}  // namespace

void metrics_refused(RefusedReason reason) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_refused[(int)reason];
}

void metrics_limit_hit(const char* limit) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_limits[limit];
}

void metrics_request(const char* route, int status, double seconds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_requests[{route, status}];
    Latency& h = g_latency[route];
    size_t i = 0;
    while (i < BUCKET_COUNT && seconds > LATENCY_BUCKETS[i]) ++i;
    if (i < BUCKET_COUNT) ++h.buckets[i];
    ++h.count;
    h.sum += seconds;
}

std::string metrics_text(const MetricsGauges& g) {
    std::string out;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        counter_lines(&out);
    }
    gauge(&out, "zubrik_connections_open", "Connections open now.", g.connections);
    gauge(&out, "zubrik_body_budget_bytes", "Bytes of request bodies held now.", (double)g.body_budget_in_use);
    gauge(&out, "zubrik_body_budget_limit_bytes", "Bytes all request bodies may hold at once.",
          (double)g.body_budget);
    store_lines(&out, g);
    return out;
}

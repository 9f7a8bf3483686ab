// What the server counts for its operator, and the Prometheus text exposition of it: requests by route and
// status, their latency, refused connections by reason, limits hit, and the gauges read at each scrape.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/store.h"

enum class RefusedReason : int {
    PER_ADDRESS,       // beyond the connections of one address
    FULL,              // the server was full and nobody could fairly be shed
    SHED,              // closed to make room for a less crowded address
    HEADER_DEADLINE,   // request line and headers not in within the header deadline
    REQUEST_DEADLINE,  // the whole request not in within the request deadline
    DRAINING,          // closed by a stop
    COUNT
};

void metrics_refused(RefusedReason reason);
// A limit that refused a request: a name of the README's tables (body_budget, logins, uploads, ...).
void metrics_limit_hit(const char* limit);
// One answered request: its route (a name from the route table, never the raw path), status and duration.
void metrics_request(const char* route, int status, double seconds);

// What is read fresh at each scrape.
struct MetricsGauges {
    int connections = 0;
    size_t body_budget_in_use = 0;
    size_t body_budget = 0;
    bool store_up = false;
    StoreStats stats;  // valid when store_up
    StoreCounters store;
};

std::string metrics_text(const MetricsGauges& gauges);

// The connection table behind connections.h: one record per accepted connection, under one lock, with the
// kernel's count of the bytes each has sent (TCP_INFO) for the header deadline and for choosing whom to shed.
#include "httpd/connections.h"

#include "httpd/metrics.h"
#include "httpd/server.h"

#include <condition_variable>
#include <linux/tcp.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

using Clock = std::chrono::steady_clock;

struct Connection {
    std::string peer;
    int fd = -1;
    bool trusted = false;               // the reverse proxy: carries many clients, never shed or limited
    Clock::time_point opened;
    Clock::time_point request_deadline;  // the whole current request must be in by then
    Clock::time_point header_deadline;   // its request line and headers; max() until its first byte
    uint64_t bytes_before = 0;           // received up to the end of the previous request
    bool headers_in = false;             // the current request's headers have arrived
    bool handling = false;
    bool cut = false;                    // shut down, its thread is closing it
};

namespace {

constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(100);

std::mutex g_mutex;
std::set<Connection*> g_connections;
std::map<std::string, int> g_per_address;  // open connections (shed ones included until they close)
bool g_draining = false;
std::condition_variable g_gone;            // a connection has closed

std::mutex g_watch_mutex;
std::condition_variable g_watch_wake;
bool g_watch_stop = false;

// What the kernel has received on the socket so far; 0 when it cannot tell.
uint64_t bytes_received(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    return size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received
               ? info.tcpi_bytes_received
               : 0;
}

void cut(Connection* c, RefusedReason reason) {
    shutdown(c->fd, SHUT_RDWR);  // the daemon's thread sees the end and closes it
    c->cut = true;
    metrics_refused(reason);
}

std::chrono::seconds header_seconds() { return std::chrono::seconds(g_server.limits.header_seconds); }

// The bytes a second a connection has sent since it opened: the lowest goes first when one must be shed.
double sending_rate(const Connection* c, Clock::time_point now) {
    double age = std::chrono::duration<double>(now - c->opened).count();
    return (double)bytes_received(c->fd) / (age > 0.001 ? age : 0.001);
}

// Among the connections of the most crowded addresses that hold at least two more than `mine`, the one that
// has sent least for longest and is not being answered; nullptr when there is none.
Connection* shedding_candidate(int mine) {
    std::map<std::string, int> live;
    for (Connection* c : g_connections)
        if (!c->cut && !c->trusted) ++live[c->peer];
    int most = 0;
    for (const auto& [peer, count] : live) most = count > most ? count : most;
    if (most < mine + 2) return nullptr;
    Clock::time_point now = Clock::now();
    Connection* best = nullptr;
    double best_rate = 0;
    for (Connection* c : g_connections) {
        if (c->cut || c->trusted || c->handling || live[c->peer] != most) continue;
        double rate = sending_rate(c, now);
        if (!best || rate < best_rate || (rate == best_rate && c->opened < best->opened)) {
            best = c;
            best_rate = rate;
        }
    }
    return best;
}

int live_of(const std::string& peer) {
    int n = 0;
    for (Connection* c : g_connections) n += !c->cut && c->peer == peer;
    return n;
}

// One look at a connection that is not being answered: its deadlines, and the drain.
void watch_one(Connection* c, Clock::time_point now) {
    if (now >= c->request_deadline) return cut(c, RefusedReason::REQUEST_DEADLINE);
    if (c->headers_in) return;
    if (now >= c->header_deadline) return cut(c, RefusedReason::HEADER_DEADLINE);
    bool started = bytes_received(c->fd) > c->bytes_before;
    if (g_draining && !started) return cut(c, RefusedReason::DRAINING);
    if (started && c->header_deadline == Clock::time_point::max()) c->header_deadline = now + header_seconds();
}

}  // namespace

Admission connection_admit(const std::string& peer, bool trusted) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!trusted) {
        auto it = g_per_address.find(peer);
        if (it != g_per_address.end() && it->second >= g_server.limits.connections_per_address) {
            metrics_refused(RefusedReason::PER_ADDRESS);
            return Admission::PER_ADDRESS;
        }
    }
    int live = 0;
    for (Connection* c : g_connections) live += !c->cut;
    if (live < CONNECTION_LIMIT) return Admission::ACCEPT;
    Connection* victim = trusted ? nullptr : shedding_candidate(live_of(peer));
    if (!victim) {
        metrics_refused(RefusedReason::FULL);
        return Admission::FULL;
    }
    cut(victim, RefusedReason::SHED);
    return Admission::ACCEPT;
}

Connection* connection_opened(const std::string& peer, int fd, bool trusted) {
    Connection* c = new Connection;
    c->peer = peer;
    c->fd = fd;
    c->trusted = trusted;
    c->opened = Clock::now();
    c->request_deadline = c->opened + std::chrono::seconds(g_server.limits.request_seconds);
    c->header_deadline = c->opened + header_seconds();  // a new connection must begin at once
    std::lock_guard<std::mutex> lock(g_mutex);
    g_connections.insert(c);
    ++g_per_address[peer];
    if (g_draining) cut(c, RefusedReason::DRAINING);
    return c;
}

void connection_closed(Connection* c) {
    if (!c) return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_connections.erase(c);
        auto it = g_per_address.find(c->peer);
        if (it != g_per_address.end() && --it->second <= 0) g_per_address.erase(it);
    }
    g_gone.notify_all();
    delete c;
}

void connection_headers_in(Connection* c) {
    if (!c) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    c->headers_in = true;
}

void connection_set_handling(Connection* c, bool handling) {
    if (!c) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    c->handling = handling;
    if (handling) return;
    c->headers_in = false;
    c->request_deadline = Clock::now() + std::chrono::seconds(g_server.limits.request_seconds);
    c->header_deadline = Clock::time_point::max();  // a kept connection may wait; once it sends, it must finish
    c->bytes_before = bytes_received(c->fd);
}

int connections_open() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return (int)g_connections.size();
}

void connections_watch() {
    std::unique_lock<std::mutex> wait_lock(g_watch_mutex);
    while (!g_watch_stop) {
        g_watch_wake.wait_for(wait_lock, WATCH_INTERVAL);
        Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(g_mutex);
        for (Connection* c : g_connections)
            if (!c->handling && !c->cut && c->fd >= 0) watch_one(c, now);
    }
}

void connections_stop_watching() {
    {
        std::lock_guard<std::mutex> lock(g_watch_mutex);
        g_watch_stop = true;
    }
    g_watch_wake.notify_all();
}

void connections_drain() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_draining = true;
    Clock::time_point now = Clock::now();
    for (Connection* c : g_connections)
        if (!c->handling && !c->cut && c->fd >= 0) watch_one(c, now);
}

bool connections_draining() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_draining;
}

bool connections_wait_gone(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_gone.wait_until(lock, until, [] { return g_connections.empty(); });
}

void connections_cut_all() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Connection* c : g_connections)
        if (!c->cut && c->fd >= 0) cut(c, RefusedReason::DRAINING);
}

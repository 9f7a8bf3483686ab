// The operator's listener on libmicrohttpd (one polling thread, a few connections), the health answer and the
// gauges of the metrics read from the storage, the connections and the body budget.
#include "httpd/watch.h"

#include "httpd/body_budget.h"
#include "httpd/connections.h"
#include "httpd/db_pool.h"
#include "httpd/metrics.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>

namespace {

constexpr unsigned WATCH_CONNECTIONS = 8;
constexpr unsigned WATCH_TIMEOUT_SECONDS = 10;
constexpr const char* MSG_STORE_DOWN = "The database cannot be reached at the moment.\n";
constexpr const char* METRICS_TYPE = "text/plain; version=0.0.4; charset=utf-8";

MHD_Daemon* g_watch_daemon = nullptr;

MHD_Result answer(MHD_Connection* connection, int status, const std::string& body, const char* type) {
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), (void*)body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_Result result = MHD_queue_response(connection, (unsigned)status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result on_watch_request(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                            const char*, size_t* upload_data_size, void** request_cls) {
    if (!*request_cls) {  // the headers are in; answer at the next call
        *request_cls = (void*)1;
        return MHD_YES;
    }
    if (*upload_data_size > 0) {  // nothing here takes a body
        *upload_data_size = 0;
        return MHD_YES;
    }
    std::string path = url ? url : "";
    bool get = method && (std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0);
    if (!get) return answer(connection, 405, "Method not allowed.\n", "text/plain; charset=us-ascii");
    if (path == "/metrics") return answer(connection, 200, metrics_now(), METRICS_TYPE);
    if (path == "/healthz") {
        Reply r = health_reply();
        return answer(connection, r.status, r.body, r.content_type);
    }
    return answer(connection, 404, "Not found.\n", "text/plain; charset=us-ascii");
}

}  // namespace

Reply health_reply() {
    StoreDb* db = acquire_db();
    StoreResult result = db ? store_ping(db) : STORE_UNAVAILABLE;
    release_db(db);
    Reply r;
    r.route = "/healthz";
    r.status = result == STORE_OK ? 200 : 503;
    r.body = result == STORE_OK ? "OK\n" : MSG_STORE_DOWN;
    return r;
}

std::string metrics_now() {
    MetricsGauges g;
    g.connections = connections_open();
    g.body_budget_in_use = budget_in_use();
    g.body_budget = g_server.limits.body_budget;
    StoreDb* db = acquire_db();
    g.store_up = db && store_stats(db, &g.stats) == STORE_OK;
    release_db(db);
    g.store = store_counters();
    return metrics_text(g);
}

bool parse_listen(const std::string& text, sockaddr_in* address) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    std::string host = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    if (port.size() > 5) return false;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons((uint16_t)value);
    return inet_pton(AF_INET, host.c_str(), &address->sin_addr) == 1;
}

bool watch_start(const std::string& listen) {
    sockaddr_in address;
    if (!parse_listen(listen, &address)) {
        std::fprintf(stderr, "zubrik-server: --metrics wants an IPv4 ADDRESS:PORT, not '%s'\n", listen.c_str());
        return false;
    }
    g_watch_daemon = MHD_start_daemon(
        MHD_USE_ERROR_LOG | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0, nullptr, nullptr, on_watch_request,
        nullptr, MHD_OPTION_SOCK_ADDR, (const sockaddr*)&address, MHD_OPTION_CONNECTION_LIMIT, WATCH_CONNECTIONS,
        MHD_OPTION_CONNECTION_TIMEOUT, WATCH_TIMEOUT_SECONDS, MHD_OPTION_END);
    if (!g_watch_daemon) {
        std::fprintf(stderr, "zubrik-server: cannot listen for metrics on %s\n", listen.c_str());
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(g_watch_daemon, MHD_DAEMON_INFO_BIND_PORT);
    char host[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    std::printf("zubrik-server: metrics on http://%s:%u\n", host, info ? (unsigned)info->port : 0u);
    std::fflush(stdout);
    return true;
}

void watch_stop() {
    if (g_watch_daemon) MHD_stop_daemon(g_watch_daemon);
    g_watch_daemon = nullptr;
}

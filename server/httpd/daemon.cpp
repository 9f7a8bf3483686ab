// The HTTP side of zubrik-server on libmicrohttpd: admits connections fairly, collects each request with its
// body, hands it to the handlers, sends the answer, logs and counts one line per request, and drains on
// SIGTERM or SIGINT.
#include "httpd/daemon.h"

#include "httpd/body_budget.h"
#include "httpd/connections.h"
#include "httpd/db_pool.h"
#include "httpd/metrics.h"
#include "httpd/request_log.h"
#include "httpd/server.h"
#include "httpd/watch.h"
#include "store/limits.h"
#include "store/store.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <malloc.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

ServerConfig g_server;

const std::string* arg(const Request& request, const char* name) {
    for (const auto& a : request.args)
        if (a.first == name) return &a.second;
    return nullptr;
}

namespace {

RequestHandler request_handler = nullptr;

// A body this far over the limit is refused at once instead of being read and thrown away.
constexpr size_t DRAIN_BYTES_MAX = 16u * 1024 * 1024;
constexpr unsigned CONNECTION_TIMEOUT_SECONDS = 30;
// After the drain, how long the daemon may take to close what is left before the process ends regardless.
constexpr int STOP_GRACE_SECONDS = 3;

constexpr const char* MSG_BUSY = "The server is busy. Please try again in a minute.";

using Clock = std::chrono::steady_clock;

struct RequestState {
    std::string uri;     // as received, for the log
    std::string client;  // the client's address, for the limits and the log
    size_t taken = 0;    // bytes of the body budget this request holds
    std::string method;
    Clock::time_point start;
    bool started = false;  // the first call of the access handler is done
    bool too_large = false;
    const char* refused = nullptr;  // the budget that refused the body: the rest is read, dropped, then 503
    size_t received = 0;
    std::string body;
    int status = 0;
    size_t bytes_out = 0;
    std::string user;
    const char* route = nullptr;
};

std::string address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "-";
    if (address && address->sa_family == AF_INET)
        inet_ntop(AF_INET, &((const sockaddr_in*)address)->sin_addr, text, sizeof text);
    else if (address && address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &((const sockaddr_in6*)address)->sin6_addr, text, sizeof text);
    return text;
}

std::string peer_of(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return address_text(info ? info->client_addr : nullptr);
}

bool is_trusted_proxy(const std::string& peer) { return !g_server.trusted_proxy.empty() && peer == g_server.trusted_proxy; }

// The client's address: the peer's, or the one the trusted proxy names in X-Real-IP.
std::string client_of(MHD_Connection* connection) {
    std::string peer = peer_of(connection);
    if (!is_trusted_proxy(peer)) return peer;
    const char* real = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Real-IP");
    unsigned char probe[sizeof(in6_addr)];
    if (real && (inet_pton(AF_INET, real, probe) == 1 || inet_pton(AF_INET6, real, probe) == 1)) return real;
    return peer;
}

// Connections are judged as they are accepted (see connections.h): nothing can be answered before a request
// has arrived, and waiting for it is what hostile connections make the server do.
MHD_Result on_accept(void*, const sockaddr* address, socklen_t) {
    std::string peer = address_text(address);
    return connection_admit(peer, is_trusted_proxy(peer)) == Admission::ACCEPT ? MHD_YES : MHD_NO;
}

void on_connection(void*, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        std::string peer = peer_of(connection);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        *socket_context = connection_opened(peer, info ? info->connect_fd : -1, is_trusted_proxy(peer));
        return;
    }
    connection_closed((Connection*)*socket_context);
    *socket_context = nullptr;
}

Connection* connection_of(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? (Connection*)info->socket_context : nullptr;
}

void* on_uri(void*, const char* uri, MHD_Connection*) {
    RequestState* state = new RequestState;
    state->uri = uri ? uri : "";
    state->start = Clock::now();
    return state;
}

void on_completed(void*, MHD_Connection* connection, void** request_cls, MHD_RequestTerminationCode code) {
    RequestState* state = (RequestState*)*request_cls;
    if (!state) return;
    *request_cls = nullptr;
    connection_set_handling(connection_of(connection), false);
    std::string().swap(state->body);
    budget_give(state->client, state->taken);
    LoggedRequest logged;
    logged.address = state->client.empty() ? peer_of(connection) : state->client;
    logged.method = state->method;
    logged.route = state->route;
    logged.target = state->uri;
    logged.status = state->status;
    logged.bytes = state->bytes_out;
    logged.ms = std::chrono::duration<double, std::milli>(Clock::now() - state->start).count();
    logged.user = state->user;
    logged.completed = code == MHD_REQUEST_TERMINATED_COMPLETED_OK;
    request_log_write(logged);
    if (state->status) metrics_request(state->route ? state->route : "-", state->status, logged.ms / 1000);
    delete state;
}

OptText header(MHD_Connection* connection, const char* name) {
    OptText t;
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    if (value) {
        t.present = true;
        t.text = value;
    }
    return t;
}

MHD_Result collect_arg(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* args = (std::vector<std::pair<std::string, std::string>>*)cls;
    args->push_back({key ? key : "", value ? value : ""});
    return MHD_YES;
}

MHD_Result send_reply(MHD_Connection* connection, RequestState* state, const Reply& reply) {
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), (void*)reply.body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.content_type);
    for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    // While the server drains, each answer is the connection's last.
    if (connections_draining()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    state->status = reply.status;
    state->bytes_out = reply.body.size();
    state->user = reply.user;
    state->route = reply.route ? reply.route : "-";
    if (reply.limit) metrics_limit_hit(reply.limit);
    MHD_Result result = MHD_queue_response(connection, (unsigned)reply.status, response);
    MHD_destroy_response(response);
    return result;
}

Reply daemon_reply(int status, const char* body, const char* limit) {
    Reply r;
    r.status = status;
    r.body = body;
    r.route = "-";  // refused before any route was chosen
    r.limit = limit;
    return r;
}

// The first call for a request, its headers in: a body declared too large is refused now; everything else
// waits for its bytes, which take the body budget as they arrive.
MHD_Result begin_request(MHD_Connection* connection, RequestState* state, const char* method) {
    state->started = true;
    state->method = method ? method : "";
    state->client = client_of(connection);
    connection_headers_in(connection_of(connection));
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
    if (!length) return MHD_YES;
    unsigned long long declared = std::strtoull(length, nullptr, 10);
    if (declared > DRAIN_BYTES_MAX)
        return send_reply(connection, state, daemon_reply(413, "Request too large.\n", "body_size"));
    if (declared > FORM_BYTES_MAX) state->too_large = true;
    else state->body.reserve((size_t)declared);  // address space only: pages are backed as the bytes come
    return MHD_YES;
}

MHD_Result take_body(MHD_Connection* connection, RequestState* state, const char* data, size_t size) {
    state->received += size;
    if (state->received > DRAIN_BYTES_MAX)
        return send_reply(connection, state, daemon_reply(413, "Request too large.\n", "body_size"));
    if (state->received > FORM_BYTES_MAX) {
        state->too_large = true;
        std::string().swap(state->body);
    }
    if (state->too_large || state->refused) return MHD_YES;
    BudgetRefusal refusal = budget_take(state->client, size);
    if (refusal != BudgetRefusal::NONE) {
        // An answer can only go once the request is in: what it holds goes back now, the rest is not kept.
        state->refused = refusal == BudgetRefusal::TOTAL ? "body_budget" : "address_body_budget";
        budget_give(state->client, state->taken);
        state->taken = 0;
        std::string().swap(state->body);
        return MHD_YES;
    }
    state->taken += size;
    state->body.append(data, size);
    return MHD_YES;
}

Request request_of(MHD_Connection* connection, RequestState* state, const char* url, const char* method) {
    Request request;
    request.client_address = state->client;
    request.method = method ? method : "";
    request.path = url ? url : "";
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect_arg, &request.args);
    request.auth_user = header(connection, "X-Auth-User");
    request.auth_objects = header(connection, "X-Auth-Objects");
    request.auth_hash = header(connection, "X-Auth-Hash");
    request.content_type = header(connection, "Content-type");
    request.if_none_match = header(connection, "If-None-Match");
    request.origin = header(connection, "Origin");
    request.host = header(connection, "Host");
    request.cookie = header(connection, "Cookie");
    request.accept_encoding = header(connection, "Accept-Encoding");
    request.body = std::move(state->body);
    return request;
}

MHD_Result on_request(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload_data, size_t* upload_data_size, void** request_cls) {
    RequestState* state = (RequestState*)*request_cls;
    if (!state) {
        state = (RequestState*)on_uri(nullptr, url, connection);
        *request_cls = state;
    }
    if (!state->started) return begin_request(connection, state, method);
    if (*upload_data_size > 0) {
        size_t size = *upload_data_size;
        *upload_data_size = 0;
        return take_body(connection, state, upload_data, size);
    }
    if (state->too_large) return send_reply(connection, state, daemon_reply(413, "Request too large.\n", "body_size"));
    if (state->refused) return send_reply(connection, state, daemon_reply(503, MSG_BUSY, state->refused));
    connection_set_handling(connection_of(connection), true);
    bool get = method && (std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0);
    if (get && url && std::strcmp(url, "/healthz") == 0) return send_reply(connection, state, health_reply());
    Request request = request_of(connection, state, url, method);
    StoreDb* db = acquire_db();
    Reply reply = request_handler(db, request);
    release_db(db);
    return send_reply(connection, state, reply);
}

MHD_Daemon* start_daemon(const sockaddr_in& address, int threads) {
    unsigned flags = MHD_USE_ERROR_LOG | (threads > 0 ? MHD_USE_AUTO_INTERNAL_THREAD
                                                       : MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD);
    // The pool size goes only with a pool: a thread per connection given a size of 0 warns at every start.
    MHD_OptionItem pool[] = {{threads > 0 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, (intptr_t)threads, nullptr},
                             {MHD_OPTION_END, 0, nullptr}};
    return MHD_start_daemon(
        flags, 0, on_accept, nullptr, on_request, nullptr, MHD_OPTION_SOCK_ADDR, (const sockaddr*)&address,
        MHD_OPTION_ARRAY, pool, MHD_OPTION_CONNECTION_TIMEOUT, CONNECTION_TIMEOUT_SECONDS,
        MHD_OPTION_CONNECTION_LIMIT, (unsigned)(CONNECTION_LIMIT + CONNECTION_SLACK), MHD_OPTION_URI_LOG_CALLBACK,
        on_uri, nullptr, MHD_OPTION_NOTIFY_COMPLETED, on_completed, nullptr, MHD_OPTION_NOTIFY_CONNECTION,
        on_connection, nullptr, MHD_OPTION_END);
}

// The storage must open before the first request (this also creates and migrates it), and be sound.
bool storage_ready() {
    std::string error;
    StoreDb* check = store_open(g_server.data_dir.c_str(), &error);
    if (!check) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        return false;
    }
    std::string damage;
    StoreResult sound = store_check(check, &damage);
    store_close(check);
    if (sound != STORE_OK) std::fprintf(stderr, "zubrik-server: %s\n", damage.c_str());
    return sound == STORE_OK;
}

// The stop: new connections are refused (the listening socket closes), connections without a request under
// way are closed, requests in flight get up to --drain-seconds to be answered, then whatever is left is cut.
// A second signal cuts at once. The process ends within STOP_GRACE_SECONDS after that, whatever hangs.
void drain(MHD_Daemon* daemon, const sigset_t& stop_signals) {
    MHD_socket listening = MHD_quiesce_daemon(daemon);
    if (listening != MHD_INVALID_SOCKET) close(listening);
    connections_drain();
    Clock::time_point until = Clock::now() + std::chrono::seconds(g_server.limits.drain_seconds);
    timespec tick{0, 50 * 1000 * 1000};
    while (!connections_wait_gone(std::min(until, Clock::now() + std::chrono::milliseconds(50)))) {
        if (Clock::now() >= until || sigtimedwait(&stop_signals, nullptr, &tick) > 0) break;
    }
    if (connections_open() > 0)
        std::fprintf(stderr, "zubrik-server: closing %d connections still open\n", connections_open());
    connections_cut_all();
    std::packaged_task<void()> stop_task([daemon] { MHD_stop_daemon(daemon); });
    std::future<void> stopped = stop_task.get_future();
    std::thread(std::move(stop_task)).detach();
    if (stopped.wait_for(std::chrono::seconds(STOP_GRACE_SECONDS)) != std::future_status::ready) {
        std::fprintf(stderr, "zubrik-server: requests still running after the drain; stopping regardless\n");
        std::fflush(stderr);
        _exit(1);
    }
}

}  // namespace

int serve(const std::string& listen, int threads, RequestHandler handler) {
    // Handlers block on the disk (a committed upload is synced before its answer), so by default every
    // connection has its own thread and a slow request never holds up the others; a pool is an option.
    request_handler = handler;
    sockaddr_in address;
    if (!parse_listen(listen, &address)) {
        std::fprintf(stderr, "zubrik-server: --listen wants an IPv4 ADDRESS:PORT, not '%s'\n", listen.c_str());
        return 2;
    }
    if (!storage_ready()) return 1;
    // Bodies are large and short-lived: a fixed threshold keeps each in its own mapping, handed back to the
    // system when freed (the adaptive one would soon keep them on the heap).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    // SIGTERM and SIGINT are taken by sigwait below; every thread the daemon starts inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    MHD_Daemon* daemon = start_daemon(address, threads);
    if (!daemon) {
        std::fprintf(stderr, "zubrik-server: cannot listen on %s\n", listen.c_str());
        return 1;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    char host[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    std::thread watcher(connections_watch);
    std::printf("zubrik-server: listening on http://%s:%u\n", host, info ? (unsigned)info->port : 0u);
    std::fflush(stdout);
    int status = 0;
    if (!g_server.metrics_listen.empty() && !watch_start(g_server.metrics_listen)) {
        status = 1;
        kill(getpid(), SIGTERM);  // stops at once: nothing has been served yet
    }

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::fprintf(stderr, "zubrik-server: stopping (signal %d)\n", signal_number);
    drain(daemon, stop_signals);
    watch_stop();
    connections_stop_watching();
    watcher.join();
    close_idle_dbs();
    std::fprintf(stderr, "zubrik-server: stopped\n");
    return status;
}

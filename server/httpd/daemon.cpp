// The HTTP side of zubrik-server on libmicrohttpd: collects each request with its body, hands it to the
// handlers, sends the answer, logs one line per request, and stops cleanly on SIGTERM or SIGINT.
#include "httpd/daemon.h"

#include "store/limits.h"
#include "httpd/server.h"
#include "store/store.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <map>
#include <microhttpd.h>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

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
constexpr unsigned CONNECTION_LIMIT = 512;
constexpr size_t LOG_URI_MAX = 300;
constexpr size_t IDLE_DBS_MAX = 16;                  // storage connections kept open between requests
constexpr size_t TRIM_AFTER_BYTES = 4u << 20;        // bodies this large in all give their memory back
constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(100);

constexpr const char* MSG_BUSY = "The server is busy. Please try again in a minute.";

using Clock = std::chrono::steady_clock;

// One accepted connection: whose it is, and until when its current request may take to arrive.
struct ConnectionState {
    std::string peer;         // the address it comes from
    int fd = -1;
    Clock::time_point deadline;
    bool handling = false;    // a request is with the handlers or being answered: no deadline then
    bool cut = false;         // shut down at its deadline
};

// Every open connection, and the number per address, for the per-address limit and the request deadline.
std::mutex g_connections_mutex;
std::map<ConnectionState*, bool> g_connections;
std::map<std::string, int> g_per_address;

// Bytes of request bodies held at once, against the budget; and the most held since memory was last trimmed.
std::mutex g_budget_mutex;
size_t g_body_bytes = 0;
size_t g_body_peak = 0;

struct RequestState {
    std::string uri;  // as received, for the log
    std::string client;  // the client's address, for the limits and the log
    size_t reserved = 0;  // bytes of the body budget this request holds
    std::string method;
    std::chrono::steady_clock::time_point start;
    bool started = false;  // the first call of the access handler is done
    bool too_large = false;
    size_t received = 0;
    std::string body;
    int status = 0;
    size_t bytes_out = 0;
    std::string user;
};

// Storage connections not in use; a request takes one for the time of its handler. Grows to the largest
// number of requests handled at once, or to --db-connections, beyond which a request waits for one to come
// free (at most DB_WAIT_SECONDS, then it is answered 503). Closed after the daemon has stopped.
constexpr int DB_WAIT_SECONDS = 10;
std::mutex g_db_mutex;
std::condition_variable g_db_freed;
std::vector<StoreDb*> g_idle_dbs;
int g_open_dbs = 0;  // idle and in use

StoreDb* acquire_db() {
    {
        std::unique_lock<std::mutex> lock(g_db_mutex);
        int limit = g_server.db_connections;
        auto free_or_room = [limit] { return !g_idle_dbs.empty() || limit <= 0 || g_open_dbs < limit; };
        if (!g_db_freed.wait_for(lock, std::chrono::seconds(DB_WAIT_SECONDS), free_or_room)) return nullptr;
        if (!g_idle_dbs.empty()) {
            StoreDb* db = g_idle_dbs.back();
            g_idle_dbs.pop_back();
            return db;
        }
        ++g_open_dbs;
    }
    std::string error;
    StoreDb* db = store_open(g_server.data_dir.c_str(), &error);
    if (!db) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        std::lock_guard<std::mutex> lock(g_db_mutex);
        --g_open_dbs;
        g_db_freed.notify_one();
    }
    return db;
}

void release_db(StoreDb* db) {
    if (!db) return;
    {
        std::lock_guard<std::mutex> lock(g_db_mutex);
        if (g_idle_dbs.size() < IDLE_DBS_MAX) {
            g_idle_dbs.push_back(db);
            g_db_freed.notify_one();
            return;
        }
        --g_open_dbs;
        g_db_freed.notify_one();
    }
    store_close(db);  // after a burst, the connections (and their caches) beyond the few kept go
}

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

// Connections beyond the per-address limit are closed as they are accepted: nothing can be answered before
// a request has arrived, and waiting for it is what such connections make the server do. The trusted proxy
// carries many clients and is not limited here.
MHD_Result on_accept(void*, const sockaddr* address, socklen_t) {
    std::string peer = address_text(address);
    if (is_trusted_proxy(peer)) return MHD_YES;
    std::lock_guard<std::mutex> lock(g_connections_mutex);
    auto it = g_per_address.find(peer);
    return it != g_per_address.end() && it->second >= g_server.limits.connections_per_address ? MHD_NO : MHD_YES;
}

void on_connection(void*, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) {
    std::lock_guard<std::mutex> lock(g_connections_mutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        ConnectionState* c = new ConnectionState;
        c->peer = peer_of(connection);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        c->fd = info ? info->connect_fd : -1;
        c->deadline = Clock::now() + std::chrono::seconds(g_server.limits.request_seconds);
        g_connections[c] = true;
        ++g_per_address[c->peer];
        *socket_context = c;
        return;
    }
    ConnectionState* c = (ConnectionState*)*socket_context;
    if (!c) return;
    *socket_context = nullptr;
    g_connections.erase(c);
    if (--g_per_address[c->peer] <= 0) g_per_address.erase(c->peer);
    delete c;
}

ConnectionState* connection_state(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? (ConnectionState*)info->socket_context : nullptr;
}

// A request is with the handlers (true), or done and the next one may start arriving (false).
void set_handling(MHD_Connection* connection, bool handling) {
    std::lock_guard<std::mutex> lock(g_connections_mutex);
    ConnectionState* c = connection_state(connection);
    if (!c) return;
    c->handling = handling;
    if (!handling) c->deadline = Clock::now() + std::chrono::seconds(g_server.limits.request_seconds);
}

// Shuts down the sockets of connections whose request has not arrived by its deadline; the daemon then sees
// the connection end and closes it. Runs until stop is set.
std::mutex g_watch_mutex;
std::condition_variable g_watch_wake;
bool g_watch_stop = false;

void watch_deadlines() {
    std::unique_lock<std::mutex> wait_lock(g_watch_mutex);
    while (!g_watch_stop) {
        g_watch_wake.wait_for(wait_lock, WATCH_INTERVAL);
        Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(g_connections_mutex);
        for (auto& entry : g_connections) {
            ConnectionState* c = entry.first;
            if (c->handling || c->cut || c->fd < 0 || now < c->deadline) continue;
            shutdown(c->fd, SHUT_RDWR);
            c->cut = true;
        }
    }
}

// Takes bytes of the body budget; false (taking nothing) when they do not fit.
bool take_budget(RequestState* state, size_t bytes) {
    std::lock_guard<std::mutex> lock(g_budget_mutex);
    if (g_body_bytes + bytes > g_server.limits.body_budget) return false;
    g_body_bytes += bytes;
    state->reserved += bytes;
    if (g_body_bytes > g_body_peak) g_body_peak = g_body_bytes;
    return true;
}

// Gives the request's share back; when no body is held any more after a burst, the memory goes back to the
// system instead of staying with the allocator.
void release_budget(RequestState* state) {
    if (state->reserved == 0) return;
    bool trim = false;
    {
        std::lock_guard<std::mutex> lock(g_budget_mutex);
        g_body_bytes -= state->reserved;
        state->reserved = 0;
        if (g_body_bytes == 0 && g_body_peak >= TRIM_AFTER_BYTES) {
            g_body_peak = 0;
            trim = true;
        }
    }
    if (trim) malloc_trim(0);
}

void* on_uri(void*, const char* uri, MHD_Connection*) {
    RequestState* state = new RequestState;
    state->uri = uri ? uri : "";
    state->start = std::chrono::steady_clock::now();
    return state;
}

// Printable bytes as they are, everything else as %XX, so that a request cannot forge log lines.
std::string log_safe(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text.substr(0, LOG_URI_MAX)) {
        if (c > ' ' && c < 0x7F && c != '%') {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (text.size() > LOG_URI_MAX) out += "...";
    return out;
}

void on_completed(void*, MHD_Connection* connection, void** request_cls, MHD_RequestTerminationCode code) {
    RequestState* state = (RequestState*)*request_cls;
    if (!state) return;
    *request_cls = nullptr;
    set_handling(connection, false);
    std::string().swap(state->body);
    release_budget(state);
    std::string address = state->client.empty() ? peer_of(connection) : state->client;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - state->start).count();
    time_t now = time(nullptr);
    struct tm tm_utc;
    gmtime_r(&now, &tm_utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm_utc);
    std::fprintf(stderr, "%s %s %s %s %d %zu %.1fms %s%s\n", when, log_safe(address).c_str(),
                 state->method.empty() ? "-" : log_safe(state->method).c_str(), log_safe(state->uri).c_str(),
                 state->status, state->bytes_out, ms, state->user.empty() ? "-" : log_safe(state->user).c_str(),
                 code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? "" : " aborted");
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
    if (state) {
        state->status = reply.status;
        state->bytes_out = reply.body.size();
        state->user = reply.user;
    }
    MHD_Result result = MHD_queue_response(connection, (unsigned)reply.status, response);
    MHD_destroy_response(response);
    return result;
}

Reply too_large_reply() {
    Reply r;
    r.status = 413;
    r.body = "Request too large.\n";
    return r;
}

Reply busy_reply() {
    Reply r;
    r.status = 503;
    r.body = MSG_BUSY;
    return r;
}

MHD_Result on_request(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload_data, size_t* upload_data_size, void** request_cls) {
    RequestState* state = (RequestState*)*request_cls;
    if (!state) {
        state = (RequestState*)on_uri(nullptr, url, connection);
        *request_cls = state;
    }
    if (!state->started) {
        state->started = true;
        state->method = method ? method : "";
        state->client = client_of(connection);
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
        if (length) {
            unsigned long long declared = std::strtoull(length, nullptr, 10);
            if (declared > DRAIN_BYTES_MAX) return send_reply(connection, state, too_large_reply());
            if (declared > FORM_BYTES_MAX) {
                state->too_large = true;
            } else {
                // The whole declared body is held against the budget from the start.
                if (!take_budget(state, (size_t)declared)) return send_reply(connection, state, busy_reply());
                state->body.reserve((size_t)declared);
            }
        }
        return MHD_YES;
    }
    if (*upload_data_size > 0) {
        state->received += *upload_data_size;
        if (state->received > DRAIN_BYTES_MAX) return send_reply(connection, state, too_large_reply());
        if (state->received > FORM_BYTES_MAX) {
            state->too_large = true;
            std::string().swap(state->body);
        }
        if (!state->too_large) {
            // A body without a declared length (chunked) takes its budget as it arrives.
            if (state->received > state->reserved &&
                !take_budget(state, state->received - state->reserved))
                return send_reply(connection, state, busy_reply());
            state->body.append(upload_data, *upload_data_size);
        }
        *upload_data_size = 0;
        return MHD_YES;
    }
    if (state->too_large) return send_reply(connection, state, too_large_reply());
    set_handling(connection, true);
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
    request.body = std::move(state->body);
    StoreDb* db = acquire_db();
    Reply reply = request_handler(db, request);
    release_db(db);
    return send_reply(connection, state, reply);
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

}  // namespace

int serve(const std::string& listen, int threads, RequestHandler handler) {
    request_handler = handler;
    // Handlers block on the disk (a committed upload is synced before its answer), so by default every
    // connection has its own thread and a slow request never holds up the others; a pool is an option.
    sockaddr_in address;
    if (!parse_listen(listen, &address)) {
        std::fprintf(stderr, "zubrik-server: --listen wants an IPv4 ADDRESS:PORT, not '%s'\n", listen.c_str());
        return 2;
    }
    // The storage must open before the first request (this also creates and migrates it), and be sound.
    std::string error;
    StoreDb* check = store_open(g_server.data_dir.c_str(), &error);
    if (!check) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        return 1;
    }
    std::string damage;
    StoreResult sound = store_check(check, &damage);
    store_close(check);
    if (sound != STORE_OK) {
        std::fprintf(stderr, "zubrik-server: %s\n", damage.c_str());
        return 1;
    }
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

    unsigned flags = MHD_USE_ERROR_LOG | (threads > 0 ? MHD_USE_AUTO_INTERNAL_THREAD
                                                       : MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD);
    // The pool size goes only with a pool: a thread per connection given a size of 0 warns at every start.
    MHD_OptionItem pool[] = {{threads > 0 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, (intptr_t)threads, nullptr},
                             {MHD_OPTION_END, 0, nullptr}};
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, on_accept, nullptr, on_request, nullptr, MHD_OPTION_SOCK_ADDR, (const sockaddr*)&address,
        MHD_OPTION_ARRAY, pool,
        MHD_OPTION_CONNECTION_TIMEOUT, CONNECTION_TIMEOUT_SECONDS, MHD_OPTION_CONNECTION_LIMIT,
        CONNECTION_LIMIT, MHD_OPTION_URI_LOG_CALLBACK, on_uri, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
        on_completed, nullptr, MHD_OPTION_NOTIFY_CONNECTION, on_connection, nullptr, MHD_OPTION_END);
    if (!daemon) {
        std::fprintf(stderr, "zubrik-server: cannot listen on %s\n", listen.c_str());
        return 1;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    char host[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    std::thread watcher(watch_deadlines);
    std::printf("zubrik-server: listening on http://%s:%u\n", host, info ? (unsigned)info->port : 0u);
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::fprintf(stderr, "zubrik-server: stopping (signal %d)\n", signal_number);
    // Stops accepting, lets the requests under way finish their transactions, and joins the threads.
    MHD_stop_daemon(daemon);
    {
        std::lock_guard<std::mutex> lock(g_watch_mutex);
        g_watch_stop = true;
    }
    g_watch_wake.notify_all();
    watcher.join();
    for (StoreDb* db : g_idle_dbs) store_close(db);
    g_idle_dbs.clear();
    std::fprintf(stderr, "zubrik-server: stopped\n");
    return 0;
}

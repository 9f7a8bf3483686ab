// A byte-exact HTTP peer for tests: listens on a free loopback port, records every request it receives and
// answers each one from a script. Runs on its own thread, one connection at a time, and stops by itself.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Binds the socket to a loopback port the system chooses, and returns that port.
inline int bind_loopback(int fd) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    return ntohs(a.sin_port);
}

// A listening socket on a loopback port the system chooses (in *port), for a peer of a test.
inline int listen_on_loopback(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    *port = bind_loopback(fd);
    listen(fd, 8);
    return fd;
}

struct ScriptReply {
    std::string bytes;   // sent once a complete request has arrived
    enum After { KEEP, CLOSE, HANG } after = KEEP;   // then: wait for the next request, close, or go silent
};

class ScriptServer {
public:
    explicit ScriptServer(std::vector<ScriptReply> script) : script_(script.begin(), script.end()) {
        listen_fd_ = listen_on_loopback(&port_);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptServer() { stop(); }

    // The thread sees the flag at its next poll timeout. The listener is closed only after the
    // join, because run() still uses it until then. A second call, such as the destructor's after
    // an explicit stop(), finds nothing left to join or close.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listen_fd_ >= 0) close(listen_fd_);
        listen_fd_ = -1;
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // Every complete request received, in order, and the connection it came on (0, 1, ...).
    std::vector<std::string> requests() {
        // Returns a copy made under the lock, so the caller's list does not change while the
        // thread records further requests.
        std::lock_guard<std::mutex> g(mutex_);
        return requests_;
    }
    std::vector<int> request_connections() {
        std::lock_guard<std::mutex> g(mutex_);
        return request_connections_;
    }
    int connections() {
        std::lock_guard<std::mutex> g(mutex_);
        return connections_;
    }

    // A loopback port on which nothing listens: connecting to it is refused.
    static int refused_port() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        const int port = bind_loopback(fd);
        close(fd);
        return port;
    }

private:
    static constexpr int POLL_MS = 20;
    static constexpr auto LIFETIME = std::chrono::seconds(60);

    // The lifetime counts from construction and not from the last request, so a test that hangs
    // still gets its thread back.
    bool expired() const { return stop_ || std::chrono::steady_clock::now() - started_ > LIFETIME; }

    // Length of the first complete request in buf (headers up to the empty line plus a Content-Length body),
    // or 0 while it is still incomplete.
    static size_t complete_request(const std::string& buf) {
        size_t end = buf.find("\n\n");
        size_t crlf = buf.find("\r\n\r\n");
        size_t head;
        // Takes whichever blank line comes first, with bare LF or CRLF ends. "GET /
        // HTTP/1.1\r\n\r\n" has its CRLF pair at 14, which makes head 18.
        if (end != std::string::npos && (crlf == std::string::npos || end < crlf)) head = end + 2;
        else if (crlf != std::string::npos) head = crlf + 4;
        else return 0;
        size_t body = 0;
        // Only the head is searched, so body text that looks like the header has no effect. 16 is
        // the length of the searched text, and stoul stops at the line end. With a head of 40 and
        // a length of 5, 43 buffered bytes give 0 and 45 or more give 45.
        size_t cl = buf.substr(0, head).find("Content-Length: ");
        if (cl != std::string::npos) body = std::stoul(buf.substr(cl + 16));
        return buf.size() >= head + body ? head + body : 0;
    }

    // Polls in short slices so that stop() and the lifetime are noticed while nothing arrives. A
    // hang-up or socket error also counts as ready; the recv or send that follows then reports it.
    bool wait(int fd, short events) {
        while (!expired()) {
            pollfd p{fd, events, 0};
            int n = poll(&p, 1, POLL_MS);
            if (n > 0) return true;
        }
        return false;
    }

    void serve(int fd, int number) {
        std::string buf;
        for (;;) {
            size_t n;
            // The buffer is tested before reading, so a second request that arrived together with
            // the first is answered without another recv.
            while ((n = complete_request(buf)) == 0) {
                if (!wait(fd, POLLIN)) return;
                char chunk[4096];
                ssize_t got = recv(fd, chunk, sizeof chunk, 0);
                // The peer closed or the read failed: a half-received request is dropped without
                // being recorded.
                if (got <= 0) return;
                buf.append(chunk, (size_t)got);
            }
            ScriptReply reply;
            bool have = false;
            {
                // Recording happens before any reply byte is sent, so a client that has its answer
                // will find its request in requests().
                std::lock_guard<std::mutex> g(mutex_);
                requests_.push_back(buf.substr(0, n));
                request_connections_.push_back(number);
                if (!script_.empty()) {
                    reply = script_.front();
                    script_.pop_front();
                    have = true;
                }
            }
            buf.erase(0, n);
            // A used-up script acts like HANG with nothing to send. The loop below reads and
            // discards input until the peer closes or the server expires, so requests arriving in
            // it are not recorded.
            if (!have || reply.after == ScriptReply::HANG) {
                if (have && !reply.bytes.empty()) send(fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
                while (wait(fd, POLLIN)) {
                    char chunk[4096];
                    if (recv(fd, chunk, sizeof chunk, 0) <= 0) return;
                }
                return;
            }
            size_t sent = 0;
            while (sent < reply.bytes.size()) {
                if (!wait(fd, POLLOUT)) return;
                // send may take fewer bytes than offered, so sent marks where to go on.
                // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
                // would end the test process.
                ssize_t s = send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
                if (s <= 0) return;
                sent += (size_t)s;
            }
            if (reply.after == ScriptReply::CLOSE) return;
        }
    }

    void run() {
        while (!expired()) {
            if (!wait(listen_fd_, POLLIN)) return;
            int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            int number;
            {
                std::lock_guard<std::mutex> g(mutex_);
                number = connections_++;
            }
            // Blocks until this connection is over; a further client waits in the backlog
            // meanwhile. serve() leaves fd open on its return paths, so it is closed here.
            serve(fd, number);
            close(fd);
        }
    }

    std::deque<ScriptReply> script_;
    std::vector<std::string> requests_;
    std::vector<int> request_connections_;
    int connections_ = 0;
    std::mutex mutex_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::thread thread_;
};

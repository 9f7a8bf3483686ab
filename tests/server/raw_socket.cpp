// Raw loopback connections for the server tests (see raw_socket.h).
#include "raw_socket.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

// Gives tests direct control over the source address and the exact bytes of a TCP connection to
// 127.0.0.1. exchange_from runs the whole path: it takes the port from base_url, binds and
// connects, sends, reads until close or timeout, and closes the descriptor. Callers of the connect
// functions own the descriptor they get back.
int port_of(const TestServer& server) { return std::stoi(server.base_url.substr(server.base_url.rfind(':') + 1)); }

int connect_from_port(int port, const char* from) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // bind must precede connect, since it fixes the source address; the local port stays 0, so the
    // kernel picks a free one.
    if (fd < 0 || bind(fd, (sockaddr*)&local, sizeof local) != 0 || connect(fd, (sockaddr*)&remote, sizeof remote) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

int connect_from(const TestServer& server, const char* from) { return connect_from_port(port_of(server), from); }

bool send_text(int fd, const std::string& text) {
    // MSG_NOSIGNAL makes writing to a closed peer an error return instead of a SIGPIPE that would
    // end the test process. A partial send counts as failure.
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t)text.size();
}

std::string read_until_closed(int fd, int max_ms, bool* closed) {
    std::string out;
    *closed = false;
    auto deadline = Clock::now() + std::chrono::milliseconds(max_ms);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in 20 ms slices lets the loop recheck the deadline on a silent connection.
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            *closed = true;
            break;
        }
        out.append(buf, (size_t)n);
    }
    return out;
}

std::string exchange_from(const TestServer& server, const char* from, const std::string& request_head, int max_ms,
                          double* ms) {
    auto start = Clock::now();
    int fd = connect_from(server, from);
    std::string answer;
    if (fd >= 0 && send_text(fd, request_head + "Connection: close\r\n\r\n")) {
        bool closed = false;
        answer = read_until_closed(fd, max_ms, &closed);
    }
    if (fd >= 0) close(fd);
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return answer;
}

// A loopback peer that answers every connection with a scripted stream of bytes (a generator called until it
// returns false or the client goes away), for tests of what a hostile server can make the client do.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "http/script_server.h"

class HostilePeer {
public:
    // next(i, &bytes) fills the i-th piece to send; false ends the answer (the connection stays open, silent,
    // until the client closes it or the peer stops).
    using Piece = std::function<bool(long i, std::string* bytes)>;

    explicit HostilePeer(Piece next) : next_(std::move(next)) {
        listen_fd_ = listen_on_loopback(&port_);
        thread_ = std::thread([this] { run(); });
    }
    ~HostilePeer() {
        stop_ = true;
        thread_.join();
        close(listen_fd_);
    }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    long bytes_sent() const { return sent_; }

private:
    void run() {
        // At most one connection, for at most a minute.
        for (int waited = 0; !stop_ && waited < 600; waited++) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            serve(fd);
            close(fd);
            return;
        }
    }
    void serve(int fd) {
        std::string piece;
        for (long i = 0; !stop_ && i < 100000000; i++) {
            piece.clear();
            if (!next_(i, &piece)) break;
            size_t off = 0;
            while (off < piece.size() && !stop_) {
                ssize_t n = send(fd, piece.data() + off, piece.size() - off, MSG_NOSIGNAL);
                if (n <= 0) return;   // the client has gone
                off += (size_t)n;
                sent_ += n;
            }
        }
        while (!stop_) {
            char c;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0 && recv(fd, &c, 1, 0) <= 0) return;
        }
    }

    Piece next_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

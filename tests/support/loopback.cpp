// Loopback ports and child processes for the helpers that start real servers.
#include "support/loopback.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    return a;
}

using Clock = std::chrono::steady_clock;

}  // namespace

int free_loopback_port() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 makes the kernel choose a free port at bind; getsockname then overwrites a with the
    // one chosen.
    sockaddr_in a = loopback(0);
    socklen_t n = sizeof a;
    int port = -1;
    if (bind(s, (sockaddr*)&a, sizeof a) == 0 && getsockname(s, (sockaddr*)&a, &n) == 0) port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool loopback_port_answers(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    bool ok = connect(s, (sockaddr*)&a, sizeof a) == 0;
    close(s);
    return ok;
}

bool wait_for_loopback_port(int port, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!loopback_port_answers(port)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

int wait_child(int pid, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        int status = 0;
        // waitpid gives 0 while the child still runs. A child that calls exit(3) yields 3, one
        // ended by a signal yields -1.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    // Reaps the killed child, which would otherwise stay a zombie.
    waitpid(pid, nullptr, 0);
    return -1;
}

void stop_child(int pid) {
    kill(pid, SIGTERM);
    wait_child(pid, 10);
}

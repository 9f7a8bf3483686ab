// Starting and stopping zubrik-server for the tests: child processes with bounded waits.
#include "support/test_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the server program as a child process, either to its end with the output collected or in
// the background for a TestServer. start() asks for port 0 and learns the real address from the
// line the server prints, so tests running side by side do not clash. A pid above zero means a
// child is held; stop() and kill_now() reap it and reset pid to -1. Data and log live in a
// temporary folder that the destructor removes after stopping the server.
constexpr int WAIT_SECONDS = 10;
constexpr const char* LISTENING = "listening on http://";

using Clock = std::chrono::steady_clock;

// Waits for the child at most WAIT_SECONDS; kills it after that. Its exit status, or -1.
int wait_child(int pid) {
    auto deadline = Clock::now() + std::chrono::seconds(WAIT_SECONDS);
    while (Clock::now() < deadline) {
        int status = 0;
        int r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // An error means there is no such child to wait for, so waiting out the limit would gain
        // nothing.
        if (r < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Reads from fd until the text holds `until` (when given), end of file or the time limit.
std::string read_until(int fd, const char* until) {
    std::string text;
    char chunk[512];
    auto deadline = Clock::now() + std::chrono::seconds(WAIT_SECONDS);
    while (Clock::now() < deadline) {
        if (until && text.find(until) != std::string::npos) break;
        pollfd p{fd, POLLIN, 0};
        // Returns after at most 50 ms without data, so the deadline is checked even when the child
        // prints nothing.
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, (size_t)n);
    }
    return text;
}

// Forks the program with the arguments; standard input from in_fd, output to out_fd, errors to err_fd (or
// /dev/null when negative). The child's pid.
int spawn(const std::vector<std::string>& args, int in_fd, int out_fd, int err_fd, int close_fd) {
    std::vector<char*> argv{(char*)server_program_path()};
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    int pid = fork();
    if (pid != 0) return pid;
    // The child drops its copy of the parent's pipe end. If it kept the write end of its own
    // standard input, it would not see the input end.
    if (close_fd >= 0) close(close_fd);
    if (err_fd < 0) err_fd = open("/dev/null", O_WRONLY);
    if (in_fd >= 0) dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execv(server_program_path(), argv.data());
    _exit(127);
}

}  // namespace

const char* server_program_path() { return ZUBRIK_SERVER_BIN; }

int run_server_program(const std::vector<std::string>& args, const std::string& input, std::string* output) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0) return -1;
    if (pipe(out_pipe) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return -1;
    }
    int pid = spawn(args, in_pipe[0], out_pipe[1], out_pipe[1], in_pipe[1]);
    close(in_pipe[0]);
    // While this process held the write end, read_until could not see end of file after the child
    // exits.
    close(out_pipe[1]);
    if (!input.empty() && write(in_pipe[1], input.data(), input.size()) != (ssize_t)input.size()) {}
    // Ends the child's input, so a program that reads to end of file can go on.
    close(in_pipe[1]);
    // Reads until the child closes its output or 10 seconds pass; wait_child then allows another
    // 10, so a call takes about 20 seconds at worst.
    std::string text = read_until(out_pipe[0], nullptr);
    close(out_pipe[0]);
    if (output) *output = text;
    return pid > 0 ? wait_child(pid) : -1;
}

TestServer::TestServer() {
    char pattern[] = "/tmp/zubrik-test-server-XXXXXX";
    if (mkdtemp(pattern)) root = pattern;
    data_dir = root + "/data";
    log_path = root + "/server.log";
}

TestServer::~TestServer() {
    stop();
    if (!root.empty()) std::filesystem::remove_all(root);
}

bool TestServer::start(const std::vector<std::string>& extra_args) {
    if (root.empty() || pid > 0) return false;
    std::vector<std::string> args = {"--data", data_dir, "--listen", "127.0.0.1:0"};
    if (!database.empty()) args.insert(args.end(), {"--database", database});
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    int out_pipe[2];
    if (pipe(out_pipe) != 0) return false;
    // Appending keeps the log of earlier runs when a test restarts the server.
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid = spawn(args, -1, out_pipe[1], log, out_pipe[0]);
    close(out_pipe[1]);
    if (log >= 0) close(log);
    std::string text = read_until(out_pipe[0], "\n");
    close(out_pipe[0]);
    size_t at = text.find(LISTENING), end = text.find('\n');
    if (pid <= 0 || at == std::string::npos || end == std::string::npos) {
        // Ends a child that ran but did not announce itself, and resets pid so that start() can be
        // called again.
        stop();
        return false;
    }
    // Skips the 20 characters of LISTENING: if the line starts at 0, the address runs from 20 up
    // to the newline.
    at += std::strlen(LISTENING);
    base_url = "http://" + text.substr(at, end - at);
    return true;
}

int TestServer::stop() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = wait_child(pid);
    pid = -1;
    return status;
}

void TestServer::kill_now() {
    if (pid <= 0) return;
    // The server gets no chance to shut down in order, unlike with stop(). SIGKILL cannot be
    // ignored, so the wait needs no limit.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Works on the same data folder and database as the server, running or not, as a separate process.
int TestServer::tool(const std::vector<std::string>& args, const std::string& input, std::string* output) const {
    std::vector<std::string> all = {"--data", data_dir};
    if (!database.empty()) all.insert(all.end(), {"--database", database});
    all.insert(all.end(), args.begin(), args.end());
    return run_server_program(all, input, output);
}

bool TestServer::add_user(const std::string& name, const std::string& password, bool admin) const {
    std::vector<std::string> args = {"user", "add", name};
    if (admin) args.push_back("--admin");
    // The password goes through standard input, which keeps it out of the process list.
    return tool(args, password + "\n") == 0;
}

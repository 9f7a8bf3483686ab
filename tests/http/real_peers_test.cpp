// The engine against real peers started on free loopback ports with their own temporary configuration:
// nginx serving static files, and tinyproxy in front of it as the proxy.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "http/script_server.h"
#include "net/http/http.h"

// Runs the engine against an nginx process and, in one test, a tinyproxy process in front of it.
// The fixture writes content and configuration into a temporary directory, spawns nginx on a free
// port and waits until it accepts connections before it sets up the engine. The tests fetch files
// and compare them with what was written, then read the servers' own logs to see which connection
// or route a request took. The environment declared here is handed on to the spawned programs.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// A loopback port nothing listens on yet, for the peer to take.
int free_port() { return ScriptServer::refused_port(); }

// Tries 200 times with pauses of 25 ms, about five seconds, because a program just spawned needs a
// moment before it listens. Each attempt takes a new socket, as one whose connect has failed
// cannot be relied on for another.
bool accepts_connections(int port) {
    for (int attempt = 0; attempt < 200; attempt++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, (sockaddr*)&a, sizeof a) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

std::string find_program(const char* name) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        std::string p = std::string(dir) + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// A program running in the background with its output in a file; stopped by its own process id.
struct Child {
    pid_t pid = -1;
    bool start(const std::vector<std::string>& args, const fs::path& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions run in the order they were added: descriptor 1 must already be the output
        // file when it is duplicated to 2, or error output would go elsewhere.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid = -1;
        return pid > 0;
    }
    void stop() {
        // kill with -1 would signal every process this user may signal, so a child that was not
        // started or is already stopped must end here. It also lets the destructor follow an
        // earlier stop().
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        // The child gets about two seconds, 100 times 20 ms, to exit on SIGTERM. waitpid also
        // reaps it; after that the number may go to another process, so pid is reset.
        for (int i = 0; i < 100; i++) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Child() { stop(); }
};

// A file that does not exist yields an empty string, which access_log relies on while nginx has
// written nothing yet.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Answer {
    int status = -1;
    std::string body;
};

Answer fetch(HttpRequest* r) {
    Answer a;
    int length = 0;
    char* body = http_collect(r, &a.status, &length);
    if (body) a.body.assign(body, (size_t)length);
    std::free(body);
    return a;
}

class RealPeers : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zubrik-peers-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directories(dir / "www");
        std::ofstream(dir / "www" / "hello.txt") << "hello\n";
        big.resize(200000);
        // 7 and 251 share no factor, so the bytes take all values from 0 to 250 before they
        // repeat, NUL and line breaks included: index 1 gives 7, index 36 gives 252 % 251 = 1.
        for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 % 251);
        std::ofstream(dir / "www" / "big.bin", std::ios::binary) << big;

        std::string nginx = find_program("nginx");
        // A failed ASSERT here skips the test body but not TearDown, which therefore has to cope
        // with processes that were not started.
        ASSERT_FALSE(nginx.empty()) << "nginx is missing: install nginx-light (scripts/packages.txt)";
        nginx_port = free_port();
        std::string d = dir.string();
        // With daemon and master process off, nginx stays the very process that was spawned, so
        // Child's pid reaches it. Its files lie in the test directory. The log format and
        // keepalive_requests 3 are what the kept connection test builds on.
        std::ofstream(dir / "nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " << d << "/error.log;\n"
            << "pid " << d << "/nginx.pid;\nevents { worker_connections 64; }\nhttp {\n"
            << "  log_format conn '$connection $connection_requests $request_uri';\n"
            << "  access_log " << d << "/access.log conn;\n"
            << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
            << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
            << "  scgi_temp_path " << d << "/scgi;\n"
            << "  keepalive_requests 3;\n"
            << "  server { listen 127.0.0.1:" << nginx_port << "; root " << d << "/www; }\n}\n";
        ASSERT_TRUE(nginx_process.start({nginx, "-e", d + "/error.log", "-p", d, "-c", d + "/nginx.conf"},
                                        dir / "nginx.out"));
        ASSERT_TRUE(accepts_connections(nginx_port)) << read_file(dir / "nginx.out") << read_file(dir / "error.log");
        http_init(nullptr);
    }
    void TearDown() override {
        http_shutdown();
        // Both processes must be gone before the directory that holds their logs is removed.
        proxy_process.stop();
        nginx_process.stop();
        fs::remove_all(dir);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(nginx_port) + path;
    }
    // The access log's lines "connection request-number uri", waiting until n of them are written.
    std::vector<std::string> access_log(size_t n) {
        std::vector<std::string> lines;
        // nginx logs a request after answering it, so the client can be ahead of the log. After
        // about two seconds the lines found so far are returned, even if fewer than n, so the
        // caller has to check the number.
        for (int i = 0; i < 100; i++) {
            lines.clear();
            std::istringstream s(read_file(dir / "access.log"));
            for (std::string line; std::getline(s, line);) lines.push_back(line);
            if (lines.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }

    fs::path dir;
    std::string big;
    int nginx_port = 0;
    Child nginx_process, proxy_process;
};

TEST_F(RealPeers, NginxAnswersGets) {
    Answer hello = fetch(http_start(nullptr, url("/hello.txt").c_str(), nullptr, 0, false));
    EXPECT_EQ(hello.status, 200);
    EXPECT_EQ(hello.body, "hello\n");
    Answer large = fetch(http_start(nullptr, url("/big.bin").c_str(), nullptr, 0, false));
    EXPECT_EQ(large.status, 200);
    // Compared with == so that a mismatch prints the size received and not 200000 bytes.
    EXPECT_TRUE(large.body == big) << large.body.size();
    Answer missing = fetch(http_start(nullptr, url("/missing.txt").c_str(), nullptr, 0, false));
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("404 Not Found"), std::string::npos);
}

TEST_F(RealPeers, NginxKeepsTheConnectionUntilItSaysClose) {
    // nginx serves three requests per connection and says "Connection: close" on the third.
    HttpRequest* r = nullptr;
    const char* paths[] = {"/hello.txt", "/big.bin", "/hello.txt", "/big.bin"};
    const HttpState after[] = {HTTP_READY, HTTP_READY, HTTP_RESOLVE, HTTP_READY};
    for (int i = 0; i < 4; i++) {
        r = http_start(r, url(paths[i]).c_str(), nullptr, 0, true);
        Answer a = fetch(r);
        EXPECT_EQ(a.status, 200) << i;
        EXPECT_EQ(a.body.size(), i % 2 ? big.size() : 6u) << i;
        EXPECT_EQ(r->state, after[i]) << i;
    }
    http_close(r);
    std::vector<std::string> log = access_log(4);
    ASSERT_EQ(log.size(), 4u);
    // The connection number is read and not assumed, since the probe in accepts_connections opened
    // a connection as well.
    std::string first = log[0].substr(0, log[0].find(' '));
    EXPECT_EQ(log[0], first + " 1 /hello.txt");
    EXPECT_EQ(log[1], first + " 2 /big.bin");
    EXPECT_EQ(log[2], first + " 3 /hello.txt");
    EXPECT_NE(log[3].substr(0, log[3].find(' ')), first);
    EXPECT_EQ(log[3].substr(log[3].find(' ')), " 1 /big.bin");
}

TEST_F(RealPeers, TinyproxyCarriesRequestsToNginx) {
    std::string tinyproxy = find_program("tinyproxy");
    ASSERT_FALSE(tinyproxy.empty()) << "tinyproxy is missing: install it (scripts/packages.txt)";
    int proxy_port = free_port();
    std::string d = dir.string();
    std::ofstream(dir / "tinyproxy.conf")
        << "Port " << proxy_port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 5\nAllow 127.0.0.1\n"
        << "LogLevel Info\nLogFile \"" << d << "/tinyproxy.log\"\nPidFile \"" << d << "/tinyproxy.pid\"\n"
        << "DisableViaHeader Yes\n";
    // With -d tinyproxy stays in the foreground, so stop() reaches it by its pid.
    ASSERT_TRUE(proxy_process.start({tinyproxy, "-d", "-c", d + "/tinyproxy.conf"}, dir / "tinyproxy.out"));
    ASSERT_TRUE(accepts_connections(proxy_port)) << read_file(dir / "tinyproxy.out");

    http_init(("127.0.0.1:" + std::to_string(proxy_port)).c_str());
    Answer a = fetch(http_start(nullptr, url("/hello.txt").c_str(), nullptr, 0, false));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "hello\n");
    // A kept record through the proxy: two requests, whatever the proxy does with its connections.
    HttpRequest* r = http_start(nullptr, url("/big.bin").c_str(), nullptr, 0, true);
    Answer b = fetch(r);
    EXPECT_EQ(b.status, 200);
    EXPECT_TRUE(b.body == big) << b.body.size();
    r = http_start(r, url("/missing.txt").c_str(), nullptr, 0, true);
    EXPECT_EQ(fetch(r).status, 404);
    http_close(r);

    std::vector<std::string> log = access_log(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("/hello.txt"), std::string::npos);
    // nginx would have answered a direct request just the same; the proxy's log shows that this
    // one went through it.
    EXPECT_NE(read_file(dir / "tinyproxy.log").find("/hello.txt"), std::string::npos);
}

}  // namespace

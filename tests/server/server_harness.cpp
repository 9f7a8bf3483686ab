// The loopback harness of the server tests: child processes with bounded waits, and client calls.
#include "server_harness.h"

#include "io/save_format.h"
#include "io/thumbnail.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/http/md5.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int WAIT_SECONDS = 10;
constexpr const char* BOUNDARY = "zubrikTestBoundary7Q";

std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back((char*)ZUBRIK_SERVER_BIN);
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    return argv;
}

// Waits for the child at most WAIT_SECONDS; kills it after that. Its exit status, or -1.
int wait_child(int pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        int r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

std::string key_of(const std::string& password) {
    char key[33];
    md5_hex(key, password.c_str(), (uint32_t)password.size());
    return key;
}

Answer collect(HttpRequest* request) {
    Answer a;
    int length = 0;
    char* body = http_collect(request, &a.status, &length);
    if (body) a.body.assign(body, (size_t)length);
    free(body);
    return a;
}

}  // namespace

int run_server_tool(const std::vector<std::string>& args, const std::string& input, std::string* output) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return -1;
    std::vector<char*> argv = argv_of(args);
    int pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        close(in_pipe[1]);
        close(out_pipe[0]);
        execv(ZUBRIK_SERVER_BIN, argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (write(in_pipe[1], input.data(), input.size()) != (ssize_t)input.size()) {}
    close(in_pipe[1]);
    std::string out;
    char buf[512];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out_pipe[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, (size_t)n);
    }
    close(out_pipe[0]);
    if (output) *output = out;
    return wait_child(pid);
}

bool make_server_root(ServerProcess* server) {
    char pattern[] = "/tmp/zubrik-server-test-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    server->root = pattern;
    server->data_dir = server->root + "/data";
    server->log_path = server->root + "/server.log";
    return true;
}

bool start_server(ServerProcess* server, const std::vector<std::string>& extra_args) {
    std::vector<std::string> args = {"--data", server->data_dir, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv = argv_of(args);
    int out_pipe[2];
    if (pipe(out_pipe) != 0) return false;
    int pid = fork();
    if (pid == 0) {
        int log = open(server->log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out_pipe[1], 1);
        if (log >= 0) dup2(log, 2);
        close(out_pipe[0]);
        execv(ZUBRIK_SERVER_BIN, argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    server->pid = pid;
    std::string out;
    char buf[256];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
    const char* marker = "listening on http://";
    while (std::chrono::steady_clock::now() < deadline && out.find('\n') == std::string::npos) {
        pollfd p{out_pipe[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, (size_t)n);
    }
    close(out_pipe[0]);
    size_t at = out.find(marker);
    size_t end = out.find('\n');
    if (at == std::string::npos || end == std::string::npos) {
        stop_server(server);
        return false;
    }
    server->base_url = "http://" + out.substr(at + std::strlen(marker), end - at - std::strlen(marker));
    http_init(nullptr);
    return true;
}

int stop_server(ServerProcess* server) {
    if (server->pid <= 0) return -1;
    kill(server->pid, SIGTERM);
    int status = wait_child(server->pid);
    server->pid = -1;
    return status;
}

void remove_server_root(ServerProcess* server) {
    if (!server->root.empty()) nftw(server->root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

Answer get(const ServerProcess& server, const std::string& path) {
    Answer a;
    int length = 0;
    char* body = http_get((server.base_url + path).c_str(), &a.status, &length);
    if (body) a.body.assign(body, (size_t)length);
    free(body);
    return a;
}

Answer form(const ServerProcess& server, const std::string& path, const std::string& user,
            const std::string& password, const Fields& fields) {
    std::vector<const char*> names, data;
    std::vector<int> lengths;
    for (const auto& f : fields) {
        names.push_back(f.first.c_str());
        data.push_back(f.second.data());
        lengths.push_back((int)f.second.size());
    }
    names.push_back(nullptr);
    std::string key = key_of(password);
    Answer a;
    int length = 0;
    char* body = http_form_request((server.base_url + path).c_str(), fields.empty() ? nullptr : names.data(),
                                   data.data(), lengths.data(), user.c_str(), key.c_str(), &a.status, &length);
    if (body) a.body.assign(body, (size_t)length);
    free(body);
    return a;
}

Answer raw(const ServerProcess& server, const std::string& path, const std::string& body, const Headers& headers) {
    HttpRequest* request = http_start(nullptr, (server.base_url + path).c_str(), body.empty() ? nullptr : body.data(),
                                      (int)body.size(), false);
    for (const auto& h : headers) http_add_header(request, h.first.c_str(), h.second.c_str());
    return collect(request);
}

std::string multipart_body(const Fields& fields) {
    std::string body;
    for (const auto& f : fields) {
        std::string name = f.first, file;
        size_t colon = name.find(':');
        if (colon != std::string::npos) {
            file = name.substr(colon + 1);
            name.resize(colon);
        }
        body += std::string("--") + BOUNDARY + "\r\nContent-transfer-encoding: binary\r\n";
        body += "content-disposition: form-data; name=\"" + name + "\"";
        if (colon != std::string::npos) body += "; filename=\"" + file + "\"";
        body += "\r\n\r\n" + f.second + "\r\n";
    }
    return body + "--" + BOUNDARY + "--\r\n";
}

std::string multipart_content_type() { return std::string("multipart/form-data, boundary=") + BOUNDARY; }

std::string auth_hash(const std::string& user, const std::string& password, const std::vector<std::string>& data) {
    std::string text = user + "-";
    for (const std::string& d : data) text += d + "-";
    text += key_of(password);
    char hex[33];
    md5_hex(hex, text.data(), (uint32_t)text.size());
    return hex;
}

// The bytes as a string (empty for none), freed.
static std::string take_bytes(uint8_t* bytes, int length) {
    std::string s(bytes ? (const char*)bytes : "", bytes ? (size_t)length : 0);
    free(bytes);
    return s;
}

std::string sample_save() {
    int length = 0;
    uint8_t* bytes = save_write(0, 0, 544, 384, &length);
    return take_bytes(bytes, length);
}

std::string small_save() {
    int length = 0;
    uint8_t* bytes = save_write(0, 0, 40, 40, &length);
    return take_bytes(bytes, length);
}

std::string sample_thumb() {
    int length = 0;
    uint8_t* bytes = thumb_build(true, &length);
    return take_bytes(bytes, length);
}

std::string database_snapshot(const ServerProcess& server) {
    sqlite3* db = nullptr;
    std::string path = server.data_dir + "/zubrik.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    static const char* const queries[] = {
        "SELECT id, name, key, login_proof, is_admin FROM users ORDER BY id",
        "SELECT id, owner, name, votes, stamp, updated FROM saves ORDER BY id",
        "SELECT save, hex(bytes) FROM save_data ORDER BY save",
        "SELECT save, hex(bytes) FROM save_thumbs ORDER BY save",
        "SELECT save, tag FROM tags ORDER BY save, tag",
        "SELECT save, tag, user, value FROM votes ORDER BY save, tag, user",
    };
    std::string out;
    for (const char* sql : queries) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            out += "prepare failed\n";
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                out += t ? (const char*)t : "NULL";
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(st);
        out += "--\n";
    }
    sqlite3_close(db);
    return out;
}

std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// The DevTools pipe: commands are JSON texts ended by a NUL byte written to the browser's descriptor 3, answers
// and events come back the same way on descriptor 4.
#include "browser.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Starts a headless Chromium as a child process and drives one page in it by command and answer.
// start forks the browser, creates a page, attaches to it and keeps the session id that call puts
// into later page commands. call numbers a command, writes it, and takes messages from
// read_message until the one with its number comes, setting events aside on the way; eval,
// wait_for, open and screenshot are built on it. Answers are searched as text and not parsed, so
// the code relies on compact JSON with the id first.
constexpr const char* CHROMIUM = "/usr/bin/chromium";
constexpr int CALL_TIMEOUT_MS = 20000;
// Bounds the polling in wait_for. The last eval may begin just before this deadline and take its
// own CALL_TIMEOUT_MS, so a wait can last nearly 40 seconds.
constexpr int LOAD_TIMEOUT_MS = 20000;

using Clock = std::chrono::steady_clock;

// Callback for nftw: a result other than 0, as from a failed remove, stops the walk.
int remove_entry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Collects six bits per character and gives out a byte once eight are there. For "TWFu", T and W
// are 19 and 22, together 1238 in twelve bits; shifted right by 4 that is 77, the letter M, and
// four bits wait for the next character. Bits left at the end are dropped.
std::string base64_decode(const std::string& text) {
    std::string out;
    int bits = 0, value = 0;
    for (char c : text) {
        int v = base64_value(c);
        if (v < 0) continue;
        value = (value << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += (char)((value >> bits) & 0xFF);
        }
    }
    return out;
}

std::string json_quote(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that UTF-8 bytes from 0x80 up do not count as negative and land in the control
    // character branch. They are copied unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// Finds the key at any depth, but only where its value is a string and no space follows the colon.
// A missing field, a number and an empty string all give "", so callers that care must tell them
// apart themselves.
std::string json_string_field(const std::string& json, const std::string& key) {
    std::string marker = "\"" + key + "\":\"";
    size_t at = json.find(marker);
    if (at == std::string::npos) return "";
    std::string out;
    for (size_t i = at + marker.size(); i < json.size(); ++i) {
        char c = json[i];
        if (c == '"') break;
        if (c != '\\' || i + 1 >= json.size()) {
            out += c;
            continue;
        }
        char e = json[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            unsigned code = (unsigned)std::strtoul(json.substr(i + 1, 4).c_str(), nullptr, 16);
            // Leaves i on the last hex digit; the loop's own step then moves past it.
            i += 4;
            // Enough for the tests' texts: the code point as UTF-8 (surrogates are not joined).
            if (code < 0x80) {
                out += (char)code;
            } else if (code < 0x800) {
                // Two bytes: 00e9 becomes C3 A9.
                out += (char)(0xC0 | (code >> 6));
                out += (char)(0x80 | (code & 0x3F));
            } else {
                // Three bytes: 20ac becomes E2 82 AC.
                out += (char)(0xE0 | (code >> 12));
                out += (char)(0x80 | ((code >> 6) & 0x3F));
                out += (char)(0x80 | (code & 0x3F));
            }
            break;
        }
        default: out += e;
        }
    }
    return out;
}

Browser::~Browser() {
    if (to_browser_ >= 0) close(to_browser_);
    if (from_browser_ >= 0) close(from_browser_);
    if (pid_ > 0) {
        // Closing the pipe ends the browser; it is killed when it does not go within ten seconds.
        auto deadline = Clock::now() + std::chrono::seconds(10);
        bool gone = false;
        while (Clock::now() < deadline && !gone) {
            // With WNOHANG the result is 0 while the browser still runs; its pid means it has
            // ended and has been reaped.
            gone = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!gone) {
            // The negative pid addresses the process group the child made for itself in start, so
            // helper processes still in that group go too.
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Done after the browser has ended, so that it no longer writes there. FTW_DEPTH visits a
    // folder's contents before the folder, which remove needs, and FTW_PHYS keeps the walk from
    // following symbolic links.
    if (!profile_.empty()) nftw(profile_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// What has been stored in the object when a step fails, such as the profile, the pipe ends and the
// pid, is cleaned up by the destructor.
bool Browser::start(std::string* error) {
    if (access(CHROMIUM, X_OK) != 0) {
        *error = std::string(CHROMIUM) +
                 " is not installed: the browser tests need Debian's chromium (scripts/setup.sh installs it; it is "
                 "listed in scripts/packages.txt)";
        return false;
    }
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
    char pattern[] = "/tmp/zubrik-chromium-XXXXXX";
    if (!mkdtemp(pattern)) {
        *error = "no temporary folder for the browser profile";
        return false;
    }
    profile_ = pattern;
    int commands[2], answers[2];
    if (pipe(commands) != 0 || pipe(answers) != 0) {
        *error = "no pipes";
        return false;
    }
    std::vector<std::string> args = {CHROMIUM,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-extensions",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + profile_,
                                     "about:blank"};
    // Chromium refuses to run as root with its sandbox on. The switch goes in after the program
    // name, which must stay first.
    if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    std::string log = profile_ + ".log";
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        dup2(commands[0], 3);
        dup2(answers[1], 4);
        // Descriptors 3 and 4 must stay open. A leftover copy of the parent's writing end would
        // keep the command pipe open, and the browser would not notice the destructor closing it.
        for (int fd : {commands[0], commands[1], answers[0], answers[1]})
            if (fd > 4) close(fd);
        int quiet = ::open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(CHROMIUM, argv.data());
        // _exit leaves the test process's exit handlers and buffered output alone. The parent
        // notices the failed exec when its first call gets no answer.
        _exit(127);
    }
    close(commands[0]);
    // While the parent held this end, reading would not report the end of the pipe after the
    // browser had died.
    close(answers[1]);
    to_browser_ = commands[1];
    from_browser_ = answers[0];
    if (pid_ < 0) {
        *error = "cannot start chromium";
        return false;
    }
    // Sent to the browser itself, as there is no page session yet.
    std::string target = call("Target.createTarget", "{\"url\":\"about:blank\"}", false);
    std::string target_id = json_string_field(target, "targetId");
    if (target_id.empty()) {
        *error = "chromium started but answered no page over its DevTools pipe";
        return false;
    }
    std::string attached =
        call("Target.attachToTarget", "{\"targetId\":" + json_quote(target_id) + ",\"flatten\":true}", false);
    session_ = json_string_field(attached, "sessionId");
    if (session_.empty()) {
        *error = "cannot attach to chromium's page";
        return false;
    }
    call("Page.enable", "{}");
    call("Runtime.enable", "{}");
    return set_width(width_);
}

bool Browser::set_width(int width) {
    // Remembered so that screenshot can return to it after changing the viewport.
    width_ = width;
    std::string mobile = width < 800 ? "true" : "false";
    return !call("Emulation.setDeviceMetricsOverride", "{\"width\":" + std::to_string(width) +
                                                           ",\"height\":900,\"deviceScaleFactor\":1,\"mobile\":" +
                                                           mobile + "}")
                .empty();
}

// One read may bring part of a message or several, so bytes past the first NUL stay in pending_
// for the next call. A message already waiting there is returned even when no time is left.
bool Browser::read_message(std::string* message, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t end = pending_.find('\0');
        if (end != std::string::npos) {
            *message = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{from_browser_, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, where the remaining time is worked
        // out afresh.
        if (poll(&p, 1, left) <= 0) continue;
        char buf[65536];
        ssize_t n = read(from_browser_, buf, sizeof buf);
        if (n <= 0) return false;
        pending_.append(buf, (size_t)n);
    }
}

std::string Browser::call(const std::string& method, const std::string& params, bool to_page) {
    int id = next_id_++;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + json_quote(method) + ",\"params\":" + params;
    if (to_page && !session_.empty()) message += ",\"sessionId\":" + json_quote(session_);
    message += "}";
    message += '\0';
    size_t sent = 0;
    while (sent < message.size()) {
        ssize_t n = write(to_browser_, message.data() + sent, message.size() - sent);
        if (n <= 0 && errno != EINTR) return "";
        if (n > 0) sent += (size_t)n;
    }
    // The comma belongs to the prefix: without it, command 1 would also accept the answer to
    // command 12.
    std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    std::string answer;
    auto deadline = Clock::now() + std::chrono::milliseconds(CALL_TIMEOUT_MS);
    while (Clock::now() < deadline) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!read_message(&answer, left)) return "";
        if (answer.compare(0, prefix.size(), prefix) == 0) {
            // Only an error member directly after the id marks a failed command; the same word
            // deeper in a result does not.
            if (answer.find("\"error\":") == prefix.size()) return "";
            return answer;
        }
        // Events are gathered only while some call is reading, so events() shows nothing newer
        // than the last call. Messages without a method, such as a late answer to a command that
        // timed out, are dropped.
        if (answer.find("\"method\":") != std::string::npos) events_.push_back(answer);
    }
    return "";
}

std::string Browser::eval(const std::string& expression, bool* error) {
    std::string answer = call("Runtime.evaluate", "{\"expression\":" + json_quote(expression) +
                                                      ",\"awaitPromise\":true,\"returnByValue\":true}");
    bool failed = answer.empty() || answer.find("\"exceptionDetails\"") != std::string::npos;
    if (error) *error = failed;
    if (failed) return "";
    // A string value comes quoted; anything else as its JSON text.
    std::string value = json_string_field(answer, "value");
    // An empty string and a value that is not a string both come back as "" here; the search for
    // the empty literal separates them.
    if (!value.empty() || answer.find("\"value\":\"\"") != std::string::npos) return value;
    size_t at = answer.find("\"value\":");
    if (at == std::string::npos) return "";
    // Numbers and booleans end at the next comma or brace: after "value": the text true}} gives
    // true.
    size_t end = answer.find_first_of(",}", at + 8);
    return answer.substr(at + 8, end - at - 8);
}

bool Browser::wait_for(const std::string& expression) {
    auto deadline = Clock::now() + std::chrono::milliseconds(LOAD_TIMEOUT_MS);
    while (Clock::now() < deadline) {
        bool error = false;
        // The double negation makes any value a boolean, so that it can be compared with "true". A
        // promise is an object and would count as true at once. An expression that throws, perhaps
        // because the page is still loading, is simply tried again.
        if (eval("!!(" + expression + ")", &error) == "true") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool Browser::open(const std::string& url) {
    if (call("Page.navigate", "{\"url\":" + json_quote(url) + "}").empty()) return false;
    // Page.navigate answers once the new document exists; a web address must then be the page's own.
    std::string same = url.compare(0, 4, "http") == 0 ? " && location.href === " + json_quote(url) : "";
    return wait_for("document.readyState === 'complete'" + same);
}

bool Browser::screenshot(const std::string& path) {
    std::string height = eval("String(Math.ceil(document.documentElement.scrollHeight))");
    int h = std::atoi(height.c_str());
    // A failed eval gives "", which atoi turns into 0, so it too falls back to 900.
    if (h < 100) h = 900;
    if (h > 4000) h = 4000;
    call("Emulation.setDeviceMetricsOverride", "{\"width\":" + std::to_string(width_) + ",\"height\":" +
                                                  std::to_string(h) + ",\"deviceScaleFactor\":1,\"mobile\":" +
                                                  (width_ < 800 ? "true" : "false") + "}");
    std::string answer = call("Page.captureScreenshot", "{\"format\":\"png\"}");
    // Comes before the checks below, so the viewport is set back even when no picture was taken.
    set_width(width_);
    std::string png = base64_decode(json_string_field(answer, "data"));
    // The letters PNG stand at bytes 1 to 3 of the signature. The size is tested first because
    // compare throws when its start lies past the end.
    if (png.size() < 8 || png.compare(1, 3, "PNG") != 0) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose stands first so that the file is closed even after a short write; it also reports
    // errors from the final flush.
    return std::fclose(f) == 0 && ok;
}

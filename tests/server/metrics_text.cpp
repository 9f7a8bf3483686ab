// A strict reader of Prometheus' text exposition format (version 0.0.4) for the server tests.
#include "metrics_text.h"

#include "net/http/http.h"

#include <cstdlib>
#include <set>
#include <vector>

std::string metrics_of(int port) {
    int status = 0, length = 0;
    char* body = http_get(("http://127.0.0.1:" + std::to_string(port) + "/metrics").c_str(), &status, &length);
    std::string text = body && status == 200 ? std::string(body, (size_t)length) : "";
    free(body);
    return text;
}

namespace {

bool name_char(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (!first && c >= '0' && c <= '9');
}

// A metric or label name at text[*at]; advances past it.
std::string read_name(const std::string& text, size_t* at) {
    size_t start = *at;
    while (*at < text.size() && name_char(text[*at], *at == start)) ++*at;
    return text.substr(start, *at - start);
}

// {name="value",...} at text[*at]; false when malformed.
bool read_labels(const std::string& text, size_t* at) {
    if (*at >= text.size() || text[*at] != '{') return true;
    ++*at;
    while (*at < text.size() && text[*at] != '}') {
        if (read_name(text, at).empty() || text.compare(*at, 2, "=\"") != 0) return false;
        *at += 2;
        while (*at < text.size() && text[*at] != '"') {
            if (text[*at] == '\\') {
                if (*at + 1 >= text.size() || std::string("\\\"n").find(text[*at + 1]) == std::string::npos) return false;
                ++*at;
            }
            ++*at;
        }
        if (*at >= text.size()) return false;
        ++*at;
        if (*at < text.size() && text[*at] == ',') ++*at;
    }
    if (*at >= text.size()) return false;
    ++*at;
    return true;
}

bool sample_line(const std::string& line, const std::set<std::string>& typed, std::map<std::string, double>* samples,
                 std::string* problem) {
    size_t at = 0;
    std::string name = read_name(line, &at);
    if (name.empty() || !read_labels(line, &at) || at >= line.size() || line[at] != ' ') {
        *problem = "malformed sample: " + line;
        return false;
    }
    std::string family = name;
    for (const char* suffix : {"_bucket", "_sum", "_count"})
        if (!typed.count(family) && family.size() > std::string(suffix).size() &&
            family.compare(family.size() - std::string(suffix).size(), std::string::npos, suffix) == 0)
            family.resize(family.size() - std::string(suffix).size());
    if (!typed.count(family)) {
        *problem = "sample before its TYPE: " + line;
        return false;
    }
    std::string value = line.substr(at + 1);
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0') {
        *problem = "not a number: " + line;
        return false;
    }
    if (!samples->emplace(line.substr(0, at), v).second) {
        *problem = "sample twice: " + line;
        return false;
    }
    return true;
}

}  // namespace

bool parse_metrics(const std::string& text, std::map<std::string, double>* samples, std::string* problem) {
    static const std::set<std::string> TYPES = {"counter", "gauge", "histogram", "summary", "untyped"};
    std::set<std::string> typed;
    if (text.empty() || text.back() != '\n') {
        *problem = "the text does not end with a line feed";
        return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("# TYPE ", 0) == 0) {
            size_t at = 7;
            std::string name = read_name(line, &at);
            if (name.empty() || at >= line.size() || !TYPES.count(line.substr(at + 1)) || !typed.insert(name).second) {
                *problem = "bad TYPE line: " + line;
                return false;
            }
        } else if (line.rfind("# HELP ", 0) == 0 || line.empty()) {
            continue;
        } else if (line[0] == '#') {
            continue;  // a comment
        } else if (!sample_line(line, typed, samples, problem)) {
            return false;
        }
    }
    return true;
}

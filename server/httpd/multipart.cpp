// A small multipart/form-data reader for the bodies of the client's form requests.
#include "httpd/multipart.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr size_t BOUNDARY_MAX = 70;
constexpr size_t PART_HEADER_LINE_MAX = 1024;
constexpr int PART_HEADER_LINES_MAX = 8;

bool starts_with_nocase(const std::string& text, size_t at, const char* prefix) {
    size_t n = std::strlen(prefix);
    return text.size() - at >= n && strncasecmp(text.data() + at, prefix, n) == 0;
}

void skip_spaces(const std::string& text, size_t* at) {
    while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\t')) ++*at;
}

// Reads the parameters of a "form-data; name=...; filename=..." value.
bool parse_disposition(const std::string& value, FormPart* part, bool* has_name) {
    size_t at = 0;
    skip_spaces(value, &at);
    if (!starts_with_nocase(value, at, "form-data")) return false;
    at += 9;
    while (true) {
        skip_spaces(value, &at);
        if (at == value.size()) return true;
        if (value[at] != ';') return false;
        ++at;
        skip_spaces(value, &at);
        size_t eq = value.find('=', at);
        if (eq == std::string::npos) return false;
        std::string key = value.substr(at, eq - at);
        at = eq + 1;
        std::string text;
        if (at < value.size() && value[at] == '"') {
            size_t close = value.find('"', at + 1);
            if (close == std::string::npos) return false;
            text = value.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            size_t end = value.find(';', at);
            if (end == std::string::npos) end = value.size();
            text = value.substr(at, end - at);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
            at = end;
        }
        if (strcasecmp(key.c_str(), "name") == 0) {
            part->name = text;
            *has_name = true;
        } else if (strcasecmp(key.c_str(), "filename") == 0) {
            part->filename = text;
        }
    }
}

}  // namespace

bool multipart_boundary_of(const char* content_type, std::string* boundary) {
    if (!content_type) return false;
    std::string value = content_type;
    if (!starts_with_nocase(value, 0, "multipart/form-data")) return false;
    size_t at = 19;
    skip_spaces(value, &at);
    if (at == value.size() || (value[at] != ',' && value[at] != ';')) return false;
    ++at;
    skip_spaces(value, &at);
    if (!starts_with_nocase(value, at, "boundary=")) return false;
    at += 9;
    std::string b;
    if (at < value.size() && value[at] == '"') {
        size_t close = value.find('"', at + 1);
        if (close == std::string::npos) return false;
        b = value.substr(at + 1, close - at - 1);
    } else {
        size_t end = value.find_first_of("; \t,", at);
        b = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    if (b.empty() || b.size() > BOUNDARY_MAX) return false;
    *boundary = b;
    return true;
}

bool multipart_parse(const std::string& body, const std::string& boundary, std::vector<FormPart>* parts) {
    parts->clear();
    const std::string dash = "--" + boundary;
    const std::string delimiter = "\r\n" + dash;
    if (body.compare(0, dash.size(), dash) != 0) return false;
    size_t at = dash.size();
    while (true) {
        // Behind every boundary line: "--" closes the body, CR LF opens a part.
        if (body.compare(at, 2, "--") == 0) return !parts->empty();
        if (body.compare(at, 2, "\r\n") != 0) return false;
        at += 2;
        if (parts->size() == FORM_PARTS_MAX) return false;
        FormPart part;
        bool has_name = false;
        for (int lines = 0;; ++lines) {
            size_t end = body.find("\r\n", at);
            if (end == std::string::npos || end - at > PART_HEADER_LINE_MAX || lines > PART_HEADER_LINES_MAX)
                return false;
            std::string line = body.substr(at, end - at);
            at = end + 2;
            if (line.empty()) break;
            size_t colon = line.find(':');
            if (colon == std::string::npos) return false;
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            size_t v = 0;
            skip_spaces(value, &v);
            value.erase(0, v);
            if (strcasecmp(name.c_str(), "content-disposition") == 0) {
                if (!parse_disposition(value, &part, &has_name)) return false;
            } else if (strcasecmp(name.c_str(), "content-transfer-encoding") == 0) {
                // Only identity codings: the bytes are taken as they stand.
                if (strcasecmp(value.c_str(), "binary") != 0 && strcasecmp(value.c_str(), "8bit") != 0 &&
                    strcasecmp(value.c_str(), "7bit") != 0)
                    return false;
            }
        }
        if (!has_name || part.name.empty()) return false;
        for (const FormPart& p : *parts)
            if (p.name == part.name) return false;
        size_t end = body.find(delimiter, at);
        if (end == std::string::npos) return false;
        part.data = body.substr(at, end - at);
        parts->push_back(std::move(part));
        at = end + delimiter.size();
    }
}

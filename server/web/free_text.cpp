// Texts people write on the web (comments, descriptions): the check of what is taken, and the escaping that
// shows them as text.
#include "web/free_text.h"
#include "web/web_pages.h"

#include <cstdint>

namespace {

// The length of the well-formed UTF-8 sequence at text[at] of a character from U+00A0 on, or 0.
size_t utf8_length(const std::string& text, size_t at) {
    unsigned char c = (unsigned char)text[at];
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c >= 0xF5 || at + n > text.size()) return 0;
    uint32_t code = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        unsigned char k = (unsigned char)text[at + i];
        if ((k & 0xC0) != 0x80) return 0;
        code = (code << 6) | (k & 0x3F);
    }
    bool shortest = (n == 2 && code >= 0xA0) || (n == 3 && code >= 0x800) || (n == 4 && code >= 0x10000);
    bool character = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return shortest && character ? n : 0;
}

}  // namespace

std::string html_escape_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c >= 0x80) {
            size_t n = utf8_length(text, i);
            if (n == 0) {
                out += "&#xFFFD;";
            } else {
                out.append(text, i, n);
                i += n - 1;
            }
        } else if (c == '\n') {
            out += '\n';
        } else if (const char* reference = html_reference(c)) {
            out += reference;
        } else {
            out += c < ' ' || c == 0x7F ? std::string("&#xFFFD;") : std::string(1, (char)c);
        }
    }
    return out;
}

bool free_text_ok(const std::string& text, size_t max_characters, bool may_be_empty, std::string* cleaned) {
    cleaned->clear();
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        size_t n = c >= 0x80 ? utf8_length(text, i) : 1;
        if (n == 0) return false;
        if (c == '\r') continue;  // browsers send line ends as CR LF
        if (c < 0x80 && c != '\n' && (c < ' ' || c == 0x7F)) return false;
        cleaned->append(text, i, n);
        i += n - 1;
        ++characters;
    }
    size_t first = cleaned->find_first_not_of(" \n");
    if (first == std::string::npos) cleaned->clear();
    else *cleaned = cleaned->substr(first, cleaned->find_last_not_of(" \n") - first + 1);
    return characters <= max_characters && (may_be_empty || !cleaned->empty());
}

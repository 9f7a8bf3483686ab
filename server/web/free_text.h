// Texts people write on the web (comments, descriptions): what is taken, and how it is shown.
#pragma once
#include <cstddef>
#include <string>

// Whether the text is well-formed UTF-8 of at most max_characters characters without control characters
// but line ends; cleaned is the text with CR dropped and blank lines and spaces trimmed at both ends.
bool free_text_ok(const std::string& text, size_t max_characters, bool may_be_empty, std::string* cleaned);
// For HTML and XML: the five markup characters as references, well-formed UTF-8 kept, anything else (bad
// bytes, control characters but the line feed) as U+FFFD.
std::string html_escape_text(const std::string& text);

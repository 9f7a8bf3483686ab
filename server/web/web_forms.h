// What the web's forms share: the fields of a posted form, cookies, random tokens, and the test that a post
// comes from a page of this site.
#pragma once
#include "httpd/server.h"

#include <string>
#include <utility>
#include <vector>

// The fields of an application/x-www-form-urlencoded body, in order.
using WebForm = std::vector<std::pair<std::string, std::string>>;

WebForm parse_urlencoded(const std::string& body);
// The body of a posted form; false when the request is not a form.
bool read_web_form(const Request& request, WebForm* fields);
// The value of the first field of that name, or nullptr.
const std::string* form_value(const WebForm& fields, const char* name);

// The value of the cookie of that name, or "" when the request carries none.
std::string cookie_value(const Request& request, const char* name);

// 32 lowercase hex digits of 16 random bytes (the form tokens); and 64 of 32 (the session cookies).
std::string random_hex(size_t bytes);
// Whether the text is hex_digits lowercase hex digits.
bool is_lower_hex(const std::string& text, size_t hex_digits);
// The two texts are equal, compared in constant time.
bool same_secret(const std::string& a, const std::string& b);

// A public URL the server may name itself by: "http://" or "https://", a host name and an optional port.
bool public_url_ok(const std::string& url);
// The site's own address as a browser writes it in Origin: the public URL when one is set, else "http://"
// and the Host the request was sent to (only a valid host name and port; otherwise "").
std::string site_origin(const Request& request);
// The post comes from a page of this site: its Origin is this site's own, by the public URL or by the Host it
// was sent to (so a proxy in front must pass Host on).
bool same_origin(const Request& request);

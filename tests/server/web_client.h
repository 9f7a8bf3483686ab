// A browser's side of the web pages for tests that need what a browser keeps: answers with their headers,
// the cookies they set, and the forms' tokens, over plain sockets to the test server on loopback.
#pragma once
#include "support/test_server.h"

#include <string>
#include <utility>
#include <vector>

struct WebAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    // The first header of that (lower-case) name, or "".
    std::string header(const std::string& name) const;
};

using WebFields = std::vector<std::pair<std::string, std::string>>;

// One visitor: keeps the cookies the server sets and sends them back, as a browser does.
class WebVisitorClient {
public:
    explicit WebVisitorClient(const TestServer& server) : server_(server) {}
    WebAnswer get(const std::string& path);
    // A form post with this site's Origin (or the one given; "" sends none) and the cookies kept.
    WebAnswer post(const std::string& path, const WebFields& fields, const std::string* origin = nullptr);
    // A post of a body of the given type (a multipart form) with this site's Origin and the cookies kept.
    WebAnswer post_body(const std::string& path, const std::string& body, const std::string& content_type);
    // Signs in through the form; whether the server answered with a session.
    bool sign_in(const std::string& name, const std::string& password);
    // The form token of the visitor's pages (from the page at path), "" when it shows none.
    std::string form_token(const std::string& path = "/");
    std::string origin() const;
    std::vector<std::pair<std::string, std::string>> cookies;
    std::vector<std::pair<std::string, std::string>> extra_headers;  // sent with every request (X-Real-IP)
    std::string host;  // the Host header sent; empty: the server's own address

private:
    WebAnswer call(const std::string& method, const std::string& path, const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& headers);
    const TestServer& server_;
};

// application/x-www-form-urlencoded.
std::string form_encode(const WebFields& fields);
// The value of the first <input name="NAME" ... value="..."> of the page ("" when there is none).
std::string input_value(const std::string& page, const std::string& name);

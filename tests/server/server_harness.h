// Talks to a zubrik-server started by the tests' TestServer with our own HTTP client: plain GETs, the authenticated form requests, and hand-made requests for the refusal cases.
#pragma once
#include "support/read_file.h"
#include "support/test_server.h"

#include <string>
#include <utility>
#include <vector>

struct Answer {
    int status = 0;
    std::string body;
};

using Fields = std::vector<std::pair<std::string, std::string>>;  // names ("data:save.bin") and bytes
using Headers = std::vector<std::pair<std::string, std::string>>;

Answer get(const TestServer& server, const std::string& path);
// http_form_request with the user's key taken from the password.
Answer form(const TestServer& server, const std::string& path, const std::string& user,
            const std::string& password, const Fields& fields);
// A request with exactly the headers given (and a POST body when not empty).
Answer raw(const TestServer& server, const std::string& path, const std::string& body, const Headers& headers);

// A multipart body laid out as the client lays it out, with a fixed boundary; and its Content-type value.
std::string multipart_body(const Fields& fields);
std::string multipart_content_type();
// The X-Auth-Hash the client would send for these fields, in this order.
std::string auth_hash(const std::string& user, const std::string& password, const std::vector<std::string>& data);

// A whole-area save and a compressed thumbnail of the (empty) simulation, from our own writers; a smaller
// save differs in its bytes.
std::string sample_save();
std::string small_save();
// An empty save of the area's top-left w x h pixels: different sizes, different bytes.
std::string save_of_size(int w, int h);
std::string sample_thumb();

// SQLite's PRAGMA integrity_check of the test server's database file ("ok" when sound).
std::string integrity_of(const TestServer& server);

// Every row of every table as text, to compare before and after a refused request.
std::string database_snapshot(const TestServer& server);

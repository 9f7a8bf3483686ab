// zubrik-server's request handling: the settings, one request as the handlers see it, and the answer.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "version.h"

#include "store/store.h"

// What one client address may do, and what all of them together may hold. The defaults are documented in the
// README's table of limits; every value has an option.
struct ServerLimits {
    int connections_per_address = 16;      // at once; further connections are closed when accepted
    RateWindow failed_logins{10, 300};     // requests with a wrong user name or password
    RateWindow signups{3, 3600};
    RateWindow uploads{60, 600};
    RateWindow tags{300, 600};             // tag add, delete and votes
    RateWindow comments{30, 600};          // comments, per address and per user
    RateWindow reports{20, 3600};          // reports of saves and comments
    int header_seconds = 10;               // to receive a request's line and headers, once it has begun
    int request_seconds = 120;             // to receive a whole request, headers and body
    size_t body_budget = 64u << 20;        // request bodies held at once by all connections together
    size_t address_body_budget = 16u << 20;  // of which the bodies of one client address at most
    int drain_seconds = 10;                // at a stop, for the requests under way to finish
    int replay_seconds = 120;              // how long an accepted digest is remembered with its request
};

struct ServerConfig {
    std::string data_dir;      // holds zubrik.db, version.txt and update/
    std::string version_text;  // answer of version.txt; empty: the file in the data directory, else DEFAULT_VERSION
    bool signup = false;       // offers account creation (the signup request)
    std::string public_url;    // "http(s)://HOST[:PORT]" the web pages name themselves by; empty: the request's Host
    std::string trusted_proxy; // IPv4 address whose X-Real-IP header names the client
    ServerLimits limits;
    int db_connections = 0;    // storage connections of this process at most; 0: one per request under way
    std::string metrics_listen;  // ADDRESS:PORT of the operator's listener (/metrics, /healthz); empty: none
};

constexpr const char* DEFAULT_VERSION = VERSION_TEXT;

// A header or query value that may be absent.
struct OptText {
    bool present = false;
    std::string text;
};

struct Request {
    std::string client_address;  // the peer, or the X-Real-IP of the trusted proxy
    std::string method;  // "GET", "HEAD", "POST", ...
    std::string path;    // decoded path without the query
    std::vector<std::pair<std::string, std::string>> args;  // decoded query arguments in order
    OptText auth_user;     // X-Auth-User
    OptText auth_objects;  // X-Auth-Objects
    OptText auth_hash;     // X-Auth-Hash
    OptText content_type;  // Content-type
    // Read by the web pages only.
    OptText if_none_match;  // If-None-Match
    OptText origin;         // Origin
    OptText host;           // Host
    OptText cookie;         // Cookie
    OptText accept_encoding;  // Accept-Encoding
    std::string body;
};

struct Reply {
    int status = 200;
    std::string body;
    const char* content_type = "text/plain; charset=us-ascii";
    std::string user;  // the signed-in user it was made for, for the log
    std::vector<std::pair<std::string, std::string>> headers;  // further headers (the web pages' caching)
    const char* route = nullptr;  // the route table's name of what answered it, for the metrics and the log
    const char* limit = nullptr;  // the limit that refused it (a name of the README's tables), if one did
};

extern ServerConfig g_server;

// The first query argument of that name, or nullptr.
const std::string* arg(const Request& request, const char* name);

// What answers a request once the daemon has read it; db is the calling thread's storage connection.
using RequestHandler = Reply (*)(StoreDb* db, const Request& request);


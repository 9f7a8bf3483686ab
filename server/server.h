// zubrik-server's request handling: the settings, one request as the handlers see it, and the answer.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "version.h"

struct StoreDb;

struct ServerConfig {
    std::string data_dir;      // holds zubrik.db, version.txt and update/
    std::string version_text;  // answer of version.txt; empty: the file in the data directory, else DEFAULT_VERSION
    bool open_signup = false;  // a login with an unknown name creates that user
    int db_connections = 0;    // storage connections of this process at most; 0: one per request under way
};

constexpr const char* DEFAULT_VERSION = VERSION_TEXT;

// A header or query value that may be absent.
struct OptText {
    bool present = false;
    std::string text;
};

struct Request {
    std::string method;  // "GET", "HEAD", "POST", ...
    std::string path;    // decoded path without the query
    std::vector<std::pair<std::string, std::string>> args;  // decoded query arguments in order
    OptText auth_user;     // X-Auth-User
    OptText auth_objects;  // X-Auth-Objects
    OptText auth_hash;     // X-Auth-Hash
    OptText content_type;  // Content-type
    std::string body;
};

struct Reply {
    int status = 200;
    std::string body;
    const char* content_type = "text/plain; charset=us-ascii";
    std::string user;  // the signed-in user it was made for, for the log
};

extern ServerConfig g_server;

// Answers one request; db is the calling thread's storage connection.
Reply handle_request(StoreDb* db, const Request& request);


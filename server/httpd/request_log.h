// The request log: one line a request on standard error, in key=value form, with nothing secret in it.
#pragma once
#include <string>

struct LoggedRequest {
    std::string address;  // the client's
    std::string method;
    const char* route = nullptr;  // the route table's name for it
    std::string target;   // the path and query as received
    int status = 0;
    size_t bytes = 0;     // of the answer's body
    double ms = 0;        // from its first line to the end of its answer
    std::string user;     // signed in, or empty
    bool completed = true;
};

// The line for one request (with its line feed): time, address, method, route, target, status, bytes, ms, user,
// every value with spaces and control bytes as %XX and the values of secret-looking query fields left out.
std::string request_log_line(const LoggedRequest& request);
void request_log_write(const LoggedRequest& request);

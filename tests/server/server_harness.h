// Starts zubrik-server on a free loopback port with a temporary data directory, and talks to it with our own
// HTTP client: plain GETs, the authenticated form requests, and hand-made requests for the refusal cases.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct ServerProcess {
    std::string root;      // temporary directory, removed at the end
    std::string data_dir;  // root + "/data"
    std::string log_path;  // the server's standard error
    std::string base_url;  // "http://127.0.0.1:PORT"
    int pid = -1;
};

struct Answer {
    int status = 0;
    std::string body;
};

using Fields = std::vector<std::pair<std::string, std::string>>;  // names ("data:save.bin") and bytes
using Headers = std::vector<std::pair<std::string, std::string>>;

// Runs zubrik-server once with the arguments and the text on standard input; its exit status (-1 when it
// had to be killed), with its standard output.
int run_server_tool(const std::vector<std::string>& args, const std::string& input, std::string* output);

bool make_server_root(ServerProcess* server);
// Starts the server in the background on 127.0.0.1, port chosen by the system; false when it did not report
// its address within ten seconds.
bool start_server(ServerProcess* server, const std::vector<std::string>& extra_args = {});
// SIGTERM and wait (at most ten seconds); the exit status, or -1.
int stop_server(ServerProcess* server);
void remove_server_root(ServerProcess* server);

Answer get(const ServerProcess& server, const std::string& path);
// http_form_request with the user's key taken from the password.
Answer form(const ServerProcess& server, const std::string& path, const std::string& user,
            const std::string& password, const Fields& fields);
// A request with exactly the headers given (and a POST body when not empty).
Answer raw(const ServerProcess& server, const std::string& path, const std::string& body, const Headers& headers);

// A multipart body laid out as the client lays it out, with a fixed boundary; and its Content-type value.
std::string multipart_body(const Fields& fields);
std::string multipart_content_type();
// The X-Auth-Hash the client would send for these fields, in this order.
std::string auth_hash(const std::string& user, const std::string& password, const std::vector<std::string>& data);

// A whole-area save and a compressed thumbnail of the (empty) simulation, from our own writers; a smaller
// save differs in its bytes.
std::string sample_save();
std::string small_save();
std::string sample_thumb();

// Every row of every table as text, to compare before and after a refused request.
std::string database_snapshot(const ServerProcess& server);
std::string read_file(const std::string& path);

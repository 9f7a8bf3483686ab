// The one way tests start zubrik-server: a temporary data directory, the program in the background on a
// loopback port the system chooses, its request log in a file, the user commands run on the same directory,
// and every wait bounded. Stopped and removed when the object goes.
#pragma once
#include <string>
#include <vector>

class TestServer {
public:
    // Makes the temporary root (root/data is the data directory, root/server.log the request log).
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Starts the server on 127.0.0.1 with the data directory and the extra arguments; false when it did not
    // report its address within ten seconds. base_url is then "http://127.0.0.1:PORT".
    bool start(const std::vector<std::string>& extra_args = {});
    // SIGTERM and a wait of at most ten seconds: the exit status, or -1.
    int stop();
    // SIGKILL at once, and the child reaped.
    void kill_now();
    bool running() const { return pid > 0; }

    // Runs the program once on this data directory ("--data DIR" goes first) with the text on standard
    // input: its exit status (-1 when it had to be killed), standard output and error into output when given.
    int tool(const std::vector<std::string>& args, const std::string& input = "",
             std::string* output = nullptr) const;
    bool add_user(const std::string& name, const std::string& password, bool admin = false) const;

    std::string root;
    std::string data_dir;
    std::string log_path;
    std::string base_url;
    std::string database;  // a PostgreSQL URL given to every start and tool run as --database; empty: SQLite
    int pid = -1;
};

// Runs the program once with exactly these arguments; as TestServer::tool.
int run_server_program(const std::vector<std::string>& args, const std::string& input, std::string* output);
// The server program of this build.
const char* server_program_path();

// A private PostgreSQL for one test run: initdb into a temporary folder, the server on a free loopback port
// (its socket in that folder too), run as "nobody" when the tests run as root, every step bounded in time, and
// stopped and removed when the object goes. Databases belong to an ordinary role whose password the server
// programs find through PGPASSFILE, as a deployment would.
#pragma once
#include <string>

class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Creates the cluster on first use and starts it (again on the same port after stop); false with the
    // reason, missing PostgreSQL programs included.
    bool start(std::string* error, bool durable = false);
    // A fast shutdown; false when it did not stop in time.
    bool stop();
    bool running() const { return running_; }

    // A new empty database owned by the application role; its URL over TCP, or over the socket folder.
    std::string create_database(const std::string& name, std::string* error);
    std::string url(const std::string& database) const;
    std::string socket_url(const std::string& database) const;
    // Runs SQL in the database as the application role; the rows' first column joined by newlines, or
    // "ERROR: ..." on failure.
    std::string query(const std::string& database, const std::string& sql) const;

    std::string root;
    int port = 0;

private:
    void start_watchdog();
    bool initialised_ = false;
    bool watched_ = false;
    bool running_ = false;
    bool durable_ = false;
    std::string bin_;
    std::string password_;  // of both roles, also in the process's PGPASSFILE
};

// The cluster shared by every test of this process, started on first use; nullptr with a failure message
// (never a skip) when PostgreSQL cannot be started.
PgCluster* shared_pg_cluster(std::string* error);
// A fresh database of the shared cluster for one test; its URL, or empty with the reason.
std::string fresh_pg_database(std::string* error);

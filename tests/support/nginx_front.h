// nginx in front of zubrik-server processes, run with the deployment's own configuration (deploy/nginx/
// zubrik.conf) whose upstream ports and public port are replaced by the test's; its temporary files in a
// folder of the caller's. Stopped (SIGTERM, then SIGKILL) when the object goes.
#pragma once
#include <string>
#include <vector>

class NginxFront {
public:
    // upstreams: "127.0.0.1:PORT" of each process, as many as the configuration lists (three).
    NginxFront(const std::string& folder, const std::vector<std::string>& upstreams);
    ~NginxFront();
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    std::string error;  // empty when nginx answers on port
    int port = -1;
    std::string base_url;  // "http://127.0.0.1:PORT"

private:
    int pid_ = -1;
};

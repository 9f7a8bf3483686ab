// Starting nginx with the deployment's configuration for the tests and the load benchmark.
#include "support/nginx_front.h"

#include <cstdio>
#include <unistd.h>

#include "support/loopback.h"
#include "support/read_file.h"

#ifndef ZUBRIK_SOURCE_DIR
#error "ZUBRIK_SOURCE_DIR names the source tree that holds deploy/"
#endif

namespace {

// Turns the deployment's site configuration into one for a test and runs nginx on it as a child
// process. The constructor patches the text, writes the configuration into the caller's folder,
// forks, and waits for the port to answer. Problems are reported through error, so callers look
// there before using base_url; the destructor stops the child if one was forked.
constexpr const char* NGINX = "/usr/sbin/nginx";

// Replaces every occurrence of from in text; false when there is none (the configuration changed shape).
bool replace_all(std::string* text, const std::string& from, const std::string& to) {
    size_t at = text->find(from);
    if (at == std::string::npos) return false;
    // The search resumes after the inserted text, so a replacement that itself contains from is
    // not replaced again.
    for (; at != std::string::npos; at = text->find(from, at + to.size())) text->replace(at, from.size(), to);
    return true;
}

}  // namespace

NginxFront::NginxFront(const std::string& folder, const std::vector<std::string>& upstreams) {
    if (access(NGINX, X_OK) != 0) {
        error = "nginx is missing: install nginx-light (./scripts/setup.sh does)";
        return;
    }
    std::string site = read_file(std::string(ZUBRIK_SOURCE_DIR) + "/deploy/nginx/zubrik.conf");
    port = free_loopback_port();
    base_url = "http://127.0.0.1:" + std::to_string(port);
    bool shaped = upstreams.size() == 3 && replace_all(&site, "listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";");
    for (size_t i = 0; i < upstreams.size() && shaped; ++i)
        shaped = replace_all(&site, "127.0.0.1:870" + std::to_string(i + 1), upstreams[i]);
    if (!shaped) {
        error = "deploy/nginx/zubrik.conf no longer has the three upstreams and the listen line filled in here";
        return;
    }
    std::string site_path = folder + "/zubrik-site.conf", conf = folder + "/nginx.conf";
    FILE* f = std::fopen(site_path.c_str(), "w");
    if (f) {
        std::fputs(site.c_str(), f);
        std::fclose(f);
    }
    f = std::fopen(conf.c_str(), "w");
    if (!f) {
        error = "cannot write " + conf;
        return;
    }
    const char* d = folder.c_str();
    // With daemon and master_process off nginx stays one foreground process, so the forked pid is
    // the server itself and a signal to it is enough.
    std::fprintf(f,
                 "daemon off;\nmaster_process off;\nerror_log %s/nginx-error.log;\npid %s/nginx.pid;\n"
                 "events { worker_connections 1024; }\n"
                 "http {\n  access_log off;\n  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n"
                 "  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n"
                 "  include %s;\n}\n",
                 d, d, d, d, d, d, d, site_path.c_str());
    std::fclose(f);
    std::string error_log = folder + "/nginx-error.log";
    pid_ = fork();
    if (pid_ == 0) {
        // -e sends messages from before the configuration is read to the same log, which is quoted
        // when the port does not answer.
        execl(NGINX, "nginx", "-p", d, "-c", conf.c_str(), "-e", error_log.c_str(), (char*)nullptr);
        _exit(127);
    }
    if (!wait_for_loopback_port(port)) error = "nginx did not start: " + read_file(error_log);
}

NginxFront::~NginxFront() {
    if (pid_ > 0) stop_child(pid_);
}

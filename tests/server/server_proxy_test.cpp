// zubrik-server behind real proxies: nginx in front of it, the way a larger community would run it, and
// tinyproxy as the client's own HTTP proxy. The client's line-feed-only requests, its comma in Content-type
// and the X-Auth headers pass through, and the answers come back intact.
#include "server_harness.h"

#include "net/http/http.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "support/loopback.h"

namespace {

const char* const NGINX = "/usr/sbin/nginx";
const char* const TINYPROXY = "/usr/bin/tinyproxy";

// A signed-in user's round: login, upload, tag, search and downloads, all through whatever lies between.
void client_round(const TestServer& via) {
    // Each answer is compared in full, so a proxy that alters a body or a status shows up here.
    // The steps build on each other: the id from the upload is what the later requests use.
    EXPECT_EQ(form(via, "/zubrik/login.php", "alice", "alice-pw", {}).body, "OK");
    EXPECT_EQ(form(via, "/zubrik/login.php", "alice", "wrong", {}).body, "Wrong user name or password.");
    Answer a = form(via, "/zubrik/save.php", "alice", "alice-pw",
                    {{"name", "Via a proxy"}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}});
    // ASSERT leaves this function only; the calling test goes on and still stops its proxy and
    // server.
    ASSERT_EQ(a.body.compare(0, 3, "OK "), 0) << a.body;
    std::string id = a.body.substr(3);
    EXPECT_EQ(form(via, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", id}, {"tag", "proxied"}}).body,
              "OK proxied");
    EXPECT_EQ(get(via, "/zubrik/search.php?s=0&n=21&q=via").body, id + " alice Via a proxy\n");
    EXPECT_EQ(get(via, "/zubrik/saves/" + id).body, sample_save());
    EXPECT_EQ(get(via, "/zubrik/thumbs/" + id).body, sample_thumb());
    // The malformed id checks that an error status gets through as well as a body does.
    EXPECT_EQ(get(via, "/zubrik/saves/12a").status, 400);
}

TEST(ServerBehindProxies, ThroughTinyproxyAsTheClientsProxy) {
    if (access(TINYPROXY, X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
    TestServer server;
    ASSERT_EQ(server.tool({"user", "add", "alice"}, "alice-pw\n", nullptr), 0);
    ASSERT_TRUE(server.start());
    int port = free_loopback_port();
    ASSERT_GT(port, 0);
    std::string conf = server.root + "/tinyproxy.conf";
    FILE* f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nLogLevel Error\nLogFile \"%s/tinyproxy.log\"\n"
                 "PidFile \"%s/tinyproxy.pid\"\nAllow 127.0.0.1\nDisableViaHeader Yes\n",
                 port, server.root.c_str(), server.root.c_str());
    // Closing writes the buffered text out before the fork, so the proxy reads a complete file and
    // the child inherits no unwritten data.
    std::fclose(f);
    int proxy = fork();
    if (proxy == 0) {
        // -d keeps tinyproxy in the foreground, so the pid from fork() stays the proxy's own and
        // stop_child() ends the right process.
        execl(TINYPROXY, TINYPROXY, "-d", "-c", conf.c_str(), (char*)nullptr);
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which must not run twice.
        _exit(127);
    }
    if (wait_for_loopback_port(port)) {
        http_init(("127.0.0.1:" + std::to_string(port)).c_str());
        client_round(server);
        // The proxy was set for the test process's HTTP client, so it is taken out again for the
        // tests that follow.
        http_init(nullptr);
    } else {
        ADD_FAILURE() << "tinyproxy did not start: " << read_file(server.root + "/tinyproxy.log");
    }
    stop_child(proxy);
    server.stop();
}

TEST(ServerBehindProxies, BehindNginx) {
    if (access(NGINX, X_OK) != 0) GTEST_SKIP() << "nginx is not installed";
    TestServer server;
    ASSERT_EQ(server.tool({"user", "add", "alice"}, "alice-pw\n", nullptr), 0);
    ASSERT_TRUE(server.start());
    std::string upstream = server.base_url.substr(7);  // "127.0.0.1:PORT"

    int port = free_loopback_port();
    ASSERT_GT(port, 0);
    std::string conf = server.root + "/nginx.conf";
    FILE* f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // With no daemon and no master, the forked pid is the whole of nginx. The temp paths lie under
    // the test's root because the built-in ones may not be writable for an ordinary user. Upstream
    // keepalive needs HTTP/1.1 and an emptied Connection header. The arguments are the root seven
    // times, then upstream, then port, in the order of the placeholders.
    std::fprintf(f,
                 "daemon off;\nmaster_process off;\nerror_log %s/nginx-error.log;\npid %s/nginx.pid;\n"
                 "events { worker_connections 64; }\n"
                 "http {\n  access_log off;\n  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n"
                 "  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n"
                 "  client_max_body_size 2m;\n"
                 "  upstream zubrik { server %s; keepalive 4; }\n"
                 "  server {\n    listen 127.0.0.1:%d;\n    location / {\n      proxy_pass http://zubrik;\n"
                 "      proxy_http_version 1.1;\n      proxy_set_header Connection \"\";\n    }\n  }\n}\n",
                 server.root.c_str(), server.root.c_str(), server.root.c_str(), server.root.c_str(),
                 server.root.c_str(), server.root.c_str(), server.root.c_str(), upstream.c_str(), port);
    std::fclose(f);
    int nginx = fork();
    if (nginx == 0) {
        // -e covers messages nginx writes before it has read error_log from the configuration;
        // both name the file that the failure message below prints.
        execl(NGINX, NGINX, "-p", server.root.c_str(), "-c", conf.c_str(), "-e",
              (server.root + "/nginx-error.log").c_str(), (char*)nullptr);
        _exit(127);
    }
    // The same client round, sent to nginx instead of the server.
    const std::string direct = server.base_url;
    server.base_url = "http://127.0.0.1:" + std::to_string(port);
    if (wait_for_loopback_port(port))
        client_round(server);
    else
        ADD_FAILURE() << "nginx did not start: " << read_file(server.root + "/nginx-error.log");
    server.base_url = direct;
    stop_child(nginx);
    server.stop();
}

}  // namespace

// The Simulation Server base URL: "server:" argument, then ZUBRIK_SERVER, then the local default.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "net/server_config.h"

namespace {

TEST(ServerConfig, ArgumentThenEnvironmentThenDefault) {
    struct Case { std::vector<std::string> args; const char* env; const char* url; };
    const Case cases[] = {
        {{}, nullptr, "http://127.0.0.1:8765"},
        {{}, "http://env.example:81", "http://env.example:81"},
        {{"scale:2", "server:http://arg.example:82"}, "http://env.example:81", "http://arg.example:82"},
        {{"server:http://first", "server:http://second/"}, nullptr, "http://second"},   // last wins, no slash
        {{"server:"}, "http://env.example:81", "http://env.example:81"},                  // empty: not given
        {{"proxy:p:3128"}, "", "http://127.0.0.1:8765"},
    };
    for (const Case& c : cases) {
        // The last argument, 1, makes setenv replace what an earlier case left behind. The final
        // case sets the variable to an empty string, which has to give the default just as an
        // unset one does.
        if (c.env) setenv("ZUBRIK_SERVER", c.env, 1);
        else unsetenv("ZUBRIK_SERVER");
        std::vector<std::string> args = c.args;
        // The program name fills argv[0], so the case's own arguments begin at index 1 as they do
        // in main. The pointers are taken after this insert, since inserting moves the strings.
        args.insert(args.begin(), "zubrik");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        server_config_init((int)argv.size(), argv.data());
        EXPECT_STREQ(server_base_url(), c.url) << (c.args.empty() ? "" : c.args.back());
    }
    unsetenv("ZUBRIK_SERVER");
    server_config_reset();
}

TEST(ServerConfig, UrlsAreBuiltOnTheBase) {
    char name[] = "zubrik", arg[] = "server:http://h:1";
    char* argv[] = {name, arg};
    server_config_init(2, argv);
    char out[64];
    ASSERT_TRUE(server_url(out, sizeof out, "/zubrik/version.txt"));
    EXPECT_STREQ(out, "http://h:1/zubrik/version.txt");
    char small[10];
    EXPECT_FALSE(server_url(small, sizeof small, "/zubrik/version.txt"));
    server_config_reset();
}

}  // namespace

// What a failed request tells the user: every status gets a sentence that ends in a full stop, keeps the
// status text with its code where the server sent one, names the server for the engine's own failures, and
// never shows the bare "600 Internal Client Error" form. And the reading of "OK ..." answers.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "http/script_server.h"
#include "net/http/http.h"
#include "net/server_config.h"
#include "net/server_reply.h"

namespace {

// Sets the base through the same argument parsing as a real start. The count is 2 because the
// closing null pointer is not an argument. Tests that call this end with server_config_reset(), so
// the base does not carry over.
void use_server(const std::string& url) {
    std::string arg = "server:" + url;
    char* argv[] = {(char*)"zubrik", arg.data(), nullptr};
    server_config_init(2, argv);
}

TEST(ProblemWords, EveryStatusIsASentence) {
    use_server("http://127.0.0.1:8765/base");
    for (int status : {400, 401, 403, 404, 410, 413, 418, 500, 502, 503, 600, 601, 602, 603, 604, 605}) {
        SCOPED_TRACE(status);
        ServerProblem p{};
        problem_from_status(&p, status);
        std::string text = p.text;
        EXPECT_EQ(p.code, status);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '.');
        // The code followed by a space is the forbidden form. "Not Found (404)" passes, because
        // there the digits are followed by a bracket.
        EXPECT_EQ(text.find(std::to_string(status) + " "), std::string::npos) << "no bare code in front";
        // From 600 up the codes are the engine's own failures, so the status text with its code is
        // asked for below 600 alone.
        if (status < 600) {
            EXPECT_NE(text.find(std::string(http_status_text(status)) + " (" + std::to_string(status) + ")"),
                      std::string::npos);
        }
        if (status == 602 || status == 603) {
            // The base was set with a path, "/base", so that this pair of checks can tell host and
            // port from the complete base URL.
            EXPECT_NE(text.find("127.0.0.1:8765"), std::string::npos);
            EXPECT_EQ(text.find("/base"), std::string::npos) << "the server, without its path";
        }
    }
    ServerProblem p{};
    problem_from_status(&p, HTTP_REQUEST_TIMED_OUT);
    EXPECT_STREQ(p.text, "The server took too long to answer. Try again later.");
    server_config_reset();
}

TEST(ProblemWords, ARefusedConnectionNamesTheServerAndTheReason) {
    http_init(nullptr);
    std::string host = "127.0.0.1:" + std::to_string(ScriptServer::refused_port());
    use_server("http://" + host);
    int status = 0, length = 0;
    char* body = http_get(("http://" + host + "/zubrik/search.php").c_str(), &status, &length);
    std::free(body);
    ASSERT_EQ(status, HTTP_INTERNAL_CLIENT_ERROR);
    ServerProblem p{};
    problem_from_status(&p, status);
    // Refused here, on this machine: no local server runs, and the words say how to start one.
    EXPECT_EQ(std::string(p.text), "Cannot reach the server at " + host +
                                       " (connection refused).\nTo have one here, start Zubrik with zubrik-desktop "
                                       "or scripts/run.sh.");
    http_shutdown();
    server_config_reset();
}

TEST(ServerAnswer, OkAndRefusals) {
    struct Case { int status; const char* body; bool accepted; const char* rest; const char* problem; };
    // An absent body counts as accepted, and a bare "OK" is accepted with nothing after it. A lone
    // "O" is too short to be "OK", so it is shown to the user as the server's message.
    const Case cases[] = {
        {200, "OK 42", true, "42", nullptr},
        {200, "OK", true, nullptr, nullptr},
        {200, nullptr, true, nullptr, nullptr},
        {200, "Not today.", false, nullptr, "Not today."},
        {200, "O", false, nullptr, "O"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body ? c.body : "(none)");
        // Both outputs start with marker values. An accepted answer must leave the problem text
        // alone, while rest must be overwritten, with null when nothing follows the "OK".
        ServerProblem p{-1, "untouched"};
        const char* rest = "x";
        int length = c.body ? (int)std::strlen(c.body) : 0;
        EXPECT_EQ(server_answer_accepted(c.status, c.body, length, &rest, &p), c.accepted);
        if (c.rest) {
            EXPECT_STREQ(rest, c.rest);
        } else {
            EXPECT_EQ(rest, nullptr);
        }
        EXPECT_STREQ(p.text, c.problem ? c.problem : "untouched");
    }
}

}  // namespace

// tag_request against a scripted peer: the request it sends for each action, and every kind of answer.
#include <string>

#include "net/current_save.h"
#include "net/http/http.h"
#include "net/server_reply.h"
#include "net/tags.h"
#include "save_tag_fixture.h"

namespace savetag {
namespace {

// Sends each tag action to a peer that plays back one canned answer, then checks both sides of the
// exchange: the request the peer recorded, and what the answer did to current_save and to the
// problem. Every case starts its own peer, signs in and sets the save's id and tags again, because
// an accepted answer may have rewritten the tags. The recorded request is read after
// peer.finish().
class TagRequestTest : public NetScreenTest {};

TEST_F(TagRequestTest, RequestsAndAnswers) {
    // Longer than the client keeps: of these 300 characters the case expects the first 255.
    const std::string long_list(300, 'x');
    struct Case {
        RequestId action;
        std::string answer;
        bool accepted;
        std::string tags_after;
        int problem_code;   // -1: no problem
        std::string problem_text;
    };
    const Case cases[] = {
        {TAG_ADD, http_answer(200, "OK old truss"), true, "old truss", -1, ""},
        {TAG_DELETE, http_answer(200, "OK "), true, "", -1, ""},
        {TAG_VOTE_UP, http_answer(200, ""), true, "old", -1, ""},
        {TAG_VOTE_DOWN, http_answer(200, "OK"), true, "old", -1, ""},
        {TAG_ADD, http_answer(200, "OK " + long_list), true, long_list.substr(0, 255), -1, ""},
        {TAG_ADD, http_answer(200, "No more tags today."), false, "old", 0, "No more tags today."},
        {TAG_VOTE_UP, http_answer(404, "gone"), false, "old", 404,
         "The server does not have it: Not Found (404). It may have been deleted."},
    };
    for (const Case& c : cases) {
        // The body starts 4 characters after the start of the blank line that ends the headers; 40
        // characters of it name the case.
        SCOPED_TRACE(std::string(request_path(c.action)) + ": " + c.answer.substr(c.answer.find("\r\n\r\n") + 4, 40));
        ScriptedPeer peer;
        ASSERT_TRUE(peer.start({c.answer}));
        use_server(peer.base_url);
        sign_in(ALICE);
        std::snprintf(current_save.save_id, SAVE_ID_SIZE, "31");
        std::snprintf(current_save.save_tags, SAVE_TAGS_SIZE, "old");
        // A marker no answer gives, so a success that writes to the problem is noticed.
        ServerProblem problem{-1, "untouched"};
        EXPECT_EQ(tag_request(c.action, "truss", &problem), c.accepted);
        peer.finish();
        ASSERT_EQ(peer.requests.size(), 1u);
        const std::string& req = peer.requests[0];
        // Position 0 means the request starts with this text; the space after the path rules out a
        // longer path.
        EXPECT_EQ(req.rfind(std::string("POST ") + request_path(c.action) + " ", 0), 0u);
        EXPECT_EQ(header_of(req, "X-Auth-User"), "alice");
        EXPECT_EQ(header_of(req, "X-Auth-Objects"), "id tag");
        size_t id_at = req.find("name=\"id\"\r\n\r\n31\r\n");
        size_t tag_at = req.find("name=\"tag\"\r\n\r\ntruss\r\n");
        EXPECT_NE(id_at, std::string::npos);
        EXPECT_NE(tag_at, std::string::npos);
        // The parts must come in the order X-Auth-Objects names them, id before tag.
        EXPECT_LT(id_at, tag_at);
        EXPECT_EQ(current_save.save_tags, c.tags_after);
        EXPECT_EQ(problem.code, c.problem_code);
        EXPECT_EQ(problem.text, c.accepted ? std::string("untouched") : c.problem_text);
    }
}

}  // namespace
}  // namespace savetag

// The table of the protocol's requests: a few rows against the paths the client has always sent, and how a
// path finds its row.
#include <gtest/gtest.h>
#include <string>
#include "protocol/requests.h"

// Checks the request table in both directions: from a RequestId to its method, path and signing,
// and from a path back to its row. A row for a whole path must match exactly, while a prefix row
// also hands back what follows it, so "/zubrik/saves/42" gives SAVE_FILE and "42".
TEST(Requests, RowsKeepTheProtocolsPathsAndMethods) {
    struct Case {
        RequestId id;
        const char* method;
        const char* path;
        bool is_signed;
    } cases[] = {
        {RequestId::VERSION, "GET", "/zubrik/version.txt", false},
        {RequestId::LOGIN, "GET", "/zubrik/login.php", true},
        {RequestId::SAVE, "POST", "/zubrik/save.php", true},
        {RequestId::TAG_VOTE_DOWN, "POST", "/zubrik/tagdown.php", true},
        {RequestId::SIGNUP, "POST", "/zubrik/signup.php", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(request_row(c.id).method, c.method);
        EXPECT_STREQ(request_path(c.id), c.path);
        EXPECT_EQ(request_row(c.id).is_signed, c.is_signed);
    }
    EXPECT_STREQ(request_row(RequestId::SAVE).fields, "name data thumb ?id");
}

TEST(Requests, APathFindsItsRowAndWhatFollowsAPrefix) {
    struct Case {
        const char* path;
        const RequestRow* row;
        const char* rest;
    } cases[] = {
        {"/zubrik/search.php", &request_row(RequestId::SEARCH), ""},
        {"/zubrik/saves/42", &request_row(RequestId::SAVE_FILE), "42"},
        {"/zubrik/thumbs/", &request_row(RequestId::THUMB_FILE), ""},
        {"/update/zubrik-lin32-sse3.bin", &request_row(RequestId::UPDATE_FILE), "zubrik-lin32-sse3.bin"},
        {"/zubrik/search.php/x", nullptr, ""},
        {"/zubrik/tag.php", nullptr, ""},
        {"/save/1", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A value no case expects: a match that forgets to set the rest, even to empty, fails.
        std::string_view rest = "unset";
        const RequestRow* row = request_of_path(c.path, &rest);
        // Compares addresses, so the row found must be the very one request_row returns, or null
        // where no row matches.
        EXPECT_EQ(row, c.row);
        if (row) {
            EXPECT_EQ(rest, c.rest);
        }
    }
}

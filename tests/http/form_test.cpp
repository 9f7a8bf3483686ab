// Multipart form requests with their authentication headers, the boundary choice, MD5 and URL escaping.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "http/script_server.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/http/md5.h"

namespace {

const char OK[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nOK 17";
// The order matters: ties between characters go to the earliest one here, and the cases below cut
// pieces out by position.
const std::string ALNUM = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The size is passed explicitly, so zero bytes inside s are hashed too. The hex buffer holds 32
// digits and the terminator that the conversion to std::string relies on.
std::string md5_of(const std::string& s) {
    char hex[33];
    Md5Context ctx;
    md5_init(&ctx);
    md5_update(&ctx, s.data(), (uint32_t)s.size());
    unsigned char digest[16];
    md5_final(digest, &ctx);
    md5_digest_hex(hex, digest);
    return hex;
}

// Each test gets its own http_init and http_shutdown pair, so no client state is carried from one
// test to the next.
class Form : public ::testing::Test {
protected:
    void SetUp() override { http_init(nullptr); }
    void TearDown() override { http_shutdown(); }
};

TEST_F(Form, SaveUploadIsExactAndSignsEveryFieldWithoutSendingTheKey) {
    ScriptServer server({{OK, ScriptReply::CLOSE}});
    // The explicit sizes keep the zero bytes, which a plain string literal conversion would stop
    // at.
    const std::string save("\x01\x02\0bin", 6), thumb("TH\0", 3);
    // The part before a colon becomes the field name and the part after it the filename. Names
    // without a colon produce a part with no filename.
    const char* names[] = {"name", "data:save.bin", "thumb:thumb.bin", "id", ""};
    const char* data[] = {"My save", save.data(), thumb.data(), "1234"};
    // Explicit lengths are what let binary fields with zero bytes go out whole. The text-only
    // requests further down pass no lengths at all.
    const int lengths[] = {7, (int)save.size(), (int)thumb.size(), 4};
    const char key[] = "5f4dcc3b5aa765d61d8327deb882cf99";
    int status = 0, length = 0;
    // The returned body belongs to the caller and is released with std::free, so it must be
    // compared before that.
    char* body = http_form_request(server.url("/zubrik/save.php").c_str(), names, data, lengths, "alice", key,
                                   &status, &length);
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "OK 17");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(length, 5);
    std::free(body);

    // No field holds the digit 0, so the boundary is "0".
    std::string part = "--0\r\nContent-transfer-encoding: binary\r\ncontent-disposition: form-data; name=";
    // Every part ends its data with a line break, and the last boundary carries two more dashes to
    // close the form.
    std::string expected_body = part + "\"name\"\r\n\r\nMy save\r\n" +
                                part + "\"data\"; filename=\"save.bin\"\r\n\r\n" + save + "\r\n" +
                                part + "\"thumb\"; filename=\"thumb.bin\"\r\n\r\n" + thumb + "\r\n" +
                                part + "\"id\"\r\n\r\n1234\r\n--0--\r\n";
    // The signature joins the user, the raw data of each field in order, and the key with dashes.
    // Field names and filenames are not part of it, so they appear only in the X-Auth-Objects list
    // and the body.
    std::string hash = md5_of("alice-My save-" + save + "-" + thumb + "-1234-" + key);
    // After the request line the head uses bare line feeds, while the body uses CR LF.
    // Content-Length counts the body through the line break behind the closing boundary.
    std::string expected = "POST /zubrik/save.php HTTP/1.1\nHost: " + server.host() +
                           "\nConnection: close\nX-Auth-User: alice\nX-Auth-Objects: name data thumb id\n"
                           "X-Auth-Hash: " + hash + "\nContent-type: multipart/form-data, boundary=0\n"
                           "Content-Length: " + std::to_string(expected_body.size()) + "\n\n" + expected_body;
    // This has to stop the test on failure, because the next lines index the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], expected);
    EXPECT_EQ(server.requests()[0].find(key), std::string::npos);
}

TEST_F(Form, AuthenticationHeadersByWhatIsGiven) {
    struct Case {
        const char* what;
        bool fields;
        const char* user;
        const char* key;
        std::string headers;   // between the Host line and the end of the head
    };
    // Without fields the hashed text is just user, dash, key. With fields their data goes between
    // the two, as in the line below.
    const std::string login_hash = md5_of("bob-secretkey");
    const std::string text_hash = md5_of("bob-42-fire-secretkey");
    // The header order depends on the kind of request: a login puts the user and hash before
    // Connection, a form puts them after it. A hash needs both user and key: a user alone is sent
    // unsigned, and a key alone adds no header.
    const Case cases[] = {
        {"login", false, "bob", "secretkey", "X-Auth-User: bob\nX-Auth-Hash: " + login_hash + "\nConnection: close\n"},
        {"user without key", false, "bob", nullptr, "X-Auth-User: bob\nConnection: close\n"},
        {"key without user", false, nullptr, "secretkey", "Connection: close\n"},
        {"text fields", true, "bob", "secretkey",
         "Connection: close\nX-Auth-User: bob\nX-Auth-Objects: id tag\nX-Auth-Hash: " + text_hash +
             "\nContent-type: multipart/form-data, boundary=0\n"},
        {"fields, no user", true, nullptr, "secretkey",
         "Connection: close\nContent-type: multipart/form-data, boundary=0\n"},
    };
    for (const Case& c : cases) {
        // A new server for each case keeps the recorded requests apart, so exactly one is expected
        // every time.
        ScriptServer server({{OK, ScriptReply::CLOSE}});
        const char* names[] = {"id", "tag", nullptr};
        const char* data[] = {"42", "fire"};
        int status = 0, length = 0;
        std::free(http_form_request(server.url("/zubrik/x.php").c_str(), c.fields ? names : nullptr,
                                    c.fields ? data : nullptr, nullptr, c.user, c.key, &status, &length));
        EXPECT_EQ(status, 200) << c.what;
        ASSERT_EQ(server.requests().size(), 1u) << c.what;
        std::string req = server.requests()[0];
        // The + 1 keeps the line feed of the last header, matching the table entries. If no blank
        // line is found, npos + 1 wraps to 0, the head is empty and the check of the first lines
        // fails.
        std::string head = req.substr(0, req.find("\n\n") + 1);
        std::string first = (c.fields ? "POST" : "GET") + std::string(" /zubrik/x.php HTTP/1.1\nHost: ") +
                            server.host() + "\n";
        // Stopping here also protects the next line, since substr throws when its start lies
        // beyond the end of the head.
        ASSERT_EQ(head.substr(0, first.size()), first) << c.what;
        std::string rest = head.substr(first.size());
        // The length depends on the body, so the comparison ends just before that header.
        if (c.fields) rest = rest.substr(0, rest.find("Content-Length: "));
        EXPECT_EQ(rest, c.headers) << c.what;
        EXPECT_EQ(req.find("secretkey"), std::string::npos) << c.what;
    }
}

// The boundary occurs in no field's data and is one longer than the longest of its prefixes that does.
void expect_sound_boundary(const std::vector<std::string>& fields, const std::string& boundary) {
    ASSERT_FALSE(boundary.empty());
    for (const std::string& f : fields) EXPECT_EQ(f.find(boundary), std::string::npos) << boundary;
    // If the boundary without its last character occurs in a field, so do all shorter prefixes, so
    // one check proves that it was not extended further than needed. A single character has no
    // prefix to test.
    if (boundary.size() > 1) {
        std::string prefix = boundary.substr(0, boundary.size() - 1);
        bool found = false;
        for (const std::string& f : fields) found = found || f.find(prefix) != std::string::npos;
        EXPECT_TRUE(found) << boundary;
    }
}

// The pointers refer into the strings of fields, which outlive the call. max_length must not
// exceed BOUNDARY_MAX_LENGTH, because out is sized for that. An empty result means no boundary was
// found within the limit.
std::string boundary_of(const std::vector<std::string>& fields, int max_length = BOUNDARY_MAX_LENGTH) {
    std::vector<const char*> data;
    std::vector<int> lengths;
    for (const std::string& f : fields) {
        data.push_back(f.data());
        lengths.push_back((int)f.size());
    }
    char out[BOUNDARY_MAX_LENGTH + 1];
    int n = multipart_boundary(data.data(), lengths.data(), (int)fields.size(), out, max_length);
    EXPECT_EQ(n, (int)std::strlen(out));
    return std::string(out, (size_t)n);
}

TEST_F(Form, BoundaryChoice) {
    std::string all_pairs;   // every two-character alphanumeric text, each followed by a space
    // The space keeps neighbouring pairs from forming three-character runs. All 62 * 62 = 3844
    // pairs are therefore present but no longer text is, which makes "000" free.
    for (char a : ALNUM)
        for (char b : ALNUM) all_pairs += std::string{a, b, ' '};
    struct Case { const char* what; std::vector<std::string> fields; std::string boundary; };
    // The choice starts with the least frequent character and is extended while the text still
    // occurs. In the rarest case z appears once and all others twice; that z is followed by a
    // space, so "z0" is free. With every character equally frequent, 0 wins the tie, and "00" is
    // free because 0 is followed by 1.
    const Case cases[] = {
        {"no letters or digits", {std::string("!? \x01\0\xff", 6), "--"}, "0"},
        {"empty data", {""}, "0"},
        {"digit 0 present", {"0000"}, "1"},
        {"rarest character wins", {ALNUM + " " + ALNUM.substr(0, 61)}, "z0"},
        {"every letter and digit", {ALNUM}, "00"},
        {"counts over all fields", {"0123456789", ALNUM.substr(10)}, "00"},
        {"every pair", {all_pairs}, "000"},
    };
    for (const Case& c : cases) {
        std::string b = boundary_of(c.fields);
        EXPECT_EQ(b, c.boundary) << c.what;
        expect_sound_boundary(c.fields, b);
    }
    // Deterministic pseudo-random binary data (a fixed linear congruential sequence, not the simulation's).
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 200000; i++) {
        // The multiplication wraps at 32 bits. The byte is taken from bits 16 to 23, because the
        // low bits of such a sequence repeat after short periods.
        x = x * 1103515245u + 12345u;
        noise += (char)(x >> 16);
    }
    // No fixed result is expected for this mix; it must only be repeatable and pass the same
    // soundness rules.
    std::string b = boundary_of({noise, ALNUM, all_pairs});
    EXPECT_EQ(b, boundary_of({noise, ALNUM, all_pairs}));
    expect_sound_boundary({noise, ALNUM, all_pairs}, b);
    // Giving up: every extension of "00" is present, so a limit of two characters is not enough.
    EXPECT_EQ(boundary_of({all_pairs}, 2), "");
}

TEST_F(Form, Md5MatchesRfc1321) {
    struct Case { std::string text; const char* hex; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(md5_of(c.text), c.hex) << c.text;
        // Fed in uneven pieces across block boundaries.
        Md5Context ctx;
        md5_init(&ctx);
        // The pieces grow as 1, 3, 7, 15, 31, so the 80-byte text reaches offset 57 and its last
        // 23 bytes cross the 64-byte block limit. The empty text makes no update call at all.
        for (size_t i = 0, step = 1; i < c.text.size(); i += step, step = step * 2 + 1)
            md5_update(&ctx, c.text.data() + i, (uint32_t)std::min(step, c.text.size() - i));
        unsigned char digest[16];
        md5_final(digest, &ctx);
        char hex[33];
        md5_digest_hex(hex, digest);
        EXPECT_STREQ(hex, c.hex) << c.text;
    }
    char hex[33];
    md5_hex(hex, "abc", 0);   // 0: the text length
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
    // A length above 0 limits the input, so only "abc" is hashed and the digest equals the one
    // above.
    md5_hex(hex, "abcdef", 3);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Form, UrlEscapeAppendsBehindExistingText) {
    // Appending starts at the terminator, and the buffer must have room for three characters per
    // escaped byte. Everything but letters and digits is escaped here, even dash and tilde. Bytes
    // above 0x7F must come out as two digits, such as %C3, not sign-extended.
    char buf[64] = "q=";
    url_escape_append(buf, "a b-Z9");
    EXPECT_STREQ(buf, "q=a%20b%2DZ9");
    url_escape_append(buf, "\xC3\xA9/~");
    EXPECT_STREQ(buf, "q=a%20b%2DZ9%C3%A9%2F%7E");
    char empty[4] = "";
    url_escape_append(empty, "");
    EXPECT_STREQ(empty, "");
}

}  // namespace

// The login dialog driven through the scripted platform against zubrik-server (and a scripted peer for answers
// our server never gives): the outcome in the session, the preferences written afterwards, the error texts.
#include <sys/stat.h>
#include <functional>
#include "http/script_server.h"
#include "io/prefs.h"
#include "net/live_prefs.h"
#include "net/http/md5.h"
#include "net/server_reply.h"
#include "screens/login.h"
#include "net/net_fixture.h"

namespace {

class LoginTest : public NetTest {
protected:
    // Types the user name, Enter, the password, then `finish` (Enter by default) signs in.
    void type_login(const std::string& user, const std::string& password) {
        sp.frame();   // the release wait
        sp.text(user);
        sp.frame().key(KEY_RETURN);
        sp.text(password);
        sp.frame().key(KEY_RETURN);
    }
    static std::string key_of(const std::string& password) {
        char key[33];
        md5_hex(key, password.c_str(), (uint32_t)password.size());
        return key;
    }
};

TEST_F(LoginTest, OutcomesAgainstTheServer) {
    start_server();
    ASSERT_TRUE(server.add_user("alice", "wonder land"));
    ASSERT_TRUE(server.add_user("root", "toor", true));
    struct Case { const char* user; const char* password; bool in; bool admin; };
    const Case cases[] = {
        {"alice", "wonder land", true, false},
        {"root", "toor", true, true},
        {"alice", "wrong", false, false},   // refused: the error box shows the server's own text
        {"alice", "", false, false},        // an empty password is hashed and sent like any other
        {"nobody", "x", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        session_reset();
        // On screen: Alice's own server save. Signing in decides afresh whose it is.
        current_save.is_online = current_save.is_own = true;
        std::strcpy(current_save.save_author, "alice");
        DrivenPlatform& fresh = new_script();
        fresh.frame();
        fresh.text(c.user);
        fresh.frame().key(KEY_RETURN);
        fresh.text(c.password);
        fresh.frame().key(KEY_RETURN).frames(2);   // and two frames for an error box
        size_t before = server.requests("/zubrik/login.php").size();
        login_dialog(buf);
        EXPECT_EQ(server.requests("/zubrik/login.php").size(), before + 1);
        EXPECT_EQ(server_session.logged_in, c.in);
        EXPECT_EQ(server_session.is_admin, c.admin);
        if (c.in) {
            EXPECT_STREQ(server_session.user_name, c.user);
            EXPECT_EQ(server_session.auth_key, key_of(c.password));
            EXPECT_EQ(current_save.is_own, std::strcmp(c.user, "alice") == 0);
        } else {
            // Signed out with both texts empty; the error box showed a text of the server's, not a status.
            EXPECT_STREQ(server_session.user_name, "");
            EXPECT_STREQ(server_session.auth_key, "");
            EXPECT_FALSE(current_save.is_own);
            std::string key = key_of(c.password);
            int status = 0, length = 0;
            char* said = http_form_request((server.base_url + "/zubrik/login.php").c_str(), nullptr, nullptr,
                                           nullptr, c.user, key.c_str(), &status, &length);
            ASSERT_EQ(status, 200);
            ASSERT_NE(said, nullptr);
            EXPECT_TRUE(box_shows(said)) << said;
            std::free(said);
        }
    }
    platform_install(&sp);
}

TEST_F(LoginTest, PreferencesHoldUserKeyAndAdminButNeverThePassword) {
    start_server();
    ASSERT_TRUE(server.add_user("root", "s3cret-pass", true));
    type_login("root", "s3cret-pass");
    login_dialog(buf);
    ASSERT_TRUE(server_session.logged_in);
    // What the command bar does after the dialog returns with a user signed in.
    std::string path = server.root + "/zubrik.def";
    ASSERT_TRUE(save_live_preferences(0, path.c_str()));
    Preferences p;
    prefs_read(p, path.c_str());
    EXPECT_STREQ(p.user_name, "root");
    EXPECT_EQ(std::string(p.auth_key), key_of("s3cret-pass"));
    EXPECT_TRUE(p.is_admin);
    EXPECT_TRUE(p.logged_in);
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    EXPECT_EQ(bytes.find("s3cret-pass"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoginTest, AnswersOfAScriptedPeer) {
    auto reply = [](const std::string& body) {
        return ScriptReply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                           ScriptReply::CLOSE};
    };
    struct Case { ScriptReply reply; bool in; bool admin; const char* message; };
    const Case cases[] = {
        {reply("OK"), true, false, nullptr},
        {reply("OK ADMIN"), true, true, nullptr},
        {reply("OK ADMIN "), true, false, nullptr},      // admin only for exactly "OK ADMIN"
        {reply("OKAY then"), true, false, nullptr},      // success is decided on the first two characters
        {reply("Wrong password."), false, false, "Wrong password."},
        {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ScriptReply::CLOSE}, false, false,
         "The server refused the sign-in without a reason. Check the name and password."},
        {{"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", ScriptReply::CLOSE}, false, false,
         "The server does not have it: Not Found (404). It may have been deleted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.bytes);
        ScriptServer peer({c.reply});
        use_url(peer.url(""));
        session_reset();
        DrivenPlatform& fresh = new_script();
        fresh.frame().text("bob").frame().key(KEY_RETURN).text("hunter2").frame().key(KEY_RETURN).frames(2);
        login_dialog(buf);
        EXPECT_EQ(server_session.logged_in, c.in);
        EXPECT_EQ(server_session.is_admin, c.admin);
        if (c.message) {
            EXPECT_TRUE(box_shows(c.message));
        }
        std::vector<std::string> got = peer.requests();
        ASSERT_EQ(got.size(), 1u);
        // A GET signed with the key: user and hash travel, the password and the key never do.
        const std::string& r = got[0];
        EXPECT_EQ(r.compare(0, 24, "GET /zubrik/login.php HT"), 0);
        EXPECT_NE(r.find("X-Auth-User: bob\n"), std::string::npos);
        std::string proof = "bob-" + key_of("hunter2");
        char hash[33];
        md5_hex(hash, proof.c_str(), (uint32_t)proof.size());
        EXPECT_NE(r.find(std::string("X-Auth-Hash: ") + hash + "\n"), std::string::npos);
        EXPECT_EQ(r.find("hunter2"), std::string::npos);
        EXPECT_EQ(r.find(key_of("hunter2")), std::string::npos);
        EXPECT_EQ(r.find("X-Auth-Objects"), std::string::npos);
    }
    platform_install(&sp);
}

TEST_F(LoginTest, RefusedConnectionNamesTheServer) {
    std::string host = "127.0.0.1:" + std::to_string(ScriptServer::refused_port());
    use_url("http://" + host);
    std::strcpy(server_session.user_name, "carol");
    std::strcpy(server_session.auth_key, "0123456789abcdef0123456789abcdef");
    server_session.logged_in = true;
    sp.frame().frame().key(KEY_RETURN).frame().key(KEY_RETURN).frames(2);   // the user name is already there
    EXPECT_EQ(login_dialog(buf), LoginOutcome::unchanged);
    EXPECT_TRUE(box_shows(("Cannot reach the server at " + host +
                           " (connection refused).\nTo have one here, start Zubrik with zubrik-desktop or "
                           "scripts/run.sh.").c_str(),
                          "Error:"));
    // The failed attempt leaves whoever was signed in signed in.
    EXPECT_TRUE(server_session.logged_in);
    EXPECT_STREQ(server_session.user_name, "carol");
    EXPECT_STREQ(server_session.auth_key, "0123456789abcdef0123456789abcdef");
}

TEST_F(LoginTest, TabOrderAndEnterMoveBetweenTheFields) {
    // Each script starts with the name field focused and empty, and ends by signing in; what was typed where
    // shows in the request: the name travels, the password as the key it makes.
    struct Case {
        const char* what;
        std::function<void(ScriptedPlatform&)> keys;
    };
    auto tab = [](ScriptedPlatform& p) { p.frame().key(KEY_TAB, 9); };
    // Shift let go within the frame of the Tab, as xdotool types it: the key still carries it.
    auto back_tab = [](ScriptedPlatform& p) { p.frame().quick_key(KEY_TAB, MOD_LSHIFT, 9); };
    auto enter = [](ScriptedPlatform& p) { p.frame().key(KEY_RETURN); };
    const Case cases[] = {
        {"Tab to the password", [&](ScriptedPlatform& p) { p.text("bob"); tab(p); p.text("pw"); enter(p); }},
        {"Shift+Tab back to the name", [&](ScriptedPlatform& p) {
             tab(p); p.text("pw"); back_tab(p); p.text("bob"); enter(p); enter(p); }},
        {"Tab wraps round", [&](ScriptedPlatform& p) { tab(p); tab(p); p.text("bob"); tab(p); p.text("pw"); enter(p); }},
        {"from no focus, Shift+Tab goes to the password", [&](ScriptedPlatform& p) {
             p.text("bob"); p.frame().key(KEY_ESCAPE); back_tab(p); p.text("pw"); enter(p); }},
        {"from no focus, Tab goes to the name", [&](ScriptedPlatform& p) {
             p.frame().key(KEY_ESCAPE); tab(p); p.text("bob"); enter(p); p.text("pw"); enter(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer peer({ScriptReply{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK", ScriptReply::CLOSE}});
        use_url(peer.url(""));
        session_reset();
        DrivenPlatform& fresh = new_script();
        fresh.frame();   // the release wait
        c.keys(fresh);
        EXPECT_EQ(login_dialog(buf), LoginOutcome::signed_in);
        EXPECT_STREQ(server_session.user_name, "bob");
        EXPECT_EQ(server_session.auth_key, key_of("pw"));
    }
    platform_install(&sp);
}

// "Create account" turns the dialog into the account form: name, password, password again; confirmed, the
// server makes the account and the session is signed in with it.
TEST_F(LoginTest, CreateAccountMakesTheAccountAndSignsIn) {
    start_server({"--signup"});
    ASSERT_TRUE(server.add_user("alice", "wonder land"));
    struct Case {
        const char* name;
        const char* password;
        const char* again;
        bool in;
        const char* message;  // the error box, when refused
        size_t requests;
        LoginOutcome outcome;
    } cases[] = {
        {"carol", "sea shell", "sea shell", true, nullptr, 1, LoginOutcome::signed_in},
        {"dave", "one", "two", false, "The two passwords differ. Type the same password twice.", 0,
         LoginOutcome::unchanged},   // nothing was asked of the server
        {"ALICE", "x", "x", false, "That user name is taken. Please choose another one.", 1, LoginOutcome::refused},
        {"two words", "x", "x", false, "A user name is 1 to 63 printable characters without spaces.", 1,
         LoginOutcome::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session_reset();
        DrivenPlatform& fresh = new_script();
        fresh.frame().frame().mouse(200, 240, BUTTON_LEFT).frame().mouse(200, 240, 0);  // the Create account bar
        fresh.frame();  // the release wait of the form
        fresh.text(c.name);
        fresh.frame().key(KEY_RETURN);
        fresh.text(c.password);
        fresh.frame().key(KEY_RETURN);
        fresh.text(c.again);
        fresh.frame().key(KEY_RETURN).frames(2);
        size_t before = server.requests("/zubrik/signup.php").size();
        EXPECT_EQ(login_dialog(buf), c.outcome);
        EXPECT_EQ(server.requests("/zubrik/signup.php").size(), before + c.requests);
        EXPECT_EQ(server_session.logged_in, c.in);
        EXPECT_FALSE(server_session.is_admin);
        if (c.in) {
            EXPECT_STREQ(server_session.user_name, c.name);
            EXPECT_EQ(server_session.auth_key, key_of(c.password));
            platform_install(&sp);
            ServerProblem problem;
            EXPECT_TRUE(session_sign_in(c.name, c.password, &problem)) << "the new account signs in";
        } else {
            EXPECT_TRUE(box_shows(c.message)) << c.message;
        }
    }
    platform_install(&sp);
}

TEST_F(LoginTest, SignOutIsOfferedWhileSignedInAndAsksNothingOfTheServer) {
    ScriptServer peer({});
    use_url(peer.url(""));
    // Signed out: the dialog ends at the Create account bar below Sign in.
    sp.frame().frame().key(KEY_ESCAPE).frame().key(KEY_ESCAPE);
    EXPECT_EQ(login_dialog(buf), LoginOutcome::unchanged);
    EXPECT_EQ(shown(176, 264), 0u);
    EXPECT_EQ(shown(176, 248), 0xC0C0C0u);

    std::strcpy(server_session.user_name, "carol");
    std::strcpy(server_session.auth_key, "0123456789abcdef0123456789abcdef");
    server_session.logged_in = true;
    current_save.is_online = current_save.is_own = true;
    std::strcpy(current_save.save_author, "carol");
    sp.frame().frame().mouse(200, 240, BUTTON_LEFT).frame().mouse(200, 240, 0);
    EXPECT_EQ(login_dialog(buf), LoginOutcome::signed_out);
    EXPECT_EQ(shown(176, 248), 0xC0C0C0u);   // the Sign out bar's frame
    EXPECT_EQ(shown(176, 264), 0xC0C0C0u);   // and the Create account bar's below it
    EXPECT_FALSE(server_session.logged_in);
    EXPECT_STREQ(server_session.user_name, "");
    EXPECT_STREQ(server_session.auth_key, "");
    EXPECT_FALSE(current_save.is_own);
    EXPECT_TRUE(current_save.is_online);   // the simulation keeps its identity; only the ownership goes
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(LoginTest, EscapeUnfocusesFirstAndClosesSecond) {
    start_server();
    ASSERT_TRUE(server.add_user("dave", "pw"));
    std::strcpy(server_session.user_name, "dave");
    std::strcpy(server_session.auth_key, "0123456789abcdef0123456789abcdef");
    server_session.logged_in = true;
    ServerSession before = server_session;

    // Two Escapes: the first only unfocuses the user field, the second closes without any request.
    sp.frame().frame().key(KEY_ESCAPE).frame().key(KEY_ESCAPE).frames(3);
    login_dialog(buf);
    EXPECT_EQ(sp.script.size(), 2u);
    EXPECT_TRUE(server.requests("/zubrik/login.php").empty());
    EXPECT_EQ(std::memcmp(&before, &server_session, sizeof before), 0);

    // One Escape leaves the dialog open; the window-close request at the end of the script signs in. The
    // password field was empty: refused, and Dave stays signed in as he was.
    DrivenPlatform& once = new_script();
    once.frame().frame().key(KEY_ESCAPE);
    EXPECT_EQ(login_dialog(buf), LoginOutcome::unchanged);
    EXPECT_EQ(server.requests("/zubrik/login.php").size(), 1u);
    EXPECT_EQ(std::memcmp(&before, &server_session, sizeof before), 0);
    platform_install(&sp);
}

TEST_F(LoginTest, ClicksOnTheIconsAndTheBarSignIn) {
    start_server();
    ASSERT_TRUE(server.add_user("erin", "pw"));
    struct Case { int x, y; bool signs_in; };
    const Case cases[] = {{185, 174, true}, {198, 207, true}, {176, 216, true}, {367, 232, true},
                          {199, 180, false}, {300, 160, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        session_reset();
        DrivenPlatform& fresh = new_script();
        fresh.frame().text("erin").frame().mouse(201, 200, BUTTON_LEFT).frame().mouse(201, 200, 0).text("pw");
        fresh.frame().mouse(c.x, c.y, BUTTON_LEFT).frame().mouse(c.x, c.y, 0);
        fresh.frame().key(KEY_ESCAPE).frame().key(KEY_ESCAPE).frames(2);
        login_dialog(buf);
        EXPECT_EQ(server_session.logged_in, c.signs_in);
        EXPECT_EQ(fresh.script.size(), c.signs_in ? 4u : 2u);
    }
    platform_install(&sp);
}

TEST_F(LoginTest, DrawsOverTheDarkenedScreen) {
    for (uint32_t& p : buf.pixels) p = 0xFF8040;
    server_session = ServerSession{};
    std::strcpy(server_session.user_name, "zed");
    sp.frame().frame().key(KEY_ESCAPE).frame().key(KEY_ESCAPE);
    login_dialog(buf);
    // 255 * 63 / 256 = 62, 128 * 63 / 256 = 31, 64 * 63 / 256 = 15, outside the box; black inside.
    EXPECT_EQ(sp.last_pixel(10, 10), 0x3E1F0Fu);
    EXPECT_EQ(sp.last_pixel(176, 152), 0xC0C0C0u);
    EXPECT_EQ(sp.last_pixel(300, 165), 0u);
    EXPECT_EQ(sp.last_pixel(176, 224), 0xC0C0C0u);
    // The user field shows the name it was opened with.
    static FrameBuffer ref;
    std::memset(ref.pixels, 0, sizeof ref.pixels);
    draw_text(ref, 201, 177, "zed", 255, 255, 255, 255);
    for (int x = 201; x < 215; x++) EXPECT_EQ(sp.last_pixel(x, 181), ref.pixels[181 * FB_W + x]) << x;
}

// After each kind of error the dialog stays open with what was typed: the name is kept, the passwords are
// typed again (the field at fault has the focus), and the next attempt goes out with them.
TEST_F(LoginTest, AfterARefusalTheDialogKeepsTheNameAndTakesNewPasswords) {
    auto reply = [](const std::string& body) {
        return ScriptReply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                           ScriptReply::CLOSE};
    };
    ScriptServer peer({reply("There is no account of that name."), reply("OK")});
    use_url(peer.url(""));
    session_reset();
    sp.frame();   // the release wait
    sp.text("nobody").frame().key(KEY_RETURN).text("x").frame().key(KEY_RETURN);
    sp.frame().frame().key(KEY_RETURN).frame();   // the error box: release wait, Enter, release wait
    sp.frame();                                   // the dialog's own release wait
    sp.text("pw").frame().key(KEY_RETURN);        // straight into the password field, which is empty again
    EXPECT_EQ(login_dialog(buf), LoginOutcome::signed_in);
    EXPECT_TRUE(sp.script.empty());
    EXPECT_STREQ(server_session.user_name, "nobody");
    EXPECT_EQ(server_session.auth_key, key_of("pw"));
    std::vector<std::string> got = peer.requests();
    ASSERT_EQ(got.size(), 2u);
    for (const std::string& r : got) EXPECT_NE(r.find("X-Auth-User: nobody\n"), std::string::npos);
    std::string proof = "nobody-" + key_of("pw");
    char hash[33];
    md5_hex(hash, proof.c_str(), (uint32_t)proof.size());
    EXPECT_NE(got[1].find(std::string("X-Auth-Hash: ") + hash + "\n"), std::string::npos);
}

TEST_F(LoginTest, AfterDifferentPasswordsTheAccountFormKeepsTheName) {
    start_server({"--signup"});
    session_reset();
    sp.frame().frame().mouse(200, 240, BUTTON_LEFT).frame().mouse(200, 240, 0);  // the Create account bar
    sp.frame();   // the release wait of the form
    sp.text("dave").frame().key(KEY_RETURN).text("one").frame().key(KEY_RETURN).text("two").frame().key(KEY_RETURN);
    sp.frame().frame().key(KEY_RETURN).frame();   // the error box
    sp.frame();                                   // the form's release wait
    sp.text("three").frame().key(KEY_RETURN).text("three").frame().key(KEY_RETURN);
    EXPECT_EQ(login_dialog(buf), LoginOutcome::signed_in);
    EXPECT_EQ(server.requests("/zubrik/signup.php").size(), 1u) << "two different passwords ask nothing";
    EXPECT_STREQ(server_session.user_name, "dave");
    EXPECT_EQ(server_session.auth_key, key_of("three"));
}

}  // namespace

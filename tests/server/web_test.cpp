// The web gallery in a real browser (headless Chromium over its DevTools pipe) against a server holding the
// samples and a few saves: pages load with pictures that decode, user texts stay text, signup through the form
// gives an account the client signs in with, and a post from another site creates nothing. Beside them, the
// answers a browser cannot show: validators, refused posts, escaping.
#include "browser.h"
#include "web/png_cache.h"
#include "server_harness.h"
#include "web/web_pages.h"

#include "support/pg_cluster.h"

#include <gtest/gtest.h>
#include "gfx/font.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const SCRIPT_NAME = "<script>alert(1)</script>";

// The folder (in the build tree) that keeps the screenshots.
std::string artefacts_folder() {
    char cwd[4096];
    std::string dir = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/web_artefacts";
    mkdir(dir.c_str(), 0755);
    return dir;
}

// Every test of the fixture runs on each store (true: PostgreSQL).
class WebTest : public ::testing::TestWithParam<bool> {
protected:
    TestServer server;
    std::string script_id;

    void SetUp() override {
        if (GetParam()) {
            std::string error;
            server.database = fresh_pg_database(&error);
            ASSERT_FALSE(server.database.empty()) << error;
        }
        ASSERT_TRUE(server.add_user("alice", "alice-pw"));
        ASSERT_EQ(server.tool({"seed"}), 0);
        ASSERT_TRUE(server.start({"--signup"}));
        script_id = upload(SCRIPT_NAME);
        upload("Tom & Jerry's \"lake\"");
        Answer tagged = form(server, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", script_id}, {"tag", "<b>x"}});
        ASSERT_EQ(tagged.body, "OK <b>x");
    }

    std::string upload(const std::string& name) {
        Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw",
                        {{"name", name}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}});
        EXPECT_EQ(a.body.compare(0, 3, "OK "), 0) << a.body;
        return a.body.size() > 3 ? a.body.substr(3) : "";
    }

    bool has_user(const std::string& name) {
        std::string users;
        server.tool({"user", "list"}, "", &users);
        return ("\n" + users).find("\n" + name + "\n") != std::string::npos ||
               ("\n" + users).find("\n" + name + " ") != std::string::npos;
    }

    void start_browser(Browser* browser) {
        std::string error;
        ASSERT_TRUE(browser->start(&error)) << error;
    }
};

// How many of the page's images decoded, over how many it has: "N/M".
const char* const IMAGES_DECODED =
    "Promise.all(Array.from(document.images).map(i => i.decode().then(() => i.naturalWidth > 0, () => false)))"
    ".then(r => r.filter(x => x).length + '/' + r.length)";

TEST_P(WebTest, PagesLoadInChromiumWithDecodedPicturesAndUserTextAsText) {
    Browser browser;
    start_browser(&browser);
    struct PageCase {
        std::string path;
        std::string heading;
        int images_at_least;
    };
    const PageCase pages[] = {
        {"/", "Shared simulations", 12},
        {"/save/" + script_id, SCRIPT_NAME, 1},
        {"/save/5", "Volcano", 1},
        {"/user/alice", "Simulations by alice", 2},
        {"/tag/water", "Tag water", 2},
        {"/tag/%3Cb%3Ex", "Tag <b>x", 1},
        {"/?q=%3Cscript%3E", "Search: <script>", 1},
        {"/?q=user%3Azubrik+sort%3Adate", "Search: user:zubrik sort:date", 12},
    };
    std::string folder = artefacts_folder();
    for (const PageCase& c : pages) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(browser.open(server.base_url + c.path));
        EXPECT_EQ(browser.eval("document.querySelector('h1').textContent"), c.heading);
        std::string decoded = browser.eval(IMAGES_DECODED);
        size_t slash = decoded.find('/');
        ASSERT_NE(slash, std::string::npos) << decoded;
        EXPECT_EQ(decoded.substr(0, slash), decoded.substr(slash + 1)) << "images that did not decode";
        EXPECT_GE(std::atoi(decoded.c_str()), c.images_at_least);
        // No page holds a script but our own files (a save page the player's among them), and the user's texts
        // arrive as text.
        EXPECT_EQ(browser.eval("String(Array.from(document.scripts).filter(s => !s.src.startsWith(location.origin + "
                               "'/')).length)"),
                  "0");
        if (c.path.rfind("/save/", 0) == 0) {
            EXPECT_EQ(browser.eval("String(Array.from(document.scripts).some(s => s.getAttribute('src')"
                                   ".startsWith('/player/player-')))"),
                      "true");
        }
        EXPECT_EQ(browser.eval("String(document.querySelectorAll('b').length)"), "0");
        if (c.path == "/" && !GetParam()) {
            ASSERT_TRUE(browser.screenshot(folder + "/gallery.png"));
        }
        if (c.path == "/save/5" && !GetParam()) {
            ASSERT_TRUE(browser.screenshot(folder + "/save_page.png"));
        }
    }
    // The script-named save is listed by its name, as text, on its author's page.
    ASSERT_TRUE(browser.open(server.base_url + "/user/alice"));
    EXPECT_NE(browser.eval("document.querySelector('main').innerText").find(SCRIPT_NAME), std::string::npos);
    EXPECT_NE(browser.eval("document.querySelector('main').innerText").find("Tom & Jerry's \"lake\""), std::string::npos);
    for (const std::string& e : browser.events())
        EXPECT_EQ(e.find("javascriptDialogOpening"), std::string::npos) << "a script ran: " << e;
    // The save page's download is the stored save, under a file name the local library knows.
    ASSERT_TRUE(browser.open(server.base_url + "/save/5"));
    EXPECT_EQ(browser.eval("document.querySelector('a[download]').getAttribute('download')"), "Volcano-5.zubrik");
    EXPECT_EQ(get(server, "/download/5").body, get(server, "/zubrik/saves/5").body);
}

TEST_P(WebTest, SignupThroughTheFormGivesAnAccountTheClientSignsInWith) {
    Browser browser;
    start_browser(&browser);
    auto fill_and_send = [&](const std::string& name, const std::string& password, const std::string& again) {
        EXPECT_TRUE(browser.open(server.base_url + "/signup"));
        browser.eval("document.getElementById('name').value = " + json_quote(name) +
                     "; document.getElementById('password').value = " + json_quote(password) +
                     "; document.getElementById('password2').value = " + json_quote(again) +
                     "; window.zubrikSent = true; document.querySelector('form.signup').submit(); 'sent'");
        // The answer is a new document (without the mark of the old one), once it has loaded.
        EXPECT_TRUE(browser.wait_for("!window.zubrikSent && document.readyState === 'complete'"));
        return browser.eval("document.querySelector('main').innerText");
    };
    std::string differ = fill_and_send("webby", "first pw", "other pw");
    EXPECT_NE(differ.find("The two passwords differ."), std::string::npos) << differ;
    EXPECT_FALSE(has_user("webby"));
    std::string taken = fill_and_send("ALICE", "pw", "pw");
    EXPECT_NE(taken.find("That user name is taken."), std::string::npos) << taken;

    std::string welcome = fill_and_send("webby", "s3cret & more", "s3cret & more");
    EXPECT_NE(welcome.find("Your account is ready."), std::string::npos) << welcome;
    EXPECT_EQ(form(server, "/zubrik/login.php", "webby", "s3cret & more", {}).body, "OK");
    EXPECT_NE(form(server, "/zubrik/login.php", "webby", "other pw", {}).body, "OK");

    // A page of another origin posting to the form creates nothing, whatever token it makes up.
    std::string forged = "data:text/html,<form method=post action='" + server.base_url +
                         "/signup'><input name=token value=0123456789abcdef0123456789abcdef><input name=name "
                         "value=mallory><input name=password value=pw><input name=password2 value=pw></form>";
    ASSERT_TRUE(browser.open(forged));
    browser.eval("window.zubrikSent = true; document.forms[0].submit(); 'sent'");
    EXPECT_TRUE(browser.wait_for("!window.zubrikSent && document.readyState === 'complete'"));
    EXPECT_NE(browser.eval("document.body.innerText").find("not sent from this site"), std::string::npos);
    EXPECT_FALSE(has_user("mallory"));
}

// Fields of the page without a label: none may be, so that every form works with a screen reader and the keyboard.
const char* const UNLABELLED =
    "String(Array.from(document.querySelectorAll('input:not([type=hidden]), textarea, select'))"
    ".filter(e => !e.labels || e.labels.length === 0).map(e => e.name || e.id).join(' '))";
// How much wider than the viewport the page is (0 when it does not scroll sideways). The layout viewport's width,
// not innerWidth, which a phone widens to show a page that is too wide.
const char* const OVERFLOW =
    "String(Math.max(document.documentElement.scrollWidth, document.body.scrollWidth) - "
    "document.documentElement.clientWidth)";

TEST_P(WebTest, AtPhoneWidthNoPageScrollsSidewaysAndSignInAndCommentsWork) {
    // Names and tags without a place to break a line.
    std::string long_id = upload(std::string(63, 'W'));
    ASSERT_EQ(form(server, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", long_id}, {"tag", std::string(32, 'M')}})
                  .body.substr(0, 2),
              "OK");
    Browser browser;
    start_browser(&browser);
    const std::string pages[] = {"/", "/save/5", "/save/" + script_id, "/save/" + long_id, "/user/alice",
                                 "/user/zubrik", "/tag/water", "/signin", "/signup",
                                 "/?q=a+long+search+for+something", "/nothing"};
    for (int width : {360, 390}) {
        ASSERT_TRUE(browser.set_width(width));
        for (const std::string& path : pages) {
            SCOPED_TRACE(path + " at " + std::to_string(width) + " px");
            ASSERT_TRUE(browser.open(server.base_url + path));
            EXPECT_EQ(browser.eval(OVERFLOW), "0") << "the page scrolls sideways";
            EXPECT_EQ(browser.eval(UNLABELLED), "") << "fields without a label";
        }
    }

    // Signing in through the form leads back to the save, signed in.
    auto send = [&](const std::string& fill, const std::string& form) {
        browser.eval(fill + "; window.zubrikSent = true; document.querySelector(" + json_quote(form) +
                     ").submit(); 'sent'");
        return browser.wait_for("!window.zubrikSent && document.readyState === 'complete'");
    };
    ASSERT_TRUE(browser.open(server.base_url + "/save/5"));
    ASSERT_TRUE(browser.eval("document.querySelector('main').innerText").find("Sign in to comment") != std::string::npos);
    ASSERT_TRUE(browser.open(server.base_url + "/signin?next=/save/5"));
    ASSERT_TRUE(send("document.getElementById('name').value = 'alice'; "
                     "document.getElementById('password').value = 'alice-pw'",
                     "main form"));
    EXPECT_EQ(browser.eval("location.pathname"), "/save/5");
    EXPECT_EQ(browser.eval("document.querySelector('header .account').innerText").find("Signed in as alice"), 0u);

    // A comment written in the form shows under the save, as text.
    ASSERT_TRUE(send("document.getElementById('comment').value = '<b>Lovely</b> lava & smoke'", "#comments form"));
    EXPECT_EQ(browser.eval("document.querySelector('.comment-text').textContent"), "<b>Lovely</b> lava & smoke");
    EXPECT_EQ(browser.eval("String(document.querySelectorAll('main b').length)"), "0");
    EXPECT_EQ(browser.eval(OVERFLOW), "0") << "the signed-in save page scrolls sideways";
    EXPECT_EQ(browser.eval(UNLABELLED), "");
    // The copy control is wired by our script, the only one the page runs.
    EXPECT_EQ(browser.eval("String(document.querySelector('button[data-copy]').hidden)"), "false");
    if (!GetParam()) {
        ASSERT_TRUE(browser.screenshot(artefacts_folder() + "/save_page_phone.png"));
    }
    for (const std::string& e : browser.events())
        EXPECT_EQ(e.find("\"Runtime.exceptionThrown\""), std::string::npos) << e;
}

// A name beyond the letters the desktop's font draws is refused with the rule that says so; the form comes
// back with the name as typed where it is well-formed text, and empty where it is not: never mangled.
TEST_P(WebTest, SignupRefusesLettersBeyondAsciiAndNeverMangles) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    const std::string host = server.base_url.substr(7);
    const Headers headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "http://" + host},
                             {"Cookie", "zubrik_form=" + token}};
    struct Case { const char* name_sent; const char* value_shown; };
    const Case cases[] = {
        {"J%C3%BCrgen", "value=\"J\xC3\xBCrgen\""},   // well-formed: back as typed
        {"snow%E2%98%83", "value=\"snow\xE2\x98\x83\""},
        {"J%FCrgen", "value=\"\""},                   // not UTF-8: dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name_sent);
        Answer a = raw(server, "/signup",
                       "token=" + token + "&name=" + c.name_sent + "&password=pw&password2=pw", headers);
        EXPECT_EQ(a.status, 200);
        EXPECT_NE(a.body.find(NAMES_RULE), std::string::npos);
        EXPECT_NE(a.body.find(c.value_shown), std::string::npos);
        EXPECT_EQ(a.body.find("&#xFFFD;"), std::string::npos);
        EXPECT_EQ(a.body.find("\xEF\xBF\xBD"), std::string::npos);
    }
    EXPECT_FALSE(has_user("J\xC3\xBCrgen"));
    EXPECT_FALSE(has_user("J\xFCrgen"));
}

// The checks a browser would not show: a post with a good token but a foreign Origin, or the right Origin
// without the cookie, creates nothing; pictures answer their validator with 304.
TEST_P(WebTest, RefusedPostsCreateNothingAndPicturesRevalidate) {
    std::string token = "0123456789abcdef0123456789abcdef";
    std::string host = server.base_url.substr(7);
    std::string body = "token=" + token + "&name=eve&password=pw&password2=pw";
    const Headers cases[] = {
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "http://evil.example"},
         {"Cookie", "zubrik_form=" + token}},
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "null"}, {"Cookie", "zubrik_form=" + token}},
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", "zubrik_form=" + token}},
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "http://" + host}},
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "http://" + host},
         {"Cookie", "zubrik_form=fedcba9876543210fedcba9876543210"}},
    };
    for (const Headers& headers : cases) {
        Answer a = raw(server, "/signup", body, headers);
        EXPECT_EQ(a.status, 403);
        EXPECT_FALSE(has_user("eve"));
    }
    // The same post from this site's own page is taken.
    Answer ok = raw(server, "/signup", body,
                    {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "http://" + host},
                     {"Cookie", "zubrik_form=" + token}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(has_user("eve"));

    // Sample 5 is the fifth upload: its pictures' validators name that upload.
    for (PngKind kind : {PNG_THUMB, PNG_PREVIEW}) {
        std::string path = std::string(kind == PNG_THUMB ? "/thumb" : "/preview") + "/5.png";
        Answer fresh = raw(server, path, "", {{"If-None-Match", png_etag(kind, 5, 5)}});
        EXPECT_EQ(fresh.status, 304);
        EXPECT_EQ(fresh.body, "");
        Answer stale = raw(server, path, "", {{"If-None-Match", png_etag(kind, 5, 4)}});
        EXPECT_EQ(stale.status, 200);
        EXPECT_EQ(stale.body.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    }
    for (const char* missing : {"/save/999", "/save/x", "/thumb/999.png", "/preview/5.gif", "/user/nobody", "/nothing"})
        EXPECT_EQ(get(server, missing).status, 404) << missing;
}

INSTANTIATE_TEST_SUITE_P(Stores, WebTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PostgreSQL" : "SQLite"; });

TEST(WebEscape, UserTextNeverBecomesMarkup) {
    const std::pair<const char*, const char*> cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"Tom & \"Jerry\" 'x'", "Tom &amp; &quot;Jerry&quot; &#39;x&#39;"},
        {"a\nb\x7f\xc3\xa9", "a&#xFFFD;b&#xFFFD;&#xFFFD;&#xFFFD;"},
        {"plain text 42", "plain text 42"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(html_escape(in), out);
}

}  // namespace

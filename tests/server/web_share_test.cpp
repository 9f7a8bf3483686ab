// Sharing from the web in headless Chromium: a signed-in visitor paints on /play, shares it, lands on the new
// save's page, and the protocol's search finds the save, whose bytes are those zubrik-sim writes after the
// same stroke and load there.
#include "browser.h"
#include "server_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Drives one painting from the browser's canvas to a stored save, then rebuilds it with the
// command-line simulator and compares the two byte for byte. The steps depend on each other: the
// account exists before sign-in, the player is paused before the stroke, and the id read from the
// landing page's address feeds the search, tag and download requests. Both sides must make the
// same stroke on an unadvanced scene, or the comparison fails.
TEST(WebShare, PaintedOnThePlayPageAndSharedTheSaveIsTheDesktops) {
    TestServer server;
    ASSERT_TRUE(server.add_user("alice", "alice-pw"));
    ASSERT_TRUE(server.start());
    std::string folder = server.root + "/share";
    mkdir(folder.c_str(), 0755);
    Browser browser;
    std::string error;
    ASSERT_TRUE(browser.start(&error)) << error;
    // Mouse events are sent in viewport coordinates, so the window is made tall enough for the
    // canvas to be hit without scrolling.
    ASSERT_NE(browser.command("Emulation.setDeviceMetricsOverride",
                              "{\"width\":1200,\"height\":1400,\"deviceScaleFactor\":1,\"mobile\":false}"),
              "");
    // The mark lives on the old document's window. The wait ends only when a new document, which
    // lacks the mark, has finished loading, so the old page's own 'complete' state cannot satisfy
    // it.
    auto submitted = [&](const std::string& script) {
        browser.eval(script + "; window.zubrikSent = true; 'sent'");
        return browser.wait_for("!window.zubrikSent && document.readyState === 'complete'");
    };
    ASSERT_TRUE(browser.open(server.base_url + "/play"));
    EXPECT_EQ(browser.eval("String(!document.getElementById('player-share'))"), "true") << "nobody is signed in";
    ASSERT_TRUE(browser.open(server.base_url + "/signin?next=/play"));
    ASSERT_TRUE(submitted("document.getElementById('name').value = 'alice'; "
                          "document.getElementById('password').value = 'alice-pw'; document.querySelector('main form').submit()"));
    ASSERT_EQ(browser.eval("location.pathname"), "/play");
    const std::string canvas = "document.getElementById('player-canvas')";
    ASSERT_TRUE(browser.wait_for(canvas + ".dataset.state === 'playing'")) << browser.eval(canvas + ".dataset.state");
    // Running frames would change the painted state before it is shared; paused, it matches the
    // simulator's --frames 0 below.
    browser.eval("document.getElementById('player-pause').click(); 'paused'");

    // One stroke of the left tool from (100, 100) to (200, 150), as the player's own tests paint.
    auto mouse = [&](const char* type, int px, int py, int buttons) {
        // Maps a cell of the 544 by 384 canvas to the viewport, aiming at the cell's centre. On a
        // canvas shown 1088 wide, px 100 gives left + 100.5 * 1088 / 544 = left + 201.
        std::string at = browser.eval("(() => { const r = " + canvas + ".getBoundingClientRect(); return [r.left + (" +
                                      std::to_string(px) + " + 0.5) * r.width / 544, r.top + (" + std::to_string(py) +
                                      " + 0.5) * r.height / 384].join(','); })()");
        ASSERT_NE(browser.command("Input.dispatchMouseEvent",
                                  "{\"type\":\"" + std::string(type) + "\",\"x\":" + at.substr(0, at.find(',')) +
                                      ",\"y\":" + at.substr(at.find(',') + 1) + ",\"button\":\"left\",\"buttons\":" +
                                      std::to_string(buttons) + ",\"clickCount\":1}"),
                  "");
    };
    mouse("mousePressed", 100, 100, 1);
    mouse("mouseMoved", 200, 150, 1);
    mouse("mouseReleased", 200, 150, 0);
    // The second callback runs a frame after the first, giving the player a frame to take in the
    // stroke before the share.
    browser.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r('drawn'))))");

    browser.eval("document.getElementById('player-share-name').value = 'Painted in a browser'; "
                 "document.getElementById('player-share-tags').value = 'web dust'; "
                 "document.querySelector('#player-share button').click(); 'shared'");
    ASSERT_TRUE(browser.wait_for("location.pathname.startsWith('/save/') && document.readyState === 'complete'"))
        << browser.eval("document.getElementById('player-status').textContent");
    // Drops the six characters of "/save/", so "/save/12" gives "12".
    std::string id = browser.eval("location.pathname.slice(6)");
    EXPECT_EQ(browser.eval("document.querySelector('h1').textContent"), "Painted in a browser");

    // The whole body is compared, so the search must find this save and no other.
    EXPECT_EQ(get(server, "/zubrik/search.php?q=browser").body, id + " alice Painted in a browser\n");
    EXPECT_EQ(get(server, "/zubrik/tags.php?id=" + id).body, "web dust");
    std::string shared = get(server, "/zubrik/saves/" + id).body;
    std::string script = folder + "/stroke.txt", expected = folder + "/expected.zubrik", got = folder + "/got.zubrik";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    // The same end points as the mouse stroke above; change both together.
    std::fprintf(f, "press 100 100 1 2\nmove 200 150\nrelease\n");
    std::fclose(f);
    f = std::fopen(got.c_str(), "wb");
    ASSERT_TRUE(f && std::fwrite(shared.data(), 1, shared.size(), f) == shared.size());
    std::fclose(f);
    std::string sim = "'" ZUBRIK_SIM_BIN "' ";
    ASSERT_EQ(std::system((sim + "--scene empty --frames 0 --paint-script '" + script + "' --save '" + expected +
                           "' > /dev/null 2>&1").c_str()),
              0);
    EXPECT_EQ(shared, read_file(expected)) << "the painted state, written as the desktop writes it";
    EXPECT_EQ(std::system((sim + "--load '" + got + "' --frames 1 > /dev/null 2>&1").c_str()), 0);
}

}  // namespace

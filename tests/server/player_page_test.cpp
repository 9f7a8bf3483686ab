// The player on the save pages in headless Chromium against zubrik-sim: a link to a frame shows the
// desktop's pixels of that frame in every display mode, painting with the mouse and touch gives the paint
// script's picture, the page steps 60 frames a second of page time whatever the refresh rate, refused saves
// and browsers without WebAssembly get a sentence, and the player's files are served as a cache wants them.
#include "browser.h"
#include "server_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int W = 544;
constexpr int H = 384;
const std::string PPM_HEADER = "P6\n544 384\n255\n";

// The canvas's pixels as R, G, B bytes, row by row (the layout of a PPM's pixels), in base64.
const char* const CANVAS_RGB = R"js((() => {
  const data = document.getElementById('player-canvas').getContext('2d').getImageData(0, 0, 544, 384).data;
  const rgb = new Uint8Array(544 * 384 * 3);
  for (let i = 0, j = 0; i < data.length; i += 4) { rgb[j++] = data[i]; rgb[j++] = data[i + 1]; rgb[j++] = data[i + 2]; }
  let text = '';
  for (let i = 0; i < rgb.length; i += 8192) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 8192));
  return btoa(text);
})())js";

// Animation frames driven by the test: requestAnimationFrame queues its callbacks, and __clock.tick(ms, n)
// runs n of them ms of page time apart.
const char* const DRIVEN_CLOCK = R"js((() => {
  let queue = [];
  let now = performance.now();
  window.requestAnimationFrame = (f) => { queue.push(f); return queue.length; };
  window.__clock = { tick(ms, n) {
    for (let i = 0; i < n; i++) { now += ms; const due = queue; queue = []; for (const f of due) f(now); }
    return document.getElementById('player-canvas').dataset.frame;
  } };
})())js";

class PlayerPageTest : public ::testing::Test {
protected:
    TestServer server;
    Browser browser;
    std::string folder;

    void SetUp() override {
        ASSERT_TRUE(server.add_user("alice", "alice-pw"));
        ASSERT_EQ(server.tool({"seed"}), 0);
        ASSERT_TRUE(server.start());
        folder = server.root + "/player";
        mkdir(folder.c_str(), 0755);
        std::string error;
        ASSERT_TRUE(browser.start(&error)) << error;
        // Tall enough for the canvas at twice its size and the palette under it.
        ASSERT_NE(browser.command("Emulation.setDeviceMetricsOverride",
                                  "{\"width\":1200,\"height\":1400,\"deviceScaleFactor\":1,\"mobile\":false}"),
                  "");
    }

    std::string canvas() { return "document.getElementById('player-canvas')"; }
    std::string state() { return browser.eval(canvas() + ".dataset.state"); }
    std::string status_text() { return browser.eval("document.getElementById('player-status').textContent"); }

    // Opens a save page and waits (bounded) until the player has settled: playing, paused at the linked
    // frame, or refused.
    void open_player(const std::string& path) {
        ASSERT_TRUE(browser.open(server.base_url + path)) << path;
        ASSERT_TRUE(browser.wait_for("['playing', 'paused', 'refused', 'no-wasm', 'no-module', 'no-save'].includes(" +
                                     canvas() + ".dataset.state)"))
            << path << ": " << status_text();
    }

    // The save's file as /download/ID gives it.
    std::string save_file(int id) {
        std::string path = folder + "/" + std::to_string(id) + ".zubrik";
        Answer a = get(server, "/download/" + std::to_string(id));
        EXPECT_EQ(a.status, 200);
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_TRUE(f && std::fwrite(a.body.data(), 1, a.body.size(), f) == a.body.size());
        if (f) std::fclose(f);
        return path;
    }

    // zubrik-sim's frame for the arguments: the PPM's pixels, R, G, B; "" when it failed.
    std::string sim_pixels(const std::string& args, std::string* output = nullptr) {
        std::string ppm = folder + "/frame.ppm", out = folder + "/sim.txt";
        std::remove(ppm.c_str());
        std::string command = "'" ZUBRIK_SIM_BIN "' " + args + " --ppm '" + ppm + "' >'" + out + "' 2>&1";
        int rc = std::system(command.c_str());
        if (output) *output = read_file(out);
        std::string bytes = read_file(ppm);
        if (rc != 0 || bytes.compare(0, PPM_HEADER.size(), PPM_HEADER) != 0) return "";
        return bytes.substr(PPM_HEADER.size());
    }

    std::string canvas_pixels() { return base64_decode(browser.eval(CANVAS_RGB)); }

    // Mouse and touch input through the DevTools protocol at a simulation pixel of the canvas (its centre).
    void mouse(const char* type, int px, int py, const char* button, int buttons) {
        std::string at = browser.eval("(() => { const r = " + canvas() + ".getBoundingClientRect(); return [r.left + (" +
                                      std::to_string(px) + " + 0.5) * r.width / 544, r.top + (" + std::to_string(py) +
                                      " + 0.5) * r.height / 384].join(','); })()");
        std::string x = at.substr(0, at.find(',')), y = at.substr(at.find(',') + 1);
        std::string extra = std::string(type) == "mouseWheel" ? ",\"deltaX\":0,\"deltaY\":-100" : "";
        ASSERT_NE(browser.command("Input.dispatchMouseEvent",
                                  "{\"type\":\"" + std::string(type) + "\",\"x\":" + x + ",\"y\":" + y +
                                      ",\"button\":\"" + button + "\",\"buttons\":" + std::to_string(buttons) +
                                      ",\"clickCount\":1" + extra + "}"),
                  "");
    }
    void touch(const char* type, int px, int py) {
        std::string at = browser.eval("(() => { const r = " + canvas() + ".getBoundingClientRect(); return [r.left + (" +
                                      std::to_string(px) + " + 0.5) * r.width / 544, r.top + (" + std::to_string(py) +
                                      " + 0.5) * r.height / 384].join(','); })()");
        std::string points = std::string(type) == "touchEnd"
                                 ? "[]"
                                 : "[{\"x\":" + at.substr(0, at.find(',')) + ",\"y\":" + at.substr(at.find(',') + 1) + "}]";
        ASSERT_NE(browser.command("Input.dispatchTouchEvent", "{\"type\":\"" + std::string(type) + "\",\"touchPoints\":" +
                                                                  points + "}"),
                  "");
    }
    // Two animation frames, so that the page's paused redraw after the last stroke has happened. The
    // first paused frame after a running one still settles the air view of a few cells, so the page is
    // compared with zubrik-sim after two paused frames; each stroke here is followed by a redraw.
    void redrawn() {
        browser.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r('drawn'))))");
    }
    // The stroke the save tests paint on the paused page, and the save zubrik-sim writes into `saved` of the
    // empty sandbox after the same stroke (false if it could not).
    void paint_stroke() {
        mouse("mousePressed", 100, 100, "left", 1);
        mouse("mouseMoved", 200, 150, "left", 1);
        mouse("mouseReleased", 200, 150, "left", 0);
        redrawn();
    }
    bool save_after_stroke(const std::string& saved) {
        const std::string script = folder + "/stroke.txt";
        FILE* f = std::fopen(script.c_str(), "w");
        if (!f) return false;
        std::fprintf(f, "press 100 100 1 2\nmove 200 150\nrelease\n");
        std::fclose(f);
        return !sim_pixels("--scene empty --frames 0 --paint-script '" + script + "' --save '" + saved + "'").empty();
    }
    // A real click (or right click) on the palette's button of a tool.
    void pick_tool(int tool, const char* button) {
        std::string at = browser.eval("(() => { const r = document.getElementById('player-palette').children[" +
                                      std::to_string(tool) + "].getBoundingClientRect(); return [r.left + r.width / 2, "
                                      "r.top + r.height / 2].join(','); })()");
        std::string xy = ",\"x\":" + at.substr(0, at.find(',')) + ",\"y\":" + at.substr(at.find(',') + 1);
        const std::string held = std::string(button) == "left" ? "1" : "2";
        for (const auto& [type, buttons] : {std::pair{"mousePressed", held}, std::pair{"mouseReleased", std::string("0")}})
            ASSERT_NE(browser.command("Input.dispatchMouseEvent", std::string("{\"type\":\"") + type + "\"" + xy +
                                                                      ",\"button\":\"" + button + "\",\"buttons\":" +
                                                                      buttons + ",\"clickCount\":1}"),
                      "");
    }
};

// How many pixels differ, and where the first one is.
std::string difference(const std::string& got, const std::string& want) {
    if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    size_t count = 0, first = 0;
    for (size_t i = 0; i < got.size(); i += 3)
        if (got.compare(i, 3, want, i, 3) != 0 && count++ == 0) first = i / 3;
    if (count == 0) return "";
    return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first % W) + ", " +
           std::to_string(first / W) + ")";
}

TEST_F(PlayerPageTest, ALinkToAFrameShowsTheDesktopsPixelsInEveryDisplayMode) {
    struct Case {
        int id, frame, mode;
    };
    // The twelve samples (1 to 4 are the built-in scenes: mixed, dust, water, lab), each mode three times;
    // frame 0 is the save as loaded, drawn once paused.
    const Case cases[] = {{1, 1, 3},  {1, 60, 0},  {2, 100, 1}, {3, 75, 2},   {4, 120, 3}, {5, 90, 0},
                          {6, 45, 1}, {7, 200, 2}, {8, 150, 3}, {9, 30, 0},   {10, 240, 1}, {11, 10, 2},
                          {12, 180, 3}, {4, 0, 3}, {7, 0, 0}};
    for (const Case& c : cases) {
        std::string path = "/save/" + std::to_string(c.id) + "?frame=" + std::to_string(c.frame) + "&mode=" +
                           std::to_string(c.mode);
        SCOPED_TRACE(path);
        open_player(path);
        ASSERT_EQ(state(), "paused") << status_text();
        EXPECT_EQ(browser.eval(canvas() + ".dataset.frame"), std::to_string(c.frame));
        EXPECT_EQ(browser.eval("document.getElementById('player-frame').textContent"), std::to_string(c.frame));
        std::string file = save_file(c.id);
        std::string frames = c.frame ? "--frames " + std::to_string(c.frame) : "--frames 1 --paused";
        std::string want = sim_pixels("--load '" + file + "' " + frames + " --display-mode " + std::to_string(c.mode));
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(difference(canvas_pixels(), want), "");
        // The page's link names the frame on screen (and the display mode when it is not the first one).
        std::string link = browser.eval("document.getElementById('player-link').getAttribute('href')");
        EXPECT_EQ(link, "/save/" + std::to_string(c.id) + "?frame=" + std::to_string(c.frame) +
                            (c.mode != 3 ? "&mode=" + std::to_string(c.mode) : ""));
    }
}

// Thousands of frames of the mixed scene; the time it takes gives the milliseconds per frame in Chromium.
TEST_F(PlayerPageTest, ALongRunStaysFrameForFrameTheDesktops) {
    const int frames = 3000;
    open_player("/save/1?frame=" + std::to_string(frames));
    ASSERT_EQ(state(), "paused") << status_text();
    std::string want = sim_pixels("--load '" + save_file(1) + "' --frames " + std::to_string(frames));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(difference(canvas_pixels(), want), "");
    double seek_ms = std::atof(browser.eval(canvas() + ".dataset.seekMs").c_str());
    std::printf("mixed scene in Chromium: %.3f ms per frame over %d frames\n", seek_ms / frames, frames);
    RecordProperty("ms_per_mixed_frame", std::to_string(seek_ms / frames));
}

TEST_F(PlayerPageTest, PaintingWithMouseAndTouchGivesThePaintScriptsPicture) {
    const int WATR = 2, DUST = 1, WALL = 31;
    open_player("/save/5?frame=20&mode=0");
    ASSERT_EQ(state(), "paused") << status_text();
    pick_tool(WATR, "left");
    pick_tool(WALL, "right");
    EXPECT_EQ(browser.eval("document.getElementById('player-left').textContent"), "WATR");
    mouse("mouseWheel", 100, 60, "none", 0);  // brush 2 -> 3
    EXPECT_EQ(browser.eval("document.getElementById('player-radius').textContent"), "3");
    mouse("mousePressed", 100, 60, "left", 1);
    mouse("mouseMoved", 160, 80, "left", 1);
    mouse("mouseMoved", 220, 50, "left", 1);
    mouse("mouseReleased", 220, 50, "left", 0);
    redrawn();
    mouse("mousePressed", 300, 40, "right", 2);
    mouse("mouseMoved", 360, 48, "right", 2);
    mouse("mouseReleased", 360, 48, "right", 0);
    redrawn();
    pick_tool(DUST, "left");
    touch("touchStart", 420, 30);
    touch("touchMove", 470, 70);
    touch("touchEnd", 470, 70);
    redrawn();
    EXPECT_EQ(state(), "paused");
    EXPECT_EQ(browser.eval(canvas() + ".dataset.frame"), "20");

    std::string script = folder + "/strokes.txt";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    std::fprintf(f, "press 100 60 %d 3\nmove 160 80\nmove 220 50\nrelease\n"
                    "press 300 40 %d 3\nmove 360 48\nrelease\n"
                    "press 420 30 %d 3\nmove 470 70\nrelease\npaused 2\n",
                 WATR, WALL, DUST);
    std::fclose(f);
    std::string base = "--load '" + save_file(5) + "' --frames 20 --display-mode 0 --paint-script '" + script + "'";
    std::string stats;
    std::string want = sim_pixels(base + " --stats", &stats);
    ASSERT_FALSE(want.empty()) << stats;
    std::string got = canvas_pixels();
    EXPECT_EQ(difference(got, want), "");
    // The particles the page counts are the ones zubrik-sim counts after the same strokes.
    std::string live = browser.eval("document.getElementById('player-live').textContent");
    EXPECT_NE(stats.find("total " + live + "\n"), std::string::npos) << "page: " << live << "\n" << stats;
    // Where the first stroke pressed, the pixel is water's (the palette's colour of the tool).
    std::string colour = browser.eval("document.getElementById('player-palette').children[2].style.backgroundColor");
    size_t at = 3 * (60 * W + 100);
    char rgb[40];
    std::snprintf(rgb, sizeof rgb, "rgb(%d, %d, %d)", (unsigned char)got[at], (unsigned char)got[at + 1],
                  (unsigned char)got[at + 2]);
    EXPECT_EQ(colour, rgb);
    // The brush grows a step a notch, up to the desktop's largest.
    for (int notch = 0; notch < 5; ++notch) mouse("mouseWheel", 100, 60, "none", 0);
    EXPECT_EQ(browser.eval("document.getElementById('player-radius').textContent"), "6");
}

TEST_F(PlayerPageTest, StepsSixtyFramesASecondOfPageTimeAtAnyRefreshRate) {
    ASSERT_NE(browser.command("Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + json_quote(DRIVEN_CLOCK) + "}"),
              "");
    ASSERT_TRUE(browser.open(server.base_url + "/save/1"));
    ASSERT_TRUE(browser.wait_for(canvas() + ".dataset.state === 'playing'")) << status_text();
    auto frame = [&] { return std::atoi(browser.eval(canvas() + ".dataset.frame").c_str()); };
    auto tick = [&](double ms, int n) { return std::atoi(browser.eval("__clock.tick(" + std::to_string(ms) + ", " +
                                                                      std::to_string(n) + ")").c_str()); };
    tick(16, 1);  // the clock starts at the first animation frame
    struct Rate {
        double hertz;
        int seconds;
    };
    for (Rate r : {Rate{60, 2}, Rate{30, 2}, Rate{144, 2}, Rate{240, 1}, Rate{50, 3}, Rate{75, 2}}) {
        SCOPED_TRACE(std::to_string(r.hertz) + " Hz");
        int before = frame();
        int after = tick(1000.0 / r.hertz, (int)(r.hertz * r.seconds));
        EXPECT_EQ(after - before, 60 * r.seconds);
    }
    // After a stall of a second only a few frames are made up, and the pace goes on.
    int before = frame();
    int after_stall = tick(1000, 1);
    EXPECT_GE(after_stall - before, 1);
    EXPECT_LE(after_stall - before, 4);
    EXPECT_EQ(tick(1000.0 / 60, 60) - after_stall, 60);
    // A hidden page does not run, and does not catch up when it is shown again.
    browser.eval("Object.defineProperty(document, 'hidden', {value: true, configurable: true}); "
                 "document.dispatchEvent(new Event('visibilitychange')); 'hidden'");
    before = frame();
    EXPECT_EQ(tick(1000.0 / 60, 120), before);
    browser.eval("Object.defineProperty(document, 'hidden', {value: false, configurable: true}); "
                 "document.dispatchEvent(new Event('visibilitychange')); 'shown'");
    tick(1000.0 / 60, 1);
    EXPECT_EQ(tick(1000.0 / 60, 60) - before, 60);
    // Paused, no frames; F steps exactly one.
    browser.eval("document.getElementById('player-pause').click(); 'paused'");
    before = frame();
    EXPECT_EQ(tick(1000.0 / 60, 60), before);
    browser.eval("document.getElementById('player-step').click(); 'stepped'");
    EXPECT_EQ(frame(), before + 1);
}

// Files the page offers for download, caught instead of saved: __kept is the last one's name and bytes
// (base64). The bytes are taken from the Blob itself: the page's policy lets nothing fetch a blob: address.
const char* const CAUGHT_DOWNLOADS = R"js(
const made = URL.createObjectURL;
URL.createObjectURL = (blob) => { window.__blob = blob; return made(blob); };
HTMLAnchorElement.prototype.click = function () {
  if (!this.download) return;
  const name = this.download;
  window.__kept = window.__blob.arrayBuffer().then(b => {
    let text = '';
    const bytes = new Uint8Array(b);
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return name + ' ' + btoa(text);
  });
};
)js";

// The empty sandbox plays, paints and saves to a file the same save zubrik-sim writes after the same
// stroke; a remix goes on from a save, from the frame the save page's link names.
TEST_F(PlayerPageTest, TheSandboxAndARemixPaintAndSaveToAFile) {
    ASSERT_NE(browser.command("Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + json_quote(CAUGHT_DOWNLOADS) + "}"),
              "");
    open_player("/play");
    ASSERT_EQ(state(), "playing") << status_text();
    EXPECT_EQ(browser.eval("String(!document.getElementById('player-still') && !document.getElementById('player-link'))"),
              "true");
    browser.eval("document.getElementById('player-pause').click(); 'paused'");
    paint_stroke();
    browser.eval("document.getElementById('player-keep').click(); 'kept'");
    std::string kept = browser.eval("window.__kept");
    ASSERT_EQ(kept.rfind("sandbox.zubrik ", 0), 0u) << kept.substr(0, 80) << status_text();
    const std::string saved = folder + "/sandbox.zubrik";
    ASSERT_TRUE(save_after_stroke(saved));
    EXPECT_EQ(base64_decode(kept.substr(kept.find(' ') + 1)), read_file(saved));

    open_player("/save/5?frame=10");
    std::string remix = browser.eval("document.getElementById('player-remix').getAttribute('href')");
    EXPECT_EQ(remix, "/play?from=5&frame=10");
    open_player(remix);
    EXPECT_EQ(state(), "paused") << status_text();
    EXPECT_EQ(browser.eval("document.querySelector('h1').textContent"), "Remix of Volcano");
    EXPECT_EQ(difference(canvas_pixels(), sim_pixels("--load '" + save_file(5) + "' --frames 10")), "");
    for (const char* missing : {"/play?from=999", "/play?from=x"}) EXPECT_EQ(get(server, missing).status, 404) << missing;
}

// A signed-in visitor shares what the player shows: it becomes a save of theirs, the same bytes zubrik-sim
// writes after the same stroke; posts without the session's token, or with a bad name, store nothing.
TEST_F(PlayerPageTest, ASignedInVisitorSharesWhatThePlayerShows) {
    open_player("/play");
    EXPECT_NE(browser.eval("document.querySelector('.player-share').innerText").find("Sign in"), std::string::npos);
    ASSERT_TRUE(browser.open(server.base_url + "/signin?next=%2Fplay"));
    browser.eval("document.getElementById('name').value = 'alice'; document.getElementById('password').value = "
                 "'alice-pw'; document.getElementById('name').form.submit(); 'sent'");
    ASSERT_TRUE(browser.wait_for("location.pathname === '/play' && document.readyState === 'complete'"));
    ASSERT_TRUE(browser.wait_for(canvas() + ".dataset.state === 'playing'")) << status_text();
    browser.eval("document.getElementById('player-pause').click(); 'paused'");
    paint_stroke();
    auto share = [&](const std::string& name) {
        browser.eval("document.getElementById('player-share-name').value = " + json_quote(name) +
                     "; document.getElementById('player-share').requestSubmit(); 'sent'");
    };
    share("   ");
    EXPECT_TRUE(browser.wait_for("document.getElementById('player-status').textContent.includes('needs a name')"))
        << status_text();
    // A post that names another token is refused.
    std::string forged = browser.eval("(() => { const f = new FormData(document.getElementById('player-share')); "
                                      "f.set('token', '0123456789abcdef0123456789abcdef'); f.append('data', new Blob(['x'])); "
                                      "f.append('thumb', new Blob(['y'])); return fetch('/share', {method: 'POST', body: f})"
                                      ".then(r => r.status + ' ' + r.statusText); })()");
    EXPECT_EQ(forged.substr(0, 3), "403");
    share("Dust line");
    ASSERT_TRUE(browser.wait_for("location.pathname.startsWith('/save/') && document.readyState === 'complete'"))
        << status_text();
    EXPECT_EQ(browser.eval("document.querySelector('h1').textContent"), "Dust line");
    std::string id = browser.eval("location.pathname.slice(6)");
    const std::string saved = folder + "/shared.zubrik";
    ASSERT_TRUE(save_after_stroke(saved));
    EXPECT_EQ(get(server, "/download/" + id).body, read_file(saved));
    EXPECT_EQ(get(server, "/thumb/" + id + ".png").status, 200);
    EXPECT_NE(browser.eval("document.querySelector('main').innerText").find("alice"), std::string::npos);
    // Nobody signed in may share.
    EXPECT_EQ(raw(server, "/share", "x", {{"Content-Type", "multipart/form-data; boundary=b"}}).status, 403);
}

// The keys work while the canvas has focus: space pauses and plays, F steps, C changes the display mode.
TEST_F(PlayerPageTest, TheDesktopsKeysWorkOnTheFocusedCanvas) {
    open_player("/save/2?frame=5");
    ASSERT_EQ(state(), "paused");
    browser.eval(canvas() + ".focus(); 'focused'");
    auto key = [&](const char* k, const char* code) {
        for (const char* type : {"keyDown", "keyUp"})
            browser.command("Input.dispatchKeyEvent", std::string("{\"type\":\"") + type + "\",\"key\":\"" + k +
                                                          "\",\"code\":\"" + code + "\",\"text\":\"" + k + "\"}");
    };
    key("f", "KeyF");
    EXPECT_EQ(browser.eval(canvas() + ".dataset.frame"), "6");
    key("c", "KeyC");
    EXPECT_NE(browser.eval("document.getElementById('player-link').getAttribute('href')").find("&mode=0"),
              std::string::npos);
    key(" ", "Space");
    EXPECT_EQ(state(), "playing");
    EXPECT_TRUE(browser.wait_for(canvas() + ".dataset.frame > 12"));
    key(" ", "Space");
    EXPECT_EQ(state(), "paused");
}

// A stored save the reader refuses gets the reader's sentence on the page, with the still picture kept.
TEST_F(PlayerPageTest, ARefusedSaveGivesASentenceAndNoBlankCanvas) {
    Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw",
                    {{"name", "broken"}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}});
    ASSERT_EQ(a.body.compare(0, 3, "OK "), 0) << a.body;
    std::string id = a.body.substr(3);
    std::string good = sample_save();
    const std::string damaged[] = {good.substr(0, good.size() / 2), std::string(200, '\x5a'), good.substr(0, 12)};
    for (const std::string& bytes : damaged) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((server.data_dir + "/zubrik.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE save_data SET bytes = ? WHERE save = ?", -1, &st, nullptr), SQLITE_OK);
        sqlite3_bind_blob(st, 1, bytes.data(), (int)bytes.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, std::atoll(id.c_str()));
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
        open_player("/save/" + id);
        EXPECT_EQ(state(), "refused");
        EXPECT_EQ(status_text().rfind("This simulation cannot be played: ", 0), 0u) << status_text();
        EXPECT_GT(status_text().size(), 40u) << status_text();
        EXPECT_EQ(browser.eval(canvas() + ".hidden"), "true");
        EXPECT_EQ(browser.eval("document.getElementById('player-still').hidden"), "false");
    }
    // A link asking for a frame that is no number says so and plays from the start.
    open_player("/save/3?frame=12x");
    EXPECT_EQ(state(), "playing");
    EXPECT_NE(status_text().find("not a number"), std::string::npos) << status_text();
}

TEST_F(PlayerPageTest, WithoutWebAssemblyThePageSaysSoAndKeepsThePicture) {
    ASSERT_NE(browser.command("Page.addScriptToEvaluateOnNewDocument", "{\"source\":\"delete window.WebAssembly;\"}"), "");
    open_player("/save/5");
    EXPECT_EQ(state(), "no-wasm");
    EXPECT_NE(status_text().find("cannot run WebAssembly"), std::string::npos) << status_text();
    EXPECT_EQ(browser.eval(canvas() + ".hidden"), "true");
    EXPECT_EQ(browser.eval("document.getElementById('player-still').complete && "
                           "document.getElementById('player-still').naturalWidth"),
              "544");
}

// The module, the script and the style sheet come from this server under hashed names with a year's cache;
// the save page's policy lets exactly them run (no inline script, no eval) and the first frame comes fast.
TEST_F(PlayerPageTest, ThePlayersFilesAreServedForCachesAndThePolicyIsNarrow) {
    // The time from the page's start to its first frame, with a cold cache and then with the files cached.
    for (int visit = 0; visit < 3; ++visit) {
        open_player("/save/1");
        ASSERT_EQ(state(), "playing");
        std::string ms = browser.eval(canvas() + ".dataset.firstFrameMs");
        // The page's preload of the module is the download the script uses: one fetch of it.
        EXPECT_EQ(browser.eval("String(performance.getEntriesByName(location.origin + "
                               "document.getElementById('player').dataset.module).length)"),
                  "1");
        std::printf("page load to first frame, visit %d: %s ms\n", visit + 1, ms.c_str());
        RecordProperty("first_frame_ms_" + std::to_string(visit + 1), ms);
    }
    std::string policy = browser.eval("fetch(location.href).then(r => r.headers.get('content-security-policy'))");
    EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    for (const char* wide : {"unsafe-inline", "'unsafe-eval'", "http:", "https:", "*"})
        EXPECT_EQ(policy.find(wide), std::string::npos) << wide << " in " << policy;
    // Code made from a string is refused (asked without the DevTools' own leave to evaluate).
    std::string evaluated = browser.command("Runtime.evaluate", "{\"expression\":\"eval('1 + 1')\","
                                                                "\"allowUnsafeEvalBlockedByCSP\":false}");
    EXPECT_NE(evaluated.find("EvalError"), std::string::npos) << evaluated;
    EXPECT_EQ(browser.eval("Array.from(document.scripts).every(s => s.src && !s.textContent.trim())"), "true");
    // Each directive once (a second one would be ignored), and the other pages keep the narrower policy.
    for (const char* directive : {"script-src", "connect-src", "default-src"})
        EXPECT_EQ(policy.find(directive), policy.rfind(directive)) << policy;
    std::string front = browser.eval("fetch('/').then(r => r.headers.get('content-security-policy'))");
    EXPECT_EQ(front.find("wasm-unsafe-eval"), std::string::npos) << front;
    EXPECT_EQ(front.find("connect-src 'self'"), std::string::npos) << front;

    struct File {
        std::string path, type;
    };
    const File files[] = {
        {browser.eval("document.getElementById('player').dataset.module"), "application/wasm"},
        {browser.eval("document.querySelector('script[src^=\"/player/\"]').getAttribute('src')"),
         "text/javascript; charset=utf-8"},
        {browser.eval("document.querySelector('link[href^=\"/player/\"]').getAttribute('href')"), "text/css; charset=utf-8"},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.path);
        ASSERT_EQ(f.path.rfind("/player/", 0), 0u);
        std::string answer = browser.eval("fetch(" + json_quote(f.path) + ").then(r => [r.status, r.headers.get("
                                          "'content-type'), r.headers.get('cache-control'), r.headers.get('etag')].join('|'))");
        std::string etag = answer.substr(answer.rfind('|') + 1);
        EXPECT_EQ(answer, "200|" + f.type + "|public, max-age=31536000, immutable|" + etag);
        // The name carries the hash that the validator quotes (the module's compressed form adds "-gzip").
        std::string hash = etag.substr(1, etag.size() - 2);
        if (hash.ends_with("-gzip")) hash.resize(hash.size() - 5);
        EXPECT_NE(f.path.find(hash), std::string::npos) << etag;
        EXPECT_EQ(raw(server, f.path, "", {{"If-None-Match", "\"" + hash + "\""}}).status, 304);
    }
    // The module comes compressed to a browser that takes gzip, and as it is to a client that does not.
    std::string sizes = browser.eval("(() => { const e = performance.getEntriesByName(location.origin + " +
                                     json_quote(files[0].path) + ")[0]; return e.encodedBodySize + ' ' + e.decodedBodySize; })()");
    int encoded = std::atoi(sizes.c_str()), decoded = std::atoi(sizes.substr(sizes.find(' ') + 1).c_str());
    EXPECT_GT(encoded, 0) << sizes;
    EXPECT_LT(encoded * 2, decoded) << sizes;
    std::string plain = get(server, files[0].path).body;
    EXPECT_EQ(plain.compare(0, 4, std::string("\0asm", 4)), 0);
    EXPECT_EQ((int)plain.size(), decoded);
    EXPECT_EQ(raw(server, files[0].path, "", {{"Accept-Encoding", "gzip;q=0, identity"}}).body, plain);
    for (const char* missing : {"/player/zubrik-player-0000000000000000.wasm", "/player/", "/player/player.js"})
        EXPECT_EQ(get(server, missing).status, 404) << missing;
    // The gallery links each tile to its playing page, and says that saves play here.
    ASSERT_TRUE(browser.open(server.base_url + "/"));
    EXPECT_NE(browser.eval("document.querySelector('main').innerText").find("plays in your browser"), std::string::npos);
    EXPECT_EQ(browser.eval("Array.from(document.querySelectorAll('.grid li > a')).every(a => "
                           "/^\\/save\\/[0-9]+$/.test(a.getAttribute('href')))"),
              "true");
}

}  // namespace

// Start-up, the frame loop and exit.
#include "app/app.h"
#include <cstdio>
#include <cstring>
#include <string>
#include "app/capture.h"
#include "app/command_line.h"
#include "app/cpu_check.h"
#include "app/help.h"
#include "app/hud.h"
#include "app/icon.h"
#include "app/input.h"
#include "app/intro.h"
#include "app/last_session.h"
#include "app/loop_state.h"
#include "app/menu.h"
#include "app/settings.h"
#include "app/undo.h"
#include "app/version_check.h"
#include "app/zoom.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/ppm.h"
#include "gfx/worker_pool.h"
#include "format/save_format.h"
#include "io/stamps.h"
#include "net/current_save.h"
#include "net/live_prefs.h"
#include "net/server_config.h"
#include "platform/frame_pacer.h"
#include "platform/platform.h"
#include "screens/browser.h"
#include "screens/local_browser.h"
#include "screens/local_open.h"
#include "io/local_library.h"
#include "screens/local_save_dialog.h"
#include "screens/login.h"
#include "screens/save_dialog.h"
#include "screens/server_requests.h"
#include "screens/tag_dialog.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/signs.h"
#include "sim/sim_frame.h"
#include "sim/update.h"
#include "ui/message_box.h"
#include "ui/sign_editor.h"
#include "ui/stamp_browser.h"
#include "update/update.h"

FrameBuffer frame_buffer;
LoopState loop;
bool paused;
int frame_dump_number;
bool cpu_is_amd;
AppFrameClock* app_frame_clock;

// The version mark of a freshly installed update, handed to the update finaliser in the first frame.
static bool pending_update;
static int pending_major, pending_minor;

// The zoom key was pressed in this frame (read before the keys are taken).
static bool zoom_key_pressed;

// Where the last session is kept, found once at start-up (the frame loop builds no paths).
static std::string session_path;

// The settings file as read at start-up; written back at exit when a setting changed.
static SettingsFile app_settings;
static Settings settings_at_start;

// Runs a screen that may replace the simulation as one undoable edit.
static void as_edit(const char* label, void (*screen)()) {
    undo_begin();
    screen();
    if (undo_commit(label)) last_session_changed();
}

// Points the command bar's buttons at the screens they open.
static void wire_command_bar() {
    menu_actions.server_browser = [] { as_edit("opened simulation", [] { server_browser(frame_buffer); }); };
    menu_actions.reload_save = [](const unsigned char* data, int size) {
        undo_begin();
        save_read(data, size, true, 0, 0);
        if (undo_commit("reloaded simulation")) last_session_changed();
    };
    menu_actions.save_dialog = [] { return save_dialog(frame_buffer); };
    menu_actions.save_to_server = [] { save_to_server(frame_buffer); };
    menu_actions.tag_dialog = [] { tag_dialog(frame_buffer); };
    menu_actions.login_dialog = [] {
        // A sign-out is kept at once (the command bar itself writes the preferences after a sign-in).
        if (login_dialog(frame_buffer) == LoginOutcome::signed_out) menu_actions.write_preferences();
    };
    menu_actions.write_preferences = [] { save_live_preferences(0); };
    browser_delete_save = delete_online_save;
}

// The sandbox as it was at the last quit, as an edit of the empty sandbox; a damaged file stays as it is.
static void reopen_last_session() {
    const std::string& path = session_path;
    std::string why;
    undo_begin();
    SessionRead r = last_session_read(path, &why);
    if (r == SessionRead::Restored && undo_commit("last session")) {
        // Whoever has a session to come back to has seen the intro: a short notice instead.
        end_intro();
        show_notice((std::string("Your last session is back. Ctrl+Z empties the sandbox.\n") + START_HINT).c_str(),
                    LAST_SESSION_NOTICE_FRAMES);
    } else {
        undo_reset();   // an empty session brings nothing back and needs no step
        if (r == SessionRead::Damaged)
            std::fprintf(stderr, "zubrik: the last session %s cannot be opened (%s); starting with an empty "
                                 "sandbox. The file is left as it is.\n", path.c_str(), why.c_str());
    }
}

// A save file (or a link to a server's save) named on the command line, opened at start as an edit of what was
// there; its name is announced instead of the intro.
static void open_file_of_command_line(const char* path) {
    static const char* file;
    static bool opened;
    if (!(file = path)) return;
    // A web page's "Open in Zubrik" link names a save on a server instead of a file.
    if (std::strncmp(file, "zubrik://", 9) == 0)
        as_edit("opened simulation", [] { opened = open_linked_save(frame_buffer, file); });
    else
        as_edit("opened file", [] { opened = open_save_file(frame_buffer, file); });
    if (!opened) return;
    end_intro();
    std::string name = current_save.save_name[0] ? current_save.save_name : "simulation " + std::string(current_save.save_id);
    show_notice(("Opened " + name + "\n" + START_HINT).c_str(),
                LAST_SESSION_NOTICE_FRAMES);
}

int app_startup(int argc, char** argv, PlatformBackend* backend) {
    platform_install(backend);
    input = InputState{};
    std::memset(frame_buffer.pixels, 0, sizeof frame_buffer.pixels);
    simulation_reset();
    std::memset(persistence_buffer, 0, sizeof persistence_buffer);
    Preferences stored = load_live_preferences();
    pending_update = stored.update_flag == 1;
    pending_major = stored.stored_major;
    pending_minor = stored.stored_minor;
    CommandLine cl = parse_command_line(argc, argv);
    if (cl.help || cl.version) {
        if (cl.help) print_help(stdout);
        else print_version(stdout);
        return 0;
    }
    app_settings = settings_read(SETTINGS_FILE);
    settings_at_start = app_settings.values;
    frame_pace = cl.fps >= 0 ? cl.fps : app_settings.values.pace;
    worker_pool_start(settings_frame_threads(app_settings.values));
    server_config_init(argc, argv);
    update_config_init(argc, argv);
    save_live_preferences(0);
    air_init_kernel();
    init_glow_kernel();
    stamps_load_index();

    const char* error = "";
    if (!backend->init(&error)) {
        std::fprintf(stderr, "Initializing SDL: %s\n", error);
        return 1;
    }
    if (!backend->open_window(FB_W * screen_scale, FB_H * screen_scale, "Zubrik", window_icon(), &error)) {
        std::fprintf(stderr, "Creating window: %s\n", error);
        return 1;
    }
    version_check_init(proxy_text);

    CpuInfo cpu = cpu_identify();
    cpu_is_amd = std::strcmp(cpu.vendor, "AuthenticAMD") == 0;
    if (!cpu.sse3) {
        error_box(frame_buffer, 0, "Unsupported CPU. Try another version.");
        return 1;
    }
    loop = LoopState{};
    loop.hud = app_settings.values.hud;
    hud_reset();
    frame_dump_number = 0;
    wire_command_bar();
    zoom_reset();
    version_check_start(loop);
    session_path = last_session_path();
    undo_reset();
    if (!cl.fresh) reopen_last_session();
    open_file_of_command_line(cl.file);
    last_session_start(FramePacer::now_ns());
    return -1;
}

void write_frame_dump() {
    char name[32];
    for (int n = frame_dump_number; n < frame_dump_number + FRAME_DUMP_SEARCH; n++) {
        std::snprintf(name, sizeof name, "frame%04d.ppm", n);
        if (write_new_sim_area_ppm(frame_buffer, name) == PpmWrite::Exists) continue;
        frame_dump_number = n + 1;   // a dump that cannot be written is skipped
        return;
    }
}

// The paces the - and + keys step through, slowest first; 0 (flat out) is the fastest.
static const int PACE_STEPS[] = {15, 30, 60, 120, 240, 0};
constexpr int PACE_STEP_COUNT = (int)(sizeof PACE_STEPS / sizeof PACE_STEPS[0]);

int next_pace(int pace, int direction) {
    auto rank = [](int p) { return p == 0 ? MAX_FRAME_PACE + 1 : p; };   // flat out is faster than any pace
    if (direction > 0) {
        for (int step : PACE_STEPS)
            if (rank(step) > rank(pace)) return step;
        return 0;
    }
    for (int i = PACE_STEP_COUNT - 1; i >= 0; i--)
        if (rank(PACE_STEPS[i]) < rank(pace)) return PACE_STEPS[i];
    return PACE_STEPS[0];
}

static void change_pace(int direction) {
    frame_pace = next_pace(frame_pace, direction);
    app_settings.values.pace = frame_pace;
    char text[48];
    if (frame_pace > 0) std::snprintf(text, sizeof text, "%d frames a second", frame_pace);
    else std::snprintf(text, sizeof text, "Flat out");
    announce(text);
}

// K opens the stamp library (with two or more stamps), L takes the newest stamp; either starts a paste. True
// when the library was on the screen.
static bool start_paste(int key) {
    if (stamp_count() == 0) return false;
    hurry_intro();
    paste_clear(loop.paste);
    int slot = 0;
    const bool browse = key == KEY_K && stamp_count() >= 2;
    if (browse) slot = stamp_browser(frame_buffer);
    if (slot >= 0) paste_load(loop.paste, slot);
    return browse;
}

// Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo; the notice names the edit.
static void undo_or_redo(bool forward) {
    const char* label = "";
    char text[UNDO_LABEL_SIZE + 16];
    input_end_edit();
    if (forward ? redo(&label) : undo(&label)) {
        std::snprintf(text, sizeof text, "%s: %s", forward ? "Redid" : "Undid", label);
        last_session_changed();
    } else {
        std::snprintf(text, sizeof text, "%s", forward ? "Nothing to redo." : "Nothing to undo.");
    }
    announce(text);
}

// Ctrl+S keeps the simulation on this computer, Ctrl+O opens one kept there (S and O without Ctrl keep their
// own meanings). True when the key was one of them.
static bool handle_library_keys(int k, bool ctrl) {
    if (!ctrl || (k != KEY_S && k != KEY_O)) return false;
    hurry_intro();
    std::string name;
    if (k == KEY_S && local_save_dialog(frame_buffer, &name))
        announce(("Saved as " + name + "\n" + local_save_path(name)).c_str());
    if (k == KEY_O) {
        static bool opened;
        as_edit("opened simulation", [] { opened = local_browser(frame_buffer); });
        if (opened) announce(("Opened " + std::string(current_save.save_name)).c_str());
    }
    clear_fire_and_trails();
    return true;
}

// What a key did to the frame: ended the run, or ran a screen of its own that presented its own pictures
// (nothing may be drawn over its last one: the sandbox is drawn afresh in the next frame).
enum class KeyOutcome { Quit, Handled, ScreenShown };

// Escape sends away what is showing, the intro or a notice; with nothing showing it asks whether to quit.
static KeyOutcome escape_key() {
    if (intro_showing()) {
        end_intro();
        return KeyOutcome::Handled;
    }
    if (notice_timer > 0) {
        notice_timer = 0;
        return KeyOutcome::Handled;
    }
    if (question_box(frame_buffer, "Quit Zubrik?", "Your sandbox is kept for next time.", "Quit"))
        return KeyOutcome::Quit;
    return KeyOutcome::ScreenShown;
}

// One key of the frame.
static KeyOutcome handle_key() {
    int k = input.key_sym;
    const bool ctrl = (input.key_modifiers & MOD_CTRL) != 0, shift = (input.key_modifiers & MOD_SHIFT) != 0;
    if (k == KEY_ESCAPE) return escape_key();
    if (k == KEY_Q) return KeyOutcome::Quit;
    if (ctrl && (k == KEY_Z || k == KEY_Y)) {
        undo_or_redo(k == KEY_Y || shift);
        return KeyOutcome::Handled;
    }
    if (handle_library_keys(k, ctrl)) return KeyOutcome::ScreenShown;
    if (k == KEY_K || k == KEY_L) {
        if (start_paste(k)) return KeyOutcome::ScreenShown;
    } else if (k == KEY_S) {
        loop.copy.mode = CopyMode::FirstCorner;
        hurry_intro();
    } else if (k == KEY_SPACE) {
        paused = !paused;
    } else if (k == KEY_P && ctrl) {
        capture_picture(frame_buffer);
    } else if (k == KEY_P) {
        write_frame_dump();
    } else if (k == KEY_G) {
        capture_toggle_recording();
    } else if (k == KEY_C) {
        set_display_mode(next_display_mode(display_mode, 1));
        hurry_intro();
    } else if (k == KEY_MINUS || k == KEY_KP_MINUS) {
        change_pace(-1);
    } else if (k == KEY_PLUS || k == KEY_EQUALS || k == KEY_KP_PLUS) {
        change_pace(+1);
    } else if (k == KEY_H) {
        loop.hud = !loop.hud;
        app_settings.values.hud = loop.hud;
    } else if (k == KEY_F1) {
        help_screen(frame_buffer);
        return KeyOutcome::ScreenShown;
    }
    return KeyOutcome::Handled;
}

// The keys of this frame, in the order they were pressed. A key that ends the run or shows a screen ends the
// frame there; the keys after it wait for the next frame.
static KeyOutcome handle_keys() {
    while (next_key()) {
        KeyOutcome outcome = handle_key();
        if (outcome != KeyOutcome::Handled) return outcome;
    }
    return KeyOutcome::Handled;
}

// The finaliser of a freshly installed update runs once, in the first frame.
static void finish_pending_update() {
    if (!pending_update) return;
    pending_update = false;
    update_finaliser(frame_buffer, pending_major, pending_minor);
}

// The pointer (window pixels, mapped through the zoom window) and its hover, the wheel, then the one mouse
// branch of this frame. The hover reads whole window pixels, the painting frame-buffer pixels.
static void handle_mouse() {
    MouseState m = read_window_mouse();
    zoom_map_pointer(m.x, m.y, screen_scale);
    loop.mouse_x = m.x / screen_scale;
    loop.mouse_y = m.y / screen_scale;
    loop.buttons = m.buttons;
    finish_pending_update();
    version_notice_click(loop);
    menu_hover(m.x, m.y);
    input_wheel(input.wheel);   // after the hover: a radius changed over the palette shows as well
    zoom_key_transitions(input.zoom_key_down, zoom_key_pressed ? input.zoom_key_sym : 0, input.zoom_key_sym);
    input_mouse(frame_buffer, loop.mouse_x, loop.mouse_y, loop.buttons, input.modifiers);
}

// With the clock set: the time since the last lap, added to `part`. The first lap of a frame starts it.
static int64_t last_lap_ns;
static void frame_lap(double AppFrameClock::*part) {
    if (!app_frame_clock) return;
    const int64_t now = FramePacer::now_ns();
    if (part) app_frame_clock->*part += (double)(now - last_lap_ns);
    last_lap_ns = now;
}

// What is drawn over the finished picture: the cursor, the zoom window, tips, notices and the intro text.
static void draw_overlays() {
    draw_cursor_outline(frame_buffer, loop.mouse_x, loop.mouse_y);
    if (zoom.state != ZoomView::Off) draw_zoom_window(frame_buffer);
    menu_draw_tip(frame_buffer);
    draw_mode_notice(frame_buffer);
    draw_intro(frame_buffer);
    version_notice_draw(loop, frame_buffer);
    frame_lap(&AppFrameClock::overlays_ns);
    if (loop.hud) draw_hud(frame_buffer, FramePacer::now_ns(), frame_pace, paused, capture_mark_bottom() + 4);
    frame_lap(&AppFrameClock::hud_ns);
    capture_draw_mark(frame_buffer);
    frame_lap(&AppFrameClock::overlays_ns);
}

bool app_frame() {
    frame_lap(nullptr);
    if (poll_events()) return false;
    // F while paused runs this one frame as an unpaused frame would.
    const bool single_step = paused && key_waiting(KEY_F);
    zoom_key_pressed = key_waiting(input.zoom_key_sym);
    frame_lap(&AppFrameClock::input_ns);
    const int64_t sim_start = FramePacer::now_ns();
    simulate_frame(frame_buffer, paused && !single_step);   // air, background, update and glow
    frame_lap(&AppFrameClock::sim_ns);
    const int64_t sim_end = FramePacer::now_ns();
    hud_record_frame(sim_start, sim_end - sim_start);
    if (!paused || single_step) last_session_changed();
    last_session_tick(sim_end, session_path);
    draw_signs(frame_buffer);
    capture_frame(frame_buffer);   // the recording holds the simulation and its signs, nothing drawn over them
    frame_lap(&AppFrameClock::signs_ns);
    menu_draw_band(frame_buffer);
    version_check_poll(loop);
    frame_lap(&AppFrameClock::menu_ns);
    const KeyOutcome key = handle_keys();
    if (key == KeyOutcome::Quit) return false;
    if (key == KeyOutcome::ScreenShown) return true;
    handle_mouse();
    frame_lap(&AppFrameClock::input_ns);
    draw_overlays();
    present_frame(frame_buffer);
    frame_lap(&AppFrameClock::present_ns);
    if (app_frame_clock) app_frame_clock->frames++;
    loop.prev_buttons = loop.buttons;
    return true;
}

int app_exit() {
    capture_stop();
    worker_pool_stop();
    if (!last_session_flush(session_path))
        std::fprintf(stderr, "zubrik: the last session could not be written to %s.\n", session_path.c_str());
    const Settings& now = app_settings.values;
    if (now.pace != settings_at_start.pace || now.hud != settings_at_start.hud) {
        if (!settings_write(app_settings, SETTINGS_FILE))
            std::fprintf(stderr, "zubrik: could not write the settings file %s.\n", SETTINGS_FILE);
    }
    version_check_exit(loop);
    return 0;
}

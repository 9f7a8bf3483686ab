// Ctrl+P pictures and G recordings: file names, the recording's clock and limit, the mark and the notices.
#include "app/capture.h"
#include <cstdio>
#include <string>
#include "gfx/display.h"
#include "gfx/draw.h"
#include "io/files.h"
#include "io/picture.h"
#include "io/recording.h"
#include "platform/frame_pacer.h"
#include "platform/platform.h"

namespace {

constexpr const char PICTURES[] = "pictures";
constexpr const char RECORDINGS[] = "recordings";
constexpr const char FILE_PREFIX[] = "zubrik-";
// The mark: a red square in the top-right corner of the simulation area.
constexpr int MARK_SIZE = 8, MARK_X = SIM_W - MARK_SIZE - 6, MARK_Y = 6;

GifRecording* recording = nullptr;
int recorded_frames = 0;   // frames of the loop since the recording started
int recording_limit = 0;   // recorded frames that make RECORD_MAX_SECONDS
std::string recording_name;

// "pictures/zubrik-0001.png" under the data folder (made when missing); "" when no name can be had.
std::string new_file(const char* folder, const char* ext, std::string* shown) {
    std::string dir = user_data_folder() + "/" + folder;
    if (!make_folders(dir)) return "";
    std::string path = first_free_name(dir, FILE_PREFIX, ext);
    if (!path.empty()) *shown = std::string(folder) + path.substr(dir.size());
    return path;
}

void notice(const char* what, const std::string& name) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %s", what, name.c_str());
    show_notice(text);
}

void finish_recording() {
    bool ok = gif_finish(recording);
    recording = nullptr;
    notice(ok ? "Recorded" : "Could not write", recording_name);
}

}  // namespace

void capture_picture(const FrameBuffer& buf) {
    std::string shown;
    std::string path = new_file(PICTURES, "png", &shown);
    if (path.empty() || !png_write(path.c_str(), buf)) {
        show_notice("Could not write the picture");
        return;
    }
    notice("Picture", shown);
}

void capture_toggle_recording() {
    if (recording) {
        finish_recording();
        return;
    }
    // Timed by the pace in force when it starts; flat out counts as the usual pace.
    const int fps = frame_pace > 0 ? frame_pace : DEFAULT_FRAME_PACE;
    std::string path = new_file(RECORDINGS, "gif", &recording_name);
    if (path.empty() || !(recording = gif_start(path.c_str(), GifTiming{fps, RECORD_EVERY}))) {
        show_notice("Could not start a recording");
        return;
    }
    recorded_frames = 0;
    recording_limit = RECORD_MAX_SECONDS * fps / RECORD_EVERY;
    notice("Recording", recording_name);
}

void capture_frame(const FrameBuffer& buf) {
    if (!recording) return;
    if (recorded_frames++ % RECORD_EVERY != 0) return;
    if (!gif_add_frame(recording, buf) || gif_frames_added(recording) >= recording_limit) finish_recording();
}

void capture_draw_mark(FrameBuffer& buf) {
    if (!recording) return;
    // fill_rect fills the inside of its outline: one pixel more on every side.
    fill_rect(buf, MARK_X - 1, MARK_Y - 1, MARK_SIZE + 1, MARK_SIZE + 1, 255, 32, 32, 255);
}

void capture_stop() {
    if (recording) finish_recording();
}

// Ctrl+P pictures and G recordings: file names, the recording's clock and limit, the mark and the notices.
#include "app/capture.h"
#include <cstdio>
#include <string>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "io/files.h"
#include "io/picture.h"
#include "io/recording.h"
#include "platform/frame_pacer.h"
#include "platform/platform.h"
#include "ui/message_box.h"

namespace {

constexpr const char PICTURES[] = "pictures";
constexpr const char RECORDINGS[] = "recordings";
constexpr const char FILE_PREFIX[] = "zubrik-";
// The mark: a red square in the top-right corner of the simulation area.
constexpr int MARK_SIZE = 8, MARK_X = SIM_W - MARK_SIZE - 6, MARK_Y = 6;

GifRecording* recording = nullptr;
int recorded_frames = 0;   // frames of the loop since the recording started
int recording_limit = 0;   // recorded frames that make RECORD_MAX_SECONDS
std::string recording_name;   // the whole path of the recording

// "pictures/zubrik-0001.png" under the data folder (made when missing), the whole path; "" when no name can
// be had.
std::string new_file(const char* folder, const char* ext) {
    std::string dir = user_data_folder() + "/" + folder;
    if (!make_folders(dir)) return "";
    return first_free_name(dir, FILE_PREFIX, ext);
}

// What happened and the file's whole path: on one line where it fits the area, else the path under it.
void notice(const char* what, const std::string& path) {
    std::string text = std::string(what) + " " + path;
    if (text_width(text.c_str()) >= SIM_W - 8) text = std::string(what) + "\n" + path;
    announce(text.c_str());
}

void finish_recording() {
    bool ok = gif_finish(recording);
    recording = nullptr;
    notice(ok ? "Recorded" : "Could not write", recording_name);
}

}  // namespace

void capture_picture(const FrameBuffer& buf) {
    std::string path = new_file(PICTURES, "png");
    if (path.empty() || !png_write(path.c_str(), buf)) {
        announce(("Could not write a picture in " + user_data_folder() + "/" + PICTURES).c_str());
        return;
    }
    notice("Picture", path);
}

void capture_toggle_recording() {
    if (recording) {
        finish_recording();
        return;
    }
    // Timed by the pace in force when it starts; flat out counts as the usual pace.
    const int fps = frame_pace > 0 ? frame_pace : DEFAULT_FRAME_PACE;
    recording_name = new_file(RECORDINGS, "gif");
    if (recording_name.empty() || !(recording = gif_start(recording_name.c_str(), GifTiming{fps, RECORD_EVERY}))) {
        announce(("Could not start a recording in " + user_data_folder() + "/" + RECORDINGS).c_str());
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

int capture_mark_bottom() { return recording ? MARK_Y + MARK_SIZE : 0; }

void capture_stop() {
    if (recording) finish_recording();
}

// Animated GIF recordings of the simulation area with giflib. Frames are added as they are drawn; each is
// stored as the rectangle that changed since the one before, with its own palette (exact when it has at most
// 256 colours, else 256 colours found by median cut at 5 bits a channel), and a frame that changed nothing
// lengthens the one before. The file appears, through the atomic file writer, when the recording ends.
#pragma once
#include "gfx/frame_buffer.h"

// How the frames of a recording are spaced in time: one frame added every `every` frames of a frame loop
// running at frames_per_second.
struct GifTiming {
    int frames_per_second;
    int every;
};

// The pace of the frame loop that recordings are timed by.
constexpr int GIF_FRAMES_PER_SECOND = 60;

struct GifRecording;

// Starts a recording into path (written when it finishes); nullptr when the file or memory cannot be had.
GifRecording* gif_start(const char* path, GifTiming timing);
// Adds the simulation area of buf as the next frame; false once the recording has failed.
bool gif_add_frame(GifRecording* rec, const FrameBuffer& buf);
// Frames added so far.
int gif_frames_added(const GifRecording* rec);
// Writes the last frame and the file and frees the recording; false (no file) when it failed or is empty.
bool gif_finish(GifRecording* rec);

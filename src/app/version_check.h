// The start-up check for a newer release on the Simulation Server, and the notice the frame loop draws when
// there is one.
#pragma once
#include "app/loop_state.h"
#include "protocol/requests.h"
#include "gfx/frame_buffer.h"

constexpr char VERSION_NOTICE_TEXT[] = "A new version is available - click here!";
constexpr const char* VERSION_PATH = request_path(RequestId::VERSION);

// Start-up: the HTTP engine with the proxy text in force ("" for none).
void version_check_init(const char* proxy_text);
// Start-up, after the loop state is initialised: starts the GET of the version file.
void version_check_start(LoopState& loop);
// Every frame: steps the request on every sixteenth frame and, once it is answered, sets the notice when the
// server offers a newer version.
void version_check_poll(LoopState& loop);
// Exit: drops a request still under way and shuts the HTTP engine down.
void version_check_exit(LoopState& loop);

// Reads "major.minor" as two decimal numbers; false when the text does not start that way.
bool version_parse(const char* text, int* major, int* minor);

// True on the frame a button goes down (none held the frame before) with the pointer on the shown notice.
bool version_notice_clicked(const LoopState& loop);
// Handles a click on the notice: the self-update offer.
void version_notice_click(LoopState& loop);
// Draws the notice while a newer version is known.
void version_notice_draw(const LoopState& loop, FrameBuffer& fb);

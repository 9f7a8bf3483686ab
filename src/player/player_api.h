// The player: the simulation, its display modes, painting and the save format behind a flat C interface, the
// one the web page calls in the WebAssembly module (build/<config>/wasm/zubrik-player.wasm) and tests call
// natively.
//
// The module is a WASI reactor: call its `_initialize` export once after instantiating it, before anything
// else. Its only imports are the few `wasi_snapshot_preview1` functions the C library may name (listed in
// docs/ARCHITECTURE.md); none of them is called while the calls below run, so the page may give stubs
// that return 52 (ENOSYS). Memory is the export `memory`; a pointer is an offset into it. The memory may
// grow in zk_alloc, zk_load and zk_save: make views of it (a Uint8Array, an ImageData's bytes) anew after
// those. Every function is safe to call in any order: zk_step before any zk_load steps an empty sandbox.
//
// A run in the page, frame for frame what `zubrik-sim --load FILE --frames N --ppm OUT` does:
//     p = zk_alloc(len); copy the save's bytes to p; rc = zk_load(p, len); zk_free(p);
//     if (rc != 0) show zk_load_message(rc);
//     zk_step(N);  then the 544 x 384 RGBA bytes at zk_pixels() are the PPM's pixels.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__wasm__)
#define ZK_EXPORT(name) __attribute__((export_name(#name), visibility("default")))
#else
#define ZK_EXPORT(name)
#endif

extern "C" {

// ---- Memory ----------------------------------------------------------------------------------------------
// A buffer of n bytes in the module's memory (nullptr when there is no room), and its release.
ZK_EXPORT(zk_alloc) void* zk_alloc(uint32_t n);
ZK_EXPORT(zk_free) void zk_free(void* p);

// ---- The run ---------------------------------------------------------------------------------------------
// An empty sandbox in the state a fresh process starts from: the simulation emptied, the random sequence at
// its start, display mode 3 (fire) with empty glow and trails, frame count 0, no stroke held.
ZK_EXPORT(zk_reset) void zk_reset();
// zk_reset, then the save's bytes read in replace mode. Returns the save reader's result: 0 loaded,
// 1 damaged, 2 made by a newer version, 3 too large; on any other result the sandbox stays empty.
ZK_EXPORT(zk_load) int zk_load(const uint8_t* data, uint32_t len);
// The sentence the desktop shows for a result of zk_load ("" for 0), a NUL-terminated string.
ZK_EXPORT(zk_load_message) const char* zk_load_message(int result);
// Runs n frames as the desktop's frame loop runs them (air, background, update pass, trails or glow), then
// fills the picture. zk_step counts its frames; zk_step_paused runs the desktop's paused frames (nothing
// moves, the picture is redrawn: use it to show painting while paused) and does not count them.
ZK_EXPORT(zk_step) void zk_step(uint32_t n);
ZK_EXPORT(zk_step_paused) void zk_step_paused(uint32_t n);
// The simulation area of the last frame: 544 x 384 pixels, 4 bytes each (R, G, B, 255), row by row, in the
// layout of a canvas ImageData. The pointer stays the same for the whole run.
ZK_EXPORT(zk_pixels) const uint8_t* zk_pixels();
// Frames run by zk_step since the last zk_reset or zk_load, and the particles alive now.
ZK_EXPORT(zk_frame) uint32_t zk_frame();
ZK_EXPORT(zk_live) uint32_t zk_live();
// The display mode, 0 velocity, 1 pressure, 2 persistent, 3 fire. Choosing one acts as the desktop's C key
// does: entering 2 blackens the trails, entering 3 empties the glow. A number off 0..3 chooses 3.
ZK_EXPORT(zk_set_display_mode) void zk_set_display_mode(int mode);
ZK_EXPORT(zk_display_mode) int zk_display_mode();

// ---- Painting --------------------------------------------------------------------------------------------
// A freehand stroke, as the desktop paints with the mouse button held: the press lays one dab of the tool
// (a palette index) at (x, y) with the brush radius (clamped to 0..zk_brush_radius_max()); each move lays
// the line of dabs from the last point to (x, y); the release ends the stroke. A wall tool fills the cell
// under each dab; the sign tool paints nothing. Points are simulation pixels (may lie outside the area, as
// a dragged pointer does). A move or release without a press does nothing; a press during a stroke ends the
// old one first. The same strokes replay natively with `zubrik-sim --paint-script FILE`.
ZK_EXPORT(zk_paint_press) void zk_paint_press(int x, int y, int tool, int radius);
ZK_EXPORT(zk_paint_move) void zk_paint_move(int x, int y);
ZK_EXPORT(zk_paint_release) void zk_paint_release();
ZK_EXPORT(zk_brush_radius_max) int zk_brush_radius_max();

// ---- The palette -----------------------------------------------------------------------------------------
// The palette's tools by index 0..zk_tool_count() - 1, in the desktop's order: the name an edit gives it
// ("DUST", "eraser", "fan"), its tool tip, its swatch colour 0xRRGGBB, and its kind: 0 particles of an
// element (0 erases), 1 a wall kind (its eraser too), 2 the sign tool. Off the palette: "", "", 0 and -1.
ZK_EXPORT(zk_tool_count) int zk_tool_count();
ZK_EXPORT(zk_tool_name) const char* zk_tool_name(int tool);
ZK_EXPORT(zk_tool_tip) const char* zk_tool_tip(int tool);
ZK_EXPORT(zk_tool_colour) uint32_t zk_tool_colour(int tool);
ZK_EXPORT(zk_tool_kind) int zk_tool_kind(int tool);

// ---- Saving ----------------------------------------------------------------------------------------------
// The whole area written in the save format by the desktop's writer: a buffer from zk_alloc that the caller
// releases with zk_free, its length stored at *out_len; nullptr (and 0) when it could not be made.
ZK_EXPORT(zk_save) uint8_t* zk_save(uint32_t* out_len);
// The thumbnail of the whole area in the compressed thumbnail format (what an upload sends beside the save),
// likewise a buffer from zk_alloc with its length at *out_len; nullptr (and 0) when it could not be made.
ZK_EXPORT(zk_thumb) uint8_t* zk_thumb(uint32_t* out_len);

}  // extern "C"

#undef ZK_EXPORT

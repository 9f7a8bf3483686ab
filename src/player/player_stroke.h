// The freehand stroke of the player's painting: a dab at the press, then the line of dabs to each new point.
#pragma once
#include "sim/paint.h"

constexpr int STROKE_RADIUS_MAX = PAINT_RADIUS_MAX;

// Starts a stroke with a palette tool (ending any stroke still held) and lays its first dab.
void stroke_press(int x, int y, int tool, int radius);
// Lays the line of dabs from the stroke's last point to (x, y); nothing without a stroke.
void stroke_move(int x, int y);
void stroke_release();
// No stroke held.
void stroke_reset();

// The 32 x 32 window icon, 24-bit pixels in red, green, blue order, rows of 96 bytes.
#pragma once

const unsigned char* window_icon();

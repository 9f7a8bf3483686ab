// Update pass (placeholder: rebuild, walls and streamlines only, until movement is built).
#include "sim/update.h"
#include "sim/particles.h"
#include "sim/walls.h"

bool paused;

void update_pass(FrameBuffer& buf) {
    rebuild_position_map();
    draw_walls(buf);
    draw_streamlines(buf);
}

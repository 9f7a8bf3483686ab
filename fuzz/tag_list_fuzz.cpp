// Fuzz target of the tag list as the client shows it: the input is a save's tag list from the server (cut to
// the client's field as the client cuts it), drawn by the tag dialog for one frame, once as the owner and once
// as someone else, then closed with Escape.
#include <cstdint>
#include <cstring>
#include "gfx/frame_buffer.h"
#include "net/current_save.h"
#include "net/session.h"
#include "platform/platform.h"
#include "platform/scripted_platform.h"
#include "screens/tag_dialog.h"

static FrameBuffer fb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t n = strnlen((const char*)data, size < SAVE_TAGS_SIZE - 1 ? size : SAVE_TAGS_SIZE - 1);
    for (bool own : {true, false}) {
        current_save_reset();
        std::memcpy(current_save.save_tags, data, n);
        current_save.save_tags[n] = '\0';
        current_save.is_online = true;
        current_save.is_own = own;
        session_reset();
        ScriptedPlatform sp;
        sp.frame().frame().key(KEY_ESCAPE);
        platform_install(&sp);
        tag_dialog(fb);
        platform_install(nullptr);
    }
    return 0;
}

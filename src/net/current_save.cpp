// The one CurrentSave of the program.
#include "net/current_save.h"
#include <cstdlib>

CurrentSave current_save;

void current_save_clear_identity() {
    current_save.is_online = false;
    current_save.is_own = false;
    current_save.save_id[0] = '\0';
    current_save.save_name[0] = '\0';
    current_save.save_tags[0] = '\0';
}

void current_save_reset() {
    current_save_clear_identity();
    std::free(current_save.last_save);
    current_save.last_save = nullptr;
    current_save.last_save_size = 0;
}

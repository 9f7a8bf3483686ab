// What zubrik-server accepts from a request: names, tags, save ids, and uploaded saves and thumbnails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "store/limits.h"

// 1..63 printable characters without spaces (the search answer ends the author at the first space).
bool valid_user_name(const std::string& name);
// 1..63 printable characters; spaces allowed, but not spaces alone.
bool valid_save_name(const std::string& name);
// Empty, or nothing but spaces.
bool blank_name(const std::string& name);
// One word of 1..32 printable characters.
bool valid_tag(const std::string& tag);
// A report's or a moderator's reason: 1..200 printable characters, spaces allowed.
bool valid_reason(const std::string& reason);
// 32 lowercase hexadecimal digits.
bool valid_key(const std::string& key);
// 1..15 decimal digits naming a save id above 0; false for anything else.
bool parse_save_id(const std::string& text, int64_t* id);

// A save the client's save reader loads without error.
bool save_bytes_ok(const std::string& bytes);
// A compressed thumbnail the client's renderer draws without error.
bool thumb_bytes_ok(const std::string& bytes);
// The thumbnail reader decompresses into one buffer of its own: every server thread that draws a thumbnail
// holds this lock while it does.
std::mutex& thumb_reader_lock();

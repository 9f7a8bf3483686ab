// The sizes of what the server stores and accepts: names, tags, ids, saves, thumbnails and one request body.
#pragma once
#include <cstddef>

#include "protocol/requests.h"

// Limits of what the server stores. The texts match the client's fields.
constexpr size_t USER_NAME_MAX = 63;      // the client's user name field
constexpr size_t SAVE_NAME_MAX = 63;      // the client's simulation name field
constexpr size_t SAVE_DESCRIPTION_MAX = 1000;  // characters of the text beside a save (the web pages count them)
constexpr size_t SAVE_DESCRIPTION_BYTES_MAX = 4 * SAVE_DESCRIPTION_MAX;  // what the store holds: as many in UTF-8
constexpr size_t TAG_MAX = 32;            // one tag
constexpr size_t TAG_LIST_MAX = 255;      // the tags of one save joined by spaces: the client's tag text
constexpr size_t SAVE_ID_MAX = 15;        // digits of a save id, the client's id field
constexpr size_t REASON_MAX = 200;        // a report's or a moderator's reason
constexpr size_t SAVE_BYTES_MAX = SAVE_FILE_BYTES_MAX;    // the answer of a save request: the client's bound too
constexpr size_t THUMB_BYTES_MAX = THUMB_FILE_BYTES_MAX;  // likewise for a thumbnail
constexpr size_t FORM_BYTES_MAX = SAVE_BYTES_MAX + THUMB_BYTES_MAX + 16 * 1024;  // one request body

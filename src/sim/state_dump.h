// The raw state dump ZSTATE01: every live simulation table bit for bit, so runs can be replayed and compared.
#pragma once
#include <cstddef>
#include <cstdint>

// Little-endian, no padding: magic, particle records, free_head, position map, the five air planes
// (pressure, vx, vy, fan_vx, fan_vy), wall map, charge map, the three fire planes.
constexpr size_t STATE_DUMP_SIZE = 7846668;

enum StateResult {
    STATE_OK = 0,
    STATE_UNREADABLE = 1,     // the file cannot be opened or read
    STATE_BAD_SIZE = 2,       // not exactly STATE_DUMP_SIZE bytes
    STATE_BAD_MAGIC = 3,      // does not start with "ZSTATE01"
    STATE_BAD_CONTENTS = 4,   // an element, wall code or free-list head out of range
    STATE_WRITE_FAILED = 5,   // the file cannot be created or written
};

// A short English description of a result, for messages.
const char* state_result_text(StateResult r);

// Writes the live tables into out, which holds STATE_DUMP_SIZE bytes.
void state_dump_encode(uint8_t* out);
// Checks a dump and, only when it is valid, copies every section into the live tables. Draws no random numbers.
StateResult state_dump_decode(const uint8_t* in, size_t size);

StateResult state_dump_write(const char* path);
StateResult state_dump_read(const char* path);

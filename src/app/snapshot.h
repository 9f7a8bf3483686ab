// The whole simulation state as one block of bytes, plain or compressed: what an undo step and the last
// session keep. It holds every particle field, the position map, the air and fan planes, the walls and
// charges, the fire glow, the signs, the random sequence's state and the CurrentSave.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Writes the live state into out (resized to fit).
void snapshot_take(std::vector<uint8_t>& out);
// Puts a state written by snapshot_take back, bit for bit; false (nothing changed) when the bytes are not a
// valid state.
bool snapshot_restore(const uint8_t* data, size_t size);

// zstd at a fast level. compress_into resizes out to the compressed size; decompress_into checks that the
// frame holds at most max_size bytes. False on failure.
bool snapshot_compress(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out);
bool snapshot_decompress(const uint8_t* data, size_t size, size_t max_size, std::vector<uint8_t>& out);
// The largest plain snapshot: the state and a last-opened save of at most SNAPSHOT_SAVE_MAX bytes.
constexpr size_t SNAPSHOT_SAVE_MAX = 16 * 1024 * 1024;
size_t snapshot_max_size();

// Scans over runs of bytes eight at a time: whether any byte is set, and which of eight equal a value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Whether any byte of data[0 .. size) is not zero; size a multiple of 64. Read 64 bytes at a time, so that
// a set byte early in the run ends the scan there.
inline bool any_byte_set(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t at = 0; at < size; at += 64) {
        uint64_t any = 0;
        for (size_t k = 0; k < 64; k += 8) {
            uint64_t eight;
            std::memcpy(&eight, bytes + at + k, sizeof eight);
            any |= eight;
        }
        if (any) return true;
    }
    return false;
}

// Bit 7 of each byte set where that byte of the eight from `bytes` equals `value`, the others clear.
inline uint64_t bytes_equal(const uint8_t* bytes, uint8_t value) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    uint64_t w;
    std::memcpy(&w, bytes, sizeof w);
    const uint64_t x = w ^ (ONES * value);   // zero bytes where the value matches
    // Exact zero-byte test (no borrow between bytes): the low seven bits of each byte plus 0x7F carry into
    // bit 7 unless they are all zero; or'ing x back in keeps bytes whose own bit 7 is set.
    return ~(((x & ~(ONES * 0x80)) + ONES * 0x7F) | x) & (ONES * 0x80);
}

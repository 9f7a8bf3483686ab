// Shared by the save fuzz targets: turns an input of four header bytes (version, cell size, width, height in
// cells) and an uncompressed body into a save file, so the mutations reach the body parser instead of only
// breaking the bzip2 stream.
#pragma once
#include <bzlib.h>
#include <cstddef>
#include <cstdint>
#include <vector>

inline bool save_from_body(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    if (size < 4) return false;
    const size_t body = size - 4;
    out.assign(12 + body + body / 100 + 600, 0);
    out[0] = 0x66, out[1] = 0x75, out[2] = 0x43, out[3] = 0x4B;
    for (int i = 0; i < 4; i++) out[4 + i] = data[i];
    for (int i = 0; i < 4; i++) out[8 + i] = (uint8_t)(body >> (8 * i));
    unsigned int len = (unsigned int)(out.size() - 12);
    if (BZ2_bzBuffToBuffCompress((char*)out.data() + 12, &len, (char*)data + 4, (unsigned int)body, 1, 0, 0) != BZ_OK)
        return false;
    out.resize(12 + len);
    return true;
}

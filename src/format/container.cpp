// The bzip2 container behind the save and thumbnail headers.
#include "format/container.h"
#include <bzlib.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Room bzip2 may need for a body of n bytes: n x 1.01 rounded up, plus 600.
constexpr unsigned int container_bound(int n) { return (unsigned int)(((int64_t)n * 101 + 99) / 100 + 600); }

}  // namespace

// Compresses straight into place behind the room left for the header, so the body needs no second
// buffer. A body of 1000 bytes reserves 1610 bytes plus the header.
uint8_t* container_write(const uint8_t* header, int header_size, const uint8_t* body, int body_size, int* length) {
    if (length) *length = 0;
    const unsigned int bound = container_bound(body_size);
    uint8_t* out = (uint8_t*)std::malloc((size_t)header_size + bound);
    if (!out) return nullptr;
    // Goes in as the room available and comes back as the compressed size.
    unsigned int comp_len = bound;
    if (BZ2_bzBuffToBuffCompress((char*)out + header_size, &comp_len, (char*)body, (unsigned int)body_size, 9, 0,
                                 0) != BZ_OK) {
        std::free(out);
        return nullptr;
    }
    std::memcpy(out, header, (size_t)header_size);
    if (length) *length = header_size + (int)comp_len;
    return out;
}

ContainerRead container_unpack(const uint8_t* data, size_t length, size_t header_size, uint8_t* out,
                               unsigned int capacity, unsigned int* produced) {
    *produced = 0;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge input
    // size.
    if (!data || length < header_size) return ContainerRead::SHORT;
    unsigned int out_len = capacity;
    int rc = BZ2_bzBuffToBuffDecompress((char*)out, &out_len, (char*)(data + header_size),
                                        (unsigned int)(length - header_size), 0, 0);
    // On a failure out may already hold part of the body, while *produced stays 0.
    if (rc == BZ_OUTBUFF_FULL) return ContainerRead::NO_ROOM;
    if (rc == BZ_MEM_ERROR) return ContainerRead::NO_MEMORY;
    if (rc != BZ_OK) return ContainerRead::BROKEN;
    *produced = out_len;
    return ContainerRead::OK;
}

int container_read(const uint8_t* data, int length, int header_size, uint8_t* out, unsigned int capacity) {
    // A negative length cast to size_t would become huge and pass the length test in
    // container_unpack, so negatives are refused before the casts.
    if (length < 0 || header_size < 0) return -1;
    unsigned int produced;
    if (container_unpack(data, (size_t)length, (size_t)header_size, out, capacity, &produced) != ContainerRead::OK)
        return -1;
    return (int)produced;
}

// The compressed container shared by saves, thumbnails and update packages: a fixed header of the caller's
// followed by one body compressed whole with bzip2 at block size 9. The one place that calls bzip2.
#pragma once
#include <cstddef>
#include <cstdint>

// A new buffer (malloc; free it with free) holding the header_size bytes of header and then body compressed;
// its length in *length. nullptr (and *length 0) when memory or compression fails.
uint8_t* container_write(const uint8_t* header, int header_size, const uint8_t* body, int body_size, int* length);

// Decompresses the body behind a header of header_size bytes into out (capacity bytes). Returns the body's
// length, or -1 when the input is shorter than the header, the stream is broken or the body does not fit.
int container_read(const uint8_t* data, int length, int header_size, uint8_t* out, unsigned int capacity);

// Why a body could not be unpacked.
enum class ContainerRead { OK, SHORT, NO_ROOM, NO_MEMORY, BROKEN };

// container_read with the reason of a failure: SHORT when the input is shorter than the header, NO_ROOM when the
// body does not fit, NO_MEMORY when bzip2 had none, BROKEN for a damaged stream. *produced is the body's length.
ContainerRead container_unpack(const uint8_t* data, size_t length, size_t header_size, uint8_t* out,
                               unsigned int capacity, unsigned int* produced);

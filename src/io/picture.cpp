// PNG pictures of the simulation area with libpng, streamed into the atomic file writer.
#include "io/picture.h"
#include <png.h>
#include <sys/stat.h>
#include <cstdio>
#include "io/files.h"

namespace {

constexpr int PNG_WIDTH_MAX = 4096;   // the row buffer's size; every picture of ours is far narrower

// The write's result is not passed to libpng. The AtomicFile remembers a failure, so encode can
// return true and atomic_file_commit then reports the loss.
void png_output(png_structp png, png_bytep data, size_t size) {
    atomic_file_write(*(AtomicFile*)png_get_io_ptr(png), data, size);
}

// Given explicitly because libpng's default flush would treat the AtomicFile pointer as a stdio
// FILE.
void png_flush_nothing(png_structp) {}

// libpng reports errors by a long jump back here, so this function keeps no object that needs destroying.
struct Picture {
    const uint32_t* pixels;
    int w, h, stride;
};

bool encode(png_structp png, png_infop info, AtomicFile* file, const Picture& pic, png_bytep row) {
    // Must come before the libpng calls below, whose errors jump back here. The caller owns png,
    // info and row, and cleans up on both outcomes.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, file, png_output, png_flush_nothing);
    png_set_IHDR(png, info, (png_uint_32)pic.w, (png_uint_32)pic.h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < pic.h; y++) {
        const uint32_t* src = pic.pixels + (size_t)y * pic.stride;
        for (int x = 0; x < pic.w; x++) {
            // Shifts give the RGB order whatever the machine's byte order: 0x123456 is stored as
            // 12, 34, 56 in hex. The top byte is dropped.
            row[3 * x] = (png_byte)(src[x] >> 16);
            row[3 * x + 1] = (png_byte)(src[x] >> 8);
            row[3 * x + 2] = (png_byte)src[x];
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

bool png_write(const char* path, const FrameBuffer& buf) { return png_write_pixels(path, buf.pixels, SIM_W, SIM_H, FB_W); }

bool png_write_pixels(const char* path, const uint32_t* pixels, int w, int h, int stride) {
    if (!pixels || w < 1 || h < 1 || w > PNG_WIDTH_MAX || stride < w) return false;
    // Static to keep 12288 bytes off the stack; calls share it, so two must not run at once.
    static png_byte row[3 * PNG_WIDTH_MAX];
    AtomicFile file;
    if (!atomic_file_open(file, path)) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info && encode(png, info, &file, Picture{pixels, w, h, stride}, row);
    // Accepts null handles, so this one call also covers a failed creation above.
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        atomic_file_abandon(file);
        return false;
    }
    return atomic_file_commit(file);
}

// The name is not reserved: until something is written there, the next call returns it again.
// lstat makes a dangling symbolic link count as taken, which suits the atomic writer, as it
// refuses links.
std::string first_free_name(const std::string& folder, const char* prefix, const char* ext) {
    for (int n = 1; n <= 9999; n++) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%04d.%s", prefix, n, ext);
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return path;
    }
    return "";
}

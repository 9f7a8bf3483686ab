// The kept PNG pictures: made on first request from the stored bytes, keyed by save, kind and upload stamp,
// and dropped oldest first beyond a fixed total size.
#include "web/png_cache.h"

#include "protocol/check.h"

#include "gfx/frame_buffer.h"
#include "format/save_format.h"
#include "format/thumbnail.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <png.h>
#include <vector>

namespace {

// Counts the PNG bytes alone, not the map, the queue or the keys.
constexpr size_t KEPT_BYTES_MAX = 64u * 1024 * 1024;

// The stamp is part of the key, so a new upload misses the old picture and has its own drawn. The
// old one is not removed at once but ages out in keep().
struct Key {
    int kind;
    int64_t id;
    int64_t stamp;
    bool operator<(const Key& o) const {
        if (kind != o.kind) return kind < o.kind;
        if (id != o.id) return id < o.id;
        return stamp < o.stamp;
    }
};

// Guards the three variables below, which change together: each kept key stands once in the map
// and once in the queue, and g_kept_bytes is the sum of the kept pictures' sizes.
std::mutex g_kept_mutex;
std::map<Key, std::shared_ptr<const PngPicture>> g_kept;
std::deque<Key> g_kept_order;  // oldest first
size_t g_kept_bytes = 0;

void keep(const Key& key, const std::shared_ptr<const PngPicture>& picture) {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    // Two requests may have drawn the same picture at once, as drawing happens outside the lock.
    // The later copy is not added, or its key would be queued and its bytes counted twice.
    if (g_kept.count(key)) return;
    g_kept[key] = picture;
    g_kept_order.push_back(key);
    g_kept_bytes += picture->bytes.size();
    // Drops by age of entry, not by last use, as a hit does not move its key. A picture larger
    // than the whole limit empties the cache and then goes itself; its caller still holds it
    // through the shared_ptr.
    while (g_kept_bytes > KEPT_BYTES_MAX && !g_kept_order.empty()) {
        auto old = g_kept.find(g_kept_order.front());
        g_kept_order.pop_front();
        if (old == g_kept.end()) continue;
        g_kept_bytes -= old->second->bytes.size();
        g_kept.erase(old);
    }
}

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append((const char*)data, length);
}

// The output is a string in memory, so there is nothing to flush.
void flush_nothing(png_structp) {}

std::shared_ptr<const PngPicture> draw(PngKind kind, const std::string& source) {
    auto picture = std::make_shared<PngPicture>();
    if (kind == PNG_THUMB) {
        std::unique_ptr<FrameBuffer> canvas(new FrameBuffer);
        // Cleared first, so that pixels the thumbnail reader leaves untouched come out black.
        std::memset(canvas->pixels, 0, sizeof canvas->pixels);
        {
            // The lock covers the drawing only; encoding reads this call's own canvas and needs
            // none.
            std::lock_guard<std::mutex> lock(thumb_reader_lock());
            if (thumb_draw((const uint8_t*)source.data(), (int)source.size(), true, *canvas, 0, 0, 2) != 0)
                return nullptr;
        }
        // The picture is the top left corner of the wider canvas, hence FB_W as the stride and not
        // the picture's width.
        picture->bytes = png_encode(canvas->pixels, PNG_THUMB_W, PNG_THUMB_H, FB_W);
        picture->width = PNG_THUMB_W;
        picture->height = PNG_THUMB_H;
    } else {
        int w = 0, h = 0;
        uint32_t* pixels = save_preview((const uint8_t*)source.data(), (int)source.size(), &w, &h);
        if (!pixels) return nullptr;
        picture->bytes = png_encode(pixels, w, h, w);
        picture->width = w;
        picture->height = h;
        // png_encode() has copied the pixels into its own output by now, whether it succeeded or
        // not.
        std::free(pixels);
    }
    if (picture->bytes.empty()) return nullptr;
    return picture;
}

}  // namespace

// The letter keeps a save's two pictures apart: save 12 at stamp 345 gives "t12-345" for the
// thumbnail and "p12-345" for the preview, quotes included.
std::string png_etag(PngKind kind, int64_t id, int64_t stamp) {
    return std::string("\"") + (kind == PNG_THUMB ? "t" : "p") + std::to_string(id) + "-" + std::to_string(stamp) + "\"";
}

// Fetching and drawing run without the lock, so a slow picture does not hold up requests for kept
// ones. A failure is not kept, and the next request tries again.
std::shared_ptr<const PngPicture> png_picture(PngKind kind, int64_t id, int64_t stamp,
                                              const std::function<bool(std::string*)>& fetch) {
    Key key{kind, id, stamp};
    {
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        auto found = g_kept.find(key);
        if (found != g_kept.end()) return found->second;
    }
    std::string source;
    if (!fetch(&source)) return nullptr;
    std::shared_ptr<const PngPicture> picture = draw(kind, source);
    if (picture) keep(key, picture);
    return picture;
}

std::string png_encode(const uint32_t* pixels, int w, int h, int stride) {
    std::string out;
    if (w <= 0 || h <= 0) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    // Made before setjmp, so that a jump back from a libpng error does not skip its destructor.
    std::vector<png_byte> row((size_t)w * 3);
    // libpng reports an error in any call below by jumping back here. What was written so far is
    // dropped, and the caller gets an empty string instead of half a picture.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return std::string();
    }
    png_set_write_fn(png, &out, append_bytes, flush_nothing);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) {
        // The stride counts pixels, not bytes, and is widened to size_t before multiplying.
        const uint32_t* src = pixels + (size_t)y * stride;
        for (int x = 0; x < w; x++) {
            // Red, green, blue from the top down: 0x00112233 gives the bytes 0x11, 0x22, 0x33. The
            // top byte is ignored.
            row[(size_t)x * 3] = (png_byte)(src[x] >> 16);
            row[(size_t)x * 3 + 1] = (png_byte)(src[x] >> 8);
            row[(size_t)x * 3 + 2] = (png_byte)src[x];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

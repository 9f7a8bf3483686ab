// PNG pictures of stored saves for the web pages: the thumbnail drawn by the client's thumbnail reader and the
// large preview by the save preview renderer, encoded with libpng once per upload of the save and kept.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum PngKind : int { PNG_THUMB = 0, PNG_PREVIEW = 1 };

// Pixels across and down of the thumbnail pictures (the thumbnail drawn at half size).
constexpr int PNG_THUMB_W = 272;
constexpr int PNG_THUMB_H = 192;

struct PngPicture {
    std::string bytes;
    int width = 0;
    int height = 0;
};

// The validator of the picture of save id at its upload stamp (a new upload has a new stamp): a quoted ETag.
std::string png_etag(PngKind kind, int64_t id, int64_t stamp);

// The picture of save id at its upload stamp; fetch gives the stored thumbnail (PNG_THUMB) or save
// (PNG_PREVIEW) bytes when the picture is not kept already. nullptr when they cannot be fetched or drawn.
std::shared_ptr<const PngPicture> png_picture(PngKind kind, int64_t id, int64_t stamp,
                                              const std::function<bool(std::string*)>& fetch);

// An 8-bit RGB PNG of w x h pixels of 0x00RRGGBB, rows stride pixels apart; empty when encoding fails.
std::string png_encode(const uint32_t* pixels, int w, int h, int stride);

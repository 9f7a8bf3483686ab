// The local library's files: names mapped to safe file names and back, the listing with previews, writing
// through the atomic writer, reading and deleting.
#include "io/local_library.h"
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "io/files.h"
#include "format/save_format.h"

namespace {

// Turns names into escaped file names that decode back to exactly one name, and keeps each
// simulation as one file under the saves folder. Listing takes each directory entry through the
// name check, a file check, a bounded read and a preview, and an entry failing any step goes to
// the skipped list with its reason. Reading and deleting use the path stored in a LocalSave, while
// writing and the existence test work the path out from the name. Nothing is cached between calls,
// so the directory itself is the only state.
constexpr char HEX[] = "0123456789ABCDEF";

// The percent sign is not in the kept set, so a percent sign in an encoded name always begins an
// escape. The limit of 128 keeps the answer for high bytes independent of the locale.
bool kept_as_is(unsigned char c, bool first) {
    if (std::isalnum(c) && c < 128) return true;
    if (first) return false;   // a name never starts with a dot, a space or a dash
    return std::strchr(" -_,()+!.", c) != nullptr && c != 0;
}

int hex_value(char c) {
    const char* p = std::strchr(HEX, c);
    // strchr also finds the terminating zero, hence the test of c. Lowercase digits give -1.
    return c && p ? (int)(p - HEX) : -1;
}

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The picture of a save at one LOCAL_PREVIEW_SCALE-th, each pixel the mean of what is drawn in its block
// (black only where the block is empty, so that scattered particles stay visible); false when the save cannot
// be read.
bool make_preview(const uint8_t* data, int length, LocalSave* out) {
    int w = 0, h = 0;
    uint32_t* full = save_preview(data, length, &w, &h);
    if (!full) return false;
    const int s = LOCAL_PREVIEW_SCALE;
    // Division drops a remainder: a width of 20 gives 3 columns, and source columns 18 and 19 are
    // not sampled. A picture narrower than one block still gets one pixel.
    out->preview_w = std::max(1, w / s);
    out->preview_h = std::max(1, h / s);
    out->preview.assign((size_t)out->preview_w * out->preview_h, 0);
    for (int y = 0; y < out->preview_h; y++)
        for (int x = 0; x < out->preview_w; x++) {
            unsigned r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < s && y * s + dy < h; dy++)
                for (int dx = 0; dx < s && x * s + dx < w; dx++) {
                    uint32_t c = full[(size_t)(y * s + dy) * w + x * s + dx];
                    if (!c) continue;
                    r += (c >> 16) & 255;
                    g += (c >> 8) & 255;
                    b += c & 255;
                    n++;
                }
            // Dividing by the drawn pixels alone keeps a lone red 255 at 255; over all 36 pixels
            // of the block it would fade to 7.
            if (n) out->preview[(size_t)y * out->preview_w + x] = (r / n) << 16 | (g / n) << 8 | (b / n);
        }
    std::free(full);
    return true;
}

// Reads and checks one file of ours; false with the reason for the user when it is left out.
bool read_entry(const std::string& folder, const std::string& file, LocalSave* out, std::string* why) {
    if (!local_save_name_of(file, &out->name)) {
        *why = "not a name Zubrik gives its files";
        return false;
    }
    out->path = folder + "/" + file;
    struct stat st;
    // lstat looks at the link itself, so a symbolic link is left out even when it points to a
    // plain file.
    if (lstat(out->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "not a plain file";
        return false;
    }
    if (st.st_size > LOCAL_SAVE_MAX_BYTES) {
        *why = "too large to be a simulation";
        return false;
    }
    out->modified_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    int length = 0;
    // Needs only out->path, which is why the path is set before this call.
    uint8_t* data = local_save_read(*out, &length);
    bool ok = data && make_preview(data, length, out);
    std::free(data);
    if (!ok) *why = "damaged or not a simulation";
    return ok;
}

}  // namespace

std::string local_saves_folder() { return user_data_folder() + "/saves"; }

// A slash is byte 2F, so "a/b" becomes "a%2Fb" plus the extension. The length limit counts bytes
// before escaping; 63 escaped bytes make 189 characters.
std::string local_save_file_name(const std::string& name) {
    if (name.empty() || name.size() > (size_t)LOCAL_NAME_MAX) return "";
    std::string out;
    for (size_t i = 0; i < name.size(); i++) {
        unsigned char c = (unsigned char)name[i];
        if (kept_as_is(c, i == 0)) {
            out += (char)c;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out + LOCAL_SAVE_EXTENSION;
}

std::string local_save_path(const std::string& name) {
    std::string file = local_save_file_name(name);
    return file.empty() ? "" : local_saves_folder() + "/" + file;
}

bool local_save_name_of(const std::string& file_name, std::string* name) {
    if (!ends_with(file_name, LOCAL_SAVE_EXTENSION)) return false;
    std::string stem = file_name.substr(0, file_name.size() - std::strlen(LOCAL_SAVE_EXTENSION));
    std::string decoded;
    for (size_t i = 0; i < stem.size(); i++) {
        if (stem[i] != '%') {
            decoded += stem[i];
            continue;
        }
        // An escape cut short by the end of the stem yields -1 and refuses the name.
        int hi = i + 1 < stem.size() ? hex_value(stem[i + 1]) : -1;
        int lo = i + 2 < stem.size() ? hex_value(stem[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        decoded += (char)(hi * 16 + lo);
        i += 2;
    }
    // Only the one spelling our own encoder gives is accepted.
    if (local_save_file_name(decoded) != file_name) return false;
    *name = decoded;
    return true;
}

bool local_save_write(const std::string& name, const uint8_t* data, int size, std::string* error) {
    std::string file = local_save_file_name(name);
    if (file.empty()) {
        *error = "A name of 1 to 63 characters is needed.";
        return false;
    }
    std::string folder = local_saves_folder();
    if (!make_folders(folder)) {
        *error = "Cannot make the folder " + folder + " (" + std::strerror(errno) + ").";
        return false;
    }
    const std::string path = local_save_path(name);
    // The explicit size keeps zero bytes inside the data.
    if (!atomic_write_file(path, std::string((const char*)data, (size_t)size))) {
        *error = "Cannot write " + path + " (" + std::strerror(errno) + "). Nothing was changed.";
        return false;
    }
    return true;
}

bool local_save_exists(const std::string& name) {
    std::string file = local_save_file_name(name);
    struct stat st;
    // Anything at the path counts, even a folder or a dangling link, so true does not promise a
    // readable save.
    return !file.empty() && lstat((local_saves_folder() + "/" + file).c_str(), &st) == 0;
}

LocalListing local_library_list() {
    LocalListing listing;
    std::string folder = local_saves_folder();
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened, such as one not made yet, gives an empty listing.
    if (!dir) return listing;
    while (dirent* e = readdir(dir)) {
        std::string file = e->d_name;
        if (file.empty() || file[0] == '.' || !ends_with(file, LOCAL_SAVE_EXTENSION)) continue;
        // Made anew for each entry, since a failed read_entry can leave it partly filled.
        LocalSave save;
        std::string why;
        if (read_entry(folder, file, &save, &why)) listing.saves.push_back(std::move(save));
        else listing.skipped.push_back(file + ": " + why);
    }
    closedir(dir);
    std::sort(listing.saves.begin(), listing.saves.end(), [](const LocalSave& a, const LocalSave& b) {
        // readdir promises no order; the name settles equal times, so the listing order is
        // repeatable.
        return a.modified_ns != b.modified_ns ? a.modified_ns > b.modified_ns : a.name < b.name;
    });
    std::sort(listing.skipped.begin(), listing.skipped.end());
    return listing;
}

uint8_t* local_save_read(const LocalSave& save, int* length) {
    // Never through a symbolic link, never anything but a plain file of a sane size.
    ReadProblem problem;
    return read_plain_file(save.path.c_str(), LOCAL_SAVE_MAX_BYTES, false, length, &problem);
}

bool local_save_delete(const LocalSave& save, std::string* error) {
    // unlink removes a link rather than its target, and a file already gone is reported as an
    // error.
    if (unlink(save.path.c_str()) == 0) return true;
    *error = "Cannot remove " + save.path + " (" + std::strerror(errno) + ").";
    return false;
}

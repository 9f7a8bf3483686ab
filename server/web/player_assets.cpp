// The player's files between the symbols the assembler file lays down, named by the start of their BLAKE2b
// hash (worked out once, at the first request), so that a cache may keep each name for ever.
#include "web/player_assets.h"

#include <sodium.h>

extern "C" {
// Only the addresses of these symbols are used: a file's length is its end minus its start, worked
// out in assets(), and no terminating zero is relied on. Each pair must bound one file's bytes.
extern const char zubrik_player_module_start[], zubrik_player_module_end[];
extern const char zubrik_player_module_gzip_start[], zubrik_player_module_gzip_end[];
extern const char zubrik_player_script_start[], zubrik_player_script_end[];
extern const char zubrik_player_style_start[], zubrik_player_style_end[];
}

namespace {

// Passed to crypto_generichash as the output length. BLAKE2b mixes that length into the hash, so
// another value changes every name and validator, not only their number of digits.
constexpr size_t NAME_HASH_BYTES = 8;  // 16 hex digits in the name

struct AssetRow {
    const char* stem;
    const char* extension;
    const char* content_type;
    const char* start;
    const char* end;
    const char* gzip_start;  // nullptr: served as it is only
    const char* gzip_end;
};

// The rows stand in the order of PlayerAssetKind, because player_asset() uses the kind as the
// index. A new kind needs its row at the same position.
const AssetRow ASSET_ROWS[PLAYER_ASSET_COUNT] = {
    {"zubrik-player", ".wasm", "application/wasm", zubrik_player_module_start, zubrik_player_module_end,
     zubrik_player_module_gzip_start, zubrik_player_module_gzip_end},
    {"player", ".js", "text/javascript; charset=utf-8", zubrik_player_script_start, zubrik_player_script_end,
     nullptr, nullptr},
    {"player", ".css", "text/css; charset=utf-8", zubrik_player_style_start, zubrik_player_style_end,
     nullptr, nullptr},
};

// Each byte gives two lowercase digits, high half first: 0xA7 becomes "a7", through 10 for the
// upper four bits and 7 for the lower four.
std::string hash_hex(std::string_view bytes) {
    unsigned char hash[NAME_HASH_BYTES];
    crypto_generichash(hash, sizeof hash, (const unsigned char*)bytes.data(), bytes.size(), nullptr, 0);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : hash) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

struct AssetTable {
    PlayerAsset assets[PLAYER_ASSET_COUNT];
};

// Builds the table at the first call; C++ runs a static local's initialiser once even when several
// threads arrive together. The table then stays in place unchanged, so the references and pointers
// handed out below remain valid.
const AssetTable& assets() {
    static const AssetTable table = [] {
        // Without libsodium no name can be hashed. The empty table is then kept for the life of
        // the process, its module has no bytes, and player_available() answers false.
        if (sodium_init() < 0) return AssetTable{};
        AssetTable t;
        for (int i = 0; i < PLAYER_ASSET_COUNT; ++i) {
            const AssetRow& row = ASSET_ROWS[i];
            std::string_view bytes(row.start, (size_t)(row.end - row.start));
            std::string hash = hash_hex(bytes);
            t.assets[i] = {std::string("/player/") + row.stem + "-" + hash + row.extension, row.content_type, bytes,
                           "\"" + hash + "\"", {}, ""};
            // The hash is of the uncompressed bytes in both validators. The suffix keeps them
            // apart, since one path serves two different bodies.
            if (row.gzip_start) {
                t.assets[i].gzip_bytes = std::string_view(row.gzip_start, (size_t)(row.gzip_end - row.gzip_start));
                t.assets[i].gzip_etag = "\"" + hash + "-gzip\"";
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

const PlayerAsset& player_asset(PlayerAssetKind kind) { return assets().assets[kind]; }

const PlayerAsset* player_asset_at(const std::string& path) {
    for (const PlayerAsset& a : assets().assets)
        if (a.path == path) return &a;
    return nullptr;
}

// A module whose start and end symbols coincide has no bytes, which counts as a build without the
// player.
bool player_available() { return !player_asset(PLAYER_MODULE).bytes.empty(); }

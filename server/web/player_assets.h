// The player's files as zubrik-server serves them: the WebAssembly module, the script and the style sheet,
// built into the server, each under a name that carries a hash of its bytes.
#pragma once
#include <string>
#include <string_view>

struct PlayerAsset {
    std::string path;          // "/player/NAME-HASH.EXT"
    const char* content_type;
    std::string_view bytes;
    std::string etag;          // the quoted hash
    std::string_view gzip_bytes;  // the same bytes compressed with gzip (the module only), else empty
    std::string gzip_etag;        // its own validator: the hash and "-gzip", quoted
};

enum PlayerAssetKind : int { PLAYER_MODULE = 0, PLAYER_SCRIPT = 1, PLAYER_STYLE = 2, PLAYER_ASSET_COUNT = 3 };

// The asset of a kind; its path changes whenever its bytes do.
const PlayerAsset& player_asset(PlayerAssetKind kind);
// The asset served at path, or nullptr.
const PlayerAsset* player_asset_at(const std::string& path);
// False when the server was built without the module: the save pages then show the still picture only.
bool player_available();

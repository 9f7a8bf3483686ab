// The self-update settings (package URL and the public key packages must be signed with) and the check of a
// package's detached Ed25519 signature.
#include <sodium.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "version.h"
#include "net/server_config.h"
#include "update/signed_message.h"
#include "update/update.h"

// The settings sit in file-level statics: update_config_init fills them from the arguments, with
// the environment as fallback, and the URL and signature functions read them later. A key is taken
// whole or not at all, and without one every signature check answers false. Version checks go
// through one comparison against the two variables below.
int update_running_major = VERSION_MAJOR;
int update_running_minor = VERSION_MINOR;

static char url_setting[UPDATE_URL_MAX + 1];
static bool url_given;             // url_setting holds the configured URL (or "" when it was too long)
static char default_url[UPDATE_URL_MAX + 1];
static unsigned char public_key[UPDATE_KEY_BYTES];
static bool key_given;

void update_config_reset() {
    url_setting[0] = 0;
    url_given = false;
    std::memset(public_key, 0, sizeof public_key);
    key_given = false;
}

void update_set_url(const char* url) {
    url_given = true;
    // Emptied first, so a null or overlong URL leaves "" with url_given set, and update_url
    // returns that instead of the default.
    url_setting[0] = 0;
    if (url && std::strlen(url) <= (size_t)UPDATE_URL_MAX) std::snprintf(url_setting, sizeof url_setting, "%s", url);
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool update_set_key_hex(const char* hex) {
    // The old key is dropped before parsing, so a rejected string never leaves an earlier key in
    // force.
    key_given = false;
    std::memset(public_key, 0, sizeof public_key);
    if (!hex || std::strlen(hex) != 2 * (size_t)UPDATE_KEY_BYTES) return false;
    // Digits are collected here so that a bad one halfway through leaves no partial key in
    // public_key.
    unsigned char key[UPDATE_KEY_BYTES];
    for (int i = 0; i < UPDATE_KEY_BYTES; i++) {
        int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "a7" gives 10 << 4 | 7, which is 167.
        key[i] = (unsigned char)(hi << 4 | lo);
    }
    std::memcpy(public_key, key, sizeof key);
    key_given = true;
    return true;
}

void update_config_init(int argc, char** argv) {
    update_config_reset();
    const char* url = nullptr;
    const char* key = nullptr;
    for (int i = 1; i < argc; i++) {
        // 11 is the length of either prefix. The loop runs to the end, so a later argument
        // replaces an earlier one.
        if (std::strncmp(argv[i], "update-url:", 11) == 0) url = argv[i] + 11;
        else if (std::strncmp(argv[i], "update-key:", 11) == 0) key = argv[i] + 11;
    }
    if (!url) url = std::getenv("ZUBRIK_UPDATE_URL");
    if (!key) key = std::getenv("ZUBRIK_UPDATE_KEY");
    // An empty "update-url:" argument still keeps the environment from being read, and the default
    // URL then applies.
    if (url && *url) update_set_url(url);
    if (key) update_set_key_hex(key);
}

const char* update_url() {
    if (url_given) return url_setting;
    int n = std::snprintf(default_url, sizeof default_url, "%s%s", server_base_url(), UPDATE_PACKAGE_PATH);
    // snprintf returns the full length even when it cuts the text: 63 fits, 64 would lose a
    // character, so the result is emptied.
    if (n < 0 || n > UPDATE_URL_MAX) default_url[0] = 0;
    return default_url;
}

bool update_key_configured() { return key_given; }

bool update_signature_valid(const char* version, const char* package, int length, const char* signature,
                            int signature_length) {
    // The length must be known to be non-negative before the cast to size_t below.
    if (!key_given || !version || !package || length < 0 || !signature ||
        signature_length != UPDATE_SIGNATURE_BYTES)
        return false;
    // sodium_init returns 1 when already initialised, so only a negative result is a failure and
    // repeated calls are fine.
    if (sodium_init() < 0) return false;
    std::string message = update_signed_message(version, std::string_view(package, (size_t)length));
    return crypto_sign_verify_detached((const unsigned char*)signature, (const unsigned char*)message.data(),
                                       (unsigned long long)message.size(), public_key) == 0;
}

bool version_after(int major, int minor, int than_major, int than_minor) {
    // 2.0 comes after 1.9 and 1.10 after 1.9, since the parts compare as integers; equal versions
    // give false.
    return major > than_major || (major == than_major && minor > than_minor);
}

bool update_is_newer(int major, int minor) {
    return version_after(major, minor, update_running_major, update_running_minor);
}

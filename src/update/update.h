// Self-update: the offer behind the new-version notice, the download of a signed package with its progress
// box, the installation over the running executable and the check in the first frame after the restart.
#pragma once
#include "gfx/frame_buffer.h"
#include "protocol/requests.h"

constexpr char UPDATE_SIGNATURE_SUFFIX[] = ".sig";   // the detached signature lives at update_url + this
constexpr int UPDATE_URL_MAX = 63;
constexpr int UPDATE_KEY_BYTES = 32;         // Ed25519 public key
constexpr int UPDATE_SIGNATURE_BYTES = 64;   // Ed25519 detached signature
constexpr int UPDATE_HEADER_BYTES = 8;       // "BuTT" and the unpacked size
constexpr unsigned UPDATE_EXECUTABLE_MAX = 256u << 20;   // larger size fields are refused as corrupt

constexpr char UPDATE_ARGV0[] = "zubrik-update";
constexpr char UPDATE_FAILED_TEXT[] = "Update failed - try downloading a new version.";
constexpr char UPDATE_NO_DATA_TEXT[] = "Server did not return data";
constexpr char UPDATE_CORRUPT_TEXT[] = "Downloaded update is corrupted";
constexpr char UPDATE_SIGNATURE_TEXT[] = "Update signature is not valid - the update was not installed.";
constexpr char UPDATE_NOT_NEWER_TEXT[] = "The offered update is not newer than this version - it was not installed.";

// The version the finaliser compares the stored mark with: this build's own (VERSION_MAJOR, VERSION_MINOR);
// a test program may pretend to be a later one.
extern int update_running_major, update_running_minor;

// Settings. The package URL: the last "update-url:" argument, else ZUBRIK_UPDATE_URL, else the server's base
// URL followed by UPDATE_PACKAGE_PATH. The public key: the last "update-key:" argument (64 hexadecimal
// digits), else ZUBRIK_UPDATE_KEY; a malformed key counts as none.
void update_config_init(int argc, char** argv);
void update_config_reset();
// A URL longer than UPDATE_URL_MAX characters leaves the setting empty (the download then fails).
void update_set_url(const char* url);
bool update_set_key_hex(const char* hex);
// The package URL in force; "" when it does not fit in UPDATE_URL_MAX characters.
const char* update_url();
bool update_key_configured();

// The click on the new-version notice: confirmation, download, installation. Returns only when the update
// was declined or failed; on success the process has been replaced by the new executable.
void update_offer(FrameBuffer& buf, int new_major, int new_minor);
// First frame after a restart that found the update mark: the wait notice, then the failure or success box.
void update_finaliser(FrameBuffer& buf, int stored_major, int stored_minor);

// Downloads the package announced as version major.minor at url with the progress box, fetches url + ".sig"
// and checks that it signs exactly this version with the package, then unpacks: the executable (malloc'ed,
// owned by the caller) and its length, or nullptr after telling the user. A version not newer than the
// running one is refused before anything is fetched.
char* download_update(FrameBuffer& buf, const char* url, int major, int minor, int* length);
// Writes the executable beside the running one as a new file (never through an existing file or link),
// renames it over it and executes it with argument zero "zubrik-update". Returns only on failure.
void install_update(const char* bytes, int length);
// The offer's last steps: the preferences with the update mark, install_update, and when that returns the
// mark cleared again and the failure box. Frees bytes.
void update_install_marked(FrameBuffer& buf, char* bytes, int length);

// The pieces, for the tools and tests.
enum UpdateUnpack : int {
    UPDATE_UNPACKED = 0,
    UPDATE_TOO_SHORT,      // 15 bytes or fewer: not even looked into
    UPDATE_BAD_MAGIC,      // does not begin with "BuTT"
    UPDATE_BAD_SIZE,       // the size field disagrees with what the stream holds, or is absurdly large
    UPDATE_BAD_STREAM,     // not one sound bzip2 stream
    UPDATE_NO_MEMORY,
};
// Unpacks a package (which stays the caller's); on success *exe is malloc'ed and owned by the caller.
UpdateUnpack update_unpack(const char* package, int length, char** exe, int* exe_length);
// Whether signature (signature_length bytes) is a valid Ed25519 signature by the configured key of the package
// published as version ("MAJOR.MINOR").
bool update_signature_valid(const char* version, const char* package, int length, const char* signature,
                            int signature_length);
// Whether major.minor comes after than_major.than_minor: the major first, the minor within one major.
bool version_after(int major, int minor, int than_major, int than_minor);
// Whether major.minor is newer than the running version (update_running_major, update_running_minor): the
// new-version notice and the update offer both ask this.
bool update_is_newer(int major, int minor);
// One frame of the download box: the bar and percentage with a known total, "Waiting..." without.
void draw_download_progress(FrameBuffer& buf, int total, int received);
// The whole path of the running executable (malloc'ed), or nullptr.
char* update_self_path();

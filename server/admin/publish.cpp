// The operator's update commands: a libsodium Ed25519 key pair kept in a directory of its own, and publishing
// an executable as the signed package (signed together with its version) of the client's self-update. Files are written beside their final name
// and renamed into place, package and signature before the version, so a client never sees a new version
// whose package is not there yet.
#include "admin/publish.h"
#include "format/container.h"

#include "update/signed_message.h"

#include <climits>
#include <cstdlib>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t EXECUTABLE_MAX = 48u << 20;   // the package must stay under what the server serves

// sodium_bin2hex also writes a terminating NUL, hence the extra byte, which the final resize
// drops: 32 bytes need 65 while converting and end as a string of 64 digits.
std::string to_hex(const unsigned char* bytes, size_t n) {
    std::string hex(2 * n + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, n);
    hex.resize(2 * n);
    return hex;
}

bool read_file(const std::string& path, std::string* out, size_t max) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Refuses directories, devices and files already too large before anything is read. The loop
    // below checks max again on the bytes it gets, because the file can grow after fstat.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size <= max;
    out->clear();
    char chunk[65536];
    while (ok) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried; a real error clears ok, and end of file (n ==
        // 0) leaves the loop with ok still true.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out->append(chunk, (size_t)n);
        if (out->size() > max) ok = false;
    }
    close(fd);
    return ok;
}

// Writes path through a temporary file beside it, synced and renamed over it.
bool write_file(const std::string& path, const std::string& bytes, mode_t mode) {
    // The temporary file lies in the same directory, and so normally on the same file system,
    // which rename needs in order to replace path in one step.
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += (size_t)n;
    }
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = ok && fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

// The %c catches trailing text: "24.10" converts two fields and passes, "24.10x" converts three
// and fails. The search for other characters refuses what %d would accept, such as "+24.10" or a
// leading space. The numbers are looked at only once both are known to be set.
bool parse_version(const std::string& text, int* major, int* minor) {
    char tail;
    return std::sscanf(text.c_str(), "%d.%d%c", major, minor, &tail) == 2 && *major >= 0 && *minor >= 0 &&
           text.find_first_not_of("0123456789.") == std::string::npos;
}

// The key directory: created owner-only when missing, refused when others may read it or when it lies in the
// data directory. False after a message.
bool key_dir_ok(const std::string& data_dir, const std::string& dir) {
    if (dir.empty()) {
        std::fprintf(stderr, "zubrik-server: keygen and publish need --keys DIR, a directory of its own for the "
                             "signing key (not the data directory)\n");
        return false;
    }
    // An existing directory is accepted here and gets the same checks below as a new one.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "zubrik-server: cannot create %s\n", dir.c_str());
        return false;
    }
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a directory is refused as well. The mask
    // 077 covers the group and other bits: mode 0750 leaves 050 and is refused, 0700 leaves 0 and
    // passes.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077)) {
        std::fprintf(stderr, "zubrik-server: the key directory %s must be a directory of yours that only you can "
                             "read (chmod 700 %s)\n", dir.c_str(), dir.c_str());
        return false;
    }
    char real_keys[PATH_MAX], real_data[PATH_MAX];
    if (realpath(dir.c_str(), real_keys) && realpath(data_dir.c_str(), real_data)) {
        // The added slash makes the comparison stop at whole path components: "/srv/data-keys/"
        // does not begin with "/srv/data/", while "/srv/data/keys/" does.
        std::string keys = std::string(real_keys) + "/", data = std::string(real_data) + "/";
        // Both directions are tested, so the data directory may not lie inside the key directory
        // either, and the two may not be the same.
        if (keys.compare(0, data.size(), data) == 0 || data.compare(0, keys.size(), keys) == 0) {
            std::fprintf(stderr, "zubrik-server: the key directory %s must lie outside the data directory %s\n",
                         dir.c_str(), data_dir.c_str());
            return false;
        }
    }
    return true;
}

// The package of an executable: "BuTT", its length (32-bit little-endian) and the bzip2 stream (block size
// 9). False when the executable is empty or cannot be compressed.
bool build_update_package(const std::string& executable, std::string* package) {
    if (executable.empty()) return false;
    // Keeps the size within the int that container_write takes and the 32-bit length field of the
    // header.
    if (executable.size() > (size_t)INT_MAX / 2) return false;
    uint32_t size = (uint32_t)executable.size();
    uint8_t header[8] = {'B', 'u', 'T', 'T'};
    // Stores the uncompressed size with the lowest byte first: 1000 (0x3E8) becomes E8 03 00 00.
    for (int i = 0; i < 4; i++) header[4 + i] = (uint8_t)(size >> (8 * i));
    int length = 0;
    uint8_t* packed = container_write(header, (int)sizeof header, (const uint8_t*)executable.data(),
                                      (int)executable.size(), &length);
    if (!packed) return false;
    package->assign((const char*)packed, (size_t)length);
    // The buffer from container_write belongs to this function; package holds its own copy by now.
    std::free(packed);
    return true;
}

int keygen(const std::string& dir) {
    std::string secret_path = dir + "/" + UPDATE_SECRET_KEY_FILE;
    std::string public_path = dir + "/" + UPDATE_PUBLIC_KEY_FILE;
    struct stat st;
    // This check only gives a clear message early; the O_EXCL open below is what settles a race.
    if (lstat(secret_path.c_str(), &st) == 0) {
        std::fprintf(stderr, "zubrik-server: %s exists already; remove it first to make a new key pair\n",
                     secret_path.c_str());
        return 1;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    std::string secret_hex = to_hex(sk, sizeof sk) + "\n";
    // The raw key is wiped as soon as its hex form exists, and the hex form once it has been
    // written, whether or not that worked.
    sodium_memzero(sk, sizeof sk);
    std::string public_hex = to_hex(pk, sizeof pk);
    // O_EXCL: two key generations at once cannot overwrite each other's secret.
    int fd = open(secret_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0;
    if (ok) {
        // A short write counts as a failure, and the partial file is then removed so that it does
        // not block the next keygen.
        ok = write(fd, secret_hex.data(), secret_hex.size()) == (ssize_t)secret_hex.size() && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (!ok) unlink(secret_path.c_str());
    }
    sodium_memzero(secret_hex.data(), secret_hex.size());
    if (!ok || !write_file(public_path, public_hex + "\n", 0644)) {
        std::fprintf(stderr, "zubrik-server: cannot write the key pair into %s\n", dir.c_str());
        return 1;
    }
    // Only the public key goes to standard output, messages going to standard error, so a script
    // can capture it.
    std::printf("%s\n", public_hex.c_str());
    return 0;
}

bool load_secret_key(const std::string& dir, unsigned char* sk) {
    std::string hex;
    if (!read_file(dir + "/" + UPDATE_SECRET_KEY_FILE, &hex, 4096)) return false;
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    size_t n = 0;
    // The secret key is 64 bytes, so exactly 128 hex digits must remain once the line end is
    // stripped. The text is wiped whether or not it decodes.
    bool ok = hex.size() == 2 * crypto_sign_SECRETKEYBYTES &&
              sodium_hex2bin(sk, crypto_sign_SECRETKEYBYTES, hex.data(), hex.size(), nullptr, &n, nullptr) == 0 &&
              n == crypto_sign_SECRETKEYBYTES;
    sodium_memzero(hex.data(), hex.size());
    return ok;
}

int publish(const std::string& dir, const std::string& key_dir, const std::string& executable_path,
            const std::string& version) {
    int major, minor;
    if (!parse_version(version, &major, &minor)) {
        std::fprintf(stderr, "zubrik-server: publish wants the version as MAJOR.MINOR, not '%s'\n", version.c_str());
        return 2;
    }
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    if (!load_secret_key(key_dir, sk)) {
        std::fprintf(stderr, "zubrik-server: no signing key in %s; make one with 'zubrik-server --keys %s keygen'\n",
                     key_dir.c_str(), key_dir.c_str());
        return 1;
    }
    std::string executable, package;
    if (!read_file(executable_path, &executable, EXECUTABLE_MAX) || !build_update_package(executable, &package)) {
        // From load_secret_key on, each way out has to wipe sk; this one leaves before the
        // signing.
        sodium_memzero(sk, sizeof sk);
        std::fprintf(stderr, "zubrik-server: cannot read %s as an executable of at most %zu bytes\n",
                     executable_path.c_str(), EXECUTABLE_MAX);
        return 1;
    }
    // Rebuilt from the parsed numbers, so "024.010" is signed and published as "24.10". The
    // signature and version.txt must use this same text, as the signature covers the version.
    const std::string version_text = std::to_string(major) + "." + std::to_string(minor);
    const std::string message = update_signed_message(version_text, package);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, (const unsigned char*)message.data(), message.size(), sk);
    sodium_memzero(sk, sizeof sk);
    std::string update_dir = dir + "/update";
    if (mkdir(update_dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "zubrik-server: cannot create %s\n", update_dir.c_str());
        return 1;
    }
    std::string package_path = update_dir + "/" + UPDATE_PACKAGE_NAME;
    std::string text = version_text + "\n";
    // The || chain stops at the first failure, so version.txt keeps announcing the old version
    // unless both the package and its signature were written.
    if (!write_file(package_path, package, 0644) ||
        !write_file(package_path + ".sig", std::string((const char*)sig, sizeof sig), 0644) ||
        !write_file(dir + "/version.txt", text, 0644)) {
        std::fprintf(stderr, "zubrik-server: cannot write the update into %s\n", dir.c_str());
        return 1;
    }
    std::printf("published %s as version %d.%d: %zu bytes, package %zu bytes\n", executable_path.c_str(), major,
                minor, executable.size(), package.size());
    return 0;
}

}  // namespace


int publish_command(const std::string& data_dir, const std::string& key_dir, const std::vector<std::string>& words) {
    bool keygen_words = words.size() == 1 && words[0] == "keygen";
    bool publish_words = words.size() == 3 && words[0] == "publish";
    if (!keygen_words && !publish_words) {
        std::fprintf(stderr, "usage: zubrik-server --keys KEYDIR keygen\n"
                             "       zubrik-server [--data DIR] --keys KEYDIR publish EXECUTABLE MAJOR.MINOR\n");
        return 2;
    }
    if (!key_dir_ok(data_dir, key_dir)) return 2;
    // Must come before keygen or publish uses libsodium; a negative result is the only failure, as
    // 1 just means it was initialised already.
    if (sodium_init() < 0) {
        std::fprintf(stderr, "zubrik-server: libsodium cannot start\n");
        return 1;
    }
    return keygen_words ? keygen(key_dir) : publish(data_dir, key_dir, words[1], words[2]);
}

// Goes by the file name alone and does not read the contents; lstat makes a symbolic link of that
// name count too. An empty string means there is nothing to warn about.
std::string stray_signing_key_warning(const std::string& data_dir) {
    std::string path = data_dir + "/" + UPDATE_SECRET_KEY_FILE;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "";
    return "zubrik-server: warning: " + path + " is an update signing key inside the data directory, which the "
           "server reads. Move " + UPDATE_SECRET_KEY_FILE + " and " + UPDATE_PUBLIC_KEY_FILE +
           " into a directory of their own (mode 700) and give it to keygen and publish with --keys DIR.\n";
}

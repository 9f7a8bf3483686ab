// Publishing client updates: the signing key pair, and the signed update package placed where the server
// serves it, with the version the clients are told about.
#pragma once
#include <string>
#include <vector>

constexpr const char* UPDATE_SECRET_KEY_FILE = "update-signing.key";   // in the data directory, mode 0600
constexpr const char* UPDATE_PUBLIC_KEY_FILE = "update-signing.pub";   // the key the clients are given
constexpr const char* UPDATE_PACKAGE_NAME = "zubrik-lin32-sse3.bin";   // served as /update/NAME

// "keygen": makes the key pair in the data directory (never over an existing one) and prints the public key
// in hexadecimal. "publish EXECUTABLE MAJOR.MINOR": builds the package from the executable, signs it, places
// package and signature under update/ and then sets version.txt. Returns the exit status.
int publish_command(const std::string& data_dir, const std::vector<std::string>& words);

// The package of an executable: "BuTT", its length (32-bit little-endian) and the bzip2 stream (block size
// 9). False when the executable is empty or cannot be compressed.
bool build_update_package(const std::string& executable, std::string* package);

// Publishing client updates: the signing key pair, and the signed update package placed where the server
// serves it, with the version the clients are told about.
#pragma once
#include <string>
#include <vector>

constexpr const char* UPDATE_SECRET_KEY_FILE = "update-signing.key";   // in the key directory, mode 0600
constexpr const char* UPDATE_PUBLIC_KEY_FILE = "update-signing.pub";   // the key the clients are given
constexpr const char* UPDATE_PACKAGE_NAME = "zubrik-lin32-sse3.bin";   // served as /update/NAME

// "keygen": makes the key pair in the key directory (never over an existing one) and prints the public key
// in hexadecimal. "publish EXECUTABLE MAJOR.MINOR": builds the package from the executable, signs it with
// its version, places package and signature under the data directory's update/ and then sets version.txt.
// The key directory is a directory of its own, outside the data directory that the network-facing server
// reads, and its owner's alone. Returns the exit status.
int publish_command(const std::string& data_dir, const std::string& key_dir, const std::vector<std::string>& words);

// A warning for standard error when a signing key lies in the data directory, where older versions put it;
// empty when there is none.
std::string stray_signing_key_warning(const std::string& data_dir);

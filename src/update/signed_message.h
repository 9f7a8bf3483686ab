// What an update signature covers: the version the package is published as, and the package itself, so
// that a signed package cannot be offered as another version. The publishing server (which does not link
// the client's libraries) and the client both build the message with this one function.
#pragma once
#include <string>
#include <string_view>

constexpr std::string_view UPDATE_SIGNED_PREFIX = "zubrik update ";

// "zubrik update " + version ("MAJOR.MINOR") + "\n" + the package bytes.
inline std::string update_signed_message(std::string_view version, std::string_view package) {
    std::string message;
    message.reserve(UPDATE_SIGNED_PREFIX.size() + version.size() + 1 + package.size());
    message.append(UPDATE_SIGNED_PREFIX).append(version).append(1, '\n').append(package);
    return message;
}

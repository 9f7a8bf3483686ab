// Authenticated multipart/form-data requests to the Simulation Server, and escaping text for URL queries.
#pragma once
#include "net/http/http.h"
#include <string>
#include <string_view>
#include <vector>

constexpr int BOUNDARY_MAX_LENGTH = 31;
// Boundary characters in rank order: index 0 is '0', 10 is 'A', 36 is 'a'.
extern const char BOUNDARY_ALPHABET[63];

// Chooses the shortest boundary the greedy ranking finds that occurs in no field's data, written into out as a
// NUL-terminated text; returns its length, or 0 when none of up to max_length characters is found. lengths
// nullptr means every data buffer is a NUL-terminated text.
int multipart_boundary(const char* const* data, const int* lengths, int count, char out[BOUNDARY_MAX_LENGTH + 1],
                       int max_length = BOUNDARY_MAX_LENGTH);

// The X-Auth-Hash of a request: 32 lowercase hex digits of MD5 over the user name, "-", each field's data
// followed by "-", and the key. A login has no fields. The server checks every signed request against this.
std::string request_digest(std::string_view user, const std::vector<std::string_view>& fields, std::string_view key);

// Sends the fields (names ending with a nullptr or "" entry; "field:file.name" for a file part) as a
// multipart POST, or a GET when names is nullptr or empty, with the authentication headers for user and key,
// and waits for the answer. lengths nullptr means every data buffer is a NUL-terminated text. The key itself
// is never sent. Returns the body (NUL-terminated, owned by the caller) or nullptr; status and length as
// http_collect reports them.
char* http_form_request(const char* url, const char* const* names, const char* const* data, const int* lengths,
                        const char* user, const char* key, int* status, int* length,
                        const HttpLimits* limits = nullptr);

// Appends text to the NUL-terminated destination with every byte but ASCII letters and digits written as
// "%XX" (uppercase hex). The destination needs room for three bytes per text byte more.
void url_escape_append(char* destination, const char* text);

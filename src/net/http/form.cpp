// Multipart bodies with a boundary chosen from the data, the X-Auth-* headers with their MD5 digest, and URL
// escaping.
#include "net/http/form.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "net/http/http.h"
#include "net/http/md5.h"

// Builds and sends form requests, and escapes text for URLs. http_form_request measures the
// fields, has multipart_boundary find a separator absent from their data, assembles the body, adds
// the authentication headers with a hash from request_digest, and lets http_collect deliver the
// reply. The computed sizes feed the boundary search, the body and the hash alike, so all three
// cover the same bytes. The alphabet and its index function serve the boundary search, and the
// index function also decides which characters a URL keeps.
const char BOUNDARY_ALPHABET[63] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The offsets must match the order of BOUNDARY_ALPHABET, since counts are gathered by this index
// and turned back into characters through that table.
static int alphabet_index(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 36;
    return -1;
}

// Grows the boundary one character at a time, counting which characters follow the current prefix
// in the data and appending the rarest. A count of zero means the longer string occurs nowhere.
// Data "0123" gives "4"; data holding the whole alphabet once, in order, gives "00".
int multipart_boundary(const char* const* data, const int* lengths, int count, char out[BOUNDARY_MAX_LENGTH + 1],
                       int max_length) {
    if (max_length < 1 || max_length > BOUNDARY_MAX_LENGTH) max_length = BOUNDARY_MAX_LENGTH;
    int k = 0;
    out[0] = 0;
    for (;;) {
        int64_t counts[62] = {};
        for (int f = 0; f < count; f++) {
            const unsigned char* d = (const unsigned char*)data[f];
            int64_t n = !d ? 0 : lengths ? lengths[f] : (int64_t)std::strlen(data[f]);
            // A field no longer than the prefix has no room for the prefix and a following
            // character.
            if (!d || n <= k) continue;
            for (int64_t j = 0; j + k < n; j++) {
                if (k > 0 && std::memcmp(d + j, out, (size_t)k) != 0) continue;
                int i = alphabet_index(d[j + k]);
                if (i >= 0) counts[i]++;
            }
        }
        int best = 0;
        for (int i = 1; i < 62; i++)
            if (counts[i] < counts[best]) best = i;
        out[k++] = BOUNDARY_ALPHABET[best];
        out[k] = 0;
        // Tested before the length limit, so a boundary of exactly max_length characters is still
        // accepted.
        if (counts[best] == 0) return k;
        if (k == max_length) {
            out[0] = 0;
            return 0;
        }
    }
}

// Hashes the user, each field and the key with a dash between them: user "u", fields "ab" and "c"
// and key "k" hash as "u-ab-c-k".
std::string request_digest(std::string_view user, const std::vector<std::string_view>& fields, std::string_view key) {
    Md5Context ctx;
    md5_init(&ctx);
    md5_update(&ctx, user.data(), (uint32_t)user.size());
    md5_update(&ctx, "-", 1);
    for (std::string_view field : fields) {
        md5_update(&ctx, field.data(), (uint32_t)field.size());
        md5_update(&ctx, "-", 1);
    }
    md5_update(&ctx, key.data(), (uint32_t)key.size());
    unsigned char digest[16];
    md5_final(digest, &ctx);
    char hex[33];
    md5_digest_hex(hex, digest);
    return hex;
}

char* http_form_request(const char* url, const char* const* names, const char* const* data, const int* lengths,
                        const char* user, const char* key, int* status, int* length, const HttpLimits* limits) {
    // The list ends at a null or empty name, and a null list counts as no fields.
    int count = 0;
    while (names && names[count] && names[count][0]) count++;
    std::vector<int> sizes((size_t)count);
    for (int i = 0; i < count; i++)
        sizes[(size_t)i] = !data[i] ? 0 : lengths ? lengths[i] : (int)std::strlen(data[i]);

    char boundary[BOUNDARY_MAX_LENGTH + 1] = "";
    std::string body;
    if (count > 0) {
        // Fails before http_start, so there is no request to release here.
        if (multipart_boundary(data, sizes.data(), count, boundary) == 0) {
            if (status) *status = HTTP_INTERNAL_CLIENT_ERROR;
            if (length) *length = 0;
            return nullptr;
        }
        for (int i = 0; i < count; i++) {
            const char* name = names[i];
            // A colon splits a field name from a file name: "file:a.bin" becomes name="file" and
            // filename="a.bin".
            const char* colon = std::strchr(name, ':');
            body += "--";
            body += boundary;
            body += "\r\nContent-transfer-encoding: binary\r\ncontent-disposition: form-data; name=\"";
            if (colon) {
                body.append(name, (size_t)(colon - name));
                body += "\"; filename=\"";
                body += colon + 1;
            } else {
                body += name;
            }
            body += "\"\r\n\r\n";
            if (sizes[(size_t)i] > 0) body.append(data[i], (size_t)sizes[(size_t)i]);
            body += "\r\n";
        }
        body += "--";
        body += boundary;
        body += "--\r\n";
    }

    HttpRequest* r = http_start(nullptr, url, count > 0 ? body.data() : nullptr, (int)body.size(), false);
    if (r && limits) http_set_limits(r, *limits);
    bool has_user = user && *user;
    bool has_key = key && *key;
    // A user without a key sends only the name; the object list and hash need both.
    if (r && has_user) {
        http_add_header(r, "X-Auth-User", user);
        if (has_key) {
            if (count > 0) {
                // Lists the names without their file parts, in the order the hash takes the data:
                // "id" and "file:a.bin" give "id file".
                std::string objects;
                for (int i = 0; i < count; i++) {
                    const char* colon = std::strchr(names[i], ':');
                    if (i > 0) objects += ' ';
                    objects.append(names[i], colon ? (size_t)(colon - names[i]) : std::strlen(names[i]));
                }
                http_add_header(r, "X-Auth-Objects", objects.c_str());
            }
            // Null data is hashed as an empty field, and a negative size becomes 0 before the cast
            // could turn it into a huge length.
            std::vector<std::string_view> fields;
            for (int i = 0; i < count; i++)
                fields.emplace_back(sizes[(size_t)i] > 0 ? data[i] : "", (size_t)std::max(sizes[(size_t)i], 0));
            http_add_header(r, "X-Auth-Hash", request_digest(user, fields, key).c_str());
        }
    }
    if (r && count > 0) {
        std::string type = std::string("multipart/form-data, boundary=") + boundary;
        http_add_header(r, "Content-type", type.c_str());
    }
    return http_collect(r, status, length);
}

// Appends at the existing terminator. Each byte may become three, so destination needs room for up
// to 3 * strlen(text) more characters plus the terminator. "a b" is appended as "a%20b".
void url_escape_append(char* destination, const char* text) {
    static const char HEX[] = "0123456789ABCDEF";
    char* p = destination + std::strlen(destination);
    // Read as unsigned so that bytes from 0x80 up give table indexes of 0 to 15: 0xC3 becomes
    // "%C3".
    for (const unsigned char* s = (const unsigned char*)text; *s; s++) {
        if (alphabet_index(*s) >= 0) {
            *p++ = (char)*s;
        } else {
            *p++ = '%';
            *p++ = HEX[*s >> 4];
            *p++ = HEX[*s & 15];
        }
    }
    *p = 0;
}

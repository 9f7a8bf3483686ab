// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps, little-endian words.
#include "net/http/md5.h"
#include <cstring>

// Turns a byte stream into a 16-byte digest and, if wanted, its hexadecimal text. A context goes
// through md5_init, then md5_update as often as there is data, then md5_final. Its buffer holds
// the bytes that do not yet fill a 64-byte block, and its bit count tells how many those are. Full
// blocks go to md5_block, which folds them into the four state words. md5_hex runs the whole
// sequence over one text.
static inline uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

static const uint32_t SINE_TABLE[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// One row per round, repeated every four steps. The entries run from 4 to 23, so rotate_left never
// shifts by 0 or 32.
static const int SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

static void md5_block(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[i * 4] | ((uint32_t)block[i * 4 + 1] << 8) | ((uint32_t)block[i * 4 + 2] << 16) |
               ((uint32_t)block[i * 4 + 3] << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int k;
        // The multipliers 5, 3 and 7 are odd, so each round reads all sixteen words once, in its
        // own order: round two starts with words 1, 6, 11.
        switch (i / 16) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotate_left(a + f + x[k] + SINE_TABLE[i], SHIFTS[i / 16][i % 4]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5_init(Md5Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void md5_update(Md5Context* ctx, const void* bytes, uint32_t count) {
    const unsigned char* in = (const unsigned char*)bytes;
    uint32_t used = (ctx->count[0] >> 3) & 63;
    uint32_t bits_low = count << 3;
    ctx->count[0] += bits_low;
    // An unsigned sum smaller than its addend has wrapped: 0xfffffff8 plus 8 bits gives 0, so one
    // is carried. The next line adds the three top bits that count << 3 lost.
    if (ctx->count[0] < bits_low) ctx->count[1]++;
    ctx->count[1] += count >> 29;
    uint32_t i = 0;
    uint32_t space = 64 - used;
    if (count >= space) {
        std::memcpy(ctx->buffer + used, in, space);
        md5_block(ctx->state, ctx->buffer);
        // With 10 bytes buffered and 200 new ones, 54 complete the buffer, blocks follow at 54 and
        // 118, and 18 bytes from 182 on stay buffered.
        for (i = space; i + 63 < count; i += 64) md5_block(ctx->state, in + i);
        used = 0;
    }
    if (count > i) std::memcpy(ctx->buffer + used, in + i, count - i);
}

void md5_final(unsigned char digest[16], Md5Context* ctx) {
    // The length is saved before padding, because md5_update counts the padding too.
    unsigned char length[8];
    for (int i = 0; i < 4; i++) {
        length[i] = (unsigned char)(ctx->count[0] >> (8 * i));
        length[4 + i] = (unsigned char)(ctx->count[1] >> (8 * i));
    }
    uint32_t used = (ctx->count[0] >> 3) & 63;
    // Padding ends at byte 56 of a block, leaving 8 for the length. With 3 bytes used it is 53
    // long; with 56 used it is 64 and runs into another block.
    uint32_t pad = used < 56 ? 56 - used : 120 - used;
    static const unsigned char PADDING[64] = {0x80};
    md5_update(ctx, PADDING, pad);
    md5_update(ctx, length, 8);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) digest[i * 4 + j] = (unsigned char)(ctx->state[i] >> (8 * j));
    std::memset(ctx, 0, sizeof *ctx);
}

void md5_digest_hex(char output[33], const unsigned char digest[16]) {
    static const char HEX[] = "0123456789abcdef";
    for (int i = 0; i < 16; i++) {
        output[i * 2] = HEX[digest[i] >> 4];
        output[i * 2 + 1] = HEX[digest[i] & 15];
    }
    output[32] = 0;
}

void md5_hex(char output[33], const char* text, uint32_t count) {
    if (count == 0) count = (uint32_t)std::strlen(text);
    Md5Context ctx;
    md5_init(&ctx);
    md5_update(&ctx, text, count);
    unsigned char digest[16];
    md5_final(digest, &ctx);
    md5_digest_hex(output, digest);
}

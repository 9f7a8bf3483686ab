// MD5 message digest (RFC 1321), incremental and as a 32-digit lowercase hexadecimal text.
#pragma once
#include <cstdint>

struct Md5Context {
    uint32_t state[4];       // chaining words A, B, C, D
    uint32_t count[2];       // message length in bits, low word first
    unsigned char buffer[64];
};

void md5_init(Md5Context* ctx);
void md5_update(Md5Context* ctx, const void* bytes, uint32_t count);
void md5_final(unsigned char digest[16], Md5Context* ctx);
// MD5 of the first count bytes of text (0: its text length) as 32 lowercase hex digits and a NUL.
void md5_hex(char output[33], const char* text, uint32_t count);
// The 16 digest bytes as 32 lowercase hex digits and a NUL.
void md5_digest_hex(char output[33], const unsigned char digest[16]);

// The snapshot layout: the raw state dump with its particle records turned into eight planes of one field each
// (all types, then all timers, ..., so that like bytes stand together and compress faster and smaller; a free
// record's timer, its free-list link, as the difference from the next index), then
// the signs, the random state, the save identity and the bytes of the last-opened save after their length.
#include "app/snapshot.h"
#include <zstd.h>
#include <cstdlib>
#include <cstring>
#include <thread>
#include "net/current_save.h"
#include "sim/particles.h"
#include "sim/random.h"
#include "sim/signs.h"
#include "sim/state_dump.h"

namespace {

constexpr int COMPRESSION_LEVEL = 1;
constexpr unsigned COMPRESSION_THREADS_MAX = 4;
constexpr size_t RECORDS_AT = 8;   // the particle records follow the dump's magic
constexpr int FIELDS = (int)(sizeof(Particle) / 4);

// Record-major to field-major and back, over the particle records of a dump.
void records_to_planes(const uint8_t* dump, uint8_t* out) {
    const uint32_t* src = (const uint32_t*)(dump + RECORDS_AT);
    uint32_t* dst = (uint32_t*)(out + RECORDS_AT);
    for (int i = 0; i < PARTICLE_CAPACITY; i++) {
        for (int f = 0; f < FIELDS; f++) dst[(size_t)f * PARTICLE_CAPACITY + i] = src[(size_t)i * FIELDS + f];
        // A free record's timer is the next free index, mostly i + 1: kept as the difference, mostly 0.
        if (src[(size_t)i * FIELDS] == 0) dst[PARTICLE_CAPACITY + i] -= (uint32_t)i + 1;
    }
}

void planes_to_records(const uint8_t* in, uint8_t* dump) {
    const uint32_t* src = (const uint32_t*)(in + RECORDS_AT);
    uint32_t* dst = (uint32_t*)(dump + RECORDS_AT);
    for (int i = 0; i < PARTICLE_CAPACITY; i++) {
        for (int f = 0; f < FIELDS; f++) dst[(size_t)i * FIELDS + f] = src[(size_t)f * PARTICLE_CAPACITY + i];
        if (src[i] == 0) dst[(size_t)i * FIELDS + 1] += (uint32_t)i + 1;
    }
}

// The dump as the state dump code writes and reads it (record-major), between the planes and the tables.
uint8_t dump_scratch[STATE_DUMP_SIZE];
constexpr size_t FIXED_SIZE = STATE_DUMP_SIZE + sizeof signs + sizeof(RandState) + sizeof(SaveIdentity) + 4;

void put(std::vector<uint8_t>& out, size_t& at, const void* p, size_t n) {
    std::memcpy(out.data() + at, p, n);
    at += n;
}

bool terminated(const char* s, size_t size) { return std::memchr(s, '\0', size) != nullptr; }

bool valid_signs(const Sign* s) {
    for (int i = 0; i < SIGN_COUNT; i++)
        if (!terminated(s[i].text, sizeof s[i].text) || s[i].justification < 0 || s[i].justification > 2)
            return false;
    return true;
}

bool valid_flag(const bool& flag) {
    unsigned char b;
    std::memcpy(&b, &flag, 1);
    return b <= 1;
}

bool valid_identity(const SaveIdentity& id) {
    return valid_flag(id.is_online) && valid_flag(id.is_own) && terminated(id.save_id, sizeof id.save_id) && terminated(id.save_name, sizeof id.save_name) &&
           terminated(id.save_tags, sizeof id.save_tags) && terminated(id.save_author, sizeof id.save_author);
}

}  // namespace

size_t snapshot_max_size() { return FIXED_SIZE + SNAPSHOT_SAVE_MAX; }

void snapshot_take(std::vector<uint8_t>& out) {
    const uint32_t save_size =
        current_save.last_save && current_save.last_save_size > 0 &&
                (size_t)current_save.last_save_size <= SNAPSHOT_SAVE_MAX
            ? (uint32_t)current_save.last_save_size
            : 0;
    out.resize(FIXED_SIZE + save_size);
    state_dump_encode(dump_scratch);
    std::memcpy(out.data(), dump_scratch, RECORDS_AT);
    records_to_planes(dump_scratch, out.data());
    const size_t records_end = RECORDS_AT + sizeof particles.p;
    std::memcpy(out.data() + records_end, dump_scratch + records_end, STATE_DUMP_SIZE - records_end);
    size_t at = STATE_DUMP_SIZE;
    put(out, at, signs, sizeof signs);
    put(out, at, &sim_rand_state, sizeof sim_rand_state);
    const SaveIdentity id = current_save_identity();
    put(out, at, &id, sizeof id);
    put(out, at, &save_size, 4);
    if (save_size) put(out, at, current_save.last_save, save_size);
}

bool snapshot_restore(const uint8_t* data, size_t size) {
    if (size < FIXED_SIZE) return false;
    static Sign new_signs[SIGN_COUNT];
    RandState rand_state;
    SaveIdentity id;
    uint32_t save_size;
    size_t at = STATE_DUMP_SIZE;
    std::memcpy(new_signs, data + at, sizeof new_signs);
    at += sizeof new_signs;
    std::memcpy(&rand_state, data + at, sizeof rand_state);
    at += sizeof rand_state;
    std::memcpy(&id, data + at, sizeof id);
    at += sizeof id;
    std::memcpy(&save_size, data + at, 4);
    at += 4;
    if (save_size > SNAPSHOT_SAVE_MAX || size != FIXED_SIZE + save_size) return false;
    if (rand_state.pos < 0 || rand_state.pos > 33 || !valid_signs(new_signs) || !valid_identity(id)) return false;
    unsigned char* save = nullptr;
    if (save_size) {
        save = (unsigned char*)std::malloc(save_size);
        if (!save) return false;
        std::memcpy(save, data + at, save_size);
    }
    std::memcpy(dump_scratch, data, RECORDS_AT);
    planes_to_records(data, dump_scratch);
    const size_t records_end = RECORDS_AT + sizeof particles.p;
    std::memcpy(dump_scratch + records_end, data + records_end, STATE_DUMP_SIZE - records_end);
    if (state_dump_decode(dump_scratch, STATE_DUMP_SIZE) != STATE_OK) {
        std::free(save);
        return false;
    }
    std::memcpy(signs, new_signs, sizeof signs);
    sim_rand_state = rand_state;
    current_save_reset();
    current_save_restore_identity(id);
    current_save.last_save = save;
    current_save.last_save_size = (int)save_size;
    return true;
}

// A context at the fast level, with a checksum so that a damaged file or step is never taken for a state.
static ZSTD_CCtx* compressor() {
    static ZSTD_CCtx* ctx = [] {
        ZSTD_CCtx* c = ZSTD_createCCtx();
        if (c && (ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, COMPRESSION_LEVEL)) ||
                  ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1)))) {
            ZSTD_freeCCtx(c);
            c = nullptr;
        }
        // A few threads where the library has them (the output is the same); one otherwise.
        unsigned threads = std::thread::hardware_concurrency();
        threads = threads > COMPRESSION_THREADS_MAX ? COMPRESSION_THREADS_MAX : threads;
        if (c && threads > 1) ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, (int)threads);
        return c;
    }();
    return ctx;
}

bool snapshot_compress(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out) {
    ZSTD_CCtx* ctx = compressor();
    if (!ctx) return false;
    // Compressed into one buffer kept from call to call, then copied out at its size: a fresh buffer of the
    // bound's size would be cleared page by page every time.
    static std::vector<uint8_t> packed;
    if (packed.size() < ZSTD_compressBound(raw.size())) packed.resize(ZSTD_compressBound(raw.size()));
    size_t n = ZSTD_compress2(ctx, packed.data(), packed.size(), raw.data(), raw.size());
    if (ZSTD_isError(n)) return false;
    out.assign(packed.begin(), packed.begin() + (long)n);
    return true;
}

bool snapshot_decompress(const uint8_t* data, size_t size, size_t max_size, std::vector<uint8_t>& out) {
    static ZSTD_DCtx* ctx = ZSTD_createDCtx();
    if (!ctx) return false;
    unsigned long long n = ZSTD_getFrameContentSize(data, size);
    if (n == ZSTD_CONTENTSIZE_ERROR || n == ZSTD_CONTENTSIZE_UNKNOWN || n > max_size) return false;
    out.resize((size_t)n);
    size_t got = ZSTD_decompressDCtx(ctx, out.data(), out.size(), data, size);
    return !ZSTD_isError(got) && got == n;
}

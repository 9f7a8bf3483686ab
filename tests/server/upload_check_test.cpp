// The server's upload checks agree with the client's own readers: a save passes exactly when the save reader
// loads it, a thumbnail exactly when the thumbnail reader draws it, over cut, bent and well-formed inputs.
#include "protocol/check.h"

#include "format/save_format.h"
#include "format/thumbnail.h"
#include "sim/elements.h"
#include "sim/walls.h"

#include <gtest/gtest.h>

#include <bzlib.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// bzip2 promises that its output fits in the input size plus 1% plus 600 bytes, and the buffer is
// sized by that rule. An empty body still gives a valid stream. On failure the result is empty, so
// a file built from it is a bare header.
std::string compress(const std::string& body) {
    std::vector<char> out(body.size() * 101 / 100 + 600);
    unsigned int n = (unsigned int)out.size();
    if (BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(body.data()), (unsigned int)body.size(), 9, 0,
                                 0) != BZ_OK)
        return "";
    return std::string(out.data(), n);
}

// A 12-byte header comes before the bzip2 stream. Its last four bytes hold the body length, low
// byte first: 57 becomes 39 00 00 00 in hex. A negative declared writes the body's true size;
// another value is written as given, so a header can disagree with its body.
std::string save_file(const std::string& body, int version = 24, int cw = 2, int ch = 1, int declared = -1,
                      int cell = 4) {
    uint32_t d = declared < 0 ? (uint32_t)body.size() : (uint32_t)declared;
    std::string head = {'f', 'u', 'C', 'K', (char)version, (char)cell, (char)cw, (char)ch,
                        (char)(d & 255), (char)(d >> 8 & 255), (char)(d >> 16 & 255), (char)(d >> 24)};
    return head + compress(body);
}

// Two cells, the first a fan; a CLNE, a SPRK and a DUST particle; one sign "abc".
std::string sample_body() {
    // The tests below rely on these offsets: 0-1 walls, 2-3 the fan, 4-35 types (two cells of 4 by
    // 4 pixels), 36-41 velocities, 42-44 lives, 45-46 remembered elements, 47-56 the sign, 57
    // bytes in all. Sections depend on each other: one more particle in types needs two more
    // velocity bytes and one more life.
    std::string b;
    b += (char)WALL_FAN;
    b += (char)0;
    b += "\x90\x70";  // fan x, fan y
    std::string types(32, '\0');
    types[0] = (char)EL_CLNE;
    types[1] = (char)EL_SPRK;
    types[9] = (char)EL_DUST;
    b += types;
    b += std::string("\x80\x80\x81\x7f\x90\x70", 6);  // velocities
    b += "\x05\x06\x07";                               // lives
    b += std::string(1, (char)EL_WATR) + std::string(1, (char)EL_METL);  // remembered elements
    // The length is passed because the literal holds zero bytes, at which a plain C string would
    // end.
    b += std::string("\x01\x02\x00\x03\x00\x01\x03", 7) + "abc";         // one sign
    return b;
}

bool reader_accepts(const std::string& bytes) {
    return save_read((const uint8_t*)bytes.data(), (int)bytes.size(), true, 0, 0) == LOAD_OK;
}

TEST(UploadCheck, SaveCheckAgreesWithTheSaveReader) {
    std::string body = sample_body();
    // Files of version 20 and older carry no remembered element for SPRK.
    std::string body20 = body;
    // The sign takes the last 10 bytes, so 57 - 11 = 46 is the byte just before it: what the SPRK
    // remembers. A change to the sign in sample_body() must change this 11 too.
    body20.erase(body.size() - 11, 1);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"whole", save_file(body)},
        {"version 20", save_file(body20, 20)},
        {"version 20 with a SPRK byte", save_file(body, 20)},
        {"version 25", save_file(body, 25)},
        {"cell size 8", save_file(body, 24, 2, 1, -1, 8)},
        {"too wide", save_file(body, 24, 137, 1)},
        {"empty rectangle", save_file(std::string(1, '\0'), 24, 0, 0)},
        {"declared zero", save_file(body, 24, 2, 1, 0)},
        {"declared too short", save_file(body, 24, 2, 1, (int)body.size() - 1)},
        {"declared longer", save_file(body, 24, 2, 1, (int)body.size() + 100)},
        {"declared beyond any save", save_file(body, 24, 2, 1, SAVE_BODY_MAX + 1)},
        {"trailing bytes", save_file(body + "zz")},
        {"bad magic", "fuck" + save_file(body).substr(4)},
        {"not bzip2", save_file(body).substr(0, 12) + std::string(40, 'x')},
        {"short file", save_file(body).substr(0, 15)},
    };
    std::string bad_type = body;
    // Types start at offset 4, so this is pixel 5, empty in the sample; ELEMENT_COUNT is the first
    // number past the elements.
    bad_type[4 + 5] = (char)ELEMENT_COUNT;
    cases.push_back({"element 22", save_file(bad_type)});
    // Cut at every length: each section's end, the middle of each, and the sign text.
    for (size_t n = 0; n < body.size(); ++n) cases.push_back({"cut at " + std::to_string(n), save_file(body.substr(0, n))});
    // A real whole-area save from our writer.
    int length = 0;
    // The buffer belongs to the caller: it is copied into the case first and then released with
    // free().
    uint8_t* written = save_write(0, 0, 544, 384, &length);
    cases.push_back({"written", std::string((const char*)written, (size_t)length)});
    free(written);

    // Agreement alone would also hold if both sides refused everything, so the accepted files are
    // counted and a few verdicts are pinned down below.
    int accepted = 0;
    for (const auto& [what, bytes] : cases) {
        bool ours = save_bytes_ok(bytes);
        EXPECT_EQ(ours, reader_accepts(bytes)) << what;
        accepted += ours;
    }
    EXPECT_TRUE(save_bytes_ok(save_file(body)));
    EXPECT_TRUE(save_bytes_ok(save_file(body20, 20)));
    EXPECT_FALSE(save_bytes_ok(save_file(body, 20)));
    EXPECT_FALSE(save_bytes_ok(save_file(body.substr(0, body.size() - 1))));
    EXPECT_GE(accepted, 5);
}

TEST(UploadCheck, ThumbnailCheckAgreesWithTheThumbnailReader) {
    auto thumb = [](const std::string& map, int version = 22, int width = 136) {
        std::string head = {'S', 'h', 'I', 't', (char)version, 4, (char)width, 96};
        return head + compress(map);
    };
    std::string map(THUMB_MAP_SIZE, '\0');
    map[1000] = (char)EL_WATR;
    map[2000] = (char)THUMB_WALL;
    std::string odd = map;
    odd[THUMB_MAP_SIZE - 1] = (char)ELEMENT_COUNT;  // the last pixel: the check must read the whole map
    std::vector<std::pair<std::string, std::string>> cases = {
        {"valid", thumb(map)},          {"invalid last byte", thumb(odd)},
        {"version 23", thumb(map, 23)}, {"width 100", thumb(map, 22, 100)},
        {"map too short", thumb(map.substr(0, THUMB_MAP_SIZE - 1))},
        {"map too long", thumb(map + "x")}, {"a save", save_file(sample_body())},
    };
    std::unique_ptr<FrameBuffer> fb(new FrameBuffer);
    for (const auto& [what, bytes] : cases) {
        // A return of 0 means drawn. One frame buffer serves all the cases, since the pixels are
        // not looked at.
        bool reader = thumb_draw((const uint8_t*)bytes.data(), (int)bytes.size(), true, *fb, 0, 0, 1) == 0;
        EXPECT_EQ(thumb_bytes_ok(bytes), reader) << what;
    }
    EXPECT_TRUE(thumb_bytes_ok(thumb(map)));
    EXPECT_FALSE(thumb_bytes_ok(thumb(odd)));
}

TEST(UploadCheck, NamesTagsAndIds) {
    // Starting from 0 shows that 42 was really written by the parser.
    int64_t id = 0;
    EXPECT_TRUE(parse_save_id("42", &id));
    EXPECT_EQ(id, 42);
    // Zero, signs, leading blanks, hex and a 16-digit number are all refused, not just text
    // without digits.
    for (const char* bad : {"", "0", "4a", "-1", " 1", "1234567890123456", "0x10"})
        EXPECT_FALSE(parse_save_id(bad, &id)) << bad;
    EXPECT_TRUE(valid_save_name("A name with spaces"));
    EXPECT_FALSE(valid_save_name(std::string(64, 'a')));
    EXPECT_FALSE(valid_save_name("tab\there"));
    EXPECT_TRUE(valid_tag(std::string(32, 't')));
    EXPECT_FALSE(valid_tag("two words"));
    EXPECT_FALSE(valid_user_name("has space"));
    EXPECT_FALSE(valid_user_name("caf\xc3\xa9"));
}

}  // namespace

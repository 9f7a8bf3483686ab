// The preferences file: the first-start file byte for byte, the decoding of each field, the stop at the first
// failure, the length of a written file and its owner-only mode.
#include <sys/stat.h>
#include "io/prefs.h"
#include "io_fixture.h"

namespace {

using Prefs = IoTest;

// Builds a string the way the file stores it: a two-byte length, low byte first, then the
// characters with no terminator. "alice" becomes 5, 0 and five letters, seven bytes in all; an
// empty string is just two zero bytes.
Bytes str(const std::string& s) {
    Bytes b;
    b.push_back((uint8_t)(s.size() & 0xFF));
    b.push_back((uint8_t)(s.size() >> 8));
    for (char c : s) b.push_back((uint8_t)c);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes MAGIC = {0x4D, 0x6F, 0x46, 0x6F};

// Nothing here fills p before the read, so the defaults that the tests below expect for unread
// fields have to be in place once prefs_read returns.
Preferences read_bytes(const Bytes& b) {
    write_file(PREFS_FILE, b);
    Preferences p;
    prefs_read(p);
    return p;
}

TEST_F(Prefs, FirstStartHasDefaultsAndWritesSixteenBytes) {
    Preferences p;
    prefs_read(p);
    EXPECT_EQ(p.screen_scale, 1);
    EXPECT_EQ(p.display_mode, 3);
    EXPECT_FALSE(p.logged_in);
    EXPECT_FALSE(p.is_admin);
    EXPECT_STREQ(p.user_name, "");
    EXPECT_STREQ(p.proxy_text, "");
    EXPECT_EQ(p.update_flag, 0);
    EXPECT_EQ(p.stored_major, 0);
    ASSERT_TRUE(prefs_write(p, 0));
    // The sixteen bytes are the four magic bytes, two empty strings of two bytes each, scale 1,
    // mode 3, admin 0, an empty proxy string, then 24, 9 and the update flag: 4 + 2 + 2 + 3 + 2 +
    // 3.
    EXPECT_EQ(file_bytes(PREFS_FILE),
              (Bytes{0x4D, 0x6F, 0x46, 0x6F, 0, 0, 0, 0, 1, 3, 0, 0, 0, 0x18, 0x09, 0}));
    struct stat st;
    ASSERT_EQ(stat(PREFS_FILE, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Prefs, AnExistingFileIsMadeOwnerOnly) {
    write_file(PREFS_FILE, Bytes{1});
    // A mode passed when a file is opened applies only if that call creates it. Starting from a
    // 0644 file shows that prefs_write also tightens one that is already there.
    chmod(PREFS_FILE, 0644);
    Preferences p;
    prefs_defaults(p);
    ASSERT_TRUE(prefs_write(p, 1));
    struct stat st;
    ASSERT_EQ(stat(PREFS_FILE, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The second argument of prefs_write ends up as the last byte of the file.
    EXPECT_EQ(file_bytes(PREFS_FILE).back(), 1);
}

// The mode results match the low two bits of the byte: 6 gives 2 and 255 gives 3. Of the scale
// bytes tried, 2 gives 2 and the others fall back to 1, and a nonzero admin byte counts as true.
// The files end right after these three bytes, so the values must survive the failed read of the
// proxy.
TEST_F(Prefs, FieldBytesAreDecoded) {
    const struct {
        int scale_byte, mode_byte, admin_byte;
        int scale, mode;
        bool admin;
    } cases[] = {
        {3, 6, 0, 1, 2, false}, {2, 1, 1, 2, 1, true}, {0, 255, 7, 1, 3, true}, {1, 0, 0, 1, 0, false},
    };
    for (const auto& c : cases) {
        Preferences p = read_bytes(cat({MAGIC, str(""), str(""),
                                        {(uint8_t)c.scale_byte, (uint8_t)c.mode_byte, (uint8_t)c.admin_byte}}));
        EXPECT_EQ(p.screen_scale, c.scale) << c.scale_byte;
        EXPECT_EQ(p.display_mode, c.mode) << c.mode_byte;
        EXPECT_EQ(p.is_admin, c.admin);
    }
}

TEST_F(Prefs, ReadingStopsAtTheFirstFailure) {
    // The whole file is 4 + 7 + 5 + 3 + 20 + 3 = 42 bytes. The cases below cut it at or inside
    // field borders, so a new field in the format means new lengths here.
    const Bytes full = cat({MAGIC, str("alice"), str("k3y"), {2, 1, 1}, str("proxy.example:3128"), {24, 7, 1}});
    // Prefix length -> how far the reading got.
    const struct {
        const char* what;
        size_t len;
        bool name, key, scale, mode, admin, proxy, tail;
    } cases[] = {
        {"magic cut", 3, 0, 0, 0, 0, 0, 0, 0},
        {"name cut", 4 + 2 + 3, 0, 0, 0, 0, 0, 0, 0},
        {"after name", 4 + 7, 1, 0, 0, 0, 0, 0, 0},
        {"after key", 4 + 7 + 5, 1, 1, 0, 0, 0, 0, 0},
        {"after scale", 4 + 7 + 5 + 1, 1, 1, 1, 0, 0, 0, 0},
        {"after mode", 4 + 7 + 5 + 2, 1, 1, 1, 1, 0, 0, 0},
        {"after admin", 4 + 7 + 5 + 3, 1, 1, 1, 1, 1, 0, 0},
        {"tail of two", full.size() - 1, 1, 1, 1, 1, 1, 1, 0},
        {"whole", full.size(), 1, 1, 1, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fields before the cut must hold the file's values and those after it the defaults. In
        // the "tail of two" case the major and minor bytes are present, yet both stay 0: the last
        // three bytes are taken together or not at all.
        Preferences p = read_bytes(Bytes(full.begin(), full.begin() + (long)c.len));
        EXPECT_STREQ(p.user_name, c.name ? "alice" : "");
        EXPECT_EQ(p.logged_in, c.key);  // derived once both strings are read
        EXPECT_STREQ(p.auth_key, c.key ? "k3y" : "");
        EXPECT_EQ(p.screen_scale, c.scale ? 2 : 1);
        EXPECT_EQ(p.display_mode, c.mode ? 1 : 3);
        EXPECT_EQ(p.is_admin, c.admin);
        EXPECT_STREQ(p.proxy_text, c.proxy ? "proxy.example:3128" : "");
        EXPECT_EQ(p.stored_major, c.tail ? 24 : 0);
        EXPECT_EQ(p.stored_minor, c.tail ? 7 : 0);
        EXPECT_EQ(p.update_flag, c.tail ? 1 : 0);
    }
    Bytes bad_magic = full;
    // The change from 0x4D to 0x6D shows that the magic is compared exactly, case included.
    bad_magic[0] = 'm';
    EXPECT_STREQ(read_bytes(bad_magic).user_name, "");
}

TEST_F(Prefs, OverLongStringEmptiesTheFieldAndStops) {
    // A name of 64 characters is refused, while the 63 used further down are accepted. The key and
    // the bytes 2, 1, 0 after it are never applied, so scale and mode keep their defaults 1 and 3.
    Preferences p = read_bytes(cat({MAGIC, str(std::string(64, 'u')), str("k"), {2, 1, 0}}));
    EXPECT_STREQ(p.user_name, "");
    EXPECT_FALSE(p.logged_in);
    EXPECT_EQ(p.screen_scale, 1);
    EXPECT_EQ(p.display_mode, 3);

    // Here the proxy of 256 characters is the one refused. The name read before it stays, and the
    // 24 behind it is not reached, so stored_major is 0.
    p = read_bytes(cat({MAGIC, str(std::string(63, 'u')), str(""), {2, 1, 0}, str(std::string(256, 'p')), {24, 9, 0}}));
    EXPECT_EQ(std::string(p.user_name), std::string(63, 'u'));
    EXPECT_STREQ(p.proxy_text, "");
    EXPECT_EQ(p.stored_major, 0);

    // A key without a name is kept but does not count as logged in.
    p = read_bytes(cat({MAGIC, str(""), str("key")}));
    EXPECT_FALSE(p.logged_in);
    EXPECT_STREQ(p.auth_key, "key");
}

TEST_F(Prefs, WrittenFileHasItsLengthAndReadsBack) {
    Preferences p;
    prefs_defaults(p);
    std::snprintf(p.user_name, sizeof p.user_name, "%s", "bob");
    std::snprintf(p.auth_key, sizeof p.auth_key, "%s", "0123456789abcdef");
    std::snprintf(p.proxy_text, sizeof p.proxy_text, "%s", "10.0.0.1:8080");
    p.screen_scale = 2;
    p.display_mode = 0;
    p.is_admin = true;
    ASSERT_TRUE(prefs_write(p, 1));
    Bytes b = file_bytes(PREFS_FILE);
    // The sum follows the file order: magic, "bob" with its length, the 16-character key with its
    // length, three single bytes, the 13-character proxy with its length, and the three closing
    // bytes, 48 in all.
    EXPECT_EQ(b.size(), 4u + 2 + 3 + 2 + 16 + 3 + 2 + 13 + 3);
    EXPECT_EQ(Bytes(b.end() - 3, b.end()), (Bytes{24, 9, 1}));
    Preferences q;
    prefs_read(q);
    EXPECT_STREQ(q.user_name, "bob");
    EXPECT_STREQ(q.auth_key, "0123456789abcdef");
    // The test never sets logged_in before writing; the reader derives it from the name and key
    // being present.
    EXPECT_TRUE(q.logged_in);
    EXPECT_EQ(q.screen_scale, 2);
    EXPECT_EQ(q.display_mode, 0);
    EXPECT_TRUE(q.is_admin);
    EXPECT_STREQ(q.proxy_text, "10.0.0.1:8080");
    EXPECT_EQ(q.stored_major, 24);
    EXPECT_EQ(q.stored_minor, 9);
    EXPECT_EQ(q.update_flag, 1);
}

TEST_F(Prefs, UncreatableFileIsNotWritten) {
    Preferences p;
    prefs_defaults(p);
    // Opening a file for writing does not create its directory, so the open fails and prefs_write
    // must report that.
    EXPECT_FALSE(prefs_write(p, 0, "no-such-dir/zubrik.def"));
}

}  // namespace

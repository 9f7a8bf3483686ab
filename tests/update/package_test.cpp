// The package checks: the unpacking of "BuTT" packages, and the whole offer refusing what is malformed,
// unsigned or signed by another key, with its message and without writing anything.
#include <string>
#include "http/script_server.h"
#include "update_fixture.h"

using namespace update_test;

namespace {

// The literal is split after \x7f because a hex escape takes every hex digit that follows, and the
// E of ELF is one. The differing start and end around 3000 filler bytes make a cut or shifted
// result show up in the comparisons.
const std::string EXE = std::string("\x7f" "ELF stand-in executable ") + std::string(3000, 'x') + "end";

TEST(UpdateUnpack, PackageTable) {
    std::string good = package_of(EXE);
    std::string wrong_magic = good;
    // This differs from the right magic in letter case alone, so the check has to compare exact
    // bytes.
    wrong_magic[1] = 'U';
    std::string header16 = "BuTT" + le32(100) + std::string(8, '\x5a');   // 16 bytes: looked into, not bzip2
    // One byte fewer moves the expected result from UPDATE_BAD_STREAM to UPDATE_TOO_SHORT, which
    // pins the smallest length that is looked into at 16: 4 bytes of magic, 4 of size and 8 more.
    std::string header15 = header16.substr(0, 15);
    struct Case { const char* name; std::string bytes; UpdateUnpack expected; };
    // The wrong sizes sit in front of an intact stream, so the size field must equal the unpacked
    // length exactly: one less, one more and zero are all refused. The halved package keeps its
    // header, so there the stream itself has to be found incomplete.
    const Case cases[] = {
        {"good", good, UPDATE_UNPACKED},
        {"16 bytes with a correct header", header16, UPDATE_BAD_STREAM},
        {"15 bytes", header15, UPDATE_TOO_SHORT},
        {"empty", "", UPDATE_TOO_SHORT},
        {"wrong magic", wrong_magic, UPDATE_BAD_MAGIC},
        {"size field one short", package_of(EXE, (long)EXE.size() - 1), UPDATE_BAD_SIZE},
        {"size field one over", package_of(EXE, (long)EXE.size() + 1), UPDATE_BAD_SIZE},
        {"size field zero", package_of(EXE, 0), UPDATE_BAD_SIZE},
        {"size field 4 GiB", package_of(EXE, 0xFFFFFFFFL), UPDATE_BAD_SIZE},
        {"stream cut in half", good.substr(0, good.size() / 2), UPDATE_BAD_STREAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with values that no result may leave behind. A refusal therefore has
        // to write nullptr and 0 itself, which is checked below.
        char* exe = (char*)1;
        int length = -1;
        EXPECT_EQ(update_unpack(c.bytes.data(), (int)c.bytes.size(), &exe, &length), c.expected);
        if (c.expected == UPDATE_UNPACKED) {
            ASSERT_NE(exe, nullptr);
            EXPECT_EQ(std::string(exe, (size_t)length), EXE);
        } else {
            EXPECT_EQ(exe, nullptr);
            EXPECT_EQ(length, 0);
        }
        // The caller owns the unpacked buffer. After a refusal the pointer is null and free does
        // nothing.
        std::free(exe);
    }
}

TEST(UpdateSignature, ExactBytesVersionAndConfiguredKeyOnly) {
    // The configured key outlives a single test, and the first check below needs there to be none.
    update_config_reset();
    TestKey key, other(0x17);
    std::string package = package_of(EXE);
    std::string sig = key.sign_update("24.10", package);
    // Lengths are passed explicitly because a package and a signature are binary and may contain
    // zero bytes.
    auto valid = [&](const char* version, const std::string& bytes, const std::string& signature) {
        return update_signature_valid(version, bytes.data(), (int)bytes.size(), signature.data(),
                                      (int)signature.size());
    };
    EXPECT_FALSE(valid("24.10", package, sig)) << "no key configured";
    ASSERT_TRUE(update_set_key_hex(key.hex.c_str()));
    EXPECT_TRUE(valid("24.10", package, sig));
    std::string flipped = package;
    flipped[flipped.size() / 2] ^= 1;
    EXPECT_FALSE(valid("24.10", flipped, sig));
    EXPECT_FALSE(valid("24.11", package, sig)) << "the signature names the version";
    EXPECT_FALSE(valid("24.10", package, key.sign(package))) << "a signature of the bare package";
    EXPECT_FALSE(valid("24.10", package, sig.substr(0, 63)));
    // Version and package are right here, and the other key alone makes the signature invalid.
    EXPECT_FALSE(valid("24.10", package, other.sign_update("24.10", package)));
}

TEST(UpdateSettings, KeyAndUrlSources) {
    TestKey key;
    std::string arg = "update-key:" + key.hex;
    char prog[] = "zubrik", a_key[128], a_url[] = "update-url:http://127.0.0.1:9/pkg.bin";
    std::snprintf(a_key, sizeof a_key, "%s", arg.c_str());
    // The environment holds a malformed key while the argument holds a good one, so a configured
    // key can have come from the argument alone.
    setenv("ZUBRIK_UPDATE_KEY", "not hex", 1);
    char* with_key[] = {prog, a_key, a_url, nullptr};
    update_config_init(3, with_key);
    EXPECT_TRUE(update_key_configured()) << "the argument wins over the environment";
    EXPECT_STREQ(update_url(), "http://127.0.0.1:9/pkg.bin");

    char* bare[] = {prog, nullptr};
    // Without arguments the malformed environment value is what remains. The expected false also
    // shows that a new init drops the key which the previous one had set.
    update_config_init(1, bare);
    EXPECT_FALSE(update_key_configured()) << "a malformed key is no key";
    setenv("ZUBRIK_UPDATE_KEY", key.hex.c_str(), 1);
    update_config_init(1, bare);
    EXPECT_TRUE(update_key_configured());
    // The environment belongs to the whole process, so the variable is removed before other tests
    // can pick it up.
    unsetenv("ZUBRIK_UPDATE_KEY");
    // The last string has the full 64 characters and fails on its final g alone; "12" is valid hex
    // but too short.
    for (const char* bad : {"", "12", "zz", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg"})
        EXPECT_FALSE(update_set_key_hex(bad)) << bad;
    // Upper-case digits count as hex too.
    EXPECT_TRUE(update_set_key_hex(std::string(64, 'F').c_str()));

    // The default follows the server's base URL; a URL over 63 characters is not cut but refused.
    update_config_reset();
    server_config_reset();
    EXPECT_STREQ(update_url(), "http://127.0.0.1:8765/update/zubrik-lin32-sse3.bin");
    char s_arg[] = "server:http://example.invalid:81/";
    char* with_server[] = {prog, s_arg, nullptr};
    // The argument ends in a slash, yet the expected URL has a single one before "update". The new
    // base also shows up without another call of update_config_init.
    server_config_init(2, with_server);
    EXPECT_STREQ(update_url(), "http://example.invalid:81/update/zubrik-lin32-sse3.bin");
    update_set_url(("http://h/" + std::string(54, 'p')).c_str());
    EXPECT_EQ(std::strlen(update_url()), 63u);
    update_set_url(("http://h/" + std::string(55, 'p')).c_str());
    EXPECT_STREQ(update_url(), "");
    server_config_reset();
}

class UpdateOfferTest : public UpdateTest {};

// Every refusal goes through the whole offer: confirmed with Enter, downloaded from a loopback peer, and
// turned away with its message before anything reaches the disk.
TEST_F(UpdateOfferTest, RefusalsShowTheirMessageAndWriteNothing) {
    std::string good = package_of(EXE);
    std::string wrong_magic = good;
    wrong_magic[0] = 'b';
    std::string header16 = "BuTT" + le32(100) + std::string(8, '\x5a');
    // Chooses what the second request gets: a signature over the package, a 404, or a signature
    // over the package with an extra "x" at its end.
    enum Sig { SIGNED, UNSIGNED_404, WRONG_SIG };
    struct Case {
        const char* name;
        std::string package_answer;
        std::string package;   // what gets signed
        Sig sig;
        bool key_set;
        const char* message;
        int code;
    };
    // The malformed packages carry a matching signature, so their refusal must come from the
    // unpacking checks and not from the signature check.
    const Case cases[] = {
        {"16 bytes, correct header", answer_200(header16), header16, SIGNED, true, UPDATE_CORRUPT_TEXT, 0},
        {"15 bytes", answer_200(header16.substr(0, 15)), header16.substr(0, 15), SIGNED, true,
         UPDATE_CORRUPT_TEXT, 0},
        {"wrong magic", answer_200(wrong_magic), wrong_magic, SIGNED, true, UPDATE_CORRUPT_TEXT, 0},
        {"size field off by one", answer_200(package_of(EXE, (long)EXE.size() + 1)),
         package_of(EXE, (long)EXE.size() + 1), SIGNED, true, UPDATE_CORRUPT_TEXT, 0},
        {"good package, wrong signature", answer_200(good), good, WRONG_SIG, true, UPDATE_SIGNATURE_TEXT, 0},
        {"good package, no signature", answer_200(good), good, UNSIGNED_404, true, UPDATE_SIGNATURE_TEXT, 0},
        {"good package, no key", answer_200(good), good, SIGNED, false, UPDATE_SIGNATURE_TEXT, 0},
        {"package not found", answer_404, "", SIGNED, true,
         "The server does not have it: Not Found (404). It may have been deleted.", 0},
        {"200 without a body", answer_200(""), "", SIGNED, true, UPDATE_NO_DATA_TEXT, 0},
    };
    // The program an install would replace is this test binary itself. Its path and bytes are
    // taken before the first case, so that a stray "-update" file beside it or a changed binary
    // can be noticed afterwards.
    char* self = update_self_path();
    ASSERT_NE(self, nullptr);
    const std::string temp_beside_me = std::string(self) + "-update";
    const std::string my_bytes = read_file(self);
    std::free(self);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The signed version has to match the 25.0 offered below, or each signed case would be
        // refused for its version.
        std::string sig = key.sign_update("25.0", c.sig == WRONG_SIG ? c.package + "x" : c.package);
        // The answers are used in order: the package first, then its signature.
        ScriptServer server({{c.package_answer, ScriptReply::CLOSE},
                             {c.sig == UNSIGNED_404 ? answer_404 : answer_200(sig), ScriptReply::CLOSE}});
        // Drops the key left by the previous case; the case without a key depends on it.
        update_config_reset();
        if (c.key_set) update_set_key_hex(key.hex.c_str());
        update_set_url(server.url("/update/zubrik-lin32-sse3.bin").c_str());
        EnterPlatform run;   // Enter confirms the offer, and closes the refusal once it has been drawn
        platform_install(&run);
        update_offer(buf, 25, 0);
        EXPECT_TRUE(frame_shows(run.last_frame(), error_box_region(c.message, c.code)));
        EXPECT_FALSE(frame_shows(run.last_frame(), error_box_region(UPDATE_FAILED_TEXT)));
        server.stop();
        std::vector<std::string> requests = server.requests();
        ASSERT_GE(requests.size(), 1u);
        // rfind with position 0 can match at the start alone, which makes this a prefix test.
        EXPECT_EQ(requests[0].rfind("GET /update/zubrik-lin32-sse3.bin HTTP/1.1\n", 0), 0u);
        if (requests.size() > 1) {
            EXPECT_EQ(requests[1].rfind("GET /update/zubrik-lin32-sse3.bin.sig ", 0), 0u);
        }
        if (!c.key_set) {
            EXPECT_EQ(requests.size(), 1u) << "no signature is fetched without a key";
        }
        EXPECT_FALSE(exists(dir + "/zubrik.def")) << "the preferences were not written";
        EXPECT_FALSE(exists(temp_beside_me));
        // The local platform ends with this turn of the loop, so the fixture's own is installed
        // again before the pointer to it goes stale.
        platform_install(&sp);
    }
    // Cutting the 7 characters of "-update" gives back the path of this program, whose own string
    // was freed above.
    EXPECT_EQ(read_file(temp_beside_me.substr(0, temp_beside_me.size() - 7)), my_bytes);
}

TEST_F(UpdateOfferTest, DeclinedOfferFetchesNothing) {
    ScriptServer server({});
    // Key and URL are both set, so the Escape on the second frame is what keeps the download from
    // starting.
    update_set_key_hex(key.hex.c_str());
    update_set_url(server.url("/update/zubrik-lin32-sse3.bin").c_str());
    sp.frame().frame().key(KEY_ESCAPE);
    update_offer(buf, 24, 10);
    EXPECT_TRUE(frame_shows(sp.last_frame(), region_of([](FrameBuffer& fb) {
        confirm_box(fb, "Do you want to update Zubrik?", "Your version: 24.9, new version: 24.10.", "Update");
    })));
    server.stop();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(exists(dir + "/zubrik.def"));
}

// Whoever can change the plain-HTTP answers may offer an older signed package, or a package under another
// version than it was signed with: both are refused with their message before anything is written.
TEST_F(UpdateOfferTest, NoRollBackAndNoVersionOtherThanTheSignedOne) {
    std::string package = package_of(EXE);
    // The requests column shows the order of the checks. A version that is not newer than the
    // running 24.9 is refused before any connection, while a version that does not match the
    // signature is noticed after both package and signature were fetched.
    struct Case {
        const char* name;
        int major, minor;       // announced
        const char* signed_as;
        const char* message;
        size_t requests;
    } cases[] = {
        {"correctly signed older version", 24, 8, "24.8", UPDATE_NOT_NEWER_TEXT, 0},
        {"the running version again", 24, 9, "24.9", UPDATE_NOT_NEWER_TEXT, 0},
        {"announced newer than it was signed", 24, 11, "24.10", UPDATE_SIGNATURE_TEXT, 2},
        {"announced older than it was signed", 24, 10, "24.11", UPDATE_SIGNATURE_TEXT, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server({{answer_200(package), ScriptReply::CLOSE},
                             {answer_200(key.sign_update(c.signed_as, package)), ScriptReply::CLOSE}});
        update_config_reset();
        update_set_key_hex(key.hex.c_str());
        EnterPlatform run;
        platform_install(&run);
        int length = -1;
        // Calls the download step directly, without the confirmation, and a refusal must return
        // nullptr.
        EXPECT_EQ(download_update(buf, server.url("/update/zubrik-lin32-sse3.bin").c_str(), c.major, c.minor,
                                  &length),
                  nullptr);
        EXPECT_TRUE(frame_shows(run.last_frame(), error_box_region(c.message)));
        server.stop();
        EXPECT_EQ(server.requests().size(), c.requests);
        platform_install(&sp);
    }
}

TEST_F(UpdateOfferTest, SignedPackageDownloadsToTheExecutable) {
    std::string package = package_of(EXE);
    ScriptServer server({{answer_200(package), ScriptReply::CLOSE},
                         {answer_200(key.sign_update("24.10", package)), ScriptReply::CLOSE}});
    update_set_key_hex(key.hex.c_str());
    int length = 0;
    // Version 24.10 has to count as newer than 24.9, so the minor parts are compared as whole
    // numbers, 10 against 9; read as decimals, 24.10 would be the smaller. The returned buffer is
    // the caller's to free.
    char* exe = download_update(buf, server.url("/update/zubrik-lin32-sse3.bin").c_str(), 24, 10, &length);
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(std::string(exe, (size_t)length), EXE);
    std::free(exe);
    EXPECT_EQ(sp.polls, sp.presented_count) << "no box after a good download, one poll per progress frame";
}

}  // namespace

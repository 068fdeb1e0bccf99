/*
 * Checks the script-side ciphers, digests and key derivation against the openssl and md5sum
 * command line tools, so that agreement does not rest on the module's own round trips alone. Bytes
 * cross the script boundary as upper-case hexadecimal text, while the tools read raw files, hence
 * the conversions on either side. Both sides derive keys from the same build-time passphrase. The
 * later tests cover text sealed with a per-user key file, including its permissions, damage to the
 * data and a replaced key. Most failures reach the page as an empty string, not as an exception.
 */
#include "BridgeHarness.h"
#include "core/TextConversions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace orvant::test;
namespace fs = std::filesystem;

namespace {

// The value comes from the build and is placed between single quotes in shell commands, so it must
// not contain a single quote.
const std::string kPass = ORVANT_KIV_PASSPHRASE;

// A failed command is recorded but its output is still returned. In a pipeline the shell reports
// the last command's status, so a failing openssl in front of tr shows only as missing output.
std::string run(const std::string& command) {
    int status = -1;
    std::string out = shellOutput(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
}

// Here -An leaves out the offsets and -v keeps repeated lines, which od would otherwise shorten to
// a star. Removing blanks and line ends leaves two digits per byte, in the module's upper case.
std::string fileHex(const std::string& path) {
    return run("od -An -v -tx1 '" + path + "' | tr -d ' \\n' | tr a-f A-F");
}

// Adds quotes without escaping, which is enough for hexadecimal text and for the plain strings and
// paths used here.
std::string js(const std::string& s) {
    return "'" + s + "'";
}

// "key=..." and "iv =..." lines of `openssl enc -P`, as "KEY/IV".
std::string opensslKeyText(const std::string& saltOption) {
    // With -P openssl prints the derived values and stops without encrypting. The digest has to be
    // named because openssl's default is not MD5 in every version.
    std::string out = run("openssl enc -aes-128-cbc -md md5 " + saltOption +
                          " -pass 'pass:" + kPass + "' -P 2>/dev/null");
    std::smatch key, iv;
    EXPECT_TRUE(std::regex_search(out, key, std::regex("key=([0-9A-F]+)")));
    EXPECT_TRUE(std::regex_search(out, iv, std::regex("iv *=([0-9A-F]+)")));
    return key[1].str() + "/" + iv[1].str();
}

} // namespace

TEST(Security, KivAgreesWithOpensslKeyDerivation) {
    BridgeHarness h;
    std::string kiv = h.eval("$$security.kiv('0102030405060708')");
    // 32 digits of key, the slash and 32 digits of initialisation vector.
    EXPECT_EQ(kiv.size(), 65u);
    EXPECT_EQ(kiv, opensslKeyText("-S 0102030405060708"));
    // Short salts are zero-padded; bytes after the eighth are ignored.
    EXPECT_EQ(h.eval("$$security.kiv('0102')"), opensslKeyText("-S 0102000000000000"));
    EXPECT_EQ(h.eval("$$security.kiv('0102030405060708FFFF')"), kiv);
}

TEST(Security, DecryptsAFileThatOpensslEncrypted) {
    BridgeHarness h;
    std::string plain = std::string(getenv("HOME")) + "/plain.js";
    std::string sealed = std::string(getenv("HOME")) + "/plain.js.enc";
    const std::string text = "var caf\xC3\xA9 = 'salted script, longer than one block';\n";
    put(plain, text);
    run("openssl enc -aes-128-cbc -md md5 -salt -pass 'pass:" + kPass + "' -in '" + plain +
        "' -out '" + sealed + "' 2>/dev/null");
    std::string hex = fileHex(sealed);
    // The digits spell "Salted__", the eight bytes openssl puts in front of a salted file.
    ASSERT_EQ(hex.substr(0, 16), "53616C7465645F5F");
    // What the content's loader does with an encrypted script.
    std::string got = h.eval("var d=" + js(hex) +
                             ";$$util.text($$security.aesdecrypt(d.substr(32),"
                             "$$security.kiv(d.substr(16,16))))");
    EXPECT_EQ(got, text);
}

TEST(Security, AesOutputDecryptsWithOpenssl) {
    BridgeHarness h;
    std::string home = getenv("HOME");
    const std::string text = "sixteen bytes!!!"; // a whole block: padding adds one more
    const std::string key = "000102030405060708090A0B0C0D0E0F",
                      iv = "F0E0D0C0B0A090807060504030201000";
    std::string data = h.eval("$$util.bytes(" + js(text) + ")");
    struct Case {
        std::string keyArgument, opensslKey;
    };
    // Each case states one key twice, as the module's argument and as openssl's options. Where
    // openssl gets fewer digits than it needs, it fills up with zeros too.
    const Case cases[] = {
        {", " + js(key + "/" + iv), "-K " + key + " -iv " + iv},
        // No "/": the initialisation vector is zero.
        {", " + js(key), "-K " + key + " -iv 00"},
        // A short key is zero-padded.
        {", " + js("0102/03"), "-K 0102 -iv 03"},
        // No key: the derivation without salt.
        {"", "-md md5 -nosalt -pass 'pass:" + kPass + "'"},
    };
    for (const Case& c : cases) {
        std::string cipher = h.eval("$$security.aesencrypt(" + js(data) + c.keyArgument + ")");
        // 16 bytes of text and 16 of padding are 32 bytes, or 64 digits.
        EXPECT_EQ(cipher.size(), 64u) << c.opensslKey;
        orvant::Bytes bytes = orvant::hexToBytes(cipher);
        // openssl reads raw bytes here, so the hexadecimal answer is converted before it goes into
        // the file.
        put(home + "/c.bin", std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(run("openssl enc -d -aes-128-cbc " + c.opensslKey + " -in '" + home +
                      "/c.bin' 2>/dev/null"),
                  text)
            << c.opensslKey;
        // Decrypting gives the hexadecimal data back, not the text it stands for.
        EXPECT_EQ(h.eval("$$security.aesdecrypt(" + js(cipher) + c.keyArgument + ")"), data);
    }
}

TEST(Security, TripleDesAgreesWithOpenssl) {
    BridgeHarness h;
    std::string home = getenv("HOME");
    // 48 digits are 24 bytes, three different DES keys of eight bytes. Swapping or reusing one of
    // them would change the result.
    const std::string key = "0123456789ABCDEFFEDCBA987654321089ABCDEF01234567";
    const std::string text = "triple DES, ECB mode, PKCS#5 padding";
    put(home + "/p.txt", text);
    for (const std::string& k : {key, std::string("0123456789ABCDEF")}) {
        // The 16-digit key gets 32 zeros behind it. The module receives the short form and must do
        // the same filling itself.
        std::string padded = k + std::string(48 - k.size(), '0');
        // Without a mode in its name, des-ede3 is ECB, so no initialisation vector is passed.
        std::string expected =
            run("openssl enc -des-ede3 -nosalt -K " + padded + " -in '" + home +
                "/p.txt' 2>/dev/null | od -An -v -tx1 | tr -d ' \\n' | tr a-f A-F");
        // The pipeline's status says nothing about openssl, so an empty result is caught here
        // before it is compared.
        ASSERT_FALSE(expected.empty());
        std::string data = h.eval("$$util.bytes(" + js(text) + ")");
        EXPECT_EQ(h.eval("$$security.desencrypt(" + js(data) + "," + js(k) + ")"), expected);
        EXPECT_EQ(h.eval("$$security.desdecrypt(" + js(expected) + "," + js(k) + ")"), data);
    }
}

TEST(Security, CipherEdgeCases) {
    BridgeHarness h;
    // No data still makes one whole block of padding: 16 bytes, 32 digits.
    std::string empty = h.eval("$$security.aesencrypt('', '00')");
    EXPECT_EQ(empty.size(), 32u);
    // Success with no bytes, and failures, both read as the empty text.
    EXPECT_EQ(h.eval("$$security.aesdecrypt(" + js(empty) + ", '00')"), "");
    // These 30 digits are 15 bytes, one short of a block.
    EXPECT_EQ(h.eval("$$security.aesdecrypt('00112233445566778899AABBCCDDEE', '00')"), "");
    // The wrong key turns the block into bytes without valid padding. Inputs are fixed, so this
    // cannot pass or fail by chance.
    EXPECT_EQ(h.eval("$$security.aesdecrypt(" + js(empty) + ", '01')"), "");
    EXPECT_EQ(h.eval("$$security.desdecrypt('0011', '00')"), "");
    // DES blocks have eight bytes, so the padding alone gives 16 digits.
    EXPECT_EQ(h.eval("$$security.desencrypt('').length"), "16");
}

TEST(Security, Md5OfBytesAndFiles) {
    BridgeHarness h;
    std::string home = getenv("HOME");
    // Empty input is hashed as zero bytes and gives a digest. An empty answer is kept for a file
    // that cannot be read, as at the end of this test.
    EXPECT_EQ(h.eval("$$security.md5('')"), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(h.eval("$$security.md5('616263')"), "900150983CD24FB0D6963F7D28E17F72");
    std::string file = home + "/data file.bin";
    // The name contains a blank on purpose, and the same call that took hexadecimal bytes above
    // takes it as a path.
    put(file, std::string(100000, 'z') + "end");
    std::string sum = run("md5sum '" + file + "' | cut -d' ' -f1 | tr a-f A-F | tr -d '\\n'");
    EXPECT_EQ(h.eval("$$security.md5(" + js(file) + ")"), sum);
    EXPECT_EQ(h.eval("$$security.md5(" + js(home + "/missing") + ")"), "");
}

TEST(Security, UuidsAreNewAndUpperCase) {
    BridgeHarness h;
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string id = h.eval("$$security.uuidgen()");
        EXPECT_TRUE(std::regex_match(
            id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
            << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(Security, EncipheredTextComesBackOnlyForTheSameKey) {
    BridgeHarness h;
    // The name is part of the key file's path checked below, so it has to be set before the first
    // encipher creates the key.
    h.queue().setAppName("tk30-editor");
    const std::string text = "secret caf\xC3\xA9 \xE2\x82\xAC";
    std::string sealed = h.eval("$$security.encipher(" + js(text) + ")");
    ASSERT_FALSE(sealed.empty());
    // The readable bytes must not appear anywhere in the sealed text.
    EXPECT_EQ(sealed.find(h.eval("$$util.bytes(" + js(text) + ")")), std::string::npos);
    EXPECT_EQ(h.eval("$$security.decipher(" + js(sealed) + ")"), text);
    EXPECT_NE(h.eval("$$security.encipher(" + js(text) + ")"), sealed); // fresh nonce

    std::string keyFile =
        std::string(getenv("XDG_CONFIG_HOME")) + "/Tarvik/tk30-editor/protection.key";
    ASSERT_TRUE(fs::exists(keyFile));
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(keyFile), 32u);

    // A key left readable by others is closed to them before it is used again.
    fs::permissions(keyFile, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    EXPECT_EQ(h.eval("$$security.decipher(" + js(sealed) + ")"), text);
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Damaged data.
    std::string damaged = sealed;
    // Digit 40 belongs to byte 20. A 0 becomes 1 and everything else becomes 0, so the digit is
    // sure to change.
    damaged[40] = damaged[40] == '0' ? '1' : '0';
    EXPECT_EQ(h.eval("$$security.decipher(" + js(damaged) + ")"), "");
    EXPECT_EQ(h.eval("$$security.decipher('')"), "");
    EXPECT_EQ(h.eval("$$security.decipher('0102')"), "");

    // Another user: another home with its own key.
    {
        BridgeHarness other;
        other.queue().setAppName("tk30-editor");
        EXPECT_EQ(other.eval("$$security.decipher(" + js(sealed) + ")"), "");
    }
    // Another key in this user's place.
    put(keyFile, std::string(32, 'k'));
    // The replacement also has 32 bytes, so its content makes the difference, not its size. The
    // same harness must notice it rather than go on with the key it used before.
    EXPECT_EQ(h.eval("$$security.decipher(" + js(sealed) + ")"), "");
}

TEST(Security, UtilConvertsTextAndUtf8Bytes) {
    BridgeHarness h;
    EXPECT_EQ(h.eval("$$util.text('616263')"), "abc");
    // A zero byte ends the text, and what follows it is dropped.
    EXPECT_EQ(h.eval("$$util.text('61006263')"), "a");
    EXPECT_EQ(h.eval("$$util.bytes('\xC3\xA9\xE2\x82\xAC')"), "C3A9E282AC");
    EXPECT_EQ(h.eval("$$util.bytes('')"), "");
}

// Our signing library against the known answers of the reference library
// (tests/unit/data/hydrogen-vectors.json), plus the properties a verifier
// must have: its own signatures pass, any changed byte fails, and the split
// of a streamed message into chunks does not matter. The API tests pass
// with a system libhydrogen too; the tests of the building blocks need ours.
#include "hydrogen/hydrogen.h"
#include "test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#if !defined(SETUP_SYSTEM_HYDROGEN)
#include "hydrogen/hydrogen_internal.h"
#endif

namespace {

using Json = nlohmann::json;

// Parses the vector file on the first call and returns the same object afterwards. A missing or
// malformed file throws from the first test that needs it.
const Json &vectors()
{
    static const Json loaded = Json::parse(readAll(sourceDir() / "tests/unit/data/hydrogen-vectors.json"));
    return loaded;
}

// Reads two hex digits per byte, so "0aff" gives {0x0a, 0xff}. An odd final digit is dropped, and
// a pair that is not hex throws from std::stoul.
Bytes fromHex(const std::string &hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const std::uint8_t *data, std::size_t size)
{
    // Writes lower case, high nibble first, so the result compares directly with the strings in
    // the vectors: 0x5a gives "5a".
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string toHex(const Bytes &data)
{
    return toHex(data.data(), data.size());
}

// The messages of the vectors: b[i] = (i * 131 + seed) mod 256.
Bytes patternMessage(std::size_t length, unsigned seed)
{
    // With seed 7 the message starts 7, 138, 13: 131 + 7 = 138, and 262 + 7 = 269, which is 13
    // modulo 256.
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>((i * 131 + seed) % 256);
    return out;
}

Bytes fromHex(const Json &hex)
{
    return fromHex(hex.get<std::string>());
}

// A vector case's message, before any change the case makes to it.
Bytes messageOf(const Json &c)
{
    return patternMessage(c.at("message_length").get<std::size_t>(), c.at("message_seed").get<unsigned>());
}

const char *contextOf(const Bytes &ctx)
{
    // The pointer is valid only while the vector it points into is alive.
    return reinterpret_cast<const char *>(ctx.data());
}

constexpr char configContext[] = "YKSYN519";
constexpr char packageContext[] = "BDGXIIJA";

// Feeds the message in pieces of chunk bytes, with a shorter last piece, so 1000 bytes in chunks
// of 999 give updates of 999 and 1. A chunk larger than the message gives one update, and an empty
// message gives none. Each return code is checked where it happens, so a failing step still leaves
// a digest to compare. chunk must not be 0, or the loop never advances.
Bytes hashInChunks(const Bytes &message, std::size_t chunk, const char *ctx, const std::uint8_t *key,
                   std::size_t digestLength)
{
    hydro_hash_state state;
    EXPECT_EQ(hydro_hash_init(&state, ctx, key), 0);
    for (std::size_t done = 0; done < message.size(); done += chunk)
        EXPECT_EQ(hydro_hash_update(&state, message.data() + done, std::min(chunk, message.size() - done)), 0);
    Bytes digest(digestLength);
    EXPECT_EQ(hydro_hash_final(&state, digest.data(), digest.size()), 0);
    return digest;
}

// Returns the state after every update and before any final call, so one feeding routine serves
// both signInChunks and verifyInChunks.
hydro_sign_state signStateFedInChunks(const Bytes &message, std::size_t chunk, const char *ctx)
{
    hydro_sign_state state;
    EXPECT_EQ(hydro_sign_init(&state, ctx), 0);
    for (std::size_t done = 0; done < message.size(); done += chunk)
        EXPECT_EQ(hydro_sign_update(&state, message.data() + done, std::min(chunk, message.size() - done)), 0);
    return state;
}

int verifyInChunks(const std::uint8_t *sig, const Bytes &message, std::size_t chunk, const char *ctx,
                   const std::uint8_t *pk)
{
    hydro_sign_state state = signStateFedInChunks(message, chunk, ctx);
    return hydro_sign_final_verify(&state, sig, pk);
}

Bytes signInChunks(const Bytes &message, std::size_t chunk, const char *ctx, const std::uint8_t *sk)
{
    hydro_sign_state state = signStateFedInChunks(message, chunk, ctx);
    Bytes sig(hydro_sign_BYTES);
    EXPECT_EQ(hydro_sign_final_create(&state, sig.data(), sk), 0);
    return sig;
}

class Hydrogen : public ::testing::Test {
protected:
    // Runs hydro_init once before any test of the suite, and a nonzero result fails the suite.
    static void SetUpTestSuite() { ASSERT_EQ(hydro_init(), 0); }

    // Each test gets its own copies of the known key pair from the vectors.
    const Bytes publicKey = fromHex(vectors()["keypair"]["public_key"]);
    const Bytes secretKey = fromHex(vectors()["keypair"]["secret_key"]);
};

TEST_F(Hydrogen, HashMatchesEveryKnownDigest)
{
    for (const Json &c : vectors()["hash"]) {
        const Bytes ctx = fromHex(c["context"]);
        // A null key in a case means an unkeyed hash, which is passed on as a null pointer.
        const Bytes key = c["key"].is_null() ? Bytes() : fromHex(c["key"]);
        const Bytes message = messageOf(c);
        const std::string expected = c["digest"].get<std::string>();
        SCOPED_TRACE(c.dump());
        // A chunk one byte longer than the message means a single update, so this is the one-shot
        // digest. Its length is half the expected hex length: 64 hex digits ask for 32 bytes.
        const Bytes digest = hashInChunks(message, message.size() + 1, contextOf(ctx),
                                          key.empty() ? nullptr : key.data(), expected.size() / 2);
        EXPECT_EQ(toHex(digest), expected);
    }
}

TEST_F(Hydrogen, HashDoesNotDependOnHowTheDataIsSplit)
{
    const Bytes message = patternMessage(1000, 7);
    const Bytes key(hydro_hash_KEYBYTES, 0x5a);
    // The 48-byte digest of the whole message is the reference that every split below must
    // reproduce exactly.
    const Bytes whole = hashInChunks(message, message.size(), configContext, key.data(), 48);
    for (std::size_t chunk : {1, 3, 15, 16, 17, 31, 64, 999})
        EXPECT_EQ(toHex(hashInChunks(message, chunk, configContext, key.data(), 48)), toHex(whole))
            << "chunks of " << chunk;
}

TEST_F(Hydrogen, HashOutputLengthIsBoundedAndPartOfTheDigest)
{
    const Bytes message = patternMessage(40, 1);
    hydro_hash_state state;
    // The buffer is one byte larger than the biggest length tried, so the call never writes past
    // it.
    Bytes out(hydro_hash_BYTES_MAX + 1);
    // A length of 0, one below the minimum and one above the maximum must each be refused with -1.
    // The state is set up again for each try.
    for (std::size_t bad : {std::size_t(0), std::size_t(hydro_hash_BYTES_MIN - 1), std::size_t(hydro_hash_BYTES_MAX + 1)}) {
        hydro_hash_init(&state, configContext, nullptr);
        EXPECT_EQ(hydro_hash_final(&state, out.data(), bad), -1) << bad;
    }
    // Lengths from 256 on take a two-byte length code; the known digests stop
    // short of it. A digest is never the prefix of a longer one, even where
    // the lengths share their low byte (300 = 0x12c, 556 = 0x22c).
    const Bytes d32 = hashInChunks(message, 40, configContext, nullptr, 32);
    const Bytes d300 = hashInChunks(message, 40, configContext, nullptr, 300);
    const Bytes d556 = hashInChunks(message, 40, configContext, nullptr, 556);
    const Bytes dMax = hashInChunks(message, 40, configContext, nullptr, hydro_hash_BYTES_MAX);
    // std::equal with three iterators compares the shorter digest against the start of the longer
    // one. All four digests hash the same 40-byte message, so any difference comes from the
    // requested length alone.
    EXPECT_FALSE(std::equal(d32.begin(), d32.end(), d300.begin()));
    EXPECT_FALSE(std::equal(d300.begin(), d300.end(), d556.begin()));
    EXPECT_FALSE(std::equal(d556.begin(), d556.end(), dMax.begin()));
}

TEST_F(Hydrogen, VerifiesEveryKnownSignatureCaseOneShotAndStreamed)
{
    const Json &cases = vectors()["signatures"];
    // The fixed count ties the test to the vector file, so a shortened file fails here instead of
    // quietly testing fewer cases.
    ASSERT_EQ(cases.size(), 74u);
    for (const Json &c : cases) {
        SCOPED_TRACE(c["case"].get<std::string>() + " (length " + c["message_length"].dump() + ", seed " +
                     c["message_seed"].dump() + ")");
        Bytes message = messageOf(c);
        // Cases may change the generated message before the check. xor_byte flips bits at one
        // offset, and at() throws if that offset is past the end. append_hex adds bytes at the
        // end.
        if (c.contains("xor_byte"))
            message.at(c["xor_byte"]["offset"].get<std::size_t>()) ^= c["xor_byte"]["mask"].get<std::uint8_t>();
        if (c.contains("append_hex")) {
            const Bytes tail = fromHex(c["append_hex"]);
            message.insert(message.end(), tail.begin(), tail.end());
        }
        const Bytes ctx = fromHex(c["context"]);
        const Bytes pk = fromHex(c["public_key"]);
        const Bytes sig = fromHex(c["signature"]);
        // A valid case must verify with 0 and an invalid one must fail with -1, both one-shot and
        // streamed.
        const int expected = c["valid"].get<bool>() ? 0 : -1;

        EXPECT_EQ(hydro_sign_verify(sig.data(), message.data(), message.size(), contextOf(ctx), pk.data()),
                  expected);
        // Chunks of 8192 bytes split the longer messages, so streamed and one-shot verification
        // must agree on every case.
        EXPECT_EQ(verifyInChunks(sig.data(), message, 8192, contextOf(ctx), pk.data()), expected);
    }
}

TEST_F(Hydrogen, KnownSecretKeySignsForKnownPublicKey)
{
    ASSERT_EQ(secretKey.size(), std::size_t(hydro_sign_SECRETKEYBYTES));
    // Checks that the second 32 bytes of the secret key are the public key.
    EXPECT_EQ(toHex(secretKey.data() + 32, 32), toHex(publicKey));
    const Bytes message = patternMessage(100, 3);
    Bytes sig(hydro_sign_BYTES);
    ASSERT_EQ(hydro_sign_create(sig.data(), message.data(), message.size(), configContext, secretKey.data()), 0);
    EXPECT_EQ(hydro_sign_verify(sig.data(), message.data(), message.size(), configContext, publicKey.data()), 0);
    // A public key from another pair must reject the same signature.
    const Bytes otherKey = fromHex(vectors()["other_public_key"]);
    EXPECT_EQ(hydro_sign_verify(sig.data(), message.data(), message.size(), configContext, otherKey.data()), -1);
}

TEST_F(Hydrogen, GeneratedKeysSignWhatTheyVerify)
{
    hydro_sign_keypair kp;
    hydro_sign_keygen(&kp);
    // Generated pairs keep the same layout, and two pairs generated in a row must differ in their
    // first 32 bytes.
    EXPECT_EQ(toHex(kp.sk + 32, 32), toHex(kp.pk, 32));
    hydro_sign_keypair second;
    hydro_sign_keygen(&second);
    EXPECT_NE(toHex(kp.sk, 32), toHex(second.sk, 32));

    // The lengths run from the empty message to 8193, one past the chunk size the streamed tests
    // use. Each signature must verify under its own key and fail under the second pair's key.
    for (std::size_t length : {0, 1, 16, 8193}) {
        const Bytes message = patternMessage(length, 5);
        for (const char *ctx : {configContext, packageContext}) {
            Bytes sig(hydro_sign_BYTES);
            ASSERT_EQ(hydro_sign_create(sig.data(), message.data(), message.size(), ctx, kp.sk), 0);
            EXPECT_EQ(hydro_sign_verify(sig.data(), message.data(), message.size(), ctx, kp.pk), 0)
                << "length " << length << ", context " << ctx;
            EXPECT_EQ(hydro_sign_verify(sig.data(), message.data(), message.size(), ctx, second.pk), -1);
        }
    }
}

TEST_F(Hydrogen, AnyChangedByteFailsVerification)
{
    const Bytes message = patternMessage(33, 9);
    Bytes sig(hydro_sign_BYTES);
    ASSERT_EQ(hydro_sign_create(sig.data(), message.data(), message.size(), packageContext, secretKey.data()), 0);

    struct Part {
        const char *name;
        std::size_t size;
    };
    // Each part lists how many of its bytes get flipped. The message is 33 bytes, so even a
    // message that does not fill a whole block is covered byte by byte.
    const Part parts[] = {{"message", message.size()},
                          {"signature", sig.size()},
                          {"public key", publicKey.size()},
                          {"context", hydro_sign_CONTEXTBYTES}};
    for (const Part &part : parts) {
        for (std::size_t offset = 0; offset < part.size; ++offset) {
            // Flips the lowest and then the highest bit of each byte, each time on fresh copies,
            // so every attempt differs from the signed inputs by exactly one bit.
            for (std::uint8_t mask : {0x01, 0x80}) {
                Bytes m = message, s = sig, pk = publicKey;
                std::string ctx = packageContext;
                const std::string name = part.name;
                if (name == "message")
                    m[offset] ^= mask;
                else if (name == "signature")
                    s[offset] ^= mask;
                else if (name == "public key")
                    pk[offset] ^= mask;
                else
                    ctx[offset] = static_cast<char>(ctx[offset] ^ mask);
                EXPECT_EQ(hydro_sign_verify(s.data(), m.data(), m.size(), ctx.data(), pk.data()), -1)
                    << name << " byte " << offset << " ^ " << int(mask);
            }
        }
    }
    // The untouched inputs must still verify, which shows that the failures above come from the
    // flipped bit and not from the setup.
    EXPECT_EQ(hydro_sign_verify(sig.data(), message.data(), message.size(), packageContext, publicKey.data()), 0);
}

// For a public key of small order, [c]pk is the point at infinity or of x = 0
// for every challenge, and both sides of the check vanish for a signature of
// zeros; only the rule "T must not be 0" stops it. Trying several messages
// gives both odd and even challenges.
TEST_F(Hydrogen, ZeroSignatureFailsForSmallOrderPublicKeys)
{
    const struct {
        const char *name;
        std::string hex;
    } keys[] = {
        {"u = 0", std::string(64, '0')},
        {"u = p, which is 0 mod p", "ed" + std::string(60, 'f') + "7f"},
    };
    const Bytes zeroSig(hydro_sign_BYTES, 0);
    for (const auto &key : keys) {
        const Bytes pk = fromHex(key.hex);
        for (std::size_t length = 0; length < 16; ++length) {
            const Bytes message = patternMessage(length, 1);
            EXPECT_EQ(hydro_sign_verify(zeroSig.data(), message.data(), message.size(), configContext, pk.data()), -1)
                << key.name << ", message length " << length;
        }
    }
}

TEST_F(Hydrogen, StreamedSigningAndVerifyingIgnoreTheChunkSplit)
{
    const Bytes message = patternMessage(20000, 11);
    Bytes oneShot(hydro_sign_BYTES);
    ASSERT_EQ(hydro_sign_create(oneShot.data(), message.data(), message.size(), configContext, secretKey.data()), 0);
    // For each chunk size, a streamed signature must pass one-shot verification, and the one-shot
    // signature must pass streamed verification. A chunk of 20000 makes the whole message a single
    // update.
    for (std::size_t chunk : {1, 15, 16, 17, 4096, 8192, 8193, 20000}) {
        const Bytes streamed = signInChunks(message, chunk, configContext, secretKey.data());
        EXPECT_EQ(hydro_sign_verify(streamed.data(), message.data(), message.size(), configContext, publicKey.data()),
                  0)
            << "signed in chunks of " << chunk;
        EXPECT_EQ(verifyInChunks(oneShot.data(), message, chunk, configContext, publicKey.data()), 0)
            << "verified in chunks of " << chunk;
    }
}

#if !defined(SETUP_SYSTEM_HYDROGEN)

using GimliState = std::array<std::uint32_t, hydrogen::gimliWords>;

// Reads one hex-string word per state word. at() throws if the JSON list is shorter than the
// state.
GimliState gimliFromJson(const Json &words)
{
    GimliState state{};
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<std::uint32_t>(std::stoul(words.at(i).get<std::string>(), nullptr, 16));
    return state;
}

TEST(HydrogenGimli, BothVariantsPermuteTheKnownState)
{
    const GimliState expected = gimliFromJson(vectors()["gimli"]["output"]);
    // Both variants start from the same known input, and each must reach the known output on its
    // own.
    GimliState fast = gimliFromJson(vectors()["gimli"]["input"]);
    GimliState scalar = fast;
    hydrogen::gimliPermute(fast.data());
    hydrogen::gimliPermuteScalar(scalar.data());
    EXPECT_EQ(fast, expected);
    EXPECT_EQ(scalar, expected);
}

TEST(HydrogenGimli, BothAbsorbersAgree)
{
    // Five full rate-sized blocks. The final check shows that absorbing changed the state, so two
    // variants that did nothing could not pass by agreeing.
    const Bytes data = patternMessage(5 * hydrogen::gimliRateBytes, 77);
    GimliState fast = gimliFromJson(vectors()["gimli"]["input"]);
    GimliState scalar = fast;
    hydrogen::gimliAbsorbBlocks(fast.data(), data.data(), 5);
    hydrogen::gimliAbsorbBlocksScalar(scalar.data(), data.data(), 5);
    EXPECT_EQ(fast, scalar);
    EXPECT_NE(fast, gimliFromJson(vectors()["gimli"]["input"]));
}

TEST(HydrogenCurve, UnclampedScalarmultMatchesKnownResults)
{
    for (const Json &c : vectors()["x25519_unclamped"]) {
        const Bytes scalar = fromHex(c["scalar"]);
        const Bytes point = fromHex(c["point"]);
        std::uint8_t result[hydrogen::curveBytes];
        // Each case gives the scalar, the point and the expected result as hex, and the scalar is
        // used without clamping.
        hydrogen::scalarmult(result, scalar.data(), point.data());
        EXPECT_EQ(toHex(result, sizeof result), c["result"].get<std::string>()) << c["scalar"];
    }
}

TEST(HydrogenCurve, FieldBytesAreReducedToTheCanonicalValue)
{
    const std::string ones(60, 'f');
    const struct {
        const char *name;
        std::string in;
        std::string out;
    } cases[] = {
        {"p - 1 stays", "ec" + ones + "7f", "ec" + ones + "7f"},
        {"p is 0", "ed" + ones + "7f", std::string(64, '0')},
        {"p + 1 is 1", "ee" + ones + "7f", "01" + std::string(62, '0')},
        {"2^255 - 1 is 18", "ff" + ones + "7f", "12" + std::string(62, '0')},
        {"bit 255 counts: 2^255 is 19", std::string(62, '0') + "80", "13" + std::string(62, '0')},
        {"2^256 - 1 is 37", "ff" + ones + "ff", "25" + std::string(62, '0')},
    };
    // Each input is reduced and must come out as the canonical value that its case name states.
    for (const auto &c : cases) {
        const Bytes in = fromHex(c.in);
        std::uint8_t out[hydrogen::curveBytes];
        hydrogen::reduceFieldBytes(out, in.data());
        EXPECT_EQ(toHex(out, sizeof out), c.out) << c.name;
    }
}

TEST(HydrogenCurve, KnownSecretScalarGivesKnownPublicKey)
{
    const Bytes secretKey = fromHex(vectors()["keypair"]["secret_key"]);
    std::uint8_t pk[hydrogen::curveBytes];
    // Multiplying the base point by the known secret key must give the known public key.
    hydrogen::scalarmult(pk, secretKey.data(), hydrogen::basePoint);
    EXPECT_EQ(toHex(pk, sizeof pk), vectors()["keypair"]["public_key"].get<std::string>());
}

#endif

} // namespace

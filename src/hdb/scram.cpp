/*
 * Does the arithmetic of a challenge and proof login for both client and server, without keeping
 * any state. The server sends a salt and challenge through encodeServerChallenge; the client
 * decodes them, derives the salted password and answers with clientProof. The server recovers the
 * client key from that proof and compares its hash with the stored key. serverProof works the
 * other way, from a verifier that both sides can derive. Each pair of functions must join the same
 * fields in the same order, or every login fails.
 */
#include "hdb/scram.h"

#include "hdb/codec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace hdb::scram {

std::string sha256(std::string_view data)
{
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string hmacSha256(std::string_view key, std::string_view data)
{
    // Sized for the largest digest OpenSSL supports; len reports the bytes really written, 32 for
    // SHA-256.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), md, &len))
        throw Error("HMAC-SHA256 failed");
    return std::string(reinterpret_cast<char*>(md), len);
}

std::string randomBytes(size_t n)
{
    std::string out(n, '\0');
    // RAND_bytes returns 1 only on success. Any other result must throw, or the zero-filled string
    // would be used as a challenge.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1) throw Error("no random bytes available");
    return out;
}

// The result is as long as a, and b repeats if it is shorter. b must not be empty, because its
// size is the divisor.
static std::string xorBytes(std::string_view a, std::string_view b)
{
    std::string out(a.size(), '\0');
    for (size_t i = 0; i < a.size(); ++i) out[i] = char(a[i] ^ b[i % b.size()]);
    return out;
}

// Both methods yield 32 bytes, so the later steps do not depend on the method. rounds is ignored
// for SCRAMSHA256.
std::string saltedPassword(std::string_view method, std::string_view password, std::string_view salt, uint32_t rounds)
{
    if (method == kSha256) return hmacSha256(password, salt);
    if (method == kPbkdf2) {
        if (rounds == 0) throw ProtocolError("PBKDF2 round count 0");
        unsigned char out[32];
        if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                              int(salt.size()), int(rounds), EVP_sha256(), sizeof out, out) != 1)
            throw Error("PBKDF2 failed");
        return std::string(reinterpret_cast<char*>(out), sizeof out);
    }
    throw InterfaceError("unsupported authentication method " + std::string(method));
}

std::string clientKey(std::string_view salted) { return sha256(salted); }
// Equals sha256(clientKey(salted)). The server needs only this value to check a proof, and the
// client key cannot be computed back from it.
std::string storedKey(std::string_view salted) { return sha256(sha256(salted)); }
std::string serverVerifier(std::string_view salted, std::string_view salt) { return hmacSha256(salted, salt); }

std::string clientProof(std::string_view salted, std::string_view salt, std::string_view serverChallenge,
                        std::string_view clientChallenge)
{
    std::string key = clientKey(salted);
    std::string msg = std::string(salt) + std::string(serverChallenge) + std::string(clientChallenge);
    // sha256(key) is the stored key, so the server can compute the same signature without knowing
    // the client key.
    std::string sig = hmacSha256(sha256(key), msg);
    return xorBytes(sig, key);
}

std::string serverProof(std::string_view verifier, std::string_view salt, std::string_view serverChallenge,
                        std::string_view clientChallenge)
{
    // The client challenge comes first here, unlike in clientProof, where it comes last.
    std::string msg = std::string(clientChallenge) + std::string(salt) + std::string(serverChallenge);
    return hmacSha256(verifier, msg);
}

bool verifyClientProof(std::string_view stored, std::string_view salt, std::string_view serverChallenge,
                       std::string_view clientChallenge, std::string_view proof)
{
    // Must come first: the comparison below reads kProofSize bytes of stored, and xorBytes takes
    // its length from the proof.
    if (proof.size() != kProofSize || stored.size() != kProofSize) return false;
    std::string msg = std::string(salt) + std::string(serverChallenge) + std::string(clientChallenge);
    std::string sig = hmacSha256(stored, msg);
    // XOR with the same signature undoes the client's step. For one byte, key 0x0F and signature
    // 0x5A give proof 0x55, and 0x55 ^ 0x5A is 0x0F again.
    std::string key = xorBytes(proof, sig);
    std::string check = sha256(key);
    return CRYPTO_memcmp(check.data(), stored.data(), kProofSize) == 0;
}

std::string encodeServerChallenge(std::string_view method, std::string_view salt, std::string_view serverChallenge,
                                  uint32_t rounds)
{
    std::vector<std::string> fields{std::string(salt), std::string(serverChallenge)};
    if (method == kPbkdf2) {
        std::string r;
        Writer w(r);
        // Big-endian, as decodeServerChallenge reads it: 15000 rounds become 00 00 3A 98.
        w.u32be(rounds);
        fields.push_back(r);
    }
    return encodeFields(fields);
}

ServerChallenge decodeServerChallenge(std::string_view method, std::string_view block)
{
    std::vector<std::string> f = decodeFields(block);
    bool pbkdf2 = method == kPbkdf2;
    // Extra fields are tolerated and ignored. The minimum of 3 for PBKDF2 is what makes reading
    // f[2] below valid.
    if (f.size() < (pbkdf2 ? 3u : 2u))
        throw ProtocolError("server challenge has " + std::to_string(f.size()) + " fields");
    ServerChallenge c;
    c.salt = f[0];
    c.challenge = f[1];
    if (c.salt.empty() || c.challenge.empty()) throw ProtocolError("empty salt or server challenge");
    if (pbkdf2) {
        if (f[2].size() != 4) throw ProtocolError("PBKDF2 round count has " + std::to_string(f[2].size()) + " bytes");
        Reader r(f[2]);
        c.rounds = r.u32be();
        if (c.rounds == 0) throw ProtocolError("PBKDF2 round count 0");
    }
    return c;
}

// Layout is a two-byte count with the low byte first, a one-byte length, then the proof: 35 bytes
// for a 32-byte proof. The length byte limits a proof to 255 bytes.
std::string encodeProofBlock(std::string_view proof)
{
    std::string out;
    Writer w(out);
    w.u8(1);
    w.u8(0);
    w.u8(uint8_t(proof.size()));
    w.bytes(proof);
    return out;
}

std::string decodeProofBlock(std::string_view block)
{
    // count (either byte order), then one field with a 1-byte length
    if (block.size() < 3) throw ProtocolError("proof block too short");
    // The two count bytes are skipped unchecked, which is how either byte order is accepted. The
    // proof may have any length here; verifyClientProof insists on kProofSize.
    uint8_t len = uint8_t(block[2]);
    if (block.size() < size_t(3) + len) throw ProtocolError("proof block truncated");
    return std::string(block.substr(3, len));
}

}  // namespace hdb::scram

#pragma once
// SCRAM arithmetic of HANA's SCRAMSHA256 and SCRAMPBKDF2SHA256 logins, for
// both sides. All byte strings are raw bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace hdb::scram {

constexpr const char* kSha256 = "SCRAMSHA256";
constexpr const char* kPbkdf2 = "SCRAMPBKDF2SHA256";
constexpr size_t kSaltSize = 16;
constexpr size_t kServerChallengeSize = 48;
constexpr size_t kClientChallengeSize = 64;
constexpr size_t kProofSize = 32;

std::string sha256(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);
std::string randomBytes(size_t n);

// HMAC(password, salt) for SCRAMSHA256, PBKDF2-HMAC-SHA256(password, salt, rounds) for the other.
std::string saltedPassword(std::string_view method, std::string_view password, std::string_view salt,
                           uint32_t rounds);
std::string clientKey(std::string_view salted);    // H(salted)
std::string storedKey(std::string_view salted);    // H(H(salted))
std::string serverVerifier(std::string_view salted, std::string_view salt);  // HMAC(salted, salt)

std::string clientProof(std::string_view salted, std::string_view salt, std::string_view serverChallenge,
                        std::string_view clientChallenge);
// PBKDF2 variant only.
std::string serverProof(std::string_view serverVerifier, std::string_view salt, std::string_view serverChallenge,
                        std::string_view clientChallenge);

// Server side: true when the proof fits the stored key (constant-time compare).
bool verifyClientProof(std::string_view storedKey, std::string_view salt, std::string_view serverChallenge,
                       std::string_view clientChallenge, std::string_view proof);

// Challenge block of the AUTHENTICATE reply: {salt, server challenge[, rounds BE]}.
std::string encodeServerChallenge(std::string_view method, std::string_view salt, std::string_view serverChallenge,
                                  uint32_t rounds);
struct ServerChallenge {
    std::string salt, challenge;
    uint32_t rounds = 0;
};
ServerChallenge decodeServerChallenge(std::string_view method, std::string_view block);

// Proof block of CONNECT: count 1 + 32-byte proof. Accepts both count byte orders.
std::string encodeProofBlock(std::string_view proof);
std::string decodeProofBlock(std::string_view block);

}  // namespace hdb::scram

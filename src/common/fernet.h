#pragma once
// Fernet tokens: AES-128-CBC with PKCS #7 padding, HMAC-SHA256, a time stamp,
// URL-safe Base64 (the published Fernet format), via OpenSSL.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// A token that is malformed, damaged, made with another key or (when an age limit
// is asked for) too old or from the future. The text never holds key material.
class fernetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Fernet {
public:
    // key: 32 bytes in URL-safe Base64 (44 characters). Throws std::invalid_argument.
    explicit Fernet(const std::string& key);
    ~Fernet();
    Fernet(const Fernet&) = default;
    Fernet& operator=(const Fernet&) = default;

    // A new random key (OpenSSL's cryptographic generator), URL-safe Base64.
    static std::string generateKey();

    // Token of data, time stamped now, with a random IV.
    std::string encrypt(const std::string& data) const;
    // Token with the given time stamp and IV (reproducible tokens).
    std::string encryptAt(const std::string& data, uint64_t timestamp, const std::array<uint8_t, 16>& iv) const;

    // The data of a token. Without ttl the token's age is not checked; with ttl
    // (seconds) a token older than ttl or more than 60 seconds in the future of now
    // (default: the current time) is refused. Throws fernetError.
    std::string decrypt(const std::string& token, std::optional<int64_t> ttl = std::nullopt,
                        std::optional<int64_t> now = std::nullopt) const;

private:
    std::array<uint8_t, 16> signingKey_{};
    std::array<uint8_t, 16> encryptionKey_{};
};

// URL-safe Base64 with "=" padding; decoding is strict (alphabet, padding, length)
// and accepts a missing padding. Decoding returns nullopt for bad input.
std::string base64UrlEncode(const std::string& bytes);
std::optional<std::string> base64UrlDecode(const std::string& text);
// Standard Base64 (for YAML's binary type).
std::string base64Encode(const std::string& bytes);
std::optional<std::string> base64Decode(const std::string& text);

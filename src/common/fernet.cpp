/*
 * Converts bytes to and from Base64 in two alphabets, and builds and opens Fernet tokens on top of
 * that. Encrypting lays out a header and AES-CBC ciphertext, signs both with an HMAC and encodes
 * the result as URL-safe text. Decrypting goes the other way and checks form, signature and, if
 * asked, age before it touches the cipher. The constructor splits the key into a signing and an
 * encryption half, which both directions share.
 */
#include "fernet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {
constexpr uint8_t kVersion = 0x80;
constexpr int64_t kMaxClockSkew = 60;
constexpr size_t kHeader = 1 + 8 + 16; // version, time stamp, IV
constexpr size_t kMac = 32;

const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Takes three bytes as a 24-bit number and writes it as four 6-bit indexes into alphabet: "Man"
// gives "TWFu". One byte left over gives two characters and "==", two give three characters and
// "=".
std::string encode64(const std::string& in, const char* alphabet)
{
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Collects six bits per character in acc and takes out a byte whenever eight are there. "TQ=="
// loses its padding, then T (19) and Q (16) make 1232 in 12 bits; the top eight are 77, "M", and
// the four left over are 0.
std::optional<std::string> decode64(const std::string& in, const char* alphabet)
{
    int8_t map[256];
    std::memset(map, -1, sizeof map);
    for (int i = 0; i < 64; ++i)
        map[uint8_t(alphabet[i])] = int8_t(i);

    size_t len = in.size();
    size_t pad = 0;
    while (len > 0 && in[len - 1] == '=') {
        --len;
        ++pad;
    }
    // A length of 4n + 1 is impossible, since one extra character holds six bits and no whole
    // byte. Padding may be missing, but if present it must fill the text to a multiple of four.
    if (pad > 2 || (pad > 0 && in.size() % 4 != 0) || len % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(len / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < len; ++i) {
        int8_t v = map[uint8_t(in[i])];
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    // The leftover bits of the last character must be zero (canonical encoding).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

std::array<uint8_t, 32> hmacSha256(const std::array<uint8_t, 16>& key, const uint8_t* data, size_t len)
{
    std::array<uint8_t, 32> mac{};
    unsigned int macLen = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), data, len, mac.data(), &macLen) || macLen != 32)
        throw std::runtime_error("HMAC-SHA256 failed");
    return mac;
}

// Lets unique_ptr free the cipher context on every way out, including the throws in encryptAt and
// decrypt.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

int64_t nowSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
} // namespace

std::string base64UrlEncode(const std::string& bytes) { return encode64(bytes, kUrl); }
std::optional<std::string> base64UrlDecode(const std::string& text) { return decode64(text, kUrl); }
std::string base64Encode(const std::string& bytes) { return encode64(bytes, kStd); }
std::optional<std::string> base64Decode(const std::string& text) { return decode64(text, kStd); }

// The first 16 bytes sign and the last 16 encrypt; swapping them would break exchange with other
// Fernet implementations. The decoded copy is wiped once both halves are stored.
Fernet::Fernet(const std::string& key)
{
    auto raw = base64UrlDecode(key);
    if (!raw || raw->size() != 32)
        throw std::invalid_argument("Fernet key must be 32 url-safe base64-encoded bytes");
    std::memcpy(signingKey_.data(), raw->data(), 16);
    std::memcpy(encryptionKey_.data(), raw->data() + 16, 16);
    OPENSSL_cleanse(&(*raw)[0], raw->size());
}

Fernet::~Fernet()
{
    OPENSSL_cleanse(signingKey_.data(), signingKey_.size());
    OPENSSL_cleanse(encryptionKey_.data(), encryptionKey_.size());
}

std::string Fernet::generateKey()
{
    std::string raw(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&raw[0]), 32) != 1)
        throw std::runtime_error("no cryptographic random source available");
    std::string key = base64UrlEncode(raw);
    OPENSSL_cleanse(&raw[0], raw.size());
    return key;
}

std::string Fernet::encrypt(const std::string& data) const
{
    std::array<uint8_t, 16> iv{};
    if (RAND_bytes(iv.data(), int(iv.size())) != 1)
        throw std::runtime_error("no cryptographic random source available");
    return encryptAt(data, uint64_t(nowSeconds()), iv);
}

// Token layout before encoding: version (1 byte), time stamp (8, most significant first), IV (16),
// ciphertext, HMAC (32). decrypt reads by these offsets, so both must change together.
std::string Fernet::encryptAt(const std::string& data, uint64_t timestamp, const std::array<uint8_t, 16>& iv) const
{
    std::string token;
    token.reserve(kHeader + data.size() + 16 + kMac);
    token += char(kVersion);
    for (int i = 7; i >= 0; --i)
        token += char((timestamp >> (8 * i)) & 0xFF);
    token.append(reinterpret_cast<const char*>(iv.data()), iv.size());

    Ctx ctx(EVP_CIPHER_CTX_new());
    // PKCS #7 padding adds 1 to 16 bytes, so 16 bytes more than the data are enough: 5 bytes
    // become 16, and 16 become 32.
    std::string cipher(data.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryptionKey_.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&cipher[0]), &n1,
                          reinterpret_cast<const unsigned char*>(data.data()), int(data.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&cipher[0]) + n1, &n2) != 1)
        throw std::runtime_error("AES-128-CBC encryption failed");
    cipher.resize(size_t(n1 + n2));
    token += cipher;

    // Signs everything appended so far, so the ciphertext must already be in the token.
    auto mac = hmacSha256(signingKey_, reinterpret_cast<const uint8_t*>(token.data()), token.size());
    token.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return base64UrlEncode(token);
}

std::string Fernet::decrypt(const std::string& token, std::optional<int64_t> ttl, std::optional<int64_t> now) const
{
    auto raw = base64UrlDecode(token);
    if (!raw)
        throw fernetError("Invalid token: not url-safe base64");
    const std::string& t = *raw;
    // At least 25 + 16 + 32 = 73 bytes, because padding makes even empty data fill one block. This
    // keeps the subtraction below from wrapping.
    if (t.size() < kHeader + 16 + kMac || uint8_t(t[0]) != kVersion)
        throw fernetError("Invalid token: too short or wrong version");
    size_t cipherLen = t.size() - kHeader - kMac;
    if (cipherLen % 16 != 0)
        throw fernetError("Invalid token: payload size not a multiple of the block size");

    uint64_t ts = 0;
    for (int i = 1; i <= 8; ++i)
        ts = (ts << 8) | uint8_t(t[i]);

    // The signature is checked before the time stamp is used and before anything is decrypted, so
    // an altered payload ends here and not in a padding error. CRYPTO_memcmp takes the same time
    // wherever the bytes differ.
    auto mac = hmacSha256(signingKey_, reinterpret_cast<const uint8_t*>(t.data()), t.size() - kMac);
    if (CRYPTO_memcmp(mac.data(), t.data() + t.size() - kMac, kMac) != 0)
        throw fernetError("Invalid token: signature does not match");

    // With time stamp 1000 and ttl 60, a current time of 1060 is still accepted and 1061 is not;
    // at the other end 940 passes and 939 is too early.
    if (ttl) {
        int64_t current = now ? *now : nowSeconds();
        if (int64_t(ts) + *ttl < current)
            throw fernetError("Invalid token: expired");
        if (current + kMaxClockSkew < int64_t(ts))
            throw fernetError("Invalid token: time stamp in the future");
    }

    const auto* iv = reinterpret_cast<const unsigned char*>(t.data() + 9);
    Ctx ctx(EVP_CIPHER_CTX_new());
    std::string plain(cipherLen + 16, '\0');
    int n1 = 0, n2 = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryptionKey_.data(), iv) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &n1,
                          reinterpret_cast<const unsigned char*>(t.data() + kHeader), int(cipherLen)) != 1)
        throw fernetError("Invalid token: decryption failed");
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]) + n1, &n2) != 1) {
        // Wipes what has been decrypted so far before the buffer is released.
        OPENSSL_cleanse(&plain[0], plain.size());
        throw fernetError("Invalid token: padding error");
    }
    plain.resize(size_t(n1 + n2));
    return plain;
}

/*
 * Computes SHA-1 digests with Boost's SHA-1 hasher and builds HMAC-SHA1 and its Base64 form on top
 * of them. Finish turns the hasher's digest into 20 bytes in standard order, whatever element type
 * the Boost version's digest uses. Sha1 hashes one buffer. HmacSha1 runs an inner and then an
 * outer hash over padded key blocks, and HmacSha1Base64 encodes that result.
 */
#include "core/HmacSha1.h"

#include <algorithm>
#include <boost/uuid/detail/sha1.hpp>
#include <type_traits>

#include "core/Base64.h"

namespace {

using Hasher = boost::uuids::detail::sha1;

Sha1Digest Finish(Hasher& hasher) {
    Hasher::digest_type words;
    hasher.get_digest(words);
    Sha1Digest digest{};
    using Word = std::remove_all_extents_t<Hasher::digest_type>;
    if constexpr (sizeof(Word) == 1) {
        // Newer Boost gives the bytes themselves.
        for (size_t i = 0; i < digest.size(); ++i)
            digest[i] = static_cast<uint8_t>(words[i]);
    } else {
        // Five 32-bit words, most significant byte first.
        for (size_t i = 0; i < 5; ++i) {
            // Each 32-bit word is split high byte first: 0x12345678 gives 12, 34, 56, 78 as b runs
            // from 0 to 3, with shifts of 24, 16, 8 and 0.
            for (size_t b = 0; b < 4; ++b)
                digest[i * 4 + b] = static_cast<uint8_t>(words[i] >> (24 - 8 * b));
        }
    }
    return digest;
}

} // namespace

Sha1Digest Sha1(const void* bytes, size_t length) {
    Hasher hasher;
    hasher.process_bytes(bytes, length);
    return Finish(hasher);
}

Sha1Digest HmacSha1(const std::string& key, const std::string& message) {
    constexpr size_t blockSize = 64;
    uint8_t block[blockSize] = {};
    // A key longer than 64 bytes is first hashed down to 20 bytes, and a shorter key is used as it
    // is. The rest of the block stays zero from its initialiser.
    if (key.size() > blockSize) {
        const Sha1Digest hashed = Sha1(key.data(), key.size());
        std::copy(hashed.begin(), hashed.end(), block);
    } else {
        std::copy(key.begin(), key.end(), block);
    }
    uint8_t pad[blockSize];

    Hasher inner;
    for (size_t i = 0; i < blockSize; ++i)
        pad[i] = block[i] ^ 0x36;
    inner.process_bytes(pad, blockSize);
    inner.process_bytes(message.data(), message.size());
    // The inner hash covers the key block XOR 0x36 followed by the message. The outer hash covers
    // the block XOR 0x5C followed by these 20 bytes.
    const Sha1Digest innerDigest = Finish(inner);

    Hasher outer;
    for (size_t i = 0; i < blockSize; ++i)
        pad[i] = block[i] ^ 0x5C;
    outer.process_bytes(pad, blockSize);
    outer.process_bytes(innerDigest.data(), innerDigest.size());
    return Finish(outer);
}

std::string HmacSha1Base64(const std::string& key, const std::string& message) {
    const Sha1Digest digest = HmacSha1(key, message);
    // The 20 digest bytes encode to 28 Base64 characters.
    return Base64Encode(digest.data(), digest.size());
}

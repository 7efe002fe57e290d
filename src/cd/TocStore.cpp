// The stored TOC: UTF-16 body, keystream scrambling seeded by the digest, MD5 trailer.
#include "cd/TocStore.h"

#include <algorithm>
#include <cstring>

#include "cd/Md5.h"
#include "cd/TocText.h"
#include "platform/gfx/Text.h"

namespace {
// The keystream: a 32-bit xorshift generator seeded by the digest's first word.
void Scramble(std::vector<uint8_t>& body, const std::array<uint8_t, 16>& digest) {
    // The first four digest bytes form the seed, low byte first. Xorshift never leaves zero, so a
    // zero seed would leave the body unchanged; the constant replaces it.
    uint32_t s = digest[0] | (digest[1] << 8) | (digest[2] << 16) | (static_cast<uint32_t>(digest[3]) << 24);
    if (!s) s = 0x9E3779B9u;
    for (uint8_t& b : body) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // XOR undoes itself, so encoding and decoding share this routine as long as both seed it
        // with the same digest.
        b ^= static_cast<uint8_t>(s >> 24);
    }
}
}  // namespace

std::vector<uint8_t> EncodeStoredToc(const std::string& whole) {
    // A text beyond the limit is cut there, as the stored form holds no more.
    const std::string text = whole.substr(0, kTocStoreTextLimit);
    if (text.empty()) return {};
    std::vector<uint8_t> body;
    body.reserve(text.size() * 2 + 16);
    for (char c : text) {
        const uint32_t u = plat::gfx::Cp1252ToUnicode(static_cast<uint8_t>(c));
        body.push_back(static_cast<uint8_t>(u));
        body.push_back(static_cast<uint8_t>(u >> 8));
    }
    // The digest covers the body before scrambling, so the decoder has to unscramble before it can
    // compare.
    const std::array<uint8_t, 16> digest = Md5Digest(body.data(), body.size());
    Scramble(body, digest);
    for (int i = 15; i >= 0; --i) body.push_back(digest[i]);
    return body;
}

std::string DecodeTocFile(const std::vector<uint8_t>& bytes) {
    // Empty input counts as plain too and yields just the header line.
    const bool plain = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b < 0x80; }) ||
                       (bytes.size() >= 4 && std::memcmp(bytes.data(), "FILE", 4) == 0);
    if (plain) {
        std::string t = std::string(kTocHeaderLine) + "\r\n";
        // The cap of 65536 includes the header line and its line break.
        t.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), 65536 - t.size())));
        return t;
    }
    if (bytes.size() < 16) return {};
    std::array<uint8_t, 16> expected{};
    // The trailer is stored last byte first, so reading back from the end restores the digest's
    // order.
    for (int i = 0; i < 16; ++i) expected[i] = bytes[bytes.size() - 1 - i];
    std::vector<uint8_t> body(bytes.begin(), bytes.end() - 16);
    Scramble(body, expected);
    if (Md5Digest(body.data(), body.size()) != expected) return {};
    std::string text;
    // An odd last byte is ignored.
    for (size_t i = 0; i + 1 < body.size(); i += 2) {
        const uint32_t u = body[i] | (body[i + 1] << 8);
        const int b = plat::gfx::UnicodeToCp1252(u);
        text += static_cast<char>(b < 0 ? '?' : b);
    }
    return text;
}

// The CD-TEXT pack encoder: pack headers, text runs across packs, the genre pack,
// the size information, the limits and the CRC of every pack.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "cd/CdTextPacks.h"
#include "platform/cdio/CdLibraries.h"

#include <cstring>

namespace {

// Bit-by-bit CRC-16/CCITT (start 0), independent of the encoder's table.
uint16_t SlowCrc(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

void ExpectCrcs(const std::vector<CdTextPack>& packs) {
    for (const CdTextPack& p : packs) {
        const uint16_t crc = static_cast<uint16_t>(~SlowCrc(p.data(), 16));
        EXPECT_EQ(p[16], crc >> 8);
        EXPECT_EQ(p[17], crc & 0xFF);
    }
}

TEST(CdTextPacks, DiscTitleGenreAndSizeInformation) {
    CdTextBlock b;
    b.packTypes = 0x8001;
    b.titles[0] = "AB";
    std::vector<CdTextPack> packs;
    ASSERT_EQ(EncodeCdTextPacks({b}, &packs), 0);
    ASSERT_EQ(packs.size(), 4u);
    const uint8_t title[16] = {0x80, 0, 0, 0, 0x41, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(packs[0].data(), title, 16), 0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(packs[i][0], 0x8F);
        EXPECT_EQ(packs[i][1], i - 1);
        EXPECT_EQ(packs[i][2], i);
    }
    // Size information: code, tracks 1..0, counts 1 (0x80) and 3 (0x8F), last sequence 3, language 9.
    uint8_t size[36];
    for (int i = 0; i < 3; ++i) std::memcpy(size + 12 * i, packs[1 + i].data() + 4, 12);
    EXPECT_EQ(size[1], 1);
    EXPECT_EQ(size[4], 1);
    EXPECT_EQ(size[19], 3);
    EXPECT_EQ(size[20], 3);
    EXPECT_EQ(size[28], 9);
    ExpectCrcs(packs);

    CdTextBlock g;
    g.packTypes = 0x8080;
    g.genreCode = 7;
    ASSERT_EQ(EncodeCdTextPacks({g}, &packs), 0);
    const uint8_t genre[16] = {0x87, 0, 0, 0, 0x00, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(packs[0].data(), genre, 16), 0);
    uint16_t code = 0;
    std::string name;
    ASSERT_TRUE(GetCdTextGenre(7, &code, &name));
    EXPECT_EQ(name, "Country");
    EXPECT_FALSE(GetCdTextGenre(29, &code, &name));
}

TEST(CdTextPacks, TextsRunAcrossPacksWithTrackAndCharacterPosition) {
    CdTextBlock b;
    b.packTypes = 0x8003;
    b.lastTrack = 2;
    b.titles[0] = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
    b.titles[1] = "One";
    b.titles[2] = "Two";
    b.performers[0] = "P";  // the tracks' performers are null: one zero byte each
    std::vector<CdTextPack> packs;
    ASSERT_EQ(EncodeCdTextPacks({b}, &packs), 0);
    // Titles: 21 + 4 + 4 bytes = three packs; the second starts 12 characters into
    // the disc title, the third in track 1's text ("One" began inside pack 2).
    ASSERT_GE(packs.size(), 3u);
    EXPECT_EQ(packs[1][1], 0);
    EXPECT_EQ(packs[1][3] & 0x0F, 12);
    EXPECT_EQ(packs[2][1], 1);
    EXPECT_EQ(packs[2][3] & 0x0F, 3);
    // Reassembled, the texts come back in order.
    std::string run;
    for (int i = 0; i < 3; ++i) run.append(reinterpret_cast<const char*>(packs[i].data() + 4), 12);
    EXPECT_EQ(run.substr(0, 29), std::string("ABCDEFGHIJKLMNOPQRST\0One\0Two\0", 29));
    EXPECT_EQ(packs[3][0], 0x81);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packs[3].data() + 4), 4), std::string("P\0\0\0", 4));
    ExpectCrcs(packs);
}

TEST(CdTextPacks, BadInputAndTooMuchText) {
    std::vector<CdTextPack> packs;
    EXPECT_EQ(EncodeCdTextPacks(std::vector<CdTextBlock>(9), &packs), 22);
    EXPECT_TRUE(packs.empty());
    CdTextBlock noSize;
    noSize.packTypes = 0x1;
    EXPECT_EQ(EncodeCdTextPacks({noSize}, &packs), 22);
    // 254 packs of text and the three size packs pass 256 packs in a block.
    std::string longText(12 * 254 - 1, 'x');
    CdTextBlock big;
    big.packTypes = 0x8001;
    big.titles[0] = longText.c_str();
    EXPECT_EQ(EncodeCdTextPacks({big}, &packs), 28);
    std::string fits(12 * 253 - 1, 'x');
    big.titles[0] = fits.c_str();
    EXPECT_EQ(EncodeCdTextPacks({big}, &packs), 0);
    EXPECT_EQ(packs.size(), 256u);
}

}  // namespace

namespace {
// libcdio's own CD-TEXT decoder (loaded for the test) reads the packs back: every text
// of the disc and the tracks, the genre and the language.
TEST(CdTextPacks, LibcdioDecodesEveryTextTheGenreAndTheLanguage) {
    void* lib = dlopen(plat::lib::kCdioLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) GTEST_SKIP() << "libcdio is not installed";
    auto init = reinterpret_cast<cdtext_t* (*)()>(dlsym(lib, "cdtext_init"));
    auto load = reinterpret_cast<int (*)(cdtext_t*, uint8_t*, size_t)>(dlsym(lib, "cdtext_data_init"));
    auto get = reinterpret_cast<const char* (*)(const cdtext_t*, cdtext_field_t, track_t)>(dlsym(lib, "cdtext_get_const"));
    auto genre = reinterpret_cast<cdtext_genre_t (*)(const cdtext_t*)>(dlsym(lib, "cdtext_get_genre"));
    auto language = reinterpret_cast<cdtext_lang_t (*)(const cdtext_t*)>(dlsym(lib, "cdtext_get_language"));
    auto destroy = reinterpret_cast<void (*)(cdtext_t*)>(dlsym(lib, "cdtext_destroy"));
    ASSERT_TRUE(init && load && get && genre && language && destroy);
    CdTextBlock b;
    b.packTypes = 0x8001 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x80;
    b.lastTrack = 2;
    const char* const titles[] = {"A Disc Title", "First Track", "Second Track With A Long Name"};
    const char* const performers[] = {"The Band", "Singer One", "Singer Two"};
    for (int i = 0; i < 3; ++i) {
        b.titles[static_cast<size_t>(i)] = titles[i];
        b.performers[static_cast<size_t>(i)] = performers[i];
    }
    // Every entry of each type has a text: libcdio's decoder gives a type's first text to
    // the disc when the disc's own text is empty (a single zero byte), as the encoder
    // writes it.
    const char* const kinds[4][3] = {{"Disc Writer", "Writer One", "Writer Two"},
                                     {"Disc Composer", "Composer One", "Composer Two"},
                                     {"Disc Arranger", "Arranger One", "Arranger Two"},
                                     {"Disc message", "Message one", "Message two"}};
    for (size_t i = 0; i < 3; ++i) {
        b.songwriters[i] = kinds[0][i];
        b.composers[i] = kinds[1][i];
        b.arrangers[i] = kinds[2][i];
        b.messages[i] = kinds[3][i];
    }
    b.genreCode = 7;
    b.genreText = "Bluegrass";
    std::vector<CdTextPack> packs;
    ASSERT_EQ(EncodeCdTextPacks({b}, &packs), 0);
    std::vector<uint8_t> bytes;
    for (const CdTextPack& p : packs) bytes.insert(bytes.end(), p.begin(), p.end());
    cdtext_t* text = init();
    ASSERT_EQ(load(text, bytes.data(), bytes.size()), 0);
    auto field = [&](cdtext_field_t f, int track) {
        const char* s = get(text, f, static_cast<track_t>(track));
        return std::string(s ? s : "");
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(field(CDTEXT_FIELD_TITLE, i), titles[i]) << i;
        EXPECT_EQ(field(CDTEXT_FIELD_PERFORMER, i), performers[i]) << i;
    }
    const cdtext_field_t fields[4] = {CDTEXT_FIELD_SONGWRITER, CDTEXT_FIELD_COMPOSER, CDTEXT_FIELD_ARRANGER,
                                      CDTEXT_FIELD_MESSAGE};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(field(fields[k], i), kinds[k][i]) << k << " " << i;
    EXPECT_EQ(field(CDTEXT_FIELD_GENRE, 0), "Bluegrass");
    EXPECT_EQ(genre(text), CDTEXT_GENRE_COUNTRY);
    EXPECT_EQ(language(text), CDTEXT_LANGUAGE_ENGLISH);
    destroy(text);
    dlclose(lib);
}
}  // namespace

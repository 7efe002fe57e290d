// The CD-TEXT pack encoder and the genre table.
#include "cd/CdTextPacks.h"

#include <cstring>

namespace {
// The position in this table is the genre code itself, so GetCdTextGenre hands the index back as
// the code and a reordered entry would change the codes already stored in projects.
const char* const kGenres[29] = {"Not used", "Not defined", "Adult Contemporary", "Alternative Rock", "Childrens Music",
                                 "Classical", "Contemporary Christian", "Country", "Dance", "Easy Listening", "Erotic",
                                 "Folk", "Gospel", "Hip Hop", "Jazz", "Latin", "Musical", "New Age", "Opera", "Operetta",
                                 "Pop Music", "RAP", "Reggae", "Rock Music", "Rhythm & Blues", "Sound Effects",
                                 "Sound Track", "Spoken Word", "World Music"};

// Built on first use by the static initialiser, which C++ runs once even when threads race for it;
// later calls return the same table.
const std::array<uint16_t, 256>& CrcTable() {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            // Shifts the byte out bit by bit from the top. For i = 1 the value is 0x8000 after
            // seven shifts, and the eighth drops that bit and leaves 0x1021.
            for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[static_cast<size_t>(i)] = c;
        }
        return t;
    }();
    return table;
}

// Appends the packs of one language block to the vector shared by all blocks. The sequence count
// starts at 0 with each writer, so it numbers the packs within a block.
struct BlockWriter {
    std::vector<CdTextPack>* packs;
    int block;
    int sequence = 0;
    int error = 0;

    // Packs the texts one after another (each with its zero byte) into 12-byte packs.
    // `tracks[i]` is the track number of text i. `prefix` goes ahead of the first text.
    int Pack(uint8_t type, const std::vector<std::pair<int, std::string>>& texts, const std::string& prefix = "") {
        // Three parallel lists hold each byte, its track and its place in its text. With "Hello"
        // for the disc and a nine-letter title for track 1 there are 16 bytes, so the second pack
        // starts at byte 12 and is marked track 1, position 6.
        std::vector<uint8_t> bytes(prefix.begin(), prefix.end());
        std::vector<int> owner(prefix.size(), 0), position(prefix.size(), 0);
        for (const auto& [track, text] : texts) {
            for (size_t i = 0; i <= text.size(); ++i) {
                bytes.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
                owner.push_back(track);
                position.push_back(static_cast<int>(i));
            }
        }
        int made = 0;
        for (size_t at = 0; at < bytes.size(); at += 12) {
            // The caller has to test `error`, since a returned 28 could also be a plain count of
            // 28 packs.
            if (packs->size() + 1 >= kCdTextMaxPacks) return error = 28;
            CdTextPack p{};
            p[0] = type;
            p[1] = static_cast<uint8_t>(owner[at] & 0x7F);
            p[2] = static_cast<uint8_t>(sequence++);
            // The position has four bits, so a pack starting 15 or more characters into a text
            // carries 15.
            p[3] = static_cast<uint8_t>(((block & 7) << 4) | std::min(position[at], 15));
            for (size_t i = 0; i < 12 && at + i < bytes.size(); ++i) p[4 + i] = bytes[at + i];
            packs->push_back(p);
            ++made;
        }
        return made;
    }
};

std::string Text(const char* t) { return t ? std::string(t) : std::string(); }
}  // namespace

uint16_t CdTextCrc(const uint8_t* bytes, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc << 8) ^ CrcTable()[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

bool GetCdTextGenre(int index, uint16_t* code, std::string* name) {
    if (index < 0 || index > 28) return false;
    if (code) *code = static_cast<uint16_t>(index);
    if (name) *name = kGenres[index];
    return true;
}

void InitCdTextCrcTable() { (void)CrcTable(); }

// Works in three passes: the text packs with empty size packs, then the size data once all blocks
// are counted, then the CRCs over the finished bytes.
int EncodeCdTextPacks(const std::vector<CdTextBlock>& blocks, std::vector<CdTextPack>* packs) {
    InitCdTextCrcTable();
    packs->clear();
    if (blocks.size() > 8) return 22;
    std::vector<std::array<uint8_t, 36>> sizes(blocks.size());
    std::vector<size_t> sizeAt(blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
        const CdTextBlock& k = blocks[b];
        if (!(k.packTypes & 0x8000)) return 22;
        std::array<uint8_t, 36>& s = sizes[b];
        s = {};
        s[0] = k.characterCode;
        s[1] = k.firstTrack;
        s[2] = k.lastTrack;
        s[3] = k.copyFlags;
        BlockWriter w{packs, static_cast<int>(b)};
        // Entry 0 is always packed. Tracks without a text still add their zero byte, which keeps
        // the following texts in step; a last track below the first leaves the disc entry alone.
        auto trackTexts = [&](const std::array<const char*, 100>& list) {
            std::vector<std::pair<int, std::string>> texts{{0, Text(list[0])}};
            if (k.firstTrack != 0)
                for (int t = k.firstTrack; t <= k.lastTrack && t < 100; ++t) texts.emplace_back(t, Text(list[static_cast<size_t>(t)]));
            return texts;
        };
        const std::pair<int, const std::array<const char*, 100>*> lists[] = {
            {0, &k.titles}, {1, &k.performers}, {2, &k.songwriters}, {3, &k.composers},
            {4, &k.arrangers}, {5, &k.messages}, {13, &k.closed}, {14, &k.upcIsrc}};
        const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14};
        for (int d : order) {
            if (!(k.packTypes & (1u << d))) continue;
            int made = 0;
            if (d <= 5 || d == 13 || d == 14) {
                for (const auto& [id, list] : lists)
                    if (id == d) made = w.Pack(static_cast<uint8_t>(0x80 + d), trackTexts(*list));
            } else if (d == 6) {
                made = w.Pack(0x86, {{0, Text(k.discId)}});
            } else if (d == 7) {
                // The code goes ahead of the text high byte first: genre 14 gives the bytes 0 and
                // 14. The braces keep a zero byte that a C string would end at.
                const std::string code{static_cast<char>(k.genreCode >> 8), static_cast<char>(k.genreCode & 0xFF)};
                made = w.Pack(0x87, {{0, Text(k.genreText)}}, code);
            }
            if (w.error) return w.error;
            s[static_cast<size_t>(4 + d)] = static_cast<uint8_t>(made);
            if (w.sequence > 256) return 28;
        }
        // The three size information packs end the block.
        if (packs->size() + 3 > kCdTextMaxPacks) return 28;
        sizeAt[b] = packs->size();
        for (int i = 0; i < 3; ++i) {
            CdTextPack p{};
            p[0] = 0x8F;
            p[1] = static_cast<uint8_t>(i);
            p[2] = static_cast<uint8_t>(w.sequence++);
            p[3] = static_cast<uint8_t>((b & 7) << 4);
            packs->push_back(p);
        }
        if (w.sequence > 256) return 28;
        s[4 + 15] = 3;
        // The block's last sequence number: 20 text packs take 0 to 19 and the size packs 20 to
        // 22, so 22 is stored.
        s[20 + b] = static_cast<uint8_t>(w.sequence - 1);
        s[28 + b] = k.language;
    }
    for (size_t b = 0; b < blocks.size(); ++b) {
        for (size_t o = 0; o < blocks.size(); ++o) {
            // Each block's size data names the last sequence number and language of all blocks,
            // which is why it cannot be filled in while the blocks are still being packed.
            sizes[b][20 + o] = sizes[o][20 + o];
            sizes[b][28 + o] = sizes[o][28 + o];
        }
        for (size_t i = 0; i < 3; ++i) std::memcpy((*packs)[sizeAt[b] + i].data() + 4, sizes[b].data() + 12 * i, 12);
    }
    for (CdTextPack& p : *packs) {
        // Must follow the copying of the size data, because the CRC covers those bytes too. It is
        // stored inverted, high byte first.
        const uint16_t crc = static_cast<uint16_t>(~CdTextCrc(p.data(), 16));
        p[16] = static_cast<uint8_t>(crc >> 8);
        p[17] = static_cast<uint8_t>(crc & 0xFF);
    }
    return 0;
}

// The .TCD file, field by field, little-endian.
#include "cd/CdProjectFile.h"

#include <algorithm>
#include <cstring>

namespace {
// Where the disc record's texts stand in the header, and the track record's in an entry.
constexpr size_t kDiscTextRecord[6] = {132, 260, 388, 516, 644, 1156};
// Each header offset is the record offset plus 1044, so 132 becomes 1176 and 1156 becomes 2200.
// The header carries the disc record from byte 1044 on, and both tables must keep the same order
// because they are walked with one index. The gaps at record bytes 4 and 1220 are the title and
// the catalog, which travel as strings of their own.
constexpr size_t kDiscTextHeader[6] = {1176, 1304, 1432, 1560, 1688, 2200};
constexpr size_t kTrackTextRecord[7] = {132, 260, 388, 516, 644, 1156, 1220};
// The same scheme for a track, with the record starting at byte 157 of the entry: 132 + 157 = 289.
constexpr size_t kTrackTextEntry[7] = {289, 417, 545, 673, 801, 1313, 1377};
// The size of each text field of the record (the message is 512, closed and UPC 64).
size_t TextSize(size_t recordOffset) { return recordOffset == 644 ? 512 : recordOffset >= 1156 ? 64 : 128; }

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The top
// byte is widened first because shifting it as an int could reach the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Ends at the first zero or after max bytes, so a field without a terminator is never read beyond
// its size.
std::string Text(const uint8_t* p, size_t max) {
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), max));
}
// Writes no terminator: it leaves at least the last byte of the field alone and relies on the
// output buffer being zeroed beforehand. Longer strings are cut to size - 1.
void PutText(uint8_t* p, size_t size, const std::string& s) {
    std::memcpy(p, s.data(), std::min(s.size(), size - 1));
}
}  // namespace

bool IsCdProjectFile(const std::vector<uint8_t>& b) { return b.size() >= 4 && std::memcmp(b.data(), "CDif", 4) == 0; }

// A second has 75 frames, so 2 min 3 s 15 frames gives 120000 + 3000 + 200 = 123200 ms.
double CdProjectEntryMs(const CdProjectEntry& e) {
    return e.minutes * 60000.0 + e.seconds * 1000.0 + e.frames * 1000.0 / 75.0;
}

bool ReadCdProjectFile(const std::vector<uint8_t>& b, CdProjectFile* f, std::string* reason) {
    *f = CdProjectFile{};
    if (!IsCdProjectFile(b)) return *reason = "it is no CD project file (no \"CDif\" at its start)", false;
    if (b.size() < kCdProjectHeaderBytes) return *reason = "its header is cut", false;
    const uint8_t* h = b.data();
    f->wavePath = Text(h + 8, 1024);
    f->dataOffset = U32(h + 1032);
    f->dataBytes = U32(h + 1036);
    const uint32_t count = U32(h + 1040);
    // Dividing the bytes present, instead of multiplying the count, keeps a huge count from
    // overflowing. The subtraction cannot wrap because the header size was checked above. A file
    // of 5220 bytes has room for 2886 / 1443 = 2 entries, so a count of 3 is refused; surplus
    // bytes at the end are accepted.
    if (count > (b.size() - kCdProjectHeaderBytes) / kCdProjectEntryBytes)
        return *reason = "it names " + std::to_string(count) + " markers but holds fewer", false;
    f->discTextFirstField = U32(h + 1044);
    f->title = Text(h + 1048, 127);
    f->catalog = Text(h + 2264, 16);
    f->discText.assign(1544, 0);
    Put32(f->discText.data(), f->discTextFirstField);
    // The last byte of each field is not copied and stays zero from the assign, which keeps each
    // text in the record terminated.
    for (int i = 0; i < 6; ++i)
        std::memcpy(f->discText.data() + kDiscTextRecord[i], h + kDiscTextHeader[i], TextSize(kDiscTextRecord[i]) - 1);
    std::memcpy(f->discText.data() + 1284, h + 2328, 2);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = h + kCdProjectHeaderBytes + static_cast<size_t>(i) * kCdProjectEntryBytes;
        CdProjectEntry e;
        e.kind = U32(p);
        e.minutes = U16(p + 4);
        e.seconds = U16(p + 6);
        e.frames = U16(p + 8);
        e.isrc = Text(p + 10, 15);
        e.copyProt = p[154] != 0;
        e.preEmphasis = p[155] != 0;
        e.copyGen = p[156] != 0;
        e.trackNumber = U32(p + 157);
        e.name = Text(p + 161, 127);
        e.cdText.assign(1288, 0);
        Put32(e.cdText.data(), e.trackNumber);
        for (int k = 0; k < 7; ++k)
            std::memcpy(e.cdText.data() + kTrackTextRecord[k], p + kTrackTextEntry[k], TextSize(kTrackTextRecord[k]) - 1);
        std::memcpy(e.cdText.data() + 1284, p + 1441, 2);
        f->entries.push_back(std::move(e));
    }
    return true;
}

std::vector<uint8_t> WriteCdProjectFile(const CdProjectFile& f) {
    // Everything not written below stays zero, which supplies the string terminators, the gaps and
    // the fields of absent CD-TEXT.
    std::vector<uint8_t> out(kCdProjectHeaderBytes + f.entries.size() * kCdProjectEntryBytes, 0);
    uint8_t* h = out.data();
    std::memcpy(h, "CDif", 4);
    PutText(h + 8, 1024, f.wavePath);
    Put32(h + 1032, f.dataOffset);
    Put32(h + 1036, f.dataBytes);
    Put32(h + 1040, static_cast<uint32_t>(f.entries.size()));
    Put32(h + 1044, f.discTextFirstField);
    PutText(h + 1048, 128, f.title);
    // The copies reach record byte 1285, so a shorter or empty record is passed over and its
    // header fields remain zero.
    if (f.discText.size() >= 1288) {
        for (int i = 0; i < 6; ++i)
            std::memcpy(h + kDiscTextHeader[i], f.discText.data() + kDiscTextRecord[i], TextSize(kDiscTextRecord[i]) - 1);
        std::memcpy(h + 2328, f.discText.data() + 1284, 2);
    }
    PutText(h + 2264, 16, f.catalog);
    for (size_t i = 0; i < f.entries.size(); ++i) {
        const CdProjectEntry& e = f.entries[i];
        uint8_t* p = h + kCdProjectHeaderBytes + i * kCdProjectEntryBytes;
        Put32(p, e.kind);
        Put16(p + 4, e.minutes);
        Put16(p + 6, e.seconds);
        Put16(p + 8, e.frames);
        PutText(p + 10, 16, e.isrc);
        p[154] = e.copyProt, p[155] = e.preEmphasis, p[156] = e.copyGen;
        Put32(p + 157, e.trackNumber);
        PutText(p + 161, 128, e.name);
        if (e.cdText.size() >= 1288) {
            for (int k = 0; k < 7; ++k)
                std::memcpy(p + kTrackTextEntry[k], e.cdText.data() + kTrackTextRecord[k], TextSize(kTrackTextRecord[k]) - 1);
            std::memcpy(p + 1441, e.cdText.data() + 1284, 2);
        }
    }
    return out;
}

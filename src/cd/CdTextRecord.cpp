// The CD-TEXT records of a project, the .cdt file and the encoder's text block.
#include "cd/CdTextRecord.h"

#include <cstring>

#include "cd/CdMarkers.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "platform/os/files/Profile.h"

namespace {

struct CdtFieldPlace {
    int at, size;
};
// Indexed by the value of CdTextField, so both must keep the same order. The track number takes
// bytes 0 to 3, and the gap from 1284 to 1287 holds the two genre codes. The last two fields lie
// beyond the 1288 bytes of a track record and exist in the disc record alone.
constexpr CdtFieldPlace kCdtPlaces[] = {{4, 128},    {132, 128}, {260, 128},  {388, 128},  {516, 128},
                                        {644, 512},  {1156, 64}, {1220, 64},  {1288, 128}, {1416, 128}};

// Line breaks cannot live in an ini line: the file keeps CR LF as the bytes 0x8D 0x8A.
std::string CdtEncodeBreaks(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\r' ? '\x8D' : c == '\n' ? '\x8A' : c;
    return out;
}
// Undoes CdtEncodeBreaks on the values read back, so a message of several lines returns with its
// CR LF pairs.
std::string CdtDecodeBreaks(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\x8D' ? '\r' : c == '\x8A' ? '\n' : c;
    return out;
}

// The text keys of a section, in the order they are written.
struct CdtKey {
    const char* key;
    CdTextField field;
};
// One table drives both writing and reading, so a text field added here is saved and loaded alike.
// The title, the genre codes and the disc's own fields are handled apart.
constexpr CdtKey kCdtTextKeys[] = {{"Performer", CdTextField::Performer}, {"SongWriter", CdTextField::SongWriter},
                                   {"Composer", CdTextField::Composer},   {"Arranger", CdTextField::Arranger},
                                   {"Messages", CdTextField::Message},    {"Closed", CdTextField::Closed},
                                   {"UPCEAN", CdTextField::UpcEan}};

// The title is passed in rather than taken from the record, because a track's title is its
// marker's name. `ok` is cleared on a failure and never set again, so one failed key in any
// section decides the result of the save.
void CdtWriteSection(const std::string& file, const std::string& section, const std::string& title, const uint8_t* r,
                     bool disc, bool* ok) {
    const auto put = [&](const char* key, const std::string& value) {
        if (!plat::os::WritePrivateProfileString(section.c_str(), key, CdtEncodeBreaks(value).c_str(), file)) *ok = false;
    };
    put("TrackTitle", title);
    for (const CdtKey& k : kCdtTextKeys) put(k.key, CdTextGet(r, k.field));
    put("GenreCode", std::to_string(CdTextU16(r, kCdTextGenreAt)));
    put("ID3GenreCode", std::to_string(CdTextU16(r, kCdTextId3GenreAt)));
    // These two fields start at offset 1288, past the end of a track record, so reading them for a
    // track would run out of its memory.
    if (disc) {
        put("DiscID", CdTextGet(r, CdTextField::DiscId));
        put("SuppGenre", CdTextGet(r, CdTextField::SuppGenre));
    }
}

std::string CdtRead(const std::string& file, const std::string& section, const char* key, CdTextField f) {
    std::string out;
    plat::os::GetPrivateProfileString(section.c_str(), key, "", out, static_cast<uint32_t>(CdTextFieldSize(f)), file);
    return CdtDecodeBreaks(out);
}

// Replaces the fields instead of merging: a missing key reads as an empty text or 0 and clears
// what the record held. The title is left to LoadCdTextFile, which has its own rule for it.
void CdtReadSection(const std::string& file, const std::string& section, uint8_t* r, bool disc) {
    for (const CdtKey& k : kCdtTextKeys) CdTextSet(r, k.field, CdtRead(file, section, k.key, k.field));
    CdTextSetU16(r, kCdTextGenreAt, static_cast<uint16_t>(plat::os::GetPrivateProfileInt(section.c_str(), "GenreCode", 0, file)));
    CdTextSetU16(r, kCdTextId3GenreAt,
                 static_cast<uint16_t>(plat::os::GetPrivateProfileInt(section.c_str(), "ID3GenreCode", 0, file)));
    if (disc) {
        CdTextSet(r, CdTextField::DiscId, CdtRead(file, section, "DiscID", CdTextField::DiscId));
        CdTextSet(r, CdTextField::SuppGenre, CdtRead(file, section, "SuppGenre", CdTextField::SuppGenre));
    }
}

}  // namespace

int CdTextFieldOffset(CdTextField f) { return kCdtPlaces[static_cast<int>(f)].at; }
int CdTextFieldSize(CdTextField f) { return kCdtPlaces[static_cast<int>(f)].size; }

std::string CdTextGet(const uint8_t* record, CdTextField f) {
    if (!record) return {};
    const char* p = reinterpret_cast<const char*>(record + CdTextFieldOffset(f));
    // The length is bounded by the field size, so a field filled to its last byte without a zero
    // does not run on into the next one.
    return std::string(p, strnlen(p, static_cast<size_t>(CdTextFieldSize(f))));
}

void CdTextSet(uint8_t* record, CdTextField f, const std::string& text) {
    if (!record) return;
    const size_t size = static_cast<size_t>(CdTextFieldSize(f));
    uint8_t* p = record + CdTextFieldOffset(f);
    // Clearing the whole field first removes the tail of a longer old text, and copying one byte
    // less than the size leaves a closing zero. A 70-byte text in the 64-byte UpcEan field keeps
    // 63 bytes.
    std::memset(p, 0, size);
    std::memcpy(p, text.data(), std::min(text.size(), size - 1));
}

// Low byte first, whatever the machine: the bytes 0x2C 0x01 give 300. A null record reads as 0,
// while the setter below needs a real one.
uint16_t CdTextU16(const uint8_t* r, int at) { return r ? static_cast<uint16_t>(r[at] | (r[at + 1] << 8)) : 0; }
void CdTextSetU16(uint8_t* r, int at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t CdTextTrackNumber(const uint8_t* r) {
    // The top byte is widened to unsigned before the shift, so that a value of 0x80 or more does
    // not land in the sign bit of an int.
    return r ? r[0] | (r[1] << 8) | (r[2] << 16) | (static_cast<uint32_t>(r[3]) << 24) : 0;
}
void CdTextSetTrackNumber(uint8_t* r, uint32_t n) {
    for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(n >> (8 * i));
}

// The position in the list is the ID3 genre code, so names may be added at the end but not moved
// or removed.
const std::vector<std::string>& Id3GenreNames() {
    static const std::vector<std::string> names = {
        "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
        "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
        "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
        "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
        "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
        "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
        "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
        "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
        "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
        // The common extensions of the list.
        "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
        "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
        "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
        "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
        "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
        "Drum Solo", "Acapella", "Euro-House", "Dance Hall"};
    return names;
}

// The result points at the project's own markers, not at copies, so it goes stale when the marker
// list changes. A null project gives an empty list.
std::vector<MarkerListEntry*> CdTextTrackMarkers(ProjektInfo* pi) {
    std::vector<MarkerListEntry*> out;
    if (!pi) return out;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdTrackMarker(m)) out.push_back(m);
    return out;
}

std::string ProjectCdTitle(const ProjektInfo* pi) {
    return pi ? std::string(pi->pi_CdTitle, strnlen(pi->pi_CdTitle, sizeof pi->pi_CdTitle)) : std::string();
}

void SetProjectCdTitle(ProjektInfo* pi, const std::string& title) {
    std::memset(pi->pi_CdTitle, 0, sizeof pi->pi_CdTitle);
    std::memcpy(pi->pi_CdTitle, title.data(), std::min<size_t>(title.size(), 127));
}

// An existing record is returned as it is. A new one is zeroed, which makes its texts read as
// empty and its genre codes as 0.
uint8_t* EnsureDiscCdText(ProjektInfo* pi) {
    if (!pi->pi_CdInfo) {
        auto* r = static_cast<uint8_t*>(MyGlobalAlloc(kProjectCdTextBytes, 7));
        if (!r) return nullptr;
        std::memset(r, 0, kProjectCdTextBytes);
        pi->pi_CdInfo = r;
    }
    return static_cast<uint8_t*>(pi->pi_CdInfo);
}

// The same for a marker, with the shorter track record that has no room for the disc's own fields.
uint8_t* EnsureTrackCdText(MarkerListEntry* m) {
    if (!m->mle_CdText) {
        auto* r = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, 1));
        if (!r) return nullptr;
        std::memset(r, 0, kCdTextBytes);
        m->mle_CdText = r;
    }
    return m->mle_CdText;
}

// Writes the disc section, then one section per CD track marker, numbered from 1 in list order.
// Loading counts the markers the same way, so the numbers match while the order of the markers is
// unchanged.
bool SaveCdTextFile(ProjektInfo* pi, const std::string& file) {
    if (!pi) return false;
    plat::os::ProfileBatch batch;
    uint8_t* disc = nullptr;
    // A newly made disc record takes over the project's title. An existing record keeps its own
    // title, and that is the one written below.
    if (!pi->pi_CdInfo) {
        disc = EnsureDiscCdText(pi);
        if (disc) CdTextSet(disc, CdTextField::Title, ProjectCdTitle(pi));
    }
    disc = static_cast<uint8_t*>(pi->pi_CdInfo);
    // Stands in for a record whose allocation failed, so that its section is still written, with
    // empty texts and genre 0. It has the disc size and so serves for both kinds of record.
    static const uint8_t zeros[kProjectCdTextBytes] = {};
    bool ok = true;
    CdtWriteSection(file, "Track0", CdTextGet(disc ? disc : zeros, CdTextField::Title), disc ? disc : zeros, true, &ok);
    int n = 0;
    for (MarkerListEntry* m : CdTextTrackMarkers(pi)) {
        const uint8_t* r = EnsureTrackCdText(m);
        CdtWriteSection(file, "Track" + std::to_string(++n), MarkerNameOf(m), r ? r : zeros, false, &ok);
    }
    return ok;
}

// Fills the records from the sections that SaveCdTextFile writes. Titles already set in the
// project or on a marker win over those in the file.
bool LoadCdTextFile(ProjektInfo* pi, const std::string& file) {
    if (!pi) return false;
    plat::os::ProfileBatch batch;
    if (uint8_t* disc = EnsureDiscCdText(pi)) {
        if (ProjectCdTitle(pi).empty()) SetProjectCdTitle(pi, CdtRead(file, "Track0", "TrackTitle", CdTextField::Title));
        CdtReadSection(file, "Track0", disc, true);
        // Comes after the project title has been settled, so the record's title ends up equal to
        // it whichever source it came from.
        CdTextSet(disc, CdTextField::Title, ProjectCdTitle(pi));
    }
    int n = 0;
    for (MarkerListEntry* m : CdTextTrackMarkers(pi)) {
        // The number is raised before the record is tested, so a marker skipped for lack of memory
        // does not shift the sections of those after it.
        const std::string section = "Track" + std::to_string(++n);
        uint8_t* r = EnsureTrackCdText(m);
        if (!r) continue;
        if (MarkerNameOf(m)[0] == 0) SetMarkerName(m, CdtRead(file, section, "TrackTitle", CdTextField::Title).c_str());
        CdtReadSection(file, section, r, false);
    }
    return true;
}

// Collects the texts as C strings and sets a pack type bit for each kind found, ready for
// EncodeCdTextPacks. Size information and titles are requested in any case.
CdTextBlock BuildCdTextBlock(ProjektInfo* pi, std::deque<std::string>* pool) {
    CdTextBlock b;
    b.packTypes = 0x8001;
    b.firstTrack = 1;
    // A deque does not move its elements when it grows at the end, so pointers handed out earlier
    // stay valid. A vector could move short strings and leave the block pointing at freed memory.
    const auto keep = [pool](const std::string& s) { return pool->emplace_back(s).c_str(); };
    const auto texts = [&](const uint8_t* r, size_t k) {
        // The flags are the bits of the pack types: Closed is type 0x8D, bit 13, hence 0x2000, and
        // UpcEan is 0x8E, bit 14, hence 0x4000.
        const struct {
            CdTextField f;
            std::array<const char*, 100>* entries;
            uint32_t flag;
        } kinds[] = {{CdTextField::Performer, &b.performers, 0x2}, {CdTextField::SongWriter, &b.songwriters, 0x4},
                     {CdTextField::Composer, &b.composers, 0x8},   {CdTextField::Arranger, &b.arrangers, 0x10},
                     {CdTextField::Message, &b.messages, 0x20},    {CdTextField::Closed, &b.closed, 0x2000},
                     {CdTextField::UpcEan, &b.upcIsrc, 0x4000}};
        for (const auto& kind : kinds) {
            const std::string s = CdTextGet(r, kind.f);
            // An empty field leaves its entry null and does not request the type. Once the disc or
            // one track has such a text, the encoder packs the others as empty ones.
            if (s.empty()) continue;
            (*kind.entries)[k] = keep(s);
            b.packTypes |= kind.flag;
        }
    };
    const std::string title = ProjectCdTitle(pi);
    b.titles[0] = keep(title.empty() ? " " : title);
    if (const auto* disc = static_cast<const uint8_t*>(pi->pi_CdInfo)) {
        texts(disc, 0);
        const std::string id = CdTextGet(disc, CdTextField::DiscId);
        if (!id.empty()) {
            b.discId = keep(id);
            b.packTypes |= 0x40;
        }
        b.genreText = keep(CdTextGet(disc, CdTextField::SuppGenre));
        const uint16_t genre = CdTextU16(disc, kCdTextGenreAt);
        uint16_t code = 0;
        // Code 0 means no genre was chosen, and a code above 28 is refused by the table, so the
        // genre pack is requested for 1 to 28 alone. The text kept above goes unused without that
        // bit.
        if (genre != 0 && GetCdTextGenre(genre, &code, nullptr)) {
            b.genreCode = code;
            b.packTypes |= 0x80;
        }
    }
    // The tracks on the disc: those before the CD end.
    std::vector<MarkerListEntry*> tracks = CdTextTrackMarkers(pi);
    const int32_t end = GetCdEnd(pi);
    std::erase_if(tracks, [end](const MarkerListEntry* m) { return m->mle_Start >= end; });
    // The text arrays have 100 entries, with 0 for the disc, which leaves 1 to 99 for tracks. With
    // no track the last track is 0 and the encoder packs the disc texts alone.
    const size_t count = std::min<size_t>(tracks.size(), 99);
    b.lastTrack = static_cast<uint8_t>(count);
    for (size_t n = 1; n <= count; ++n) {
        MarkerListEntry* m = tracks[n - 1];
        // The name and the record's title field are joined. CdTextGet gives an empty text for a
        // marker without a record, so the name then stands alone.
        b.titles[n] = keep(std::string(MarkerNameOf(m)) + CdTextGet(m->mle_CdText, CdTextField::Title));
        if (m->mle_CdText) texts(m->mle_CdText, n);
    }
    return b;
}

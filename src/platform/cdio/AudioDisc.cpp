// Reads audio CDs and CUE/BIN images through libcdio (see AudioDisc.h).
#include "platform/cdio/AudioDisc.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <cstring>
#include <cctype>

#include "platform/cdio/CdLibraries.h"

namespace plat::cdio {

namespace {
CdIo_t* Handle(void* p) { return static_cast<CdIo_t*>(p); }

bool EndsWithNoCase(const std::string& s, const char* ext) {
    const size_t n = std::strlen(ext);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != ext[i]) return false;
    return true;
}
// A text of libcdio, at most `limit` characters (texts from a disc are not trusted).
std::string Bounded(const char* text, size_t limit) { return text ? std::string(text, strnlen(text, limit)) : std::string(); }

// The first field of a sheet's line after its keyword: a quoted name, else the
// word up to the next blank.
std::string FieldAfter(const std::string& line, size_t at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at < line.size() && line[at] == '"') {
        const size_t end = line.find('"', at + 1);
        return line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    return line.substr(at, end - at);
}

// Whether a sheet's time is mm:ss:ff (seconds below 60, frames below 75).
bool IsCueTime(const std::string& t) {
    const size_t a = t.find(':'), b = a == std::string::npos ? a : t.find(':', a + 1);
    if (b == std::string::npos || t.find(':', b + 1) != std::string::npos) return false;
    const auto number = [](const std::string& s, int limit) {
        if (s.empty() || s.size() > 3) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return std::atoi(s.c_str()) < limit;
    };
    return number(t.substr(0, a), 1000) && number(t.substr(a + 1, b - a - 1), 60) && number(t.substr(b + 1), 75);
}

// Why a CUE sheet cannot be read, in words of our own where we can tell: a time that
// is not mm:ss:ff, a TRACK number out of sequence (each is the one before it plus
// one: a sheet that skips, repeats or goes back leaves tracks out, which libcdio only
// notes), or an image that is not where it is looked for (libcdio reads the
// image under the sheet's own name, <stem>.bin beside it, whatever its FILE line
// names). "" when neither applies (libcdio's own reason stands then).
std::string CueSheetProblem(const std::string& sheet) {
    std::FILE* f = std::fopen(sheet.c_str(), "rb");
    if (!f) return {};
    std::string text;
    char buf[4096];
    for (size_t n; text.size() < (1u << 20) && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    const size_t slash = sheet.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : sheet.substr(0, slash + 1);
    const size_t dot = sheet.find_last_of('.');
    const std::string image = sheet.substr(0, dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                                  ? sheet.size()
                                                  : dot) + ".bin";
    const std::string imageName = image.substr(folder.size());
    int number = 0, lastTrack = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, std::min<size_t>(end - at, 1000));
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t k = 0;
        while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
        size_t kEnd = k;
        while (kEnd < line.size() && line[kEnd] != ' ' && line[kEnd] != '\t') ++kEnd;
        std::string keyword = line.substr(k, kEnd - k);
        for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string where = sheet + ": line " + std::to_string(number) + ": ";
        if (keyword == "FILE") {
            const std::string named = FieldAfter(line, kEnd);
            std::FILE* img = std::fopen(image.c_str(), "rb");
            if (img) {
                std::fclose(img);
                continue;
            }
            if (named == imageName)
                return where + "the image " + imageName + " it names is missing (" + image + ")";
            return where + "the sheet names the image \"" + named + "\", but its image is read as " + imageName +
                   " beside the sheet, and " + image + " is missing";
        }
        if (keyword == "TRACK") {
            const std::string field = FieldAfter(line, kEnd);
            const bool digits = !field.empty() && field.size() <= 3 &&
                                field.find_first_not_of("0123456789") == std::string::npos;
            const int track = digits ? std::atoi(field.c_str()) : -1;
            if (track < 1 || track > 99) return where + "the track number \"" + field + "\" is not 1 to 99";
            if (lastTrack > 0 && track != lastTrack + 1)
                return where + "track " + std::to_string(track) + " follows track " + std::to_string(lastTrack) +
                       (track == lastTrack ? " (a track number twice)" : " (the track numbers are out of sequence)");
            lastTrack = track;
        }
        if (keyword == "INDEX" || keyword == "PREGAP" || keyword == "POSTGAP") {
            size_t t = kEnd;
            if (keyword == "INDEX") {  // the index number comes first
                while (t < line.size() && (line[t] == ' ' || line[t] == '\t')) ++t;
                while (t < line.size() && line[t] != ' ' && line[t] != '\t') ++t;
            }
            const std::string time = FieldAfter(line, t);
            if (!IsCueTime(time)) return where + "the timecode \"" + time + "\" is not mm:ss:ff";
        }
    }
    return {};
}
}  // namespace

AudioDisc::AudioDisc() = default;
AudioDisc::~AudioDisc() { Close(); }

std::vector<uint32_t> CapabilityPageSpeeds(const uint8_t* page, size_t size) {
    std::vector<uint32_t> out;
    if (!page || size < 2 || (page[0] & 0x3F) != 0x2A) return out;
    const size_t end = std::min(size, static_cast<size_t>(page[1]) + 2);
    auto word = [&](size_t at) { return at + 1 < end ? static_cast<uint32_t>(page[at] << 8 | page[at + 1]) : 0u; };
    auto add = [&](uint32_t kBps) {
        const uint32_t bytes = kBps * 1000u;
        if (kBps && std::find(out.begin(), out.end(), bytes) == out.end()) out.push_back(bytes);
    };
    add(word(8));   // largest reading speed
    add(word(14));  // current reading speed
    const uint32_t descriptors = word(30);
    for (uint32_t i = 0; i < descriptors; ++i) add(word(32 + 4 * static_cast<size_t>(i) + 2));
    std::sort(out.begin(), out.end(), std::greater<uint32_t>());
    return out;
}

bool CdReadingAvailable() { return plat::lib::Cdio() != nullptr; }

bool AudioDisc::Open(const std::string& source) {
    Close();
    const plat::lib::CdioApi* c = plat::lib::Cdio();
    source_ = source;
    if (!c) {
        error_ = "libcdio is not available";
        return false;
    }
    if (EndsWithNoCase(source, ".cue") && imageTrayOpen_ == source) {
        error_ = "The tray of " + source + " is open";
        return false;
    }
    plat::lib::TakeCdioError();
    CdIo_t* p = EndsWithNoCase(source, ".cue") ? c->cdio_open_cue(source.c_str()) : c->cdio_open(source.c_str(), DRIVER_UNKNOWN);
    if (!p) {
        const std::string why = plat::lib::TakeCdioError();
        // A sheet whose fault we can name is named with the line and the reason.
        const std::string own = EndsWithNoCase(source, ".cue") ? CueSheetProblem(source) : std::string();
        error_ = !own.empty() ? own : "No disc can be read from " + source + (why.empty() ? "" : ": " + why);
        return false;
    }
    cdio_ = p;
    // A sheet libcdio reads in part (it skips what it notes as wrong) is named as
    // damaged: the tracks it would show are not the sheet's.
    if (EndsWithNoCase(source, ".cue")) {
        plat::lib::TakeCdioError();
        if (const std::string own = CueSheetProblem(source); !own.empty()) {
            error_ = own;
            Close();
            return false;
        }
    }
    const track_t first = c->cdio_get_first_track_num(p), count = c->cdio_get_num_tracks(p);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) {
        error_ = "No tracks on the disc in " + source;
        Close();
        return false;
    }
    const cdtext_t* text = c->cdio_get_cdtext(p);
    if (text) {
        discTitle_ = Bounded(c->cdtext_get_const(text, CDTEXT_FIELD_TITLE, 0), 160);
        discPerformer_ = Bounded(c->cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, 0), 160);
        discGenre_ = Bounded(c->cdtext_get_const(text, CDTEXT_FIELD_GENRE, 0), 160);
    }
    for (int t = first; t < first + count && t <= 99; ++t) {
        DiscTrack d;
        d.number = t;
        d.start = c->cdio_get_track_lsn(p, static_cast<track_t>(t));
        const lsn_t last = c->cdio_get_track_last_lsn(p, static_cast<track_t>(t));
        d.length = last >= d.start ? last - d.start + 1 : 0;
        d.data = c->cdio_get_track_format(p, static_cast<track_t>(t)) != TRACK_FORMAT_AUDIO;
        d.preEmphasis = c->cdio_get_track_preemphasis(p, static_cast<track_t>(t)) == CDIO_TRACK_FLAG_TRUE;
        d.copyProtected = c->cdio_get_track_copy_permit(p, static_cast<track_t>(t)) == CDIO_TRACK_FLAG_FALSE;
        if (text) {
            d.title = Bounded(c->cdtext_get_const(text, CDTEXT_FIELD_TITLE, static_cast<track_t>(t)), 160);
            d.performer = Bounded(c->cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, static_cast<track_t>(t)), 160);
        }
        tracks_.push_back(d);
    }
    // A track that starts where the image has ended: the image was cut (or the sheet
    // names sectors it never had), and that track cannot be read.
    const lsn_t leadOut = c->cdio_get_track_lsn(p, CDIO_CDROM_LEADOUT_TRACK);
    for (const DiscTrack& d : tracks_)
        if (leadOut != CDIO_INVALID_LSN && d.start >= leadOut) {
            error_ = "The disc image of " + source + " is cut: track " + std::to_string(d.number) + " starts at sector " +
                     std::to_string(d.start) + ", but the image holds " + std::to_string(leadOut) + " sectors";
            Close();
            return false;
        }
    cdio_hwinfo_t hw{};
    if (c->cdio_get_hwinfo(p, &hw)) {
        vendor_ = Bounded(hw.psz_vendor, sizeof hw.psz_vendor);
        model_ = Bounded(hw.psz_model, sizeof hw.psz_model);
    }
    if (vendor_.empty() && EndsWithNoCase(source, ".cue")) vendor_ = "Qorvane", model_ = "CUE image";
    return true;
}

void AudioDisc::Close() {
    if (cdio_) plat::lib::Cdio()->cdio_destroy(Handle(cdio_));
    cdio_ = nullptr;
    tracks_.clear();
    discTitle_.clear();
    discPerformer_.clear();
    discGenre_.clear();
}

bool AudioDisc::IsOpen() const { return cdio_ != nullptr; }

bool AudioDisc::ReadAudio(int32_t lsn, uint32_t count, uint8_t* buffer) {
    if (!cdio_) return false;
    return plat::lib::Cdio()->cdio_read_audio_sectors(Handle(cdio_), buffer, lsn, count) == DRIVER_OP_SUCCESS;
}

std::string AudioDisc::Isrc(int track) {
    if (!cdio_) return {};
    char* s = plat::lib::Cdio()->cdio_get_track_isrc(Handle(cdio_), static_cast<track_t>(track));
    std::string out = Bounded(s, 12);
    if (s) plat::lib::Cdio()->cdio_free(s);
    return out;
}

std::string AudioDisc::Catalog() {
    if (!cdio_) return {};
    char* s = plat::lib::Cdio()->cdio_get_mcn(Handle(cdio_));
    std::string out = Bounded(s, 13);
    if (s) plat::lib::Cdio()->cdio_free(s);
    return out;
}

bool AudioDisc::Eject() {
    if (!cdio_) return false;
    const std::string source = source_;
    Close();
    if (EndsWithNoCase(source, ".cue")) {
        imageTrayOpen_ = source;
        return true;
    }
    return plat::lib::Cdio()->cdio_eject_media_drive(source.c_str()) == DRIVER_OP_SUCCESS;
}

bool AudioDisc::CloseTray(const std::string& source) {
    if (EndsWithNoCase(source, ".cue")) {
        if (imageTrayOpen_ == source) imageTrayOpen_.clear();
        return true;
    }
    const plat::lib::CdioApi* c = plat::lib::Cdio();
    if (!c || source.empty()) return false;
    driver_id_t driver = DRIVER_DEVICE;
    return c->cdio_close_tray(source.c_str(), &driver) == DRIVER_OP_SUCCESS;
}

std::vector<std::string> CdDriveSources() {
    std::vector<std::string> out;
    const char* env = std::getenv("QOR_CDDRIVE");
    if (env && *env) {
        out.push_back(env);
        return out;
    }
    const plat::lib::CdioApi* c = plat::lib::Cdio();
    if (!c) return out;
    char** list = c->cdio_get_devices(DRIVER_DEVICE);
    if (!list) return out;
    for (char** d = list; *d; ++d) out.push_back(*d);
    c->cdio_free_device_list(list);
    return out;
}

std::vector<uint32_t> AudioDisc::Speeds() {
    // An image has no drive behind it.
    if (!cdio_ || EndsWithNoCase(source_, ".cue")) return {};
    uint8_t buffer[8 + 256] = {};
    if (plat::lib::Cdio()->mmc_mode_sense_10(Handle(cdio_), buffer, sizeof buffer, CDIO_MMC_CAPABILITIES_PAGE) !=
        DRIVER_OP_SUCCESS)
        return {};
    // After the 8-byte mode parameter header (no block descriptors asked for).
    const size_t descriptorBytes = static_cast<size_t>(buffer[6] << 8 | buffer[7]);
    if (8 + descriptorBytes >= sizeof buffer) return {};
    return CapabilityPageSpeeds(buffer + 8 + descriptorBytes, sizeof buffer - 8 - descriptorBytes);
}

bool AudioDisc::SetSpeed(uint32_t bytesPerSecond) {
    if (!cdio_ || EndsWithNoCase(source_, ".cue") || bytesPerSecond < 176000) return false;
    return plat::lib::Cdio()->cdio_set_speed(Handle(cdio_), static_cast<int>(bytesPerSecond / 176000)) == DRIVER_OP_SUCCESS;
}

}  // namespace plat::cdio

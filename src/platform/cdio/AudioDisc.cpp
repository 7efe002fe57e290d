// Reads audio CDs and CUE/BIN images through libcdio (see AudioDisc.h).
#include "platform/cdio/AudioDisc.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>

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
        error_ = "No disc can be read from " + source + (why.empty() ? "" : ": " + why);
        return false;
    }
    cdio_ = p;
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

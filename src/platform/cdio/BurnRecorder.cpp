// The recorders of libburn: a drive grabbed with its blank medium, written disc-at-once
// with one libburn track per CD track. The programme arrives in disc order; each
// track's audio flows to libburn through a pipe of its own while libburn's writer
// thread burns (the pause before a track is written at the end of the track before).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cdio/CdLibraries.h"
#include "platform/cdio/RecorderKit.h"

namespace plat::cdio {

using namespace ::burn;

namespace {
bool BurnReady() {
    static bool ready = [] {
        const plat::lib::BurnApi* b = plat::lib::Burn();
        if (!b || b->burn_initialize() != 1) return false;
        // libburn's messages are queued for the failure they explain, not printed.
        char queue[] = "SORRY", print[] = "NEVER", prefix[] = "libburn: ";
        b->burn_msgs_set_severities(queue, print, prefix);
        return true;
    }();
    return ready;
}

// The newest of libburn's queued messages of severity SORRY or worse; "" for none.
std::string TakeBurnMessage() {
    const plat::lib::BurnApi* b = plat::lib::Burn();
    std::string last;
    char text[BURN_MSGS_MESSAGE_LEN], severity[80], minimum[] = "SORRY";
    int code = 0, osErrno = 0;
    while (b && b->burn_msgs_obtain(minimum, &code, text, &osErrno, severity) > 0) last = text;
    return last;
}
}  // namespace

// The system's optical drives (libcdio lists their device files in one blocking call)
// that libburn can address. libburn's own bus scan runs on a worker thread and tells
// its end only to a caller that keeps asking, so it is not used for the list.
bool ListBurnDrives(std::vector<std::string>* devices, std::string* error) {
    if (!BurnReady()) {
        *error = "libburn is not available";
        return false;
    }
    const plat::lib::CdioApi* c = plat::lib::Cdio();
    if (!c) {
        *error = "libcdio is not available";
        return false;
    }
    const plat::lib::BurnApi* b = plat::lib::Burn();
    char** list = c->cdio_get_devices(DRIVER_DEVICE);
    for (char** d = list; d && *d; ++d) {
        char adr[BURN_DRIVE_ADR_LEN] = {};
        if (b->burn_drive_convert_fs_adr(*d, adr) <= 0) continue;
        if (b->burn_drive_is_enumerable_adr(adr) <= 0) continue;
        if (std::find(devices->begin(), devices->end(), adr) == devices->end()) devices->push_back(adr);
    }
    if (list) c->cdio_free_device_list(list);
    return true;
}

namespace {

class BurnRecorderDevice : public RecorderDevice {
public:
    BurnRecorderDevice(struct burn_drive_info* info, const RecorderSpec& spec) : info_(info), spec_(spec) {
        const plat::lib::BurnApi* b = plat::lib::Burn();
        conf_.assign(kConfigurationBytes, 0);
        drive_ = info->drive;
        const enum burn_disc_status status = b->burn_disc_get_status(drive_);
        conf_[0] = 1;
        PutU32(conf_.data() + 4, status == BURN_DISC_BLANK ? 1 : 0);
        struct burn_write_opts* o = b->burn_write_opts_new(drive_);
        const off_t space = status == BURN_DISC_BLANK ? b->burn_disc_available_space(drive_, o) : 0;
        b->burn_write_opts_free(o);
        PutU32(conf_.data() + 8, static_cast<uint32_t>(space / 2048));
        conf_[12] = status == BURN_DISC_BLANK ? 0 : 1;
        if (status == BURN_DISC_FULL) conf_[13] = 0x40;
        if (status != BURN_DISC_BLANK) ReadMediumTracks();
        std::memcpy(conf_.data() + 20, info->vendor, strnlen(info->vendor, 8));
        std::memcpy(conf_.data() + 29, info->product, strnlen(info->product, 16));
        std::memcpy(conf_.data() + 46, info->revision, strnlen(info->revision, 4));
        PutU32(conf_.data() + 68, 0x40);
        PutU32(conf_.data() + 100, static_cast<uint32_t>(info->buffer_size) * 1024);
        const int kbps = b->burn_drive_get_write_speed(drive_);
        PutU32(conf_.data() + 104, static_cast<uint32_t>(std::max<uint32_t>(75, static_cast<uint32_t>(kbps) * 1000 / kSectorBytes)));
        uint32_t mask = 0;
        for (int s = 1; s <= 32 && s * 176 <= std::max(176, kbps); ++s) mask |= 1u << (s - 1);
        PutU32(conf_.data() + 108, mask);
        PutU32(conf_.data() + 120, spec.hasCaps ? spec.capabilities
                                                : kCapSpeed | kCapDiscAtOnce | kCapIsrc | kCapCatalog | kCapCopyBit |
                                                      kCapCopyGen | kCapIndices);
    }
    // The tracks of a medium that holds some, with the session each belongs to: the
    // last track number and the last session number go into the configuration.
    void ReadMediumTracks() {
        const plat::lib::BurnApi* b = plat::lib::Burn();
        struct burn_disc* disc = b->burn_drive_get_disc(drive_);
        if (!disc) return;
        int sessionCount = 0;
        struct burn_session** sessions = b->burn_disc_get_sessions(disc, &sessionCount);
        int last = 0;
        for (int s = 0; s < sessionCount && sessions; ++s) {
            int trackCount = 0;
            struct burn_track** tracks = b->burn_session_get_tracks(sessions[s], &trackCount);
            for (int t = 0; t < trackCount && tracks; ++t) {
                struct burn_toc_entry e = {};
                b->burn_track_get_entry(tracks[t], &e);
                const int n = e.point >= 1 && e.point <= 99 ? e.point : last + 1;
                if (n > 99) continue;
                trackSession_[n] = e.session;
                last = std::max(last, n);
                conf_[3] = e.session;
            }
        }
        conf_[1] = static_cast<uint8_t>(last);
        b->burn_disc_free(disc);
    }
    ~BurnRecorderDevice() override {
        Abort();
        const plat::lib::BurnApi* b = plat::lib::Burn();
        if (info_) {
            b->burn_drive_release(drive_, 0);
            b->burn_drive_info_free(info_);
        }
    }
    const uint8_t* Configuration() override { return conf_.data(); }
    void FillTrackTable(std::vector<uint8_t>& table) override {
        for (int n = 1; n <= conf_[1] && n < 100; ++n) table[kTrackTableEntryBytes * static_cast<size_t>(n)] = trackSession_[n];
    }
    bool AudioInPauses() const override { return true; }
    bool SetSpeed(int speed, bool simulate) override {
        simulate_ = simulate;
        plat::lib::Burn()->burn_drive_set_speed(drive_, 0, speed > 0 ? speed * 176 : 0);
        return true;
    }
    bool BeginSession(const uint8_t* answer, const std::vector<uint8_t>& packs) override {
        const plat::lib::BurnApi* b = plat::lib::Burn();
        answer_.assign(answer, answer + kSessionBytes);
        const int tracks = answer[41];
        // Track k holds the disc from its INDEX 01 to the next track's.
        uint32_t pos = 0;
        starts_.clear();
        for (int i = 0; i < tracks; ++i) {
            const uint8_t* t = answer + kSessionTrackBase + static_cast<size_t>(i) * kTrackEntryBytes;
            const uint32_t start = pos + GetU32(t + 4) + (GetU32(t + 8) & 0xFFFF);
            starts_.push_back(start);
            // A track shortened for track-at-once keeps its two link frames on the disc.
            pos = start + GetU32(t) + ((GetU32(t + 16) >> 21) & 3) + GetU32(t + 12);
        }
        starts_.push_back(pos);
        disc_ = b->burn_disc_create();
        session_ = b->burn_session_create();
        b->burn_disc_add_session(disc_, session_, BURN_POS_END);
        for (int i = 0; i < tracks; ++i) {
            int fds[2];
            if (pipe(fds) != 0) {
                error = "No pipe for the track data";
                return false;
            }
            fcntl(fds[1], F_SETFD, FD_CLOEXEC);
            writeEnds_.push_back(fds[1]);
            const uint8_t* t = answer + kSessionTrackBase + static_cast<size_t>(i) * kTrackEntryBytes;
            struct burn_track* track = b->burn_track_create();
            b->burn_track_define_data(track, 0, 0, 1, BURN_AUDIO | ((GetU32(t + 16) & kTrackPreEmphasis) ? BURN_PREEMPHASIS : 0) |
                                                          ((GetU32(t + 16) & kTrackCopyProt) ? 0 : BURN_COPY));
            const off_t bytes = static_cast<off_t>(starts_[static_cast<size_t>(i) + 1] - starts_[static_cast<size_t>(i)]) * kSectorBytes;
            struct burn_source* src = b->burn_fd_source_new(fds[0], -1, bytes);
            b->burn_track_set_source(track, src);
            b->burn_source_free(src);
            char isrc[13] = {};
            std::memcpy(isrc, t + 412, 12);
            if (strnlen(isrc, 12) == 12) {
                char country[3] = {isrc[0], isrc[1], 0}, owner[4] = {isrc[2], isrc[3], isrc[4], 0};
                const unsigned char year = static_cast<unsigned char>((isrc[5] - '0') * 10 + (isrc[6] - '0'));
                b->burn_track_set_isrc(track, country, owner, year, static_cast<unsigned int>(std::atoi(isrc + 7)));
            }
            const int subs = static_cast<int>((GetU32(t + 16) >> 8) & 0xFF);
            const uint32_t pauseStart = i == 0 ? 0 : starts_[static_cast<size_t>(i)] - GetU32(t + 4) - (GetU32(t + 8) & 0xFFFF);
            for (int k = 0; k < subs; ++k) {
                const uint32_t at = pauseStart + GetU32(t + 20 + 4 * static_cast<size_t>(k));
                if (at > starts_[static_cast<size_t>(i)]) b->burn_track_set_index(track, k + 2, at - starts_[static_cast<size_t>(i)], 0);
            }
            b->burn_session_add_track(session_, track, BURN_POS_END);
            tracks_.push_back(track);
        }
        opts_ = b->burn_write_opts_new(drive_);
        b->burn_write_opts_set_write_type(opts_, BURN_WRITE_SAO, BURN_BLOCK_SAO);
        b->burn_write_opts_set_simulate(opts_, simulate_ ? 1 : 0);
        b->burn_write_opts_set_underrun_proof(opts_, 1);
        unsigned char catalog[14] = {};
        std::memcpy(catalog, answer + 4, 13);
        if (catalog[0]) {
            b->burn_write_opts_set_mediacatalog(opts_, catalog);
            b->burn_write_opts_set_has_mediacatalog(opts_, 1);
        }
        if (!packs.empty()) {
            packs_ = packs;
            b->burn_write_opts_set_leadin_text(opts_, packs_.data(), static_cast<int>(packs_.size() / 18), 0);
        }
        b->burn_disc_write(opts_, disc_);
        position_ = 0;
        current_ = 0;
        return true;
    }
    bool Write(const uint8_t* data, uint32_t bytes) override {
        // Bytes before track 1's start belong to the pregap libburn writes itself;
        // bytes past the last track are dropped.
        const size_t tracks = starts_.size() - 1;
        while (bytes) {
            const uint64_t first = static_cast<uint64_t>(starts_[0]) * kSectorBytes;
            if (position_ < first) {
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(bytes, first - position_));
                position_ += n, data += n, bytes -= n;
                continue;
            }
            while (current_ < tracks && position_ >= static_cast<uint64_t>(starts_[current_ + 1]) * kSectorBytes) {
                close(writeEnds_[current_]);
                writeEnds_[current_] = -1;
                ++current_;
            }
            if (current_ >= tracks) return true;
            const uint64_t end = static_cast<uint64_t>(starts_[current_ + 1]) * kSectorBytes;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(bytes, end - position_));
            for (uint32_t done = 0; done < n;) {
                const ssize_t w = ::write(writeEnds_[current_], data + done, n - done);
                if (w <= 0) {
                    error = "The recorder stopped taking data";
                    return false;
                }
                done += static_cast<uint32_t>(w);
            }
            position_ += n, data += n, bytes -= n;
        }
        return true;
    }
    bool CloseTrack() override { return true; }
    bool EndSession() override {
        const plat::lib::BurnApi* b = plat::lib::Burn();
        // What the tracks still lack is silence.
        std::vector<uint8_t> zero(kSectorBytes * 16, 0);
        const uint64_t total = static_cast<uint64_t>(starts_.back()) * kSectorBytes;
        while (position_ < total)
            if (!Write(zero.data(), static_cast<uint32_t>(std::min<uint64_t>(zero.size(), total - position_)))) break;
        for (int& fd : writeEnds_)
            if (fd >= 0) close(fd), fd = -1;
        struct burn_progress progress;
        while (b->burn_drive_get_status(drive_, &progress) != BURN_DRIVE_IDLE) usleep(200000);
        const bool ok = b->burn_drive_wrote_well(drive_) == 1;
        if (!ok) {
            const std::string why = TakeBurnMessage();
            error = "libburn reported a failed write" + (why.empty() ? std::string() : ": " + why);
        }
        Free();
        return ok;
    }
    void Abort() override {
        for (int& fd : writeEnds_)
            if (fd >= 0) close(fd), fd = -1;
        if (disc_) {
            struct burn_progress progress;
            const plat::lib::BurnApi* b = plat::lib::Burn();
            while (b->burn_drive_get_status(drive_, &progress) != BURN_DRIVE_IDLE) usleep(200000);
        }
        Free();
    }

private:
    void Free() {
        const plat::lib::BurnApi* b = plat::lib::Burn();
        for (struct burn_track* t : tracks_) b->burn_track_free(t);
        tracks_.clear();
        if (session_) b->burn_session_free(session_), session_ = nullptr;
        if (disc_) b->burn_disc_free(disc_), disc_ = nullptr;
        if (opts_) b->burn_write_opts_free(opts_), opts_ = nullptr;
        writeEnds_.clear();
    }

    struct burn_drive_info* info_ = nullptr;
    struct burn_drive* drive_ = nullptr;
    RecorderSpec spec_;
    uint8_t trackSession_[100] = {};
    std::vector<uint8_t> conf_, answer_, packs_;
    std::vector<uint32_t> starts_;
    std::vector<int> writeEnds_;
    std::vector<struct burn_track*> tracks_;
    struct burn_disc* disc_ = nullptr;
    struct burn_session* session_ = nullptr;
    struct burn_write_opts* opts_ = nullptr;
    uint64_t position_ = 0;
    size_t current_ = 0;
    bool simulate_ = false;
};

}  // namespace

RecorderDevice* OpenBurnRecorder(const RecorderSpec& spec) {
    if (!BurnReady() || spec.path.empty()) return nullptr;
    struct burn_drive_info* info = nullptr;
    std::string adr = spec.path;
    if (plat::lib::Burn()->burn_drive_scan_and_grab(&info, adr.data(), 1) != 1 || !info) return nullptr;
    return new BurnRecorderDevice(info, spec);
}

}  // namespace plat::cdio

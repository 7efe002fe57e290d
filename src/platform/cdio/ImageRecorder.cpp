// The image recorder: a recorder that writes the programme as a BIN file of 2352-byte
// sectors (16-bit little-endian stereo) with its CUE sheet and, with CD-TEXT, the
// lead-in packs as a .cdt file beside them. The disc's first 150 frames (the pause
// before track 1 that every disc has) are not part of the image; the CUE's times
// count from there, as they do on a disc.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cdio/RecorderKit.h"

namespace plat::cdio {

namespace {

class ImageRecorderDevice : public RecorderDevice {
public:
    explicit ImageRecorderDevice(const RecorderSpec& spec) : spec_(spec) {
        base_ = spec.path;
        for (const char* ext : {".bin", ".BIN", ".cue", ".CUE"}) {
            const size_t n = std::strlen(ext);
            if (base_.size() > n && base_.compare(base_.size() - n, n, ext) == 0) base_.resize(base_.size() - n);
        }
        conf_.assign(kConfigurationBytes, 0);
        conf_[0] = 1;                     // first track of the medium
        conf_[1] = spec.tracksOnMedium;   // last track written, 0 on a blank medium
        conf_[3] = spec.sessionByte;      // session byte
        conf_[12] = spec.tracksOnMedium ? 1 : 0;  // an audio disc once it holds tracks
        if (spec.closed) conf_[13] = 0x40;
        // The tracks already on the medium belong to the session the recorder description names.
        for (int n = 1; n <= spec.tracksOnMedium; ++n) trackSession_[n] = spec.trackSessionByte;
        PutU32(conf_.data() + 4, 1);  // writable
        PutU32(conf_.data() + 8, static_cast<uint32_t>(spec.freeFrames < 0 ? 0 : spec.freeFrames));
        std::memcpy(conf_.data() + 20, "Qorvane", 7);
        std::memcpy(conf_.data() + 29, "Image Recorder", 14);
        std::memcpy(conf_.data() + 46, "1.0", 3);
        PutU32(conf_.data() + 68, 0x40);  // CD-TEXT
        PutU32(conf_.data() + 100, 4u << 20);
        PutU32(conf_.data() + 104, 75 * 16);
        PutU32(conf_.data() + 108, 0x1u | 0x2u | 0x8u | 0x80u | 0x8000u);
        PutU32(conf_.data() + 120, spec.hasCaps ? spec.capabilities
                                                : kCapSpeed | kCapSelfTest | kCapDiscAtOnce | kCapIsrc | kCapCatalog |
                                                      kCapCopyBit | kCapCopyGen | kCapIndices);
    }
    ~ImageRecorderDevice() override { Abort(); }

    const uint8_t* Configuration() override { return conf_.data(); }
    void FillTrackTable(std::vector<uint8_t>& table) override {
        for (int n = 1; n <= conf_[1] && n < 100; ++n) table[kTrackTableEntryBytes * static_cast<size_t>(n)] = trackSession_[n];
    }
    bool SetSpeed(int, bool simulate) override {
        simulate_ = simulate;
        return true;
    }
    bool BeginSession(const uint8_t* answer, const std::vector<uint8_t>& packs) override {
        answer_.assign(answer, answer + kSessionBytes);
        packs_ = packs;
        written_ = 0;
        if (simulate_) return true;
        bin_ = std::fopen((base_ + ".bin.part").c_str(), "wb");
        if (!bin_) {
            error = "Cannot create " + base_ + ".bin";
            return false;
        }
        return true;
    }
    bool Write(const uint8_t* data, uint32_t bytes) override {
        // The disc's first 150 frames stay out of the image.
        constexpr uint64_t kLead = 150ull * kSectorBytes;
        uint64_t from = 0;
        if (written_ < kLead) from = std::min<uint64_t>(bytes, kLead - written_);
        written_ += bytes;
        if (simulate_ || from == bytes) return true;
        if (std::fwrite(data + from, 1, bytes - from, bin_) != bytes - from) {
            error = "Write error in " + base_ + ".bin";
            return false;
        }
        return true;
    }
    bool CloseTrack() override { return true; }
    bool EndSession() override {
        if (simulate_) return true;
        // The image ends on a whole sector, at least where the session's tracks end.
        uint64_t frames = 0;
        for (int i = 0; i < answer_[41]; ++i) {
            const uint8_t* t = answer_.data() + kSessionTrackBase + static_cast<size_t>(i) * kTrackEntryBytes;
            frames += GetU32(t + 4) + (GetU32(t + 8) & 0xFFFF) + GetU32(t) + GetU32(t + 12);
        }
        const uint64_t image = written_ > 150ull * kSectorBytes ? written_ - 150ull * kSectorBytes : 0;
        uint64_t want = (image + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
        if (frames > 150) want = std::max<uint64_t>(want, (frames - 150) * kSectorBytes);
        std::vector<uint8_t> zero(kSectorBytes, 0);
        for (uint64_t at = image; at < want;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kSectorBytes, want - at));
            if (std::fwrite(zero.data(), 1, n, bin_) != n) {
                error = "Write error in " + base_ + ".bin";
                return false;
            }
            at += n;
        }
        const bool closed = std::fclose(bin_) == 0;
        bin_ = nullptr;
        if (!closed) {
            error = "Write error in " + base_ + ".bin";
            return false;
        }
        const std::string name = base_.substr(base_.find_last_of('/') + 1);
        if (!packs_.empty()) {
            // The packs one after the other, without a size header: the form CUE readers
            // such as libcdio take (a file of whole 18-byte packs).
            if (!WriteWhole(base_ + ".cdt", packs_)) return false;
        }
        const std::string cue = CueSheetOfSession(answer_.data(), name + ".bin", packs_.empty() ? "" : name + ".cdt", packs_);
        if (!WriteWhole(base_ + ".cue", std::vector<uint8_t>(cue.begin(), cue.end()))) return false;
        if (std::rename((base_ + ".bin.part").c_str(), (base_ + ".bin").c_str()) != 0) {
            error = "Cannot write " + base_ + ".bin";
            return false;
        }
        // The medium now holds the session; its tracks carry the medium's session byte.
        conf_[1] = static_cast<uint8_t>(answer_[40] + answer_[41] - 1);
        conf_[12] = 1;
        for (int n = answer_[40]; n <= conf_[1] && n < 100; ++n) trackSession_[n] = conf_[3];
        return true;
    }
    void Abort() override {
        if (bin_) {
            std::fclose(bin_);
            bin_ = nullptr;
            std::remove((base_ + ".bin.part").c_str());
        }
    }

private:
    bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
        const std::string part = path + ".part";
        std::FILE* f = std::fopen(part.c_str(), "wb");
        bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f && std::fclose(f) != 0) ok = false;
        if (ok) ok = std::rename(part.c_str(), path.c_str()) == 0;
        if (!ok) {
            std::remove(part.c_str());
            error = "Cannot write " + path;
        }
        return ok;
    }

    RecorderSpec spec_;
    std::string base_;
    std::vector<uint8_t> conf_, answer_, packs_;
    uint8_t trackSession_[100] = {};
    std::FILE* bin_ = nullptr;
    uint64_t written_ = 0;
    bool simulate_ = false;
};

}  // namespace

RecorderDevice* OpenImageRecorder(const RecorderSpec& spec) {
    if (spec.path.empty()) return nullptr;
    return new ImageRecorderDevice(spec);
}

}  // namespace plat::cdio

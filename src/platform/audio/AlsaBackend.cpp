// Wave devices on ALSA PCMs: the "default" PCM and every card (plughw:N), or one
// named PCM. Buffers are written (read) in blocking chunks of about 10 ms so
// that pause and reset take effect quickly.
#include "platform/audio/AlsaApi.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/Backends.h"

namespace plat::audio::detail {

namespace {

// Lists ALSA PCMs as wave devices and moves sample data between them and the wave layer. A backend
// builds its device list once, when it is constructed, and a device number is an index into that
// list. Check and Open both go through OpenPcm, which translates the wave format and configures
// the PCM; Check closes the handle again, while Open passes it to an AlsaSink or AlsaSource, which
// owns it until Finish. Play and Capture then work through a buffer chunk by chunk and ask the
// stream before each chunk whether they were interrupted.
struct AlsaDevice {
    std::string pcm;
    std::string name;
};

// Device numbers are not card numbers: with cards 0 and 3 the list is "default", "plughw:0",
// "plughw:3", so card 3 is device 2. A given PCM name yields exactly one entry, without asking
// ALSA whether it exists.
std::vector<AlsaDevice> ListDevices(const std::string& pcm) {
    std::vector<AlsaDevice> out;
    if (!pcm.empty()) {
        out.push_back({pcm, "ALSA " + pcm});
        return out;
    }
    out.push_back({"default", "ALSA default"});
    // Passing -1 asks snd_card_next for the first card, and it sets the number back to -1 after
    // the last one, which ends the loop.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* name = nullptr;
        std::string label = "Card " + std::to_string(card);
        // ALSA allocates the name and leaves freeing it to the caller. If the lookup fails, the
        // label stays "Card N".
        if (snd_card_get_name(card, &name) == 0 && name) {
            label = name;
            free(name);
        }
        // The plughw PCM converts sample format, rate and channel count where the hardware lacks
        // them; a plain hw PCM would refuse such formats.
        out.push_back({"plughw:" + std::to_string(card), label});
    }
    return out;
}

// The result in out counts only when this returns true: a float format of another width also sets
// it but is refused.
bool AlsaFormat(const PlainFormat& p, snd_pcm_format_t* out) {
    if (p.isFloat) {
        *out = SND_PCM_FORMAT_FLOAT_LE;
        return p.bits == 32;
    }
    switch (p.bits) {
        case 8: *out = SND_PCM_FORMAT_U8; return true;
        case 16: *out = SND_PCM_FORMAT_S16_LE; return true;
        // 24-bit samples are packed into three bytes each, not padded to four, so the 3LE variant
        // is needed.
        case 24: *out = SND_PCM_FORMAT_S24_3LE; return true;
        case 32: *out = SND_PCM_FORMAT_S32_LE; return true;
    }
    return false;
}

// On success the caller owns the handle in out. On failure out is left alone and nothing stays
// open. A busy device gets its own code because Check treats it differently from a missing one.
MMRESULT OpenPcm(const std::string& name, snd_pcm_stream_t dir, const WaveFormat& f, snd_pcm_t** out) {
    PlainFormat p;
    snd_pcm_format_t format;
    if (!ResolveFormat(f, &p) || !AlsaFormat(p, &format)) return WAVERR_BADFORMAT;
    snd_pcm_t* pcm = nullptr;
    const int e = snd_pcm_open(&pcm, name.c_str(), dir, 0);
    if (e == -EBUSY) return MMSYSERR_ALLOCATED;
    if (e < 0) return MMSYSERR_NODRIVER;
    // The last two arguments allow ALSA to resample in software and ask for a latency of 100000
    // microseconds, which is 4410 frames at 44100 Hz.
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(p.channels),
                           static_cast<unsigned>(p.rate), 1, 100000) < 0) {
        snd_pcm_close(pcm);
        return WAVERR_BADFORMAT;
    }
    *out = pcm;
    return MMSYSERR_NOERROR;
}

class AlsaSink : public Sink {
public:
    // A block alignment of 0 becomes 1, because Play divides by it and needs it to make progress.
    AlsaSink(snd_pcm_t* pcm, const WaveFormat& f) : pcm_(pcm), align_(f.nBlockAlign ? f.nBlockAlign : 1) {
        // The chunk is counted in frames: 44100 Hz gives 441, while 4000 Hz would give 40 and is
        // raised to 64.
        chunk_ = std::max<uint32_t>(64, f.nSamplesPerSec / 100);
    }
    ~AlsaSink() override { Finish(); }
    // Returns the bytes consumed, in whole frames: 10 bytes at an alignment of 4 yield 8. An
    // interruption returns the count so far, so the caller can tell how much was taken.
    uint32_t Play(const char* data, uint32_t bytes, Stream& s, uint64_t g) override {
        uint32_t done = 0;
        while (done + align_ <= bytes && !s.Interrupted(g)) {
            const snd_pcm_uframes_t frames = std::min<uint32_t>(chunk_, (bytes - done) / align_);
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data + done, frames);
            // A successful recovery from an underrun or a suspend counts as 0 frames written, so
            // the loop offers the same chunk again.
            if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0 ? -1 : 0;
            if (n < 0) return bytes;  // a broken device swallows the rest
            done += static_cast<uint32_t>(n) * align_;
        }
        return done;
    }
    // Dropping discards what is queued and stops the PCM; it must be prepared again before the
    // next write is accepted.
    void Drop() override {
        if (!pcm_) return;
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
    }
    // Draining blocks until the queued sound has played. The handle is cleared afterwards, so the
    // destructor can call this again without effect.
    void Finish() override {
        if (!pcm_) return;
        snd_pcm_drain(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

private:
    snd_pcm_t* pcm_;
    uint32_t align_;
    uint32_t chunk_;
};

class AlsaSource : public Source {
public:
    AlsaSource(snd_pcm_t* pcm, const WaveFormat& f) : pcm_(pcm), align_(f.nBlockAlign ? f.nBlockAlign : 1) {
        chunk_ = std::max<uint32_t>(64, f.nSamplesPerSec / 100);
    }
    ~AlsaSource() override { Finish(); }
    uint32_t Capture(char* data, uint32_t bytes, Stream& s, uint64_t g) override {
        uint32_t done = 0;
        while (done + align_ <= bytes && !s.Interrupted(g)) {
            const snd_pcm_uframes_t frames = std::min<uint32_t>(chunk_, (bytes - done) / align_);
            snd_pcm_sframes_t n = snd_pcm_readi(pcm_, data + done, frames);
            if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0 ? -1 : 0;
            // Unlike Play, a failed read ends with the bytes captured so far, because the rest of
            // the buffer holds no data.
            if (n < 0) break;
            done += static_cast<uint32_t>(n) * align_;
        }
        return done;
    }
    void Finish() override {
        if (!pcm_) return;
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

private:
    snd_pcm_t* pcm_;
    uint32_t align_;
    uint32_t chunk_;
};

class AlsaOutput : public OutputBackend {
public:
    explicit AlsaOutput(const std::string& pcm) : devices_(ListDevices(pcm)) {}
    uint32_t Count() override { return static_cast<uint32_t>(devices_.size()); }
    MMRESULT Caps(uint32_t d, WaveOutCaps* c) override {
        if (d >= Count()) return MMSYSERR_BADDEVICEID;
        *c = WaveOutCaps{};
        c->vDriverVersion = 0x0100;
        std::snprintf(c->szPname, sizeof c->szPname, "%s", devices_[d].name.c_str());
        // The formats and channel count are fixed answers, given without opening the device; Check
        // is what really tries a format.
        c->dwFormats = 0xFFFFF;
        c->wChannels = 2;
        c->dwSupport = WAVECAPS_SAMPLEACCURATE;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Check(uint32_t d, const WaveFormat& f) override {
        if (d >= Count()) return MMSYSERR_BADDEVICEID;
        snd_pcm_t* pcm = nullptr;
        MMRESULT r = OpenPcm(devices_[d].pcm, SND_PCM_STREAM_PLAYBACK, f, &pcm);
        if (r == MMSYSERR_NOERROR) snd_pcm_close(pcm);
        return r == MMSYSERR_ALLOCATED ? MMSYSERR_NOERROR : r;  // a busy device may still take the format
    }
    MMRESULT Open(uint32_t d, const WaveFormat& f, std::unique_ptr<Sink>* sink) override {
        if (d >= Count()) return MMSYSERR_BADDEVICEID;
        snd_pcm_t* pcm = nullptr;
        if (MMRESULT r = OpenPcm(devices_[d].pcm, SND_PCM_STREAM_PLAYBACK, f, &pcm)) return r;
        *sink = std::make_unique<AlsaSink>(pcm, f);
        return MMSYSERR_NOERROR;
    }
    // ALSA itself decides whether a second open works, and a refusal comes back from OpenPcm as
    // MMSYSERR_ALLOCATED.
    bool Exclusive() const override { return false; }

private:
    std::vector<AlsaDevice> devices_;
};

class AlsaInput : public InputBackend {
public:
    explicit AlsaInput(const std::string& pcm) : devices_(ListDevices(pcm)) {}
    uint32_t Count() override { return static_cast<uint32_t>(devices_.size()); }
    MMRESULT Caps(uint32_t d, WaveInCaps* c) override {
        if (d >= Count()) return MMSYSERR_BADDEVICEID;
        *c = WaveInCaps{};
        c->vDriverVersion = 0x0100;
        std::snprintf(c->szPname, sizeof c->szPname, "%s", devices_[d].name.c_str());
        c->dwFormats = 0xFFFFF;
        c->wChannels = 2;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Check(uint32_t d, const WaveFormat& f) override {
        if (d >= Count()) return MMSYSERR_BADDEVICEID;
        snd_pcm_t* pcm = nullptr;
        MMRESULT r = OpenPcm(devices_[d].pcm, SND_PCM_STREAM_CAPTURE, f, &pcm);
        if (r == MMSYSERR_NOERROR) snd_pcm_close(pcm);
        return r == MMSYSERR_ALLOCATED ? MMSYSERR_NOERROR : r;
    }
    MMRESULT Open(uint32_t d, const WaveFormat& f, std::unique_ptr<Source>* source) override {
        if (d >= Count()) return MMSYSERR_BADDEVICEID;
        snd_pcm_t* pcm = nullptr;
        if (MMRESULT r = OpenPcm(devices_[d].pcm, SND_PCM_STREAM_CAPTURE, f, &pcm)) return r;
        *source = std::make_unique<AlsaSource>(pcm, f);
        return MMSYSERR_NOERROR;
    }
    bool Exclusive() const override { return false; }

private:
    std::vector<AlsaDevice> devices_;
};

}  // namespace

std::unique_ptr<OutputBackend> MakeAlsaOutput(const std::string& pcm) { return std::make_unique<AlsaOutput>(pcm); }
std::unique_ptr<InputBackend> MakeAlsaInput(const std::string& pcm) { return std::make_unique<AlsaInput>(pcm); }

bool AlsaCardPresent() {
    // ALSA finds its cards through their control devices: without one there is no
    // card, and the library is not loaded just to say so.
    bool control = false;
    if (DIR* d = ::opendir("/dev/snd")) {
        // The compared prefixes leave out the number, so controlC0 and controlC1 both match.
        while (const dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, "controlC", 8) == 0 || std::strncmp(e->d_name, "aloadC", 6) == 0) {
                control = true;
                break;
            }
        ::closedir(d);
    }
    if (!control) return false;
    int card = -1;
    // A control entry alone does not prove that a card exists, so ALSA has the last word.
    return snd_card_next(&card) == 0 && card >= 0;
}

}  // namespace plat::audio::detail

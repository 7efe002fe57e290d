// Opening a WAV file as a wave project.
#include "audio/WaveOpen.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/AppServices.h"
#include "engine/Messages.h"
#include "engine/Paths.h"
#include "engine/Projekt.h"
#include "platform/os/Path.h"

namespace {

// Turns a WAV file into a project request and hands it to CreateProjekt. OpenWaveAsProjekt first
// has ReadLayout walk the chunks into a WavLayout, then accepts or refuses the format, and finally
// fills the request from that layout. Files of 24 bits also get a Pcm24Reader, which keeps its own
// file handle and delivers the samples as floats. Failures found before the final call go through
// Refuse, which shows a message and yields null.
uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

struct WavLayout {
    uint32_t tag = 0, channels = 0, rate = 0, bits = 0, blockAlign = 0;
    int64_t dataOffset = 0, dataBytes = 0;
};

// Scans chunk by chunk and stops at "data", so a "fmt " chunk has to come before it; otherwise
// format stays false and the file is rejected.
bool ReadLayout(const std::string& local, WavLayout* w) {
    std::FILE* f = std::fopen(local.c_str(), "rb");
    if (!f) return false;
    uint8_t head[12];
    bool ok = std::fread(head, 1, 12, f) == 12 && !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "WAVE", 4);
    bool format = false;
    while (ok) {
        uint8_t ck[8];
        if (std::fread(ck, 1, 8, f) != 8) {
            ok = false;
            break;
        }
        const uint32_t size = Le32(ck + 4);
        const long at = std::ftell(f);
        if (!std::memcmp(ck, "fmt ", 4)) {
            uint8_t b[40] = {};
            // At most 40 bytes are kept, the size of the extensible format block; in a shorter
            // chunk the rest of b stays zero.
            const size_t n = size < 40 ? size : 40;
            if (size < 16 || std::fread(b, 1, n, f) != n) {
                ok = false;
                break;
            }
            w->tag = Le16(b);
            w->channels = Le16(b + 2);
            w->rate = Le32(b + 4);
            w->blockAlign = Le16(b + 12);
            w->bits = Le16(b + 14);
            // 0xFFFE marks the extensible format, where the real tag is the first two bytes of the
            // sub-format at offset 24.
            if (w->tag == 0xFFFE && n >= 40) w->tag = Le16(b + 24);
            format = true;
        } else if (!std::memcmp(ck, "data", 4)) {
            w->dataOffset = at;
            w->dataBytes = size;
            break;
        }
        // Chunks are padded to even length: a body of 5 bytes at offset 20 puts the next header at
        // 26.
        if (std::fseek(f, at + static_cast<long>(size) + (size & 1), SEEK_SET) != 0) ok = false;
    }
    std::fclose(f);
    return ok && format && w->dataOffset > 0;
}

// Packed 24-bit PCM read as float values (full scale 1.0), frame by frame.
class Pcm24Reader : public AudioReader {
public:
    Pcm24Reader(const std::string& local, const WavLayout& w) : layout_(w) { file_ = std::fopen(local.c_str(), "rb"); }
    ~Pcm24Reader() override {
        if (file_) std::fclose(file_);
    }
    bool ok() const { return file_ != nullptr; }
    // Takes a frame index but a byte count of float output, 4 bytes per value against 3 in the
    // file. Returns -1 on failure, otherwise the full byte count even past the end.
    int64_t ReadFrames(int64_t frame, void* buffer, int64_t bytes) override {
        if (!file_ || frame < 0 || bytes < 0) return -1;
        const int64_t values = bytes / 4;
        const int64_t first = frame * layout_.channels;
        const int64_t total = layout_.dataBytes / 3;
        // With 10 values in the file, stereo frame 4 starts at value 8, so a request for 6 values
        // reads 2 and the other 4 become zeros.
        const int64_t n = first >= total ? 0 : (values < total - first ? values : total - first);
        std::vector<uint8_t> raw(static_cast<size_t>(n * 3));
        if (n > 0) {
            if (std::fseek(file_, static_cast<long>(layout_.dataOffset + first * 3), SEEK_SET) != 0) return -1;
            if (std::fread(raw.data(), 1, raw.size(), file_) != raw.size()) return -1;
        }
        float* out = static_cast<float*>(buffer);
        for (int64_t i = 0; i < n; ++i) {
            int32_t v = raw[3 * i] | (raw[3 * i + 1] << 8) | (raw[3 * i + 2] << 16);
            // Sign extension: 0xFFFFFF is 16777215, minus 16777216 gives -1.
            if (v & 0x800000) v -= 0x1000000;
            out[i] = static_cast<float>(v) / 8388608.0f;
        }
        std::memset(out + n, 0, static_cast<size_t>((values - n) * 4));
        return bytes;
    }

private:
    std::FILE* file_ = nullptr;
    WavLayout layout_;
};

ProjektInfo* Refuse(const std::string& path, const char* why) {
    ShowMessage("Cannot open " + path + ":\n" + why, MB_OK | MB_ICONSTOP);
    return nullptr;
}

}  // namespace

ProjektInfo* OpenWaveAsProjekt(const std::string& windowsPath) {
    const std::string local = plat::os::ToLocalPath(windowsPath);
    WavLayout w;
    if (!ReadLayout(local, &w)) return Refuse(windowsPath, LoadResString(21232, "The wave file is defective!"));
    const bool pcm = w.tag == 1 && (w.bits == 8 || w.bits == 16 || w.bits == 24);
    const bool isFloat = w.tag == 3 && w.bits == 32;
    // The block size must match tightly packed samples, 6 bytes for 24-bit stereo. With the
    // accepted bits and channels it is also never zero, which the division for sr_Length needs.
    if ((!pcm && !isFloat) || (w.channels != 1 && w.channels != 2) || w.rate == 0 ||
        w.blockAlign != w.channels * w.bits / 8)
        return Refuse(windowsPath, "Only 8, 16 and 24-bit PCM or 32-bit float WAV files of one or two channels play here.");
    std::string folder, name;
    SplitFolderAndName(windowsPath, &folder, &name);
    ProjektRequest r{};
    r.pr_Sample.sr_Length = w.dataBytes / w.blockAlign;
    r.pr_Sample.sr_Bits = static_cast<int32_t>(w.bits);
    r.pr_Sample.sr_Flags = SF_WAVEPROJECT | SF_RIFF | SF_EXISTS | (w.channels == 2 ? SF_STEREO : SF_SINGLE_CHANNEL);
    r.pr_Sample.sr_OpenFlags = 1;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    // Both pointers refer to local strings, so they hold during the CreateProjekt call but not
    // after this function returns.
    r.pr_Sample.sr_Name = name.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s", windowsPath.c_str());
    r.pr_SampleRate = static_cast<int32_t>(w.rate);
    r.pr_VisibleTracks = 1;
    Pcm24Reader* reader = nullptr;
    if (w.bits == 24) {
        reader = new Pcm24Reader(local, w);
        if (!reader->ok()) {
            // No sample owns the reader yet, so it is freed here.
            delete reader;
            return Refuse(windowsPath, "The file cannot be read.");
        }
        r.pr_Sample.sr_Flags |= SF_READER;
        r.pr_Sample.sr_Reader = reader;
        r.pr_Sample.sr_ReaderKind = 0;
    }
    return CreateProjekt(&r);  // the sample owns the reader from here on
}

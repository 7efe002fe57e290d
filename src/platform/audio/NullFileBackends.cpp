// The null device (consumes buffers, or records silence, in real time on its
// clock thread) and the file devices (everything played written to a WAV file;
// a WAV file delivered as if it were recorded).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/Backends.h"
#include "platform/audio/WavHeader.h"
#include "platform/os/files/File.h"
#include "platform/os/system/System.h"

namespace plat::audio::detail {

namespace {

// Implements playback and recording devices that need no sound hardware. A backend checks a
// requested format and its Open makes a sink or source, which then moves the bytes in Play or
// Capture. A RealTimePacer decides how many bytes pass per call where real time is wanted; the
// file devices can also run unpaced and take or give what fits at once. The file sink writes its
// header first and patches the sizes later, and its first failure goes to a mutex-guarded text
// that FileOutputFailure returns and the next file output Open clears.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 0x12345678 is stored as 78 56 34 12, the little-endian order of a WAV file.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Builds the value byte by byte, so it depends neither on the machine's byte order nor on the
// alignment of p: 34 12 reads as 0x1234.
uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

// The common gate of the null and file output devices: the format must resolve to a plain one,
// with 1 to maxChannels channels and a rate from 8000 to 192000, both ends included.
bool FormatAccepted(const WaveFormat& f, int maxChannels) {
    PlainFormat p;
    if (!ResolveFormat(f, &p)) return false;
    return p.channels >= 1 && p.channels <= maxChannels && p.rate >= 8000 && p.rate <= 192000;
}

// A text longer than the field is cut to size - 1 characters and still ends in a zero byte.
void FillCaps(char* name, size_t size, const std::string& text) {
    std::snprintf(name, size, "%s", text.c_str());
}

// ---------------------------------------------------------------------------
// Null device.

class NullSink : public Sink {
public:
    explicit NullSink(const WaveFormat& f) : pacer_(f.nAvgBytesPerSec, f.nBlockAlign) {}
    // The samples are never looked at; the pacer's count is what is reported as played.
    uint32_t Play(const char*, uint32_t bytes, Stream& s, uint64_t g) override { return pacer_.Pass(bytes, s, g); }
    uint32_t Progress() const override { return pacer_.Progress(); }

private:
    RealTimePacer pacer_;
};

class NullSource : public Source {
public:
    explicit NullSource(const WaveFormat& f) : pacer_(f.nAvgBytesPerSec, f.nBlockAlign) {
        // 8-bit PCM is unsigned with its midpoint at 0x80; the wider formats are silent at zero.
        // One byte value is enough for memset in both cases.
        silence_ = (f.wBitsPerSample == 8) ? 0x80 : 0;
    }
    uint32_t Capture(char* data, uint32_t bytes, Stream& s, uint64_t g) override {
        // The pacer comes first because its result bounds the fill: bytes after the first n are
        // left untouched.
        const uint32_t n = pacer_.Pass(bytes, s, g);
        std::memset(data, silence_, n);
        return n;
    }
    uint32_t Progress() const override { return pacer_.Progress(); }

private:
    RealTimePacer pacer_;
    int silence_;
};

class NullOutput : public OutputBackend {
public:
    NullOutput(int devices, int channels) : devices_(devices), channels_(channels) {}
    uint32_t Count() override { return static_cast<uint32_t>(devices_); }
    MMRESULT Caps(uint32_t d, WaveOutCaps* c) override {
        if (d >= Count()) return MMSYSERR_BADDEVICEID;
        *c = WaveOutCaps{};
        c->vDriverVersion = 0x0100;
        // A single device carries no number; with three, indexes 0 to 2 become "Null Output 1" to
        // "Null Output 3".
        FillCaps(c->szPname, sizeof c->szPname, devices_ == 1 ? "Null Output" : "Null Output " + std::to_string(d + 1));
        c->dwFormats = 0xFFFFF;
        c->wChannels = static_cast<uint16_t>(channels_);
        c->dwSupport = WAVECAPS_SAMPLEACCURATE;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Check(uint32_t d, const WaveFormat& f) override {
        if (d >= Count()) return MMSYSERR_BADDEVICEID;
        return FormatAccepted(f, channels_) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }
    MMRESULT Open(uint32_t d, const WaveFormat& f, std::unique_ptr<Sink>* sink) override {
        // Open repeats the check itself, so a caller need not have asked first; MMSYSERR_NOERROR
        // is zero, so a nonzero result is the refusal to pass on.
        if (MMRESULT r = Check(d, f)) return r;
        *sink = std::make_unique<NullSink>(f);
        return MMSYSERR_NOERROR;
    }

private:
    int devices_, channels_;
};

// Mirrors NullOutput on the recording side, with the same numbering and format gate, and hands out
// a NullSource.
class NullInput : public InputBackend {
public:
    NullInput(int devices, int channels) : devices_(devices), channels_(channels) {}
    uint32_t Count() override { return static_cast<uint32_t>(devices_); }
    MMRESULT Caps(uint32_t d, WaveInCaps* c) override {
        if (d >= Count()) return MMSYSERR_BADDEVICEID;
        *c = WaveInCaps{};
        c->vDriverVersion = 0x0100;
        FillCaps(c->szPname, sizeof c->szPname, devices_ == 1 ? "Null Input" : "Null Input " + std::to_string(d + 1));
        c->dwFormats = 0xFFFFF;
        c->wChannels = static_cast<uint16_t>(channels_);
        return MMSYSERR_NOERROR;
    }
    MMRESULT Check(uint32_t d, const WaveFormat& f) override {
        if (d >= Count()) return MMSYSERR_BADDEVICEID;
        return FormatAccepted(f, channels_) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }
    MMRESULT Open(uint32_t d, const WaveFormat& f, std::unique_ptr<Source>* source) override {
        if (MMRESULT r = Check(d, f)) return r;
        *source = std::make_unique<NullSource>(f);
        return MMSYSERR_NOERROR;
    }

private:
    int devices_, channels_;
};

// ---------------------------------------------------------------------------
// File output: a WAV file in the opened format; the sizes are written when the
// device is reset or closed. A write that fails or comes up short (a full disk)
// is kept as the device's failure, with the system's reason.

std::mutex g_failureMutex;
// Empty means no failure since the last file output was opened. Read and written under
// g_failureMutex.
std::string g_outputFailure;

void SetOutputFailure(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_failureMutex);
    // The first failure wins, since later ones are often just its consequences.
    if (g_outputFailure.empty()) g_outputFailure = text;
}

// Owns the FILE it is given and closes it in Finish. The file position is not kept between calls:
// each write seeks to its place first, because header patches and sample data alternate.
class FileSink : public Sink {
public:
    // The speed multiplies the byte rate given to the pacer, and 0 counts as 1: 192000 bytes per
    // second at speed 4 is paced at 768000.
    FileSink(std::FILE* f, std::string path, const WaveFormat& format, bool realTime, uint32_t speed)
        : file_(f), path_(std::move(path)), realTime_(realTime),
          pacer_(format.nAvgBytesPerSec * std::max(1u, speed), format.nBlockAlign) {
        std::vector<uint8_t> h;
        const bool extensible = format.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
        // The extensible form adds 24 bytes to the plain 16: a 2-byte extension size, 2 for the
        // valid bits, 4 for the channel mask and 16 for the subformat.
        const uint32_t fmtBytes = extensible ? 40 : 16;
        h.insert(h.end(), {'R', 'I', 'F', 'F'});
        // Placeholder for the RIFF size at offset 4; WriteSizes fills it in.
        Put32(h, 0);
        h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        Put32(h, fmtBytes);
        Put16(h, format.wFormatTag);
        Put16(h, format.nChannels);
        Put32(h, format.nSamplesPerSec);
        Put32(h, format.nAvgBytesPerSec);
        Put16(h, format.nBlockAlign);
        Put16(h, format.wBitsPerSample);
        if (extensible) {
            // Counts the extension bytes that follow this field: 2 + 4 + 16.
            Put16(h, 22);
            Put16(h, format.wValidBitsPerSample);
            Put32(h, format.dwChannelMask);
            Put32(h, format.SubFormat.d1);
            Put16(h, format.SubFormat.d2);
            Put16(h, format.SubFormat.d3);
            h.insert(h.end(), format.SubFormat.d4, format.SubFormat.d4 + 8);
        }
        h.insert(h.end(), {'d', 'a', 't', 'a'});
        Put32(h, 0);
        // 44 for a plain header (12 + 8 + 16 + 8) and 68 for an extensible one. The data size
        // field sits in the four bytes just before it.
        dataOffset_ = static_cast<long>(h.size());
        Check(std::fwrite(h.data(), 1, h.size(), file_) == h.size());
        // Patched at once, so the file is already a complete, empty WAV before anything is played.
        WriteSizes();
    }
    ~FileSink() override { Finish(); }
    // After a failed write the sink still reports n bytes as taken, so playback runs on to its end
    // while the file no longer grows.
    uint32_t Play(const char* data, uint32_t bytes, Stream& s, uint64_t g) override {
        const uint32_t n = realTime_ ? pacer_.Pass(bytes, s, g) : bytes;
        if (file_ && n && !failed_) {
            // WriteSizes may have left the position in the header or behind a pad byte. Seeking to
            // the end of the counted data also lets new samples overwrite that pad.
            std::fseek(file_, dataOffset_ + static_cast<long>(dataBytes_), SEEK_SET);
            const size_t written = std::fwrite(data, 1, n, file_);
            // Only the bytes that reached the stream are counted, so the sizes in the header match
            // the data after a short write.
            dataBytes_ += static_cast<uint32_t>(written);
            Check(written == n);
        }
        return n;
    }
    uint32_t Progress() const override { return realTime_ ? pacer_.Progress() : 0; }
    // A reset keeps what was played and just brings the header up to date; a later Play continues
    // behind it.
    void Drop() override { WriteSizes(); }
    // May be called repeatedly: the null file_ makes the destructor's call after an explicit
    // Finish do nothing.
    void Finish() override {
        if (!file_) return;
        WriteSizes();
        // Cleared so that a reason left by an earlier call is not reported for the close.
        errno = 0;
        Check(std::fclose(file_) == 0);
        file_ = nullptr;
    }

private:
    // A failed write is reported once, with the system's reason.
    void Check(bool ok) {
        if (ok || failed_) return;
        failed_ = true;
        // Taken before the message is built, as the string work could change errno.
        const int why = errno;
        SetOutputFailure("cannot write " + path_ + ": " + (why ? std::strerror(why) : "the write came up short"));
    }
    void WriteSizes() {
        if (!file_) return;
        std::vector<uint8_t> b;
        // The RIFF size leaves out the first 8 bytes of the file but includes the pad. With a
        // 44-byte header and 5 data bytes it is 36 + 5 + 1 = 42, for a file of 50 bytes.
        Put32(b, static_cast<uint32_t>(dataOffset_ - 8) + dataBytes_ + (dataBytes_ & 1));
        std::fseek(file_, 4, SEEK_SET);
        bool ok = std::fwrite(b.data(), 1, 4, file_) == 4;
        b.clear();
        // The data size is the true count without the pad, 5 in that example.
        Put32(b, dataBytes_);
        std::fseek(file_, dataOffset_ - 4, SEEK_SET);
        // The earlier result stands last in the condition, so this write is attempted even if the
        // first one failed.
        ok = std::fwrite(b.data(), 1, 4, file_) == 4 && ok;
        // RIFF chunks are padded to an even length. dataBytes_ does not count the pad, so the next
        // Play starts on top of it.
        if (dataBytes_ & 1) {
            std::fseek(file_, dataOffset_ + static_cast<long>(dataBytes_), SEEK_SET);
            ok = std::fputc(0, file_) != EOF && ok;
        }
        Check(ok);
        // Buffered output may fail only when it is flushed, so a full disk can show here although
        // the writes above succeeded.
        Check(std::fflush(file_) == 0);
    }
    std::FILE* file_;
    std::string path_;
    bool realTime_;
    bool failed_ = false;
    RealTimePacer pacer_;
    long dataOffset_ = 0;
    uint32_t dataBytes_ = 0;
};

class FileOutput : public OutputBackend {
public:
    FileOutput(std::string path, bool realTime, uint32_t speed)
        : path_(std::move(path)), realTime_(realTime), speed_(speed) {}
    uint32_t Count() override { return 1; }
    MMRESULT Caps(uint32_t d, WaveOutCaps* c) override {
        if (d >= 1) return MMSYSERR_BADDEVICEID;
        *c = WaveOutCaps{};
        c->vDriverVersion = 0x0100;
        FillCaps(c->szPname, sizeof c->szPname, realTime_ ? "File Output (real time)" : "File Output");
        c->dwFormats = 0xFFFFF;
        c->wChannels = 8;
        c->dwSupport = WAVECAPS_SAMPLEACCURATE;
        return MMSYSERR_NOERROR;
    }
    MMRESULT Check(uint32_t d, const WaveFormat& f) override {
        if (d >= 1) return MMSYSERR_BADDEVICEID;
        return FormatAccepted(f, 8) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }
    MMRESULT Open(uint32_t d, const WaveFormat& f, std::unique_ptr<Sink>* sink) override {
        if (MMRESULT r = Check(d, f)) return r;
        {
            // The inner block releases the lock before SetOutputFailure below takes the same
            // mutex, which is not recursive; holding it on would deadlock.
            std::lock_guard<std::mutex> lock(g_failureMutex);
            g_outputFailure.clear();
        }
        // Creates the file or empties an existing one, so each Open starts a new recording at the
        // same path.
        std::FILE* file = std::fopen(path_.c_str(), "w+b");
        if (!file) {
            // Where no descriptor is left, the limit that stops it is named too.
            const int e = errno;
            std::string why = "cannot create " + path_ + ": " + std::strerror(e);
            if (e == EMFILE || e == ENFILE) why += " (" + plat::os::OpenFileLimitText() + ")";
            SetOutputFailure(why);
            return MMSYSERR_ERROR;
        }
        *sink = std::make_unique<FileSink>(file, path_, f, realTime_, speed_);
        return MMSYSERR_NOERROR;
    }

private:
    std::string path_;
    bool realTime_;
    uint32_t speed_;
};

// ---------------------------------------------------------------------------
// File input.

struct WavInfo {
    WaveFormat format{};
    int64_t dataOffset = 0;
    int64_t dataBytes = 0;
};

// The file's format and data through the one WAVE header reader (a cut file
// delivers the whole frames it holds).
bool ReadWavInfo(plat::os::File& f, WavInfo* info) {
    // On a header problem the function returns before touching info.
    WavLayout l;
    if (ReadWavLayout(f, &l) != WavProblem::None) return false;
    WaveFormat& w = info->format;
    w = WaveFormat{};
    w.wFormatTag = l.storedTag;
    w.nChannels = l.channels;
    w.nSamplesPerSec = l.rate;
    // Computed from rate and block size, so the pacing agrees with the frame layout.
    w.nAvgBytesPerSec = l.rate * l.blockAlign;
    w.nBlockAlign = l.blockAlign;
    w.wBitsPerSample = l.bits;
    // For other tags the extension fields stay zero from the reset above.
    if (l.storedTag == WAVE_FORMAT_EXTENSIBLE) {
        w.cbSize = 22;
        w.wValidBitsPerSample = l.validBits;
        w.dwChannelMask = l.channelMask;
        // The first three parts of the subformat are little-endian numbers and need decoding; the
        // last eight are plain bytes and are copied as they stand.
        w.SubFormat.d1 = Get32(l.subFormat);
        w.SubFormat.d2 = static_cast<uint16_t>(Get16(l.subFormat + 4));
        w.SubFormat.d3 = static_cast<uint16_t>(Get16(l.subFormat + 6));
        std::memcpy(w.SubFormat.d4, l.subFormat + 8, 8);
    }
    info->dataOffset = l.dataOffset;
    info->dataBytes = l.dataBytes;
    return true;
}

// A float file delivered as 32-bit integer data, the way a converter card hands its
// samples over: each value x 2^31, rounded, at full scale clipped to the integer range.
void FloatToInt32InPlace(char* data, uint32_t bytes) {
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        float f;
        std::memcpy(&f, data + i, 4);
        const double v = std::nearbyint(static_cast<double>(f) * 2147483648.0);
        // The range is tested before the cast, as converting an out-of-range double is undefined.
        // 0.5 becomes 1073741824, 1.0 clips to 2147483647 and -1.0 becomes INT32_MIN.
        const int32_t x = v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
        std::memcpy(data + i, &x, 4);
    }
}

// A mono file opened as a stereo device delivers its one channel on both sides, as
// the system's mixer hands a mono input to a program that asks for stereo.
class FileSource : public Source {
public:
    // The pacer counts delivered bytes, so upmixing doubles its rate and block: 16-bit mono at
    // 48000 Hz goes from 96000 bytes per second in blocks of 2 to 192000 in blocks of 4.
    FileSource(plat::os::File f, const WavInfo& info, bool realTime, bool floatToInt = false, bool upmix = false)
        : file_(std::move(f)), info_(info), realTime_(realTime), floatToInt_(floatToInt), upmix_(upmix ? 2u : 1u),
          pacer_(info.format.nAvgBytesPerSec * upmix_, info.format.nBlockAlign * upmix_) {}
    ~FileSource() override { Finish(); }
    // Byte counts come in two scales: left and Fetch count file bytes, while bytes, n and the
    // result count delivered ones, which are upmix_ times as many.
    uint32_t Capture(char* data, uint32_t bytes, Stream& s, uint64_t g) override {
        const int64_t left = info_.dataBytes - read_;
        if (!realTime_) {
            const uint32_t block = std::max<uint32_t>(1, info_.format.nBlockAlign) * upmix_;
            // An upmix needs whole stereo frames. For 16-bit mono and 10 bytes asked, block is 4
            // and want is 8, so 4 bytes are read and spread to 8.
            const uint32_t want = upmix_ == 1 ? bytes : bytes / block * block;
            const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(want, left * upmix_));
            if (n == 0) return 0;
            return Spread(data, Fetch(data, n / upmix_));
        }
        // Paced, the device keeps running past the end of the file: if n is 4096 and 1000 bytes
        // are left, without upmix, 1000 come from the file and 3096 are silence.
        const uint32_t n = pacer_.Pass(bytes, s, g);
        const uint32_t fromFile = static_cast<uint32_t>(std::min<int64_t>(n / upmix_, left));
        const uint32_t got = fromFile ? Spread(data, Fetch(data, fromFile)) : 0;
        std::memset(data + got, info_.format.wBitsPerSample == 8 ? 0x80 : 0, n - got);
        return n;
    }
    uint32_t Progress() const override { return realTime_ ? pacer_.Progress() : 0; }
    // Only an unpaced source ends; a paced one goes on delivering silence.
    bool Exhausted() const override { return !realTime_ && read_ >= info_.dataBytes; }
    bool WaitsForBuffers() const override { return !realTime_; }
    void Finish() override { file_.Close(); }

private:
    // Reads the next n bytes of the data; a short read ends the data there.
    uint32_t Fetch(char* data, uint32_t n) {
        const int64_t r = file_.IsOpen() ? file_.ReadAt(info_.dataOffset + read_, data, n) : -1;
        const uint32_t got = r > 0 ? static_cast<uint32_t>(r) : 0;
        read_ += got;
        // Marking all data as read makes left zero, so later calls do not retry a file that was
        // cut or closed, and an unpaced source becomes exhausted.
        if (got < n) read_ = info_.dataBytes;
        if (floatToInt_) FloatToInt32InPlace(data, got);
        return got;
    }
    // Doubles each value of the `bytes` read into a left and a right one, from the
    // back so that nothing is overwritten before it is copied; the bytes delivered.
    uint32_t Spread(char* data, uint32_t bytes) {
        if (upmix_ == 1) return bytes;
        const uint32_t width = std::max<uint32_t>(1, info_.format.nBlockAlign);
        const uint32_t values = bytes / width;
        // With three values, number 2 goes to places 5 and 4, then 1 to 3 and 2, then 0 to 1 and
        // onto itself.
        for (uint32_t i = values; i-- > 0;) {
            std::memmove(data + (2 * i + 1) * width, data + i * width, width);
            std::memmove(data + 2 * i * width, data + i * width, width);
        }
        return values * width * 2;
    }
    plat::os::File file_;
    WavInfo info_;
    bool realTime_;
    bool floatToInt_;
    // Must stay declared before pacer_, whose initializer uses it; members are initialized in
    // declaration order.
    uint32_t upmix_;  // 2: a mono file delivered as stereo
    RealTimePacer pacer_;
    int64_t read_ = 0;
};

// Keeps only the path. Caps, Check and Open each read the header anew, so a file replaced in
// between is seen with its current format.
class FileInput : public InputBackend {
public:
    FileInput(std::string path, bool realTime) : path_(std::move(path)), realTime_(realTime) {}
    uint32_t Count() override { return 1; }
    MMRESULT Caps(uint32_t d, WaveInCaps* c) override {
        if (d >= 1) return MMSYSERR_BADDEVICEID;
        *c = WaveInCaps{};
        c->vDriverVersion = 0x0100;
        FillCaps(c->szPname, sizeof c->szPname, "File Input");
        WavInfo info;
        // A file that cannot be read does not make Caps fail; it is shown with 2 channels, and
        // Check and Open then answer MMSYSERR_NODRIVER.
        c->wChannels = Probe(&info) ? info.format.nChannels : 2;
        c->dwFormats = 0xFFFFF;
        return MMSYSERR_NOERROR;
    }
    // The source delivers the file's own format, a mono file also as stereo; a
    // 32-bit float file is also delivered as 32-bit integer data.
    MMRESULT Check(uint32_t d, const WaveFormat& f) override {
        bool convert = false, upmix = false;
        return Match(d, f, &convert, &upmix);
    }
    MMRESULT Open(uint32_t d, const WaveFormat& f, std::unique_ptr<Source>* source) override {
        bool convert = false, upmix = false;
        if (MMRESULT r = Match(d, f, &convert, &upmix)) return r;
        plat::os::File file;
        WavInfo info;
        // Match closed over its own file object, so the file is opened and parsed again here; it
        // may have gone since, hence the second test.
        if (!file.Open(path_, plat::os::OpenMode::Read) || !ReadWavInfo(file, &info)) return MMSYSERR_NODRIVER;
        *source = std::make_unique<FileSource>(std::move(file), info, realTime_, convert, upmix);
        return MMSYSERR_NOERROR;
    }

private:
    // Decides whether the request f can be served from the file, and which conversions the source
    // must do. convert and upmix are meaningful only when the result is MMSYSERR_NOERROR.
    MMRESULT Match(uint32_t d, const WaveFormat& f, bool* convert, bool* upmix) {
        if (d >= 1) return MMSYSERR_BADDEVICEID;
        WavInfo info;
        if (!Probe(&info)) return MMSYSERR_NODRIVER;
        PlainFormat a, b;
        if (!ResolveFormat(f, &a) || !ResolveFormat(info.format, &b)) return WAVERR_BADFORMAT;
        *upmix = a.channels == 2 && b.channels == 1;
        // Rate and sample width must agree exactly, as nothing here resamples or changes width;
        // mono to stereo is the one channel difference let through.
        if ((a.channels != b.channels && !*upmix) || a.rate != b.rate || a.bits != b.bits) return WAVERR_BADFORMAT;
        if (a.isFloat == b.isFloat) return MMSYSERR_NOERROR;
        *convert = b.isFloat && b.bits == 32;
        // The conversion goes one way: a 32-bit float file can be asked for as 32-bit integers,
        // but an integer file asked for as float is refused.
        return *convert ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }
    bool Probe(WavInfo* info) {
        plat::os::File file;
        return file.Open(path_, plat::os::OpenMode::Read) && ReadWavInfo(file, info);
    }
    std::string path_;
    bool realTime_;
};

}  // namespace

// Returns a copy made while the lock is held, so a sink failing at the same time cannot disturb
// it.
std::string FileOutputFailure() {
    std::lock_guard<std::mutex> lock(g_failureMutex);
    return g_outputFailure;
}

std::unique_ptr<OutputBackend> MakeNullOutput(int devices, int channels) {
    return std::make_unique<NullOutput>(devices, channels);
}
std::unique_ptr<InputBackend> MakeNullInput(int devices, int channels) {
    return std::make_unique<NullInput>(devices, channels);
}
// The path is not touched until Open, so an unusable one shows up there. speed has an effect only
// together with realTime.
std::unique_ptr<OutputBackend> MakeFileOutput(const std::string& path, bool realTime, uint32_t speed) {
    return std::make_unique<FileOutput>(path, realTime, speed);
}
std::unique_ptr<InputBackend> MakeFileInput(const std::string& path, bool realTime) {
    return std::make_unique<FileInput>(path, realTime);
}

}  // namespace plat::audio::detail

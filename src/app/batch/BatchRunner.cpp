// The batch processor's job runner (see BatchRunner.h).
#include "app/batch/BatchRunner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/restore/OfflineNoiseReduction.h"
#include "DSP/resample/TempoPitchSelector.h"
#include "app/cd/RangeRender.h"
#include "edit/wave/OneTrackView.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/files/AudioReader2.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/VPointer.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "fxdialogs/stretch/TimeStretchProcess.h"
#include "storage/project/MixerImages.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"
#include "media/AudioReaders.h"
#include "media/Exporters.h"
#include "platform/dsp/Resampler.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"

namespace {

// A whole file as float channels at one rate.
struct BatchAudio {
    // Must equal data.size(): the loops index data by this count, so a step that adds or drops a
    // channel changes both together.
    int channels = 0;
    int rate = 0;
    // Describes the stored file, not the float samples held here; TargetBits uses it to keep the
    // source's resolution when the job sets none.
    int sourceBits = 16;  // 32 for float sources
    bool sourceFloat = false;
    std::vector<std::vector<float>> data;
    // The length is taken from the first channel, so all channels must have the same length. Audio
    // without channels counts as 0 frames.
    int64_t Frames() const { return data.empty() ? 0 : static_cast<int64_t>(data[0].size()); }
};

// Kinds without a case of their own, 6 among them, get the WAV extension just like kind 0.
const char* BatchKindExtension(int32_t kind) {
    switch (kind) {
        case 1: return ".mp3";
        case 2: return ".mpg";
        case 3: return ".wma";
        case 4: return ".ra";
        case 5: return ".aif";
        case 7: return ".ogg";
        default: return ".wav";
    }
}

// The export kind a reader's kind is written back as (-1 none).
int32_t ExportKindOfReader(int32_t readerKind) {
    switch (readerKind) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 5: return 5;
        case 7: return 7;
        default: return -1;
    }
}

// The folder keeps its trailing backslash, so callers can append a file name directly:
// "C:\a\b.wav" gives "C:\a\" and the name "b.wav". A path without a backslash gives an empty
// folder and the whole path as the name. The name pointer may be null when only the folder is
// wanted.
std::string SplitFolder(const std::string& path, std::string* name) {
    const size_t slash = path.find_last_of('\\');
    if (name) *name = slash == std::string::npos ? path : path.substr(slash + 1);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Splits at the last dot and leaves the dot with the extension: "a.b.wav" gives the stem "a.b" and
// ".wav". A name without a dot is all stem with an empty extension, so stem plus extension is the
// original name in both cases.
std::string StemOf(const std::string& name, std::string* ext) {
    const size_t dot = name.rfind('.');
    if (ext) *ext = dot == std::string::npos ? std::string() : name.substr(dot);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The kind a job writes a source as: the target kind, or without a format change the
// source's own kind (WAV when it has no exporter).
int32_t TargetKind(const BatchJob& job, const std::string& source) {
    // With a format change the source is not looked at; otherwise a reader is created only to
    // learn the kind and is deleted at once.
    if (job.formatFlags & BATCH_FORMAT) return job.exportKind;
    int32_t readerKind = 0;
    AudioReader2* probe = CreateAudioReader(source.c_str(), &readerKind, 1);
    delete probe;
    const int32_t k = ExportKindOfReader(readerKind);
    return k < 0 ? 0 : k;
}

// Loads the whole source into memory, one float vector per channel, and closes the reader before
// returning. ProcessBatchFile depends on this: a job that replaces its sources can rename the new
// file over the old one because nothing here holds the source open any more. On false the error
// text is set and the caller gives up on the file.
bool ReadBatchSource(const std::string& source, BatchAudio* out, std::string* error) {
    int32_t kind = 0;
    std::unique_ptr<AudioReader2> reader(CreateAudioReader(source.c_str(), &kind, 0));
    if (!reader || reader->Open(source.c_str(), nullptr, 0, nullptr) != READER_S_OK) {
        *error = "the file cannot be read as audio";
        return false;
    }
    StreamInfo info{};
    if (reader->GetFormat(&info, 1) != READER_S_OK || info.format.nChannels == 0 || info.format.nBlockAlign == 0 ||
        info.length < 0) {
        reader->Close();
        *error = "the file's audio format is not known";
        return false;
    }
    const ReaderWaveFormat f = info.format;
    // Chooses how the delivered samples are decoded below: 4-byte floats when the format says so,
    // else 16-bit integers. This is separate from sourceBits, which comes from asking the reader
    // about the file itself.
    const bool isFloat = f.wFormatTag == 3 || f.wBitsPerSample == 32;
    out->channels = f.nChannels;
    out->rate = static_cast<int>(f.nSamplesPerSec);
    bool sourceFloat = false;
    const int bits = GetReaderBitsPerSample(reader.get(), &sourceFloat);
    // When the reader reports no usable bit count, the delivered format decides: 32 for float,
    // else 16.
    out->sourceBits = bits > 0 ? bits : (isFloat ? 32 : 16);
    out->sourceFloat = sourceFloat;
    out->data.assign(f.nChannels, std::vector<float>(static_cast<size_t>(info.length)));
    constexpr int64_t kChunk = 16384;
    std::vector<uint8_t> buf(static_cast<size_t>(kChunk * f.nBlockAlign));
    // Positions and counts are in frames, the buffer size in bytes. A file of 40000 frames is read
    // in blocks of 16384, 16384 and 7232 frames.
    for (int64_t at = 0; at < info.length; at += kChunk) {
        const int64_t n = std::min(kChunk, info.length - at);
        int32_t bytes = static_cast<int32_t>(n * f.nBlockAlign);
        if (reader->Read(at, buf.data(), &bytes, 0) != READER_S_OK) {
            reader->Close();
            *error = "reading the file failed";
            return false;
        }
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < f.nChannels; ++c) {
                // Index of the value in the interleaved block: in stereo, frame 3 of the right
                // channel is value 3 * 2 + 1 = 7.
                const size_t v = static_cast<size_t>(i * f.nChannels + c);
                float x;
                if (isFloat) {
                    std::memcpy(&x, buf.data() + 4 * v, 4);
                } else {
                    int16_t s;
                    std::memcpy(&s, buf.data() + 2 * v, 2);
                    // Maps the 16-bit range to -1.0 up to just below 1.0: -32768 becomes -1.0 and
                    // 16384 becomes 0.5. Quantize scales by the same 32768, so untouched samples
                    // return to their old values when written as 16 bits.
                    x = static_cast<float>(s) * (1.0f / 32768.0f);
                }
                out->data[static_cast<size_t>(c)][static_cast<size_t>(at + i)] = x;
            }
    }
    reader->Close();
    return true;
}

// Measures the mean of every channel over the whole file and subtracts it. The sums are kept in
// double because a float sum over millions of samples would lose the small offset being measured.
void RemoveDc(const BatchJob& job, BatchAudio* a) {
    const int64_t n = a->Frames();
    if (n == 0) return;
    std::vector<double> mean(static_cast<size_t>(a->channels), 0.0);
    for (int c = 0; c < a->channels; ++c) {
        double sum = 0;
        for (float x : a->data[static_cast<size_t>(c)]) sum += x;
        mean[static_cast<size_t>(c)] = sum / static_cast<double>(n);
    }
    // Example: channel means of 0.02 and 0.04 give 0.03, which is taken from both channels; with
    // the option set each channel loses its own mean.
    if (!job.dcOption) {  // one offset for all channels
        double all = 0;
        for (double m : mean) all += m;
        std::fill(mean.begin(), mean.end(), all / a->channels);
    }
    for (int c = 0; c < a->channels; ++c)
        for (float& x : a->data[static_cast<size_t>(c)]) x = static_cast<float>(x - mean[static_cast<size_t>(c)]);
}

// Brings the audio to the job's channel mode and keeps the channel count in step with the data.
// Mono audio is doubled for mode 0 and left alone by the other modes, as it is already what they
// produce.
void ConvertChannels(int32_t mode, BatchAudio* a) {
    auto& d = a->data;
    if (mode == 0) {  // stereo: a mono source on both sides
        if (a->channels == 1) d.push_back(d[0]), a->channels = 2;
        return;
    }
    if (a->channels < 2) return;
    if (mode == 1) d.resize(1);
    else if (mode == 2) d.erase(d.begin()), d.resize(1);
    else {
        // The average of the first two channels, not their sum, so the mixdown cannot exceed the
        // louder side: 0.8 and 0.4 give 0.6.
        for (size_t i = 0; i < d[0].size(); ++i) d[0][i] = 0.5f * (d[0][i] + d[1][i]);
        d.resize(1);
    }
    a->channels = 1;
}

// Turns the quality bits of the format flags into the filter length for ConvertRate. A new job's
// flags 0x20201 carry 0x20000 here, which has no case of its own and gets the default of 64 taps.
int QualityTaps(uint32_t flags) {
    switch (flags & BATCH_QUALITY_MASK) {
        case 0x10000: return 32;
        case 0x40000: return 256;
        case 0x80000: return 1024;
        default: return 64;
    }
}

// Resamples all channels together as one interleaved stream and then splits them again. The result
// has exactly the rounded length the rate ratio demands, whatever number of frames the resampler
// hands out.
bool ConvertRate(int rate, int taps, BatchAudio* a, std::string* error) {
    // At equal rates, or with no frames, there is nothing to resample, but the rate is still set
    // because the file writers put it into the header.
    if (rate == a->rate || a->Frames() == 0) {
        a->rate = rate;
        return true;
    }
    plat::dsp::StreamResampler r;
    if (!r.Open(a->rate, rate, a->channels, taps)) {
        *error = "the sample rate cannot be converted";
        return false;
    }
    const int ch = a->channels;
    const int64_t n = a->Frames();
    std::vector<float> in(static_cast<size_t>(n * ch));
    for (int64_t i = 0; i < n; ++i)
        for (int c = 0; c < ch; ++c) in[static_cast<size_t>(i * ch + c)] = a->data[static_cast<size_t>(c)][static_cast<size_t>(i)];
    std::vector<float> out;
    constexpr size_t kBlock = 8192;
    std::vector<float> tmp;
    for (size_t at = 0; at < static_cast<size_t>(n); at += kBlock) {
        const size_t k = std::min(kBlock, static_cast<size_t>(n) - at);
        // The output size is asked for each block, since the frames made differ from the frames
        // put in; only the frames reported as made are appended.
        tmp.resize(r.OutputCapacity(k) * static_cast<size_t>(ch));
        const size_t made = r.Process(in.data() + at * static_cast<size_t>(ch), k, tmp.data(), tmp.size() / static_cast<size_t>(ch));
        out.insert(out.end(), tmp.begin(), tmp.begin() + static_cast<std::ptrdiff_t>(made * static_cast<size_t>(ch)));
    }
    // Example: 44100 frames at 44100 Hz going to 48000 Hz must give 48000 frames.
    const int64_t want = static_cast<int64_t>(std::llround(static_cast<double>(n) * rate / a->rate));
    // Calls without input draw out the frames the resampler still holds from the last blocks. The
    // loop ends when the wanted length is reached or nothing more comes, and the guard bounds it
    // to 64 rounds.
    for (int guard = 0; static_cast<int64_t>(out.size()) / ch < want && guard < 64; ++guard) {
        tmp.resize(r.OutputCapacity(kBlock) * static_cast<size_t>(ch));
        const size_t made = r.Process(nullptr, 0, tmp.data(), tmp.size() / static_cast<size_t>(ch));
        if (made == 0) break;
        out.insert(out.end(), tmp.begin(), tmp.begin() + static_cast<std::ptrdiff_t>(made * static_cast<size_t>(ch)));
    }
    const int64_t frames = std::min<int64_t>(want, static_cast<int64_t>(out.size()) / ch);
    for (int c = 0; c < ch; ++c) {
        auto& d = a->data[static_cast<size_t>(c)];
        // The channel is first filled with zeros at the wanted length, so a stream that came out
        // short ends in silence, while surplus frames are cut off by the frame count above.
        d.assign(static_cast<size_t>(want), 0.0f);
        for (int64_t i = 0; i < frames; ++i) d[static_cast<size_t>(i)] = out[static_cast<size_t>(i * ch + c)];
    }
    a->rate = rate;
    return true;
}

// Applies one gain to all channels, so the balance between left and right is kept. Normalizing
// takes precedence: when both flags are set, the volume is not applied. It runs after the channel
// and rate conversion because both can move the peak.
void ApplyAmplitude(const BatchJob& job, BatchAudio* a) {
    double gain = 1.0;
    if (job.effectFlags & BATCH_NORMALIZE) {
        float peak = 0;
        for (const auto& d : a->data)
            for (float x : d) peak = std::max(peak, std::fabs(x));
        // Silence has no peak to scale to the level, and dividing by it would give no usable gain,
        // so it stays as it is.
        if (peak <= 0) return;
        // Example: a peak of 0.5 and a level of 1.0 give a gain of 2.
        gain = job.normalizeLevel / peak;
    } else if (job.effectFlags & BATCH_VOLUME) {
        gain = job.volume;
    } else {
        return;
    }
    for (auto& d : a->data)
        for (float& x : d) x = static_cast<float>(x * gain);
}

// Linear fades, measured in frames of the target rate because the rate conversion has already run:
// 2205 frames are 50 ms at 44100 Hz, but less at a higher rate. A fade longer than the file is
// shortened to the file, and where both fades overlap their gains multiply.
void ApplyFades(const BatchJob& job, BatchAudio* a) {
    const int64_t n = a->Frames();
    if ((job.effectFlags & BATCH_FADE_IN) && job.fadeIn > 0) {
        const int64_t len = std::min<int64_t>(job.fadeIn, n);
        // The gain runs from 0 at the first frame to just under 1 at the last faded one: with a
        // length of 4 it is 0, 0.25, 0.5, 0.75. With no frames the length is 0 and the loop, with
        // its division, does not run.
        for (auto& d : a->data)
            for (int64_t i = 0; i < len; ++i) d[static_cast<size_t>(i)] *= static_cast<float>(static_cast<double>(i) / len);
    }
    if ((job.effectFlags & BATCH_FADE_OUT) && job.fadeOut > 0) {
        const int64_t len = std::min<int64_t>(job.fadeOut, n);
        for (auto& d : a->data)
            for (int64_t i = 0; i < len; ++i)
                d[static_cast<size_t>(n - 1 - i)] *= static_cast<float>(static_cast<double>(i) / len);
    }
}

// The resolution of the WAV files written by WavBytes. The resolution bits count only while
// BATCH_BITS is set: a new job carries BATCH_BITS_16 without it and so follows its source.
int TargetBits(const BatchJob& job, const BatchAudio& a) {
    if (job.formatFlags & BATCH_BITS) {
        switch (job.formatFlags & BATCH_BITS_MASK) {
            case BATCH_BITS_8: return 8;
            case BATCH_BITS_24: return 24;
            case BATCH_BITS_FLOAT: return 32;
            default: return 16;
        }
    }
    if (a.sourceFloat) return 32;
    // 8 and 24 bits are kept; other integer resolutions become 16, since WavBytes writes integers
    // in 8, 16 and 24 bits only.
    return a.sourceBits == 8 || a.sourceBits == 24 ? a.sourceBits : 16;
}

// Rounds to the nearest step and limits the result to the integer range, so loud samples clip
// instead of wrapping round. With a scale of 32768, 1.0 becomes 32767 and -1.0 becomes -32768.
int32_t Quantize(float x, double scale) {
    const double v = std::nearbyint(static_cast<double>(x) * scale);
    return static_cast<int32_t>(std::clamp(v, -scale, scale - 1));
}

// Appends the lowest bytes of the value, low byte first, as RIFF files store numbers. With three
// bytes a negative 24-bit sample keeps its two's complement form, because only the sign-extended
// top byte is dropped.
void BatchPutLe(std::string* s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}

// A complete WAV file of the samples (PCM 8, 16, 24 bits or 32-bit float).
std::string WavBytes(const BatchAudio& a, int bits) {
    const int64_t n = a.Frames();
    const int bytesPer = bits / 8;
    const uint32_t dataBytes = static_cast<uint32_t>(n * a.channels * bytesPer);
    std::string s;
    s.reserve(44 + dataBytes);
    s += "RIFF";
    // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the head of the data chunk make 36, plus the samples.
    BatchPutLe(&s, 36 + dataBytes, 4);
    s += "WAVEfmt ";
    BatchPutLe(&s, 16, 4);
    // Format tag 3 is IEEE float, 1 is integer PCM.
    BatchPutLe(&s, bits == 32 ? 3 : 1, 2);
    BatchPutLe(&s, static_cast<uint32_t>(a.channels), 2);
    BatchPutLe(&s, static_cast<uint32_t>(a.rate), 4);
    BatchPutLe(&s, static_cast<uint32_t>(a.rate * a.channels * bytesPer), 4);
    BatchPutLe(&s, static_cast<uint32_t>(a.channels * bytesPer), 2);
    BatchPutLe(&s, static_cast<uint32_t>(bits), 2);
    s += "data";
    BatchPutLe(&s, dataBytes, 4);
    for (int64_t i = 0; i < n; ++i)
        for (int c = 0; c < a.channels; ++c) {
            const float x = a.data[static_cast<size_t>(c)][static_cast<size_t>(i)];
            switch (bits) {
                // WAV stores 8-bit samples unsigned with silence at 128, while the wider integers
                // are signed.
                case 8: s.push_back(static_cast<char>(Quantize(x, 128.0) + 128)); break;
                case 24: BatchPutLe(&s, static_cast<uint32_t>(Quantize(x, 8388608.0)), 3); break;
                case 32: {
                    uint32_t v;
                    std::memcpy(&v, &x, 4);
                    BatchPutLe(&s, v, 4);
                    break;
                }
                default: BatchPutLe(&s, static_cast<uint32_t>(Quantize(x, 32768.0)), 2); break;
            }
        }
    // RIFF chunks are aligned to two bytes, so an odd amount of data, as in 8-bit mono with an odd
    // frame count, gets a pad byte that the data size does not count.
    if (dataBytes & 1) s.push_back('\0');
    return s;
}

// Writes through an exporter: 16-bit frames for a job's configured WAV codec, float
// frames for every other exporter.
bool WriteThroughExporter(VideoExport2* e, const BatchAudio& a, bool sixteen, const std::string& path,
                          std::string* error) {
    ReaderWaveFormat src{};
    src.wFormatTag = sixteen ? 1 : 3;
    src.nChannels = static_cast<uint16_t>(a.channels);
    src.nSamplesPerSec = static_cast<uint32_t>(a.rate);
    src.wBitsPerSample = sixteen ? 16 : 32;
    // Bytes per frame, for example 2 channels * 16 bits / 8 = 4; the byte rate below is derived
    // from it.
    src.nBlockAlign = static_cast<uint16_t>(a.channels * src.wBitsPerSample / 8);
    src.nAvgBytesPerSec = src.nSamplesPerSec * src.nBlockAlign;
    // The exporter learns the source format before the file is opened, and the blocks written
    // later must have exactly this layout.
    e->SetFormat(&src, 1);
    if (e->Open(path.c_str(), 0, 0, 0, &src, 0) != READER_S_OK) {
        *error = "the target file cannot be written";
        return false;
    }
    constexpr int64_t kBlock = 8192;
    const int64_t n = a.Frames();
    std::vector<float> f;
    std::vector<int16_t> s16;
    bool ok = true;
    // Stops at the first block that fails. Positions and counts are given in frames, and each
    // block is interleaved anew from the separate channels.
    for (int64_t at = 0; at < n && ok; at += kBlock) {
        const int64_t k = std::min(kBlock, n - at);
        const void* block;
        if (sixteen) {
            s16.resize(static_cast<size_t>(k * a.channels));
            for (int64_t i = 0; i < k; ++i)
                for (int c = 0; c < a.channels; ++c)
                    s16[static_cast<size_t>(i * a.channels + c)] =
                        static_cast<int16_t>(Quantize(a.data[static_cast<size_t>(c)][static_cast<size_t>(at + i)], 32768.0));
            block = s16.data();
        } else {
            f.resize(static_cast<size_t>(k * a.channels));
            for (int64_t i = 0; i < k; ++i)
                for (int c = 0; c < a.channels; ++c)
                    f[static_cast<size_t>(i * a.channels + c)] = a.data[static_cast<size_t>(c)][static_cast<size_t>(at + i)];
            block = f.data();
        }
        ok = e->WriteAudio(ExportBlockKind, at, block, static_cast<int32_t>(k), nullptr) == READER_S_OK;
    }
    // The exporter is closed after a failed write too, and a failing close makes the whole file
    // fail, as the target may be incomplete. The caller then deletes it.
    if (e->Close(nullptr) != READER_S_OK) ok = false;
    if (!ok) *error = "writing the target file failed";
    return ok;
}

// The stretch algorithm bits of a job's time-stretch block (its three mode words).
int32_t BatchStretchKey(const BatchTimeStretch& t) {
    // With mode1 at 1 the pitch follows the speed and mode3 picks between the two resampling keys;
    // otherwise mode2 picks the method. A default block has mode1 0 and mode2 1 and so gives 8.
    // ReadStretchBlockFromEffect holds the inverse as a table, so the two must change together.
    if (t.mode1 == 1) return t.mode3 == 1 ? 128 : 1;
    switch (t.mode2) {
        case 2: return 512;
        case 3: return 4;
        case 4: return 16;
        case 5: return 32;
        default: return 8;
    }
}

// Time stretching / pitch shifting with the job's block: the length becomes the
// time factor times the old one; the resampling keys change length and pitch
// together. The beat-marker methods need markers a plain file does not carry and
// run as the standard method.
bool StretchBatchAudio(const BatchTimeStretch& t, BatchAudio* a, std::string* error) {
    const int64_t n = a->Frames();
    if (n == 0 || a->channels < 1 || a->channels > 2) return true;
    // A factor of zero or less cannot be inverted to a tempo and counts as 1, no change of length.
    const double factor = t.timeFactor > 0.0f ? t.timeFactor : 1.0;
    const int32_t key = BatchStretchKey(t);
    TimeStretchPlan plan;
    // Tempo is the inverse of the time factor: a factor of 2 doubles the length at half the tempo,
    // so 44100 frames become 88200.
    plan.tempo = static_cast<float>(1.0 / factor);
    if (key == 128 || key == 1) {
        plan.algorithmBits = 128;
    } else {
        plan.algorithmBits = key == 4 || key == 32 ? 8 : key;
        // Set for the pitch-keeping methods only; with the resampling keys the pitch results from
        // the change of speed.
        plan.pitch = t.pitch;
    }
    plan.newFrames = std::llround(static_cast<double>(n) * factor);
    // Checked before the buffers are allocated, because their size follows directly from the
    // factor.
    if (plan.newFrames <= 0 || plan.newFrames > (int64_t{1} << 31)) {
        *error = "the time factor gives no usable length";
        return false;
    }
    std::vector<float> in(static_cast<size_t>(2 * n)), out(static_cast<size_t>(2 * plan.newFrames));
    const std::vector<float>& l = a->data[0];
    // The render works on stereo frames, so a mono file is fed to both sides and only the left
    // side is read back below.
    const std::vector<float>& r = a->data[a->channels == 2 ? 1 : 0];
    for (int64_t i = 0; i < n; ++i) in[static_cast<size_t>(2 * i)] = l[static_cast<size_t>(i)], in[static_cast<size_t>(2 * i + 1)] = r[static_cast<size_t>(i)];
    if (!RenderTimeStretch(in.data(), n, plan, a->rate, out.data())) {
        *error = "the time stretch could not run";
        return false;
    }
    for (int c = 0; c < a->channels; ++c) {
        std::vector<float>& d = a->data[static_cast<size_t>(c)];
        d.resize(static_cast<size_t>(plan.newFrames));
        for (int64_t i = 0; i < plan.newFrames; ++i) d[static_cast<size_t>(i)] = out[static_cast<size_t>(2 * i + c)];
    }
    return true;
}

// Removes a work file of a step with what opening it as a wave project left
// beside it (header, peak files).
void RemoveWorkFiles(const std::string& path) {
    // Also called for files that were never made, such as the mixdown of a render that did not
    // start, so a missing file is no error here.
    DeleteWaveFiles(path.c_str());
    const std::string stem = path.substr(0, path.rfind('.'));
    for (const char* ext : {".HDP", ".H2", ".H2.chk"}) plat::os::DeleteFileWin(stem + ext);
    plat::os::DeleteFileWin(path);
}

// Reads the first a->Frames() frames of every channel of a wave project back into
// the audio: one interleaved sample, a left / right pair or one mono sample (a
// missing frame reads as 0). False when a channel cannot be read.
bool ReadProjectAudio(ProjektInfo* pi, BatchAudio* a) {
    // The length comes from the audio, not from the project, so a step that goes through a project
    // cannot change the number of frames.
    const int64_t n = a->Frames();
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    std::vector<SampleInfo*> tracks;
    for (SampleInfo* t = first; t; t = NextOf(t)) tracks.push_back(t);
    const bool interleaved = first && first->si_Channels == 2;
    for (int c = 0; c < a->channels; ++c) {
        SampleInfo* t = interleaved ? first : (c < static_cast<int>(tracks.size()) ? tracks[static_cast<size_t>(c)] : nullptr);
        VPointer* vp = t ? CreateSamplePointer(t, interleaved ? c : 0, VP_READ, "BatchRunner", __LINE__, 0) : nullptr;
        if (!vp) return false;
        // Samples of 4 bytes are floats already; the others are 16-bit values and are scaled to
        // the same range.
        const float scale = t->si_ElementBytes == 4 ? 1.0f : 1.0f / 32768.0f;
        // si_Size counts single values over all channels, so it is divided by the channel count to
        // get frames.
        const int64_t have = std::min<int64_t>(n, t->si_Size / std::max<int32_t>(1, t->si_Channels));
        std::vector<float>& d = a->data[static_cast<size_t>(c)];
        for (int64_t i = 0; i < n; ++i) {
            d[static_cast<size_t>(i)] = i < have ? ReadPointerValue(vp) * scale : 0.0f;
            // In an interleaved sample the next value belongs to the other channel and is stepped
            // over: the right channel starts at value 1 and goes on with 3 and 5.
            if (interleaved && i < have) AdvancePointer(vp);
        }
        DeleteVPointer(vp);
    }
    return true;
}

// The noise reduction with the settings and the noise sample its dialog left (the
// sample must still be open): the audio goes through a temporary wave project
// beside the target, reduced in place and read back. False with the reason.
bool ReduceBatchNoise(BatchAudio* a, const std::string& folder, std::string* reason) {
    if (!NoisePreviewSample) {
        *reason = "no noise sample is chosen (its Setup... chooses one)";
        return false;
    }
    const int64_t n = a->Frames();
    if (n == 0) return true;
    // The range handed to the noise reduction is a 32-bit frame count.
    if (n > INT32_MAX) {
        *reason = "the file is too long for it";
        return false;
    }
    const std::string temp = folder + "~batch~noise.wav";
    // The work file is 32-bit float, so the detour through a file neither rounds nor clips the
    // samples.
    if (!plat::os::WriteFileReplacingWin(temp, WavBytes(*a, 32), false)) {
        *reason = "its work file cannot be written";
        return false;
    }
    ProjektInfo* pi = OpenWaveProjekt(temp.c_str(), nullptr, OPEN_AUDIO, 0, nullptr, nullptr, nullptr, 0);
    bool ok = false;
    if (!pi) {
        *reason = "its work file cannot be opened";
    } else if (!ProcessNoiseReductionOffline(pi, pi, nullptr, kNoiseReductionEffectType, 0, static_cast<int32_t>(n), 1.0,
                                            RUN_IN_PLACE)) {
        *reason = KeepRunning ? "the noise sample is no longer open" : "it was stopped";
    } else {
        ok = ReadProjectAudio(pi, a);
        if (!ok) *reason = "its result cannot be read";
    }
    // The project is closed before its files are removed, since it has the work file open. Both
    // happen on failure as well, so no work files stay beside the target.
    if (pi) DeleteProjekt(pi);
    RemoveWorkFiles(temp);
    return ok;
}

// The master effect preset: the audio is opened as a wave project, shown in a
// one-track view whose mixer takes the preset (a mixer setup file), and that view
// is mixed down through the render engine; the mixdown replaces the audio. False
// with the reason.
bool MixThroughMasterPreset(const std::string& preset, BatchAudio* a, const std::string& folder, std::string* reason) {
    if (!plat::os::FileExistsWin(preset)) {
        *reason = "the mixer preset " + preset + " does not exist";
        return false;
    }
    const int64_t n = a->Frames();
    if (n == 0) return true;
    if (n > INT32_MAX) {
        *reason = "the file is too long for it";
        return false;
    }
    // Two work files, the input of the view and its mixdown, both in the target folder, which the
    // caller has already created.
    const std::string in = folder + "~batch~master.wav", out = folder + "~batch~mixed.wav";
    if (!plat::os::WriteFileReplacingWin(in, WavBytes(*a, 32), false)) {
        *reason = "its work file cannot be written";
        return false;
    }
    bool ok = false;
    ProjektInfo* wave = OpenWaveProjekt(in.c_str(), nullptr, OPEN_AUDIO, 0, nullptr, nullptr, nullptr, 0);
    ProjektInfo* view = wave ? CreateVirtualProjektFromWave(wave, nullptr, 0) : nullptr;
    if (!view) {
        *reason = "its work file cannot be opened";
    } else if (!RecallMixerImage(view, preset, kSlotSetupFile, nullptr)) {
        *reason = "the mixer preset " + preset + " cannot be read";
    } else {
        // The render covers exactly the length of the source, so whatever the effects sound on
        // after its last frame is not part of the result.
        view->pi_RangeInfo.ri_Left = 0;
        view->pi_RangeInfo.ri_Right = static_cast<int32_t>(n);
        ProjektInfo* mixed = RenderRangeToFile(view, out, 528, MIX_FLOAT | (a->channels == 2 ? MIX_STEREO : 0u));
        if (!mixed) {
            *reason = "the mixdown failed";
        } else {
            ok = ReadProjectAudio(mixed, a);
            if (!ok) *reason = "its mixdown cannot be read";
            // The mixdown's files go with it.
            CloseAndDeleteProjekt(mixed);
        }
    }
    // Ending the view closes its wave project unless something else uses it.
    if (view) DeleteProjekt(view);
    // Ending the view may already have ended the wave project, so the pointer is checked before it
    // is deleted; deleting it unchecked could free it twice. The files are removed only after both
    // projects are gone.
    if (wave && IsProjektValid(wave)) DeleteProjekt(wave);
    RemoveWorkFiles(in);
    RemoveWorkFiles(out);
    return ok;
}

}  // namespace

// The "algorithm" of the tempo-pitch child that gives a mode key (0: the resample child).
static int32_t BatchAlgorithmOfKey(int32_t key) {
    // Searches the child's algorithm numbers 1 to 7 for the one whose bits equal the key, so the
    // mapping follows TempoPitchAlgorithmBits without a second table. Key 1 is kept out of the
    // search because it belongs to the resample child; a key that no algorithm gives falls back to
    // algorithm 1.
    for (int32_t a = 1; a <= 7; ++a)
        if (key != 1 && TempoPitchAlgorithmBits(a) == key) return a;
    return key == 1 ? 0 : 1;
}

// Sets up the stretch effect from a job's block; ReadStretchBlockFromEffect is the way back. The
// child is selected first, because the stretch factor at the end goes to whichever child is
// active. For the resample child only that factor is set, and the pitch and quality values of the
// block are not passed on.
void ApplyStretchBlockToEffect(const BatchTimeStretch& t, CAudioEffect* container) {
    if (!container) return;
    TempoPitchSelector sel;
    sel.Attach(container);
    const int32_t key = BatchStretchKey(t);
    const int32_t algorithm = BatchAlgorithmOfKey(key);
    if (algorithm == 0) {
        sel.SelectResample();
    } else {
        sel.SelectTempoPitch();
        const int32_t c = TempoPitchSelector::kTempoPitch;
        sel.SetChildParameter(c, kTpAlgorithm, static_cast<float>(algorithm), 0);
        sel.SetChildParameter(c, kTpPitch, t.pitch, 0);
        sel.SetChildParameter(c, kTpFormant, static_cast<float>(t.param8), 0);
        sel.SetChildParameter(c, kTpQuality, static_cast<float>(t.param15), 0);
        sel.SetChildParameter(c, kTpSmooth, static_cast<float>(t.param16), 0);
        sel.SetChildParameter(c, kTpSensitivity, static_cast<float>(t.param21), 0);
        sel.SetChildParameter(c, kTpLongTransition, t.param14 ? 1.0f : 0.0f, 0);
        sel.SetChildParameter(c, kTpSliceResampling, t.param18 ? 1.0f : 0.0f, 0);
        sel.SetChildParameter(c, kTpFindBeatMarkers, t.param20 ? 1.0f : 0.0f, 0);
    }
    // The chosen child plays: switched on and out of bypass.
    sel.SetStretchFactor(TempoPitchSelector::kActive, t.timeFactor > 0.0f ? t.timeFactor : 1.0f, 1);
}

// Fills the block from the effect's present state. Without an effect, a block or an active child
// the block stays as it was. The detail values are read from the tempo-pitch child even while the
// resample child is active, so they are not lost when the user switches between the two.
void ReadStretchBlockFromEffect(CAudioEffect* container, BatchTimeStretch* t) {
    if (!container || !t) return;
    TempoPitchSelector sel;
    sel.Attach(container);
    CAudioEffect* active = sel.ActiveEffect();
    if (!active) return;
    const bool resample = active->GetEffectId() == 149;
    const int32_t c = TempoPitchSelector::kTempoPitch;
    int32_t key = resample ? 1 : TempoPitchAlgorithmBits(static_cast<int32_t>(std::lround(sel.GetChildParameter(c, kTpAlgorithm))));
    // Neither 0 nor 2 has a row in the table below, so both are stored as the standard method, key
    // 8.
    if (key == 0 || key == 2) key = 8;
    // The three mode words for each key, the inverse of BatchStretchKey: key 32 is stored as 0, 5,
    // 0, which that function turns back into 32. A key without a row leaves the mode words
    // unchanged.
    static const struct {
        int32_t key, w1, w2, w3;
    } kWords[] = {{8, 0, 1, 0}, {512, 0, 2, 0}, {4, 0, 3, 0}, {16, 0, 4, 0}, {32, 0, 5, 0}, {1, 1, 0, 0}, {128, 1, 0, 1}};
    for (const auto& w : kWords)
        if (w.key == key) t->mode1 = w.w1, t->mode2 = w.w2, t->mode3 = w.w3;
    const float tempo = sel.GetChildParameter(TempoPitchSelector::kActive, 0);
    // The effect holds a tempo, the block a time factor, so the value is inverted: tempo 0.5 is
    // stored as 2. A tempo of zero or less is stored as 1.
    t->timeFactor = tempo > 0.0f ? 1.0f / tempo : 1.0f;
    t->pitch = sel.GetChildParameter(TempoPitchSelector::kActive, kTpPitch);
    t->param8 = sel.GetChildParameter(c, kTpFormant);
    t->param15 = static_cast<int32_t>(std::lround(sel.GetChildParameter(c, kTpQuality)));
    t->param16 = static_cast<int32_t>(std::lround(sel.GetChildParameter(c, kTpSmooth)));
    t->param21 = static_cast<int32_t>(std::lround(sel.GetChildParameter(c, kTpSensitivity)));
    t->param14 = sel.GetChildParameter(c, kTpLongTransition) != 0.0f ? 1 : 0;
    t->param18 = sel.GetChildParameter(c, kTpSliceResampling) != 0.0f ? 1 : 0;
    t->param20 = sel.GetChildParameter(c, kTpFindBeatMarkers) != 0.0f ? 1 : 0;
    t->enabled = active->IsOn() && !active->IsBypassed() ? 1 : 0;
}

// The deepest folder that holds all sources of the job, with its trailing backslash;
// BatchTargetPath uses it as the root below which subfolders are rebuilt. It is empty when the job
// has no files or they share no folder, for example on different drives.
std::string BatchCommonFolder(const BatchJob& job) {
    std::string common;
    bool first = true;
    for (const std::string& p : job.files.paths) {
        const std::string folder = SplitFolder(p, nullptr);
        if (first) {
            common = folder, first = false;
            continue;
        }
        size_t k = 0;
        while (k < common.size() && k < folder.size() &&
               plat::os::EqualNoCase1252(common.substr(k, 1), folder.substr(k, 1)))
            ++k;
        // The match by characters can end inside a folder name, so it is cut back to the last
        // backslash: "C:\music\ab\" and "C:\music\ac\" agree up to "C:\music\a", which becomes
        // "C:\music\".
        common.resize(k);
        const size_t slash = common.find_last_of('\\');
        common.resize(slash == std::string::npos ? 0 : slash + 1);
    }
    return common;
}

// Works on the names alone and touches no file, so BatchFilesAtRisk can predict the same paths
// that RunBatchJobs later writes. Both must pass the root from BatchCommonFolder.
std::string BatchTargetPath(const BatchJob& job, const std::string& source, const std::string& root) {
    std::string name, sourceExt;
    const std::string folder = SplitFolder(source, &name);
    const std::string stem = StemOf(name, &sourceExt);
    const bool formatChange = (job.formatFlags & BATCH_FORMAT) != 0;
    const std::string ext = formatChange ? BatchKindExtension(job.exportKind) : sourceExt;
    // Replacing ignores the prefix, the suffix and the target folder. With a format change the
    // extension still differs, so "x.wav" becomes "x.mp3" beside it and the caller removes the
    // source afterwards.
    if (job.exportFlags & BATCH_REPLACE) return folder + stem + ext;
    std::string target = job.prefix + stem + job.suffix + ext;
    if (job.exportFlags & BATCH_TO_FOLDER) {
        std::string out = job.targetFolder;
        if (!out.empty() && out.back() != '\\') out += '\\';
        if ((job.exportFlags & BATCH_SUB_FOLDERS) && !root.empty() && folder.size() >= root.size() &&
            plat::os::EqualNoCase1252(folder.substr(0, root.size()), root))
            out += folder.substr(root.size());
        return out + target;
    }
    return folder + target;
}

// Lists what a run would overwrite or delete, without changing anything: targets that exist
// already, and sources that are removed after their new file is written. A source replaced under
// its own name appears once, as an existing target.
std::vector<std::string> BatchFilesAtRisk() {
    std::vector<std::string> risk;
    for (const auto& job : BatchJobs()) {
        const std::string root = BatchCommonFolder(*job);
        for (const std::string& source : job->files.paths) {
            const std::string target = BatchTargetPath(*job, source, root);
            if (plat::os::FileExistsWin(target)) risk.push_back(target);
            // The same condition as the deletion in RunBatchJobs; the two must stay alike, or the
            // list no longer matches what the run does.
            if ((job->exportFlags & (BATCH_DELETE_SOURCES | BATCH_REPLACE)) &&
                !plat::os::EqualNoCase1252(source, target))
                risk.push_back(source);
        }
    }
    return risk;
}

bool ProcessBatchFile(const BatchJob& job, const std::string& source, const std::string& target, std::string* error,
                      std::vector<std::string>* skipped) {
    BatchAudio a;
    if (!ReadBatchSource(source, &a, error)) return false;
    // Used for steps whose failure does not stop the file: the audio goes on to the next step and
    // the reason is reported to the caller. Failures of reading, stretching, converting or writing
    // end the file instead.
    auto skip = [&](const std::string& step, const std::string& why) {
        if (skipped) skipped->push_back(step + " was left out: " + why);
    };
    std::string name;
    const std::string folder = SplitFolder(target, &name);
    // The folder is made before the first effect because the master preset and the noise reduction
    // put their work files into it.
    if (!folder.empty() && !plat::os::IsDirectory(folder) && !plat::os::CreateFolderWin(folder)) {
        *error = "the folder " + folder + " cannot be created";
        return false;
    }
    if (!job.masterPreset.empty()) {
        std::string why;
        if (!MixThroughMasterPreset(job.masterPreset, &a, folder, &why)) skip("Master effect preset", why);
    }
    if ((job.effectFlags & BATCH_STRETCH) && !StretchBatchAudio(job.stretch, &a, error)) return false;
    if (job.effectFlags & BATCH_DECLIP) skip("Remove clipping", "it is not available here");
    if (job.effectFlags & BATCH_DC) RemoveDc(job, &a);
    if (job.effectFlags & BATCH_NOISE) {
        std::string why;
        if (!ReduceBatchNoise(&a, folder, &why)) skip("Noise Reduction", why);
    }
    const int32_t kind = TargetKind(job, source);
    // Channels: the job's choice where the system writes the target itself; mono or
    // stereo as the source otherwise.
    if (job.formatFlags & BATCH_CHANNELS) ConvertChannels(job.channelMode, &a);
    if (a.channels > 2) {
        *error = "more than two channels";
        return false;
    }
    if ((job.formatFlags & BATCH_RATE) && !ConvertRate(job.sampleRate, QualityTaps(job.formatFlags), &a, error))
        return false;
    // Level and fades come last, on the final channels and rate. The fades follow the normalizing,
    // so the peak is measured before they lower the ends.
    ApplyAmplitude(job, &a);
    ApplyFades(job, &a);

    // The new file is complete under a temporary name before it takes the target's.
    const std::string temp = folder + "~batch~" + name;
    bool ok;
    if (job.exporter) {
        ok = WriteThroughExporter(job.exporter.get(), a, kind == 0, temp, error);
    } else if (kind == 0) {
        // Without a configured exporter, WAV is written directly and is the case where the job's
        // resolution from TargetBits applies.
        ok = plat::os::WriteFileReplacingWin(temp, WavBytes(a, TargetBits(job, a)), false);
        if (!ok) *error = "the target file cannot be written";
    } else {
        std::unique_ptr<VideoExport2> e(CreateExporter(static_cast<uint32_t>(kind)));
        if (!e) {
            *error = "no exporter writes this file format";
            return false;
        }
        e->Configure(nullptr, 1, 0);
        ok = WriteThroughExporter(e.get(), a, false, temp, error);
    }
    if (ok && !plat::os::RenameWin(temp, target, true)) {
        ok = false;
        *error = "the target file cannot be replaced";
    }
    // After any failure in writing or renaming the half-made file is removed, so only finished
    // files remain in the folder.
    if (!ok) plat::os::DeleteFileWin(temp);
    return ok;
}

// Runs the jobs in list order, one file after another. A failed file is counted and reported, and
// the run goes on with the next. The problems list also holds the steps left out of files that
// count as done, so entries there do not mean that files failed. Both callbacks may be empty.
BatchRunResult RunBatchJobs(const std::function<void(const std::string&, int, int)>& fileStarted,
                            const std::function<bool()>& abortRequested) {
    BatchRunResult r;
    int total = 0;
    // The total over all jobs is needed before the first file, as every progress call carries it.
    for (const auto& job : BatchJobs()) total += static_cast<int>(job->files.paths.size());
    int index = 0;
    for (const auto& job : BatchJobs()) {
        const std::string root = BatchCommonFolder(*job);
        // A copy, so a callback that changes the job's file list does not disturb this loop. The
        // job list itself is walked directly and must not change during the run.
        const std::vector<std::string> sources = job->files.paths;
        for (const std::string& source : sources) {
            if (fileStarted) fileStarted(source, index, total);
            ++index;
            const std::string target = BatchTargetPath(*job, source, root);
            std::string error;
            std::vector<std::string> skipped;
            if (ProcessBatchFile(*job, source, target, &error, &skipped)) {
                ++r.done;
                for (const std::string& s : skipped) {
                    const std::string line = "\"" + source + "\": " + s;
                    r.problems.push_back(line);
                }
                // A source goes only after its new file is in place. When both paths are the same
                // apart from letter case, the source has already been replaced, and deleting it
                // would remove the result.
                const bool deleteSource = (job->exportFlags & (BATCH_DELETE_SOURCES | BATCH_REPLACE)) &&
                                          !plat::os::EqualNoCase1252(source, target);
                if (deleteSource) plat::os::DeleteFileWin(source);
            } else {
                ++r.failed;
                r.problems.push_back("\"" + source + "\": " + error);
            }
            // Asked after each file, so a stop never cuts a file short: the current one is
            // finished and counted first.
            if (abortRequested && abortRequested()) {
                r.aborted = true;
                return r;
            }
        }
    }
    return r;
}

// Colour-waveform data: the block analyser, the per-track colour arrays, the
// feeding from peak building and recording, and the "cson" chunks.
#include "storage/project/WaveColors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/File.h"
#include "storage/wave/ChunkIo.h"
#include "storage/project/ProjectFile.h"

// Turns the sound of a track into one RGB colour per block of time and keeps the colours on the
// track, in the record behind si_ColourWaveform. BeginWaveColors sizes the array and resets the
// analyser, AddWaveColorValue stores a colour whenever a block fills, and EndWaveColors stores the
// unfinished last block. FeedWaveColors and ComputeWaveColors drive that sequence from buffers or
// from the track's own data, the chunk functions save and restore the result, and WaveColorAt
// blends it for drawing. The block duration is a program setting, so colours made under another
// duration count as stale and are recomputed or dropped.
int32_t WaveColorBlockMs() { return std::clamp(GetEngineSettings().ComparisonicsSegmentMillis, 10, 10000); }

namespace {
uint32_t g_fill = 0x41B5F3;

int32_t BlockLengthFor(int32_t rate) {
    // At 44100 Hz and 50 ms this is 2205 frames. The product is taken in 64 bits because 384000 Hz
    // times 10000 ms exceeds 32 bits. A very low rate gives 0 (99 Hz at 10 ms), which callers must
    // treat as "cannot be analysed".
    return rate > 0 ? static_cast<int32_t>(static_cast<int64_t>(rate) * WaveColorBlockMs() / 1000) : 0;
}

// si_Size counts the values of all channels together; the lower bound of 1 avoids a division by
// zero on a track without a channel count.
int64_t FramesOf(const SampleInfo* si) { return si->si_Size / std::max(1, si->si_Channels); }

// Band splits: below ~300 Hz red, above ~3 kHz blue, between green.
void ResetAnalyser(WaveColorTrack* w, int32_t rate) {
    const double r = rate > 0 ? rate : 44100;
    // Coefficients of two one-pole low-pass filters, exp(-2 pi f / rate). At 44100 Hz they come to
    // about 0.958 for 300 Hz and 0.652 for 3 kHz.
    w->aLow = std::exp(-2.0 * 3.14159265358979 * 300.0 / r);
    w->aHigh = std::exp(-2.0 * 3.14159265358979 * 3000.0 / r);
    w->low = w->band = w->eLow = w->eMid = w->eHigh = 0;
}

void AnalyseValue(WaveColorTrack* w, double v) {
    w->low = (1 - w->aLow) * v + w->aLow * w->low;       // below 300 Hz
    w->band = (1 - w->aHigh) * v + w->aHigh * w->band;   // below 3 kHz
    // The bands are differences of the two low-pass outputs, so low, mid and high add up to the
    // input value again.
    const double mid = w->band - w->low, high = v - w->band;
    w->eLow += w->low * w->low;
    w->eMid += mid * mid;
    w->eHigh += high * high;
}

uint32_t BlockColour(const WaveColorTrack* w) {
    const double total = w->eLow + w->eMid + w->eHigh;
    // Silence has no energy to divide by and becomes black; written this way, the test also
    // catches a NaN.
    if (!(total > 0)) return 0;
    // A channel is the square root of its band's share of the energy, so loudness cancels out.
    // Shares of 1/4, 3/4 and 0 give 128, 221 and 0, stored as 0x00DD80.
    auto ch = [&](double e) { return static_cast<uint32_t>(std::lround(255.0 * std::sqrt(e / total))); };
    return ch(w->eLow) | (ch(w->eMid) << 8) | (ch(w->eHigh) << 16);
}

void Store(WaveColorTrack* w, int64_t index, uint32_t colour, bool grow) {
    if (index < 0) return;
    if (index >= static_cast<int64_t>(w->colours.size())) {
        if (!grow) return;
        // Growth leaves 255 spare entries behind the new one, so a recording does not resize at
        // each block. Blocks not analysed yet show the fill colour.
        w->colours.resize(static_cast<size_t>(index + 256), g_fill);
    }
    w->colours[static_cast<size_t>(index)] = colour;
}

WaveColorTrack* Ensure(SampleInfo* si) {
    if (!si->si_ColourWaveform) si->si_ColourWaveform = new WaveColorTrack();
    return static_cast<WaveColorTrack*>(si->si_ColourWaveform);
}

bool IsMidiTrack(const SampleInfo* si) { return (si->si_Flags & SF_MIDI) || (si->si_TrackFlags & TF_MIDI); }
}  // namespace

WaveColorTrack* GetWaveColors(const SampleInfo* si) {
    return si ? static_cast<WaveColorTrack*>(si->si_ColourWaveform) : nullptr;
}
uint32_t& WaveColorFill() { return g_fill; }

uint32_t AnalyseWaveColorBlock(const int32_t* values, int64_t count, int32_t rate) {
    WaveColorTrack w;
    ResetAnalyser(&w, rate);
    for (int64_t i = 0; i < count; ++i) AnalyseValue(&w, values[i]);
    return BlockColour(&w);
}

int32_t BeginWaveColors(SampleInfo* si) {
    if (!si) return 0;
    WaveColorTrack* w = Ensure(si);
    const int32_t L = BlockLengthFor(si->si_Rate);
    if (L <= 0) {
        // At a rate this low a block holds no value: nothing can be analysed.
        w->valueCounter = w->inBlock = 0;
        w->blockLength = 0;
        w->analysing = false;
        return 0;
    }
    const int64_t frames = FramesOf(si);
    // The extra entry holds the unfinished last block: 44100 frames at 2205 a block give 21
    // entries. A track without data starts with 256 and grows through Store.
    const int64_t count = frames > 0 ? frames / L + 1 : 256;
    // Resizing keeps the colours already there; they stay visible until the new pass overwrites
    // them.
    if (static_cast<int64_t>(w->colours.size()) != count) w->colours.resize(static_cast<size_t>(count), g_fill);
    ResetAnalyser(w, si->si_Rate);
    w->analysing = true;
    w->valueCounter = w->inBlock = 0;
    w->blockLength = L;
    w->blockMs = WaveColorBlockMs();
    return L;
}

void AddWaveColorValue(SampleInfo* si, int32_t v) {
    WaveColorTrack* w = GetWaveColors(si);
    if (!w || !w->analysing || w->blockLength <= 0) return;
    AnalyseValue(w, v);
    if (++w->inBlock >= w->blockLength) {
        w->inBlock -= w->blockLength;
        // The counter still names the block's last value here: value 2204 of a 2205-value block
        // gives index 0. Counting it up before this division would put the colour one block too
        // far.
        Store(w, w->valueCounter / w->blockLength, BlockColour(w), true);
        ResetAnalyser(w, si->si_Rate);  // every block starts from a fresh state
    }
    w->valueCounter++;
}

void FeedWaveColors(SampleInfo* si, const void* buffer, int64_t position, int64_t n) {
    if (!si || !buffer || n <= 0) return;
    WaveColorTrack* w = GetWaveColors(si);
    // A caller may feed without having begun; the first buffer then starts the analysis. At a rate
    // with no usable block length nothing is fed.
    if (!w || !w->analysing || w->blockLength <= 0) {
        if (!BeginWaveColors(si)) return;
        w = GetWaveColors(si);
    }
    w->valueCounter = position;
    // The phase follows from the position: at 3000 with blocks of 2205 the current block already
    // counts 795 values, so 1410 more complete it and its colour lands at index 1.
    w->inBlock = position % w->blockLength;
    const int ch = si->si_Channels == 2 ? 2 : 1;
    for (int64_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int c = 0; c < ch; ++c) {
            const int64_t k = i * ch + c;
            switch (si->si_ElementBytes) {
                case 1: sum += static_cast<const int8_t*>(buffer)[k]; break;
                case 2: {
                    int16_t s;
                    // Copied byte by byte because the buffer need not be aligned for the element
                    // type.
                    std::memcpy(&s, static_cast<const uint8_t*>(buffer) + 2 * k, 2);
                    sum += s;
                    break;
                }
                default: {
                    float f;
                    std::memcpy(&f, static_cast<const uint8_t*>(buffer) + 4 * k, 4);
                    sum += f;
                    break;
                }
            }
        }
        // Values go on as integers, so a float must be scaled up first: 0.5 would otherwise be cut
        // to 0. The factor hardly matters for the colour, which depends on energy ratios.
        if (si->si_ElementBytes == 4) sum *= 65536;
        // Clamped before the cast, since converting a double outside the 32-bit range is
        // undefined; a stereo sum can exceed it.
        AddWaveColorValue(si, static_cast<int32_t>(std::clamp(sum, -2147483648.0, 2147483647.0)));
    }
}

void EndWaveColors(SampleInfo* si) {
    WaveColorTrack* w = GetWaveColors(si);
    if (!w) return;
    // With 3000 values fed and blocks of 2205, the counter 3000 gives index 1, the unfinished
    // block. A pass ending exactly on a block boundary has nothing left over. The array is not
    // grown for this last colour.
    if (w->analysing && w->inBlock != 0 && w->blockLength > 0)
        Store(w, w->valueCounter / w->blockLength, BlockColour(w), false);
    w->analysing = false;
}

void FreeWaveColors(SampleInfo* si) {
    if (!si || !si->si_ColourWaveform) return;
    delete static_cast<WaveColorTrack*>(si->si_ColourWaveform);
    si->si_ColourWaveform = nullptr;
}

namespace {
// Adds `frames` frames read from the pointer, each the sum of its channels' values
// times k, clamped to 32 bits. With `abortable` it stops before a frame once
// KeepRunning is cleared.
void AddFramesFrom(SampleInfo* si, VPointer* vp, int64_t frames, int ch, double k, bool abortable) {
    // The sum and channel count live outside the callback because a run may end between the two
    // channels of a frame; the next run then carries on with the same frame.
    double sum = 0;
    int c = 0;
    ReadPointerRuns(vp, frames * ch, [&](const auto* v, int64_t m) {
        for (int64_t i = 0; i < m; ++i) {
            if (c == 0 && abortable && !KeepRunning) return false;
            sum += PlainValue(v[i]);
            if (++c == ch) {
                AddWaveColorValue(si, static_cast<int32_t>(std::clamp(sum * k, -2147483648.0, 2147483647.0)));
                sum = 0;
                c = 0;
            }
        }
        return true;
    });
}
}  // namespace

void ComputeWaveColors(ProjektInfo* pi, SampleInfo* only) {
    if (pi && pi->pi_Kind == 2) return;
    auto one = [](SampleInfo* t) {
        if (!t || IsMidiTrack(t) || !BeginWaveColors(t)) return;
        const int ch = t->si_Channels == 2 ? 2 : 1;
        VPointer* vp = CreateSamplePointer(t, 0, VP_READ, "Comparisonics", __LINE__, 1);
        if (vp) {
            const int64_t frames = FramesOf(t);
            const double k = t->si_ElementBytes == 4 ? 65536.0 : 1.0;
            AddFramesFrom(t, vp, frames, ch, k, true);
            DeleteVPointer(vp);
        }
        // Runs even when no pointer could be made or the read was stopped, so the track is not
        // left in the analysing state.
        EndWaveColors(t);
    };
    if (pi) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) one(t);
        pi->pi_ChangeCount++;
    } else {
        one(only);
    }
}

void EnsureProjectWaveColors(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind == 2) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const int32_t L = BlockLengthFor(t->si_Rate);
        const WaveColorTrack* w = GetWaveColors(t);
        // Tracks whose rate gives no block length are passed over, because they can never hold
        // colours and would cause a recomputation each time.
        if (L > 0 && (!w || w->blockMs != WaveColorBlockMs() ||
                      static_cast<int64_t>(w->colours.size()) < FramesOf(t) / L + 1)) {
            // The recomputation covers the whole project, so one stale track is enough and the
            // search ends here.
            ComputeWaveColors(pi, nullptr);
            return;
        }
    }
}

int WriteWaveColorChunks(ProjectWriter& w, ProjektInfo* pi) {
    if (!pi || pi->pi_Kind == 2) return 0;
    int32_t index = 0, written = 0;
    // The index advances for skipped tracks as well: it is the position in the track list by which
    // ReadWaveColorChunk finds the track again.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        const WaveColorTrack* c = GetWaveColors(t);
        if (!c || c->colours.empty()) continue;
        const uint32_t count = static_cast<uint32_t>(c->colours.size());
        // Three 32-bit words (track index, block duration, count) precede the colours, so 21
        // colours take 12 + 84 = 96 bytes.
        std::vector<uint8_t> data(12 + 4 * static_cast<size_t>(count));
        PutLe32(data.data(), static_cast<uint32_t>(index));
        PutLe32(data.data() + 4, static_cast<uint32_t>(c->blockMs > 0 ? c->blockMs : WaveColorBlockMs()));
        PutLe32(data.data() + 8, count);
        for (uint32_t i = 0; i < count; ++i) PutLe32(data.data() + 12 + 4 * i, c->colours[i] & 0xFFFFFF);
        RiffChunk ck{};
        if (!CreatePlainChunk(w, &ck, plat::os::FourCC("cson"), static_cast<uint32_t>(data.size())) ||
            !WriteChunkBytes(w, data.data(), static_cast<int64_t>(data.size())) || !AscendChunk(w, &ck))
            return written;
        ++written;
    }
    return written;
}

int ReadWaveColorChunk(ProjektInfo* pi, const uint8_t* data, uint32_t chunkSize) {
    if (!pi || pi->pi_Kind == 2 || !data || chunkSize < 12) return 0;
    const int32_t index = static_cast<int32_t>(GetLe32(data));
    const int32_t duration = static_cast<int32_t>(GetLe32(data + 4));
    const uint32_t count = GetLe32(data + 8);
    // The track index names a track of this project; anything else is dropped.
    SampleInfo* t = nullptr;
    if (index >= 0) {
        int32_t i = 0;
        for (t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && i < index; t = NextOf(t)) ++i;
    }
    if (!t) return 0;
    const int32_t L = BlockLengthFor(t->si_Rate);
    // Computed in 64 bits: a count of 0x40000000 would wrap to 0 in 32 bits and make a 12-byte
    // chunk look complete, and the copy loop would then read past it.
    const uint64_t expected = 12 + 4 * static_cast<uint64_t>(count);
    // A count must fit the chunk and the track: at most one colour per block
    // (frames / L + 1), or 256 for an empty track, with the growth margin of 256.
    const int64_t frames = FramesOf(t);
    const int64_t most = L > 0 ? (frames > 0 ? frames / L + 1 : 256) + 256 : 0;
    const bool usable = duration == WaveColorBlockMs() && chunkSize == expected && L > 0 &&
                        static_cast<int64_t>(count) <= most;
    WaveColorTrack* w = GetWaveColors(t);
    // Existing colours go even when the chunk is refused, so EnsureProjectWaveColors finds the
    // track without colours and has them made again.
    if (w && (!usable || w->colours.size() != count)) FreeWaveColors(t);
    if (!usable) return 0;
    w = Ensure(t);
    w->colours.resize(count);
    w->blockLength = L;
    w->blockMs = duration;
    for (uint32_t i = 0; i < count; ++i) w->colours[i] = GetLe32(data + 12 + 4 * static_cast<size_t>(i)) & 0xFFFFFF;
    return 1;
}

bool WaveColorAt(SampleInfo* t, int64_t position, int32_t scale, uint32_t* out) {
    const WaveColorTrack* w = GetWaveColors(t);
    if (!w || w->colours.empty() || !out) return false;
    const int64_t L = w->blockLength > 0 ? w->blockLength : BlockLengthFor(t->si_Rate);
    if (L <= 0) return false;
    const int64_t T = L / 3;
    if (T <= 0) return false;  // blocks of fewer than three values cannot be blended
    int64_t f, o;
    // Position counts display entries. At 16384 values an entry the offset is dropped, so the
    // block's plain colour is shown. At scale 128 and 2205 values a block, position 9 is value
    // 1152: block 0, offset 1152.
    if (scale >= 16384) f = position * 16384 / L, o = 0;
    else if (scale >= 128) f = position * 128 / L, o = position * 128 % L;
    else f = position / L, o = position % L;
    const int64_t n = static_cast<int64_t>(w->colours.size());
    const uint32_t c = f >= 0 && f < n ? w->colours[static_cast<size_t>(f)] : 0;
    o -= T;
    if (o < 0) {
        *out = c;
        return true;
    }
    // The last block has no successor and blends into itself, which keeps its colour flat to the
    // end.
    const uint32_t next = f + 1 < n && f + 1 >= 0 ? w->colours[static_cast<size_t>(f + 1)] : c;
    if (o >= T) {
        *out = next;
        return true;
    }
    uint32_t r = 0;
    for (int s = 0; s < 24; s += 8) {
        const int64_t a = (c >> s) & 0xFF, b = (next >> s) & 0xFF;
        // Signed arithmetic lets a channel fall as well as rise. Continuing with offset 1152 and a
        // third of 735, o is 417, and a channel going from 0 to 255 gets 417 * 255 / 735 = 144.
        r |= static_cast<uint32_t>(a + o * (b - a) / T) << s;
    }
    *out = r;
    return true;
}

void InstallWaveColorHooks() {
    WaveColorHooks& h = GetWaveColorHooks();
    h.BeginWaveColors = [](SampleInfo* si) { BeginWaveColors(si); };
    h.AddWaveColorBlock = [](SampleInfo* si, int64_t first, int64_t count, const void* data) {
        // A written page: its frames (first and count already in frames).
        if (data) {
            FeedWaveColors(si, data, first, count);
            return;
        }
        // A range of values the peak pass holds no buffer of: read it.
        WaveColorTrack* w = GetWaveColors(si);
        // Unlike the buffer path, this one needs a BeginWaveColors before it and continues at the
        // current counter.
        if (!w || !w->analysing) return;
        const int ch = si->si_Channels == 2 ? 2 : 1;
        VPointer* vp = CreateSamplePointer(si, first, VP_READ, "Comparisonics", __LINE__, 1);
        if (!vp) return;
        const double k = si->si_ElementBytes == 4 ? 65536.0 : 1.0;
        // In this case count is in values, not frames, so 4096 values of a stereo track make 2048
        // frames.
        AddFramesFrom(si, vp, count / ch, ch, k, false);
        DeleteVPointer(vp);
    };
    h.EndWaveColors = &EndWaveColors;
    h.FreeWaveColors = &FreeWaveColors;
}

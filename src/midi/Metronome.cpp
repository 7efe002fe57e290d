// The audio metronome and the count-in of a recording.
#include "midi/Metronome.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordUnits.h"
#include "engine/EngineSettings.h"
#include "engine/base/Progress.h"
#include "engine/timeline/TempoMap.h"
#include "midi/MidiPlayback.h"
#include "platform/os/files/Path.h"
#include "ui/time/TimeFormat.h"

namespace metronome {

// One click sample, held as float frames of both channels (a mono click feeds both).
struct Click {
    std::string path;
    std::vector<float> left, right;
    bool usable = false;
};
Click g_clicks[2];
// The click still sounding from the last buffer: its index (-1 none) and offset.
int32_t g_sounding = -1;
int32_t g_soundingOffset = 0;
int64_t g_lastClick = INT64_MIN;
int32_t g_countInLeft = 0;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads a PCM (8, 16, 24 or 32-bit) or float WAV file of one or two channels; the
// reason of a failure goes to *why.
bool ReadClickFile(const std::string& windowsPath, Click* c, std::string* why) {
    c->left.clear(), c->right.clear();
    c->usable = false;
    const std::string local = plat::os::ToLocalPath(windowsPath);
    FILE* f = std::fopen(local.c_str(), "rb");
    if (!f) {
        *why = "cannot be opened";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() < (64u << 20))
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        *why = "is no WAV file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    const uint8_t* data = nullptr;
    size_t dataBytes = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = Le32(&bytes[at + 4]);
        const size_t body = at + 8, avail = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && avail >= 16) {
            format = Le16(&bytes[body]);
            channels = Le16(&bytes[body + 2]);
            bits = Le16(&bytes[body + 14]);
            if (format == 0xFFFE && avail >= 26) format = Le16(&bytes[body + 24]);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            data = &bytes[body];
            dataBytes = avail;
        }
        at = body + size + (size & 1);
    }
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (!data || (channels != 1 && channels != 2) || !(pcm || flt)) {
        *why = "has no mono or stereo PCM data";
        return false;
    }
    const size_t width = bits / 8, frames = dataBytes / (width * channels);
    if (frames == 0) {
        *why = "holds no sound";
        return false;
    }
    auto value = [&](const uint8_t* p) -> float {
        if (flt) {
            float v;
            std::memcpy(&v, p, 4);
            return std::isfinite(v) ? v : 0.0f;
        }
        switch (bits) {
            case 8: return (p[0] - 128) / 128.0f;
            case 16: return static_cast<int16_t>(Le16(p)) / 32768.0f;
            case 24: return 0.0f;  // read below, three bytes at a time
            default: return static_cast<float>(static_cast<int32_t>(Le32(p)) / 2147483648.0);
        }
    };
    c->left.resize(frames), c->right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t* p = data + i * width * channels;
        // A 24-bit sample is read as the top three bytes of a 32-bit word.
        if (bits == 24 && !flt) {
            const int32_t v = static_cast<int32_t>(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
            c->left[i] = static_cast<float>(v / 2147483648.0);
            if (channels == 2) {
                const uint8_t* q = p + 3;
                const int32_t w = static_cast<int32_t>(uint32_t(q[0]) << 8 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 24);
                c->right[i] = static_cast<float>(w / 2147483648.0);
            } else {
                c->right[i] = c->left[i];
            }
            continue;
        }
        c->left[i] = value(p);
        c->right[i] = channels == 2 ? value(p + width) : c->left[i];
    }
    c->usable = true;
    return true;
}

// A MIDI-only run counts from its playback's first block on: the play it starts renders
// its first blocks (the count-in's first beats) before the run is marked as recording.
bool RecordingCounts() { return (Recording.load() != 0 || MidiOnlyRecording != 0) && !(GetEngineSettings().Flags & 0x4); }

// The usable tempo marker after `m` in the tempo map (list 0), or null.
MarkerListEntry* NextTempoMarker(ProjektInfo* pi, MarkerListEntry* m) {
    if (!IsTempoMapActive(pi)) return nullptr;
    const int32_t from = m == &pi->pi_TempoStart ? 0 : m->mle_Start;
    return FindNextTempoMarker(pi, from == INT32_MAX ? from : from + 1, m);
}

int32_t Numerator(const MarkerListEntry* m) { return m && m->mle_Value1 >= 1 ? m->mle_Value1 : 4; }

}  // namespace metronome

namespace mtr = metronome;

bool IsMetronomeOnForMode(ProjektInfo*) {
    const uint32_t f2 = GetEngineSettings().Flags2;
    return mtr::RecordingCounts() ? (f2 & 0x8000000u) != 0 : (f2 & 0x10000000u) != 0;
}

void SwitchMetronome(ProjektInfo* project, bool on) {
    EngineSettings& es = GetEngineSettings();
    const bool recording = mtr::RecordingCounts();
    const uint32_t bit = recording ? 0x8000000u : 0x10000000u;
    es.Flags2 = on ? (es.Flags2 | bit) : (es.Flags2 & ~bit);
    const bool running = recording || PlaybackActive != 0;
    if (!(es.Flags6 & 0x4)) {
        if (on) LoadClickSamples();
        return;
    }
    if (on && running) {
        SetMetronomeParams(project, project && PlaybackActive ? GetPlayPosition(project) : -1, 0);
        StartMetronome(project);
    } else if (!on) {
        StopMetronome(!GetMidiPlaybackState().midiPlaying);
    }
}

bool LoadClickSamples(std::string* problem) {
    const EngineSettings& es = GetEngineSettings();
    const std::string paths[2] = {es.MetronomWave1, es.MetronomWave2};
    bool all = true;
    for (int k = 0; k < 2; ++k) {
        mtr::Click& c = mtr::g_clicks[k];
        if (c.usable && c.path == paths[k]) continue;
        c.path = paths[k];
        std::string why;
        if (!mtr::ReadClickFile(paths[k], &c, &why)) {
            all = false;
            if (problem && problem->empty()) *problem = "Metronome click \"" + paths[k] + "\" " + why + ".";
        }
    }
    return all;
}

void FreeClickSamples() {
    for (mtr::Click& c : mtr::g_clicks) c = mtr::Click{};
    mtr::g_sounding = -1;
}

void ClearMetronomeClick() {
    mtr::g_sounding = -1;
    mtr::g_soundingOffset = 0;
    mtr::g_lastClick = INT64_MIN;
}

int32_t MixClickSample(int32_t click, int32_t offset, void* buffer, int32_t frames, int32_t start, bool is16) {
    if (click < 0 || click > 1 || !buffer || offset < 0 || start < 0 || start >= frames) return 0;
    const mtr::Click& c = mtr::g_clicks[click];
    if (!c.usable) return 0;
    const int32_t rest = static_cast<int32_t>(c.left.size()) - offset;
    const int32_t n = std::min(rest, frames - start);
    if (n <= 0) return 0;
    const float gain = GetEngineSettings().MetronomVolume;
    const float* l = c.left.data() + offset;
    const float* r = c.right.data() + offset;
    if (is16) {
        int16_t* out = static_cast<int16_t*>(buffer) + 2 * start;
        for (int32_t i = 0; i < n; ++i) {
            const float a = out[2 * i] + l[i] * gain * 32768.0f, b = out[2 * i + 1] + r[i] * gain * 32768.0f;
            out[2 * i] = static_cast<int16_t>(std::clamp(std::lround(a), -32768L, 32767L));
            out[2 * i + 1] = static_cast<int16_t>(std::clamp(std::lround(b), -32768L, 32767L));
        }
    } else {
        float* out = static_cast<float*>(buffer) + 2 * start;
        for (int32_t i = 0; i < n; ++i) out[2 * i] += l[i] * gain, out[2 * i + 1] += r[i] * gain;
    }
    return n;
}

namespace metronome {

// The clicks of the beats of the tempo map from project position `position` (at or after
// 0) into `frames` frames of the buffer from frame `start`.
void MixBeatClicks(ProjektInfo* pi, void* buffer, int32_t frames, int32_t start, int32_t position, bool is16,
                   double speed) {
    // Beats lie on the grid of 1 / N bars of the bar positions (N the numerator in force),
    // so the first-beat click falls on the bar lines the ruler shows. Past a marker the
    // grid of its meter goes on from the first of its beats after the last beat clicked.
    MarkerListEntry* marker = FindTempoMarker(pi, position);
    int32_t N = Numerator(marker);
    MarkerListEntry* next = NextTempoMarker(pi, marker);
    const double m = SamplesToBeats(pi, position, nullptr, 0);
    int64_t l = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(N * m)));
    double previous = static_cast<double>(l) / N;
    for (int guard = 0; guard < 100000; ++guard, ++l) {
        double b = static_cast<double>(l) / N;
        while (next && b > next->mle_Measure + 0.000001) {
            N = Numerator(next);
            l = static_cast<int64_t>(std::trunc(N * previous));
            while (static_cast<double>(l) / N <= previous + 0.000001) ++l;
            b = static_cast<double>(l) / N;
            next = NextTempoMarker(pi, next);
        }
        previous = b;
        const int64_t t = std::llround(BeatsToSamples(pi, b, nullptr, 0));
        const double u = (static_cast<double>(t) - position) / speed;
        if (u >= frames - start) break;
        if (u < 0 || t == g_lastClick) continue;
        const int32_t k = (l % N == 0) ? 0 : 1;
        if (!g_clicks[k].usable) continue;  // a click that could not be read stays silent
        if (g_countInLeft > 0) --g_countInLeft;
        const int32_t at = start + static_cast<int32_t>(u);
        const int32_t n = MixClickSample(k, 0, buffer, frames, at, is16);
        g_lastClick = t;
        if (n < static_cast<int32_t>(g_clicks[k].left.size())) {
            g_sounding = k;
            g_soundingOffset = n;
        }
    }
}

// The count-in clicks before the project start: the frames of the buffer from project
// position `position` (below 0) up to position 0 or the buffer's end. Beats lie at whole
// multiples of the project tempo's beat before 0, placed as the count-in computes its
// start; the first beat of each bar counted back from 0 takes the first-beat click.
void MixPreRollClicks(ProjektInfo* pi, void* buffer, int32_t frames, int32_t position, bool is16) {
    const int32_t N = pi->pi_MeterNumerator >= 1 ? pi->pi_MeterNumerator : 4;
    const int32_t D = pi->pi_MeterDenominator > 0 ? pi->pi_MeterDenominator : 4;
    const double T = pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0;
    const double beat = 60000.0 / T / D * 4.0 * pi->pi_SampleRate / 1000.0;
    const int64_t end = std::min<int64_t>(0, int64_t(position) + frames);
    for (int64_t k = static_cast<int64_t>(std::floor(position / beat)) - 1;; ++k) {
        const int64_t t = static_cast<int64_t>(std::trunc(k / T * 60000.0 / D * 4.0 * pi->pi_SampleRate / 1000.0));
        if (t >= end) break;
        if (t < position || t == g_lastClick) continue;
        const int32_t c = (k % N == 0) ? 0 : 1;
        if (!g_clicks[c].usable) continue;
        if (g_countInLeft > 0) --g_countInLeft;
        const int32_t n = MixClickSample(c, 0, buffer, frames, static_cast<int32_t>(t - position), is16);
        g_lastClick = t;
        if (n < static_cast<int32_t>(g_clicks[c].left.size())) {
            g_sounding = c;
            g_soundingOffset = n;
        }
    }
}

}  // namespace metronome

void MixMetronomeClicks(ProjektInfo* pi, void* buffer, int32_t frames, int32_t position, bool is16, double speed) {
    const EngineSettings& es = GetEngineSettings();
    if ((es.Flags6 & 0x4) || !IsMetronomeOnForMode(pi) || !buffer || frames <= 0) return;
    // A click that did not fit into the last buffer goes on first.
    if (mtr::g_sounding >= 0) {
        const int32_t k = mtr::g_sounding;
        const int32_t n = MixClickSample(k, mtr::g_soundingOffset, buffer, frames, 0, is16);
        mtr::g_soundingOffset += n;
        if (n <= 0 || mtr::g_soundingOffset >= static_cast<int32_t>(mtr::g_clicks[k].left.size())) mtr::g_sounding = -1;
    }
    if (!pi || pi->pi_SampleRate <= 0) return;
    if (mtr::RecordingCounts() && (es.Flags6 & 0x800) && mtr::g_countInLeft <= 0) return;
    // Backwards or nearly still: no clicks (the beat walk only runs forwards).
    if (speed < 0.001) return;
    // A pre-roll before the project start (a count-in padded before 0) plays in device
    // frames; the project's beats follow from its first frame on.
    int32_t start = 0;
    if (position < 0) {
        mtr::MixPreRollClicks(pi, buffer, frames, position, is16);
        if (int64_t(position) + frames <= 0) return;
        start = -position;
        position = 0;
        speed = 1.0;
    }
    mtr::MixBeatClicks(pi, buffer, frames, start, position, is16, speed);
}

int32_t ComputeCountIn(ProjektInfo* pi, int32_t cursor, int32_t* padded, int32_t* start) {
    const EngineSettings& es = GetEngineSettings();
    if (padded) *padded = 0;
    if (start) *start = cursor;
    // A pre-roll of an earlier run never shifts this one.
    MidiPlaybackState& st = GetMidiPlaybackState();
    st.preRoll = st.countInOffset = 0;
    if (!pi || !(es.Flags2 & 0x8000000u) || es.MetronomPreCount <= 0 || (es.Flags & 0x4)) return 0;
    const int32_t N = pi->pi_MeterNumerator >= 1 ? pi->pi_MeterNumerator : 4;
    const int32_t D = pi->pi_MeterDenominator > 0 ? pi->pi_MeterDenominator : 4;
    const double T = pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0;
    const int32_t R = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    const double cursorMs = static_cast<double>(cursor) * 1000.0 / R;
    const double b = T * cursorMs * D / 240000.0;
    const int64_t f = static_cast<int64_t>(std::trunc(b));
    const int64_t g = (f + N - 1) / N * N - static_cast<int64_t>(N) * es.MetronomPreCount;
    mtr::g_countInLeft = static_cast<int32_t>(f - g + (b - f > 0.01 ? 1 : 0));
    int64_t s = static_cast<int64_t>(std::trunc(g / T * 60000.0 / D * 4.0 * R / 1000.0));
    int64_t length;
    if (s < 0) {
        // Whole blocks of the play unit: the pre-roll ends where a block ends, so the
        // project's first frame is the first frame of a block.
        const int64_t A = std::max(16, SelectPlayBufferSize(pi));
        const int64_t m = A - ((-s) % A);
        st.preRoll = static_cast<int32_t>(m);
        st.countInOffset = static_cast<int32_t>(m - s);
        if (padded) *padded = 1;
        length = cursor + m - s;
        s = 0;
    } else {
        length = cursor - s;
    }
    if (start) *start = static_cast<int32_t>(s);
    return static_cast<int32_t>(length);
}

int32_t CountInClicksLeft() { return mtr::g_countInLeft; }

// Drawing samples with the mouse into a wave project or into the source of a
// one-wave view: the zoom to a drawable scale, the save buffer and undo entry, the
// linear run of values between two pointer positions, peaks and redraws.
#include "edit/objects/ObjectEditHooks.h"
#include "view/mouse/WaveDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "edit/markers/DisplaySections.h"
#include "edit/wave/OneTrackView.h"
#include "edit/wave/UndoHist.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TrackDisplay.h"
#include "engine/base/Unattended.h"
#include "platform/win/windows/Window.h"
#include "storage/wave/SampleIo.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DocRules.h"
#include "view/draw/ProjectDraw.h"
#include "view/draw/TrackDraw.h"
#include "view/draw/WaveDraw.h"
#include "view/mouse/ObjectMouse.h"

namespace {

constexpr double kFloatScale = 8388608.0;  // float samples are drawn on the 24-bit scale
constexpr int32_t kDrawSamplesPerPixel = 8;

struct DrawState {
    ProjektInfo* project = nullptr;
    SampleInfo* track = nullptr;  // the sample drawn into
    PlayListEntry* object = nullptr;  // the object whose source is drawn (views)
    int32_t section = 0;
    int32_t channel = 0;  // 0 all channels, 1 the first, 2 the second
    TrackDisplay values{};  // the display whose rows give the value (a channel's half)
    int32_t mode = 0;
    int32_t lastPosition = 0;
    double lastValue = 0;
    int32_t minPosition = 0, maxPosition = 0;
    bool drawing = false;
};
DrawState& State() {
    static DrawState s;
    return s;
}

// The save buffer of the last drawing: the values of the drawn sample over the
// saved frames, kept until the next drawing starts.
struct SaveBuffer {
    ProjektInfo* project = nullptr;
    SampleInfo* track = nullptr;
    std::vector<uint8_t> bytes;
    int64_t first = 0, last = 0;  // frames [first, last)
};
SaveBuffer& Saved() {
    static SaveBuffer b;
    return b;
}

int32_t Width(const SampleInfo* si) { return std::max(1, si->si_ElementBytes); }
int32_t Channels(const SampleInfo* si) { return std::max(1, si->si_Channels); }
int64_t Frames(const SampleInfo* si) { return si->si_Size / Channels(si); }

void SampleRange(const SampleInfo* si, double* lo, double* hi) {
    switch (si->si_ElementBytes) {
        case 1: *lo = -128, *hi = 127; break;
        case 4: *lo = -kFloatScale, *hi = kFloatScale - 1; break;
        default: *lo = -32768, *hi = 32767; break;
    }
}

// One element of a frame in the display's value scale.
bool ReadElement(SampleInfo* si, int64_t frame, int32_t ch, double* value) {
    const int32_t w = Width(si);
    uint8_t b[4] = {};
    if (ReadSampleBytes(si, (frame * Channels(si) + ch) * w, b, w) != 1) return false;
    switch (w) {
        case 1: *value = static_cast<double>(b[0]) - 128; break;
        case 4: {
            float f = 0;
            std::memcpy(&f, b, 4);
            *value = f * kFloatScale;
            break;
        }
        default: *value = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8))); break;
    }
    return true;
}

bool WriteElement(SampleInfo* si, int64_t frame, int32_t ch, double value) {
    const int32_t w = Width(si);
    double lo = 0, hi = 0;
    SampleRange(si, &lo, &hi);
    uint8_t b[4] = {};
    switch (w) {
        case 1: b[0] = static_cast<uint8_t>(static_cast<int32_t>(std::clamp(value, lo, hi)) + 128); break;
        case 4: {
            const float f = static_cast<float>(value / kFloatScale);
            std::memcpy(b, &f, 4);
            break;
        }
        default: {
            const int16_t v = static_cast<int16_t>(std::clamp(value, lo, hi));
            b[0] = static_cast<uint8_t>(v & 0xFF);
            b[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
            break;
        }
    }
    return WriteSampleBytes(si, (frame * Channels(si) + ch) * w, b, w) == 1;
}

// Writes (Draw Wave) or scales by (Draw Volume) the value at one frame, in the chosen
// channel or in all of them.
bool ApplyAt(const DrawState& s, const TrackDisplay* td, int64_t frame, double value) {
    SampleInfo* si = s.track;
    if (frame < 0 || frame >= Frames(si)) return true;
    const int32_t channels = Channels(si);
    for (int32_t ch = 0; ch < channels; ++ch) {
        if (s.channel != 0 && ch != s.channel - 1) continue;
        if (s.mode == WAVE_MOUSE_DRAW) {
            if (!WriteElement(si, frame, ch, std::trunc(value))) return false;
        } else {
            const double span = static_cast<double>(td->td_TopValue) - td->td_BottomValue;
            if (span == 0) return true;
            const double factor = (value - td->td_BottomValue) * 2 / span;
            double old = 0;
            if (!ReadElement(si, frame, ch, &old)) return false;
            double lo = 0, hi = 0;
            SampleRange(si, &lo, &hi);
            if (!WriteElement(si, frame, ch, std::clamp(std::trunc(old * factor), lo, hi))) return false;
        }
    }
    return true;
}

double SamplesPerPixel(const TrackDisplay* td) {
    return td->td_Width > 0 ? static_cast<double>(td->td_VisibleEnd - td->td_VisibleStart) / td->td_Width : 0;
}

// The display shows 8 samples a pixel with the sample under the pointer kept at its pixel.
void ZoomToDrawingScale(ProjektInfo* pi, TrackDisplay* td, int32_t section, int32_t x) {
    const int32_t p = PixelToSample(td, x);
    const int32_t width = td->td_Width * kDrawSamplesPerPixel;
    int32_t start = p - (x - td->td_Left) * kDrawSamplesPerPixel;
    start = std::clamp(start, 0, std::max(0, pi->pi_Length - width));
    td->td_VisibleStart = std::max(0, start);
    td->td_VisibleEnd = std::min(pi->pi_Length, start + width);
    if (td != &HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Displays[section]) {
        TrackDisplay& master = HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Displays[section];
        master.td_VisibleStart = td->td_VisibleStart;
        master.td_VisibleEnd = td->td_VisibleEnd;
    }
    ApplyDisplayView(pi, section, 0, 0);
    UpdateProjectWindow(pi, 0);
}

// The pointer's value: the display's value at y, kept inside the display's range.
double ValueAt(const TrackDisplay* td, int32_t y) {
    const double lo = std::min(td->td_TopValue, td->td_BottomValue), hi = std::max(td->td_TopValue, td->td_BottomValue);
    return std::clamp(PixelToValue(td, y), lo, hi);
}

int32_t SectionOf(SampleInfo* track, const TrackDisplay* td) {
    const int32_t s = static_cast<int32_t>(td - &track->si_Displays[0]);
    return s >= 0 && s < 3 ? s : 0;
}

void RedrawAround(ProjektInfo* pi, SampleInfo* displayTrack, int32_t section, int32_t from, int32_t to) {
    TrackDisplay* td = &displayTrack->si_Displays[section];
    RedrawTrackSpan(pi, displayTrack, section, td, from, to);
}

// Saves frames [first, last) of the sample; false when the memory is not there.
bool FillSaveBuffer(ProjektInfo* pi, SampleInfo* si, int64_t first, int64_t last) {
    SaveBuffer& b = Saved();
    b = SaveBuffer{};
    const int64_t frames = std::max<int64_t>(0, last - first);
    const int64_t bytes = frames * Channels(si) * Width(si);
    try {
        b.bytes.resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        b.bytes.clear();
        return false;
    }
    if (bytes > 0 && ReadSampleBytes(si, first * Channels(si) * Width(si), b.bytes.data(), bytes) != 1) {
        b.bytes.clear();
        return false;
    }
    b.project = pi;
    b.track = si;
    b.first = first;
    b.last = last;
    return true;
}

void RecomputePeaks(SampleInfo* si, int64_t from, int64_t to) {
    from = std::max<int64_t>(0, from);
    to = std::min<int64_t>(Frames(si), to);
    if (to <= from) return;
    const int64_t c = Channels(si);
    CalcPeaks(si, from * c, (to - from) * c, 0, nullptr);
}

// The run of values from the last drawn position to p (value v).
void DrawStretch(DrawState& s, const TrackDisplay* td, int32_t p, double v, int64_t sourceOffset) {
    const int32_t a = s.lastPosition;
    if (p == a) {
        if (s.mode == WAVE_MOUSE_DRAW) ApplyAt(s, td, p + sourceOffset, v);
        return;
    }
    const int32_t step = p > a ? 1 : -1;
    // Draw Wave: the positions after the last one up to and with the current one;
    // Draw Volume: from the last one up to the current one, each scaled once.
    const int32_t first = s.mode == WAVE_MOUSE_DRAW ? a + step : a;
    const int32_t end = s.mode == WAVE_MOUSE_DRAW ? p + step : p;
    for (int32_t k = first; k != end; k += step) {
        const double value = s.lastValue + (v - s.lastValue) * (static_cast<double>(k - a) / (p - a));
        if (!ApplyAt(s, td, k + sourceOffset, value)) break;
    }
}

}  // namespace

bool WaveDrawingActive() { return State().drawing; }

int32_t ObjectSampleOffset(const PlayListEntry* o, int32_t position) {
    if (!o) return -1;
    const int32_t end = o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
    if (position < o->ple_StartZeit || position >= end) return -1;
    return position - o->ple_StartZeit + o->ple_SourceStart;
}

void ShowDrawValue(ProjektInfo* pi, double value) {
    if (!pi || !GetObjectMouseHooks().setStatusText) return;
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    GetObjectMouseHooks().setStatusText(text);
}

int BeginWaveDrawing(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi || (WaveMouseMode != WAVE_MOUSE_DRAW && WaveMouseMode != WAVE_MOUSE_VOLUME)) return 0;
    if (IsWaveView(pi)) return BeginObjectWaveDrawing(pi, x, y);
    if (!IsWaveProject(pi)) return 0;
    SampleInfo* track = nullptr;
    TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, &track);
    if (!td || !track) return 0;
    const int32_t section = SectionOf(track, td);
    if (SamplesPerPixel(td) > kDrawSamplesPerPixel) {
        ZoomToDrawingScale(pi, td, section, x);
        return 1;
    }
    if (!CheckProjectWritable(pi, 1, 1)) return 1;
    // The undo entry made below needs the list lock, and the drawing goes on after it
    // without asking again: without the lock no drawing starts.
    if (!ListAccessCanBeHad()) return 0;
    Saved() = SaveBuffer{};
    DrawState& s = State();
    s = DrawState{};
    s.project = pi;
    s.track = track;
    s.section = section;
    s.mode = WaveMouseMode;
    // A two-channel track shown as two halves: the half under the pointer chooses the
    // channel, and its rows give the value.
    s.values = *td;
    if (track->si_Channels == 2 && (DrawFlags(pi) & DW_SEPARATE_STEREO) && !(track->si_Flags & 0x8000)) {
        s.values.td_Height = td->td_Height / 2;
        s.channel = y < td->td_Top + s.values.td_Height ? 1 : 2;
        if (s.channel == 2) s.values.td_Top += s.values.td_Height;
    }
    const int64_t first = std::max(0, td->td_VisibleStart);
    const int64_t last = std::min<int64_t>(Frames(track), static_cast<int64_t>(td->td_VisibleEnd) + 20);
    if (!FillSaveBuffer(pi, track, first, last)) return 1;
    CreateUndoHistEntry(pi, first, last, static_cast<int32_t>(first), static_cast<int32_t>(last), UNDO_DRAW,
                        s.mode == WAVE_MOUSE_DRAW ? 62 : 63, 0);
    const int32_t p = std::clamp(PixelToSample(td, x), 0, static_cast<int32_t>(std::max<int64_t>(0, Frames(track) - 1)));
    const double v = ValueAt(&s.values, y);
    if (s.mode == WAVE_MOUSE_DRAW) ApplyAt(s, &s.values, p, v);
    s.lastPosition = s.minPosition = s.maxPosition = p;
    s.lastValue = v;
    s.drawing = true;
    const int32_t around = static_cast<int32_t>(std::ceil(3 * SamplesPerPixel(td)));
    RedrawAround(pi, track, section, p - around, p + around + 1);
    ShowDrawValue(pi, v);
    return 1;
}

int ContinueWaveDrawing(ProjektInfo* pi, int32_t x, int32_t y) {
    DrawState& s = State();
    if (!s.drawing || pi != s.project) return 0;
    if (s.object) return ContinueObjectWaveDrawing(pi, x, y);
    // The display as it is now (it may have scrolled), in the chosen channel's half.
    s.values = s.track->si_Displays[s.section];
    if (s.channel != 0) {
        s.values.td_Height /= 2;
        if (s.channel == 2) s.values.td_Top += s.values.td_Height;
    }
    const TrackDisplay* td = &s.values;
    const int32_t p = std::clamp(PixelToSample(td, x), 0, static_cast<int32_t>(std::max<int64_t>(0, Frames(s.track) - 1)));
    const double v = ValueAt(td, y);
    const int32_t a = s.lastPosition;
    DrawStretch(s, td, p, v, 0);
    s.minPosition = std::min(s.minPosition, std::min(a, p));
    s.maxPosition = std::max(s.maxPosition, std::max(a, p));
    RecomputePeaks(s.track, std::min(a, p) - 128, std::max(a, p) + 129);
    RedrawAround(pi, s.track, s.section, std::min(a, p), std::max(a, p) + 1);
    s.lastPosition = p;
    s.lastValue = v;
    ShowDrawValue(pi, v);
    return 1;
}

int EndWaveDrawing(ProjektInfo* pi) {
    DrawState& s = State();
    if (!s.drawing) return 0;
    if (s.object) return EndObjectWaveDrawing(pi);
    ProjektInfo* project = s.project;
    const int32_t option = s.mode == WAVE_MOUSE_DRAW ? 62 : 63;
    if (!IsUndoOptionOn(project, option)) {
        plat::win::ReleaseCapture();
        if (!TwoChoiceRequesterRes(29471, 29472, 29473, nullptr, 0, 1)) {
            // "Undo": the saved values go back.
            SaveBuffer& b = Saved();
            if (b.project == project && b.track && !b.bytes.empty()) {
                WriteSampleBytes(b.track, b.first * Channels(b.track) * Width(b.track), b.bytes.data(),
                                 static_cast<int64_t>(b.bytes.size()));
                RecomputePeaks(b.track, b.first, b.last);
            }
        }
    }
    // The coarse level follows the drawn stretch, so that a zoomed-out view shows it.
    if (s.track) {
        const int64_t c = Channels(s.track);
        CalcCoarsePeaks(s.track, std::max(0, s.minPosition - 128) * c, (s.maxPosition - s.minPosition + 257) * c, 0);
    }
    ++project->pi_Changed;
    CountProjectChange(project);
    FlushSampleCaches(project);
    DrawProjectView(project, nullptr, 0);
    s.drawing = false;
    return 1;
}

// ---- Drawing into the source of a one-wave view ---------------------------------------

int BeginObjectWaveDrawing(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi || !IsWaveView(pi) || (WaveMouseMode != WAVE_MOUSE_DRAW && WaveMouseMode != WAVE_MOUSE_VOLUME)) return 0;
    SampleInfo* track = nullptr;
    TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, &track);
    if (!td || !track) return 0;
    const int32_t section = SectionOf(track, td);
    if (SamplesPerPixel(td) > kDrawSamplesPerPixel) {
        ZoomToDrawingScale(pi, td, section, x);
        return 1;
    }
    if (!CheckProjectWritable(pi, 1, 1)) return 1;
    // The visible range and 8000 samples on both sides go into one object.
    const int32_t from = std::max(0, td->td_VisibleStart - 8000);
    const int32_t to = std::min(pi->pi_Length, td->td_VisibleEnd + 8000);
    PlayListEntry* o = nullptr;
    int32_t sourceStart = 0, sourceEnd = 0;
    if (!PrepareRangeObject(pi, 0, nullptr, &sourceStart, &sourceEnd, &o, from, to) || !o || !o->ple_Sample) return 1;
    Saved() = SaveBuffer{};
    DrawState& s = State();
    s = DrawState{};
    s.project = pi;
    s.track = o->ple_Sample;
    s.object = o;
    s.section = section;
    s.mode = WaveMouseMode;
    s.channel = 0;
    s.values = *td;
    const int32_t p = PixelToSample(td, x);
    const double v = ValueAt(td, y);
    const int32_t offset = ObjectSampleOffset(o, p);
    if (offset >= 0 && s.mode == WAVE_MOUSE_DRAW) ApplyAt(s, td, offset, v);
    s.lastPosition = s.minPosition = s.maxPosition = p;
    s.lastValue = v;
    s.drawing = true;
    FlushSampleCaches(o->ple_Source ? o->ple_Source : pi);
    RedrawAround(pi, track, section, p - 24, p + 25);
    ShowDrawValue(pi, v);
    return 1;
}

int ContinueObjectWaveDrawing(ProjektInfo* pi, int32_t x, int32_t y) {
    DrawState& s = State();
    if (!s.drawing || pi != s.project || !s.object) return 0;
    SampleInfo* viewTrack = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!viewTrack) return 0;
    TrackDisplay* td = &viewTrack->si_Displays[s.section];
    PlayListEntry* o = s.object;
    const int32_t end = o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
    // Positions outside the object are kept at its edges.
    const int32_t p = std::clamp(PixelToSample(td, x), o->ple_StartZeit, std::max(o->ple_StartZeit, end - 1));
    const double v = ValueAt(td, y);
    const int32_t a = std::clamp(s.lastPosition, o->ple_StartZeit, std::max(o->ple_StartZeit, end - 1));
    s.lastPosition = a;
    DrawStretch(s, td, p, v, static_cast<int64_t>(o->ple_SourceStart) - o->ple_StartZeit);
    s.minPosition = std::min(s.minPosition, std::min(a, p));
    s.maxPosition = std::max(s.maxPosition, std::max(a, p));
    FlushSampleCaches(o->ple_Source ? o->ple_Source : pi);
    RedrawAround(pi, viewTrack, s.section, std::min(a, p), std::max(a, p) + 1);
    s.lastPosition = p;
    s.lastValue = v;
    ShowDrawValue(pi, v);
    return 1;
}

int EndObjectWaveDrawing(ProjektInfo* pi) {
    DrawState& s = State();
    if (!s.drawing || !s.object) return 0;
    ProjektInfo* project = s.project;
    PlayListEntry* o = s.object;
    const int64_t shift = static_cast<int64_t>(o->ple_SourceStart) - o->ple_StartZeit;
    RecomputePeaks(s.track, s.minPosition + shift - 128, s.maxPosition + shift + 129);
    const int64_t c = Channels(s.track);
    CalcCoarsePeaks(s.track, std::max<int64_t>(0, s.minPosition + shift - 128) * c,
                    (s.maxPosition - s.minPosition + 257) * c, 0);
    FlushSampleCaches(o->ple_Source ? o->ple_Source : project);
    ++project->pi_Changed;
    CountProjectChange(project);
    CreateUndoProjekt(project, 561, 0, 0);
    DrawProjectView(project, nullptr, 0);
    s = DrawState{};
    (void)pi;
    return 1;
}

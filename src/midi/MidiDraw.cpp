// Drawing the events of a MIDI object.
#include "midi/MidiDraw.h"

#include <algorithm>
#include <vector>

#include "engine/signal/ChannelMapFields.h"
#include "midi/MidiProject.h"
#include "platform/gfx/DC.h"

namespace {
// Borrowed, not copied: the table has to hold 129 entries and stay valid for as long as objects
// are drawn with it.
const uint32_t* g_velocityColours = nullptr;

// The ramp gives all three colour bytes the same value: velocity 64 becomes 200 - 100 = 100, so
// 0x646464, and 128 becomes black. The clamp also keeps the table index within 0..128.
uint32_t VelocityColour(int velocity) {
    velocity = std::clamp(velocity, 0, 128);
    if (g_velocityColours) return g_velocityColours[velocity];
    const auto v = static_cast<uint32_t>(200 - velocity * 200 / 128);
    return v | v << 8 | v << 16;
}

// One slot per channel and key; x = -1 means that the key is not sounding. It remembers two
// overlapping notes at most, so a third note-on replaces the pending one.
struct HeldNote {
    int32_t x = -1;
    int velocity = 0;
    int32_t pendingX = -1;  // an earlier note-on of the same note still held
    int pendingVelocity = 0;
};
}  // namespace

// Picks the largest range with fewer notes than the display has pixel rows, so that notes get a
// row each: a height of 100 shows 96 notes from note 24. From 72 pixels down it stays at 60 notes
// from note 36.
int32_t MidiNoteRange(int32_t h, int32_t* lowest) {
    int32_t count = 60, low = 36;
    if (h > 120) count = 120, low = 0;
    else if (h > 108) count = 108, low = 12;
    else if (h > 96) count = 96, low = 24;
    else if (h > 84) count = 84, low = 24;
    else if (h > 72) count = 72, low = 36;
    if (lowest) *lowest = low;
    return count;
}

void SetMidiVelocityColours(const uint32_t* colours129) { g_velocityColours = colours129; }

void DrawMidiObjectEvents(ProjektInfo* midi, const MidiDrawArea& a, plat::gfx::HDC dc, uint16_t channelMask,
                          int32_t sourceTrack) {
    const int32_t n = MidiEventCount(midi);
    // These checks also keep the divisor span above zero and the clamp limits below in order.
    if (!dc || n == 0 || a.width <= 0 || a.height <= 2 || a.spanEnd <= a.spanStart) return;
    const MidiEvent* ev = MidiEventsOf(midi);
    const double rate = midi->pi_SampleRate > 0 ? midi->pi_SampleRate : 44100;
    const double span = a.spanEnd - a.spanStart;
    const int32_t right = a.left + a.width - 1, bottom = a.top + a.height;
    int32_t lowest = 0;
    const int32_t notes = MidiNoteRange(a.height, &lowest);
    auto xOf = [&](const MidiEvent& e) {
        const double samples = (e.me_Seconds + e.me_Milliseconds / 1000.0) * rate;
        return std::clamp(static_cast<int32_t>(a.left + (samples - a.spanStart) * a.width / span), a.left, right);
    };
    // Higher notes lie nearer the top; those outside the range stick to the edge. At height 100,
    // note 60 lies (60 - 24) * 100 / 96 = 37 pixels above the bottom.
    auto yOf = [&](int note) {
        return std::clamp(bottom - (note - lowest) * a.height / notes, a.top, bottom - 2);
    };
    auto bar = [&](int32_t x0, int32_t x1, int note, int velocity, bool marked) {
        const int32_t y = yOf(note);
        dc->FillSolidRect(x0, y, std::max<int32_t>(2, x1 - x0), 2, VelocityColour(velocity));
        if (marked) dc->FillSolidRect(x0, y, 1, 2, 0x000000);
    };
    std::vector<HeldNote> held(16 * 128);
    const double startSeconds = a.spanStart / rate, endSeconds = a.spanEnd / rate;
    const bool thin = span > 44100;
    int32_t lastControllerX = -1;
    for (int32_t i = 0; i < n; ++i) {
        const MidiEvent& e = ev[i];
        if (e.me_Status == 0xFF || e.me_Status == 0x00) continue;
        if (sourceTrack >= 0 && e.me_SourceTrack != sourceTrack) continue;
        const bool sysex = e.me_Status == 0xF0 || e.me_Status == 0xF7;
        if (!sysex && e.me_Status >= 0xF0) continue;
        if (!sysex && !((channelMask >> (e.me_Status & 15)) & 1)) continue;
        // Relies on events sorted by time.
        if (e.me_Time > endSeconds) break;
        const int kind = e.me_Status & 0xF0;
        const bool noteOff = kind == 0x80 || (kind == 0x90 && e.me_Data2 == 0);
        // Notes that start before the span are still tracked, since one sounding into it needs a
        // bar from the left edge.
        if (e.me_Time < startSeconds && !noteOff && kind != 0x90) continue;
        const int32_t x = xOf(e);
        if (sysex) {
            dc->FillSolidRect(x, a.top + a.height / 2 - 1, 2, 2, 0x323232);
        } else if (kind == 0x90 && !noteOff) {
            HeldNote& h = held[(e.me_Status & 15) * 128 + (e.me_Data1 & 127)];
            if (h.x >= 0) h.pendingX = h.x, h.pendingVelocity = h.velocity;
            h.x = x;
            h.velocity = e.me_Data2;
        } else if (noteOff) {
            HeldNote& h = held[(e.me_Status & 15) * 128 + (e.me_Data1 & 127)];
            if (h.x < 0) continue;
            const bool marked = h.pendingX >= 0;
            // A note that ended before the span draws nothing, but its slot must still be released
            // below.
            if (e.me_Time >= startSeconds) bar(h.x, x, e.me_Data1 & 127, h.velocity, marked);
            // The earlier note takes the slot again, so the next note-off closes it with its own
            // start and velocity.
            h.x = h.pendingX;
            h.velocity = h.pendingVelocity;
            h.pendingX = -1;
        } else if (kind == 0xB0) {
            // In spans above 44,100 samples, consecutive controllers falling on one pixel column
            // leave a single dot, whatever their number or channel.
            if (thin && x == lastControllerX) continue;
            lastControllerX = x;
            dc->SetPixelV(x, bottom - 1 - e.me_Data2 * (a.height - 2) / 128, 0x008000);
        }
    }
    // Notes without a note-off inside the span run to the right edge. Where two overlap, the later
    // one is drawn and the earlier shows only as the black mark.
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 128; ++k) {
            const HeldNote& h = held[c * 128 + k];
            if (h.x >= 0) bar(h.x, right, k, h.velocity, h.pendingX >= 0);
        }
}

void DrawMidiObject(plat::gfx::HDC dc, ProjektInfo* midi, const PlayListEntry* object, const MidiDrawArea& area) {
    ObjectChannelMap* m = object ? object->ple_ChannelMap : nullptr;
    const uint16_t mask = m ? cm_ChannelMask(m) : 0xFFFF;
    // A map track of 0xFFFF stands for all source tracks, which the drawing expects as -1.
    const int32_t track = m && cm_Track(m) != 0xFFFF ? cm_Track(m) : -1;
    DrawMidiObjectEvents(midi, area, dc, mask, track);
}

// Volume, pan and MIDI values of the track heads, their faders and value fields.
#include "view/heads/HeadFaders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/Lists.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/base/Messages.h"
#include "platform/midi/Midi.h"
#include "platform/win/windows/Window.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadHooks.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/TrackMenuHooks.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

// The drag of one control (one per process): the track and control, the last
// pointer x, the start y and the level at the start of a value-field drag.
struct DragState {
    // Doubles as the mark of a running drag: IsHeadDragActive only tests it for null, and
    // DragHeadControl looks it up in the project's track list before using it.
    SampleInfo* track = nullptr;
    int32_t control = -1;
    // lastX follows the pointer, so fader drags add up small steps; startY stays put, so
    // value-field drags measure the whole distance from where they began.
    int32_t lastX = 0, startY = 0;
    // Holds kNotTaken until the first move of a value-field drag reads the level.
    double startDb = -10000;
} g_drag;

constexpr double kNotTaken = -10000;

// Turns a control pointer into its index in the track's own array. A copy, such as the per-slot
// controls of DrawTrackFxSlots, lies outside that array and gives -1, which DragHeadControl
// refuses.
int32_t ControlIndex(SampleInfo* track, const HeadControl* c) {
    HeadControl* all = TrackHeadControls(track);
    if (!all || c < all || c >= all + kHeadControlCount) return -1;
    return static_cast<int32_t>(c - all);
}

// Takes 64 bits so that callers can pass sums and products that would overflow an int32_t; the
// value is narrowed only once it lies within the limits.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

// Copies at most 30 bytes; the terminator comes from the zero fill, not from the copy. Null leaves
// the text empty.
void SetText(HeadControl* c, const char* text) {
    std::memset(c->text, 0, sizeof c->text);
    if (text) std::memcpy(c->text, text, strnlen(text, 30));
}

// The knob's left edge for the slider's value, as UpdateHeadSlider draws it.
int32_t HandleLeft(const HeadControl* s) {
    // The knob travels the width less its own size. With width 100, handle 10 and a pan range of
    // -32768..32767, value 0 gives 90 * 32768 / 65535 = 45 pixels right of x. An empty range puts
    // the knob at the left end instead of dividing by zero.
    const int64_t span = static_cast<int64_t>(s->maximum) - s->minimum;
    const int64_t travel = static_cast<int64_t>(s->width) - s->handleSize;
    return static_cast<int32_t>((span > 0 ? travel * (s->value - s->minimum) / span : 0) + s->x);
}

// Any index other than the volume fader yields the pan, so call it for the two faders only.
int32_t SliderValueOf(SampleInfo* track, int32_t index) {
    return index == kHeadVolumeFader ? GetEffectiveTrackVolume(track) : track->si_MixChannel.mc_Pan;
}

// Either source is enough: the key flags passed along with the pointer move, or the live key
// state, whose top bit means the key is down now.
bool CtrlHeld(int32_t keys) { return (keys & HK_CONTROL) || (pw::GetAsyncKeyState(pw::VK_CONTROL) & 0x8000); }

// (-)dB of a pan value field and back.
int32_t PanFromDb(double g) {
    // The sign picks the side and the size tells how far the other side is lowered. 0 dB gives h =
    // 0.5 and pan 0; +6.02 dB gives h = 0.75 and pan 16383; -6.02 dB gives h = 0.25 and pan
    // -16384. h stays between 0 and 1, so the result needs no clamp.
    const double h = g > 0 ? 1.0 - 0.5 * std::pow(10.0, -g / 20.0) : 0.5 * std::pow(10.0, g / 20.0);
    return static_cast<int32_t>(65535.0 * h - 32768.0);
}

// Indexed by the zero-based program number, so the order matters; GeneralMidiProgramName adds the
// 1 for display.
const char* const kGmNames[128] = {
    "Acoustic Grand", "Bright Acoustic", "Electric Grand", "Honky-Tonk", "Electric Piano 1", "Electric Piano 2",
    "Harpsichord", "Clavinet", "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone",
    "Tubular Bells", "Dulcimer", "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ",
    "Accordion", "Harmonica", "Tango Accordion", "Nylon String Guitar", "Steel String Guitar",
    "Electric Jazz Guitar", "Electric Clean Guitar", "Electric Muted Guitar", "Overdriven Guitar",
    "Distortion Guitar", "Guitar Harmonics", "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)",
    "Fretless Bass", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin", "Viola", "Cello",
    "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Strings", "Timpani", "String Ensemble 1",
    "String Ensemble 2", "SynthStrings 1", "SynthStrings 2", "Choir Aahs", "Voice Oohs", "Synth Voice",
    "Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section",
    "SynthBrass 1", "SynthBrass 2", "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe",
    "English Horn", "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle",
    "Shakuhachi", "Whistle", "Ocarina", "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)",
    "Lead 4 (chiff)", "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass+lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)",
    "Pad 7 (halo)", "Pad 8 (sweep)", "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)", "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bagpipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum",
    "Melodic Tom", "Synth Drum", "Reverse Cymbal", "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone Ring", "Helicopter", "Applause", "Gunshot"};

}  // namespace

int32_t GetVolumeFaderMode(const SampleInfo* t) {
    if (!t) return 2;
    // The order of the tests decides when several flags are set: CC7 wins over velocity, velocity
    // over audio. No flag at all means mode 2, the same as no track.
    if (t->si_TrackFlags & TS_FADER_CC7) return 3;
    if (t->si_TrackFlags & TS_FADER_VELOCITY) return 1;
    if (t->si_TrackFlags & TS_FADER_AUDIO) return 0;
    return 2;
}

int32_t Cc7CurveValue(SampleInfo* track) {
    const int32_t slot = GetTrackVolumeCurve(track, false);
    if (slot < 0) return kNoCc7Curve;
    const TrackCurve& c = track->si_Curves[slot];
    // The curve counts as on only with both low flag bits set; ApplyKnobVolume sets them when it
    // writes a value. The two special results lie far outside the -32768..32767 it stores, so they
    // cannot be mistaken for a value.
    if ((c.tc_Flags & 3) != 3) return kCc7CurveOff;
    return c.tc_FixedValue;
}

int32_t GetEffectiveTrackVolume(SampleInfo* track) {
    if (!track) return 0;
    if (GetVolumeFaderMode(track) == 3) {
        const int32_t slot = GetTrackVolumeCurve(track, false);
        // Stretches the curve's range onto the fader's: -32768 stays -32768, 0 becomes 32768 and
        // 32767 becomes 98302. ApplyKnobVolume does the reverse, so change both together. Without
        // a curve the mixer volume below is used, even in CC7 mode.
        if (slot >= 0) return Clamp(2LL * track->si_Curves[slot].tc_FixedValue + 32768, -32768, 98303);
    }
    return track->si_MixChannel.mc_Volume;
}

void SetTrackVolume(ProjektInfo* pi, SampleInfo* track, int32_t value) {
    if (!track) return;
    // Taken before the write, because the project is marked as changed only when the effective
    // level moves, not whenever this function is called. The strip hook runs either way.
    const int32_t before = GetEffectiveTrackVolume(track);
    track->si_MixChannel.mc_Volume = Clamp(value, -32768, 98303);
    if (GetHeadHooks().updateStripVolume) GetHeadHooks().updateStripVolume(pi, track, 34);
    if (GetEffectiveTrackVolume(track) != before) MarkProjectChanged(pi);
}

void SetTrackPan(ProjektInfo* pi, SampleInfo* track, int32_t value) {
    if (!track) return;
    // The old pan is needed twice after the write: to tell whether anything changed, and as the
    // reference from which ScaleCurveValues scales the pan curves.
    const int32_t old = track->si_MixChannel.mc_Pan;
    track->si_MixChannel.mc_Pan = Clamp(value, -32768, 32767);
    if (old != track->si_MixChannel.mc_Pan) MarkProjectChanged(pi);
    HeadHooks& h = GetHeadHooks();
    if (h.isSurroundPanned && h.isSurroundPanned(pi, track) && !(track->si_BusFlags & 0x800)) {
        // Maps the pan to a position in thousandths from left to right: -32768 gives 0, 0 gives
        // 500 and 32767 gives 999. The divisor is 65536, so 1000 is not reached.
        const int32_t position = static_cast<int32_t>((track->si_MixChannel.mc_Pan + 32768.0) / 65536.0 * 1000.0);
        if (h.setSurroundPosition) h.setSurroundPosition(pi, track, position);
    }
    // An open panner of the track (surround or stereo) shows the new pan.
    if (h.refreshSurroundPanner) h.refreshSurroundPanner(pi, track);
    UpdatePanText(pi, track);
    ScaleCurveValues(track, old, track->si_MixChannel.mc_Pan, kCurvePan);
    RedrawHeadFaders(pi, track);
    if (h.updateStripPan) h.updateStripPan(pi, track, 34);
}

void SetTrackTranspose(ProjektInfo* pi, SampleInfo* track, int32_t n) {
    TrackMidiRouting* m = TrackMidi(pi, track);
    if (!m) return;
    // Clamped before the comparison, so asking for 200 when 127 is already set counts as no change
    // and neither marks the project nor updates the routing.
    n = std::clamp(n, -127, 127);
    if (m->transpose == n) return;
    m->transpose = n;
    MarkProjectChanged(pi);
    if (GetTrackMenuHooks().updateTrackMidiRouting) GetTrackMenuHooks().updateTrackMidiRouting(pi, 0);
}

namespace {
void SetBank(ProjektInfo* pi, SampleInfo* track, int32_t n, bool msb) {
    TrackMidiRouting* m = TrackMidi(pi, track);
    if (!m) return;
    // 255 stands for no bank and must get past the clamp; FillMidiSectionTexts shows it as a dash.
    // Any other value is brought into 0..127, so 200 becomes 127.
    if (n != 255) n = std::clamp(n, 0, 127);
    int32_t& field = msb ? m->bankMsb : m->bankLsb;
    if (field == n) return;
    field = n;
    MarkProjectChanged(pi);
    // MIDI devices generally apply a bank select with the next program change, so a new bank
    // number is followed by one.
    if (GetTrackMenuHooks().sendTrackProgramChange) GetTrackMenuHooks().sendTrackProgramChange(pi, track);
}
}  // namespace

void SetTrackBankMsb(ProjektInfo* pi, SampleInfo* track, int32_t n) { SetBank(pi, track, n, true); }
void SetTrackBankLsb(ProjektInfo* pi, SampleInfo* track, int32_t n) { SetBank(pi, track, n, false); }

namespace {
bool IsLinked(const SampleInfo* t) { return t && (t->si_TrackFlags & TS_LINKED); }
// The next track when the two linked tracks name each other as partners.
SampleInfo* FixedPartnerAfter(SampleInfo* t) {
    // May be null at the end of the list; IsLinked accepts null, so the test below covers that
    // case too.
    SampleInfo* n = NextOf(t);
    if (!IsLinked(t) || !IsLinked(n)) return nullptr;
    return (t->si_LinkFlags & kLinkNext) && (n->si_LinkFlags & kLinkPrevious) ? n : nullptr;
}
}  // namespace

SampleInfo* LinkedPartner(ProjektInfo* pi, SampleInfo* track, bool* secondary) {
    // Set first so that every return without a partner leaves it false; it becomes true only when
    // the track is the later one of its pair.
    if (secondary) *secondary = false;
    if (!pi || !IsLinked(track)) return nullptr;
    // Two neighbours that name each other are a pair. Linked tracks outside such pairs
    // (projects stored without the link sides) pair up in runs from the first of a run.
    SampleInfo* first = nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (SampleInfo* n = FixedPartnerAfter(t)) {
            if (t == track) return n;
            if (n == track) {
                if (secondary) *secondary = true;
                return t;
            }
            // A fixed pair ends the run before it and is stepped over as a whole. With four linked
            // tracks A B C D of which only B and C name each other, A and D both stay without a
            // partner.
            first = nullptr;
            t = n;
            continue;
        }
        // An unlinked track breaks the run, so two linked tracks on either side of it are not
        // paired.
        if (!IsLinked(t)) {
            first = nullptr;
            continue;
        }
        if (!first) {
            first = t;
            continue;
        }
        // Here t closes the pair that first opened, so whichever of the two was asked for gets the
        // other. If it was neither, first is cleared below and the next linked track opens a new
        // pair: A B C D without link sides gives A-B and C-D.
        if (t == track) {
            if (secondary) *secondary = true;
            return first;
        }
        if (first == track) return t;
        first = nullptr;
    }
    return nullptr;
}

SampleInfo* SetTrackLinked(ProjektInfo* pi, SampleInfo* track, bool on) {
    if (!pi || !track) return nullptr;
    // Every pair of the project keeps its partner: the pairs are fixed before this track
    // changes, so that a run of linked tracks is not paired anew around it.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        bool right = false;
        SampleInfo* p = LinkedPartner(pi, t, &right);
        // Writes down the pair LinkedPartner finds now, or clears the sides of a track without
        // one. Otherwise, linking the track just before an unfixed pair A B would join it to A and
        // leave B alone.
        t->si_LinkFlags = !p ? 0u : right ? kLinkPrevious : kLinkNext;
    }
    // Must be asked before the flags change: LinkedPartner returns null for a track that is not
    // linked, and the partner then could not be unlinked with it.
    SampleInfo* partner = LinkedPartner(pi, track);
    if (!on) {
        track->si_TrackFlags &= ~TS_LINKED;
        track->si_LinkFlags = 0;
        if (partner) {
            partner->si_TrackFlags &= ~TS_LINKED;
            partner->si_LinkFlags = 0;
        }
        return partner;
    }
    track->si_TrackFlags |= TS_LINKED;
    if (partner) return partner;
    // A new pair: a linked neighbour without a partner, the previous one first.
    auto free = [&](SampleInfo* n) { return IsLinked(n) && !LinkedPartner(pi, n) ? n : nullptr; };
    if (SampleInfo* p = free(PrevOf(track))) {
        p->si_LinkFlags = kLinkNext;
        track->si_LinkFlags = kLinkPrevious;
        return p;
    }
    if (SampleInfo* n = free(NextOf(track))) {
        track->si_LinkFlags = kLinkNext;
        n->si_LinkFlags = kLinkPrevious;
        return n;
    }
    return nullptr;
}

int32_t LinkedPartnerVolume(int32_t partner, int32_t oldValue, int32_t newValue, int32_t floor) {
    // Keeps the ratio of the two gains, which are the values plus 32768. Moving one track from
    // 32767 to 0 halves its gain, so a partner at 0 goes to 32768 * 32768 / 65535 - 32768 =
    // -16384. The divisor is at least 1 because an old value of -32768 is gain zero. The products
    // pass 32 bits, hence int64_t.
    const int64_t divisor = std::max<int64_t>(1, static_cast<int64_t>(oldValue) + 32768);
    const int64_t v = (static_cast<int64_t>(partner) + 32768) * (static_cast<int64_t>(newValue) + 32768) / divisor - 32768;
    return Clamp(v, floor, 98303);
}

int SliderClick(ProjektInfo*, SampleInfo*, HeadControl* s, int32_t x, int32_t y) {
    // Results: 0 missed, 1 paged down, 2 paged up, 3 on the knob, whose two edges count as part of
    // it. Only the slider's value changes here; the track does not, so the caller has to apply it,
    // for instance through ApplyKnobVolume.
    if (!HitHeadControl(s, x, y)) return 0;
    const int32_t left = HandleLeft(s);
    if (x < left) {
        s->value = Clamp(static_cast<int64_t>(s->value) - s->pageStep, s->minimum, s->maximum);
        return 1;
    }
    if (x > left + s->handleSize) {
        s->value = Clamp(static_cast<int64_t>(s->value) + s->pageStep, s->minimum, s->maximum);
        return 2;
    }
    return 3;
}

int SliderDoubleClick(ProjektInfo* pi, SampleInfo* track, HeadControl* s, int32_t x, int32_t y) {
    // Drops any drag the first click began, so that later pointer moves do not shift the value
    // just set. Beside the knob a double click still pages like a single one; only a hit on the
    // knob restores the default.
    g_drag = DragState{};
    const int r = SliderClick(pi, track, s, x, y);
    if (r == 3) s->value = s->defaultValue;
    return r;
}

void BeginControlDrag(SampleInfo* track, HeadControl* c, int32_t x, int32_t y) {
    g_drag.track = track;
    g_drag.control = ControlIndex(track, c);
    g_drag.lastX = x;
    g_drag.startY = y;
    // Nothing is read or drawn yet: a press without a move leaves the level alone, and the first
    // move of a value field takes its starting level.
    g_drag.startDb = kNotTaken;
}

bool IsHeadDragActive() { return g_drag.track != nullptr; }

void ApplyKnobVolume(ProjektInfo* pi, SampleInfo* track, int32_t value, int result, int32_t partnerFloor) {
    if (!track) return;
    HeadHooks& h = GetHeadHooks();
    if (GetVolumeFaderMode(track) == 3) {
        const int32_t slot = GetTrackVolumeCurve(track, false);
        if (slot < 0) return;
        TrackCurve& c = track->si_Curves[slot];
        // Turns the curve on along with the new value, since Cc7CurveValue reports it as off
        // unless both bits are set.
        c.tc_Flags |= 3;
        // The reverse of GetEffectiveTrackVolume: 98303 becomes 131071 / 2 - 32768 = 32767.
        // Halving drops the lowest bit, so a fader value of 1 reads back as 0.
        c.tc_FixedValue = Clamp((static_cast<int64_t>(value) + 32768) / 2 - 32768, -32768, 32767);
        RedrawHeadFaders(pi, track);
        if (h.sendVolumeCc) h.sendVolumeCc(pi, track);
        if (h.updateStripVolume) h.updateStripVolume(pi, track, 34);
        return;
    }
    // Read before SetTrackVolume overwrites it. The new value is read back afterwards because it
    // may have been clamped, and the curves and the linked partner must follow the level really
    // set.
    const int32_t old = track->si_MixChannel.mc_Volume;
    SetTrackVolume(pi, track, value);
    const int32_t now = track->si_MixChannel.mc_Volume;
    // 1 and 2 are SliderClick's page steps. The fader drag passes 0, which leaves this track's own
    // volume curves as they are.
    if (result == 1 || result == 2) ScaleCurveValues(track, old, now, kCurveVolume);
    UpdateVolumeText(pi, track);
    if (SampleInfo* partner = LinkedPartner(pi, track)) {
        const int32_t p = LinkedPartnerVolume(partner->si_MixChannel.mc_Volume, old, now, partnerFloor);
        const int32_t pOld = partner->si_MixChannel.mc_Volume;
        SetTrackVolume(pi, partner, p);
        ScaleCurveValues(partner, pOld, partner->si_MixChannel.mc_Volume, kCurveVolume);
        UpdateVolumeText(pi, partner);
        RedrawHeadFaders(pi, partner);
    }
    RedrawHeadFaders(pi, track);
}

void ApplyKnobPan(ProjektInfo* pi, SampleInfo* track, int32_t value, int) {
    if (!track) return;
    SetTrackPan(pi, track, value);
}

bool DragHeadControl(ProjektInfo* pi, int32_t x, int32_t y, int32_t keys) {
    SampleInfo* track = g_drag.track;
    if (!pi || !track || g_drag.control < 0) return false;
    bool found = false;
    // Compares pointers only, so a track that left the list during the drag is never dereferenced
    // here.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !found; t = NextOf(t)) found = t == track;
    if (!found) return false;
    HeadControl* c = TrackHeadControls(track);
    const int32_t index = g_drag.control;
    HeadControl& s = c[index];
    if (index == kHeadVolumeFader || index == kHeadPanFader) {
        // Beyond 10 pixels outside the fader the pointer adds nothing. As the limited x is also
        // what lastX keeps, the knob answers again as soon as the pointer comes back within those
        // bounds.
        x = std::clamp(x, s.x - 10, s.x + s.width + 10);
        const int64_t travel = static_cast<int64_t>(s.width) - s.handleSize;
        if (travel <= 0) {
            // A handle as wide as its fader has no travel: the value stays.
            g_drag.lastX = x;
            return true;
        }
        const int32_t current = SliderValueOf(track, index);
        // One pixel is worth range / travel: with a range of 131071, width 110 and handle 10, that
        // is 1310 per pixel, or 131 with Shift. Because only the step since the last move counts,
        // pressing or releasing Shift midway does not make the value jump.
        int64_t delta = (static_cast<int64_t>(s.maximum) - s.minimum) * (x - g_drag.lastX) / travel;
        if (keys & HK_SHIFT) delta /= 10;
        const int32_t value = Clamp(current + delta, s.minimum, s.maximum);
        g_drag.lastX = x;
        s.value = value;
        if (index == kHeadVolumeFader) ApplyKnobVolume(pi, track, value, 0, -32768);
        else SetTrackPan(pi, track, value);
        return true;
    }
    if (index == kHeadVolumeValue || index == kHeadPanValue) {
        // The level is taken once, on the first move. Reading it again each time would add the
        // whole distance from startY to an already changed level.
        if (g_drag.startDb == kNotTaken)
            g_drag.startDb = index == kHeadVolumeValue ? UpdateVolumeText(pi, track) : UpdatePanText(pi, track);
        // Whole tens of pixels count, and upwards is positive because y grows downwards: 25 pixels
        // up gives 2 * 0.1 = 0.2 dB, 0.02 with Shift and 2 dB with Ctrl. The factor applies to the
        // whole distance from the start, not just to the latest move.
        double step = ((g_drag.startY - y) / 10) * 0.1;
        if (keys & HK_SHIFT) step *= 0.1;
        if (CtrlHeld(keys)) step *= 10;
        const double g = g_drag.startDb + step;
        if (index == kHeadVolumeValue) {
            // 0 dB gives 65535 - 32768 = 32767; the upper limit 98303 is double that gain, about
            // +6 dB.
            const int32_t v = Clamp(static_cast<int64_t>(65535.0 * std::pow(10.0, g / 20.0)) - 32768, -32768, 98303);
            SetTrackVolume(pi, track, v);
            UpdateVolumeText(pi, track);
            RedrawHeadFaders(pi, track);
        } else {
            SetTrackPan(pi, track, PanFromDb(g));
        }
        return true;
    }
    return false;
}

bool EndControlDrag(ProjektInfo* pi) {
    SampleInfo* track = g_drag.track;
    const int32_t index = g_drag.control;
    // Cleared before the hooks and drawing below, so that IsHeadDragActive already answers false
    // while they run; track and index were copied for that reason.
    g_drag = DragState{};
    if (!track) return false;
    HeadHooks& h = GetHeadHooks();
    if (index == kHeadVolumeFader) {
        if (h.updateStripVolume) h.updateStripVolume(pi, track, 50);
    } else {
        DrawTrackInAllSections(pi, track);
        if (index == kHeadPanFader && h.updateStripPan) h.updateStripPan(pi, track, 50);
    }
    // Dragging the volume fader moves the linked partner's volume as well, so its display is
    // brought up to date too.
    if (SampleInfo* partner = LinkedPartner(pi, track)) DrawTrackInAllSections(pi, partner);
    return true;
}

void RedrawHeadFaders(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return;
    // Texts and slider values are stored even when the view has no window or the fader is hidden,
    // so a later draw starts from current values.
    UpdateVolumeText(pi, track);
    UpdatePanText(pi, track);
    HeadControl* c = TrackHeadControls(track);
    c[kHeadVolumeFader].value = GetEffectiveTrackVolume(track);
    c[kHeadPanFader].value = track->si_MixChannel.mc_Pan;
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    if (!view || !view->Handle() || c[kHeadVolumeFader].height <= 0) return;
    pg::HDC dc = pw::GetDC(view->Handle());
    if (!dc) return;
    UpdateHeadSlider(pi, &c[kHeadVolumeFader], GetEffectiveTrackVolume(track), &c[kHeadVolumeValue], dc);
    UpdateHeadSlider(pi, &c[kHeadPanFader], track->si_MixChannel.mc_Pan, &c[kHeadPanValue], dc);
    // Every return after GetDC succeeds must pass through here, or the device context stays taken.
    pw::ReleaseDC(view->Handle(), dc);
}

const char* GeneralMidiProgramName(int32_t program) {
    // One buffer shared by all calls: the text holds only until the next valid program is asked
    // for, so copy it to keep it. Program 0 gives "1 Acoustic Grand".
    static char text[64];
    if (program < 0 || program > 127) return "";
    std::snprintf(text, sizeof text, "%d %s", static_cast<int>(program + 1), kGmNames[program]);
    return text;
}

bool FillMidiSectionTexts(ProjektInfo* pi, SampleInfo* track) {
    TrackMidiRouting* m = TrackMidi(pi, track);
    if (!m) return false;
    HeadControl* c = TrackHeadControls(track);
    HeadHooks& h = GetHeadHooks();
    char text[64] = "";
    // Output: the instrument, the device, or none.
    HeadControl& out = c[kHeadMidiOutput];
    // Both bits are rebuilt from scratch: on alone is an active instrument, on with the second
    // state is a MIDI device, and neither is a bypassed instrument or no output. An instrument
    // takes precedence over a device.
    out.flags &= ~(HC_ON | HC_SECOND);
    if (m->instrument >= 0) {
        bool bypassed = false;
        // Instruments are asked for under negative slot numbers, 0 as -1 and 1 as -2, which keeps
        // them apart from the effect slots that DrawTrackFxSlots counts from 0.
        if (!h.pluginSlotName || !h.pluginSlotName(pi, track, -1 - m->instrument, text, sizeof text, &bypassed))
            std::snprintf(text, sizeof text, "---");
        if (!bypassed) out.flags |= HC_ON;
    } else if (m->output >= 0) {
        // The stored device may not be present on this machine; its number, counted from 1, is
        // shown then.
        if (static_cast<uint32_t>(m->output) < plat::midi::OutDeviceCount())
            std::snprintf(text, sizeof text, "%s", plat::midi::OutDeviceName(static_cast<uint32_t>(m->output)).c_str());
        else
            std::snprintf(text, sizeof text, "%d", static_cast<int>(m->output + 1));
        out.flags |= HC_ON | HC_SECOND;
    } else {
        std::snprintf(text, sizeof text, "-");
    }
    text[30] = 0;
    SetText(&out, text);
    if (m->channel == 255) std::snprintf(text, sizeof text, "%s", LoadResString(776, "all"));
    else std::snprintf(text, sizeof text, "%2d", static_cast<int>(m->channel + 1));
    SetText(&c[kHeadMidiChannel], text);
    std::snprintf(text, sizeof text, "%+2d", static_cast<int>(m->transpose));
    SetText(&c[kHeadMidiTranspose], text);
    for (auto [index, value] : {std::pair{kHeadMidiHiBank, m->bankMsb}, std::pair{kHeadMidiLoBank, m->bankLsb}}) {
        if (value == 255) std::snprintf(text, sizeof text, "  -");
        else std::snprintf(text, sizeof text, "%3d", static_cast<int>(value));
        SetText(&c[index], text);
    }
    // The General MIDI names are not used for an instrument, whatever program number is stored.
    if (m->instrument >= 0) std::snprintf(text, sizeof text, "---");
    else if (m->program == 255) std::snprintf(text, sizeof text, "%s", LoadResString(681, "No Change"));
    else std::snprintf(text, sizeof text, "%s", GeneralMidiProgramName(m->program));
    SetText(&c[kHeadMidiPatch], text);
    c[kHeadMidiDrumMap].flags = m->drumMap ? (c[kHeadMidiDrumMap].flags | HC_ON) : (c[kHeadMidiDrumMap].flags & ~HC_ON);
    c[kHeadMidiSection].flags |= HC_ON;
    return true;
}

int DrawMidiSection(ProjektInfo* pi, SampleInfo* track, pg::HDC dc) {
    if (!FillMidiSectionTexts(pi, track)) return 0;
    HeadControl* c = TrackHeadControls(track);
    // Relies on the enum order: everything from the output to the patch is drawn, and
    // kHeadMidiSection lies just past the end. A control inserted between them would be drawn here
    // too.
    for (int32_t k = kHeadMidiOutput; k <= kHeadMidiPatch; ++k) DrawHeadControl(&c[k], pi, dc);
    return 1;
}

void DrawTrackFxSlots(ProjektInfo* pi, SampleInfo* track, TrackDisplay* display, pg::HDC dc) {
    if (!pi || !track || !display || !dc || (DrawFlags(pi) & DM_VERTICAL)) return;
    HeadControl* c = TrackHeadControls(track);
    const HeadControl& slot = c[kHeadSlot];
    if (slot.height <= 0) return;
    const int32_t bottom = display->td_Top + display->td_Height;
    const int32_t step = slot.height + GetArrangementSkin().slotGap;
    HeadHooks& h = GetHeadHooks();
    for (int32_t i = 0;; ++i) {
        // Each row is a copy moved down by i steps; the track's own slot control stays the
        // template and keeps its place and text.
        HeadControl s = slot;
        s.y += i * step;
        // A row may overhang the track's bottom by up to 2 pixels. With slots 16 high, a step of
        // 18, the first at 40 and the bottom at 90, the row at 76 ends at 92 and is drawn; the one
        // at 94 is not.
        if (s.y + s.height - 3 >= bottom) break;
        char name[64] = "";
        bool bypassed = false;
        const bool used = h.pluginSlotName && h.pluginSlotName(pi, track, i, name, sizeof name, &bypassed);
        // The first unused slot ends the list, except slot 0: a track without effects still shows
        // one "No Effect" row, and the break at the loop's end stops after it.
        if (!used && i > 0) break;
        if (!used) std::snprintf(name, sizeof name, "%s", LoadResString(1158, "No Effect"));
        name[30] = 0;
        SetText(&s, name);
        // On means empty or bypassed here, the opposite of the MIDI output button, where on marks
        // an active output.
        s.flags = (!used || bypassed) ? (s.flags | HC_ON) : (s.flags & ~HC_ON);
        DrawHeadControl(&s, pi, dc);
        if (c[kHeadSlotMenu].height > 0) {
            HeadControl m = c[kHeadSlotMenu];
            m.y += i * step;
            DrawHeadControl(&m, pi, dc);
        }
        if (!used) break;
    }
}

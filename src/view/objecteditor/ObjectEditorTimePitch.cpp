// The object editor's time and pitch fields: stretch factor, pitch in semitones
// and as a factor, the algorithm list and "Reset". Values out of range are
// corrected, written back and announced with the beep.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "edit/objects/ObjectTempoSync.h"
#include "edit/objects/StretchModes.h"
#include "engine/signal/LiveFields.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectEditorSlots.h"

namespace pw = plat::win;

namespace {
// Turns edits of the time and pitch controls into a stretch ratio and a pitch value on the edited
// object. The stored ratio is the inverse of the factor shown in field 217, and the pitch handlers
// work in semitones, with the factor as 2^(s/12). Field text is parsed, limited and passed to
// ApplyStretch or ApplyPitch, then the object is marked changed. The handlers share fieldUpdate:
// it is raised around their own SetText calls, and an edit handler entered meanwhile returns at
// once. While the resample bit is set, pitch also sets the stretch.
constexpr uint32_t kAlgorithmBits = kStretchBitResample | kStretchBitSlicing | kStretchBitBeatStretch |
                                    kStretchBitVoice | kStretchBitSmooth | kStretchBitMultiband;
// The bits of the algorithm list's items.
constexpr uint32_t kItemBits[7] = {kStretchBitResample, 0, kStretchBitSmooth, kStretchBitSlicing,
                                   kStretchBitBeatStretch, kStretchBitVoice, kStretchBitMultiband};

std::string Format(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

bool Resampling(const PlayListEntry* o) { return (o->ple_Flags2 & kStretchBitResample) != 0; }

// The object's length in source frames (the arrangement span times the ratio).
int32_t SourceLength(const PlayListEntry* o) {
    // Rounds to whole frames: a span of 96000 at ratio 0.5 comes from 48000 source frames.
    return static_cast<int32_t>(std::lround((o->ple_SourceEnd - o->ple_SourceStart) * static_cast<double>(o->ple_Stretch)));
}

// A missing hook counts as off, so callers can compare the state before and after a change without
// testing for the hook.
bool ElasticOn(PlayListEntry* o) {
    auto t = GetStretchModeHooks().testObjectTempoPitchFlag;
    return t && t(o, 4) != 0;
}
}  // namespace

void CFadeObject::Beep() {
    ++beeps;
    if (auto f = GetObjectEditorHooks().messageBeep) f();
}

// Needs a project as well as an object, otherwise nothing is stored or shown. The ratio is not
// limited here; that is left to the callers.
void CFadeObject::ApplyStretch(float ratio, bool refresh) {
    if (!object || !project) return;
    SetObjectStretch(project, object, ratio, 5);
    if (!refresh) return;
    ShowPosition();
    ShowLength();
    ShowEnd();
    ShowFadeLengths();
}

// Text that reads as 0 and factors beyond 1000000 (ratio under 1e-6) change nothing; a negative
// factor becomes 1 with a beep. With limits of 0.25 to 4, typing 8 gives ratio 0.125, which is
// raised to 0.25, and the field then shows 4.00000.
void CFadeObject::OnStretchFactor() {
    if (fieldUpdate || !object) return;
    const std::string text = GetText(217, 64);
    if (text.empty()) return;
    const double typed = std::strtod(text.c_str(), nullptr);
    double ratio = typed != 0.0 ? 1.0 / typed : 0.0;
    if (std::fabs(ratio) < 1e-6) return;
    if (ratio < 0) {
        ratio = 1.0;
        Beep();
    } else {
        float lo = 0.25f, hi = 4.0f;
        GetStretchRatioLimits(object, &lo, &hi);
        const double limited = std::clamp(ratio, static_cast<double>(lo), static_cast<double>(hi));
        // A correction smaller than 1e-6 stays silent, so rounding noise at a limit does not beep.
        if (std::fabs(limited - ratio) >= 1e-6) Beep();
        ratio = limited;
    }
    // Keeps a change notice raised by SetText from running this handler again on the rounded text.
    fieldUpdate = true;
    SetText(217, Format("%.5f", 1.0 / ratio).c_str());
    fieldUpdate = false;
    ApplyStretch(static_cast<float>(ratio), true);
    if (Resampling(object)) ShowTimePitch();
    ShowTimePitch();
    MarkObjectChanged();
    RestartRedrawTimer();
}

// Callers must have checked object, since Resampling reads it at once. With resampling, speed and
// pitch move together: 12 semitones give ratio 2, which is a stretch factor of 0.5. The semitones
// go to the pitch hook in either case.
void CFadeObject::ApplyPitch(double semitones) {
    if (Resampling(object)) {
        ApplyStretch(static_cast<float>(std::pow(2.0, semitones / 12.0)), true);
    }
    if (auto f = GetStretchModeHooks().setObjectPitchFactor) f(object, static_cast<float>(semitones), 0);
    SelectObjectStretchMode(object, project);
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnPitchSemitones() {
    if (fieldUpdate || !object) return;
    const std::string text = GetText(218, 64);
    if (text.empty()) return;
    double s = std::strtod(text.c_str(), nullptr);
    // The limit of 24 semitones applies only without resampling. Typing 30 then beeps, rewrites
    // the field as 24.00 and shows the factor 4.00000. Text that is not a number reads as 0 and
    // sets the pitch to 0.
    if (!Resampling(object)) {
        const double limited = std::clamp(s, -24.0, 24.0);
        if (std::fabs(limited - s) >= 1e-6) {
            Beep();
            s = limited;
            fieldUpdate = true;
            SetText(218, Format("%0.2f", s).c_str());
            fieldUpdate = false;
        }
    }
    fieldUpdate = true;
    SetText(219, Format("%.5f", std::pow(2.0, s / 12.0)).c_str());
    fieldUpdate = false;
    ApplyPitch(s);
}

void CFadeObject::OnPitchFactor() {
    if (fieldUpdate || !object) return;
    const std::string text = GetText(219, 64);
    if (text.empty()) return;
    const double f = std::strtod(text.c_str(), nullptr);
    // Zero, negative and non-numeric factors stop here, because log2 has no finite result for
    // them.
    if (f <= 0.0) return;
    // A factor of 2 gives 12 semitones. A factor of 8 gives 36, which without resampling becomes
    // 24 and is written back as 4.00000.
    double s = 12.0 * std::log2(f);
    if (!Resampling(object)) {
        const double limited = std::clamp(s, -24.0, 24.0);
        if (std::fabs(limited - s) >= 1e-6) {
            Beep();
            s = limited;
            fieldUpdate = true;
            SetText(219, Format("%.5f", std::pow(2.0, s / 12.0)).c_str());
            fieldUpdate = false;
        }
    }
    fieldUpdate = true;
    SetText(218, Format("%0.2f", s).c_str());
    fieldUpdate = false;
    ApplyPitch(s);
}

void CFadeObject::OnAlgorithmChoice() {
    if (fieldUpdate || !object) return;
    HWND combo = Item(4073);
    // A missing list and a list without a selection both give -1 and leave the algorithm alone.
    // The upper bound keeps the kItemBits index in range.
    const int item = combo ? static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0)) : -1;
    if (item < 0 || item > 6) return;
    // Read before the flag word is written: SyncObjectTempoFactor needs the old and the new
    // states, and read later they would be equal.
    const bool wasElastic = ElasticOn(object), wasResample = Resampling(object);
    // Item 1 stands for no bit, so choosing it just clears the group. Bits outside kAlgorithmBits
    // are kept.
    LiveStore(object->ple_Flags2, (LiveFlags2(object) & ~kAlgorithmBits) | kItemBits[item]);
    SelectObjectStretchMode(object, project);
    // Leaving resampling drops the pitch that ApplyPitch stored together with the stretch; this
    // step does not touch the ratio.
    if (wasResample && item != 0) {
        if (auto f = GetStretchModeHooks().setObjectPitchFactor) f(object, 0.0f, 0);
    }
    // Standard and slicing apply the stretch factor again under their own limits.
    if (item == 1 || item == 3) OnStretchFactor();
    if (SyncObjectTempoFactor(object, wasElastic, ElasticOn(object), wasResample, Resampling(object))) ShowTimePitch();
    ShowTimePitch();
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnTimePitchReset() {
    if (!object) return;
    if (auto f = GetStretchModeHooks().setObjectPitchFactor) f(object, 0.0f, 0);
    if (auto f = GetStretchModeHooks().setObjectTempoPitchFlag) {
        f(object, 4, 0);
        f(object, 16, 0);
    }
    ApplyStretch(1.0f, true);
    // Shown last, so that the fields read the cleared pitch and flags as well as the ratio of 1.
    ShowTimePitch();
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnStretchLength() {
    if (fieldUpdate || !object || !Exists(216)) return;
    const double L = SourceLength(object);
    // The time edit holds the difference from the source length, not the length itself. With 48000
    // source frames and an entry of 48000 the target is 96000, so the ratio is 0.5 and field 217
    // shows 2.00000.
    const double n = L + static_cast<double>(timeEdits[10].GetTime());
    if (L <= 0 || n == 0) return;
    const double computed = L / n;
    double ratio = computed;
    // A target length below zero gives a negative ratio. It is replaced by 1, and the comparison
    // below then beeps and sets the time difference back to 0.
    if (ratio < 0) {
        ratio = 1.0;
    } else {
        float lo = 0.25f, hi = 4.0f;
        GetStretchRatioLimits(object, &lo, &hi);
        ratio = std::clamp(ratio, static_cast<double>(lo), static_cast<double>(hi));
    }
    if (std::fabs(ratio - computed) >= 1e-6) {
        Beep();
        fieldUpdate = true;
        timeEdits[10].SetTime(static_cast<int64_t>(L / ratio - L));
        fieldUpdate = false;
    }
    fieldUpdate = true;
    SetText(217, Format("%.5f", 1.0 / ratio).c_str());
    fieldUpdate = false;
    ApplyStretch(static_cast<float>(ratio), true);
    ShowTimePitch();
    MarkObjectChanged();
    RestartRedrawTimer();
}

void CFadeObject::OnTempoPitchOption(int id) {
    if (fieldUpdate || !object) return;
    HWND box = Item(id);
    const bool on = box && pw::SendMessage(box, pw::BM_GETCHECK, 0, 0) == 1;
    auto set = GetStretchModeHooks().setObjectTempoPitchFlag;
    const bool wasElastic = ElasticOn(object), resample = Resampling(object);
    if (set) {
        if (id == 4105) set(object, 1, on);
        if (id == 4109) set(object, 2, on);
        if (id == 4332) {
            set(object, 4, on);
            // Flag 16 must not outlast flag 4, so switching this option off clears both.
            if (!on) set(object, 16, 0);
        }
    }
    if (id == 4332) {
        SelectObjectStretchMode(object, project);
        SyncObjectTempoFactor(object, wasElastic, ElasticOn(object), resample, resample);
        ShowTimePitch();
    }
    MarkObjectChanged();
    RestartRedrawTimer();
}

bool EditTempoPitchEffect(PlayListEntry* o, int) {
    if (!o) return false;
    CFadeObject* editor = GetOpenObjectEditor();
    ProjektInfo* pi = editor ? editor->project : nullptr;
    ObjectSlotHooks& h = GetObjectSlotHooks();
    void* effect = h.getObjectEffect ? h.getObjectEffect(pi, o, kObjectTempoPitchEffectId, true) : nullptr;
    if (!effect || !h.runEffectDialog) return false;
    constexpr uint32_t kEditorOpen = 0x4000000;  // third flag word
    // Marks the object only while the effect dialog runs; the bit is cleared whether or not the
    // dialog was confirmed. The early returns above happen before it is set.
    o->ple_Flags3 |= kEditorOpen;
    const bool confirmed = h.runEffectDialog(pi, o, effect);
    o->ple_Flags3 &= ~kEditorOpen;
    SyncObjectStretchBits(o);
    return confirmed;
}

void CFadeObject::OnEditTempoPitch() {
    if (!object) return;
    const double before = std::strtod(GetText(217, 64).c_str(), nullptr);
    const bool confirmed = EditTempoPitchEffect(object, 2);
    // Must run between the two readings, so that the second one sees the factor the dialog left
    // behind. A dialog that was not confirmed, or a changed factor, then sends the field through
    // OnStretchFactor, which limits and stores it.
    ShowTimePitch();
    const double after = std::strtod(GetText(217, 64).c_str(), nullptr);
    if (!confirmed || std::fabs(after - before) >= 1e-6) OnStretchFactor();
}

// The crossfade editor dialog.
#include "view/fades/CrossfadeEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectModes.h"
#include "edit/steps/StepEdit.h"
#include "edit/steps/StepWidthDialog.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/signal/RubbBandObject.h"
#include "platform/gfx/Objects.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/TimeText.h"
#include "view/fades/Crossfade.h"
#include "view/fades/FadeGain.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Every delayed redraw uses this one id. Setting a timer again with the same window and id
// replaces the pending one, so a burst of changes ends in a single project redraw 200 ms after the
// last of them.
constexpr uintptr_t kRedrawTimer = 1;
constexpr uint32_t kRedrawDelay = 200;
// The horizontal fader bitmaps of the older controls: background, handle, handle at
// the default position.
constexpr int kFaderBackground = 2401, kFaderHandle = 2402, kFaderHandleDefault = 2403;

// Step in samples for the length and position buttons. 0 takes the width the user has chosen, with
// the index clamped to 0..9 so that it stays inside the table; any other argument takes the fixed
// second entry.
int32_t MoveStep(int which) {
    const EditSettings& s = GetEditSettings();
    return which == 0 ? s.StepWidths[std::clamp(s.StepIndex, 0, 9)] : s.StepWidths[1];
}

// The object's shape curve (2 fade-in, 3 fade-out) when it is in use.
std::vector<FadeShapePoint> ShapePoints(PlayListEntry* o, int32_t id) {
    std::vector<FadeShapePoint> points;
    RubberBand* rb = o ? FindObjectCurve(o, id, 0) : nullptr;
    // A curve that is absent or switched off gives an empty list, which the drawing code turns
    // into a null curve pointer.
    if (!rb || !(rb->rb_Flags & RB_ON)) return points;
    for (RubberListEntry* e = HeadOf<RubberListEntry>(&rb->rb_Points); e; e = NextOf(e))
        points.push_back({e->rle_Position, static_cast<int32_t>(e->rle_Value)});
    return points;
}

// A horizontal fader 0..200 with its centre at 100; a flat level bar when the
// fader bitmaps are missing.
void CreateFader(KV_Fader& fader, int id, int position) {
    // The fader must already be attached to its dialog item, because the parent dialog is found
    // through the fader's own window handle.
    HWND dlg = pw::GetParent(fader.Handle());
    if (fader.Create(id, 200, 100, 0, position, dlg, kFaderHandle, kFaderHandleDefault, kFaderBackground, 0x1 | 0x10, 0,
                     static_cast<COLORREF>(-1)))
        return;
    fader.Create(id, 200, 100, pg::RGB(60, 120, 200), position, dlg, 0, 0, 0, 0x1 | 0x20 | 0x40, 0,
                 pg::RGB(120, 160, 120));
}

// Callback that the apply function runs for a preview. A null owner means that no timer is wanted,
// which is how a final apply avoids starting one.
void RestartTimerOf(void* owner) {
    if (owner) pw::SetTimer(static_cast<pw::HWND>(owner), kRedrawTimer, kRedrawDelay, nullptr);
}
}  // namespace

CCrossFadeOneTrack::CCrossFadeOneTrack(HWND parent) : CBeautyDialog(kCrossfadeEditorTemplate, parent, kBeautyStyle) {}

CCrossFadeOneTrack::~CCrossFadeOneTrack() = default;

// Has to run before the dialog opens, since OnInitDialog reads these values. Either object may be
// null, and the pointers are only borrowed. length_ is the length shown, appliedLength_ the one
// the objects have now; the next length change is measured from the latter, so both start equal.
void CCrossFadeOneTrack::SetUp(ProjektInfo* pi, PlayListEntry* fadeIn, PlayListEntry* fadeOut, int32_t position,
                               int32_t openingFadeIn, int32_t length, float inPercent, float outPercent) {
    project_ = pi;
    fadeIn_ = fadeIn;
    fadeOut_ = fadeOut;
    position_ = position;
    openingFadeIn_ = openingFadeIn;
    length_ = appliedLength_ = length;
    inPercent_ = inPercent;
    outPercent_ = outPercent;
}

// Setting the text of an edit field sends EN_CHANGE before the call returns. OnCommand drops
// commands while updating_ is above 0, so text written here is not taken for typing. It is a
// counter, so nested calls keep the guard up until the outermost one is done.
void CCrossFadeOneTrack::SetText(int id, const char* text) {
    ++updating_;
    pw::SetDlgItemText(Handle(), id, text);
    --updating_;
}

bool CCrossFadeOneTrack::OnInitDialog() {
    CBeautyDialog::OnInitDialog();
    if (auto f = GetCrossfadeHooks().restoreWindowPlacement) f(Handle(), "CrossFade");
    ShowCrossfadeLength(length_);
    FadeCurveDesc& in = CurrentFadeInDesc();
    FadeCurveDesc& out = CurrentFadeOutDesc();
    // The end values are fixed for the whole dialog: the fade-in runs from 0 up to the 32-bit
    // maximum and the fade-out the other way. Shape and cosine flag alone then decide the course
    // between them.
    in.startValue = 0;
    in.endValue = 2147483647;
    out.startValue = 2147483647;
    out.endValue = 0;
    // With no fade-in object to ask, bit 0 of the stored default decides the check box.
    const bool asymmetric =
        fadeIn_ ? (fadeIn_->ple_Flags & XF_ASYMMETRIC) != 0 : (ReadGlobalCrossfade().flags & 1) != 0;
    pw::CheckDlgButton(Handle(), XFC_ASYMMETRIC, asymmetric ? 1 : 0);
    faderOut_.AttachDlgItem(Handle(), XFC_FADER_OUT);
    // Fader positions run 0..200 and shapes -100..100, so 100 is added here and taken off again in
    // FaderMoved: shape -100 sits at 0, linear at 100.
    CreateFader(faderOut_, XFC_FADER_OUT, out.shape + 100);
    faderIn_.AttachDlgItem(Handle(), XFC_FADER_IN);
    CreateFader(faderIn_, XFC_FADER_IN, in.shape + 100);
    // Comes after both faders are created, because it also sets their positions.
    FillControls();
    UpdateNavigationButtons();
    return true;
}

// Brings shapes, offsets, cosine boxes and faders in line with the current descriptions and the
// two percent members. All text goes through SetText, so filling the fields does not start an
// apply.
void CCrossFadeOneTrack::FillControls() {
    const FadeCurveDesc& in = CurrentFadeInDesc();
    const FadeCurveDesc& out = CurrentFadeOutDesc();
    char t[32];
    std::snprintf(t, sizeof t, "%d", static_cast<int>(out.shape));
    SetText(XFC_SHAPE_OUT, t);
    std::snprintf(t, sizeof t, "%d", static_cast<int>(in.shape));
    SetText(XFC_SHAPE_IN, t);
    std::snprintf(t, sizeof t, "%.0f", static_cast<double>(outPercent_));
    SetText(XFC_OFFSET_OUT, t);
    std::snprintf(t, sizeof t, "%.0f", static_cast<double>(inPercent_));
    SetText(XFC_OFFSET_IN, t);
    pw::CheckDlgButton(Handle(), XFC_COSINE_OUT, (out.flags & 1) ? 1 : 0);
    pw::CheckDlgButton(Handle(), XFC_COSINE_IN, (in.flags & 1) ? 1 : 0);
    faderOut_.SetPosNotify(out.shape + 100, 0);
    faderIn_.SetPosNotify(in.shape + 100, 0);
}

// Counts the selected objects on all tracks. A crossfade has two sides, so up to two selected
// objects still allow stepping to a neighbour; a larger selection disables both buttons.
void CCrossFadeOneTrack::UpdateNavigationButtons() {
    int32_t selected = 0;
    if (project_)
        for (SampleInfo* t = HeadOf<SampleInfo>(&project_->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) ++selected;
    pw::EnableWindow(Item(XFC_PREVIOUS), selected <= 2);
    pw::EnableWindow(Item(XFC_NEXT), selected <= 2);
}

// Writes one length into all four unit fields. SetText keeps lengthEdited_ untouched, so a field
// filled here is not parsed back when it loses the focus. Without a project the bar display
// assumes 44100 Hz.
void CCrossFadeOneTrack::ShowCrossfadeLength(int32_t length) {
    char t[TIME_TEXT_SIZE];
    FormatSamples(length, t, sizeof t);
    SetText(XFC_SAMPLES, t);
    FormatMilliseconds(project_, length, t, 0, sizeof t);
    SetText(XFC_MILLISECONDS, t);
    FormatSmpte(project_, length, t, 0, 0, sizeof t);
    SetText(XFC_SMPTE, t);
    FormatBarsBeats(project_, length, t, 1, project_ ? project_->pi_SampleRate : 44100, nullptr, 0, sizeof t);
    SetText(XFC_BARS, t);
}

// Passes the dialog as timer owner for previews only. A final apply gets a null owner, so
// RestartTimerOf does nothing and no redraw timer is left running while the dialog closes.
int32_t CCrossFadeOneTrack::ApplyCrossfadeSettings(ProjektInfo* pi, int32_t newLength, int32_t oldLength, int final,
                                                   double fadeInOffset, double fadeOutOffset) {
    return ApplyCrossfadeSettingsTo(pi, newLength, oldLength, final, fadeInOffset, fadeOutOffset, &RestartTimerOf,
                                    final ? nullptr : Handle());
}

void CCrossFadeOneTrack::RestartRedrawTimer() {
    pw::KillTimer(Handle(), kRedrawTimer);
    timer_ = pw::SetTimer(Handle(), kRedrawTimer, kRedrawDelay, nullptr);
}

// Writes shapes and offsets into the marked objects without touching the length: old and new
// length are the same, so the requested change is 0. The pending redraw is dropped first and the
// apply starts a new one. The dialog is invalidated without erasing, since the graphics box is
// filled again on each paint.
void CCrossFadeOneTrack::Preview(double inOffset, double outOffset) {
    pw::KillTimer(Handle(), kRedrawTimer);
    ApplyCrossfadeSettings(project_, length_, length_, 0, inOffset, outOffset);
    pw::InvalidateRect(Handle(), nullptr, false);
}

// Asks for a new length and keeps what was really achieved. With 1000 samples applied and 3000
// requested, a returned change of 500 gives 1500, and that is shown in all four fields. Both
// offsets are passed as -1, so they stay as they are.
void CCrossFadeOneTrack::ApplyCrossfadeLength(int32_t requested) {
    const int32_t change = ApplyCrossfadeSettings(project_, requested, appliedLength_, 0, -1, -1);
    length_ = appliedLength_ + change;
    // A result of 0 is reported only if something else was asked for; typing 0 is a valid request.
    if (length_ == 0 && requested != 0) ShowMessageRes(XF_TEXT_NO_MATERIAL, 0);
    appliedLength_ = length_;
    ShowCrossfadeLength(length_);
    lengthEdited_ = false;
}

// Changes the length by a step in samples. Both sides are stepped when the crossfade is asymmetric
// or has no fade-in object.
void CCrossFadeOneTrack::ChangeCrossfadeLengthBy(int32_t delta) {
    const bool bothSides = !fadeIn_ || (fadeIn_->ple_Flags & XF_ASYMMETRIC);
    const int32_t change = project_ ? StepCrossfadeOffsets(project_, delta, bothSides ? 1 : 0) : 0;
    // The new length is read back from the object, fade-in side first, so the display follows what
    // the step really left there. Only without either object is it summed up from the change, and
    // then not below 0.
    if (fadeIn_)
        length_ = fadeIn_->ple_FadeIn;
    else if (fadeOut_)
        length_ = fadeOut_->ple_FadeOut;
    else
        length_ = std::max(0, length_ + change);
    appliedLength_ = length_;
    ShowCrossfadeLength(length_);
    if (change != 0) UpdateProjectWindow(project_, 0);
}

// Follows the distance really moved, which may differ from delta. position_ has to keep pace
// because CrossfadeOff computes the middle of the crossfade from it.
void CCrossFadeOneTrack::MoveCrossfadeBy(int32_t delta) {
    const int32_t moved = project_ ? StepCrossfadePosition(project_, delta) : 0;
    if (moved == 0) return;
    UpdateProjectWindow(project_, 0);
    position_ += moved;
}

// Preset buttons set cosine flag and shape together, then bring field, check box and fader into
// line. The field is written through SetText, so ShapeTyped does not run as well and one click
// gives one preview.
void CCrossFadeOneTrack::ShapeButton(bool in, bool cosine, int16_t shape) {
    FadeCurveDesc& d = in ? CurrentFadeInDesc() : CurrentFadeOutDesc();
    d.flags = cosine ? (d.flags | 1u) : (d.flags & ~1u);
    d.shape = shape;
    char t[16];
    std::snprintf(t, sizeof t, "%d", static_cast<int>(shape));
    SetText(in ? XFC_SHAPE_IN : XFC_SHAPE_OUT, t);
    pw::CheckDlgButton(Handle(), in ? XFC_COSINE_IN : XFC_COSINE_OUT, cosine ? 1 : 0);
    (in ? faderIn_ : faderOut_).SetPosNotify(shape + 100, 0);
    Preview();
}

// Runs on every keystroke. Text that is empty or only a minus sign parses as 0, so a half-typed
// value briefly means linear. 250 is clamped to 100 and written back through SetText, which does
// not come back here, so the method goes on with the clamped value itself.
void CCrossFadeOneTrack::ShapeTyped(bool in) {
    const int id = in ? XFC_SHAPE_IN : XFC_SHAPE_OUT;
    char text[64] = {0};
    pw::GetWindowText(Item(id), text, sizeof text);
    const long typed = std::strtol(text, nullptr, 10);
    const int value = static_cast<int>(std::clamp<long>(typed, -100, 100));
    if (value != typed) {
        char t[16];
        std::snprintf(t, sizeof t, "%d", value);
        SetText(id, t);
        AnnounceCorrectedValue();
    }
    FadeCurveDesc& d = in ? CurrentFadeInDesc() : CurrentFadeOutDesc();
    d.shape = static_cast<int16_t>(value);
    (in ? faderIn_ : faderOut_).SetPosNotify(value + 100, 0);
    pw::InvalidateRect(Handle(), nullptr, false);
    Preview();
}

// Runs on every change of an offset field, typed or set by the inside, symmetric and outside
// buttons. Valid percentages are stored and applied as fractions, 25 becoming 0.25.
void CCrossFadeOneTrack::OffsetTyped(bool in) {
    const int id = in ? XFC_OFFSET_IN : XFC_OFFSET_OUT;
    char text[64] = {0};
    pw::GetWindowText(Item(id), text, sizeof text);
    const double typed = std::atof(text);
    if (typed < 0 || typed > 100) {
        char t[32];
        // For 120 the field is rewritten as "100.0000". The plain SetDlgItemText is used on
        // purpose: its EN_CHANGE must get past the updating_ guard, and this outer call then has
        // nothing left to do.
        std::snprintf(t, sizeof t, "%.4f", std::clamp(typed, 0.0, 100.0));
        AnnounceCorrectedValue();
        // The rewrite comes back here with the corrected value.
        pw::SetDlgItemText(Handle(), id, t);
        return;
    }
    float& stored = in ? inPercent_ : outPercent_;
    // Text that changes but keeps its value, such as 50 becoming 50.0, does not touch the objects
    // again.
    if (std::fabs(typed - stored) > 1e-6) {
        stored = static_cast<float>(typed);
        if (in && fadeIn_) {
            AdoptEffectiveFadeIn(fadeIn_);
            ple_FadeInOffset(fadeIn_) = typed / 100.0;
            // Only this side's offset is handed over; the -1 leaves the opposite side unchanged.
            ApplyCrossfadeSettings(project_, length_, length_, 0, typed / 100.0, -1);
            UpdateProjectWindow(project_, 0);
        } else if (!in && fadeOut_) {
            AdoptEffectiveFadeOut(fadeOut_);
            ple_FadeOutOffset(fadeOut_) = typed / 100.0;
            ApplyCrossfadeSettings(project_, length_, length_, 0, -1, typed / 100.0);
            UpdateProjectWindow(project_, 0);
        }
    }
    pw::InvalidateRect(Handle(), nullptr, false);
}

// Parses a length field when it loses the focus. Without an edit it returns at once, because a
// formatted time need not parse back to the exact sample count, and merely tabbing through the
// fields could otherwise alter the crossfade.
void CCrossFadeOneTrack::LengthFieldDone(int id) {
    if (!lengthEdited_) return;
    char text[21] = {0};
    pw::GetWindowText(Item(id), text, sizeof text);
    int64_t v = 0;
    switch (id) {
        case XFC_SAMPLES: v = ParseInt64(text); break;
        case XFC_MILLISECONDS: v = ParseMilliseconds(project_, text); break;
        case XFC_SMPTE: v = ParseSmpte(project_, text, 0, 0, 0); break;
        default:
            v = ParseBarsBeats(project_, text, 1, project_ ? project_->pi_SampleRate : 44100, nullptr);
            break;
    }
    // Clamped while still 64 bits wide, so a huge entry cannot wrap when narrowed and a negative
    // one becomes 0.
    ApplyCrossfadeLength(static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)));
}

// Turns a fader position into a shape: 150 gives 50, 0 gives -100. The number field is updated
// through SetText, leaving Preview as the only apply.
void CCrossFadeOneTrack::FaderMoved(int id, int position) {
    const bool in = id == XFC_FADER_IN;
    FadeCurveDesc& d = in ? CurrentFadeInDesc() : CurrentFadeOutDesc();
    d.shape = static_cast<int16_t>(std::clamp(position, 0, 200) - 100);
    char t[16];
    std::snprintf(t, sizeof t, "%d", static_cast<int>(d.shape));
    SetText(in ? XFC_SHAPE_IN : XFC_SHAPE_OUT, t);
    Preview();
}

// Replaces the crossfade by a hard cut at its middle. Both marked sides lose their fade and are
// trimmed to meet at that point. Projects of a kind other than 2 are left alone.
void CCrossFadeOneTrack::CrossfadeOff() {
    if (!project_ || project_->pi_Kind != 2) return;
    // Position 10000 with an opening fade-in of 4000 puts the cut at 12000.
    const int32_t middle = position_ + openingFadeIn_ / 2;
    for (SampleInfo* t = HeadOf<SampleInfo>(&project_->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            if (o->ple_Flags3 & XF_MARK_IN) {
                o->ple_Flags &= ~XF_ACTIVE;
                o->ple_FadeIn = 0;
                // Start and source start move by the same amount, so the audio stays where it was
                // on the time line. With the cut at 12000, an object starting at 10000 gets d =
                // 2000 and skips 2000 more samples of its source.
                const int32_t d = middle - o->ple_StartZeit;
                o->ple_StartZeit = middle;
                o->ple_SourceStart += d;
                // The hotspot counts from the object's start, so a later start makes it smaller by
                // d; it is held at 0 if the cut passes it.
                const int32_t hot = ObjectHotspot(o);
                if (hot > 0) SetObjectHotspot(o, std::max(0, hot - d));
                UpdateObjectGeometry(o, 0x11, 0x20000);
            }
            if (o->ple_Flags3 & XF_MARK_OUT) {
                o->ple_FadeOut = 0;
                // The end is pulled to the cut only when a fade-in object meets it there; a lone
                // fade-out just loses its fade. An end at 14000 with the cut at 12000 gives d =
                // -2000, which shortens the source end equally.
                if (fadeIn_) {
                    const int32_t d = middle - o->ple_EndZeit;
                    o->ple_EndZeit = middle;
                    o->ple_SourceEnd += d;
                }
                UpdateObjectGeometry(o, 0x22, 0x20000);
            }
        }
    // The applied length must be cleared too, or the next length entry would be measured from a
    // crossfade that is gone.
    length_ = appliedLength_ = 0;
    ShowCrossfadeLength(0);
    UpdateProjectWindow(project_, 0);
}

// Takes percentages and shapes from the fields, clamped to their ranges. Cosine flags and length
// are not read here because their own handlers keep them current. The controls must still exist,
// so call it before the dialog ends.
void CCrossFadeOneTrack::ReadMembers() {
    char text[64] = {0};
    pw::GetWindowText(Item(XFC_OFFSET_IN), text, sizeof text);
    inPercent_ = static_cast<float>(std::clamp(std::atof(text), 0.0, 100.0));
    pw::GetWindowText(Item(XFC_OFFSET_OUT), text, sizeof text);
    outPercent_ = static_cast<float>(std::clamp(std::atof(text), 0.0, 100.0));
    pw::GetWindowText(Item(XFC_SHAPE_IN), text, sizeof text);
    CurrentFadeInDesc().shape = static_cast<int16_t>(std::clamp<long>(std::strtol(text, nullptr, 10), -100, 100));
    pw::GetWindowText(Item(XFC_SHAPE_OUT), text, sizeof text);
    CurrentFadeOutDesc().shape = static_cast<int16_t>(std::clamp<long>(std::strtol(text, nullptr, 10), -100, 100));
}

// Loads the stored default into the dialog and the marked objects. Descriptions and the asymmetric
// flag are set before ApplyCrossfadeLength, because that call writes the current descriptions into
// the objects.
void CCrossFadeOneTrack::GetGlobal() {
    const GlobalCrossfade g = ReadGlobalCrossfade();
    FadeCurveDesc& in = CurrentFadeInDesc();
    FadeCurveDesc& out = CurrentFadeOutDesc();
    in.shape = g.inShape;
    out.shape = g.outShape;
    in.flags = g.inFlags;
    out.flags = g.outFlags;
    const int32_t rate = project_ ? project_->pi_SampleRate : 44100;
    // Fractions of a sample are cut off: 35 ms at 44100 Hz is 1543.5 and becomes 1543.
    const int32_t requested = static_cast<int32_t>(rate * static_cast<double>(g.timeMs) * 0.001);
    inPercent_ = g.inRatio * 100.0f;
    outPercent_ = g.outRatio * 100.0f;
    const bool asymmetric = (g.flags & 1) != 0;
    pw::CheckDlgButton(Handle(), XFC_ASYMMETRIC, asymmetric ? 1 : 0);
    if (fadeIn_) fadeIn_->ple_Flags = asymmetric ? (fadeIn_->ple_Flags | XF_ASYMMETRIC) : (fadeIn_->ple_Flags & ~XF_ASYMMETRIC);
    FillControls();
    ApplyCrossfadeLength(requested);
    pw::InvalidateRect(Handle(), nullptr, true);
}

// Stores the dialog's settings as the default. The existing record is read first and then changed,
// so bits of its flags other than the asymmetric one survive.
void CCrossFadeOneTrack::SetGlobal() {
    ReadMembers();
    GlobalCrossfade g = ReadGlobalCrossfade();
    const FadeCurveDesc& in = CurrentFadeInDesc();
    const FadeCurveDesc& out = CurrentFadeOutDesc();
    g.inShape = in.shape;
    g.outShape = out.shape;
    g.inFlags = in.flags;
    g.outFlags = out.flags;
    const int32_t rate = project_ && project_->pi_SampleRate > 0 ? project_->pi_SampleRate : 44100;
    // Rounding to the nearest millisecond makes up for the truncation in GetGlobal: 1543 samples
    // at 44100 Hz are 34.99 ms and are stored as 35 again. One length serves both times.
    g.timeMs = g.outTimeMs = static_cast<int32_t>(std::lround(static_cast<double>(length_) * 1000.0 / rate));
    g.inRatio = inPercent_ * 0.01f;
    g.outRatio = outPercent_ * 0.01f;
    g.flags = pw::IsDlgButtonChecked(Handle(), XFC_ASYMMETRIC) ? (g.flags | 1u) : (g.flags & ~1u);
    WriteGlobalCrossfade(g);
}

// Acts only if the box differs from the object's flag. Without a fade-in object there is nothing
// to convert, and the click changes just the drawing and what SetGlobal stores.
void CCrossFadeOneTrack::AsymmetricClicked() {
    if (fadeIn_) {
        const bool on = pw::IsDlgButtonChecked(Handle(), XFC_ASYMMETRIC) != 0;
        const bool was = (fadeIn_->ple_Flags & XF_ASYMMETRIC) != 0;
        if (on != was) {
            if (on) {
                MakeCrossfadeAsymmetric(fadeIn_, 0);
            } else {
                fadeIn_->ple_Flags &= ~XF_ASYMMETRIC;
                PlayListEntry* p = nullptr;
                // Walks back to the nearest entry that is a real object, passing over other kinds.
                for (PlayListEntry* q = PrevOf(fadeIn_); q && !p; q = PrevOf(q))
                    if (q->ple_Kind == PLE_OBJECT) p = q;
                // Going back to symmetric refits the previous object only if it is the marked
                // fade-out side and a fade-in exists; an unrelated neighbour is not touched.
                if (fadeIn_->ple_FadeIn && p && (p->ple_Flags3 & XF_MARK_OUT)) {
                    fadeIn_->ple_Flags |= XF_ACTIVE;
                    FitPreviousToFadeIn(fadeIn_);
                }
            }
            UpdateProjectWindow(project_, 0);
        }
    }
    pw::InvalidateRect(Handle(), nullptr, false);
}

// Fits the crossfade to the marked range, whose ends may lie in either order. The length is set
// first, because the move depends on the fade-in that results.
void CCrossFadeOneTrack::GetMarkedRange() {
    if (!project_) return;
    const RangeInfo& r = project_->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        MsgNoRangeMarked();
        return;
    }
    const int32_t left = std::min(r.ri_Left, r.ri_Right);
    const int32_t length = std::abs(r.ri_Right - r.ri_Left);
    ApplyCrossfadeLength(length);
    for (SampleInfo* t = HeadOf<SampleInfo>(&project_->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags3 & XF_MARK_IN)) {
                // Lines up the middle of the fade-in with the middle of the range. For a range
                // 10000..14000, a start at 9000 and a fade-in of 4000 this moves by 1000; if only
                // 3000 could be had, the fade would start at 10500 and still be centred. One
                // marked object is enough, as the move takes the whole crossfade along.
                MoveCrossfadeBy(left + length / 2 - o->ple_FadeIn / 2 - o->ple_StartZeit);
                return;
            }
}

// Ends with IDOK like a confirmed edit, and leaves in navigation_ which way to go on: 1 for
// previous, 2 for next.
void CCrossFadeOneTrack::Navigate(int result) {
    if (auto f = GetCrossfadeHooks().saveWindowPlacement) f(Handle(), "CrossFade");
    navigation_ = result;
    ReadMembers();
    EndDialog(pw::IDOK);
}

bool CCrossFadeOneTrack::OnCommand(int id, int code, HWND control) {
    // Swallows the notifications caused by the dialog's own SetText calls.
    if (updating_) return true;
    switch (id) {
        case XFC_SHAPE_IN: case XFC_SHAPE_OUT:
            if (code == pw::EN_CHANGE) ShapeTyped(id == XFC_SHAPE_IN);
            return true;
        case XFC_OFFSET_IN: case XFC_OFFSET_OUT:
            if (code == pw::EN_CHANGE) OffsetTyped(id == XFC_OFFSET_IN);
            return true;
        case XFC_SAMPLES: case XFC_MILLISECONDS: case XFC_SMPTE: case XFC_BARS:
            // Typing a length only notes the edit. It is applied when the field loses the focus,
            // so half-typed numbers never resize the objects.
            if (code == pw::EN_CHANGE) lengthEdited_ = true;
            if (code == pw::EN_KILLFOCUS) LengthFieldDone(id);
            return true;
        default: break;
    }
    if (code != pw::BN_CLICKED) return CBeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case XFC_OUT_LINEAR: ShapeButton(false, false, 0); return true;
        case XFC_OUT_EXP: ShapeButton(false, false, 100); return true;
        case XFC_OUT_LOG: ShapeButton(false, false, -100); return true;
        case XFC_OUT_COS: ShapeButton(false, true, 100); return true;
        case XFC_OUT_SINCOS: ShapeButton(false, true, -100); return true;
        case XFC_IN_LINEAR: ShapeButton(true, false, 0); return true;
        case XFC_IN_EXP: ShapeButton(true, false, 100); return true;
        case XFC_IN_LOG: ShapeButton(true, false, -100); return true;
        case XFC_IN_COS: ShapeButton(true, true, 100); return true;
        case XFC_IN_SINCOS: ShapeButton(true, true, -100); return true;
        case XFC_COSINE_IN: case XFC_COSINE_OUT: {
            FadeCurveDesc& d = id == XFC_COSINE_IN ? CurrentFadeInDesc() : CurrentFadeOutDesc();
            // Only bit 0 changes; the shape value stays, so the box switches between the plain and
            // the cosine form of the same shape.
            d.flags = pw::IsDlgButtonChecked(Handle(), id) ? (d.flags | 1u) : (d.flags & ~1u);
            pw::InvalidateRect(Handle(), nullptr, false);
            Preview();
            return true;
        }
        case XFC_INSIDE: case XFC_SYMMETRIC: case XFC_OUTSIDE: {
            const double v = id == XFC_INSIDE ? 0 : id == XFC_SYMMETRIC ? 50 : 100;
            char t[32];
            std::snprintf(t, sizeof t, "%.4f", v);
            // Written without SetText so that each EN_CHANGE reaches OffsetTyped, which stores and
            // applies the value for its side. Through SetText these buttons would change nothing
            // but the text.
            pw::SetDlgItemText(Handle(), XFC_OFFSET_IN, t);
            pw::SetDlgItemText(Handle(), XFC_OFFSET_OUT, t);
            return true;
        }
        case XFC_LEN_MINUS2: ChangeCrossfadeLengthBy(-MoveStep(1)); return true;
        case XFC_LEN_MINUS1: ChangeCrossfadeLengthBy(-MoveStep(0)); return true;
        case XFC_LEN_PLUS1: ChangeCrossfadeLengthBy(MoveStep(0)); return true;
        case XFC_LEN_PLUS2: ChangeCrossfadeLengthBy(MoveStep(1)); return true;
        case XFC_MOVE_STEPS: EditStepWidths(Handle()); return true;
        case XFC_POS_MINUS2: MoveCrossfadeBy(-MoveStep(1)); return true;
        case XFC_POS_MINUS1: MoveCrossfadeBy(-MoveStep(0)); return true;
        case XFC_POS_PLUS1: MoveCrossfadeBy(MoveStep(0)); return true;
        case XFC_POS_PLUS2: MoveCrossfadeBy(MoveStep(1)); return true;
        case XFC_GET_RANGE: GetMarkedRange(); return true;
        case XFC_GET: GetGlobal(); return true;
        case XFC_SET: SetGlobal(); return true;
        case XFC_ASYMMETRIC: AsymmetricClicked(); return true;
        case XFC_OFF: CrossfadeOff(); return true;
        case XFC_PLAY:
            if (project_) MySpace(project_, 0);
            return true;
        case XFC_PREVIOUS: Navigate(1); return true;
        case XFC_NEXT: Navigate(2); return true;
        case XFC_HELP: return true;
        default: return CBeautyDialog::OnCommand(id, code, control);
    }
}

// Handles fader moves (control id in w, position in l), the delayed redraw, check box colours and
// painting. Everything else goes on to the base dialog.
intptr_t CCrossFadeOneTrack::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    switch (msg) {
        case kMsgFaderHScroll:
        case kMsgFaderVScroll:
            if (static_cast<int>(w) == XFC_FADER_IN || static_cast<int>(w) == XFC_FADER_OUT) {
                FaderMoved(static_cast<int>(w), static_cast<int>(l));
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_TIMER:
            if (w == kRedrawTimer) {
                // Windows timers repeat until killed, so it is stopped here to give one redraw for
                // each restart.
                pw::KillTimer(Handle(), kRedrawTimer);
                timer_ = 0;
                UpdateProjectWindow(project_, 0);
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_CTLCOLORBTN:
            // Check boxes on the dialog face, like the static texts.
            *handled = true;
            return reinterpret_cast<intptr_t>(OnCtlColor(reinterpret_cast<pg::HDC>(w), reinterpret_cast<HWND>(l), 0));
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            pg::HDC dc = pw::BeginPaint(Handle(), &ps);
            DrawCrossfadeGraphics(dc);
            pw::EndPaint(Handle(), &ps);
            *handled = true;
            return 0;
        }
        default: break;
    }
    return CBeautyDialog::OnMessage(msg, w, l, handled);
}

// Draws both fades into the graphics box. An asymmetric crossfade gets two halves with a white
// line between them, fade-out above and fade-in below; otherwise both curves share the full
// height.
void CCrossFadeOneTrack::DrawCrossfadeGraphics(pg::HDC dc) {
    HWND area = Item(XFC_GRAPHICS);
    if (!dc || !area) return;
    RECT r{};
    pw::GetWindowRect(area, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    // The control's rectangle comes in screen coordinates, while the paint context works in the
    // dialog's client coordinates.
    pw::ScreenToClient(Handle(), &a);
    pw::ScreenToClient(Handle(), &b);
    const RECT box{a.x, a.y, b.x, b.y};
    pg::HBRUSH black = pg::CreateSolidBrush(pg::RGB(0, 0, 0));
    dc->FillRect(&box, black);
    pg::DeleteObject(black);
    const bool asymmetric = pw::IsDlgButtonChecked(Handle(), XFC_ASYMMETRIC) != 0;
    const FadeCurveDesc& in = CurrentFadeInDesc();
    const FadeCurveDesc& out = CurrentFadeOutDesc();
    const std::vector<FadeShapePoint> outPoints = ShapePoints(fadeOut_, kCurveFadeOutShape);
    const std::vector<FadeShapePoint> inPoints = ShapePoints(fadeIn_, kCurveFadeInShape);
    // These curves point into the vectors above, which therefore have to live until both previews
    // are drawn.
    const FadeShapeCurve outCurve{outPoints.data(), static_cast<int32_t>(outPoints.size())};
    const FadeShapeCurve inCurve{inPoints.data(), static_cast<int32_t>(inPoints.size())};
    const int32_t left = box.left + 2, right = box.right - 2, top = box.top + 2, bottom = box.bottom - 2;
    const int32_t middle = (top + bottom) / 2;
    if (asymmetric) {
        pg::HPEN white = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(255, 255, 255));
        pg::HPEN old = dc->SelectObject(white);
        dc->MoveTo(box.left, middle);
        dc->LineTo(box.right, middle);
        // The old pen goes back before the new one is deleted, as a pen must not be deleted while
        // it is selected.
        dc->SelectObject(old);
        pg::DeleteObject(white);
    }
    // The mode is 0 or 1 for a side that has an object and 2 or 3 for one without. The fade-out
    // offset is passed only in the asymmetric case, with -1 standing for none.
    DrawFadePreview(&out, &in, fadeOut_ ? 0u : 2u, dc, left, right, top, asymmetric ? middle - 1 : bottom,
                    outPoints.empty() ? nullptr : &outCurve, asymmetric ? outPercent_ / 100.0f : -1.0f);
    DrawFadePreview(&out, &in, fadeIn_ ? 1u : 3u, dc, left, right, asymmetric ? middle + 1 : top, bottom,
                    inPoints.empty() ? nullptr : &inCurve, inPercent_ / 100.0f);
}

// The final apply uses the same length twice and -1 for both offsets, so it writes the current
// shapes without changing length or offsets. With the null timer owner it starts no redraw.
void CCrossFadeOneTrack::OnOK() {
    if (auto f = GetCrossfadeHooks().saveWindowPlacement) f(Handle(), "CrossFade");
    ApplyCrossfadeSettings(project_, length_, length_, 1, -1, -1);
    EndDialog(pw::IDOK);
}

// Only closes the dialog. Previews have already changed the objects, so going back depends on the
// snapshot of the editing run.
void CCrossFadeOneTrack::OnCancel() { EndDialog(pw::IDCANCEL); }

// The timer belongs to this window and is stopped before the base class finishes the teardown.
void CCrossFadeOneTrack::OnDestroy() {
    pw::KillTimer(Handle(), kRedrawTimer);
    timer_ = 0;
    CBeautyDialog::OnDestroy();
}

// The elastic audio editor's own buttons and its slice panel, pressed as a user
// does on a saved project of one selected object (a 1 s sox sine at 450 Hz):
// "&Direct" and "&Relative" keep the object's pitch shift, "Bypass" takes the edit
// out of playback and puts it back, "Reset" flattens every curve, and the slice
// panel's key and scale choose the tone its "Tune!" moves each note to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "EndToEndSupport.h"
#include "StretchMeasure.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RubbBandObject.h"
#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "fxdialogs/elastic/ElasticModel.h"
#include "fxdialogs/elastic/ElasticPanels.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "storage/project/LoadSave.h"

using namespace plat::win;

namespace elastic_buttons {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = kRate;
constexpr double kSineHz = 450.0;

PlayListEntry* FirstObjectOf(ProjektInfo* pi) {
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    return t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr;
}

// The decoded values of an object curve, in semitones.
std::vector<double> CurveSemitones(PlayListEntry* o, int32_t id) {
    std::vector<double> v;
    if (RubberBand* c = o ? FindObjectCurve(o, id, 0) : nullptr)
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&c->rb_Points); p; p = NextOf(p))
            v.push_back(DecodeSemitones(p->rle_Value));
    return v;
}

// The value of a curve of the tree at x, interpolated between the points of the
// segment that spans it; false outside every segment.
bool ReferenceAt(PitchNode* curve, int32_t x, double* value) {
    for (PitchNode* s = curve->head; s; s = s->next)
        for (PitchNode* p = s->head; p && p->next; p = p->next)
            if (p->x <= x && x <= p->next->x) {
                const double w = p->next->x > p->x ? static_cast<double>(x - p->x) / (p->next->x - p->x) : 0.0;
                *value = p->y + w * (p->next->y - p->y);
                return true;
            }
    return false;
}

// The tone a note at `semitones` from A moves to under key and scale, from the
// scale's intervals: the tone whose semitone band holds the note when the scale
// has it, else the nearest tone the scale has, the lower one on a tie.
int NearestScaleTone(double semitones, int key, int scale) {
    static const std::vector<int> kIntervals[5] = {
        {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10}, {0, 2, 3, 5, 7, 8, 11}, {0, 2, 5, 7, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    auto allowed = [&](int tone) {
        const int pitchClass = ((9 + tone) % 12 + 12) % 12;  // tone 0 is A
        const int interval = (pitchClass - key + 12) % 12;
        for (int i : kIntervals[scale])
            if (i == interval) return true;
        return false;
    };
    const int idx = static_cast<int>(std::floor(semitones + 0.5));
    int up = idx, down = idx;
    while (!allowed(up)) ++up;
    while (!allowed(down)) --down;
    return idx - down > up - idx ? up : down;
}

// The tone of the scale nearest to a pitch (where the contour tuner settles).
int NearestAllowedPitch(double semitones, int key, int scale) {
    int best = 0;
    double distance = 1e9;
    for (int tone = -24; tone <= 24; ++tone)
        if (NearestScaleTone(tone, key, scale) == tone && std::fabs(tone - semitones) < distance)
            best = tone, distance = std::fabs(tone - semitones);
    return best;
}

struct ElasticButtons : StartedAppFixture {
    ProjektInfo* v = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSineProject(dir, h, &v));
    }
    // buttons.VIP: one track, the stereo sine as one selected object, saved and
    // opened from the File menu.
    static void OpenSineProject(const qortest::ScratchDir& dir, Harness& h, ProjektInfo** v) {
        ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") + "' synth 1 sine " +
                                 std::to_string(static_cast<int>(kSineHz)) + " vol 0.5 2>&1; echo $?"),
                  "0\n");
        ProjektInfo* p = qortest::EdlTrackProject(dir, "Voice", kFrames);
        ASSERT_NE(FirstObjectOf(p), nullptr);
        FirstObjectOf(p)->ple_Flags |= PLE_SELECTED;
        const std::string vip = plat::os::ToWindowsPath(dir.Path()) + "buttons.VIP";
        ASSERT_NE(SaveProjektFile(p, vip, 1, 0), nullptr);
        DeleteProjekt(p);
        *v = qortest::OpenFromFileMenu(h, vip);
        ASSERT_NE(FirstObjectOf(*v), nullptr);
        FirstObjectOf(*v)->ple_Flags |= PLE_SELECTED;
    }
    void TearDown() override {
        if (CDSP15* e = GetElasticEditor()) e->DestroyWindow();
        h.Pump();
        StartedAppFixture::TearDown();
    }
    CDSP15* OpenEditor() {
        Command(34455);
        h.Pump();
        CDSP15* e = GetElasticEditor();
        if (e) EXPECT_TRUE(e->skinOk) << e->missingText;
        return e;
    }
    void Press(HWND button) {
        ASSERT_NE(button, nullptr);
        h.Click(h.Centre(button));
        h.Pump();
        h.Advance(600);
    }
    void PressItem(CDSP15* e, int id) { Press(GetDlgItem(e->Handle(), id)); }
    // "&Direct", then the Pitch panel's "Detection" (its dialog runs to the end).
    void DirectWithDetection(CDSP15* e) {
        PressItem(e, 3965);
        ASSERT_EQ(e->mode, 1);
        auto* pda = static_cast<CAdvPSSubDlgPDA*>(e->panels[3]);
        ASSERT_NE(pda, nullptr);
        Press(pda->button.Handle());
        ASSERT_NE(EntryOf(e), nullptr);
        ASSERT_TRUE(EntryOf(e)->entryFlags & kEfDetected);
    }
    static PitchNode* EntryOf(CDSP15* e) {
        PitchNode* g = e->control.tree.GroupAt(e->ed.currentGroup);
        return g ? g->head : nullptr;
    }
    // The mean value of every segment of the entry's curve of a kind.
    static std::vector<double> SegmentMeans(CDSP15* e, int32_t kind) {
        std::vector<double> means;
        PitchNode* c = EntryOf(e) ? FirstCurveOfKind(EntryOf(e), kind) : nullptr;
        for (PitchNode* s = c ? c->head : nullptr; s; s = s->next) {
            double sum = 0;
            for (PitchNode* p = s->head; p; p = p->next) sum += p->y;
            means.push_back(sum / s->childCount);
        }
        return means;
    }
};

// The program started with a standard pitch of 432 Hz in its settings.
struct ElasticStandardPitch : AppInstanceFixture {
    ProjektInfo* v = nullptr;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        std::FILE* f = std::fopen(options.settingsFile.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("[PitchAndFamily]\r\nStandardPitch=432.000000\r\n", f);
        std::fclose(f);
        ASSERT_TRUE(InitInstance(options));
        ASSERT_NO_FATAL_FAILURE(ElasticButtons::OpenSineProject(dir, h, &v));
    }
    void TearDown() override {
        if (CDSP15* e = GetElasticEditor()) e->DestroyWindow();
        h.Pump();
        AppInstanceFixture::TearDown();
    }
};

}  // namespace elastic_buttons

using elastic_buttons::ElasticButtons;
using elastic_buttons::ElasticStandardPitch;
namespace ebt = elastic_buttons;

// A shift of +3 semitones over the object survives "&Direct" (where the edit
// curve is the detected pitch plus 3 at every point) and "&Relative" unchanged;
// "Bypass" switches the object's automation off and on again; "Reset" flattens the
// edit and the reference, and OK writes a flat shift back.
TEST_F(ElasticButtons, DirectAndBackKeepTheShiftBypassTogglesItAndResetFlattensIt) {
    PlayListEntry* o = ebt::FirstObjectOf(v);
    RubberBand* shift = FindObjectCurve(o, kShiftCurveId, 1);
    ASSERT_NE(shift, nullptr);
    for (int32_t x : {0, ebt::kFrames / 2, ebt::kFrames - 1})
        ASSERT_NE(AddRubberBandPoint(shift, x, EncodeSemitones(3.0f), 0), nullptr);
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(TestObjectTempoPitchFlag(o, 4));

    ASSERT_NO_FATAL_FAILURE(DirectWithDetection(e));
    PitchNode* entry = EntryOf(e);
    ASSERT_NE(entry, nullptr);
    PitchNode* reference = FirstCurveOfKind(entry, kCurveReference);
    PitchNode* edit = FirstCurveOfKind(entry, kCurveEdit);
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(edit, nullptr);
    // The detected pitch of the sine (a tenth of a second in from either end, past
    // the detector's settling), and the absolute target 3 above it everywhere.
    int32_t compared = 0, inner = 0;
    for (PitchNode* s = reference->head; s; s = s->next)
        for (PitchNode* p = s->head; p; p = p->next)
            if (p->x > ebt::kRate / 10 && p->x < ebt::kFrames - ebt::kRate / 10) {
                ++inner;
                EXPECT_NEAR(p->y, 12.0 * std::log2(ebt::kSineHz / 440.0), 0.1) << p->x;
            }
    EXPECT_GT(inner, 20);
    for (PitchNode* es = edit->head; es; es = es->next)
        for (PitchNode* ep = es->head; ep; ep = ep->next) {
            double at = 0;
            if (!ebt::ReferenceAt(reference, ep->x, &at)) continue;
            ++compared;
            EXPECT_NEAR(ep->y - at, 3.0, 1.0 / 64) << ep->x;
        }
    EXPECT_GT(compared, 20);

    PressItem(e, 93);
    ASSERT_EQ(e->mode, 0);
    for (PitchNode* s = FirstCurveOfKind(EntryOf(e), kCurveEdit)->head; s; s = s->next)
        for (PitchNode* p = s->head; p; p = p->next) EXPECT_NEAR(p->y, 3.0, 1.0 / 64) << p->x;

    // Bypass is a switch: down, the object plays without the edit; up, with it.
    PressItem(e, 301);
    EXPECT_FALSE(TestObjectTempoPitchFlag(o, 4));
    PressItem(e, 301);
    EXPECT_TRUE(TestObjectTempoPitchFlag(o, 4));

    PressItem(e, 308);
    EXPECT_EQ(e->mode, 0);
    for (int32_t kind : {kCurveReference, kCurveEdit}) {
        PitchNode* c = FirstCurveOfKind(EntryOf(e), kind);
        ASSERT_NE(c, nullptr) << kind;
        for (PitchNode* s = c->head; s; s = s->next)
            for (PitchNode* p = s->head; p; p = p->next) EXPECT_EQ(p->y, 0.0f) << kind << " " << p->x;
    }
    PressItem(e, 1);
    ASSERT_EQ(GetElasticEditor(), nullptr);
    const std::vector<double> written = ebt::CurveSemitones(o, kShiftCurveId);
    ASSERT_FALSE(written.empty());
    for (double s : written) EXPECT_EQ(s, 0.0);
}

// Settings changed outside the editor while it shows the object reach it: a new
// algorithm is read into the object's entry; one that switches to or from
// "Resample", and a new tempo, mark the editor for a refresh, which its Refresh
// command takes back.
TEST_F(ElasticButtons, SettingsChangedOutsideTheEditorReachIt) {
    PlayListEntry* o = ebt::FirstObjectOf(v);
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(EntryOf(e), nullptr);
    ASSERT_EQ(e->ed.refreshPending, 0);
    ASSERT_EQ(EntryOf(e)->algorithm, 0);
    // Each row from the algorithm the row before left; Refresh after each.
    const struct {
        int32_t bits, algorithm, pending;
    } cases[] = {{512, 3, 1}, {32, 7, 0}, {512, 3, 0}, {128, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_TRUE(SetObjectStretchAlgorithm(o, c.bits, kTpfCreate));
        EXPECT_EQ(EntryOf(e)->algorithm, c.algorithm);
        EXPECT_EQ(e->ed.refreshPending, c.pending);
        SendMessage(e->Handle(), WM_COMMAND, 39870, 0);
        h.Pump();
        EXPECT_EQ(e->ed.refreshPending, 0);
    }
    EXPECT_TRUE(SetObjectStretchAlgorithm(o, 512, kTpfCreate));
    SendMessage(e->Handle(), WM_COMMAND, 39870, 0);
    h.Pump();
    EXPECT_TRUE(SetObjectTempoFactor(o, 0.8f, kTpfCreate));
    EXPECT_EQ(e->ed.refreshPending, 1);
    // "Reset" takes the change up first only with the automatic refresh on.
    const int32_t before = GetElasticEditorSettings().autoRefresh;
    for (int32_t on : {0, 1}) {
        SCOPED_TRACE(on);
        e->control.autoRefresh = on;
        PressItem(e, 308);
        EXPECT_EQ(e->ed.refreshPending, on ? 0 : 1);
        EXPECT_EQ(e->mode, 0);
    }
    PressItem(e, 1);
    EXPECT_EQ(GetElasticEditor(), nullptr);
    // The switch is kept in the settings when the editor closes.
    EXPECT_EQ(GetElasticEditorSettings().autoRefresh, 1);
    GetElasticEditorSettings().autoRefresh = before;
}

// A shift of -5 semitones through "&Direct", "&Relative" and OK:
// the shift written back is the -5 it was.
TEST_F(ElasticButtons, ASwitchToDirectAndBackWritesTheShiftBackAsItWas) {
    PlayListEntry* o = ebt::FirstObjectOf(v);
    RubberBand* shift = FindObjectCurve(o, kShiftCurveId, 1);
    ASSERT_NE(shift, nullptr);
    for (int32_t x : {0, ebt::kFrames / 3, ebt::kFrames - 1})
        ASSERT_NE(AddRubberBandPoint(shift, x, EncodeSemitones(-5.0f), 0), nullptr);
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_NO_FATAL_FAILURE(DirectWithDetection(e));
    PressItem(e, 93);
    ASSERT_EQ(e->mode, 0);
    PressItem(e, 1);
    ASSERT_EQ(GetElasticEditor(), nullptr);
    const std::vector<double> written = ebt::CurveSemitones(o, kShiftCurveId);
    ASSERT_FALSE(written.empty());
    for (double s : written) EXPECT_NEAR(s, -5.0, 1.0 / 128);
}

// The slice panel's key and scale lists choose the tone its tone "Tune!" moves the
// detected note to (the tone the scale has next to the note's own, computed from
// the scale's intervals) and the one its pitch contour "Tune!" settles on (the
// scale's nearest); its "Reset" and Ctrl+Z give the detected pitch back.
TEST_F(ElasticButtons, TheSlicePanelsKeyAndScaleChooseTheToneOfItsTune) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_NO_FATAL_FAILURE(DirectWithDetection(e));
    auto* tune = static_cast<CAdvPSSubDlgTune*>(e->panels[2]);
    ASSERT_NE(tune, nullptr);
    const std::vector<double> detected = SegmentMeans(e, kCurveEdit);
    ASSERT_FALSE(detected.empty());
    auto choose = [&](int combo, int entry) {
        SendMessage(tune->combos[combo].Handle(), CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
        SendMessage(tune->Handle(), WM_COMMAND,
                    MAKEWPARAM(GetDlgCtrlID(tune->combos[combo].Handle()), CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(tune->combos[combo].Handle()));
        h.Pump();
    };
    struct Case {
        int key, scale, tone, contour;
    };
    // 450 Hz lies 0.39 semitones above A.
    const Case cases[] = {{0, 0, 0, 0}, {1, 0, -1, 1}, {10, 3, 1, 1}, {6, 2, 0, 0}, {11, 3, -1, -1}, {3, 4, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " scale " << c.scale);
        choose(0, c.key);
        choose(1, c.scale);
        EXPECT_EQ(e->ed.scale.key, c.key);
        EXPECT_EQ(e->ed.scale.scale, c.scale);
        EXPECT_EQ(SendMessage(tune->combos[0].Handle(), CB_GETCURSEL, 0, 0), c.key);
        EXPECT_EQ(SendMessage(tune->combos[1].Handle(), CB_GETCURSEL, 0, 0), c.scale);
        h.Key('A', Harness::kCtrl);
        h.Pump();
        Press(tune->buttons[1].Handle());
        const std::vector<double> means = SegmentMeans(e, kCurveEdit);
        ASSERT_EQ(means.size(), detected.size());
        for (size_t i = 0; i < means.size(); ++i) {
            const int expected = ebt::NearestScaleTone(detected[i], c.key, c.scale);
            EXPECT_EQ(expected, c.tone);
            EXPECT_NEAR(means[i], expected, 1e-3) << i;
        }
        h.Key('A', Harness::kCtrl);
        h.Pump();
        Press(tune->buttons[2].Handle());
        EXPECT_EQ(SegmentMeans(e, kCurveEdit), detected);
        // The pitch contour's "Tune!" settles on the scale's nearest tone a tenth of
        // a second into the note.
        h.Key('A', Harness::kCtrl);
        h.Pump();
        Press(tune->buttons[0].Handle());
        const int target = ebt::NearestAllowedPitch(detected.front(), c.key, c.scale);
        EXPECT_EQ(target, c.contour);
        int32_t tuned = 0;
        for (PitchNode* s = FirstCurveOfKind(EntryOf(e), kCurveEdit)->head; s; s = s->next)
            for (PitchNode* p = s->head; p; p = p->next)
                if (p->x > s->head->x + ebt::kRate / 10 && p->x < s->tail->x - ebt::kRate / 10) {
                    ++tuned;
                    EXPECT_NEAR(p->y, target, 0.02) << p->x;
                }
        EXPECT_GT(tuned, 100);
        h.Key('A', Harness::kCtrl);
        h.Pump();
        Press(tune->buttons[2].Handle());
        EXPECT_EQ(SegmentMeans(e, kCurveEdit), detected);
    }
    // Ctrl+Z takes a tuning back.
    h.Key('A', Harness::kCtrl);
    h.Pump();
    Press(tune->buttons[1].Handle());
    ASSERT_NE(SegmentMeans(e, kCurveEdit), detected);
    SetFocus(e->control.Handle());
    h.Key('Z', Harness::kCtrl);
    h.Pump();
    EXPECT_EQ(SegmentMeans(e, kCurveEdit), detected);
}

// A new project takes the standard pitch of the settings; the editor proposes it
// in "Change Standard Pitch" (Shift+R), and a cancelled requester leaves it.
TEST_F(ElasticStandardPitch, ANewProjectTakesTheSettingsStandardPitchAndTheEditorProposesIt) {
    EXPECT_FLOAT_EQ(v->pi_TuningFrequency, 432.0f);
    Command(34455);
    h.Pump();
    CDSP15* e = GetElasticEditor();
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->ed.standardPitch, 432.0f);
    std::string proposed;
    h.AnswerModalWith([&](HWND dlg) {
        proposed = GetWindowString(GetDlgItem(dlg, 305));
        h.Click(h.Centre(GetDlgItem(dlg, IDCANCEL)));
    });
    SetFocus(e->control.Handle());
    h.Key('R', Harness::kShift);
    h.Pump();
    EXPECT_EQ(std::stod(proposed.empty() ? "0" : proposed), 432.0) << proposed;
    EXPECT_FLOAT_EQ(e->ed.standardPitch, 432.0f);
    EXPECT_FLOAT_EQ(v->pi_TuningFrequency, 432.0f);
}

// The View panel's "Wave form" and reference switches and the "Tones" button of
// direct mode change the curve view, and the menu's check marks follow them; the
// reference switch shows only in direct mode.
TEST_F(ElasticButtons, TheViewSwitchesAndTheTonesButtonChangeTheViewAndTheMenuFollows) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    auto* view = static_cast<CAdvPSSubDlgView*>(e->panels[0]);
    ASSERT_NE(view, nullptr);
    auto checked = [&](UINT id) { return (GetMenuState(e->menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
    EXPECT_FALSE(IsWindowVisible(view->buttons[1].Handle()));
    const int32_t wave = e->control.GetWaveformMode();
    for (int press = 0; press < 2; ++press) {
        Press(view->buttons[0].Handle());
        const int32_t expected = press == 0 ? (wave == 1 ? 0 : 1) : wave;
        EXPECT_EQ(e->control.GetWaveformMode(), expected) << press;
        EXPECT_EQ(checked(39881), expected == 1) << press;
        EXPECT_EQ(view->buttons[0].GetCheck() != 0, expected == 1) << press;
    }
    ASSERT_NO_FATAL_FAILURE(DirectWithDetection(e));
    EXPECT_TRUE(IsWindowVisible(view->buttons[1].Handle()));
    const bool shown = e->control.ShowReferenceCurve(0) != 0;
    for (int press = 0; press < 2; ++press) {
        Press(view->buttons[1].Handle());
        const bool expected = press == 0 ? !shown : shown;
        EXPECT_EQ(e->control.ShowReferenceCurve(0) != 0, expected) << press;
        EXPECT_EQ(checked(39882), expected) << press;
    }
    // "Tones": the tone display off and on again.
    ASSERT_EQ(e->control.editMode, 4);
    EXPECT_TRUE(checked(39867));
    PressItem(e, 4498);
    EXPECT_EQ(e->control.editMode, 0);
    EXPECT_FALSE(checked(39867));
    PressItem(e, 4498);
    EXPECT_EQ(e->control.editMode, 4);
    EXPECT_TRUE(checked(39867));
}

// Played by the program after OK and a save: "Bypass" down plays the object
// without its +3 semitone shift (the sine's own 450 Hz), up with it
// (450 x 2^(3/12) Hz), on "Standard" over the object's length.
TEST_F(ElasticButtons, BypassIsHeardInThePlayedProject) {
    struct Case {
        bool bypass;
        double hz;
    };
    for (const Case& c : {Case{true, ebt::kSineHz}, Case{false, ebt::kSineHz * std::pow(2.0, 3.0 / 12.0)}}) {
        SCOPED_TRACE(c.bypass ? "bypassed" : "with the edit");
        PlayListEntry* o = ebt::FirstObjectOf(v);
        RubberBand* shift = FindObjectCurve(o, kShiftCurveId, 1);
        ASSERT_NE(shift, nullptr);
        if (!HeadOf<RubberListEntry>(&shift->rb_Points))
            for (int32_t x : {0, ebt::kFrames - 1}) ASSERT_NE(AddRubberBandPoint(shift, x, EncodeSemitones(3.0f), 0), nullptr);
        CDSP15* e = OpenEditor();
        ASSERT_NE(e, nullptr);
        h.Key('A', Harness::kCtrl);
        h.Pump();
        SendMessage(e->Handle(), WM_COMMAND, 39861, 0);  // Standard: the length stays
        h.Pump();
        HWND bypass = GetDlgItem(e->Handle(), 301);
        ASSERT_NE(bypass, nullptr);
        if ((e->buttons[14].GetCheck() != 0) != c.bypass) Press(bypass);
        ASSERT_EQ(e->buttons[14].GetCheck() != 0, c.bypass);
        EXPECT_EQ(TestObjectTempoPitchFlag(o, 4), !c.bypass);
        PressItem(e, 1);
        ASSERT_EQ(GetElasticEditor(), nullptr);
        // (The shift loaded under "Resample" set the object's tempo, which
        // "Standard" keeps: the object lasts 2^(-3/12) s.)
        const double seconds = static_cast<double>(o->ple_EndZeit - o->ple_StartZeit) / ebt::kRate;
        EXPECT_NEAR(seconds, std::pow(2.0, -3.0 / 12.0), 0.001);
        const std::string vip = plat::os::ToWindowsPath(dir.Path()) + "played.VIP";
        ASSERT_NE(SaveProjektFile(v, vip, 1, 0), nullptr);
        const std::string out = dir.File("out.wav");
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("played.VIP"), out);
        EXPECT_EQ(run.status, 0) << run.log;
        if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
        const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            const auto [first, last] = qortest::SoundingSpan(got, ch, 0.05f);
            ASSERT_LT(first, last) << "silent output";
            EXPECT_NEAR(static_cast<double>(last + 1 - first) / ebt::kRate, seconds, 0.05);
            for (size_t at = first; at + 8192 < last; at += 8192)
                EXPECT_NEAR(qortest::PeakHz(got, ch, at, 8192), c.hz, c.hz * 0.005) << at;
        }
    }
}

// The dynamics dialogs opened from the object editor's "Track Dynamics..." and
// "Distortion" slots over the object's dynamics block: the block follows the
// controls live, OK keeps and Cancel restores it; and the pictures of the three
// dynamics dialogs, each opened by its command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ScreenshotSupport.h"
#include "app/ObjectEditorFixture.h"
#include "AudioEffects/core/AudioEffect.h"
#include "DSP/dynamics/Compr.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/devices/OutputUnits.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/RenderEngine.h"
#include "engine/Lists.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DistortionDialog.h"
#include "fxdialogs/dynamics/DynamicsGraph.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "view/objecteditor/ObjectEditorSlots.h"

namespace pw = plat::win;

namespace {

struct DynamicsObjectEditorTest : ObjectEditorFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ObjectEditorFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSong(false));
    }
    CFadeObject* OpenEditorOn(PlayListEntry* o) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                x->ple_Flags &= ~PLE_SELECTED;
        o->ple_Flags |= PLE_SELECTED;
        Command(32973);
        return GetOpenObjectEditor();
    }
    void TypeInto(pw::HWND dlg, int id, const std::string& text) {
        pw::HWND edit = pw::GetDlgItem(dlg, id);
        ASSERT_NE(edit, nullptr) << id;
        h.Click(h.Centre(edit));
        h.Pump();
        pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
        h.Text(text);
        h.Key(pw::VK_TAB);
        h.Pump();
        h.Advance(600);
    }
    void Choose(pw::HWND dlg, int id, int index) {
        pw::SendDlgItemMessage(dlg, id, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
    }
    // One meter tick of a dialog with the given published levels: what the meters
    // then hold, "in out".
    std::string MeterTick(pw::HWND dlg, float in, float out) {
        LastPeakLevelLeft = in, LastPeakLevelRight = out;
        pw::SendMessage(dlg, pw::WM_TIMER, 1, 0);
        return std::to_string(static_cast<int>(LastPeakLevelLeft.load())) + " " +
               std::to_string(static_cast<int>(LastPeakLevelRight.load()));
    }
    void Click(pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
        h.Advance(600);
    }
};

}  // namespace

// "Limiter" at -12 through the object editor: the block takes the values while the
// dialog is open and keeps them after OK; a later Cancel of a gate restores them.
TEST_F(DynamicsObjectEditorTest, TrackDynamicsEditsTheObjectsBlockLive) {
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    std::string caption;
    int32_t liveMode = 0;
    float liveThreshold = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        Choose(dlg, 935, 5);
        TypeInto(dlg, 271, "-12");
        liveMode = o->ple_Dynamics ? o->ple_Dynamics->mode : 0;
        liveThreshold = o->ple_Dynamics ? o->ple_Dynamics->threshold : 0;
        qortest::Screenshot(h, dlg, "dynamics-169-limiter", qortest::ShotCheck::Drawn);
        Click(dlg, pw::IDOK);
    });
    pw::SendMessage(e->Handle(), pw::WM_COMMAND, 33934, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Compressor / Expander / Noise Gate / Limiter - Object Editor");
    EXPECT_EQ(liveMode, 3);
    EXPECT_FLOAT_EQ(liveThreshold, -12.0f);
    ASSERT_NE(o->ple_Dynamics, nullptr);
    EXPECT_EQ(o->ple_Dynamics->mode, 3);
    EXPECT_FLOAT_EQ(o->ple_Dynamics->threshold, -12.0f);
    EXPECT_EQ(o->ple_Dynamics->flags & 1, 0);

    int32_t gateLive = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Choose(dlg, 935, 3);  // "Gate"
        gateLive = o->ple_Dynamics->mode;
        Click(dlg, pw::IDCANCEL);
    });
    pw::SendMessage(e->Handle(), pw::WM_COMMAND, 33934, 0);
    h.Pump();
    EXPECT_EQ(gateLive, 4);
    EXPECT_EQ(o->ple_Dynamics->mode, 3);
    EXPECT_FLOAT_EQ(o->ple_Dynamics->threshold, -12.0f);
    EXPECT_FLOAT_EQ(o->ple_Dynamics->gateThreshold, -100.0f);
}

// The distortion slot: a level typed is in the block at once, Cancel puts it back.
TEST_F(DynamicsObjectEditorTest, DistortionSlotFollowsTheLevelAndCancelRestoresIt) {
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    int32_t live = 0;
    bool table = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        TypeInto(dlg, 498, "60");
        live = o->ple_Dynamics ? o->ple_Dynamics->distortionAmount : 0;
        table = o->ple_Dynamics && o->ple_Dynamics->shapingTable;
        Click(dlg, pw::IDCANCEL);
    });
    pw::SendMessage(e->Handle(), pw::WM_COMMAND, 33935, 0);
    h.Pump();
    EXPECT_EQ(live, 60);
    EXPECT_TRUE(table);
    ASSERT_NE(o->ple_Dynamics, nullptr);
    EXPECT_EQ(o->ple_Dynamics->distortionAmount, 0);
}

// The mixer strip's dynamics (4) and distortion (69) slots run the dialogs over the
// track's channel block: a level fader move puts the new amount and its table into the
// block the player reads at once; Cancel puts both back, and a dynamics mode chosen
// is in the block while the dialog shows and gone after Cancel.
TEST_F(DynamicsObjectEditorTest, MixerSlotsEditTheTracksBlockLiveAndCancelRestoresIt) {
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_NE(t, nullptr);
    DynamicsBlock& b = t->si_MixChannel.mc_Compressor;
    const int32_t amountBefore = b.distortionAmount;
    int32_t liveAmount = 0;
    bool liveTableMatches = false;
    std::string distortionMeters, compressorMeters;
    int curveMissed = 0, curvesChecked = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND fader = pw::GetDlgItem(dlg, 1001);  // the level fader
        ASSERT_NE(fader, nullptr);
        pw::SendMessage(fader, pw::TBM_SETPOS, 1, 60 + 100);  // level 60
        pw::SendMessage(dlg, pw::WM_VSCROLL, pw::TB_THUMBTRACK, reinterpret_cast<pw::LPARAM>(fader));
        h.Pump();
        liveAmount = b.distortionAmount;
        // Without playback the meters run while the track is processed (state bit
        // 0x10) and fall to -100 dB when it is not.
        SetTrackState(t, kTrackStateLive, true);
        distortionMeters = MeterTick(dlg, -12.0f, -15.0f);
        SetTrackState(t, kTrackStateLive, false);
        distortionMeters += " " + MeterTick(dlg, -12.0f, -15.0f);
        if (DistortionTable* want = BuildDistortionTableForBlock(60, b.distortionLevel, nullptr)) {
            liveTableMatches = b.shapingTable && std::equal(want->out, want->out + 32768, b.shapingTable->out);
            ReleaseDistortionTable(want);
        }
        Click(dlg, pw::IDCANCEL);
    });
    EXPECT_EQ(EditTrackEffectSlot(v, t, kFxDistortion, 3, 0), 1);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(liveAmount, 60);
    EXPECT_TRUE(liveTableMatches);
    EXPECT_EQ(b.distortionAmount, amountBefore);

    const int32_t modeBefore = b.mode;
    int32_t liveMode = 0;
    std::string caption;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        Choose(dlg, 935, 5);  // "Limiter"
        TypeInto(dlg, 271, "-12");
        liveMode = b.mode;
        // The graph over the block draws the block's kernel curve: the red curve pen
        // at the y of that curve in the columns of a table of input levels.
        // "Compr. Max", "Compressor", "Limiter 100" and "Limiter" at the typed -12 dB,
        // ratio 4 where the mode has one.
        for (const int entry : {0, 1, 4, 5}) {
            Choose(dlg, 935, entry);
            if (entry < 2) TypeInto(dlg, 274, "4");
            h.Paint();
            pw::HWND graphItem = pw::GetDlgItem(dlg, 508);
            const plat::gfx::Surface shot = h.Snapshot(graphItem);
            // The graph's square inside the picture: 24 from the left, 30 from the top,
            // its side the larger of the room's width and height.
            pw::RECT r{};
            pw::GetClientRect(graphItem, &r);
            const int32_t left = r.left + 24, top = r.top + 30;
            const int32_t side = std::max(r.right - 6 - left, r.bottom - 22 - top);
            const auto want = BlockCurvePoints(b, DynamicsBlockCompressorLaw(), left, top, side);
            // Every column of the curve (the pen is two pixels wide).
            for (int32_t c = 0; c <= side; ++c) {
                const int32_t x = left + c, y = static_cast<int32_t>(want[static_cast<size_t>(c)].y);
                bool red = false;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    red = red || shot.GetColor(x, y + dy) == plat::gfx::RGB(255, 11, 11);
                curveMissed += red ? 0 : 1;
            }
            ++curvesChecked;
        }
        Choose(dlg, 935, 5);
        SetTrackState(t, kTrackStateLive, true);
        compressorMeters = MeterTick(dlg, -9.0f, -20.0f);
        SetTrackState(t, kTrackStateLive, false);
        compressorMeters += " " + MeterTick(dlg, -9.0f, -20.0f);
        Click(dlg, pw::IDCANCEL);
    });
    EXPECT_EQ(EditTrackEffectSlot(v, t, kFxDynamics, 3, 0), 1);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_NE(caption.find("Compressor"), std::string::npos) << caption;
    EXPECT_EQ(liveMode, 3);
    EXPECT_EQ(b.mode, modeBefore);
    EXPECT_EQ(b.flags & 1, 0);
    EXPECT_EQ(distortionMeters, "-12 -15 -100 -100");
    EXPECT_EQ(compressorMeters, "-9 -20 -100 -100");
    EXPECT_EQ(curvesChecked, 4);
    EXPECT_EQ(curveMissed, 0);
    // The render engine marks the track with each block of its chain; the stop of the
    // project's output clears the mark.
    int16_t block[2 * 64] = {};
    RunTrackEffectOrder16(v, t, 0, 2, block, 64, nullptr);
    EXPECT_TRUE(TrackStateSet(t, kTrackStateLive));
    ResetAllAudioOutUnits(v);
    EXPECT_FALSE(TrackStateSet(t, kTrackStateLive));
    float fblock[2 * 64] = {};
    RunTrackEffectOrderFloat(v, t, 0, 2, fblock, 64, nullptr);
    EXPECT_TRUE(TrackStateSet(t, kTrackStateLive));
    ResetAllAudioOutUnits(v);
}

// "Track Multiband Dynamics..." opens the multiband editor over the object's
// multiband effect; the characteristic chosen there stays in the object's effect.
TEST_F(DynamicsObjectEditorTest, TrackMultibandDynamicsOpensTheEditorOnTheObjectsEffect) {
    if (!GetObjectSlotHooks().getObjectEffect || !GetObjectSlotHooks().runEffectDialog)
        GTEST_SKIP() << "the object's effect chain (GetObjectEffect, RunEffectDialog) is not installed yet";
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    std::string caption;
    int height = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        pw::RECT r{};
        pw::GetWindowRect(dlg, &r);
        height = r.bottom - r.top;
        Choose(dlg, 4507, 1);  // two bands
        Click(dlg, 474);
        if (pw::IsDlgButtonChecked(dlg, 491) == 1) Click(dlg, 491);
        Choose(dlg, 935, 5);  // band 1 "Limiter"
        Click(dlg, 145);      // band 4 "/"
        Click(dlg, pw::IDOK);
    });
    pw::SendMessage(e->Handle(), pw::WM_COMMAND, 39637, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Multiband Dynamics - Object Editor");
    EXPECT_GE(height, 462);
    const ObjectSlotHooks& hooks = GetObjectSlotHooks();
    ASSERT_NE(hooks.getObjectEffect, nullptr);
    auto* fx = static_cast<CAudioEffect*>(hooks.getObjectEffect(v, o, 234, false));
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetParameterValue(6), 1.0f);   // "FilterType" two bands
    EXPECT_EQ(fx->GetParameterValue(22), 3.0f);  // band 1 "typ" Limiter
    EXPECT_EQ(fx->GetParameterValue(41), 1.0f);  // band 4 ratio 1
}

// The object's vocoder, bypassed, edited on a live copy: Cancel puts the bypassed
// vocoder back in the chain and reports nothing confirmed; OK keeps the copy,
// unbypassed although no value changed, and reports it confirmed.
TEST_F(DynamicsObjectEditorTest, AVocodersCancelAndOkOnALiveCopyAnswerAsEveryEditor) {
    const ObjectSlotHooks& hooks = GetObjectSlotHooks();
    if (!hooks.getObjectEffect || !hooks.runEffectDialog)
        GTEST_SKIP() << "the object's effect chain (GetObjectEffect, RunEffectDialog) is not installed yet";
    PlayListEntry* o = Object(0, 0);
    auto* vocoder = static_cast<CAudioEffect*>(hooks.getObjectEffect(v, o, 242, true));
    ASSERT_NE(vocoder, nullptr);
    vocoder->SetBypass(true, false, false);
    struct Case {
        int button;
        bool confirmed;
        bool bypassedAfter;
    };
    for (const Case c : {Case{pw::IDCANCEL, false, true}, Case{pw::IDOK, true, false}}) {
        SCOPED_TRACE(c.button == pw::IDOK ? "OK" : "Cancel");
        std::string caption;
        h.AnswerModalWith([&](pw::HWND dlg) {
            caption = pw::GetWindowString(dlg);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(c.button, pw::BN_CLICKED),
                            reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, c.button)));
            h.Pump();
        });
        CAudioEffect* current = static_cast<CAudioEffect*>(hooks.getObjectEffect(v, o, 242, false));
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(hooks.runEffectDialog(v, o, current), c.confirmed);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_NE(caption.find("Vocoder"), std::string::npos) << caption;
        CAudioEffect* after = static_cast<CAudioEffect*>(hooks.getObjectEffect(v, o, 242, false));
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->IsBypassed(), c.bypassedAfter);
        if (!c.confirmed) EXPECT_EQ(after, current) << "Cancel puts the vocoder it copied back";
    }
}

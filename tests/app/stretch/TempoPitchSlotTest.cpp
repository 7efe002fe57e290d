// The tempo-pitch editor opened from an object's effect slot (the object menu's
// tempo-pitch command on the selected object of the fixture song): it works on
// the object's own container, its faders map as in the destructive editor, and
// the main frame's timer keeps its play button in step with the playback state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "app/SongWindowFixture.h"
#include "engine/base/Progress.h"
#include "engine/Lists.h"
#include "fxdialogs/stretch/TempoPitchEditor.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;

namespace {

struct TempoPitchSlot : SongWindowFixture {
    static void Fader(pw::HWND dlg, int id, int pos) {
        pw::HWND bar = pw::GetDlgItem(dlg, id);
        pw::SendMessage(bar, pw::TBM_SETPOS, 1, pos);
        pw::SendMessage(dlg, pw::WM_HSCROLL, 0, reinterpret_cast<pw::LPARAM>(bar));
    }
};

}  // namespace

TEST_F(TempoPitchSlot, TheObjectsSlotOpensTheEditorOnItsContainer) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(false));
    PlayListEntry* o = Object(0, 0);
    ASSERT_NE(o, nullptr);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x)) x->ple_Flags &= ~PLE_SELECTED;
    o->ple_Flags |= PLE_SELECTED;
    // The object carries a tempo-pitch container once its pitch was set.
    ASSERT_TRUE(SetObjectPitchFactor(o, 2.0f, kTpfCreate));
    std::vector<std::string> seen;
    bool visible = false, followsPlay = false, followsStop = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = static_cast<CDSPB_TSPSRES*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        visible = IsTempoPitchEditorVisible();
        for (int p : {0, 500, 1000}) {
            Fader(dlg, 895, p);
            seen.push_back(pw::GetWindowString(pw::GetDlgItem(dlg, 163)));
        }
        Fader(dlg, 895, 500);
        // The main frame's 30 ms timer brings the play button in line with the
        // playback the editor's Play starts and stops.
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(189, pw::BN_CLICKED), 0);
        h.Advance(100);
        followsPlay = PlaybackActive != 0 && d->isPlaying;
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(189, pw::BN_CLICKED), 0);
        for (int i = 0; i < 100 && PlaybackActive; ++i) h.Advance(100);
        h.Advance(100);
        followsStop = PlaybackActive == 0 && !d->isPlaying;
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(39919);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(visible);
    EXPECT_EQ(seen, (std::vector<std::string>{"0.50000", "1.00000", "2.00000"}));
    EXPECT_TRUE(followsPlay);
    EXPECT_TRUE(followsStop);
    EXPECT_FALSE(IsTempoPitchEditorVisible());
}


// An algorithm chosen in the editor is the one the next play start plays: every
// play start picks the object's algorithm from its mode bits, which follow the
// choice ("Smooth" and "Monophonic Voice"; "Standard" has no bit and clears them).
TEST_F(TempoPitchSlot, TheChosenAlgorithmIsTheOnePlayed) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(false));
    PlayListEntry* o = Object(0, 0);
    ASSERT_NE(o, nullptr);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x)) x->ple_Flags &= ~PLE_SELECTED;
    o->ple_Flags |= PLE_SELECTED;
    ASSERT_TRUE(SetObjectPitchFactor(o, 2.0f, kTpfCreate));
    struct Case {
        int type;           // the editor's list entry
        int32_t algorithm;  // the object's algorithm it plays
        int32_t parameter;  // the tempo-pitch effect's algorithm
    };
    for (const Case& c : {Case{3, 512, 5}, Case{6, 16, 4}, Case{2, 8, 1}}) {
        SCOPED_TRACE(c.type);
        h.AnswerModalWith([&](pw::HWND dlg) {
            pw::HWND combo = pw::GetDlgItem(dlg, 4073);
            const int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i)
                if (pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == c.type)
                    pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4073, pw::CBN_SELCHANGE),
                            reinterpret_cast<pw::LPARAM>(combo));
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        Command(39919);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(GetObjectStretchAlgorithm(o), c.algorithm);
        // "Play selected objects" starts playback (the play start chooses each
        // object's algorithm) and stops it again; a start within 200 ms of the last
        // stop would be ignored.
        h.Advance(200);
        Command(33924);
        EXPECT_NE(PlaybackActive, 0);
        EXPECT_EQ(GetObjectStretchAlgorithm(o), c.algorithm);
        EffectSlotArray* slots = GetObjectEffectSlots(o, false);
        ASSERT_TRUE(slots && slots->es_Count > 0 && slots->es_Slots[0]);
        CAudioEffect* tp = slots->es_Slots[0]->FindFirst(148, kFindNoCreate);
        ASSERT_NE(tp, nullptr);
        EXPECT_EQ(std::lround(tp->GetParameterValue(kTpAlgorithm)), c.parameter);
        Command(33924);
        EXPECT_EQ(PlaybackActive, 0);
    }
}

// The dynamics editors over an effect that runs once per channel of a 5.1 bus (a
// channel grouper): the surround strip sits at the editor's top, its group count
// taken from the bus and its solo buttons from the bus's channels; Bypass of the
// editor and of the strip, solo and grouping reach the grouper's instances, and a
// new group chosen on the strip closes the editor, which opens again over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "audio/devices/OutputDevices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/SurroundFXSubForm.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "mixer/MixerWindow.h"
#include "mixer/surround/SurroundChains.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

int SetTrackChannels(SampleInfo* track, int32_t count);

namespace {

struct DynamicsSurroundStrip : StartedAppFixture {
    ProjektInfo* pi = nullptr;
    SampleInfo* bus = nullptr;
    ProjektInfo *oldCurrent = nullptr, *oldMixer = nullptr;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        ProjektRequest r = qortest::VirtualProjectRequest("v", 2, 1000, 44100);
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        bus = NextOf(track);
        bus->si_BusFlags |= ROUTE_BUS | 0x800u;
        SetTrackChannels(bus, 6);
        track->si_BusFlags |= ROUTE_TO_BUS;
        track->si_OutputTarget = 1;
        oldCurrent = GI->gi_CurrentProject;
        oldMixer = GetMixerProject();
        GI->gi_CurrentProject = pi;
        SetMixerProject(pi);
    }
    void TearDown() override {
        if (pi) {
            for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ClearTrackEffects(t);
            SetTrackChannels(bus, 0);
            SetMixerProject(oldMixer);
            GI->gi_CurrentProject = oldCurrent;
            DeleteProjekt(pi);
        }
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    // The strip among the editor's children.
    static CSurroundFXSubForm* Strip(pw::HWND dlg) {
        for (pw::HWND c = pw::GetWindow(dlg, pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT))
            if (pw::GetDlgItem(c, kSfTopFirst))
                return dynamic_cast<CSurroundFXSubForm*>(pw::DialogWindow::FromHandle(c));
        return nullptr;
    }
    void ClickOn(pw::HWND w, uint32_t mods = pw::Harness::kNone) {
        h.Click(h.Centre(w), 0, mods);
        h.Pump();
    }
    static bool BusSolo(SampleInfo* t, int channel) {
        ChannelGroupLayout layout{};
        layout.count = t->si_ChannelCount;
        if (!GetEffectHostHooks().GetTrackChannelFlags(nullptr, t, &layout, 4)) return false;
        return (layout.entries[channel].flags & kGroupSolo) != 0;
    }
};

struct StripCase {
    int32_t effectId;
    const char* shot;
};

}  // namespace

TEST_F(DynamicsSurroundStrip, TheStripOfABusEffectReachesItsInstances) {
    const StripCase cases[] = {{236, "dynamics-169-surround-strip"},
                               {237, "dynamics-568-surround-strip"},
                               {234, "dynamics-1694-surround-strip"}};
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.effectId);
        CAEChannelGrouperChain* g = GetTrackGrouper(pi, bus, c.effectId, true);
        ASSERT_NE(g, nullptr);
        // Fewer groups than the bus has channels, and the bus's channel 4 soloed.
        g->SetGroupCount(2, -1);
        ChannelGroupLayout solo{};
        solo.count = 6;
        solo.entries[4].flags = kGroupSolo;
        GetEffectHostHooks().SetTrackChannelFlags(pi, bus, &solo, 4);

        int stripHeight = 0, overlapping = 0, count = 0;
        bool soloShown = false, editorBypassShown = false, allBypassed = false, editorChecked = false;
        bool noneBypassed = false, editorCleared = false, busSolo1 = false, joined = false, reopened = false;
        int selectedAfter = -1;
        h.AnswerModalWith([&](pw::HWND dlg) {
            h.Pump();
            CSurroundFXSubForm* f = Strip(dlg);
            if (!f) return (void)pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
            RECT strip{};
            pw::GetWindowRect(f->Handle(), &strip);
            pw::POINT origin{0, 0};
            pw::ClientToScreen(dlg, &origin);
            stripHeight = strip.top == origin.y ? strip.bottom - strip.top : -1;
            // Nothing of the editor lies under the strip.
            for (pw::HWND w = pw::GetWindow(dlg, pw::GW_CHILD); w; w = pw::GetWindow(w, pw::GW_HWNDNEXT)) {
                if (w == f->Handle() || !pw::IsWindowVisible(w)) continue;
                RECT r{};
                pw::GetWindowRect(w, &r);
                if (r.top < strip.bottom && r.bottom > strip.top) ++overlapping;
            }
            count = g->Layout().count;
            // The bus's solo on channel 4 shows on the strip.
            soloShown = pw::IsWindowVisible(f->Item(kSfSoloFirst + 5)) &&
                        pw::SendMessage(f->Item(kSfSoloFirst + f->PositionOf(4)), pw::BM_GETCHECK, 0, 0) == 1 &&
                        pw::SendMessage(f->Item(kSfSoloFirst + f->PositionOf(2)), pw::BM_GETCHECK, 0, 0) == 0;
            qortest::Screenshot(h, dlg, c.shot, qortest::ShotCheck::Drawn);
            // The editor's Bypass: the selected channel's instance, framed red on the strip.
            ClickOn(pw::GetDlgItem(dlg, 301));
            editorBypassShown = g->GetChildAt(0)->IsBypassed() && f->SoloFrame(f->PositionOf(0)) != pg::CLR_NONE;
            // The strip's Bypass: every channel's instance, and the editor's box ticked.
            ClickOn(f->Item(kSfBypass));
            allBypassed = true;
            for (int i = 0; i < 6; ++i) allBypassed = allBypassed && g->GetChildAt(i)->IsBypassed();
            editorChecked = pw::IsDlgButtonChecked(dlg, 301) == 1;
            ClickOn(f->Item(kSfBypass));
            noneBypassed = true;
            for (int i = 0; i < 6; ++i) noneBypassed = noneBypassed && !g->GetChildAt(i)->IsBypassed();
            editorCleared = pw::IsDlgButtonChecked(dlg, 301) == 0;
            // Solo of channel 1 reaches the bus; Ctrl on channel 1 joins it to the
            // selected group, whose instance then runs it.
            ClickOn(f->Item(kSfSoloFirst + f->PositionOf(1)));
            busSolo1 = BusSolo(bus, 1);
            ClickOn(f->Item(kSfTopFirst + f->PositionOf(1)), pw::Harness::kCtrl);
            joined = g->Layout().entries[1].group == 0 && pw::IsWindow(dlg);
            // Another group chosen: the editor closes and opens over it.
            ClickOn(f->Item(kSfTopFirst + f->PositionOf(3)));
        });
        h.AnswerModalWith([&](pw::HWND dlg) {
            h.Pump();
            reopened = Strip(dlg) != nullptr;
            selectedAfter = GetSelectedChannel(&g->Layout());
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        EditorRequest request{3, 1, 0, g, -1};
        g->OpenEditor(&request);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_GT(stripHeight, 20);
        EXPECT_EQ(overlapping, 0);
        EXPECT_EQ(count, 6);
        EXPECT_TRUE(soloShown);
        EXPECT_TRUE(editorBypassShown);
        EXPECT_TRUE(allBypassed);
        EXPECT_TRUE(editorChecked);
        EXPECT_TRUE(noneBypassed);
        EXPECT_TRUE(editorCleared);
        EXPECT_TRUE(busSolo1);
        EXPECT_TRUE(joined);
        EXPECT_TRUE(reopened);
        EXPECT_EQ(selectedAfter, 3);
    }
}

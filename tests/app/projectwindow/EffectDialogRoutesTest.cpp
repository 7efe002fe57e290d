// Every way the program offers into the restoration, reverb, echo and equalizer
// dialogs and editors, taken in one program start: the Offline Effects and Tools
// menu entries on a wave project, the effect slots of a mixer strip, the track
// menu's effect entries, the strip's delay and EQ knobs and the
// master EQ switch. Each route shows the window of its
// own dialog template under its caption; Cancel closes it. The room simulation and
// the valve amplifier, the vocoder and the spectral tools are each a chain's slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/ParaEq.h"
#include "audio/render/ChannelEffects.h"
#include "mixer/MixerWindow.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/project/LoadSave.h"
#include "ui/skin/Sctrl.h"

using namespace plat::win;

namespace {

struct EffectDialogRoutes : StartedAppFixture {
    // The dialog a route shows: its template and its caption.
    struct Shown {
        int templateId = 0;
        std::string caption;
        bool operator==(const Shown&) const = default;
        friend void PrintTo(const Shown& s, std::ostream* os) { *os << s.templateId << " \"" << s.caption << "\""; }
    };
    static std::string Caption(HWND dlg) {
        char text[200] = {};
        GetWindowText(dlg, text, sizeof text);
        return text;
    }
    static Shown Of(HWND dlg) { return Shown{Harness::DialogTemplateId(dlg), Caption(dlg)}; }
    // Runs `open`; the modal dialog it shows is read and cancelled. A route that
    // shows none leaves its answer to the next modal window, which then only fails.
    template <class Open>
    Shown Modal(Open open) {
        auto seen = std::make_shared<Shown>();
        auto used = std::make_shared<bool>(false);
        h.AnswerModalWith([this, seen, used](HWND dlg) {
            *seen = Of(dlg);
            *used = true;
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
            h.Pump();
        });
        open();
        h.Pump();
        EXPECT_TRUE(*used) << "no dialog came up";
        return *used ? *seen : Shown{};
    }
    POINT Centre(SctrlControl* c) {
        POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        ClientToScreen(GetMixerWindow(nullptr), &p);
        return p;
    }
};

TEST_F(EffectDialogRoutes, EveryMenuEntryStripControlAndSlotOpensItsDialog) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 0.3 pinknoise vol 0.3"));
    ProjektInfo* wave =
        qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("in.wav")), false, qortest::OpenWindow::Newest);
    ASSERT_NE(wave, nullptr);
    wave->pi_RangeInfo.ri_Left = 0;
    wave->pi_RangeInfo.ri_Right = 4410;

    struct MenuRoute {
        unsigned command;
        const char* entry;
        Shown want;
    };
    const MenuRoute menus[] = {
        {33309, "Offline Effects > Noise Reduction...", {200, "Noise Reduction - destructive"}},
        {226, "Offline Effects > FFT Filter / Analyzer...", {226, "FFT Filter/ Spectrum Analyser - destructive"}},
        {33322, "Offline Effects > Dehissing...", {1564, "Dehisser  - destructive"}},
        {33276, "Offline Effects > Convolution...", {1558, "Convolution - destructive"}},
        // The entry runs the room simulation effect's own editor on the range (type
        // 200 with kind 30).
        {33277, "Offline Effects > Room Simulator...", {2187, "Room Simulator"}},
        {32919, "Offline Effects > Echo / Delay / Reverb", {111, "Echo / Delay / Reverb - destructive"}},
        {32998, "Offline Effects > Parametric Equalizer...", {153, "Parametric Equalizer - destructive"}},
        {32999, "Offline Effects > Graphic Equalizer...", {1538, "5 Band Equalizer - destructive"}},
        {33279, "Tools > Waveform Generator...", {240, "Waveform Generator"}},
        {33636, "Tools > SMPTE Generator...", {364, "Dialog"}},
    };
    for (const MenuRoute& m : menus) {
        const Shown seen = Modal([&] { Command(m.command); });
        EXPECT_EQ(seen, m.want) << m.entry << ": template " << seen.templateId << " \"" << seen.caption << "\"";
    }

    // A track whose chain holds the spectral tools, the room simulation, the valve
    // amplifier and the vocoder, opened as the user opens a saved project.
    const int64_t frames = 13230;
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Voice", frames);
    ASSERT_NE(pi, nullptr);
    const int32_t ids[] = {203, 240, 241, 242};
    SetTrackEffectChain(pi, HeadOf<SampleInfo>(&pi->pi_TrackList), ids, 4);
    const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\routes.VIP";
    ASSERT_NE(SaveProjektFile(pi, path, 1, 0), nullptr);
    DeleteProjekt(pi);
    ProjektInfo* vip = qortest::OpenFromFileMenu(h, path, false, qortest::OpenWindow::Newest);
    ASSERT_NE(vip, nullptr);
    Command(33271);  // "&Mixer"
    ASSERT_EQ(GetMixerProject(), vip);
    // The slots the strip shows for each chain, and the editor each opens.
    struct SlotRoute {
        const char* text;
        Shown want;
    };
    const SlotRoute slotRoutes[] = {
        {"Denoiser", {200, "Noise Reduction"}},
        {"Dehisser", {2156, "Dehisser - Mixer Track 1"}},
        {"Valve Am", {2192, "Ampsimulation - Mixer Track 1"}},
        {"Vocoder", {2195, "Vocoder - Mixer Track 1"}},
        {"Room Sim", {2187, "Room Simulator - Mixer Track 1"}},
    };
    std::vector<std::pair<std::string, Shown>> slotsSeen;
    // The room simulation is made as the insert menu makes it (allowed on a track).
    const std::vector<std::vector<int32_t>> chains = {{203}, {241}, {242}, {240}};
    for (const std::vector<int32_t>& chain : chains) {
        SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        if (chain[0] == 240) {
            const int32_t first[] = {192};
            SetTrackEffectChain(vip, track, first, 1);
            const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
            CAudioEffect* room = CreateEffect(240, &allow);
            ASSERT_NE(room, nullptr);
            ASSERT_EQ(qortest::TrackChain(track)->Append(room), 0);
        } else {
            SetTrackEffectChain(vip, track, chain.data(), static_cast<int32_t>(chain.size()));
        }
        UpdateMixer(vip);
        h.Pump();
        for (int32_t slot = 0; slot < VisibleTrackPluginSlots(); ++slot) {
            SctrlControl* c = FindMixerControl(vip, kTrackPluginSlot, 0, slot);
            if (!c || !*c->text) continue;
            const std::string text = c->text;
            // The converter the room's chain starts with has a slot but no editor.
            if (text.rfind("unknown", 0) == 0) continue;
            h.Advance(600);
            const Shown seen = Modal([&] { h.Click(Centre(c), 1); });
            slotsSeen.emplace_back(text, seen);
        }
    }
    // The track menu's entries reach the FFT filter (which has no strip slot of its
    // own in the two rows), the dehisser, the delay of the strip (switched on first)
    // and the vocoder and valve amplifier the chain lacks, which they insert; each
    // editor's caption names the mixer track.
    SampleInfo* first = HeadOf<SampleInfo>(&vip->pi_TrackList);
    first->si_MixChannel.mc_Flags &= ~kChannelEchoOn;
    ASSERT_EQ(GetTrackEffectOfKind(vip, first, 84, false), nullptr);
    ASSERT_EQ(GetTrackEffectOfKind(vip, first, 83, false), nullptr);
    const MenuRoute trackMenu[] = {
        {39636, "Track > Track Effects > Track FFT Filter...", {2157, "FFT Filter Realtime - Mixer Track 1"}},
        {39635, "Track > Track Effects > Track Dehisser...", {2156, "Dehisser - Mixer Track 1"}},
        {33936, "Track > Track Effects > Track Delay/Reverb...", {111, "Echo / Delay / Reverb - Mixer Track 1"}},
        {39633, "Track > Track Effects > Track Vocoder...", {2195, "Vocoder - Mixer Track 1"}},
        {39631, "Track > Track Effects > Track Amp Simulation...", {2192, "Ampsimulation - Mixer Track 1"}},
    };
    for (const MenuRoute& m : trackMenu) {
        const Shown seen = Modal([&] { Command(m.command); });
        EXPECT_EQ(seen, m.want) << m.entry;
    }
    EXPECT_NE(first->si_MixChannel.mc_Flags & kChannelEchoOn, 0u);
    EXPECT_NE(GetTrackEffectOfKind(vip, first, 84, false), nullptr);
    EXPECT_NE(GetTrackEffectOfKind(vip, first, 83, false), nullptr);
    h.Advance(600);
    const Shown echo = Modal([&] { h.Click(Centre(FindMixerControl(vip, kDelayKnob, 0, 0)), 1); });
    std::vector<std::pair<std::string, Shown>> wantSlots;
    for (const SlotRoute& r : slotRoutes) wantSlots.emplace_back(r.text, r.want);
    EXPECT_EQ(slotsSeen.size(), wantSlots.size());
    for (size_t i = 0; i < std::min(slotsSeen.size(), wantSlots.size()); ++i)
        EXPECT_EQ(slotsSeen[i], wantSlots[i]) << "slot \"" << slotsSeen[i].first << "\": template "
                                              << slotsSeen[i].second.templateId << " \"" << slotsSeen[i].second.caption << "\"";
    // The strip's delay knob opens the echo of its channel; the EQ knob's and the
    // master EQ switch's right click the modeless equalizer of the track and the master.
    EXPECT_EQ(echo, (Shown{111, "Echo / Delay / Reverb - Mixer Track 1"}));
    struct EqRoute {
        SctrlControl* control;
        Shown want;
    };
    const EqRoute eqs[] = {{FindMixerControl(vip, kEqKnob, 0, 1), {153, "Parametric Equalizer - Mixer Track 1"}},
                           {FindMixerControl(vip, kMasterEqButton, 0xffff, 0), {153, "Parametric Equalizer - Mixer Master"}}};
    for (const EqRoute& r : eqs) {
        SctrlControl* c = r.control;
        ASSERT_NE(c, nullptr);
        h.Advance(600);
        h.Click(Centre(c), 1);
        h.Pump();
        CParaEQ* eq = ModelessParaEqDialog();
        ASSERT_NE(eq, nullptr);
        const Shown seen = Of(eq->Handle());
        EXPECT_EQ(seen, r.want) << "template " << seen.templateId << " \"" << seen.caption << "\"";
        SendMessage(eq->Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        h.Pump();
        EXPECT_EQ(ModelessParaEqDialog(), nullptr);
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

}  // namespace

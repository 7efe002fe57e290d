// "Effect Routing" of a track (Track > Effect Routing): the effect settings copied
// from one track and pasted onto another, reset to their defaults and given to
// every track; the track's order saved to an order file and loaded back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <string>

#include "AudioEffects/core/AudioEffect.h"
#include "TestSupport.h"
#include "app/SongWindowFixture.h"
#include "engine/Lists.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "plugins/PluginHosting.h"
#include "plugins/PluginList.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"
#include "view/editing/EffectSettings.h"
#include "view/arrangement/Qor4View.h"

namespace pw = plat::win;

namespace {

constexpr unsigned kRoutingTestCommand = 33881;
constexpr uint32_t kRoutingTestSwitchBits = 0x800u | 0x200000u | 0x400000u | 0x800000u | 0x8000000u;

struct EffectRoutingSettingsTest : SongWindowFixture {
    SampleInfo* t0 = nullptr;
    SampleInfo* t1 = nullptr;
    void SetUp() override {
        SongWindowFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenSong());
        t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
        t1 = NextOf(t0);
        ASSERT_NE(t1, nullptr);
    }
    // Runs the track's "Effect Routing", presses the buttons in turn and ends with
    // `end` (OK or Cancel).
    void Routing(int track, std::initializer_list<int> buttons, int end = pw::IDOK,
                 std::function<void(pw::HWND)> before = nullptr) {
        SetCurrentTrack(v, track, 0, 0);
        h.AnswerModalWith([&, buttons, end, before](pw::HWND dlg) {
            if (before) before(dlg);
            for (int id : buttons) {
                h.Advance(600);
                h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
                h.Pump();
            }
            h.Advance(600);
            h.Click(h.Centre(pw::GetDlgItem(dlg, end)));
        });
        Command(kRoutingTestCommand);
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0);
    }
    // Distinct effect settings of track 0: an equalizer band, dynamics, the delay,
    // the switches, an order and an FX insert; its own level and pan.
    void GiveTrackZeroSettings() {
        MixChannel& mc = t0->si_MixChannel;
        const float gain = 6.0f, freq = 800.0f, q = 2.0f;
        std::memcpy(&mc.mc_Eq[1].eb_Words[0], &gain, 4);
        std::memcpy(&mc.mc_Eq[1].eb_Words[1], &freq, 4);
        std::memcpy(&mc.mc_Eq[1].eb_Words[2], &q, 4);
        mc.mc_Compressor.threshold = -20.0f;
        mc.mc_Compressor.ratio = 4.0f;
        mc.mc_Delay.dr_Delay = 400.0f;
        mc.mc_Flags = (mc.mc_Flags & ~kRoutingTestSwitchBits) | 0x200000u | 0x800000u;  // dynamics, delay, EQ on
        std::swap(mc.mc_EffectOrder[0], mc.mc_EffectOrder[2]);
        mc.mc_Volume = 20000, mc.mc_Pan = -12000, mc.mc_Gain = 3000;
        t1->si_MixChannel.mc_Volume = 9000, t1->si_MixChannel.mc_Pan = 15000, t1->si_MixChannel.mc_Gain = -2000;
        ASSERT_NE(GetTrackEffectOfKind(v, t0, 35, true), nullptr);
    }
    // The effect settings of two channels agree.
    static void ExpectSameEffectSettings(const MixChannel& a, const MixChannel& b) {
        EXPECT_EQ(std::memcmp(a.mc_Eq, b.mc_Eq, sizeof a.mc_Eq), 0);
        EXPECT_EQ(a.mc_Compressor.threshold, b.mc_Compressor.threshold);
        EXPECT_EQ(a.mc_Compressor.ratio, b.mc_Compressor.ratio);
        EXPECT_EQ(a.mc_Delay.dr_Delay, b.mc_Delay.dr_Delay);
        EXPECT_EQ(a.mc_Flags & kRoutingTestSwitchBits, b.mc_Flags & kRoutingTestSwitchBits);
        EXPECT_EQ(std::memcmp(a.mc_EffectOrder, b.mc_EffectOrder, 20), 0);
    }
};

TEST_F(EffectRoutingSettingsTest, CopyPasteResetAndAllTracksMoveEffectSettingsButNotLevelOrPan) {
    GiveTrackZeroSettings();
    const MixChannel& a = t0->si_MixChannel;
    MixChannel& b = t1->si_MixChannel;
    CAudioEffect* insert0 = GetTrackEffectOfKind(v, t0, 35, false);

    // Paste is offered only once settings were copied.
    bool pasteOfferedBefore = true, pasteOfferedAfter = false;
    Routing(1, {}, pw::IDCANCEL, [&](pw::HWND dlg) { pasteOfferedBefore = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 518)); });
    Routing(0, {517});
    Routing(1, {518}, pw::IDOK, [&](pw::HWND dlg) { pasteOfferedAfter = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 518)); });
    EXPECT_FALSE(pasteOfferedBefore);
    EXPECT_TRUE(pasteOfferedAfter);
    ExpectSameEffectSettings(b, a);
    // Its own insert, a copy of track 0's; its level, pan and gain stay.
    CAudioEffect* insert1 = GetTrackEffectOfKind(v, t1, 35, false);
    ASSERT_NE(insert1, nullptr);
    EXPECT_NE(insert1, insert0);
    EXPECT_EQ(GetTrackEffectOfKind(v, t0, 35, false), insert0);
    EXPECT_EQ(b.mc_Volume, 9000);
    EXPECT_EQ(b.mc_Pan, 15000);
    EXPECT_EQ(b.mc_Gain, -2000);

    // Reset: the dynamics' defaults, every effect switched off, the EQ bypassed.
    Routing(1, {865});
    EXPECT_EQ(b.mc_Compressor.threshold, -10.0f);
    EXPECT_EQ(b.mc_Compressor.ratio, 1.0f);
    EXPECT_EQ(b.mc_Flags & kRoutingTestSwitchBits, 0x400000u);
    EXPECT_EQ(b.mc_Volume, 9000);

    // "All Tracks" next to the settings: track 1 takes track 0's again.
    Routing(0, {864});
    ExpectSameEffectSettings(b, a);
    EXPECT_EQ(b.mc_Pan, 15000);
    EXPECT_EQ(a.mc_Volume, 20000);
}

TEST_F(EffectRoutingSettingsTest, TheOrderIsSavedToAnOrderFileAndLoadedBack) {
    uint8_t* order = t0->si_MixChannel.mc_EffectOrder;
    std::swap(order[0], order[2]);
    uint8_t saved[20];
    std::memcpy(saved, order, 20);
    const std::string file = plat::os::ToWindowsPath(dir.Path()) + "\\mine";
    Routing(0, {191}, pw::IDOK, [&](pw::HWND) { h.AnswerFileDialog(file); });
    EXPECT_TRUE(plat::os::FileExists(dir.File("mine.eo1")));
    // "Reset" puts the default order back; "Load" reads the file's again.
    bool resetToOther = false;
    Routing(0, {861}, pw::IDOK, [&](pw::HWND) {});
    resetToOther = std::memcmp(order, saved, 20) != 0;
    Routing(0, {190}, pw::IDOK, [&](pw::HWND) { h.AnswerFileDialog(file + ".eo1"); });
    EXPECT_TRUE(resetToOther);
    EXPECT_EQ(std::memcmp(order, saved, 20), 0);
}


// The track's VST plug-ins go with its settings: the pasted track plays through its
// own clone of the gain plug-in at the copied setting, and the plug-in it had before
// is gone.
TEST_F(EffectRoutingSettingsTest, PastedSettingsBringClonesOfThePlugIns) {
    const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
    qortest::Shell("mkdir -p '" + dir.Path() + "/vst' && cp '" + bin + "gain.so' '" + bin + "delay.so' '" + dir.Path() + "/vst/'");
    const PluginFolders saved = GetPluginFolders();
    PluginFolders& f = GetPluginFolders();
    f.cacheFile = plat::os::ToWindowsPath(dir.Path()) + "VstPlugins.ini";
    f.userFolder = plat::os::ToWindowsPath(dir.Path()) + "vst";
    f.extraFolders.clear();
    f.useStandardFolders = false;
    FreePluginList();
    auto add = [](SampleInfo* track, const char* name, float value) -> VSTPlugin* {
        for (int32_t i = 0; i < CountVstEffects(1 | 4); ++i) {
            char text[64];
            if (!GetEffectEntry(i, text, sizeof text) || std::string(text) != name) continue;
            if (!InsertTrackEffect(nullptr, track, i, false)) return nullptr;
            VSTPlugin* p = GetPluginSlot(track->si_Plugins, CountPluginSlots(track->si_Plugins, 0) - 1);
            p->SetParameterValue(0, value);
            return p;
        }
        return nullptr;
    };
    VSTPlugin* gain = add(t0, "gain", 0.25f);
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(add(t1, "delay", 0.1f), nullptr);
    Routing(0, {517});
    Routing(1, {518});
    ASSERT_EQ(CountPluginSlots(t1->si_Plugins, 0), 1);
    VSTPlugin* pasted = GetPluginSlot(t1->si_Plugins, 0);
    ASSERT_NE(pasted, nullptr);
    EXPECT_NE(pasted, gain);
    EXPECT_FLOAT_EQ(pasted->GetParameterValue(0), 0.25f);
    EXPECT_EQ(GetPluginSlot(t0->si_Plugins, 0), gain);
    RemovePluginSlots(&t0->si_Plugins, 0, 2 | 4 | 8);
    RemovePluginSlots(&t1->si_Plugins, 0, 2 | 4 | 8);
    ReleaseEffectSettingsClipboards();
    FreePluginList();
    GetPluginFolders() = saved;
}

}  // namespace

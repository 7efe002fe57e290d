// The started program's mixer: what the in-place edit of a knob or fader shows and
// takes (the control's display units), the master section's equalizer and plug-in
// switch looks, the strip EQ switch under the skin's bypass switch, and the "hide
// master" switch while surround mixing refuses it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/AppInstanceFixture.h"
#include "audio/devices/OutputDevices.h"
#include "app/OpenFromFileMenu.h"
#include "app/options/PlayParameters.h"
#include "app/SongVipFixture.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "engine/signal/Surround.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/core/AudioEffect.h"
#include "mixer/effects/MixerEffects.h"
#include "mixer/routing/MixerSends.h"
#include "plugins/PluginSlots.h"
#include "mixer/strips/MixerHelp.h"
#include "mixer/strips/MixerMeters.h"
#include "mixer/strips/StripLabels.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/project/LoadSave.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SkinBitmap.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinFile.h"

namespace pw = plat::win;

namespace {

struct MixerTypedValuesTest : StartedAppFixture {
    ProjektInfo* v = nullptr;
    void Open() {
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("typed.VIP", 2, 44100, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(SaveProjektFile(p, folder + "typed.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, folder + "typed.VIP");
        ASSERT_NE(v, nullptr);
        Command(33271);  // Mixer
        ASSERT_TRUE(IsMixerOpen());
        h.Pump();
    }
    SampleInfo* Track(int32_t n) {
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        while (t && n-- > 0) t = NextOf(t);
        return t;
    }
    pw::POINT Centre(SctrlControl* c) {
        pw::POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
        pw::ClientToScreen(GetMixerWindow(nullptr), &p);
        return p;
    }
    // Enter on the focused control opens its edit; the edit's text is returned, the typed
    // text is committed with Enter.
    std::string TypeInto(SctrlControl* c, const char* typed) {
        SctrlControl* root = GetProjectMixerWindow(v);
        SctrlSetFocusControl(root, c, 0);
        h.Key(pw::VK_RETURN);
        h.Pump();
        char shown[64] = "";
        if (root->rf->editHwnd) pw::GetWindowText(root->rf->editHwnd, shown, sizeof shown);
        h.Text(typed);
        h.Key(pw::VK_RETURN);
        h.Pump();
        return shown;
    }
};

std::string Units(double u) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", u);
    return b;
}

TEST_F(MixerTypedValuesTest, EditsShowAndTakeDisplayUnits) {
    ASSERT_NO_FATAL_FAILURE(Open());
    MixChannel& mc = Track(1)->si_MixChannel;
    MixChannel& master = ProjektMasterBus(v)->bus_Channel;
    auto gainDb = [](int32_t g) { return 20.0 * std::log10((g + 32768) / 65535.0); };
    struct Case {
        int32_t id, key, column;
        const char* shown;  // the edit's text at the control's start
        const char* typed;
        std::function<double()> written;
        double expected, tolerance;
    } cases[] = {
        {kVolumeFader, 1, 0, "0.00", "-6", [&] { return gainDb(mc.mc_Volume); }, -6.0, 0.01},
        {kMasterVolumeFader, 0xffff, 0, "0.00", "-6", [&] { return 20.0 * std::log10(GetMasterVolume(v, 0)); }, -6.0,
         0.01},
        {kMasterEqKnob, 0xffff, 2, "0.00", "6", [&] { float g; std::memcpy(&g, &master.mc_Eq[2].eb_Words[0], 4); return double(g); },
         6.0, 1e-5},
        {kDynKnob, 1, 0, "1.00", "4", [&] { return double(mc.mc_Compressor.ratio); }, 4.0, 1e-5},
        {kDistKnob, 1, 0, "0.00", "50", [&] { return double(mc.mc_Compressor.distortionAmount); }, 50.0, 0},
        // The switching knobs rest at 0: their units there.
        {kMasterFftKnob, 0xffff, 0, "0.00", "", nullptr, 0, 0},
        {kMasterCompressKnob, 0xffff, 0, "1.00", "", nullptr, 0, 0},
        {kMasterLimiterKnob, 0xffff, 0, "1.00", "", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SctrlControl* k = FindMixerControl(v, c.id, c.key, c.column);
        ASSERT_NE(k, nullptr) << c.id;
        EXPECT_EQ(TypeInto(k, c.typed), c.shown) << c.id;
        if (c.written) EXPECT_NEAR(c.written(), c.expected, c.tolerance) << c.id;
    }
    // The enhancer's edit shows 200 x its position.
    SctrlControl* ste = FindMixerControl(v, kMasterSteKnob, 0xffff, 0);
    ASSERT_NE(ste, nullptr);
    const double at = ste->value;
    EXPECT_EQ(TypeInto(ste, ""), Units(200.0 * at));
}

// The delay and frequency knobs: their edit shows the percent or the Hz the knob shows,
// and a typed value in those units is taken (the strip's, an extra channel's and the
// master's).
TEST_F(MixerTypedValuesTest, DelayAndFrequencyEditsTakeTheirUnits) {
    ASSERT_NO_FATAL_FAILURE(Open());
    MixChannel& mc = Track(1)->si_MixChannel;
    MixChannel& master = ProjektMasterBus(v)->bus_Channel;
    auto hz = [](const EqBandWords& b) { float f; std::memcpy(&f, &b.eb_Words[1], 4); return double(f); };
    struct Case {
        int32_t id, key, column;
        std::function<double(double)> units;  // of the knob's position
        const char* typed;
        std::function<double()> written;
        double expected, tolerance;
    } cases[] = {
        {kDelayKnob, 1, 0, [](double p) { return 100.0 * p; }, "50", [&] { return double(mc.mc_Delay.dr_Level1); },
         16383, 0},
        {kDelayKnob, 1, 0, [](double p) { return 100.0 * p; }, "0.7", [&] { return double(mc.mc_Delay.dr_Level1); },
         229, 0},
        {kEqFreqKnob, 1, 2, [](double p) { return std::pow(10.0, 3.4 * p + 1); }, "5000", [&] { return hz(mc.mc_Eq[2]); },
         5000, 0.5},
        {kMasterEqFreqKnob, 0xffff, 1, [](double p) { return std::pow(10.0, 3.4 * p + 1); }, "250",
         [&] { return hz(master.mc_Eq[1]); }, 250, 0.05},
    };
    for (const Case& c : cases) {
        SctrlControl* k = FindMixerControl(v, c.id, c.key, c.column);
        ASSERT_NE(k, nullptr) << c.id;
        // The edit opens showing the knob's value before the typing changes it.
        const std::string before = Units(c.units(k->value));
        EXPECT_EQ(TypeInto(k, c.typed), before) << c.id << " " << c.typed;
        EXPECT_NEAR(c.written(), c.expected, c.tolerance) << c.id << " " << c.typed;
    }
}

// Page Up and Down move a knob by a page, ten of the wheel's notches; in the mixer, a
// zoomable window, a page is one step of the knob.
TEST_F(MixerTypedValuesTest, PageKeysMoveAKnobAPage) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SctrlControl* root = GetProjectMixerWindow(v);
    for (int32_t id : {static_cast<int32_t>(kEqKnob), static_cast<int32_t>(kPanKnob)}) {
        SctrlControl* k = FindMixerControl(v, id, 1, 0);
        ASSERT_NE(k, nullptr) << id;
        SctrlSetControlValue(k, 0.5, 0);
        SctrlSetFocusControl(root, k, 0);
        h.Key(pw::VK_PRIOR);
        h.Pump();
        EXPECT_NEAR(k->value, 0.5 + k->step, 1e-9) << id;
        h.Key(pw::VK_NEXT);
        h.Key(pw::VK_NEXT);
        h.Pump();
        EXPECT_NEAR(k->value, 0.5 - k->step, 1e-9) << id;
    }
}

// A master slot switched from outside the mixer's own controls (the effect order
// dialog, an effect editor) shows its new state on its switch; the limiter switch
// follows only the kind of the project's limiter flavour.
TEST_F(MixerTypedValuesTest, MasterSlotSwitchedElsewhereShowsOnItsSwitch) {
    ASSERT_NO_FATAL_FAILURE(Open());
    v->pi_Flags2 &= ~0x40000000u;  // the limiter slot is dynamics
    struct Case {
        int32_t kind, op, id, shown;
    } cases[] = {
        {2, 1, kMasterEqButton, 1},         {2, 0, kMasterEqButton, 0},       {2, -1, kMasterEqButton, 1},
        {69, 1, kMasterDistortionButton, 1}, {69, 0, kMasterDistortionButton, 0},
        {32, 1, kMasterFftButton, 1},       {32, 0, kMasterFftButton, 0},     {35, -1, kMasterDehisserButton, 1},
        {37, 1, kMasterCompressorButton, 1}, {4, 1, kMasterLimiterButton, 1}, {4, 0, kMasterLimiterButton, 0},
        {76, 1, kMasterLimiterButton, 0},   {38, 1, kMasterDirxButton, 1},    {38, 0, kMasterDirxButton, 0},
    };
    // A further master strip shows the same switches under its own key.
    SctrlControl* second = AddMasterStrip(v);
    ASSERT_NE(second, nullptr);
    const int32_t key2 = second->channel;
    for (const Case& c : cases) {
        SctrlControl* b = FindMixerControl(v, c.id, 0xffff, 0);
        SctrlControl* b2 = SctrlFindControl(second, c.id, key2, 0);
        ASSERT_NE(b, nullptr) << c.id;
        ASSERT_NE(b2, nullptr) << c.id;
        GetMasterEffectSlotState(v, c.kind, c.op);
        EXPECT_EQ(b->stateValue, c.shown) << c.kind << " op " << c.op;
        EXPECT_EQ(b2->stateValue, c.shown) << c.kind << " op " << c.op << " on the second strip";
    }
}

// An even strip carries the captions of its DirX, Mute and Solo switches and, on a
// track's own strip, of its Auto switch; an odd strip none.
TEST_F(MixerTypedValuesTest, EvenStripsCarryTheirSwitchCaptions) {
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Caption {
        int32_t id;
        const char* text;
    } captions[] = {{kStaticDirx, "DirX"}, {kStaticMute, "Mute"}, {kStaticSolo, "Solo"}, {kStaticAuto, "Auto"}};
    for (int32_t key : {0, 1}) {
        SctrlControl* strip = GetSampleMixerControls(Track(key), -1);
        ASSERT_NE(strip, nullptr);
        for (const Caption& c : captions) {
            SctrlControl* label = SctrlFindControl(strip, c.id, key, 0);
            if (key & 1) {
                EXPECT_EQ(label, nullptr) << c.id << " key " << key;
                continue;
            }
            ASSERT_NE(label, nullptr) << c.id << " key " << key;
            EXPECT_STREQ(label->text, c.text);
        }
    }
}

// The strip's optional controls follow the skin: a skin of its own that names the
// second dynamics and delay knobs and the meter type gets them, and without a clip
// light section it has none; the built-in layout has the clip light only. The second
// delay knob acts as the delay knob.
TEST_F(MixerTypedValuesTest, TheSkinDecidesTheStripsOptionalControls) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string folder = dir.File("sections");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/mixer.ini") << "[Dialog]\r\n[END_OF_HEADER]\r\n[DYNTHRESH_KNOB]\r\nx=2\r\n"
                                             "[DELAYLEN_KNOB]\r\nx=4\r\n[TRACK_PEAKMETER_TYPE]\r\nx=6\r\n";
    struct Skin {
        std::string folder;
        bool thresh, length, type, clip;
    } skins[] = {{folder + "/", true, true, true, false}, {"", false, false, false, true}};
    for (const Skin& k : skins) {
        SetSkinBitmapsFolder(k.folder);
        h.AnswerModalKey(pw::VK_RETURN);  // the pictures the folder lacks
        ReloadMixerSkins();
        h.Pump();
        ASSERT_TRUE(IsMixerOpen());
        EXPECT_EQ(FindMixerControl(v, kDynThreshKnob, 0, 0) != nullptr, k.thresh) << k.folder;
        EXPECT_EQ(FindMixerControl(v, kDelayLenKnob, 0, 0) != nullptr, k.length) << k.folder;
        EXPECT_EQ(FindMixerControl(v, kTrackPeakMeterType, 0, 0) != nullptr, k.type) << k.folder;
        EXPECT_EQ(FindMixerControl(v, kClipButton, 0, 0) != nullptr, k.clip) << k.folder;
        if (SctrlControl* length = FindMixerControl(v, kDelayLenKnob, 0, 0)) {
            SctrlSetControlValue(length, 0.5, 0x13);
            h.Pump();
            EXPECT_EQ(Track(0)->si_MixChannel.mc_Delay.dr_Level1, 16383);
            EXPECT_TRUE(Track(0)->si_MixChannel.mc_Flags & 0x800000u);
        }
    }
}

// The play parameters' "?" stands in the tail and opens their window.
TEST_F(MixerTypedValuesTest, TheTailsQuestionMarkTogglesThePlayParameters) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SctrlControl* info = FindMixerControl(v, kMasterInfoButton, 0xffff, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->parent, SctrlFindControl(GetProjectMixerWindow(v), kGroupTail, -1, -1));
    EXPECT_EQ(SctrlFindControl(SctrlFindControl(GetProjectMixerWindow(v), kGroupMaster, -1, -1), kMasterInfoButton, 0xffff, 0),
              nullptr);
    const int was = IsPlayParametersOpen();
    h.Click(Centre(info));
    h.Pump();
    EXPECT_NE(IsPlayParametersOpen(), was);
    if (IsPlayParametersOpen() != was) TogglePlayParameters();
}

// A full refresh of an unchanged project shows its caption afresh and leaves it
// unchanged.
TEST_F(MixerTypedValuesTest, AFullRefreshOfAnUnchangedProjectShowsItsCaption) {
    ASSERT_NO_FATAL_FAILURE(Open());
    pw::HWND window = static_cast<pw::HWND>(v->pi_Window);
    ASSERT_NE(window, nullptr);
    v->pi_ChangeCount = 0;
    const std::string caption = pw::GetWindowString(window);
    pw::SetWindowText(window, "stale");
    UpdateMixer(v);
    EXPECT_EQ(pw::GetWindowString(window), caption);
    EXPECT_EQ(v->pi_ChangeCount, 0);
}

// The master's Link joins its faders: moving one moves the other by as much on the
// fader, each keeping its own level; unlinked they move alone.
TEST_F(MixerTypedValuesTest, LinkedMasterFadersMoveTogetherKeepingTheirDistance) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SctrlControl* left = FindMixerControl(v, kMasterVolumeFader, 0xffff, 0);
    SctrlControl* right = FindMixerControl(v, kMasterVolumeFader, 0xffff, 1);
    SctrlControl* link = FindMixerControl(v, kMasterLinkButton, 0xffff, 0);
    ASSERT_TRUE(left && right && link);
    auto db = [&](int32_t k) { return 20.0 * std::log10(GetMasterVolume(v, k)); };
    TypeInto(left, "0");
    TypeInto(right, "-10");
    ASSERT_EQ(link->stateValue, 0);
    h.Click(Centre(link));
    h.Pump();
    ASSERT_EQ(link->stateValue, 1);
    EXPECT_TRUE(ProjektMasterBus(v)->bus_Channel.mc_Flags & 0x1u);
    const double apart = right->value - left->value;
    ASSERT_LT(apart, -0.01);
    TypeInto(left, "-6");
    EXPECT_NEAR(db(0), -6.0, 0.05);
    EXPECT_NEAR(right->value - left->value, apart, 1e-6);
    EXPECT_LT(db(1), -10.5);  // the right side went down with the left, not to its level
    const double rightDb = db(1);
    h.Click(Centre(link));
    h.Pump();
    EXPECT_FALSE(ProjektMasterBus(v)->bus_Channel.mc_Flags & 0x1u);
    TypeInto(left, "-3");
    EXPECT_NEAR(db(0), -3.0, 0.05);
    EXPECT_NEAR(db(1), rightDb, 1e-4);
}

// A master plug-in slot shows its plug-in's name beyond eight characters.
TEST_F(MixerTypedValuesTest, MasterPluginSlotShowsTheWholeName) {
    ASSERT_NO_FATAL_FAILURE(Open());
    MixerHooks& hooks = GetMixerHooks();
    const auto name = hooks.masterPluginSlotName;
    hooks.masterPluginSlotName = [](ProjektInfo*, int32_t slot, char* text, int32_t size) -> int32_t {
        if (slot != 0) return 0;
        if (text) std::snprintf(text, static_cast<size_t>(size), "%s", "Plate Reverb Long");
        return 1;
    };
    UpdateMixer(v);
    SctrlControl* slot = FindMixerControl(v, kMasterPluginSlot, 0xffff, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->text, "Plate Reverb Long");
    hooks.masterPluginSlotName = name;
    UpdateMixer(v);
}

// A master slot's edit push opens the slot's editor as the mixer's master.
TEST_F(MixerTypedValuesTest, MasterSlotEditorOpensAsTheMixersMaster) {
    ASSERT_NO_FATAL_FAILURE(Open());
    static std::string title;
    title.clear();
    h.AnswerModalWith([](pw::HWND d) {
        title = pw::GetWindowString(d);
        pw::EndDialog(d, 2);
    });
    SctrlControl* edit = FindMixerControl(v, kMasterLimiterEdit, 0xffff, 0);
    ASSERT_NE(edit, nullptr);
    h.Click(Centre(edit));
    h.Pump();
    ASSERT_FALSE(title.empty());
    EXPECT_NE(title.find(" - Mixer Master"), std::string::npos) << title;
}

// A track's multiband dynamics is linked to the track's own advanced dynamics: switched
// on from the multiband editor it is made in the track's chain, and its editor opens
// as the mixer master's.
TEST_F(MixerTypedValuesTest, TrackMultibandsLinkedLimiterIsTheTracksAdvancedDynamics) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* t = Track(1);
    const int32_t ids[] = {234};
    SetTrackEffectChain(v, t, ids, 1);
    CAudioEffect* multiband = GetTrackEffectOfKind(v, t, 37, false);
    ASSERT_NE(multiband, nullptr);
    ASSERT_EQ(GetTrackEffectOfKind(v, t, 76, false), nullptr);
    EXPECT_EQ(SwitchLinkedAdvancedDynamics(v, multiband, 1), 1);
    CAudioEffect* limiter = GetTrackEffectOfKind(v, t, 76, false);
    ASSERT_NE(limiter, nullptr);
    EXPECT_TRUE(limiter->IsOn() && !limiter->IsBypassed());
    EXPECT_EQ(SwitchLinkedAdvancedDynamics(v, multiband, 0), 0);
    EXPECT_FALSE(limiter->IsOn());
    static std::string title;
    title.clear();
    h.AnswerModalWith([](pw::HWND d) {
        title = pw::GetWindowString(d);
        pw::EndDialog(d, 2);
    });
    EditLinkedAdvancedDynamics(v, multiband);
    h.Pump();
    EXPECT_NE(title.find(" - Mixer Master"), std::string::npos) << title;
}

TEST_F(MixerTypedValuesTest, MasterEqKnobLightsByItsBandType) {
    ASSERT_NO_FATAL_FAILURE(Open());
    MixChannel& master = ProjektMasterBus(v)->bus_Channel;
    struct Case {
        uint32_t width, type;
        bool lit;
    } cases[] = {{0, 4, true}, {0, 5, true}, {4, 0, false}, {0, 0, false}};
    for (const Case& c : cases) {
        master.mc_Eq[2].eb_Words[2] = c.width;
        master.mc_Eq[2].eb_Words[3] = c.type;
        UpdateMixer(v);
        SctrlControl* k = FindMixerControl(v, kMasterEqKnob, 0xffff, 2);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->fillColor == k->fillColorDefault, !c.lit) << c.width << "/" << c.type;
    }
}

TEST_F(MixerTypedValuesTest, EmptyMasterSlotSwitchesThePluginsOnAndShowsIt) {
    ASSERT_NO_FATAL_FAILURE(Open());
    MixChannel& master = ProjektMasterBus(v)->bus_Channel;
    master.mc_Flags &= ~0x800u;
    UpdateMixer(v);
    SctrlControl* dirx = FindMixerControl(v, kMasterDirxButton, 0xffff, 0);
    ASSERT_NE(dirx, nullptr);
    ASSERT_EQ(dirx->stateValue, 0);
    h.AnswerModalWith([](pw::HWND d) { pw::EndDialog(d, 2); });
    h.Click(Centre(FindMixerControl(v, kMasterPluginSlot, 0xffff, 0)));
    h.Pump();
    EXPECT_TRUE(master.mc_Flags & 0x800u);
    EXPECT_EQ(dirx->stateValue, 1);
}

TEST_F(MixerTypedValuesTest, StripEqSwitchUnderTheSkinsBypassSwitch) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SkinMixerGeometry& g = GetSkinMixerGeometry();
    const int32_t kept = g.eq_bypassswitch;
    MixChannel& mc = Track(1)->si_MixChannel;
    SctrlControl* knob = FindMixerControl(v, kEqKnob, 1, 0);
    SctrlControl* sw = FindMixerControl(v, kEqButton, 1, 0);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(sw, nullptr);
    for (int32_t option : {0, 1}) {
        g.eq_bypassswitch = option;
        // Off centre the equalizer goes on; back at the centre it goes off again for want
        // of settings, and with the bypass switch its switch stays on.
        SctrlSetControlValue(knob, 0.8, 0x13);
        h.Pump();
        EXPECT_FALSE(mc.mc_Flags & 0x400000u) << option;
        EXPECT_EQ(sw->stateValue, 1) << option;
        SctrlSetControlValue(knob, 0.5, 0x13);
        h.Pump();
        EXPECT_TRUE(mc.mc_Flags & 0x400000u) << option;
        EXPECT_EQ(sw->stateValue, option) << option;
        UpdateMixer(v);
        EXPECT_EQ(sw->stateValue, option) << option;
    }
    g.eq_bypassswitch = kept;
}

TEST_F(MixerTypedValuesTest, HideMasterRefusedWhileSurroundMixesKeepsItsLook) {
    ASSERT_NO_FATAL_FAILURE(Open());
    GetSurroundSetup(v)->SurroundOn = 1;
    SctrlControl* hide = FindMixerControl(v, kHideMasterButton, 0xffff, 0);
    ASSERT_NE(hide, nullptr);
    const int32_t shown = GetMasterSectionShown(v);
    h.Click(Centre(hide));
    h.Pump();
    EXPECT_EQ(GetMasterSectionShown(v), shown);
    EXPECT_EQ(hide->stateValue, shown ? 0 : 1);
    GetSurroundSetup(v)->SurroundOn = 0;
    h.Click(Centre(hide));
    h.Pump();
    EXPECT_EQ(GetMasterSectionShown(v), shown ? 0 : 1);
    EXPECT_EQ(hide->stateValue, shown ? 1 : 0);
}

// The help of a control: its value in display units, the track and master rows' lines
// and the slots' numbers; the tail's and the master's captions.
TEST_F(MixerTypedValuesTest, HelpTextsAndCaptions) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* t = Track(1);
    std::snprintf(t->si_TrackName, sizeof t->si_TrackName, "Bass");
    SctrlControl* eq = FindMixerControl(v, kEqKnob, 1, 0);
    SctrlControl* freq = FindMixerControl(v, kEqFreqKnob, 1, 0);
    ASSERT_NE(eq, nullptr);
    SctrlSetControlValue(eq, 0.5 + 6.0 / 40.0, 0);  // +6 dB
    const std::string s897 = LoadResString(897, ""), s899 = LoadResString(899, "");
    ASSERT_FALSE(s897.empty());
    ASSERT_FALSE(s899.empty());
    // The master's and the track's outputs by their devices' names.
    char name[128] = "";
    const char* n = GetAudioOutDeviceName(ProjektMasterBus(v)->bus_Output, name, sizeof name, 0);
    const std::string masterDevice = n ? n : name;
    n = GetAudioOutDeviceName(t->si_OutputDevice, name, sizeof name, 0);
    const std::string trackDevice = n ? n : name;
    ASSERT_FALSE(masterDevice.empty());
    ASSERT_FALSE(trackDevice.empty());
    SctrlControl* delay = FindMixerControl(v, kDelayKnob, 1, 0);
    SctrlControl* pan = FindMixerControl(v, kPanKnob, 1, 0);
    ASSERT_NE(delay, nullptr);
    ASSERT_NE(pan, nullptr);
    SctrlSetControlValue(delay, 0.25, 0);
    SctrlSetControlValue(pan, 0.75, 0);
    std::string record = LoadResString(641, "");
    record = record.substr(0, record.find('\n'));
    record = record.substr(0, record.find("%d")) + "2";
    struct Case {
        SctrlControl* c;
        std::string has;
    } cases[] = {
        {eq, "Track 2  : 6.000 dB"},
        {FindMixerControl(v, kTrackInfoButton, 1, 0), "Track 2  : Bass\n\n" + s897},
        {FindMixerControl(v, kTrackInfo2Button, 1, 0), "Track 2  : Bass\n\n" + s897},
        {FindMixerControl(v, kTrackInput2Button, 1, 0), "Track 2  " + record},
        {FindMixerControl(v, kMasterDestination, 0xffff, 0), "ButtonMaster -> " + masterDevice + "\n\n"},
        {FindMixerControl(v, kTrackOutputButton, 1, 0), "Track 2   -> " + trackDevice},
        {delay, "Track 2  : 25.000 %"},
        {pan, "Track 2  : 6.021 dB"},
        {FindMixerControl(v, kMasterDestination, 0xffff, 0), "\n\n" + s899},
        {FindMixerControl(v, kMasterPluginSlot, 0xffff, 2), "ButtonMaster DirectX / VST PlugIn3\n\nclick right to edit"},
        {FindMixerControl(v, kMasterPluginSlotMenu, 0xffff, 0), "ButtonMaster DirectX / VST PlugIn1\n\nclick right to edit"},
        {FindMixerControl(v, kMasterVolumeFader, 0xffff, 1), "FaderMaster Volume 0.0 (2)"},
        {FindMixerControl(v, kMasterEqKnob, 0xffff, 1), "KnobMaster EqualizerML\n\nclick right to edit (MidLow)"},
        {FindMixerControl(v, kMasterDirxButton, 0xffff, 0), "ButtonMaster DirectX / VST PlugIn\n\nclick right to edit"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.c, nullptr) << c.has;
        // The help of the control under the mouse.
        h.MouseMove(Centre(c.c));
        h.Pump();
        const std::string help = SkinnedWindowHelpText(1);
        EXPECT_NE(help.find(c.has), std::string::npos) << help << " / " << c.has;
    }
    if (freq) {
        SctrlSetControlValue(freq, EqFrequencyKnobPosition(1000.0), 0);
        EXPECT_NE(BuildControlHelpText(v, freq).find(": 1000.000 Hz"), std::string::npos) << BuildControlHelpText(v, freq);
    }
    SctrlControl* root = GetProjectMixerWindow(v);
    struct Caption {
        int32_t id;
        const char* text;
    } captions[] = {{kUngroupButton, "Ungroup "}, {kGroupButton, "Group"}, {kHideAuxButton, "Hide. AUX "},
                    {kHideFx2Button, "Hide FX"},  {kHideEqButton, "Hide Tracks"}, {kRecordAutoButton, "Rec. Auto"},
                    {kPeakResetButton, "Peak Reset"}, {kLoadSetupButton, "Load Setup"}, {kSaveSetupButton, "Save Setup"},
                    {kStaticMasterDirx, "DirX"}};
    for (const Caption& c : captions) {
        SctrlControl* b = SctrlFindControl(root, c.id, 0xffff, 0);
        ASSERT_NE(b, nullptr) << c.id;
        EXPECT_STREQ(b->text, c.text) << c.id;
    }
}

// "Hide. AUX " of the second block hides what the skin puts into that block (visual
// group 8) and nothing else; the built-in skin has no such block.
TEST_F(MixerTypedValuesTest, SecondAuxBlockSwitchHidesItsBand) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SctrlControl* second = FindMixerControl(v, kAuxKnob, 1, 1);
    SctrlControl* first = FindMixerControl(v, kAuxKnob, 1, 0);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, nullptr);
    second->visualGroup = -8;  // as "visualgroup=8" in the skin gives it
    SctrlControl* hide = FindMixerControl(v, kHideAux2Button, 0xffff, 0);
    ASSERT_NE(hide, nullptr);
    h.Click(Centre(hide));
    h.Pump();
    EXPECT_EQ(hide->stateValue, 1);
    EXPECT_FALSE(second->state & ST_SHOWN);
    EXPECT_TRUE(first->state & ST_SHOWN);
    h.Click(Centre(hide));
    h.Pump();
    EXPECT_EQ(hide->stateValue, 0);
    EXPECT_TRUE(second->state & ST_SHOWN);
}

// An effect editor run from a strip's slot leaves the strip's FX indicator showing the
// effect it switched on.
TEST_F(MixerTypedValuesTest, EffectEditorRefreshesTheStripsFxIndicator) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* t = Track(1);
    SctrlControl* fx = FindMixerControl(v, kTrackFxPageButton, 1, 0);
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->stateValue, 0);
    h.AnswerModalWith([](pw::HWND d) { pw::EndDialog(d, 2); });
    EXPECT_EQ(EditTrackEffectSlot(v, t, 35, 1, 0), 1);  // the dehisser, switched on first
    h.Pump();
    ASSERT_EQ(HasActiveInsertEffect(t->si_MixChannel.mc_EffectChain), 1);
    EXPECT_EQ(fx->stateValue, 1);
}

// A track's plug-in slot list makes its plug-in slots count as active; without one they
// are not.
TEST_F(MixerTypedValuesTest, TrackPluginListMakesThePluginSlotsActive) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* t = Track(1);
    ASSERT_EQ(t->si_Plugins, nullptr);
    for (int32_t kind : {38, 70}) EXPECT_EQ(GetEffectSlotState(v, t, kind, -3, 0), 0) << kind;
    PluginSlotList list;
    t->si_Plugins = &list;
    for (int32_t kind : {38, 70}) EXPECT_EQ(GetEffectSlotState(v, t, kind, -3, 0), 1) << kind;
    t->si_Plugins = nullptr;
}

// Removing the distortion from a strip's slot releases its processor state with the
// amount and the active bit.
TEST_F(MixerTypedValuesTest, RemovedDistortionReleasesItsState) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* t = Track(1);
    SctrlControl* dist = FindMixerControl(v, kDistKnob, 1, 0);
    ASSERT_NE(dist, nullptr);
    SctrlSetControlValue(dist, 0.8, 0x13);
    h.Pump();
    DynamicsBlock& d = t->si_MixChannel.mc_Compressor;
    ASSERT_EQ(d.distortionAmount, 60);
    ASSERT_NE(d.shapingTable, nullptr);
    GetEffectSlotState(v, t, 69, 128, 0);
    EXPECT_EQ(d.distortionAmount, 0);
    EXPECT_EQ(d.shapingTable, nullptr);
    EXPECT_FALSE(d.flags & 0x4);
    EXPECT_FALSE(t->si_MixChannel.mc_Flags & 0x8000000u);
}

// "Reset FX", answered yes, takes every track's plug-ins with the other effects.
TEST_F(MixerTypedValuesTest, ResetFxReleasesTheTracksPlugins) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* t = Track(1);
    auto* list = new PluginSlotList;
    list->psl_Count = 2;
    list->psl_Slots = new VSTPlugin*[2]();
    t->si_Plugins = list;
    SctrlControl* reset = FindMixerControl(v, kFxResetButton, 0xffff, 0);
    ASSERT_NE(reset, nullptr);
    h.AnswerModal(pw::IDOK);
    h.Click(Centre(reset));
    h.Pump();
    EXPECT_EQ(t->si_Plugins, nullptr);
    EXPECT_EQ(GetEffectSlotState(v, t, 38, -3, 0), 0);
}

}  // namespace

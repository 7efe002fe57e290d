// The master section's effect controls heard in a bounce: each is set on the mixer as
// the user sets it (a click on its switch, a knob turned, its editor answered, the
// output menu), the project is bounced through Tools > Track Bouncing to 32-bit
// floats, and the written file is compared with the plain mix run through the same
// effect of the same settings on its own (or the gain the plug-in is set to). Off, or
// bypassed, the master gives the plain mix sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/MixFillSource.h"
#include "EndToEndSupport.h"
#include "TrackedMenuSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/core/AudioEffect.h"
#include "audio/kernels/DynamicsBlock.h"
#include "engine/Lists.h"
#include "edit/bounce/Bouncing.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/EffectKinds.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "AudioEffects/chains/EffectChains.h"
#include "engine/memory/GlobalInfo.h"
#include "view/arrangement/StorageBridge.h"
#include "storage/project/LoadSave.h"
#include "engine/projects/Registry.h"
#include "plugins/PluginList.h"
#include "plugins/PluginSlots.h"
#include "plugins/PluginHosting.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/commands/DynamicMenus.h"
#include "ui/skin/Sctrl.h"

namespace pw = plat::win;

namespace {

constexpr int kMasterBounceFrames = 22050;
constexpr unsigned kMasterBounceMixer = 33271, kMasterBounceMenu = 32960;

// A copy of the played effect (settings, switches, children), switched on and
// pulling `mix` (silence after it) on its own: `frames` frames after the first
// `delay` ones (the delay its processing puts on what it passes, which a bounce
// takes out).
std::vector<float> RunOwnEffect(CAudioEffect* played, const std::vector<float>& mix, int64_t frames, int64_t delay, int32_t blk = 1024) {
    std::vector<float> out(static_cast<size_t>(2 * (frames + delay)), 0.0f);
    CAudioEffect* own = played->Duplicate(0x4);
    if (!own) return {};
    own->SwitchOn(true, true, false);
    EffectPlayInfo info = kDefaultPlayInfo;
    info.sampleRate = 44100;
    if (own->GlobalPlayStart(&info) != 0) {
        own->Release();
        return {};
    }
    own->SetProperty(4, kFmtFloatStereo);
    own->SetProperty(5, kFmtFloatStereo);
    qortest::MixFillSource source{&mix};
    FillSourceDescriptor d{0, &source, 0, 0, nullptr};
    own->SetFillSource(&d, 0, qortest::FillFromMixSource);
    own->LocalPlayStart(0);
    for (int64_t f = 0; f < frames + delay; f += blk) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(blk, frames + delay - f));
        if (own->GetData(out.data() + 2 * f, n * 8, &d, nullptr) < 0) break;
    }
    own->LocalPlayStop();
    own->GlobalPlayStop();
    own->Release();
    out.erase(out.begin(), out.begin() + 2 * delay);
    return out;
}

// The master effect found in the master chain by its effect id.
CAudioEffect* MasterEffect(ProjektInfo* pi, int32_t id) {
    EffectSlotArray* slots = GetMasterEffectSlots(pi, false);
    if (!slots || slots->es_Count <= 0 || !slots->es_Slots[0]) return nullptr;
    CAudioEffect* head = slots->es_Slots[0];
    return head->GetEffectId() == id ? head : head->FindFirst(id, 0);
}

struct MasterSectionBounce : StartedAppFixture {
    ProjektInfo* v = nullptr;
    qortest::WavData a, c;
    std::vector<float> mix;

    // mix.VIP: a.wav (440 Hz left, 550 Hz right) on the first track, c.wav (660 Hz,
    // 990 Hz) on the second; the mixer opened on it.
    void Open() {
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("a.wav")) +
                                 " synth 0.5 sine 440 sine 550 vol 0.25"));
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("c.wav")) +
                                 " synth 0.5 sine 660 sine 990 vol 0.15"));
        a = qortest::ReadWav(dir.File("a.wav"));
        c = qortest::ReadWav(dir.File("c.wav"));
        ASSERT_EQ(a.frames, kMasterBounceFrames);
        mix.assign(static_cast<size_t>(2 * kMasterBounceFrames), 0.0f);
        for (int64_t f = 0; f < kMasterBounceFrames; ++f)
            for (int ch = 0; ch < 2; ++ch) mix[static_cast<size_t>(2 * f + ch)] = a.At(f, ch) + c.At(f, ch);
        const std::string wa = plat::os::ToWindowsPath(dir.File("a.wav")), wc = plat::os::ToWindowsPath(dir.File("c.wav"));
        ProjektInfo* pa = OpenWaveProjectFile(wa, 32, wa.c_str(), 0);
        ProjektInfo* pc = OpenWaveProjectFile(wc, 32, wc.c_str(), 0);
        ASSERT_TRUE(pa && pc);
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("mix.VIP", 2, kMasterBounceFrames, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        SampleInfo* t0 = HeadOf<SampleInfo>(&p->pi_TrackList);
        qortest::AddFixtureObject(t0, pa, 0, kMasterBounceFrames, 0);
        qortest::AddFixtureObject(NextOf(t0), pc, 0, kMasterBounceFrames, 0);
        ASSERT_NE(SaveProjektFile(p, folder + "mix.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, folder + "mix.VIP");
        ASSERT_NE(v, nullptr);
        Command(kMasterBounceMixer);
        ASSERT_TRUE(IsMixerOpen());
    }
    pw::POINT Centre(SctrlControl* k) {
        pw::POINT p{(k->left + k->right) / 2, (k->top + k->bottom) / 2};
        pw::ClientToScreen(GetMixerWindow(nullptr), &p);
        return p;
    }
    SctrlControl* Control(int32_t id) { return FindMixerControl(v, id, 0xffff, 0); }
    void ClickControl(int32_t id, int button = 0) {
        SctrlControl* k = Control(id);
        ASSERT_NE(k, nullptr) << id;
        h.Click(Centre(k), button);
        h.Pump();
        h.Advance(600);
    }
    // Tools > Track Bouncing: from the start to the last object's end, 32-bit floats,
    // stereo, into `name`; the written file.
    qortest::WavData Bounce(const std::string& name) {
        h.AnswerModalWith([](pw::HWND dlg) {
            for (int id = 155; id <= 159; ++id) pw::CheckDlgButton(dlg, id, id == 157);
            for (int id : {106, 105, 1168}) pw::CheckDlgButton(dlg, id, 0);
            pw::CheckDlgButton(dlg, 1169, 1);
            pw::SendMessage(dlg, pw::WM_COMMAND, 1169, 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        });
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File(name)));
        Command(kMasterBounceMenu);
        EXPECT_EQ(h.UnansweredModals(), 0) << name;
        // The bounce's wave window closed again: the arrangement is the mixer's project.
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
            if (p->pi_Window) pw::SendMessage(static_cast<pw::HWND>(p->pi_Window), pw::WM_CLOSE, 0, 0);
        h.Pump();
        return qortest::ReadWav(dir.File(name));
    }
    // Every sample of the file equal to the plain mix.
    void ExpectPlainMix(const qortest::WavData& out, const std::string& what) {
        ASSERT_EQ(out.channels, 2) << what;
        ASSERT_EQ(out.frames, kMasterBounceFrames) << what;
        int64_t differ = 0, first = -1;
        for (int64_t f = 0; f < kMasterBounceFrames; ++f)
            for (int ch = 0; ch < 2; ++ch)
                if (out.At(f, ch) != mix[static_cast<size_t>(2 * f + ch)] && differ++ == 0) first = f;
        EXPECT_EQ(differ, 0) << what << ": first different frame " << first;
    }
};


// Windowed levels (dB over 2048-frame windows) of the frames before `frames`.
std::vector<double> WindowLevels(const std::vector<float>& v, int64_t frames) {
    std::vector<double> out;
    for (int64_t w = 0; w + 2048 <= frames; w += 2048) {
        double sum = 0;
        for (int64_t i = 2 * w; i < 2 * (w + 2048); ++i) sum += static_cast<double>(v[static_cast<size_t>(i)]) * v[static_cast<size_t>(i)];
        out.push_back(10.0 * std::log10(sum / 4096.0 + 1e-20));
    }
    return out;
}

TEST_F(MasterSectionBounce, EveryMasterControlIsHeardAndOffOrBypassedGivesThePlainMix) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // The test plug-in (a gain) in a plug-in folder of this case's own.
    const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
    ASSERT_EQ(qortest::Shell("mkdir -p " + qortest::Quote(dir.Path() + "/vst") + " && cp " + qortest::Quote(bin + "gain.so") +
                             " " + qortest::Quote(dir.Path() + "/vst/") + " && echo ok"),
              "ok\n");
    PluginFolders& folders = GetPluginFolders();
    struct RestoreFolders {
        PluginFolders& f;
        PluginFolders keep;
        ~RestoreFolders() {
            FreePluginList();
            f = keep;
        }
    } restoreFolders{folders, folders};
    FreePluginList();
    folders.cacheFile = plat::os::ToWindowsPath(dir.Path()) + "VstPlugins.ini";
    folders.userFolder = plat::os::ToWindowsPath(dir.Path()) + "vst";
    folders.useStandardFolders = false;
    folders.extraFolders.clear();

    ExpectPlainMix(Bounce("plain.wav"), "nothing on");
    using T = MasterSectionBounce;
    // The expected samples: the plain mix through an own copy of a master effect.
    const auto ownEffect = [](int32_t top) {
        return [top](T& t, int64_t frames) {
            CAudioEffect* e = MasterEffect(t.v, top);
            if (!e) return std::vector<float>{};
            return RunOwnEffect(e, t.mix, frames, e->GetCurrentLatency(true));
        };
    };
    const auto slotOn = [](int32_t kind) { return [kind](T& t) { return GetMasterEffectSlotState(t.v, kind, -2) == 1; }; };
    const auto bypass = [](int32_t effect) {
        return [effect](T& t) {
            // As its editor's Bypass does.
            MasterEffect(t.v, effect)->SetBypass(true, false, false);
            UpdateMixer(t.v);
        };
    };
    const auto click = [](int32_t id) { return [id](T& t) { t.ClickControl(id); }; };
    const auto bit = [](uint32_t b) { return [b](T& t) { return (t.v->pi_MasterBus->bus_Channel.mc_Flags & b) != 0; }; };
    const struct Case {
        const char* name;
        int32_t button;                                                // the slot's switch
        std::function<void(T&)> on;                                    // as the user sets it
        std::function<bool(T&)> isOn;                                  // what the program holds
        std::function<std::vector<float>(T&, int64_t)> reference;      // the expected samples
        bool byLevel;                                                  // noise carriers: levels only
        std::function<void(T&)> bypass;                                // then the plain mix
        std::function<void(T&)> off;                                   // then the plain mix
    } cases[] = {
        {"dehisser", kMasterDehisserButton, click(kMasterDehisserButton), slotOn(35), ownEffect(203), false, bypass(201),
         click(kMasterDehisserButton)},
        {"stereo enhancer", kMasterSteButton,
         [](T& t) { SctrlSetControlValue(t.Control(kMasterSteKnob), 0.9, SV_CALLBACK); }, slotOn(36), ownEffect(235),
         false, bypass(235), click(kMasterSteButton)},
        {"amp simulation", kMasterAmpSimButton, click(kMasterAmpSimButton), slotOn(83), ownEffect(241), false,
         bypass(241), click(kMasterAmpSimButton)},
        // The right input carries the vocoder (set in its editor); its carriers take
        // noise, so the levels are compared.
        {"vocoder", kMasterVocoderButton,
         [](T& t) {
             t.ClickControl(kMasterVocoderButton);
             MasterEffect(t.v, 242)->SetParameterValue(1207, 1.0f, true, true);
         },
         slotOn(84), ownEffect(242), true, bypass(242), click(kMasterVocoderButton)},
        // Its switch's right click opens the distortion dialog on the master's block.
        {"distortion", kMasterDistortionButton,
         [](T& t) {
             t.h.AnswerModalWith([&t](pw::HWND dlg) {
                 t.TypeAndLeave(dlg, 498, "60");
                 t.TypeAndLeave(dlg, 281, "-20");
                 t.h.Click(t.h.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
                 t.h.Pump();
             });
             t.ClickControl(kMasterDistortionButton, 1);
         },
         [](T& t) {
             return (t.v->pi_MasterBus->bus_Channel.mc_Flags & 0x8000000u) &&
                    IsDistortionActive(&t.v->pi_MasterBus->bus_Channel.mc_Compressor);
         },
         [](T& t, int64_t frames) {
             std::vector<float> out(static_cast<size_t>(2 * frames), 0.0f);
             std::copy(t.mix.begin(), t.mix.end(), out.begin());
             DynamicsBlock block = t.v->pi_MasterBus->bus_Channel.mc_Compressor;
             ApplyDistortionFloat(&block, out.data(), static_cast<int32_t>(frames), 2);
             return out;
         },
         false, nullptr, click(kMasterDistortionButton)},
        // A gain plug-in at half inserted on the master: the DirX switch plays the
        // master's plug-ins, a plug-in slot's button bypasses its plug-in.
        {"plug-in slot", kMasterDirxButton,
         [](T& t) {
             int32_t index = -1;
             char text[64];
             for (int32_t i = 0; GetEffectEntry(i, text, sizeof text); ++i)
                 if (std::string(text) == "gain") index = i;
             ASSERT_GE(index, 0);
             GetTrackMenuHooks().insertVstEffect(t.v, nullptr, index);
             BusRecord* bus = ProjektMasterBus(t.v);
             ASSERT_EQ(CountPluginSlots(bus->bus_Plugins, 0), 1);
             GetPluginSlot(bus->bus_Plugins, 0)->SetParameterValue(0, 0.5f);
             bus->bus_Channel.mc_Flags &= ~0x800u;
             UpdateMixer(t.v);
             EXPECT_STREQ(t.Control(kMasterPluginSlot)->text, "gain");
             t.ClickControl(kMasterDirxButton);
         },
         bit(0x800u),
         [](T& t, int64_t frames) {
             std::vector<float> out(static_cast<size_t>(2 * frames), 0.0f);
             for (size_t i = 0; i < t.mix.size(); ++i) out[i] = t.mix[i] * 0.5f;
             return out;
         },
         false, click(kMasterPluginSlot), click(kMasterDirxButton)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SctrlControl* button = Control(k.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->stateValue, 0);
        ASSERT_NO_FATAL_FAILURE(k.on(*this));
        EXPECT_TRUE(k.isOn(*this));
        EXPECT_EQ(button->stateValue, 1);
        const qortest::WavData on = Bounce(std::string(k.name) + ".wav");
        // The bounce goes on past the last object while the effect still sounds.
        ASSERT_GE(on.frames, kMasterBounceFrames);
        ASSERT_EQ(on.channels, 2);
        const std::vector<float> ref = k.reference(*this, on.frames);
        ASSERT_EQ(ref.size(), on.samples.size());
        double maxChange = 0;
        for (int64_t f = 0; f < kMasterBounceFrames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const size_t i = static_cast<size_t>(2 * f + ch);
                maxChange = std::max(maxChange, std::fabs(static_cast<double>(on.samples[i]) - mix[i]));
            }
        EXPECT_GT(maxChange, 0.01);
        if (k.byLevel) {
            const std::vector<double> got = WindowLevels(on.samples, on.frames), want = WindowLevels(ref, on.frames);
            for (size_t w = 1; w < got.size(); ++w) EXPECT_NEAR(got[w], want[w], 1.5) << "window " << w;
            // The output's band levels follow the modulator's (the left input): sox's
            // band-passed levels of the plain mix's left channel and of both output
            // channels, over the objects' span. Where the modulator sounds the output
            // does; where it has nothing (the right input's 990 Hz among them) the
            // output stays at least 15 dB below the quietest of those bands.
            ASSERT_TRUE(qortest::Sox("-m -v 1 " + qortest::Quote(dir.File("a.wav")) + " -v 1 " +
                                     qortest::Quote(dir.File("c.wav")) + " -e float -b 32 " +
                                     qortest::Quote(dir.File("modulator.wav"))));
            const auto bandLevel = [&](const std::string& file, int channel, const char* band) {
                const std::string text = qortest::Shell("sox " + qortest::Quote(dir.File(file)) + " -n remix " +
                                                        std::to_string(channel) + " trim 0.05 0.4 sinc " + band +
                                                        " stats 2>&1 | grep 'RMS lev dB' | awk '{print $4}'");
                return text.empty() ? -200.0 : std::atof(text.c_str());
            };
            const char* const bands[] = {"300-500", "600-800", "900-1100", "1500-3000", "3000-10000"};
            for (int channel = 1; channel <= 2; ++channel) {
                double quietestSounding = 0, loudestSilent = -200;
                int sounding = 0, silent = 0;
                for (const char* band : bands) {
                    const double m = bandLevel("modulator.wav", 1, band), o = bandLevel(std::string(k.name) + ".wav", channel, band);
                    if (m > -30) ++sounding, quietestSounding = std::min(quietestSounding, o);
                    else if (m < -40) ++silent, loudestSilent = std::max(loudestSilent, o);
                    if (m > -30) EXPECT_GT(o, -25.0) << band << " channel " << channel;
                }
                EXPECT_EQ(sounding, 2);
                EXPECT_EQ(silent, 3);
                EXPECT_LT(loudestSilent, quietestSounding - 15.0) << "channel " << channel;
            }
        } else {
            // Every sample of the objects' span; past it the effect's ring-out depends
            // on how the blocks fall, so only its length is checked (above).
            int64_t at = -1;
            double maxDiff = 0;
            for (int64_t f = 0; f < kMasterBounceFrames; ++f)
                for (int ch = 0; ch < 2; ++ch) {
                    const size_t i = static_cast<size_t>(2 * f + ch);
                    const double d = std::fabs(static_cast<double>(on.samples[i]) - ref[i]);
                    if (d > maxDiff) maxDiff = d, at = f;
                }
            EXPECT_LT(maxDiff, 1e-5) << "at frame " << at;
        }
        if (k.bypass) {
            // Bypassed: the switch shows off, the mix is plain.
            ASSERT_NO_FATAL_FAILURE(k.bypass(*this));
            if (k.button != kMasterDirxButton) EXPECT_EQ(button->stateValue, 0);
            ExpectPlainMix(Bounce(std::string(k.name) + "-bypassed.wav"), std::string(k.name) + " bypassed");
            // The switch clicked on again clears the bypass.
            if (k.button == kMasterDirxButton) k.bypass(*this);
            else ClickControl(k.button);
            EXPECT_TRUE(k.isOn(*this));
        }
        ASSERT_NO_FATAL_FAILURE(k.off(*this));
        EXPECT_FALSE(k.isOn(*this));
        EXPECT_EQ(button->stateValue, 0);
        ExpectPlainMix(Bounce(std::string(k.name) + "-off.wav"), std::string(k.name) + " off");
    }
    // The master's plug-in chain kept by the saved project plays again once opened.
    ClickControl(kMasterDirxButton);
    Command(57603);  // File > Save Project
    Command(kMasterBounceMixer);
    ASSERT_FALSE(IsMixerOpen());
    CloseProjekt(v, 1);
    h.Pump();
    v = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("mix.VIP")));
    ASSERT_NE(v, nullptr);
    Command(kMasterBounceMixer);
    ASSERT_TRUE(IsMixerOpen());
    EXPECT_STREQ(Control(kMasterPluginSlot)->text, "gain");
    EXPECT_EQ(Control(kMasterDirxButton)->stateValue, 1);
    const qortest::WavData stored = Bounce("stored.wav");
    ASSERT_EQ(stored.frames, kMasterBounceFrames);
    double maxDiff = 0;
    for (size_t i = 0; i < mix.size(); ++i) maxDiff = std::max(maxDiff, std::fabs(static_cast<double>(stored.samples[i]) - 0.5 * mix[i]));
    EXPECT_LT(maxDiff, 1e-6);
    // The output menu: "Inactive" takes the master off its device ("-------"): the
    // tracks on that device reach the file without the master's plug-in. The device
    // chosen in the same menu puts the master back ("   1") and its plug-in is heard.
    const int32_t device = ProjektMasterBus(v)->bus_Output;
    ASSERT_GE(device, 0);
    char label[16];
    std::snprintf(label, sizeof label, "  %2d", device + 1);
    EXPECT_STREQ(Control(kMasterDestination)->text, label);
    const struct Choice {
        uint32_t command;
        int32_t output;
        const char* label;
        const std::vector<float>* heard;
    } choices[] = {{33869, -2, "-------", &mix},
                   {kOutputDeviceFirst + static_cast<uint32_t>(device), device, label, &stored.samples}};
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.command);
        h.AnswerModalWith([&c](pw::HWND) {
            qortest::PickTrackedMenuItem(qortest::PositionOfCommand(CurrentTrackedPopup(), c.command));
        });
        ClickControl(kMasterDestination);
        EXPECT_EQ(ProjektMasterBus(v)->bus_Output, c.output);
        EXPECT_STREQ(Control(kMasterDestination)->text, c.label);
        const qortest::WavData out = Bounce("destination" + std::to_string(c.output) + ".wav");
        ASSERT_EQ(out.frames, kMasterBounceFrames);
        EXPECT_EQ(out.samples, *c.heard);
    }
}

}  // namespace

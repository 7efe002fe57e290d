// The room simulator's and the valve amplifier's editors through the program,
// headless. A saved virtual project with a sox sine on its track and the valve
// amplifier in the track chain: the editor, opened as the mixer strip's slot opens
// it, takes "British Stack" with full distortion, the saved project plays through
// `Qor8_E --play` with strong harmonics and reloads with its settings. The room
// simulation on a track takes "Hall.wav" from its bank, full rate and a short
// latency while the project plays; the render is the track's direct convolution
// with the response. Besides: the editors' rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "app/offline/OfflineCommands.h"
#include "app/settings/Settings.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/Surround.h"
#include "engine/samples/VPointer.h"
#include "DSP/convolution/ImpulseResponseShaping.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/convolution/ConvChanges.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/SurroundFXSubForm.h"
#include "fxdialogs/reverb/RoomSimEditor.h"
#include "fxdialogs/reverb/RoomSimOffline.h"
#include "fxdialogs/reverb/ValveAmpEditor.h"
#include "mixer/MixerWindow.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "storage/project/LoadSave.h"

using namespace plat::win;

namespace {

struct RoomAmpApp : StartedAppFixture {
    ProjektInfo* vip = nullptr;
    std::string presets;  // the test's fx-preset folder (local form)
    void SetUp() override {
        StartedAppFixture::SetUp();
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()) + "\\");
        presets = dir.Path() + "/fx-preset/";
        qortest::Shell("mkdir -p '" + presets + "AmpSim' '" + presets + "RoomSim/Rooms'");
        ResetValveAmpEditorFolder();
    }
    void TearDown() override {
        AbortPlay(1);
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    bool Sox(const std::string& args) { return qortest::Shell("cd '" + dir.Path() + "' && sox " + args + " 2>&1; echo $?") == "0\n"; }
    // fx.VIP of in.wav with one effect (`id`) in its track chain, saved and opened
    // from the File menu.
    bool MakeProject(const std::string& soxArgs, int32_t id) {
        if (!Sox(soxArgs)) return false;
        const int64_t frames = std::stoll(qortest::Shell("soxi -s '" + dir.File("in.wav") + "'"));
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Track", frames);
        if (!pi) return false;
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        if (id == 240) {
            // The room simulation is made on request only, behind a volume effect.
            const int32_t volume = 192;
            SetTrackEffectChain(pi, track, &volume, 1);
            CAudioEffChain* chain = qortest::TrackChain(track);
            const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
            CAudioEffect* room = CreateEffect(240, &allow);
            if (!chain || !room || chain->Append(room) != 0) return false;
        } else {
            SetTrackEffectChain(pi, track, &id, 1);
        }
        const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\fx.VIP";
        if (!SaveProjektFile(pi, path, 1, 0)) return false;
        DeleteProjekt(pi);
        vip = qortest::OpenFromFileMenu(h, path, false, qortest::OpenWindow::Newest);
        return vip != nullptr;
    }
    CAudioEffect* Tool(ProjektInfo* pi, int32_t id) {
        CAudioEffChain* chain = qortest::TrackChain(HeadOf<SampleInfo>(&pi->pi_TrackList));
        return chain ? chain->FindFirst(id, kFindIntoGroupers | kFindNoCreate) : nullptr;
    }
    // Opens the effect's editor as the mixer strip's slot does (context 3, track 0).
    int32_t OpenEditor(CAudioEffect* fx, const std::function<void(HWND)>& inside) {
        if (!fx) return -1;
        h.AnswerModalWith([&](HWND dlg) { inside(dlg); });
        EditorRequest request{3, 0, 0, nullptr, -1};
        return fx->OpenEditor(&request);
    }
    void Click(HWND dlg, int id) {
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Type(HWND dlg, int id, const std::string& text) {
        SetWindowText(GetDlgItem(dlg, id), text.c_str());
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Choose(HWND dlg, int id, const std::string& text) {
        HWND list = GetDlgItem(dlg, id);
        const auto at = SendMessage(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
        ASSERT_GE(at, 0) << text;
        SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        h.Pump();
    }
    // The position of an upright fader counted from the bottom.
    static int Upright(HWND dlg, int id) {
        HWND f = GetDlgItem(dlg, id);
        return static_cast<int>(SendMessage(f, TBM_GETRANGEMAX, 0, 0) - SendMessage(f, TBM_GETPOS, 0, 0));
    }
    void Fader(HWND dlg, int id, int pos) {
        HWND f = GetDlgItem(dlg, id);
        const int range = static_cast<int>(SendMessage(f, TBM_GETRANGEMAX, 0, 0));
        SendMessage(f, TBM_SETPOS, 1, range - pos);
        SendMessage(dlg, WM_VSCROLL, 0, reinterpret_cast<LPARAM>(f));
        h.Pump();
    }
    static std::string Selected(HWND dlg, int id) {
        HWND list = GetDlgItem(dlg, id);
        const int sel = static_cast<int>(SendMessage(list, CB_GETCURSEL, 0, 0));
        if (sel < 0) return "";
        char buf[300] = {};
        SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buf));
        return buf;
    }
    static std::vector<std::string> Entries(HWND dlg, int id) {
        std::vector<std::string> out;
        HWND list = GetDlgItem(dlg, id);
        for (int i = 0, n = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0)); i < n; ++i) {
            char buf[300] = {};
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
    static std::string Text(HWND dlg, int id) { return GetWindowString(GetDlgItem(dlg, id)); }
    static std::string Buffer(CAudioEffect* fx, int32_t id) {
        const char* p = reinterpret_cast<const char*>(fx->GetBufferData(id, 260));
        return p ? std::string(p, strnlen(p, 260)) : std::string();
    }
    void PlayThroughProgram(const std::string& project, const std::string& out, const std::string& settings = "") {
        const std::string options = settings.empty() ? "" : " --settings=" + qortest::Quote(settings);
        const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                                " QOR_AUDIO=" + qortest::Quote("file:" + out) + " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless" + options + " --play " +
                                qortest::Quote(project) + " > " + qortest::Quote(dir.File("program.log")) + " 2>&1; echo $?";
        EXPECT_EQ(qortest::Shell(cmd), "0\n") << qortest::Shell("cat " + qortest::Quote(dir.File("program.log")));
    }
    double BandDb(const std::string& wav, int channel, const std::string& band, double from, double length) {
        const std::string out = qortest::Shell("sox " + qortest::Quote(wav) + " -n remix " + std::to_string(channel) +
                                               " sinc " + band + " trim " + std::to_string(from) + " " +
                                               std::to_string(length) + " stat 2>&1 | grep 'RMS     amplitude'");
        const size_t colon = out.find(':');
        const double rms = colon == std::string::npos ? 0.0 : std::atof(out.c_str() + colon + 1);
        return 20.0 * std::log10(rms + 1e-12);
    }
    // The direct convolution of every channel of `in` with `ir` (its channel of the
    // same number, the last for further ones), plus the dry signal times `dry`.
    // The room's delay: the best match of the first channel of `out` with the stereo
    // reference within the latency's reach (0 to 4096 frames).
    static int64_t BestDelay(const qortest::WavData& out, const std::vector<double>& ref) {
        int64_t best = -1;
        double bestErr = 1e30;
        for (int64_t D = 0; D <= 4096; ++D) {
            double e = 0;
            for (int64_t t = 2000; t < 6000; t += 7) e += std::fabs(out.At(t + D, 0) - ref[static_cast<size_t>(t * 2)]);
            if (e < bestErr) bestErr = e, best = D;
        }
        return best;
    }
    static std::vector<double> Reference(const qortest::WavData& in, const qortest::WavData& ir, double dry) {
        std::vector<double> y(static_cast<size_t>(in.frames * in.channels), 0.0);
        for (int c = 0; c < in.channels; ++c) {
            const int k = std::min(c, ir.channels - 1);
            for (int64_t t = 0; t < in.frames; ++t)
                y[static_cast<size_t>(t * in.channels + c)] = dry * in.At(t, c) + qortest::ConvolvedAt(in, c, ir, k, t);
        }
        return y;
    }
    void MakeCabinet(const std::string& name) {
        ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 '" + presets + "AmpSim/" + name +
                        "' synth 0.03 whitenoise vol 0.3 fade q 0 0.03 0.029 lowpass 4500"));
    }
};

}  // namespace

// The amplifier on a sine through the program: the slot's editor selects the
// cabinet beside the program, takes "British Stack" and distortion 100; the saved
// project renders with harmonics far above 1 % and reloads with its settings.
TEST_F(RoomAmpApp, TheAmplifierEditedFromTheSlotDistortsTheRenderAndReloads) {
    MakeCabinet("va_Closed 1x12.wav");
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 in.wav synth 2 sine 440 vol 0.5", 241));
    CAudioEffect* amp = Tool(vip, 241);
    ASSERT_NE(amp, nullptr);
    amp->SwitchOn(true, false, false);
    amp->SetParameterValue(1106, 3.0f, false, true);
    EXPECT_EQ(amp->GetParameterValue(1000), 1.0f);  // a new effect's cabinet is off
    std::string speaker, caption;
    std::vector<std::string> amps;
    bool ratioEnabled = false;
    const int32_t r = OpenEditor(amp, [&](HWND dlg) {
        speaker = Selected(dlg, 4060);
        amps = Entries(dlg, 4059);
        caption = GetWindowString(dlg);
        ratioEnabled = IsWindowEnabled(GetDlgItem(dlg, 4052));
        Choose(dlg, 4059, "British Stack");
        Type(dlg, 4050, "100");
        Type(dlg, 4047, "30");
        qortest::Screenshot(h, dlg, "valve-amplifier-2192", qortest::ShotCheck::Drawn);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(r, 2);  // OK
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(speaker, "Closed 1x12");
    EXPECT_TRUE(ratioEnabled);
    EXPECT_NE(caption.find("Ampsimulation"), std::string::npos) << caption;
    EXPECT_EQ(amps.size(), 5u);
    EXPECT_EQ(amp->GetParameterValue(1106), 0.0f);
    EXPECT_EQ(amp->GetParameterValue(1104), 100.0f);
    EXPECT_EQ(amp->GetParameterValue(1101), 30.0f);
    EXPECT_EQ(amp->GetParameterValue(1000), 0.0f);  // the cabinet is on
    EXPECT_EQ(Buffer(amp, 17), "va_Closed 1x12.wav");
    AbortPlay(1);
    const std::string base = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(vip, base + "amp.VIP", 1, 0), nullptr);
    ProjektInfo* back = LoadProjektFile(base + "amp.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    CAudioEffect* amp2 = Tool(back, 241);
    ASSERT_NE(amp2, nullptr);
    EXPECT_EQ(amp2->GetParameterValue(1106), 0.0f);
    EXPECT_EQ(amp2->GetParameterValue(1104), 100.0f);
    EXPECT_EQ(amp2->GetParameterValue(1101), 30.0f);
    EXPECT_EQ(amp2->GetParameterValue(1000), 0.0f);
    EXPECT_EQ(Buffer(amp2, 17), "va_Closed 1x12.wav");
    DeleteProjekt(back);
    PlayThroughProgram(dir.File("amp.VIP"), dir.File("amp.wav"));
    for (int c : {1, 2}) {
        const double fundamental = BandDb(dir.File("amp.wav"), c, "400-480", 0.5, 1.0);
        const double harmonics = BandDb(dir.File("amp.wav"), c, "800-6000", 0.5, 1.0);
        EXPECT_GT(fundamental, -60.0) << c;
        EXPECT_GT(harmonics - fundamental, -40.0) << "THD above 1 % on channel " << c;
    }
}

// The amplifier editor's rules: one entry for a cabinet and its rate copy, the
// speaker ratio's levels, the gain edit and its fader, "%g" presets, a preset
// naming a missing cabinet, the overwrite question at each attempt and Space.
TEST_F(RoomAmpApp, TheAmplifierEditorFollowsItsRules) {
    MakeCabinet("va_Closed 1x12.wav");
    MakeCabinet("va_Closed 1x12#48kHz.wav");
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 in.wav synth 1 sine 440 vol 0.5", 241));
    CAudioEffect* amp = Tool(vip, 241);
    ASSERT_NE(amp, nullptr);
    amp->SwitchOn(true, false, false);
    std::ofstream(presets + "AmpSim/Fine.vas") << "[ValveAmp]\r\nversion=8000\r\namplifier=2\r\nspeaker=va_Closed 1x12.wav\r\n"
                                                  "low=12.5\r\nmid=garbage\r\n";
    std::ofstream(presets + "AmpSim/Gone.vas") << "[ValveAmp]\r\nspeaker=va_Gone 4x12.wav\r\n";
    std::vector<std::string> speakers;
    float wet = 0, dry = 0, out = 1;
    int outFader = -1;
    std::string lowText, goneSpeaker;
    float low = 0, mid = 0, model = 0, goneCabinet = 0;
    bool goneRatio = true;
    int questions = 0;
    bool playedBySpace = false;
    float cabinetBypassed = -1, cabinetChosenWhileBypassed = -1, cabinetAgain = -1;
    const int32_t r = OpenEditor(amp, [&](HWND dlg) {
        speakers = Entries(dlg, 4060);
        // "Bypass" takes the cabinet along; a speaker chosen meanwhile keeps it off.
        CheckDlgButton(dlg, 301, 1);
        Click(dlg, 301);
        cabinetBypassed = amp->GetParameterValue(1000);
        Choose(dlg, 4060, LoadResString(1164, "No Speaker"));
        Choose(dlg, 4060, "Closed 1x12");
        cabinetChosenWhileBypassed = amp->GetParameterValue(1000);
        CheckDlgButton(dlg, 301, 0);
        Click(dlg, 301);
        cabinetAgain = amp->GetParameterValue(1000);
        Type(dlg, 4055, "50");
        wet = amp->GetParameterValue(1011), dry = amp->GetParameterValue(1010);
        Type(dlg, 4051, "-20");
        out = amp->GetParameterValue(1110), outFader = Upright(dlg, 4046);
        Choose(dlg, 1002, "Fine");
        low = amp->GetParameterValue(1101), mid = amp->GetParameterValue(1102), model = amp->GetParameterValue(1106);
        lowText = Text(dlg, 4047);
        Choose(dlg, 1002, "Gone");
        goneSpeaker = Selected(dlg, 4060);
        goneCabinet = amp->GetParameterValue(1000);
        goneRatio = IsWindowEnabled(GetDlgItem(dlg, 4052)) || IsWindowEnabled(GetDlgItem(dlg, 4055));
        // Save onto "Fine": asked, "New File Name", the same name again, asked again, overwritten.
        const size_t before = h.Modals().size();
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "AmpSim/Fine.vas"));
        h.AnswerModalKey(VK_ESCAPE);
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "AmpSim/Fine.vas"));
        h.AnswerModalKey(VK_RETURN);
        Click(dlg, 191);
        for (size_t i = before; i < h.Modals().size(); ++i)
            if (h.Modals()[i].text.find("already exists") != std::string::npos) ++questions;
        // Space in an edit toggles playback.
        SetFocus(GetDlgItem(dlg, 4047));
        PostMessage(GetDlgItem(dlg, 4047), WM_KEYDOWN, VK_SPACE, 0);
        h.Pump();
        playedBySpace = PlaybackActive != 0;
        AbortPlay(1);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(r, 2);
    EXPECT_EQ(cabinetBypassed, 1.0f);
    EXPECT_EQ(cabinetChosenWhileBypassed, 1.0f);
    EXPECT_EQ(cabinetAgain, 0.0f);
    EXPECT_EQ(std::count(speakers.begin(), speakers.end(), "Closed 1x12"), 1);
    EXPECT_EQ(speakers.size(), 2u);  // "No speaker" and the cabinet
    EXPECT_NEAR(wet, -5.93f, 0.01f);
    EXPECT_NEAR(dry, -8.93f, 0.01f);
    EXPECT_EQ(out, -20.0f);
    EXPECT_EQ(outFader, 0);
    EXPECT_EQ(low, 12.5f);
    EXPECT_EQ(mid, 0.0f);  // a value that is no number reads as 0
    EXPECT_EQ(model, 2.0f);
    EXPECT_EQ(lowText, "12");
    EXPECT_EQ(goneSpeaker, LoadResString(1164, "No Speaker"));
    EXPECT_EQ(goneCabinet, 1.0f);
    EXPECT_FALSE(goneRatio);
    EXPECT_EQ(Buffer(amp, 17), "");
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(playedBySpace);
    // The overwritten preset holds the values of the moment ("%g").
    std::string speakerKey;
    plat::os::GetPrivateProfileString("ValveAmp", "speaker", "?", speakerKey, 300, presets + "AmpSim/Fine.vas");
    EXPECT_EQ(speakerKey, "");
    EXPECT_EQ(plat::os::GetPrivateProfileInt("ValveAmp", "gain_output", 0, presets + "AmpSim/Fine.vas"), 0);
}

// Silence after a loud block stays silence: the waveshaper's constant is removed
// after it, so a model with a large constant ends without a step.
TEST_F(RoomAmpApp, TheAmplifierEndsInSilenceWithoutAStep) {
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 tone.wav synth 0.5 sine 440 vol 0.5 && "
                            "sox -R -n -r 44100 -c 2 -b 16 quiet.wav trim 0 1 && sox tone.wav quiet.wav in.wav",
                            241));
    CAudioEffect* amp = Tool(vip, 241);
    ASSERT_NE(amp, nullptr);
    amp->SwitchOn(true, false, false);
    amp->SetParameterValue(1106, 2.0f, false, true);  // "American Lead": constant 6.77
    amp->SetParameterValue(1000, 1.0f, false, true);  // no cabinet
    AbortPlay(1);
    const std::string base = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(vip, base + "lead.VIP", 1, 0), nullptr);
    PlayThroughProgram(dir.File("lead.VIP"), dir.File("lead.wav"));
    const qortest::WavData w = qortest::ReadWav(dir.File("lead.wav"));
    ASSERT_GT(w.frames, 44100);
    // The mean of the sound is near 0 and the last sounding values lead smoothly into the silence.
    for (int c = 0; c < 2; ++c) {
        double mean = 0;
        for (int64_t t = 4410; t < 22050; ++t) mean += w.At(t, c);
        mean /= 22050 - 4410;
        EXPECT_LT(std::fabs(mean), 0.01) << c;
        for (int64_t t = 30000; t < w.frames; ++t) ASSERT_LT(std::fabs(w.At(t, c)), 0.01) << t << " " << c;
    }
}

// The room simulation on a track: the slot's editor lists the bank's responses
// (a rate copy under its source's name), takes "Hall.wav", full rate, latency 256
// and no dry signal; the render is the direct convolution with the response.
TEST_F(RoomAmpApp, TheRoomSimulatorEditedFromTheSlotRendersTheConvolution) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "RoomSim/Hall.wav' synth 0.05 whitenoise fade q 0 0.05 0.05 vol 0.02"));
    ASSERT_TRUE(Sox("-R -n -r 48000 -c 2 -b 16 '" + presets + "RoomSim/Hall#48kHz.wav' synth 0.05 whitenoise vol 0.3"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "RoomSim/Rooms/Small.wav' synth 0.02 whitenoise vol 0.2"));
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 in.wav synth 0.6 sine 300 sine 500 vol 0.3", 240));
    CAudioEffect* room = Tool(vip, 240);
    ASSERT_NE(room, nullptr);
    room->SwitchOn(true, false, false);
    std::vector<std::string> banks, files, rooms;
    std::string info, hallPath;
    bool fftEnabled = true;
    int wetFader = -1;
    float wetAt39 = 0, wetAt40 = 0, lengthAtZero = 0;
    int wetFader40 = -1;
    const int32_t r = OpenEditor(room, [&](HWND dlg) {
        banks = Entries(dlg, 4117);
        Choose(dlg, 4117, "Rooms");
        rooms = Entries(dlg, 319);
        Choose(dlg, 4117, LoadResString(1710, "[Main]"));
        files = Entries(dlg, 319);
        Choose(dlg, 319, "Hall.wav");
        HWND list = GetDlgItem(dlg, 319);
        const auto data = SendMessage(list, CB_GETITEMDATA, SendMessage(list, CB_GETCURSEL, 0, 0), 0);
        if (data && data != -1) hallPath = *reinterpret_cast<std::string*>(data);
        Choose(dlg, 4070, "High (Full Sample Rate)");
        Choose(dlg, 3975, "256");
        InvalidateRect(dlg, nullptr, false);
        h.Pump();
        fftEnabled = IsWindowEnabled(GetDlgItem(dlg, 305)) || IsWindowEnabled(GetDlgItem(dlg, 3968));
        Type(dlg, 248, "-39");
        wetAt39 = room->GetParameterValue(1011);
        wetFader = Upright(dlg, 842);
        Type(dlg, 248, "-40");
        wetAt40 = room->GetParameterValue(1011);
        wetFader40 = Upright(dlg, 842);
        Fader(dlg, 838, 0);
        lengthAtZero = room->GetParameterValue(1007);
        Fader(dlg, 838, 95);
        Type(dlg, 248, "0");
        Type(dlg, 1751, "-40");
        Type(dlg, 249, "0");
        info = Text(dlg, 4432);
        qortest::Screenshot(h, dlg, "room-simulator-2187", qortest::ShotCheck::Drawn);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(r, 2);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_GE(banks.size(), 3u);
    EXPECT_EQ(banks[2], "Rooms");
    EXPECT_EQ(rooms, std::vector<std::string>{"Small.wav"});
    EXPECT_EQ(files, std::vector<std::string>{"Hall.wav"});
    EXPECT_EQ(hallPath, plat::os::ToWindowsPath(presets + "RoomSim/Hall.wav"));
    EXPECT_FALSE(fftEnabled);
    EXPECT_EQ(wetAt39, -39.0f);
    EXPECT_EQ(wetFader, 1);
    EXPECT_EQ(wetAt40, -100.0f);
    EXPECT_EQ(wetFader40, 0);
    EXPECT_EQ(lengthAtZero, 5.0f);
    EXPECT_EQ(room->GetParameterValue(1007), 100.0f);
    EXPECT_EQ(info.substr(0, 6), "Stereo") << info;
    EXPECT_EQ(room->GetParameterValue(1010), -100.0f);
    EXPECT_EQ(room->GetParameterValue(1004), 1.0f);
    EXPECT_EQ(room->GetParameterValue(1017), 1.0f);
    EXPECT_EQ(room->GetParameterValue(1018), 256.0f);
    EXPECT_EQ(Buffer(room, 17), plat::os::ToWindowsPath(presets + "RoomSim/Hall.wav"));
    AbortPlay(1);
    const std::string base = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(vip, base + "room.VIP", 1, 0), nullptr);
    PlayThroughProgram(dir.File("room.VIP"), dir.File("room.wav"));
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    const qortest::WavData ir = qortest::ReadWav(presets + "RoomSim/Hall.wav");
    const qortest::WavData out = qortest::ReadWav(dir.File("room.wav"));
    const std::vector<double> ref = Reference(in, ir, 0.0);
    const int64_t best = BestDelay(out, ref);
    ASSERT_GE(best, 0);
    double worst = 0;
    int64_t where = -1;
    // The program plays the project's length: the last `best` frames of the result stay
    // out; the play-start fade is left out too (the room's latency is compensated).
    ASSERT_GE(out.frames, in.frames);
    for (int64_t t = qortest::kStartFadeFrames; t < in.frames - best; ++t)
        for (int c = 0; c < 2; ++c) {
            const double e = std::fabs(out.At(t + best, c) - ref[static_cast<size_t>(t * 2 + c)]);
            if (e > worst) worst = e, where = t * 2 + c;
        }
    EXPECT_LT(worst, 2.5e-4) << "delay " << best << ", worst at value " << where << ": "
                             << out.At(where / 2 + best, static_cast<int>(where % 2)) << " for " << ref[static_cast<size_t>(where)]
                             << "; frames in " << in.frames << ", out " << out.frames;
}

// A saved VIP whose track has the room simulation on a 48-kHz response (length 50 %,
// late reverberation 50 %) played by the program at 44.1 kHz: the "#44kHz" copy is
// left beside the response and the output is the direct convolution of the input
// with that copy shaped here.
TEST_F(RoomAmpApp, AFortyEightKilohertzResponsePlaysThroughItsCopyShaped) {
    ASSERT_TRUE(Sox("-R -n -r 48000 -c 2 -b 16 '" + presets + "RoomSim/Big.wav' synth 0.04 whitenoise fade q 0 0.04 0.04 vol 0.015"));
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 in.wav synth 0.3 sine 300 sine 500 vol 0.3", 240));
    auto* room = dynamic_cast<CConvolutionRT*>(Tool(vip, 240));
    ASSERT_NE(room, nullptr);
    room->SwitchOn(true, false, false);
    ASSERT_TRUE(room->SetImpulseFile(plat::os::ToWindowsPath(presets + "RoomSim/Big.wav").c_str(), nullptr, true));
    const std::pair<int32_t, float> values[] = {{1010, -120}, {1011, 0}, {1012, 0},  {1005, 100}, {1006, 50},
                                                {1007, 50},   {1015, 50}, {1004, 1}, {1017, 1},   {1018, 256}};
    for (auto [id, value] : values) room->SetParameterValue(id, value, false, true);
    AbortPlay(1);
    const std::string base = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(vip, base + "big.VIP", 1, 0), nullptr);
    const std::string copy = presets + "RoomSim/Big#44kHz.wav";
    std::remove(copy.c_str());  // made again by the program's play
    PlayThroughProgram(dir.File("big.VIP"), dir.File("big.wav"));
    ASSERT_TRUE(plat::os::PathExists(plat::os::ToWindowsPath(copy)));
    const qortest::WavData w = qortest::ReadWav(copy);
    ASSERT_EQ(w.rate, 44100);
    // The shaping: early part 50 ms at full level, then the late decay to the used half.
    qortest::WavData ir = w;
    const int64_t l = w.frames * 50 / 100, e = 44100 * 50 / 1000;
    ir.frames = l;
    ir.samples.assign(static_cast<size_t>(l * w.channels), 0.0f);
    for (int64_t i = 0; i < l; ++i)
        for (int c = 0; c < w.channels; ++c) {
            const double g = i > e ? std::pow((0.85 * 50 + 15) / 100.0, 6.0 * (i - e) / (l - e)) : 1.0;
            ir.samples[static_cast<size_t>(i * w.channels + c)] = static_cast<float>(w.At(i, c) * g);
        }
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    const qortest::WavData out = qortest::ReadWav(dir.File("big.wav"));
    const std::vector<double> ref = Reference(in, ir, 0.0);
    const int64_t best = BestDelay(out, ref);
    ASSERT_GE(best, 0);
    ASSERT_GE(out.frames, in.frames);
    double worst = 0;
    for (int64_t t = qortest::kStartFadeFrames; t < in.frames - best; ++t)
        for (int c = 0; c < 2; ++c)
            worst = std::max(worst, std::fabs(out.At(t + best, c) - ref[static_cast<size_t>(t * 2 + c)]));
    EXPECT_LT(worst, 1e-4) << "delay " << best;
}

// The room simulator's graph: the response, its decay and the freehand envelope in
// their colours; a mouse stroke over the graph draws the envelope, which the effect
// keeps (buffer 22) and the offline processing shapes the response with.
TEST_F(RoomAmpApp, TheRoomSimulatorGraphDrawsTheFreehandEnvelope) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 '" + presets + "RoomSim/Hall.wav' synth 0.1 whitenoise fade q 0 0.1 0.1 vol 0.5"));
    const std::string file = dir.File("g.wav");
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 g.wav synth 0.2 sine 300 vol 0.25"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    bool irColour = false, envelopeColour = false, decayColour = false, timeLabel = false;
    std::vector<uint8_t> stored;
    const char* folder = std::getenv("QOR_SCREENSHOT_DIR");
    h.AnswerModalWith([&](HWND dlg) {
        Choose(dlg, 319, "Hall.wav");
        Type(dlg, 251, "20");  // the late reverberation falls: the decay curve shows
        h.Paint();
        // The plot: the placeholder (20, 140, 540 x 236) with its left edge 20 pixels in.
        auto scan = [&] {
            const auto shot = h.Snapshot(dlg, true);
            irColour = envelopeColour = decayColour = false;
            // The first time label ("0.00") in the strip above the plot.
            for (int y = 124; y < 140; ++y)
                for (int x = 34; x < 70; ++x) timeLabel = timeLabel || shot.GetColor(x, y) == plat::gfx::RGB(148, 159, 187);
            for (int y = 140; y < 376; ++y)
                for (int x = 41; x < 560; ++x) {
                    const auto c = shot.GetColor(x, y);
                    irColour = irColour || c == plat::gfx::RGB(254, 0, 0);
                    envelopeColour = envelopeColour || c == plat::gfx::RGB(254, 210, 1);
                    decayColour = decayColour || c == plat::gfx::RGB(1, 202, 230);
                }
        };
        scan();
        // A stroke from the middle left to the right, low: the envelope falls there.
        h.MouseDown(h.At(dlg, 300, 300));
        h.MouseMove(h.At(dlg, 305, 300));
        h.MouseMove(h.At(dlg, 400, 340));
        h.MouseUp(h.At(dlg, 400, 340));
        h.Pump();
        h.Paint();
        if (folder) h.SavePng(dlg, std::string(folder) + "/roomsim-graph-2187.png", false);
        if (CAudioEffect* fx = RoomSimOfflineEffect(false))
            if (CAudioParameterBuffer* b = fx->GetParameterBuffer(22)) {
                stored.resize(static_cast<size_t>(std::max(0, b->GetByteSize())));
                if (!stored.empty()) b->Read(stored.data(), static_cast<int32_t>(stored.size()), 0, 1);
                b->Unlock();
            }
        Click(dlg, IDCANCEL);
    });
    w->pi_RangeInfo.ri_Left = 0, w->pi_RangeInfo.ri_Right = 4410;
    // Offline Effects > "Room Simulator...": the editor on the offline instance.
    ApplyOfflineEffect(w, 200, 0, kRoomSimOfflineType, 0, nullptr);
    EXPECT_TRUE(irColour);
    EXPECT_TRUE(envelopeColour);
    EXPECT_TRUE(decayColour);
    EXPECT_TRUE(timeLabel);
    // The stored envelope: lowered gains over the stroke's samples, 1 elsewhere.
    ASSERT_GT(stored.size(), 10u);
    IrState st;
    LoadEnvelope(&st, stored, 4410);
    ASSERT_EQ(st.envelope.size(), 4410u);
    int lowered = 0;
    for (int16_t v : st.envelope) lowered += v < 0;
    EXPECT_GT(lowered, 500);
    EXPECT_EQ(st.envelope[10], 0);
    EXPECT_EQ(st.envelope[4400], 0);
}

// Offline Effects > "Room Simulator..." on a file's range: the editor on the
// effect instance takes "Hall.wav" at full rate with latency 256; the range then
// plays through the effect and becomes the dry signal plus the convolution.
TEST_F(RoomAmpApp, TheRoomSimulatorMenuProcessesTheRangeThroughTheEffect) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "RoomSim/Hall.wav' synth 0.03 whitenoise fade q 0 0.03 0.03 vol 0.05"));
    const std::string file = dir.File("m.wav");
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 m.wav synth 0.5 pinknoise vol 0.2"));
    const qortest::WavData before = qortest::ReadWav(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = 4410, w->pi_RangeInfo.ri_Right = 17640;
    std::string caption;
    h.AnswerModalWith([&](HWND dlg) {
        caption = GetWindowString(dlg);
        Choose(dlg, 319, "Hall.wav");
        Choose(dlg, 4070, "High (Full Sample Rate)");
        Choose(dlg, 3975, "256");
        Type(dlg, 248, "0");
        Type(dlg, 1751, "-6");
        Type(dlg, 249, "0");
        Click(dlg, IDOK);
    });
    Command(33277);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_NE(caption.find("Room Simulator"), std::string::npos) << caption;
    const qortest::WavData after = qortest::ReadWav(file);
    ASSERT_EQ(after.frames, before.frames);
    qortest::WavData range = before;
    range.frames = 17640 - 4410;
    range.samples.assign(before.samples.begin() + 4410 * 2, before.samples.begin() + 17640 * 2);
    const qortest::WavData ir = qortest::ReadWav(presets + "RoomSim/Hall.wav");
    const std::vector<double> ref = Reference(range, ir, std::pow(10.0, -6.0 / 20.0));
    double worst = 0;
    int64_t where = -1;
    for (int64_t f = 0; f < before.frames; ++f)
        for (int c = 0; c < 2; ++c) {
            const bool inside = f >= 4410 && f < 17640;
            const double expect = inside ? ref[static_cast<size_t>((f - 4410) * 2 + c)] : before.At(f, c);
            const double e = std::fabs(after.At(f, c) - expect);
            if (e > worst) worst = e, where = f;
        }
    EXPECT_LT(worst, 3.0 / 32768.0) << "worst at frame " << where;
}

// The room simulator's presets: a ".rms" file is listed only with its section at
// the start; an older preset's "orig" becomes the dry level; loading keeps quality
// and latency; deleting the first preset applies "Unsaved Parameters  ".
// The bank "[Loaded Projects]" of the editor that Offline Effects > "Room Simulator..."
// opens: the open wave projects, those named "rev_" before the others, never one
// named "preview"; a file of another kind is listed while a window shows it.
TEST_F(RoomAmpApp, TheLoadedProjectsBankListsRevFirstAndNeverPreview) {
    for (const char* name : {"zeta", "preview", "rev_1"})
        ASSERT_TRUE(Sox(std::string("-R -n -r 44100 -c 1 -b 16 ") + name + ".wav synth 200s whitenoise vol 0.2"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 doc.wav synth 0.1 sine 300 vol 0.25"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 shown.aiff synth 0.1 sine 500 vol 0.25"));
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("shown.aiff")), false,
                                        qortest::OpenWindow::Newest),
              nullptr);
    for (const char* name : {"zeta", "preview", "rev_1"})
        ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File(std::string(name) + ".wav")), false,
                                            qortest::OpenWindow::Newest),
                  nullptr);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("doc.wav")), false,
                                               qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    std::vector<std::string> listed;
    h.AnswerModalWith([&](HWND dlg) {
        Choose(dlg, 4117, "[Loaded Projects]");
        listed = Entries(dlg, 319);
        Click(dlg, IDCANCEL);
    });
    ApplyOfflineEffect(w, 200, 0, kRoomSimOfflineType, 0, nullptr);
    auto at = [&](const std::string& name) {
        return static_cast<int>(std::find(listed.begin(), listed.end(), name) - listed.begin());
    };
    std::string all;
    for (const std::string& e : listed) all += e + "|";
    EXPECT_EQ(at("preview.wav"), static_cast<int>(listed.size())) << all;
    ASSERT_LT(at("rev_1.wav"), static_cast<int>(listed.size())) << all;
    ASSERT_LT(at("zeta.wav"), static_cast<int>(listed.size())) << all;
    EXPECT_LT(at("rev_1.wav"), at("zeta.wav")) << all;
    EXPECT_LT(at("shown.aiff"), static_cast<int>(listed.size())) << "a project shown in a window: " << all;
}

TEST_F(RoomAmpApp, TheRoomSimulatorPresetsFollowTheirRules) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "RoomSim/Hall.wav' synth 0.05 whitenoise vol 0.3"));
    std::ofstream(presets + "RoomSim/Old.rms") << "[Reverb]\r\nversion=6000\r\norig=25\r\ndb=-7\r\nlenght=60\r\n";
    std::ofstream(presets + "RoomSim/Zero.rms") << "[Reverb]\r\nversion=6030\r\norig=0\r\n";
    std::ofstream(presets + "RoomSim/Loud.rms") << "[Reverb]\r\nversion=500\r\norig=150\r\nquality=1\r\nlatency=64\r\n";
    std::ofstream(presets + "RoomSim/Late.rms") << "; a comment line first, long enough to push the section out\r\n[Reverb]\r\n";
    std::ofstream(presets + "RoomSim/Zz.rms") << "[Reverb]\r\nversion=6030\r\nImpulseResponseFile=C:\\Nowhere\\Gone.wav\r\n";
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 in.wav synth 0.3 sine 300 vol 0.3", 240));
    CAudioEffect* room = Tool(vip, 240);
    ASSERT_NE(room, nullptr);
    room->SwitchOn(true, false, false);
    const float quality = room->GetParameterValue(1004), latency = room->GetParameterValue(1018);
    auto* rt = dynamic_cast<CConvolutionRT*>(room);
    ASSERT_NE(rt, nullptr);
    ASSERT_TRUE(rt->EnsureBridge());
    auto* bridge = dynamic_cast<DSPA_BridgeBase*>(rt->GetBridge());
    ASSERT_NE(bridge, nullptr);
    DSPA_Engine* engine = bridge->GetEngine();
    // The engine's old-preset flag after each choice: only a version below 631 sets it.
    std::vector<int32_t> oldFlags;
    std::vector<std::string> listed;
    float dryOld = 0, wetOld = 0, lengthOld = 0, dryZero = 0, dryLoud = 1;
    float qualityAfter = 0, latencyAfter = 0, wetUnsaved = 0;
    std::string afterDelete, missingAsked;
    const int32_t r = OpenEditor(room, [&](HWND dlg) {
        listed = Entries(dlg, 483);
        Choose(dlg, 483, "Loud");
        oldFlags.push_back(engine->StateWord(kStOldRoomPreset));
        Choose(dlg, 483, "Old");
        oldFlags.push_back(engine->StateWord(kStOldRoomPreset));
        dryOld = room->GetParameterValue(1010), wetOld = room->GetParameterValue(1011), lengthOld = room->GetParameterValue(1007);
        Choose(dlg, 483, "Zero");
        oldFlags.push_back(engine->StateWord(kStOldRoomPreset));
        dryZero = room->GetParameterValue(1010);
        Choose(dlg, 483, "Loud");
        oldFlags.push_back(engine->StateWord(kStOldRoomPreset));
        dryLoud = room->GetParameterValue(1010);
        qualityAfter = room->GetParameterValue(1004), latencyAfter = room->GetParameterValue(1018);
        // "Loud" is the first file entry after "Unsaved Parameters  ": deleting it applies that entry.
        Choose(dlg, 483, "Loud");
        h.AnswerModalKey(VK_RETURN);
        Click(dlg, 194);
        afterDelete = Selected(dlg, 483);
        wetUnsaved = room->GetParameterValue(1011);
        // A preset whose response is nowhere asks string 304; Cancel loads nothing.
        const size_t before = h.Modals().size();
        h.AnswerModalKey(VK_ESCAPE);
        Choose(dlg, 483, "Zz");
        for (size_t i = before; i < h.Modals().size(); ++i) missingAsked += h.Modals()[i].text;
        Click(dlg, IDOK);
    });
    EXPECT_EQ(r, 2);
    EXPECT_NE(missingAsked.find("The file wich contains the impulseresponse used by this preset doesn't exist."),
              std::string::npos)
        << missingAsked;
    EXPECT_EQ(listed, (std::vector<std::string>{"Unsaved Parameters  ", "Loud", "Old", "Zero", "Zz"}));
    EXPECT_EQ(dryOld, -12.0f);
    EXPECT_EQ(wetOld, -7.0f);
    EXPECT_EQ(lengthOld, 60.0f);
    EXPECT_EQ(dryZero, -40.0f);
    EXPECT_EQ(dryLoud, 0.0f);
    EXPECT_EQ(oldFlags, (std::vector<int32_t>{1, 0, 0, 1}));  // versions 500, 6000, 6030, 500
    EXPECT_EQ(qualityAfter, quality);
    EXPECT_EQ(latencyAfter, latency);
    EXPECT_EQ(afterDelete, "Unsaved Parameters  ");
    EXPECT_EQ(wetUnsaved, -3.0f);
    EXPECT_FALSE(plat::os::FileExists(presets + "RoomSim/Loud.rms"));
}

// "Save" of the parameter presets over an existing file that named an impulse
// response: asked whether to overwrite, "Overwrite" writes the effect's values and
// leaves no response key of the old file behind (a parameter preset names none),
// and the preset loads back with the saved wet level.
TEST_F(RoomAmpApp, AParameterPresetSavedOverAnotherKeepsNoResponseOfTheOld) {
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 in.wav synth 0.3 sine 300 vol 0.3", 240));
    CAudioEffect* room = Tool(vip, 240);
    ASSERT_NE(room, nullptr);
    room->SwitchOn(true, false, false);
    const std::string folder = plat::os::ToLocalPath(GetRoomSimFolder());
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "Old.rsp";
    std::ofstream(file) << "[Reverb]\r\nversion=8000\r\nwet=-20\r\nImpulseResponseFile=C:\\Nowhere\\Gone.wav\r\n";
    float wetSaved = 0, wetLoaded = 1;
    size_t asked = 0;
    const int32_t r = OpenEditor(room, [&](HWND dlg) {
        room->SetParameterValue(1011, -9.0f, false, true);
        wetSaved = room->GetParameterValue(1011);
        const size_t before = h.Modals().size();
        h.AnswerFileDialog(plat::os::ToWindowsPath(file));
        h.AnswerModalKey(VK_RETURN);  // "Overwrite"
        Click(dlg, 193);
        for (size_t i = before; i < h.Modals().size(); ++i) asked += h.Modals()[i].text.find("already exists") != std::string::npos;
        room->SetParameterValue(1011, -30.0f, false, true);
        Choose(dlg, 484, "Old");
        wetLoaded = room->GetParameterValue(1011);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(r, 2);
    EXPECT_EQ(asked, 1u);
    const std::string text = qortest::ReadWholeFile(file);
    EXPECT_EQ(text.find("ImpulseResponseFile"), std::string::npos) << text;
    EXPECT_EQ(plat::os::GetPrivateProfileInt("Reverb", "wet", 0, file), -9);
    EXPECT_EQ(wetSaved, -9.0f);
    EXPECT_EQ(wetLoaded, -9.0f);
}

// A bank preset whose response moved with it into a folder beside it loads that
// response. The snapshots then follow the faders: a damping change rebuilds the
// kernel and leaves the picture, the late level redraws it until it is painted,
// and OK marks the shown bank preset modified.
TEST_F(RoomAmpApp, TheRoomSimulatorSnapshotsDecideKernelDisplayAndPreset) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "RoomSim/Hall.wav' synth 0.05 whitenoise vol 0.3"));
    std::filesystem::create_directories(presets + "RoomSim/Halls");
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "RoomSim/Halls/Echo.wav' synth 0.04 whitenoise vol 0.2"));
    std::ofstream(presets + "RoomSim/Moved.rms") << "[Reverb]\r\nversion=6030\r\nImpulseResponseFile=C:\\Gone\\Halls\\Echo.wav\r\n";
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 in.wav synth 0.2 sine 300 vol 0.3", 240));
    auto* room = dynamic_cast<CConvolutionRT*>(Tool(vip, 240));
    ASSERT_NE(room, nullptr);
    room->SwitchOn(true, false, false);
    ASSERT_TRUE(room->EnsureBridge());
    auto* bridge = dynamic_cast<DSPA_BridgeBase*>(room->GetBridge());
    ASSERT_NE(bridge, nullptr);
    RoomSimDialogState* st = GetRoomSimDialogState(bridge->GetEngine());
    ASSERT_NE(st, nullptr);
    const ConvParamReader read = [&](int32_t id) { return room->GetParameterValue(id); };
    bool asked = false, kernelAfterDamping = false, dampingOnly = false, kernelAfterLate = false;
    int32_t redrawAfterDamping = -1, shownLate = -1, redrawAfterPaint = -1, modified = -1;
    int32_t appliedHigh = 0, appliedLate = 0, shownHigh = 0;
    std::string shownIr;
    OpenEditor(room, [&](HWND dlg) {
        const size_t before = h.Modals().size();
        h.AnswerModalKey(VK_ESCAPE);
        Choose(dlg, 483, "Moved");
        asked = h.Modals().size() != before;
        shownIr = st->conv.presetIr;
        h.Paint();
        Type(dlg, 254, "40");  // high damping
        appliedHigh = st->conv.applied[4];
        bool k = true;
        redrawAfterDamping = CheckConvChanges(st->conv, read, shownIr, &k);
        kernelAfterDamping = !k;  // nothing left to rebuild: the editor rebuilt it
        dampingOnly = OnlyDampingChanged(st->conv, read, shownIr) == 1;
        shownHigh = st->conv.display[9];
        Type(dlg, 251, "50");  // late reverberation: the picture is drawn anew
        appliedLate = st->conv.applied[2];
        shownLate = st->conv.display[3];
        kernelAfterLate = !k;
        h.Paint();
        redrawAfterPaint = CheckConvChanges(st->conv, read, shownIr, &k);
        modified = IsPresetModified(st->conv, read, shownIr);
        Click(dlg, IDOK);
    });
    EXPECT_FALSE(asked);
    EXPECT_EQ(plat::os::ToLocalPath(shownIr), presets + "RoomSim/Halls/Echo.wav");
    EXPECT_EQ(plat::os::ToLocalPath(room->GetImpulsePath()), presets + "RoomSim/Halls/Echo.wav");
    EXPECT_EQ(appliedHigh, 40);
    EXPECT_TRUE(kernelAfterDamping);
    EXPECT_EQ(redrawAfterDamping, 0);
    EXPECT_TRUE(dampingOnly);
    EXPECT_EQ(appliedLate, 50);
    EXPECT_TRUE(kernelAfterLate);
    EXPECT_EQ(shownHigh, 100);  // the picture was not drawn for the damping
    EXPECT_EQ(shownLate, 50);
    EXPECT_EQ(redrawAfterPaint, 0);
    EXPECT_EQ(modified, 1);
    EXPECT_TRUE(st->bankModified);
}

// Long responses, the surround naming rule, the display's navigation, the FFT
// equalizer cancelled and "&Set".
TEST_F(RoomAmpApp, TheRoomSimulatorAsksForLongResponsesAndNavigatesItsDisplay) {
    ASSERT_TRUE(Sox("-R -r 44100 -c 1 -n -b 16 '" + presets + "RoomSim/Exact.wav' synth 1048576s whitenoise vol 0.01"));
    ASSERT_TRUE(Sox("-R -r 44100 -c 1 -n -b 16 '" + presets + "RoomSim/Long.wav' synth 1048577s whitenoise vol 0.01"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "RoomSim/HallFrontSurround.wav' synth 0.05 whitenoise vol 0.1"));
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 in.wav synth 0.3 sine 300 vol 0.3", 240));
    CAudioEffect* room = Tool(vip, 240);
    ASSERT_NE(room, nullptr);
    room->SwitchOn(true, false, false);
    size_t exactQuestions = 99, longQuestions = 0;
    std::string afterLong, info;
    float surround = -1;
    std::vector<float> steps;
    float zoomMax = -1, zoomBack = -1, scrollBack = -1, fftAfterCancel = -1;
    int longPathMessages = 0;
    std::string afterLongPath;
    const std::string longFolder = dir.Path() + "/" + std::string(120, 'a') + "/" + std::string(120, 'b');
    const std::string longPath = longFolder + "/Far.wav";
    ASSERT_EQ(qortest::Shell("mkdir -p '" + longFolder + "'; echo $?"), "0\n");
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + longPath + "' synth 0.05 whitenoise vol 0.1"));
    const int32_t r = OpenEditor(room, [&](HWND dlg) {
        Choose(dlg, 319, "HallFrontSurround.wav");
        surround = room->GetParameterValue(1024);
        size_t before = h.Modals().size();
        Choose(dlg, 319, "Exact.wav");
        exactQuestions = h.Modals().size() - before;
        info = Text(dlg, 4432);
        before = h.Modals().size();
        h.AnswerModalKey(VK_ESCAPE);  // "No"
        Choose(dlg, 319, "Long.wav");
        for (size_t i = before; i < h.Modals().size(); ++i)
            if (h.Modals()[i].text.find("1048576") != std::string::npos) ++longQuestions;
        afterLong = Buffer(room, 17);
        // "<<" at zoom steps 0, 1, 4 and 8 from the middle.
        for (int z : {0, 1, 4, 8}) {
            room->SetParameterValue(1002, static_cast<float>(z), false, true);
            room->SetParameterValue(1003, 50.0f, false, true);
            Click(dlg, 1141);
            steps.push_back(50.0f - room->GetParameterValue(1003));
        }
        room->SetParameterValue(1002, 0.0f, false, true);
        room->SetParameterValue(1003, 0.0f, false, true);
        Click(dlg, 3966);  // Max
        zoomMax = room->GetParameterValue(1002);
        Click(dlg, 3965);  // Min after Max restores
        zoomBack = room->GetParameterValue(1002), scrollBack = room->GetParameterValue(1003);
        // The FFT equalizer switched on by "FFT EQ" and cancelled is off again.
        Choose(dlg, 3975, "8192");
        h.AnswerModalKey(VK_ESCAPE);
        Click(dlg, 3968);
        fftAfterCancel = room->GetParameterValue(1014);
        Choose(dlg, 4070, "High (Full Sample Rate)");
        Click(dlg, 271);  // &Set
        // A response whose path does not fit the 260-byte field is refused with a message.
        before = h.Modals().size();
        h.AnswerFileDialog(plat::os::ToWindowsPath(longPath));
        h.AnswerModalKey(VK_RETURN);
        Click(dlg, 334);
        for (size_t i = before; i < h.Modals().size(); ++i)
            if (h.Modals()[i].text.find("longer than 259") != std::string::npos) ++longPathMessages;
        afterLongPath = Buffer(room, 17);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(longPathMessages, 1);
    EXPECT_EQ(afterLongPath, plat::os::ToWindowsPath(presets + "RoomSim/Exact.wav"));
    EXPECT_EQ(r, 2);
    EXPECT_EQ(surround, 1.0f);
    EXPECT_EQ(exactQuestions, 0u);
    EXPECT_EQ(info.substr(0, 4), "Mono") << info;
    EXPECT_EQ(longQuestions, 1u);
    EXPECT_EQ(afterLong, plat::os::ToWindowsPath(presets + "RoomSim/Exact.wav"));
    EXPECT_EQ(steps, (std::vector<float>{10, 10, 2, 1}));
    EXPECT_GT(zoomMax, 0.0f);
    EXPECT_EQ(zoomBack, 0.0f);
    EXPECT_EQ(scrollBack, 0.0f);
    EXPECT_EQ(fftAfterCancel, 0.0f);
    EXPECT_EQ(GetSettings().RoomSim_DefaultQualityParameter, 2);
    EXPECT_EQ(GetSettings().RoomSim_DefaultLatencyParameter, 8192);
}

int SetTrackChannels(SampleInfo* track, int32_t count);

// The room simulation running once per channel of a 5.1 bus: the editor opened over
// it carries the channel strip on top and "Play Surround". The preview puts each
// group's response on the track of its speaker (a response of a moved installation
// found in this room folder, missing ones reported once); with groups soloed on the
// strip only those play. The preview project, saved and played by `Qor8_E`, sounds
// each response on its own speaker's channel only (every sample after the start fade).
// A response at another rate than the project's: the preview uses its copy at
// the project's rate, a project named "<name>#44kHz" beside it, made once, as
// long in time as the response, value by value what sox's conversion gives.
TEST_F(RoomAmpApp, TheSurroundPreviewTakesAResponseAtAnotherRateAsItsCopy) {
    ASSERT_TRUE(Sox("-R -n -r 48000 -c 1 -b 16 '" + presets + "RoomSim/D.wav' synth 0.3 sine 1000 vol 0.4"));
    ASSERT_TRUE(Sox("-R '" + presets + "RoomSim/D.wav' '" + dir.File("D44.wav") + "' rate -v 44100"));
    ProjektRequest rq = qortest::VirtualProjectRequest("v", 2, 44100, 44100);
    ProjektInfo* pi = CreateProjekt(&rq);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* bus = NextOf(track);
    bus->si_BusFlags |= ROUTE_BUS | 0x800u;
    SetTrackChannels(bus, 6);
    track->si_BusFlags |= ROUTE_TO_BUS;
    track->si_OutputTarget = 1;
    ProjektInfo* oldCurrent = GI->gi_CurrentProject;
    ProjektInfo* oldMixer = GetMixerProject();
    GI->gi_CurrentProject = pi;
    SetMixerProject(pi);
    SetTrackEffectChain(pi, bus, nullptr, -1);
    CAudioEffChain* chain = qortest::TrackChain(bus);
    ASSERT_NE(chain, nullptr);
    const EffectCreateInfo info{kCreateAllowRoomSimulation | kCreateChannelGrouping, 0, 0, 44100, 6};
    auto* g = dynamic_cast<CAEChannelGrouperChain*>(CreateEffect(240, &info));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(chain->Append(g), 0);
    g->SetGroupCount(6, -1);
    const std::string room = plat::os::ToWindowsPath(presets + "RoomSim") + "\\";
    for (int c = 0; c < 6; ++c) {
        char* text = reinterpret_cast<char*>(g->GetChildAt(c)->GetBufferData(17, 260));
        ASSERT_NE(text, nullptr);
        std::snprintf(text, 260, "%s", c == 1 ? (room + "D.wav").c_str() : "");
    }
    std::string copyName;
    int32_t copyRate = 0;
    int64_t copyLength = 0;
    int copies = 0;
    std::vector<float> copyValues;
    h.AnswerModalWith([&](HWND dlg) {
        h.Pump();
        auto* editor = dynamic_cast<CDSP5*>(DialogWindow::FromHandle(dlg));
        if (!editor) return (void)Click(dlg, IDCANCEL);
        // Twice: the second time finds the copy the first made. The groups without a
        // response of their own report the standard one missing.
        for (int round = 0; round < 2; ++round) {
            h.AnswerModalKey(VK_RETURN);
            Click(dlg, 330);
            AbortPlay(1);
        }
        SampleInfo* second = editor->previewProject ? NextOf(HeadOf<SampleInfo>(&editor->previewProject->pi_TrackList))
                                                    : nullptr;
        PlayListEntry* o = second ? HeadOf<PlayListEntry>(&second->si_ObjectList) : nullptr;
        if (o && o->ple_Source) {
            copyName = o->ple_Source->pi_Name;
            copyRate = o->ple_Source->pi_SampleRate;
            copyLength = o->ple_Source->pi_Length;
            if (SampleInfo* t = HeadOf<SampleInfo>(&o->ple_Source->pi_TrackList))
                if (VPointer* vp = CreateSamplePointer(t, 0, VP_READ, "T", 1, 0)) {
                    for (int64_t i = 0; i < t->si_Size; ++i) copyValues.push_back(ReadPointerValue(vp));
                    DeleteVPointer(vp);
                }
        }
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
            copies += std::string(p->pi_Name).rfind("D#44kHz", 0) == 0;
        Click(dlg, IDCANCEL);
    });
    EditorRequest request{3, 1, 0, g, -1};
    g->OpenEditor(&request);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(copyName.rfind("D#44kHz", 0), 0u) << copyName;
    EXPECT_EQ(copyRate, 44100);
    EXPECT_NEAR(static_cast<double>(copyLength), 0.3 * 44100, 2.0);
    EXPECT_EQ(copies, 1);
    // Value by value against sox's conversion: the level of the difference below
    // -60 dB of full scale (the first and last 2000 values left out).
    const qortest::WavData want = qortest::ReadWav(dir.File("D44.wav"));
    ASSERT_GT(want.frames, 6000);
    ASSERT_NEAR(static_cast<double>(copyValues.size()), static_cast<double>(want.frames), 4.0);
    double d2 = 0;
    int64_t m = 0;
    for (int64_t i = 2000; i + 2000 < want.frames && i < static_cast<int64_t>(copyValues.size()); ++i, ++m) {
        const double d = copyValues[static_cast<size_t>(i)] / 32768.0 - want.At(i, 0);
        d2 += d * d;
    }
    EXPECT_LT(10 * std::log10(d2 / std::max<int64_t>(m, 1) + 1e-30), -60.0);
    GI->gi_CurrentProject = oldCurrent;
    SetMixerProject(oldMixer);
    ClearTrackEffects(bus);
    SetTrackChannels(bus, 0);
    DeleteProjekt(pi);
}

TEST_F(RoomAmpApp, TheRoomSimulatorOnASurroundBusPreviewsItsGroups) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 '" + presets + "RoomSim/A.wav' synth 0.05 whitenoise vol 0.3"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 '" + presets + "RoomSim/B.wav' synth 0.3 sine 1000 vol 0.4"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 '" + presets + "RoomSim/C.wav' synth 0.25 pinknoise vol 0.3"));
    ProjektRequest rq = qortest::VirtualProjectRequest("v", 2, 44100, 44100);
    ProjektInfo* pi = CreateProjekt(&rq);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* bus = NextOf(track);
    bus->si_BusFlags |= ROUTE_BUS | 0x800u;
    SetTrackChannels(bus, 6);
    track->si_BusFlags |= ROUTE_TO_BUS;
    track->si_OutputTarget = 1;
    ProjektInfo* oldCurrent = GI->gi_CurrentProject;
    ProjektInfo* oldMixer = GetMixerProject();
    GI->gi_CurrentProject = pi;
    SetMixerProject(pi);
    SetTrackEffectChain(pi, bus, nullptr, -1);
    CAudioEffChain* chain = qortest::TrackChain(bus);
    ASSERT_NE(chain, nullptr);
    const EffectCreateInfo info{kCreateAllowRoomSimulation | kCreateChannelGrouping, 0, 0, 44100, 6};
    auto* g = dynamic_cast<CAEChannelGrouperChain*>(CreateEffect(240, &info));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(chain->Append(g), 0);
    g->SetGroupCount(6, -1);
    ASSERT_EQ(g->GetChildCount(), 6);
    const std::string room = plat::os::ToWindowsPath(presets + "RoomSim") + "\\";
    const std::string named[6] = {room + "A.wav", room + "B.wav", "C:\\Old\\fx-preset\\RoomSim\\Gone.wav", "",
                                  "C:\\Old\\Fx-Preset\\RoomSim\\C.wav", ""};
    for (int c = 0; c < 6; ++c) {
        char* text = reinterpret_cast<char*>(g->GetChildAt(c)->GetBufferData(17, 260));
        ASSERT_NE(text, nullptr);
        std::snprintf(text, 260, "%s", named[c].c_str());
    }
    // Which tracks of the preview project hold an object.
    auto filled = [](ProjektInfo* p) {
        std::vector<int> out;
        int n = 0;
        for (SampleInfo* t = p ? HeadOf<SampleInfo>(&p->pi_TrackList) : nullptr; t; t = NextOf(t), ++n)
            if (HeadOf<PlayListEntry>(&t->si_ObjectList)) out.push_back(n);
        return out;
    };
    bool stripShown = false, surroundShown = false;
    std::vector<int> allTracks, soloTracks;
    std::string firstMessages, soloMessages, trackName;
    const std::string saved = plat::os::ToWindowsPath(dir.Path()) + "\\preview.VIP";
    bool previewSaved = false;
    h.AnswerModalWith([&](HWND dlg) {
        h.Pump();
        auto* editor = dynamic_cast<CDSP5*>(DialogWindow::FromHandle(dlg));
        CSurroundFXSubForm* strip = nullptr;
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetDlgItem(c, kSfTopFirst)) strip = dynamic_cast<CSurroundFXSubForm*>(DialogWindow::FromHandle(c));
        stripShown = strip != nullptr;
        surroundShown = IsWindowVisible(GetDlgItem(dlg, 330));
        if (!editor || !strip) return (void)Click(dlg, IDCANCEL);
        qortest::Screenshot(h, dlg, "room-simulator-2187-surround", qortest::ShotCheck::Drawn);
        size_t before = h.Modals().size();
        h.AnswerModalKey(VK_RETURN);
        Click(dlg, 330);
        for (size_t i = before; i < h.Modals().size(); ++i) firstMessages += h.Modals()[i].text + "|";
        allTracks = filled(editor->previewProject);
        if (editor->previewProject)
            if (SampleInfo* second = NextOf(HeadOf<SampleInfo>(&editor->previewProject->pi_TrackList)))
                trackName = second->si_TrackName;
        AbortPlay(1);
        // Channels 1 and 4 soloed on the strip: only their groups play.
        for (int c : {1, 4}) strip->ClickSolo(strip->PositionOf(c), false, false);
        h.Pump();
        before = h.Modals().size();
        Click(dlg, 330);
        for (size_t i = before; i < h.Modals().size(); ++i) soloMessages += h.Modals()[i].text + "|";
        soloTracks = filled(editor->previewProject);
        AbortPlay(1);
        previewSaved = editor->previewProject && SaveProjektFile(editor->previewProject, saved, 1, 0) != nullptr;
        Click(dlg, IDCANCEL);
    });
    EditorRequest request{3, 1, 0, g, -1};
    g->OpenEditor(&request);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(stripShown);
    EXPECT_TRUE(surroundShown);
    EXPECT_EQ(allTracks, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(firstMessages, "At least one response not found.|");
    EXPECT_EQ(trackName, GetSurroundSetup(pi)->SpeakerName[FindSpeakerIndex(GetSurroundSetup(pi), 1)]);
    EXPECT_EQ(soloTracks, (std::vector<int>{1, 4}));
    EXPECT_EQ(soloMessages, "");
    ASSERT_TRUE(previewSaved);
    // The editor closed its preview project.
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
        EXPECT_NE(std::string(p->pi_Name), "SURROUND.VIP");
    GI->gi_CurrentProject = oldCurrent;
    SetMixerProject(oldMixer);
    ClearTrackEffects(bus);
    SetTrackChannels(bus, 0);
    DeleteProjekt(pi);
    // The settings' multichannel bit: the bus's channels reach the file device.
    std::ofstream(dir.File("Q.ini")) << "[Factors]\nFlags4=278528\n";
    PlayThroughProgram(dir.File("preview.VIP"), dir.File("preview.wav"), dir.File("Q.ini"));
    const qortest::WavData out = qortest::ReadWav(dir.File("preview.wav"));
    const qortest::WavData b = qortest::ReadWav(presets + "RoomSim/B.wav");
    const qortest::WavData c = qortest::ReadWav(presets + "RoomSim/C.wav");
    ASSERT_GE(out.channels, 6);
    for (int k = 0; k < out.channels; ++k) {
        const qortest::WavData* expect = k == 1 ? &b : k == 4 ? &c : nullptr;
        // From 0.1 s on: the play's start fade is over.
        double worst = 0;
        for (int64_t t = 4410; t < out.frames; ++t) {
            const double want = expect && t < expect->frames ? expect->At(t, 0) : 0.0;
            worst = std::max(worst, std::fabs(out.At(t, k) - want));
        }
        EXPECT_LT(worst, 2.0 / 32768.0) << "channel " << k;
    }
}

// Both convolution editors set their display up for their window when they open: the
// room simulator's drawing area is control 114 with 20 pixels kept free at the left,
// its time axis at the project's rate, its wet meter in control 2417 and its in and
// out meters the halves of 4608; the amplifier's display remembers its window.
// Releasing a display clears all of it.
TEST_F(RoomAmpApp, TheConvolutionEditorsSetTheirDisplayUpAndReleaseIt) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "RoomSim/Hall.wav' synth 0.05 whitenoise vol 0.1"));
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 in.wav synth 0.3 sine 300 vol 0.3", 240));
    CAudioEffect* room = Tool(vip, 240);
    ASSERT_NE(room, nullptr);
    CDSP5* roomEditor = nullptr;
    RECT area{}, placed{}, wet{}, io{}, meters[3]{};
    int32_t rate = 0;
    HWND window = nullptr, dialog = nullptr;
    OpenEditor(room, [&](HWND dlg) {
        roomEditor = dynamic_cast<CDSP5*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(roomEditor, nullptr);
        auto client = [&](int id) {
            RECT r{};
            GetWindowRect(GetDlgItem(dlg, id), &r);
            POINT a{r.left, r.top}, b{r.right, r.bottom};
            ScreenToClient(dlg, &a), ScreenToClient(dlg, &b);
            return RECT{a.x, a.y, b.x, b.y};
        };
        area = client(114), wet = client(2417), io = client(4608);
        placed = roomEditor->graph.rect, rate = roomEditor->graph.rate, window = roomEditor->graph.window;
        for (int i = 0; i < 3; ++i) meters[i] = roomEditor->graph.meters[i];
        // Releasing a display clears its geometry, meters and window.
        ConvGraph released = roomEditor->graph;
        DeleteConvolutionDisplay(&released);
        EXPECT_EQ(released.window, nullptr);
        EXPECT_EQ(released.rect.right - released.rect.left, 0);
        for (const RECT& m : released.meters) EXPECT_EQ(m.right - m.left, 0);
        dialog = dlg;
        Click(dlg, IDOK);
    });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(window, dialog);
    EXPECT_EQ(placed.left, area.left + 20);
    EXPECT_EQ(placed.top, area.top);
    EXPECT_EQ(placed.right, area.right);
    EXPECT_EQ(placed.bottom, area.bottom);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(meters[0].left, wet.left);
    EXPECT_EQ(meters[0].bottom, wet.bottom);
    const int bw = (io.right - io.left) / 2 - 2;
    EXPECT_EQ(meters[1].left, io.left);
    EXPECT_EQ(meters[1].right, io.left + bw);
    EXPECT_EQ(meters[2].left, io.right - bw);
    EXPECT_EQ(meters[2].right, io.right);
    // The amplifier on the same track: its display lives while it is open.
    ASSERT_TRUE(MakeProject("-R -n -r 44100 -c 2 -b 16 in.wav synth 0.3 sine 300 vol 0.3", 241));
    CAudioEffect* amp = Tool(vip, 241);
    ASSERT_NE(amp, nullptr);
    HWND ampWindow = nullptr, ampDialog = nullptr;
    CDSP14* ampEditor = nullptr;
    OpenEditor(amp, [&](HWND dlg) {
        ampEditor = dynamic_cast<CDSP14*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(ampEditor, nullptr);
        ampWindow = ampEditor->display.window, ampDialog = dlg;
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(ampWindow, ampDialog);
}

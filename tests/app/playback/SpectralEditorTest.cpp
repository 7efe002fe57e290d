// The real-time FFT filter, dehisser and vocoder editor through the program,
// headless. A saved virtual project of sox pink noise plus a 1 kHz sine with the
// noise tools in its track chain: the FFT filter's editor, opened as the mixer
// strip's slot opens it, takes a preset that cuts 1 kHz by 20 dB, or the same cut
// drawn with the mouse; the saved project then plays through `Qor8_E --play` to the
// file device and is compared, per band through sox's sinc filter and on both
// channels, with the same project played with the filter bypassed. A vocoder on
// spoken words (espeak-ng) opens with its standard carrier selected and renders
// the pauses far below the speech. Besides: the frame, the graph controls, the
// presets and the vocoder's controls.
#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cmath>
#include <complex>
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
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/effects/DenoisDehiss.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/Vocoder.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/spectral/SpectralEditorDisplay.h"
#include "DSP/spectral/SpectralHooks.h"
#include "DSP/spectral/SpectralGraphPainters.h"
#include "EndToEndSupport.h"
#include "ReferenceFft.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/render/ChannelEffects.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/SurroundFXSubForm.h"
#include "fxdialogs/restoration/SpectralEditor.h"
#include "ui/controls/input/BK_PointField.h"
#include "mixer/MixerWindow.h"
#include "platform/os/files/File.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/os/files/Path.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "storage/open/EffectSampleFile.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"

using namespace plat::win;
namespace pg = plat::gfx;

// The track's channel count, as the project loader sets it.
int SetTrackChannels(SampleInfo* track, int32_t count);

namespace {

bool SeEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

struct SpectralEditorApp : StartedAppFixture {
    ProjektInfo* vip = nullptr;
    int64_t frames = 0;
    std::string presets;  // the test's fx-preset folder (local form)
    void SetUp() override {
        StartedAppFixture::SetUp();
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()) + "\\");
        presets = dir.Path() + "/fx-preset/";
        qortest::Shell("mkdir -p '" + presets + "Vocoder'");
        ResetSpectralEditorFolders();
    }
    void TearDown() override {
        AbortPlay(1);
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    // fx.VIP of in.wav with one effect (`id`) in its track chain, saved and opened
    // from the File menu.
    bool MakeProject(const std::string& soxCommands, int32_t id) {
        if (qortest::Shell("cd '" + dir.Path() + "' && " + soxCommands + " 2>&1; echo $?") != "0\n") return false;
        frames = std::stoll(qortest::Shell("soxi -s '" + dir.File("in.wav") + "'"));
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
    CAudioEffect* Tool(int32_t id) {
        CAudioEffChain* chain = qortest::TrackChain(HeadOf<SampleInfo>(&vip->pi_TrackList));
        return chain ? chain->FindFirst(id, kFindIntoGroupers | kFindNoCreate) : nullptr;
    }
    // Opens the effect's editor as the mixer strip's slot does (context 3, track 0).
    int32_t OpenEditor(CAudioEffect* fx, const std::function<void(HWND)>& inside) {
        if (!fx) return -1;
        h.AnswerModalWith([&](HWND dlg) { inside(dlg); });
        EditorRequest request{3, 0, 0, nullptr, -1};
        return fx->OpenEditor(&request);
    }
    // Runs the mixer strip's slot action of an effect kind (32 FFT filter, 84 vocoder)
    // on the track, as a right click on the strip's switch does; 1 when an editor ran.
    int32_t OpenFromStrip(int32_t kind, const std::function<void(HWND)>& inside) {
        h.AnswerModalWith([&](HWND dlg) { inside(dlg); });
        return EditTrackEffectSlot(vip, HeadOf<SampleInfo>(&vip->pi_TrackList), kind, 3, 0);
    }
    static CDSP9* Editor(HWND dlg) { return dynamic_cast<CDSP9*>(DialogWindow::FromHandle(dlg)); }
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
        SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        h.Pump();
    }
    // Moves an upright or level fader to `pos` as a drag would and notifies the dialog.
    void Fader(HWND dlg, int id, int pos, bool upright) {
        HWND f = GetDlgItem(dlg, id);
        const int range = static_cast<int>(SendMessage(f, TBM_GETRANGEMAX, 0, 0));
        SendMessage(f, TBM_SETPOS, 1, upright ? range - pos : pos);
        SendMessage(dlg, upright ? WM_VSCROLL : WM_HSCROLL, 0, reinterpret_cast<LPARAM>(f));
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
    // The project played by `Qor8_E --play` to the file device.
    void PlayThroughProgram(const std::string& project, const std::string& out) {
        const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                                " QOR_AUDIO=" + qortest::Quote("file:" + out) + " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless --play " +
                                qortest::Quote(project) + " > " + qortest::Quote(dir.File("program.log")) + " 2>&1; echo $?";
        EXPECT_EQ(qortest::Shell(cmd), "0\n") << qortest::Shell("cat " + qortest::Quote(dir.File("program.log")));
    }
    // RMS in dB of one channel of a stretch of `wav` after sox's sinc band filter.
    double BandDb(const std::string& wav, int channel, const std::string& band, double from, double length) {
        const std::string out = qortest::Shell("sox " + qortest::Quote(wav) + " -n remix " + std::to_string(channel) +
                                               " sinc " + band + " trim " + std::to_string(from) + " " +
                                               std::to_string(length) + " stat 2>&1 | grep 'RMS     amplitude'");
        const size_t colon = out.find(':');
        const double rms = colon == std::string::npos ? 0.0 : std::atof(out.c_str() + colon + 1);
        return 20.0 * std::log10(rms + 1e-12);
    }
    // Saves the project as fx.VIP and, with the FFT filter bypassed, as off.VIP; plays
    // both and checks the 1 kHz band 20 dB down and the noise above it unchanged.
    void RenderAndCompare(CAudioEffect* filter, const std::string& tag) {
        AbortPlay(1);
        const std::string base = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ASSERT_NE(SaveProjektFile(vip, base + tag + ".VIP", 1, 0), nullptr);
        filter->SetBypass(true, true, false);
        ASSERT_NE(SaveProjektFile(vip, base + "off.VIP", 1, 0), nullptr);
        filter->SetBypass(false, true, false);
        PlayThroughProgram(dir.File(tag + ".VIP"), dir.File(tag + ".wav"));
        PlayThroughProgram(dir.File("off.VIP"), dir.File("off.wav"));
        for (int c : {1, 2}) {
            const double toneOn = BandDb(dir.File(tag + ".wav"), c, "960-1040", 1.0, 2.5);
            const double toneOff = BandDb(dir.File("off.wav"), c, "960-1040", 1.0, 2.5);
            EXPECT_NEAR(toneOn - toneOff, -20.0, 1.0) << tag << " channel " << c;
            const double noiseOn = BandDb(dir.File(tag + ".wav"), c, "3000-9000", 1.0, 2.5);
            const double noiseOff = BandDb(dir.File("off.wav"), c, "3000-9000", 1.0, 2.5);
            EXPECT_NEAR(noiseOn - noiseOff, 0.0, 0.5) << tag << " channel " << c;
            const double lowOn = BandDb(dir.File(tag + ".wav"), c, "150-500", 1.0, 2.5);
            const double lowOff = BandDb(dir.File("off.wav"), c, "150-500", 1.0, 2.5);
            EXPECT_NEAR(lowOn - lowOff, 0.0, 0.5) << tag << " channel " << c;
        }
    }
    // A preset of the FFT filter: gain 0.1 in the bins from 880 to 1120 Hz.
    void WriteNotchPreset(const std::string& name) {
        std::ofstream(presets + name + ".frf") << "[FFT-Filter-Parameter]\r\nLevelFigure=0.000000\r\nVol2old=1.000000\r\n"
                                                  "BypFilter=0\r\nDrawmode=1\r\n";
        std::vector<float> curve(1024, 1.0f);
        for (int b = 0; b < 1024; ++b) {
            const double hz = b * 44100.0 / 2048.0;
            if (hz >= 880.0 && hz <= 1120.0) curve[b] = 0.1f;
        }
        std::ofstream(presets + name + ".frfx", std::ios::binary).write(reinterpret_cast<const char*>(curve.data()), 4096);
    }
    const std::string kNoiseAndTone =
        "sox -R -n -r 44100 -c 2 -b 16 noise.wav synth 4 pinknoise vol 0.25 && "
        "sox -R -n -r 44100 -c 2 -b 16 tone.wav synth 4 sine 1000 vol 0.25 && sox -m noise.wav tone.wav -b 16 in.wav";
};

}  // namespace

TEST_F(SpectralEditorApp, APresetCutsTheToneByTwentyDecibelsAndLeavesTheNoise) {
    ASSERT_TRUE(MakeProject(kNoiseAndTone, 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    filter->SetBypass(true, true, false);
    WriteNotchPreset("Notch");
    std::vector<std::string> listed;
    bool skinned = false;
    const int32_t r = OpenFromStrip(32, [&](HWND dlg) {
        // The skin's list face stands in for the template's preset list.
        skinned = !IsWindowVisible(GetDlgItem(dlg, 981)) && IsWindowVisible(GetDlgItem(dlg, IDOK));
        listed = Entries(dlg, 981);
        Choose(dlg, 981, "Notch");
        qortest::Screenshot(h, dlg, "fft-filter-realtime-2157", qortest::ShotCheck::Drawn);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(r, 1);  // the editor ran
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(skinned);
    EXPECT_EQ(listed, std::vector<std::string>{"Notch"});
    // Opening switched the bypassed filter on; the preset's curve is the effect's.
    EXPECT_FALSE(filter->IsBypassed());
    EXPECT_TRUE(filter->IsOn());
    const auto* curve = reinterpret_cast<const float*>(filter->GetBufferData(10, 4096));
    ASSERT_NE(curve, nullptr);
    EXPECT_FLOAT_EQ(curve[46], 0.1f);
    EXPECT_FLOAT_EQ(curve[200], 1.0f);
    RenderAndCompare(filter, "preset");
}

TEST_F(SpectralEditorApp, ACurveDrawnWithTheMouseCutsTheTone) {
    ASSERT_TRUE(MakeProject(kNoiseAndTone, 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    int redrawnLeft = -1, redrawnRight = -1;
    const int32_t r = OpenEditor(filter, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        ASSERT_NE(ed, nullptr);
        // A stroke at -20 dB from 880 to 1120 Hz: bins 41 to 52.
        const int x0 = ed->BinToX(41.2f), x1 = ed->BinToX(52.0f), y = ed->GainToY(0.1f);
        SendMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y));
        for (int x = x0; x <= x1; ++x) SendMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessage(dlg, WM_LBUTTONUP, 0, MAKELPARAM(x1, y));
        h.Pump();
        redrawnLeft = ed->graph.left, redrawnRight = ed->graph.right;
        qortest::Screenshot(h, dlg, "fft-filter-realtime-drawn", qortest::ShotCheck::Drawn);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(r, 2);
    EXPECT_LT(redrawnLeft, redrawnRight);
    const auto* curve = reinterpret_cast<const float*>(filter->GetBufferData(10, 4096));
    ASSERT_NE(curve, nullptr);
    for (int b = 42; b <= 51; ++b) EXPECT_NEAR(curve[b], 0.1f, 0.01f) << b;
    EXPECT_FLOAT_EQ(curve[20], 1.0f);
    EXPECT_FLOAT_EQ(curve[200], 1.0f);
    RenderAndCompare(filter, "drawn");
}

TEST_F(SpectralEditorApp, TheVocoderHearsItsStandardCarrierAndIsQuietInThePauses) {
    if (qortest::Shell("command -v espeak-ng >/dev/null; echo $?") != "0\n") GTEST_SKIP() << "espeak-ng missing";
    ASSERT_EQ(qortest::Shell("sox -R -n -r 44100 -c 2 -b 16 '" + presets +
                             "Vocoder/Standard-Sample.wav' synth 2 sawtooth 110 sawtooth 165 vol 0.5 2>&1; echo $?"),
              "0\n");
    ASSERT_TRUE(MakeProject("espeak-ng -w words.wav 'Seven silver ships sailed slowly south.' && "
                            "sox words.wav -r 44100 -c 2 -b 16 in.wav pad 1 1 norm -3",
                            242));
    CAudioEffect* vocoder = Tool(242);
    ASSERT_NE(vocoder, nullptr);
    vocoder->SwitchOn(true, false, false);
    std::string carrier;
    std::vector<std::string> carriers;
    const int32_t r = OpenFromStrip(84, [&](HWND dlg) {
        carrier = Selected(dlg, 319);
        carriers = Entries(dlg, 319);
        qortest::Screenshot(h, dlg, "vocoder-2195", qortest::ShotCheck::Drawn);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(carrier, "Standard-Sample.wav");
    EXPECT_EQ(carriers, std::vector<std::string>{"Standard-Sample.wav"});
    AbortPlay(1);
    const std::string base = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(vip, base + "voc.VIP", 1, 0), nullptr);
    PlayThroughProgram(dir.File("voc.VIP"), dir.File("voc.wav"));
    const double length = std::stod(qortest::Shell("soxi -D '" + dir.File("voc.wav") + "'"));
    ASSERT_GT(length, 3.0);
    for (int c : {1, 2}) {
        const double pause = BandDb(dir.File("voc.wav"), c, "20-20000", 0.2, 0.6);
        const double tail = BandDb(dir.File("voc.wav"), c, "20-20000", length - 0.7, 0.5);
        const double speech = BandDb(dir.File("voc.wav"), c, "20-20000", 1.2, length - 2.6);
        EXPECT_LE(pause, speech - 20.0) << c;
        EXPECT_LE(tail, speech - 20.0) << c;
        // The carrier is heard: the speech stretch holds the saw's 110 Hz.
        EXPECT_GT(BandDb(dir.File("voc.wav"), c, "100-120", 1.2, length - 2.6), speech - 30.0) << c;
    }
}

// The dehisser's editor: skinned, Invers off at opening and at OK; the graph's
// buttons and the volume edit of the FFT filter.
TEST_F(SpectralEditorApp, TheFrameAndTheGraphControlsFollowTheirRules) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 203));
    CAudioEffect* dehisser = Tool(201);
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(dehisser, nullptr);
    ASSERT_NE(filter, nullptr);
    dehisser->SetParameterValue(11, 1.0f, false, true);
    float inversAtOpening = -1.0f;
    int overlapEntries = 0;
    bool dehisserCaptured = true;
    EXPECT_EQ(OpenEditor(dehisser, [&](HWND dlg) {
                  inversAtOpening = dehisser->GetParameterValue(11);
                  overlapEntries = static_cast<int>(SendMessage(GetDlgItem(dlg, 935), CB_GETCOUNT, 0, 0));
                  // A button-down in dehisser mode starts no drawing.
                  SendMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 100));
                  dehisserCaptured = GetCapture() == dlg;
                  SendMessage(dlg, WM_LBUTTONUP, 0, MAKELPARAM(200, 100));
                  Click(dlg, 502);
                  CheckDlgButton(dlg, 502, 1);
                  Click(dlg, 502);
                  qortest::Screenshot(h, dlg, "dehisser-realtime-2156", qortest::ShotCheck::Drawn);
                  Click(dlg, IDOK);
              }),
              2);
    EXPECT_FALSE(dehisserCaptured);
    EXPECT_EQ(inversAtOpening, 0.0f);
    EXPECT_EQ(dehisser->GetParameterValue(11), 0.0f);
    EXPECT_EQ(overlapEntries, 2);

    // Volume edit: 30 stores 20, -50 stores -40, the fader follows. Zoom and scroll.
    struct Step {
        std::string typed;
        float stored;
        int fader;
    };
    std::vector<std::pair<float, int>> got;
    float zoomAfterPlus = -1, zoomAfterMaxMin = -1, scrollAfterLeft = -1;
    bool notesDisabled = false;
    float showNotes = 0;
    // The opening sets the shared processing flag, the graph's drawing record and its
    // shown flag; the X fader lies between "<<" and ">>".
    KeepRunning = 0;
    int32_t keepRunningAtOpening = -1, graphShownAtOpening = -1;
    bool viewRecordIsTheDialog = false;
    int32_t freehandAfterReset = 0;
    bool notesKept = false, notesRemembered = false;
    RECT big{}, buttons{}, presets{}, fader{}, down{}, up{};
    // The text the editor writes into an edit runs the edit's change handler as typing
    // does: the visible volume edit 468 and the hidden reduction edit 498 show their
    // parameters truncated, and their handlers store what they show.
    filter->SetParameterValue(7, 2.5f, false, true);
    filter->SetParameterValue(1, 7.5f, false, true);
    float volumeAtOpening = 0, mixAtOpening = 0;
    std::string volumeText, mixText;
    bool mixHidden = false;
    EXPECT_EQ(OpenEditor(filter, [&](HWND dlg) {
                  h.Pump();
                  volumeAtOpening = filter->GetParameterValue(7), mixAtOpening = filter->GetParameterValue(1);
                  volumeText = GetWindowString(GetDlgItem(dlg, 468)), mixText = GetWindowString(GetDlgItem(dlg, 498));
                  mixHidden = GetDlgItem(dlg, 498) && !IsWindowVisible(GetDlgItem(dlg, 498));
                  keepRunningAtOpening = KeepRunning;
                  {
                      SpectralEditorState* st = GetSpectralEditorState(Editor(dlg)->engine);
                      graphShownAtOpening = st->graphShown;
                      viewRecordIsTheDialog = st->viewWindow == dlg && st->viewProject == Editor(dlg)->project;
                      const auto place = [&](int id) {
                          WINDOWPLACEMENT wp{};
                          GetWindowPlacement(GetDlgItem(dlg, id), &wp);
                          return wp.rcNormalPosition;
                      };
                      big = place(844), buttons = place(4409), presets = place(850);
                      fader = place(1129), down = place(1141), up = place(1142);
                  }
                  for (const Step& s : {Step{"30", 20, 40}, Step{"-50", -40, 0}, Step{"5", 5, 25}}) {
                      Type(dlg, 468, s.typed);
                      HWND f = GetDlgItem(dlg, 767);
                      got.emplace_back(filter->GetParameterValue(7),
                                       40 - static_cast<int>(SendMessage(f, TBM_GETPOS, 0, 0)));
                  }
                  CDSP9* ed = Editor(dlg);
                  SpectralEditorState* s = GetSpectralEditorState(ed->engine);
                  for (int i = 0; i < 12; ++i) Click(dlg, 333);
                  zoomAfterPlus = s->zoomLevel;
                  Click(dlg, 334), Click(dlg, 334);  // 8
                  Click(dlg, 348), Click(dlg, 349);
                  zoomAfterMaxMin = s->zoomLevel;
                  filter->SetParameterValue(16, 0.0f, false, true);
                  Click(dlg, 1141);
                  scrollAfterLeft = filter->GetParameterValue(16);
                  Click(dlg, 312);
                  InvalidateRect(dlg, nullptr, true);
                  h.Pump();
                  notesDisabled = !IsWindowEnabled(GetDlgItem(dlg, 325));
                  showNotes = filter->GetParameterValue(21);
                  Click(dlg, 313);
                  // On the log axis a label choice of Notes stands as it is (the label
                  // mode is left alone); a choice of Hz follows the remembered choice.
                  {
                      auto* fp = ed->engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
                      filter->SetParameterValue(21, 2.0f, false, true);
                      fp->Notes_vs_kHz = 1;
                      InvalidateRect(dlg, nullptr, true);
                      h.Pump();
                      notesKept = IsDlgButtonChecked(dlg, 325) == 1 && fp->Notes_vs_kHz == 1;
                      filter->SetParameterValue(21, 1.0f, false, true);
                      s->rememberedNotes = 1;
                      InvalidateRect(dlg, nullptr, true);
                      h.Pump();
                      notesRemembered = IsDlgButtonChecked(dlg, 325) == 1 && fp->Notes_vs_kHz == 2 &&
                                        filter->GetParameterValue(21) == 2.0f;
                      s->rememberedNotes = 0;
                  }
                  // "Reset" forgets the freehand points of a stroke.
                  s->freehandX = 50;
                  Click(dlg, 352);
                  freehandAfterReset = s->freehandX;
                  Click(dlg, IDCANCEL);
              }),
              3);
    EXPECT_EQ(volumeText, "2");
    EXPECT_EQ(volumeAtOpening, 2.0f);
    EXPECT_TRUE(mixHidden);
    EXPECT_EQ(mixText, "7");
    EXPECT_EQ(mixAtOpening, 7.0f);
    // A curve of zeros opens flat; the meters read -100 dB while nothing plays.
    filter->SetBypass(true, true, false);
    auto* zeros = reinterpret_cast<float*>(filter->GetBufferData(10, 8192));
    std::fill(zeros, zeros + 2048, 0.0f);
    float meter = 0.0f;
    h.AnswerModalWith([&](HWND dlg) {
        SendMessage(dlg, WM_TIMER, 1, 0);
        meter = GetSpectralEditorState(Editor(dlg)->engine)->meterLevel[1];
        Click(dlg, IDCANCEL);
    });
    // The request a mixer slot makes names the effect itself: that is no channel
    // group, so the bypass goes (inside a group it stays: the channel-group test).
    EditorRequest fromSlot{3, 0, 0, filter, -1};
    EXPECT_EQ(filter->OpenEditor(&fromSlot), 3);
    EXPECT_FALSE(filter->IsBypassed());
    EXPECT_EQ(reinterpret_cast<const float*>(filter->GetBufferData(10, 4096))[100], 1.0f);
    EXPECT_EQ(meter, -100.0f);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(20.0f, 40));
    EXPECT_EQ(got[1], std::make_pair(-40.0f, 0));
    EXPECT_EQ(got[2], std::make_pair(5.0f, 25));
    EXPECT_EQ(zoomAfterPlus, 10.0f);
    EXPECT_EQ(zoomAfterMaxMin, 8.0f);
    EXPECT_EQ(scrollAfterLeft, 0.0f);
    EXPECT_TRUE(notesDisabled);
    EXPECT_EQ(showNotes, 1.0f);
    EXPECT_EQ(keepRunningAtOpening, 1);
    EXPECT_EQ(graphShownAtOpening, 1);
    EXPECT_TRUE(viewRecordIsTheDialog);
    EXPECT_EQ(freehandAfterReset, -1);
    EXPECT_TRUE(notesKept);
    EXPECT_TRUE(notesRemembered);
    // The working area is fitted between the preset row above it and the dialog
    // buttons' frame below it (the template gives it another size and place).
    EXPECT_EQ(big.left, buttons.left);
    EXPECT_EQ(big.bottom, buttons.top);
    EXPECT_EQ(big.right, presets.right);
    EXPECT_EQ(big.top, presets.bottom);
    EXPECT_LT(presets.bottom, buttons.top);
    EXPECT_EQ(fader.left, down.right - 1);
    EXPECT_EQ(fader.top, down.top);
    EXPECT_EQ(up.left, fader.right - 1);
    EXPECT_EQ(up.top, fader.top);
}

// Presets: the list, the curve file, Save's names, "Range" and the dehisser's overlap keys.
TEST_F(SpectralEditorApp, PresetsListReadAndWriteTheirFiles) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    CAudioEffect* dehisser = Tool(201);
    ASSERT_NE(filter, nullptr);
    std::ofstream(presets + "Flat.frf") << "[FFT-Filter-Parameter]\r\nRange=3\r\n";
    std::ofstream(presets + "Other.frf") << "[Spektral-Filter-Parameter]\r\nRange=1\r\n";
    std::ofstream(presets + "Old.dhf") << "[Dehisser]\r\nAbsorption=40\r\n";
    // A short curve file with a value that is not a number.
    std::ofstream(presets + "Short.frf") << "[FFT-Filter-Parameter]\r\nLevelFigure=abc\r\n";
    const float shortCurve[3] = {0.5f, std::nanf(""), 0.25f};
    std::ofstream(presets + "Short.frfx", std::ios::binary).write(reinterpret_cast<const char*>(shortCurve), 12);
    std::vector<float> shortRead;
    float levelAfterGarbage = -1;
    std::vector<std::string> listed, afterSave, afterDelete;
    int unansweredAfterDelete = -1;
    bool deleteEnabled = true;
    std::string selectedAfterSave;
    float zoom = 0, scroll = 0, curveAfterFlat = 0, simZoom = 0, simScroll = 0;
    size_t simMessages = 99;
    OpenEditor(filter, [&](HWND dlg) {
        listed = Entries(dlg, 981);
        auto* curve = reinterpret_cast<float*>(filter->GetBufferData(10, 4096));
        curve[7] = 0.5f;
        Choose(dlg, 981, "Flat");
        curveAfterFlat = curve[7];
        Choose(dlg, 981, "Short");
        shortRead.assign(curve, curve + 4);
        levelAfterGarbage = filter->GetParameterValue(7);
        Choose(dlg, 981, "Flat");
        zoom = filter->GetParameterValue(19), scroll = filter->GetParameterValue(16);
        CDSP9* ed = Editor(dlg);
        curve[9] = 0.25f;
        ed->SavePreset(plat::os::ToWindowsPath(presets) + "Bright");
        ed->SavePreset(plat::os::ToWindowsPath(presets) + "Bright.txt");
        afterSave = Entries(dlg, 981);
        selectedAfterSave = Selected(dlg, 981);
        // Delete on a ".dhf" entry asks, then looks for "Old.dhf.frf": nothing goes.
        Choose(dlg, 981, "Old.dhf");
        h.AnswerModal(IDOK);
        Click(dlg, 510);
        unansweredAfterDelete = h.UnansweredModals();
        afterDelete = Entries(dlg, 981);
        deleteEnabled = IsWindowEnabled(GetDlgItem(dlg, 510));
        // Saved over a spectral simulator's preset with a range: the file loads, with
        // the zoom and scroll it was saved with.
        std::ofstream(presets + "Sim.frf") << "[FFT-Filter-Parameter]\r\nSpectralSim=1\r\nRange=3\r\n";
        filter->SetParameterValue(19, 40.0f, false, true);
        filter->SetParameterValue(16, 7.0f, false, true);
        ed->SavePreset(plat::os::ToWindowsPath(presets) + "Sim");
        filter->SetParameterValue(19, 0.0f, false, true);
        filter->SetParameterValue(16, 1.0f, false, true);
        const size_t modalsBefore = h.Modals().size();
        Choose(dlg, 981, "Sim");
        simMessages = h.Modals().size() - modalsBefore;
        simZoom = filter->GetParameterValue(19), simScroll = filter->GetParameterValue(16);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(simMessages, 0u);
    EXPECT_EQ(simZoom, 40.0f);
    EXPECT_EQ(simScroll, 7.0f);
    EXPECT_EQ(listed, (std::vector<std::string>{"Flat", "Short", "Old.dhf"}));
    EXPECT_EQ(shortRead, (std::vector<float>{0.5f, 1.0f, 0.25f, 1.0f}));
    EXPECT_EQ(levelAfterGarbage, 0.0f);
    EXPECT_EQ(curveAfterFlat, 1.0f);
    EXPECT_EQ(zoom, 26.0f);
    EXPECT_EQ(scroll, 1000.0f);
    EXPECT_EQ(afterSave, (std::vector<std::string>{"Bright", "Flat", "Short", "Old.dhf"}));
    EXPECT_EQ(selectedAfterSave, "Bright");  // Bright.txt itself is not listed; its stem is
    EXPECT_EQ(unansweredAfterDelete, 0);
    EXPECT_EQ(afterDelete, afterSave);
    EXPECT_FALSE(deleteEnabled);
    EXPECT_TRUE(plat::os::FileExists(presets + "Old.dhf"));
    for (const char* f : {"Bright.frfx", "Bright.txtx"}) {
        std::ifstream in(presets + f, std::ios::binary | std::ios::ate);
        EXPECT_EQ(static_cast<int64_t>(in.tellg()), 4096) << f;
    }
    std::ifstream saved(presets + "Bright.frfx", std::ios::binary);
    std::vector<float> back(1024);
    saved.read(reinterpret_cast<char*>(back.data()), 4096);
    EXPECT_EQ(back[9], 0.25f);
    EXPECT_NE(qortest::Shell("cat '" + presets + "Bright.txt'").find("[FFT-Filter-Parameter]"), std::string::npos);

    // The dehisser: "Filter_Precision" 8 beats "ModeFilter" 2; garbage keys take the defaults.
    std::ofstream(presets + "Soft.deh") << "[Dehisser]\r\nModeFilter=2\r\nFilter_Precision=8\r\nAbsorption=zz\r\n";
    float overlap = 0, absorption = 0, overlapSavedBack = 0;
    OpenEditor(dehisser, [&](HWND dlg) {
        Choose(dlg, 981, "Soft");
        overlap = dehisser->GetParameterValue(15);
        absorption = dehisser->GetParameterValue(0);
        // Saved again with "High", the file gives "High" back: the offline dialog's
        // overlap key no longer decides.
        Choose(dlg, 935, "High");
        Editor(dlg)->SavePreset(plat::os::ToWindowsPath(presets) + "Soft.deh");
        Choose(dlg, 935, "Normal");
        Choose(dlg, 981, "Soft");
        overlapSavedBack = dehisser->GetParameterValue(15);
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(overlap, 1.0f);
    EXPECT_EQ(absorption, 20.0f);  // the key's default
    EXPECT_EQ(overlapSavedBack, 2.0f);
}

// The vocoder's controls, its carrier list, the temporary carriers and its carrier reads.
TEST_F(SpectralEditorApp, TheVocoderControlsAndItsCarrierList) {
    const std::string voc = presets + "Vocoder/";
    for (const char* name : {"Standard-Sample.wav", "A.wav", "B.wav"})
        ASSERT_EQ(qortest::Shell("sox -R -n -r 44100 -c 2 -b 16 '" + voc + name + "' synth 0.5 sawtooth 220 2>&1; echo $?"),
                  "0\n");
    ASSERT_EQ(qortest::Shell("sox -R -n -r 44100 -c 2 -b 16 -t wav '" + dir.File("Far.wav") + "' synth 0.2 sine 300 && "
                             "cp '" + dir.File("Far.wav") + "' '" + dir.File("Near.rap") + "'; echo $?"),
              "0\n");
    std::ofstream(voc + "Voice 1.5.voc") << "[Vocoder-Parameter]\r\nFormant=3.5\r\n";
    std::vector<float> curve(1024, 0.5f);
    std::ofstream(voc + "Voice 1.5.vocx", std::ios::binary).write(reinterpret_cast<const char*>(curve.data()), 4096);
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 242));
    CAudioEffect* vocoder = Tool(242);
    ASSERT_NE(vocoder, nullptr);
    std::vector<std::string> presetsListed, carriers;
    std::vector<float> formants;
    float sampleAfterEdit = 0, sampleBottom = 0, sampleOneUp = 0, formantPreset = 0, curvePreset = 0;
    int faderAfterEdit = -1;
    bool listDisabled = false, playDisabled = false, loadDisabled = false, copyShown = true, notAudioEmpty = false;
    std::string carrierStored;
    bool emptyRefused = false;
    const int32_t before = [] {
        int32_t n = 0;
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) ++n;
        return n;
    }();
    OpenEditor(vocoder, [&](HWND dlg) {
        presetsListed = Entries(dlg, 981);
        for (int p : {0, 120, 240}) {
            SendMessage(dlg, 0x9004, 4125, p);
            formants.push_back(vocoder->GetParameterValue(1205));
        }
        Type(dlg, 4074, "-100");
        sampleAfterEdit = vocoder->GetParameterValue(1202);
        HWND f = GetDlgItem(dlg, 4070);
        faderAfterEdit = 50 - static_cast<int>(SendMessage(f, TBM_GETPOS, 0, 0));
        Fader(dlg, 4070, 0, true);
        sampleBottom = vocoder->GetParameterValue(1202);
        Fader(dlg, 4070, 1, true);
        sampleOneUp = vocoder->GetParameterValue(1202);
        CheckDlgButton(dlg, 4102, 1);
        Click(dlg, 4102);
        listDisabled = !IsWindowEnabled(GetDlgItem(dlg, 319));
        playDisabled = !IsWindowEnabled(GetDlgItem(dlg, 4068));
        loadDisabled = !IsWindowEnabled(GetDlgItem(dlg, 336));
        CheckDlgButton(dlg, 4102, 0);
        Click(dlg, 4102);
        CDSP9* ed = Editor(dlg);
        ed->LoadCarrier(plat::os::ToWindowsPath(dir.File("Far.wav")));
        ed->LoadCarrier(plat::os::ToWindowsPath(dir.File("Near.rap")));
        // The loaded carrier's name is the vocoder's carrier file; no name is refused.
        {
            char stored[261] = {};
            GetEffectBufferData(ed->engine->Link(), 17, stored, 260);
            carrierStored = stored;
            emptyRefused = !SetVocoderCarrierFile(ed->engine, "");
            std::memset(stored, 0, sizeof stored);
            GetEffectBufferData(ed->engine->Link(), 17, stored, 260);
            emptyRefused = emptyRefused && carrierStored == stored;
        }
        // A file that is not audio leaves the carrier slot empty.
        qortest::Shell("echo text > '" + dir.File("Notes.wav") + "'");
        ed->LoadCarrier(plat::os::ToWindowsPath(dir.File("Notes.wav")));
        notAudioEmpty = !GetSpectralEditorState(ed->engine)->Carrier();
        carriers = Entries(dlg, 319);
        // Two carriers played that were not open: only the last stays after Cancel.
        Choose(dlg, 319, "A.wav");
        Click(dlg, 4068);
        Choose(dlg, 319, "B.wav");
        Click(dlg, 4068);
        AbortPlay(1);
        Choose(dlg, 981, "Voice 1.5");
        formantPreset = vocoder->GetParameterValue(1205);
        curvePreset = reinterpret_cast<const float*>(vocoder->GetBufferData(10, 4096))[3];
        copyShown = IsWindowVisible(GetDlgItem(dlg, 303));
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(presetsListed, std::vector<std::string>{"Voice 1.5"});
    EXPECT_EQ(formants, (std::vector<float>{-12.0f, 0.0f, 12.0f}));
    EXPECT_EQ(sampleAfterEdit, -100.0f);
    EXPECT_EQ(faderAfterEdit, 0);
    EXPECT_EQ(sampleBottom, -100.0f);
    EXPECT_EQ(sampleOneUp, -49.0f);
    EXPECT_TRUE(listDisabled && playDisabled && loadDisabled);
    ASSERT_GE(carriers.size(), 5u);
    EXPECT_EQ(carriers.front(), "Far.wav");
    EXPECT_EQ(carriers.back(), "Near.rap");
    EXPECT_TRUE(notAudioEmpty);
    EXPECT_EQ(carrierStored, plat::os::ToWindowsPath(dir.File("Near.rap")));
    EXPECT_TRUE(emptyRefused);
    EXPECT_FLOAT_EQ(formantPreset, 3.5f);
    EXPECT_EQ(curvePreset, 0.5f);
    EXPECT_FALSE(copyShown);  // a mixer track's editor has no Create Copy
    EXPECT_EQ(FindProjekt(nullptr, 1, 0, plat::os::ToWindowsPath(voc + "A.wav").c_str()), nullptr);
    EXPECT_NE(FindProjekt(nullptr, 1, 0, plat::os::ToWindowsPath(voc + "B.wav").c_str()), nullptr);
    int32_t after = 0;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) ++after;
    EXPECT_EQ(after, before + 1);
    // A destructive context shows Create Copy.
    h.AnswerModalWith([&](HWND dlg) {
        copyShown = IsWindowVisible(GetDlgItem(dlg, 303));
        Click(dlg, IDCANCEL);
    });
    EditorRequest destructive{1, 0, 0, nullptr, -1};
    vocoder->OpenEditor(&destructive);
    EXPECT_TRUE(copyShown);
    // So does context 7; an object's editor (context 2) does not.
    for (const auto& [context, shown] : {std::pair{7, true}, std::pair{2, false}}) {
        copyShown = !shown;
        h.AnswerModalWith([&](HWND dlg) {
            copyShown = IsWindowVisible(GetDlgItem(dlg, 303));
            Click(dlg, IDCANCEL);
        });
        EditorRequest other{context, 0, 0, nullptr, -1};
        vocoder->OpenEditor(&other);
        EXPECT_EQ(copyShown, shown) << context;
    }

    // The carrier's search: stored path, then the carrier folder, then the standard sample.
    auto* bridge = dynamic_cast<DSPA_BridgeBase*>(static_cast<CVocoder*>(vocoder)->GetBridge());
    ASSERT_NE(bridge, nullptr);
    DSPA_Engine* e = bridge->GetEngine();
    struct Row {
        std::string stored;
        bool noDefault;
        std::string found;
    };
    for (const Row& r : {Row{"C:\\gone\\A.wav", false, "A.wav"}, Row{"C:\\gone\\Missing.wav", false, "Standard-Sample.wav"},
                         Row{"C:\\gone\\Missing.wav", true, ""}, Row{plat::os::ToWindowsPath(dir.File("Far.wav")), false,
                                                                   plat::os::ToWindowsPath(dir.File("Far.wav"))}}) {
        SetEffectBufferText(e->Link(), 17, r.stored.c_str());
        GetSpectralEditorState(e)->noDefault = r.noDefault ? 1 : 0;
        std::string name;
        ProjektInfo* got = LoadVocoderCarrier(e, &name);
        EXPECT_EQ(got != nullptr, !r.found.empty()) << r.stored;
        EXPECT_TRUE(got == nullptr || SeEquals(name, r.found)) << r.stored << ": " << name;
    }
    // A stored path of all 260 bytes, no terminator among them (a damaged project),
    // is read as those 260 characters and no further.
    {
        std::string raw = "C:\\gone\\";
        raw += std::string(260 - raw.size() - 6, 'y') + "\\A.wav";
        ASSERT_EQ(raw.size(), 260u);
        CAudioParameterBuffer* stored = vocoder->GetParameterBuffer(17);
        ASSERT_NE(stored, nullptr);
        stored->Write(raw.data(), 260, 0, 1, true);
        stored->Unlock();
        GetSpectralEditorState(e)->noDefault = 1;
        std::string name;
        EXPECT_NE(LoadVocoderCarrier(e, &name), nullptr);
        EXPECT_TRUE(SeEquals(name, "A.wav")) << name;
    }
    // Reads: at the last frame one frame, past it none; with no carrier the request is raised.
    GetSpectralEditorState(e)->noDefault = 0;
    SetEffectBufferText(e->Link(), 17, "A.wav");
    ASSERT_NE(LoadVocoderCarrier(e, nullptr), nullptr);
    std::vector<float> buf(64);
    EXPECT_EQ(ReadCarrierSamples(e, buf.data(), 22049, 64, 1, 0), 1);
    EXPECT_EQ(ReadCarrierSamples(e, buf.data(), 22050, 64, 2, 0), 0);
    EXPECT_EQ(ReadCarrierSamples(e, buf.data(), 0, 64, 2, 0), 64);
    // The kernel reads its own copy: closing the carrier's project meanwhile does not
    // pull the samples from under it; the next load on this thread notices the close.
    ProjektInfo* carrierProject = GetSpectralEditorState(e)->carrierProject;
    ASSERT_NE(carrierProject, nullptr);
    CloseProjekt(carrierProject, 0);
    EXPECT_EQ(ReadCarrierSamples(e, buf.data(), 100, 64, 1, 0), 64);
    ServiceCarrierReload(e);
    EXPECT_EQ(GetSpectralEditorState(e)->carrierProject, nullptr);
    SetCarrierProject(e, nullptr);
    EXPECT_EQ(ReadCarrierSamples(e, buf.data(), 0, 64, 1, 0), 0);
    EXPECT_EQ(GetSpectralEditorState(e)->carrierReload.load(), 1);
}

// The frame's cuts: without its skin the editor ends with Cancel before it sets up
// any control; over a room simulation's filter it has no Cancel and no Bypass.
TEST_F(SpectralEditorApp, WithoutItsSkinOrOverARoomSimulationTheFrameIsCut) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    auto* curve = reinterpret_cast<float*>(filter->GetBufferData(10, 4096));
    std::fill(curve, curve + 1024, 0.0f);
    qortest::Shell("mkdir -p '" + dir.Path() + "/nobitmaps'");
    SetSpectralEditorBitmapsFolder(dir.Path() + "/nobitmaps/");
    int presetEntries = -1;
    const int32_t r = OpenEditor(filter, [&](HWND dlg) {
        presetEntries = static_cast<int>(SendMessage(GetDlgItem(dlg, 981), CB_GETCOUNT, 0, 0));
        Click(dlg, IDOK);
    });
    SetSpectralEditorBitmapsFolder("");
    EXPECT_EQ(r, 3);  // Cancel, whatever was pressed
    EXPECT_LE(presetEntries, 0);  // the preset list was never filled
    // The curve of zeros was not made flat: nothing after the skin ran.
    EXPECT_EQ(reinterpret_cast<const float*>(filter->GetBufferData(10, 4096))[100], 0.0f);
    std::fill(curve, curve + 1024, 1.0f);

    // The room simulator's "FFT EQ" opens the filter editor without Cancel and Bypass;
    // OK sits where Cancel was.
    AbortPlay(1);
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 240));
    CAudioEffect* room = Tool(240);
    ASSERT_NE(room, nullptr);
    room->SwitchOn(true, false, false);
    bool opened = false, cancelShown = true, bypassShown = true, okMoved = false;
    OpenEditor(room, [&](HWND roomDlg) {
        h.AnswerModalWith([&](HWND dlg) {
            opened = Editor(dlg) != nullptr;
            cancelShown = IsWindowVisible(GetDlgItem(dlg, IDCANCEL));
            bypassShown = IsWindowVisible(GetDlgItem(dlg, 501));
            RECT ok{}, cancel{};
            GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
            GetWindowRect(GetDlgItem(dlg, IDCANCEL), &cancel);
            okMoved = ok.left == cancel.left && ok.top == cancel.top;
            Click(dlg, IDOK);
        });
        Choose(roomDlg, 3975, "8192");
        Click(roomDlg, 3968);
        Click(roomDlg, IDCANCEL);
    });
    EXPECT_TRUE(opened);
    EXPECT_FALSE(cancelShown);
    EXPECT_FALSE(bypassShown);
    EXPECT_TRUE(okMoved);
}

// "+" at 10 and "-" at 0 leave nothing to draw; a stroke of the mouse leaves only
// a band of the graph to draw; the dehisser's reduction is mirrored into the master
// bus while its editor is open.
TEST_F(SpectralEditorApp, OnlyWhatChangedIsDrawnAndTheReductionIsMirrored) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    CAudioEffect* dehisser = Tool(201);
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(dehisser, nullptr);
    // The mixer shows the project, as when its strip's slot opens the editor.
    SetMixerProject(vip);
    struct MixerBack {
        ~MixerBack() { SetMixerProject(nullptr); }
    } mixerBack;
    // A command sent straight to the dialog, without pumping its paint.
    auto send = [](HWND dlg, int id) {
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    };
    auto pending = [](HWND dlg, RECT* r) { return GetUpdateRect(dlg, r, false); };
    struct Step {
        int button;
        float from;
        bool drawn;
    };
    std::vector<int> drawn;
    ProjektInfo* mixer = nullptr;
    RECT band{}, whole{};
    bool bandPending = false;
    OpenEditor(filter, [&](HWND dlg) {
        SpectralEditorState* s = GetSpectralEditorState(Editor(dlg)->engine);
        for (const Step& st : {Step{333, 10, false}, Step{334, 0, false}, Step{333, 9, true}, Step{334, 1, true}}) {
            s->zoomLevel = st.from, s->zoomAll = 0;
            h.Pump();
            RECT r{};
            ASSERT_FALSE(pending(dlg, &r));
            send(dlg, st.button);
            drawn.push_back(pending(dlg, &r) ? 1 : 0);
        }
        CDSP9* ed = Editor(dlg);
        mixer = ed->project;
        whole = ed->graph;
        h.Pump();
        // A change that redraws the whole graph has the whole dialog painted again
        // with its value displays refreshed at once (the draw mode set behind the
        // dialog's back shows before any paint); the paint that follows asks for no
        // further one.
        SetFilterEditorParameter(ed->engine->Link(), 20, 2.0f, false);
        EXPECT_FALSE(IsDlgButtonChecked(dlg, 316));
        send(dlg, 311);
        RECT all{}, client{};
        GetClientRect(dlg, &client);
        ASSERT_TRUE(pending(dlg, &all));
        EXPECT_EQ(std::make_pair(all.left, all.top), std::make_pair(client.left, client.top));
        EXPECT_EQ(std::make_pair(all.right, all.bottom), std::make_pair(client.right, client.bottom));
        EXPECT_TRUE(IsDlgButtonChecked(dlg, 316));
        EXPECT_FALSE(IsDlgButtonChecked(dlg, 315));
        h.Pump();
        RECT after{};
        EXPECT_FALSE(pending(dlg, &after));
        send(dlg, 315);
        h.Pump();
        const int x0 = ed->BinToX(100.0f), y = ed->GainToY(0.5f);
        SendMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y));
        h.Pump();
        SendMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x0 + 6, y));
        bandPending = pending(dlg, &band);
        SendMessage(dlg, WM_LBUTTONUP, 0, MAKELPARAM(x0 + 6, y));
        Click(dlg, IDOK);
    });
    EXPECT_EQ(drawn, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_TRUE(bandPending);
    EXPECT_GT(band.left, whole.left);
    EXPECT_LT(band.right, whole.right);
    EXPECT_LT(band.right - band.left, 60);

    ASSERT_NE(mixer, nullptr);
    BusRecord* master = GetProjectBus(mixer, 0);
    ASSERT_NE(master, nullptr);
    std::vector<float> mirrored;
    auto word2 = [&] {
        float v;
        std::memcpy(&v, &master->bus_DehissWords[2], sizeof v);
        return v;
    };
    OpenEditor(dehisser, [&](HWND dlg) {
        Fader(dlg, 985, 12, true);
        mirrored.push_back(word2());
        Type(dlg, 498, "17");
        mirrored.push_back(word2());
        Click(dlg, IDOK);
    });
    EXPECT_EQ(dehisser->GetParameterValue(1), 17.0f);
    EXPECT_EQ(mirrored, (std::vector<float>{12.0f, 17.0f}));
}

// The vocoder's Create Copy and Crossfade boxes start from their bit of the two
// option words and, in a destructive context, OK writes them back.
TEST_F(SpectralEditorApp, CreateCopyAndCrossfadeKeepTheirOptionBits) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 242));
    CAudioEffect* vocoder = Tool(242);
    ASSERT_NE(vocoder, nullptr);
    int32_t& undo = GetEngineSettings().UndoFunctionFlags;
    const int32_t savedUndo = undo;
    const uint32_t savedCrossfade = DestructiveCrossfadeFlags;
    undo = static_cast<int32_t>(static_cast<uint32_t>(undo) | kSpectralEditorOptionBit | 1u);
    DestructiveCrossfadeFlags &= ~kSpectralEditorOptionBit;
    struct Row {
        int32_t context;
        bool copyShown;
    };
    std::vector<std::pair<int, int>> boxes;
    std::vector<bool> shown;
    for (const Row& row : {Row{7, true}, Row{1, true}, Row{4, false}}) {
        h.AnswerModalWith([&](HWND dlg) {
            shown.push_back(IsWindowVisible(GetDlgItem(dlg, 303)) != 0);
            boxes.emplace_back(IsDlgButtonChecked(dlg, 303), IsDlgButtonChecked(dlg, 4054));
            // Flip both boxes, then OK.
            CheckDlgButton(dlg, 303, IsDlgButtonChecked(dlg, 303) ? 0 : 1);
            CheckDlgButton(dlg, 4054, IsDlgButtonChecked(dlg, 4054) ? 0 : 1);
            Click(dlg, IDOK);
        });
        EditorRequest request{row.context, 0, 0, nullptr, -1};
        EXPECT_EQ(vocoder->OpenEditor(&request), 2) << row.context;
        EXPECT_EQ(shown.back(), row.copyShown) << row.context;
    }
    // 7 starts from the words and flips them; 1 sees the flipped bits and flips them
    // back; a mixer track's editor reads them but writes nothing.
    EXPECT_EQ(boxes, (std::vector<std::pair<int, int>>{{1, 0}, {0, 1}, {1, 0}}));
    EXPECT_TRUE(static_cast<uint32_t>(undo) & kSpectralEditorOptionBit);
    EXPECT_TRUE(static_cast<uint32_t>(undo) & 1u);  // the other editors' bits stay
    EXPECT_FALSE(DestructiveCrossfadeFlags & kSpectralEditorOptionBit);
    undo = savedUndo;
    DestructiveCrossfadeFlags = savedCrossfade;
}

// A carrier of two mono tracks: the left is track 1, the right track 2.
TEST_F(SpectralEditorApp, ATwoTrackCarrierGivesItsSecondTrackAsTheRight) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 242));
    CAudioEffect* vocoder = Tool(242);
    ASSERT_NE(vocoder, nullptr);
    OpenEditor(vocoder, [&](HWND dlg) { Click(dlg, IDCANCEL); });
    auto* bridge = dynamic_cast<DSPA_BridgeBase*>(static_cast<CVocoder*>(vocoder)->GetBridge());
    ASSERT_NE(bridge, nullptr);
    DSPA_Engine* e = bridge->GetEngine();
    ProjektRequest rq{};
    rq.pr_Sample.sr_Length = 100;
    rq.pr_Sample.sr_Bits = 16;
    rq.pr_Sample.sr_Flags = SF_RAM | SF_RIFF;
    rq.pr_Sample.sr_Tracks = 2;
    rq.pr_Sample.sr_Kind = 1;
    rq.pr_Sample.sr_Name = "Pair.wav";
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    rq.pr_Sample.sr_Folder = folder.c_str();
    rq.pr_SampleRate = 44100;
    rq.pr_VisibleTracks = 2;
    ProjektInfo* pair = CreateProjekt(&rq);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->pi_Mode, 2);
    SampleInfo* first = HeadOf<SampleInfo>(&pair->pi_TrackList);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->si_Channels, 1);
    std::vector<int16_t> left(100), right(100);
    for (int i = 0; i < 100; ++i) left[i] = static_cast<int16_t>(i * 10), right[i] = static_cast<int16_t>(-i * 7);
    ASSERT_EQ(WriteSampleBytes(first, 0, left.data(), 200), 1);
    ASSERT_EQ(WriteSampleBytes(NextOf(first), 0, right.data(), 200), 1);
    SetCarrierProject(e, pair);
    std::vector<float> l(100), r(100);
    ASSERT_EQ(ReadCarrierSamples(e, l.data(), 0, 100, 1, 0), 100);
    ASSERT_EQ(ReadCarrierSamples(e, r.data(), 0, 100, 2, 0), 100);
    for (int i : {0, 1, 50, 99}) {
        EXPECT_EQ(l[i], static_cast<float>(left[i])) << i;
        EXPECT_EQ(r[i], static_cast<float>(right[i])) << i;
    }
    SetCarrierProject(e, nullptr);
    CloseProjekt(pair, 0);
}

// Inside a surround channel group the editor works on the chain's layout: the
// chain's own solo report re-reads it, and a bypass the editor's copy reports is
// applied by the chain to the channel's instance.
TEST_F(SpectralEditorApp, InsideAChannelGroupTheEditorPassesTheLayoutToTheChain) {
    const EffectCreateInfo info{kCreateChannelGrouping, 0, 0, 0, 6};
    CAudioEffect* e = CreateEffect(203, &info);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetKind(), kKindGrouper);
    auto* grouper = static_cast<CAEChannelGrouperChain*>(e);
    CAudioEffect* first = grouper->GetChildAt(0);
    ASSERT_NE(first, nullptr);
    CAudioEffect* filter = first->FindFirst(202, kFindIntoGroupers | kFindNoCreate);
    ASSERT_NE(filter, nullptr);
    filter->SetBypass(true, true, false);
    bool attached = false, bypassKept = false;
    int32_t channels = 0;
    intptr_t ownAnswer = 0;
    uint32_t bypassBefore = 99, bypassAfter = 99;
    h.AnswerModalWith([&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        attached = ed && ed->chain == grouper;
        if (!attached) return Click(dlg, IDCANCEL);
        channels = ed->groupLayout.count;
        bypassKept = filter->IsBypassed();
        ownAnswer = SendMessage(dlg, kSurroundFormMessage, reinterpret_cast<WPARAM>(grouper), kFormSoloChanged);
        bypassBefore = grouper->Layout().entries[2].flags & kGroupBypass;
        ed->groupLayout.entries[2].flags |= kGroupBypass;
        SendMessage(dlg, kSurroundFormMessage, static_cast<WPARAM>(-1), kFormBypassChanged);
        bypassAfter = grouper->Layout().entries[2].flags & kGroupBypass;
        Click(dlg, IDCANCEL);
    });
    EditorRequest request{3, 0, 0, grouper, -1};
    EXPECT_EQ(filter->OpenEditor(&request), 3);
    EXPECT_TRUE(attached);
    EXPECT_TRUE(bypassKept);  // inside a channel group opening keeps the bypass
    EXPECT_EQ(channels, 6);
    EXPECT_EQ(ownAnswer, 1);
    EXPECT_EQ(bypassBefore, 0u);
    EXPECT_EQ(bypassAfter, kGroupBypass);
    EXPECT_TRUE(grouper->GetChildAt(2)->IsBypassed());
    EXPECT_FALSE(grouper->GetChildAt(0)->IsBypassed());
    grouper->Release();
}

// Opened on a channel group of four in the chain of a track of six channels, the
// editor regroups the chain to the track's six and takes the track's solo flags
// into its layout; an FFT filter whose curve holds only zeros opens flat, and the
// curve is handed to the effect again. The group's surround strip opens in the
// editor and closes with it.
TEST_F(SpectralEditorApp, OnASurroundTrackTheGroupFollowsTheTracksChannels) {
    ProjektRequest rq = qortest::VirtualProjectRequest("v", 2, 44100, 44100);
    ProjektInfo* pi = CreateProjekt(&rq);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(track, nullptr);
    SetTrackChannels(track, 6);
    ASSERT_EQ(track->si_ChannelCount, 6);
    MixChannel* soloed = GetTrackChannel(nullptr, track, 4);  // the layout's entry 3
    ASSERT_NE(soloed, nullptr);
    soloed->mc_Flags |= 4u;
    ProjektInfo* oldMixer = GetMixerProject();
    SetMixerProject(pi);
    SetTrackEffectChain(pi, track, nullptr, -1);
    CAudioEffChain* trackChain = qortest::TrackChain(track);
    ASSERT_NE(trackChain, nullptr);
    const EffectCreateInfo info{kCreateChannelGrouping, 0, 0, 44100, 4};
    auto* grouper = dynamic_cast<CAEChannelGrouperChain*>(CreateEffect(203, &info));
    ASSERT_NE(grouper, nullptr);
    ASSERT_EQ(trackChain->Append(grouper), 0);
    grouper->SetGroupCount(4, -1);
    ASSERT_EQ(grouper->GetChildCount(), 4);
    int32_t shownCount = 0;
    std::vector<bool> solo;
    bool flat = false, formShown = false, formInside = false;
    bool soloReread = false, bypassTaken = false, bypassShown = false;
    HWND form = nullptr;
    h.AnswerModalWith([&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        if (ed) {
            shownCount = ed->groupLayout.count;
            for (int32_t i = 0; i < std::min(ed->groupLayout.count, 6); ++i)
                solo.push_back((ed->groupLayout.entries[i].flags & kGroupSolo) != 0);
            CAudioEffect* edited = ed->engine ? ed->engine->Effect(kSlotFftFilterEffect) : nullptr;
            const auto* curve = edited ? reinterpret_cast<const float*>(edited->GetBufferData(10, 2048 * 4)) : nullptr;
            flat = curve && std::all_of(curve, curve + 2048, [](float v) { return v == 1.0f; });
            form = ed->SurroundForm();
            formShown = form && IsWindowVisible(form);
            if (form) {
                RECT fr{}, gr{};
                GetWindowRect(form, &fr);
                GetWindowRect(dlg, &gr);
                formInside = fr.top >= gr.top && fr.bottom <= gr.bottom;
            }
            // The chain's own message: a solo changed in the chain is read again.
            ChannelGroupLayout changed{};
            if (grouper->GetGroupLayout(&changed) && changed.count > 1) {
                changed.entries[1].flags |= kGroupSolo;
                grouper->SetGroupLayout(&changed, false);
                SendMessage(dlg, kSfMessage, reinterpret_cast<WPARAM>(grouper), kFormSoloChanged);
                soloReread = (ed->groupLayout.entries[1].flags & kGroupSolo) != 0;
            }
            // The form's bypass row goes to the chain, and the editor's Bypass shows
            // the edited effect's bypass.
            if (edited && ed->groupLayout.count > 2) {
                edited->SetParameterValue(14, 1.0f, false, false);
                CheckDlgButton(dlg, 501, 0);
                ed->groupLayout.entries[2].flags |= kGroupBypass;
                SendMessage(dlg, kSfMessage, 0, kFormBypassChanged);
                ChannelGroupLayout after{};
                bypassTaken = grouper->GetGroupLayout(&after) && (after.entries[2].flags & kGroupBypass) != 0;
                bypassShown = IsDlgButtonChecked(dlg, 501) == 1;
                edited->SetParameterValue(14, 0.0f, false, false);
            }
            // A new channel chosen in the form regroups the chain and closes the
            // editor as OK does.
            if (ed->groupLayout.count > 1) {
                const int32_t was = GetSelectedChannel(&ed->groupLayout);
                const int32_t now = was == 1 ? 0 : 1;
                ed->groupLayout.entries[was].flags &= ~kGroupSelected;
                ed->groupLayout.entries[now].flags |= kGroupSelected;
                SendMessage(dlg, kSfMessage, static_cast<WPARAM>(now), kFormGroupingChanged);
                return;
            }
        }
        Click(dlg, IDCANCEL);
    });
    CAudioEffect* filter = grouper->GetChildAt(0) ? grouper->GetChildAt(0)->FindFirst(202, kFindIntoGroupers | kFindNoCreate) : nullptr;
    ASSERT_NE(filter, nullptr);
    if (auto* zeros = reinterpret_cast<float*>(filter->GetBufferData(10, 2048 * 4))) std::fill(zeros, zeros + 2048, 0.0f);
    EditorRequest request{3, 0, 0, grouper, -1};
    // The tool answers 2 after OK and 3 after Cancel.
    EXPECT_EQ(filter->OpenEditor(&request), 2) << "the form's new channel closes the editor as OK";
    EXPECT_EQ(shownCount, 6);
    EXPECT_EQ(grouper->GetChildCount(), 6);
    EXPECT_EQ(solo, (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_TRUE(flat);
    // The group's surround strip stands in the editor while it is open and goes with it.
    EXPECT_TRUE(formShown);
    EXPECT_TRUE(formInside);
    EXPECT_FALSE(form && IsWindow(form));
    EXPECT_TRUE(soloReread);
    EXPECT_TRUE(bypassTaken);
    EXPECT_TRUE(bypassShown);
    // A preset of the group chosen in the form is loaded into the chain and closes
    // the editor as OK does; the chain reads the speakers of the current project.
    ProjektInfo* wasCurrent = GI->gi_CurrentProject;
    GI->gi_CurrentProject = pi;
    bool saved = false;
    std::string presetFile;
    h.AnswerModalWith([&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        if (ed && ed->chain) {
            const std::string folder = plat::os::ToLocalPath(ed->groupPresetFolder);
            std::filesystem::create_directories(folder);
            // The file takes the group's channel count as its extension's digits; the
            // group's own part is enough for the choice (the channels keep theirs).
            SpeakerInfoTable speakers{};
            const EffectHostHooks& host = GetEffectHostHooks();
            saved = host.GetProjectSpeakers && host.GetProjectSpeakers(pi, &speakers) &&
                    ed->chain->SaveIni((std::filesystem::path(folder) / "Routes.frf??").string().c_str(), -1, &speakers);
            presetFile = (std::filesystem::path(folder) / "Routes.frf06").string();
            std::snprintf(ed->groupPresetChosen, sizeof ed->groupPresetChosen, "%s", "Routes.frf06");
            SendMessage(dlg, kSfMessage, 0, kFormPresetChosen);
            return;
        }
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(filter->OpenEditor(&request), 2) << "a chosen preset closes the editor as OK";
    GI->gi_CurrentProject = wasCurrent;
    EXPECT_TRUE(saved) << presetFile;
    EXPECT_EQ(grouper->GetPresetName(), "Routes.frf06");
    if (!presetFile.empty()) std::filesystem::remove(presetFile);
    SetMixerProject(oldMixer);
    ClearTrackEffects(track);
    SetTrackChannels(track, 0);
    DeleteProjekt(pi);
}

// Zoom and scroll choose the stretch of the frequency axis the graph shows, and a
// stroke of the mouse writes the bins it shows: on the linear axis at zoom 5
// (parameter 19 at 500) the middle of the graph is bin 268.8, scrolled to the end
// it is bin 755.2.
TEST_F(SpectralEditorApp, TheZoomedAndScrolledGraphDrawsTheBinsItShows) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    filter->SetParameterValue(16, 0.0f, false, true);
    std::vector<float> middles;
    float zoomParam = -1;
    OpenEditor(filter, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        GetSpectralEditorState(ed->engine)->zoomLevel = 0.0f;
        Click(dlg, 312);  // linear frequency axis
        for (int i = 0; i < 5; ++i) Click(dlg, 333);
        zoomParam = filter->GetParameterValue(19);
        auto stroke = [&] {
            const int mid = (ed->graph.left + ed->graph.right) / 2, y = ed->GainToY(0.1f);
            middles.push_back(ed->XToBin(mid));
            SendMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mid - 1, y));
            SendMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(mid + 1, y));
            SendMessage(dlg, WM_LBUTTONUP, 0, MAKELPARAM(mid + 1, y));
            h.Pump();
        };
        stroke();
        Fader(dlg, 1129, 1000, false);  // scrolled to the end
        stroke();
        qortest::Screenshot(h, dlg, "fft-filter-realtime-zoomed", qortest::ShotCheck::Drawn);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(zoomParam, 500.0f);
    ASSERT_EQ(middles.size(), 2u);
    EXPECT_NEAR(middles[0], 268.8f, 1.5f);
    EXPECT_NEAR(middles[1], 755.2f, 1.5f);
    const auto* curve = reinterpret_cast<const float*>(filter->GetBufferData(10, 4096));
    ASSERT_NE(curve, nullptr);
    EXPECT_NEAR(curve[269], 0.1f, 0.01f);
    EXPECT_NEAR(curve[755], 0.1f, 0.01f);
    for (int b : {100, 512, 1000}) EXPECT_EQ(curve[b], 1.0f) << b;
}

// Zooming keeps the bin at the graph's left edge there, on the linear and the
// logarithmic frequency axis; zooming all the way out starts at the first bin again.
TEST_F(SpectralEditorApp, AZoomKeepsTheLeftEdgeOfTheGraph) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    struct Row {
        int axis;  // 312 linear, 313 logarithmic
        float scroll;
    };
    std::vector<std::pair<float, float>> edges;  // before and after "+"
    float outScroll = -1.0f;
    OpenEditor(filter, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        for (const Row& r : {Row{312, 400.0f}, Row{313, 600.0f}}) {
            GetSpectralEditorState(ed->engine)->zoomLevel = 0.0f;
            Click(dlg, r.axis);
            Click(dlg, 333);
            Click(dlg, 333);
            Fader(dlg, 1129, static_cast<int>(r.scroll), false);
            const float before = ed->XToBin(ed->graph.left);
            Click(dlg, 333);
            edges.emplace_back(before, ed->XToBin(ed->graph.left));
        }
        for (int i = 0; i < 4; ++i) Click(dlg, 334);
        outScroll = filter->GetParameterValue(16);
        Click(dlg, IDOK);
    });
    ASSERT_EQ(edges.size(), 2u);
    for (const auto& [before, after] : edges) {
        EXPECT_GT(before, 2.0f);
        EXPECT_NEAR(after, before, 0.01f * before);
    }
    EXPECT_EQ(outScroll, 0.0f);
}

// Keys whose values are not numbers take the keys' defaults, in an FFT-filter
// preset, an older ".dhf" one and a vocoder preset (a number followed by text is
// not a number).
TEST_F(SpectralEditorApp, PresetKeysThatAreNotNumbersTakeTheirDefaults) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    std::ofstream(presets + "Odd.frf") << "[FFT-Filter-Parameter]\r\nScrollY=zz\r\nScrollYFilter=12abc\r\nVol2old=inf\r\n"
                                          "Drawmode=\r\n";
    std::ofstream(presets + "Older.dhf") << "[Spektral-Filter-Parameter]\r\nScrollY=?\r\nZoomX=x9\r\nLevelFigure=-3.5dB\r\n";
    struct Seen {
        float scrollY, filterY, gain, draw, zoom, level;
    };
    std::vector<Seen> seen;
    OpenEditor(filter, [&](HWND dlg) {
        for (const char* entry : {"Odd", "Older.dhf"}) {
            filter->SetParameterValue(19, 7.0f, false, true);
            Choose(dlg, 981, entry);
            seen.push_back({filter->GetParameterValue(17), filter->GetParameterValue(18), filter->GetParameterValue(9),
                            filter->GetParameterValue(20), filter->GetParameterValue(19), filter->GetParameterValue(7)});
        }
        Click(dlg, IDCANCEL);
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].scrollY, 500.0f);
    EXPECT_EQ(seen[0].filterY, 500.0f);
    EXPECT_EQ(seen[0].gain, 1.0f);
    EXPECT_EQ(seen[0].draw, 1.0f);
    EXPECT_EQ(seen[1].scrollY, 500.0f);
    EXPECT_EQ(seen[1].zoom, 0.0f);
    EXPECT_EQ(seen[1].level, 0.0f);

    AbortPlay(1);
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 242));
    CAudioEffect* vocoder = Tool(242);
    ASSERT_NE(vocoder, nullptr);
    std::ofstream(presets + "Vocoder/Odd.voc") << "[Vocoder-Parameter]\r\nSampleDB=zz\r\nGlaettungFilter=nan\r\nFormant=2.5x\r\n";
    float sample = 0, smoothing = 0, formant = 0;
    OpenEditor(vocoder, [&](HWND dlg) {
        Choose(dlg, 981, "Odd");
        sample = vocoder->GetParameterValue(1202), formant = vocoder->GetParameterValue(1205);
        smoothing = GetVocoderParameter(Editor(dlg)->engine->Link(), "GlaettungFilter");
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(sample, -10.0f);
    EXPECT_EQ(smoothing, 75.0f);
    EXPECT_EQ(formant, 0.0f);
}

// The space key does what Play / Stop does: the mixer's project starts playing,
// and a second press stops it. Help goes to the main window.
TEST_F(SpectralEditorApp, TheSpaceKeyPlaysAndStopsTheMixersProject) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 3 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    SetMixerProject(vip);
    struct MixerBack {
        ~MixerBack() { SetMixerProject(nullptr); }
    } mixerBack;
    auto pumpUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) h.Pump();
        return done();
    };
    bool started = false, stopped = false, stillOpen = false;
    // Help hands its command to the main window.
    std::vector<std::pair<uint32_t, uintptr_t>> posted;
    auto savedPost = GetAppHooks().postToMainWindow;
    GetAppHooks().postToMainWindow = [&](uint32_t msg, uintptr_t w, intptr_t l) {
        if (msg == WM_COMMAND) posted.emplace_back(msg, w);
        return savedPost ? savedPost(msg, w, l) : true;
    };
    OpenEditor(filter, [&](HWND dlg) {
        Click(dlg, 57670);
        SetFocus(GetDlgItem(dlg, 312));
        h.Key(VK_SPACE);
        started = pumpUntil([] { return PlaybackActive != 0; });
        stillOpen = IsWindow(dlg) && IsWindowVisible(dlg);
        h.Key(VK_SPACE);
        stopped = pumpUntil([] { return PlaybackActive == 0; });
        Click(dlg, IDOK);
    });
    GetAppHooks().postToMainWindow = savedPost;
    AbortPlay(1);
    EXPECT_EQ(posted, (std::vector<std::pair<uint32_t, uintptr_t>>{{WM_COMMAND, 57670}}));
    EXPECT_TRUE(started);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(stopped);
}

// A stored carrier path ending in ".hdp" is looked for by its bare name, among the
// open projects wherever they are; another name is looked for in the carrier folder.
TEST_F(SpectralEditorApp, AnHdpCarrierIsFoundByItsBareName) {
    ASSERT_EQ(qortest::Shell("sox -R -n -r 44100 -c 2 -b 16 '" + presets +
                             "Vocoder/Standard-Sample.wav' synth 0.3 sawtooth 220 && "
                             "sox -R -n -r 44100 -c 2 -b 16 '" + dir.File("Far.wav") + "' synth 0.2 sine 300; echo $?"),
              "0\n");
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 242));
    CAudioEffect* vocoder = Tool(242);
    ASSERT_NE(vocoder, nullptr);
    OpenEditor(vocoder, [&](HWND dlg) { Click(dlg, IDCANCEL); });
    auto* bridge = dynamic_cast<DSPA_BridgeBase*>(static_cast<CVocoder*>(vocoder)->GetBridge());
    ASSERT_NE(bridge, nullptr);
    DSPA_Engine* e = bridge->GetEngine();
    ProjektInfo* far = OpenEffectSampleFile(plat::os::ToWindowsPath(dir.File("Far.wav")), nullptr, 0);
    ASSERT_NE(far, nullptr);
    struct Row {
        const char* stored;
        bool far;
    };
    for (const Row& r : {Row{"C:\\gone\\Far.hdp", true}, Row{"C:\\gone\\Far.wav", false}}) {
        SetEffectBufferText(e->Link(), 17, r.stored);
        std::string name;
        ProjektInfo* got = LoadVocoderCarrier(e, &name);
        ASSERT_NE(got, nullptr) << r.stored;
        EXPECT_EQ(got == far, r.far) << r.stored << ": " << name;
        if (!r.far) EXPECT_TRUE(SeEquals(name, "Standard-Sample.wav")) << name;
    }
    SetCarrierProject(e, nullptr);
}

// The FFT filter's spectral simulation through its commands: the analysis (5) takes
// the spectrum of the object under the mixer project's play position into buffer 13
// and keeps it as the stored target; a preset saved then is a "(Clone)" whose curve
// file holds that target; loading it on the same object with the target doubled
// gives the match filter 2.0 on every bin; without a project the analysis fails with
// its message; 6 shows buffer 13 on an effect back at its defaults.
TEST_F(SpectralEditorApp, TheSpectralSimulationAnalysesTheObjectAndMatchesAStoredTarget) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 whitenoise lowpass 2000 vol 0.5", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    SetMixerProject(vip);
    struct MixerBack {
        ~MixerBack() { SetMixerProject(nullptr); }
    } mixerBack;
    ASSERT_EQ(filter->Control(5, 0, nullptr), 0);
    const float* spectrum = reinterpret_cast<const float*>(filter->GetBufferData(13, 2048 * 4));
    const float* stored = reinterpret_cast<const float*>(filter->GetBufferData(29, 2048 * 4));
    ASSERT_NE(spectrum, nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(filter->GetParameterValue(29), 1.0f);
    // The reference: the mean magnitude of the 2048-value frames of both channels.
    const std::vector<float> in = qortest::ReadSamples(dir.File("in.wav"), dir.File("in.f32"));
    ASSERT_EQ(in.size(), static_cast<size_t>(2 * frames));
    std::vector<double> reference(1024, 0.0);
    for (int32_t c = 0; c < 2; ++c)
        for (int64_t f = 0; f + 2048 <= frames; f += 2048) {
            std::vector<std::complex<double>> x(2048);
            for (size_t i = 0; i < 2048; ++i) x[i] = in[static_cast<size_t>(2 * (f + static_cast<int64_t>(i)) + c)];
            qortest::ReferenceFft(x);
            for (size_t k = 0; k < 1024; ++k) reference[k] += std::abs(x[k]);
        }
    // The same shape on every bin (the display scale is one factor), nothing above.
    const double scale = spectrum[10] / reference[10];
    int32_t off = 0;
    for (size_t k = 1; k < 1024; ++k)
        if (std::fabs(spectrum[k] / reference[k] / scale - 1.0) > 0.01 && off++ < 5)
            ADD_FAILURE() << "bin " << k << ": " << spectrum[k] << " vs " << reference[k] * scale;
    EXPECT_EQ(off, 0);
    EXPECT_GT(spectrum[50] / spectrum[900], 100.0f);  // the low pass shows
    for (size_t k = 1024; k < 2048; ++k) ASSERT_EQ(spectrum[k], 0.0f) << k;
    for (size_t k = 0; k < 2048; ++k) ASSERT_EQ(stored[k], spectrum[k]) << k;

    // Saved: a clone whose curve file is the target.
    std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\Bright.frf";
    path.resize(300);
    ASSERT_EQ(filter->Control(8, 0, path.data()), 0);
    const std::string curveFile = dir.File("Bright (Clone).frfx");
    std::vector<float> target(1024);
    {
        std::ifstream f(curveFile, std::ios::binary);
        ASSERT_TRUE(f.read(reinterpret_cast<char*>(target.data()), 4096));
    }
    for (size_t k = 0; k < 1024; ++k) ASSERT_EQ(target[k], spectrum[k]) << k;
    for (float& v : target) v *= 2.0f;
    std::ofstream(curveFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(target.data()), 4096);
    // Loaded on the object: the filter matches it to the doubled target.
    std::string clone = plat::os::ToWindowsPath(dir.Path()) + "\\Bright (Clone).frf";
    ASSERT_EQ(filter->Control(7, 0, clone.data()), 0);
    const float* curve = reinterpret_cast<const float*>(filter->GetBufferData(10, 1024 * 4));
    ASSERT_NE(curve, nullptr);
    for (size_t k = 0; k < 1024; ++k) ASSERT_NEAR(curve[k], 2.0f, 1e-5f) << k;
    EXPECT_EQ(filter->GetParameterValue(9), 0.0f);
    EXPECT_EQ(filter->GetParameterValue(30), 20.0f);

    // 6: the effect at its defaults, the analysed spectrum shown.
    DSPA_AECInterface* shared = nullptr;
    ASSERT_NE(Tool(200), nullptr);
    Tool(200)->Control(3, 0, &shared);  // the denoiser hands out the compound's bridge
    auto* bridge = dynamic_cast<DSPA_BridgeBase*>(shared);
    ASSERT_NE(bridge, nullptr);
    DSPA_Engine* e = bridge->GetEngine();
    const std::vector<float> kept(spectrum, spectrum + 1024);
    filter->SetParameterValue(1, 33.0f, false, true);
    ASSERT_EQ(filter->Control(6, 0, nullptr), 0);
    EXPECT_EQ(filter->GetParameterValue(1), 20.0f);
    SpectralEditorState* st = GetSpectralEditorState(e);
    ASSERT_GE(st->values.size(), 1024u);
    for (size_t k = 0; k < 1024; ++k) ASSERT_EQ(st->values[k], kept[k]) << k;

    // 10 gives the FFT length; 3 and 4 switch the simulation on and off.
    int32_t length = 0;
    EXPECT_EQ(filter->Control(10, 0, &length), -1);
    EXPECT_EQ(length, 2048);
    EXPECT_EQ(filter->Control(3, 0, nullptr), -1);
    EXPECT_EQ(st->spectralSimulation, 1);
    EXPECT_EQ(filter->Control(4, 0, nullptr), -1);
    EXPECT_EQ(st->spectralSimulation, 0);

    // Without the mixer's project the analysis fails and says so.
    SetMixerProject(nullptr);
    const size_t before = h.Modals().size();
    EXPECT_EQ(filter->Control(5, 0, nullptr), -2);
    ASSERT_EQ(h.Modals().size(), before + 1);
    EXPECT_NE(h.Modals().back().text.find("There was an error on analysing the audio object."), std::string::npos);
}

// The vocoder's carrier command (5) plays the file its buffer 17 names, opened for
// the effect; without a name it fails.
TEST_F(SpectralEditorApp, TheVocoderCommandPlaysItsCarrierFile) {
    ASSERT_EQ(qortest::Shell("sox -R -n -r 44100 -c 2 -b 16 '" + dir.File("Carrier.wav") +
                             "' synth 2 sawtooth 220 vol 0.3; echo $?"),
              "0\n");
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 pinknoise vol 0.2", 242));
    CAudioEffect* vocoder = Tool(242);
    ASSERT_NE(vocoder, nullptr);
    int32_t unused = 0;
    EXPECT_EQ(vocoder->Control(5, 0, &unused), -2);  // no carrier named yet
    std::string carrier = plat::os::ToWindowsPath(dir.File("Carrier.wav"));
    ASSERT_EQ(vocoder->Control(4, 0, carrier.data()), 0);
    ASSERT_EQ(vocoder->Control(5, 0, &unused), 0);
    ProjektInfo* playing = GetPlayProject();
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(std::string(playing->pi_Name).rfind("Carrier.", 0), 0u) << playing->pi_Name;
    EXPECT_NE(PlaybackActive, 0);
    AbortPlay(1);
    h.Pump();  // the play's status texts reach the window and are freed there
}

// The editor places its graph on the "Filter Graph" group box and its meters beside
// the meter bitmap, and paints with the blue-grey colour table; the other scheme
// (style bit 8 clear) paints black with a green grid. Fader 1129's thumb shrinks
// to its track over the zoom steps + 1, on the linear and the logarithmic axis.
TEST_F(SpectralEditorApp, TheGraphTakesItsPlaceColoursAndAThumbSizedToTheZoom) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 0.5 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    struct Scheme {
        int32_t style;
        pg::COLORREF background, grid;
    };
    struct Count {
        int background = 0, grid = 0, all = 0;
    };
    std::vector<Count> counts;
    RECT graphBox{}, meterBox{}, placed{};
    int32_t meterX[2] = {}, meterY[2] = {};
    std::vector<std::array<int32_t, 4>> dehisserMeters;
    int32_t pensMade = 0;
    struct ThumbRow {
        int axis, steps;  // 312 linear, 313 logarithmic; "+" clicks from zoom 0
        int thumb = 0, track = 0;
    };
    std::vector<ThumbRow> thumbs = {{312, 0}, {312, 3}, {313, 2}, {313, 5}};
    OpenEditor(filter, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        SpectralEditorState* s = GetSpectralEditorState(ed->engine);
        WINDOWPLACEMENT wp;
        GetWindowPlacement(GetDlgItem(dlg, 509), &wp);
        graphBox = wp.rcNormalPosition;
        GetWindowPlacement(GetDlgItem(dlg, 835), &wp);
        meterBox = wp.rcNormalPosition;
        placed = RECT{s->left, s->top, s->right, s->bottom};
        for (int k = 0; k < 2; ++k) meterX[k] = s->meterX[k], meterY[k] = s->meterY[k];
        // In the dehisser's mode the set-up clears both meters, in either layout.
        for (const int32_t layout : {0, 1}) {
            const int32_t keepLayout = s->layoutKind;
            s->layoutKind = layout;
            SetSpectralEditorMode(ed->engine, 2);
            SetupGraphDisplay(ed->engine, dlg, 0, 0, 8);
            for (int k = 0; k < 2; ++k)
                dehisserMeters.push_back({s->meterX[k], s->meterY[k], s->meterRange[k][0], s->meterRange[k][1]});
            SetSpectralEditorMode(ed->engine, 1);
            s->layoutKind = keepLayout;
        }
        for (auto* p : s->pens) pensMade += p != nullptr;
        for (const Scheme& sc : {Scheme{8, pg::RGB(21, 29, 50), pg::RGB(65, 94, 138)},
                                 Scheme{0, pg::RGB(0, 0, 0), pg::RGB(0, 128, 0)}}) {
            SetupGraphDisplay(ed->engine, dlg, 0, 0, sc.style);
            InvalidateRect(dlg, nullptr, true);
            h.Paint();
            const pg::Surface shot = h.Snapshot(dlg, true);
            Count c;
            for (int y = ed->graph.top + 1; y < ed->graph.bottom - 1; ++y)
                for (int x = ed->graph.left + 1; x < ed->graph.right - 1; ++x) {
                    const pg::COLORREF px = shot.GetColor(x, y);
                    ++c.all;
                    c.background += px == sc.background;
                    c.grid += px == sc.grid;
                }
            counts.push_back(c);
        }
        for (ThumbRow& r : thumbs) {
            s->zoomLevel = 0.0f;
            Click(dlg, r.axis);
            Click(dlg, 334);  // back at zoom 0 with the axis' code
            for (int i = 0; i < r.steps; ++i) Click(dlg, 333);
            HWND f = GetDlgItem(dlg, 1129);
            RECT track{};
            SendMessage(f, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&track));
            r.track = track.right - track.left;
            r.thumb = static_cast<int>(SendMessage(f, TBM_GETTHUMBLENGTH, 0, 0));
        }
        Click(dlg, IDOK);
    });
    EXPECT_EQ(placed.left, graphBox.left);
    EXPECT_EQ(placed.top, graphBox.top);
    EXPECT_EQ(placed.right, graphBox.right);
    EXPECT_EQ(placed.bottom, graphBox.bottom);
    EXPECT_EQ(meterX[0], meterBox.left - 1);
    EXPECT_EQ(meterX[1], meterBox.left + 35);
    EXPECT_EQ(meterY[0], meterBox.bottom);
    EXPECT_EQ(meterY[1], meterBox.bottom);
    ASSERT_EQ(dehisserMeters.size(), 4u);
    for (const auto& m : dehisserMeters) EXPECT_EQ(m, (std::array<int32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pensMade, 14);
    ASSERT_EQ(counts.size(), 2u);
    for (const Count& c : counts) {
        EXPECT_GT(c.background, c.all / 3);
        EXPECT_GT(c.grid, 50);
    }
    for (const ThumbRow& r : thumbs) {
        ASSERT_GT(r.track, 100) << r.axis;
        EXPECT_EQ(r.thumb, r.track / (r.steps + 1)) << r.axis << " " << r.steps;
    }
}

// The FFT filter editor's graph is painted and edited through one coordinate
// model: the filter-gain axis puts 0 dB at Max_Range / (Max_Range - Min_Range) of
// the height, moved so that a grid line of the axis meets the top edge, and
// (zero line - top) / Max_Range x (Zoomy_Filter / 1000 + 1) pixels per dB. A stroke
// drawn at the row of -12 dB by that formula writes -12 dB into the curve, the
// painted filter curve lies on that row there and on the zero line elsewhere; in
// Analyse mode the filter curve is not painted.
TEST_F(SpectralEditorApp, TheFilterCurveIsPaintedAndDrawnOnTheGraphModelsGainAxis) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 0.5 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    struct Column {
        int x, expectRow, paintedRow;
    };
    std::vector<Column> columns;
    int filterPixelsInAnalyseMode = -1, filterPixelsInFilterMode = -1;
    float zero = 0.0f, ppd = 0.0f;
    int strokeY = 0, x0 = 0, x1 = 0;
    OpenEditor(filter, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        ASSERT_NE(ed, nullptr);
        SpectralEditorState* s = GetSpectralEditorState(ed->engine);
        auto* p = ed->engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
        ASSERT_NE(p, nullptr);
        p->Edit_Mode = 2, p->Number_Figures = 3;
        const RECT g = ed->graph;
        const float height = static_cast<float>(g.bottom - g.top);
        zero = std::floor(height / (p->Max_Range - p->Min_Range) * p->Max_Range + g.top + 0.5f);
        const float step = height / s->filterDivisions;
        for (int n = s->filterDivisions + 30; n >= 1; --n) {
            const float y = std::floor(zero - n * step + 0.5f);
            if (std::fabs(y - g.top) < 4.0f) {
                zero += g.top - y;
                break;
            }
        }
        ppd = (zero - g.top) / p->Max_Range * (p->Zoomy_Filter * 0.001f + 1.0f);
        strokeY = static_cast<int>(std::floor(zero + 12.0f * ppd + 0.5f));
        EXPECT_EQ(ed->GainToY(1.0f), static_cast<int>(zero));
        x0 = g.left + (g.right - g.left) / 3, x1 = x0 + 40;
        SendMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, strokeY));
        for (int x = x0; x <= x1; x += 4) SendMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, strokeY));
        SendMessage(dlg, WM_LBUTTONUP, 0, MAKELPARAM(x1, strokeY));
        InvalidateRect(dlg, nullptr, true);
        h.Paint();
        const pg::COLORREF red = PlainColour(s->colours.filter);
        auto rowOf = [&](const pg::Surface& shot, int x) {
            for (int y = g.top; y <= g.bottom; ++y)
                if (shot.GetColor(x, y) == red) return y;
            return -1;
        };
        auto count = [&](const pg::Surface& shot) {
            int n = 0;
            for (int y = g.top + 1; y < g.bottom; ++y)
                for (int x = g.left + 1; x < g.right; ++x) n += shot.GetColor(x, y) == red;
            return n;
        };
        {
            const pg::Surface shot = h.Snapshot(dlg, true);
            for (int x : {x0 + 10, x0 + 20, x0 + 30})
                columns.push_back({x, strokeY, rowOf(shot, x)});
            for (int x : {static_cast<int>(g.left) + 20, static_cast<int>(g.right) - 20})
                columns.push_back({x, static_cast<int>(zero), rowOf(shot, x)});
            filterPixelsInFilterMode = count(shot);
        }
        p->Edit_Mode = 1;
        InvalidateRect(dlg, nullptr, true);
        h.Paint();
        filterPixelsInAnalyseMode = count(h.Snapshot(dlg, true));
        p->Edit_Mode = 2;
        Click(dlg, IDOK);
    });
    ASSERT_GT(ppd, 0.5f);
    for (const Column& c : columns) EXPECT_NEAR(c.paintedRow, c.expectRow, 1) << c.x;
    EXPECT_GT(filterPixelsInFilterMode, 100);
    EXPECT_EQ(filterPixelsInAnalyseMode, 0);
    const auto* curve = reinterpret_cast<const float*>(filter->GetBufferData(10, 4096));
    ASSERT_NE(curve, nullptr);
    // Every cut bin holds -12 dB within the half pixel the rounding of the row can move.
    int cut = 0;
    for (int b = 1; b < 1024; ++b)
        if (curve[b] < 0.99f) {
            EXPECT_NEAR(20.0 * std::log10(curve[b]), -12.0, 0.5 / ppd + 0.01) << b;
            ++cut;
        }
    EXPECT_GT(cut, 5);
}

// The dehisser editor paints the spectrum graph: a flat analysed spectrum of level
// v lies on the row the level axis gives it (decibel axis: divisor Zoomy + 300,
// A = log10(m), B = log10(M x headroom), offset = height / (B / A - 1), scale =
// offset x 790 / (20 A), y = bottom - (scale x 20 log10(v) / divisor - offset -
// correction)), over the same width as the graph, and the bands beside the graph
// carry the dark margin colour. In Analyse mode with one figure neither the output
// spectrum nor the threshold is drawn.
TEST_F(SpectralEditorApp, TheDehissersSpectrumLiesOnTheRowOfItsLevel) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 0.5 pinknoise vol 0.2", 203));
    CAudioEffect* dehisser = Tool(201);
    ASSERT_NE(dehisser, nullptr);
    struct Seen {
        float level;
        int expected, painted, leftmost, rightmost;
    };
    std::vector<Seen> seen;
    pg::COLORREF marginLeft = 0;
    int outputPixels = -1;
    RECT g{};
    OpenEditor(dehisser, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        ASSERT_NE(ed, nullptr);
        SpectralEditorState* s = GetSpectralEditorState(ed->engine);
        auto* p = ed->engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
        float* analysis = GetDenoiserBuffer(ed->engine->Link(), "Analysebuffer");
        ASSERT_NE(p, nullptr);
        ASSERT_NE(analysis, nullptr);
        g = ed->graph;
        p->Edit_Mode = 1, p->Number_Figures = 1;  // the analysed spectrum alone
        dehisser->SetParameterValue(23, 2.0f, false, true);
        const pg::COLORREF input = PlainColour(s->colours.input);
        const double m = s->spectrumMin, mx = s->spectrumMax * s->headroom;
        const double height = g.bottom - g.top, divisor = p->Zoomy + 300.0;
        const double a = std::log10(m), b = std::log10(mx), offset = height / (b / a - 1.0);
        const double scale = offset * 790.0 / (20.0 * a), correction = scale * 20.0 * a / divisor - offset;
        for (float level : {std::sqrt(static_cast<float>(m * mx)), static_cast<float>(mx / 3.0)}) {
            const int bins = s->binCount / 2;
            std::fill(analysis, analysis + bins, level);
            s->values.assign(static_cast<size_t>(bins), level);  // not shown in Analyse mode
            InvalidateRect(dlg, nullptr, true);
            h.Paint();
            const pg::Surface shot = h.Snapshot(dlg, true);
            const double y = g.bottom - (scale * 20.0 * std::log10(level) / divisor - offset - correction);
            Seen row{level, static_cast<int>(std::clamp(y, double(g.top), double(g.bottom))), -1, INT32_MAX, -1};
            const int mid = (g.left + g.right) / 2;
            for (int yy = g.top; yy <= g.bottom && row.painted < 0; ++yy)
                if (shot.GetColor(mid, yy) == input) row.painted = yy;
            for (int x = g.left; x <= g.right; ++x)
                if (row.painted >= 0 && shot.GetColor(x, row.painted) == input)
                    row.leftmost = std::min(row.leftmost, x), row.rightmost = std::max(row.rightmost, x);
            seen.push_back(row);
            marginLeft = shot.GetColor(g.left - 3, (g.top + g.bottom) / 2);
            outputPixels = 0;
            for (int yy = g.top + 1; yy < g.bottom; ++yy)
                for (int x = g.left + 1; x < g.right; ++x)
                    outputPixels += shot.GetColor(x, yy) == PlainColour(s->colours.output) ||
                                    shot.GetColor(x, yy) == PlainColour(s->colours.filter2);
        }
        Click(dlg, IDCANCEL);
    });
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& r : seen) {
        EXPECT_NEAR(r.painted, r.expected, 1) << r.level;
        EXPECT_LE(r.leftmost, g.left + 3) << r.level;
        EXPECT_GE(r.rightmost, g.right - 3) << r.level;
    }
    EXPECT_NE(seen[0].painted, seen[1].painted);
    EXPECT_EQ(marginLeft, pg::RGB(6, 7, 12));
    // Analyse mode with one figure: no output spectrum and no threshold are drawn.
    EXPECT_EQ(outputPixels, 0);
}

// A pen stroke repaints only the band it crossed, over the picture already there:
// after the band's paint the graph is, pixel for pixel, what a paint of the whole
// window then draws.
TEST_F(SpectralEditorApp, TheStrokesBandPaintEqualsAWholePaint) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 0.5 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    int differing = -1, bandWidth = -1;
    OpenEditor(filter, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        ASSERT_NE(ed, nullptr);
        InvalidateRect(dlg, nullptr, true);
        h.Paint();
        const RECT g = ed->graph;
        const int x0 = g.left + (g.right - g.left) / 2, y = ed->GainToY(0.25f);
        SendMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y));
        SendMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x0 + 8, y));
        RECT band{};
        GetUpdateRect(dlg, &band, false);
        bandWidth = band.right - band.left;
        h.Paint();
        const pg::Surface strip = h.Snapshot(dlg, true);
        InvalidateRect(dlg, nullptr, true);
        h.Paint();
        const pg::Surface whole = h.Snapshot(dlg, true);
        differing = 0;
        for (int yy = g.top - 20; yy <= g.bottom + 20; ++yy)
            for (int x = g.left - 37; x <= g.right + 32; ++x) {
                const bool d = strip.GetColor(x, yy) != whole.GetColor(x, yy);
                differing += d;
            }
        SendMessage(dlg, WM_LBUTTONUP, 0, MAKELPARAM(x0 + 8, y));
        Click(dlg, IDCANCEL);
    });
    EXPECT_GT(bandWidth, 0);
    EXPECT_LT(bandWidth, 60);
    EXPECT_EQ(differing, 0);
}

// The vocoder's editor shows, in the static set and by the filter curve's row, the
// gains its kernel last imposed on the carrier, in the dynamic filter's blue: at
// each column the blue lies on the rows the gain axis gives the gains of the bins
// about that column. In Analyse mode it is not drawn. The dark scheme writes the
// level and frequency labels in its light blue.
TEST_F(SpectralEditorApp, TheVocoderGraphShowsTheGainsItsKernelImposes) {
    ASSERT_EQ(qortest::Shell("sox -R -n -r 44100 -c 2 -b 16 '" + presets +
                             "Vocoder/Standard-Sample.wav' synth 1 sawtooth 110 sawtooth 165 vol 0.5 2>&1; echo $?"),
              "0\n");
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 1 sine 300 sine 1200 sine 2500 vol 0.3", 242));
    CAudioEffect* vocoder = Tool(242);
    ASSERT_NE(vocoder, nullptr);
    vocoder->SwitchOn(true, false, false);
    struct Column {
        int x, painted, lo, hi;
    };
    std::vector<Column> columns;
    int bluesInAnalyse = -1, lightLeft = 0, lightTop = 0, graphBottom = 0;
    float spread = 0.0f;
    const int32_t r = OpenFromStrip(84, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        ASSERT_NE(ed, nullptr);
        SpectralEditorState* s = GetSpectralEditorState(ed->engine);
        auto* p = ed->engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
        ASSERT_NE(p, nullptr);
        // Play until the kernel has published gains of its own (the editor starts them
        // flat at 1), then stop: the published gains stay put.
        std::vector<float> gains;
        auto published = [&] {
            {
                std::lock_guard<std::mutex> hold(s->dynamicFilterLock);
                gains = s->dynamicFilter;
            }
            if (gains.empty()) return false;
            spread = *std::max_element(gains.begin(), gains.end()) - *std::min_element(gains.begin(), gains.end());
            return spread > 0.01f;
        };
        ASSERT_GE(MySpace(vip, 0), 0);
        ASSERT_TRUE(RunUntil(published));
        AbortPlay(1);
        published();
        p->Mode = 1, p->Edit_Mode = 2, p->Number_Figures = 1;
        InvalidateRect(dlg, nullptr, true);
        h.Paint();
        const RECT g = ed->graph;
        graphBottom = g.bottom;
        const pg::COLORREF blue = PlainColour(s->colours.dynamicFilter);
        {
            const pg::Surface shot = h.Snapshot(dlg, true);
            for (int k = 1; k <= 9; ++k) {
                const int x = g.left + (g.right - g.left) * k / 10;
                const int b = static_cast<int>(ed->XToBin(x));
                Column c{x, -1, INT32_MAX, -1};
                for (int i = std::max(b - 1, 0); i <= std::min<int>(b + 2, static_cast<int>(gains.size()) - 1); ++i) {
                    c.lo = std::min(c.lo, ed->GainToY(gains[static_cast<size_t>(i)]));
                    c.hi = std::max(c.hi, ed->GainToY(gains[static_cast<size_t>(i)]));
                }
                int best = INT32_MAX;
                for (int y = g.top; y <= g.bottom; ++y)
                    if (shot.GetColor(x, y) == blue) {
                        const int d = y < c.lo ? c.lo - y : y > c.hi ? y - c.hi : 0;
                        if (d < best) best = d, c.painted = y;
                    }
                columns.push_back(c);
            }
            const pg::COLORREF light = pg::RGB(165, 184, 217);
            for (int y = g.top; y <= g.bottom; ++y)
                for (int x = g.left - 30; x < g.left; ++x) lightLeft += shot.GetColor(x, y) == light;
            for (int y = g.top - 18; y < g.top; ++y)
                for (int x = g.left; x <= g.right; ++x) lightTop += shot.GetColor(x, y) == light;
        }
        p->Edit_Mode = 1;
        InvalidateRect(dlg, nullptr, true);
        h.Paint();
        const pg::Surface shot = h.Snapshot(dlg, true);
        bluesInAnalyse = 0;
        for (int y = g.top + 1; y < g.bottom; ++y)
            for (int x = g.left + 1; x < g.right; ++x) bluesInAnalyse += shot.GetColor(x, y) == blue;
        p->Edit_Mode = 2;
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(r, 1);
    EXPECT_GT(spread, 0.01f);
    // Columns whose gains all lie below the axis are drawn on its bottom edge, under
    // the frame's line; the others must show the blue on their rows.
    int checked = 0;
    for (const Column& c : columns) {
        if (c.lo >= graphBottom) continue;
        ++checked;
        EXPECT_GE(c.painted, c.lo - 1) << c.x;
        EXPECT_LE(c.painted, c.hi + 1) << c.x;
    }
    EXPECT_GE(checked, 6);
    EXPECT_EQ(bluesInAnalyse, 0);
    EXPECT_GT(lightLeft, 20);
    EXPECT_GT(lightTop, 20);
}

// The filter graph's frame switches and its layer: with every margin switch set the
// paint covers exactly the graph rectangle; without them the margins 37, 20, 32, 20
// around it; a layer keeps the picture already there inside the graph, adds no
// margins, and writes "In" in the spectrum colour and "F i l t e r" in the filter
// colour. The spectrum graph's layer draws the graph's outline in the grid colour.
TEST_F(SpectralEditorApp, TheFilterGraphsMarginSwitchesAndItsLayer) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 0.5 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    struct Shot {
        const char* what;
        int changedLeft, changedTop, changedRight, changedBottom;  // bounding box of the painted pixels
        int yellow, red, keptInside;
    };
    std::vector<Shot> shots;
    RECT g{};
    OpenEditor(filter, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        ASSERT_NE(ed, nullptr);
        SpectralEditorState* s = GetSpectralEditorState(ed->engine);
        auto* p = ed->engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
        ASSERT_NE(p, nullptr);
        p->Mode = 1, p->Edit_Mode = 2, p->Number_Figures = 3;
        g = ed->graph;
        const pg::COLORREF marker = pg::RGB(1, 2, 3);
        auto paint = [&](const char* what, bool allSwitches, bool layer) {
            std::fill(std::begin(s->frameSwitches), std::end(s->frameSwitches), uint8_t{0});
            if (allSwitches) std::fill(s->frameSwitches + 1, s->frameSwitches + 5, uint8_t{1});
            pg::Surface surface(1200, 900, marker);
            pg::DC dc(&surface, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, 1200, 900}));
            EXPECT_TRUE(DrawFilterGraph(ed->engine, g.left, g.right, &dc, 2048, 5000.0f, 1, nullptr, nullptr,
                                        kGraphDarkScheme, layer));
            Shot out{what, INT32_MAX, INT32_MAX, -1, -1, 0, 0, 0};
            for (int y = 0; y < 900; ++y)
                for (int x = 0; x < 1200; ++x) {
                    const pg::COLORREF c = surface.GetColor(x, y);
                    if (c == marker) {
                        out.keptInside += x > g.left && x < g.right && y > g.top && y < g.bottom;
                        continue;
                    }
                    out.changedLeft = std::min(out.changedLeft, x), out.changedTop = std::min(out.changedTop, y);
                    out.changedRight = std::max(out.changedRight, x), out.changedBottom = std::max(out.changedBottom, y);
                    out.yellow += c == PlainColour(s->colours.input) && x >= g.right - 38 && x < g.right - 18 &&
                                  y >= g.top && y < g.top + 16;
                    out.red += c == PlainColour(s->colours.filter) && x >= g.left + 8 && x < g.left + 80 &&
                               y >= g.bottom - 16 && y <= g.bottom;
                }
            shots.push_back(out);
        };
        paint("plain", false, false);
        paint("switches", true, false);
        paint("layer", false, true);
        std::fill(std::begin(s->frameSwitches), std::end(s->frameSwitches), uint8_t{0});
        Click(dlg, IDCANCEL);
    });
    ASSERT_EQ(shots.size(), 3u);
    const Shot& plain = shots[0];
    EXPECT_EQ(plain.changedLeft, g.left - 37);
    EXPECT_EQ(plain.changedTop, g.top - 20);
    EXPECT_EQ(plain.changedRight, g.right + 32 - 1);
    EXPECT_EQ(plain.changedBottom, g.bottom + 20 - 1);
    EXPECT_EQ(plain.keptInside, 0);
    const Shot& switches = shots[1];
    EXPECT_EQ(switches.changedLeft, g.left);
    EXPECT_EQ(switches.changedTop, g.top);
    EXPECT_EQ(switches.changedRight, g.right - 1);
    EXPECT_EQ(switches.changedBottom, g.bottom - 1);
    const Shot& layer = shots[2];
    EXPECT_GE(layer.changedLeft, g.left);
    EXPECT_GE(layer.changedTop, g.top);
    EXPECT_GT(layer.keptInside, (g.right - g.left) * (g.bottom - g.top) / 2);
    EXPECT_GT(layer.yellow, 5);
    EXPECT_GT(layer.red, 5);
    EXPECT_EQ(plain.yellow + switches.yellow, 0);
}

// The dehisser's spectrum range sets the horizontal view of its graph and the
// editor's zoom and scroll parameters (19, 16) with it: 1 the whole range (1, 1), 2
// the bass (69, 4), 3 the treble (26, 1000).
TEST_F(SpectralEditorApp, TheDehissersRangeSetsItsZoomAndScroll) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 0.3 pinknoise vol 0.2", 203));
    CAudioEffect* dehisser = Tool(201);
    ASSERT_NE(dehisser, nullptr);
    struct Row {
        int32_t range;
        float zoom, scroll;
    };
    const Row rows[] = {{2, 69.0f, 4.0f}, {3, 26.0f, 1000.0f}, {1, 1.0f, 1.0f}};
    std::vector<std::pair<float, float>> got;
    OpenEditor(dehisser, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        ASSERT_NE(ed, nullptr);
        SpectralEditorState* s = GetSpectralEditorState(ed->engine);
        for (const Row& r : rows) {
            s->viewSelection = r.range;
            InvalidateRect(dlg, nullptr, true);
            h.Paint();
            got.emplace_back(GetFilterEditorParameter(ed->engine->Link(), 19), GetFilterEditorParameter(ed->engine->Link(), 16));
        }
        Click(dlg, IDCANCEL);
    });
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].first, rows[i].zoom) << rows[i].range;
        EXPECT_FLOAT_EQ(got[i].second, rows[i].scroll) << rows[i].range;
    }
}

// A point field handed to the filter graph has its first ten handles pulled back
// into the field's range once the graph is drawn (a narrowed range leaves stored
// points outside it); points past the tenth keep what they stored, and without the
// clamp nothing moves.
TEST_F(SpectralEditorApp, TheFilterGraphPullsItsPointFieldsFirstTenHandlesIntoRange) {
    ASSERT_TRUE(MakeProject("sox -R -n -r 44100 -c 2 -b 16 in.wav synth 0.2 pinknoise vol 0.2", 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    struct Case {
        const char* what;
        bool clamp;
    };
    const Case cases[] = {{"without the clamp", false}, {"with the clamp", true}};
    OpenEditor(filter, [&](HWND dlg) {
        CDSP9* ed = Editor(dlg);
        ASSERT_NE(ed, nullptr);
        const RECT g = ed->graph;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            CBK_PointField field(dlg, nullptr, nullptr);
            field.SetXRange(-1000.0, 1000.0, 0, false);
            field.SetYRange(-1000.0, 1000.0, 0, false);
            std::vector<PointFieldValue> stored;
            for (int i = 0; i < 12; ++i) {
                const PointFieldValue v{i * 20.0 - 100.0, 60.0 - i * 15.0};
                field.AddPoint(0, &v, 0, 666.0f);
                stored.push_back(v);
            }
            field.SetXRange(-50.0, 50.0, 0, false);
            field.SetYRange(-30.0, 30.0, 0, false);
            pg::Surface surface(1200, 900, pg::RGB(0, 0, 0));
            pg::DC dc(&surface, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, 1200, 900}));
            EXPECT_EQ(DrawEditorGraph(ed->engine, g.left, g.right, &dc, 2048, 5000.0f, 1, nullptr, nullptr, &field,
                                      c.clamp ? &ClampPointFieldPoints : nullptr),
                      1);
            for (int i = 0; i < 12; ++i) {
                const PointFieldPoint* p = field.Point(i);
                ASSERT_NE(p, nullptr);
                const bool pulled = c.clamp && i < 10;
                EXPECT_EQ(p->x, pulled ? std::clamp(stored[i].x, -50.0, 50.0) : stored[i].x) << i;
                EXPECT_EQ(p->y, pulled ? std::clamp(stored[i].y, -30.0, 30.0) : stored[i].y) << i;
            }
        }
        Click(dlg, IDCANCEL);
    });
}

// A preset loaded through the FFT filter's command puts the engine's working size
// back to the FFT size of its view settings (the "Resolution" a preset file names
// is not read), makes the engine's buffers for it and marks the preset as no
// simulation; the filter then multiplies each bin by the preset's curve: two tones
// at bin centres come out at the curve's gains, on both channels.
TEST_F(SpectralEditorApp, APresetLoadSetsTheEnginesSizeAndItsCurveGainsEachBin) {
    // Bins 93 and 558 of the 2048-point frame: 2002.9 Hz and 12015.5 Hz.
    const double lowHz = 93 * 44100.0 / 2048.0, highHz = 558 * 44100.0 / 2048.0;
    const std::string tones = "sox -R -n -r 44100 -c 1 -b 16 lo.wav synth 0.9 sine " + std::to_string(lowHz) +
                              " vol 0.2 && sox -R -n -r 44100 -c 1 -b 16 hi.wav synth 0.9 sine " +
                              std::to_string(highHz) + " vol 0.2 && sox -M lo.wav hi.wav -b 16 lr.wav && "
                              "sox -m lr.wav '|sox lr.wav -p remix 2 1 vol 0.5' -b 16 in.wav";
    ASSERT_TRUE(MakeProject(tones, 203));
    CAudioEffect* filter = Tool(202);
    ASSERT_NE(filter, nullptr);
    filter->SwitchOn(true, false, false);
    filter->SetBypass(false, true, false);
    DSPA_AECInterface* shared = nullptr;
    ASSERT_NE(Tool(200), nullptr);
    Tool(200)->Control(3, 0, &shared);
    auto* bridge = dynamic_cast<DSPA_BridgeBase*>(shared);
    ASSERT_NE(bridge, nullptr);
    DSPA_Engine* e = bridge->GetEngine();
    SpectralEditorState* st = GetSpectralEditorState(e);
    auto* view = e->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    auto* work = e->Block<SpectralWorkState>(kSlotSpectralWork);
    ASSERT_TRUE(st && view && work);
    ASSERT_EQ(view->Resolution, 2048);
    st->binCount = 4096;  // a size left from elsewhere
    st->spectralSim = 1;
    filter->SetParameterValue(29, 1.0f, false, false);

    // The preset: gain 0.5 up to bin 399, 0.125 above; its file says 4096.
    std::vector<float> curve(1024);
    for (int32_t k = 0; k < 1024; ++k) curve[k] = k < 400 ? 0.5f : 0.125f;
    const std::string file = presets + "Wide.frf";
    std::ofstream(file) << "[FFT-Filter-Parameter]\r\nUserSaved=1\r\nSpectralSim=0\r\nLevelFigure=0.000000\r\n"
                           "Vol2old=1.000000\r\nBypFilter=0\r\nResolution=4096\r\nDrawmode=1\r\n";
    std::ofstream(file + "x", std::ios::binary).write(reinterpret_cast<const char*>(curve.data()), 4096);
    std::string path = plat::os::ToWindowsPath(file);
    ASSERT_EQ(filter->Control(7, 0, path.data()), 0);
    EXPECT_EQ(st->binCount, 2048);
    EXPECT_EQ(st->spectralSim, 0);
    EXPECT_EQ(filter->GetParameterValue(29), 0.0f);
    int32_t length = 0;
    EXPECT_EQ(filter->Control(10, 0, &length), -1);
    EXPECT_EQ(length, 2048);
    EXPECT_EQ(work->buffersReady, 1);
    for (int32_t b = kSwFilterCurve; b <= kSwWork2; ++b) EXPECT_NE(work->buffers[b].data, nullptr) << b;
    const auto* loaded = reinterpret_cast<const float*>(filter->GetBufferData(10, 4096));
    ASSERT_NE(loaded, nullptr);
    for (int32_t k = 0; k < 1024; ++k) ASSERT_EQ(loaded[k], curve[k]) << k;

    // The object's samples through the compound, in blocks of 1024 frames.
    const std::vector<float> in = qortest::ReadSamples(dir.File("in.wav"), dir.File("in.f32"));
    ASSERT_EQ(in.size(), static_cast<size_t>(2 * frames));
    std::vector<float> out = in;
    CAudioEffChain* chain = qortest::TrackChain(HeadOf<SampleInfo>(&vip->pi_TrackList));
    CAudioEffect* compound = chain ? chain->FindFirst(203, kFindIntoGroupers | kFindNoCreate) : nullptr;
    ASSERT_NE(compound, nullptr);
    shared->RequestReinit();
    for (int64_t at = 0; at < frames; at += 1024) {
        const int64_t count = std::min<int64_t>(1024, frames - at);
        BridgeBlock b{out.data() + 2 * at, static_cast<int32_t>(count * 8), compound, kBridgeFloat, 7, nullptr, true};
        ASSERT_EQ(shared->Process(&b), 1);
    }
    EXPECT_EQ(bridge->SkippedBlocks(), 0);
    const int64_t delay = SpectralRunningDelay(e);
    ASSERT_GT(delay, 0);
    const int64_t span = 8192, from = delay + 2048;
    ASSERT_LE(from + span, frames);
    // A tone's amplitude over `span` frames (Hann-windowed single-bin DFT).
    auto amplitude = [&](const std::vector<float>& v, int64_t start, int c, double hz) {
        std::complex<double> sum = 0.0;
        for (int64_t i = 0; i < span; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / span);
            sum += w * v[static_cast<size_t>(2 * (start + i) + c)] * std::polar(1.0, -2.0 * M_PI * hz * i / 44100.0);
        }
        return std::abs(sum);
    };
    for (int c = 0; c < 2; ++c)
        for (auto [hz, gain] : {std::pair<double, double>{lowHz, 0.5}, {highHz, 0.125}}) {
            const double before = amplitude(in, from - delay, c, hz), after = amplitude(out, from, c, hz);
            ASSERT_GT(before, 100.0) << hz;
            EXPECT_NEAR(after / before, gain, gain * 0.01) << "channel " << c << ", " << hz << " Hz";
        }
}

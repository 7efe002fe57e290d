// The offline room simulator's dialog (template 1560) through the program,
// headless: the offline room simulation of a file's range takes a sox-made
// response loaded with "Load...", and the range becomes the direct convolution
// mixed by "Reverb dB" and "Original %", value by value. Besides: both preset
// lists start with "Unsaved Parameters  ", which restores the last OK; a
// "FRONTSURROUND" response enables "Surround" for a virtual project only; Cancel
// keeps the values for the next opening; a built-in preset; a preset whose
// response is nowhere asks for another; the graph is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "app/offline/OfflineCommands.h"
#include "app/offline/RoomSimToObject.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "edit/wave/OneTrackView.h"
#include "engine/files/Paths.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Registry.h"
#include "engine/Lists.h"
#include "engine/samples/VPointer.h"
#include "storage/open/EffectSampleFile.h"
#include "storage/open/OpenProjects.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/reverb/RoomSimDialog.h"
#include "fxdialogs/reverb/RoomSimOffline.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;

namespace {

struct RoomSimDialogApp : StartedAppFixture {
    std::string presets;  // the test's room-simulation folder (local form)
    void SetUp() override {
        StartedAppFixture::SetUp();
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()) + "\\");
        presets = dir.Path() + "/fx-preset/RoomSim/";
        qortest::Shell("mkdir -p '" + presets + "'");
        GetRoomSimRun() = RoomSimRun{};
    }
    void TearDown() override {
        AbortPlay(1);
        GetRoomSimRun() = RoomSimRun{};
        RoomSimImpulseResponse = nullptr;
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    bool Sox(const std::string& args) {
        return qortest::Shell("cd '" + dir.Path() + "' && sox " + args + " 2>&1; echo $?") == "0\n";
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
    bool Choose(HWND dlg, int id, const std::string& text) {
        HWND list = GetDlgItem(dlg, id);
        const auto at = SendMessage(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
        if (at < 0) return false;
        SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        h.Pump();
        return true;
    }
    static std::string Entry(HWND dlg, int id, int index) {
        char buf[300] = {};
        SendMessage(GetDlgItem(dlg, id), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf));
        return buf;
    }
    static std::string Text(HWND dlg, int id) { return GetWindowString(GetDlgItem(dlg, id)); }
    // The project's 16-bit values, interleaved.
    static std::vector<float> Values(ProjektInfo* w) {
        std::vector<float> got;
        SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList);
        VPointer* vp = t ? CreateSamplePointer(t, 0, VP_READ, "T", 1, 0) : nullptr;
        for (int64_t i = 0; vp && i < t->si_Size; ++i) got.push_back(ReadPointer16(vp));
        if (vp) DeleteVPointer(vp);
        return got;
    }
};

TEST_F(RoomSimDialogApp, TheOfflineRoomSimulationIsTheConvolutionOfTheRange) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "Hall.wav' synth 0.03 whitenoise fade q 0 0.03 0.03 vol 0.3"));
    const std::string file = dir.File("w.wav");
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 w.wav synth 0.5 sine 300 sine 700 vol 0.25"));
    const qortest::WavData before = qortest::ReadWav(file);
    const qortest::WavData ir = qortest::ReadWav(presets + "Hall.wav");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = 4410, w->pi_RangeInfo.ri_Right = 17640;
    std::string caption, chosen;
    bool graphDrawn = false;
    std::vector<float> previewValues;
    h.AnswerModalWith([&](HWND dlg) {
        caption = GetWindowString(dlg);
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "Hall.wav"));
        Click(dlg, 334);
        chosen = Entry(dlg, 319, static_cast<int>(SendMessage(GetDlgItem(dlg, 319), CB_GETCURSEL, 0, 0)));
        Type(dlg, 248, "-6");
        Type(dlg, 1751, "25");
        h.Paint();
        // The response's curve inside the graph's placeholder.
        const auto shot = h.Snapshot(dlg, true);
        for (int y = 148; y < 318 && !graphDrawn; ++y)
            for (int x = 36; x < 490 && !graphDrawn; ++x) graphDrawn = shot.GetColor(x, y) == plat::gfx::RGB(0, 255, 0);
        qortest::Screenshot(h, dlg, "roomsim-1560", qortest::ShotCheck::Drawn);
        // "Preview": the start of the range processed into the preview project.
        Click(dlg, 3);
        if (ProjektInfo* preview = GetPreviewProjekt()) previewValues = Values(preview);
        Click(dlg, IDOK);
    });
    ASSERT_NE(ApplyOfflineEffect(w, kRoomSimOfflineType, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Room Simulator - destructive");
    EXPECT_EQ(chosen.rfind("Hall", 0), 0u) << chosen;
    EXPECT_TRUE(graphDrawn);
    EXPECT_EQ(GetRoomSimRun().lastOk.db, -6);
    const std::vector<float> got = Values(w);
    ASSERT_EQ(static_cast<int64_t>(got.size()), before.frames * 2);
    // The reference over the range alone (its tail cut at the range's end), in double precision.
    const double dry = 0.25, gain = 0.75 * std::pow(10.0, -6.0 / 20.0);
    const int64_t a = 4410, b = 17640;
    int worst = 0, worstPreview = 0;
    const int64_t previewFrames = static_cast<int64_t>(previewValues.size() / 2);
    ASSERT_GT(previewFrames, 1000);
    for (int c = 0; c < 2; ++c) {
        const float* x = before.samples.data() + c;
        const float* hh = ir.samples.data() + c;
        for (int64_t f = 0; f < before.frames; ++f) {
            double expect = before.At(f, c) * 32768.0;
            if (f >= a && f < b) {
                double acc = 0;
                const int64_t taps = std::min<int64_t>(ir.frames, f - a + 1);
                for (int64_t j = 0; j < taps; ++j) acc += hh[j * 2] * x[(f - j) * 2];
                expect = gain * acc * 32768.0 + dry * expect;
            }
            expect = std::clamp(std::nearbyint(expect), -32768.0, 32767.0);
            worst = std::max(worst, static_cast<int>(std::fabs(got[static_cast<size_t>(f * 2 + c)] - expect)));
            if (f >= a && f - a < previewFrames)
                worstPreview = std::max(
                    worstPreview, static_cast<int>(std::fabs(previewValues[static_cast<size_t>((f - a) * 2 + c)] - expect)));
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_LE(worstPreview, 1);
}

// A stereo response on mono material: a wave project's window becomes a new stereo
// project "<name>_Stereo" (the file itself stays as it was), a virtual
// project's object plays a stereo expansion of its source; either way each channel
// is the mono material convolved with the response's channel of that number.
TEST_F(RoomSimDialogApp, AStereoResponseOnMonoMaterialExpandsItToStereoFirst) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "Wide.wav' synth 0.004 whitenoise vol 0.3"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 in.wav synth 0.1 sine 300 vol 0.25"));
    const qortest::WavData x = qortest::ReadWav(dir.File("in.wav"));
    const qortest::WavData ir = qortest::ReadWav(presets + "Wide.wav");
    ASSERT_EQ(ir.channels, 2);
    auto run = [&](ProjektInfo* pi) {
        h.AnswerModalWith([&](HWND dlg) {
            h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "Wide.wav"));
            Click(dlg, 334);
            Type(dlg, 248, "0");
            Type(dlg, 1751, "0");
            Click(dlg, IDOK);
        });
        return ApplyOfflineEffect(pi, kRoomSimOfflineType, 0, 0, 0, nullptr);
    };
    // The largest distance of a stereo project's values from the convolution.
    auto worst = [&](ProjektInfo* p) {
        const std::vector<float> got = Values(p);
        if (static_cast<int64_t>(got.size()) != x.frames * 2) return 99999;
        int w = 0;
        for (int c = 0; c < 2; ++c)
            for (int64_t f = 0; f < x.frames; ++f) {
                double acc = 0;
                for (int64_t j = 0; j < std::min<int64_t>(ir.frames, f + 1); ++j)
                    acc += ir.samples[static_cast<size_t>(j * 2 + c)] * x.samples[static_cast<size_t>(f - j)];
                const double expect = std::clamp(std::nearbyint(acc * 32768.0), -32768.0, 32767.0);
                w = std::max(w, static_cast<int>(std::fabs(got[static_cast<size_t>(f * 2 + c)] - expect)));
            }
        return w;
    };

    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("in.wav")), false,
                                               qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(run(w), 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ProjektInfo* stereo = nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (std::string(p->pi_Name) == "in_Stereo.HDP") stereo = p;
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(HeadOf<SampleInfo>(&stereo->pi_TrackList)->si_Channels, 2);
    EXPECT_LE(worst(stereo), 1);
    const std::vector<float> mono = Values(w);
    ASSERT_EQ(static_cast<int64_t>(mono.size()), x.frames);
    int moved = 0;
    for (int64_t f = 0; f < x.frames; ++f)
        moved = std::max(moved, static_cast<int>(std::fabs(mono[static_cast<size_t>(f)] -
                                                           std::nearbyint(x.samples[static_cast<size_t>(f)] * 32768.0))));
    EXPECT_EQ(moved, 0);

    ProjektInfo* vip = qortest::EdlTrackProject(dir, "Track", x.frames);
    ASSERT_NE(vip, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&vip->pi_TrackList)->si_ObjectList);
    while (o && o->ple_Kind != PLE_OBJECT) o = NextOf(o);
    ASSERT_NE(o, nullptr);
    o->ple_Flags |= PLE_SELECTED;
    ASSERT_NE(run(vip), 0);
    ASSERT_NE(o->ple_Source, nullptr);
    EXPECT_EQ(HeadOf<SampleInfo>(&o->ple_Source->pi_TrackList)->si_Channels, 2);
    EXPECT_EQ(o->ple_SourceEnd - o->ple_SourceStart, x.frames);
    EXPECT_LE(worst(o->ple_Source), 1);
}

// In a one-track view of a mono wave project the stereo copy is named as the view's
// processed copies are, and the user is asked for that name; Cancel there leaves
// the material as it was and makes no copy.
TEST_F(RoomSimDialogApp, AOneTrackViewAsksForTheNameOfItsStereoCopy) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "Wide.wav' synth 0.004 whitenoise vol 0.3"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 in.wav synth 0.1 sine 300 vol 0.25"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("in.wav")), false,
                                               qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        ProjektInfo* view = CreateVirtualProjektFromWave(w, nullptr, 0);
        ASSERT_NE(view, nullptr);
        std::string proposed, title;
        h.AnswerModalWith([&](HWND dlg) {
            h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "Wide.wav"));
            Click(dlg, 334);
            Type(dlg, 248, "0");
            Type(dlg, 1751, "0");
            Click(dlg, IDOK);
            h.AnswerModalWith([&](HWND d) {
                proposed = GetDlgItemString(d, kFdName);
                title = GetWindowString(d);
                Click(d, ok ? IDOK : IDCANCEL);
            });
        });
        const int answer = ApplyOfflineEffect(view, kRoomSimOfflineType, 0, 0, 0, nullptr);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(proposed, "in_FX.WAV");
        EXPECT_EQ(answer != 0, ok);
        ProjektInfo* stereo = nullptr;
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
            if (std::string(p->pi_Name).rfind("in_FX", 0) == 0) stereo = p;
        if (ok) {
            ASSERT_NE(stereo, nullptr);
            EXPECT_STREQ(stereo->pi_Name, "in_FX.HDP");
            EXPECT_EQ(HeadOf<SampleInfo>(&stereo->pi_TrackList)->si_Channels, 2);
        } else {
            EXPECT_EQ(stereo, nullptr);
        }
        if (IsProjektValid(view)) CloseProjekt(view, 0);
    }
}

TEST_F(RoomSimDialogApp, PresetListsSurroundCancelAndTheLastOk) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 '" + presets + "HallFRONTSURROUND.wav' synth 300s whitenoise vol 0.3"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 '" + presets + "Room.wav' synth 300s whitenoise vol 0.3"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 in.wav synth 0.2 sine 300 vol 0.25"));
    // A parameter preset and a combined preset of garbage values: read within the ranges.
    qortest::WriteTextFile(presets + "Wide.rsp", "[Reverb]\r\ndb=3\r\norig=20\r\ndiffusdamp=70\r\nlenght=4\r\n");
    qortest::WriteTextFile(presets + "Odd.rms", "[Reverb]\r\ndb=loud\r\norig=900\r\nfrefl=-5\r\n");
    RoomSimParams odd;
    ASSERT_TRUE(ReadRoomParameters(presets + "Odd.rms", &odd));
    EXPECT_EQ(odd.db, -5);
    EXPECT_EQ(odd.orig, 100);
    EXPECT_EQ(odd.frefl, 0);
    EXPECT_EQ(odd.lenght, 100);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("in.wav")), false,
                                               qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const std::string frontPath = plat::os::ToWindowsPath(presets + "HallFRONTSURROUND.wav");

    // A wave project: "Surround" stays disabled with a FRONTSURROUND response. "Short"
    // sets its values; a typed late reverberation is kept by Cancel.
    std::string bankFirst, paraFirst, shortValues;
    int surroundWave = -1;
    h.AnswerModalWith([&](HWND dlg) {
        bankFirst = Entry(dlg, 483, 0), paraFirst = Entry(dlg, 484, 0);
        h.AnswerFileDialog(frontPath);
        Click(dlg, 334);
        surroundWave = IsWindowEnabled(GetDlgItem(dlg, 561)) ? 1 : 0;
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(317, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 317)));
        h.Pump();
        for (int id : {248, 1751, 251, 254, 258, 304, 303}) shortValues += Text(dlg, id) + " ";
        Type(dlg, 251, "33");
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(RunRoomSimulatorDialog(w), nullptr);
    EXPECT_EQ(bankFirst, "Unsaved Parameters  ");
    EXPECT_EQ(paraFirst, "Unsaved Parameters  ");
    EXPECT_EQ(surroundWave, 0);
    EXPECT_EQ(shortValues, "5 50 0 75 75 5 100 ");

    // A virtual project: the same response enables "Surround". The late value of the
    // cancelled opening is there again; OK with "Room" and late 40.
    ProjektInfo* vip = qortest::EdlTrackProject(dir, "Track", 8820);
    ASSERT_NE(vip, nullptr);
    std::string kept;
    int surroundVip = -1;
    h.AnswerModalWith([&](HWND dlg) {
        kept = Text(dlg, 251);
        h.AnswerFileDialog(frontPath);
        Click(dlg, 334);
        surroundVip = IsWindowEnabled(GetDlgItem(dlg, 561)) ? 1 : 0;
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "Room.wav"));
        Click(dlg, 334);
        Type(dlg, 251, "40");
        Click(dlg, IDOK);
    });
    ProjektInfo* room = RunRoomSimulatorDialog(vip);
    EXPECT_EQ(kept, "33");
    EXPECT_EQ(surroundVip, 1);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(std::string(room->pi_Name).rfind("Room", 0), 0u) << room->pi_Name;
    // The response the dialog opened for itself and did not choose is closed again.
    bool frontOpen = false;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        frontOpen = frontOpen || std::string(p->pi_Name).rfind("HallFRONT", 0) == 0;
    EXPECT_FALSE(frontOpen);

    // The parameter preset sets its values; "Unsaved Parameters  " restores the last OK.
    std::string fromPreset, restored, restoredIr;
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_TRUE(Choose(dlg, 484, "Wide"));
        fromPreset = Text(dlg, 251) + " " + Text(dlg, 304) + " " + Text(dlg, 248);
        EXPECT_TRUE(Choose(dlg, 484, "Unsaved Parameters  "));
        EXPECT_TRUE(Choose(dlg, 483, "Unsaved Parameters  "));
        restored = Text(dlg, 251) + " " + Text(dlg, 304) + " " + Text(dlg, 248);
        restoredIr = Entry(dlg, 319, static_cast<int>(SendMessage(GetDlgItem(dlg, 319), CB_GETCURSEL, 0, 0)));
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(RunRoomSimulatorDialog(w), nullptr);
    EXPECT_EQ(fromPreset, "70 5 3");
    EXPECT_EQ(restored, "40 5 5");
    EXPECT_EQ(restoredIr.rfind("Room", 0), 0u) << restoredIr;

    // A combined preset whose response is nowhere asks string 304 (declined here).
    qortest::WriteTextFile(presets + "Gone.rms", "[Reverb]\r\ndb=2\r\nImpulseResponseFile=C:\\nowhere\\gone.wav\r\n");
    std::string afterGone;
    h.AnswerModalWith([&](HWND dlg) {
        h.AnswerModalKey(VK_ESCAPE);
        EXPECT_TRUE(Choose(dlg, 483, "Gone"));
        afterGone = Text(dlg, 248);
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(RunRoomSimulatorDialog(w), nullptr);
    std::string texts;
    for (const auto& m : h.Modals()) texts += m.text + "\n";
    EXPECT_NE(texts.find("The file wich contains the impulseresponse used by this preset doesn't exist."), std::string::npos)
        << texts;
    EXPECT_EQ(afterGone, "2");
    DeleteProjekt(vip);
}

// "Surround" with a FRONTSURROUND response on a virtual project's object: the
// object plays its window convolved with the front response, a new object at the
// same place on the next track the window convolved with the REARSURROUND
// response beside it; both are appended to the source, whose own frames stay as
// they were. Continue on question 1035 pans the tracks to the front and the rear
// pair. The real-time instance's hand-over without "front hall" leaves the
// object's signal and processes the rear object with the effect's wet and dry.
TEST_F(RoomSimDialogApp, SurroundPutsTheFrontAndTheRearRoomIntoTwoObjects) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "HallFRONTSURROUND.wav' synth 0.004 whitenoise vol 0.3"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 '" + presets + "HallREARSURROUND.wav' synth 0.003 pinknoise vol 0.4"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 16 in.wav synth 0.05 sine 300 sine 700 vol 0.25"));
    const qortest::WavData x = qortest::ReadWav(dir.File("in.wav"));
    const qortest::WavData front = qortest::ReadWav(presets + "HallFRONTSURROUND.wav");
    const qortest::WavData rearIr = qortest::ReadWav(presets + "HallREARSURROUND.wav");
    // The largest distance of the source's frames [at, at + x.frames) from the mix
    // of the input convolved with the response (its tail cut at the window's end).
    auto worst = [&](ProjektInfo* source, int64_t at, const qortest::WavData& ir, double gain, double dry) {
        const std::vector<float> got = Values(source);
        if (static_cast<int64_t>(got.size()) < (at + x.frames) * 2) return 99999;
        int w = 0;
        for (int c = 0; c < 2; ++c)
            for (int64_t f = 0; f < x.frames; ++f) {
                double acc = 0;
                for (int64_t j = 0; j < std::min<int64_t>(ir.frames, f + 1); ++j)
                    acc += ir.samples[static_cast<size_t>(j * 2 + c)] * x.samples[static_cast<size_t>((f - j) * 2 + c)];
                const double expect = std::clamp(
                    std::nearbyint((gain * acc + dry * x.samples[static_cast<size_t>(f * 2 + c)]) * 32768.0), -32768.0,
                    32767.0);
                w = std::max(w, static_cast<int>(std::fabs(got[static_cast<size_t>((at + f) * 2 + c)] - expect)));
            }
        return w;
    };
    auto objectsOf = [](ProjektInfo* vip, int track) {
        std::vector<PlayListEntry*> v;
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        for (int i = 0; t && i < track; ++i) t = NextOf(t);
        for (PlayListEntry* o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr; o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) v.push_back(o);
        return v;
    };

    ProjektInfo* vip = qortest::EdlTrackProject(dir, "Track", x.frames);
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(objectsOf(vip, 0).size(), 1u);
    PlayListEntry* o = objectsOf(vip, 0)[0];
    o->ple_Flags |= PLE_SELECTED;
    int surround = -1;
    h.AnswerModalWith([&](HWND dlg) {
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "HallFRONTSURROUND.wav"));
        Click(dlg, 334);
        surround = IsWindowEnabled(GetDlgItem(dlg, 561)) ? 1 : 0;
        CheckDlgButton(dlg, 561, 1);
        Click(dlg, 561);
        Type(dlg, 248, "0");
        Type(dlg, 1751, "20");
        h.AnswerModal(IDOK);  // 1035 after the dialog: "C&ontinue"
        Click(dlg, IDOK);
    });
    ASSERT_NE(ApplyOfflineEffect(vip, kRoomSimOfflineType, 0, 0, 0, nullptr), 0);
    std::string texts;
    for (const auto& m : h.Modals()) texts += m.text + "\n";
    EXPECT_EQ(h.UnansweredModals(), 0) << texts;
    EXPECT_EQ(surround, 1);
    EXPECT_NE(texts.find("New objects with the surround signal was generated and added to VIP."), std::string::npos)
        << texts;
    ASSERT_EQ(vip->pi_Mode, 2);
    ASSERT_EQ(objectsOf(vip, 1).size(), 1u);
    PlayListEntry* rear = objectsOf(vip, 1)[0];
    ProjektInfo* source = o->ple_Source;
    ASSERT_EQ(rear->ple_Source, source);
    EXPECT_EQ(source->pi_Length, 3 * x.frames);
    EXPECT_EQ(rear->ple_StartZeit, o->ple_StartZeit);
    EXPECT_EQ(rear->ple_EndZeit - rear->ple_StartZeit, x.frames);
    EXPECT_EQ(o->ple_SourceStart, x.frames);
    EXPECT_EQ(rear->ple_SourceStart, 2 * x.frames);
    EXPECT_EQ(rear->ple_Flags & PLE_SELECTED, 0u);
    EXPECT_LE(worst(source, 0, front, 0.0, 1.0), 0);  // the source's own frames
    EXPECT_LE(worst(source, x.frames, front, 0.8, 0.2), 1);
    EXPECT_LE(worst(source, 2 * x.frames, rearIr, 0.8, 0.2), 1);
    SampleInfo* t0 = HeadOf<SampleInfo>(&vip->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    EXPECT_TRUE(IsSurroundTrack(vip, t0, 0));
    EXPECT_TRUE(IsSurroundTrack(vip, t1, 0));
    // The front source at the front centre, the rear one at the rear centre, with
    // their fades.
    const SurroundPanInfo& fp = t0->si_MixChannel.mc_SurroundPan;
    const SurroundPanInfo& rp = t1->si_MixChannel.mc_SurroundPan;
    EXPECT_EQ(fp.PosX[0], 500);
    EXPECT_EQ(fp.PosY[0], 33);
    EXPECT_EQ(rp.PosX[0], 500);
    EXPECT_EQ(rp.PosY[0], 533);
    EXPECT_EQ(fp.FadeLenght, 96);
    EXPECT_EQ(rp.FadeLenght, 48);
    EXPECT_FLOAT_EQ(rp.FadeCurvePara, 77.0f);

    // The real-time instance: asks only with 1016 and 1024 on.
    auto* room = dynamic_cast<CConvolutionRT*>(RoomSimOfflineEffect(true));
    ASSERT_NE(room, nullptr);
    int32_t frontHall = -1;
    EXPECT_FALSE(RoomSimInstanceAsksSurround(room, &frontHall));
    room->SetParameterValue(1016, 1.0f, false, true);
    room->SetParameterValue(1024, 1.0f, false, true);
    room->SetParameterValue(1025, 0.0f, false, true);
    room->SetParameterValue(1010, -6.0f, false, true);
    room->SetParameterValue(1011, -3.0f, false, true);
    EXPECT_TRUE(RoomSimInstanceAsksSurround(room, &frontHall));
    EXPECT_EQ(frontHall, 0);
    ASSERT_TRUE(room->SetImpulseFile(plat::os::ToWindowsPath(presets + "HallFRONTSURROUND.wav").c_str(), nullptr, true));
    ProjektInfo* vip2 = qortest::EdlTrackProject(dir, "Track", x.frames);
    ASSERT_NE(vip2, nullptr);
    PlayListEntry* o2 = objectsOf(vip2, 0)[0];
    o2->ple_Flags |= PLE_SELECTED;
    ProjektInfo* source2 = o2->ple_Source;
    const int64_t before = source2->pi_Length;
    h.AnswerModalKey(VK_ESCAPE);  // 1035: "No Change"
    ASSERT_NE(ApplyRoomSimToObject(vip2, nullptr, frontHall, 0, 0, room), 0);
    ASSERT_EQ(objectsOf(vip2, 1).size(), 1u);
    PlayListEntry* rear2 = objectsOf(vip2, 1)[0];
    EXPECT_EQ(o2->ple_SourceStart, 0);
    EXPECT_EQ(rear2->ple_SourceStart, before);
    EXPECT_LE(worst(source2, before, rearIr, std::pow(10.0, -3.0 / 20.0), std::pow(10.0, -6.0 / 20.0)), 1);
    EXPECT_FALSE(IsSurroundTrack(vip2, NextOf(HeadOf<SampleInfo>(&vip2->pi_TrackList)), 0));
    DeleteProjekt(vip2);
    DeleteProjekt(vip);
}

// The second response of a surround pair beside the chosen one: the file of the
// sibling's name with the chosen file's extension, opened as an effect sample when
// no project holds it, and the open project of that file when one does (not the
// chosen response again, which would give both sides the same room).
TEST_F(RoomSimDialogApp, TheSiblingResponseIsTheOpenOneOrOpenedBeside) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 '" + presets + "HallFRONTSURROUND.wav' synth 0.002 whitenoise vol 0.3"));
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 1 -b 16 '" + presets + "HallREARSURROUND.wav' synth 0.003 pinknoise vol 0.3"));
    const std::string frontPath = plat::os::ToWindowsPath(presets + "HallFRONTSURROUND.wav");
    const std::string rearPath = plat::os::ToWindowsPath(presets + "HallREARSURROUND.wav");
    ProjektInfo* front = OpenEffectSampleFile(frontPath, nullptr, 1);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(OpenSiblingImpulseResponse(nullptr, "HallREARSURROUND", nullptr), nullptr);
    bool opened = false;
    ProjektInfo* rear = OpenSiblingImpulseResponse(front, "HallREARSURROUND", &opened);
    ASSERT_NE(rear, nullptr);
    EXPECT_TRUE(opened);
    EXPECT_NE(rear, front);
    EXPECT_EQ(GetProjektFileName(rear), rearPath);
    EXPECT_EQ(rear->pi_Length, 132);  // 3 ms at 44100 Hz
    ProjektInfo* again = OpenSiblingImpulseResponse(front, "HallREARSURROUND", &opened);
    EXPECT_EQ(again, rear) << "the open sibling is the other side";
    EXPECT_FALSE(opened);
    EXPECT_EQ(OpenSiblingImpulseResponse(rear, "HallFRONTSURROUND", &opened), front);
    EXPECT_FALSE(opened);
    CloseProjekt(rear, 1);
    CloseProjekt(front, 1);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

}  // namespace

// The response graph against the processing: a response of three 10 ms bursts of
// falling level (with early and late factors 100, so the room envelope weighs
// nothing) is drawn in "dB lin" with each burst's crest on the row 168 - 170 x level
// below the plot's top; a one-value click processed by OK through the same response
// comes out with bursts whose levels, taken back through the mix and the click, put
// the crests on the rows the picture shows.
TEST_F(RoomSimDialogApp, TheResponseGraphShowsTheLevelsTheConvolutionGives) {
    const double levels[3] = {0.5, 0.25, 0.1};
    ASSERT_TRUE(Sox("-D -R -r 44100 -n -r 44100 -c 2 -b 16 b0.wav synth 441s sine 2000 vol 0.5"));
    ASSERT_TRUE(Sox("-D -R -r 44100 -n -r 44100 -c 2 -b 16 b1.wav synth 441s sine 2000 vol 0.25 pad 441s 0"));
    ASSERT_TRUE(Sox("-D -R -r 44100 -n -r 44100 -c 2 -b 16 b2.wav synth 441s sine 2000 vol 0.1 pad 441s 0"));
    ASSERT_TRUE(Sox("-D -R b0.wav b1.wav b2.wav '" + presets + "Steps.wav'"));
    const std::string file = dir.File("click.wav");
    ASSERT_TRUE(Sox("-D -R -r 44100 -n -r 44100 -c 2 -b 16 click.wav synth 1s square 1 vol 0.5 pad 100s 2600s"));
    const qortest::WavData before = qortest::ReadWav(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = 0, w->pi_RangeInfo.ri_Right = static_cast<int32_t>(before.frames);
    int crest[3] = {-1, -1, -1}, y0 = 0;
    h.AnswerModalWith([&](HWND dlg) {
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "Steps.wav"));
        Click(dlg, 334);
        Type(dlg, 248, "-6");
        Type(dlg, 1751, "25");
        h.Paint();
        WINDOWPLACEMENT wp;
        ASSERT_TRUE(GetWindowPlacement(GetDlgItem(dlg, 114), &wp));
        const RECT p = wp.rcNormalPosition;
        const int x0 = p.left + 20, x1 = p.right;
        y0 = p.top;
        const auto shot = h.Snapshot(dlg, true);
        // The highest green pixel over each burst's columns, a few columns in from its ends.
        for (int k = 0; k < 3; ++k) {
            const int from = x0 + (2 * k * (x1 - x0)) / 5 + 3, to = x0 + ((2 * k + 1) * (x1 - x0)) / 5 - 3;
            for (int y = p.top; y < p.bottom && crest[k] < 0; ++y)
                for (int x = from; x < to && crest[k] < 0; ++x)
                    if (shot.GetColor(x, y) == plat::gfx::RGB(0, 255, 0)) crest[k] = y;
        }
        Click(dlg, IDOK);
    });
    ASSERT_NE(ApplyOfflineEffect(w, kRoomSimOfflineType, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<float> got = Values(w);
    ASSERT_EQ(static_cast<int64_t>(got.size()), before.frames * 2);
    const double dry = 0.25, gain = 0.75 * std::pow(10.0, -6.0 / 20.0);
    const double click = before.At(100, 0) * 32768.0;
    ASSERT_GT(std::fabs(click), 16000.0);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("burst " + std::to_string(k));
        // The burst's level in the processed click: the wet part over the mix and the click.
        double peak = 0;
        for (int64_t f = 100 + 882 * k; f < 100 + 882 * k + 441; ++f)
            for (int c = 0; c < 2; ++c) {
                const double wet = got[static_cast<size_t>(f * 2 + c)] - dry * before.At(f, c) * 32768.0;
                peak = std::max(peak, std::fabs(wet / (gain * click)));
            }
        EXPECT_NEAR(peak, levels[k], 0.01);
        ASSERT_GE(crest[k], 0);
        EXPECT_NEAR(crest[k], static_cast<int>(y0 + 168 - 170 * peak), 1);
    }
}

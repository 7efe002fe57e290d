// The parametric equalizer through the program, headless: opened from the object
// editor's EQ on a 1 kHz sine object, +6 dB at 1 kHz renders the object 6 dB
// louder (in the track render and through the file device from the saved VIP),
// Cancel puts the object's equalizer back; destructively from Offline Effects it
// designs the shared design from its fields (limits, whole-number frequencies,
// left-out flat bands, a flat OK is a Cancel, compare slots) and filters the wave
// as the offline processor does; its setup files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/files/Paths.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/ObjectEditorFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/shell/DocTemplate.h"
#include "audio/devices/AudioUnits.h"
#include "audio/play/PlaybackThread.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/RenderGlobals.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/files/Paths.h"
#include "engine/EngineSettings.h"
#include "engine/base/Progress.h"
#include "engine/files/Paths.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/GraphEq.h"
#include "fxdialogs/EqResponsePicture.h"
#include "fxdialogs/ParaEq.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/win/frame/Menu.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "storage/open/OpenProjects.h"
#include "engine/files/Paths.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/StorageBridge.h"
#include "view/objecteditor/ObjectEditor.h"

using namespace plat::win;

namespace {

constexpr double kParaEqPi = 3.14159265358979323846;

// The amplitude of a `hz` sine in `x` (one channel of `stride` interleaved), fitted by least squares.
double SineAmplitude(const std::vector<float>& x, int stride, int channel, int64_t from, int64_t to, double hz,
                     double fs) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int64_t i = from; i < to; ++i) {
        const double s = std::sin(2 * kParaEqPi * hz * i / fs), c = std::cos(2 * kParaEqPi * hz * i / fs);
        const double y = x[static_cast<size_t>(i * stride + channel)];
        ss += s * s, cc += c * c, sc += s * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::sqrt(a * a + b * b);
}

struct ParaEqTest : ObjectEditorFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ObjectEditorFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSong(false));
        for (auto& s : ParaEqCompareSlots) s = ParaEqCompareSlot{};
        ParaEqCurrentSlot = 0;
    }
    void TearDown() override {
        SetFxPresetProgramFolder("");
        ParaEqPresetIndex = 0;
        if (ModelessParaEqDialog()) CloseParaEqFor(nullptr);
        h.Pump();
        ObjectEditorFixture::TearDown();
    }
    SampleInfo* Track(int index) {
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        for (int i = 0; t && i < index; ++i) t = NextOf(t);
        return t;
    }
    // A 1 kHz mono sine object on track 0 at 200000, 22050 frames.
    PlayListEntry* AddSineObject() {
        const std::string f = qortest::SineWav(dir, "k.wav", 22050, 1, "1000", "0.25");
        const std::string w = plat::os::ToWindowsPath(f);
        ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
        if (!wave) return nullptr;
        return qortest::AddFixtureObject(Track(0), wave, 200000, 222050, 0);
    }
    std::vector<float> Render(SampleInfo* track, int32_t position, int32_t frames) {
        RenderPlayState ps{0, v, 0, 1000000, 0, 0, 1.0, 0, 0, 16, 0};
        std::vector<float> obj(2 * frames, 0.0f), out(2 * frames, 0.0f);
        EXPECT_EQ(RenderTrackObjects(nullptr, &ps, track, reinterpret_cast<uint8_t*>(obj.data()),
                                     reinterpret_cast<uint8_t*>(out.data()), position, frames, 0, 0),
                  1);
        return out;
    }
    CFadeObject* OpenEditorOn(PlayListEntry* o) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                x->ple_Flags &= ~PLE_SELECTED;
        o->ple_Flags |= PLE_SELECTED;
        Command(32973);
        return GetOpenObjectEditor();
    }
    void Click(HWND dlg, int id, uint32_t mods = Harness::kNone) {
        h.Click(h.Centre(GetDlgItem(dlg, id)), 0, mods);
        h.Pump();
        h.Advance(600);
    }
    // Runs the destructive dialog with `action` answering it; its result.
    int RunDestructive(const std::function<void(HWND)>& action) {
        h.AnswerModalWith(action);
        return RunParaEqDialog(v);
    }
};

TEST_F(ParaEqTest, ObjectEditorsEqBoostsTheSineSixDecibelsAndCancelPutsTheEqualizerBack) {
    PlayListEntry* o = AddSineObject();
    ASSERT_NE(o, nullptr);
    SampleInfo* track = Track(0);
    ASSERT_EQ(EngineSampleFormat, kEngineFormatFloat);
    const int32_t at = 205000, frames = 8192;
    const std::vector<float> before = Render(track, at, frames);
    const double plain = SineAmplitude(before, 2, 0, 4096, frames, 1000.0, 44100.0);
    ASSERT_GT(plain, 0.1);

    ASSERT_NE(OpenEditorOn(o), nullptr);
    ClickItem(4281);  // the EQ's "Edit"
    CParaEQ* eq = ModelessParaEqDialog();
    ASSERT_NE(eq, nullptr);
    HWND dlg = eq->Handle();
    EXPECT_EQ(GetWindowString(dlg), "Parametric Equalizer - Object Editor");
    EXPECT_EQ(GetWindowString(GetDlgItem(dlg, 1003)), "1000.0");  // the low-mid band

    // Typed 30 dB is held at 20 and shown so; then +6 dB.
    TypeAndLeave(dlg, 1005, "30");
    EXPECT_EQ(GetWindowString(GetDlgItem(dlg, 1005)), "20.0");
    TypeAndLeave(dlg, 1005, "6");
    EXPECT_EQ(GetWindowString(GetDlgItem(dlg, 1005)), "6");
    qortest::Screenshot(h, dlg, "parametric-eq", qortest::ShotCheck::Drawn);
    auto* block = static_cast<EqualizerBlock*>(o->ple_Equalizer);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->bands[1].gain, 6.0f);
    // The object editor's field of the 1 kHz band follows the dialog.
    EXPECT_EQ(GetWindowString(Item(358)), "6.0");
    const double boosted = SineAmplitude(Render(track, at, frames), 2, 0, 4096, frames, 1000.0, 44100.0);
    EXPECT_NEAR(20 * std::log10(boosted / plain), 6.0, 0.1);
    // The object's equalizer fed the dialog's level bars on the way.
    float in = -100.0f, out = -100.0f;
    GetEqMeterLevels(&in, &out);
    EXPECT_NEAR(in, 20 * std::log10(0.25), 0.2);
    EXPECT_NEAR(out - in, 6.0, 0.3);

    // Cancel: the equalizer as it was, and the render with it.
    Click(dlg, IDCANCEL);
    EXPECT_EQ(ModelessParaEqDialog(), nullptr);
    EXPECT_EQ(block->bands[1].gain, 0.0f);
    EXPECT_EQ(GetWindowString(Item(358)), "ML") << "the editor shows the flat band again";
    const double back = SineAmplitude(Render(track, at, frames), 2, 0, 4096, frames, 1000.0, 44100.0);
    EXPECT_NEAR(back, plain, plain * 1e-4);
}

TEST_F(ParaEqTest, TheEditorsOwnEqFieldsAreDesignedAtOnce) {
    PlayListEntry* o = AddSineObject();
    ASSERT_NE(o, nullptr);
    SampleInfo* track = Track(0);
    const int32_t at = 205000, frames = 8192;
    const double plain = SineAmplitude(Render(track, at, frames), 2, 0, 4096, frames, 1000.0, 44100.0);
    ASSERT_NE(OpenEditorOn(o), nullptr);
    ASSERT_NE(Item(358), nullptr);
    // The second field is the 1 kHz band.
    TypeAndLeave(Editor()->Handle(), 358, "6");
    ASSERT_NE(o->ple_Equalizer, nullptr);
    EXPECT_EQ(static_cast<EqualizerBlock*>(o->ple_Equalizer)->bands[1].gain, 6.0f);
    const double boosted = SineAmplitude(Render(track, at, frames), 2, 0, 4096, frames, 1000.0, 44100.0);
    EXPECT_NEAR(20 * std::log10(boosted / plain), 6.0, 0.1);
}

TEST_F(ParaEqTest, SixDecibelsKeptInTheSavedVipPlayThroughTheFileDevice) {
    PlayListEntry* o = AddSineObject();
    ASSERT_NE(o, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ASSERT_NE(SaveProjektFile(v, folder + "flat.VIP", 1, 0), nullptr);
    ASSERT_NE(OpenEditorOn(o), nullptr);
    ClickItem(4281);
    CParaEQ* eq = ModelessParaEqDialog();
    ASSERT_NE(eq, nullptr);
    TypeAndLeave(eq->Handle(), 1005, "6");
    Click(eq->Handle(), IDOK);
    EXPECT_EQ(ModelessParaEqDialog(), nullptr);
    ASSERT_NE(SaveProjektFile(v, folder + "eq.VIP", 1, 0), nullptr);

    // The saved VIP carries the design: the program that plays it only loads it.

    const qortest::ProgramRun flat = qortest::RunProgram(dir.Path(), dir.File("flat.VIP"), dir.File("flat.wav"));
    const qortest::ProgramRun boosted = qortest::RunProgram(dir.Path(), dir.File("eq.VIP"), dir.File("eq.wav"));
    ASSERT_EQ(flat.status, 0) << flat.log;
    ASSERT_EQ(boosted.status, 0) << boosted.log;
    const qortest::WavData a = qortest::ReadWav(dir.File("flat.wav")), b = qortest::ReadWav(dir.File("eq.wav"));
    ASSERT_GE(a.frames, 220000);
    ASSERT_EQ(a.frames, b.frames);
    const double pa = SineAmplitude(a.samples, a.channels, 0, 205000, 215000, 1000.0, a.rate);
    const double pb = SineAmplitude(b.samples, b.channels, 0, 205000, 215000, 1000.0, b.rate);
    ASSERT_GT(pa, 0.05);
    EXPECT_NEAR(20 * std::log10(pb / pa), 6.0, 0.1);
    // The 440 Hz objects without equalizer play the same in both.
    const double qa = SineAmplitude(a.samples, a.channels, 0, 10000, 40000, 440.0, a.rate);
    const double qb = SineAmplitude(b.samples, b.channels, 0, 10000, 40000, 440.0, b.rate);
    EXPECT_NEAR(qb, qa, qa * 1e-3);
}

TEST_F(ParaEqTest, TheDestructiveDesignComesFromTheFields) {
    // 1234.5 Hz designs 1234 Hz; a flat peak band is left out, a high-pass kept.
    int ran = 0;
    const int ok = RunDestructive([&](HWND dlg) {
        ++ran;
        TypeAndLeave(dlg, 1003, "1234.5");
        TypeAndLeave(dlg, 1005, "6");
        Click(dlg, 1023);  // band 0: high-pass
        Click(dlg, IDOK);
    });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(EqSharedDesign.count, 2);
    EXPECT_EQ(EqSharedDesign.types[0], EqHighPass);
    EXPECT_EQ(EqSharedDesign.designs[0].frequency, 100.0f);
    EXPECT_EQ(EqSharedDesign.types[1], EqPeak);
    EXPECT_EQ(EqSharedDesign.designs[1].frequency, 1234.0f);
    EXPECT_EQ(EqSharedDesign.designs[1].bandwidth, 1234.0f);

    // All bands flat and no volume: OK acts as Cancel.
    const int flat = RunDestructive([&](HWND dlg) {
        Click(dlg, 308);  // Reset
        Click(dlg, IDOK);
    });
    EXPECT_EQ(flat, 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

TEST_F(ParaEqTest, CompareSlotsStoreWholeFrequenciesAndShiftKeepsTheValues) {
    RunDestructive([&](HWND dlg) {
        EXPECT_EQ(IsDlgButtonChecked(dlg, 265), 1u);
        TypeAndLeave(dlg, 1003, "1234.5");
        Click(dlg, 266);  // A -> B: A keeps 1234
        EXPECT_EQ(ParaEqCompareSlots[0].frequency[1], 1234u);
        EXPECT_EQ(ParaEqCurrentSlot, 1);
        Click(dlg, 265);  // back to A
        EXPECT_EQ(GetWindowString(GetDlgItem(dlg, 1003)), "1234.0");
        TypeAndLeave(dlg, 1005, "3");
        Click(dlg, 267, Harness::kShift);  // Shift+C keeps the values ...
        EXPECT_EQ(GetWindowString(GetDlgItem(dlg, 1005)), "3");
        Click(dlg, 265);  // ... and they land in C at the next switch
        EXPECT_EQ(ParaEqCompareSlots[2].gain[1], 3.0f);
        Click(dlg, 267);  // C: its setting is what OK designs
        Click(dlg, IDOK);
    });
    ASSERT_EQ(EqSharedDesign.count, 1);
    EXPECT_EQ(EqSharedDesign.designs[0].frequency, 1234.0f);
    EXPECT_EQ(EqSharedDesign.designs[0].gain, 3.0f);
    EXPECT_EQ(ParaEqCurrentSlot, 2);
}

TEST_F(ParaEqTest, OfflineEffectsParametricEqualizerFiltersTheWaveLikeTheProcessor) {
    const std::string f = qortest::SineWav(dir, "w.wav", 44100, 2, "1000", "0.25");
    const std::string w = plat::os::ToWindowsPath(f);
    ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
    ASSERT_NE(wave, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
    auto values = [&] {
        std::vector<float> out;
        VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "T", 1, 0);
        for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadPointerValue(vp));
        DeleteVPointer(vp);
        return out;
    };
    const std::vector<float> in = values();
    ASSERT_EQ(in.size(), 88200u);
    std::string caption;
    h.AnswerModalWith([&](HWND dlg) {
        caption = GetWindowString(dlg);
        TypeAndLeave(dlg, 1005, "6");
        Click(dlg, IDOK);
    });
    const OfflineEffectType* type = FindOfflineEffectType(2);
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->dialog(wave, wave, 0, 44100), 1);
    EXPECT_EQ(caption, "Parametric Equalizer - destructive");
    ASSERT_NE(ProcessOfflineEffect(wave, wave, nullptr, 2, 0, 44100, 1.0, RUN_IN_PLACE), 0);
    const std::vector<float> out = values();
    // The same design run by the processor over a copy of the original values.
    SampleRequest r{};
    r.sr_Length = 44100;
    r.sr_Bits = 16;
    r.sr_Flags = SF_RAM | SF_STEREO;
    SampleInfo* copy = CreateSample(nullptr, &r, nullptr, 0);
    ASSERT_NE(copy, nullptr);
    VPointer* wp = CreateSamplePointer(copy, 0, VP_WRITE, "T", 1, 0);
    for (float x : in) WritePointerValue(wp, x);
    DeleteVPointer(wp);
    ProcessEqBlock(copy, copy, 0, 88200, 0, 0, 0, nullptr, 1, 0);
    VPointer* rp = CreateSamplePointer(copy, 0, VP_READ, "T", 1, 0);
    double worst = 0;
    for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, double(std::fabs(ReadPointerValue(rp) - out[i])));
    DeleteVPointer(rp);
    DeleteSample(nullptr, copy);
    EXPECT_LE(worst, 2.0);  // the two runs dither independently
    const double amplitude = SineAmplitude(out, 2, 1, 22050, 44100, 1000.0, 44100.0);
    const double original = SineAmplitude(in, 2, 1, 22050, 44100, 1000.0, 44100.0);
    EXPECT_NEAR(20 * std::log10(amplitude / original), 6.0, 0.1);

    // Over the wave's own mixer channel the editor shows "Crossfade" (a wave is no
    // virtual project) and no "Create Copy".
    OpenTrackEqDialog(wave, si, 0);
    CParaEQ* eq = ModelessParaEqDialog();
    ASSERT_NE(eq, nullptr);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(eq->Handle(), 4054)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(eq->Handle(), 302)));
    Click(eq->Handle(), IDCANCEL);
    EXPECT_EQ(ModelessParaEqDialog(), nullptr);
}

TEST_F(ParaEqTest, SetupFilesKeepWholeDecibelVolumesAndRefuseGarbage) {
    CParaEQ d(CParaEQ::kDestructive, v, nullptr);
    d.bands[1].gain = 4.5f;
    d.bands[0].type = EqHighPass;
    d.volume = 2.6f;
    const std::string path = dir.File("Setup.peq");
    ASSERT_EQ(d.WriteSetupFile(path), 1);
    EXPECT_NE(qortest::ReadWholeFile(path).find("Volume=3"), std::string::npos);
    CParaEQ e(CParaEQ::kDestructive, v, nullptr);
    ASSERT_EQ(e.ReadSetupFile(path), 1);
    EXPECT_EQ(e.volume, 3.0f);
    EXPECT_EQ(e.bands[1].gain, 4.5f);
    EXPECT_EQ(e.bands[0].type, EqHighPass);
    // Missing or garbage keys: the defaults, within the limits.
    qortest::WriteTextFile(path, "[Para-EQ]\nFreq_1=abc\nQ_2=99\nLevel_3=-80\nFunction_2=5\nVolume=zz\n");
    ASSERT_EQ(e.ReadSetupFile(path), 1);
    EXPECT_EQ(e.bands[0].frequency, 100.0f);
    EXPECT_EQ(e.bands[1].Q, 10.0f);
    EXPECT_EQ(e.bands[2].gain, -20.0f);
    EXPECT_EQ(e.bands[1].type, EqPeak);  // the low-mid band is a peak only
    EXPECT_EQ(e.bands[3].frequency, 5000.0f);
    EXPECT_EQ(e.volume, 0.0f);
}

TEST_F(ParaEqTest, PresetFoldersListsAndMenus) {
    const std::string prog = plat::os::ToWindowsPath(dir.Path());
    SetFxPresetProgramFolder(prog);
    std::string f = "C:\\x\\";
    GetFxPresetFolder(nullptr, nullptr);
    GetFxPresetFolder(&f, nullptr);
    EXPECT_EQ(f, "C:\\x\\fx-preset\\");
    std::string p;
    BuildFxPresetPath(&p, nullptr, ".gss");
    EXPECT_EQ(p, prog + "fx-preset\\");
    BuildFxPresetPath(&p, "RoomSim\\", nullptr);
    EXPECT_EQ(p, prog + "fx-preset\\RoomSim\\");

    RunDestructive([&](HWND dlg) {
        HWND list = GetDlgItem(dlg, 502);
        // The missing folder is made; nothing to list.
        EXPECT_EQ(SendMessage(list, CB_GETCOUNT, 0, 0), 1);
        EXPECT_TRUE(plat::os::IsDirectory(prog + "fx-preset"));
        char text[300] = {};
        SendMessage(list, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, "Unsaved Parameters  (Offline Editing) ");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 194)));
        for (const char* name : {"Warm.peq", "bright.peq", "WARM.PEQ", "x.ab", "x.abc", "x.abcd", "y.abcdx", "z.abcde"})
            qortest::WriteTextFile(dir.Path() + "fx-preset/" + name, "[Para-EQ]\nLevel_2=4.5\nVolume=2\n");
        SendMessage(list, CB_RESETCONTENT, 0, 0);
        EXPECT_FALSE(FillPresetComboBox(dlg, 502, ".none", nullptr));
        EXPECT_TRUE(FillPresetComboBox(dlg, 502, ".peq", nullptr));
        EXPECT_EQ(SendMessage(list, CB_GETCOUNT, 0, 0), 2);  // Warm and WARM are one entry
        EXPECT_FALSE(FillPresetComboBox(dlg, 502, "peq", nullptr));  // the same files again
        SendMessage(list, CB_RESETCONTENT, 0, 0);
        EXPECT_TRUE(FillPresetComboBox(dlg, 502, "ab??", nullptr));
        std::vector<std::string> listed;
        for (int i = 0; i < SendMessage(list, CB_GETCOUNT, 0, 0); ++i) {
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            listed.push_back(text);
        }
        // ab and abc are shorter than the pattern's four; five characters do not match it.
        EXPECT_EQ(listed, (std::vector<std::string>{"x.abcd"}));
        Click(dlg, IDCANCEL);
    });
    // Reopened, the list holds the files; choosing one loads it and allows Delete.
    RunDestructive([&](HWND dlg) {
        HWND list = GetDlgItem(dlg, 502);
        ASSERT_EQ(SendMessage(list, CB_GETCOUNT, 0, 0), 3);
        SendMessage(list, CB_SETCURSEL, 2, 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(502, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        EXPECT_EQ(ParaEqPresetIndex, 2);
        EXPECT_EQ(GetWindowString(GetDlgItem(dlg, 1005)), "4.5");
        EXPECT_EQ(GetWindowString(GetDlgItem(dlg, 1010)), "2.0 dB");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 194)));
        Click(dlg, IDCANCEL);
    });

    // Menus: ids from 34600 + index; names back by position; the synth folder never lists VSTi.
    HMENU menu = CreatePopupMenu();
    // Every file counts in the menus (WARM.PEQ, Warm.peq, bright.peq in listing order).
    EXPECT_EQ(AppendPresetFileMenu(menu, "peq", nullptr, 0, 400, 0, nullptr), 3);
    EXPECT_EQ(GetMenuItemID(menu, 0), 35000u);
    EXPECT_EQ(GetMenuItemID(menu, 1), 35001u);
    HMENU second = CreatePopupMenu();
    EXPECT_EQ(AppendPresetFileMenu(second, ".peq", nullptr, 0, -1, 0, nullptr), 3);
    EXPECT_EQ(GetMenuItemID(second, 0), 34600u);
    char name[8] = "keep";
    EXPECT_EQ(AppendPresetFileMenu(nullptr, "peq", name, sizeof name, 1, 0, nullptr), 1);
    EXPECT_STREQ(name, "Warm");
    std::strcpy(name, "keep");
    EXPECT_EQ(AppendPresetFileMenu(nullptr, "peq", name, sizeof name, 5, 0, nullptr), 0);
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(AppendPresetFileMenu(menu, "syn", nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_FALSE(plat::os::IsDirectory(prog + "Synth"));
    plat::os::CreateFolderWin(prog + "Synth");
    for (const char* n : {"VSTi.syn", "Pad.syn"}) qortest::WriteTextFile(dir.Path() + "Synth/" + n, "x");
    HMENU synth = CreatePopupMenu();
    EXPECT_EQ(AppendPresetFileMenu(synth, "syn", nullptr, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(GetMenuString(synth, 34600, MF_BYCOMMAND), "Pad");
    DestroyMenu(menu);
    DestroyMenu(second);
    DestroyMenu(synth);
}

// "&Save" writes the dialog's bands into a setup file of the preset folder and
// selects its list entry; "&Load" reads one back (from another folder: the
// other-folder entry, which cannot be deleted) and OK designs what was loaded.
TEST_F(ParaEqTest, SaveAndLoadSetupFilesThroughTheFileDialog) {
    const std::string prog = plat::os::ToWindowsPath(dir.Path());
    SetFxPresetProgramFolder(prog);
    std::string selected, otherSelected, file;
    bool deleteAfterSave = false, deleteAfterOther = true;
    std::vector<std::string> fields;
    const int ok = RunDestructive([&](HWND dlg) {
        HWND list = GetDlgItem(dlg, 502);
        Click(dlg, 1023);  // band 0: high-pass at 250 Hz
        TypeAndLeave(dlg, 1000, "250");
        TypeAndLeave(dlg, 1005, "-4.5");  // 1 kHz, Q 2
        TypeAndLeave(dlg, 1004, "2");
        TypeAndLeave(dlg, 1010, "3");
        h.AnswerFileDialog(prog + "fx-preset\\Bright.peq");
        Click(dlg, 191);
        char text[300] = {};
        SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(SendMessage(list, CB_GETCURSEL, 0, 0)),
                    reinterpret_cast<LPARAM>(text));
        selected = text;
        deleteAfterSave = IsWindowEnabled(GetDlgItem(dlg, 194));
        file = qortest::ReadWholeFile(dir.Path() + "fx-preset/Bright.peq");
        // Saved elsewhere and loaded back after a Reset.
        h.AnswerFileDialog(prog + "Elsewhere.peq");
        Click(dlg, 191);
        Click(dlg, 308);
        h.AnswerFileDialog(prog + "Elsewhere.peq");
        Click(dlg, 190);
        SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(SendMessage(list, CB_GETCURSEL, 0, 0)),
                    reinterpret_cast<LPARAM>(text));
        otherSelected = text;
        deleteAfterOther = IsWindowEnabled(GetDlgItem(dlg, 194));
        for (int id : {1000, 1005, 1004, 1010}) fields.push_back(GetWindowString(GetDlgItem(dlg, id)));
        Click(dlg, IDOK);
    });
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(selected, "Bright");
    EXPECT_TRUE(deleteAfterSave);
    for (const char* key : {"Freq_1=250.000000", "Function_1=5", "Level_2=-4.500000", "Q_2=2.000000", "Volume=3"})
        EXPECT_NE(file.find(key), std::string::npos) << key << " in\n" << file;
    EXPECT_EQ(otherSelected, "Preset from another directory  (not from \"eff\" directory)");
    EXPECT_FALSE(deleteAfterOther);
    EXPECT_EQ(OtherFolderPresetPath, prog + "Elsewhere.peq");
    EXPECT_EQ(fields, (std::vector<std::string>{"250.0", "-4.5", "2.00", "3.0 dB"}));
    EXPECT_EQ(ParaEqLoadedParams.frequency[0], 250u);
    EXPECT_EQ(ParaEqLoadedParams.volume, 3);
    // The design OK left is the loaded setting.
    ASSERT_EQ(EqSharedDesign.count, 2);
    EXPECT_EQ(EqSharedDesign.types[0], EqHighPass);
    EXPECT_EQ(EqSharedDesign.designs[0].frequency, 250.0f);
    EXPECT_EQ(EqSharedDesign.designs[1].gain, -4.5f);
    EXPECT_EQ(EqSharedDesign.designs[1].bandwidth, 1000.0f);  // 2 f / Q for a cut
    EXPECT_EQ(EqSharedDesign.volume, 3.0f);
    EXPECT_EQ(ParaEqUnsavedFlag, 0);  // OK left what the file holds

    // A preset of the list chosen and left as it is comes back selected; changed
    // and confirmed, the next opening selects the unsaved entry.
    auto selectedText = [&](HWND dlg) {
        HWND list = GetDlgItem(dlg, 502);
        char text[300] = {};
        SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(SendMessage(list, CB_GETCURSEL, 0, 0)),
                    reinterpret_cast<LPARAM>(text));
        return std::string(text);
    };
    std::vector<std::string> shown;
    for (const char* gain : {"", "2"}) {
        RunDestructive([&](HWND dlg) {
            shown.push_back(selectedText(dlg));
            HWND list = GetDlgItem(dlg, 502);
            const int at = static_cast<int>(SendMessage(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                        reinterpret_cast<LPARAM>("Bright")));
            SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(502, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
            if (*gain) TypeAndLeave(dlg, 1015, gain);
            Click(dlg, IDOK);
        });
    }
    RunDestructive([&](HWND dlg) {
        shown.push_back(selectedText(dlg));
        shown.push_back(IsWindowEnabled(GetDlgItem(dlg, 194)) ? "delete" : "no delete");
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"Unsaved Parameters  (Offline Editing) ", "Bright",
                                               "Unsaved Parameters  (Offline Editing) ", "no delete"}));
}

// The band faders serve the row chosen by its label or by entering one of its fields;
// their conversions, the frequency fader's end at half the rate, and the volume fader.
TEST_F(ParaEqTest, BandFadersServeTheChosenRowAndEndAtHalfTheRate) {
    EXPECT_EQ(ParaEqFrequencyFaderMax(48000), 795);
    EXPECT_EQ(ParaEqFrequencyFaderMax(44100), 786);
    EXPECT_EQ(ParaEqFrequencyFaderMax(0), 800);
    EXPECT_EQ(ParaEqFaderPosition(kParaEqFrequency, 1000.0), 470);
    EXPECT_NEAR(ParaEqFaderValue(kParaEqFrequency, 470, 24000.0), 994.26, 0.01);
    EXPECT_EQ(ParaEqFaderValue(kParaEqFrequency, 900, 24000.0), 24000.0);
    EXPECT_EQ(ParaEqFaderPosition(kParaEqQ, 1.0), 100);
    EXPECT_NEAR(ParaEqFaderValue(kParaEqQ, 200, 0), 10.0, 1e-9);
    EXPECT_EQ(ParaEqFaderPosition(kParaEqGain, 6.0), 260);
    EXPECT_NEAR(ParaEqFaderValue(kParaEqGain, 400, 0), 20.0, 1e-9);
    EXPECT_EQ(ParaEqFaderPosition(1234, -20.0), 0);  // any other component is the gain
    EXPECT_EQ(ParaEqVolumeFaderPosition(2.6), 66);
    EXPECT_NEAR(ParaEqVolumeFaderValue(66), 2.0, 1e-5);

    ParaEqFaderComponent = kParaEqGain;
    const int32_t rate = v->pi_SampleRate;
    v->pi_SampleRate = 48000;
    int32_t gainTop = 0, frequencyTop = 0, gainPosition = -1;
    std::string frequency, gain, volumeText;
    auto scroll = [&](HWND dlg, int id, int32_t position, UINT msg) {
        HWND bar = GetDlgItem(dlg, id);
        SendMessage(bar, TBM_SETPOS, 1, position);
        SendMessage(dlg, msg, SB_THUMBPOSITION, reinterpret_cast<LPARAM>(bar));
        h.Pump();
    };
    RunDestructive([&](HWND dlg) {
        gainTop = static_cast<int32_t>(SendMessage(GetDlgItem(dlg, 4257), TBM_GETRANGEMAX, 0, 0));
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(4267, STN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 4267)));
        frequencyTop = static_cast<int32_t>(SendMessage(GetDlgItem(dlg, 4257), TBM_GETRANGEMAX, 0, 0));
        scroll(dlg, 4260, frequencyTop - 470, WM_VSCROLL);  // the low-mid band's fader
        frequency = GetWindowString(GetDlgItem(dlg, 1003));
        h.Click(h.Centre(GetDlgItem(dlg, 1008)));  // into the high band's gain field
        h.Pump();
        gainPosition = static_cast<int32_t>(SendMessage(GetDlgItem(dlg, 4259), TBM_GETPOS, 0, 0));
        scroll(dlg, 4259, 400 - 260, WM_VSCROLL);
        gain = GetWindowString(GetDlgItem(dlg, 1008));
        scroll(dlg, 767, 66, WM_HSCROLL);
        volumeText = GetWindowString(GetDlgItem(dlg, 1010));
        Click(dlg, IDOK);
    });
    v->pi_SampleRate = rate;
    // What OK designed: the high band's +6 dB at 10 kHz, the low-mid band at 0 dB left
    // out, the volume of the fader.
    ASSERT_EQ(EqSharedDesign.count, 1);
    EXPECT_EQ(EqSharedDesign.designs[0].frequency, 10000.0f);
    EXPECT_FLOAT_EQ(EqSharedDesign.designs[0].gain, 6.0f);
    EXPECT_FLOAT_EQ(EqSharedDesign.volume, static_cast<float>(ParaEqVolumeFaderValue(66)));
    EXPECT_FLOAT_EQ(EqSharedDesign.outputGain, static_cast<float>(std::pow(10.0, ParaEqVolumeFaderValue(66) * 0.05)));
    EXPECT_EQ(gainTop, 400);
    EXPECT_EQ(frequencyTop, 795);
    EXPECT_EQ(frequency, "994.3");
    EXPECT_EQ(gainPosition, 200);  // 0 dB in the middle
    EXPECT_EQ(gain, "6.0");
    EXPECT_EQ(volumeText, "2.0 dB");
    EXPECT_EQ(ParaEqFaderComponent, kParaEqGain);
}

// The points of the response picture follow the bands; dragging the low-mid band's
// point up and right raises its gain and frequency as the point field's mapping says.
TEST_F(ParaEqTest, DraggingABandsPointSetsItsFrequencyAndGain) {
    // The mapping: 1000 Hz, +6 dB with volume 2 at 44.1 kHz, and back.
    const ParaEqPoint p = ParaEqPointOfBand(EqBandParams{6.0f, 1000.0f, 2.0f, EqPeak}, 2.0f, 44100, kParaEqGraphLeft);
    EXPECT_NEAR(p.x, (std::log10(1000.0 / 10 + 10) - 1) * (475 / (std::log10(2048.0) - 1)) + 40, 1e-9);
    EXPECT_DOUBLE_EQ(p.y, 280.0);
    EXPECT_EQ(p.value, 362);  // trunc(log10(2) x 1200 + 1)
    EqBandParams back{};
    ParaEqBandOfPoint(p, 2.0f, 44100, kParaEqGraphLeft, &back);
    EXPECT_NEAR(back.frequency, 1000.0f, 0.01f);
    EXPECT_NEAR(back.gain, 6.0f, 1e-5f);
    EXPECT_NEAR(back.Q, 2.0f, 0.01f);
    ParaEqBandOfPoint(ParaEqPoint{-50, 0, -5000}, 0.0f, 44100, kParaEqGraphLeft, &back);
    EXPECT_EQ(back.frequency, 10.0f);
    EXPECT_EQ(back.Q, 0.1f);

    std::string frequency, gain;
    std::vector<int> changed;
    int left = -1;
    RunDestructive([&](HWND dlg) {
        HWND field = GetDlgItem(dlg, 4025);
        RECT r{};
        GetClientRect(field, &r);
        const double plot = r.bottom - 20.0;
        auto at = [&](double x, double y) { return h.At(field, static_cast<int32_t>(x), 10 + static_cast<int32_t>((400 - y) * plot / 400)); };
        // The skinned dialog's graph starts 10 pixels into the picture, a plain one's 40.
        left = EqLastGraphLayout.left;
        const ParaEqPoint from = ParaEqPointOfBand(EqBandParams{0.0f, 1000.0f, 1.0f, EqPeak}, 0.0f, 44100, left);
        h.MouseDown(at(from.x, from.y));
        h.MouseMove(at(from.x + 40, from.y + 40));
        h.MouseMove(at(from.x + 80, from.y + 80));
        h.MouseUp(at(from.x + 80, from.y + 80));
        h.Pump();
        frequency = GetWindowString(GetDlgItem(dlg, 1003));
        gain = GetWindowString(GetDlgItem(dlg, 1005));
        Click(dlg, IDOK);
    });
    // 80 pixels right of 1000 Hz on the picture's axis, 80 / 400 of 40 dB up: +8 dB.
    EqBandParams want{};
    ASSERT_TRUE(left == kParaEqGraphLeft || left == kParaEqSkinnedGraphLeft) << left;
    ParaEqBandOfPoint(ParaEqPoint{ParaEqPointOfBand(EqBandParams{0.0f, 1000.0f, 1.0f, EqPeak}, 0.0f, 44100, left).x + 80, 280, 1},
                      0.0f, 44100, left, &want);
    EXPECT_NEAR(std::atof(frequency.c_str()), want.frequency, want.frequency * 0.01) << frequency;
    EXPECT_NEAR(std::atof(gain.c_str()), 8.0, 0.3) << gain;
    // OK designs the dragged band: the whole hertz its field shows, its gain.
    ASSERT_EQ(EqSharedDesign.count, 1);
    EXPECT_EQ(EqSharedDesign.designs[0].frequency, std::trunc(std::atof(frequency.c_str())));
    EXPECT_NEAR(EqSharedDesign.designs[0].gain, std::atof(gain.c_str()), 0.05);
}

}  // namespace

// What OK of the two equalizer dialogs writes, run through the program as a user
// does (Offline Effects > Parametric / Graphic Equalizer..., the dialog's fields
// and buttons, OK, Edit > Undo) on sox-made stereo material, compared sample by
// sample on every channel with the bands designed and run here in double
// precision from the design's formulas: on a wave project the range is filtered
// in place and Undo gives the file's bytes back; on an object of a virtual project
// "Create Copy" leaves the source file untouched and the object plays a filtered
// copy beside it; "Crossfade" joins the filtered range to the material around it.


namespace {

// The design's stored constants: 2 pi and pi as the floats 6.28318 and 3.14159.
constexpr double kEqTwoPi = 6.283180236816406, kEqPi = 3.141590118408203;
constexpr int kEqTypePeak = 0, kEqTypeLowShelf = 1, kEqTypeHighShelf = 2, kEqTypeLowPass = 4, kEqTypeHighPass = 5;

double AsFloat(double v) { return static_cast<double>(static_cast<float>(v)); }

// One band as the design describes it: its coefficients (stored as 32-bit floats)
// and, for a peak, the output scale K that makes its response unity at the far end
// of a 4096-point measurement of its impulse response. Run in double precision.
struct RefBand {
    int type;
    double K = 1, D = 0, F = 0, m = 0, a = 0, H0 = 0, b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};

    RefBand(int t, double f, double bw, double g, double fs) : type(t) {
        const double G = std::pow(10.0, g * 0.05);
        m = AsFloat(1.0 / (G + 1.0));
        if (type == kEqTypePeak) {
            D = AsFloat(-std::cos(kEqTwoPi * f / fs));
            F = AsFloat(std::exp(-kEqTwoPi * bw / fs));
            // The impulse response on 4096 points, its spectrum at bin 2047 for a band
            // below an eighth of the rate, else at bin 0.
            const int n = 4096;
            const int bin = f < fs / 8 ? n / 2 - 1 : 0;
            std::complex<double> sum = 0;
            K = 1.0;
            for (int i = 0; i < n; ++i) sum += Step(i == 0 ? 1.0 : 0.0, 0) * std::polar(1.0, -2 * M_PI * bin * i / n);
            K = AsFloat(1.0 / std::abs(sum));
            Reset();
        } else if (type == kEqTypeLowShelf || type == kEqTypeHighShelf) {
            const double fl = std::min(f, 0.45 * fs);
            const double T = std::tan(0.5 * kEqTwoPi * fl / fs);
            if (g > 0) a = (T - 1) / (T + 1);
            else a = type == kEqTypeLowShelf ? (T - G) / (T + G) : (G * T - 1) / (G * T + 1);
            a = AsFloat(a);
            H0 = AsFloat(G - 1);
            K = 10000.0 / (2.5 * 4096);  // the fixed reference of the non-peak bands
        } else {
            const double T = AsFloat(std::tan(kEqPi * f / fs));
            const double d = 1 + std::sqrt(2.0) * T + T * T;
            if (type == kEqTypeLowPass) b0 = T * T / d, b1 = 2 * T * T / d, b2 = T * T / d;
            else b0 = 1 / d, b1 = -2 / d, b2 = 1 / d;
            a1 = 2 * (T * T - 1) / d, a2 = (T * T - std::sqrt(2.0) * T + 1) / d;
            b0 = AsFloat(b0), b1 = AsFloat(b1), b2 = AsFloat(b2), a1 = AsFloat(a1), a2 = AsFloat(a2);
        }
    }
    void Reset() {
        for (int c = 0; c < 2; ++c) x1[c] = x2[c] = y1[c] = y2[c] = 0;
    }
    double Step(double x, int c) {
        if (type == kEqTypeLowPass || type == kEqTypeHighPass) {
            const double w = x - a1 * x1[c] - a2 * x2[c];
            const double y = b0 * w + b1 * x1[c] + b2 * x2[c];
            x2[c] = x1[c], x1[c] = w;
            return y;
        }
        const double xk = x * K;
        if (type == kEqTypePeak) {
            const double A = F * xk + (F + 1) * D * x1[c] + x2[c] - (F + 1) * D * y1[c] - F * y2[c];
            x2[c] = x1[c], x1[c] = xk, y2[c] = y1[c], y1[c] = A;
            return (xk - A) * (1 - m) + (xk + A) * m;
        }
        const double y = type == kEqTypeHighShelf
                             ? (1 + H0 * (1 - a) / 2) * xk + (a + H0 * (a - 1) / 2) * x1[c] - a * y1[c]
                             : (1 + H0 * (1 + a) / 2) * xk + (a + H0 * (1 + a) / 2) * x1[c] - a * y1[c];
        x1[c] = xk, y1[c] = y;
        return y;
    }
};

struct RefBandSetting {
    int type;
    double frequency, Q, gain;
};

// The bands in series, then the volume, over interleaved stereo values.
std::vector<double> EqRefFilter(const std::vector<int16_t>& in, const std::vector<RefBandSetting>& settings, double volumeDb,
                           double fs = 44100) {
    std::vector<RefBand> bands;
    for (const RefBandSetting& s : settings) {
        const double bw = s.gain > 0 ? s.frequency / s.Q : 2 * s.frequency / s.Q;
        bands.emplace_back(s.type, s.frequency, bw, s.gain, fs);
    }
    const double h = AsFloat(std::pow(10.0, volumeDb * 0.05));
    std::vector<double> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        double y = in[i];
        for (RefBand& b : bands) y = b.Step(y, static_cast<int>(i % 2));
        out[i] = y * h;
    }
    return out;
}

// Largest difference of every value of every channel.
double EqRefWorst(const std::vector<int16_t>& got, const std::vector<double>& want) {
    if (got.size() != want.size()) return 1e9;
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
    return worst;
}

struct EqualizerOkTest : StartedAppFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        for (auto& s : ParaEqCompareSlots) s = ParaEqCompareSlot{};
        ParaEqCurrentSlot = 0;
        GraphEqFirstOpen = 1;
        GetEngineSettings().UndoFunctionFlags = -1;
        DestructiveCrossfadeFlags = 0;
    }
    void TearDown() override {
        SetFxPresetProgramFolder("");
        DestructiveCrossfadeFlags = 0;
        StartedAppFixture::TearDown();
    }
    // A stereo 16-bit file of one second: white noise left, pink noise right, so the
    // two channels differ.
    std::string Material(const std::string& name) {
        const std::string file = dir.File(name);
        EXPECT_TRUE(qortest::Sox("-D -R -n -r 44100 -b 16 -c 2 " + qortest::Quote(file) +
                                 " synth 1 whitenoise pinknoise vol 0.2"));
        return file;
    }
    static std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    ProjektInfo* Open(const std::string& path) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(path), false, qortest::OpenWindow::Newest);
    }
    void Press(HWND dlg, int id) {
        ASSERT_NE(GetDlgItem(dlg, id), nullptr) << id;
        ASSERT_TRUE(IsWindowVisible(GetDlgItem(dlg, id))) << id;
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
        h.Advance(600);
    }
    // Sets a check box by clicking it when it shows the other state.
    void Tick(HWND dlg, int id, bool on) {
        if ((IsDlgButtonChecked(dlg, id) == 1) != on) Press(dlg, id);
        EXPECT_EQ(IsDlgButtonChecked(dlg, id) == 1, on) << id;
    }
    // A virtual project with one track holding one object of `wave`'s window
    // [from, from + frames) at 1000, the object selected; opened as a user opens it.
    ProjektInfo* ObjectProject(const std::string& wavePath, int32_t from, int32_t frames) {
        const std::string w = plat::os::ToWindowsPath(wavePath);
        ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
        EXPECT_NE(wave, nullptr);
        if (!wave) return nullptr;
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("eq.VIP", 1, 441000, 44100, folder.c_str());
        ProjektInfo* v = CreateProjekt(&r);
        EXPECT_NE(v, nullptr);
        if (!v) return nullptr;
        PlayListEntry* o = qortest::AddFixtureObject(HeadOf<SampleInfo>(&v->pi_TrackList), wave, 1000, 1000 + frames, from);
        o->ple_Flags |= PLE_SELECTED;
        EXPECT_NE(SaveProjektFile(v, folder + "eq.VIP", 1, 0), nullptr);
        DeleteProjekt(v);
        return Open(dir.File("eq.VIP"));
    }
    static PlayListEntry* FirstObject(ProjektInfo* v) {
        return HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList);
    }
};

// One parametric setting: what the user does in the dialog, and the bands it designs.
struct ParaCase {
    const char* name;
    std::function<void(EqualizerOkTest&, HWND)> enter;
    std::vector<RefBandSetting> bands;
    double volume;
};

std::vector<ParaCase> ParaCases() {
    using T = EqualizerOkTest;
    return {
        {"low-mid peak +6 dB at 1 kHz",
         [](T& t, HWND d) { t.TypeAndLeave(d, 1005, "6"); },
         {{kEqTypePeak, 1000, 1, 6}}, 0},
        {"low band peak cut at 100 Hz, Q 2",
         [](T& t, HWND d) {
             t.TypeAndLeave(d, 1002, "-8");
             t.TypeAndLeave(d, 1001, "2");
         },
         {{kEqTypePeak, 100, 2, -8}}, 0},
        {"low shelf +6 dB at 250 Hz",
         [](T& t, HWND d) {
             t.Press(d, 1024);
             t.TypeAndLeave(d, 1000, "250");
             t.TypeAndLeave(d, 1002, "6");
         },
         {{kEqTypeLowShelf, 250, 1, 6}}, 0},
        {"low shelf cut at 250 Hz",
         [](T& t, HWND d) {
             t.Press(d, 1024);
             t.TypeAndLeave(d, 1000, "250");
             t.TypeAndLeave(d, 1002, "-6");
         },
         {{kEqTypeLowShelf, 250, 1, -6}}, 0},
        {"high-pass at 200 Hz", [](T& t, HWND d) {
             t.Press(d, 1023);
             t.TypeAndLeave(d, 1000, "200");
         },
         {{kEqTypeHighPass, 200, 1, 0}}, 0},
        {"high shelf cut at 8 kHz",
         [](T& t, HWND d) {
             t.Press(d, 1027);
             t.TypeAndLeave(d, 1006, "8000");
             t.TypeAndLeave(d, 1008, "-9");
         },
         {{kEqTypeHighShelf, 8000, 1, -9}}, 0},
        {"high shelf boost at 8 kHz",
         [](T& t, HWND d) {
             t.Press(d, 1027);
             t.TypeAndLeave(d, 1006, "8000");
             t.TypeAndLeave(d, 1008, "4");
         },
         {{kEqTypeHighShelf, 8000, 1, 4}}, 0},
        {"low-pass at 3 kHz", [](T& t, HWND d) {
             t.Press(d, 1028);
             t.TypeAndLeave(d, 1006, "3000");
         },
         {{kEqTypeLowPass, 3000, 1, 0}}, 0},
        {"all four bands and the volume",
         [](T& t, HWND d) {
             t.TypeAndLeave(d, 1002, "3");       // 100 Hz
             t.TypeAndLeave(d, 1005, "-4");      // 1 kHz, Q 0.5
             t.TypeAndLeave(d, 1004, "0.5");
             t.TypeAndLeave(d, 1008, "5");       // 10 kHz
             t.TypeAndLeave(d, 1013, "5000.7");  // 5 kHz, whole hertz designed
             t.TypeAndLeave(d, 1015, "-2");
             t.TypeAndLeave(d, 1010, "-3");
         },
         {{kEqTypePeak, 100, 1, 3}, {kEqTypePeak, 1000, 0.5, -4}, {kEqTypePeak, 10000, 1, 5}, {kEqTypePeak, 5000, 1, -2}},
         -3},
        {"volume alone", [](T& t, HWND d) { t.TypeAndLeave(d, 1010, "-6"); }, {}, -6},
        // Bypass compares in the preview; OK applies the equalizer all the same.
        {"peak with the preview bypassed",
         [](T& t, HWND d) {
             t.TypeAndLeave(d, 1015, "5");
             t.Tick(d, 310, true);
         },
         {{kEqTypePeak, 5000, 1, 5}}, 0},
    };
}

// Every band choice on a wave project: OK filters the whole file in place as the
// design's formulas say, on both channels; Undo gives back the file byte for byte.
TEST_F(EqualizerOkTest, ParametricOkFiltersAWaveInPlaceForEveryBandChoiceAndUndoGivesTheBytesBack) {
    const std::string file = Material("in.wav");
    const std::string bytes = qortest::ReadWholeFile(file);
    const std::vector<int16_t> before = Samples(file);
    ASSERT_EQ(before.size(), 88200u);
    ProjektInfo* wave = Open(file);
    ASSERT_NE(wave, nullptr);
    for (const ParaCase& c : ParaCases()) {
        SCOPED_TRACE(c.name);
        bool copyShown = false, crossfadeShown = false;
        h.AnswerModalWith([&](HWND dlg) {
            copyShown = IsWindowVisible(GetDlgItem(dlg, 302));
            crossfadeShown = IsWindowVisible(GetDlgItem(dlg, 4054));
            Press(dlg, 308);  // Reset
            c.enter(*this, dlg);
            Tick(dlg, 302, true);
            Press(dlg, IDOK);
        });
        Command(32998);  // Offline Effects > Parametric Equalizer...
        EXPECT_EQ(h.UnansweredModals(), 0);
        // On a wave "Create Copy" keeps the undo copy of the range; crossfades join it
        // to the rest.
        EXPECT_TRUE(copyShown);
        EXPECT_TRUE(crossfadeShown);
        const std::vector<int16_t> after = Samples(file);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_LE(EqRefWorst(after, EqRefFilter(before, c.bands, c.volume)), 2.0);  // the 16-bit result is dithered
        EXPECT_NE(after, before);
        Command(32968);  // Edit > Undo
        EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << file << " differs from its original bytes";
    }
}

// "Create Copy" on an object: the source file stays byte for byte, the object
// plays a new file beside it named with "_FX", whose samples are the object's
// window filtered; the choice is kept for the next opening; Undo gives the object
// its source back.
TEST_F(EqualizerOkTest, ParametricCreateCopyFiltersACopyOfTheObjectsWindowAndUndoGivesTheSourceBack) {
    const std::string file = Material("src.wav");
    const std::string bytes = qortest::ReadWholeFile(file);
    const std::vector<int16_t> all = Samples(file);
    ProjektInfo* v = ObjectProject(file, 4410, 30000);
    ASSERT_NE(v, nullptr);
    PlayListEntry* o = FirstObject(v);
    ASSERT_NE(o, nullptr);
    ProjektInfo* source = o->ple_Source;
    GetEngineSettings().UndoFunctionFlags = 0;  // the box starts cleared
    bool copyShown = false, crossfadeShown = true, startedTicked = true;
    h.AnswerModalWith([&](HWND dlg) {
        copyShown = IsWindowVisible(GetDlgItem(dlg, 302));
        crossfadeShown = IsWindowVisible(GetDlgItem(dlg, 4054));
        startedTicked = IsDlgButtonChecked(dlg, 302) == 1;
        Press(dlg, 308);
        Press(dlg, 1023);  // band 0: high-pass at 400 Hz
        TypeAndLeave(dlg, 1000, "400");
        TypeAndLeave(dlg, 1005, "6");
        Tick(dlg, 302, true);
        Press(dlg, IDOK);
    });
    Command(32998);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(copyShown);
    EXPECT_FALSE(crossfadeShown);  // an object's copy has no unprocessed neighbour
    EXPECT_FALSE(startedTicked);
    EXPECT_EQ(GetEngineSettings().UndoFunctionFlags & 2, 2);
    EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << file << " differs from its original bytes";
    ASSERT_NE(o->ple_Source, source);
    const std::string copy = plat::os::ToLocalPath(GetProjektFileName(o->ple_Source));
    EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(file).parent_path());
    EXPECT_NE(std::filesystem::path(copy).filename().string().find("_FX"), std::string::npos) << copy;
    EXPECT_EQ(o->ple_SourceStart, 0);
    EXPECT_EQ(o->ple_SourceEnd, 30000);
    EXPECT_EQ(o->ple_StartZeit, 1000);
    const std::vector<int16_t> window(all.begin() + 2 * 4410, all.begin() + 2 * (4410 + 30000));
    const std::vector<int16_t> got = Samples(copy);
    ASSERT_EQ(got.size(), window.size());
    EXPECT_LE(EqRefWorst(got, EqRefFilter(window, {{kEqTypeHighPass, 400, 1, 0}, {kEqTypePeak, 1000, 1, 6}}, 0)), 2.0);

    // The box opens ticked the next time; cleared and OK, the bit is cleared.
    bool ticked = false;
    h.AnswerModalWith([&](HWND dlg) {
        ticked = IsDlgButtonChecked(dlg, 302) == 1;
        Tick(dlg, 302, false);
        Press(dlg, IDCANCEL);
    });
    Command(32998);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(GetEngineSettings().UndoFunctionFlags & 2, 2);  // Cancel stores nothing

    Command(32968);  // Edit > Undo
    PlayListEntry* back = FirstObject(v);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ple_Source, source);
    EXPECT_EQ(back->ple_SourceStart, 4410);
    EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << file << " differs from its original bytes";
}

// "Crossfade" on a marked range of a wave: outside the range nothing changes; the
// filtered range fades in from the original over the first 200 frames and back to
// it over the last 200; the choice lives in the crossfade word. Undo gives the bytes back.
TEST_F(EqualizerOkTest, ParametricCrossfadeJoinsTheFilteredRangeToTheRest) {
    const std::string file = Material("x.wav");
    const std::string bytes = qortest::ReadWholeFile(file);
    const std::vector<int16_t> before = Samples(file);
    ProjektInfo* wave = Open(file);
    ASSERT_NE(wave, nullptr);
    const int32_t fade = 200;
    // A range inside the file has unfiltered material on both sides; the whole
    // file has none, so it gets no fade.
    struct Case {
        bool crossfade;
        int32_t from, to;
        bool edges;
    } cases[] = {{false, 11025, 33075, false}, {true, 11025, 33075, true}, {true, 0, 44100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.crossfade << " " << c.from);
        const int32_t from = c.from, to = c.to;
        wave->pi_RangeInfo.ri_Left = c.from == 0 ? 0 : from;
        wave->pi_RangeInfo.ri_Right = c.from == 0 ? 0 : to;
        h.AnswerModalWith([&](HWND dlg) {
            Press(dlg, 308);
            TypeAndLeave(dlg, 1002, "9");  // 100 Hz, +9 dB: a long response
            Tick(dlg, 4054, c.crossfade);
            Press(dlg, IDOK);
        });
        Command(32998);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ((DestructiveCrossfadeFlags & 2) != 0, c.crossfade);
        const std::vector<int16_t> after = Samples(file);
        ASSERT_EQ(after.size(), before.size());
        const std::vector<int16_t> range(before.begin() + 2 * from, before.begin() + 2 * to);
        const std::vector<double> filtered = EqRefFilter(range, {{kEqTypePeak, 100, 1, 9}}, 0);
        std::vector<double> want(before.begin(), before.end());
        for (size_t i = 0; i < filtered.size(); ++i) {
            const int64_t k = static_cast<int64_t>(i / 2), n = to - from;
            double w = 1.0;
            if (c.edges && k < fade) w = double(k) / fade;
            if (c.edges && k >= n - fade) w = double(n - 1 - k) / fade;
            const double x = range[i];
            want[2 * from + i] = x + w * (filtered[i] - x);
        }
        double worst = 0;
        for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(after[i] - want[i]));
        EXPECT_LE(worst, 2.0);
        // Outside the range, every value as it was.
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + 2 * from, before.begin()));
        EXPECT_TRUE(std::equal(after.begin() + 2 * to, after.end(), before.begin() + 2 * to));
        if (c.edges) {
            EXPECT_EQ(after[2 * from], before[2 * from]);
            EXPECT_EQ(after[2 * to - 1], before[2 * to - 1]);
        }
        Command(32968);
        EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << file << " differs from its original bytes";
    }
}

// "&Play / Stop" of the destructive parametric EQ and "&Test" of the graphic EQ
// play the wave through their real-time preview source; a second press stops.
TEST_F(EqualizerOkTest, PlayPreviewsTheWaveThroughTheEqualizerAndStopsAgain) {
    const std::string file = Material("p.wav");
    ProjektInfo* wave = Open(file);
    ASSERT_NE(wave, nullptr);
    struct Case {
        unsigned command;
        int play, kind;
    } cases[] = {{32998, 189, 3}, {32999, 189, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        bool playing = false, stopped = false;
        int32_t kind = 0;
        ProjektInfo* played = nullptr;
        h.AnswerModalWith([&](HWND dlg) {
            h.Advance(600);
            h.Click(h.Centre(GetDlgItem(dlg, c.play)));
            h.Pump();
            playing = PlaybackActive != 0 && RealtimePreview == 1;
            kind = GetAudioOutUnits()[0].pu_SourceKind;
            played = GetAudioOutUnits()[0].pu_Project;
            h.Advance(600);
            h.Click(h.Centre(GetDlgItem(dlg, c.play)));
            h.Pump();
            stopped = PlaybackActive == 0;
            Press(dlg, IDCANCEL);
        });
        Command(c.command);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_TRUE(playing);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(played, wave);
        EXPECT_TRUE(stopped);
    }
}

// The graphic equalizer: "Create Copy" on an object filters a copy of the
// object's window with the peak bands and Undo gives the object its source back;
// without it the object's source window is filtered in place, without undo copy.
TEST_F(EqualizerOkTest, GraphicOkFiltersACopyOrTheSourceAndUndoGivesEitherBack) {
    const std::string file = Material("g.wav");
    const std::string bytes = qortest::ReadWholeFile(file);
    const std::vector<int16_t> all = Samples(file);
    ProjektInfo* v = ObjectProject(file, 2205, 22050);
    ASSERT_NE(v, nullptr);
    PlayListEntry* o = FirstObject(v);
    ASSERT_NE(o, nullptr);
    ProjektInfo* source = o->ple_Source;
    const std::vector<RefBandSetting> bands{{kEqTypePeak, 300, 2, 7}, {kEqTypePeak, 3000, 1, -5}};
    auto enter = [&](HWND dlg, bool copy) {
        SetDlgItemText(dlg, 1000, "7");  // band 2 (300 Hz), Q 2
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(1000, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1000)));
        SetDlgItemText(dlg, 1013, "2");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(1013, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1013)));
        // Band 4 (3 kHz) by its bar: position 25 is -5 dB.
        SendMessage(dlg, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 25u), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 257)));
        h.Pump();
        Tick(dlg, 308, copy);
        Press(dlg, IDOK);
    };
    const std::vector<int16_t> window(all.begin() + 2 * 2205, all.begin() + 2 * (2205 + 22050));

    h.AnswerModalWith([&](HWND dlg) { enter(dlg, true); });
    Command(32999);  // Offline Effects > Graphic Equalizer...
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(GetEngineSettings().UndoFunctionFlags & 4, 4);
    EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << file << " differs from its original bytes";
    ASSERT_NE(o->ple_Source, source);
    const std::string copy = plat::os::ToLocalPath(GetProjektFileName(o->ple_Source));
    EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(file).parent_path());
    EXPECT_LE(EqRefWorst(Samples(copy), EqRefFilter(window, bands, 0)), 2.0);
    Command(32968);
    o = FirstObject(v);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ple_Source, source);

    // Without the copy: the source's window itself, the rest of the file untouched.
    h.AnswerModalWith([&](HWND dlg) { enter(dlg, false); });
    Command(32999);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(GetEngineSettings().UndoFunctionFlags & 4, 0);
    EXPECT_EQ(o->ple_Source, source);
    const std::vector<int16_t> after = Samples(file);
    ASSERT_EQ(after.size(), all.size());
    const std::vector<int16_t> got(after.begin() + 2 * 2205, after.begin() + 2 * (2205 + 22050));
    EXPECT_LE(EqRefWorst(got, EqRefFilter(window, bands, 0)), 2.0);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 2 * 2205, all.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 2 * (2205 + 22050), after.end(), all.begin() + 2 * (2205 + 22050)));
    // The source is filtered in place; with the box cleared no undo copy of it is
    // kept, so Edit > Undo in its window leaves it filtered.
    ASSERT_NE(OpenProjectWindowFor(source), nullptr);
    ActivateProjekt(source, 0);
    h.Pump();
    Command(32968);
    EXPECT_TRUE(Samples(file) == after) << "no undo copy was asked for";
}

// On a wave project the graphic equalizer filters in place and, with "Create
// Copy" (the undo copy) ticked, Undo gives back the bytes.
TEST_F(EqualizerOkTest, GraphicOkOnAWaveFiltersInPlaceAndUndoGivesTheBytesBack) {
    const std::string file = Material("gw.wav");
    const std::string bytes = qortest::ReadWholeFile(file);
    const std::vector<int16_t> before = Samples(file);
    ASSERT_NE(Open(file), nullptr);
    GetEngineSettings().UndoFunctionFlags = 0;
    bool analyzersOffered = true;
    h.AnswerModalWith([&](HWND dlg) {
        // The FFT views are not offered here.
        analyzersOffered = IsWindowEnabled(GetDlgItem(dlg, 1016)) || IsWindowEnabled(GetDlgItem(dlg, 1017));
        Tick(dlg, 308, true);
        SendMessage(dlg, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 14u), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 258)));
        SendMessage(dlg, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 30u), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 254)));
        SetDlgItemText(dlg, 1010, "2");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(1010, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 1010)));
        h.Pump();
        Tick(dlg, 301, true);  // Bypass: the preview's comparison only
        Press(dlg, IDOK);
    });
    Command(32999);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(GetEngineSettings().UndoFunctionFlags & 4, 4);
    EXPECT_FALSE(analyzersOffered);
    // Band 1 at 100 Hz -10 dB, band 5 at 10 kHz +6 dB, volume +2 dB.
    EXPECT_LE(EqRefWorst(Samples(file), EqRefFilter(before, {{kEqTypePeak, 100, 1, -10}, {kEqTypePeak, 10000, 1, 6}}, 2)), 2.0);
    Command(32968);
    EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << file << " differs from its original bytes";
}

}  // namespace

// Both equalizers place their level meters beside the meter control 4271 as they
// open: input at its left edge, output 8 pixels right of it, both at its bottom
// edge, 8 wide, as high as the control, reading -100 dB.
TEST_F(EqualizerOkTest, TheEqualizersPlaceTheirMetersBesideTheMeterControl) {
    const std::string file = Material("m.wav");
    ProjektInfo* v = ObjectProject(file, 0, 4410);
    ASSERT_NE(v, nullptr);
    for (int command : {32998, 32999}) {
        EqMeters[0] = EqMeters[1] = EqMeter{1, 1, 0.0f, 1, 1};
        RECT control{};
        EqMeter seen[2]{};
        h.AnswerModalWith([&](HWND dlg) {
            WINDOWPLACEMENT wp;
            GetWindowPlacement(GetDlgItem(dlg, 4271), &wp);
            control = wp.rcNormalPosition;
            seen[0] = EqMeters[0], seen[1] = EqMeters[1];
            Press(dlg, IDCANCEL);
        });
        Command(command);
        EXPECT_EQ(h.UnansweredModals(), 0);
        ASSERT_GT(control.bottom, control.top) << command;
        EXPECT_EQ(seen[0].x, control.left) << command;
        EXPECT_EQ(seen[1].x, control.right + 8) << command;
        for (const EqMeter& m : seen) {
            EXPECT_EQ(m.y, control.bottom) << command;
            EXPECT_EQ(m.width, 8) << command;
            EXPECT_EQ(m.height, control.bottom - control.top) << command;
            EXPECT_EQ(m.level, -100.0f) << command;
        }
    }
}

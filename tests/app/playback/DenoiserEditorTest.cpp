// The real-time denoiser's editor through the program, headless: a saved virtual
// project of spoken words (espeak-ng) after a 2 s lead-in of sox noise, with the
// denoiser in its track chain, is opened from the File menu and played on the null
// device; the editor opened on the track chain's denoiser captures the noise from
// the range in the lead-in, takes "High" and -dB 20; the saved project then plays
// through `Qor8_E --play` to the file device with the pauses at least 12 dB below
// the bypassed play; after a reload the editor lists and selects "NoisePrint".
// Besides: the editor's refresh, zoom, advanced settings, noise prints, setups and
// noise types.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DenoisDehiss.h"
#include "AudioEffects/chains/EffectChains.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/restore/SpectralGraph.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "audio/play/PlayControl.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/restoration/RealtimeNoiseEditor.h"
#include "fxdialogs/restoration/SectionHeadings.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "mixer/MixerWindow.h"
#include "ui/skin/Sctrl.h"

using namespace plat::win;

namespace {

constexpr int32_t kRate = 44100;

struct DenoiserEditor : StartedAppFixture {
    ProjektInfo* vip = nullptr;
    int64_t frames = 0;
    void SetUp() override {
        StartedAppFixture::SetUp();
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()) + "\\");
    }
    void TearDown() override {
        AbortPlay(1);
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    // in.wav of the scratch folder: words after 2 s of noise, or a sox tone burst
    // after the noise when espeak-ng is missing; then the project fx.VIP with the
    // denoiser switched on in its track's chain, saved and opened from the File menu.
    bool MakeProject(bool speech = true, const std::string& noiseShape = "") {
        const std::string d = dir.Path() + "/";
        const bool espeak = qortest::Shell("command -v espeak-ng >/dev/null; echo $?") == "0\n";
        std::string words = espeak && speech
                                ? "espeak-ng -w words.wav 'The quick brown fox jumps over the lazy dog. Seven silver "
                                  "ships sailed slowly south.' && sox words.wav -r 44100 -c 2 -b 16 speech.wav pad 2 0.5 "
                                  "norm -6"
                                : "sox -n -r 44100 -c 2 -b 16 speech.wav synth 1.5 sine 440 tremolo 3 100 pad 2 0.5 "
                                  "norm -6";
        if (qortest::Shell("cd '" + d + "' && " + words +
                           " && sox -R -n -r 44100 -c 2 -b 16 noise.wav synth $(soxi -D speech.wav) whitenoise vol 0.03 " + noiseShape +
                           " && sox -m -v 1 speech.wav -v 1 noise.wav -b 16 in.wav 2>&1; echo $?") != "0\n")
            return false;
        frames = std::stoll(qortest::Shell("soxi -s '" + d + "in.wav'"));
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Voice", frames);
        if (!pi) return false;
        const int32_t ids[] = {203};
        SetTrackEffectChain(pi, HeadOf<SampleInfo>(&pi->pi_TrackList), ids, 1);
        if (CAudioEffect* dn = Denoiser(pi)) dn->SwitchOn(true, false, false);
        const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\fx.VIP";
        if (!SaveProjektFile(pi, path, 1, 0)) return false;
        DeleteProjekt(pi);
        vip = qortest::OpenFromFileMenu(h, path, false, qortest::OpenWindow::Newest);
        return vip != nullptr;
    }
    static CAudioEffect* Denoiser(ProjektInfo* pi) {
        CAudioEffChain* chain = qortest::TrackChain(HeadOf<SampleInfo>(&pi->pi_TrackList));
        return chain ? chain->FindFirst(200, kFindIntoGroupers | kFindNoCreate) : nullptr;
    }
    // Opens the editor on the track chain's denoiser as the mixer strip's slot does;
    // `inside` runs while it shows. The editor's result (1 OK, 2 Cancel).
    int32_t OpenEditor(ProjektInfo* pi, const std::function<void(HWND)>& inside) {
        CAudioEffect* dn = Denoiser(pi);
        if (!dn) return -1;
        h.AnswerModalWith([&](HWND dlg) { inside(dlg); });
        EditorRequest request{3, 0, 0, nullptr, -1};
        const int32_t r = dn->OpenEditor(&request);
        return r;
    }
    // The same editor as the user opens it: the mixer opened from its menu on the
    // project, the strip's effect-insert slot that names the denoiser right-clicked.
    // False when no slot of the first strip names it.
    bool OpenEditorFromStripSlot(ProjektInfo* pi, const std::function<void(HWND)>& inside) {
        if (!IsMixerOpen()) Command(33271);  // "&Mixer"
        if (GetMixerProject() != pi) return false;
        for (int32_t slot = 0; slot < VisibleTrackPluginSlots(); ++slot) {
            SctrlControl* c = FindMixerControl(pi, kTrackPluginSlot, 0, slot);
            if (!c || std::strcmp(c->text, "Denoiser") != 0) continue;
            POINT p{(c->left + c->right) / 2, (c->top + c->bottom) / 2};
            ClientToScreen(GetMixerWindow(nullptr), &p);
            h.AnswerModalWith([&](HWND dlg) { inside(dlg); });
            h.Click(p, 1);
            h.Pump();
            return true;
        }
        return false;
    }
    static CDSP1* Editor(ProjektInfo* pi) {
        CAudioEffect* dn = Denoiser(pi);
        DSPA_AECInterface* bridge = nullptr;
        if (dn) dn->Control(3, 0, &bridge);
        return GetNoiseEditorOfBridge(bridge);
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
    void Choose(HWND dlg, int id, int index) {
        SendMessage(GetDlgItem(dlg, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    static std::vector<std::string> Entries(HWND dlg, int id) {
        std::vector<std::string> out;
        HWND list = GetDlgItem(dlg, id);
        const int n = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[300] = {};
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
    static std::string Selected(HWND dlg, int id) {
        HWND list = GetDlgItem(dlg, id);
        const int sel = static_cast<int>(SendMessage(list, CB_GETCURSEL, 0, 0));
        if (sel < 0) return "";
        char buf[300] = {};
        SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buf));
        return buf;
    }
    // The project played by `Qor8_E --play` to the file device, as floats.
    std::vector<float> PlayThroughProgram(const std::string& project, const std::string& out) {
        const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                                " QOR_AUDIO=" + qortest::Quote("file:" + out) + " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless --play " +
                                qortest::Quote(project) + " > " + qortest::Quote(dir.File("program.log")) + " 2>&1; echo $?";
        EXPECT_EQ(qortest::Shell(cmd), "0\n") << qortest::Shell("cat " + qortest::Quote(dir.File("program.log")));
        return qortest::ReadSamples(out, out + ".raw");
    }
    static double LevelDb(const std::vector<float>& v, size_t from, size_t to) {
        double s = 0.0;
        for (size_t i = 2 * from; i < 2 * to && i < v.size(); ++i) s += static_cast<double>(v[i]) * v[i];
        return 10.0 * std::log10(s / static_cast<double>(2 * (to - from)) + 1e-30);
    }
};

}  // namespace

TEST_F(DenoiserEditor, CapturedPrintLowersThePausesAndComesBackAfterAReload) {
    ASSERT_TRUE(MakeProject());
    // The range starts in the lead-in of noise; the project plays on the null device.
    vip->pi_RangeInfo.ri_Left = kRate / 2;
    vip->pi_RangeInfo.ri_Right = kRate;
    ASSERT_EQ(MySpace(vip, 0) >= 0, true);
    bool playing = false;
    std::vector<std::string> listed;
    std::string selected, mixShown;
    int okEnabledWithAdvanced = -1, okEnabledAfter = -1, headingColoured = 0, confirmed = 0;
    const bool opened = OpenEditorFromStripSlot(vip, [&](HWND dlg) {
        playing = PlaybackActive != 0;
        Click(dlg, 471);  // capture
        Click(dlg, 321);  // absorption "High"
        Type(dlg, 255, "20");
        listed = Entries(dlg, 251);
        selected = Selected(dlg, 251);
        Click(dlg, 1009);
        okEnabledWithAdvanced = IsWindowEnabled(GetDlgItem(dlg, IDOK)) ? 1 : 0;
        if (CDSP1* ed = Editor(vip); ed && ed->advanced) {
            qortest::Screenshot(h, ed->advanced->Handle(), "denoiser-advanced-222", qortest::ShotCheck::Drawn);
            SendMessage(ed->advanced->Handle(), WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
            h.Pump();
        }
        okEnabledAfter = IsWindowEnabled(GetDlgItem(dlg, IDOK)) ? 1 : 0;
        InvalidateRect(dlg, nullptr, true);
        h.Pump();
        mixShown = GetWindowString(GetDlgItem(dlg, 255));
        qortest::Screenshot(h, dlg, "denoiser-editor-200", qortest::ShotCheck::Drawn);
        for (int id : {973, 983, 987}) {
            namespace pg = plat::gfx;
            pg::Surface surface(4, 4, pg::RGB(1, 2, 3));
            pg::DC dc(&surface, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, 4, 4}));
            const LRESULT brush = SendMessage(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                                              reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
            headingColoured += brush && dc.GetTextColor() == TitleTextColor && dc.GetBkColor() == TitleBackColor;
        }
        Click(dlg, IDOK);
        confirmed = 1;
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(playing);
    EXPECT_EQ(okEnabledWithAdvanced, 0);
    EXPECT_EQ(okEnabledAfter, 1);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "NoisePrint"), listed.end());
    EXPECT_EQ(selected, "NoisePrint");
    EXPECT_EQ(mixShown, "20");
    EXPECT_EQ(headingColoured, 3);  // the section headings in the heading colours
    CAudioEffect* dn = Denoiser(vip);
    ASSERT_NE(dn, nullptr);
    EXPECT_FLOAT_EQ(dn->GetParameterValue(1), 20.0f);
    // The capture took 11025 frames of the lead-in.
    ProjektInfo* captured = GetNoiseSampleProjekt();
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->pi_Length, 11025);
    const auto* print = reinterpret_cast<const float*>(dn->GetBufferData(11, 1024 * 4));
    ASSERT_NE(print, nullptr);
    EXPECT_GT(print[100], 0.0f);
    std::vector<float> kept(print, print + 1024);
    AbortPlay(1);
    const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\fx.VIP";
    ASSERT_NE(SaveProjektFile(vip, path, 1, 0), nullptr);
    // The same project with the denoiser bypassed, for the comparison.
    dn->SetBypass(true, true, false);
    ASSERT_NE(SaveProjektFile(vip, plat::os::ToWindowsPath(dir.Path()) + "\\off.VIP", 1, 0), nullptr);
    dn->SetBypass(false, true, false);

    const std::vector<float> on = PlayThroughProgram(dir.File("fx.VIP"), dir.File("on.wav"));
    const std::vector<float> off = PlayThroughProgram(dir.File("off.VIP"), dir.File("off.wav"));
    // Both plays start where the saved play position stands and run to the end.
    ASSERT_EQ(on.size(), off.size());
    const int64_t skipped = frames - static_cast<int64_t>(on.size() / 2);
    ASSERT_GE(skipped, 0);
    ASSERT_LT(skipped, kRate / 2);
    // The pauses: the lead-in after the captured part and the half second after the words.
    const int64_t pauses[][2] = {{kRate, 2 * kRate - 4096}, {frames - kRate / 2 + 4096, frames - 2048}};
    for (const auto& p : pauses) {
        const size_t from = static_cast<size_t>(p[0] - skipped), to = static_cast<size_t>(p[1] - skipped);
        const double quiet = LevelDb(on, from, to), loud = LevelDb(off, from, to);
        EXPECT_LE(quiet, loud - 12.0) << p[0] << ": " << quiet << " vs " << loud;
    }

    // After a reload the editor lists and selects "NoisePrint"; the prints came back.
    CloseProjekt(vip, 0);
    ProjektInfo* back = qortest::OpenFromFileMenu(h, path, false, qortest::OpenWindow::Newest);
    ASSERT_NE(back, nullptr);
    CAudioEffect* again = Denoiser(back);
    ASSERT_NE(again, nullptr);
    const auto* reloaded = reinterpret_cast<const float*>(again->GetBufferData(11, 1024 * 4));
    ASSERT_NE(reloaded, nullptr);
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(reloaded[i], kept[i]) << i;
    std::string reselected;
    OpenEditor(back, [&](HWND dlg) {
        reselected = Selected(dlg, 251);
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(reselected, "NoisePrint");
    const auto* backup = reinterpret_cast<const float*>(again->GetBufferData(14, 1024 * 4));
    ASSERT_NE(backup, nullptr);
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(backup[i], kept[i]) << i;
}

// The refresh shows the fields as typed values: a "mix" of 40 shows as "100" and
// stays 40, an "ampfaktor" of 37.6 becomes its whole part 37; "100" typed is stored
// as typed. Changes reach the effect
// at once and Cancel undoes none. The window is at least 270 pixels high. The zoom
// buttons stop at their limits and "All" twice restores the level.
TEST_F(DenoiserEditor, TheRefreshShowsWithoutWritingBackAndTheZoomKeepsItsLimits) {
    ASSERT_TRUE(MakeProject(false));
    CAudioEffect* dn = Denoiser(vip);
    ASSERT_NE(dn, nullptr);
    dn->SetParameterValue(1, 40.0f, false, true);
    dn->SetParameterValue(0, 37.6f, false, true);
    std::string shownMix;
    float mixAfterPaint = 0, ampAfterPaint = 0, mixTyped = 0, attackTyped = 0;
    int height = 0;
    float zoomAtTen = -1, zoomAtZero = -1, zoomBack = -1;
    int drawnAtLimits = -1;
    bool stillOpen = false;
    const int32_t r = OpenEditor(vip, [&](HWND dlg) {
        RECT wr{};
        GetWindowRect(dlg, &wr);
        height = wr.bottom - wr.top;
        InvalidateRect(dlg, nullptr, true);
        h.Pump();
        shownMix = GetWindowString(GetDlgItem(dlg, 255));
        mixAfterPaint = dn->GetParameterValue(1);
        ampAfterPaint = dn->GetParameterValue(0);
        Type(dlg, 255, "100");
        mixTyped = dn->GetParameterValue(1);
        Type(dlg, 255, "17.9");
        Type(dlg, 256, "7");
        CDSP1* ed = Editor(vip);
        attackTyped = ed ? ed->smoothing[1] : -1;
        if (ed) {
            drawnAtLimits = 0;
            for (int i = 0; i < 12; ++i) ed->Zoom(468);
            zoomAtTen = ed->zoomLevel;
            // "In" at 10 changes nothing and asks for no drawing; "Out" at 0 likewise.
            ed->graphDirty = false;
            ed->Zoom(468);
            drawnAtLimits += ed->graphDirty ? 1 : 0;
            for (int i = 0; i < 12; ++i) ed->Zoom(467);
            zoomAtZero = ed->zoomLevel;
            ed->graphDirty = false;
            ed->Zoom(467);
            drawnAtLimits += ed->graphDirty ? 1 : 0;
            ed->Zoom(468), ed->Zoom(468), ed->Zoom(468);
            ed->Zoom(470), ed->Zoom(470);
            zoomBack = ed->zoomLevel;
        }
        // A Fine value outside 0 .. 100 keeps the editor open after the message.
        Type(dlg, 463, "250");
        h.AnswerModalKey(VK_RETURN);
        Click(dlg, IDOK);
        stillOpen = IsWindow(dlg);
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(r, 3);  // cancelled
    EXPECT_GE(height, 270);
    EXPECT_EQ(shownMix, "100");
    EXPECT_FLOAT_EQ(mixAfterPaint, 40.0f);
    EXPECT_FLOAT_EQ(ampAfterPaint, 37.0f);
    // What is typed is stored as typed, even the 100 a mix of 40 shows as.
    EXPECT_FLOAT_EQ(mixTyped, 100.0f);
    EXPECT_EQ(attackTyped, 7);
    EXPECT_FLOAT_EQ(zoomAtTen, 10.0f);
    EXPECT_FLOAT_EQ(zoomAtZero, 0.0f);
    EXPECT_EQ(drawnAtLimits, 0);
    EXPECT_FLOAT_EQ(zoomBack, 3.0f);
    EXPECT_TRUE(stillOpen);
    bool messaged = false;
    for (const auto& m : h.Modals()) messaged = messaged || m.text.find("100") != std::string::npos;
    EXPECT_TRUE(messaged);
    // Cancel restores nothing: the typed mix stays.
    EXPECT_FLOAT_EQ(dn->GetParameterValue(1), 17.0f);
    // Without a window (and without control 502) a refresh with "inversflag" set touches no control.
    CDSP1* ed = Editor(vip);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->window, nullptr);
    ed->SetRemovedNoiseOnly(true);
    ed->Refresh();
    EXPECT_TRUE(ed->IsRemovedNoiseOnly());
    EXPECT_FLOAT_EQ(dn->GetParameterValue(1), 17.0f);
}

// The advanced settings: "16384" changes the edited resolution only; time 10 sets
// the analysis frames and the resolution from the list index; the editor's "Low"
// and this "High" both give precision 8 in both records.
TEST_F(DenoiserEditor, AdvancedSettingsEditTheRecordsTheyName) {
    ASSERT_TRUE(MakeProject(false));
    int32_t edited16384 = 0, processing16384 = 0, frames10 = 0, res10 = 0, lowEditor = 0, highAdvanced = 0,
            processingHigh = 0;
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        Click(dlg, 1009);
        ASSERT_NE(ed->advanced, nullptr);
        HWND adv = ed->advanced->Handle();
        Choose(adv, 350, 6);
        edited16384 = ed->edited.Resolution;
        processing16384 = ed->Processing()->Resolution;
        Choose(adv, 350, 3);
        Choose(adv, 351, 9);
        frames10 = ed->edited.Anal_Frames;
        res10 = ed->edited.Resolution;
        Click(adv, 363);
        Click(dlg, 384);
        lowEditor = ed->edited.Filter_Precision;
        Click(adv, 363);
        Click(adv, 373);
        highAdvanced = ed->edited.Filter_Precision;
        processingHigh = ed->Processing()->Filter_Precision;
        Click(adv, 2);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(edited16384, 16384);
    EXPECT_EQ(processing16384, 2048);
    EXPECT_EQ(frames10, 10);
    EXPECT_EQ(res10, 2048);
    EXPECT_EQ(lowEditor, 8);
    EXPECT_EQ(highAdvanced, 8);
    EXPECT_EQ(processingHigh, 8);
    // Cancel with the advanced settings open takes them along.
    OpenEditor(vip, [&](HWND dlg) {
        Click(dlg, 1009);
        Click(dlg, IDCANCEL);
    });
    CDSP1* ed = Editor(vip);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->advanced, nullptr);
    EXPECT_EQ(ed->advancedOpen, 0);
}

// The analysis controls of the advanced settings re-derive Zoomx from the zoom
// level (level x 100 on a linear axis, 2^level on a logarithmic one, 1 becoming 0,
// within 0..1000); the precision and morph radios leave it alone.
TEST_F(DenoiserEditor, AdvancedAnalysisControlsUpdateTheZoom) {
    ASSERT_TRUE(MakeProject(false));
    struct Case {
        int control;
        int16_t axis;  // 1 linear, 2 logarithmic
        float level;
        bool updates;
    };
    const Case cases[] = {{160, 2, 3.0f, true}, {327, 1, 3.0f, true}, {355, 1, 12.0f, true},
                          {161, 2, 0.0f, true}, {373, 1, 4.0f, false}, {376, 2, 5.0f, false}};
    std::vector<int> got, want;
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        Click(dlg, 1009);
        ASSERT_NE(ed->advanced, nullptr);
        HWND adv = ed->advanced->Handle();
        for (const Case& c : cases) {
            ed->edited.Freq_lin_vs_log = c.axis;
            ed->zoomLevel = c.level;
            ed->edited.Zoomx = 77;
            Click(adv, c.control);
            got.push_back(ed->edited.Zoomx);
            double z = c.axis == 1 ? c.level * 100.0 : std::pow(2.0, c.level);
            if (c.axis != 1 && z == 1.0) z = 0.0;
            want.push_back(c.updates ? static_cast<int>(std::min(z, 1000.0)) : 77);
        }
        ed->edited.Freq_lin_vs_log = 1;
        ed->zoomLevel = 2.0f;
        ed->edited.Zoomx = 77;
        Choose(adv, 351, 4);
        got.push_back(ed->edited.Zoomx);
        want.push_back(200);
        Click(adv, 2);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(got, want);
}

// The editor's own zoom buttons derive Zoomx from the level they set, as the
// analysis controls do (level x 100 linear, 2^level logarithmic with 1 becoming 0,
// within 0..1000), and put the horizontal scroll value at (1000 - Scrollx) x 10.
TEST_F(DenoiserEditor, TheZoomButtonsDeriveTheGraphZoom) {
    ASSERT_TRUE(MakeProject(false));
    struct Case {
        int16_t axis;
        std::vector<int> presses;
        float level;
    };
    const Case cases[] = {{1, {468, 468}, 2.0f},      {2, {468, 468, 468}, 3.0f}, {2, {468, 467}, 0.0f},
                          {1, {469}, 10.0f},          {2, {469}, 10.0f},          {2, {468, 470}, 0.0f},
                          {1, {468, 470, 470}, 1.0f}, {2, {468}, 1.0f}};
    std::vector<int> got, want;
    std::vector<int32_t> scrolls;
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        for (const Case& c : cases) {
            ed->zoomLevel = 0.0f, ed->zoomAll = 0;
            ed->edited.Freq_lin_vs_log = c.axis;
            ed->edited.Zoomx = 77;
            ed->edited.Scrollx = 250.0f;
            for (int id : c.presses) Click(dlg, id);
            EXPECT_FLOAT_EQ(ed->zoomLevel, c.level);
            got.push_back(ed->edited.Zoomx);
            double z = c.axis == 1 ? c.level * 100.0 : std::pow(2.0, c.level);
            if (c.axis != 1 && z == 1.0) z = 0.0;
            want.push_back(static_cast<int>(std::min(z, 1000.0)));
            scrolls.push_back(ed->scrollX);
        }
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(got, want);
    EXPECT_EQ(scrolls, std::vector<int32_t>(std::size(cases), 7500));
}

// Capture lengths; a second capture closes the first; the list rules of the
// noise-print folder; the placeholders replace each other; "NoisePrint" after a
// file restores the backups without measuring the file; the additions file reaches
// the denoiser; storing proposes "PrivateNoisePrintSample.hdp".
TEST_F(DenoiserEditor, NoisePrintsAreCapturedListedChosenAndStored) {
    ASSERT_TRUE(MakeProject(false));
    CAudioEffect* dn = Denoiser(vip);
    ASSERT_NE(dn, nullptr);
    const std::string folder = dir.Path() + "/fx-preset/NoisePrintSamples/";
    ASSERT_EQ(qortest::Shell("mkdir -p '" + folder + "' && cd '" + folder +
                             "' && sox -n -r 44100 -c 2 -b 16 Hum.wav synth 0.5 sine 50 vol 0.2 && "
                             "sox -n -r 44100 -c 2 -b 16 NoiseSample.wav synth 0.2 whitenoise && "
                             "printf 'not audio' > Broken.wav; echo $?"),
              "0\n");
    qortest::WriteTextFile(folder + "Hum.nsa", "[NoiseSampleAdditions]\r\nNoiseLevel=63\r\nNoiseReduction=9\r\n");
    vip->pi_RangeInfo.ri_Left = kRate / 4;
    vip->pi_RangeInfo.ri_Right = kRate;
    // Save As answers as cancelled, keeping the name it was offered.
    const auto saveAs = GetRtNoiseEditorServices().saveProjectAs;
    static std::string g_proposed;
    g_proposed.clear();
    GetRtNoiseEditorServices().saveProjectAs = [](ProjektInfo*, const char* name) {
        g_proposed = name ? name : "";
        return 0;
    };
    struct LengthCase {
        float autoFlag, length;
        int32_t frames;
    };
    const LengthCase lengths[] = {{1, 2500, 11025}, {0, 500, 4410}, {0, 25000, 110250}};
    std::vector<std::string> listed, afterPlaceholders;
    bool defaultReported = true;
    std::vector<float> analysedBeforeFile, analysedAfterBack;
    float levelFromAdditions = 0, mixFromAdditions = 0;
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        for (const LengthCase& c : lengths) {
            dn->SetParameterValue(4, c.autoFlag, false, true);
            dn->SetParameterValue(3, c.length, false, true);
            EXPECT_EQ(ed->CaptureLength(), c.frames) << c.length;
            Click(dlg, 471);
            ProjektInfo* made = GetNoiseSampleProjekt();
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->pi_Length, c.frames) << c.length;
            // The earlier capture was closed: one internal noise project is open.
            int open = 0;
            for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
                open += std::strcmp(p->pi_Name, "NoiseSample") == 0 ? 1 : 0;
            EXPECT_EQ(open, 1) << c.length;
        }
        listed = Entries(dlg, 251);
        defaultReported = ed->FillNoisePrintList();
        const float* a = reinterpret_cast<const float*>(dn->GetBufferData(13, 1024 * 4));
        analysedBeforeFile.assign(a, a + 1024);
        // A file, then the captured print again: the backups come back, the file is not measured.
        const auto& names = ed->prints;
        const auto hum = std::find(names.begin(), names.end(), "Hum");
        ASSERT_NE(hum, names.end());
        Choose(dlg, 251, static_cast<int>(hum - names.begin()));
        levelFromAdditions = dn->GetParameterValue(0);
        mixFromAdditions = dn->GetParameterValue(1);
        const auto back = std::find(ed->prints.begin(), ed->prints.end(), "NoisePrint");
        ASSERT_NE(back, ed->prints.end());
        Choose(dlg, 251, static_cast<int>(back - ed->prints.begin()));
        analysedAfterBack.assign(a, a + 1024);
        ed->AddNoisePrintName("NoisePrint*");
        afterPlaceholders = ed->prints;
        Click(dlg, 189);
        Click(dlg, IDOK);
    });
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Hum"), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "NoiseSample"), listed.end());
    EXPECT_FALSE(defaultReported);
    EXPECT_FLOAT_EQ(levelFromAdditions, 63.0f);
    EXPECT_FLOAT_EQ(mixFromAdditions, 9.0f);
    ASSERT_EQ(analysedAfterBack.size(), 1024u);
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(analysedAfterBack[i], analysedBeforeFile[i]) << i;
    EXPECT_EQ(std::count(afterPlaceholders.begin(), afterPlaceholders.end(), "NoisePrint"), 0);
    EXPECT_EQ(std::count(afterPlaceholders.begin(), afterPlaceholders.end(), "NoisePrint*"), 1);
    EXPECT_NE(g_proposed.find("PrivateNoisePrintSample.hdp"), std::string::npos) << g_proposed;
    GetRtNoiseEditorServices().saveProjectAs = saveAs;
    // A "Default" print file makes the list report it.
    ASSERT_EQ(qortest::Shell("cd '" + folder + "' && sox -n -r 44100 -c 1 -b 16 Default.wav synth 0.2 whitenoise; echo $?"),
              "0\n");
    CDSP1* ed = Editor(vip);
    ASSERT_NE(ed, nullptr);
    EXPECT_TRUE(ed->FillNoisePrintList());
    // A print file that is not audio gives no print.
    ed->prints = {"Broken"};
    ed->printSelected = 0;
    ed->OpenSelectedNoisePrint();
    EXPECT_EQ(ed->noiseSampleProject, nullptr);
}

// Noise types and audio materials; setups written and read back; a "Mix" key; a
// "Res" of 5 and other values out of range; a cancelled file dialog.
TEST_F(DenoiserEditor, NoiseTypesAndSetups) {
    ASSERT_TRUE(MakeProject(false));
    CAudioEffect* dn = Denoiser(vip);
    ASSERT_NE(dn, nullptr);
    struct MaterialCase {
        int material, res, resolution;
    };
    const MaterialCase materials[] = {{0, 1, 2048}, {1, 3, 8192}, {2, 1, 2048}, {3, 2, 4096}, {4, 3, 8192}};
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        for (int noise = 0; noise < 7; ++noise) {
            Choose(dlg, 387, noise);
            for (const MaterialCase& c : materials) {
                ed->edited.Filter_Precision = 3;
                // The choice reloads the noise sample, which re-initialises the
                // engine: its filter frames are made anew (ready again).
                SpectralWorkState* work = ed->engine->Block<SpectralWorkState>(kSlotSpectralWork);
                ASSERT_NE(work, nullptr);
                work->buffersReady = 0;
                Choose(dlg, 388, c.material);
                EXPECT_EQ(work->buffersReady, 1) << noise << " " << c.material;
                EXPECT_EQ(ed->settings.Res, c.res) << noise << " " << c.material;
                EXPECT_EQ(ed->edited.Resolution, c.resolution) << noise << " " << c.material;
                EXPECT_EQ(ed->edited.Filter_Precision, 8) << noise << " " << c.material;
                EXPECT_EQ(ed->Processing()->Resolution, c.resolution);
            }
        }
        // A setup written and read back restores every key.
        Choose(dlg, 387, 4);
        Choose(dlg, 388, 3);
        ed->edited.Drawmode = 2, ed->edited.Freq_lin_vs_log = 2, ed->edited.dB_lin_vs_log = 1;
        ed->edited.Filter_Precision = 4;
        ed->settings.StrengthFine = 3;
        dn->SetParameterValue(1, 27.0f, false, true);
        const std::string file = dir.File("Setup.nrd");
        ASSERT_TRUE(ed->WriteSetup(file));
        const RtNoiseSettings kept = ed->settings;
        const int16_t smooth = ed->smoothing[3], attack = ed->smoothing[1], release = ed->smoothing[2];
        ed->settings = RtNoiseSettings{};
        ed->smoothing[1] = ed->smoothing[2] = ed->smoothing[3] = 0;
        ed->edited.Drawmode = 1, ed->edited.Freq_lin_vs_log = 1, ed->edited.dB_lin_vs_log = 2;
        ed->edited.Filter_Precision = 3;
        dn->SetParameterValue(1, 5.0f, false, true);
        ASSERT_TRUE(ed->ReadSetup(file));
        EXPECT_EQ(ed->settings.Presaudio, kept.Presaudio);
        EXPECT_EQ(ed->settings.Presnoise, kept.Presnoise);
        EXPECT_EQ(ed->settings.StrengthFine, 3);
        EXPECT_EQ(ed->settings.Strength, kept.Strength);
        EXPECT_EQ(ed->settings.Stren, kept.Stren);
        EXPECT_EQ(ed->settings.Res, kept.Res);
        EXPECT_EQ(ed->smoothing[3], smooth);
        EXPECT_EQ(ed->smoothing[1], attack);
        EXPECT_EQ(ed->smoothing[2], release);
        EXPECT_EQ(ed->edited.Filter_Precision, 4);
        EXPECT_EQ(ed->edited.Drawmode, 2);
        EXPECT_EQ(ed->edited.Freq_lin_vs_log, 2);
        EXPECT_EQ(ed->edited.dB_lin_vs_log, 1);
        EXPECT_FLOAT_EQ(dn->GetParameterValue(1), 27.0f);
        // A "Mix" key gives mix 40; "Res" 5 leaves the resolution; bad values take the defaults.
        plat::os::WritePrivateProfileString("Denoising", "Mix", "3", file);
        plat::os::WritePrivateProfileString("Denoising", "Res", "5", file);
        plat::os::WritePrivateProfileString("Denoising", "Presnoise", "9", file);
        plat::os::WritePrivateProfileString("Denoising", "Precision", "1", file);
        plat::os::WritePrivateProfileString("Denoising", "PrecisionRT", "abc", file);
        ed->edited.Resolution = 4096;
        ASSERT_TRUE(ed->ReadSetup(file));
        ed->AfterSettingsLoaded();
        EXPECT_FLOAT_EQ(dn->GetParameterValue(1), 40.0f);
        EXPECT_EQ(ed->edited.Resolution, 4096);
        EXPECT_EQ(ed->settings.Presnoise, 1);
        EXPECT_EQ(ed->edited.Filter_Precision, 4);
        // A cancelled file dialog changes nothing.
        const RtNoiseSettings before = ed->settings;
        h.AnswerModalKey(VK_ESCAPE);
        Click(dlg, 483);
        EXPECT_EQ(ed->settings.Res, before.Res);
        EXPECT_EQ(ed->settings.Presnoise, before.Presnoise);
        Click(dlg, IDOK);
    });
}

// "Play Original" on a virtual project plays the first selected object's source
// over the mapped range; with no object selected nothing plays. The advanced
// settings of a mono project of one track disable the channel radios but a checked one.
TEST_F(DenoiserEditor, PlayOriginalAndTheChannelsOfAMonoProject) {
    ASSERT_TRUE(MakeProject(false));
    vip->pi_RangeInfo.ri_Left = kRate / 2;
    vip->pi_RangeInfo.ri_Right = kRate;
    PlayListEntry* object = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&vip->pi_TrackList)->si_ObjectList);
    ASSERT_NE(object, nullptr);
    ProjektInfo* source = object->ple_Source;
    ASSERT_NE(source, nullptr);
    bool playedWithout = true, playedWith = false;
    OpenEditor(vip, [&](HWND dlg) {
        object->ple_Flags &= ~PLE_SELECTED;
        Click(dlg, 494);
        playedWithout = PlaybackActive != 0;
        object->ple_Flags |= PLE_SELECTED;
        Click(dlg, 494);
        playedWith = PlaybackActive != 0;
        AbortPlay(1);
        Click(dlg, IDOK);
    });
    EXPECT_FALSE(playedWithout);
    EXPECT_TRUE(playedWith);
    EXPECT_EQ(source->pi_RangeInfo.ri_Left, kRate / 2);
    EXPECT_EQ(source->pi_RangeInfo.ri_Right, kRate);

    // A mono wave project of one track as the working project.
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 1 -b 16 '" + dir.File("mono.wav") + "' synth 0.5 sine 300; echo $?"),
              "0\n");
    ProjektInfo* mono = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("mono.wav")), false,
                                                  qortest::OpenWindow::Newest);
    ASSERT_NE(mono, nullptr);
    CDSP1* ed = Editor(vip);
    ASSERT_NE(ed, nullptr);
    int enabled[3] = {-1, -1, -1}, checked[3] = {-1, -1, -1};
    std::vector<float> monoPrint, first, second;
    OpenEditor(vip, [&](HWND dlg) {
        ed->workingProject = mono;
        ed->edited.Channels = 3;
        Click(dlg, 1009);
        ASSERT_NE(ed->advanced, nullptr);
        for (int i = 0; i < 3; ++i) {
            enabled[i] = IsWindowEnabled(GetDlgItem(ed->advanced->Handle(), 353 + i)) ? 1 : 0;
            checked[i] = static_cast<int>(IsDlgButtonChecked(ed->advanced->Handle(), 353 + i));
        }
        Click(ed->advanced->Handle(), 2);
        // A print captured from the mono project: its one print is the averaged
        // spectrum and both channels' prints.
        Click(dlg, 471);
        monoPrint = ed->book.averaged;
        const auto* p1 = reinterpret_cast<const float*>(Denoiser(vip)->GetBufferData(11, 1025 * 4));
        const auto* p2 = reinterpret_cast<const float*>(Denoiser(vip)->GetBufferData(12, 1025 * 4));
        if (p1 && p2) {
            first.assign(p1, p1 + 1024);
            second.assign(p2, p2 + 1024);
        }
        Click(dlg, IDOK);
    });
    ASSERT_EQ(monoPrint.size(), 1024u);
    EXPECT_EQ(first, monoPrint);
    EXPECT_EQ(second, monoPrint);
    EXPECT_GT(*std::max_element(monoPrint.begin(), monoPrint.end()), 0.0f);
    EXPECT_EQ(enabled[0], 0);
    EXPECT_EQ(enabled[1], 0);
    EXPECT_EQ(enabled[2], 1);
    EXPECT_EQ(checked[2], 1);
}

// The denoiser's presets are the editor's noise prints: its first look prepares
// the editor without a window (the "removed noise only" setting kept), the names
// come from the list, and choosing one lets the editor load it.
TEST_F(DenoiserEditor, TheDenoisersPresetsAreTheEditorsNoisePrints) {
    ASSERT_TRUE(MakeProject(false));
    const std::string folder = dir.Path() + "/fx-preset/NoisePrintSamples/";
    ASSERT_EQ(qortest::Shell("mkdir -p '" + folder + "' && cd '" + folder +
                             "' && sox -n -r 44100 -c 2 -b 16 Alpha.wav synth 0.3 whitenoise vol 0.1 && "
                             "sox -n -r 44100 -c 2 -b 16 Hum.wav synth 0.3 sine 50 vol 0.2; echo $?"),
              "0\n");
    CAudioEffect* dn = Denoiser(vip);
    ASSERT_NE(dn, nullptr);
    dn->SetParameterValue(12, 1.0f, false, true);  // removed noise only
    EXPECT_STREQ(dn->GetFirstPresetName(), "Alpha");
    EXPECT_STREQ(dn->GetNextPresetName(), "Hum");
    EXPECT_STREQ(dn->GetNextPresetName(), "");
    EXPECT_STREQ(dn->GetPresetName(1), "Hum");
    EXPECT_FLOAT_EQ(dn->GetParameterValue(12), 1.0f);
    dn->ApplyPresetAt(1, 0);
    auto* shell = dynamic_cast<CSpectralToolShell*>(dn);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->NoisePrintName(), "Hum");
    EXPECT_EQ(shell->GetCurrentNoiseIndex(), 2);
    const auto* print = reinterpret_cast<const float*>(dn->GetBufferData(11, 1024 * 4));
    ASSERT_NE(print, nullptr);
    EXPECT_GT(*std::max_element(print, print + 1024), 0.0f);
}

// A print measured at resolution "High" (8192 points) is averaged into the 1024
// bins of the print buffers, at the level of a 2048-point print, and writes
// nothing past them.
TEST_F(DenoiserEditor, AHighResolutionPrintFitsTheBuffers) {
    ASSERT_TRUE(MakeProject(false));
    vip->pi_RangeInfo.ri_Left = kRate / 4;
    vip->pi_RangeInfo.ri_Right = kRate;
    CAudioEffect* dn = Denoiser(vip);
    ASSERT_NE(dn, nullptr);
    double low = 0, high = 0;
    float after = 0;
    OpenEditor(vip, [&](HWND dlg) {
        auto* print = reinterpret_cast<float*>(dn->GetBufferData(11, 1025 * 4));
        ASSERT_NE(print, nullptr);
        print[1024] = -5.0f;
        Click(dlg, 381);
        Click(dlg, 471);
        for (int i = 100; i < 900; ++i) low += print[i];
        // The two channels' prints differ; the book's averaged spectrum is their mean.
        const auto* second = reinterpret_cast<const float*>(dn->GetBufferData(12, 1025 * 4));
        ASSERT_NE(second, nullptr);
        CDSP1* measured = Editor(vip);
        ASSERT_NE(measured, nullptr);
        ASSERT_EQ(measured->book.averaged.size(), 1024u);
        int differing = 0;
        for (int i = 0; i < 1024; ++i) {
            differing += print[i] != second[i] ? 1 : 0;
            ASSERT_EQ(measured->book.averaged[static_cast<size_t>(i)], (print[i] + second[i]) / 2.0f) << i;
        }
        EXPECT_GT(differing, 500);
        Click(dlg, 383);
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        EXPECT_EQ(ed->book.lastResolution, 8192);  // measured again at the new resolution
        for (int i = 100; i < 900; ++i) high += print[i];
        after = print[1024];
        Click(dlg, IDOK);
    });
    ASSERT_GT(low, 0.0);
    EXPECT_NEAR(high / low, 1.0, 0.15);
    EXPECT_EQ(after, -5.0f);
}

// Command 362 measures the noise sample again and applies the edit mode to the graph
// curve and the filter curve; command 373 scales the graph curve down to the noise
// print's sum and makes the filter curve its ratio to the print. Every bin is checked
// against the formula computed here.
TEST_F(DenoiserEditor, TheFilterAnalysisAndNormalisingFollowTheEditMode) {
    ASSERT_TRUE(MakeProject(false));
    vip->pi_RangeInfo.ri_Left = kRate / 4;
    vip->pi_RangeInfo.ri_Right = kRate;
    bool ran = false;
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        Click(dlg, 471);  // capture from the noise lead-in
        ASSERT_NE(ed->noiseSampleProject, nullptr);
        const int32_t bins = ed->edited.Resolution / 2;
        ASSERT_EQ(bins, 1024);
        float* filter = GetFilterEditorBuffer(ed->Link(), 10, bins * 4);
        ASSERT_NE(filter, nullptr);
        auto shape = [](int32_t i) { return 0.5f + 0.25f * static_cast<float>(i % 7); };  // 1.0 at i % 7 == 2
        for (int32_t i = 0; i < bins; ++i) filter[i] = shape(i);
        const float* a = GetDenoiserBuffer(ed->Link(), "Analysebuffer");
        ASSERT_NE(a, nullptr);

        // Filter editing: graph := analysis x filter.
        Click(dlg, 478);
        EXPECT_EQ(ed->edited.Edit_Mode, 2);
        Click(dlg, 362);
        EXPECT_EQ(ed->command362, 1);
        int bad = 0;
        for (int32_t i = 0; i < bins; ++i) bad += ed->graphCurve[i] == a[i] * shape(i) ? 0 : 1;
        EXPECT_EQ(bad, 0);

        // Spectral editing: where the filter is flat the graph takes the analysis,
        // elsewhere the filter becomes graph / analysis.
        const std::vector<float> graphBefore(ed->graphCurve.begin(), ed->graphCurve.begin() + bins);
        Click(dlg, 479);
        EXPECT_EQ(ed->edited.Edit_Mode, 3);
        Click(dlg, 362);
        bad = 0;
        for (int32_t i = 0; i < bins; ++i) {
            if (shape(i) == 1.0f)
                bad += ed->graphCurve[i] == a[i] ? 0 : 1;
            else if (a[i] != 0.0f)
                bad += ed->graphCurve[i] == graphBefore[i] && filter[i] == graphBefore[i] / a[i] ? 0 : 1;
        }
        EXPECT_EQ(bad, 0);

        // Normalising: c = min(sum a, sum reference) / sum graph, applied when below 1.
        for (int32_t i = 0; i < bins; ++i) ed->graphCurve[i] = 2.0f * a[i] + 1e-6f;
        const std::vector<float> g(ed->graphCurve.begin(), ed->graphCurve.begin() + bins);
        double sa = 0.0, sg = 0.0;
        for (int32_t i = 0; i < bins; ++i) sa += a[i], sg += g[i];
        const double c = sa / sg;
        ASSERT_LT(c, 1.0);
        Click(dlg, 373);
        double worst = 0.0, worstRatio = 0.0;
        for (int32_t i = 0; i < bins; ++i) {
            worst = std::max(worst, std::abs(ed->graphCurve[i] - g[i] * c) / (g[i] * c + 1e-30));
            if (a[i] > 0.0f)
                worstRatio = std::max(worstRatio, std::abs(filter[i] - ed->graphCurve[i] / a[i]) /
                                                      (ed->graphCurve[i] / a[i] + 1e-30));
        }
        EXPECT_LT(worst, 1e-5);
        EXPECT_LT(worstRatio, 1e-5);
        // A curve already below the print's sum is left as it is.
        const std::vector<float> low(ed->graphCurve.begin(), ed->graphCurve.begin() + bins);
        for (int32_t i = 0; i < bins; ++i) ed->graphCurve[i] = 0.5f * low[i];
        Click(dlg, 373);
        bad = 0;
        for (int32_t i = 0; i < bins; ++i) bad += ed->graphCurve[i] == 0.5f * low[i] ? 0 : 1;
        EXPECT_EQ(bad, 0);
        ran = true;
        Click(dlg, IDCANCEL);
    });
    EXPECT_TRUE(ran);
}

// The graph is drawn again only when one of its drawing inputs changed since the
// last drawing.
// The graph curve after a resolution command: the first Resolution / 2 values are
// "ampfaktor" times the analysed noise spectrum (smoothing off).
TEST_F(DenoiserEditor, TheGraphCurveIsTheAnalysisTimesTheFineAmount) {
    ASSERT_TRUE(MakeProject(false));
    vip->pi_RangeInfo.ri_Left = kRate / 4;
    vip->pi_RangeInfo.ri_Right = kRate;
    bool ran = false;
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        Click(dlg, 471);  // capture from the noise lead-in
        ASSERT_NE(ed->noiseSampleProject, nullptr);
        Type(dlg, 259, "0");
        for (const char* fine : {"30", "75"}) {
            Type(dlg, 463, fine);
            Click(dlg, 381);  // 2048 points: 1024 values
            const float* a = GetDenoiserBuffer(ed->Link(), "Analysebuffer");
            ASSERT_NE(a, nullptr);
            ASSERT_GE(ed->graphCurve.size(), 1024u);
            const float amp = static_cast<float>(std::atof(fine));
            int bad = 0, nonzero = 0;
            for (int32_t i = 0; i < 1024; ++i) {
                bad += ed->graphCurve[static_cast<size_t>(i)] == amp * a[i] ? 0 : 1;
                nonzero += a[i] != 0.0f ? 1 : 0;
            }
            EXPECT_EQ(bad, 0) << fine;
            EXPECT_GT(nonzero, 500);
        }
        ran = true;
        Click(dlg, IDCANCEL);
    });
    EXPECT_TRUE(ran);
}

TEST_F(DenoiserEditor, TheGraphIsRedrawnOnlyWhenItsInputsChanged) {
    ASSERT_TRUE(MakeProject(false));
    struct Case {
        int id;
        bool redraws;
    };
    // The editor opens with view mode 1, linear frequencies, logarithmic dB, edit mode 3.
    const Case cases[] = {{485, false}, {484, true}, {484, false}, {489, false}, {488, true},
                          {479, false}, {478, true}, {480, false}, {481, true}};
    bool ran = false;
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        // Before the engine has started (nothing played yet) no change draws.
        ASSERT_FALSE(ed->EngineStarted());
        ed->RecordDrawingInputs();
        const int32_t idle = ed->drawingsAsked;
        Click(dlg, 484);
        Click(dlg, 485);
        EXPECT_EQ(ed->drawingsAsked, idle);
        // Playing the project starts it.
        ASSERT_GE(MySpace(vip, 0), 0);
        ASSERT_TRUE(RunUntil([&] { return ed->EngineStarted(); }));
        for (const Case& c : cases) {
            UpdateWindow(dlg);
            h.Pump();
            ed->RecordDrawingInputs();  // as at a drawing
            const int32_t before = ed->drawingsAsked;
            Click(dlg, c.id);
            EXPECT_EQ(ed->drawingsAsked - before, c.redraws ? 1 : 0) << c.id;
        }
        // Typing the Smooth value it already has asks for nothing; another one redraws.
        ed->RecordDrawingInputs();
        int32_t before = ed->drawingsAsked;
        Type(dlg, 259, std::to_string(ed->smoothing[3]));
        EXPECT_EQ(ed->drawingsAsked, before);
        Type(dlg, 259, std::to_string(ed->smoothing[3] + 3));
        EXPECT_GT(ed->drawingsAsked, before);
        ran = true;
        Click(dlg, IDCANCEL);
    });
    EXPECT_TRUE(ran);
}

// The graph takes its rectangle from control 507 and draws on black with the
// layout's colours and divisions: 5 frequency, 12 note, 4 level and 8 filter lines.
TEST_F(DenoiserEditor, TheGraphLayoutComesFromItsControlAndColourTable) {
    ASSERT_TRUE(MakeProject(false));
    bool ran = false;
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        HWND g = GetDlgItem(dlg, 507);
        ASSERT_NE(g, nullptr);
        RECT r{};
        GetWindowRect(g, &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(dlg, &a), ScreenToClient(dlg, &b);
        const NoiseGraphLayout& l = ed->graphLayout;
        EXPECT_EQ(l.left, a.x);
        EXPECT_EQ(l.top, a.y);
        EXPECT_EQ(l.right, b.x);
        EXPECT_EQ(l.bottom, b.y);
        struct Entry {
            int index;
            uint32_t value;
        };
        const Entry table[] = {{5, 0x000000}, {8, 0x0000FF}, {9, 0x00FFFF}, {14, 0x02FFFF00}, {17, 0x02FFFF00},
                               {19, 0x02FFFF00}, {16, 0x020000FF}, {20, 0x020000FF}, {18, 0x0200FFFF},
                               {21, 0x0200FFFF}, {22, 0x008000}, {23, 5}, {24, 12}, {25, 4}, {26, 8}};
        for (const Entry& e : table) EXPECT_EQ(l.colours[e.index], e.value) << e.index;
        InvalidateRect(dlg, nullptr, true);
        UpdateWindow(dlg);
        h.Pump();
        const OfflineGraphFrame& f = GetOfflineGraphFrame();
        EXPECT_EQ(f.hzDivisions, 5);
        EXPECT_EQ(f.noteDivisions, 12);
        EXPECT_EQ(f.levelDivisions, 4);
        EXPECT_EQ(f.filterDivisions, 8);
        EXPECT_EQ(f.axis, 0x008000u);
        EXPECT_EQ(f.filter, 0x0000FFu);
        // The drawing's pens are freed after it.
        EXPECT_FALSE(ed->noisePensMade);
        ran = true;
        Click(dlg, IDCANCEL);
    });
    EXPECT_TRUE(ran);
}

namespace {

// An immediate redraw (a new noise print, a curve change) paints the graph into
// the editor's window at once, through a device context of the window, without
// waiting for the window's next paint: a graph area painted over from outside is
// painted again (its background, axes and curves) before any message is pumped.
TEST_F(DenoiserEditor, AnImmediateRedrawPaintsTheGraphIntoTheWindowAtOnce) {
    ASSERT_TRUE(MakeProject(false));
    bool dirtyAfter = true;
    int64_t markedBefore = 0, markedAfter = -1, backgroundAfter = 0;
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        // Playing the project starts the engine, whose analysis the graph shows.
        ASSERT_GE(MySpace(vip, 0), 0);
        ASSERT_TRUE(RunUntil([&] { return ed->EngineStarted(); }));
        ed->DrawGraphNow();  // lays the graph out
        const OfflineGraphFrame f = GetOfflineGraphFrame();
        ASSERT_GT(f.right - f.left, 40);
        ASSERT_GT(f.bottom - f.top, 40);
        const plat::gfx::COLORREF marker = plat::gfx::RGB(3, 250, 7);
        HDC dc = GetDC(dlg);
        ASSERT_NE(dc, nullptr);
        const RECT graph{f.left, f.top, f.right, f.bottom};
        dc->FillSolidRect(&graph, marker);
        ReleaseDC(dlg, dc);
        auto count = [&](plat::gfx::COLORREF c) {
            const plat::gfx::Surface shot = SnapshotWindow(dlg, true);
            int64_t n = 0;
            for (int y = f.top; y < f.bottom; ++y)
                for (int x = f.left; x < f.right; ++x) n += shot.GetColor(x, y) == c ? 1 : 0;
            return n;
        };
        markedBefore = count(marker);
        ed->DrawGraphNow();
        dirtyAfter = ed->graphDirty;
        markedAfter = count(marker);
        backgroundAfter = count(GetOfflineGraphFrame().background);
        Click(dlg, IDCANCEL);
    });
    EXPECT_GT(markedBefore, 1600) << "the marker was painted";
    EXPECT_FALSE(dirtyAfter) << "the graph was painted at once";
    EXPECT_EQ(markedAfter, 0) << "the graph was painted over the marker";
    EXPECT_GT(backgroundAfter, markedBefore / 2) << "most of the graph is its background again";
}

}  // namespace

namespace {

// The graph against the material: with a noise sample of noise falling 6 dB an
// octave above 1.5 kHz, the analysed spectrum the editor draws after the capture
// stands, at a table of frequencies, as far above or below its level at 500 Hz as
// the sample's own spectrum measured here (Hann frames of 2048 values, both
// channels), within 1.5 dB; each point is the mean over 25 bins around it.
TEST_F(DenoiserEditor, TheDrawnNoiseSpectrumIsTheMeasuredSpectrumOfTheSample) {
    ASSERT_TRUE(MakeProject(false, "lowpass -1 1500"));
    vip->pi_RangeInfo.ri_Left = kRate / 2;
    vip->pi_RangeInfo.ri_Right = kRate;
    const int kHz[] = {500, 1500, 3000, 6000, 10000};
    constexpr int kN = 2048, kHalfBand = 12;
    std::vector<double> drawn;
    int32_t columnsRead = 0;
    OpenEditor(vip, [&](HWND dlg) {
        CDSP1* ed = Editor(vip);
        ASSERT_NE(ed, nullptr);
        ASSERT_GE(MySpace(vip, 0), 0);
        ASSERT_TRUE(RunUntil([&] { return ed->EngineStarted(); }));
        Click(dlg, 471);  // capture the range
        AbortPlay(1);
        ed->DrawGraphNow();
        const OfflineGraphFrame& f = GetOfflineGraphFrame();
        const plat::gfx::COLORREF pen = f.spectrum & 0xFFFFFFu;
        const plat::gfx::Surface shot = SnapshotWindow(dlg, true);
        for (int hz : kHz) {
            const double centre = static_cast<double>(hz) * kN / kRate;
            double sum = 0.0;
            int n = 0;
            for (int x = f.left + 1; x < f.right; ++x) {
                const double bin = NoiseGraphXToBin(static_cast<float>(x));
                if (std::fabs(bin - centre) > kHalfBand) continue;
                double rows = 0.0;
                int hits = 0;
                for (int y = f.top + 1; y < f.bottom; ++y)
                    if ((shot.GetColor(x, y) & 0xFFFFFFu) == pen) rows += y, ++hits;
                if (hits == 0) continue;
                sum += 20.0 * std::log10(NoiseYToLevel(static_cast<float>(rows / hits))), ++n;
            }
            columnsRead += n;
            drawn.push_back(n > 0 ? sum / n : -999.0);
        }
        Click(dlg, IDCANCEL);
    });
    ASSERT_EQ(drawn.size(), std::size(kHz));
    EXPECT_GT(columnsRead, 5 * 5);
    // The sample's spectrum over the captured range.
    const std::vector<int16_t> v = qortest::Samples16(dir.File("in.wav"));
    const int64_t from = kRate / 2, to = kRate;
    std::vector<double> measured;
    for (int hz : kHz) {
        const int centre = static_cast<int>(std::lround(static_cast<double>(hz) * kN / kRate));
        double power = 0.0;
        int count = 0;
        for (int64_t at = from; at + kN <= to; at += kN / 2)
            for (int c = 0; c < 2; ++c)
                for (int k = centre - kHalfBand; k <= centre + kHalfBand; ++k) {
                    double re = 0.0, im = 0.0;
                    for (int i = 0; i < kN; ++i) {
                        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kN);
                        const double x = w * v[static_cast<size_t>(2 * (at + i) + c)];
                        re += x * std::cos(2.0 * M_PI * k * i / kN), im -= x * std::sin(2.0 * M_PI * k * i / kN);
                    }
                    power += re * re + im * im, ++count;
                }
        measured.push_back(10.0 * std::log10(power / count));
    }
    for (size_t i = 1; i < drawn.size(); ++i)
        EXPECT_NEAR(drawn[i] - drawn[0], measured[i] - measured[0], 1.5)
            << kHz[i] << " Hz: drawn " << drawn[i] - drawn[0] << " dB, measured " << measured[i] - measured[0] << " dB";
}

}  // namespace

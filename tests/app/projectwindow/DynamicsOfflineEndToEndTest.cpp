// The dynamics dialogs through the program, headless: a sox-made step file (a
// 1 kHz sine in steps of -40 .. -3 dBFS) is opened from the File menu, Offline
// Effects > Distortion... and the dynamics type are answered as a user fills the
// dialogs, and the file then equals the double-precision model of the processor
// sample by sample; Undo restores it. The declipping dialog's checks and marks,
// the distortion dialog's limits, and the pictures of the three dialogs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DSP/dynamics/Compr.h"
#include "DynamicsReference.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/offline/OfflineCommands.h"
#include "audio/play/PlayControl.h"
#include "platform/audio/WaveDevice.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"
#include "app/dynamics/OfflineOkChecks.h"
#include "engine/projects/Registry.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DynamicsGraph.h"
#include "fxdialogs/dynamics/DeclipDialog.h"
#include "fxdialogs/dynamics/DistortionDialog.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "ui/controls/BK_Library.h"
#include "ui/controls/display/BK_Static.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

struct DynamicsOffline : StartedAppFixture {
    std::string previousBackend;
    void SetUp() override {
        // The previews play on the null device, whatever an earlier test of the run selected.
        previousBackend = plat::audio::OutputBackendSpec();
        ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        // Presets of the test's own folder; the dialogs' remembered state as at start.
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        DynamicsUnsavedFlag = 0;
        DynamicsPresetIndex = 0;
        DynamicsLoadFolder.clear();
        DynamicsSaveFolder.clear();
    }
    void TearDown() override {
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
        if (!previousBackend.empty()) plat::audio::SelectOutputBackend(previousBackend);
    }
    std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    // The step fixture: stereo 16-bit, `seconds` per step.
    std::string Steps(const std::string& name, double seconds) {
        const double levels[] = {-40, -30, -20, -12, -6, -3};
        std::string list;
        for (int i = 0; i < 6; ++i) {
            const std::string part = dir.File(name + std::to_string(i) + ".wav");
            char vol[32];
            std::snprintf(vol, sizeof vol, "%.1fdB", levels[i]);
            EXPECT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(part) + " synth " +
                                     std::to_string(seconds) + " sine 1000 vol " + vol));
            list += qortest::Quote(part) + " ";
        }
        const std::string out = dir.File(name + ".wav");
        EXPECT_TRUE(qortest::Sox("-D " + list + qortest::Quote(out)));
        return out;
    }
    void TypeInto(pw::HWND dlg, int id, const std::string& text) {
        pw::HWND edit = pw::GetDlgItem(dlg, id);
        ASSERT_NE(edit, nullptr) << id;
        h.Click(h.Centre(edit));
        h.Pump();
        pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
        h.Text(text);
        h.Key(pw::VK_TAB);
        h.Pump();
        h.Advance(600);  // the next click is no double click
    }
    void Click(pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
        h.Advance(600);
    }
    // The project's values as the program holds them.
    static std::vector<int16_t> ProjectSamples(ProjektInfo* pi) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        std::vector<int16_t> v;
        VPointer* vp = t ? CreateSamplePointer(t, 0, VP_READ, "T", 1, 0) : nullptr;
        for (int64_t i = 0; vp && i < t->si_Size; ++i) v.push_back(static_cast<int16_t>(ReadPointerValue(vp)));
        if (vp) DeleteVPointer(vp);
        return v;
    }
    static std::string Text(pw::HWND dlg, int id) { return pw::GetWindowString(pw::GetDlgItem(dlg, id)); }
    void SetCheck(pw::HWND dlg, int id, bool on) {
        if ((pw::IsDlgButtonChecked(dlg, id) != 0) != on) Click(dlg, id);
    }
    // The model over the whole file in the processing's calls.
    static std::vector<int16_t> Model(qortest::DynamicsModel m, const std::vector<int16_t>& in) {
        std::vector<double> x(in.begin(), in.end());
        std::vector<int16_t> out;
        for (int64_t v = 0; v < static_cast<int64_t>(x.size()); v += kDynamicsOfflineFrames * 2)
            m.Run(x, v, kDynamicsOfflineFrames * 2, &out);
        return out;
    }
    static int MaxDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
        EXPECT_EQ(a.size(), b.size());
        int d = 0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::abs(a[i] - b[i]));
        return d;
    }
    static double PeakDb(const std::vector<int16_t>& v, size_t from, size_t to) {
        int p = 0;
        for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::abs(int{v[i]}));
        return 20.0 * std::log10(std::max(p, 1) / 32767.0);
    }
};

}  // namespace

// Distortion... level 60, threshold -20: the file follows the waveshaper in mode 6
// value by value; Undo gives the steps back.
TEST_F(DynamicsOffline, DistortionProcessesTheRangeAndUndoRestoresIt) {
    const std::string file = Steps("dist", 0.5);
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    std::string caption;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        if (!pw::IsDlgButtonChecked(dlg, 302)) Click(dlg, 302);  // Copy: the processing keeps an undo copy
        TypeInto(dlg, 498, "60");
        TypeInto(dlg, 281, "-20");
        Click(dlg, pw::IDOK);
    });
    Command(33867);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Distortion - destructive");
    const std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), in.size());
    const std::vector<int16_t> table = qortest::DistortionTableModel(60, -20);
    qortest::DynamicsModel m;
    m.mode = 6, m.attack = m.release = 0.2, m.table = &table;
    EXPECT_LE(MaxDiff(out, Model(m, in)), 2);
    // Each step's peak lies on the curve: table[peak] of the step's input peak.
    for (int i = 0; i < 6; ++i) {
        const size_t a = i * 44100 + 22050, b = (i + 1) * 44100;
        int peakIn = 0;
        for (size_t k = a; k < b; ++k) peakIn = std::max(peakIn, std::abs(int{in[k]}));
        EXPECT_NEAR(PeakDb(out, a, b), 20.0 * std::log10(table[static_cast<size_t>(peakIn)] / 32767.0), 0.2) << i;
    }
    EXPECT_EQ(ProjectSamples(w), out);
    Command(32968);  // Undo
    EXPECT_EQ(ProjectSamples(w), in);
}

// The dynamics type ("Limiter" at -12 dB): each step's peak follows the
// limiter's curve and the file equals the model.
TEST_F(DynamicsOffline, TheLimiterHoldsTheStepsOfTheFile) {
    const std::string file = Steps("lim", 1.0);
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    std::string ratio, gate, gain, negativeRatio;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND modes = pw::GetDlgItem(dlg, 935);
        // "Compressor": a negative ratio is taken as 1 by value (never a turned-over signal).
        pw::SendMessage(modes, pw::CB_SETCURSEL, 0, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(modes));
        TypeInto(dlg, 274, "-3");
        negativeRatio = Text(dlg, 274);
        // "Gate" first: its defaults, then "Limiter 100", whose ratio 100 comes down to 10.
        pw::SendMessage(modes, pw::CB_SETCURSEL, 3, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(modes));
        gate = Text(dlg, 277) + " " + Text(dlg, 283) + " " + (pw::IsWindowEnabled(pw::GetDlgItem(dlg, 271)) ? "on" : "off");
        pw::SendMessage(modes, pw::CB_SETCURSEL, 4, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(modes));
        ratio = Text(dlg, 274);
        pw::SendMessage(modes, pw::CB_SETCURSEL, 5, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(modes));
        TypeInto(dlg, 271, "-12");
        TypeInto(dlg, 289, "-25");
        gain = Text(dlg, 289);
        TypeInto(dlg, 289, "0");
        Click(dlg, pw::IDOK);
    });
    ApplyOfflineEffect(w, kDynamicsEffectType, 0, 0, 0, nullptr);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(gate, "-40 50.0 off");
    EXPECT_EQ(ratio, "10.00");
    EXPECT_EQ(negativeRatio, "1.00");
    EXPECT_EQ(gain, "-20.0");
    const std::vector<int16_t> out = Samples(file);
    qortest::DynamicsModel m;
    m.mode = 3, m.threshold = -12, m.ratio = 10, m.attack = 2, m.release = 6;
    EXPECT_LE(MaxDiff(out, Model(m, in)), 4);
    const double expect[] = {-40, -30, -20, -12, -12, -12};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(PeakDb(out, i * 88200 + 44100, (i + 1) * 88200), expect[i], 0.5) << "step " << i;
}

// The distortion dialog's limits: 250 shows 100, a threshold of 5 shows 0, level 0
// frees the table; Cancel changes nothing in the file.
TEST_F(DynamicsOffline, DistortionLimitsItsValuesAndFreesTheTableAtZero) {
    const std::string file = dir.File("d.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 0.3 sine 440 vol 0.3"));
    const std::vector<int16_t> in = Samples(file);
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest), nullptr);
    std::string level, threshold, keys, wantKeys;
    bool tableAt60 = false, tableAt0 = true, graphDrawn = false, graphFollows = false;
    unsigned graphListeners = 0;
    int64_t graphMissed = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        // Each control is registered with the skin under its own key.
        static const std::pair<int, const char*> kKeys[] = {
            {4365, "IDC_STATIC_PRESET"}, {1004, "IDC_S_LEVEL"},          {4484, "IDC_STATIC1"},
            {1005, "IDC_S_TRESH"},       {4485, "IDC_STATIC2"},          {898, "IDC_S_LINE1"},
            {968, "IDC_S_FRAME_GRAPH"},  {1003, "IDC_S_FRAME_GROUP"},    {850, "IDC_S_FRAME_PRESETS"},
            {815, "IDC_S_FRAME_VOL"},    {191, "IDC_SAVE_SETUP"},        {190, "IDC_LOAD_SETUP"},
            {194, "IDC_DEL_SETUP"},      {1, "IDOK"},                    {2, "IDCANCEL"},
            {57670, "ID_HELP"},          {189, "IDC_TEST"},              {192, "IDC_TEST_SOLO"},
            {4144, "IDC_DESTRUCTIVE_OPTIONS"}, {236, "IDC_RESET_PEAK"},  {308, "IDC_Reset"},
            {301, "IDC_BYPASS"},         {302, "IDC_ENABLE_UNDO"},       {4054, "IDC_ENABLE_CROSSFADE"},
            {498, "IDC_DIST_LEVEL"},     {281, "IDC_DIST2"},             {1002, "IDC_CB_PRESET"},
            {1001, "IDC_FAD_DIST"},      {1000, "IDC_FAD_DIST2"},        {508, "IDC_COMP_PICTURE"},
            {2417, "IDC_DBI"}};
        for (const auto& [id, key] : kKeys) {
            const auto* c = pw::FindWindowHook<CIBK_ControlIdentification>(pw::GetDlgItem(dlg, id));
            keys += std::to_string(id) + "=" + (c && c->Name() ? c->Name() : "-") + " ";
            wantKeys += std::to_string(id) + "=" + key + " ";
        }
        TypeInto(dlg, 498, "250");
        TypeInto(dlg, 281, "5");
        level = Text(dlg, 498);
        threshold = Text(dlg, 281);
        TypeInto(dlg, 498, "60");
        tableAt60 = DistortionSettings.table != nullptr;
        // The graph picture is drawn through the static by the dialog as its listener:
        // its pixels are the transfer curve of the current table, drawn on their own.
        pw::HWND graph = pw::GetDlgItem(dlg, 508);
        if (const auto* picture = pw::FindWindowHook<CBK_Static>(graph)) graphListeners = picture->Count();
        h.Paint();
        const pg::Surface at60 = h.Snapshot(graph);
        pg::HDC dc = pg::CreateCompatibleDC(nullptr);
        pg::HBITMAP bm = pg::CreateCompatibleBitmap(dc, at60.Width(), at60.Height());
        pg::HBITMAP old = dc->SelectObject(bm);
        // Over the same ground (what the painter leaves is the picture's background).
        bm->surface.Fill(pg::RGB(255, 0, 255));
        PaintDistortionGraph(dc, 28, 29, DistortionSettings.table, 60);
        int64_t painted = 0;
        graphMissed = 0;
        for (int32_t y = 0; y < at60.Height(); ++y)
            for (int32_t x = 0; x < at60.Width(); ++x) {
                const pg::COLORREF want = bm->surface.GetColor(x, y);
                if (want == pg::RGB(255, 0, 255)) continue;
                ++painted;
                graphMissed += at60.GetColor(x, y) == want ? 0 : 1;
            }
        graphDrawn = painted > at60.Width() * at60.Height() / 2;
        dc->SelectObject(old);
        pg::DeleteObject(bm);
        pg::DeleteDC(dc);
        TypeInto(dlg, 498, "0");
        tableAt0 = DistortionSettings.table != nullptr;
        h.Paint();
        graphFollows = h.Snapshot(graph).CountDifferences(at60) > 0;
        Click(dlg, pw::IDCANCEL);
    });
    Command(33867);
    EXPECT_EQ(keys, wantKeys);
    EXPECT_EQ(level, "100");
    EXPECT_EQ(threshold, "0");
    EXPECT_TRUE(tableAt60);
    EXPECT_FALSE(tableAt0);
    EXPECT_EQ(graphListeners, 1u);
    EXPECT_TRUE(graphDrawn);
    EXPECT_EQ(graphMissed, 0);
    EXPECT_TRUE(graphFollows);
    EXPECT_EQ(Samples(file), in);
}

// Declipping...: the caption, the level shown as the range's height, the level
// taken from the height, and the checks of the two counts.
TEST_F(DynamicsOffline, DeclippingChecksAndMarksItsValues) {
    const std::string file = dir.File("c.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 0.5 sine 440 vol 0.5"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    std::string caption, fromHeight, samples0, samples31, smooth19;
    int32_t marked = 0, smooth0 = 0;
    std::vector<std::string> messages;
    w->pi_RangeFullHeight = 0;  // ranges of their own height
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        TypeInto(dlg, 324, "-3");
        marked = w->pi_RangeInfo.ri_Top;
        w->pi_RangeInfo.ri_Left = 100, w->pi_RangeInfo.ri_Right = 5000;
        w->pi_RangeInfo.ri_Top = 16384, w->pi_RangeInfo.ri_Bottom = -16384;
        Click(dlg, 173);
        fromHeight = Text(dlg, 324);
        TypeInto(dlg, 323, "0");
        samples0 = Text(dlg, 323);
        TypeInto(dlg, 323, "31");
        samples31 = Text(dlg, 323);
        TypeInto(dlg, 326, "19");
        smooth19 = Text(dlg, 326);
        TypeInto(dlg, 326, "0");
        smooth0 = DeclipParameters.Smooth;
        Click(dlg, pw::IDCANCEL);
    });
    Command(33260);
    // The command marks the whole file; without a range the button only says so.
    h.AnswerModalWith([&](pw::HWND dlg) {
        w->pi_RangeInfo.ri_Left = w->pi_RangeInfo.ri_Right = 0;
        Click(dlg, 173);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    h.AnswerModalKey(pw::VK_RETURN);  // the message
    Command(33260);
    EXPECT_EQ(caption, "Declipping - destructive");
    EXPECT_EQ(marked, 23197);
    EXPECT_EQ(fromHeight, "-6.0");
    EXPECT_EQ(samples0, "0");
    EXPECT_EQ(samples31, "2");
    EXPECT_EQ(smooth19, "1");
    EXPECT_EQ(smooth0, 1);
    bool noRange = false;
    for (const auto& m : h.Modals()) {
        noRange = noRange || m.text.find("No range marked!") != std::string::npos;
    }
    EXPECT_TRUE(noRange);
    EXPECT_EQ(h.UnansweredModals(), 0);
    h.AnswerModal(pw::IDOK);
    EXPECT_EQ(RunDeclipDialog(w, 1), 1);
    h.AnswerModal(pw::IDCANCEL);
    EXPECT_EQ(RunDeclipDialog(w, 1), 0);

    // A level far above full scale is checked before it is marked: the mark stays
    // within full scale. The batch page's Cancel (context 6) gives the values back.
    w->pi_RangeInfo.ri_Left = 100, w->pi_RangeInfo.ri_Right = 5000;
    int32_t markedHigh = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        TypeInto(dlg, 324, "200");
        markedHigh = w->pi_RangeInfo.ri_Top;
        Click(dlg, pw::IDCANCEL);
    });
    Command(33260);
    EXPECT_GE(markedHigh, 0);
    EXPECT_LE(markedHigh, 32767);
    const DeclipParameterSet kept = DeclipParameters;
    h.AnswerModalWith([&](pw::HWND dlg) {
        TypeInto(dlg, 323, "5");
        TypeInto(dlg, 326, "7");
        Click(dlg, pw::IDCANCEL);
    });
    EXPECT_EQ(RunDeclipDialog(nullptr, 6), 0);
    EXPECT_EQ(DeclipParameters.Samples, kept.Samples);
    EXPECT_EQ(DeclipParameters.Smooth, kept.Smooth);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The pictures of Distortion... and Declipping..., each opened by its command.
TEST_F(DynamicsOffline, ScreenshotDistortionAndDeclipping) {
    const std::string file = Steps("shot", 0.2);
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest), nullptr);
    h.AnswerModalWith([&](pw::HWND dlg) {
        TypeInto(dlg, 498, "60");
        TypeInto(dlg, 281, "-20");
        qortest::Screenshot(h, dlg, "dynamics-2154-distortion", qortest::ShotCheck::Drawn);
        Click(dlg, pw::IDCANCEL);
    });
    Command(33867);
    h.AnswerModalWith([&](pw::HWND dlg) {
        qortest::Screenshot(h, dlg, "dynamics-1561-declipping", qortest::ShotCheck::Drawn);
        Click(dlg, pw::IDCANCEL);
    });
    Command(33260);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The compressor's preset list: an empty folder lists 220 alone with Delete off; a
// "Type" 6 preset loads as "Gate"; a file without "[Dynamics" in its first 29
// bytes is not listed; a cancelled Save writes nothing; a preset of another folder
// shows 149; after an OK that differs from the preset the next opening selects 220
// and keeps the values of that OK.
TEST_F(DynamicsOffline, CompressorPresetList) {
    const std::string file = dir.File("p.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 0.2 sine 440 vol 0.3"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    auto entries = [](pw::HWND dlg) {
        std::vector<std::string> out;
        pw::HWND list = pw::GetDlgItem(dlg, 504);
        const int n = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char t[300] = {};
            pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(t));
            out.push_back(t);
        }
        return out;
    };
    std::vector<std::string> empty;
    bool deleteOn = true;
    h.AnswerModalWith([&](pw::HWND dlg) {
        empty = entries(dlg);
        deleteOn = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 194));
        h.AnswerModal(pw::IDCANCEL);  // the Save file dialog
        Click(dlg, 191);
        Click(dlg, pw::IDCANCEL);
    });
    ApplyOfflineEffect(w, kDynamicsEffectType, 0, 0, 0, nullptr);
    EXPECT_EQ(empty, std::vector<std::string>{"Unsaved Parameters  (Offline Editing) "});
    EXPECT_FALSE(deleteOn);
    EXPECT_TRUE(qortest::Shell("ls " + qortest::Quote(dir.Path() + "fx-preset") + " 2>/dev/null").empty());

    qortest::WriteTextFile(dir.Path() + "fx-preset/Gated.dyn", "[Dynamics]\r\nType=6\r\nThreshold=-30\r\nGate=-50\r\n");
    qortest::WriteTextFile(dir.Path() + "fx-preset/Late.dyn", std::string(26, ';') + "\r\n[Dynamics]\r\nType=2\r\n");
    qortest::Shell("mkdir -p " + qortest::Quote(dir.Path() + "elsewhere"));
    qortest::WriteTextFile(dir.Path() + "elsewhere/Far.dyn", "[Dynamics]\r\nType=2\r\nThreshold=-17\r\nRatio=3\r\n");
    std::vector<std::string> listed;
    int gateEntry = -1, farEntry = -1;
    std::string farText, farThreshold;
    h.AnswerModalWith([&](pw::HWND dlg) {
        listed = entries(dlg);
        pw::SendDlgItemMessage(dlg, 504, pw::CB_SETCURSEL, 1, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(504, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 504)));
        gateEntry = static_cast<int>(pw::SendDlgItemMessage(dlg, 935, pw::CB_GETCURSEL, 0, 0));
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.Path() + "elsewhere/Far.dyn"));
        Click(dlg, 190);
        farEntry = static_cast<int>(pw::SendDlgItemMessage(dlg, 504, pw::CB_GETCURSEL, 0, 0));
        char t[300] = {};
        pw::SendDlgItemMessage(dlg, 504, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(farEntry), reinterpret_cast<pw::LPARAM>(t));
        farText = t;
        farThreshold = Text(dlg, 271);
        TypeInto(dlg, 271, "-25");  // differs from the preset
        Click(dlg, pw::IDOK);
    });
    ApplyOfflineEffect(w, kDynamicsEffectType, 0, 0, 0, nullptr);
    EXPECT_EQ(listed, (std::vector<std::string>{"Unsaved Parameters  (Offline Editing) ", "Gated"}));
    EXPECT_EQ(gateEntry, 3);
    EXPECT_EQ(farText.rfind("Preset from another directory", 0), 0u) << farText;
    EXPECT_EQ(farThreshold, "-17.0");
    EXPECT_EQ(DynamicsUnsavedFlag, 1);

    std::string selected, threshold;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND list = pw::GetDlgItem(dlg, 504);
        char t[300] = {};
        pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0)),
                        reinterpret_cast<pw::LPARAM>(t));
        selected = t;
        threshold = Text(dlg, 271);
        Click(dlg, pw::IDCANCEL);
    });
    ApplyOfflineEffect(w, kDynamicsEffectType, 0, 0, 0, nullptr);
    EXPECT_EQ(selected, "Unsaved Parameters  (Offline Editing) ");
    EXPECT_EQ(threshold, "-25.0");

    // A remembered index beyond the list (files deleted meanwhile) leaves the list
    // without a selection and applies no preset.
    DynamicsUnsavedFlag = 0;
    DynamicsPresetIndex = 7;
    int selection = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        selection = static_cast<int>(pw::SendDlgItemMessage(dlg, 504, pw::CB_GETCURSEL, 0, 0));
        threshold = Text(dlg, 271);
        Click(dlg, pw::IDCANCEL);
    });
    ApplyOfflineEffect(w, kDynamicsEffectType, 0, 0, 0, nullptr);
    EXPECT_EQ(selection, -1);
    EXPECT_EQ(threshold, "-25.0");
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// Play / Stop of the compressor previews the range through its own processor: the
// output level it measures is the limited level; a second click stops.
TEST_F(DynamicsOffline, PlayStopPreviewsThroughTheProcessor) {
    const std::string file = Steps("play", 1.0);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    bool played = false, stopped = false;
    float outDb = -100.0f;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::SendDlgItemMessage(dlg, 935, pw::CB_SETCURSEL, 5, 0);  // "Limiter"
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 935)));
        TypeInto(dlg, 271, "-30");
        Click(dlg, 189);
        for (int i = 0; i < 40 && PlaybackActive; ++i) {
            h.Advance(50);
            h.Pump();
            outDb = std::max(outDb, DynamicsOutputLevel.load());
        }
        played = PlaybackActive != 0 || outDb > -100.0f;
        if (PlaybackActive) Click(dlg, 189);
        stopped = PlaybackActive == 0;
        Click(dlg, pw::IDCANCEL);
    });
    ApplyOfflineEffect(w, kDynamicsEffectType, 0, 0, 0, nullptr);
    EXPECT_TRUE(played);
    EXPECT_TRUE(stopped);
    // The first second is the -40 dB step, below the threshold; later ones are held at -30 dB.
    EXPECT_LE(outDb, -29.0f);
    EXPECT_GT(outDb, -45.0f);
}

// A sine that sox drove into full scale and then halved (200 Hz on the left,
// 300 Hz on the right, 0.6 of full scale held at 0.5): "Declipping..." at
// -6.1 dB with the range marked from one zero crossing to another rebuilds each
// flat top from the samples beside it. sox's unclipped signal is the reference:
// the rebuilt material lies within 1% of full scale of it (a cubic joining the
// slopes at the ends of the arc; 0.33% of full scale is the fit's own error for
// a full-scale 200 Hz arc), rises above the clip level, and with "Adjust maximum
// level to 0 dB" the range is scaled so that its peak is at full scale. Outside
// the range nothing changes; Undo gives the file's bytes back. A clip level of
// -5 dB, above the flat tops at -6 dB, finds no clip: every value stays.
TEST_F(DynamicsOffline, DeclippingRebuildsTheClippedPeaksOfTheRange) {
    struct Case {
        int channels;
        bool floatFile;
        bool adjust;
        const char* level;
    } cases[] = {{2, false, true, "-6.1"}, {1, false, false, "-6.1"}, {1, true, false, "-6.1"}, {2, true, true, "-6.1"},
                 {1, false, false, "-5"}};
    int n = 0;
    for (const Case& k : cases) {
        const std::string tag = std::to_string(n++);
        const std::string clean = dir.File("clean" + tag + ".wav"), clipped = dir.File("clipped" + tag + ".wav");
        const std::string file = dir.File("declip" + tag + ".wav"), truth = dir.File("true" + tag + ".wav");
        const std::string synth = k.channels == 2 ? " synth 0.5 sine 200 sine 300" : " synth 0.5 sine 200";
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c " + std::to_string(k.channels) + " -b 16 " + qortest::Quote(clean) +
                                 synth + " vol 0.8"));
        ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(clean) + " -b 16 " + qortest::Quote(clipped) + " vol 1.5"));
        ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(clipped) + (k.floatFile ? " -e floating-point -b 32 " : " -b 16 ") +
                                 qortest::Quote(file) + " vol 0.5"));
        ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(clean) + " -e floating-point -b 32 " + qortest::Quote(truth) +
                                 " vol 0.75"));
        const std::string bytes = qortest::ReadWholeFile(file);
        const qortest::WavData in = qortest::ReadWav(file), ref = qortest::ReadWav(truth);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        constexpr int64_t kA = 4410, kB = 17640;  // 20 and 80 periods of 200 Hz (30 and 120 of 300 Hz)
        w->pi_RangeInfo.ri_Left = kA, w->pi_RangeInfo.ri_Right = kB;
        h.AnswerModalWith([&](pw::HWND dlg) {
            TypeInto(dlg, 323, "3");
            TypeInto(dlg, 324, k.level);
            TypeInto(dlg, 326, "1");
            SetCheck(dlg, 325, k.adjust);
            Click(dlg, pw::IDOK);
        });
        Command(33260);
        EXPECT_EQ(h.UnansweredModals(), 0);
        if (std::string(k.level) == "-5") {
            EXPECT_EQ(qortest::LargestDifference(qortest::ReadWav(file), in), 0.0) << tag;
            CloseProjekt(w, 1);
            h.Pump();
            continue;
        }
        const qortest::WavData out = qortest::ReadWav(file);
        qortest::ExpectOnlyTheRangeChanged(out, in, kA, kB, "declip " + tag);
        double peakOut = 0.0, peakRef = 0.0;
        for (int64_t t = kA; t < kB; ++t)
            for (int c = 0; c < k.channels; ++c) {
                peakOut = std::max(peakOut, std::fabs(static_cast<double>(out.At(t, c))));
                peakRef = std::max(peakRef, std::fabs(static_cast<double>(ref.At(t, c))));
            }
        const double gain = k.adjust ? peakOut / peakRef : 1.0;
        if (k.adjust) EXPECT_NEAR(peakOut, 1.0, 1.5 / 32768) << tag;
        else EXPECT_GT(peakOut, 0.59) << tag;
        double worst = 0.0;
        for (int64_t t = kA; t < kB; ++t)
            for (int c = 0; c < k.channels; ++c) worst = std::max(worst, std::fabs(out.At(t, c) - gain * ref.At(t, c)));
        EXPECT_LT(worst, 0.01) << tag;
        Command(32968);  // Undo
        EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << "Undo of declip " << tag;
        CloseProjekt(w, 1);
        h.Pump();
    }
}

// On the object of a virtual project with "Create Copy" ticked, OK of each
// dialog processes a copy of the object's window: the source file stays byte for
// byte as it was, the object plays the new file beside it, and the copy holds the
// window as the reference processes it: the limiter and the waveshaper by the
// processor's formulas (one channel), the declipper (no clipped run in the
// window, "Adjust maximum level to 0 dB") as sox's normalization to 0 dBFS.
// Undo gives the object its source back.
TEST_F(DynamicsOffline, CreateCopyOnAnObjectProcessesACopyAndLeavesTheSource) {
    qortest::SelectedObjectSong s;
    const std::string window = dir.File("window.wav");
    ASSERT_TRUE(s.Open(h, dir, "0.4", window));
    const qortest::WavData win = qortest::ReadWav(window);
    std::vector<double> x;
    for (float v : win.samples) x.push_back(std::nearbyint(v * 32768.0));
    auto model = [&](qortest::DynamicsModel m) {
        m.channels = 1;
        std::vector<int16_t> out;
        for (int64_t v = 0; v < static_cast<int64_t>(x.size()); v += kDynamicsOfflineFrames) m.Run(x, v, kDynamicsOfflineFrames, &out);
        qortest::WavData w = win;
        for (size_t i = 0; i < w.samples.size(); ++i) w.samples[i] = i < out.size() ? out[i] / 32768.0f : 0.0f;
        return w;
    };
    qortest::DynamicsModel limiter;
    limiter.mode = 3, limiter.threshold = -12, limiter.ratio = 10, limiter.attack = 2, limiter.release = 6;
    const std::vector<int16_t> table = qortest::DistortionTableModel(60, -20);
    qortest::DynamicsModel shaper;
    shaper.mode = 6, shaper.attack = shaper.release = 0.2, shaper.table = &table;
    ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(window) + " -b 16 " + qortest::Quote(dir.File("norm.wav")) + " gain -n"));
    struct Case {
        const char* name;
        std::function<void(pw::HWND)> fill;
        std::function<void()> run;
        qortest::WavData expected;
        double tolerance;  // the 16-bit steps of the references
    } cases[] = {
        {"dynamics",
         [&](pw::HWND dlg) {
             pw::SendDlgItemMessage(dlg, 935, pw::CB_SETCURSEL, 5, 0);  // "Limiter"
             pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE),
                             reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 935)));
             TypeInto(dlg, 271, "-12");
             TypeInto(dlg, 289, "0");
         },
         [&] { ApplyOfflineEffect(s.song, kDynamicsEffectType, 0, 0, 0, nullptr); }, model(limiter), 4.5 / 32768},
        {"distortion",
         [&](pw::HWND dlg) {
             TypeInto(dlg, 498, "60");
             TypeInto(dlg, 281, "-20");
         },
         [&] { Command(33867); }, model(shaper), 2.5 / 32768},
        {"declipping",
         [&](pw::HWND dlg) {
             TypeInto(dlg, 324, "-0.1");
             SetCheck(dlg, 325, true);
         },
         [&] { Command(33260); }, qortest::ReadWav(dir.File("norm.wav")), 1.5 / 32768},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(s.Reselect());
        bool shown = false;
        h.AnswerModalWith([&](pw::HWND dlg) {
            shown = pw::IsWindowVisible(pw::GetDlgItem(dlg, 302));
            SetCheck(dlg, 302, true);
            c.fill(dlg);
            Click(dlg, pw::IDOK);
        });
        c.run();
        EXPECT_EQ(h.UnansweredModals(), 0) << c.name;
        EXPECT_TRUE(shown) << c.name << ": no Create Copy box";
        s.ExpectProcessedCopy(&c.expected, c.tolerance, c.name);
        Command(32968);  // Undo
        ASSERT_TRUE(s.Reselect());
        EXPECT_EQ(s.object->ple_Source, s.source) << c.name;
        EXPECT_TRUE(qortest::ReadWholeFile(s.sourceFile) == s.sourceBytes) << c.name;
    }
}

// A marked range limits what OK of Dynamics and Distortion... writes, on mono and
// stereo steps: outside it every value stays, inside it the file equals the
// processor's formulas run from the range's start, the length is kept, and Undo
// gives the file's bytes back.
TEST_F(DynamicsOffline, TheMarkedRangeLimitsDynamicsAndDistortion) {
    const std::vector<int16_t> table = qortest::DistortionTableModel(40, -12);
    struct Case {
        const char* name;
        int channels;
        bool distortion;
    } cases[] = {{"limiter mono", 1, false}, {"distortion mono", 1, true}, {"limiter stereo", 2, false},
                 {"distortion stereo", 2, true}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string stereo = Steps("range" + std::to_string(n), 0.25);
        const std::string file = dir.File("range" + std::to_string(n++) + "-" + std::to_string(c.channels) + ".wav");
        ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(stereo) + " -c " + std::to_string(c.channels) + " " +
                                 qortest::Quote(file) + (c.channels == 1 ? " remix 1" : "")));
        const std::string bytes = qortest::ReadWholeFile(file);
        const qortest::WavData in = qortest::ReadWav(file);
        const std::vector<int16_t> values = Samples(file);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        constexpr int64_t kA = 20000, kB = 50000;
        w->pi_RangeInfo.ri_Left = kA, w->pi_RangeInfo.ri_Right = kB;
        h.AnswerModalWith([&](pw::HWND dlg) {
            if (c.distortion) {
                TypeInto(dlg, 498, "40");
                TypeInto(dlg, 281, "-12");
            } else {
                pw::SendDlgItemMessage(dlg, 935, pw::CB_SETCURSEL, 5, 0);  // "Limiter"
                pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE),
                                reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 935)));
                TypeInto(dlg, 271, "-15");
                TypeInto(dlg, 289, "0");
            }
            Click(dlg, pw::IDOK);
        });
        if (c.distortion) Command(33867);
        else ApplyOfflineEffect(w, kDynamicsEffectType, 0, 0, 0, nullptr);
        EXPECT_EQ(h.UnansweredModals(), 0) << c.name;
        const qortest::WavData out = qortest::ReadWav(file);
        qortest::ExpectOnlyTheRangeChanged(out, in, kA, kB, c.name);
        qortest::DynamicsModel m;
        m.channels = c.channels;
        if (c.distortion) m.mode = 6, m.attack = m.release = 0.2, m.table = &table;
        else m.mode = 3, m.threshold = -15, m.ratio = 10, m.attack = 2, m.release = 6;
        const std::vector<double> x(values.begin() + kA * c.channels, values.begin() + kB * c.channels);
        std::vector<int16_t> want;
        for (int64_t v = 0; v < static_cast<int64_t>(x.size()); v += kDynamicsOfflineFrames * c.channels)
            m.Run(x, v, kDynamicsOfflineFrames * c.channels, &want);
        const std::vector<int16_t> got = Samples(file);
        ASSERT_EQ(got.size(), values.size()) << c.name;
        EXPECT_LE(MaxDiff(std::vector<int16_t>(got.begin() + kA * c.channels, got.begin() + kB * c.channels), want), 4)
            << c.name;
        Command(32968);  // Undo
        EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << "Undo of " << c.name;
        CloseProjekt(w, 1);
        h.Pump();
    }
}

// Every entry of the compressor's mode list processes what it offers: each
// entry chosen in the list loads its defaults ("Gate" with its threshold typed to
// -35 dB, off the -40 dB step, and 5 ms attack and release so that it closes
// within the step; "Limiter" with -12 dB, below the loudest step),
// OK writes the marked range of a mono step file,
// and the range equals the processor's formulas for the entry's mode and
// defaults ("Limiter 100" with its ratio lowered to 10) while the rest stays.
// Every step comes out at the level the dialog's graph draws for its input.
TEST_F(DynamicsOffline, EveryModeOfTheListProcessesTheRangeByItsFormula) {
    struct Case {
        int entry;
        int mode;
        double threshold, ratio;
        int gate;
        double attack, release;
    } cases[] = {{0, 1, -6, 2, -100, 20, 100},  {1, 7, -20, 2, -100, 20, 100}, {2, 2, -10, 4, -100, 20, 100},
                 {3, 4, 0, 1, -35, 5, 5},       {4, 5, -12, 10, -100, 20, 100}, {5, 3, -12, 10, -100, 2, 6}};
    const std::string stereo = Steps("modes", 0.25);
    for (const Case& c : cases) {
        const std::string tag = std::to_string(c.entry);
        const std::string file = dir.File("mode" + tag + ".wav");
        ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(stereo) + " -c 1 " + qortest::Quote(file) + " remix 1"));
        const std::string bytes = qortest::ReadWholeFile(file);
        const qortest::WavData in = qortest::ReadWav(file);
        const std::vector<int16_t> values = Samples(file);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        constexpr int64_t kA = 5000, kB = 60000;
        w->pi_RangeInfo.ri_Left = kA, w->pi_RangeInfo.ri_Right = kB;
        std::string ratio;
        std::vector<GraphPoint> drawn;
        h.AnswerModalWith([&](pw::HWND dlg) {
            pw::SendDlgItemMessage(dlg, 935, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(c.entry), 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE),
                            reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 935)));
            if (c.gate > -100) {
                TypeInto(dlg, 277, std::to_string(c.gate));
                TypeInto(dlg, 283, "5");
                TypeInto(dlg, 286, "5");
            }
            if (c.entry == 5) TypeInto(dlg, 271, "-12");
            TypeInto(dlg, 289, "0");
            ratio = Text(dlg, 274);
            // The curve the dialog draws for its settings, 10 pixels a dB.
            if (auto* d = dynamic_cast<CCOMPR*>(pw::DialogWindow::FromHandle(dlg))) {
                EXPECT_TRUE(d->GraphFollowsProcessor()) << tag;
                drawn = ProcessorCurvePoints(*d->s, 0, 0, 800);
            }
            Click(dlg, pw::IDOK);
        });
        ApplyOfflineEffect(w, kDynamicsEffectType, 0, 0, 0, nullptr);
        EXPECT_EQ(h.UnansweredModals(), 0) << tag;
        // Each steady step of the range comes out at the level the drawn curve gives
        // for its input level (the last quarter of each 0.25 s step, after the attack).
        ASSERT_GE(drawn.size(), 2u) << tag;
        auto curveAt = [&](double db) {
            const double x = (db + 80.0) * 10.0;
            for (size_t i = drawn.size() - 1; i > 0; --i)
                if (drawn[i - 1].x <= x && x <= drawn[i].x && drawn[i].x > drawn[i - 1].x)
                    return -(drawn[i - 1].y + (drawn[i].y - drawn[i - 1].y) * (x - drawn[i - 1].x) /
                                                  (drawn[i].x - drawn[i - 1].x)) / 10.0;
            return -drawn.back().y / 10.0;
        };
        char shown[16];
        std::snprintf(shown, sizeof shown, "%.2f", c.ratio);
        EXPECT_EQ(ratio, shown) << tag;
        const qortest::WavData out = qortest::ReadWav(file);
        qortest::ExpectOnlyTheRangeChanged(out, in, kA, kB, "mode entry " + tag);
        qortest::DynamicsModel m;
        m.channels = 1, m.mode = c.mode, m.threshold = c.threshold, m.ratio = c.ratio, m.gate = c.gate;
        m.attack = c.attack, m.release = c.release;
        const std::vector<double> x(values.begin() + kA, values.begin() + kB);
        std::vector<int16_t> want;
        for (int64_t v = 0; v < static_cast<int64_t>(x.size()); v += kDynamicsOfflineFrames) m.Run(x, v, kDynamicsOfflineFrames, &want);
        const std::vector<int16_t> got = Samples(file);
        ASSERT_EQ(got.size(), values.size()) << tag;
        EXPECT_LE(MaxDiff(std::vector<int16_t>(got.begin() + kA, got.begin() + kB), want), 4) << tag;
        // Each step is read from its last quarter up to two envelope blocks before the
        // next step: the detector runs one block ahead, so the gain starts towards the
        // next step's level a block early. A curve at the graph's floor is a closed gate.
        const size_t block = static_cast<size_t>(44.1 * std::min(c.attack, c.release));
        for (int step = 0; step < 5; ++step) {
            const size_t a = static_cast<size_t>(step) * 11025 + 8268, b = static_cast<size_t>(step + 1) * 11025 - 2 * block;
            const double inDb = PeakDb(values, a, b), outDb = PeakDb(got, a, b), drawnDb = curveAt(inDb);
            if (drawnDb <= -80.0) EXPECT_LT(outDb, -80.0) << "mode entry " << tag << ", step at " << inDb << " dB";
            else EXPECT_NEAR(outDb, drawnDb, 0.5) << "mode entry " << tag << ", step at " << inDb << " dB";
        }
        Command(32968);  // Undo
        EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << "Undo of mode entry " << tag;
        CloseProjekt(w, 1);
        h.Pump();
    }
}

// "Preview" of the declipping dialog plays the marked range declipped: the
// preview project holds the range's frames, both channels, each rebuilt as OK
// rebuilds it (sox's unclipped signal within 1% of full scale, the flat tops of
// 0.5 rising to 0.6); the file itself stays as it was. Pressed again with the
// same values it plays that preview; after a change it renders anew.
TEST_F(DynamicsOffline, DeclippingPreviewHoldsTheRebuiltRange) {
    const std::string clean = dir.File("pclean.wav"), clipped = dir.File("pclipped.wav");
    const std::string file = dir.File("pdeclip.wav"), truth = dir.File("ptrue.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(clean) + " synth 0.5 sine 200 sine 300 vol 0.8"));
    ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(clean) + " -b 16 " + qortest::Quote(clipped) + " vol 1.5"));
    ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(clipped) + " -b 16 " + qortest::Quote(file) + " vol 0.5"));
    ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(clean) + " -e floating-point -b 32 " + qortest::Quote(truth) + " vol 0.75"));
    const std::string bytes = qortest::ReadWholeFile(file);
    const qortest::WavData ref = qortest::ReadWav(truth);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    constexpr int64_t kA = 4410, kB = 17640;
    w->pi_RangeInfo.ri_Left = kA, w->pi_RangeInfo.ri_Right = kB;
    std::vector<int16_t> preview;
    h.AnswerModalWith([&](pw::HWND dlg) {
        TypeInto(dlg, 323, "3");
        TypeInto(dlg, 324, "-6.1");
        TypeInto(dlg, 326, "1");
        SetCheck(dlg, 325, false);
        pw::SendMessage(dlg, pw::WM_COMMAND, 3, 0);  // "&Preview"
        h.Pump();
        AbortPlay(1);
        if (ProjektInfo* p = GetPreviewProjekt()) {
            SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
            preview.resize(static_cast<size_t>(SampleDataBytes(t) / 2));
            ReadSampleBytes(t, 0, preview.data(), static_cast<int64_t>(preview.size() * 2));
            // A mark in the rendered preview: a second press with unchanged values
            // plays that preview again, a changed value renders the range anew.
            const int16_t mark[2] = {12345, -12345};
            WriteSampleBytes(t, 0, mark, sizeof mark);
            pw::SendMessage(dlg, pw::WM_COMMAND, 3, 0);
            h.Pump();
            EXPECT_TRUE(PlaybackActive) << "the kept preview plays";
            AbortPlay(1);
            int16_t first[2] = {};
            ReadSampleBytes(HeadOf<SampleInfo>(&GetPreviewProjekt()->pi_TrackList), 0, first, sizeof first);
            EXPECT_EQ(first[0], 12345);
            EXPECT_EQ(first[1], -12345);
            TypeInto(dlg, 326, "1");
            pw::SendMessage(dlg, pw::WM_COMMAND, 3, 0);
            h.Pump();
            AbortPlay(1);
            ReadSampleBytes(HeadOf<SampleInfo>(&GetPreviewProjekt()->pi_TrackList), 0, first, sizeof first);
            EXPECT_EQ(first[0], preview[0]);
            EXPECT_EQ(first[1], preview[1]);
        }
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(33260);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_EQ(preview.size(), static_cast<size_t>((kB - kA) * 2));
    double worst = 0.0, peak = 0.0;
    for (int64_t t = 0; t < kB - kA; ++t)
        for (int c = 0; c < 2; ++c) {
            const double v = preview[static_cast<size_t>(t * 2 + c)] / 32768.0;
            peak = std::max(peak, std::fabs(v));
            worst = std::max(worst, std::fabs(v - ref.At(kA + t, c)));
        }
    EXPECT_LT(worst, 0.01);
    EXPECT_GT(peak, 0.59);
    EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes);
}

// Every value the dialog takes reaches the processing: for a table of modes, the
// threshold, ratio, attack, release, output gain and gate typed into their edits
// (Gate mode: only the edits it leaves enabled) are what OK processes the steps
// with; the file equals the double-precision model of those values, and the edits
// show the values as the dialog formats them.
TEST_F(DynamicsOffline, TheTypedValuesAreTheOnesOkProcessesWith) {
    struct Case {
        int entry, mode;
        const char *threshold, *ratio, *attack, *release, *gain, *gate;
        double t, r, a, rl, g;
        int gt;
        const char* shown;  // threshold ratio attack release gate, as the edits read after OK's exchange
    };
    const Case cases[] = {
        {0, 1, "-24", "3", "5", "50", "3", "-35", -24, 3, 5, 50, 3, -35, "-24.0 3.00 5.0 50.0 -35"},
        {1, 7, "-18", "4", "10", "80", "-2", "-100", -18, 4, 10, 80, -2, -100, "-18.0 4.00 10.0 80.0 -100"},
        {2, 2, "-15", "2.5", "15", "40", "0", "-100", -15, 2.5, 15, 40, 0, -100, "-15.0 2.50 15.0 40.0 -100"},
        {3, 4, nullptr, nullptr, "30", "20", "1.5", "-25", 0, 1, 30, 20, 1.5, -25, "0.0 1.00 30.0 20.0 -25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode entry " + std::to_string(c.entry));
        const std::string file = Steps("v" + std::to_string(c.entry), 0.25);
        const std::vector<int16_t> in = Samples(file);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        std::string shown;
        h.AnswerModalWith([&](pw::HWND dlg) {
            pw::HWND modes = pw::GetDlgItem(dlg, 935);
            pw::SendMessage(modes, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(c.entry), 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE),
                            reinterpret_cast<pw::LPARAM>(modes));
            if (c.threshold) TypeInto(dlg, 271, c.threshold);
            if (c.ratio) TypeInto(dlg, 274, c.ratio);
            TypeInto(dlg, 283, c.attack);
            TypeInto(dlg, 286, c.release);
            TypeInto(dlg, 289, c.gain);
            TypeInto(dlg, 277, c.gate);
            shown = Text(dlg, 271) + " " + Text(dlg, 274) + " " + Text(dlg, 283) + " " + Text(dlg, 286) + " " +
                    Text(dlg, 277);
            Click(dlg, pw::IDOK);
        });
        ApplyOfflineEffect(w, kDynamicsEffectType, 0, 0, 0, nullptr);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(shown, c.shown);
        qortest::DynamicsModel m;
        m.mode = c.mode, m.threshold = c.t, m.ratio = c.r, m.attack = c.a, m.release = c.rl, m.outputGain = c.g;
        m.gate = c.gt;
        const std::vector<int16_t> out = Samples(file);
        EXPECT_LE(MaxDiff(out, Model(m, in)), 4);
    }
}

// The faders reach the processing too: each fader moved to a position sets the value
// of the dialog's mapping for that position (threshold (p - 600) x 0.1, ratio
// (p + 10.00001) x 0.1, attack and release 10^(p x 0.01) x 0.1, gain (p - 200) x 0.1,
// gate p - 100), and OK processes the steps with those values.
TEST_F(DynamicsOffline, TheFadersSetTheValuesOkProcessesWith) {
    const std::string file = Steps("f", 0.25);
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    struct Move {
        int id, position;
    };
    const Move moves[] = {{941, 420}, {940, 20}, {964, 150}, {943, 230}, {944, 230}, {932, 65}};
    std::string shown;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND modes = pw::GetDlgItem(dlg, 935);
        pw::SendMessage(modes, pw::CB_SETCURSEL, 1, 0);  // "Compressor"
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(935, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(modes));
        for (const Move& m : moves) {
            pw::HWND fader = pw::GetDlgItem(dlg, m.id);
            ASSERT_NE(fader, nullptr) << m.id;
            const int range = static_cast<int>(pw::SendMessage(fader, pw::TBM_GETRANGEMAX, 0, 0));
            // The vertical faders count from their bottom, the gate fader from its left.
            pw::SendMessage(fader, pw::TBM_SETPOS, 1, m.id == 932 ? m.position : range - m.position);
            pw::SendMessage(dlg, m.id == 932 ? pw::WM_HSCROLL : pw::WM_VSCROLL, pw::TB_THUMBTRACK,
                            reinterpret_cast<pw::LPARAM>(fader));
            h.Pump();
        }
        shown = Text(dlg, 271) + " " + Text(dlg, 274) + " " + Text(dlg, 283) + " " + Text(dlg, 286) + " " +
                Text(dlg, 289) + " " + Text(dlg, 277);
        Click(dlg, pw::IDOK);
    });
    ApplyOfflineEffect(w, kDynamicsEffectType, 0, 0, 0, nullptr);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(shown, "-18.0 3.00 3.2 20.0 3.00 -35");
    qortest::DynamicsModel m;
    m.mode = 7;
    m.threshold = static_cast<float>((420 - 600) * 0.1);
    m.ratio = static_cast<float>((20 + 10.00001) * 0.1);
    m.attack = static_cast<float>(std::pow(10.0, 150 * 0.01) * 0.1);
    m.release = static_cast<float>(std::pow(10.0, 230 * 0.01) * 0.1);
    m.outputGain = static_cast<float>((230 - 200) * 0.1);
    m.gate = 65 - 100;
    EXPECT_LE(MaxDiff(Samples(file), Model(m, in)), 4);
}

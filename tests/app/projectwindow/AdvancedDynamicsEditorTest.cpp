// The advanced dynamics effect's editor over an effect of its own, in the running
// program: the editor object and the opening contexts, the meters while stopped, the
// modes and value entries, the handles of the transfer graph and their value entry,
// the sync with its level dots, and the ".dy2" setups with older ".dyn" files.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/core/EffectRunState.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/dynamics/AdvancedDynamicsSync.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "audio/render/RenderGlobals.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/AdvancedDynamicsEditor.h"
#include "fxdialogs/dynamics/AdvancedDynamicsSetup.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "ui/controls/BK_Library.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_Knob.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/ShellColours.h"

namespace pw = plat::win;

namespace advanced_dynamics_editor {

// Parameter ids of the effect.
enum : int32_t {
    kCenter = 0, kRatio = 1, kGate = 2, kAttack = 4, kRelease = 5, kTyp = 6, kSoft = 9, kLimit = 10, kGain = 11,
    kExpThres = 12, kExpRatio = 13, kTimeMode = 14, kCompMode = 15, kDisPrev = 16, kPrevLen = 30, kVersion = 31
};

struct AdvancedDynamicsEditorTest : StartedAppFixture {
    CQorDynamics* fx = nullptr;
    DSPA_Engine* engine = nullptr;
    ProjektInfo dummy{};
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        AdvancedDynamicsPresetIndex = 0;
        fx = static_cast<CQorDynamics*>(CreateEffect(237, nullptr));
        ASSERT_NE(fx, nullptr);
        ASSERT_TRUE(fx->EnsureBridge());
        engine = static_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine();
        ASSERT_NE(engine, nullptr);
        GI->gi_CurrentProject = &dummy;
    }
    void TearDown() override {
        GI->gi_CurrentProject = nullptr;
        if (fx) fx->Release();
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    int32_t Open(int32_t context, const std::function<void(pw::HWND, CCOMPRQOR*)>& action) {
        h.AnswerModalWith([&](pw::HWND dlg) {
            h.Pump();
            action(dlg, dynamic_cast<CCOMPRQOR*>(pw::DialogWindow::FromHandle(dlg)));
        });
        EditorRequest r{context, -1, 0, nullptr, -1};
        return ShowAdvancedDynamicsEditor(engine, &r);
    }
    void Type(pw::HWND dlg, int id, const std::string& text) {
        pw::SetDlgItemText(dlg, id, text.c_str());
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::EN_KILLFOCUS),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
    }
    void Choose(pw::HWND dlg, int id, int entry) {
        pw::SendMessage(pw::GetDlgItem(dlg, id), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
    }
    void Press(pw::HWND dlg, int id) { pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::BN_CLICKED), 0); }
    // A fader moved to a position counted from its bottom (upright) or left end.
    void Fader(pw::HWND dlg, int id, int pos, bool upright) {
        pw::HWND f = pw::GetDlgItem(dlg, id);
        const int range = static_cast<int>(pw::SendMessage(f, pw::TBM_GETRANGEMAX, 0, 0));
        pw::SendMessage(f, pw::TBM_SETPOS, 1, std::min(pos, range));
        pw::SendMessage(dlg, upright ? pw::WM_VSCROLL : pw::WM_HSCROLL, 0, reinterpret_cast<pw::LPARAM>(f));
    }
    static std::string Text(pw::HWND dlg, int id) { return pw::GetWindowString(pw::GetDlgItem(dlg, id)); }
    float P(int id) const { return fx->GetParameterValue(id); }
    void SetP(int id, float v) { fx->SetParameterValue(id, v, false, false); }
};

TEST_F(AdvancedDynamicsEditorTest, TheEngineKeepsOneEditorAndTheContextDecidesTheOptions) {
    GI->gi_CurrentProject = nullptr;
    EditorRequest none{7, -1, 0, nullptr, -1};
    EXPECT_EQ(ShowAdvancedDynamicsEditor(engine, &none), 2);
    DSPA_EditorObject* first = engine->Editor(kSlotAdvDynamicsEditor);
    ASSERT_NE(first, nullptr);
    GI->gi_CurrentProject = &dummy;
    struct Case {
        int32_t context;
        const char* caption;
        bool copyShown, extShown, stores;
    };
    const Case cases[] = {{2, "Advanced Dynamics - Object Editor", false, false, false},
                          {1, "Advanced Dynamics - destructive", true, true, true},
                          {7, "Advanced Dynamics", true, true, true}};
    for (const Case& c : cases) {
        EngineSettings& s = GetEngineSettings();
        s.UndoFunctionFlags = 0;
        DestructiveCrossfadeFlags = 0;
        std::string caption;
        bool copy = false, ext = false;
        std::vector<float> meters;
        EXPECT_EQ(Open(c.context,
                       [&](pw::HWND dlg, CCOMPRQOR* d) {
                           caption = pw::GetWindowString(dlg);
                           copy = pw::IsWindowVisible(pw::GetDlgItem(dlg, 302));
                           ext = pw::IsWindowVisible(pw::GetDlgItem(dlg, 4144));
                           // Stopped: every tick shows -100 dB on both channels and no reduction.
                           for (int tick = 0; tick < 3; ++tick) {
                               h.Advance(60);
                               meters.push_back(d->MeterShown(0) + d->MeterShown(1) - d->ReductionShown());
                           }
                           pw::CheckDlgButton(dlg, 302, 1);
                           pw::CheckDlgButton(dlg, 4054, 1);
                           pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
                       }),
                  1)
            << c.context;
        EXPECT_EQ(engine->Editor(kSlotAdvDynamicsEditor), first) << c.context;
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(copy, c.copyShown) << c.context;
        EXPECT_EQ(ext, c.extShown) << c.context;
        EXPECT_EQ(meters, std::vector<float>(3, -200.0f)) << c.context;
        EXPECT_EQ(static_cast<uint32_t>(s.UndoFunctionFlags), c.stores ? 1u << 25 : 0u) << c.context;
        EXPECT_EQ(DestructiveCrossfadeFlags, c.stores ? 1u << 25 : 0u) << c.context;
    }
    // Bypass writes the effect's bypass; Cancel keeps every change made in the dialog.
    EXPECT_EQ(Open(7,
                   [&](pw::HWND dlg, CCOMPRQOR*) {
                       pw::CheckDlgButton(dlg, 301, 1);
                       Press(dlg, 301);
                       Type(dlg, 271, "-33");
                       if (!qortest::ScreenshotDir().empty())
                           qortest::Screenshot(h, dlg, "advanced_dynamics_568", qortest::ShotCheck::Drawn);
                       pw::SendMessage(dlg, pw::WM_COMMAND, 2, 0);
                   }),
              2);
    EXPECT_FLOAT_EQ(P(kCenter), -33.0f);
    EXPECT_TRUE(fx->IsBypassed());
    // Cleared, the effect runs again.
    Open(7, [&](pw::HWND dlg, CCOMPRQOR*) {
        pw::CheckDlgButton(dlg, 301, 0);
        Press(dlg, 301);
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    EXPECT_FALSE(fx->IsBypassed());
}

TEST_F(AdvancedDynamicsEditorTest, ModesFadersAndValueEntriesKeepTheirLimits) {
    std::string gateMode, expRatio, edits, ratio;
    bool comp1Shown = true, comp2Shown = true, gateShown = false;
    float attack0 = 0, attack500 = 0, soft = 0, knobAt7 = 0, afterFast = 0, hardFromOne = 0;
    std::string keys, wantKeys;
    bool modeLabelAlternate = false;
    Open(7, [&](pw::HWND dlg, CCOMPRQOR* d) {
        // The controls of the template are registered with the skin under their keys.
        static const std::pair<int, const char*> kKeys[] = {
            {504, "IDC_COMP_PRESET"},   {935, "IDC_CB_MODE"},      {191, "IDC_SAVE_SETUP"},   {190, "IDC_LOAD_SETUP"},
            {194, "IDC_DEL_SETUP"},     {1, "IDOK"},               {2, "IDCANCEL"},           {57670, "ID_HELP"},
            {189, "IDC_TEST"},          {4144, "IDC_DESTRUCTIVE_OPTIONS"}, {302, "IDC_ENABLE_UNDO"},
            {4054, "IDC_ENABLE_CROSSFADE"}, {301, "IDC_BYPASS"},   {1038, "IDC_KNOB_SOFT"},   {277, "IDC_THRESHOLD"},
            {278, "IDC_LIMIT_THRES"},   {271, "IDC_CENTER"},       {274, "IDC_RATIO"},        {288, "IDC_CENTER2"},
            {1872, "IDC_RATIO3"},       {283, "IDC_ATTACK"},       {286, "IDC_RELEASE"},      {289, "IDC_GAIN"},
            {767, "IDC_COMPQOR_SOFT_TXT"}, {4031, "IDC_PREVLEN"},  {142, "IDC_Linear"},       {143, "IDC_Linear3"},
            {237, "IDC_RESET_GAIN"},    {236, "IDC_RESET_PEAK"},   {772, "IDC_TIME1"},        {771, "IDC_TIME2"},
            {770, "IDC_TIME3"},         {304, "IDC_LAH"},          {1052, "IDC_HARD"},        {4365, "IDC_STATIC_PRESET"},
            {4487, "IDC_STATIC4"},      {2929, "IDC_S_GATE"},      {4484, "IDC_STATIC1"},     {1040, "IDC_S_LIMITER"},
            {4485, "IDC_STATIC2"},      {946, "IDC_S_LINE3"},      {1049, "IDC_STATIC_ATTACK"}, {900, "IDC_S_LINE4"},
            {1048, "IDC_STATIC_RELEASE"}, {1011, "IDC_S_LINE5"},   {1030, "IDC_S_KOMPRESSOR"}, {1042, "IDC_STATIC_RATIO"},
            {1043, "IDC_STATIC_TRESH"}, {1012, "IDC_S_LINE6"},     {1031, "IDC_S_EXPANDER"},  {1044, "IDC_STATIC_RATIO2"},
            {1045, "IDC_STATIC_TRESH2"}, {1013, "IDC_S_LINE8"},    {1047, "IDC_STATIC_SOFT"}, {1169, "IDC_STATIC_GAIN"},
            {4486, "IDC_STATIC3"},      {1046, "IDC_STATIC_MODUS"}, {3942, "IDC_PREVLEN_UNIT"}, {1014, "IDC_S_LINE9"},
            {4488, "IDC_STATIC5"},      {4489, "IDC_STATIC6"},     {932, "IDC_FAD_GATE"},     {1034, "IDC_FAD_COMP_TRESH"},
            {1033, "IDC_FAD_COMP_RATIO"}, {1035, "IDC_FAD_EXP_TRESH"}, {1036, "IDC_FAD_EXP_RATIO"}, {964, "IDC_FAD_ATTACK"},
            {943, "IDC_FAD_RELEASE"},   {944, "IDC_FAD_GAIN"},     {835, "IDC_SCALE_PEAK"},   {1037, "IDC_DBRED"}};
        for (const auto& [id, key] : kKeys) {
            const auto* c = pw::FindWindowHook<CIBK_ControlIdentification>(pw::GetDlgItem(dlg, id));
            keys += std::to_string(id) + "=" + (c && c->Name() ? c->Name() : "-") + " ";
            wantKeys += std::to_string(id) + "=" + key + " ";
        }
        if (const auto* mode = pw::FindWindowHook<CBK_Static>(pw::GetDlgItem(dlg, 1046))) modeLabelAlternate = mode->UsesAlternate();
        Choose(dlg, 935, 3);  // "Gate && Limiter"
        gateMode = std::to_string(static_cast<int>(P(kTyp))) + " " + std::to_string(static_cast<int>(P(kTimeMode)));
        comp1Shown = pw::IsWindowVisible(pw::GetDlgItem(dlg, 1034));
        comp2Shown = pw::IsWindowVisible(pw::GetDlgItem(dlg, 1035));
        gateShown = pw::IsWindowVisible(pw::GetDlgItem(dlg, 932));
        Choose(dlg, 935, 1);  // "Compressor 2"
        SetP(kExpRatio, 0.5f);
        d->Repaint();
        expRatio = Text(dlg, 1872);
        Type(dlg, 1872, "4");
        expRatio += " " + std::to_string(P(kExpRatio));
        Type(dlg, 1872, "0");
        expRatio += " " + std::to_string(P(kExpRatio));
        Type(dlg, 1872, "-4");  // held by magnitude: the sign stays
        expRatio += " " + std::to_string(P(kExpRatio));
        Type(dlg, 1872, "0.05");  // 20 is held to 10
        expRatio += " " + std::to_string(P(kExpRatio));
        Type(dlg, 274, "0.05");
        ratio = std::to_string(P(kRatio)) + " " + std::to_string(pw::SendMessage(pw::GetDlgItem(dlg, 1033), pw::TBM_GETPOS, 0, 0));
        Fader(dlg, 964, 0, true);
        attack0 = P(kAttack);
        Fader(dlg, 964, 500, true);
        attack500 = P(kAttack);
        // The soft-knee knob reports its position with message 36868: 155 is 15 dB;
        // "Soft:" typed as 7 turns the knob to 70.
        CBK_Knob* knob = pw::FindWindowHook<CBK_Knob>(pw::GetDlgItem(dlg, 1038));
        ASSERT_NE(knob, nullptr);
        pw::SendMessage(dlg, kMsgKnobChanged, 1038, 155);
        soft = P(kSoft);
        Type(dlg, 767, "7");
        knobAt7 = knob->GetPos();
        Type(dlg, 283, "0");
        Type(dlg, 286, "99999");
        Type(dlg, 4031, "20000");
        edits = Text(dlg, 283) + " " + Text(dlg, 286) + " " + Text(dlg, 4031) + " " +
                std::to_string(static_cast<int>(P(kPrevLen)));
        SetP(kCompMode, 3.0f);
        Press(dlg, 770);  // "Fast": a hard knee becomes soft
        afterFast = P(kCompMode);
        SetP(kCompMode, 1.0f);
        pw::CheckDlgButton(dlg, 1052, 1);
        Press(dlg, 1052);  // "Hard" with comp_mode 1 does nothing itself; the sync
        hardFromOne = P(kCompMode);  // after it converts the old curve type: 2, not 3
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    EXPECT_EQ(keys, wantKeys);
    EXPECT_TRUE(modeLabelAlternate);
    EXPECT_EQ(gateMode, "4 1");
    EXPECT_FALSE(comp1Shown);
    EXPECT_FALSE(comp2Shown);
    EXPECT_TRUE(gateShown);
    // 0 stays 0 and -4 keeps its sign (-0.25): the synchronisation takes a ratio at or
    // below zero as 1; 0.05 is 20, held to 10.
    EXPECT_EQ(expRatio, "2.00 " + std::to_string(0.25f) + " " + std::to_string(1.0f) + " " + std::to_string(1.0f) +
                            " " + std::to_string(10.0f));
    // The typed ratio is kept as it is, below the fader's travel; only the fader stops.
    EXPECT_EQ(ratio, std::to_string(0.05f) + " 0");
    EXPECT_FLOAT_EQ(attack0, 0.1f);
    EXPECT_NEAR(attack500, 10000.0f, 0.5f);
    EXPECT_EQ(soft, 15.0f);
    EXPECT_EQ(knobAt7, 70);
    EXPECT_EQ(edits, "0.1 10000.0 12000 12000");
    EXPECT_EQ(afterFast, 2.0f);
    EXPECT_EQ(hardFromOne, 2.0f);
}

TEST_F(AdvancedDynamicsEditorTest, HandlesFollowTheirRulesAndTheZoneShowsInHardMode) {
    float gateOff = 0, gateHandleY = 0, flatRatio = 0, limitBefore = 0, limitAfter = 0;
    bool endRefused = false;
    int zoneAt10 = 0, zoneAt6 = 0, zoneSoft = 0;
    Open(7, [&](pw::HWND dlg, CCOMPRQOR* d) {
        ASSERT_NE(d, nullptr);
        Choose(dlg, 935, 0);  // "Compressor": gate, knee, limiter
        CPunktFeldTemp* f = d->Field();
        ASSERT_NE(f, nullptr);
        // Handle 0 below -79 dB: the gate is off (-100), the handle on the bottom edge.
        PointFieldValue v{-79.5, -20};
        ASSERT_TRUE(f->ApplyHandleMove(0, &v));
        gateOff = P(kGate);
        gateHandleY = static_cast<float>(v.y);
        SetP(kGate, -70.0f);
        d->Repaint();
        // The knee dragged level with the limiter knee: a flat segment counts as 11, corrected to 10.
        const PointFieldValue knee3 = f->GetPoint(3);
        v = PointFieldValue{-30, knee3.y};
        ASSERT_TRUE(f->ApplyHandleMove(1, &v));
        flatRatio = P(kRatio);
        d->Repaint();
        // The curve end below -80 dB is refused and changes nothing.
        limitBefore = P(kLimit);
        v = PointFieldValue{0, -85};
        endRefused = !f->ApplyHandleMove(4, &v);
        limitAfter = P(kLimit);
        // The limited zone's text band (192, 0, 0) only with a hard knee and a limit below -8 dB.
        // The plain variant (no blend entry): the hatched zone and the opaque text band.
        f->layered = false;
        auto zone = [&](float limit, float mode) {
            SetP(kLimit, limit);
            SetP(kCompMode, mode);
            d->Repaint();
            h.Paint();
            const plat::gfx::Surface s = h.Snapshot(f->Handle());
            int n = 0;
            for (int y = 0; y < s.Height(); ++y)
                for (int x = 0; x < s.Width(); ++x) n += s.GetColor(x, y) == plat::gfx::RGB(192, 0, 0);
            return n;
        };
        zoneAt10 = zone(-10.0f, 3.0f);
        zoneAt6 = zone(-6.0f, 3.0f);
        zoneSoft = zone(-10.0f, 2.0f);
        f->layered = true;
        SetP(kLimit, -10.0f);
        SetP(kCompMode, 3.0f);
        d->Repaint();
        if (!qortest::ScreenshotDir().empty())
            qortest::Screenshot(h, dlg, "advanced_dynamics_568_curves", qortest::ShotCheck::Drawn);
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    EXPECT_EQ(gateOff, -100.0f);
    EXPECT_EQ(gateHandleY, -80.0f);
    EXPECT_NEAR(flatRatio, 10.0f, 1e-4);
    EXPECT_TRUE(endRefused);
    EXPECT_EQ(limitAfter, limitBefore);
    EXPECT_GT(zoneAt10, 50);
    EXPECT_EQ(zoneAt6, 0);
    EXPECT_EQ(zoneSoft, 0);
}

TEST_F(AdvancedDynamicsEditorTest, ARightClickedHandleTakesTypedValues) {
    struct Case {
        const char* input;
        const char* output;
        bool ok;
    };
    // Values typed and accepted move the limiter knee; Cancel keeps it; letters read 0.0;
    // a field is read up to its 19th character.
    const Case cases[] = {{"-12", "-6", true},
                          {"-30", "-30", false},
                          {"abc", "-3", true},
                          {"-12", "-0000000000000000041234", true}};
    for (const Case& c : cases) {
        float limit = 0;
        std::string shown, at;
        pw::POINT click{};
        Open(7, [&](pw::HWND dlg, CCOMPRQOR* d) {
            Choose(dlg, 935, 0);
            CPunktFeldTemp* f = d->Field();
            const PointFieldValue knee = f->GetPoint(3);
            const pw::POINT px = f->ValueToPixel(&knee);
            click = h.At(f->Handle(), px.x, px.y);
            h.AnswerModalWith([&](pw::HWND entry) {
                shown = Text(entry, 1064) + Text(entry, 1066) + Text(entry, 1065) + Text(entry, 102);
                // The program's colours: the edits in the edit brush, the labels in the
                // dialog's, OK and Cancel drawn as colour buttons in the dialog face.
                auto colour = [&](pw::UINT msg, int id) {
                    return pw::SendMessage(entry, msg, 0, reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(entry, id)));
                };
                EXPECT_EQ(colour(pw::WM_CTLCOLOREDIT, 1066), reinterpret_cast<pw::LRESULT>(WindowBrush));
                EXPECT_EQ(colour(pw::WM_CTLCOLORSTATIC, 1064), reinterpret_cast<pw::LRESULT>(DialogFaceBrush));
                for (int id : {1, 2}) {
                    const CColorButton* b = pw::FindWindowHook<CColorButton>(pw::GetDlgItem(entry, id));
                    ASSERT_NE(b, nullptr) << id;
                    EXPECT_EQ(b->faceColour, DialogFaceColor);
                    EXPECT_EQ(b->bevelWidth, pw::GetSystemMetrics(pw::SM_CXEDGE));
                }
                pw::RECT r{};
                pw::GetWindowRect(entry, &r);
                at = std::to_string(r.left - click.x) + " " + std::to_string(r.top - click.y);
                // Dragged only with the left button alone: its corner then sits 20
                // pixels up and left of the cursor; the right button or Shift leave it.
                pw::POINT cur{};
                pw::GetCursorPos(&cur);
                pw::RECT before{}, after{};
                pw::GetWindowRect(entry, &before);
                pw::SendMessage(entry, pw::WM_MOUSEMOVE, pw::MK_RBUTTON, 0);
                pw::SendMessage(entry, pw::WM_MOUSEMOVE, pw::MK_LBUTTON | pw::MK_SHIFT, 0);
                pw::GetWindowRect(entry, &after);
                EXPECT_EQ(after.left, before.left);
                EXPECT_EQ(after.top, before.top);
                pw::SendMessage(entry, pw::WM_MOUSEMOVE, pw::MK_LBUTTON, 0);
                pw::GetWindowRect(entry, &after);
                EXPECT_EQ(after.left, cur.x - 20);
                EXPECT_EQ(after.top, cur.y - 20);
                // The pop-up is a wide strip: two rows of fields with the buttons beside them.
                EXPECT_GT(after.right - after.left, 3 * (after.bottom - after.top));
                EXPECT_EQ(after.right - after.left, before.right - before.left);
                if (c.ok && !qortest::ScreenshotDir().empty())
                    qortest::Screenshot(h, entry, "advanced_dynamics_617_value_entry", qortest::ShotCheck::Drawn);
                pw::SetDlgItemText(entry, 1066, c.input);
                pw::SetDlgItemText(entry, 102, c.output);
                pw::SendMessage(entry, pw::WM_COMMAND, c.ok ? 1 : 2, 0);
            });
            h.Click(click, 1);
            h.Pump();
            limit = P(kLimit);
            pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
        });
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(at, "0 0") << c.input;
        EXPECT_EQ(shown.substr(0, 6), "INPUT:") << shown;
        if (c.ok) EXPECT_NEAR(limit, std::atof(std::string(c.output).substr(0, 19).c_str()), 0.01) << c.output;
        else EXPECT_NEAR(limit, -0.1f, 0.01) << c.input;
        SetP(kLimit, -0.1f);
    }
}

TEST_F(AdvancedDynamicsEditorTest, SyncUpgradesOldSetsAndTheDotsStayInsideTheGraph) {
    SetP(kVersion, 7000.0f);
    SetP(kTyp, 1.0f);
    SyncAdvancedDynamicsParameters(engine);
    EXPECT_EQ(P(kTyp), 7.0f);
    EXPECT_EQ(P(kVersion), 8000.0f);
    // The effect's change notification and its knob interface run the sync too.
    fx->SwitchOn(true, true, false);  // a switched-off effect is not notified
    SetP(kTyp, 1.0f), SetP(kVersion, 7000.0f);
    fx->SetParameterValue(kCenter, -10.0f, true, false);
    EXPECT_EQ(P(kTyp), 7.0f);
    EXPECT_EQ(P(kVersion), 8000.0f);
    SetP(kTyp, 1.0f), SetP(kVersion, 7000.0f);
    fx->Control(1, 0, nullptr);
    EXPECT_EQ(P(kTyp), 7.0f);
    EXPECT_EQ(P(kVersion), 8000.0f);
    // A negative ratio is taken as 1 by value.
    SetP(kRatio, -2.0f);
    DynamicsCurveState c{};
    SyncAdvancedDynamicsParameters(engine, &c);
    EXPECT_EQ(P(kRatio), 1.0f);
    // The sync prepares the engine's own processor state: the detector coefficient
    // of the format (c channels, 2 for interleaved stereo) at the project rate, and
    // a curve type marked for conversion (comp_mode 1) is converted once, comp_mode
    // 2 going back to the effect.
    DynamicsProcessorState* st = EngineDynamicsProcessorState(engine);
    ASSERT_NE(st, nullptr);
    SetP(kAttack, 10.0f), SetP(kTimeMode, 2.0f), SetP(kCompMode, 1.0f), SetP(kRatio, 2.0f);
    SyncAdvancedDynamicsParameters(engine);
    const double chans = DynamicsProcessorFormat(engine) ? DynamicsProcessorFormat(engine) : 2;
    const double attackCoef = 8.8 / (chans * CurrentProjectRate()) / std::log(1.0 + 10.0 * 0.001);
    EXPECT_NEAR(st->attackCoef, attackCoef, 1e-4 * attackCoef);
    EXPECT_EQ(st->comp_mode, 2);
    EXPECT_EQ(P(kCompMode), 2.0f);
    EXPECT_EQ(P(kCenter), st->center);
    SetP(kCompMode, 2.0f);
    DynamicsMonitorRecord r;
    r.left = 10, r.top = 20, r.right = 90, r.bottom = 100;
    // No editor shows the record: 1000, and the plain average is taken instead.
    r.points[0] = MeasuredLevelPoint{0.5f, 0.25f};
    EXPECT_EQ(DrawMeasuredLevelDots(engine, &r, 2), 1000.0);
    r.open.store(1);
    struct Dot {
        float in, out;
        bool drawn;
        int x, y;
    };
    // Over 0 dBFS on the right or top edge, below -80 dB on the left or bottom edge;
    // a silent input draws nothing and adds nothing, the sum is still over 256.
    const Dot dots[] = {{2.0f, 2.0f, true, 90, 20},
                        {1e-5f, 1e-5f, true, 10, 100},
                        {0.1f, 0.01f, true, 70, 60},
                        {0.0f, 0.5f, false, 0, 0}};
    double sum = 0;
    for (int i = 0; i < kMeasuredLevelPoints; ++i) r.points[i] = MeasuredLevelPoint{};
    for (int i = 0; i < 4; ++i) {
        r.points[i].input = dots[i].in, r.points[i].output = dots[i].out;
        if (dots[i].drawn) sum += 20 * std::log10(dots[i].out / dots[i].in);
    }
    EXPECT_NEAR(DrawMeasuredLevelDots(engine, &r, 2), sum / 256, 1e-9);
    EXPECT_NEAR(AverageMeasuredGain(r.points), sum / 256, 1e-9);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.points[i].drawn != 0, dots[i].drawn) << i;
        if (!dots[i].drawn) continue;
        EXPECT_EQ(r.points[i].x, dots[i].x) << i;
        EXPECT_EQ(r.points[i].y, dots[i].y) << i;
    }
    EXPECT_EQ(r.points[1].colour, 0xFFFFFFu);  // odd entries white with colour code 2
    EXPECT_EQ(r.points[2].colour, 0x00FFFFu);
    EXPECT_EQ(P(kDisPrev), 2.0f);
    EXPECT_EQ(AverageMeasuredGain(nullptr), 0.0);
    EXPECT_EQ(DrawMeasuredLevelDots(engine, nullptr, 2), 0.0);
}

TEST_F(AdvancedDynamicsEditorTest, SetupFilesKeepTheirDefaultsAndLimits) {
    const std::string folder = dir.File("fx-preset");
    plat::os::CreateFolderWin(plat::os::ToWindowsPath(folder));
    // No setup in the folder: the opening entry, nothing applied.
    SetP(kCenter, -7.0f);
    std::string selected;
    Open(7, [&](pw::HWND dlg, CCOMPRQOR*) {
        pw::HWND list = pw::GetDlgItem(dlg, 504);
        selected = std::to_string(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0)) + " " +
                   std::to_string(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    EXPECT_EQ(selected, "1 0");
    EXPECT_FLOAT_EQ(P(kCenter), -7.0f);
    auto write = [&](const char* name, const std::vector<std::pair<const char*, const char*>>& keys) {
        for (auto [k, v] : keys) plat::os::WritePrivateProfileString("Dynamics", k, v, folder + "/" + name);
    };
    // A written setup holds Version 8000 whatever was loaded.
    SetP(kVersion, 7000.0f);
    ASSERT_TRUE(WriteAdvancedDynamicsSetup(engine->Link(), folder + "/w.dy2"));
    EXPECT_EQ(plat::os::GetPrivateProfileInt("Dynamics", "Version", 0, folder + "/w.dy2"), 8000);
    // An older dynamics setup (no "time_mode"): the message, Release 100, comp_mode 1, time_mode 3.
    write("a.dy2", {{"Version", "8000"}, {"Type", "1"}, {"Threshold", "-8.5"}, {"Ratio", "4"}});
    // Version below 7000: mode 7 and PrevLen 12000; Type 6; junk, no "soft", PrevLen -5.
    write("b.dy2", {{"Version", "6000"}, {"Type", "2"}, {"time_mode", "2"}, {"PrevLen", "500"}});
    write("c.dy2", {{"Version", "8000"}, {"Type", "6"}, {"time_mode", "1"}});
    write("d.dy2", {{"Version", "8000"}, {"Type", "99"}, {"time_mode", "2"}, {"Threshold", "junk"},
                    {"PrevLen", "-5"}, {"expan_ratio", "-3"}});
    std::string a, b, c, d, message;
    SetP(kTyp, 5.0f);
    Open(7, [&](pw::HWND dlg, CCOMPRQOR*) {
        pw::HWND modes = pw::GetDlgItem(dlg, 935);
        h.AnswerModalWith([&](pw::HWND box) {
            message = h.Modals().empty() ? "" : h.Modals().back().text;
            pw::SendMessage(box, pw::WM_COMMAND, 1, 0);
        });
        Choose(dlg, 504, 1);
        a = std::to_string(static_cast<int>(P(kTyp))) + " " + std::to_string(P(kCenter)) + " " +
            std::to_string(P(kRelease)) + " " + std::to_string(static_cast<int>(P(kCompMode))) + " " +
            std::to_string(static_cast<int>(P(kTimeMode)));
        Choose(dlg, 504, 2);
        b = std::to_string(static_cast<int>(P(kTyp))) + " " + std::to_string(static_cast<int>(P(kPrevLen))) + " " +
            std::to_string(static_cast<int>(P(kVersion)));
        Choose(dlg, 504, 3);
        c = std::to_string(static_cast<int>(P(kTyp))) + " " +
            std::to_string(pw::SendMessage(modes, pw::CB_GETCURSEL, 0, 0));
        SetP(kTyp, 2.0f);
        Choose(dlg, 504, 4);
        d = std::to_string(static_cast<int>(P(kTyp))) + " " + std::to_string(P(kCenter)) + " " +
            std::to_string(P(kSoft)) + " " + std::to_string(static_cast<int>(P(kPrevLen))) + " " +
            std::to_string(P(kExpRatio));
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_NE(message.find("Adapting parameters of conventional Dynamics to Advanced Dynamics!"), std::string::npos)
        << message;
    // The old set is read with comp_mode 1; the sync's preparation converts its curve
    // type once into table parameters (the knee moves off -8.5) and marks it 2.
    EXPECT_EQ(a.substr(0, 2), "1 ") << a;
    EXPECT_NE(a.substr(2, std::to_string(-8.5f).size()), std::to_string(-8.5f)) << a;
    EXPECT_EQ(a.substr(a.size() - std::to_string(100.0f).size() - 4), std::to_string(100.0f) + " 2 3") << a;
    EXPECT_EQ(b, "7 12000 8000");
    EXPECT_EQ(c, "6 -1");
    EXPECT_EQ(d, "2 " + std::to_string(-6.0f) + " " + std::to_string(1.0f) + " 0 " + std::to_string(0.1f));
}

namespace {
struct AdvSineSource {
    int64_t n = 0;
};
int32_t AdvSineFill(EffectFillContext* ctx) {
    auto* s = static_cast<AdvSineSource*>(ctx->sourceDescriptor->data);
    auto* out = static_cast<int16_t*>(ctx->requestBuffer);
    for (int32_t i = 0; i < ctx->requestLength / 4; ++i, ++s->n) {
        const auto v = static_cast<int16_t>(std::lround(23197.0 * std::sin(2.0 * M_PI * 1000.0 * s->n / 44100.0)));
        out[2 * i] = out[2 * i + 1] = v;  // -3 dBFS
    }
    return 1;
}
}  // namespace

// Played with the editor open: the processing writes level dots into the editor's
// record, the graph shows them and the reduction display follows the gain.
TEST_F(AdvancedDynamicsEditorTest, PlayedWithTheEditorOpenTheDotsAppearAndTheReductionMoves) {
    SetP(kTyp, 5.0f), SetP(kLimit, -12.0f), SetP(kTimeMode, 4.0f);
    fx->SwitchOn(true, true, false);
    EffectPlayInfo info = kDefaultPlayInfo;
    info.sampleRate = 44100;
    ASSERT_EQ(fx->GlobalPlayStart(&info), 0);
    fx->SetProperty(4, kFmtShortStereo);
    fx->SetProperty(5, kFmtShortStereo);
    AdvSineSource src;
    FillSourceDescriptor fd{0, &src, 0, 0, nullptr};
    fx->SetFillSource(&fd, 0, AdvSineFill);
    fx->LocalPlayStart(0);
    uint32_t serialBefore = 0, serialAfter = 0;
    int dots = 0, cyanPixels = 0;
    float reduction = 0, output = -100;
    int reductionPos = -1;
    Open(7, [&](pw::HWND dlg, CCOMPRQOR* d) {
        serialBefore = d->Monitor().serial.load();
        const int32_t wasPlaying = PlaybackActive;
        PlaybackActive = 1;
        for (int b = 0; b < 8; ++b) {
            std::vector<int16_t> block(2 * 1024);
            ASSERT_GE(fx->GetData(block.data(), 4 * 1024, &fd, nullptr), 0);
        }
        // The meter timer's tick while playing.
        pw::SendMessage(dlg, pw::WM_TIMER, 1, 0);
        reduction = d->ReductionShown();
        output = d->MeterShown(1);
        reductionPos = static_cast<int>(pw::SendMessage(pw::GetDlgItem(dlg, 1037), pw::TBM_GETPOS, 0, 0));
        PlaybackActive = wasPlaying;
        h.Paint();
        serialAfter = d->Monitor().serial.load();
        for (const MeasuredLevelPoint& p : d->Field()->dots) dots += p.drawn;
        const plat::gfx::Surface shot = h.Snapshot(d->Field()->Handle());
        for (int y = 0; y < shot.Height(); ++y)
            for (int x = 0; x < shot.Width(); ++x) cyanPixels += shot.GetColor(x, y) == plat::gfx::RGB(0, 255, 255);
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    fx->LocalPlayStop();
    fx->GlobalPlayStop();
    EXPECT_GT(serialAfter, serialBefore);
    EXPECT_GT(dots, 100);
    EXPECT_GT(cyanPixels, 0);
    // A -3 dBFS sine under a limiter at -12 dB: about 9 dB of reduction, the output at -12.
    EXPECT_LE(reduction, -6.0f);
    EXPECT_EQ(reductionPos, static_cast<int>(-reduction));  // the display's position, 0..50
    EXPECT_NEAR(output, -12.0f, 1.0f);
    // Closed, the processing writes into no editor's record.
    EXPECT_EQ(AdvancedDynamicsMonitor(engine), nullptr);
}


// With the blend entry the limited zone is its blue blended over the graph at alpha
// 100 of 255 and the area under curve 2 its red blended the same way; each pixel is
// checked against the plain drawing's pixel blended here.
TEST_F(AdvancedDynamicsEditorTest, TheLayeredGraphBlendsTheZoneAndFillsUnderCurveTwo) {
    namespace pg = plat::gfx;
    int zonePixels = 0, zoneBlended = 0, fillColumns = 0, fillBlended = 0, whiteText = 0;
    Open(7, [&](pw::HWND dlg, CCOMPRQOR* d) {
        ASSERT_NE(d, nullptr);
        Choose(dlg, 935, 0);  // "Compressor"
        CPunktFeldTemp* f = d->Field();
        ASSERT_NE(f, nullptr);
        ASSERT_NE(pg::GetAlphaBlendProc(), nullptr);
        // Created layered: the editor hears the field through its listener (style 0x800,
        // no messages), the handles composed above the overlay.
        EXPECT_EQ(f->Style(), 0x822);
        EXPECT_EQ(f->HandleOpacity(), 254);
        const int order[5] = {f->LayerOrder(0), f->LayerOrder(1), f->LayerOrder(2), f->LayerOrder(3), f->LayerOrder(4)};
        EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{1, 2, 4, 16, 8}));
        {
            // Without layers: the layered style bit off and layer value 254 whatever is given.
            CPunktFeldTemp plain(dlg, engine);
            ASSERT_TRUE(plain.Create("", pw::WS_CHILD, pw::RECT{0, 0, 100, 100}, dlg, 4242));
            plain.layered = false;
            plain.CreateField(nullptr, pw::RECT{}, pw::RECT{10, 10, 90, 90}, 0x1022, 100);
            EXPECT_EQ(plain.Style(), 0x822);
            EXPECT_EQ(plain.HandleOpacity(), 254);
            EXPECT_EQ(plain.LayerOrder(3), 8);
        }
        auto shot = [&](bool layered, float mode) {
            f->layered = layered;
            SetP(kLimit, -20.0f);
            SetP(kCompMode, mode);
            d->Repaint();
            h.Paint();
            return h.Snapshot(f->Handle());
        };
        const pg::Surface plainNoZone = shot(false, 2.0f), layeredNoZone = shot(true, 2.0f);
        const pg::Surface layeredZone = shot(true, 3.0f);
        // The zone went through the field's background layer: a snapshot of alpha 160
        // that holds the blended plot area which then reached the screen.
        {
            CBKDCLayer& bg = f->BackgroundLayer();
            ASSERT_TRUE(bg.valid);
            EXPECT_EQ(bg.alpha, 160);
            const RECT q = f->PlotRect();
            for (const POINT at : {POINT{q.left + 9, q.top + 2}, POINT{q.right - 3, q.top + 4}})
                EXPECT_EQ(bg.bitmap->surface.GetColor(at.x, at.y), layeredZone.GetColor(at.x, at.y)) << at.x << "," << at.y;
        }
        auto blendOf = [](pg::COLORREF under, pg::COLORREF over, pg::COLORREF got) {
            const int a = 100;
            auto ch = [&](int u, int o) { return (o * a + u * (255 - a)) / 255.0; };
            return std::abs(pg::GetRValue(got) - ch(pg::GetRValue(under), pg::GetRValue(over))) <= 2 &&
                   std::abs(pg::GetGValue(got) - ch(pg::GetGValue(under), pg::GetGValue(over))) <= 2 &&
                   std::abs(pg::GetBValue(got) - ch(pg::GetBValue(under), pg::GetBValue(over))) <= 2;
        };
        const RECT p = f->PlotRect();
        // The zone: from left + 7 to the right edge, 20 dB down from the top.
        const int depth = static_cast<int>(20.0 * (p.bottom - p.top) * 0.0125);
        for (int y = p.top + 2; y < p.top + depth - 1; ++y)
            for (int x = p.left + 9; x < p.right - 2; ++x) {
                ++zonePixels;
                zoneBlended += blendOf(layeredNoZone.GetColor(x, y), pg::RGB(78, 105, 196), layeredZone.GetColor(x, y));
                const pg::COLORREF c = layeredZone.GetColor(x, y);  // the white text, smoothed at its edges
                whiteText += pg::GetRValue(c) >= 200 && pg::GetGValue(c) >= 200 && pg::GetBValue(c) >= 200;
            }
        // Under curve 2, three pixels above the bottom edge, the fill's red over the plain graph.
        for (int x = p.left + 2; x < p.right - 2; ++x) {
            const pg::COLORREF base = plainNoZone.GetColor(x, p.bottom - 3);
            if (base == pg::RGB(255, 12, 11)) continue;  // the curve itself
            ++fillColumns;
            fillBlended += blendOf(base, pg::RGB(255, 12, 11), layeredNoZone.GetColor(x, p.bottom - 3));
        }
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    ASSERT_GT(zonePixels, 1000);
    EXPECT_GT(zoneBlended, zonePixels * 3 / 4);
    EXPECT_GT(whiteText, 20);  // " LIMITED ZONE " below -8 dB
    ASSERT_GT(fillColumns, 100);
    EXPECT_GT(fillBlended, fillColumns * 3 / 4);
}

}  // namespace advanced_dynamics_editor

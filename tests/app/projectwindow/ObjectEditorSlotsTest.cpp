// The object editor's pan stage, effect slots and output routing through the
// program, headless, on the project-window fixture: typed pan and width entries,
// the mode buttons and the pan settings dialog change the object as the renderer
// reads it; the output popup lists the surround buses; the slot buttons reach
// the plug-in host, the effect dialogs and the surround panner through their
// services (test fakes here).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "TrackedMenuSupport.h"
#include "app/ObjectEditorFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "audio/render/ObjectRender.h"
#include "audio/devices/OutputDevices.h"
#include "audio/render/RenderEngine.h"
#include "audio/render/RenderGlobals.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/memory/Memory.h"

#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/Surround.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "storage/project/LoadSave.h"
#include "view/editing/ClipCommands.h"
#include "view/commands/DynamicMenus.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectEditorSlots.h"
#include "view/objecteditor/ObjectPan.h"
#include "view/objecteditor/ObjectPanSettings.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

// The track channel count of the project file code (storage/project/ProjectChunks.h).
int SetTrackChannels(SampleInfo* track, int32_t count);

namespace {

struct ObjectEditorSlotsTest : ObjectEditorFixture {
    ObjectSlotHooks savedSlots;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ObjectEditorFixture::SetUp());
        savedSlots = GetObjectSlotHooks();
        ASSERT_NO_FATAL_FAILURE(OpenSong(false));
    }
    void TearDown() override {
        if (GetOpenObjectEditor()) CloseObjectEditor(nullptr, 1);
        h.Pump();
        GetObjectSlotHooks() = savedSlots;
        ObjectEditorFixture::TearDown();
    }
    SampleInfo* Track(int index) { return GetTrackByIndex(v, index); }
    // Selects only the object and opens the editor on it.
    CFadeObject* OpenEditorOn(PlayListEntry* o) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                x->ple_Flags &= ~PLE_SELECTED;
        o->ple_Flags |= PLE_SELECTED;
        Command(32973);
        return GetOpenObjectEditor();
    }
    std::string ModalTitles() {
        std::string all;
        for (const auto& m : h.Modals()) all += "[" + m.title + ": " + m.text + "] ";
        return all;
    }
    // Types into a value edit as the user would: click, select all, type, Tab.
    void TypeInto(HWND edit, const std::string& text) {
        h.Click(h.Centre(edit));
        h.Pump();
        SendMessage(edit, EM_SETSEL, 0, -1);
        h.Text(text);
        h.Key(VK_TAB);
        h.Pump();
        h.Advance(600);
    }
    // A stereo object on track 0 after the fixture's objects: left 440 Hz, right 660 Hz at
    // different levels, 4410 frames at 200000.
    PlayListEntry* AddStereoObject() {
        const std::string f = dir.File("stereo.wav");
        qortest::Shell("sox -r 44100 -c 2 -b 16 -n '" + f + "' synth 4410s sine 440 sine 660 remix 1v0.5 2v0.3 2>&1");
        const std::string w = plat::os::ToWindowsPath(f);
        ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
        if (!wave) return nullptr;
        return qortest::AddFixtureObject(Track(0), wave, 200000, 204410, 0);
    }
    // The track's render of [position, position + frames) (stereo floats).
    std::vector<float> Render(SampleInfo* track, int32_t position, int32_t frames) {
        RenderPlayState ps{0, v, 0, 1000000, 0, 0, 1.0, 0, 0, 16, 0};
        std::vector<float> obj(2 * frames, 0.0f), out(2 * frames, 0.0f);
        EXPECT_EQ(RenderTrackObjects(nullptr, &ps, track, reinterpret_cast<uint8_t*>(obj.data()),
                                     reinterpret_cast<uint8_t*>(out.data()), position, frames, 0, 0),
                  1);
        return out;
    }
};

TEST_F(ObjectEditorSlotsTest, PanAndWidthEntriesAndModeButtonsShowTheObjectsPanStage) {
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->TemplateId(), kOeEffects);
    // Centred in balance mode.
    EXPECT_EQ(ItemText(kPanEditId), "Pan");
    EXPECT_EQ(ItemText(kWidthEditId), "Stereo");
    EXPECT_EQ(IsDlgButtonChecked(e->Handle(), kBalanceButtonId), 1u);

    struct Step {
        int button;          // a mode button to click first (0 none)
        int edit;            // an edit to type into (0 none)
        std::string typed;
        int32_t pan;
        float width;
        uint32_t flags, flags2;  // the pan-mode bits expected
        std::string panText, widthText;
        int state;
    } steps[] = {
        {0, kPanEditId, "-6", -16344, 0.0f, 0, 0, "R -6.0", "Stereo", 1},
        {kTwoVolumesButtonId, 0, "", 0, 0.0f, 0, 0x2, "Vol L", "Vol R", 0},
        {0, kWidthEditId, "-6", 0, -0.498813f, 0, 0x2, "Vol L", "R -6.0dB", 1},
        {kBalanceButtonId, 0, "", 0, 0.0f, 0, 0, "Pan", "Stereo", 0},
        {kPanoramaButtonId, 0, "", -32768, 1.0f, 0x10000000u, 0, "R off", "L off", 1},
        {kMinus45ButtonId, 0, "", 0, 0.0f, 0x8000000u, 0, "Pan", "Stereo", 0},
        {kBalanceButtonId, kWidthEditId, "250", 0, 1.0f, 0, 0, "Pan", "Enhan.", 1},
        // Text that is not a number reads as 0.
        {0, kPanEditId, "left", 0, 1.0f, 0, 0, "Pan", "Enhan.", 1},
    };
    for (const Step& s : steps) {
        if (s.button) ClickItem(s.button);
        if (s.edit) TypeInto(Item(s.edit), s.typed);
        EXPECT_EQ(o->ple_Pan, s.pan) << s.button << " " << s.typed;
        EXPECT_NEAR(o->ple_StereoWidth, s.width, 1e-5) << s.button << " " << s.typed;
        EXPECT_EQ(o->ple_Flags & (0x8000000u | 0x10000000u), s.flags) << s.button;
        EXPECT_EQ(o->ple_Flags2 & 0x2u, s.flags2) << s.button;
        EXPECT_EQ(ItemText(kPanEditId), s.panText) << s.button << " " << s.typed;
        EXPECT_EQ(ItemText(kWidthEditId), s.widthText) << s.button << " " << s.typed;
        EXPECT_EQ(GetObjectPanState(o), s.state) << s.button << " " << s.typed;
    }
    // A knob move shows its value in the object's mode.
    ClickItem(kBalanceButtonId);
    SendMessage(e->Handle(), kMsgVekKnobChanged, kPanKnobId, 50);
    h.Pump();
    EXPECT_LT(o->ple_Pan, -16000);
    EXPECT_EQ(ItemText(kPanEditId), "R -6.0");
    SendMessage(e->Handle(), kMsgVekKnobChanged, kWidthKnobId, 0);
    h.Pump();
    EXPECT_EQ(ItemText(kWidthEditId), "Mono");
    EXPECT_EQ(GetObjectPanState(o), 1);
    // The panorama knobs sit at hard left and hard right and return there on a double click.
    ClickItem(kPanoramaButtonId);
    EXPECT_EQ(e->panKnob.GetPos(), 0);
    EXPECT_EQ(e->widthKnob.GetPos(), 200);
    EXPECT_EQ(e->panKnob.GetDefault(), 0);
    EXPECT_EQ(e->widthKnob.GetDefault(), 200);
    // The change shows in the caption.
    EXPECT_NE(GetWindowString(e->Handle()).find(" *"), std::string::npos);
}

TEST_F(ObjectEditorSlotsTest, APanModeChosenInTheEditorTakesEffectInTheRenderedAudio) {
    PlayListEntry* o = AddStereoObject();
    ASSERT_NE(o, nullptr);
    SampleInfo* track = Track(0);
    track->si_Channels = 2;
    ASSERT_EQ(EngineSampleFormat, kEngineFormatFloat);
    const int32_t at = 200500, frames = 2000;
    const std::vector<float> ref = Render(track, at, frames);
    // The reference is the object as it is: two different channels.
    double left = 0, right = 0;
    for (int i = 0; i < frames; ++i) left += std::fabs(ref[2 * i]), right += std::fabs(ref[2 * i + 1]);
    ASSERT_GT(left, 100.0);
    ASSERT_GT(right, 100.0);

    struct Case {
        int button;
        std::string pan, width;
        bool swap;
        double gainLeft, gainRight;  // of the channel that lands there
    } cases[] = {
        // Balance: a negative entry attenuates the right channel, a positive one the left.
        {kBalanceButtonId, "-6", "", false, 1.0, 1.0 + (-16344 / 32767.0)},
        {kBalanceButtonId, "6", "", false, 1.0 - 16344 / 32767.0, 1.0},
        // Two channel volume: the pan is the left channel's volume, the width the right's.
        {kTwoVolumesButtonId, "-6", "-12", false, 1.0 - 16344 / 32767.0, std::pow(10.0, -12.0 / 20.0)},
        // L<->R swaps the channels before the pan stage.
        {kBalanceButtonId, "", "", true, 1.0, 1.0},
    };
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    for (const Case& c : cases) {
        ClickItem(kBalanceButtonId == c.button ? kMinus45ButtonId : kBalanceButtonId);
        ClickItem(c.button);
        if (!c.pan.empty()) TypeInto(Item(kPanEditId), c.pan);
        if (!c.width.empty()) TypeInto(Item(kWidthEditId), c.width);
        const bool swapped = (o->ple_Flags & 0x40000u) != 0;
        if (swapped != c.swap) ClickItem(kSwapButtonId);
        ASSERT_EQ((o->ple_Flags & 0x40000u) != 0, c.swap);
        const std::vector<float> got = Render(track, at, frames);
        int bad = 0;
        for (int i = 0; i < frames; ++i) {
            const float l = c.swap ? ref[2 * i + 1] : ref[2 * i], r = c.swap ? ref[2 * i] : ref[2 * i + 1];
            if (std::fabs(got[2 * i] - c.gainLeft * l) > 1e-5 && bad++ < 3)
                ADD_FAILURE() << c.pan << "/" << c.width << " left " << i << ": " << got[2 * i] << " vs " << c.gainLeft * l;
            if (std::fabs(got[2 * i + 1] - c.gainRight * r) > 1e-5 && bad++ < 3)
                ADD_FAILURE() << c.pan << "/" << c.width << " right " << i << ": " << got[2 * i + 1] << " vs "
                              << c.gainRight * r;
        }
        EXPECT_EQ(bad, 0);
        if (c.swap) ClickItem(kSwapButtonId);
    }
}

TEST_F(ObjectEditorSlotsTest, PanSettingsDialogWritesLiveAndCancelRestoresModeBitsPanAndWidth) {
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    TypeInto(Item(kPanEditId), "-6");
    TypeInto(Item(kWidthEditId), "150");
    const int32_t pan = o->ple_Pan;
    const float width = o->ple_StereoWidth;
    const uint32_t flags = o->ple_Flags, flags2 = o->ple_Flags2;
    ASSERT_EQ(pan, -16344);

    auto click = [&](HWND dlg, int id) {
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
        h.Advance(600);
    };
    bool ran = false;
    h.AnswerModalWith([&](HWND dlg) {
        ran = true;
        EXPECT_EQ(GetWindowString(dlg), "Object Editor - Pan Settings");
        EXPECT_EQ(GetWindowString(GetDlgItem(dlg, kPanEditId)), "R -6.0");
        EXPECT_EQ(GetWindowString(GetDlgItem(dlg, kWidthEditId)), "150");
        EXPECT_EQ(IsDlgButtonChecked(dlg, kBalanceButtonId), 1u);
        if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) {
            h.Pump();
            EXPECT_TRUE(h.SavePng(dlg, std::string(out) + "/object-pan-settings.png", false));
        }
        // Changes are written at once, so that they are heard.
        click(dlg, kPanoramaButtonId);
        EXPECT_EQ(o->ple_Pan, -32768);
        EXPECT_EQ(o->ple_StereoWidth, 1.0f);
        EXPECT_TRUE(o->ple_Flags & 0x10000000u);
        EXPECT_EQ(GetWindowString(GetDlgItem(dlg, kPanEditId)), "R off");
        EXPECT_EQ(GetWindowString(GetDlgItem(dlg, kWidthEditId)), "L off");
        click(dlg, kSwapButtonId);
        EXPECT_TRUE(o->ple_Flags & 0x40000u);
        click(dlg, kTwoVolumesButtonId);
        EXPECT_TRUE(o->ple_Flags2 & 0x2u);
        EXPECT_EQ(GetWindowString(GetDlgItem(dlg, kPanEditId)), "Vol L");
        click(dlg, IDCANCEL);
    });
    ClickItem(4284);  // pan "Edit..."
    EXPECT_TRUE(ran);
    EXPECT_EQ(h.UnansweredModals(), 0) << ModalTitles();
    EXPECT_EQ(o->ple_Pan, pan);
    EXPECT_EQ(o->ple_StereoWidth, width);
    EXPECT_EQ(o->ple_Flags, flags);
    EXPECT_EQ(o->ple_Flags2, flags2);
    EXPECT_EQ(ItemText(kPanEditId), "R -6.0");

    // OK keeps what the dialog did, and the editor shows it.
    ran = false;
    h.AnswerModalWith([&](HWND dlg) {
        ran = true;
        click(dlg, kTwoVolumesButtonId);
        h.Click(h.Centre(GetDlgItem(dlg, kPanEditId)));
        SendMessage(GetDlgItem(dlg, kPanEditId), EM_SETSEL, 0, -1);
        h.Text("-6");
        h.Key(VK_TAB);
        h.Pump();
        EXPECT_EQ(GetWindowString(GetDlgItem(dlg, kPanEditId)), "L -6.0dB");
        click(dlg, kPanResetButtonId);
        EXPECT_EQ(o->ple_Pan, 0);
        EXPECT_FALSE(o->ple_Flags2 & 0x2u);
        click(dlg, kMinus45ButtonId);
        click(dlg, IDOK);
    });
    ClickItem(4284);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(o->ple_Flags & 0x8000000u);
    EXPECT_EQ(o->ple_Pan, 0);
    EXPECT_EQ(ItemText(kPanEditId), "Pan");
    EXPECT_EQ(IsDlgButtonChecked(GetOpenObjectEditor()->Handle(), kMinus45ButtonId), 1u);
}

}  // namespace

namespace {

// The fake services of the slot tests record what they were asked.
struct SlotFakes {
    std::vector<std::string> calls;
    std::vector<void*> plugins;
    uint32_t flags2AtDynamics = 0;
    bool blockAtDynamics = false;
};
SlotFakes* g_fakes = nullptr;
int g_heavyToken = 0;

struct MenuItem {
    uint32_t id;
    uint32_t state;
    std::string text;
};
std::vector<MenuItem> Items(HMENU m) {
    std::vector<MenuItem> out;
    for (int i = 0; i < GetMenuItemCount(m); ++i)
        out.push_back({GetMenuItemID(m, i), GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION),
                       GetMenuString(m, static_cast<UINT>(i), MF_BYPOSITION)});
    return out;
}

struct ObjectSlotsRoutingTest : ObjectEditorSlotsTest {
    SlotFakes fakes;
    void SetUp() override {
        ObjectEditorSlotsTest::SetUp();
        g_fakes = &fakes;
        ObjectSlotHooks& s = GetObjectSlotHooks();
        s.openSurroundPanner = [](ProjektInfo*, PlayListEntry*) { g_fakes->calls.push_back("panner"); };
        s.runDynamicsDialog = [](ProjektInfo*, PlayListEntry* o, DynamicsBlock* d) {
            g_fakes->calls.push_back("dynamics");
            g_fakes->flags2AtDynamics = o->ple_Flags2;
            g_fakes->blockAtDynamics = d != nullptr && d == o->ple_Dynamics;
        };
        s.runDistortionDialog = [](ProjektInfo*, PlayListEntry*, DynamicsBlock*) { g_fakes->calls.push_back("distortion"); };
        s.openObjectEq = [](ProjektInfo*, PlayListEntry* o, ObjectEqualizer* eq) {
            g_fakes->calls.push_back(eq && eq == o->ple_Equalizer ? "eq" : "eq without record");
        };
        // The host: one DirectX plug-in, VST effect 0 flagged resource-heavy.
        s.countDxPlugins = []() -> int32_t { return 1; };
        s.showInsertMenu = [](ProjektInfo*, PlayListEntry*, int slot, uint32_t kind, HWND owner) {
            g_fakes->calls.push_back("menu " + std::to_string(slot) + " " + std::to_string(kind));
            HMENU m = CreatePopupMenu();
            AppendMenu(m, MF_STRING, 34600, "No Effect");
            AppendMenu(m, MF_STRING, 34602, "DX Chorus");
            AppendMenu(m, MF_STRING, 34603, "Heavy VST");
            TrackBuiltPopup(m, -1, -1, 0, owner);
            DestroyMenu(m);
        };
        s.createVstEffect = [](int32_t k, bool* heavy) -> void* {
            g_fakes->calls.push_back("create " + std::to_string(k));
            *heavy = k == 0;
            return &g_heavyToken;
        };
        s.addPluginToSlotList = [](PlayListEntry*, void* p) {
            g_fakes->plugins.push_back(p);
            return true;
        };
        s.openPluginEditor = [](void* p, HWND owner) {
            g_fakes->calls.push_back(std::string("editor ") + (p == &g_heavyToken ? "heavy" : "?") +
                                     (owner == GetOpenObjectEditor()->Handle() ? " owned" : ""));
        };
        s.pluginSlotName = [](ProjektInfo*, PlayListEntry*, int slot, std::string* name) {
            if (slot >= static_cast<int>(g_fakes->plugins.size())) return false;
            *name = "Heavy VST";
            return true;
        };
        s.rebuildDxChain = [](PlayListEntry*, bool force) { g_fakes->calls.push_back(force ? "rebuild forced" : "rebuild"); };
        s.prepareDxChains = [](ProjektInfo*, PlayListEntry*, const char* title, HWND owner) {
            g_fakes->calls.push_back(std::string("chain editor ") + title +
                                     (owner == GetOpenObjectEditor()->Handle() ? " owned" : ""));
        };
        s.insertDxPlugin = [](PlayListEntry*, int32_t k, int32_t position) {
            g_fakes->calls.push_back("dx " + std::to_string(k) + " " + std::to_string(position));
        };
        s.getObjectEffect = [](ProjektInfo*, PlayListEntry*, int32_t id, bool create) -> void* {
            g_fakes->calls.push_back("effect " + std::to_string(id) + (create ? " made" : ""));
            return &g_heavyToken;
        };
        s.runEffectDialog = [](ProjektInfo*, PlayListEntry*, void* effect) {
            g_fakes->calls.push_back(effect == &g_heavyToken ? "dialog" : "dialog?");
            return true;
        };
        s.pluginSlotAction = [](ProjektInfo*, PlayListEntry*, int slot, int action) {
            if (slot >= static_cast<int>(g_fakes->plugins.size())) return -1;
            if (action != 1) g_fakes->calls.push_back("slot " + std::to_string(slot) + " " + std::to_string(action));
            return 0;
        };
    }
    void TearDown() override {
        g_fakes = nullptr;
        ObjectEditorSlotsTest::TearDown();
    }
    // The next tracked popup: `inside` reads it and returns the command to click.
    void AnswerMenu(std::function<uint32_t(HMENU)> inside) {
        h.AnswerModalWith([inside](HWND) {
            HMENU m = CurrentTrackedPopup();
            ASSERT_NE(m, nullptr);
            const uint32_t id = inside(m);
            const int position = qortest::PositionOfCommand(m, id);
            ASSERT_GE(position, 0) << id;
            qortest::PickTrackedMenuItem(position);
        });
    }
};

TEST_F(ObjectSlotsRoutingTest, TheOutputPopupListsTheSurroundBusesInColumnsAndChoosingRoutesTheObject) {
    // 45 surround buses after the fixture's two tracks; every second one without a name.
    ASSERT_NE(InsertNewTracks(v, INT_APPEND, 45, 0), nullptr);
    for (int i = 2; i < 47; ++i) {
        SampleInfo* t = Track(i);
        t->si_BusFlags |= ROUTE_BUS;
        ASSERT_EQ(SetTrackChannels(t, 6), 1);
        if (i % 2) t->si_TrackName[0] = 0;
        else std::snprintf(t->si_TrackName, sizeof t->si_TrackName, "Surround %d", i);
    }
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);

    std::vector<MenuItem> listed;
    AnswerMenu([&](HMENU m) {
        if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) {
            h.Pump();
            h.SavePng(GetTrackedMenuWindow(), std::string(shots) + "/object-output-popup.png", false);
        }
        listed = Items(m);
        return 35403u;
    });
    ClickItem(4285);  // "Output..."
    ASSERT_EQ(listed.size(), 47u);
    EXPECT_EQ(listed[0].text, "Stereo");
    EXPECT_EQ(listed[0].id, kStereoCommand);
    EXPECT_TRUE(listed[0].state & MF_CHECKED);
    EXPECT_TRUE(listed[1].state & MF_SEPARATOR);
    struct Row {
        size_t position;
        uint32_t id;
        std::string text;
        bool newColumn;
    } rows[] = {
        // 45 targets do not fit into the first column's 38 places: they start a new one,
        // and a further one at item 40 of the menu.
        {2, 35400, " 3: Surround 2", true},
        {3, 35401, " 4: (Submix Bus 2)", false},
        {39, 35437, "40: (Submix Bus 38)", false},
        {40, 35438, "41: Surround 40", true},
        {46, 35444, "47: Surround 46", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(listed[r.position].id, r.id) << r.position;
        EXPECT_EQ(listed[r.position].text, r.text) << r.position;
        EXPECT_EQ((listed[r.position].state & MF_MENUBARBREAK) != 0, r.newColumn) << r.position;
    }
    // Target 3 (track 6) chosen: the object leaves the stereo master, its active send
    // entry goes to the bus at full level and the surround panner opens.
    EXPECT_TRUE(o->ple_Flags2 & 0x4000000u);
    SendEntry* s = FindSendEntry(&o->ple_Sends, -2, false, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->se_Target, 5);
    EXPECT_FLOAT_EQ(SendEntryLevel(*s), 1.0f);
    EXPECT_EQ(s->se_Flags & 1u, 0u);
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"panner"}));

    // Choosing the active target again switches the routing off and frees the panner state.
    ASSERT_NE(GetObjectSurroundPan(o, 1), nullptr);
    AnswerMenu([&](HMENU m) {
        listed = Items(m);
        return 35403u;
    });
    ClickItem(4285);
    EXPECT_FALSE(listed[0].state & MF_CHECKED);
    EXPECT_TRUE(listed[5].state & MF_CHECKED);
    s = FindSendEntry(&o->ple_Sends, -2, false, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->se_Target, -1);
    EXPECT_EQ(SendEntryLevel(*s), 0.0f);
    EXPECT_EQ(o->ple_SurroundPan, nullptr);

    // "Stereo" routes it to the stereo master again; a target chosen with Ctrl keeps it there.
    AnswerMenu([](HMENU) { return kStereoCommand; });
    ClickItem(4285);
    EXPECT_FALSE(o->ple_Flags2 & 0x4000000u);
    AnswerMenu([](HMENU) { return 35401u; });
    h.KeyDown(VK_CONTROL);
    ClickItem(4285);
    h.KeyUp(VK_CONTROL);
    h.Pump();
    EXPECT_FALSE(o->ple_Flags2 & 0x4000000u);
    s = FindSendEntry(&o->ple_Sends, -2, false, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->se_Target, 3);
    EXPECT_FLOAT_EQ(SendEntryLevel(*s), 1.0f);
    EXPECT_EQ(h.UnansweredModals(), 0) << ModalTitles();
}

TEST_F(ObjectSlotsRoutingTest, EffectButtonsAndCommandsReachTheirDialogs) {
    PlayListEntry* o = Object(0, 0);
    ASSERT_EQ(o->ple_Dynamics, nullptr);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    // "Track Dynamics..." on an object without dynamics: the block is made and the slot
    // switched on before the dialog opens.
    SendMessage(e->Handle(), WM_COMMAND, 33934, 0);
    h.Pump();
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"dynamics"}));
    EXPECT_TRUE(fakes.flags2AtDynamics & 0x1000u);
    EXPECT_TRUE(fakes.blockAtDynamics);

    struct Case {
        int control;
        std::string call;   // the dialog reached ("" none)
        uint32_t bit;       // ple_Flags2 bit the button switches
        bool on;            // its state afterwards
    } cases[] = {
        {1829, "", 0x1000u, false},           // dynamics "ON" toggles
        {1829, "", 0x1000u, true},
        {4282, "dynamics", 0x1000u, true},    // dynamics "Edit"
        {1828, "", 0x400u, true},             // EQ "ON"
        {1828, "", 0x400u, false},
        {4281, "eq", 0x400u, true},           // EQ "Edit..." switches it on
        {1828, "", 0x400u, false},
    };
    for (const Case& c : cases) {
        fakes.calls.clear();
        ClickItem(c.control);
        EXPECT_EQ(fakes.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
            << c.control;
        EXPECT_EQ((o->ple_Flags2 & c.bit) != 0, c.on) << c.control;
        EXPECT_EQ(IsDlgButtonChecked(e->Handle(), c.control == 4282 ? 1829 : c.control == 4281 ? 1828 : c.control),
                  c.on ? 1u : 0u)
            << c.control;
    }
    // DirectX "ON" of an object without a plug-in chain opens the chain editor to make
    // one; "Edit..." rebuilds the chain first and switches a bypassed chain on.
    fakes.calls.clear();
    ClickItem(1830);
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"chain editor obj owned"}));
    EXPECT_TRUE(e->pluginChanged);
    o->ple_Flags2 |= 0x100u;
    fakes.calls.clear();
    ClickItem(4283);
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"rebuild forced", "chain editor obj owned"}));
    EXPECT_FALSE(o->ple_Flags2 & 0x100u);
    // The effect-dialog commands open the object's real-time effect of their id.
    struct Dialog {
        unsigned command;
        int32_t id;
    } dialogs[] = {{39630, 240}, {39631, 241}, {39633, 242}, {39635, 201},
                   {39636, 202}, {39637, 234}, {39638, 237}, {39639, 235}};
    for (const Dialog& d : dialogs) {
        fakes.calls.clear();
        SendMessage(e->Handle(), WM_COMMAND, d.command, 0);
        h.Pump();
        EXPECT_EQ(fakes.calls, (std::vector<std::string>{"effect " + std::to_string(d.id) + " made", "dialog"}))
            << d.command;
    }
    EXPECT_EQ(h.UnansweredModals(), 0) << ModalTitles();
}

TEST_F(ObjectSlotsRoutingTest, AResourceHeavyPluginIsAnnouncedAndStillInserted) {
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ItemText(4261), "No Effect");
    EXPECT_EQ(IsDlgButtonChecked(e->Handle(), 4251), 0u);
    AnswerMenu([](HMENU) { return 34603u; });  // the first VST effect, after one DirectX plug-in
    h.AnswerModalKey(VK_RETURN);
    ClickItem(4261);  // slot 1's name button
    h.Pump();
    ASSERT_FALSE(h.Modals().empty());
    const std::string said = h.Modals().back().text;
    EXPECT_NE(said.find("hardware based or very resource consuming"), std::string::npos) << said;
    EXPECT_EQ(fakes.plugins, (std::vector<void*>{&g_heavyToken}));
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"menu 1 16389", "create 0", "editor heavy owned"}));
    EXPECT_TRUE(Track(0)->si_TrackFlags2 & 0x1000000u);
    EXPECT_EQ(ItemText(4261), "Heavy VST");
    EXPECT_EQ(IsDlgButtonChecked(e->Handle(), 4251), 1u);
    EXPECT_TRUE(e->pluginChanged);
    EXPECT_NE(GetWindowString(e->Handle()).find(" *"), std::string::npos);
    // The slot's "ON" and "Edit..." act on the existing slot; an empty slot ignores them.
    fakes.calls.clear();
    ClickItem(4251);
    ClickItem(4271);
    ClickItem(4272);
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"slot 0 2", "slot 0 4"}));
    // A DirectX plug-in chosen in slot 2's menu goes to the end of the object's chain
    // and switches a bypassed chain on again.
    o->ple_Flags2 |= 0x100u;
    fakes.calls.clear();
    AnswerMenu([](HMENU) { return 34602u; });
    ClickItem(4262);
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"menu 2 16389", "dx 0 4096"}));
    EXPECT_FALSE(o->ple_Flags2 & 0x100u);
    EXPECT_EQ(h.UnansweredModals(), 0) << ModalTitles();
}

}  // namespace

// The destructive range commands reached as the user reaches them: the entries of
// the project window's menus (found by their text, opened so that their update
// rules run, their status prompts read from the status bar), the one-track view's
// menu entries, a read-only file that may be reopened for writing, and the controls
// of the Normalize and Remove DC Offset dialogs. Written audio is read back with sox
// and compared with the command's arithmetic computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/shell/MainFrame.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/SampleReopen.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

using Pcm = std::vector<int16_t>;

struct MenuEntry {
    HMENU popup = nullptr;
    int position = -1;
    UINT id = 0;
};

struct DestructiveWaysIn : StartedAppFixture {
    std::string Make(const std::string& name, int channels, const std::string& synth) {
        const std::string path = dir.File(name);
        qortest::Sox("-D -n -r 44100 -b 16 -c " + std::to_string(channels) + " " + qortest::Quote(path) + " " + synth);
        return path;
    }
    std::string WriteRaw(const std::string& name, const Pcm& v, int channels) {
        qortest::WriteTextFile(dir.File(name + ".raw"), std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2));
        qortest::Sox("-t raw -r 44100 -e signed -b 16 -c " + std::to_string(channels) + " " +
                     qortest::Quote(dir.File(name + ".raw")) + " " + qortest::Quote(dir.File(name)));
        return dir.File(name);
    }
    ProjektInfo* Open(const std::string& path) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(path), false, qortest::OpenWindow::Newest);
    }
    static Pcm Samples(const std::string& file, const std::string& effects = "") {
        const std::string raw =
            qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw -e signed -b 16 - " + effects + " 2>/dev/null");
        Pcm v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    }
    // The entry `text` of the main frame's top-level menu `top` (the menu of the
    // active window), with its popup opened so that the update rules ran.
    MenuEntry Find(const std::string& top, const std::string& text) {
        MenuEntry e;
        HMENU bar = GetMenu(GetMainFrame()->Handle());
        for (int i = 0; bar && i < GetMenuItemCount(bar); ++i) {
            if (GetMenuString(bar, static_cast<UINT>(i), MF_BYPOSITION) != top) continue;
            HMENU popup = GetSubMenu(bar, i);
            SendMessage(GetMainFrame()->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), i);
            h.Pump();
            for (int k = 0; k < GetMenuItemCount(popup); ++k)
                if (GetMenuString(popup, static_cast<UINT>(k), MF_BYPOSITION) == text) {
                    e.popup = popup, e.position = k, e.id = GetMenuItemID(popup, k);
                    return e;
                }
        }
        return e;
    }
    static bool Enabled(const MenuEntry& e) {
        return e.popup && !(GetMenuState(e.popup, static_cast<UINT>(e.position), MF_BYPOSITION) & MF_GRAYED);
    }
    // The status bar's prompt while the entry is highlighted.
    std::string Prompt(const MenuEntry& e) {
        SendMessage(GetMainFrame()->Handle(), WM_MENUSELECT, MAKEWPARAM(static_cast<uint16_t>(e.id), 0),
                    reinterpret_cast<LPARAM>(e.popup));
        h.Pump();
        return GetStatusText(GetMainFrame()->StatusBar(), 0);
    }
    void Activate(ProjektInfo* p) {
        ASSERT_NE(p->pi_Window, nullptr);
        SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(p->pi_Window), 0);
        h.Pump();
    }
    ProjektInfo* ViewOf(const std::string& file) {
        if (!Open(file)) return nullptr;
        Command(33890);
        for (HWND w : MdiChildren(GetMainFrameClient()))
            if (auto* p = reinterpret_cast<ProjektInfo*>(GetProp(w, "QorProject"));
                p && IsWaveView(p) && p->pi_ShownWave &&
                plat::os::ToLocalPath(GetProjektFileName(p->pi_ShownWave)) == file) {
                Activate(p);
                return p;
            }
        return nullptr;
    }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
};

int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Amplitude * 2, Amplitude / 2 and Differentiate sit in Offline Effects, enabled for
// a wave project, with their status prompts; choosing one changes the marked range
// as its arithmetic says. Digital Filters opens the filter dialog, the Range menu's
// Range Editor the range editor, each with its prompt.
TEST_F(DestructiveWaysIn, OfflineEffectsAndRangeMenusCarryTheRangeCommands) {
    using Expect = void (*)(Pcm&, size_t, size_t);
    struct Case {
        const char* top;
        const char* text;
        const char* prompt;
        Expect expect;  // null: a dialog opens
        int dialog;
    } cases[] = {
        {"Offline &Effects", "Amplitude * 2", "Double amplitude of the project",
         [](Pcm& v, size_t a, size_t b) {
             for (size_t i = a; i < b; ++i) v[i] = Clamp16(v[i] * 2);
         }, 0},
        {"Offline &Effects", "Amplitude / 2", "Divide amplitude of the project",
         [](Pcm& v, size_t a, size_t b) {
             for (size_t i = a; i < b; ++i) v[i] = static_cast<int16_t>(v[i] >> 1);
         }, 0},
        {"Offline &Effects", "Differentiate", "",
         [](Pcm& v, size_t a, size_t b) {
             int prev[2] = {v[a], v[a + 1]};
             for (size_t i = a; i < b; ++i) {
                 const int x = v[i];
                 v[i] = Clamp16(x - prev[(i - a) & 1]);
                 prev[(i - a) & 1] = x;
             }
         }, 0},
        {"Offline &Effects", "Digital Filters...", "Process digital filters", nullptr, 118},
        {"&Range", "Range Editor...", "Edit range borders numerically", nullptr, 113},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = Make("w" + std::to_string(k++) + ".wav", 2, "synth 0.3 sine 441 sine 662 vol 0.7");
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        w->pi_RangeInfo.ri_Left = 1000;
        w->pi_RangeInfo.ri_Right = 9000;
        const MenuEntry e = Find(c.top, c.text);
        ASSERT_NE(e.popup, nullptr);
        EXPECT_TRUE(Enabled(e));
        if (*c.prompt) EXPECT_EQ(Prompt(e), c.prompt);
        Pcm expected = Samples(file);
        int opened = 0;
        if (!c.expect)
            h.AnswerModalWith([&](HWND dlg) {
                opened = Harness::DialogTemplateId(dlg);
                SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
            });
        Command(e.id);
        if (c.expect) {
            c.expect(expected, 2000, 18000);
            const Pcm saved = Samples(file);
        ASSERT_EQ(saved.size(), expected.size());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < saved.size(); ++i)
            if (saved[i] != expected[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << "first at " << first << ": " << saved[first] << " instead of " << expected[first];
        } else {
            EXPECT_EQ(opened, c.dialog);
        }
    }
}

// The status prompts of the other destructive entries, letter for letter.
TEST_F(DestructiveWaysIn, DestructiveEntriesShowTheirPrompts) {
    ASSERT_NE(Open(Make("p.wav", 1, "synth 0.1 sine 441")), nullptr);
    struct Case {
        const char* top;
        const char* text;
        const char* prompt;
    } cases[] = {{"Offline &Effects", "Reverse", "Reverse sample data"},
                 {"Offline &Effects", "Sampledata * 2", "Double samples by interpolating"},
                 {"Offline &Effects", "Sampledata / 2", "Divide samples"},
                 {"&Edit", "Remove Silence ", "Remove Silence "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MenuEntry e = Find(c.top, c.text);
        ASSERT_NE(e.popup, nullptr);
        EXPECT_EQ(Prompt(e), c.prompt);
    }
}

// In the one-track view of a wave project the destructive entries are enabled and
// work on the view's range: the range becomes an object of its own whose audio file
// holds the range processed, the file shown stays as it was, and the view's
// Normalize opens with "Virtual" chosen.
TEST_F(DestructiveWaysIn, TheOneTrackViewEditsItsRange) {
    struct Case {
        const char* popup;
        const char* text;
        void (*expect)(Pcm&);
    } cases[] = {
        {nullptr, "Reverse", [](Pcm& v) { std::reverse(v.begin(), v.end()); }},
        {"Invert Phase", "&Both channels",
         [](Pcm& v) {
             for (int16_t& x : v) x = x == -32768 ? int16_t(32767) : static_cast<int16_t>(-x);
         }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = Make("v" + std::to_string(k++) + ".wav", 1, "synth 0.3 sine 441 vol 0.6");
        const Pcm original = Samples(file);
        ProjektInfo* view = ViewOf(file);
        ASSERT_NE(view, nullptr);
        view->pi_RangeInfo.ri_Left = 2000;
        view->pi_RangeInfo.ri_Right = 6000;
        MenuEntry e = Find("Offline &Effects", c.popup ? c.popup : c.text);
        ASSERT_NE(e.popup, nullptr);
        if (c.popup) {
            HMENU sub = GetSubMenu(e.popup, e.position);
            SendMessage(GetMainFrame()->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), e.position);
            h.Pump();
            for (int i = 0; i < GetMenuItemCount(sub); ++i)
                if (GetMenuString(sub, static_cast<UINT>(i), MF_BYPOSITION) == c.text)
                    e = MenuEntry{sub, i, GetMenuItemID(sub, i)};
        }
        EXPECT_TRUE(Enabled(e));
        Command(e.id);
        // The range became an object of its own, over audio of its own.
        PlayListEntry* inRange = nullptr;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&view->pi_TrackList)->si_ObjectList); o;
             o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_StartZeit == 2000 && o->ple_EndZeit == 6000) inRange = o;
        ASSERT_NE(inRange, nullptr);
        ASSERT_NE(inRange->ple_Source, view->pi_ShownWave);
        // That audio is written with the range processed; the shown file is untouched.
        Pcm expected(original.begin() + 2000, original.begin() + 6000);
        c.expect(expected);
        const Pcm made = Samples(plat::os::ToLocalPath(GetProjektFileName(inRange->ple_Source)));
        const auto from = static_cast<long>(inRange->ple_SourceStart);
        ASSERT_GE(made.size(), static_cast<size_t>(from) + expected.size());
        EXPECT_EQ(Pcm(made.begin() + from, made.begin() + from + static_cast<long>(expected.size())), expected);
        EXPECT_EQ(Samples(file), original) << "the shown file was changed";
        // Back to the wave window, the changed view saved when asked: the file holds
        // the range processed.
        h.AnswerModalWith([&](HWND) { h.Key(VK_RETURN); });
        Command(33890);
        Pcm whole = original;
        std::copy(expected.begin(), expected.end(), whole.begin() + 2000);
        EXPECT_EQ(Samples(file), whole);
    }
    // Normalize is offered in the view and opens with "Virtual" chosen, "Create Copy" hidden.
    ProjektInfo* view = ViewOf(Make("n.wav", 1, "synth 0.3 sine 441 vol 0.4"));
    ASSERT_NE(view, nullptr);
    const MenuEntry n = Find("Offline &Effects", "&Normalize ...");
    EXPECT_TRUE(Enabled(n));
    bool virtualChosen = false, copyShown = true;
    h.AnswerModalWith([&](HWND dlg) {
        virtualChosen = IsDlgButtonChecked(dlg, 1250) != 0;
        copyShown = IsWindowVisible(GetDlgItem(dlg, 1252));
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(n.id);
    EXPECT_TRUE(virtualChosen);
    EXPECT_FALSE(copyShown);
}

// A read-only file whose project may reopen it for writing is offered the
// destructive entries; the command reopens it and writes it.
TEST_F(DestructiveWaysIn, AReadOnlyProjectThatMayBeReopenedIsWritten) {
    RunFlags2 |= 0x4u;
    const std::string file = Make("r.wav", 1, "synth 0.2 sine 441 vol 0.5");
    ProjektInfo* w = Open(file);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->pi_Flags & PF_READONLY);
    ASSERT_TRUE(w->pi_Flags2 & PF2_READONLY_LIFTABLE);
    const Pcm reversed = Samples(file, "reverse");
    const MenuEntry e = Find("Offline &Effects", "Reverse");
    EXPECT_TRUE(Enabled(e));
    const size_t modals = h.Modals().size();
    Command(e.id);
    EXPECT_EQ(h.Modals().size(), modals) << h.Modals().back().text;
    EXPECT_EQ(Samples(file), reversed);
    EXPECT_FALSE(w->pi_Flags & PF_READONLY);
}

// Remove Silence is greyed where it cannot mark anything (a one-track view, a
// virtual project), and a search that marks nothing leaves the project unchanged.
TEST_F(DestructiveWaysIn, RemoveSilenceOnlyWhereItCanMark) {
    const std::string loud = Make("l.wav", 1, "synth 0.5 sine 441 vol 0.5");
    ProjektInfo* w = Open(loud);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Enabled(Find("&Edit", "Remove Silence ")));
    w->pi_RangeInfo.ri_Left = 0;
    w->pi_RangeInfo.ri_Right = 20000;
    const int32_t changes = w->pi_ChangeCount;
    h.AnswerModalWith([&](HWND dlg) { SendMessage(dlg, WM_COMMAND, IDOK, 0); });
    Command(33209);
    EXPECT_EQ(w->pi_ChangeCount, changes);
    EXPECT_EQ(HeadOf<MarkerListEntry>(&w->pi_MarkerLists[0]), nullptr);
    ASSERT_NE(ViewOf(Make("s.wav", 1, "synth 0.5 sine 441 vol 0.5")), nullptr);
    EXPECT_FALSE(Enabled(Find("&Edit", "Remove Silence ")));
}

// "Help" of the Remove DC Offset and Normalization dialogs shows the program's help.
TEST_F(DestructiveWaysIn, HelpOfTheDcOffsetAndNormalizeDialogsShowsTheHelp) {
    ASSERT_NE(Open(Make("h.wav", 1, "synth 0.2 sine 441 vol 0.5 dcshift 0.1")), nullptr);
    for (unsigned id : {33197u, 32873u}) {
        SCOPED_TRACE(id);
        std::string shown;
        h.AnswerModalWith([&](HWND dlg) {
            const size_t before = h.Modals().size();
            h.AnswerModalWith([&](HWND box) {
                shown = GetWindowString(box);
                SendMessage(box, WM_COMMAND, IDOK, 0);
            });
            Press(dlg, IDHELP);
            EXPECT_EQ(h.Modals().size(), before + 1);
            EXPECT_TRUE(IsWindow(dlg));
            SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        Command(id);
        EXPECT_EQ(shown, "Qorvane Help");
    }
}

// The Normalization dialog's numeric edits step with the arrow keys in their own
// steps and formats, its fader pages by 10 % when clicked beside the handle, the
// two-line buttons show two lines, and buttons and group captions are drawn in the
// dialog's colours; the Remove DC Offset dialog's frames and buttons likewise.
TEST_F(DestructiveWaysIn, NormalizeAndDcOffsetDialogsHaveTheirControls) {
    Pcm v(4410, 0);
    v[100] = 16384;
    ASSERT_NE(Open(WriteRaw("k.wav", v, 1)), nullptr);
    auto color = [](const plat::gfx::Surface& s, plat::gfx::COLORREF c) {
        int n = 0;
        for (int32_t y = 0; y < s.Height(); ++y)
            for (int32_t x = 0; x < s.Width(); ++x) n += s.GetColor(x, y) == c;
        return n;
    };
    const plat::gfx::COLORREF captionFace = plat::gfx::RGB(0x7C, 0x7C, 0x7C), buttonFace = plat::gfx::RGB(0xD8, 0xD0, 0xC4);
    struct Key {
        int edit;
        UINT vk;
        const char* percent;
        const char* field;
    } keys[] = {{1241, VK_UP, "101.00", "101.00"}, {1242, VK_UP, "101.16", "0.10"}, {1243, VK_DOWN, "98.85", "+5.92"}};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.edit);
        std::string percent, field;
        h.AnswerModalWith([&](HWND dlg) {
            SetFocus(GetDlgItem(dlg, k.edit));
            h.Key(k.vk);
            h.Advance(60);
            h.Pump();
            percent = GetDlgItemString(dlg, 1241);
            field = GetDlgItemString(dlg, k.edit);
            SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        Command(32873);
        EXPECT_EQ(percent, k.percent);
        EXPECT_EQ(field, k.field);
    }
    std::string afterClick;
    int twoLines = 0, captions = 0, faces = 0;
    h.AnswerModalWith([&](HWND dlg) {
        HWND fader = GetDlgItem(dlg, 1240);
        RECT r{};
        GetWindowRect(fader, &r);
        h.Click(POINT{(r.left + r.right) / 2, r.top + 4});
        h.Pump();
        afterClick = GetDlgItemString(dlg, 1241);
        // The caption's two lines: bands of at least three rows holding dark text
        // pixels (the mnemonic's underline is a thinner band of its own).
        const plat::gfx::Surface set = h.Snapshot(GetDlgItem(dlg, 1259), false);
        int run = 0;
        for (int32_t y = 4; y < set.Height() - 4; ++y) {
            bool dark = false;
            for (int32_t x = 4; x < set.Width() - 4; ++x) {
                const plat::gfx::COLORREF c = set.GetColor(x, y);
                dark = dark || (plat::gfx::GetRValue(c) + plat::gfx::GetGValue(c) + plat::gfx::GetBValue(c)) < 200;
            }
            run = dark ? run + 1 : 0;
            if (run == 3) ++twoLines;
        }
        captions = color(h.Snapshot(GetDlgItem(dlg, 1257), false), captionFace);
        faces = color(h.Snapshot(GetDlgItem(dlg, IDOK), false), buttonFace);
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(32873);
    EXPECT_EQ(afterClick, "110.00");
    EXPECT_EQ(twoLines, 2);
    EXPECT_GT(captions, 20);
    EXPECT_GT(faces, 100);
    int dcCaptions = 0, dcFaces = 0;
    h.AnswerModalWith([&](HWND dlg) {
        dcCaptions = color(h.Snapshot(GetDlgItem(dlg, 1220), false), captionFace);
        dcFaces = color(h.Snapshot(GetDlgItem(dlg, IDHELP), false), buttonFace);
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(33197);
    EXPECT_GT(dcCaptions, 20);
    EXPECT_GT(dcFaces, 100);
}

}  // namespace

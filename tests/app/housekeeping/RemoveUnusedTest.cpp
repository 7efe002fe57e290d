// "Remove unused Samples" in the started program through the hook the command
// calls: a wave project with 0.9 s unused is listed unchecked at the bottom, one
// with exactly 1 s checked at the top; Continue leaves the skip mark on the
// unchecked one; a margin typed and left refills the list, Cancel restores it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/dialogs/AbortWindow.h"
#include "app/AppInstanceFixture.h"
#include "app/SongVipFixture.h"
#include "app/housekeeping/RemoveUnused.h"
#include "app/settings/Settings.h"
#include "edit/wave/RemoveUnused.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/FxPresets.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"

using namespace plat::win;
namespace fs = std::filesystem;

namespace {

struct RemoveUnusedTest : StartedAppFixture {
    // Outside the program's temporary folder (the scratch folder), whose files the
    // dialog never offers.
    std::string folder = "/var/tmp/qor-remove-unused-" + std::to_string(getpid()) + "/";
    ProjektInfo *shortUse = nullptr, *exactUse = nullptr;
    void TearDown() override {
        StartedAppFixture::TearDown();
        fs::remove_all(folder);
    }
    ProjektInfo* Wave(const char* name) {
        const std::string f = folder + name;
        qortest::Shell("sox -n -r 44100 -c 1 -b 16 '" + f + "' synth 2 sine 440 vol 0.3 2>&1");
        const std::string w = plat::os::ToWindowsPath(f);
        return OpenWaveProjectFile(w, 32, w.c_str(), 0);
    }
    void Build() {
        fs::create_directories(folder);
        shortUse = Wave("short.wav");
        exactUse = Wave("exact.wav");
        ASSERT_TRUE(shortUse && exactUse);
        const std::string winFolder = plat::os::ToWindowsPath(folder);  // the request keeps a pointer to it
        ProjektRequest r = qortest::VirtualProjectRequest("ru.VIP", 1, 441000, 44100, winFolder.c_str());
        r.pr_VisibleTracks = 1;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        qortest::AddFixtureObject(t, shortUse, 0, 48510, 0);       // 1.1 s used: 0.9 s unused
        qortest::AddFixtureObject(t, exactUse, 100000, 144100, 0);  // 1.0 s used: 1.0 s unused
    }
    static std::vector<std::pair<std::string, bool>> Rows(HWND dlg) {
        std::vector<std::pair<std::string, bool>> out;
        HWND list = GetDlgItem(dlg, kRuList);
        const int n = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            LVITEM cell;
            cell.iSubItem = 1;
            SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&cell));
            const std::string name = cell.text.substr(cell.text.rfind('\\') + 1);
            out.emplace_back(name, SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK) ==
                                       static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
        }
        return out;
    }
};

TEST_F(RemoveUnusedTest, OneSecondUnusedIsCheckedAtTheTopAndLessIsLeftAtTheBottom) {
    Build();
    GetSettings().AddSamplesForRemoveUnused = 0;
    // A file of the program's effect presets, open and wholly unused, is never offered.
    SetFxPresetProgramFolder(plat::os::ToWindowsPath(folder));
    fs::create_directories(folder + "fx-preset");
    ASSERT_NE(Wave("fx-preset/room.wav"), nullptr);
    std::vector<std::pair<std::string, bool>> rows;
    std::string summary;
    h.AnswerModalWith([&](HWND dlg) {
        rows = Rows(dlg);
        summary = GetDlgItemString(dlg, kRuSummary);
        if (const char* out = std::getenv("QOR_SCREENSHOT_DIR"))
            EXPECT_TRUE(h.SavePng(dlg, std::string(out) + "/remove-unused.png", false));
        SendMessage(GetDlgItem(dlg, 1), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(GetRemoveUnusedHooks().removeUnusedDialog(), 1);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"exact.wav", true}, {"short.wav", false}}));
    EXPECT_NE(summary.find("Complete size:"), std::string::npos);
    EXPECT_EQ(shortUse->pi_Flags2 & 0x20000u, 0x20000u);
    EXPECT_EQ(exactUse->pi_Flags2 & 0x20000u, 0u);

    // A wider margin typed and left: the list is filled anew (0.9 s less 2 x 0.1 s
    // stays below a second); Cancel puts the old margin back.
    std::vector<std::pair<std::string, bool>> wider;
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, kRuMargin, "4410");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kRuMargin, EN_KILLFOCUS),
                    reinterpret_cast<LPARAM>(GetDlgItem(dlg, kRuMargin)));
        wider = Rows(dlg);
        EXPECT_EQ(GetSettings().AddSamplesForRemoveUnused, 4410);
        SendMessage(GetDlgItem(dlg, 2), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(GetRemoveUnusedHooks().removeUnusedDialog(), 2);
    EXPECT_EQ(wider, (std::vector<std::pair<std::string, bool>>{{"short.wav", false}, {"exact.wav", false}}));
    EXPECT_EQ(GetSettings().AddSamplesForRemoveUnused, 0);
    SetFxPresetProgramFolder("");
}

// Which open wave projects the list offers, by their flags: the RAM and memory kinds
// (1 and 8) and bit 31 of the project flags leave a project out; other format bits
// (no file bit, the 0x8000 block bit) do not.
TEST_F(RemoveUnusedTest, TheKindFlagsDecideWhichProjectsAreListed) {
    Build();
    GetSettings().AddSamplesForRemoveUnused = 0;
    const uint32_t sampleFlags = exactUse->pi_SampleFlags, flags = exactUse->pi_Flags;
    const struct {
        const char* name;
        uint32_t setSample, clearSample, setFlags;
        bool listed;
    } cases[] = {
        {"as opened", 0, 0, 0, true},
        {"RAM kind", SF_RAM, 0, 0, false},
        {"memory kind", SF_MIDI, 0, 0, false},
        {"bit 31 of the flags", 0, 0, 0x80000000u, false},
        {"without the file bit", 0, SF_FILE, 0, true},
        {"with the 0x8000 block bit", SF_MEMBLOCK, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exactUse->pi_SampleFlags = (sampleFlags | c.setSample) & ~c.clearSample;
        exactUse->pi_Flags = flags | c.setFlags;
        std::vector<std::pair<std::string, bool>> rows;
        h.AnswerModalWith([&](HWND dlg) {
            rows = Rows(dlg);
            SendMessage(GetDlgItem(dlg, 2), BM_CLICK, 0, 0);
        });
        EXPECT_EQ(GetRemoveUnusedHooks().removeUnusedDialog(), 2);
        exactUse->pi_SampleFlags = sampleFlags;
        exactUse->pi_Flags = flags;
        bool found = false;
        for (const auto& r : rows) found |= r.first == "exact.wav";
        EXPECT_EQ(found, c.listed);
        EXPECT_EQ(rows.size(), c.listed ? 2u : 1u);
    }
}

// The run shows the progress window with the file being compacted and closes it at
// the end.
HWND g_progressShown = nullptr;
std::string g_progressText;
void (*g_programProgress)(ProjektInfo*, int32_t, int32_t) = nullptr;
void WatchProgress(ProjektInfo* wave, int32_t index, int32_t count) {
    g_programProgress(wave, index, count);
    if (!wave) return;
    g_progressShown = GetProgressWindowHandle();
    if (g_progressShown && IsWindowVisible(g_progressShown))
        for (HWND c = GetWindow(g_progressShown, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetWindowString(c).find(".wav") != std::string::npos) g_progressText = GetWindowString(c);
}

TEST_F(RemoveUnusedTest, TheRunShowsItsProgressWindowUntilItEnds) {
    Build();
    GetSettings().AddSamplesForRemoveUnused = 0;
    g_programProgress = GetRemoveUnusedHooks().showProgress;
    ASSERT_NE(g_programProgress, nullptr);
    GetRemoveUnusedHooks().showProgress = &WatchProgress;
    h.AnswerModalWith([&](HWND dlg) { SendMessage(GetDlgItem(dlg, 1), BM_CLICK, 0, 0); });
    RemoveUnusedSamplesCommand();
    GetRemoveUnusedHooks().showProgress = g_programProgress;
    ASSERT_NE(g_progressShown, nullptr);
    EXPECT_NE(g_progressText.find("exact.wav"), std::string::npos) << g_progressText;
    EXPECT_FALSE(IsWindow(g_progressShown));
    EXPECT_EQ(GetCurrentProgressWindow(), nullptr);
}

// A margin beyond its range typed and Continue clicked: the range is named, the
// dialog stays open and nothing runs; a margin in range then goes through.
TEST_F(RemoveUnusedTest, AMarginOutOfRangeIsNamedAndTheDialogStaysOpen) {
    Build();
    GetSettings().AddSamplesForRemoveUnused = 22050;
    bool stayedOpen = false;
    h.AnswerModalWith([&](HWND dlg) {
        HWND edit = GetDlgItem(dlg, kRuMargin);
        for (const char* typed : {"441001", "0"}) {
            SetFocus(edit);
            SendMessage(edit, EM_SETSEL, 0, -1);
            h.Text(typed);
            h.Click(h.Centre(GetDlgItem(dlg, 1)));
            h.Pump();
            if (std::string(typed) == "441001") stayedOpen = IsWindow(dlg) && IsWindowVisible(dlg);
        }
    });
    h.AnswerModalKey(VK_RETURN);  // the message about the range
    EXPECT_EQ(GetRemoveUnusedHooks().removeUnusedDialog(), 1);
    EXPECT_TRUE(stayedOpen);
    bool named = false;
    for (const auto& m : h.Modals()) named = named || m.text.find("Please enter an integer between 0 and 441000.") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_EQ(GetSettings().AddSamplesForRemoveUnused, 0);
}

}  // namespace

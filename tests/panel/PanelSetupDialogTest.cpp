// The setup dialog's behaviour behind its controls: Apply and OK tell the program
// with their own wParam after writing the record, input goes to the dialog instead of
// the program, and SysEx learning needs five messages that differ in one byte.
#include "panel/PanelFixture.h"
#include "platform/win/windows/Messages.h"

using namespace paneltest;

namespace {

using Proc = intptr_t (*)(void*, uint32_t, uintptr_t, intptr_t, void*);

struct PanelSetupDialog : PanelFixture {
    static Proc& DialogProc() {
        static Proc p = nullptr;
        return p;
    }
    static std::function<void()>& Steps() {
        static std::function<void()> f;
        return f;
    }
    static void Command(int id) { DialogProc()(reinterpret_cast<void*>(1), plat::win::WM_COMMAND, static_cast<uintptr_t>(id), 0, nullptr); }
    using FileDialogFn = int32_t (*)(int32_t, const char*, const char*, const char*, int32_t*, char*, int32_t);
    static FileDialogFn& FileDialog() {
        static FileDialogFn f = nullptr;
        return f;
    }
    int Run() {
        PanelHostServices s;
        FillServices(&s);
        s.dialogBox = [](const char*, const char* text, int32_t id, int32_t menu, Proc proc, void*) -> intptr_t {
            EXPECT_NE(std::string(text).find("DIALOG 131 \"MIDI Controller Setup \""), std::string::npos);
            EXPECT_EQ(id, 131);
            EXPECT_EQ(menu, 111);
            DialogProc() = proc;
            proc(reinterpret_cast<void*>(1), plat::win::WM_INITDIALOG, 0, 0, nullptr);
            Steps()();
            return H()->dialog ? H()->dialog() : 2;
        };
        s.endDialog = [](void*, intptr_t result) { H()->dialog = result == 1 ? +[]() -> intptr_t { return 1; } : nullptr; };
        s.chooseFile = [](int32_t, const char*, const char*, const char*, char* path, int32_t size) -> int32_t {
            H()->lockFreeInModal.push_back(LockFreeElsewhere());
            std::snprintf(path, static_cast<size_t>(size), "%sChosen.cps", H()->configFolder.c_str());
            return 1;
        };
        s.runFileDialog = FileDialog();
        ControlPanelHostServices(&s);
        return ShowControlPanelDialog(&record);
    }
};

TEST_F(PanelSetupDialog, ApplyAndOkWriteTheRecordAndTellTheProgram) {
    Open();
    Steps() = [this] {
        qpanel::S().options[1].active = 1;
        qpanel::S().options[1].midiIn = 5;
        std::snprintf(qpanel::S().options[1].name, 256, "%s", "Second");
        host.notified.clear();
        Command(3);  // Apply
        EXPECT_EQ(record.active[1], 1);
        EXPECT_EQ(record.midiIn[1], 5);
        EXPECT_STREQ(names[1], "Second");
        Command(1);  // OK
    };
    EXPECT_EQ(Run(), 1);
    const std::vector<std::pair<uint32_t, uintptr_t>> applies = [&] {
        std::vector<std::pair<uint32_t, uintptr_t>> out;
        for (const auto& n : host.notified)
            if (n.first == kPanelApplyMessage) out.push_back(n);
        return out;
    }();
    EXPECT_EQ(applies, (std::vector<std::pair<uint32_t, uintptr_t>>{{kPanelApplyMessage, 0}, {kPanelApplyMessage, 1}}));
    EXPECT_EQ(host.lockFreeAtApply, (std::vector<bool>{true, true}));
    EXPECT_FALSE(qpanel::S().dialogOpen);
}

// The program's questions and file choosers are modal: the library lock is let go while
// they are up, so the controller's input goes on meanwhile.
TEST_F(PanelSetupDialog, QuestionsAndFileChoosersRunWithTheLockLetGo) {
    Open();
    host.answer = 6;  // save the changed setup
    Steps() = [] {
        qpanel::S().dialog.saved = false;
        Command(3);  // Apply asks to save first, then chooses the file
        Command(2);
    };
    EXPECT_EQ(Run(), 2);
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].rfind("You have changed the controller setup.", 0), 0u);
    EXPECT_EQ(host.lockFreeInModal, (std::vector<bool>{true, true}));
    EXPECT_TRUE(std::filesystem::exists(host.configFolder + "Chosen.cps"));
}

// The library's file dialog: an open-file dialog in both modes ("Open" for Open Setup..,
// "Save" for the save commands), starting in the folder without its trailing separator;
// the filter chosen in a dialog that ended with OK is where the next one starts, a
// cancelled one changes nothing and leaves no chosen path.
TEST_F(PanelSetupDialog, FileDialogsRememberTheFilterOfTheLastOkAndTheChosenPath) {
    struct Call {
        int32_t mode;
        std::string title, folder, name;
        int32_t index;
    };
    static std::vector<Call> calls;
    static std::vector<std::pair<int32_t, std::string>> answers;  // filter chosen, file ("" cancels)
    calls.clear();
    answers = {{2, "Saved.cps"}, {0, ""}, {1, "Saved.cps"}};
    FileDialog() = [](int32_t mode, const char* title, const char*, const char* folder, int32_t* index, char* path,
                      int32_t size) -> int32_t {
        calls.push_back({mode, title, folder, path, *index});
        const auto a = answers.at(calls.size() - 1);
        if (a.second.empty()) {
            *index = 7;  // what the user clicked before Cancel is not kept
            return 0;
        }
        *index = a.first;
        std::snprintf(path, static_cast<size_t>(size), "%s%s", H()->configFolder.c_str(), a.second.c_str());
        return 1;
    };
    Open();
    Steps() = [this] {
        std::snprintf(qpanel::S().options[0].name, 256, "%s", "Desk");
        Command(32773);  // Save Setup As..
        EXPECT_EQ(qpanel::S().lastChosenPath, host.configFolder + "Saved.cps");
        Command(32771);  // Open Setup.., cancelled
        EXPECT_EQ(qpanel::S().lastChosenPath, "");
        Command(32771);  // Open Setup.. again
        EXPECT_EQ(qpanel::S().lastChosenPath, host.configFolder + "Saved.cps");
        Command(2);
    };
    EXPECT_EQ(Run(), 2);
    FileDialog() = nullptr;
    ASSERT_EQ(calls.size(), 3u);
    const std::string programFolder = qpanel::ProgramFolder();
    const std::string profiles = qpanel::ProfileFolder(false);
    auto trimmed = [](std::string f) {
        if (!f.empty() && f.back() == '/') f.pop_back();
        return f;
    };
    EXPECT_EQ(calls[0].mode, 2);
    EXPECT_EQ(calls[0].title, "SaveSetupAs...");
    EXPECT_EQ(calls[0].folder, trimmed(profiles));
    EXPECT_EQ(calls[0].name, "Desk.cps");
    EXPECT_EQ(calls[0].index, 0);  // nothing chosen yet since the load
    EXPECT_EQ(calls[1].mode, 1);
    EXPECT_EQ(calls[1].title, "Open Table of SysX");
    EXPECT_EQ(calls[1].folder, trimmed(programFolder));
    EXPECT_EQ(calls[1].name, "*.cps");
    EXPECT_EQ(calls[1].index, 2);  // the first dialog's OK
    EXPECT_EQ(calls[2].index, 2);  // the cancelled one kept nothing
    EXPECT_TRUE(std::filesystem::exists(host.configFolder + "Saved.cps"));
}

TEST_F(PanelSetupDialog, InputIsLearnedNotActedOn) {
    Open();
    Learn(251, 0, 0x90, 0x5E, 127);
    Steps() = [this] {
        Learn(251, 0, 0x90, 0x5E, 127);  // the dialog's opening read the profiles again
        Drain();                         // what the opening's controller reset sent
        Midi(0, 0x7F5E90);
        EXPECT_TRUE(Drain().empty());
        EXPECT_EQ(qpanel::S().dialog.last.status, 0x90);
        EXPECT_EQ(qpanel::S().dialog.last.value, 0x7F);
        // Five equal SysEx messages teach nothing; five that differ in byte 6 teach position 5.
        qpanel::S().dialog.selectedId = 252;
        for (int i = 0; i < 5; ++i) SysEx(0, {0xF0, 0x00, 0x01, 0x20, 0x10, 0x05, 0xF7});
        EXPECT_EQ(Learn(252, 0, 0, 0, 0).sysex.length, 0);
        for (uint8_t b = 1; b <= 5; ++b) SysEx(0, {0xF0, 0x00, 0x01, 0x20, 0x10, b, 0xF7});
        const qpanel::SysExRecord& r = qpanel::GetFunctionEntry(252, 0, 0)->sysex;
        EXPECT_EQ(r.length, 7);
        EXPECT_EQ(r.varPos, 5);
        Drain();  // each SysEx message also asks the program for all its values
        Command(2);  // Cancel
    };
    EXPECT_EQ(Run(), 2);
    // Closed: the input acts again.
    Learn(251, 0, 0x90, 0x5E, 127);
    Midi(0, 0x7F5E90);
    EXPECT_EQ(Drain().size(), 1u);
}

}  // namespace

// A sound file the user only opens, looks at, plays or opens an effect dialog on and
// cancels is never written: after the project is closed without saving the file holds
// the bytes sox wrote, with its modification time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/dialogs/Dialog.h"

using namespace plat::win;

namespace {

struct UntouchedFileState {
    std::vector<char> bytes;
    int64_t mtimeNs = 0;
};

UntouchedFileState StateOfUntouchedFile(const std::string& path) {
    UntouchedFileState s;
    std::ifstream in(path, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

struct OpenedFileUntouched : StartedAppFixture {
    // Opens the file as the user does (File > Open Project) and gives its project.
    ProjektInfo* Open(const std::string& path) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(path), false, qortest::OpenWindow::Newest);
    }
    // Sends the command; the first modal window it opens is cancelled. True when one opened.
    bool CancelDialogOf(unsigned id, int* templateId) {
        bool opened = false;
        h.AnswerModalWith([&](HWND dlg) {
            opened = true;
            *templateId = Harness::DialogTemplateId(dlg);
            if (HWND cancel = GetDlgItem(dlg, IDCANCEL); cancel && IsWindowEnabled(cancel)) h.Click(h.Centre(cancel));
            if (IsWindow(dlg)) SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
            if (IsWindow(dlg)) SendMessage(dlg, WM_CLOSE, 0, 0);
        });
        Command(id);
        if (!opened) ShowMessage("unused answer", 0);  // uses the answer up
        return opened;
    }
    // File > Close Project; a question whether to save is answered No.
    void CloseWithoutSaving() {
        bool asked = false;
        h.AnswerModalWith([&](HWND dlg) {
            asked = true;
            if (GetDlgItem(dlg, IDNO)) SendMessage(dlg, WM_COMMAND, IDNO, 0);
            else SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        Command(33206);
        if (!asked) ShowMessage("unused answer", 0);
    }
    void ExpectUntouched(const std::string& path, const UntouchedFileState& before) {
        const UntouchedFileState after = StateOfUntouchedFile(path);
        EXPECT_EQ(after.bytes.size(), before.bytes.size()) << path;
        EXPECT_TRUE(after.bytes == before.bytes) << path;
        EXPECT_EQ(after.mtimeNs, before.mtimeNs) << path;
    }
};

TEST_F(OpenedFileUntouched, CancelledOfflineDialogsLeaveTheWavFileAsSoxWroteIt) {
    // Every entry of the Offline Effects menu that opens a dialog, and the template
    // of that dialog; 0 opens and closes the file with no command at all.
    const struct {
        unsigned id;
        int dialog;
    } entries[] = {
        {0, 0},        {32873, 2161}, {32998, 153},  {32999, 1538}, {33053, 169},  {33982, 568},
        {33365, 1694}, {33867, 2154}, {39706, 2192}, {32919, 111},  {33276, 1558}, {33277, 2187},
        {32918, 2213}, {33310, 1563}, {226, 226},    {33309, 200},  {33322, 1564}, {33323, 1565},
        {33992, 2195}, {33260, 1561}, {33197, 700},  {33368, 280},  {32872, 115},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.id);
        // A file of its own for each entry, so that each entry is judged alone.
        const std::string wav = dir.File("w" + std::to_string(e.id) + ".wav");
        ASSERT_TRUE(qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(wav) + " synth 0.2 sine 440 sine 661 vol 0.5"));
        const UntouchedFileState before = StateOfUntouchedFile(wav);
        ASSERT_GT(before.bytes.size(), 44u);
        ASSERT_NE(Open(wav), nullptr) << log.Text();
        if (e.id) {
            int got = 0;
            EXPECT_TRUE(CancelDialogOf(e.id, &got));
            EXPECT_EQ(got, e.dialog);
        }
        CloseWithoutSaving();
        ExpectUntouched(wav, before);
    }
}

}  // namespace

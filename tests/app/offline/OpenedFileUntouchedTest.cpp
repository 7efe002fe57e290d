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
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "storage/wave/WaveMarkers.h"
#include "platform/os/files/Path.h"
#include "engine/base/Messages.h"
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
        const size_t windows = MdiChildren(GetMainFrameClient()).size();
        Command(33206);
        EXPECT_EQ(MdiChildren(GetMainFrameClient()).size() + 1, windows) << "the project window stayed";
        if (!asked) ShowMessage("unused answer", 0);
    }
    void ExpectUntouched(const std::string& path, const UntouchedFileState& before) {
        const UntouchedFileState after = StateOfUntouchedFile(path);
        EXPECT_EQ(after.bytes.size(), before.bytes.size()) << path;
        EXPECT_TRUE(after.bytes == before.bytes) << path;
        EXPECT_EQ(after.mtimeNs, before.mtimeNs) << path;
    }
};

// What the user does with the opened file: an Offline Effects entry whose dialog is
// cancelled (with the template of that dialog), or a command that only plays or
// changes the view; none opens and closes the file alone.
enum class UntouchedStep { Nothing, CancelDialog, PlayAndStop, ZoomInAndOut };
struct UntouchedCase {
    const char* what;
    UntouchedStep step;
    unsigned id;
    int dialog;
};
constexpr UntouchedCase kUntouchedCases[] = {
    {"open and close", UntouchedStep::Nothing, 0, 0},
    {"play", UntouchedStep::PlayAndStop, 102, 0},
    {"zoom", UntouchedStep::ZoomInAndOut, 33181, 0},
    {"Normalize ...", UntouchedStep::CancelDialog, 32873, 2161},
    {"Parametric Equalizer...", UntouchedStep::CancelDialog, 32998, 153},
    {"Graphic Equalizer...", UntouchedStep::CancelDialog, 32999, 1538},
    {"Dynamics...", UntouchedStep::CancelDialog, 33053, 169},
    {"Advanced Dynamics...", UntouchedStep::CancelDialog, 33982, 568},
    {"Multi Band Dynamics", UntouchedStep::CancelDialog, 33365, 1694},
    {"Distortion...", UntouchedStep::CancelDialog, 33867, 2154},
    {"Ampsimulation...", UntouchedStep::CancelDialog, 39706, 2192},
    {"Echo / Delay / Reverb", UntouchedStep::CancelDialog, 32919, 111},
    {"Convolution...", UntouchedStep::CancelDialog, 33276, 1558},
    {"Room Simulator...", UntouchedStep::CancelDialog, 33277, 2187},
    {"Resample / Time Stretching...", UntouchedStep::CancelDialog, 32918, 2213},
    {"Change Sample Rate...", UntouchedStep::CancelDialog, 33310, 1563},
    {"FFT Filter / Analyzer...", UntouchedStep::CancelDialog, 226, 226},
    {"Noise Reduction...", UntouchedStep::CancelDialog, 33309, 200},
    {"Dehissing...", UntouchedStep::CancelDialog, 33322, 1564},
    {"Stereo Enhancer...", UntouchedStep::CancelDialog, 33323, 1565},
    {"Vocoder...", UntouchedStep::CancelDialog, 33992, 2195},
    {"Declipping...", UntouchedStep::CancelDialog, 33260, 1561},
    {"Remove DC Offset...", UntouchedStep::CancelDialog, 33197, 700},
    {"DirectX / VST Plugins...", UntouchedStep::CancelDialog, 33368, 280},
    {"Fade In/Out...", UntouchedStep::CancelDialog, 32872, 115},
};

struct OpenedFileUntouchedRun : OpenedFileUntouched {
    // Each case on a file of its own made by sox in `folder` (so that each case is
    // judged alone); `templates` also checks that the entry opened its own dialog.
    void RunCases(const std::string& folder, const std::string& ext, bool templates) {
        // All files first: a read-only folder is made so before the program starts on them.
        std::vector<std::pair<std::string, UntouchedFileState>> files;
        for (size_t n = 0; n < std::size(kUntouchedCases); ++n) {
            const std::string file = folder + "/f" + std::to_string(n) + "." + ext;
            ASSERT_TRUE(qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(file) +
                                     " synth 0.2 sine 440 sine 661 vol 0.5"));
            files.emplace_back(file, StateOfUntouchedFile(file));
            ASSERT_GT(files.back().second.bytes.size(), 44u);
        }
        if (readOnlyFolder) ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        for (size_t n = 0; n < std::size(kUntouchedCases); ++n) {
            const UntouchedCase& c = kUntouchedCases[n];
            SCOPED_TRACE(std::string(c.what) + " on " + ext);
            const std::string& file = files[n].first;
            const UntouchedFileState& before = files[n].second;
            ASSERT_NE(Open(file), nullptr) << log.Text();
            const size_t modals = h.Modals().size();
            switch (c.step) {
                case UntouchedStep::Nothing:
                    break;
                case UntouchedStep::PlayAndStop:
                    Command(c.id);
                    EXPECT_NE(PlaybackActive, 0);
                    h.Advance(100);
                    h.Pump();
                    Command(32958);  // Playback > Stop
                    EXPECT_EQ(PlaybackActive, 0);
                    break;
                case UntouchedStep::ZoomInAndOut:
                    Command(c.id);      // Zoom In Wave
                    Command(c.id + 1);  // Zoom Out Wave
                    Command(c.id);
                    break;
                case UntouchedStep::CancelDialog: {
                    int got = 0;
                    EXPECT_TRUE(CancelDialogOf(c.id, &got));
                    if (templates) EXPECT_EQ(got, c.dialog);
                    break;
                }
            }
            if (c.step != UntouchedStep::CancelDialog) EXPECT_EQ(h.Modals().size(), modals) << h.Modals().back().text;
            CloseWithoutSaving();
            ExpectUntouched(file, before);
        }
        // The program keeps a closed wave project until it ends: nothing is written then either.
        ExitInstance();
        if (readOnlyFolder) ::chmod(folder.c_str(), 0755);
        for (const auto& [file, before] : files) ExpectUntouched(file, before);
    }
    bool readOnlyFolder = false;  // the folder is read-only while the program has the files
};

TEST_F(OpenedFileUntouchedRun, AWavFileKeepsItsBytes) { RunCases(dir.Path(), "wav", true); }

// An AIFF file is read through its reader; nothing is written into it either.
TEST_F(OpenedFileUntouchedRun, AnAiffFileKeepsItsBytes) { RunCases(dir.Path(), "aiff", false); }

// A WAV file in a folder the user may not write into.
TEST_F(OpenedFileUntouchedRun, AWavFileInAReadOnlyFolderKeepsItsBytes) {
    const std::string folder = dir.File("locked");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    readOnlyFolder = true;
    RunCases(folder, "wav", true);
}

// The other side: a marker given to the opened project reaches its file (by the time
// the program ends, which keeps a closed wave project until then) as a cue point at
// its position with its name, behind the audio sox wrote.
TEST_F(OpenedFileUntouched, AMarkerGivenToTheProjectIsStoredWhenItCloses) {
    const std::string wav = dir.File("marked.wav");
    ASSERT_TRUE(qortest::Sox("-D -r 44100 -b 16 -c 2 -n " + qortest::Quote(wav) + " synth 0.2 sine 440 sine 661 vol 0.5"));
    const std::vector<int16_t> samples = qortest::Samples16(wav);
    ProjektInfo* pi = Open(wav);
    ASSERT_NE(pi, nullptr);
    ASSERT_NE(AddProjektMarker(pi, 4410, "Here"), nullptr);
    CloseWithoutSaving();
    ExitInstance();
    EXPECT_EQ(qortest::Samples16(wav), samples);
    const UntouchedFileState written = StateOfUntouchedFile(wav);
    const std::string bytes(written.bytes.begin(), written.bytes.end());
    for (const char* id : {"vrek", "chrp", "labl"}) EXPECT_NE(bytes.find(id), std::string::npos) << id;
    const size_t cue = bytes.find("cue ");
    ASSERT_NE(cue, std::string::npos);
    ASSERT_LE(cue + 20, bytes.size());
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
               uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(le32(cue + 8), 1u);       // one cue point
    EXPECT_EQ(le32(cue + 16), 4410u);   // at the marker's position
    EXPECT_NE(bytes.find("Here"), std::string::npos);
}

}  // namespace

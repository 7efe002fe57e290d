// A project window's caption names its file by the name part, or by the whole path (as
// this machine names it) while another open project of its list has that name without case: opening,
// renaming and closing the other project changes the caption at once, also while a
// batch of files is opened one after another.
#include <string>
#include <vector>

#include "edit/wave/OneTrackView.h"
#include "edit/wave/ProjectRename.h"
#include "engine/files/Paths.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Window.h"
#include "storage/AudioFileFixture.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/ViewState.h"

namespace qortest {
namespace {

std::string g_captionRenameTo;  // the path the rename dialog answers
std::string g_shownCaption;     // what the window title hook last showed
int g_captionsShown = 0;

class ProjectCaptionTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        savedSet_ = GetViewHooks().setWindowTitle;
        savedGet_ = GetViewHooks().getWindowTitle;
        GetEngineSettings().VipDirectory = Win("vip\\");
        Run("mkdir -p " + Q(Local("x")) + " " + Q(Local("y")) + " " + Q(Local("z")) + " " + Q(Local("vip")));
    }
    void TearDown() override {
        GetAudioFileHooks().askFileName = nullptr;
        GetViewHooks().setWindowTitle = savedSet_;
        GetViewHooks().getWindowTitle = savedGet_;
        AudioFileTest::TearDown();
        setenv("TMPDIR", "/tmp", 1);
    }
    ProjektInfo* Open(const std::string& name) {
        Run("sox -r 8000 -n -b 16 " + Q(Local(name)) + " synth 0.1 sine 440");
        return OpenWaveProjekt(Win(name).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    }
    // What the caption names the file by: the text before its first double space.
    static std::string Named(ProjektInfo* pi) {
        const std::string c = BuildProjectCaption(pi);
        return c.substr(0, c.find("  "));
    }
    // The caption a window of the project shows after UpdateProjectCaption ("" when
    // nothing was shown).
    std::string Shown(ProjektInfo* pi) {
        GetViewHooks().setWindowTitle = [](void*, const std::string& text) { g_shownCaption = text, ++g_captionsShown; };
        GetViewHooks().getWindowTitle = [](void*) { return std::string(); };
        void* const window = pi->pi_Window;
        pi->pi_Window = &g_shownCaption;
        g_shownCaption.clear();
        UpdateProjectCaption(pi);
        pi->pi_Window = window;
        GetViewHooks().setWindowTitle = savedSet_;
        GetViewHooks().getWindowTitle = savedGet_;
        return g_shownCaption;
    }
    // The whole path as this machine names it ('/' separators).
    static std::string Full(ProjektInfo* pi) { return plat::os::ShownPath(GetProjektFileName(pi)); }
    static std::string Short(ProjektInfo* pi) {
        std::string name;
        SplitDirAndFileName(GetProjektFileName(pi), nullptr, &name);
        return name;
    }
    void (*savedSet_)(void*, const std::string&) = nullptr;
    std::string (*savedGet_)(void*) = nullptr;
};

TEST_F(ProjectCaptionTest, TheWholePathNamesAFileWhileAnotherOpenProjectHasItsName) {
    // The files open one by one as a session opens them: in a batch whose captions
    // look names up in the batch's index.
    std::string viewAlone;
    ProjektInfo *wx = nullptr, *wy = nullptr, *wz = nullptr, *vx = nullptr;
    {
        ProjectNameBatch batch;
        wx = Open("x/take.wav");
        ProjectNameBatch::NextItem();
        wz = Open("z/other.wav");
        ASSERT_TRUE(wx && wz);
        EXPECT_EQ(Named(wz), "other.wav");
        ProjectNameBatch::NextItem();
        vx = CreateVirtualProjektFromWave(wx, nullptr, 0);
        ASSERT_TRUE(vx);
        EXPECT_EQ(Short(wx), "take.wav");
        viewAlone = Named(vx);
        EXPECT_EQ(Named(wx), "take.wav");
        // A second file of the name in another folder, its letters in other case; it is
        // found while its item runs and after the next one began.
        ProjectNameBatch::NextItem();
        wy = Open("y/TAKE.wav");
        ASSERT_TRUE(wy);
        // A file opened again in a later item is the project it already is.
        ProjectNameBatch::NextItem();
        EXPECT_EQ(OpenWaveProjekt(Win("x/take.wav").c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0), wx);
        EXPECT_EQ(FindProjekt("take.wav", 1, 0, Win("y").c_str()), wy);
        for (int item = 0; item < 2; ++item, ProjectNameBatch::NextItem()) {
            EXPECT_EQ(Named(wx), Full(wx));
            EXPECT_EQ(Named(wx).find('\\'), std::string::npos) << Named(wx);
            EXPECT_EQ(Named(wy), Full(wy));
            EXPECT_EQ(Named(wz), "other.wav");
            EXPECT_NE(Named(vx), viewAlone);
            EXPECT_EQ(Named(vx), Full(wx));
        }
    }
    EXPECT_EQ(Named(wx), Full(wx));
    EXPECT_EQ(Named(wy), Full(wy));
    EXPECT_EQ(Named(wz), "other.wav");
    EXPECT_EQ(Named(vx), Full(wx));
    // Renamed away and back, then closed.
    GetAudioFileHooks().askFileName = [](const char*, const char*, int, std::string* path) {
        *path = g_captionRenameTo;
        return 1;
    };
    g_captionRenameTo = Win("y/else.wav");
    ASSERT_EQ(RenameProjekt(wy), 1);
    EXPECT_EQ(Named(wy), Short(wy)) << Full(wy);
    EXPECT_EQ(Named(wx), "take.wav");
    EXPECT_EQ(Named(vx), viewAlone);
    g_captionRenameTo = Win("y/Take.wav");
    ASSERT_EQ(RenameProjekt(wy), 1);
    EXPECT_EQ(Named(wx), Full(wx));
    EXPECT_EQ(Named(wy), Full(wy));
    for (ProjektInfo* p : {wx, wy, wz, vx}) EXPECT_EQ(Shown(p), BuildProjectCaption(p));
    CloseProjekt(wy, 1);
    EXPECT_EQ(Named(wx), "take.wav");
    EXPECT_EQ(Named(vx), viewAlone);
    for (ProjektInfo* p : {wx, wz, vx}) EXPECT_EQ(Shown(p), BuildProjectCaption(p));
    EXPECT_EQ(Shown(wx).substr(0, 10), "take.wav  ");
}

// Captions made while windows paint: a rename between two paint cycles shows in the
// captions of the next one, in every window painted.
TEST_F(ProjectCaptionTest, ARenameBetweenPaintCyclesShowsInTheNextCycle) {
    ProjektInfo* wx = Open("x/take.wav");
    ProjektInfo* wy = Open("y/else.wav");
    ASSERT_TRUE(wx && wy);
    plat::win::Harness harness;
    static std::vector<std::string>* painted = nullptr;
    static ProjektInfo* shown = nullptr;
    std::vector<std::string> names;
    painted = &names;
    shown = wx;
    plat::win::WNDCLASS wc;
    wc.lpfnWndProc = [](plat::win::HWND h, plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) -> plat::win::LRESULT {
        if (msg != plat::win::WM_PAINT) return plat::win::DefWindowProc(h, msg, w, l);
        plat::win::PAINTSTRUCT ps;
        plat::win::BeginPaint(h, &ps);
        const std::string c = BuildProjectCaption(shown);
        painted->push_back(c.substr(0, c.find("  ")));
        plat::win::EndPaint(h, &ps);
        return 0;
    };
    wc.lpszClassName = "CaptionPaint";
    plat::win::RegisterClass(&wc);
    plat::win::HWND a = plat::win::CreateWindowEx(0, "CaptionPaint", "", plat::win::WS_POPUP | plat::win::WS_VISIBLE, 0, 0, 40, 30, nullptr, 0);
    plat::win::HWND b = plat::win::CreateWindowEx(0, "CaptionPaint", "", plat::win::WS_POPUP | plat::win::WS_VISIBLE, 50, 0, 40, 30, nullptr, 0);
    harness.Paint();
    EXPECT_EQ(names, (std::vector<std::string>{"take.wav", "take.wav"}));
    GetAudioFileHooks().askFileName = [](const char*, const char*, int, std::string* path) {
        *path = g_captionRenameTo;
        return 1;
    };
    g_captionRenameTo = Win("y/Take.wav");
    ASSERT_EQ(RenameProjekt(wy), 1);
    names.clear();
    for (plat::win::HWND w : {a, b}) plat::win::InvalidateRect(w, nullptr, false);
    harness.Paint();
    EXPECT_EQ(names, (std::vector<std::string>{Full(wx), Full(wx)}));
    plat::win::DestroyWindow(a);
    plat::win::DestroyWindow(b);
    painted = nullptr;
}

// A project without a window gets no caption made or shown.
TEST_F(ProjectCaptionTest, NothingIsShownForAProjectWithoutAWindow) {
    ProjektInfo* w = Open("x/alone.wav");
    ASSERT_TRUE(w);
    ASSERT_EQ(w->pi_Window, nullptr);
    g_captionsShown = 0;
    GetViewHooks().setWindowTitle = [](void*, const std::string& text) { g_shownCaption = text, ++g_captionsShown; };
    UpdateProjectCaption(w);
    GetViewHooks().setWindowTitle = savedSet_;
    EXPECT_EQ(g_captionsShown, 0);
    EXPECT_EQ(Shown(w), BuildProjectCaption(w));
    EXPECT_EQ(g_captionsShown, 1);
}

}  // namespace
}  // namespace qortest

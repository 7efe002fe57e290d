// The controls gallery started through the program's own start-up function and
// driven as a user would; the library settings of the start-up; the skin
// generator's output (every piece where the skin table puts it, the same bytes
// on every run).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "platform/gfx/Image.h"
#include "platform/os/files/File.h"
#include "platform/res/Resources.h"
#include "platform/win/backend/Harness.h"
#include "ui/controls/ControlsGallery.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetControlLibrary(); }
    void TearDown() override { ResetControlLibrary(); }
    pw::Harness harness;
    qortest::ScratchDir dir;
};

}  // namespace

TEST_F(GalleryTest, WheelDragSpaceAndDoubleClickReachTheControls) {
    bool drove = false;
    const int rc = RunControlsGallery("controls", dir.Path(), [&](CControlsGallery& g) {
        drove = true;
        ASSERT_TRUE(g.skinLoaded);
        EXPECT_EQ(g.SkinFlags(), kGallerySkinFlags);
        // A wheel notch over the fader, which does not have the focus, arrives as 1248.
        harness.Spy(g.volumeFader.Handle());
        const POINT fader = harness.Centre(g.volumeFader.Handle());
        ASSERT_NE(pw::GetFocus(), g.volumeFader.Handle());
        EXPECT_EQ(g.volumeFader.GetPos(), 30);
        harness.Wheel(fader, 1);
        ASSERT_EQ(harness.Log(kMsgWheelStep).size(), 1u);
        EXPECT_EQ(static_cast<int>(static_cast<intptr_t>(harness.Log(kMsgWheelStep)[0].wParam)), 120);
        EXPECT_EQ(g.volumeFader.GetPos(), 40);
        harness.KeyDown(pw::VK_SHIFT);
        harness.Wheel(fader, -1);
        harness.KeyUp(pw::VK_SHIFT);
        EXPECT_EQ(g.volumeFader.GetPos(), 39);
        harness.StopSpy();
        g.volumeFader.SetPos(30, false, false);
        harness.Paint();

        // A 25-pixel drag up on the edit adds two steps, 9 pixels none.
        const float before = g.gainEdit.GetValue(0, 0);
        const POINT edit = harness.Centre(g.gainEdit.Handle());
        harness.MouseDown(edit);
        harness.MouseMove(POINT{edit.x, edit.y - 25});
        harness.MouseUp(POINT{edit.x, edit.y - 25});
        EXPECT_FLOAT_EQ(g.gainEdit.GetValue(0, 0), before + 2 * 0.5f);
        harness.MouseDown(edit);
        harness.MouseMove(POINT{edit.x, edit.y - 9});
        harness.MouseUp(POINT{edit.x, edit.y - 9});
        EXPECT_FLOAT_EQ(g.gainEdit.GetValue(0, 0), before + 2 * 0.5f);
        harness.Advance(100);
        EXPECT_GE(g.editChanges, 1);

        // Space goes to the dialog's OnSpaceKey with the focused control's id.
        pw::SetFocus(g.applyButton.Handle());
        harness.Key(pw::VK_SPACE);
        EXPECT_EQ(g.spaceKeys, 1);
        EXPECT_EQ(g.lastSpaceControl, 1030);

        // Double-clicks on the thumb at 30 (reference 0): 0, then 30 again.
        auto thumb = [&] {
            g.volumeFader.Layout();
            const RECT t = g.volumeFader.ThumbRect();
            return harness.At(g.volumeFader.Handle(), (t.left + t.right) / 2, (t.top + t.bottom) / 2);
        };
        harness.DoubleClick(thumb());
        EXPECT_EQ(g.volumeFader.GetPos(), 0);
        harness.Advance(1000);
        harness.DoubleClick(thumb());
        EXPECT_EQ(g.volumeFader.GetPos(), 30);
        harness.Paint();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(drove);
    ASSERT_TRUE(std::filesystem::exists(dir.File("gallery-controls.png")));
}

TEST_F(GalleryTest, StartUpSetsTheLibrarySettings) {
    SetKnobMode(0);
    SetDefaultDragCursors(-1, -1, -1);
    SetAlphaBlendEnabled(0);
    InitControlLibrary();
    EXPECT_EQ(GetKnobMode(), 1);
    EXPECT_NE(GetAlphaBlendProc(), nullptr);
    short cursors[3];
    GetDefaultDragCursors(cursors);
    EXPECT_EQ(cursors[0], 207);
    EXPECT_EQ(cursors[1], 466);
    EXPECT_EQ(cursors[2], 467);
    for (short c : cursors) EXPECT_NE(plat::res::LoadCursorResource(c), nullptr) << c;
    // The registered drag-and-drop messages answer the same numbers by name.
    EXPECT_EQ(pw::RegisterWindowMessage(kQueryDropMessage), pw::RegisterWindowMessage("mylistbox.querydrop"));
    EXPECT_GE(pw::RegisterWindowMessage(kDoDropMessage), 0xC000u);
    EXPECT_EQ(RunControlsGallery("no such gallery", ""), 1);
}

TEST_F(GalleryTest, GeneratorWritesTheSameBytesEveryRun) {
    const std::string desc = std::string(QOR_SOURCE_DIR) + "/res/skins/default.skin";
    for (const char* sub : {"a", "b"}) {
        std::filesystem::create_directories(dir.File(sub));
        const std::string out = qortest::Shell(std::string(QOR_SKINGEN) + " '" + desc + "' '" + dir.File(sub) + "'; echo rc=$?");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    }
    for (const char* f : {"v8_style_default.bmp", "v8_style_default_down.bmp", "v8_style_default_dis.bmp", "v8_style.ini"}) {
        SCOPED_TRACE(f);
        const std::string a = qortest::ReadWholeFile(dir.File(std::string("a/") + f));
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, qortest::ReadWholeFile(dir.File(std::string("b/") + f)));
    }
    // The pictures load with the library's own loader and hold the pieces at
    // their places: the knob's corner is the key colour, its centre is not.
    CBK_DIB normal, pressed;
    ASSERT_TRUE(normal.Load(dir.File("a/v8_style_default.bmp").c_str()));
    ASSERT_TRUE(pressed.Load(dir.File("a/v8_style_default_down.bmp").c_str()));
    EXPECT_EQ(normal.Width(), 100);
    EXPECT_EQ(normal.Rows(), 824);
    EXPECT_EQ(normal.GetPixelColor(43, 265), pg::RGB(255, 0, 255));
    EXPECT_NE(normal.GetPixelColor(59, 281), pg::RGB(255, 0, 255));
    // The pressed check box differs from the normal one; the dialog colour does not.
    bool differs = false;
    for (int y = 86; y < 107; ++y)
        for (int x = 56; x < 100; ++x) differs |= normal.GetPixelColor(x, y) != pressed.GetPixelColor(x, y);
    EXPECT_TRUE(differs);
    // A broken description is refused with its line.
    std::ofstream(dir.File("bad.skin")) << "size 10 10\npiece x 0 0 20 5 fill\n";
    const std::string out = qortest::Shell(std::string(QOR_SKINGEN) + " '" + dir.File("bad.skin") + "' '" + dir.File("a") + "' 2>&1; echo rc=$?");
    EXPECT_NE(out.find("bad.skin:2"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
}

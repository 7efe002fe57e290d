// The web playlists and pages beside a Windows Media export: the WVX lines with their
// tab counts, the optional elements, the player page's parameters, long texts written
// whole, and the tag writer's own answers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "media/WMVExport.h"
#include "media/WebPages.h"
#include "platform/os/files/Path.h"

namespace qortest {
namespace {

// The file's lines without their CR LF; false when a line lacks the CR.
std::vector<std::string> Lines(const std::string& path, bool* crlf) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    *crlf = true;
    while (std::getline(f, line)) {
        if (line.empty() || line.back() != '\r') *crlf = false;
        else line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Tabs(int n, const std::string& s) { return std::string(static_cast<size_t>(n), '\t') + s; }

TEST(WebPagesTest, TheWebPlaylistHoldsTheShowTextsAndTheMediaAddress) {
    ScratchDir dir;
    const std::string song = plat::os::ToWindowsPath(dir.File("song.wma"));
    CWMVExport e;
    e.webWVX = 1;
    e.showTexts[4] = "A";
    e.showTexts[9] = "T";
    e.showTexts[7] = "L";
    ASSERT_EQ(WriteWvxPlaylist(e, song, false), 0);
    bool crlf = false;
    const std::vector<std::string> want = {
        Tabs(0, "<ASX version = \"3.0\">"), Tabs(1, "<!--Author of the show-->"), Tabs(1, "<AUTHOR>"), Tabs(2, "A"),
        Tabs(1, "</AUTHOR>"), Tabs(1, "<!--Title of the show-->"), Tabs(1, "<TITLE>"), Tabs(2, "T"), Tabs(1, "</TITLE>"),
        Tabs(1, "<ENTRY>"), Tabs(2, "<REF HREF = \"L/song.wma\"/>"), Tabs(1, "</ENTRY>"), Tabs(0, "</ASX>")};
    EXPECT_EQ(Lines(dir.File("song.wvx"), &crlf), want);
    EXPECT_TRUE(crlf);
    // A location that ends with "/" gives the same address.
    e.showTexts[7] = "L/";
    ASSERT_EQ(WriteWvxPlaylist(e, song, false), 0);
    EXPECT_EQ(Lines(dir.File("song.wvx"), &crlf), want);

    // No show texts: the ASX, ENTRY and REF elements only; the REF is the bare name.
    CWMVExport bare;
    bare.webWVX = 1;
    ASSERT_EQ(WriteWvxPlaylist(bare, song, false), 0);
    EXPECT_EQ(Lines(dir.File("song.wvx"), &crlf),
              (std::vector<std::string>{"<ASX version = \"3.0\">", "\t<ENTRY>", "\t\t<REF HREF = \"song.wma\"/>", "\t</ENTRY>",
                                        "</ASX>"}));
    // The local playlist names the written file; without webWVX no web playlist is written.
    bare.webWVX = 0;
    ASSERT_EQ(WriteWvxPlaylist(bare, song, true), 0);
    EXPECT_EQ(Lines(dir.File("test_local.wvx"), &crlf)[2], "\t\t<REF HREF = \"" + song + "\"/>");

    // A 400-character text is written whole; the banner holds its link and abstract.
    CWMVExport longer;
    longer.webWVX = 1;
    longer.showTexts[3] = std::string(400, 'x');
    longer.showTexts[2] = "b.gif";
    longer.showTexts[1] = "http://more";
    longer.showTexts[0] = "banner text";
    ASSERT_EQ(WriteWvxPlaylist(longer, song, false), 0);
    const std::vector<std::string> lines = Lines(dir.File("song.wvx"), &crlf);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[3], Tabs(2, std::string(400, 'x')));
    EXPECT_EQ(lines[5], Tabs(1, "<BANNER HREF = \"b.gif\">"));
    EXPECT_EQ(lines[6], Tabs(2, "<MOREINFO HREF = \"http://more\"/>"));
    EXPECT_EQ(lines[8], Tabs(3, "banner text"));
}

TEST(WebPagesTest, TheSlidePagesAndTheWriterAnswers) {
    ScratchDir dir;
    CWMVExport e;
    e.slideshow = 1;
    e.webWVX = 1;
    e.webOptions.title = "Show";
    e.webOptions.basePath = plat::os::ToWindowsPath(dir.File("page.x"));
    ASSERT_EQ(WriteSlideshowPages(e, plat::os::ToWindowsPath(dir.File("song.wma"))), 0);
    bool crlf = false;
    EXPECT_EQ(Lines(dir.File("slide.htm"), &crlf), (std::vector<std::string>{"<HTML>", "\t<BODY>", "\t</BODY>", "</HTML>"}));
    const std::vector<std::string> frames = Lines(dir.File("page.htm"), &crlf);
    ASSERT_EQ(frames.size(), 13u);
    EXPECT_EQ(frames[3], "\t\t\tShow");
    EXPECT_EQ(frames[6], "\t<FRAMESET COLS = \"340,*\">");
    const std::vector<std::string> player = Lines(dir.File("mp.htm"), &crlf);
    std::vector<std::string> params;
    for (const std::string& l : player)
        if (l.find("<PARAM") != std::string::npos) params.push_back(l);
    const char* names[18] = {"AllowChangeDisplaySize", "AnimationAtStart", "AutoRewind", "AutoSize", "AutoStart",
                             "ClickToPlay", "DefaultFrame", "EnableContextMenu", "FileName", "ShowAudioControls",
                             "ShowCaptioning", "ShowControls", "ShowDisplay", "ShowGotoBar", "ShowPositionControls",
                             "ShowStatusBar", "ShowTracker", "TransparentAtStart"};
    const char* values[18] = {"0", "1", "1", "1", "1", "0", "SLIDE", "0", "song.wvx",
                              "1", "1", "1", "1", "1", "1", "1", "1", "0"};
    ASSERT_EQ(params.size(), 18u);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(params[static_cast<size_t>(i)],
                  std::string("\t\t\t<PARAM Name = \"") + names[i] + "\" VALUE = \"" + values[i] + "\"/>");
    // Without a page base path no page is written.
    CWMVExport none;
    none.slideshow = 1;
    EXPECT_EQ(WriteSlideshowPages(none, "x.wma"), MARKUP_E_FAIL);

    MarkupWriter w;
    EXPECT_EQ(w.EndElement(), MARKUP_E_FAIL);
    const std::string path = plat::os::ToWindowsPath(dir.File("w.txt"));
    ASSERT_EQ(w.Open(&path), 0);
    EXPECT_EQ(w.EndElement(), MARKUP_E_ABORT);
    EXPECT_EQ(w.EmptyElement("NAME"), 0);
    EXPECT_EQ(w.BeginElement(nullptr), MARKUP_E_POINTER);
    EXPECT_EQ(w.CloseAll(), 0);
    EXPECT_EQ(w.CloseAll(), MARKUP_E_FAIL);
    EXPECT_EQ(Lines(dir.File("w.txt"), &crlf), (std::vector<std::string>{"<NAME/>"}));
}

}  // namespace
}  // namespace qortest

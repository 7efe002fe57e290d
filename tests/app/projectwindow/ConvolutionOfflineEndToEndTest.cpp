// The offline convolution through the program, headless: a sox-made response and a
// sox-made signal are opened from the File menu, Offline Effects > Convolution...
// is answered with the response, a result level and an original share, and the
// signal file then equals the direct convolution computed here in double precision.
// The dialog's presets, its setup files and what Cancel keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "fxdialogs/reverb/ConvolutionDialog.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;

namespace {

struct ConvolutionOffline : StartedAppFixture {
    void TearDown() override {
        GetConvolutionSettings() = ConvolutionSettings{};
        ConvolutionImpulseResponse = nullptr;
        StartedAppFixture::TearDown();
    }
    std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    ProjektInfo* Open(const std::string& file) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    }
    void TypeInto(HWND dlg, int id, const std::string& text) {
        HWND edit = GetDlgItem(dlg, id);
        ASSERT_NE(edit, nullptr) << id;
        SendMessage(edit, EM_SETSEL, 0, -1);
        SetWindowText(edit, text.c_str());
        h.Pump();
    }
    void Click(HWND dlg, int id) {
        SendMessage(GetDlgItem(dlg, id), BM_CLICK, 0, 0);
        h.Pump();
    }
    // Selects the list entry that starts like `name`; false when there is none.
    static bool Choose(HWND dlg, const std::string& name) {
        HWND list = GetDlgItem(dlg, 319);
        const int n = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[300] = {};
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            if (std::string(buf).rfind(name, 0) == 0) {
                SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                return true;
            }
        }
        return false;
    }
    static std::vector<std::string> Entries(HWND dlg) {
        HWND list = GetDlgItem(dlg, 319);
        std::vector<std::string> out;
        const int n = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[300] = {};
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
};

TEST_F(ConvolutionOffline, OfflineEffectsConvolutionEqualsTheDirectConvolution) {
    struct Case {
        int irChannels;
        const char* db;
        const char* original;
    } cases[] = {{1, "-6", "25"}, {2, "0", "0"}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irChannels);
        const std::string tag = std::to_string(k++);
        const std::string irFile = dir.File("ir" + tag + ".wav"), sig = dir.File("sig" + tag + ".wav");
        // A decaying noise response of 1500 samples; a stereo two-tone burst with silence after it.
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c " + std::to_string(c.irChannels) + " " + qortest::Quote(irFile) +
                                 " synth 1500s whitenoise fade q 0 1500s 1500s vol 0.5"));
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(sig) +
                                 " synth 0.3 sine 300 sine 2000 vol 0.3 pad 0 0.2"));
        const std::vector<int16_t> ir = Samples(irFile), in = Samples(sig);
        ASSERT_NE(Open(irFile), nullptr);
        ProjektInfo* w = Open(sig);
        ASSERT_NE(w, nullptr);
        bool chosen = false;
        h.AnswerModalWith([&](HWND dlg) {
            chosen = Choose(dlg, "ir" + tag);
            TypeInto(dlg, 248, c.db);
            TypeInto(dlg, 1751, c.original);
            Click(dlg, IDOK);
        });
        Command(33276);
        EXPECT_TRUE(chosen);
        EXPECT_EQ(h.UnansweredModals(), 0);
        const std::vector<int16_t> out = Samples(sig);
        ASSERT_EQ(out.size(), in.size());
        const double p = std::atoi(c.original) * 0.01, g = (1.0 - p) * std::pow(10.0, std::atoi(c.db) / 20.0);
        const size_t frames = in.size() / 2, taps = ir.size() / c.irChannels;
        double worst = 0;
        for (int ch = 0; ch < 2; ++ch) {
            const int irc = std::min(ch, c.irChannels - 1);
            for (size_t n = 0; n < frames; ++n) {
                double acc = 0;
                for (size_t j = 0; j < taps && j <= n; ++j)
                    acc += ir[j * c.irChannels + irc] / 32768.0 * in[(n - j) * 2 + ch];
                const double y = std::clamp(std::nearbyint(g * acc + p * in[n * 2 + ch]), -32768.0, 32767.0);
                worst = std::max(worst, std::fabs(y - out[n * 2 + ch]));
            }
        }
        EXPECT_LE(worst, 1.0);
        // The response did reach the signal: the file changed.
        double moved = 0;
        for (size_t i = 0; i < in.size(); ++i) moved = std::max(moved, std::fabs(double(out[i]) - in[i]));
        EXPECT_GT(moved, 500.0);
    }
}

TEST_F(ConvolutionOffline, PresetsListCancelAndSetupFiles) {
    const std::string irFile = dir.File("room.wav"), sig = dir.File("s.wav"), preview = dir.File("Preview1.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 1 " + qortest::Quote(irFile) + " synth 200s whitenoise vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 1 " + qortest::Quote(preview) + " synth 200s sine 100"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(sig) + " synth 0.2 sine 300 vol 0.3"));
    ASSERT_NE(Open(irFile), nullptr);
    ASSERT_NE(Open(preview), nullptr);
    ASSERT_NE(Open(sig), nullptr);
    std::vector<std::string> entries;
    std::string late, early, length, high, low;
    int smallChecked = -1;
    h.AnswerModalWith([&](HWND dlg) {
        entries = Entries(dlg);
        // "Small Room" (a hidden button: its command as the button sends it).
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(317, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 317)));
        h.Pump();
        late = GetWindowString(GetDlgItem(dlg, 251)), early = GetWindowString(GetDlgItem(dlg, 303));
        length = GetWindowString(GetDlgItem(dlg, 304)), high = GetWindowString(GetDlgItem(dlg, 254));
        low = GetWindowString(GetDlgItem(dlg, 258));
        smallChecked = static_cast<int>(IsDlgButtonChecked(dlg, 317));
        Choose(dlg, "room");
        TypeInto(dlg, 248, "-3");
        qortest::Screenshot(h, dlg, "convolution-1558", qortest::ShotCheck::Drawn);
        TypeInto(dlg, 1751, "42");
        Click(dlg, IDCANCEL);
    });
    Command(33276);
    // No remembered response: " " first; the signal itself and "Preview…" are not listed.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], " ");
    EXPECT_EQ(entries[1].rfind("room", 0), 0u);
    EXPECT_EQ(late, "10");
    EXPECT_EQ(early, "95");
    EXPECT_EQ(length, "20");
    EXPECT_EQ(high, "0");
    EXPECT_EQ(low, "30");
    EXPECT_EQ(smallChecked, 1);
    // Cancel keeps nothing of this opening.
    EXPECT_EQ(GetConvolutionSettings().dryShare, 0);
    EXPECT_EQ(GetConvolutionSettings().late, 100);

    // OK with no response chosen (" "): string 210, the file stays as it was.
    const std::vector<int16_t> signalBefore = Samples(sig);
    std::string caption, message;
    h.AnswerModalWith([&](HWND dlg) {
        caption = GetWindowString(dlg);
        ASSERT_TRUE(Choose(dlg, " "));
        Click(dlg, IDOK);
    });
    Command(33276);  // the message box takes Enter
    for (const auto& m : h.Modals()) message += m.text + "\n";
    EXPECT_EQ(caption, "Convolution - destructive");
    EXPECT_NE(message.find("There is no convolution sample selectet !"), std::string::npos) << message;
    EXPECT_EQ(Samples(sig), signalBefore);

    // Setup files: written and read; garbage and missing keys take the read defaults.
    ConvolutionSettings a;
    a.resultDb = -7, a.dryShare = 33;
    const std::string path = dir.File("x.cvl");
    ASSERT_EQ(WriteConvolutionSetup(path, a), 1);
    ConvolutionSettings b;
    ASSERT_EQ(ReadConvolutionSetup(path, &b), 1);
    EXPECT_EQ(b.resultDb, -7);
    EXPECT_EQ(b.dryShare, 33);
    qortest::WriteTextFile(path, "[Convolution]\r\ndb=loud\r\norig=900\r\n");
    ASSERT_EQ(ReadConvolutionSetup(path, &b), 1);
    EXPECT_EQ(b.resultDb, -10);
    EXPECT_EQ(b.dryShare, 100);
    EXPECT_EQ(ReadConvolutionSetup(dir.File("none.cvl"), &b), 0);
    // Preset detection: "Long" (the second) and "Original" are found, nothing for a changed value.
    ConvolutionSettings s;
    s.resultDb = -5, s.dryShare = 65, s.late = 95, s.early = 30, s.length = 100, s.high = 10, s.low = 10;
    EXPECT_EQ(MatchConvolutionPreset(s), 7);
    s.dryShare = 50, s.late = 100, s.early = 100, s.high = 0, s.low = 0;
    EXPECT_EQ(MatchConvolutionPreset(s), 5);
    s.low = 1;
    EXPECT_EQ(MatchConvolutionPreset(s), 0);
}

// The hidden hall controls: a length of 25 typed gives its bar (range 80, top the
// largest) the thumb position 75; the late-reverberation bar one line down and the
// early-reflections thumb at 40 write 99 and 60 into their edits and settings. OK
// with a result of 30 dB typed shows the range message and keeps the dialog open.
TEST_F(ConvolutionOffline, TheHiddenHallBarsAndTheTypedRangesAtOk) {
    const std::string irFile = dir.File("hall.wav"), sig = dir.File("t.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 1 " + qortest::Quote(irFile) + " synth 0.01 whitenoise vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 1 " + qortest::Quote(sig) + " synth 0.1 sine 300 vol 0.3"));
    ASSERT_NE(Open(irFile), nullptr);
    ASSERT_NE(Open(sig), nullptr);
    const std::vector<int16_t> before = Samples(sig);
    int lengthThumb = -1;
    std::string late, early, messages;
    int32_t lateValue = 0, earlyValue = 0;
    bool openAfterOk = false;
    h.AnswerModalWith([&](HWND dlg) {
        auto* d = dynamic_cast<CDSP3*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        TypeInto(dlg, 304, "25");
        lengthThumb = GetScrollPos(GetDlgItem(dlg, 256), SB_CTL);
        TypeInto(dlg, 251, "100");
        SendMessage(dlg, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 305)));
        SendMessage(dlg, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 253)));
        h.Pump();
        late = GetWindowString(GetDlgItem(dlg, 251)), early = GetWindowString(GetDlgItem(dlg, 303));
        lateValue = d->s.late, earlyValue = d->s.early;
        ASSERT_TRUE(Choose(dlg, "hall"));
        TypeInto(dlg, 248, "30");
        const size_t seen = h.Modals().size();
        Click(dlg, IDOK);
        for (size_t m = seen; m < h.Modals().size(); ++m) messages += h.Modals()[m].text + "\n";
        openAfterOk = IsWindow(dlg) && IsWindowVisible(dlg);
        Click(dlg, IDCANCEL);
    });
    Command(33276);
    EXPECT_EQ(lengthThumb, 75);
    EXPECT_EQ(late, "99");
    EXPECT_EQ(lateValue, 99);
    EXPECT_EQ(early, "60");
    EXPECT_EQ(earlyValue, 60);
    EXPECT_NE(messages.find("Please enter an integer between -40 and 20."), std::string::npos) << messages;
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(Samples(sig), before);
}

}  // namespace

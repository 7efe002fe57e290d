// Edit > Undo after every destructive command of the Offline Effects menu, the
// processing commands and the Edit menu's cuts, pastes and deletions, chosen from the
// menus of a wave project's window on 16-bit, 24-bit and 32-bit float files: the
// file's sample data is what it was before, byte for byte, and the project as long.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/plugins/ChainEditor.h"
#include "app/shell/MainFrame.h"
#include "DSP/restore/DSPA_6_OldOffline.h"
#include "ui/controls/input/BK_Knob.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "engine/base/Messages.h"

using namespace plat::win;

namespace {

// The bytes of a WAV file's data chunk (empty when it has none).
std::string UndoExactDataChunk(const std::vector<uint8_t>& file) {
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | static_cast<uint32_t>(file[at + 7]) << 24;
        if (std::memcmp(&file[at], "data", 4) == 0) {
            const size_t end = std::min(file.size(), at + 8 + size);
            return std::string(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(end));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Where two data chunks first differ, and how many sample bytes do ("" when equal).
std::string UndoExactDifference(const std::string& got, const std::string& want) {
    if (got.size() != want.size())
        return std::to_string(got.size()) + " bytes of sample data instead of " + std::to_string(want.size());
    size_t count = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && count++ == 0) first = i;
    if (!count) return "";
    return std::to_string(count) + " bytes differ, the first at byte " + std::to_string(first);
}

struct UndoBitExact : AppInstanceFixture {
    // The user's settings as they come (the dither of a new installation included).
    // The test plug-ins of the tree are the installed VST plug-ins.
    void SetUp() override {
        AppInstanceFixture::SetUp();
        qortest::WriteTextFile(options.settingsFile, "[Tip]\r\nStartUp=1\r\n");
        const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
        qortest::Shell("mkdir -p '" + dir.Path() + "/vst' && cp '" + bin + "gain.so' '" + bin + "delay.so' '" +
                       dir.Path() + "/vst/'");
        ::setenv("VST_PATH", (dir.Path() + "/vst").c_str(), 1);
        ASSERT_TRUE(InitInstance(options));
    }
    void TearDown() override {
        AppInstanceFixture::TearDown();
        ::unsetenv("VST_PATH");
    }
    // A stereo file of the format: two sines near full scale with noise, so that every
    // bit of the values is used and a value changed by a step shows.
    std::string Make(const std::string& name, const std::string& format) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(qortest::Sox("-D -n -r 44100 " + format + " -c 2 " + qortest::Quote(path) +
                                 " synth 0.4 sine 441 sine 662 synth 0.4 whitenoise amod 0.05 vol 0.9"));
        return path;
    }
    ProjektInfo* Open(const std::string& path) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(path), false, qortest::OpenWindow::Newest);
    }
    std::string Data(const std::string& path) { return UndoExactDataChunk(qortest::ReadFileBytes(path)); }
    // The command as the user chooses it; a dialog it opens is confirmed with OK.
    // OK is clicked where it can be (the advanced dynamics editor takes no OK
    // message); a command that opened no dialog leaves no answer behind.
    void Choose(unsigned id, bool dialog, void (*set)(Harness&, HWND) = nullptr) {
        bool opened = false;
        if (dialog)
            h.AnswerModalWith([&](HWND dlg) {
                opened = true;
                if (set) {
                    set(h, dlg);
                    h.Pump();
                }
                HWND ok = GetDlgItem(dlg, IDOK);
                if (ok && IsWindowEnabled(ok) && IsWindowVisible(ok)) h.Click(h.Centre(ok));
                else SendMessage(dlg, WM_COMMAND, IDOK, 0);
            });
        Command(id);
        if (dialog && !opened) {
            ADD_FAILURE() << "no dialog opened";
            ShowMessage("unused answer", 0);
        }
    }
};

struct UndoExactCommand {
    unsigned id;
    const char* text;
    bool dialog;
    int32_t from = 0, to = 0;  // the marked part it is applied to (none: the whole file)
    unsigned first = 0;        // a command chosen before on the file's first 0.1 s (Copy: the clip)
    void (*set)(Harness& h, HWND dlg) = nullptr;  // what is set in the dialog before its OK
    // A second wave opened before the file (sox's synthesis after the rate and format):
    // the impulse of a convolution, the noise sample of a noise reduction.
    const char* partner = nullptr;
};

// Types into a field and leaves it, as typing and Tab do.
void UndoExactType(Harness& h, HWND dlg, int id, const char* text) {
    SetDlgItemText(dlg, id, text);
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), EN_KILLFOCUS),
                reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    h.Pump();
}

void UndoExactClick(Harness& h, HWND dlg, int id) {
    h.Advance(600);
    h.Click(h.Centre(GetDlgItem(dlg, id)));
    h.Pump();
    h.Advance(600);
}

// Selects the entry of a list box of wave projects that starts like `name`.
void UndoExactPick(Harness& h, HWND dlg, int id, const std::string& name) {
    HWND list = GetDlgItem(dlg, id);
    const int n = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
    std::string entries;
    for (int i = 0; i < n; ++i) {
        char buf[300] = {};
        SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        entries += std::string(" \"") + buf + "\"";
        if (std::string(buf).rfind(name, 0) == 0) {
            SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
            h.Pump();
            return;
        }
    }
    ADD_FAILURE() << "no entry " << name << " in list " << id << ":" << entries;
}

// Resample / Time Stretching: a time factor of 1.25 (the dialog starts at 1).
void UndoExactStretchBy125(Harness& h, HWND dlg) { UndoExactType(h, dlg, 163, "1.25"); }

// Parametric Equalizer: from Reset, the low-mid band +6 dB at 1 kHz; Create Copy ticked
// (on a wave project it keeps the undo copy).
void UndoExactParaEqBoost(Harness& h, HWND dlg) {
    UndoExactClick(h, dlg, 308);
    UndoExactType(h, dlg, 1005, "6");
    if (IsDlgButtonChecked(dlg, 302) != 1) UndoExactClick(h, dlg, 302);
}

// Graphic Equalizer: band 3 cut by 6 dB at 1 kHz.
void UndoExactGraphEqCut(Harness& h, HWND dlg) { UndoExactType(h, dlg, 1001, "-6"); }

// Stereo Enhancer: Multi Band on, the mid band's gain knob at its end (+6 dB).
void UndoExactEnhanceMid(Harness& h, HWND dlg) {
    UndoExactClick(h, dlg, 310);
    SendMessage(dlg, kMsgKnobChanged, 4446, 200);
    h.Pump();
}

// Convolution: the impulse opened beside the file, 6 dB down, a quarter of the original.
void UndoExactConvolve(Harness& h, HWND dlg) {
    UndoExactPick(h, dlg, 319, "partner");
    UndoExactType(h, dlg, 248, "-6");
    UndoExactType(h, dlg, 1751, "25");
}

// Noise Reduction: the noise sample opened beside the file, 12 dB of reduction,
// static smoothing 1. A 24-bit or float wave gets the real-time noise editor, whose
// list holds stored noise prints only (none here): it reduces by its own estimate.
void UndoExactReduceNoise(Harness& h, HWND dlg) {
    if (SendMessage(GetDlgItem(dlg, 251), CB_GETCOUNT, 0, 0) > 0) UndoExactPick(h, dlg, 251, "partner");
    UndoExactType(h, dlg, 255, "12");
    UndoExactType(h, dlg, 259, "1");
}

// FFT Filter: the flat curve, then every bin of every curve set halved (-6 dB).
void UndoExactFftHalve(Harness& h, HWND dlg) {
    UndoExactClick(h, dlg, 352);
    for (FftCurveSet& set : GetFftFilterCurves().sets)
        for (float& f : set.factor) f *= 0.5f;
}

// Declipping: everything above -6 dB counts as clipped, from single samples on.
void UndoExactDeclipLow(Harness& h, HWND dlg) {
    UndoExactType(h, dlg, 324, "-6");
    UndoExactType(h, dlg, 323, "1");
}

// DirectX / VST Plugins: the stereo gain (0.5 as it loads) from the VST list inserted.
void UndoExactGainPlugin(Harness& h, HWND dlg) {
    UndoExactClick(h, dlg, kCeVstButton);
    const auto k = SendDlgItemMessage(dlg, kCeInstalled, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(" gain"));
    ASSERT_GE(k, 0) << "the gain plug-in is not listed";
    SendDlgItemMessage(dlg, kCeInstalled, LB_SETCURSEL, static_cast<WPARAM>(k), 0);
    UndoExactClick(h, dlg, kCeInsert);
}

// The destructive commands of a wave project's menus (Offline Effects, the amplitude
// steps and the Edit menu's commands on the sample data), each chosen from its menu
// with its dialog's OK; applied to the whole file or a marked part, then Edit > Undo
// (32968). A 24-bit file's edits are written back dithered, as a new installation's
// settings have it. Not in the table: the equalizers and the stereo enhancer (they
// start neutral) are set to boost or cut a band, the FFT filter to a lower curve, the
// declipper to a lower level, Convolution and Noise Reduction choose the impulse or
// the noise sample opened beside the file, DirectX / VST Plugins inserts the test
// plug-ins' stereo gain. Not in the table: Change Sample Rate, the channel splits and
// joins and the format conversions (they write a new file and leave this one), Strip
// Silence (objects of a virtual project only) and Remove Silence (this material has
// no silence to remove).
constexpr UndoExactCommand kUndoExactCommands[] = {
    {32873, "Normalize ...", true},
    {33266, "Normalize (Quick access)", false},
    {33867, "Distortion...", true},
    {32919, "Echo / Delay / Reverb", true},
    {33197, "Remove DC Offset...", true},
    {33257, "Switch Channels", false},
    {32871, "Reverse", false},
    {32872, "Fade In/Out...", true},
    {32870, "Invert Phase: Both channels", false},
    {33264, "Invert Phase: Left channel", false},
    {33265, "Invert Phase: Right channel", false},
    {32867, "Set Zero", false},
    {32951, "Sampledata * 2", false},
    {32952, "Sampledata / 2", false},
    {32868, "Amplitude / 2", false},
    {32869, "Amplitude * 2", false},
    {33053, "Dynamics...", true},
    {33982, "Advanced Dynamics...", true},
    {33365, "Multi Band Dynamics", true},
    {39706, "Ampsimulation...", true},
    {33277, "Room Simulator...", true},
    {33992, "Vocoder...", true},
    {33322, "Dehissing...", true},
    {32918, "Resample / Time Stretching...", true, 0, 0, 0, UndoExactStretchBy125},
    {32998, "Parametric Equalizer...", true, 0, 0, 0, UndoExactParaEqBoost},
    {32999, "Graphic Equalizer...", true, 0, 0, 0, UndoExactGraphEqCut},
    {33323, "Stereo Enhancer...", true, 0, 0, 0, UndoExactEnhanceMid},
    {33276, "Convolution...", true, 0, 0, 0, UndoExactConvolve, "synth 1500s whitenoise fade q 0 1500s 1500s vol 0.5"},
    {33309, "Noise Reduction...", true, 0, 0, 0, UndoExactReduceNoise, "synth 1 whitenoise vol 0.05"},
    {226, "FFT Filter / Analyzer...", true, 0, 0, 0, UndoExactFftHalve},
    {33260, "Declipping...", true, 0, 0, 0, UndoExactDeclipLow},
    {33368, "DirectX / VST Plugins...", true, 0, 0, 0, UndoExactGainPlugin},
    {57635, "Cut", false, 4410, 8820},
    {33799, "Cut with Time/Ripple", false, 4410, 8820},
    {32804, "Delete", false, 4410, 8820},
    {33798, "Delete with Time/Ripple", false, 4410, 8820},
    {33296, "Clear", false, 4410, 8820},
    {33297, "Copy + Clear", false, 4410, 8820},
    {32806, "Extract", false, 4410, 8820},
    {32807, "Insert Silence...", true, 4410, 8820},
    {57637, "Paste / Insert Clip", false, 8820, 13230, 57634},
    {33797, "Paste with Time/Ripple", false, 8820, 13230, 57634},
    {32929, "Overwrite with Clip", false, 8820, 13230, 57634},
    {32922, "Mix with Clip", false, 8820, 13230, 57634},
    {33893, "Crossfade with Clip", false, 8820, 13230, 57634},
};

constexpr const char* kUndoExactFormats[][2] = {
    {"16 bits", "-b 16 -e signed-integer"},
    {"24 bits", "-b 24 -e signed-integer"},
    {"32-bit float", "-b 32 -e floating-point"},
};

TEST_F(UndoBitExact, UndoOfEveryDestructiveCommandGivesTheSampleDataBackBitForBit) {
    int k = 0;
    for (const auto& format : kUndoExactFormats)
        for (const UndoExactCommand& c : kUndoExactCommands) {
            SCOPED_TRACE(std::string(c.text) + ", " + format[0]);
            const std::string tag = std::to_string(k++);
            if (c.partner) {
                const std::string partner = dir.File("partner" + tag + ".wav");
                ASSERT_TRUE(qortest::Sox("-D -n -r 44100 " + std::string(format[1]) + " -c 2 " + qortest::Quote(partner) +
                                         " " + c.partner));
                ASSERT_NE(Open(partner), nullptr);
            }
            const std::string file = Make("u" + tag + ".wav", format[1]);
            const std::string original = Data(file);
            ASSERT_FALSE(original.empty());
            ProjektInfo* w = Open(file);
            ASSERT_NE(w, nullptr);
            ASSERT_EQ(w->pi_Kind, 1);
            const int32_t length = w->pi_Length;
            w->pi_RangeInfo.ri_Left = w->pi_RangeInfo.ri_Right = 0;
            if (c.first) {
                w->pi_RangeInfo.ri_Left = 0, w->pi_RangeInfo.ri_Right = 4410;
                Command(c.first);
            }
            w->pi_RangeInfo.ri_Left = c.from, w->pi_RangeInfo.ri_Right = c.to;
            // The file as the command finds it (after the first command).
            const std::string before = Data(file);
            Choose(c.id, c.dialog, c.set);
            EXPECT_TRUE(Data(file) != before) << "the command changed nothing";
            Command(32968);
            EXPECT_EQ(UndoExactDifference(Data(file), before), "") << "after Undo";
            ProjektInfo* back = GI ? GI->gi_CurrentProject : nullptr;
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->pi_Length, length) << "the project's length after Undo";
        }
}

// Undo after undo: a command applied after an undone one, then undone itself, gives
// the original back too (the undone step's copy is dropped, the new one taken from
// the restored data).
TEST_F(UndoBitExact, UndoAfterAnUndoneStepGivesTheOriginalBack) {
    int k = 0;
    for (const auto& format : kUndoExactFormats) {
        SCOPED_TRACE(format[0]);
        const std::string file = Make("s" + std::to_string(k++) + ".wav", format[1]);
        const std::string original = Data(file);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        w->pi_RangeInfo.ri_Left = w->pi_RangeInfo.ri_Right = 0;
        Choose(32873, true);  // Normalize ...
        Command(32968);
        EXPECT_EQ(UndoExactDifference(Data(file), original), "") << "after the Normalize's Undo";
        Choose(32871, false);  // Reverse
        Command(32968);
        EXPECT_EQ(UndoExactDifference(Data(file), original), "") << "after the Reverse's Undo";
    }
}

// On a wave project Normalize's "Create Copy" is its undo copy (the same choice as its
// entry of the undo definitions): ticked, the file is normalized and Undo gives every
// byte back; cleared, no copy is kept and there is nothing to undo.
TEST_F(UndoBitExact, NormalizesCreateCopyOnAWaveProjectIsItsUndoCopy) {
    int k = 0;
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "Create Copy ticked" : "Create Copy cleared");
        const std::string file = Make("c" + std::to_string(k++) + ".wav", "-b 24 -e signed-integer");
        const std::string original = Data(file);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        w->pi_RangeInfo.ri_Left = w->pi_RangeInfo.ri_Right = 0;
        bool offered = false;
        h.AnswerModalWith([&](HWND dlg) {
            offered = IsWindowVisible(GetDlgItem(dlg, 1252));
            CheckDlgButton(dlg, 1252, copy ? 1 : 0);
            SendMessage(dlg, WM_COMMAND, IDOK, 0);
        });
        Command(32873);
        EXPECT_TRUE(offered);
        const std::string normalized = Data(file);
        EXPECT_NE(normalized, original) << "the file is the project's: Normalize changes it";
        Command(32968);
        if (copy) EXPECT_EQ(UndoExactDifference(Data(file), original), "") << "after Undo";
        else EXPECT_EQ(Data(file), normalized) << "an undo without a copy";
    }
}

}  // namespace

namespace {

// The Offline Effects menu's entries (res/ui/mainframe.rc) and whether their dialog's
// settings as they stand change the material (the equalizers and the stereo
// enhancer start neutral; convolution and noise reduction want a sample first;
// Change Sample Rate makes a new file; no plug-in is installed).
struct LoadedWaveEffect {
    unsigned id;
    const char* text;
    bool changes;
};
constexpr LoadedWaveEffect kLoadedWaveEffects[] = {
    {32873, "Normalize ...", true},          {33266, "Normalize (Quick access)", true},
    {32998, "Parametric Equalizer...", false}, {32999, "Graphic Equalizer...", false},
    {33053, "Dynamics...", true},            {33982, "Advanced Dynamics...", true},
    {33867, "Distortion...", true},          {39706, "Ampsimulation...", true},
    {32919, "Echo / Delay / Reverb", true},  {33276, "Convolution...", false},
    {33277, "Room Simulator...", true},      {32918, "Resample / Time Stretching...", false},
    {33310, "Change Sample Rate...", false}, {226, "FFT Filter / Analyzer...", false},
    {33309, "Noise Reduction...", false},    {33322, "Dehissing...", true},
    {33323, "Stereo Enhancer...", false},    {33992, "Vocoder...", true},
    {33260, "Declipping...", false},         {33197, "Remove DC Offset...", true},
    {33257, "Switch Channels", true},        {33368, "DirectX / VST Plugins...", false},
    {33365, "Multi Band Dynamics", true}, {32871, "Reverse", true},
    {32872, "Fade In/Out...", true},         {32870, "Invert Phase: Both channels", true},
    {33264, "Invert Phase: Left channel", true}, {33265, "Invert Phase: Right channel", true},
    {32867, "Set Zero", true},               {32951, "Sampledata * 2", true},
    {32952, "Sampledata / 2", true},
};

// File > Load Audio file of a 24-bit or a float wave, then each Offline Effects entry
// with its dialog's OK: the wave is processed in its window, which stays open (the
// real-time effects' route through the wave's one-track view gives it back), and no
// refusal says the file cannot be edited.
TEST_F(UndoBitExact, EveryOfflineEffectOnALoadedWaveKeepsItsWindow) {
    int k = 0;
    for (const auto& format : {kUndoExactFormats[1], kUndoExactFormats[2]})
        for (const LoadedWaveEffect& c : kLoadedWaveEffects) {
            SCOPED_TRACE(std::string(c.text) + ", " + format[0]);
            const std::string file = Make("l" + std::to_string(k++) + ".wav", format[1]);
            const std::string original = Data(file);
            h.AnswerFileDialog(plat::os::ToWindowsPath(file));
            Command(32983);
            ASSERT_EQ(MdiChildren(GetMainFrameClient()).size(), 1u);
            const size_t modals = h.Modals().size();
            // The dialog's OK as the user clicks it; a question after it gets Enter.
            bool opened = false;
            h.AnswerModalWith([&](HWND dlg) {
                opened = true;
                HWND ok = GetDlgItem(dlg, IDOK);
                if (ok && IsWindowEnabled(ok)) h.Click(h.Centre(ok));
                else SendMessage(dlg, WM_COMMAND, IDOK, 0);
            });
            Command(c.id);
            if (!opened) ShowMessage("unused answer", 0);  // uses the answer up
            for (size_t i = modals; i < h.Modals().size(); ++i)
                EXPECT_EQ(h.Modals()[i].text.find("can't be edited"), std::string::npos) << h.Modals()[i].text;
            const std::vector<HWND> windows = MdiChildren(GetMainFrameClient());
            ASSERT_FALSE(windows.empty()) << "the project window closed";
            auto* shown = reinterpret_cast<ProjektInfo*>(GetProp(windows.front(), "QorProject"));
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->pi_Kind, 1) << "a wave project's window";
            if (c.changes) EXPECT_NE(Data(file), original) << "OK processed nothing";
            for (HWND w : MdiChildren(GetMainFrameClient())) SendMessage(w, WM_CLOSE, 0, 0);
            h.Pump();
        }
}

}  // namespace

// The raw import format dialog: the rate and header offset it gives back and the
// format word it keeps; through the program, "Import Sample" of a headerless file
// asks it, and a stereo file read past its header holds the samples sox made.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/dialogs/ImportFormat.h"
#include "app/settings/Settings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/wave/SampleIo.h"

namespace pw = plat::win;

namespace {

// Adds one helper to the started program: a click on a dialog control found by its id. The clock
// is advanced before the click, so presses in a row are spaced out in the harness's time, and Pump
// comes last so the click's messages are handled before the next step.
struct ImportFormatTest : StartedAppFixture {
    void Press(pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
};

// Runs the dialog once per case with typed text and pressed radio buttons, then once more to
// cancel it. The order of the cases matters: the last one leaves the word 0xC004 behind, and the
// Cancel part expects to find it.
TEST_F(ImportFormatTest, RateOffsetAndTheKeptWord) {
    struct Case {
        const char* rate;
        const char* offset;
        int formatRadio, channelRadio, storageRadio;
        int32_t wantRate, wantOffset;
        uint32_t wantWord;
    };
    // The radio ids map onto the word: 4000 + n gives the low bits n, 4011 adds 0x8000 and 4013
    // adds 0x4000, while 4010 and 4012 add nothing. So 4004, 4011 and 4013 make 0xC004. The rates
    // probe both limits: 8000 and 1000000 are accepted, 7999 and 1000001 fall back to 44100. The
    // offsets "-1" and "x" give 0.
    const Case cases[] = {{"7999", "-1", 4001, 4011, 4012, 44100, 0, 0x8001},
                          {"1000000", "128", 4007, 4010, 4013, 1000000, 128, 0x4007},
                          {"1000001", "44", 4000, 4010, 4012, 44100, 44, 0x0},
                          {"8000", "x", 4004, 4011, 4013, 8000, 0, 0xC004}};
    for (const Case& c : cases) {
        h.AnswerModalWith([&](pw::HWND dlg) {
            pw::SetDlgItemText(dlg, 4014, c.rate);
            pw::SetDlgItemText(dlg, 4015, c.offset);
            Press(dlg, c.formatRadio);
            Press(dlg, c.channelRadio);
            Press(dlg, c.storageRadio);
            Press(dlg, pw::IDOK);
        });
        // Starts at a value that no case expects, so a 44100 afterwards shows the dialog's
        // fallback and not an input left untouched.
        int32_t rate = 22050;
        EXPECT_EQ(RunImportFormatDialog(&rate), static_cast<int32_t>(c.wantWord)) << c.rate;
        EXPECT_EQ(rate, c.wantRate) << c.rate;
        EXPECT_EQ(GetSettings().ImportFileOffset, c.wantOffset) << c.offset;
        EXPECT_EQ(ImportFormatWord(), c.wantWord);
    }
    // Cancel changes nothing; the dialog opens on the kept choice.
    int checked = -1;
    std::string shownRate;
    h.AnswerModalWith([&](pw::HWND dlg) {
        checked = pw::IsDlgButtonChecked(dlg, 4004) && pw::IsDlgButtonChecked(dlg, 4011) && pw::IsDlgButtonChecked(dlg, 4013);
        char text[32] = {};
        pw::GetWindowText(pw::GetDlgItem(dlg, 4014), text, sizeof text);
        shownRate = text;
        qortest::Screenshot(h, dlg, "importformat-156", qortest::ShotCheck::Drawn);
        Press(dlg, pw::IDCANCEL);
    });
    int32_t rate = 32000;
    EXPECT_EQ(RunImportFormatDialog(&rate), -1);
    // The initial -1 would remain if the handler never ran, so 1 proves both that the dialog
    // opened and that all three buttons were set.
    EXPECT_EQ(checked, 1);
    // The rate field shows the caller's 32000, not the 8000 accepted in the last case; only the
    // format word is carried over.
    EXPECT_EQ(shownRate, "32000");
    EXPECT_EQ(rate, 32000);
    EXPECT_EQ(ImportFormatWord(), 0xC004u);
}

TEST_F(ImportFormatTest, ImportSampleReadsAStereoFilePastItsHeader) {
    const std::string le = dir.File("le.raw"), raw = dir.File("rawimporttake");
    qortest::Shell("sox -r 44100 -c 2 -b 16 -e signed -L -n -t raw '" + le + "' synth 1000s sine 440 sine 660 2>&1");
    ASSERT_EQ(std::filesystem::file_size(le), 4000u);
    {
        // The inner block closes the stream, so all 4100 bytes are written out before the program
        // opens the file.
        std::ofstream f(raw, std::ios::binary);
        f << std::string(100, 'h') << qortest::ReadWholeFile(le);
    }
    h.AnswerFileDialog(plat::os::ToWindowsPath(raw));
    h.AnswerModalWith([&](pw::HWND dlg) {
        // Deliberately differs from the 44100 sox used: the typed rate must end up on the track,
        // with the samples left as they are.
        pw::SetDlgItemText(dlg, 4014, "22050");
        pw::SetDlgItemText(dlg, 4015, "100");
        Press(dlg, 4000);
        Press(dlg, 4011);
        // Then the name of the wave project the samples are converted into.
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("converted.WAV")));
        // The answer for the next file dialog has to be queued before this press, because OK
        // starts the conversion that asks for the name.
        Press(dlg, pw::IDOK);
    });
    Command(33507);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ProjektInfo* wave = nullptr;
    // Finds the new project by its length in frames: 4000 bytes at 4 bytes per stereo frame make
    // 1000. Had the 100 header bytes been taken as sound, the length would be 1025 and nothing
    // would match.
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p && !wave; p = NextOf(p))
        if (p->pi_Length == 1000) wave = p;
    ASSERT_NE(wave, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
    ASSERT_NE(si, nullptr);
    EXPECT_EQ(si->si_Channels, 2);
    EXPECT_EQ(si->si_Rate, 22050);
    std::string content(static_cast<size_t>(SampleDataBytes(si)), '\0');
    ASSERT_EQ(ReadSampleBytes(si, 0, content.data(), static_cast<int64_t>(content.size())), 1);
    EXPECT_EQ(content, qortest::ReadWholeFile(le));
}

// "Save in new Format" shown for a stereo RAM project and a mono hard-disk one: the
// form and the storage the project has are not offered, and two separate mono
// projects come only from a two-channel track.
TEST_F(ImportFormatTest, SaveInNewFormatOffersTheOtherFormsAndStorage) {
    struct Case {
        bool stereo, ram;
        std::vector<int> disabled;
    };
    // The expected ids must stand in ascending order, since the handler collects them by counting
    // up from kSnfMono to kSnfRam and the vectors are compared element by element.
    const Case cases[] = {{true, true, {kSnfStereo, kSnfRam}}, {false, false, {kSnfMono, kSnfSeparate, kSnfHd}}};
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    for (const Case& c : cases) {
        const std::string name = c.ram ? "form.RAP" : "form.WAV";
        ProjektRequest r{};
        r.pr_Sample.sr_Length = 4410;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = (c.ram ? SF_RAM : SF_FILE | SF_RIFF) | (c.stereo ? SF_STEREO : SF_SINGLE_CHANNEL);
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = name.c_str();
        r.pr_Sample.sr_Folder = folder.c_str();
        // The folder already ends in a backslash, so the two strings join into a full path.
        std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s%s", folder.c_str(), name.c_str());
        r.pr_SampleRate = 44100;
        r.pr_Tempo = 120.0;
        r.pr_Resolution = 384;
        ProjektInfo* pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr) << name;
        std::vector<int> disabled;
        h.AnswerModalWith([&](pw::HWND dlg) {
            for (int id = kSnfMono; id <= kSnfRam; ++id)
                if (!pw::IsWindowEnabled(pw::GetDlgItem(dlg, id))) disabled.push_back(id);
            if (c.stereo) qortest::Screenshot(h, dlg, "saveinnewformat-147", qortest::ShotCheck::Drawn);
            Press(dlg, pw::IDCANCEL);
        });
        CSaveNewFormat dlg(pi, nullptr);
        EXPECT_EQ(dlg.DoModal(), pw::IDCANCEL);
        EXPECT_EQ(disabled, c.disabled) << name;
        // Removes the project before the next case creates its own.
        DeleteProjekt(pi);
    }
}

}  // namespace

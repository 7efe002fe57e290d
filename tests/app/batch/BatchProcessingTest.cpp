// Batch processing through the program: File > Batch Processing... opens the dialog,
// the pages edit the current job, "Execute Jobs" converts sox-made files, and each
// output is compared sample by sample with its input; the job list, the source-file
// list and the two preset formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/batch/BatchDialog.h"
#include "app/batch/BatchJobs.h"
#include "app/batch/BatchRunner.h"
#include "AudioEffects/core/AudioEffect.h"
#include "edit/destructive/OfflineProcessing.h"
#include "app/shell/Qor4App.h"
#include "app/OpenFromFileMenu.h"
#include "edit/wave/OneTrackView.h"
#include "engine/base/AppServices.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "app/settings/Settings.h"
#include "engine/projects/Registry.h"
#include "engine/files/Paths.h"
#include "engine/memory/GlobalInfo.h"
#include "storage/open/OpenProjects.h"
#include "engine/Lists.h"
#include "storage/project/MixerImages.h"
#include "storage/open/OpenAudio.h"
#include "media/Exporters.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace qortest {
namespace {

using namespace plat::win;
namespace fs = std::filesystem;

std::string Win(const std::string& local) { return plat::os::ToWindowsPath(local); }

std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

struct BatchProcessingTest : StartedAppFixture {
    void SetUp() override {
        StartedAppFixture::SetUp();
        fs::create_directories(dir.File("presets"));
        SetBatchFolderOverride(Win(dir.File("presets")));
        ClearBatchJobs();
        BatchDeleteJobsAfterRun() = false;
    }
    void TearDown() override {
        BatchProgressObserver() = nullptr;
        ClearBatchJobs();
        SetBatchFolderOverride("");
        StartedAppFixture::TearDown();
    }
    static void Click(HWND dlg, int id) { SendMessage(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }
    static void Type(HWND dlg, int id, const std::string& text, uint16_t code) {
        SetDlgItemText(dlg, id, text.c_str());
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id) | (static_cast<WPARAM>(code) << 16),
                    reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    static CBatchDialog* Batch(HWND dlg) { return static_cast<CBatchDialog*>(DialogWindow::FromHandle(dlg)); }
    static HWND PageOf(HWND dlg, int tab) {
        Batch(dlg)->ShowPage(tab);
        return Batch(dlg)->Page()->Handle();
    }
    // Three files made by sox: two in "src", one in "src/sub".
    // Undithered: a peak that dither raised by one step in the fade-in would no
    // longer be the peak the normalization reaches after it.
    void MakeSources() {
        fs::create_directories(dir.File("src/sub"));
        ASSERT_TRUE(Sox("-D -n -r 44100 -b 16 -c 2 " + Quote(dir.File("src/a.wav")) + " synth 1 sine 440 sine 660 vol 0.5"));
        ASSERT_TRUE(Sox("-D -n -r 44100 -b 16 -c 1 " + Quote(dir.File("src/b.wav")) + " synth 0.5 sine 1000 vol 0.3"));
        ASSERT_TRUE(Sox("-D -n -r 44100 -b 16 -c 2 " + Quote(dir.File("src/sub/c.wav")) + " synth 0.7 square 220 sine 330 vol 0.25"));
    }
};

TEST_F(BatchProcessingTest, FileListsKeepOneEntryPerFileRefuseMidiAndExpandPlaylistsBesideThemselves) {
    MakeSources();
    BatchFileList list;
    EXPECT_TRUE(AddBatchFile(Win(dir.File("src/a.wav")), &list));
    std::string upper = Win(dir.File("src/A.WAV"));
    upper = upper.substr(0, upper.size() - 5) + "A.WAV";
    EXPECT_TRUE(AddBatchFile(upper, &list));
    EXPECT_EQ(list.paths.size(), 1u);
    EXPECT_EQ(list.sizeSum, static_cast<int64_t>(fs::file_size(dir.File("src/a.wav"))));
    // A MIDI file stops the caller with a message naming it.
    WriteBytes(dir.File("src/song.mid"), "MThd");
    EXPECT_FALSE(AddBatchFile(Win(dir.File("src/song.mid")), &list));
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("Wrong File Format..."), std::string::npos);
    EXPECT_NE(h.Modals().back().text.find("song.mid"), std::string::npos);
    // A playlist: a bare name lies beside it, #EXT lines are skipped, a long line is read whole.
    WriteBytes(dir.File("src/sub/list.m3u"), "#EXTM3U\r\nc.wav\r\n#EXTINF:1,x\r\n" + std::string(400, 'y') + ".wav\r\n" +
                                                 Win(dir.File("src/b.wav")));
    BatchFileList fromList;
    EXPECT_TRUE(AddBatchPath(Win(dir.File("src/sub/list.m3u")), &fromList));
    ASSERT_EQ(fromList.paths.size(), 2u);
    EXPECT_EQ(fromList.paths[0], Win(dir.File("src/sub/c.wav")));
    EXPECT_EQ(fromList.paths[1], Win(dir.File("src/b.wav")));
    // A folder: every source file below it, the MIDI file refused stops the scan.
    fs::remove(dir.File("src/song.mid"));
    BatchFileList folder;
    EXPECT_TRUE(AddBatchPath(Win(dir.File("src")), &folder));
    EXPECT_EQ(folder.paths.size(), 3u);
    // An empty file is skipped silently.
    WriteBytes(dir.File("src/empty.wav"), "");
    BatchFileList none;
    EXPECT_TRUE(AddBatchFile(Win(dir.File("src/empty.wav")), &none));
    EXPECT_TRUE(none.paths.empty());
}

// Escape held while a folder is scanned asks "Abort action ?" after the entry in hand:
// "&Abort" ends the whole scan with what it had, "C&ontinue" (Escape let go) lists
// every file.
TEST_F(BatchProcessingTest, EscapeHeldDuringAFolderScanAsksWhetherToGoOn) {
    MakeSources();
    ProgressHooks& ph = GetProgressHooks();
    const ProgressHooks saved = ph;
    ph.isForeground = [] { return true; };
    h.KeyDown(VK_ESCAPE);
    h.AnswerModalWith([&](HWND box) {
        // "&Abort": the box takes its first Cancel for the Escape held when it opened.
        h.KeyUp(VK_ESCAPE);
        SendMessage(box, WM_COMMAND, IDCANCEL, 0);
        SendMessage(box, WM_COMMAND, IDCANCEL, 0);
    });
    BatchFileList stopped;
    EXPECT_FALSE(AddBatchPath(Win(dir.File("src")), &stopped));
    EXPECT_EQ(stopped.paths, (std::vector<std::string>{Win(dir.File("src/a.wav"))}));
    h.KeyDown(VK_ESCAPE);
    h.AnswerModalWith([&](HWND box) {
        h.KeyUp(VK_ESCAPE);
        SendMessage(box, WM_COMMAND, IDOK, 0);  // Continue
    });
    BatchFileList all;
    EXPECT_TRUE(AddBatchPath(Win(dir.File("src")), &all));
    EXPECT_EQ(all.paths.size(), 3u);
    std::string shown;
    for (const auto& m : h.Modals()) shown += m.text + "\n";
    EXPECT_EQ(h.UnansweredModals(), 0) << shown;
    int asked = 0;
    for (const auto& m : h.Modals()) asked += m.text.find("Abort action ?") != std::string::npos;
    EXPECT_EQ(asked, 2);
    ph = saved;
}

TEST_F(BatchProcessingTest, JobsAndPresetFilesKeepTheirFieldsAndAWrongHeaderChangesNothing) {
    // Removing the only job leaves a fresh one with the defaults.
    NewBatchJob()->formatFlags = 7;
    RemoveCurrentBatchJob();
    ASSERT_EQ(BatchJobs().size(), 1u);
    BatchJob* job = GetCurrentBatchJob();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->formatFlags, 0x20201u);
    EXPECT_EQ(job->sampleRate, 44100);
    EXPECT_EQ(job->fadeIn, 2205);

    // Effect presets: bit 8 is never stored; a 200-byte file replaces 128 bytes of the block.
    job->effectFlags = BATCH_NORMALIZE | BATCH_NOISE | BATCH_FADE_IN;
    job->normalizeLevel = 0.8f;
    job->masterPreset = "C:\\mix\\x.mix";
    const std::string bte = Win(dir.File("presets/e.bte"));
    ASSERT_TRUE(WriteBatchEffectPreset(bte, *job));
    const std::string stored = ReadBytes(dir.File("presets/e.bte"));
    ASSERT_EQ(stored.size(), 440u);
    EXPECT_EQ(std::string(stored.c_str()), "Preset file for BatchProcessing-EffectSettings by Brenk AG");
    EXPECT_EQ(static_cast<uint8_t>(stored[72]), BATCH_NORMALIZE | BATCH_FADE_IN);
    EXPECT_EQ(static_cast<uint8_t>(stored[73]), 0);  // bit 8 clear
    EXPECT_EQ(static_cast<uint8_t>(stored[68]), 0x70);  // 368

    BatchJob other;
    other.fadeOut = 999;
    other.masterPreset = std::string(200, 'q');
    WriteBytes(dir.File("presets/short.bte"), stored.substr(0, 200));
    EXPECT_EQ(ReadBatchEffectPreset(Win(dir.File("presets/short.bte")), &other), 1);
    EXPECT_EQ(other.effectFlags, BATCH_NORMALIZE | BATCH_FADE_IN);
    EXPECT_FLOAT_EQ(other.normalizeLevel, 0.8f);
    EXPECT_EQ(other.fadeOut, 2205);
    // The preset path's first 108 bytes came from the file, the rest is the job's own.
    EXPECT_EQ(other.masterPreset.substr(0, 12), "C:\\mix\\x.mix");
    EXPECT_EQ(other.masterPreset.size(), 12u);

    // A wrong header: the message, and the job unchanged.
    std::string wrong = stored;
    wrong[0] = 'X';
    WriteBytes(dir.File("presets/wrong.bte"), wrong);
    const size_t modals = h.Modals().size();
    BatchJob untouched;
    EXPECT_EQ(ReadBatchEffectPreset(Win(dir.File("presets/wrong.bte")), &untouched), -1);
    EXPECT_EQ(untouched.effectFlags, 0u);
    ASSERT_EQ(h.Modals().size(), modals + 1);
    EXPECT_NE(h.Modals().back().text.find("Wrong File Format..."), std::string::npos);
    EXPECT_EQ(ReadBatchEffectPreset(Win(dir.File("presets/missing.bte")), &untouched), 0);

    // Format presets: the 20-byte block and an Ogg exporter's settings round-trip.
    BatchJob ogg;
    ogg.formatFlags = BATCH_FORMAT | BATCH_RATE | 0x40000 | BATCH_BITS_24;
    ogg.channelMode = 3;
    ogg.sampleRate = 22050;
    ogg.exportKind = 7;
    ogg.exporter.reset(CreateExporter(7));
    ASSERT_NE(ogg.exporter, nullptr);
    const void* block = nullptr;
    int32_t length = 0;
    ASSERT_EQ(ogg.exporter->GetSettings(&block, &length), 0);
    ASSERT_EQ(length, 20);
    const std::string oggBlock(static_cast<const char*>(block), static_cast<size_t>(length));
    const std::string btf = Win(dir.File("presets/f.btf"));
    ASSERT_TRUE(WriteBatchFormatPreset(btf, ogg));
    const std::string fstored = ReadBytes(dir.File("presets/f.btf"));
    ASSERT_EQ(fstored.size(), 116u);
    EXPECT_EQ(static_cast<uint8_t>(fstored[72]), 20);
    BatchJob back;
    EXPECT_EQ(ReadBatchFormatPreset(btf, &back), 1);
    EXPECT_EQ(back.formatFlags, ogg.formatFlags);
    EXPECT_EQ(back.channelMode, 3);
    EXPECT_EQ(back.sampleRate, 22050);
    EXPECT_EQ(back.exportKind, 7);
    ASSERT_NE(back.exporter, nullptr);
    ASSERT_EQ(back.exporter->GetSettings(&block, &length), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(block), static_cast<size_t>(length)), oggBlock);

    // A stored exporter length far beyond the file is bounded by what the file holds.
    std::string huge = fstored;
    huge[75] = 0x7F;
    WriteBytes(dir.File("presets/huge.btf"), huge);
    BatchJob bounded;
    EXPECT_EQ(ReadBatchFormatPreset(Win(dir.File("presets/huge.btf")), &bounded), 1);
    EXPECT_EQ(bounded.exportKind, 7);
    EXPECT_NE(bounded.exporter, nullptr);
    EXPECT_EQ(ListBatchPresets(".btf"), (std::vector<std::string>{"f", "huge"}));
}

TEST_F(BatchProcessingTest, ThePagesApplyTheirRules) {
    std::string caption;
    std::vector<std::string> tabs;
    struct Seen {
        std::string percent, db, volume;
        float level = 0, volumeGain = 0;
    } at120, at1200, vol200, vol100;
    bool mp3BitsEnabled = true, mp3FormatOn = false;
    std::string prefixShown = "x", suffixShown = "x";
    bool prefixEnabled = true, deleteChecked = false;
    h.AnswerModalWith([&](HWND dlg) {
        char t[100] = "";
        GetWindowText(dlg, t, sizeof t);
        caption = t;
        Screenshot(h, dlg, "batch-679-sources", ShotCheck::Drawn);
        BatchJob* job = GetCurrentBatchJob();
        ASSERT_NE(job, nullptr);
        HWND fx = PageOf(dlg, 1);
        Screenshot(h, dlg, "batch-679-effects", ShotCheck::Drawn);
        Click(fx, 4035);
        EXPECT_TRUE(job->effectFlags & BATCH_NORMALIZE);
        Type(fx, 4036, "120", CBN_EDITCHANGE);
        at120 = {GetDlgItemString(fx, 4036), GetDlgItemString(fx, 4037), "", job->normalizeLevel, 0};
        Type(fx, 4036, "1200", CBN_EDITCHANGE);
        at1200 = {GetDlgItemString(fx, 4036), GetDlgItemString(fx, 4037), "", job->normalizeLevel, 0};
        Click(fx, 4034);
        EXPECT_EQ(job->effectFlags & (BATCH_NORMALIZE | BATCH_VOLUME), BATCH_VOLUME);
        Type(fx, 102, "-200", EN_KILLFOCUS);
        vol200 = {"", "", GetDlgItemString(fx, 102), 0, job->volume};
        Type(fx, 102, "100", EN_KILLFOCUS);
        vol100 = {"", "", GetDlgItemString(fx, 102), 0, job->volume};

        HWND fmt = PageOf(dlg, 2);
        SendDlgItemMessage(fmt, 4015, LB_SETCURSEL, 1, 0);  // MP3
        SendMessage(fmt, WM_COMMAND, 4015 | (static_cast<WPARAM>(LBN_SELCHANGE) << 16), 0);
        Click(fmt, 4019);  // "No change" off: the bit resolution changes
        mp3FormatOn = job->exportKind == 1 && (job->formatFlags & BATCH_FORMAT);
        mp3BitsEnabled = IsWindowEnabled(GetDlgItem(fmt, 1168));
        Screenshot(h, dlg, "batch-679-format", ShotCheck::Drawn);

        HWND out = PageOf(dlg, 3);
        Type(out, 288, "pre_", EN_KILLFOCUS);
        Click(out, 4020);
        prefixShown = GetDlgItemString(out, 288);
        suffixShown = GetDlgItemString(out, 105);
        prefixEnabled = IsWindowEnabled(GetDlgItem(out, 288));
        deleteChecked = IsDlgButtonChecked(out, 4022) != 0;
        Screenshot(h, dlg, "batch-679-destination", ShotCheck::Drawn);
        Click(dlg, IDCANCEL);
    });
    Command(33975);  // File > Batch Processing...
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Batch Processing");
    EXPECT_FLOAT_EQ(at120.level, 1.2f);
    EXPECT_EQ(at120.db, "1.58");
    EXPECT_FLOAT_EQ(at1200.level, 1.2f);  // refused
    EXPECT_FLOAT_EQ(vol200.volumeGain, 1e-10f);
    EXPECT_FLOAT_EQ(vol100.volumeGain, 1e-10f);  // 100000 refused
    EXPECT_TRUE(mp3FormatOn);
    EXPECT_FALSE(mp3BitsEnabled);
    EXPECT_EQ(prefixShown, "");
    EXPECT_EQ(suffixShown, "");
    EXPECT_FALSE(prefixEnabled);
    EXPECT_TRUE(deleteChecked);
    EXPECT_EQ(GetCurrentBatchJob()->prefix, "pre_");  // kept for when the sources are not replaced
}

TEST_F(BatchProcessingTest, TheEffectsPageKeepsTheLast14MasterPresetsAndWarnsThatNoiseReductionIsNotStored) {
    // Sixteen known presets in the settings: the page lists those that exist and writes
    // back the last 14 when it closes.
    fs::create_directories(dir.File("mix"));
    for (int i = 0; i < 16; ++i) {
        const std::string f = dir.File("mix/p" + std::to_string(i) + ".mix");
        WriteBytes(f, "x");
        GetQor4App().WriteProfileString("BatchEffect", ("MixerPresetPath" + std::to_string(i)).c_str(), Win(f).c_str());
    }
    int listed = 0;
    bool editPresetEnabled = false;
    h.AnswerModalWith([&](HWND dlg) {
        HWND fx = PageOf(dlg, 1);
        listed = static_cast<int>(SendDlgItemMessage(fx, 4032, CB_GETCOUNT, 0, 0));
        editPresetEnabled = IsWindowEnabled(GetDlgItem(fx, 4039));
        GetCurrentBatchJob()->effectFlags |= BATCH_NOISE | BATCH_FADE_OUT;
        h.AnswerModalWith([&](HWND box) { SendMessage(box, WM_COMMAND, IDOK, 0); });
        h.AnswerFileDialog(Win(dir.File("presets/noise.bte")));
        Click(fx, 4031);
        PageOf(dlg, 0);  // the effects page closes
        Click(dlg, IDCANCEL);
    });
    Command(33975);
    EXPECT_EQ(listed, 17);  // "No Effect" and the 16 presets
    EXPECT_TRUE(editPresetEnabled);  // "Edit Preset..." opens the master effect routing
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(GetQor4App().GetProfileString("BatchEffect", ("MixerPresetPath" + std::to_string(i)).c_str(), ""),
                  Win(dir.File("mix/p" + std::to_string(i + 2) + ".mix")))
            << i;
    ASSERT_FALSE(h.Modals().empty());
    bool warned = false;
    for (const auto& m : h.Modals()) warned |= m.text.find("Noise reduction settings aren't stored") != std::string::npos;
    EXPECT_TRUE(warned);
    const std::string stored = ReadBytes(dir.File("presets/noise.bte"));
    ASSERT_EQ(stored.size(), 440u);
    EXPECT_EQ(static_cast<uint8_t>(stored[72]), BATCH_FADE_OUT);
    EXPECT_EQ(static_cast<uint8_t>(stored[73]), 0);
}

// The reference of job 1: the input scaled to 0.95 at its peak, the first 2205 samples
// faded in from 0, as 24-bit integers.
double Expected(const WavData& in, double peak, int64_t i, int c) {
    const double ramp = i < 2205 ? static_cast<double>(i) / 2205.0 : 1.0;
    return std::nearbyint(in.At(i, c) * (0.95 / peak) * ramp * 8388608.0) / 8388608.0;
}

TEST_F(BatchProcessingTest, ExecuteJobsConvertsEveryFileAsTheJobsSayAndAskBeforeOverwriting) {
    MakeSources();
    const std::string target = dir.File("out");
    fs::create_directories(target);
    int risky = -1;
    h.AnswerModalWith([&](HWND dlg) {
        // Job 1: the source folder, normalize 95 %, fade in, 24-bit WAV, sub-folders, prefix.
        HWND src = PageOf(dlg, 0);
        h.AnswerFolderBrowser(Win(dir.File("src")));
        Click(src, 4012);
        EXPECT_EQ(SendDlgItemMessage(src, 279, LB_GETCOUNT, 0, 0), 3);
        HWND fx = PageOf(dlg, 1);
        Click(fx, 4035);
        Type(fx, 4036, "95", CBN_EDITCHANGE);
        Click(fx, 4040);
        HWND fmt = PageOf(dlg, 2);
        Click(fmt, 4019);
        Click(fmt, 1168);
        HWND out = PageOf(dlg, 3);
        Click(out, 4024);
        Type(out, 4019, Win(target), CBN_KILLFOCUS);
        Type(out, 288, "x_", EN_KILLFOCUS);
        Click(out, 4087);
        // Job 2: the same files as Ogg Vorbis at 128 kbit/s.
        Click(dlg, 4013);
        EXPECT_EQ(SendDlgItemMessage(dlg, 4014, LB_GETCOUNT, 0, 0), 2);
        BatchJob* two = GetCurrentBatchJob();
        for (const std::string& p : BatchJobs()[0]->files.paths) AddBatchFile(p, &two->files);
        fmt = PageOf(dlg, 2);
        SendDlgItemMessage(fmt, 4015, LB_SETCURSEL, 6, 0);
        SendMessage(fmt, WM_COMMAND, 4015 | (static_cast<WPARAM>(LBN_SELCHANGE) << 16), 0);
        out = PageOf(dlg, 3);
        Click(out, 4024);
        Type(out, 4019, Win(target), CBN_KILLFOCUS);
        Type(out, 288, "", EN_KILLFOCUS);
        Click(dlg, 4025);
        // The second run lists what it would overwrite and is cancelled there.
        h.AnswerModalWith([&](HWND confirm) {
            risky = static_cast<int>(SendDlgItemMessage(confirm, 1000, LB_GETCOUNT, 0, 0));
            Screenshot(h, confirm, "batch-682-confirm", ShotCheck::Drawn);
            Click(confirm, IDCANCEL);
        });
        Click(dlg, 4025);
        Click(dlg, IDCANCEL);
    });
    Command(33975);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(risky, 6);

    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"src/a.wav", "out/x_a.wav"}, {"src/b.wav", "out/x_b.wav"}, {"src/sub/c.wav", "out/sub/x_c.wav"}};
    for (const auto& [from, to] : pairs) {
        SCOPED_TRACE(to);
        ASSERT_TRUE(fs::exists(dir.File(to)));
        EXPECT_EQ(Shell("soxi -b " + Quote(dir.File(to))), "24\n");
        const WavData in = ReadWav(dir.File(from));
        const WavData got = ReadWav(dir.File(to));
        ASSERT_EQ(got.channels, in.channels);
        ASSERT_EQ(got.frames, in.frames);
        double peak = 0, outPeak = 0;
        for (float v : in.samples) peak = std::max(peak, std::fabs(static_cast<double>(v)));
        for (float v : got.samples) outPeak = std::max(outPeak, std::fabs(static_cast<double>(v)));
        EXPECT_NEAR(outPeak, 0.95, 1.01 / 8388608.0);
        int64_t off = 0;
        for (int64_t i = 0; i < got.frames; ++i)
            for (int c = 0; c < got.channels; ++c)
                if (std::fabs(got.At(i, c) - Expected(in, peak, i, c)) > 1.01 / 8388608.0) ++off;
        EXPECT_EQ(off, 0);
        EXPECT_EQ(got.At(0, 0), 0.0f);
        // Job 2: Ogg Vorbis that ffmpeg reads at the source's length.
        const std::string ogg = dir.File(fs::path(to).parent_path().string() + "/" + fs::path(from).stem().string() + ".ogg");
        ASSERT_TRUE(fs::exists(ogg)) << ogg;
        const std::string samples = Shell("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts,codec_name -of csv=p=0 " + Quote(ogg));
        EXPECT_EQ(samples, "vorbis," + std::to_string(in.frames) + "\n");
    }
    for (const auto& e : fs::recursive_directory_iterator(target))
        EXPECT_EQ(e.path().filename().string().find("~batch~"), std::string::npos) << e.path();
}

TEST_F(BatchProcessingTest, RateChannelsAndBitsFollowSoxAndAbortStopsAfterTheCurrentFile) {
    MakeSources();
    BatchJob* job = NewBatchJob();
    for (const char* f : {"src/a.wav", "src/b.wav", "src/sub/c.wav"}) AddBatchFile(Win(dir.File(f)), &job->files);
    job->formatFlags = BATCH_RATE | BATCH_CHANNELS | BATCH_BITS | BATCH_BITS_16 | 0x20000;
    job->sampleRate = 48000;
    job->channelMode = 3;
    job->exportFlags = BATCH_TO_FOLDER;
    job->targetFolder = Win(dir.File("rate"));
    job->suffix = "_48";
    std::string progressText;
    BatchProgressObserver() = [&](HWND progress, int index) {
        if (index != 1) return;
        Screenshot(h, progress, "batch-683-progress", ShotCheck::Drawn);
        SendMessage(progress, WM_COMMAND, IDABORT, 0);
        progressText = GetDlgItemString(progress, 1001);
    };
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 4025);
        Click(dlg, IDCANCEL);
    });
    Command(33975);
    EXPECT_EQ(progressText, "Action was aborted by the user !");
    // The file in work when Abort came is complete; nothing after it was started.
    EXPECT_TRUE(fs::exists(dir.File("rate/a_48.wav")));
    EXPECT_TRUE(fs::exists(dir.File("rate/b_48.wav")));
    EXPECT_FALSE(fs::exists(dir.File("rate/c_48.wav")));
    ASSERT_TRUE(Sox("-D " + Quote(dir.File("src/a.wav")) + " -b 16 " + Quote(dir.File("ref.wav")) + " remix 1v0.5,2v0.5 rate -v 48000"));
    const WavData ref = ReadWav(dir.File("ref.wav"));
    const WavData got = ReadWav(dir.File("rate/a_48.wav"));
    ASSERT_EQ(got.channels, 1);
    EXPECT_EQ(got.rate, 48000);
    ASSERT_EQ(got.frames, ref.frames);
    // Two good converters agree closely away from the edges.
    double err = 0, sig = 0;
    for (int64_t i = 200; i < got.frames - 200; ++i) {
        const double d = got.At(i, 0) - ref.At(i, 0);
        err += d * d;
        sig += static_cast<double>(ref.At(i, 0)) * ref.At(i, 0);
    }
    EXPECT_LT(10 * std::log10(err / sig), -60.0);
}

// The frequency of channel `ch` from its rising zero crossings over [from, to).
double CrossingHz(const WavData& w, int ch, int64_t from, int64_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (int64_t i = from + 1; i < to; ++i) {
        const double a = w.At(i - 1, ch), b = w.At(i, ch);
        if (a < 0 && b >= 0) {
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * w.rate / (last - first) : 0.0;
}

double RmsDb(const WavData& w, int ch, int64_t from, int64_t to) {
    double s = 0;
    for (int64_t i = from; i < to; ++i) s += static_cast<double>(w.At(i, ch)) * w.At(i, ch);
    return 10 * std::log10(s / static_cast<double>(to - from) + 1e-30);
}

// The steps' setups from the effects page: "Time Stretching / Pitch Sh." checked
// runs the time stretch dialog over the job's first file (1.5, Standard), and the
// job's output is 1.5 times as long at the same pitch; the noise reduction's
// Setup... runs its dialog in batch mode, whose noise sample (the noise alone,
// open in the program) the job's step uses: the pauses lose at least 15 dB, the
// tones keep their level. With the noise sample closed the step is reported and
// the file is written unreduced.
TEST_F(BatchProcessingTest, TimeStretchAndNoiseReductionStepsTakeTheirSetups) {
    ASSERT_TRUE(Sox("-n -r 44100 -b 16 -c 1 " + Quote(dir.File("tone.wav")) + " synth 2 sine 1000 vol 0.5"));
    ASSERT_EQ(Shell("cd " + Quote(dir.Path()) + " && sox -n -r 44100 -b 16 -c 2 clean.wav synth 2 sine 700 sine 1100 "
                    "vol 0.25 pad 2 1 && sox -R -n -r 44100 -b 16 -c 2 pink.wav synth 5 pinknoise norm -40 && "
                    "sox -m -v 1 clean.wav -v 1 pink.wav -b 16 noisy.wav && sox noisy.wav noise.wav trim 0 2 2>&1; "
                    "echo $?"),
              "0\n");
    ProjektInfo* noise = OpenFromFileMenu(h, Win(dir.File("noise.wav")), false, OpenWindow::Newest);
    ASSERT_NE(noise, nullptr);
    const std::string out = dir.File("out");
    fs::create_directories(out);
    auto typeInto = [&](HWND dlg, int id, const std::string& text) {
        HWND edit = GetDlgItem(dlg, id);
        h.Click(h.Centre(edit));
        h.Pump();
        SendMessage(edit, EM_SETSEL, 0, -1);
        h.Text(text);
        h.Key(VK_TAB);
        h.Pump();
    };
    BatchTimeStretch block;
    uint32_t flags = 0;
    bool noiseChosen = false;
    std::string editorCaption;
    h.AnswerModalWith([&](HWND dlg) {
        // Job 1: the tone, stretched.
        BatchJob* one = GetCurrentBatchJob();
        AddBatchFile(Win(dir.File("tone.wav")), &one->files);
        one->exportFlags = BATCH_TO_FOLDER;
        one->targetFolder = Win(out);
        HWND fx = PageOf(dlg, 1);
        // The tempo-pitch effect's editor in batch mode, "Standard" (item data 2).
        h.AnswerModalWith([&](HWND stretch) {
            editorCaption = GetWindowString(stretch);
            Screenshot(h, stretch, "batch-2213-stretch-setup", ShotCheck::Drawn);
            HWND combo = GetDlgItem(stretch, 4073);
            const int n = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i)
                if (SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 2)
                    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            SendMessage(stretch, WM_COMMAND, MAKEWPARAM(4073, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            typeInto(stretch, 163, "1.5");
            Click(stretch, IDOK);
        });
        Click(fx, 4066);
        block = one->stretch;
        flags = one->effectFlags;
        // Job 2: the noisy file, its noise reduction set up (the controls are hidden).
        Click(dlg, 4013);
        BatchJob* two = GetCurrentBatchJob();
        AddBatchFile(Win(dir.File("noisy.wav")), &two->files);
        two->exportFlags = BATCH_TO_FOLDER;
        two->targetFolder = Win(out);
        two->effectFlags |= BATCH_NOISE;
        fx = PageOf(dlg, 1);
        h.AnswerModalWith([&](HWND nr) {
            HWND list = GetDlgItem(nr, 251);
            const int n = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n && !noiseChosen; ++i) {
                char buf[300] = {};
                SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
                if (std::string(buf).rfind("noise", 0) == 0) {
                    SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                    SendMessage(nr, WM_COMMAND, MAKEWPARAM(251, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
                    noiseChosen = true;
                }
            }
            Click(nr, IDOK);
        });
        SendMessage(fx, WM_COMMAND, MAKEWPARAM(4093, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(fx, 4093)));
        Click(dlg, 4025);
        Click(dlg, IDCANCEL);
    });
    Command(33975);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(noiseChosen);
    EXPECT_TRUE(flags & BATCH_STRETCH);
    EXPECT_TRUE(flags & BATCH_STRETCH_SET);
    EXPECT_EQ(editorCaption.rfind("Resampling / Time Stretching / Pitch Shifting", 0), 0u) << editorCaption;
    EXPECT_EQ(block.mode1, 0);
    EXPECT_EQ(block.mode2, 1);
    EXPECT_EQ(block.mode3, 0);
    EXPECT_EQ(block.enabled, 1);
    EXPECT_NEAR(block.timeFactor, 1.5f, 1e-5);
    // The shared effect the editor ran on carries each of the seven mode-word
    // combinations there and back, with the time factor and the pitch.
    {
        void** slot = GetOfflineEffect(25, 0, 0, nullptr);
        ASSERT_TRUE(slot && *slot);
        CAudioEffect* container = static_cast<CAudioEffect*>(*slot)->FindFirst(4, kFindVisibleOnly);
        ASSERT_NE(container, nullptr);
        ASSERT_EQ(container->GetEffectId(), 150);
        const int words[7][3] = {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {0, 5, 0}, {1, 0, 0}, {1, 0, 1}};
        for (const auto& w : words) {
            SCOPED_TRACE(std::to_string(w[0]) + std::to_string(w[1]) + std::to_string(w[2]));
            BatchTimeStretch in;
            in.mode1 = w[0], in.mode2 = w[1], in.mode3 = w[2];
            in.timeFactor = 0.8f;
            in.pitch = w[0] == 1 ? 0.0f : 3.0f;
            in.param15 = 0, in.param16 = 5, in.param14 = 1;
            ApplyStretchBlockToEffect(in, container);
            BatchTimeStretch out;
            ReadStretchBlockFromEffect(container, &out);
            EXPECT_EQ(out.mode1, in.mode1);
            EXPECT_EQ(out.mode2, in.mode2);
            EXPECT_EQ(out.mode3, in.mode3);
            EXPECT_NEAR(out.timeFactor, 0.8f, 1e-5);
            if (w[0] == 0) {
                EXPECT_FLOAT_EQ(out.pitch, 3.0f);
                EXPECT_EQ(out.param16, 5);
                EXPECT_EQ(out.param14, 1);
            }
            EXPECT_EQ(out.enabled, 1);
        }
    }

    const WavData tone = ReadWav(dir.File("out/tone.wav"));
    EXPECT_EQ(tone.frames, 132300);
    EXPECT_NEAR(CrossingHz(tone, 0, 4410, 127890), 1000.0, 5.0);

    const WavData before = ReadWav(dir.File("noisy.wav"));
    const WavData after = ReadWav(dir.File("out/noisy.wav"));
    const WavData clean = ReadWav(dir.File("clean.wav"));
    ASSERT_EQ(after.frames, before.frames);
    ASSERT_EQ(after.channels, 2);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_LT(RmsDb(after, c, 11025, 77175), RmsDb(before, c, 11025, 77175) - 15.0);
        EXPECT_NEAR(RmsDb(after, c, 99225, 165375), RmsDb(clean, c, 99225, 165375), 3.0);
    }

    // The noise sample closed: the step is named, the rest is done.
    // Its window goes first, then the project.
    CloseProjekt(noise, 0);
    h.Pump();
    CloseProjekt(noise, 0);
    BatchJob job;
    job.effectFlags = BATCH_NOISE;
    std::string error;
    std::vector<std::string> skipped;
    ASSERT_TRUE(ProcessBatchFile(job, Win(dir.File("noisy.wav")), Win(dir.File("out/kept.wav")), &error, &skipped)) << error;
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].rfind("Noise Reduction was left out: ", 0), 0u) << skipped[0];
    const WavData kept = ReadWav(dir.File("out/kept.wav"));
    EXPECT_EQ(kept.samples, before.samples);
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_EQ(e.path().filename().string().find("~batch~"), std::string::npos) << e.path();
}

// A master effect preset (a mixer setup saved from a one-track view, its fader at
// half gain) mixes each file down through the render engine: the output is the
// input at half its level, sample by sample. A preset that no longer exists is named and
// the file is written as it was.
TEST_F(BatchProcessingTest, AMasterPresetMixesEachFileThroughItsMixer) {
    ASSERT_TRUE(Sox("-n -r 44100 -b 16 -c 2 " + Quote(dir.File("tone.wav")) + " synth 1 sine 440 sine 660 vol 0.5"));
    ASSERT_TRUE(Sox("-n -r 44100 -b 16 -c 2 " + Quote(dir.File("shape.wav")) + " synth 1 square 100 vol 0.1"));
    const std::string preset = Win(dir.File("presets/Half.mix"));
    {
        ProjektInfo* w = OpenWaveProjekt(Win(dir.File("shape.wav")).c_str(), nullptr, OPEN_AUDIO, 0, nullptr, nullptr,
                                         nullptr, 0);
        ASSERT_NE(w, nullptr);
        ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 0);
        ASSERT_NE(v, nullptr);
        // The fader word 0 is half gain (32768 of 65536).
        HeadOf<SampleInfo>(&v->pi_TrackList)->si_MixChannel.mc_Volume = 0;
        ASSERT_EQ(StoreMixerImage(v, preset, kSlotSetupFile, nullptr), 1);
        DeleteProjekt(v);
        if (IsProjektValid(w)) DeleteProjekt(w);
    }
    BatchJob job;
    job.masterPreset = preset;
    std::string error;
    std::vector<std::string> skipped;
    ASSERT_TRUE(ProcessBatchFile(job, Win(dir.File("tone.wav")), Win(dir.File("half.wav")), &error, &skipped)) << error;
    EXPECT_TRUE(skipped.empty()) << skipped.front();
    const WavData in = ReadWav(dir.File("tone.wav"));
    const WavData got = ReadWav(dir.File("half.wav"));
    ASSERT_EQ(got.channels, 2);
    ASSERT_EQ(got.frames, in.frames);
    int64_t off = 0;
    for (int64_t i = 0; i < got.frames; ++i)
        for (int c = 0; c < 2; ++c) off += std::fabs(got.At(i, c) - 0.5 * in.At(i, c)) > 1.01 / 32768.0;
    EXPECT_EQ(off, 0);

    job.masterPreset = Win(dir.File("presets/Gone.mix"));
    skipped.clear();
    ASSERT_TRUE(ProcessBatchFile(job, Win(dir.File("tone.wav")), Win(dir.File("kept.wav")), &error, &skipped)) << error;
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("Master effect preset was left out: the mixer preset"), std::string::npos) << skipped[0];
    EXPECT_EQ(ReadWav(dir.File("kept.wav")).samples, in.samples);
    // No work file of the steps is left beside the outputs.
    for (const auto& e : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find("~batch~"), std::string::npos) << e.path();
}

// "Remove DC Offset"'s Setup... runs the DC-removal dialog with the job's option:
// cleared there ("stereo separately" off), the job removes one offset from both
// channels (their mean), so that a left offset of 0.1 and a right one of 0.02
// leave +0.04 and -0.04; the dialog's own settings stay as they were.
// "Edit Preset..." of the effects page opens the master's effect routing in the
// batch processing's context over the job's first file (no limiter flavour there).
TEST_F(BatchProcessingTest, EditPresetOpensTheMasterEffectRoutingForTheBatch) {
    ASSERT_TRUE(Sox("-n -r 44100 -b 16 -c 2 " + Quote(dir.File("tone.wav")) + " synth 0.2 sine 440 vol 0.5"));
    bool enabled = false, limiterShown = true;
    std::string caption;
    int rows = 0;
    h.AnswerModalWith([&](HWND dlg) {
        BatchJob* job = GetCurrentBatchJob();
        AddBatchFile(Win(dir.File("tone.wav")), &job->files);
        HWND fx = PageOf(dlg, 1);
        enabled = IsWindowEnabled(GetDlgItem(fx, 4039));
        h.AnswerModalWith([&](HWND routing) {
            char text[160];
            GetWindowText(routing, text, sizeof text);
            caption = text;
            limiterShown = IsWindowVisible(GetDlgItem(routing, 767));
            rows = static_cast<int>(SendMessage(GetDlgItem(routing, 1007), LVM_GETITEMCOUNT, 0, 0));
            Click(routing, IDCANCEL);
        });
        Click(fx, 4039);
        Click(dlg, IDCANCEL);
    });
    Command(33975);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(caption, "Effect Setup for Batch Processing");
    EXPECT_FALSE(limiterShown);
    EXPECT_GT(rows, 5);
}

// After "Edit Preset..." on a job with a mixer preset, "Project save as..." (the
// question's third answer) stores the edited mixer under a new name, which becomes the
// job's preset.
TEST_F(BatchProcessingTest, AnEditedPresetSavedUnderANewNameBecomesTheJobsPreset) {
    ASSERT_TRUE(Sox("-n -r 44100 -b 16 -c 2 " + Quote(dir.File("tone.wav")) + " synth 0.2 sine 440 vol 0.5"));
    const std::string preset = Win(dir.File("presets/Half.mix"));
    {
        ProjektInfo* w = OpenWaveProjekt(Win(dir.File("tone.wav")).c_str(), nullptr, OPEN_AUDIO, 0, nullptr, nullptr,
                                         nullptr, 0);
        ASSERT_NE(w, nullptr);
        ProjektInfo* v = CreateVirtualProjektFromWave(w, nullptr, 0);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(StoreMixerImage(v, preset, kSlotSetupFile, nullptr), 1);
        DeleteProjekt(v);
        if (IsProjektValid(w)) DeleteProjekt(w);
    }
    const AppHooks saved = GetAppHooks();
    AppHooks hooks = saved;
    hooks.runThreeChoice = [](const std::string&, const std::string&, const std::string&, const std::string&) {
        return 5;  // the third caption: "Project save as..."
    };
    InstallAppHooks(hooks);
    std::string chosen;
    h.AnswerModalWith([&](HWND dlg) {
        BatchJob* job = GetCurrentBatchJob();
        AddBatchFile(Win(dir.File("tone.wav")), &job->files);
        job->masterPreset = preset;
        h.AnswerModalWith([&](HWND routing) { Click(routing, IDOK); });
        h.AnswerFileDialog(Win(dir.File("presets/Other.mix")));
        Click(PageOf(dlg, 1), 4039);
        chosen = job->masterPreset;
        Click(dlg, IDCANCEL);
    });
    Command(33975);
    InstallAppHooks(saved);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(plat::os::EqualNoCase1252(chosen, Win(dir.File("presets/Other.MIX")))) << chosen;
    EXPECT_TRUE(plat::os::FileExistsWin(chosen)) << chosen;
}

// Without a source file and with nothing playing "Edit Preset..." works on a new
// empty "BatchPreview" project (44.1 kHz, 16 bits, in the temporary folder), which
// is the active project while the routing runs and is closed afterwards; the noise
// reduction setup opens its dialog on such a project too, while the time stretch
// editor, which has nothing to stretch in it, does not open and leaves the job as it was.
TEST_F(BatchProcessingTest, EditPresetWithoutSourcesWorksOnANewBatchPreviewProject) {
    std::string current, preview;
    int32_t rate = 0, bits = 0;
    bool noiseOn = false;
    uint32_t flagsAfterStretch = ~0u;
    h.AnswerModalWith([&](HWND dlg) {
        HWND fx = PageOf(dlg, 1);
        h.AnswerModalWith([&](HWND routing) {
            if (ProjektInfo* c = GI->gi_CurrentProject) current = GetProjektFileName(c);
            if (ProjektInfo* p = FindProjekt("BatchPreview", 1, 0, nullptr)) {
                preview = GetProjektFileName(p);
                rate = p->pi_SampleRate;
                if (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList)) bits = t->si_Bits;
            }
            Click(routing, IDCANCEL);
        });
        Click(fx, 4039);
        SendMessage(fx, WM_COMMAND, MAKEWPARAM(4065, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(fx, 4065)));
        flagsAfterStretch = GetCurrentBatchJob()->effectFlags;
        h.AnswerModalWith([&](HWND nr) {
            noiseOn = FindProjekt("BatchPreview", 1, 0, nullptr) != nullptr;
            Click(nr, IDCANCEL);
        });
        SendMessage(fx, WM_COMMAND, MAKEWPARAM(4093, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(fx, 4093)));
        Click(dlg, IDCANCEL);
    });
    Command(33975);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(flagsAfterStretch & BATCH_STRETCH_SET, 0u);
    EXPECT_TRUE(noiseOn);
    EXPECT_NE(preview.find("BatchPreview"), std::string::npos) << preview;
    EXPECT_EQ(preview.rfind(GetTempFolder(), 0), 0u) << preview;
    EXPECT_EQ(current, preview);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(FindProjekt("BatchPreview", 1, 0, nullptr), nullptr);
}

TEST_F(BatchProcessingTest, TheDcSetupTakesTheDialogsChoiceIntoTheJob) {
    ASSERT_EQ(Shell("cd " + Quote(dir.Path()) + " && sox -n -r 44100 -b 16 -c 1 l.wav synth 1 sine 441 vol 0.3 dcshift "
                    "0.1 && sox -n -r 44100 -b 16 -c 1 r.wav synth 1 sine 441 vol 0.3 dcshift 0.02 && "
                    "sox -M l.wav r.wav dc.wav 2>&1; echo $?"),
              "0\n");
    const uint8_t keptStereo = GetSettings().RemoveDCStereoSeparate;
    int shownChecked = -1;
    uint8_t option = 9;
    h.AnswerModalWith([&](HWND dlg) {
        BatchJob* job = GetCurrentBatchJob();
        AddBatchFile(Win(dir.File("dc.wav")), &job->files);
        job->dcOption = 1;
        job->exportFlags = BATCH_TO_FOLDER;
        job->targetFolder = Win(dir.File("out"));
        HWND fx = PageOf(dlg, 1);
        h.AnswerModalWith([&](HWND dc) {
            shownChecked = static_cast<int>(IsDlgButtonChecked(dc, 1229));
            Click(dc, 1229);
            Click(dc, IDOK);
        });
        Click(fx, 4090);
        Click(fx, 4091);
        option = job->dcOption;
        Click(dlg, 4025);
        Click(dlg, IDCANCEL);
    });
    Command(33975);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(shownChecked, 1);
    EXPECT_EQ(option, 0);
    EXPECT_EQ(GetSettings().RemoveDCStereoSeparate, keptStereo);
    const WavData got = ReadWav(dir.File("out/dc.wav"));
    ASSERT_EQ(got.channels, 2);
    double mean[2] = {0, 0};
    for (int64_t i = 0; i < got.frames; ++i)
        for (int c = 0; c < 2; ++c) mean[c] += got.At(i, c) / static_cast<double>(got.frames);
    EXPECT_NEAR(mean[0], 0.04, 1e-3);
    EXPECT_NEAR(mean[1], -0.04, 1e-3);
}

// The destination page's folder field shows the job's folder as this machine names
// it, a local folder typed there becomes the job's folder, and a field left as shown
// keeps the stored one.
TEST_F(BatchProcessingTest, TheDestinationFolderShowsAndTakesLocalPaths) {
    const std::string typed = dir.File("out/");
    std::string shownBefore, shownAfter, keptBefore, keptAfter;
    h.AnswerModalWith([&](HWND dlg) {
        BatchJob* job = GetCurrentBatchJob();
        ASSERT_NE(job, nullptr);
        job->targetFolder = Win(dir.File("first")) + "\\";
        HWND out = PageOf(dlg, 3);
        Click(out, 4024);
        shownBefore = GetDlgItemString(out, 4019);
        Type(out, 4019, shownBefore, CBN_KILLFOCUS);
        keptBefore = job->targetFolder;
        Type(out, 4019, typed, CBN_KILLFOCUS);
        keptAfter = job->targetFolder;
        out = PageOf(dlg, 3);
        shownAfter = GetDlgItemString(out, 4019);
        Click(dlg, IDCANCEL);
    });
    Command(33975);
    EXPECT_EQ(shownBefore, dir.File("first") + "/");
    EXPECT_EQ(keptBefore, Win(dir.File("first")) + "\\");
    EXPECT_EQ(keptAfter.find('/'), std::string::npos) << keptAfter;
    EXPECT_EQ(plat::os::ShownPath(keptAfter + (keptAfter.back() == '\\' ? "" : "\\")), typed);
    EXPECT_EQ(shownAfter, typed);
}

}  // namespace
}  // namespace qortest

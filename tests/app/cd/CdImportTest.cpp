// Reading audio CDs through the program: a BIN/CUE image of sox-made tracks opened as
// the drive (QOR_CDDRIVE), "&Load Audio CD Track(s)..." from the File menu, the track
// list (1672) showing the tracks, ISRCs and CD-TEXT, and a track copied to WAV through
// the CD import file dialog (2138) compared with its sox source sample by sample;
// the drive dialogs (1670, 1671), the copier's texts and the track list's figures.
#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <iterator>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/SongWindowFixture.h"
#include "cd/CdMarkers.h"
#include "edit/markers/MarkerLists.h"
#include "edit/bounce/Exporters.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "platform/audio/WaveDevice.h"
#include "engine/Lists.h"
#include "app/cd/CdDrives.h"
#include "app/cd/CdImportFile.h"
#include "app/cd/TrackList.h"
#include "app/projects/LinkProjects.h"
#include "engine/base/AppServices.h"
#include "engine/files/Paths.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Shell.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

namespace {

std::vector<uint8_t> CdiBytes(const std::string& path) {
    return qortest::ReadFileBytes(path);
}

// Three tracks made by sox (left and right differ in each), laid out as a BIN of
// 2352-byte sectors with its CUE sheet: 150, 90 and 4500 sectors.
struct CdImage {
    std::vector<std::vector<uint8_t>> tracks;  // the raw 16-bit stereo samples of each track
    std::string cue;
};

CdImage MakeCdImage(qortest::ScratchDir& dir) {
    CdImage image;
    const char* synth[] = {"synth 2 sine 440 sine 660 vol 0.5", "synth 1.2 sine 300 pinknoise vol 0.7",
                           "synth 60 sine 1000 square 50 vol 0.3"};
    std::vector<uint8_t> bin;
    for (int i = 0; i < 3; ++i) {
        const std::string raw = dir.File("t" + std::to_string(i + 1) + ".raw");
        qortest::Shell("sox -n -r 44100 -c 2 -b 16 -e signed -t raw " + raw + " " + synth[i]);
        image.tracks.push_back(CdiBytes(raw));
        bin.insert(bin.end(), image.tracks.back().begin(), image.tracks.back().end());
    }
    std::ofstream(dir.File("disc.bin"), std::ios::binary).write(reinterpret_cast<const char*>(bin.data()),
                                                                static_cast<std::streamsize>(bin.size()));
    image.cue = dir.File("disc.cue");
    std::ofstream(image.cue) << "CATALOG 4006381333931\n"
                                "TITLE \"Disc Title\"\nPERFORMER \"Disc Artist\"\n"
                                "FILE \"disc.bin\" BINARY\n"
                                "  TRACK 01 AUDIO\n    TITLE \"First\"\n    PERFORMER \"Someone\"\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    ISRC DEA001200002\n    INDEX 01 00:02:00\n"
                                "  TRACK 03 AUDIO\n    TITLE \"Third\"\n    INDEX 01 00:03:15\n";
    return image;
}

std::string CdiCell(pw::HWND dlg, int row, int column) {
    pw::LVITEM it;
    it.iSubItem = column;
    pw::SendDlgItemMessage(dlg, 279, pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&it));
    return it.text;
}

pw::HWND CdiChildDialog(pw::HWND dlg) {
    for (pw::HWND c : pw::GetChildren(dlg)) {
        char cls[32];
        pw::GetClassName(c, cls, sizeof cls);
        if (std::string(cls) == pw::WC_DIALOG) return c;
    }
    return nullptr;
}

void CdiSelectRow(pw::HWND dlg, int row) {
    pw::LVITEM sel;
    sel.mask = pw::LVIF_STATE;
    sel.state = sel.stateMask = pw::LVIS_SELECTED;
    pw::SendDlgItemMessage(dlg, 279, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&sel));
}

void CdiClick(pw::HWND dlg, int id) { pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::BN_CLICKED), 0); }

struct CdImportTest : StartedAppFixture {
    std::vector<std::string> messages;
    AppHooks saved;
    void SetUp() override {
        StartedAppFixture::SetUp();
        saved = GetAppHooks();
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
    }
    void TearDown() override {
        GetAppHooks() = saved;
        unsetenv("QOR_CDDRIVE");
        StartedAppFixture::TearDown();
    }
};

TEST_F(CdImportTest, LoadAudioCdTracksCopiesATrackOfTheImageToWavEqualToItsSource) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const CdImage image = MakeCdImage(dir);
    ASSERT_EQ(image.tracks[1].size(), 90u * 2352u);
    setenv("QOR_CDDRIVE", image.cue.c_str(), 1);
    std::vector<std::string> column2, isrcs, titles, info;
    std::string summary, formatLine;
    bool eachTrackOffered = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetWindowString(dlg), "CD Track List");
        const int rows = static_cast<int>(pw::SendDlgItemMessage(dlg, 279, pw::LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < rows; ++r) column2.push_back(CdiCell(dlg, r, 2));
        CdiClick(dlg, 1035);  // Read ISRC
        for (int r = 0; r < rows; ++r) isrcs.push_back(CdiCell(dlg, r, 3)), titles.push_back(CdiCell(dlg, r, 4));
        const int lines = static_cast<int>(pw::SendDlgItemMessage(dlg, 4187, pw::LB_GETCOUNT, 0, 0));
        for (int i = 0; i < lines; ++i) {
            char line[512] = {};
            pw::SendDlgItemMessage(dlg, 4187, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(line));
            info.push_back(line);
        }
        CdiSelectRow(dlg, 1);
        summary = pw::GetDlgItemString(dlg, 321);
        qortest::Screenshot(h, dlg, "cdtracklist-1672", qortest::ShotCheck::Drawn);
        CdiClick(dlg, 1030);  // Copy selected Tracks...
        CdiClick(dlg, 1);
    });
    h.AnswerModalWith([&](pw::HWND dlg) {
        const pw::HWND area = CdiChildDialog(dlg);
        ASSERT_NE(area, nullptr);
        formatLine = pw::GetDlgItemString(area, 678);
        eachTrackOffered = pw::GetDlgItem(area, 666) != nullptr;
        pw::CheckDlgButton(area, 665, pw::BST_UNCHECKED);
        pw::CheckDlgButton(area, 666, pw::BST_CHECKED);
        pw::SendMessage(area, pw::WM_COMMAND, pw::MAKEWPARAM(666, pw::BN_CLICKED), 0);
        qortest::Screenshot(h, dlg, "cdimportfile-2138", qortest::ShotCheck::Drawn);
        pw::SetDlgItemText(dlg, pw::kFdName, plat::os::ToWindowsPath(dir.File("song.wav")).c_str());
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(pw::IDOK, pw::BN_CLICKED), 0);
    });
    Command(33236);
    ASSERT_EQ(column2.size(), 3u) << ::testing::PrintToString(messages);
    EXPECT_EQ(column2[0], "00:02:00");
    EXPECT_EQ(column2[1], "00:01:15");
    EXPECT_EQ(column2[2], "01:00:00");
    EXPECT_EQ(isrcs[1], "DEA001200002");
    EXPECT_EQ(titles[1], "Second");
    EXPECT_EQ(formatLine, "Wave  (editable)");
    EXPECT_TRUE(eachTrackOffered);
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[0], "UPC/EAN:\t4006381333931");
    EXPECT_EQ(info[1], "CD Name:\tDisc Title");
    EXPECT_NE(summary.find("Tracks selected: 1"), std::string::npos) << summary;
    // Track 2 in its own file: the WAV's samples are the sox source's, every channel.
    const std::vector<uint8_t> wav = CdiBytes(dir.File("song_02.wav"));
    ASSERT_GT(wav.size(), 46u) << ::testing::PrintToString(messages);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 42).substr(2), "data");
    const std::vector<uint8_t> pcm(wav.begin() + 46, wav.end());
    ASSERT_EQ(pcm.size(), image.tracks[1].size());
    size_t differing[2] = {0, 0};
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        differing[(i / 2) % 2] += pcm[i] != image.tracks[1][i] || pcm[i + 1] != image.tracks[1][i + 1];
    EXPECT_EQ(differing[0], 0u);
    EXPECT_EQ(differing[1], 0u);
    // The peak file: 8 bytes per 128 frames; the playlist names the file.
    const size_t frames = pcm.size() / 4;
    EXPECT_EQ(CdiBytes(dir.File("song_02.CDP")).size(), (frames + 127) / 128 * 8);
    const std::vector<uint8_t> m3u = CdiBytes(dir.File("song.m3u"));
    EXPECT_EQ(std::string(m3u.begin(), m3u.end()), "song_02.wav\r\n");
}

// "Text file..." writes the listed tracks to a report of its own under a new
// temporary name (the list belongs to no project) and opens it; a second report
// takes another name, so the first stays as it was.
TEST_F(CdImportTest, TheTrackListTextFileIsANewTemporaryReportEachTime) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const CdImage image = MakeCdImage(dir);
    setenv("QOR_CDDRIVE", image.cue.c_str(), 1);
    const std::string log = dir.File("opened.txt");
    std::ofstream(dir.File("opener.sh"), std::ios::binary) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n";
    std::filesystem::permissions(dir.File("opener.sh"), std::filesystem::perms::owner_all);
    pw::SetShellOpenProgram(dir.File("opener.sh"));
    h.AnswerModalWith([&](pw::HWND dlg) {
        CdiClick(dlg, 685);
        pw::WaitForShellOpeners();
        CdiClick(dlg, 685);
        pw::WaitForShellOpeners();
        CdiClick(dlg, 2);
    });
    Command(33236);
    pw::SetShellOpenProgram("");
    std::ifstream in(log);
    std::vector<std::string> opened;
    for (std::string line; std::getline(in, line);) opened.push_back(line);
    ASSERT_EQ(opened.size(), 2u) << ::testing::PrintToString(messages);
    EXPECT_NE(opened[0], opened[1]);
    std::string temp = plat::os::ToLocalPath(GetTempFolder());
    if (temp.empty() || temp.back() != '/') temp += '/';
    for (const std::string& path : opened) {
        SCOPED_TRACE(path);
        const std::string name = std::filesystem::path(path).filename().string();
        EXPECT_EQ(name.substr(0, 3), "QOR");
        EXPECT_EQ(name.substr(name.size() - 4), ".txt");
        EXPECT_EQ(path.substr(0, temp.size()), temp);
        const std::vector<uint8_t> bytes = CdiBytes(path);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find("  -  CD Import     \t\t\t"), std::string::npos);
        EXPECT_NE(text.find("\r\n02\t"), std::string::npos) << text;
        EXPECT_NE(text.find("\t00:01:15\t"), std::string::npos) << text;
    }
}

// A target folder without room (/proc holds no free bytes) asks 21407 with the free and
// needed bytes and "Other &Directory", which goes back to the file dialog; Cancel there
// ends the copy without a file.
TEST_F(CdImportTest, ATargetWithoutRoomAsksForAnotherFolder) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const CdImage image = MakeCdImage(dir);
    setenv("QOR_CDDRIVE", image.cue.c_str(), 1);
    std::vector<std::string> asked, buttons;
    GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string& a, const std::string& b, uint32_t, int*) {
        asked.push_back(text);
        buttons.push_back(a + "|" + b);
        return 1;  // "Other &Directory"
    };
    h.AnswerModalWith([&](pw::HWND dlg) {
        CdiSelectRow(dlg, 1);
        CdiClick(dlg, 1030);  // Copy selected Tracks...
        CdiClick(dlg, 1);
    });
    int dialogs = 0;
    const auto answer = [&](const std::string& path) {
        h.AnswerModalWith([&, path](pw::HWND fd) {
            ++dialogs;
            if (path.empty()) {
                pw::SendMessage(fd, pw::WM_COMMAND, pw::MAKEWPARAM(pw::IDCANCEL, pw::BN_CLICKED), 0);
                return;
            }
            pw::SetDlgItemText(fd, pw::kFdName, plat::os::ToWindowsPath(path).c_str());
            pw::SendMessage(fd, pw::WM_COMMAND, pw::MAKEWPARAM(pw::IDOK, pw::BN_CLICKED), 0);
        });
    };
    answer("/proc/song.wav");
    answer("");
    Command(33236);
    EXPECT_EQ(dialogs, 2);
    ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_EQ(asked[0].rfind("Warning!\n The free disk space in '/proc/' is\n", 0), 0u) << asked[0];
    EXPECT_NE(asked[0].find("is\n0 Bytes, but the project needs\n"), std::string::npos) << asked[0];
    EXPECT_EQ(buttons[0], "Other &Directory|&Cancel");
    EXPECT_FALSE(std::filesystem::exists("/proc/song_02.wav"));
}

// Damaged CUE sheets are refused with the sheet's name and libcdio's reason; none
// ends the program (libcdio's own log handler exits on an error).
TEST(CdImageDamaged, SheetsAreRefusedWithTheirNameAndTheProgramGoesOn) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    qortest::ScratchDir dir;
    std::ofstream(dir.File("d.bin"), std::ios::binary) << std::string(2352 * 100, '\0');
    std::string tracks;
    for (int t = 1; t <= 99; ++t) tracks += "  TRACK " + std::to_string(t) + " AUDIO\n    INDEX 01 00:00:0" + std::to_string(t % 10) + "\n";
    std::string noise(3000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::pair<const char*, std::string> sheets[] = {
        {"track100.cue", "FILE \"d.bin\" BINARY\n  TRACK 100 AUDIO\n    INDEX 01 00:00:00\n"},
        {"track0.cue", "FILE \"d.bin\" BINARY\n  TRACK 00 AUDIO\n    INDEX 01 00:00:00\n"},
        {"ninetynine.cue", "FILE \"d.bin\" BINARY\n" + tracks},
        {"noise.cue", noise},
        {"title.cue", "TITLE \"" + std::string(1 << 20, 'x') + "\"\nFILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
    };
    for (const auto& [name, text] : sheets) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary) << text;
        plat::cdio::AudioDisc disc;
        if (disc.Open(path)) continue;  // a sheet libcdio takes is read as any other
        EXPECT_NE(disc.Error().find(path), std::string::npos) << disc.Error();
    }
}

TEST(CdImportFigures, VolumeTimesAndSelectionBytes) {
    const struct {
        int position;
        double db;
    } volumes[] = {{110, 6.0}, {90, 0.0}, {62, -8.0}, {0, -70.0}};
    for (const auto& v : volumes) EXPECT_NEAR(CdVolumeDb(v.position), v.db, 1e-9) << v.position;
    // The slider position of a stored gain.
    EXPECT_EQ(CdVolumePosition(1.0), 90);
    EXPECT_EQ(CdVolumePosition(std::pow(10.0, 6.0 / 20.0)), 110);
    EXPECT_EQ(CdVolumePosition(std::pow(10.0, -30.0 / 20.0)), 40);
    EXPECT_EQ(CdMsfText(4500), "01:00:00");
    EXPECT_EQ(CdMsfText(150), "00:02:00");
    // Two tracks of a minute, one with marks spanning 30 s: 90 s.
    EXPECT_EQ(CdSelectionBytes(4500 + 2250), 90 * 176400 + 90 * 176400 / 128);
    EXPECT_EQ(DacErrorText(260), "Action was aborted by the user !");
    EXPECT_EQ(DacErrorText(11), "DAC Error: Read Error !");
    EXPECT_EQ(DacErrorText(4), "");
    EXPECT_EQ(GetExportKindExtension(CdImportKindOfType(2)), std::string(".MP3"));
    EXPECT_EQ(CdImportFormatLine(CdImportKindOfType(2), nullptr), "MP3  (editable)");
    EXPECT_EQ(CdImportFormatLine(CdImportKindOfType(4), nullptr), "Windows Media  (not editable)");
    // The speeds of a drive's capabilities page (kB/s in the page): the largest and the
    // current reading speed and the descriptors' speeds, each once, fastest first; the
    // speed combo shows them as bytes per second / 176000.
    std::vector<uint8_t> page(40, 0);
    page[0] = 0x2A;
    page[1] = 38;
    auto put = [&page](size_t at, uint16_t v) {
        page[at] = static_cast<uint8_t>(v >> 8);
        page[at + 1] = static_cast<uint8_t>(v);
    };
    put(8, 7056);   // 40 x
    put(14, 4234);  // 24 x
    put(30, 2);
    put(34, 7056);
    put(38, 1764);  // 10 x
    const struct {
        const char* name;
        uint8_t code, length;
        std::vector<uint32_t> speeds;
    } pages[] = {
        {"whole", 0x2A, 38, {7056000, 4234000, 1764000}},
        {"short", 0x2A, 10, {7056000}},
        {"saveable bit", 0xAA, 38, {7056000, 4234000, 1764000}},
        {"another page", 0x2B, 38, {}},
    };
    for (const auto& c : pages) {
        page[0] = c.code;
        page[1] = c.length;
        EXPECT_EQ(plat::cdio::CapabilityPageSpeeds(page.data(), page.size()), c.speeds) << c.name;
    }
}

// A sink that keeps what it gets.
struct CdiKeepSink : CdAudioSink {
    std::vector<int16_t> got;
    bool Write(int32_t frames, const int16_t* data) override {
        got.insert(got.end(), data, data + frames * 2);
        return true;
    }
    int Lasterror() const override { return 0; }
};

TEST_F(CdImportTest, TheCopierRereadsThenSkipsUnreadableSectorsAndNamesThemInItsList) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const CdImage image = MakeCdImage(dir);
    plat::cdio::AudioDisc disc;
    ASSERT_TRUE(disc.Open(image.cue)) << disc.Error();
    TDriveInfo drive;
    drive.sectorsPerRead = 0;  // taken as 27
    CdiKeepSink sink;
    int reads = 0;
    CMyDAC::ReadOverride() = [&](int32_t lsn, uint32_t n, uint8_t* b) {
        ++reads;
        if (lsn == 177) return false;  // the second block of track 2 cannot be read
        return disc.ReadAudio(lsn, n, b);
    };
    CMyDAC dac(&disc, drive, &sink, 150, 90, nullptr, "Copying Track # 2");
    const bool ok = dac.Copy();
    CMyDAC::ReadOverride() = nullptr;
    EXPECT_TRUE(ok);
    ASSERT_EQ(dac.Lines().size(), 2u);
    EXPECT_EQ(dac.Lines()[0], "Erneutes Lesen von 27Sektoren ab dem Sektor 177");
    EXPECT_EQ(dac.Lines()[1], "27Sektoren ab dem Sektor 177ausgelassen");
    EXPECT_EQ(reads, 5);  // four blocks, one of them twice
    ASSERT_EQ(sink.got.size(), 90u * 588u * 2u);
    // The skipped sectors are silent, the others the source's.
    const auto* src = reinterpret_cast<const int16_t*>(image.tracks[1].data());
    size_t differing = 0;
    for (size_t i = 0; i < sink.got.size(); ++i) {
        const bool skipped = i >= 27u * 1176u && i < 54u * 1176u;
        differing += sink.got[i] != (skipped ? 0 : src[i]);
    }
    EXPECT_EQ(differing, 0u);
}

TEST_F(CdImportTest, TheDriveDialogsRefuseTooFewReadSectorsAndListTheDrive) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const CdImage image = MakeCdImage(dir);
    setenv("QOR_CDDRIVE", image.cue.c_str(), 1);
    CMapDrive map(true);
    ASSERT_EQ(map.GetMaxDrives(), 1);
    std::string line;
    h.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetWindowString(dlg), "SCSI CD-ROM Drive List");
        char text[512] = {};
        pw::SendDlgItemMessage(dlg, 1001, pw::LB_GETTEXT, 0, reinterpret_cast<pw::LPARAM>(text));
        line = text;
        qortest::Screenshot(h, dlg, "cddrivelist-1671", qortest::ShotCheck::Drawn);
        CdiClick(dlg, 1007);
        CdiClick(dlg, 1);
    });
    h.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetWindowString(dlg), "SCSI CD-ROM Configuration");
        qortest::Screenshot(h, dlg, "cddriveconfig-1670", qortest::ShotCheck::Drawn);
        pw::SetDlgItemText(dlg, 1017, "10");
        pw::SetDlgItemText(dlg, 1018, "6");
        CdiClick(dlg, pw::IDOK);  // refused: 10 < 2 x 6
        EXPECT_TRUE(pw::IsWindow(dlg));
        CdiClick(dlg, pw::IDCANCEL);
    });
    RunDriveList(nullptr, &map);
    EXPECT_NE(line.find("\t00\t00\t00\tCUE Image"), std::string::npos) << line;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The number of read sectors must be 2 times the number of sync sectors!");
    EXPECT_EQ(map.GetInfo(0)->sectorsPerRead, 27);
    // The map file keeps the records; a damaged one is refused.
    const std::string file = dir.File("map.cfg");
    ASSERT_TRUE(map.Store(file));
    CMapDrive read(false);
    ASSERT_TRUE(read.Read(file));
    ASSERT_EQ(read.GetMaxDrives(), 1);
    EXPECT_EQ(read.GetInfo(0)->source, image.cue);
    std::ofstream(file, std::ios::app) << "Drive=1|2|3\r\n";
    EXPECT_FALSE(read.Read(file));
    EXPECT_EQ(read.GetMaxDrives(), 1);
}

// Runs the command and copies track 2 as `name` (a full local path) with the file type
// `typeIndex`, all tracks in one file; the format lines shown after the type change.
void CdiCopyTrackTwo(plat::win::Harness& h, const std::string& name, int typeIndex, std::string* nameShown,
                     std::string* formatLine) {
    h.AnswerModalWith([](pw::HWND dlg) {
        CdiClick(dlg, 1035);  // Read ISRC
        CdiSelectRow(dlg, 1);
        CdiClick(dlg, 1030);
        CdiClick(dlg, 1);
    });
    h.AnswerModalWith([=](pw::HWND dlg) {
        const pw::HWND area = CdiChildDialog(dlg);
        ASSERT_NE(area, nullptr);
        pw::CheckDlgButton(area, 666, pw::BST_UNCHECKED);
        pw::CheckDlgButton(area, 665, pw::BST_CHECKED);
        pw::SendMessage(area, pw::WM_COMMAND, pw::MAKEWPARAM(665, pw::BN_CLICKED), 0);
        pw::SendDlgItemMessage(dlg, pw::kFdType, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(typeIndex - 1), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(pw::kFdType, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, pw::kFdType)));
        *nameShown = pw::GetDlgItemString(dlg, pw::kFdName);
        *formatLine = pw::GetDlgItemString(area, 678);
        pw::SetDlgItemText(dlg, pw::kFdName, plat::os::ToWindowsPath(name).c_str());
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(pw::IDOK, pw::BN_CLICKED), 0);
    });
    pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 33236, 0);
    h.Pump();
}

TEST_F(CdImportTest, CompressedCopiesDecodeWithFfmpeg) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const CdImage image = MakeCdImage(dir);
    setenv("QOR_CDDRIVE", image.cue.c_str(), 1);
    const struct {
        int typeIndex;
        const char* file;
        const char* shown;
        const char* line;
    } cases[] = {{2, "cd.mp3", "CDImport1.MP3", "(editable)"}, {7, "cd.ogg", "CDImport1.OGG", "(editable)"}};
    for (const auto& c : cases) {
        std::unique_ptr<AudioExporter> probe(CreateBounceExporter(CdImportKindOfType(c.typeIndex)));
        if (!probe) continue;  // no encoder for the format on this machine
        std::string shown, line;
        CdiCopyTrackTwo(h, dir.File(c.file), c.typeIndex, &shown, &line);
        EXPECT_EQ(shown.substr(0, 8), "CDImport");
        EXPECT_EQ(shown.substr(shown.size() - 4), std::string(c.shown).substr(9)) << shown;
        EXPECT_NE(line.find(c.line), std::string::npos) << line;
        // ffmpeg decodes the file without complaint to about the track's 52920 frames.
        const std::string errors = qortest::Shell("ffmpeg -v error -i " + dir.File(c.file) + " -f s16le -ac 2 -ar 44100 " +
                                                  dir.File("decoded.raw") + " -y 2>&1");
        EXPECT_EQ(errors, "") << c.file;
        const double frames = static_cast<double>(CdiBytes(dir.File("decoded.raw")).size()) / 4.0;
        EXPECT_NEAR(frames, 52920.0, 52920.0 * 0.05) << c.file << " " << ::testing::PrintToString(messages);
    }
}

// The preview plays the disc from the track's start through the playback engine's
// CD source into the file device: what it played is the image's audio.
struct CdPreviewTest : AppInstanceFixture {
    const std::string savedBackend = plat::audio::OutputBackendSpec();
    void TearDown() override {
        StopPlay(1);
        CloseAllAudioOutUnits();
        unsetenv("QOR_CDDRIVE");
        AppInstanceFixture::TearDown();
        plat::audio::SelectOutputBackend(savedBackend);
    }
};

TEST_F(CdPreviewTest, ThePreviewPlaysTheDiscFromTheTrackStartUnchanged) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const CdImage image = MakeCdImage(dir);
    setenv("QOR_CDDRIVE", image.cue.c_str(), 1);
    const std::string out = dir.File("played.wav");
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
    ASSERT_TRUE(InitInstance(options));
    std::string trackShown;
    bool played = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        CdiClick(dlg, 630);  // next track: 2
        trackShown = pw::GetDlgItemString(dlg, 4205);
        CdiClick(dlg, 101);
        played = pw::IsDlgButtonChecked(dlg, 101) == pw::BST_CHECKED;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (GetAudioOutUnits()[0].pu_RenderPosition < 2 * 44100 && std::chrono::steady_clock::now() < deadline) {
            h.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        CdiClick(dlg, 92);
        CdiClick(dlg, 1);
    });
    Command(33236);
    CloseAllAudioOutUnits();
    EXPECT_EQ(trackShown, "2");
    EXPECT_TRUE(played);
    const std::vector<uint8_t> wav = CdiBytes(out);
    ASSERT_GT(wav.size(), 44u + 44100u * 4u);
    // The disc's audio from track 2 on (its first frames faded in by the engine).
    std::vector<uint8_t> disc;
    for (size_t t = 1; t < image.tracks.size(); ++t) disc.insert(disc.end(), image.tracks[t].begin(), image.tracks[t].end());
    const auto* played16 = reinterpret_cast<const int16_t*>(wav.data() + 44);
    const auto* source16 = reinterpret_cast<const int16_t*>(disc.data());
    size_t differing = 0;
    for (size_t i = 2000 * 2; i < 44100 * 2; ++i) differing += played16[i] != source16[i];
    EXPECT_EQ(differing, 0u);
}

// Dragging the preview volume slider shows "Volume: %.1f dB" of the slider's gain in a
// tip (dB = position - 70 below 63, else (position - 90) x 0.3); the end of the drag
// hides it.
TEST_F(CdPreviewTest, TheVolumeSliderNamesItsGainWhileDragged) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const CdImage image = MakeCdImage(dir);
    setenv("QOR_CDDRIVE", image.cue.c_str(), 1);
    ASSERT_TRUE(InitInstance(options));
    // The visible tip's text, or empty.
    const auto tip = [] {
        for (pw::HWND w = pw::GetTopWindow(nullptr); w; w = pw::GetWindow(w, pw::GW_HWNDNEXT))
            if (pw::IsWindowVisible(w) && pw::GetWindowString(w).rfind("Volume:", 0) == 0) return pw::GetWindowString(w);
        return std::string();
    };
    std::vector<std::string> shown, want;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const pw::HWND slider = pw::GetDlgItem(dlg, 1010);
        for (int pos : {110, 90, 62, 0}) {
            pw::SendMessage(slider, pw::TBM_SETPOS, 1, pos);
            pw::SendMessage(dlg, pw::WM_HSCROLL, pw::MAKEWPARAM(pw::TB_THUMBTRACK, pos), reinterpret_cast<pw::LPARAM>(slider));
            h.Pump();
            shown.push_back(tip());
            char text[64];
            std::snprintf(text, sizeof text, "Volume: %.1f dB", pos < 63 ? pos - 70.0 : (pos - 90) * 0.3);
            want.push_back(text);
        }
        pw::SendMessage(dlg, pw::WM_HSCROLL, pw::MAKEWPARAM(pw::TB_ENDTRACK, 0), reinterpret_cast<pw::LPARAM>(slider));
        h.Pump();
        shown.push_back(tip());
        want.push_back("");
        CdiClick(dlg, 1);
    });
    Command(33236);
    EXPECT_EQ(shown, want);
}

struct CdImportIntoProjectTest : SongWindowFixture {
    AppHooks saved;
    std::vector<std::string> messages;
    void SetUp() override {
        SongWindowFixture::SetUp();
        saved = GetAppHooks();
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
    }
    void TearDown() override {
        GetAppHooks() = saved;
        GetEngineSettings().Flags6 &= ~0x8u;
        unsetenv("QOR_CDDRIVE");
        SongWindowFixture::TearDown();
    }
};

TEST_F(CdImportIntoProjectTest, TracksGoIntoTheVirtualProjectWithACdTrackMarkerCarryingIsrcAndTitle) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const CdImage image = MakeCdImage(dir);
    setenv("QOR_CDDRIVE", image.cue.c_str(), 1);
    OpenSong();
    while (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])) DeleteCursorEntry(v, m, 0);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    int32_t end = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&v->pi_TrackList); si; si = NextOf(si))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&si->si_ObjectList); o; o = NextOf(o)) end = std::max(end, o->ple_EndZeit);
    h.AnswerModalWith([](pw::HWND dlg) {
        pw::CheckDlgButton(dlg, 4217, pw::BST_CHECKED);
        CdiClick(dlg, 4217);
    });
    std::string shown, line;
    CdiCopyTrackTwo(h, dir.File("cd.wav"), 1, &shown, &line);
    EXPECT_TRUE(GetEngineSettings().Flags6 & 0x8u);
    // The project had objects at the cursor: the track goes behind all of them.
    MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]);
    ASSERT_NE(m, nullptr) << ::testing::PrintToString(messages);
    EXPECT_TRUE(IsCdTrackMarker(m));
    EXPECT_EQ(std::string(MarkerNameOf(m)), "Second");
    EXPECT_STREQ(MarkerIsrc(m), "DEA001200002");
    // The object goes behind the others (3 s); the first CD track of a project within
    // its first 4 s starts the programme at the project start.
    EXPECT_LT(end, 4 * v->pi_SampleRate);
    EXPECT_EQ(m->mle_Start, 0);
    EXPECT_EQ(std::string(v->pi_CdTexts[0], strnlen(v->pi_CdTexts[0], 16)), "4006381333931");
    EXPECT_EQ(std::string(v->pi_CdTitle), "Disc Title");
    PlayListEntry* placed = nullptr;
    for (SampleInfo* si = HeadOf<SampleInfo>(&v->pi_TrackList); si; si = NextOf(si))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&si->si_ObjectList); o; o = NextOf(o))
            if (o->ple_StartZeit == end) placed = o;
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->ple_EndZeit - placed->ple_StartZeit, static_cast<int32_t>(52920LL * v->pi_SampleRate / 44100));
}

// The track list's tray: Eject (631) leaves the drive without a disc, which the status
// timer then reports with an empty list; command 1032 closes the tray and the timer
// finds the disc again. The list shows a cut cell text whole in its label tip.
TEST_F(CdImportTest, TheTrayOpensAndClosesAndACutTitleShowsInItsLabelTip) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const CdImage image = MakeCdImage(dir);
    setenv("QOR_CDDRIVE", image.cue.c_str(), 1);
    struct Seen {
        std::string status;
        int rows = -1;
        std::string title;
    };
    std::vector<Seen> seen;
    uint32_t style = 0;
    int speedEntries = 0;
    std::string speedShown;
    std::string tipText;
    bool tipShown = false, tipGone = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const pw::HWND list = pw::GetDlgItem(dlg, 279);
        style = static_cast<uint32_t>(pw::SendMessage(list, pw::LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        // An image reports no speeds: the speed combo offers "Default" alone.
        speedEntries = static_cast<int>(pw::SendDlgItemMessage(dlg, 484, pw::CB_GETCOUNT, 0, 0));
        speedShown = pw::GetDlgItemString(dlg, 484);
        const auto look = [&]() {
            pw::SendMessage(dlg, pw::WM_TIMER, 16962, 0);
            const int rows = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
            seen.push_back({pw::GetDlgItemString(dlg, 1022), rows, rows > 0 ? CdiCell(dlg, 0, 4) : ""});
        };
        look();
        CdiClick(dlg, 631);  // Eject
        look();
        CdiClick(dlg, 1032);  // close the tray
        look();
        // The title column made too narrow for "First": resting on the cell shows it whole.
        int32_t x = 0;
        for (int c = 0; c < 4; ++c) x += static_cast<int32_t>(pw::SendMessage(list, pw::LVM_GETCOLUMNWIDTH, c, 0));
        pw::SendMessage(list, pw::LVM_SETCOLUMNWIDTH, 4, 14);
        pw::RECT row{};
        pw::SendMessage(list, pw::LVM_GETITEMRECT, 0, reinterpret_cast<pw::LPARAM>(&row));
        pw::SendMessage(list, pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(x + 5, (row.top + row.bottom) / 2));
        const auto tip = reinterpret_cast<pw::HWND>(pw::SendMessage(list, pw::LVM_GETTOOLTIPS, 0, 0));
        tipShown = tip && pw::GetShownTooltip(tip) == tip;
        if (tip) tipText = pw::GetWindowString(tip);
        // Wide enough again, the same place shows no tip.
        pw::SendMessage(list, pw::LVM_SETCOLUMNWIDTH, 4, 100);
        pw::SendMessage(list, pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(x + 6, (row.top + row.bottom) / 2));
        tipGone = tip && pw::GetShownTooltip(tip) == nullptr;
        CdiClick(dlg, 1);
    });
    Command(33236);
    EXPECT_NE(style & pw::LVS_EX_LABELTIP, 0u);
    EXPECT_NE(style & pw::LVS_EX_FULLROWSELECT, 0u);
    EXPECT_NE(style & pw::LVS_EX_GRIDLINES, 0u);
    EXPECT_EQ(speedEntries, 1);
    EXPECT_EQ(speedShown, "Default");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rows, 3);
    EXPECT_EQ(seen[1].status, "No CD inserted");
    EXPECT_EQ(seen[1].rows, 0);
    EXPECT_EQ(seen[2].status, "CD inserted");
    EXPECT_EQ(seen[2].rows, 3);
    EXPECT_EQ(seen[2].title, "First");
    EXPECT_TRUE(tipShown);
    EXPECT_EQ(tipText, "First");
    EXPECT_TRUE(tipGone);
}

}  // namespace

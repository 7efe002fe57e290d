// File > Load Audio file (32983) in the started program: the multi-select import
// dialog with its recent folders, file text and preview pane, the load options, the
// import into an arrangement (each file on its own track, playlists one after
// another), an MP3 opened as its own project through the readers; and the MPEG audio
// exporter's "Format Settings" dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "app/SongWindowFixture.h"
#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/FormatImport.h"
#include "app/options/SystemOptions.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/shell/Qor4App.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/files/WaveFile.h"
#include "engine/base/Progress.h"
#include "media/ChooseBitrate.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

std::string Win(const std::string& local) { return plat::os::ToWindowsPath(local); }

std::vector<int16_t> Pcm16(const std::string& command) {
    const std::string raw = qortest::Shell(command + " 2>/dev/null");
    std::vector<int16_t> v(raw.size() / 2);
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// The import dialog's extension area: the file dialog's child holding the recent folders.
pw::HWND Area(pw::HWND dlg) {
    for (pw::HWND c = pw::GetWindow(dlg, pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT))
        if (pw::GetDlgItem(c, 483) && pw::GetDlgItem(c, 671)) return c;
    return nullptr;
}

// The preview pane inside the area (the child holding the player control 670).
pw::HWND Pane(pw::HWND area) {
    for (pw::HWND c = pw::GetWindow(area, pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT))
        if (pw::GetDlgItem(c, 670)) return c;
    return nullptr;
}

std::string Text(pw::HWND w) {
    char t[2048] = {};
    pw::GetWindowText(w, t, sizeof t);
    return t;
}

struct FormatImportTest : SongWindowFixture {
    void SetUp() override {
        SongWindowFixture::SetUp();
        h.Advance(1100);  // the splash window closes
        SetFileKindFolder(17, nullptr, (Win(dir.Path()) + "\\").c_str());
        SetOptionFlag(5, kImportToDifferentTracks | kImportGroupObjects | kImportAlphabetical | kImportNoPreview, false);
    }
    void Sox(const std::string& args) { ASSERT_EQ(qortest::Shell("sox " + args + " >/dev/null 2>&1; echo $?"), "0\n"); }
    // Selects these names in the file list, as Ctrl+clicks would, and tells the dialog.
    void Select(pw::HWND dlg, const std::vector<std::string>& names) {
        const pw::HWND list = pw::GetDlgItem(dlg, pw::kFdList);
        pw::SendMessage(list, pw::LB_SETSEL, 0, -1);
        for (const std::string& n : names) {
            const auto i = pw::SendMessage(list, pw::LB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1), reinterpret_cast<pw::LPARAM>(n.c_str()));
            ASSERT_GE(i, 0) << n;
            pw::SendMessage(list, pw::LB_SETSEL, 1, i);
            pw::SendMessage(list, pw::LB_SETCARETINDEX, static_cast<pw::WPARAM>(i), 0);
        }
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(pw::kFdList, pw::LBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(list));
        h.Pump();
    }
    void Click(pw::HWND w) {
        h.Advance(600);
        h.Click(h.Centre(w));
        h.Pump();
    }
    // The object of track `track` that starts at `start`, or null.
    PlayListEntry* ObjectAt(int track, int32_t start) {
        for (int i = 0; PlayListEntry* o = Object(track, i); ++i)
            if (o->ple_StartZeit == start) return o;
        return nullptr;
    }
    // The object's frames as the engine reads them.
    std::vector<int16_t> Frames(PlayListEntry* o) {
        std::vector<int16_t> got(static_cast<size_t>(o->ple_EndZeit - o->ple_StartZeit));
        EXPECT_EQ(ReadPosition(o->ple_Sample, got.data(), static_cast<int32_t>(got.size() * 2), o->ple_SourceStart), 1);
        return got;
    }
};

// Two files chosen together with "Load files to different tracks" (set through the
// dialog's Options) land at the cursor on the current track and the next (added for
// it), grouped; a playlist's files
// (a "#EXT" line skipped, bare names in its folder) follow one another on one track.
TEST_F(FormatImportTest, LoadAudioPutsChosenFilesOnTracksAndPlaylistsInARow) {
    OpenSong();
    Sox("-r 44100 -c 1 -b 16 -n " + dir.File("one.wav") + " synth 12000s sine 330 vol 0.5");
    Sox("-r 44100 -c 1 -b 16 -n " + dir.File("two.wav") + " synth 15000s sine 550 vol 0.4");
    const std::vector<int16_t> one = Pcm16("sox " + dir.File("one.wav") + " -t raw -");
    const std::vector<int16_t> two = Pcm16("sox " + dir.File("two.wav") + " -t raw -");
    ASSERT_EQ(one.size(), 12000u);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 500000;
    StoreCurrentTrack(v, 1);  // the last of the song's two tracks
    ASSERT_EQ(v->pi_Mode, 2);
    SetOptionFlag(5, kImportGroupObjects, true);
    bool sawOptions = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const pw::HWND area = Area(dlg);
        ASSERT_NE(area, nullptr);
        Click(pw::GetDlgItem(area, 674));  // Options...
        Select(dlg, {"one.wav", "two.wav"});
        Click(pw::GetDlgItem(dlg, pw::IDOK));
    });
    h.AnswerModalWith([&](pw::HWND options) {
        sawOptions = true;
        qortest::Screenshot(h, options, "load-options-692", qortest::ShotCheck::Drawn);
        EXPECT_TRUE(pw::IsDlgButtonChecked(options, 4054));
        Click(pw::GetDlgItem(options, 4055));
        Click(pw::GetDlgItem(options, pw::IDOK));
    });
    Command(32983);
    EXPECT_TRUE(sawOptions);
    EXPECT_TRUE(OptionFlags(5) & kImportToDifferentTracks);
    PlayListEntry* a = ObjectAt(1, 500000);
    PlayListEntry* b = ObjectAt(2, 500000);  // on a track added for it
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Frames(a), one);
    EXPECT_EQ(Frames(b), two);
    EXPECT_NE(a->ple_Group, 0);
    EXPECT_EQ(a->ple_Group, b->ple_Group);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 500000);  // the range is restored

    // The playlist, typed as the file name.
    SetOptionFlag(5, kImportToDifferentTracks | kImportGroupObjects, false);
    {
        std::FILE* f = std::fopen(dir.File("list.m3u").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("#EXTM3U\r\n#EXTINF:1,one\r\ntwo.wav\r\none.wav\r\n", f);
        std::fclose(f);
    }
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 800000;
    h.AnswerFileDialog(Win(dir.File("list.m3u")));
    Command(32983);
    PlayListEntry* first = ObjectAt(1, 800000);
    PlayListEntry* second = ObjectAt(1, 815000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Frames(first), two);
    EXPECT_EQ(Frames(second), one);
    EXPECT_EQ(ObjectAt(2, 800000), nullptr);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// Load Audio's first filter, "All Media Files", lists a file of every kind the program
// reads (MPEG audio as ".mp2", ".mpa" and ".mus", Windows Media as ".asf" too), and no
// other file. An index remembered from a
// dialog of another filter list (a save dialog's "All Files", its second entry) does not
// make Load Audio start at its own second entry, which lists WAV files only.
TEST_F(FormatImportTest, TheAllMediaFilterListsEveryKindTheProgramReads) {
    OpenSong();
    const std::vector<std::string> media = {"a.wav", "b.bwf", "c.mp3", "d.mp2", "e.mpg", "f.ogg", "g.aif", "h.aiff",
                                            "i.aifc", "j.mid", "k.m3u", "l.MP3", "m.OGG", "n.mpa", "o.mus",
                                            "p.asf", "q.wave", "r.wma", "s.flac"};
    for (const std::string& n : media) qortest::WriteTextFile(dir.File(n), "x");
    qortest::WriteTextFile(dir.File("notes.txt"), "x");
    RememberFilterIndex("Wave files (*.wav)|*.wav|All Files (*.*)|*.*||", 2);
    std::vector<std::string> listed;
    std::string filter;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const pw::HWND list = pw::GetDlgItem(dlg, pw::kFdList);
        for (int i = 0; i < pw::SendMessage(list, pw::LB_GETCOUNT, 0, 0); ++i) {
            char t[256] = {};
            pw::SendMessage(list, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(t));
            listed.push_back(t);
        }
        filter = Text(pw::GetDlgItem(dlg, pw::kFdType));
        Click(pw::GetDlgItem(dlg, pw::IDCANCEL));
    });
    Command(32983);
    EXPECT_EQ(filter, "All Media Files");
    for (const std::string& n : media) EXPECT_NE(std::find(listed.begin(), listed.end(), n), listed.end()) << n;
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "notes.txt"), listed.end());
}

// "Use sync positions (Timestamp) of waves", chosen in the Options: Broadcast Wave files
// (ffmpeg's "bext" with a time reference) land at their time stamps on the current
// track, and a file without one at the cursor; each object reads its file's frames.
TEST_F(FormatImportTest, SyncPositionsPlaceBroadcastWavesAtTheirTimeStamps) {
    OpenSong();
    ASSERT_EQ(v->pi_SampleRate, 44100);
    Sox("-r 44100 -c 1 -b 16 -n " + dir.File("plain.wav") + " synth 9000s sine 330 vol 0.5");
    Sox("-r 44100 -c 1 -b 16 -n " + dir.File("raw1.wav") + " synth 12000s sine 440 vol 0.4");
    Sox("-r 44100 -c 1 -b 16 -n " + dir.File("raw2.wav") + " synth 15000s sine 550 vol 0.3");
    const struct {
        const char* raw;
        const char* name;
        int64_t reference;
    } stamped[] = {{"raw1.wav", "take1.wav", 123457}, {"raw2.wav", "take2.wav", 300001}};
    for (const auto& s : stamped)
        ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -i " + dir.File(s.raw) + " -write_bext 1 -metadata time_reference=" +
                                 std::to_string(s.reference) + " -c:a pcm_s16le " + dir.File(s.name) +
                                 " >/dev/null 2>&1; echo $?"),
                  "0\n");
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 500000;
    StoreCurrentTrack(v, 1);
    h.AnswerModalWith([&](pw::HWND dlg) {
        const pw::HWND area = Area(dlg);
        ASSERT_NE(area, nullptr);
        Click(pw::GetDlgItem(area, 674));  // Options...
        Select(dlg, {"plain.wav", "take1.wav", "take2.wav"});
        Click(pw::GetDlgItem(dlg, pw::IDOK));
    });
    h.AnswerModalWith([&](pw::HWND options) {
        Click(pw::GetDlgItem(options, 291));
        Click(pw::GetDlgItem(options, pw::IDOK));
    });
    Command(32983);
    EXPECT_TRUE(OptionFlags(5) & kImportSyncPositions);
    SetOptionFlag(5, kImportSyncPositions, false);
    const struct {
        int32_t start;
        const char* file;
    } want[] = {{123457, "take1.wav"}, {300001, "take2.wav"}, {500000, "plain.wav"}};
    for (const auto& w : want) {
        PlayListEntry* o = ObjectAt(1, w.start);
        ASSERT_NE(o, nullptr) << w.file;
        EXPECT_EQ(Frames(o), Pcm16("sox " + dir.File(w.file) + " -t raw -")) << w.file;
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// Without a project an MP3 (made by ffmpeg) opens as its own wave project through the
// MP3 reader: within -70 dBFS RMS of ffmpeg's own decode on both channels.
TEST_F(FormatImportTest, LoadAudioOpensAnMp3AsItsOwnProjectEqualToFfmpegsDecode) {
    Sox("-n -r 44100 -c 2 -b 16 " + dir.File("src.wav") + " synth 1.5 sine 440 sine 660 vol 0.5");
    ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -i " + dir.File("src.wav") + " -c:a libmp3lame -b:a 192k " +
                             dir.File("tone.mp3") + " >/dev/null 2>&1; echo $?"),
              "0\n");
    const std::vector<int16_t> ref = Pcm16("ffmpeg -v error -i " + dir.File("tone.mp3") + " -f s16le -");
    ASSERT_GT(ref.size(), 100000u);
    h.AnswerModalWith([&](pw::HWND dlg) {
        Select(dlg, {"tone.mp3"});
        const pw::HWND area = Area(dlg);
        ASSERT_NE(area, nullptr);
        EXPECT_NE(Text(pw::GetDlgItem(area, 671)).find("MPEG Layer 3"), std::string::npos) << Text(pw::GetDlgItem(area, 671));
        qortest::Screenshot(h, dlg, "load-audio-2140", qortest::ShotCheck::Drawn);
        Click(pw::GetDlgItem(dlg, pw::IDOK));
    });
    Command(32983);
    ProjektInfo* pi = GI->gi_CurrentProject;
    ASSERT_NE(pi, nullptr);
    ASSERT_NE(pi->pi_Window, nullptr);
    EXPECT_NE(std::string(GetProjektFileName(pi)).find("tone"), std::string::npos);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_TRUE(track && track->si_Channels == 2);
    std::vector<int16_t> got(static_cast<size_t>(pi->pi_Length) * 2);
    ASSERT_EQ(ReadPosition(track, got.data(), static_cast<int32_t>(got.size() * 2), 0), 1);
    // ffmpeg drops the encoder's delay; the best lag within 2400 frames aligns the two.
    const int64_t frames = std::min<int64_t>(got.size(), ref.size()) / 2;
    ASSERT_GT(frames, 60000);
    double best = 1e30;
    int lag = 0;
    for (int l = -2400; l <= 2400; ++l) {
        double e = 0;
        for (int64_t f = 4000; f < 8000; ++f)
            if (f + l >= 0 && f + l < frames)
                for (int c = 0; c < 2; ++c) e += std::pow(got[f * 2 + c] - ref[(f + l) * 2 + c], 2);
        if (e < best) best = e, lag = l;
    }
    for (int c = 0; c < 2; ++c) {
        double sum = 0;
        int64_t n = 0;
        for (int64_t f = std::max(0, -lag); f < frames && f + lag < frames; ++f, ++n)
            sum += std::pow((got[f * 2 + c] - ref[(f + lag) * 2 + c]) / 32768.0, 2);
        EXPECT_LT(10 * std::log10(sum / static_cast<double>(n) + 1e-20), -70.0) << "channel " << c << ", lag " << lag;
    }
}

// The video variant (command 39686): titled for video files, the taller file text and
// preview pane, without "Options..." and the Clipstore box; the chosen video's sound
// is described. Cancel loads nothing.
TEST_F(FormatImportTest, TheVideoVariantShowsTheTallerPaneWithoutOptions) {
    ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=440 -t 1 "
                             "-c:v mpeg1video -c:a mp2 " + dir.File("clip.mpg") + " >/dev/null 2>&1; echo $?"),
              "0\n");
    std::string title, info;
    bool options = true, clipStore = true;
    int paneHeight = 0, audioPaneHeight = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        title = Text(dlg);
        const pw::HWND area = Area(dlg);
        ASSERT_NE(area, nullptr);
        options = pw::GetDlgItem(area, 674) != nullptr;
        clipStore = pw::GetDlgItem(area, 675) != nullptr;
        const pw::HWND pane = Pane(area);
        ASSERT_NE(pane, nullptr);
        pw::RECT r{};
        pw::GetWindowRect(pane, &r);
        paneHeight = r.bottom - r.top;
        Select(dlg, {"clip.mpg"});
        info = Text(pw::GetDlgItem(area, 671));
        qortest::Screenshot(h, dlg, "load-video-2168", qortest::ShotCheck::Drawn);
        Click(pw::GetDlgItem(dlg, pw::IDCANCEL));
    });
    Command(39686);
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::RECT r{};
        pw::GetWindowRect(Pane(Area(dlg)), &r);
        audioPaneHeight = r.bottom - r.top;
        Click(pw::GetDlgItem(dlg, pw::IDCANCEL));
    });
    Command(32983);
    EXPECT_EQ(title, "Open Video File...");
    EXPECT_FALSE(options);
    EXPECT_FALSE(clipStore);
    EXPECT_GT(paneHeight, 2 * audioPaneHeight);
    EXPECT_FALSE(info.empty());
    EXPECT_EQ(GI->gi_CurrentProject, nullptr);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The recent-folder combo keeps 16 of 20 folders; "<Last Folder>" chosen twice walks
// back two visited folders; a folder that is gone leaves the list when chosen.
TEST_F(FormatImportTest, RecentFoldersAndLastFolderWalkBack) {
    RecentFolders().clear();
    std::vector<std::string> folders;
    for (int i = 0; i < 20; ++i) {
        folders.push_back(dir.File("f" + std::to_string(i)));
        std::filesystem::create_directories(folders.back());
        AddRecentFolder(Win(folders.back()) + "\\");
    }
    EXPECT_EQ(RecentFolders().size(), 16u);
    std::filesystem::remove(folders[19]);
    std::string afterFirst, afterSecond;
    int listed = 0;
    size_t recentAfterGone = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const pw::HWND area = Area(dlg);
        ASSERT_NE(area, nullptr);
        const pw::HWND combo = pw::GetDlgItem(area, 483);
        listed = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
        for (int i : {1, 2, 3}) pw::FileDialogSetFolder(dlg, Win(folders[static_cast<size_t>(i)]));
        const auto choose = [&](intptr_t data) {
            const auto n = pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0);
            for (intptr_t i = 0; i < n; ++i)
                if (pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == data) {
                    pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
                    pw::SendMessage(area, pw::WM_COMMAND, pw::MAKEWPARAM(483, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
                    h.Pump();
                    return;
                }
            ADD_FAILURE() << "no entry " << data;
        };
        choose(-3);
        afterFirst = pw::FileDialogFolder(dlg);
        choose(-3);
        afterSecond = pw::FileDialogFolder(dlg);
        choose(0);  // the newest recent folder, f19, is gone
        recentAfterGone = RecentFolders().size();
        Click(pw::GetDlgItem(dlg, pw::IDCANCEL));
    });
    Command(32983);
    // "<Current project folder>" is offered only with a project: "<Last Folder>" and 16.
    EXPECT_EQ(listed, (GI->gi_CurrentProject ? 2 : 1) + 16);
    EXPECT_EQ(afterFirst, Win(folders[2]) + "\\");
    EXPECT_EQ(afterSecond, Win(folders[1]) + "\\");
    EXPECT_EQ(recentAfterGone, 15u);
}

// The preview pane plays the selected file with "Auto Play" (a click on it stops and
// plays again); an "OGGCrashTest" marker
// left at 1 keeps Ogg files from the preview until another file has been previewed;
// closing the dialog stops the preview and clears the marker.
TEST_F(FormatImportTest, ThePreviewSkipsOggAfterACrashUntilAnotherFileWasPreviewed) {
    Sox("-n -r 44100 -c 2 -b 16 " + dir.File("tone.wav") + " synth 3 sine 440 vol 0.3");
    Sox("-n -r 44100 -c 2 " + dir.File("tone.ogg") + " synth 3 sine 440 vol 0.3");
    CQor4App& app = GetQor4App();
    app.WriteProfileInt("FormatImportDlg", "OGGCrashTest", 1);
    std::string oggRefused, wavPlays, oggPlays, oggInfo;
    int markerAfterWav = -1, markerWhileOgg = -1;
    bool playingAfterWav = false, paneStopped = false, paneReplays = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const pw::HWND area = Area(dlg);
        ASSERT_NE(area, nullptr);
        const pw::HWND pane = Pane(area);
        ASSERT_NE(pane, nullptr);
        if (!pw::IsDlgButtonChecked(area, 673)) Click(pw::GetDlgItem(area, 673));
        Select(dlg, {"tone.ogg"});
        oggRefused = Text(pw::GetDlgItem(pane, 670));
        oggInfo = Text(pw::GetDlgItem(area, 671));
        Select(dlg, {"tone.wav"});
        wavPlays = Text(pw::GetDlgItem(pane, 670));
        playingAfterWav = PlaybackActive != 0;
        markerAfterWav = app.GetProfileInt("FormatImportDlg", "OGGCrashTest", -1);
        // A click on the pane's control stops the preview, another plays it again.
        Click(pw::GetDlgItem(pane, 670));
        paneStopped = Text(pw::GetDlgItem(pane, 670)) == "Play  tone.wav" && PlaybackActive == 0;
        Click(pw::GetDlgItem(pane, 670));
        paneReplays = Text(pw::GetDlgItem(pane, 670)) == "Stop  tone.wav" && PlaybackActive != 0;
        Select(dlg, {"tone.ogg"});
        oggPlays = Text(pw::GetDlgItem(pane, 670));
        markerWhileOgg = app.GetProfileInt("FormatImportDlg", "OGGCrashTest", -1);
        Click(pw::GetDlgItem(dlg, pw::IDCANCEL));
    });
    Command(32983);
    EXPECT_EQ(oggRefused, "");
    EXPECT_NE(oggInfo.find("Ogg Vorbis"), std::string::npos) << oggInfo;
    EXPECT_EQ(wavPlays, "Stop  tone.wav");
    EXPECT_TRUE(playingAfterWav);
    EXPECT_EQ(markerAfterWav, 0);
    EXPECT_TRUE(paneStopped);
    EXPECT_TRUE(paneReplays);
    EXPECT_EQ(oggPlays, "Stop  tone.ogg");
    EXPECT_EQ(markerWhileOgg, 1);
    EXPECT_EQ(app.GetProfileInt("FormatImportDlg", "OGGCrashTest", -1), 0);
    EXPECT_EQ(PlaybackActive, 0);
}

// "Format Settings": the bitrates listed as the encoder's table, the current one
// selected; OK takes the selection, the stereo mode and the emphasis; without the
// algorithm flag its choices and the emphasis are hidden; "ID3 Editor" opens the tag
// editor on the disc page (disabled while there is none); Cancel keeps the current.
TEST_F(FormatImportTest, FormatSettingsChooseTheBitrateAndModes) {
    const int32_t rates[] = {64, 96, 128, 160, 192, 256, 320};
    BitrateChoice choice;
    choice.fast = 1;
    std::vector<std::string> shown;
    int selected = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        qortest::Screenshot(h, dlg, "format-settings-509", qortest::ShotCheck::Drawn);
        const pw::HWND list = pw::GetDlgItem(dlg, 486);
        for (int i = 0; i < pw::SendMessage(list, pw::LB_GETCOUNT, 0, 0); ++i) {
            char t[64] = {};
            pw::SendMessage(list, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(t));
            shown.push_back(t);
        }
        selected = static_cast<int>(pw::SendMessage(list, pw::LB_GETCURSEL, 0, 0));
        EXPECT_TRUE(pw::IsDlgButtonChecked(dlg, 165));
        EXPECT_FALSE(pw::IsWindowVisible(pw::GetDlgItem(dlg, 685)));
        EXPECT_TRUE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, 4207))) << "start-up installs the CD-TEXT editor";
        pw::SendMessage(list, pw::LB_SETCURSEL, 4, 0);
        Click(pw::GetDlgItem(dlg, 855));
        Click(pw::GetDlgItem(dlg, 684));
        pw::SendMessage(pw::GetDlgItem(dlg, 3802), pw::CB_SETCURSEL, 2, 0);
        Click(pw::GetDlgItem(dlg, pw::IDOK));
    });
    EXPECT_EQ(ChooseBitrate(rates, 7, 128, true, &choice, 0), 192);
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[0], "  64  kBit/s");
    EXPECT_EQ(shown[6], " 320  kBit/s");
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(choice.stereoMode, 1);
    EXPECT_EQ(choice.fast, 0);
    EXPECT_EQ(choice.emphasis, 2);
    bool algorithmHidden = false;
    static ProjektInfo* editedProject = nullptr;
    static int editorCalls = 0;
    editorCalls = 0;
    GetFormatSettingsHooks().runCdTextEditor = [](ProjektInfo* pi, int page) {
        editedProject = pi;
        editorCalls += page == 1;
        return 1;
    };
    h.AnswerModalWith([&](pw::HWND dlg) {
        algorithmHidden = !pw::IsWindowVisible(pw::GetDlgItem(dlg, 165)) && !pw::IsWindowVisible(pw::GetDlgItem(dlg, 3802));
        EXPECT_TRUE(pw::IsDlgButtonChecked(dlg, 855));
        Click(pw::GetDlgItem(dlg, 108));
        Click(pw::GetDlgItem(dlg, 4207));
        Click(pw::GetDlgItem(dlg, pw::IDCANCEL));
    });
    EXPECT_EQ(ChooseBitrate(rates, 7, 99, false, &choice, 0), 99);
    GetFormatSettingsHooks().runCdTextEditor = nullptr;
    EXPECT_TRUE(algorithmHidden);
    EXPECT_EQ(editorCalls, 1);  // the first track's page of the current project
    EXPECT_EQ(editedProject, GI->gi_CurrentProject);
    EXPECT_EQ(choice.stereoMode, 1);
}

}  // namespace

// Load Audio opens at the folder the user chose there last; while the setting holds
// only the program's own audio folder (its default) the dialog opens at the open
// project's folder, else at the user's music folder - never beside the program.
TEST_F(FormatImportTest, LoadAudioStartsAtTheLastChosenFolderElseTheProjectsElseTheMusicFolder) {
    const std::string programAudio = GetEngineSettings().ProgramFolder + "Audio\\";
    const std::string chosen = dir.File("chosen"), music = dir.File("music");
    for (const std::string& d : {chosen, music}) std::filesystem::create_directories(d);
    setenv("XDG_MUSIC_DIR", music.c_str(), 1);
    auto shown = [&] {
        std::string folder;
        h.AnswerModalWith([&](pw::HWND dlg) {
            folder = Text(pw::GetDlgItem(dlg, pw::kFdFolderText));
            Click(pw::GetDlgItem(dlg, pw::IDCANCEL));
        });
        Command(32983);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    };
    struct Case {
        const char* what;
        std::string remembered;
        std::string want;
    } cases[] = {
        {"the default, no project", programAudio, music},
        {"nothing remembered, no project", "", music},
        {"a chosen folder, no project", Win(chosen) + "\\", chosen},
        {"a chosen folder that is gone", Win(dir.File("gone")) + "\\", music},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetSettings().HDDirectory = c.remembered;
        EXPECT_EQ(shown(), c.want);
        EXPECT_EQ(LoadAudioStartFolder(nullptr), Win(c.want) + "\\");
    }
    // With the song open the project's folder comes before the music folder, and the
    // user's own choice before both.
    OpenSong();
    const std::string songFolder = v->pi_Folder;
    ASSERT_FALSE(songFolder.empty());
    GetSettings().HDDirectory = programAudio;
    EXPECT_EQ(LoadAudioStartFolder(v), songFolder);
    GetSettings().HDDirectory = Win(chosen) + "\\";
    EXPECT_EQ(LoadAudioStartFolder(v), Win(chosen) + "\\");
    GetSettings().HDDirectory = programAudio;
    std::string want = plat::os::ToLocalPath(songFolder);
    while (want.size() > 1 && want.back() == '/') want.pop_back();
    EXPECT_EQ(shown(), want);
    unsetenv("XDG_MUSIC_DIR");
    EXPECT_EQ(h.UnansweredModals(), 0);
}

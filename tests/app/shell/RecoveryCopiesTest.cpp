// Recovery copies: where a copy of a project goes, and how the next start offers each
// listed copy (open / keep / delete; nobody there to answer: kept, and said so).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/shell/RecoveryCopies.h"
#include "edit/wave/OneTrackView.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiProject.h"
#include "midi/SmfFixture.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/wave/SampleIo.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/OpenByType.h"

namespace pw = plat::win;

namespace {

TEST(RecoveryCopyPath, TheCopyGoesBesideTheProjectUnderItsStem) {
    const struct {
        const char* project;
        const char* copy;
    } rows[] = {
        {"C:\\Audio\\song.VIP", "C:\\Audio\\song.recovery.VIP"},
        {"/home/u/song.vip", "/home/u/song.recovery.vip"},
        {"/home/u/song", "/home/u/song.recovery.VIP"},
        {"/home/u.v/song", "/home/u.v/song.recovery.VIP"},
        {"C:\\a.b\\two.dots.VIP", "C:\\a.b\\two.dots.recovery.VIP"},
    };
    for (const auto& r : rows) EXPECT_EQ(RecoveryCopyPath(r.project), r.copy) << r.project;
}

struct RecoverySaveTest : StartedAppFixture {};

// A file of the user's under the copy's usual name is left as it is: the copy takes the
// next free name and is listed under it. A later copy of the same project takes the
// next free name again: the earlier copy (which the user may have chosen to keep at the
// start) keeps its bytes, and both are listed to be offered.
TEST_F(RecoverySaveTest, AFileUnderTheCopysNameIsNeverWrittenOver) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("p.VIP", 2, 4410, 44100, folder.c_str());
    ProjektInfo* p = CreateProjekt(&r);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(SaveProjektFile(p, folder + "p.VIP", 1, 0), nullptr);
    DeleteProjekt(p);
    const std::string mine = dir.File("p.recovery.VIP");
    qortest::WriteTextFile(mine, "the user's own file");
    const auto stamp = std::filesystem::last_write_time(mine);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, folder + "p.VIP");
    ASSERT_NE(v, nullptr);
    std::string firstCopy;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        v->pi_ChangeCount = 1;
        const std::map<std::string, qortest::FileStamp> before = qortest::FileStampsOf(dir.Path());
        SaveRecoveryCopies();
        EXPECT_EQ(qortest::ReadWholeFile(mine), "the user's own file");
        EXPECT_EQ(std::filesystem::last_write_time(mine), stamp);
        const std::string copy = dir.File(round == 0 ? "p.recovery2.VIP" : "p.recovery3.VIP");
        EXPECT_GT(std::filesystem::file_size(copy), 0u);
        EXPECT_FALSE(std::filesystem::exists(dir.File(round == 0 ? "p.recovery3.VIP" : "p.recovery4.VIP")));
        // Only the new copy and the list are written: the project and the earlier copy keep
        // their bytes and time.
        std::map<std::string, qortest::FileStamp> after = qortest::FileStampsOf(dir.Path());
        for (const auto& [name, s] : before)
            if (name != std::filesystem::path(RecoveryListPath()).filename().string())
                EXPECT_TRUE(after[name] == s) << name << " changed";
        if (round == 0) firstCopy = qortest::ReadWholeFile(copy);
        else EXPECT_EQ(qortest::ReadWholeFile(dir.File("p.recovery2.VIP")), firstCopy);
        const std::vector<RecoveryEntry> listed = ReadRecoveryList();
        ASSERT_EQ(listed.size(), static_cast<size_t>(round + 1));
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(plat::os::ToLocalPath(listed[i].copy), dir.File(i == 0 ? "p.recovery2.VIP" : "p.recovery3.VIP"));
            EXPECT_EQ(plat::os::ToLocalPath(listed[i].project), dir.File("p.VIP"));
        }
    }
}

// The 16-bit values of a sound file, read by sox.
std::vector<int16_t> ValuesOf(const std::string& file) {
    const std::string raw = qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw -e signed -b 16 - 2>/dev/null");
    std::vector<int16_t> v(raw.size() / 2);
    std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// A changed wave project, on the hard disk and in memory (on the disk a destructive
// command, saved at once, then a change still held in the cache's pages, as drawing
// leaves it; in memory a change of its blocks): its copy is a WAV beside it holding
// every value as it stands, while its own file and every other file of its folder keep
// their bytes and time; the copy is listed for the next start and the error stream
// names it.
TEST_F(RecoverySaveTest, AChangedWaveProjectsCopyHoldsItsValuesAndNoFileIsWritten) {
    for (const bool ram : {false, true}) {
        SCOPED_TRACE(ram ? "in memory" : "on the hard disk");
        const std::string in = dir.File(ram ? "ram" : "hd");
        std::filesystem::create_directories(in);
        const std::string wav = in + "/take.wav";
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 0.5 sine 330 sine 550 vol 0.4"));
        const std::vector<int16_t> original = ValuesOf(wav);
        ProjektInfo* w = nullptr;
        // The project's own file: the sound file it edits, or the name of the one in memory.
        const std::string project = ram ? in + "/take.RAP" : wav;
        if (ram) {
            // A wave project in memory holding the sound file's values, in a window.
            const std::string folder = plat::os::ToWindowsPath(in) + "\\";
            ProjektRequest r{};
            r.pr_Sample.sr_Length = static_cast<int64_t>(original.size() / 2);
            r.pr_Sample.sr_Bits = 16;
            r.pr_Sample.sr_Flags = SF_RAM | SF_STEREO;
            r.pr_Sample.sr_Tracks = 1;
            r.pr_Sample.sr_Kind = 1;
            r.pr_Sample.sr_Name = "take.RAP";
            r.pr_Sample.sr_Folder = folder.c_str();
            r.pr_SampleRate = 44100;
            w = CreateProjekt(&r);
            ASSERT_NE(w, nullptr);
            ASSERT_EQ(WriteSampleBytes(HeadOf<SampleInfo>(&w->pi_TrackList), 0, original.data(),
                                       static_cast<int64_t>(original.size() * 2)),
                      1);
            ShowProjektWindow(w, 1);
            h.Pump();
        } else {
            w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(wav), false, qortest::OpenWindow::Newest);
        }
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->pi_Kind, 1);
        ASSERT_EQ((w->pi_SampleFlags & SF_RAM) != 0, ram);
        ASSERT_EQ(static_cast<size_t>(w->pi_Length) * 2, original.size());
        std::vector<int16_t> expected = original;
        if (!ram) {
            w->pi_RangeInfo.ri_Left = w->pi_RangeInfo.ri_Right = 0;
            Command(32870);  // Invert, both channels
            for (int16_t& v : expected) v = v == -32768 ? int16_t(32767) : static_cast<int16_t>(-v);
            // (A destructive command saves its wave project at once.)
            ASSERT_TRUE(ValuesOf(wav) == expected);
        }
        // Values written through a sample pointer stay in the cache's page (in memory, in
        // the blocks), and the project counts a change it has not saved.
        constexpr int64_t kAt = 3001, kCount = 500;
        VPointer* p = CreateSamplePointer(HeadOf<SampleInfo>(&w->pi_TrackList), kAt, VP_READ | VP_WRITE, __FILE__, __LINE__, 0);
        ASSERT_NE(p, nullptr);
        for (int64_t i = 0; i < kCount; ++i) WritePointer16(p, static_cast<float>(1000 + i));
        DeleteVPointer(p);
        for (int64_t i = 0; i < kCount; ++i) expected[static_cast<size_t>(kAt + i)] = static_cast<int16_t>(1000 + i);
        w->pi_ChangeCount = 1;
        const std::map<std::string, qortest::FileStamp> before = qortest::FileStampsOf(in);
        testing::internal::CaptureStderr();
        SaveRecoveryCopies();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string copy = in + "/take.recovery.wav";
        EXPECT_NE(err.find("the changes to " + project + " are in " + copy), std::string::npos) << err;
        std::map<std::string, qortest::FileStamp> after = qortest::FileStampsOf(in);
        for (const auto& [name, stamp] : before) {
            EXPECT_TRUE(after[name] == stamp) << name << " changed";
            after.erase(name);
        }
        std::string made;
        for (const auto& [name, stamp] : after) made += name + " ";
        ASSERT_EQ(after.size(), 1u) << "new files: " << made;
        EXPECT_EQ(after.begin()->first, "take.recovery.wav");
        const std::vector<int16_t> held = ValuesOf(copy);
        ASSERT_EQ(held.size(), expected.size());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < held.size(); ++i)
            if (held[i] != expected[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << "the first at " << first << ": " << held[first] << " instead of " << expected[first];
        EXPECT_EQ(qortest::Shell("soxi -r " + qortest::Quote(copy)), "44100\n");
        std::vector<RecoveryEntry> listed = ReadRecoveryList();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(plat::os::ToLocalPath(listed[0].project), project);
        EXPECT_EQ(plat::os::ToLocalPath(listed[0].copy), copy);
        EXPECT_EQ(w->pi_ChangeCount, 0);
        // The next round starts with an empty list.
        std::filesystem::remove(RecoveryListPath());
    }
}

// The channel events of a MIDI project: (milliseconds, status, data 1, data 2), in order.
std::vector<std::tuple<int, int, int, int>> ChannelEventsOf(ProjektInfo* pi) {
    std::vector<std::tuple<int, int, int, int>> out;
    const MidiEvent* e = MidiEventsOf(pi);
    for (int32_t i = 0; i < MidiEventCount(pi); ++i)
        if (e[i].me_Status >= 0x80 && e[i].me_Status < 0xF0)
            out.emplace_back(static_cast<int>(e[i].me_Time * 1000.0 + 0.5), e[i].me_Status, e[i].me_Data1, e[i].me_Data2);
    std::sort(out.begin(), out.end());
    return out;
}

// The kinds that have no one file of their own to hold them: a changed MIDI project (its
// copy a MIDI file through its own writer), a wave project of several tracks (one WAV
// per track, "<stem>.recovery.track<N>.wav") and a one-wave view (the samples of the
// wave it shows, changes in the cache's pages included). Each copy holds every value as
// it stands, only the copies are new in the folder, every other file keeps its bytes and
// time, each copy is listed for the next start, and the error stream names them.
TEST_F(RecoverySaveTest, EveryKindOfChangedProjectGetsItsCopyBesideIt) {
    enum Kind { Midi, SeveralTracks, View };
    for (const Kind kind : {Midi, SeveralTracks, View}) {
        SCOPED_TRACE(kind == Midi ? "MIDI project" : kind == SeveralTracks ? "several tracks" : "one-wave view");
        const std::string in = dir.File(kind == Midi ? "midi" : kind == SeveralTracks ? "tracks" : "view");
        std::filesystem::create_directories(in);
        std::string project;
        std::vector<std::string> copies;
        ProjektInfo* changed = nullptr;
        std::vector<std::tuple<int, int, int, int>> expectedEvents;
        std::vector<std::vector<int16_t>> expectedValues;  // per copy
        if (kind == Midi) {
            using namespace smffixture;
            Track t;
            t.Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0}).Ev(48, {0x91, 64, 90}).Ev(96, {0x81, 64, 0}).End();
            project = in + "/song.mid";
            WriteBytes(project, SmfBytes(0, 96, {t}));
            changed = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(project), false, qortest::OpenWindow::Newest);
            ASSERT_NE(changed, nullptr);
            ASSERT_TRUE(changed->pi_SampleFlags & SF_MIDI);
            ASSERT_EQ(ChannelEventsOf(changed).size(), 4u);
            // A change in memory: the first note's velocity.
            MidiEvent* e = MidiEventsOf(changed);
            for (int32_t i = 0; i < MidiEventCount(changed); ++i)
                if (e[i].me_Status == 0x90) e[i].me_Data2 = 33;
            expectedEvents = ChannelEventsOf(changed);
            copies = {in + "/song.recovery.mid"};
        } else if (kind == SeveralTracks) {
            // A wave project in memory of two mono tracks with different values, in a window.
            constexpr int64_t kFrames = 3000;
            const std::string folder = plat::os::ToWindowsPath(in) + "\\";
            ProjektRequest r{};
            r.pr_Sample.sr_Length = kFrames;
            r.pr_Sample.sr_Bits = 16;
            r.pr_Sample.sr_Flags = SF_RAM;
            r.pr_Sample.sr_Tracks = 2;
            r.pr_Sample.sr_Kind = 1;
            r.pr_Sample.sr_Name = "take.RAP";
            r.pr_Sample.sr_Folder = folder.c_str();
            r.pr_SampleRate = 48000;
            changed = CreateProjekt(&r);
            ASSERT_NE(changed, nullptr);
            ASSERT_EQ(changed->pi_Mode, 2);
            int k = 0;
            for (SampleInfo* t = HeadOf<SampleInfo>(&changed->pi_TrackList); t; t = NextOf(t), ++k) {
                std::vector<int16_t> v(kFrames);
                for (int64_t i = 0; i < kFrames; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>((k + 1) * 7 * i - 9000);
                ASSERT_EQ(WriteSampleBytes(t, 0, v.data(), kFrames * 2), 1);
                expectedValues.push_back(v);
            }
            ShowProjektWindow(changed, 1);
            h.Pump();
            project = in + "/take.RAP";
            copies = {in + "/take.recovery.track1.wav", in + "/take.recovery.track2.wav"};
        } else {
            const std::string wav = in + "/nw.wav";
            ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(wav) + " synth 0.2 sine 330 vol 0.4"));
            ProjektInfo* w = OpenFileByType(plat::os::ToWindowsPath(wav), 1, 0, nullptr, nullptr, 0);
            ASSERT_NE(w, nullptr);
            changed = CreateVirtualProjektFromWave(w, nullptr, 1);
            ASSERT_NE(changed, nullptr);
            if (!changed->pi_Window) ShowProjektWindow(changed, 1);
            h.Pump();
            ASSERT_TRUE(IsWaveView(changed));
            std::vector<int16_t> v = ValuesOf(wav);
            // Values drawn through the view stay in the wave's cache page.
            VPointer* p = CreateSamplePointer(HeadOf<SampleInfo>(&w->pi_TrackList), 700, VP_READ | VP_WRITE, __FILE__,
                                              __LINE__, 0);
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < 300; ++i) WritePointer16(p, static_cast<float>(-2000 - i));
            DeleteVPointer(p);
            for (int i = 0; i < 300; ++i) v[static_cast<size_t>(700 + i)] = static_cast<int16_t>(-2000 - i);
            expectedValues.push_back(v);
            project = wav;
            copies = {in + "/nw.recovery.wav"};
        }
        changed->pi_ChangeCount = 1;
        const std::string ownName = changed->pi_Name;
        const std::map<std::string, qortest::FileStamp> before = qortest::FileStampsOf(in);
        testing::internal::CaptureStderr();
        SaveRecoveryCopies();
        const std::string err = testing::internal::GetCapturedStderr();
        std::string shown;
        for (const std::string& c : copies) shown += (shown.empty() ? "" : ", ") + c;
        EXPECT_NE(err.find("the changes to " + project + " are in " + shown), std::string::npos) << err;
        std::map<std::string, qortest::FileStamp> after = qortest::FileStampsOf(in);
        for (const auto& [name, stamp] : before) {
            EXPECT_TRUE(after[name] == stamp) << name << " changed";
            after.erase(name);
        }
        std::vector<std::string> made, wanted;
        for (const auto& [name, stamp] : after) made.push_back(name);
        for (const std::string& c : copies) wanted.push_back(std::filesystem::path(c).filename().string());
        std::sort(wanted.begin(), wanted.end());
        ASSERT_EQ(made, wanted);
        EXPECT_EQ(changed->pi_Name, ownName);
        EXPECT_EQ(changed->pi_ChangeCount, 0);
        if (kind == Midi) {
            ProjektInfo* back = ReadMidiFileProject(copies[0], nullptr, nullptr);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(ChannelEventsOf(back), expectedEvents);
            DeleteProjekt(back);
        } else {
            for (size_t i = 0; i < copies.size(); ++i) {
                SCOPED_TRACE(copies[i]);
                const std::vector<int16_t> held = ValuesOf(copies[i]);
                EXPECT_TRUE(held == expectedValues[i]) << held.size() << " values";
                EXPECT_EQ(qortest::Shell("soxi -c " + qortest::Quote(copies[i])), "1\n");
            }
        }
        const std::vector<RecoveryEntry> listed = ReadRecoveryList();
        ASSERT_EQ(listed.size(), copies.size());
        for (size_t i = 0; i < copies.size(); ++i) {
            EXPECT_EQ(plat::os::ToLocalPath(listed[i].project), project);
            EXPECT_EQ(plat::os::ToLocalPath(listed[i].copy), copies[i]);
        }
        std::filesystem::remove(RecoveryListPath());
    }
}

struct RecoveryOfferTest : AppInstanceFixture {
    std::string list;
    std::vector<std::string> copies;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        list = dir.File("Qor8_E_Recovery.ini");
        for (int i = 1; i <= 3; ++i) {
            const std::string copy = dir.File("p" + std::to_string(i) + ".recovery.VIP");
            qortest::WriteTextFile(copy, "not opened");
            copies.push_back(copy);
            const std::string n = std::to_string(i);
            plat::os::WritePrivateProfileString("Recovery", ("Project" + n).c_str(),
                                                plat::os::ToWindowsPath(dir.File("p" + n + ".VIP")).c_str(), list);
            plat::os::WritePrivateProfileString("Recovery", ("Copy" + n).c_str(), plat::os::ToWindowsPath(copy).c_str(),
                                                list);
        }
    }
};

// The box names the project and the copy; "Delete it" removes the copy and its line,
// "Keep it" keeps both, and a copy no longer there is dropped from the list unasked.
TEST_F(RecoveryOfferTest, EachListedCopyIsOfferedAndTheAnswersAreKept) {
    std::filesystem::remove(copies[2]);
    std::vector<std::string> texts, buttons;
    for (const int answer : {5, pw::IDCANCEL}) {
        h.AnswerModalWith([&, answer](pw::HWND dlg) {
            texts.push_back(pw::GetDlgItemString(dlg, 288));
            buttons.push_back(pw::GetDlgItemString(dlg, pw::IDOK) + "|" + pw::GetDlgItemString(dlg, pw::IDCANCEL) + "|" +
                              pw::GetDlgItemString(dlg, 5));
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(answer, pw::BN_CLICKED), 0);
        });
    }
    ASSERT_TRUE(InitInstance(options));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find(dir.File("p1.VIP")), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(copies[0]), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(copies[1]), std::string::npos) << texts[1];
    EXPECT_EQ(buttons[0], "&Open the copy|&Keep it|&Delete it");
    EXPECT_FALSE(std::filesystem::exists(copies[0]));
    EXPECT_TRUE(std::filesystem::exists(copies[1]));
    const std::vector<RecoveryEntry> left = ReadRecoveryList();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(plat::os::ToLocalPath(left[0].copy), copies[1]);
    EXPECT_EQ(plat::os::ToLocalPath(left[0].project), dir.File("p2.VIP"));
}

// The program started headless, with nobody to answer (it writes its window and ends
// through File > Exit): the error stream names each copy as kept, and the copies and
// the list stay.
TEST_F(RecoveryOfferTest, NobodyToAnswerKeepsTheCopiesAndSaysSo) {
    const std::string listBefore = qortest::ReadWholeFile(list);
    const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                            " ASAN_OPTIONS=detect_leaks=0 timeout 60 " +
                            qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless --settings=" +
                            qortest::Quote(options.settingsFile) + " --screenshot=" + qortest::Quote(dir.File("w.png")) +
                            " > run.log 2>&1; echo $?";
    EXPECT_EQ(qortest::Shell(cmd), "0\n");
    const std::string err = qortest::ReadWholeFile(dir.File("run.log"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::filesystem::exists(copies[i])) << copies[i];
        EXPECT_NE(err.find("the recovery copy " + copies[i] + " of " + dir.File("p" + std::to_string(i + 1) + ".VIP") +
                           " is kept"),
                  std::string::npos)
            << err;
    }
    EXPECT_EQ(qortest::ReadWholeFile(list), listBefore);
}

}  // namespace

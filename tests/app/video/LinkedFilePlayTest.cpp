// A project linked through "Media Link..." (32972) to a wave or a MIDI file: the wave
// file plays on a wave-out device of its own from the media time of the play start
// (written by the file device and compared with sox's samples from that time), also
// beside the project while the project itself plays; the MIDI file plays through the
// MIDI engine to a loopback port from the media time, after the controllers and
// programs set before it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "EndToEndSupport.h"
#include "media/video/DirectVideoSound.h"
#include "media/video/VideoStream.h"
#include "app/projects/NewProject.h"
#include "app/record/RecordDialog.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/video/LinkedFilePlayers.h"
#include "app/video/VideoWindow.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayServices.h"
#include "audio/record/RecordRun.h"
#include "audio/sync/SyncState.h"
#include "engine/projects/MediaLinkSettings.h"
#include "engine/base/Progress.h"
#include "media/video/ProjectVideo.h"
#include "midi/SmfFixture.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

namespace pm = plat::midi;

struct LinkedFilePlayTest : AppInstanceFixture {
    ProjektInfo* pi = nullptr;
    // Starts the program on the given output devices and makes a virtual project of 5 s.
    void Start(const std::string& output, int midiPorts) {
        pm::ConfigurePorts(midiPorts, false);
        ASSERT_TRUE(plat::audio::SelectOutputBackend(output));
        ASSERT_TRUE(InitInstance(options));
        h.Advance(1100);  // the splash window closes
        pi = CreateDefaultProject(2, 0);
        ASSERT_NE(pi, nullptr);
        pi->pi_Length = std::max(pi->pi_Length, 5 * 44100);
        h.Pump();
    }
    void TearDown() override {
        if (PlaybackActive) StopPlay(1);
        AppInstanceFixture::TearDown();
        pm::ConfigurePorts(0, false);
    }
    // Links the file through the Media Link dialog with a file start in samples.
    void Link(const std::string& file, int32_t fileStart) {
        h.AnswerModalWith([&](HWND dlg) {
            SetDlgItemText(dlg, 123, plat::os::ToWindowsPath(file).c_str());
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(123, EN_KILLFOCUS), 0);
            // Typed in the project's time format.
            char text[64] = {};
            FormatPosition(pi, fileStart, text, 0, 0, 0, sizeof text);
            SetDlgItemText(dlg, 101, text);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        });
        Command(32972);
        EXPECT_EQ(pi->pi_LinkOffset, fileStart);
    }
};

std::string LinkedRaw16(const std::string& file, const std::string& effects = "") {
    return qortest::Shell("sox '" + file + "' -t raw -e signed-integer -b 16 - " + effects + " 2>/dev/null");
}

TEST_F(LinkedFilePlayTest, AWaveLinkPlaysOnItsOwnDeviceFromTheMediaTime) {
    const std::string out = dir.File("out.wav"), src = dir.File("take.wav");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + src +
                             "' synth 2 sine 200-4000 sine 3000-300 vol 0.5 2>&1; echo $?"),
              "0\n");
    Start("file:" + out, 0);
    // File start 44100 at 44.1 kHz, cursor at 0: the media starts at 1000 ms, the seek
    // goes to 1001 ms (frame 44144).
    Link(src, 44100);
    EXPECT_TRUE(pi->pi_LinkFlags & LF_PLAY);
    EXPECT_TRUE(pi->pi_LinkFlags & LF_OPEN);
    EXPECT_FALSE(pi->pi_LinkFlags & LF_STREAMS);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
    // A start from an outside synchronisation: the link seeks and plays by itself.
    GetSyncHooks().playLinkedVideo(pi);
    bool playing = false;
    const int32_t at = GetLinkedMediaPosition(pi, &playing);
    EXPECT_GE(at, 1001);
    EXPECT_EQ(LinkedWaveDevice(pi), 0);
    ASSERT_TRUE(RunUntil([&] {
        GetLinkedMediaPosition(pi, &playing);
        return !playing;
    }));
    EXPECT_EQ(GetLinkedMediaPosition(pi, &playing), 2000);
    GetPlayServiceHooks().stopLinkedVideo(pi);
    EXPECT_EQ(LinkedWaveDevice(pi), -1);
    const std::string ours = LinkedRaw16(out), ref = LinkedRaw16(src, "trim 44144s");
    ASSERT_EQ(ours.size(), ref.size());
    EXPECT_EQ(ours, ref);
}

TEST_F(LinkedFilePlayTest, ThePreviewButtonPlaysTheWaveLinkFromItsStart) {
    const std::string out = dir.File("out.wav"), src = dir.File("take.wav");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + src +
                             "' synth 1 sine 200-4000 sine 3000-300 vol 0.5 2>&1; echo $?"),
              "0\n");
    Start("file:" + out, 0);
    int plays = 0;
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 123, plat::os::ToWindowsPath(src).c_str());
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(123, EN_KILLFOCUS), 0);
        // "Preview" plays from the file's start (the seek goes to 1 ms); once the file
        // ended, the next click plays it again.
        for (int round = 0; round < 2; ++round) {
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(189, BN_CLICKED), 0);
            bool playing = false;
            GetLinkedMediaPosition(pi, &playing);
            if (playing || LinkedWaveDevice(pi) == 0) ++plays;
            EXPECT_TRUE(RunUntil([&] {
                GetLinkedMediaPosition(pi, &playing);
                return !playing;
            }));
        }
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    Command(32972);
    EXPECT_EQ(plays, 2);
    EXPECT_EQ(LinkedWaveDevice(pi), -1);  // closing the dialog stopped the preview
    const std::string ours = LinkedRaw16(out), ref = LinkedRaw16(src, "trim 44s");
    ASSERT_EQ(ours.size(), ref.size());
    EXPECT_EQ(ours, ref);
}

TEST_F(LinkedFilePlayTest, AWaveLinkPlaysBesideThePlayingProject) {
    const std::string src = dir.File("take.wav");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 4 sine 440 vol 0.5 2>&1; echo $?"), "0\n");
    Start("null:2", 0);
    Link(src, 44100);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
    ASSERT_NE(PreLoadPlay(pi, 1.0, 0), nullptr);
    ASSERT_EQ(StartPlay(pi, 0), 1);
    // The project holds the first device; the link plays on the second one from 1001 ms.
    bool playing = false;
    EXPECT_GE(GetLinkedMediaPosition(pi, &playing), 1001);
    EXPECT_TRUE(playing);
    EXPECT_EQ(LinkedWaveDevice(pi), 1);
    int32_t ms = 0;
    EXPECT_TRUE(RunUntil([&] {
        ms = GetLinkedMediaPosition(pi, &playing);
        return ms >= 1300;
    }));
    EXPECT_TRUE(playing);
    StopPlay(0);
    h.Pump();
    GetLinkedMediaPosition(pi, &playing);
    EXPECT_FALSE(playing);
    EXPECT_EQ(LinkedWaveDevice(pi), -1);
}

// The cursor moved while nothing plays: the open wave link goes to the cursor's media
// time, and the next play of the link starts there (0.5 s + 1 ms, frame 22094).
TEST_F(LinkedFilePlayTest, TheWaveLinkFollowsTheCursorWhileStopped) {
    const std::string out = dir.File("out.wav"), src = dir.File("take.wav");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 1 sine 300-2000 sine 900 vol 0.5 2>&1; echo $?"),
              "0\n");
    Start("file:" + out, 0);
    Link(src, 0);
    ASSERT_TRUE(pi->pi_LinkFlags & LF_OPEN);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 22050;
    GetViewHooks().videoFollowCursor(pi);
    PlayLinkedVideo(pi, false);
    bool playing = false;
    EXPECT_GE(GetLinkedMediaPosition(pi, &playing), 501);
    ASSERT_TRUE(RunUntil([&] {
        GetLinkedMediaPosition(pi, &playing);
        return !playing;
    }));
    GetPlayServiceHooks().stopLinkedVideo(pi);
    const std::string ours = LinkedRaw16(out), ref = LinkedRaw16(src, "trim 22094s");
    ASSERT_EQ(ours.size(), ref.size());
    EXPECT_EQ(ours, ref);
}

// A recording plays the program's own link from the media time of the record start
// (file start 0.25 s, record start 0.25 s at 44.1 kHz: 500 ms + 1 ms) and stops it
// when it stops.
TEST_F(LinkedFilePlayTest, ARecordingPlaysTheProgramsLinkFromTheRecordStart) {
    const std::string out = dir.File("out.wav"), src = dir.File("take.wav");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 1 sine 500-3000 sine 2500-200 vol 0.5 2>&1; echo $?"),
              "0\n");
    Start("file:" + out, 0);
    MediaLinkSettings& s = GetMediaLinkSettings();
    s = MediaLinkSettings{};
    std::snprintf(s.ml_File, sizeof s.ml_File, "%s", plat::os::ToWindowsPath(src).c_str());
    s.ml_Flags = LF_PLAY;
    s.ml_Offset = 11025;
    s.ml_Ratio = 1.0;
    GetRecordRunHooks().playLinkedMediaGlobal(44100, 11025);
    EXPECT_TRUE(s.ml_Flags & LF_OPEN);
    bool playing = false;
    EXPECT_GE(GetLinkedMediaPosition(nullptr, &playing), 501);
    EXPECT_EQ(LinkedWaveDevice(nullptr), 0);
    ASSERT_TRUE(RunUntil([&] {
        GetLinkedMediaPosition(nullptr, &playing);
        return !playing;
    }));
    GetRecordRunHooks().stopLinkedMediaGlobal();
    EXPECT_EQ(LinkedWaveDevice(nullptr), -1);
    CloseLinkedMedia(nullptr);
    s = MediaLinkSettings{};
    const std::string ours = LinkedRaw16(out), ref = LinkedRaw16(src, "trim 22094s");
    ASSERT_EQ(ours.size(), ref.size());
    EXPECT_EQ(ours, ref);
}

// The folder button of "Media Link" chooses the file in the video file dialog: the
// chosen path fills the file field (as this machine names it), the link plays it,
// and its folder becomes the last import folder.
TEST_F(LinkedFilePlayTest, TheFolderButtonChoosesTheLinkedFile) {
    const std::string src = dir.File("take.wav");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 1 -b 16 '" + src + "' synth 0.2 sine 440 2>&1; echo $?"), "0\n");
    Start("null", 0);
    const std::string chosen = plat::os::ToWindowsPath(src);
    std::string shown;
    bool plays = false;
    h.AnswerModalWith([&](HWND dlg) {
        h.AnswerFileDialog(chosen);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(154, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 154)));
        shown = GetDlgItemString(dlg, 123);
        plays = IsDlgButtonChecked(dlg, 184) == BST_CHECKED;
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    Command(32972);
    EXPECT_EQ(shown, src);
    EXPECT_TRUE(plays);
    EXPECT_STREQ(pi->pi_LinkFile, chosen.c_str());
    EXPECT_EQ(std::string(GetFileKindFolder(17, nullptr, nullptr)), chosen.substr(0, chosen.find_last_of('\\') + 1));
}

struct LinkedMidiArrivals {
    pm::MidiIn* in = nullptr;
    std::mutex m;
    std::vector<uint32_t> got;
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        auto* r = reinterpret_cast<LinkedMidiArrivals*>(inst);
        std::lock_guard<std::mutex> g(r->m);
        if (msg == pm::kMimData) r->got.push_back(static_cast<uint32_t>(p1));
    }
    std::vector<uint32_t> Take() {
        std::lock_guard<std::mutex> g(m);
        return got;
    }
};

TEST_F(LinkedFilePlayTest, AMidiLinkPlaysThroughTheMidiEngineFromTheMediaTime) {
    using namespace smffixture;
    // 120 BPM, 96 ticks a beat: a tick is 5.2 ms. Volume 90 and program 5 at 0; notes
    // 60 at 0-500 ms, 62 at 1000-1500 ms, 64 at 2000-2500 ms.
    Track t;
    t.Meta(0, 0x51, {0x07, 0xA1, 0x20})
        .Ev(0, {0xB0, 7, 90})
        .Ev(0, {0xC0, 5})
        .Ev(0, {0x90, 60, 100})
        .Ev(96, {0x80, 60, 0})
        .Ev(96, {0x90, 62, 101})
        .Ev(96, {0x80, 62, 0})
        .Ev(96, {0x90, 64, 102})
        .Ev(96, {0x80, 64, 0})
        .End();
    const std::string mid = dir.File("song.mid");
    smffixture::WriteBytes(mid, SmfBytes(0, 96, {t}));
    Start("null", 1);
    LinkedMidiArrivals arrivals;
    ASSERT_EQ(pm::OpenIn(&arrivals.in, 0, LinkedMidiArrivals::Proc, reinterpret_cast<uintptr_t>(&arrivals)), 0);
    pm::StartIn(arrivals.in);
    // File start 1 s: the play start at 0 plays the file from 1001 ms.
    Link(mid, 44100);
    EXPECT_TRUE(pi->pi_LinkFlags & LF_OPEN);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
    ASSERT_NE(PreLoadPlay(pi, 1.0, 0), nullptr);
    ASSERT_EQ(StartPlay(pi, 0), 1);
    EXPECT_TRUE(RunUntil([&] { return arrivals.Take().size() >= 5; }));
    bool playing = false;
    EXPECT_GE(GetLinkedMediaPosition(pi, &playing), 1001);
    StopPlay(0);
    h.Pump();
    pm::ResetIn(arrivals.in);
    pm::CloseIn(arrivals.in);
    const std::vector<uint32_t> got = arrivals.Take();
    // Controllers and programs set before the start first, then what follows 1001 ms.
    const std::vector<uint32_t> want = {0xB0u | 7u << 8 | 90u << 16, 0xC0u | 5u << 8, 0x80u | 62u << 8,
                                        0x90u | 64u << 8 | 102u << 16, 0x80u | 64u << 8};
    ASSERT_GE(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
    GetLinkedMediaPosition(pi, &playing);
    EXPECT_FALSE(playing);
}

TEST_F(LinkedFilePlayTest, TheRecordDialogTakesTheProjectsLinkForItsTakes) {
    Start("null", 0);
    std::snprintf(pi->pi_LinkFile, sizeof pi->pi_LinkFile, "C:\\clips\\song.mid");
    pi->pi_LinkFlags = LF_PLAY | LF_SYNC;
    pi->pi_LinkOffset = 4410;
    pi->pi_LinkRatio = 0.5;
    GetMediaLinkSettings() = MediaLinkSettings{};
    h.AnswerModalWith([&](HWND dlg) { SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); });
    ShowRecordDialog(pi);
    const MediaLinkSettings& s = GetMediaLinkSettings();
    EXPECT_STREQ(s.ml_File, "C:\\clips\\song.mid");
    EXPECT_EQ(s.ml_Flags, LF_PLAY | LF_SYNC);
    EXPECT_EQ(s.ml_Offset, 4410);
    EXPECT_DOUBLE_EQ(s.ml_Ratio, 0.5);
    GetMediaLinkSettings() = MediaLinkSettings{};
}

// A video that only plays whole (an MPEG-4 picture in an MP4 with AAC sound): its
// sound is decoded and played on the output device from the media time of the play
// start at the volume of the "Play Video without sound" choice, and matches ffmpeg's
// decode of the file's sound at that gain, in every channel and sample.
TEST_F(LinkedFilePlayTest, AWholeFileVideoPlaysItsSoundAtItsVolume) {
    const std::string mp4 = dir.File("clip.mp4");
    ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -f lavfi -i testsrc=s=160x120:r=25:d=1 -f lavfi -i "
                             "\"aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*1250*t):s=44100:d=1\" "
                             "-c:v mpeg4 -q:v 5 -c:a aac -b:a 128k -shortest " +
                             qortest::Quote(mp4) + " && echo ok"),
              "ok\n");
    const std::string raw = qortest::Shell("ffmpeg -v error -i " + qortest::Quote(mp4) + " -vn -f s16le -ac 2 -");
    std::vector<int16_t> ref(raw.size() / 2);
    std::memcpy(ref.data(), raw.data(), ref.size() * 2);
    ASSERT_GT(ref.size(), 2u * 40000);
    const std::string out = dir.File("out.wav");
    Start("file:" + out, 0);
    const struct {
        bool noSound;
        double gain;  // 127 is 0 dB; 0 is -100 dB, below half a step of 16 bits
    } cases[] = {{false, 1.0}, {true, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noSound);
        h.AnswerModalWith([&](HWND dlg) {
            SetDlgItemText(dlg, 123, plat::os::ToWindowsPath(mp4).c_str());
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(123, EN_KILLFOCUS), 0);
            CheckDlgButton(dlg, 185, c.noSound ? BST_CHECKED : BST_UNCHECKED);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        });
        Command(32972);
        ASSERT_TRUE(pi->pi_LinkFlags & LF_DIRECTSHOW);
        CDirectVideo* player = ProjectVideo(pi)->pv_Player;
        ASSERT_NE(player, nullptr);
        pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
        GetSyncHooks().playLinkedVideo(pi);
        ASSERT_NE(player->Sound(), nullptr);
        EXPECT_EQ(player->Sound()->Device(), 0);
        EXPECT_DOUBLE_EQ(player->Sound()->Gain(), c.gain);
        ASSERT_TRUE(RunUntil([&] { return !player->Sound()->Playing(); }));
        const int64_t from = player->Sound()->StartFrame();
        EXPECT_LE(from, 441);
        GetPlayServiceHooks().stopLinkedVideo(pi);
        const std::vector<int16_t> ours = qortest::Samples16(out);
        ASSERT_EQ(ours.size(), ref.size() - static_cast<size_t>(2 * from));
        size_t off = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const double want = std::lround(ref[i + static_cast<size_t>(2 * from)] * c.gain);
            if (std::abs(ours[i] - want) > 1) ++off;
        }
        EXPECT_EQ(off, 0u);
    }
}

}  // namespace

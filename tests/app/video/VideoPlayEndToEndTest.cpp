// A virtual project linked to an ffmpeg-made MPEG-1 video, saved and played by the
// program (`Qor8_E --display=headless song.VIP` through the file device): the sound
// the program plays equals sox's rendering of the project, every channel, sample by
// sample, whether or not the video is linked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "app/SongVipFixture.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "engine/projects/Projekt.h"
#include "media/video/ProjectVideo.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenAudio.h"

namespace {

// Decodes to headerless interleaved stereo floats, so sample i lies at byte 4 * i and even indices
// are the left channel. Sox's messages are dropped: a file it can't read shows up only as missing
// data, which the size check in the test catches.
std::string Floats(const std::string& file) {
    return qortest::Shell("sox '" + file + "' -t f32 -e floating-point -c 2 - 2>/dev/null");
}

// The program's own output goes to log.txt, so the shell prints nothing but the exit status. Its
// first character is enough: only status 0 starts with "0", while a run stopped by timeout gives
// 124. Leak detection is off so that leaks in a sanitizer build don't change that status.
bool Play(const qortest::ScratchDir& dir, const std::string& vip, const std::string& wav) {
    const std::string cmd = "cd '" + dir.Path() + "' && QOR_AUDIO='file:" + wav +
                            "' ASAN_OPTIONS=detect_leaks=0 timeout 60 '" + std::string(QOR_BINARY_DIR) +
                            "/Qor8_E' --display=headless '" + vip + "' > log.txt 2>&1; echo $?";
    return qortest::Shell(cmd).substr(0, 1) == "0";
}

struct VideoPlayEndToEnd : StartedAppFixture {
    // One stereo object over all of `wav` at 22050 in a project twice as long, linked
    // to `video` (none: no link).
    std::string BuildVip(const std::string& name, const std::string& wav, const std::string& video) {
        const std::string a = plat::os::ToWindowsPath(wav);
        ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
        EXPECT_NE(wa, nullptr);
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest(name.c_str(), 1, 176400, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        r.pr_RequestWord = 1;
        r.pr_Template = 9;
        ProjektInfo* v = CreateProjekt(&r);
        EXPECT_NE(v, nullptr);
        // EXPECT_NE records a failure but runs on, so this return keeps the null pointers from
        // being used below.
        if (!v || !wa) return {};
        qortest::AddFixtureObject(HeadOf<SampleInfo>(&v->pi_TrackList), wa, 22050, 22050 + 88200, 0);
        if (!video.empty()) {
            std::snprintf(v->pi_LinkFile, sizeof v->pi_LinkFile, "%s", plat::os::ToWindowsPath(video).c_str());
            v->pi_LinkFlags = LF_PLAY | LF_SYNC | LF_TRACK | LF_STREAMS | LF_WINDOW;
            v->pi_LinkOffset = 0;
            v->pi_LinkRatio = 1.0;
        }
        const std::string path = folder + name;
        EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
        // The program under test reads the saved file in a process of its own, so the project
        // isn't needed after the save.
        DeleteProjekt(v);
        return plat::os::ToLocalPath(path);
    }
};

TEST_F(VideoPlayEndToEnd, TheSoundOfALinkedProjectStaysIntact) {
    const std::string src = dir.File("src.wav"), video = dir.File("clip.mpg");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 2 sine 330 sine 550 vol 0.4 2>&1; echo $?"),
              "0\n");
    // Four seconds, as long as the project (176400 / 44100), and without a sound stream: what is
    // heard can come only from the wave object.
    ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -f lavfi -i testsrc=s=160x120:r=25:d=4 -c:v mpeg1video '" + video +
                             "' 2>&1; echo $?"),
              "0\n");
    const std::string linked = BuildVip("linked.VIP", src, video), plain = BuildVip("plain.VIP", src, "");
    const std::string ref = dir.File("ref.wav");
    // The padding puts 22050 silent frames in front, matching the object's start, so the reference
    // has 22050 + 88200 = 110250 frames.
    ASSERT_EQ(qortest::Shell("sox '" + src + "' -e floating-point -b 32 '" + ref + "' pad 22050s 2>&1; echo $?"), "0\n");
    const std::string b = Floats(ref);
    for (const std::string& vip : {linked, plain}) {
        const std::string out = dir.File("out.wav");
        ASSERT_TRUE(Play(dir, vip, out)) << qortest::ReadWholeFile(dir.File("log.txt"));
        const std::string a = Floats(out);
        // The output may run on to the project's end, past the reference. Being at least as long
        // keeps the reads of x below in bounds.
        ASSERT_GE(a.size(), b.size()) << vip;
        const auto* x = reinterpret_cast<const float*>(a.data());
        const auto* y = reinterpret_cast<const float*>(b.data());
        double worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < b.size() / 4; ++i) {
            const double d = std::fabs(static_cast<double>(x[i]) - y[i]);
            if (d > worst) worst = d, at = i;
        }
        // The limit is about three steps of 16 bits (1 / 32768 each). Index 60001 would be
        // reported as frame 30000, channel 1.
        EXPECT_LT(worst, 1e-4) << vip << ": frame " << at / 2 << " channel " << at % 2;
        // Two silent files would match too, so the reference must have sound here, 7950 frames
        // into the tone. Two neighbouring left samples are added because one alone may fall on a
        // zero crossing.
        EXPECT_GT(std::fabs(y[2 * 30000]) + std::fabs(y[2 * 30001]), 0.01);
    }
}

}  // namespace

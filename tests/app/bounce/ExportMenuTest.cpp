// File > Export Audio through the program's menus on a saved project: each entry's
// exporter dialog answered, the name dialog given a path, and the file compared with
// `Qor8_E --bounce` of the same project (sample by sample for PCM, within the codec's
// error for the compressed kinds, every channel).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/projects/Projekt.h"
#include "engine/Startup.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace qortest {
namespace {

using namespace plat::win;

struct ExportMenuTest : AppInstanceFixture {
    std::string Path(const std::string& name) const { return dir.File(name); }
    ProgramRun Run(const std::string& args) {
        const std::string out = Path("run.log");
        const std::string cmd = "cd " + Quote(dir.Path()) + " && TMPDIR=" + Quote(dir.Path()) +
                                " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless --settings=" +
                                Quote(Path("cli.ini")) + " " + args + " > " + Quote(out) + " 2>&1";
        ProgramRun r;
        const int w = std::system(cmd.c_str());
        if (w != -1 && WIFEXITED(w)) r.status = WEXITSTATUS(w);
        r.log = ReadWholeFile(out);
        return r;
    }
    // song.VIP: two stereo tracks with a sox-made file each.
    void MakeProject() {
        ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 1.2 sine 441 sine 660 vol 0.4"));
        ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 24 " + Quote(Path("b.wav")) + " synth 0.7 sine 1500 sine 200 vol 0.3"));
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("song.VIP", 2, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        const struct {
            const char* file;
            int32_t at;
        } objects[] = {{"a.wav", 1000}, {"b.wav", 20000}};
        int32_t track = 0;
        for (const auto& o : objects) {
            v->pi_RangeInfo.ri_Left = o.at;
            v->pi_RangeInfo.ri_StartChannel = track++;
            ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(Path(o.file)).c_str(), nullptr, OPEN_HD, 1, nullptr, v,
                                      nullptr, 1),
                      nullptr);
        }
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
        v->pi_Length = 100000;
        ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "song.VIP").c_str()), 1);
        DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
    }
    // The decode of a file by ffmpeg as 32-bit floats.
    std::vector<float> Decode(const std::string& path) {
        const std::string raw = Shell("ffmpeg -v error -i " + Quote(path) + " -f f32le -c:a pcm_f32le - 2>/dev/null");
        std::vector<float> v(raw.size() / 4);
        if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 4);
        return v;
    }
};

TEST_F(ExportMenuTest, WaveAndOggVorbisFromTheMenusEqualTheCommandLineBounce) {
    MakeProject();
    ASSERT_EQ(Run("--bounce=cli24.wav --bounce-format=24 song.VIP").status, 0);
    ASSERT_EQ(Run("--bounce=cli.wav --bounce-format=float song.VIP").status, 0);

    ASSERT_TRUE(InitInstance(options));
    ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(Path("song.VIP"))), nullptr);
    // "&Wave...": "No compression", 24 bits stereo at the project's rate.
    std::string caption, rate;
    h.AnswerModalWith([&](HWND dlg) {
        char t[200] = "";
        GetWindowText(dlg, t, sizeof t);
        caption = t;
        rate = GetDlgItemString(dlg, 3816);
        const int rows = static_cast<int>(SendDlgItemMessage(dlg, 565, LB_GETCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row)
            if (SendDlgItemMessage(dlg, 565, LB_GETITEMDATA, static_cast<WPARAM>(row), 0) == 24 + 0x10000)
                SendDlgItemMessage(dlg, 565, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("menu.wav")));
    Command(33003);
    EXPECT_EQ(caption, "Choose Wave Codec");
    EXPECT_EQ(rate, "44100 Hz");
    EXPECT_EQ(h.UnansweredModals(), 0);
    const WavData menu = ReadWav(Path("menu.wav")), cli = ReadWav(Path("cli24.wav"));
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + Quote(Path("menu.wav"))), "pcm_s24le\n");
    ASSERT_EQ(menu.frames, cli.frames);
    EXPECT_EQ(menu.samples, cli.samples);

    // "Ogg Vorbis...": the format settings confirmed as they stand (128 kbit/s VBR).
    h.AnswerModalWith([&](HWND dlg) {
        char t[200] = "";
        GetWindowText(dlg, t, sizeof t);
        caption = t;
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("menu.ogg")));
    Command(39688);
    EXPECT_EQ(caption, "Format Settings");
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,channels -of csv=p=0 " + Quote(Path("menu.ogg"))),
              "vorbis,2\n");
    const std::vector<float> ogg = Decode(Path("menu.ogg")), ref = Decode(Path("cli.wav"));
    ASSERT_NEAR(static_cast<double>(ogg.size()), static_cast<double>(ref.size()), 2.0);
    for (int c = 0; c < 2; ++c) {
        double err = 0, sig = 0;
        for (size_t i = static_cast<size_t>(c); i < std::min(ogg.size(), ref.size()); i += 2) {
            err += (ogg[i] - ref[i]) * (ogg[i] - ref[i]);
            sig += ref[i] * ref[i];
        }
        EXPECT_LT(10 * std::log10(err / sig), -25.0) << "channel " << c;
    }
}

// "MP&3...", "&MPEG..." and "Windows Media..." write their streams (the MPEG Format
// Settings taken as they come, the Windows Media dialog answered with its 96 kbit/s
// profile), each the command-line mix within the codec's error on both channels.
TEST_F(ExportMenuTest, CompressedKindsFromTheMenusDecodeToTheMix) {
    MakeProject();
    ASSERT_EQ(Run("--bounce=cli.wav --bounce-format=float song.VIP").status, 0);
    ASSERT_TRUE(InitInstance(options));
    ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(Path("song.VIP"))), nullptr);
    const std::vector<float> ref = Decode(Path("cli.wav"));
    const struct {
        unsigned command;
        const char* file;
        const char* codec;
        bool dialog;
        double errorDb;
    } cases[] = {{33555, "menu.mp3", "mp3", true, -20.0}, {33269, "menu.mpg", "mp2", true, -20.0},
                 {33554, "menu.wma", "wmav2", true, -15.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.dialog) {
            h.AnswerModalWith([&](HWND dlg) {
                const int rows = static_cast<int>(SendDlgItemMessage(dlg, 112, LB_GETCOUNT, 0, 0));
                for (int row = 0; row < rows; ++row) {
                    char text[200] = "";
                    SendDlgItemMessage(dlg, 112, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
                    if (std::string(text).find("96 kbit/s (44") != std::string::npos)
                        SendDlgItemMessage(dlg, 112, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
                }
                SendMessage(dlg, WM_COMMAND, IDOK, 0);
            });
        }
        h.AnswerFileDialog(plat::os::ToWindowsPath(Path(c.file)));
        Command(c.command);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,channels -of csv=p=0 " + Quote(Path(c.file))),
                  std::string(c.codec) + ",2\n");
        const std::vector<float> got = Decode(Path(c.file));
        ASSERT_GT(got.size(), ref.size() / 2);
        // The error of one channel at a lag over frames [from, to) of the reference.
        const float* g = got.data();
        const float* r = ref.data();
        auto errorDb = [&](int channel, int lag, size_t from, size_t to) {
            double err = 0, sig = 0;
            to = std::min(to, got.size() / 2 - static_cast<size_t>(lag));
            for (size_t f = from; f < to; ++f) {
                const double d = g[(f + static_cast<size_t>(lag)) * 2 + channel] - r[f * 2 + channel];
                err += d * d;
                sig += static_cast<double>(r[f * 2 + channel]) * r[f * 2 + channel];
            }
            return 10 * std::log10(err / sig + 1e-20);
        };
        // The encoders' delay: the lag within 5000 frames that fits both channels best over
        // a stretch where both tracks sound; the error is then measured over the whole mix.
        const size_t end = ref.size() / 2 - 5000;
        int best = 0;
        double bestScore = 1e300;
        for (int lag = 0; lag <= 5000; ++lag) {
            const double score = errorDb(0, lag, 25000, 45000) + errorDb(1, lag, 25000, 45000);
            if (score < bestScore) bestScore = score, best = lag;
        }
        for (int ch = 0; ch < 2; ++ch) EXPECT_LT(errorDb(ch, best, 5000, end), c.errorDb) << "channel " << ch << " lag " << best;
    }
}

}  // namespace
}  // namespace qortest

// File > Export Audio through the program's menus on a saved project: each entry's
// exporter dialog answered, the name dialog given a path, and the file compared with
// `Qor8_E --bounce` of the same project (sample by sample for PCM, within the codec's
// error for the compressed kinds, every channel).
#include <gtest/gtest.h>

#include <algorithm>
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
#include "platform/win/controls/Controls.h"
#include "platform/os/files/File.h"
#include "app/commands/DocFileCommands.h"
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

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
                                Quote(NoDitherSettings(Path("cli.ini"))) + " " + args + " > " + Quote(out) + " 2>&1";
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
            to = std::min(to, got.size() / 2 - static_cast<size_t>(lag));
            if (to <= from) return 0.0;
            const size_t n = to - from;
            const double err =
                numeric::DiffEnergy(g + (from + static_cast<size_t>(lag)) * 2 + channel, 2, r + from * 2 + channel, 2, n);
            const double sig = numeric::Energy(r + from * 2 + channel, 2, n);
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

// One choice of an export dialog: the menu command, what the dialog is told before
// OK (nothing for an entry without one), and what the file must then be.
struct ExportChoice {
    unsigned command;
    std::function<void(HWND)> choose;  // empty: the entry asks only for the name
    std::string codec;
    int rate, channels;
    double errorDb;  // the decode's error against the mix at that rate and width
    bool delayed;    // a codec that delays its output: the lag is found first
    int bitrate = 0;  // the stream's nominal bit rate ffprobe reads (0: not looked at)
};

// Selects a row of a list box (or a combo box item) as a click does.
void SelectRow(HWND dlg, int id, int row, bool combo) {
    SendDlgItemMessage(dlg, id, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, combo ? CBN_SELCHANGE : LBN_SELCHANGE),
                reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// Every choice of every entry of File > Export Audio that writes a file: the Wave
// dialog's every codec and format row (the PCM codec's at the mix's rate, and one at
// each of its other rates) and the rate choices for plain PCM, every other bitrate and
// every stereo mode of the MP3 and MPEG settings, every Windows Media profile offered,
// AIFF and Ogg Vorbis. Each file is read by ffprobe with the chosen codec, rate and
// channels and the mix's length, and ffmpeg's decode is the mix (sox's conversion of
// the command-line bounce to that rate and width) within the codec's error.
TEST_F(ExportMenuTest, EveryChoiceOfTheExportDialogsWritesWhatItOffers) {
    MakeProject();
    ASSERT_EQ(Run("--bounce=cli.wav --bounce-format=float song.VIP").status, 0);
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* active = OpenFromFileMenu(h, plat::os::ToWindowsPath(Path("song.VIP")));
    ASSERT_NE(active, nullptr);
    const double mixSeconds = std::stod(Shell("ffprobe -v error -show_entries stream=duration -of csv=p=0 " +
                                              Quote(Path("cli.wav"))));

    std::vector<ExportChoice> choices;
    // The Wave dialog: "No compression" at the project's rate, every row.
    const struct {
        const char* codec;
        double errorDb;
    } plain[] = {{"pcm_u8", -35}, {"pcm_u8", -35}, {"pcm_s16le", -80}, {"pcm_s16le", -80}, {"pcm_s24le", -120},
                 {"pcm_s24le", -120}, {"pcm_s32le", -120}, {"pcm_s32le", -120}, {"pcm_f32le", -120},
                 {"pcm_f32le", -120}};
    for (int row = 0; row < 10; ++row)
        choices.push_back({33003, [row](HWND dlg) { SelectRow(dlg, 565, row, false); }, plain[row].codec, 44100,
                           row % 2 ? 2 : 1, plain[row].errorDb, false});
    // Its other rates, 16-bit stereo.
    const int rates[] = {192000, 96000, 88200, 48000, 44100, 32000, 22050, 11025};
    for (int item = 0; item < 8; ++item)
        if (rates[item] != 44100)
            choices.push_back({33003,
                               [item](HWND dlg) {
                                   SelectRow(dlg, 565, 3, false);
                                   SelectRow(dlg, 3816, item, true);
                               },
                               "pcm_s16le", rates[item], 2, -40, false});
    // Every codec's every format row.
    const struct {
        int index, rows;
        const char* codec;
        double errorDb;
    } codecs[] = {{1, 28, "pcm_s16le", -40}, {2, 8, "adpcm_ima_wav", -15}, {3, 1, "gsm_ms", -5},
                  {4, 8, "pcm_alaw", -25}, {5, 8, "pcm_mulaw", -25}};
    const int codecRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    const int lawRates[] = {8000, 11025, 22050, 44100};
    for (const auto& c : codecs)
        for (int row = 0; row < c.rows; ++row) {
            int rate = 8000, channels = 1, bits = 8;
            std::string codec = c.codec;
            if (c.index == 1) {
                rate = codecRates[row / 4];
                channels = row % 2 + 1;
                bits = row % 4 >= 2 ? 16 : 8;
                if (bits == 8) codec = "pcm_u8";
            } else if (c.index != 3) {
                rate = lawRates[row / 2];
                channels = row % 2 + 1;
            }
            // The PCM codec's 28 rows: all four at the mix's rate, 16-bit stereo at the others.
            if (c.index == 1 && rate != 44100 && row % 4 != 3) continue;
            const double err = c.index == 1 && bits == 8 ? -30 : c.errorDb;
            choices.push_back({33003,
                               [c, row](HWND dlg) {
                                   SelectRow(dlg, 483, c.index, true);
                                   SelectRow(dlg, 565, row, false);
                               },
                               codec, rate, channels, err, false});
        }
    // MP3 (the program's encoder and the external one) and MPEG: every other bitrate with
    // the lowest and the highest, the three stereo modes in turn; the external encoder
    // shares the settings: its lowest, middle and highest bitrates.
    const int modes[] = {107, 855, 108};
    for (unsigned command : {33555u, 33809u, 33269u}) {
        const std::vector<int> rows = command == 33809   ? std::vector<int>{0, 6, 13}
                                      : command == 33269 ? std::vector<int>{0, 2, 4, 6, 8, 9}
                                                         : std::vector<int>{0, 2, 4, 6, 8, 10, 12, 13};
        // The bitrates of the settings' list, kbit/s; a mono layer II stream holds at most 192.
        const std::vector<int> kbits = command == 33269 ? std::vector<int>{64, 96, 112, 128, 160, 192, 224, 256, 320, 384}
                                                        : std::vector<int>{32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                                                           192, 224, 256, 320};
        for (int row : rows) {
            const int mode = modes[row % 3];
            const int written = command == 33269 && mode == 108 ? std::min(kbits[static_cast<size_t>(row)], 192)
                                                                : kbits[static_cast<size_t>(row)];
            choices.push_back({command,
                               [this, row, mode](HWND dlg) {
                                   SelectRow(dlg, 486, row, false);
                                   h.Click(h.Centre(GetDlgItem(dlg, mode)));
                                   h.Pump();
                               },
                               command == 33269 ? "mp2" : "mp3", 44100, mode == 108 ? 1 : 2,
                               row < 2 ? -8.0 : -15.0, true, written * 1000});
        }
    }
    // Windows Media: every profile offered (not the 22 kbit/s one: the encoder refuses
    // that bitrate at 32 kHz stereo).
    for (const auto& profile : {std::pair<const char*, int>{"Audio 40 kbit/s", 32000}, {"Audio 96 kbit/s", 44100}}) {
        const char* const name = profile.first;
        const int rate = profile.second;
        choices.push_back({33554,
                           [name](HWND dlg) {
                               const int rows = static_cast<int>(SendDlgItemMessage(dlg, 112, LB_GETCOUNT, 0, 0));
                               EXPECT_EQ(rows, 2);
                               for (int row = 0; row < rows; ++row) {
                                   char text[200] = "";
                                   SendDlgItemMessage(dlg, 112, LB_GETTEXT, static_cast<WPARAM>(row),
                                                      reinterpret_cast<LPARAM>(text));
                                   if (std::string(text).rfind(name, 0) == 0) SelectRow(dlg, 112, row, false);
                               }
                           },
                           "wmav2", rate, 2, -10.0, true});
    }
    // AIFF carries the mix's 32-bit floats.
    choices.push_back({33559, nullptr, "pcm_f32be", 44100, 2, -120, false});
    choices.push_back({33558, nullptr, "pcm_f32be", 44100, 2, -120, false});
    choices.push_back({39688, [](HWND) {}, "vorbis", 44100, 2, -25, true});
    // Its Format Settings: the Mono radio (the list then ends at 240 kbit/s), a bitrate
    // row, and Variable Bitrate off for a constant nominal bitrate of the chosen row.
    const struct {
        bool mono, variable;
        int kbits;
    } oggs[] = {{true, true, 96}, {false, false, 128}, {true, false, 240}, {false, false, 500}};
    for (const auto& o : oggs)
        choices.push_back({39688,
                           [this, o](HWND dlg) {
                               h.Click(h.Centre(GetDlgItem(dlg, o.mono ? 108 : 107)));
                               h.Pump();
                               EXPECT_EQ(SendDlgItemMessage(dlg, 279, LB_GETCOUNT, 0, 0), o.mono ? 98 : 228);
                               SelectRow(dlg, 279, (o.kbits - 46) / 2, false);
                               if ((IsDlgButtonChecked(dlg, 4096) != 0) != o.variable) {
                                   h.Click(h.Centre(GetDlgItem(dlg, 4096)));
                                   h.Pump();
                               }
                           },
                           "vorbis", 44100, o.mono ? 1 : 2, -25, true, o.variable ? 0 : o.kbits * 1000});

    // The entries the menu offers: all but Real Audio, which has no writer.
    for (unsigned command : {33003u, 33555u, 33809u, 33269u, 33554u, 33726u, 33559u, 33558u, 39688u}) {
        HMENU menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, command, "entry");
        CmdUI ui;
        ui.id = command, ui.menu = menu, ui.index = 0;
        EXPECT_TRUE(DocFileCommand(active, command, CN_UPDATE_COMMAND_UI, &ui));
        EXPECT_EQ((GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED) != 0, command == 33726) << command;
        DestroyMenu(menu);
    }

    std::map<std::pair<int, int>, std::vector<float>> refs;
    int n = 0;
    for (const ExportChoice& c : choices) {
        const std::string file = "choice" + std::to_string(n++) + "." + std::to_string(c.command);
        SCOPED_TRACE(file + " " + c.codec + " " + std::to_string(c.rate) + " Hz " + std::to_string(c.channels));
        std::string title;
        if (c.choose)
            h.AnswerModalWith([&](HWND dlg) {
                char t[200] = "";
                GetWindowText(dlg, t, sizeof t);
                title = t;
                c.choose(dlg);
                h.Pump();
                SendMessage(dlg, WM_COMMAND, IDOK, 0);
            });
        h.AnswerFileDialog(plat::os::ToWindowsPath(Path(file)));
        const int before = h.UnansweredModals();
        Command(c.command);
        ASSERT_EQ(h.UnansweredModals(), before)
            << title << ": " << (h.Modals().empty() ? std::string() : h.Modals().back().text);
        // The name dialog may add the kind's extension.
        std::string path = Path(file);
        if (!plat::os::FileExists(path))
            path = Shell("ls " + Quote(Path(file.substr(0, file.find('.')))) + ".* 2>/dev/null | head -1");
        while (!path.empty() && path.back() == '\n') path.pop_back();
        ASSERT_FALSE(path.empty()) << "no file written";
        // One ffprobe: the stream's codec, rate and channels, then the file's duration.
        const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration "
                                        "-of csv=p=0 " + Quote(path));
        const size_t line = probe.find('\n');
        ASSERT_NE(line, std::string::npos) << probe;
        EXPECT_EQ(probe.substr(0, line), c.codec + "," + std::to_string(c.rate) + "," + std::to_string(c.channels));
        const double seconds = std::atof(probe.c_str() + line + 1);
        if (c.bitrate)
            EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " + Quote(path)),
                      std::to_string(c.bitrate) + "\n");
        // A frame codec rounds up to its frames and writes one ahead (at most 2 x 2048 frames).
        EXPECT_NEAR(seconds, mixSeconds, c.delayed ? 4096.0 / c.rate + 0.01 : 2.0 / c.rate);

        auto& ref = refs[{c.rate, c.channels}];
        if (ref.empty()) {
            const std::string raw = Shell("sox " + Quote(Path("cli.wav")) + " -t f32 - rate -v " +
                                          std::to_string(c.rate) + " channels " + std::to_string(c.channels));
            ref.resize(raw.size() / 4);
            std::memcpy(ref.data(), raw.data(), ref.size() * 4);
        }
        const std::vector<float> got = Decode(path);
        const size_t ch = static_cast<size_t>(c.channels);
        const size_t frames = std::min(got.size(), ref.size()) / ch;
        ASSERT_GT(frames, ref.size() / ch / 2);
        auto errorDb = [&](size_t channel, size_t lag, size_t from, size_t to) {
            to = std::min(to, got.size() / ch - lag);
            const size_t n = to > from ? to - from : 0;
            const double err = numeric::DiffEnergy(got.data() + (from + lag) * ch + channel, ch,
                                                   ref.data() + from * ch + channel, ch, n);
            const double sig = numeric::Energy(ref.data() + from * ch + channel, ch, n);
            return 10 * std::log10(err / (sig + 1e-30) + 1e-30);
        };
        size_t lag = 0;
        if (c.delayed) {
            // The encoder's delay: the lag within 3000 frames (at 44.1 kHz) that fits best
            // over a stretch where both tracks sound.
            const size_t scale = static_cast<size_t>(c.rate);
            const size_t from = 25000 * scale / 44100, to = 29000 * scale / 44100, most = 3000 * scale / 44100;
            double best = 1e300;
            for (size_t l = 0; l <= most; ++l) {
                double score = 0;
                for (size_t k = 0; k < ch; ++k) score += errorDb(k, l, from, to);
                if (score < best) best = score, lag = l;
            }
        }
        const size_t margin = 100 * static_cast<size_t>(c.rate) / 44100;
        for (size_t k = 0; k < ch; ++k)
            EXPECT_LT(errorDb(k, lag, margin, frames - margin - lag), c.errorDb) << "channel " << k << " lag " << lag;
    }
}

}  // namespace
}  // namespace qortest

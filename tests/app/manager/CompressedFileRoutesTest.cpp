// One file of every compressed kind the program reads (MP3, MPEG layer II, Ogg Vorbis,
// FLAC, AAC in M4A, Opus) opened through every way a user has: File > Open, Load Audio
// file, Import Audio, a drop on the main window and a double click in the manager's
// file browser (a kind only the media-stream decoder reads asks where its wave file
// goes; an Opus file is no Ogg Vorbis file and asks nothing else). Each route gives a project (or, in the browser,
// an object of the open project) whose samples are ffmpeg's decode of the file, in
// every channel and frame, within the codec's rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/manager/FileExplorer.h"
#include "app/manager/ManagerFixture.h"
#include "app/shell/Qor4App.h"
#include "engine/Lists.h"
#include "engine/files/WaveFile.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/windows/Messages.h"

using namespace plat::win;
namespace fs = std::filesystem;

namespace {

std::vector<int16_t> RoutesFfmpegPcm16(const std::string& path) {
    const std::string raw = qortest::Shell("ffmpeg -v error -i '" + path + "' -f s16le -c:a pcm_s16le - 2>/dev/null");
    std::vector<int16_t> v(raw.size() / 2);
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

struct CompressedFileRoutes : ManagerFixture {
    struct Kind {
        const char* name;
        const char* make;  // ffmpeg's output options, or a whole command line ending in the file's path
        int channels, rate;
        bool viaFfmpeg;
        bool converted;  // only the media-stream decoder reads it: Load Audio asks for its wave file
    };
    std::vector<Kind> kinds;
    std::string src;

    void SetUp() override {
        ManagerFixture::SetUp();
        h.Advance(1100);  // the splash window closes
        src = dir.File("src.wav");
        ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 0.3 sine 330 sine 520 vol 0.5 >/dev/null 2>&1; echo $?"),
                  "0\n");
        fs::create_directories(dir.File("kinds"));
        kinds = {
            {"kmp3.mp3", "-c:a libmp3lame -b:a 160k", 2, 44100, true, false},
            {"kmp2.mp2", "-c:a mp2 -b:a 192k", 2, 44100, true, false},
            {"kogg.ogg", "oggenc -Q -q 5", 2, 44100, false, false},
            {"kflac.flac", "-c:a flac", 2, 44100, true, true},
            {"km4a.m4a", "-c:a aac -b:a 128k", 2, 44100, true, true},
            {"kopus.opus", "-c:a libopus -b:a 96k", 2, 48000, true, true},
        };
    }
    // The kind's file in a folder of the route's own (so no route meets another's
    // conversion): encoded once, copied for each route.
    std::string Make(const Kind& k, const std::string& route) {
        const std::string made = dir.File("kinds/" + std::string(k.name));
        if (!fs::exists(made)) {
            const std::string cmd = k.viaFfmpeg ? "ffmpeg -v error -y -i '" + src + "' " + k.make + " '" + made + "'"
                                                : std::string(k.make) + " '" + src + "' -o '" + made + "'";
            EXPECT_EQ(qortest::Shell(cmd + " >/dev/null 2>&1; echo $?"), "0\n") << cmd;
        }
        fs::create_directories(dir.File(route));
        const std::string f = dir.File(route + "/" + k.name);
        fs::copy_file(made, f, fs::copy_options::overwrite_existing);
        return f;
    }
    // ffmpeg's decode of the kind (the same bytes on every route), made once.
    std::map<std::string, std::vector<int16_t>> decodes;
    const std::vector<int16_t>& Reference(const Kind& k) {
        auto it = decodes.find(k.name);
        if (it == decodes.end()) it = decodes.emplace(k.name, RoutesFfmpegPcm16(dir.File("kinds/" + std::string(k.name)))).first;
        return it->second;
    }
    static std::string Win(const std::string& local) { return plat::os::ToWindowsPath(local); }

    // The project's first track read from `from` for `frames` frames.
    static std::vector<int16_t> Samples(ProjektInfo* pi, int64_t from, int64_t frames, int channels) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        std::vector<int16_t> got(static_cast<size_t>(frames * channels));
        if (!t || got.empty()) return {};
        EXPECT_EQ(ReadPosition(t, got.data(), static_cast<int64_t>(got.size() * 2), from * channels * 2), 1);
        return got;
    }
    // The project holds ffmpeg's decode of the file: its rate and channels, every sample
    // ffmpeg decodes within the codec's rounding (RMS of the difference at most -70 dBFS),
    // and its length: ffmpeg's decode of an M4A keeps the last AAC frame's padding, and
    // it leaves out the last frames of an Ogg Vorbis stream that its granule positions
    // (and libvorbisfile) keep: 128 at 44.1 kHz, 256 for a mono file at 22.05 kHz.
    void ExpectDecode(ProjektInfo* pi, const Kind& k) {
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(pi->pi_SampleRate, k.rate);
        SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->si_Channels, k.channels);
        const std::vector<int16_t>& ref = Reference(k);
        const int64_t refFrames = static_cast<int64_t>(ref.size()) / k.channels;
        ASSERT_GT(refFrames, 0);
        const bool ogg = fs::path(k.name).extension() == ".ogg";
        EXPECT_LE(pi->pi_Length, refFrames + (ogg ? 256 : 128));
        EXPECT_GE(pi->pi_Length, refFrames - 2048);
        const int64_t both = std::min<int64_t>(pi->pi_Length, refFrames);
        const std::vector<int16_t> got = Samples(pi, 0, both, k.channels);
        ASSERT_EQ(got.size(), static_cast<size_t>(both * k.channels));
        double sum = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const double d = (got[i] - ref[i]) / 32768.0;
            sum += d * d;
        }
        EXPECT_LE(10 * std::log10(sum / std::max<size_t>(got.size(), 1) + 1e-20), -70.0);
    }
    ProjektInfo* NewestProject() {
        const std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
        return kids.empty() ? nullptr : reinterpret_cast<ProjektInfo*>(GetProp(kids.back(), "QorProject"));
    }
    size_t Windows() { return MdiChildren(GetMainFrameClient()).size(); }
};

TEST_F(CompressedFileRoutes, EveryKindOpensThroughEveryRouteAsFfmpegDecodesIt) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // File > Open Project.
        {
            SCOPED_TRACE("File > Open");
            const std::string f = Make(k, "open");
            const size_t before = Windows();
            h.AnswerFileDialog(Win(f));
            if (k.converted) h.AnswerFileDialog(Win(dir.File("open/" + std::string(k.name) + ".wav")));
            Command(32899);
            ASSERT_EQ(Windows(), before + 1);
            ExpectDecode(NewestProject(), k);
        }
        // File > Load Audio file: a file the readers take opens as it is, one only the
        // media-stream decoder reads asks where its wave file goes.
        {
            SCOPED_TRACE("Load Audio");
            const std::string f = Make(k, "load");
            const size_t before = Windows();
            h.AnswerFileDialog(Win(f));
            if (k.converted) h.AnswerFileDialog(Win(dir.File("load/" + std::string(k.name) + ".wav")));
            Command(32983);
            ASSERT_EQ(Windows(), before + 1);
            ExpectDecode(NewestProject(), k);
        }
        // File > Import Audio: the file becomes the new project's own wave file.
        {
            SCOPED_TRACE("Import Audio");
            const std::string f = Make(k, "import");
            const size_t before = Windows();
            h.AnswerFileDialog(Win(f));
            h.AnswerFileDialog(Win(dir.File("import/" + std::string(k.name) + ".wav")));
            Command(32803);
            ASSERT_EQ(Windows(), before + 1);
            ExpectDecode(NewestProject(), k);
        }
        // A drop on the main window.
        {
            SCOPED_TRACE("drop on the main window");
            const std::string f = Make(k, "dropframe");
            const size_t before = Windows();
            HWND frame = GetMainFrame()->Handle();
            if (k.converted) h.AnswerFileDialog(Win(dir.File("dropframe/" + std::string(k.name) + ".wav")));
            ASSERT_TRUE(DropFiles(frame, {f}, h.Centre(frame)));
            h.Pump();
            ASSERT_EQ(Windows(), before + 1);
            ExpectDecode(NewestProject(), k);
        }
    }
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// Load Audio and Import Audio also take the less common shapes of these kinds: a mono
// MP3 at 8 kHz, a VBR MP3 whose ID3v2 tag leads with a picture, and a mono Ogg Vorbis
// file at 22.05 kHz; each gives ffmpeg's decode of the file.
TEST_F(CompressedFileRoutes, LoadAndImportTakeMonoLowRateAndTaggedFiles) {
    const std::string picture = dir.File("cover.jpg");
    ASSERT_EQ(qortest::Shell("ffmpeg -v error -y -f lavfi -i color=c=red:s=32x32 -frames:v 1 '" + picture +
                             "' >/dev/null 2>&1; echo $?"),
              "0\n");
    const std::string tagged = "-i '" + picture +
                               "' -map 0:a -map 1:v -c:v copy -c:a libmp3lame -q:a 4 -id3v2_version 3 -metadata title=Tagged "
                               "-metadata:s:v title=Cover -metadata:s:v comment='Cover (front)'";
    const std::vector<Kind> shapes = {
        {"kmono8k.mp3", "-ac 1 -ar 8000 -c:a libmp3lame -b:a 24k", 1, 8000, true, false},
        {"kvbrpic.mp3", tagged.c_str(), 2, 44100, true, false},
        {"kmono22k.ogg", "oggenc -Q -q 3 --resample 22050 --downmix", 1, 22050, false, false},
    };
    for (const Kind& k : shapes) {
        SCOPED_TRACE(k.name);
        {
            SCOPED_TRACE("Load Audio");
            const std::string f = Make(k, "load");
            const size_t before = Windows();
            h.AnswerFileDialog(Win(f));
            Command(32983);
            ASSERT_EQ(Windows(), before + 1);
            ExpectDecode(NewestProject(), k);
        }
        {
            SCOPED_TRACE("Import Audio");
            const std::string f = Make(k, "import");
            const size_t before = Windows();
            h.AnswerFileDialog(Win(f));
            h.AnswerFileDialog(Win(dir.File("import/" + std::string(k.name) + ".wav")));
            Command(32803);
            ASSERT_EQ(Windows(), before + 1);
            ExpectDecode(NewestProject(), k);
        }
    }
    // The picture tag is in the file the program read.
    EXPECT_NE(qortest::Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + dir.File("kinds/kvbrpic.mp3") +
                             "'").find("mjpeg"),
              std::string::npos);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The manager's file browser: a file double-clicked in it becomes an object of the
// open project that plays the file's decode. The manager itself takes no dropped files
// (only the main window does): a drop there is refused and opens nothing.
TEST_F(CompressedFileRoutes, EveryKindOpensFromTheManagerAndItsFileBrowser) {
    Open();
    GetQor4App().WriteProfileString("Manager0", "Explorer_Path", Win(dir.File("browse/")).c_str());
    GetQor4App().WriteProfileInt("Manager0", "Explorer_FilterNum", 9);  // "*.*"
    for (const Kind& k : kinds) Make(k, "browse");
    Command(34485);
    CFileExplorer* page = PageOf<CFileExplorer>(Newest(), kPageFileBrowser);
    ASSERT_NE(page, nullptr);
    page->WaitForScan();
    h.Pump();
    const size_t windows = Windows();
    EXPECT_FALSE(DropFiles(Newest()->hwnd, {dir.File("browse/kmp3.mp3")}, h.Centre(Newest()->hwnd)));
    h.Pump();
    EXPECT_EQ(Windows(), windows);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        {
            SCOPED_TRACE("double click in the file browser");
            const std::string stem = fs::path(k.name).stem().string();
            CBKTLCViewItem* row = nullptr;
            for (CBKTLCViewItem* r : page->Rows())
                if (r->text == stem) row = r;
            ASSERT_NE(row, nullptr);
            std::vector<PlayListEntry*> objects;
            auto all = [&] {
                std::vector<PlayListEntry*> out;
                for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
                    for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e)) out.push_back(e);
                return out;
            };
            const std::vector<PlayListEntry*> before = all();
            if (k.converted) h.AnswerFileDialog(Win(dir.File("browse/" + std::string(k.name) + ".wav")));
            page->list.SelectAll(0);
            page->list.SelectItem(row, 1, 1);
            page->OnListItemActivate(row);
            h.Pump();
            const std::vector<PlayListEntry*> after = all();
            ASSERT_EQ(after.size(), before.size() + 1);
            PlayListEntry* added = nullptr;
            for (PlayListEntry* e : after)
                if (std::find(before.begin(), before.end(), e) == before.end()) added = e;
            ASSERT_NE(added, nullptr);
            ExpectDecode(added->ple_Source, k);
        }
    }
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
}

}  // namespace

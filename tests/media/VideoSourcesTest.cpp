// The video sources on ffmpeg-made files whose every picture has a colour of its own
// (frame n: red 40n, green 90n, blue 20n + 100, each mod 256): the picture shown at a
// time, compared with ffmpeg's own 24-bit decode of that picture; kinds, lengths and
// result codes; the JPEG video container from the test writer; source selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "BkvWriter.h"
#include "ReaderTestSupport.h"
#include "media/video/ProjectVideo.h"
#include "media/video/VideoStream.h"

using namespace qortest;

namespace {

std::string ColourGraph(int w, int h, int rate, double seconds) {
    // Each picture is one colour: the expressions are evaluated on a small picture that is
    // then enlarged pixel for pixel (far cheaper than evaluating them at full size).
    // A picture of 16 x 16 keeps the expressions' exact colours (no conversion).
    char buf[300];
    std::snprintf(buf, sizeof buf,
                  "color=c=black:s=16x16:r=%d:d=%g,geq=r='mod(N*40\\,256)':g='mod(N*90\\,256)':b='mod(N*20+100\\,256)'",
                  rate, seconds);
    if (w == 16 && h == 16) return buf;
    std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), ",scale=%d:%d:flags=neighbor", w, h);
    return buf;
}

// Expected colour of frame n as blue, green, red.
void FrameColour(int n, int* b, int* g, int* r) {
    *r = (n * 40) % 256;
    *g = (n * 90) % 256;
    *b = (n * 20 + 100) % 256;
}

// Largest distance of the picture's centre pixel from frame n's colour.
int CentreDistance(const uint8_t* packed, int n) {
    const auto* h = PackedHeader(packed);
    const int32_t stride = PackedRowBytes(h->biWidth);
    const uint8_t* p = packed + 40 + static_cast<size_t>(h->biHeight / 2) * stride + 3 * (h->biWidth / 2);
    int b, g, r;
    FrameColour(n, &b, &g, &r);
    return std::max({std::abs(p[0] - b), std::abs(p[1] - g), std::abs(p[2] - r)});
}

// ffmpeg's own bgr24 picture n (top-down, unpadded) of a file whose pictures hold
// `bytes` bytes each. The pictures of every file are decoded in decoding order by
// one ffmpeg run (VideoSources::Decoded) and kept for the next questions about them.
std::string FfmpegPicture(const std::string& decoded, size_t bytes, int n) {
    if (bytes == 0 || (static_cast<size_t>(n) + 1) * bytes > decoded.size()) return {};
    return decoded.substr(static_cast<size_t>(n) * bytes, bytes);
}

// A file's bytes read at their size in one piece (ffmpeg's decodes are tens of megabytes:
// a string stream would copy them as it grows).
std::string ReadDecodedPictures(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    std::ifstream f(path, std::ios::binary);
    if (ec || !f) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<size_t>(f.gcount()));
    return bytes;
}

// Largest difference between a packed picture and ffmpeg's rows.
int PictureDistance(const uint8_t* packed, const std::string& ref) {
    const auto* h = PackedHeader(packed);
    const int32_t w = h->biWidth, rows = h->biHeight, stride = PackedRowBytes(w);
    if (ref.size() != static_cast<size_t>(3 * w * rows)) return 1000;
    int worst = 0;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* ours = packed + 40 + static_cast<size_t>(rows - 1 - y) * stride;
        const auto* theirs = reinterpret_cast<const uint8_t*>(ref.data()) + static_cast<size_t>(3 * w) * y;
        for (int x = 0; x < 3 * w; ++x) worst = std::max(worst, std::abs(ours[x] - theirs[x]));
    }
    return worst;
}

class VideoSources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir();
        decoded_.clear();
    }
    static void TearDownTestSuite() {
        decoded_.clear();
        delete dir_;
        dir_ = nullptr;
    }
    // The path of a file in the suite's folder, or of one of the movies the suites share.
    // Those are made the first time a test of the process asks for one of them, all by one
    // ffmpeg run from its generated inputs (a start of ffmpeg costs more than most of
    // these encodes; each file is byte for byte what an ffmpeg run of its own makes), in
    // a folder of their own that the tests only read and that goes at the process's end.
    static std::string F(const std::string& name) {
        static const char* const kMovies[] = {"a.mpg", "n.wmv", "s.wmv", "m.mov", "d.avi",
                                             "j.avi", "sound.avi", "long.mov", "ana.mpg"};
        if (std::find(std::begin(kMovies), std::end(kMovies), name) == std::end(kMovies)) return dir_->File(name);
        static ScratchDir movies;
        static bool made = false;
        if (!made) {
            made = true;
            const auto in = [](const std::string& graph) { return " -f lavfi -i " + Quote(graph); };
            const auto out = [](const char* file) { return " " + Quote(movies.File(file)); };
            RunTool("ffmpeg -v error -y" + in(ColourGraph(320, 240, 24, 2.5)) + in(ColourGraph(321, 240, 24, 2.5)) +
                    in(ColourGraph(720, 576, 25, 2)) + in(ColourGraph(320, 240, 25, 2)) + in("sine=d=2.5") +
                    in("sine=d=1") + in("sine=f=200:d=1") + in(ColourGraph(16, 16, 1, 80)) +
                    in(ColourGraph(720, 576, 25, 0.4)) +
                    " -map 0:v -c:v mpeg1video -q:v 2" + out("a.mpg") +
                    " -map 0:v -c:v wmv2 -q:v 2" + out("n.wmv") +
                    " -map 0:v -map 4:a -c:v wmv2 -q:v 2 -c:a wmav2" + out("s.wmv") +
                    " -map 1:v -c:v png" + out("m.mov") +
                    " -map 2:v -c:v dvvideo -pix_fmt yuv420p -f avi" + out("d.avi") +
                    " -map 3:v -c:v mjpeg -q:v 2 -f avi" + out("j.avi") +
                    " -filter_complex \"[5:a][6:a]amerge[st]\" -map \"[st]\" -c:a pcm_s16le" + out("sound.avi") +
                    // 80 s at a time scale of 30000: ms x time scale passes 32 bits after about 72 s.
                    " -map 7:v -c:v png -video_track_timescale 30000" + out("long.mov") +
                    " -map 8:v -c:v mpeg2video -aspect 16:9" + out("ana.mpg"));
        }
        return movies.File(name);
    }
    // ffmpeg's own bgr24 pictures of one of the shared movies, in decoding order; the
    // movies compared with it are decoded by one ffmpeg run the first time one is asked for.
    static const std::string& Decoded(const std::string& name) {
        static const char* const kDecoded[] = {"a.mpg", "n.wmv", "s.wmv", "m.mov", "d.avi", "j.avi"};
        if (decoded_.empty()) {
            std::string cmd = "ffmpeg -v error -y";
            for (const char* f : kDecoded) cmd += " -i " + Quote(F(f));
            for (size_t i = 0; i < std::size(kDecoded); ++i)
                cmd += " -map " + std::to_string(i) + ":v -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " +
                       Quote(dir_->File(std::string(kDecoded[i]) + ".bgr"));
            RunTool(cmd);
            for (const char* f : kDecoded) decoded_[f] = ReadDecodedPictures(dir_->File(std::string(f) + ".bgr"));
        }
        return decoded_[name];
    }
    static ScratchDir* dir_;
    static std::map<std::string, std::string> decoded_;
};
ScratchDir* VideoSources::dir_ = nullptr;
std::map<std::string, std::string> VideoSources::decoded_;

struct SourceCase {
    const char* file;
    VideoStream* (*make)();
    uint32_t flags;
    int32_t kind;
    int32_t width, height;
    double rate;
    int tolerance;  // against ffmpeg's picture
};

TEST_F(VideoSources, PictureAtATimeIsFfmpegsPictureOfThatTime) {
    const SourceCase cases[] = {
        {"a.mpg", CreateMPEGVideoStream, 0, VK_MPEG, 320, 240, 24, 2},
        {"n.wmv", CreateASFStream, 0, VK_ASF, 320, 240, 24, 2},
        {"s.wmv", CreateASFStream, 0, VK_ASF_SOUND, 320, 240, 24, 2},
        {"m.mov", CreateQuickTimeMovie, 0, VK_QUICKTIME, 321, 240, 24, 0},
        {"d.avi", CreateAviDVStream, 1, VK_AVIDV, 720, 576, 25, 2},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<VideoStream> s(c.make());
        const std::string path = F(c.file);
        ASSERT_EQ(s->Open(path.c_str(), &kVideoFormatRGB24, c.flags), VS_OK);
        VideoStreamInfo info{};
        ASSERT_EQ(s->GetInfo(&info), VS_OK);
        EXPECT_EQ(info.vsi_Kind, c.kind);
        EXPECT_EQ(info.vsi_Right, c.width);
        EXPECT_EQ(info.vsi_Bottom, c.height);
        EXPECT_NEAR(info.vsi_FrameRate, c.rate, 0.01);
        ASSERT_EQ(s->Start(VU_MS, 0, 0), VS_OK);
        // Times inside a picture, at its very start and just before the next one; in
        // order, backwards and far ahead.
        const int64_t times[] = {0, 10, 41, 82, 500, 1000, 1010, 250, 1500, 40, 1700};
        for (int64_t t : times) {
            const int n = static_cast<int>(std::floor(static_cast<double>(t) * c.rate / 1000.0 + 1e-9));
            int64_t pos = t;
            const uint8_t* pic = nullptr;
            ASSERT_EQ(s->GetFrame(VU_MS, &pos, nullptr, &pic, 0), VS_OK) << t;
            ASSERT_NE(pic, nullptr);
            EXPECT_EQ(PackedHeader(pic)->biWidth, c.width);
            EXPECT_LE(CentreDistance(pic, n), 6) << "time " << t << " frame " << n;
            EXPECT_LE(PictureDistance(pic, FfmpegPicture(Decoded(c.file), static_cast<size_t>(3 * c.width * c.height), n)),
                      c.tolerance)
                << "time " << t;
        }
        int64_t pos = 10;
        const uint8_t* pic = nullptr;
        EXPECT_EQ(s->GetFrame(3, &pos, nullptr, &pic, 0), VS_BAD_UNIT);
        EXPECT_EQ(pos, 10);
        s->Stop();
        s->Close();
    }
}

TEST_F(VideoSources, LengthsKindsAndCodes) {
    struct LengthCase {
        const char* file;
        VideoStream* (*make)();
        int64_t ms;
    } cases[] = {{"n.wmv", CreateASFStream, 2500}, {"m.mov", CreateQuickTimeMovie, 2500}};
    for (const auto& c : cases) {
        std::unique_ptr<VideoStream> s(c.make());
        ASSERT_EQ(s->Open(F(c.file).c_str(), &kVideoFormatRGB24, 0), VS_OK);
        int64_t ms = 0;
        EXPECT_EQ(s->GetLength(2, VU_MS, &ms), VS_OK);
        EXPECT_EQ(ms, c.ms) << c.file;
        EXPECT_EQ(s->GetLength(1, VU_MS, &ms), VS_OK);
        EXPECT_EQ(ms, 0);
    }
    // With sound, Windows Media reports 0.8 s less than its video stream lasts.
    plat::codec::VideoFileFacts facts;
    ASSERT_TRUE(plat::codec::ReadVideoFileFacts(F("s.wmv"), &facts));
    CASFStream withSound;
    ASSERT_EQ(withSound.Open(F("s.wmv").c_str(), &kVideoFormatRGB24, 0), VS_OK);
    int64_t ms = 0;
    withSound.GetLength(2, VU_MS, &ms);
    EXPECT_EQ(ms, facts.lengthMs - 800);
    // 321 x 240: rows of 964 bytes, 231 360 bytes of picture.
    CQuickTimeMovie movie;
    ASSERT_EQ(movie.Open(F("m.mov").c_str(), &kVideoFormatRGB24, 0), VS_OK);
    ASSERT_EQ(movie.Start(VU_MS, 0, 0), VS_OK);
    int64_t at = 100;
    const uint8_t* pic = nullptr;
    ASSERT_EQ(movie.GetFrame(VU_MS, &at, nullptr, &pic, 0), VS_OK);
    EXPECT_EQ(PackedRowBytes(321), 964);
    EXPECT_EQ(PackedHeader(pic)->biSizeImage, 231360u);
    EXPECT_EQ(at, 100);  // the movie leaves the position alone
    // A closed stream, a picture before Start, a time past the end.
    CMPEG1Stream mpeg;
    EXPECT_EQ(mpeg.Start(VU_MS, 0, 0), VS_NOT_OPEN);
    ASSERT_EQ(mpeg.Open(F("a.mpg").c_str(), &kVideoFormatRGB24, 0), VS_OK);
    at = 0;
    EXPECT_EQ(mpeg.GetFrame(VU_MS, &at, nullptr, &pic, 0), VS_NOT_OPEN);
    ASSERT_EQ(mpeg.Start(VU_MS, 0, 0), VS_OK);
    at = 60000;
    EXPECT_EQ(mpeg.GetFrame(VU_MS, &at, nullptr, &pic, 0), VS_BEYOND_END);
    EXPECT_EQ(mpeg.GetFrame(VU_MS, &at, nullptr, nullptr, 0), VS_NULL_POINTER);
    // The QuickTime movie asks for the RGB24 format.
    CQuickTimeMovie other;
    const VideoFormatId wrong{1, 2, 3, {0}};
    EXPECT_EQ(other.Open(F("m.mov").c_str(), &wrong, 0), VS_FAIL);
    // A movie without sound writes no wave.
    struct NoProgress : VideoProgress {
        void Begin(const std::string&, int32_t, int32_t) override {}
        void Set(int32_t) override {}
        bool Cancelled() override { return false; }
        void End() override {}
    } progress;
    EXPECT_EQ(movie.ExtractAudio(F("out.wav").c_str(), 0, &progress, 0), VS_FAIL);
    EXPECT_FALSE(std::filesystem::exists(F("out.wav")));
}

TEST_F(VideoSources, ALongMovieAtAFineTimeScaleKeepsItsTimes) {
    // 80 s at a time scale of 30000 (the shared long.mov): ms x time scale passes 32 bits
    // after about 72 s.
    const std::string mov = F("long.mov");
    ASSERT_TRUE(std::filesystem::exists(mov));
    CQuickTimeMovie m;
    ASSERT_EQ(m.Open(mov.c_str(), &kVideoFormatRGB24, 0), VS_OK);
    int64_t ms = 0;
    ASSERT_EQ(m.GetLength(2, VU_MS, &ms), VS_OK);
    EXPECT_EQ(ms, 80000);
    ASSERT_EQ(m.Start(VU_MS, 0, 0), VS_OK);
    for (int64_t t : {75500, 1500, 79999}) {
        int64_t pos = t;
        const uint8_t* pic = nullptr;
        ASSERT_EQ(m.GetFrame(VU_MS, &pos, nullptr, &pic, 0), VS_OK);
        EXPECT_LE(CentreDistance(pic, static_cast<int>(t / 1000)), 0) << t;
    }
}

TEST_F(VideoSources, DvSizesAndFieldSeparation) {
    // The DV decoder at half size; the general decompressor doubles the rate and
    // doubles the lines of one field.
    CAviDVStream half;
    ASSERT_EQ(half.Open(F("d.avi").c_str(), &kVideoFormatRGB24, 2), VS_OK);
    VideoStreamInfo info{};
    ASSERT_EQ(half.GetInfo(&info), VS_OK);
    EXPECT_EQ(info.vsi_Right, 360);
    EXPECT_EQ(info.vsi_Bottom, 288);
    CAviDVStream fields;
    ASSERT_EQ(fields.Open(F("d.avi").c_str(), &kVideoFormatRGB24, 0x10), VS_OK);
    info = VideoStreamInfo{};
    fields.GetInfo(&info);
    EXPECT_DOUBLE_EQ(info.vsi_FrameRate, 50.0);
    ASSERT_EQ(fields.Start(VU_MS, 0, 0), VS_OK);
    for (int64_t t : {30, 10}) {
        int64_t pos = t;
        const uint8_t* pic = nullptr;
        ASSERT_EQ(fields.GetFrame(VU_MS, &pos, nullptr, &pic, 0), VS_OK);
        const int32_t stride = PackedRowBytes(720);
        const uint8_t* rows = pic + 40;
        // Second field (30 ms): row 0 = row 1 and each odd row is copied down; first
        // field (10 ms): each even row is copied up.
        if (t == 30) {
            EXPECT_EQ(std::memcmp(rows, rows + stride, stride), 0);
            EXPECT_EQ(std::memcmp(rows + 3 * stride, rows + 4 * stride, stride), 0);
        } else {
            EXPECT_EQ(std::memcmp(rows + 2 * stride, rows + 3 * stride, stride), 0);
        }
    }
    // A picture under 400 lines passes unchanged: a 320 x 240 MJPEG AVI.
    CAviDVStream small;
    ASSERT_EQ(small.Open(F("j.avi").c_str(), &kVideoFormatRGB24, 2), VS_OK);
    EXPECT_EQ(small.Start(VU_MS, 0, 0), VS_NOT_OPEN);  // no DV: the DV decoder does not take it
    ASSERT_EQ(small.Open(F("j.avi").c_str(), &kVideoFormatRGB24, 0x10), VS_OK);
    ASSERT_EQ(small.Start(VU_MS, 0, 0), VS_OK);
    int64_t pos = 30;
    const uint8_t* pic = nullptr;
    ASSERT_EQ(small.GetFrame(VU_MS, &pos, nullptr, &pic, 0), VS_OK);
    EXPECT_EQ(PackedHeader(pic)->biWidth, 320);
    EXPECT_LE(PictureDistance(pic, FfmpegPicture(Decoded("j.avi"), 3 * 320 * 240, 0)), 2);
}

TEST_F(VideoSources, WholeFilePlayer) {
    CDirectVideo sound;
    EXPECT_EQ(sound.Open(F("sound.avi").c_str(), &kVideoFormatRGB24, 0), VS_NO_PICTURE);
    EXPECT_FALSE(CanPlayWithDirectShow(F("sound.avi").c_str()));
    EXPECT_TRUE(CanPlayWithDirectShow(F("n.wmv").c_str()));
    // Volume in hundredths of a decibel.
    CDirectVideo v;
    const std::pair<int32_t, int32_t> volumes[] = {{127, 0}, {0, -10000}, {64, -595}};
    for (auto [in, out] : volumes) {
        v.SetVolume(in);
        EXPECT_NEAR(v.Volume(), out, 1) << in;
    }
    // A seek past the end stops at the length.
    ASSERT_EQ(v.Open(F("n.wmv").c_str(), &kVideoFormatRGB24, 0), VS_OK);
    v.Seek(999999);
    EXPECT_EQ(v.GetPosition(), 2500);
    // 720 x 576 tagged 16:9 is shown 1024 wide.
    const std::string ana = F("ana.mpg");  // 720 x 576, 0.4 s of MPEG-2 tagged 16:9
    ASSERT_TRUE(std::filesystem::exists(ana));
    CDirectVideo wide;
    ASSERT_EQ(wide.Open(ana.c_str(), &kVideoFormatRGB24, 0), VS_OK);
    VideoStreamInfo info{};
    ASSERT_EQ(wide.GetInfo(&info), VS_OK);
    EXPECT_EQ(info.vsi_Right, 1024);
    EXPECT_EQ(info.vsi_Bottom, 576);
    // A DV video opens at full size; its display size follows the resolution type,
    // which always answers VS_FAIL. The info shows the picture 4:3 (its aspect ratio).
    CDirectVideo dv;
    ASSERT_EQ(dv.Open(F("d.avi").c_str(), &kVideoFormatRGB24, 0), VS_OK);
    const struct {
        int32_t type, width, height;
    } sizes[] = {{1, 720, 576}, {2, 360, 288}, {4, 180, 144}, {8, 90, 72}, {3, 720, 576}};
    for (const auto& c : sizes) {
        if (c.type != 1) EXPECT_EQ(dv.SetDVResolution(c.type), VS_FAIL) << c.type;
        info = VideoStreamInfo{};
        ASSERT_EQ(dv.GetInfo(&info), VS_OK);
        EXPECT_EQ(info.vsi_Right, c.height * 4 / 3) << c.type;
        EXPECT_EQ(info.vsi_Bottom, c.height) << c.type;
        const uint8_t* pic = dv.CurrentPicture();
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(PackedHeader(pic)->biWidth, c.width);
    }
    // Not a DV video: nothing changes.
    EXPECT_EQ(wide.SetDVResolution(2), VS_FAIL);
    info = VideoStreamInfo{};
    ASSERT_EQ(wide.GetInfo(&info), VS_OK);
    EXPECT_EQ(info.vsi_Bottom, 576);
    // Closing lets go of the decoding.
    dv.Close();
    EXPECT_EQ(dv.CurrentPicture(), nullptr);
    EXPECT_EQ(dv.GetPosition(), -1);
}

// ---------------------------------------------------------------- the JPEG container

class JpegContainer : public VideoSources {
protected:
    static void SetUpTestSuite() {
        VideoSources::SetUpTestSuite();
        RunTool("ffmpeg -v error -y -f lavfi -i \"" + ColourGraph(64, 48, 25, 4) + "\" -q:v 2 " +
                Quote(F("f%03d.jpg")));
        jpegs_ = new std::vector<std::string>();
        for (int i = 1; i <= 100; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%03d.jpg", i);
            jpegs_->push_back(ReadWholeFile(F(name)));
        }
    }
    static void TearDownTestSuite() {
        delete jpegs_;
        VideoSources::TearDownTestSuite();
    }
    static std::string Write(const std::string& name, const BkvOptions& o, size_t frames = 100) {
        std::vector<std::string> j(jpegs_->begin(), jpegs_->begin() + static_cast<long>(frames));
        const std::string path = F(name);
        WriteBytes(path, MakeBkv(j, o));
        return path;
    }
    static std::vector<std::string>* jpegs_;
};
std::vector<std::string>* JpegContainer::jpegs_ = nullptr;

TEST_F(JpegContainer, PictureOfATime) {
    const std::string path = Write("v.bkv", BkvOptions{});
    CJpegVideoStream s;
    ASSERT_EQ(s.Open(path.c_str(), &kVideoFormatRGB24, 0), VS_OK);
    VideoStreamInfo info{};
    ASSERT_EQ(s.GetInfo(&info), VS_OK);
    EXPECT_EQ(info.vsi_Kind, VK_JPEG);
    EXPECT_EQ(info.vsi_Right, 64);
    ASSERT_EQ(s.Start(VU_MS, 0, 0), VS_OK);
    const std::pair<int64_t, int> cases[] = {{0, 0}, {39, 0}, {40, 1}, {4000, 99}, {1000, 25}, {41, 1}, {3999, 99}};
    for (auto [t, frame] : cases) {
        int64_t pos = t;
        const uint8_t* pic = nullptr;
        ASSERT_EQ(s.GetFrame(VU_MS, &pos, nullptr, &pic, 0), VS_OK) << t;
        EXPECT_EQ(pos, frame);
        EXPECT_LE(CentreDistance(pic, frame), 6) << t;
    }
    int64_t pos = 4001;
    const uint8_t* pic = nullptr;
    EXPECT_EQ(s.GetFrame(VU_MS, &pos, nullptr, &pic, 0), VS_FAIL);
    EXPECT_EQ(s.GetFrame(1, &pos, nullptr, &pic, 0), VS_BAD_UNIT);
    int64_t ms = 0;
    EXPECT_EQ(s.GetLength(2, VU_MS, &ms), VS_OK);
    EXPECT_EQ(ms, 4000);
    // The same path in another case opens again; another path does not.
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(s.Open(upper.c_str(), &kVideoFormatRGB24, 0), VS_OK);
    EXPECT_EQ(s.Open(F("other.bkv").c_str(), &kVideoFormatRGB24, 0), VS_FAIL);
    s.Stop();
}

TEST_F(JpegContainer, RatesEmptyFramesAndBadFiles) {
    BkvOptions thirty;
    thirty.fps = 30;
    CJpegVideoStream rate;
    rate.Probe(Write("r.bkv", thirty).c_str());
    int64_t ms = 0;
    ASSERT_EQ(rate.GetLength(2, VU_MS, &ms), VS_OK);
    EXPECT_EQ(ms, 3333);

    BkvOptions gaps;
    gaps.emptyFrames = {5, 6};
    CJpegVideoStream g;
    g.Open(Write("g.bkv", gaps).c_str(), &kVideoFormatRGB24, 0);
    ASSERT_EQ(g.Start(VU_MS, 0, 0), VS_OK);
    for (int64_t t : {200, 240, 160}) {  // frames 5, 6 show frame 4
        int64_t pos = t;
        const uint8_t* pic = nullptr;
        ASSERT_EQ(g.GetFrame(VU_MS, &pos, nullptr, &pic, 0), VS_OK);
        EXPECT_LE(CentreDistance(pic, 4), 6) << t;
    }
    BkvOptions first;
    first.emptyFrames = {0};
    CJpegVideoStream f;
    f.Open(Write("f.bkv", first).c_str(), &kVideoFormatRGB24, 0);
    ASSERT_EQ(f.Start(VU_MS, 0, 0), VS_OK);
    int64_t pos = 0;
    const uint8_t* pic = nullptr;
    EXPECT_EQ(f.GetFrame(VU_MS, &pos, nullptr, &pic, 0), VS_FAIL);

    BkvOptions inList;
    inList.headerInList = true;
    BkvOptions otherForm;
    otherForm.form = "BKXXXX64";
    BkvOptions noRate;
    noRate.fps = 0;
    BkvOptions hugeCount;
    hugeCount.frameCountOverride = int64_t{1} << 40;
    const std::pair<const char*, BkvOptions> refused[] = {
        {"list.bkv", inList}, {"form.bkv", otherForm}, {"rate0.bkv", noRate}, {"huge.bkv", hugeCount}};
    for (const auto& [name, o] : refused) {
        CJpegVideoStream s;
        const std::string p = Write(name, o, 10);
        const bool opens = s.Probe(p.c_str()) == VS_OK && s.Start(VU_MS, 0, 0) == VS_OK;
        EXPECT_FALSE(opens) << name;
    }
}

TEST_F(JpegContainer, DamagedFilesFailWithoutReadingOutsideTheirBuffers) {
    // Every cut of a small container and every byte flipped in turn: a failure code
    // or a picture, nothing else (the sanitizer build checks the reads).
    std::vector<std::string> j(jpegs_->begin(), jpegs_->begin() + 3);
    const std::vector<uint8_t> whole = MakeBkv(j, BkvOptions{});
    const std::string path = F("damaged.bkv");
    auto tryFile = [&](const std::vector<uint8_t>& bytes) {
        WriteBytes(path, bytes);
        CJpegVideoStream s;
        s.Open(path.c_str(), &kVideoFormatRGB24, 0);
        if (s.Start(VU_MS, 0, 0) != VS_OK) return;
        for (int64_t t : {0, 40, 80, 120, 121}) {
            int64_t pos = t;
            const uint8_t* pic = nullptr;
            const int32_t r = s.GetFrame(VU_MS, &pos, nullptr, &pic, 0);
            EXPECT_TRUE(r == VS_OK || r == VS_FAIL) << r;
            if (r == VS_OK) EXPECT_NE(pic, nullptr);
        }
        s.Stop();
    };
    for (size_t n = 0; n < whole.size(); n += 5) tryFile(std::vector<uint8_t>(whole.begin(), whole.begin() + n));
    for (size_t k = 8; k < 24 + 64 + 16 + 32 + 16; ++k) {
        std::vector<uint8_t> bad = whole;
        bad[k] ^= 0xFF;
        tryFile(bad);
    }
}

TEST_F(JpegContainer, SelectionByExtensionAndTrial) {
    // Which trials each file gets: D DV, M MPEG, A Windows Media, Q QuickTime.
    const std::string wav = F("x.wav"), mp3 = F("x.mp3"), avi = F("sound.avi");
    ASSERT_TRUE(Sox("-n -r 8000 " + Quote(wav) + " trim 0 0.1"));
    std::filesystem::copy_file(wav, mp3);
    const std::string damaged = F("bad.bkv");
    WriteBytes(damaged, std::vector<uint8_t>(100, 7));
    const std::pair<std::string, std::string> cases[] = {
        {wav, "MA"}, {mp3, "DA"}, {avi, "D"}, {damaged, "DMA"}, {F("m.mov"), "Q"}, {F("n.wmv"), "A"}};
    for (const auto& [path, trials] : cases) {
        VideoTrialLog().clear();
        ProbeVideoFile(path.c_str(), nullptr);
        EXPECT_EQ(VideoTrialLog(), trials) << path;
    }
    EXPECT_EQ(ProbeVideoFile(F("m.mov").c_str(), nullptr), 5);
    EXPECT_EQ(ProbeVideoFile(F("a.mpg").c_str(), nullptr), 3);
    EXPECT_EQ(ProbeVideoFile(F("n.wmv").c_str(), nullptr), 4);
    EXPECT_EQ(ProbeVideoFile(F("d.avi").c_str(), nullptr), 2);
    EXPECT_EQ(ProbeVideoFile(Write("p.bkv", BkvOptions{}).c_str(), nullptr), 1);
    EXPECT_EQ(GetLastMediaLength(), 176400);  // 4 s at 44 100 Hz
    // A second OpenProjectVideo opens nothing.
    ProjektInfo pi{};
    pi.pi_LinkFlags = LF_STREAMS;
    ASSERT_EQ(OpenProjectVideo(&pi, F("a.mpg").c_str()), 1);
    VideoStream* first = ProjectVideo(&pi)->pv_Streams[0];
    EXPECT_EQ(OpenProjectVideo(&pi, F("n.wmv").c_str()), 1);
    EXPECT_EQ(ProjectVideo(&pi)->pv_Streams[0], first);
    int32_t w = 0, h = 0;
    GetProjectVideoSize(&pi, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_NEAR(GetProjectVideoFrameRate(&pi), 24.0, 0.01);
    DropProjectVideo(&pi);
    EXPECT_EQ(ProjectVideo(&pi, false), nullptr);
}

}  // namespace

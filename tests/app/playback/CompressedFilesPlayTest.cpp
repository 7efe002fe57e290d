// The program opens compressed and foreign audio files as wave projects and plays them
// to the file device: an ADPCM WAV equal to ffmpeg's decode sample by sample, and MP3
// (lame), MPEG layer II (twolame) and Ogg Vorbis (oggenc) files within -70 dBFS RMS of
// ffmpeg's decode after one alignment. A damaged MP3 names its path and the reason.
// MPEG audio files of every kind Linux encoders write play as long as ffmpeg decodes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"

namespace qortest {
namespace {

std::vector<int16_t> FfmpegPcm16(const std::string& path) {
    const std::string raw = Shell("ffmpeg -v error -i " + Quote(path) + " -f s16le -c:a pcm_s16le - 2>/dev/null");
    std::vector<int16_t> v(raw.size() / 2);
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// The RMS (dBFS) of played - reference after the lag (within +-2400 frames) that fits
// a window best, over the frames both hold.
double AlignedRmsDb(const WavData& played, const std::vector<int16_t>& ref, int* lagOut) {
    const int ch = played.channels;
    const int64_t refFrames = static_cast<int64_t>(ref.size()) / ch;
    const float* p = played.samples.data();
    const int16_t* r = ref.data();
    auto rms = [&](int lag, int64_t from, int64_t to) {
        const int64_t first = std::max<int64_t>(from, -lag), end = std::min({played.frames, to, refFrames - lag});
        if (end <= first) return 1e30;
        const size_t n = static_cast<size_t>((end - first) * ch);
        return numeric::DiffEnergy(p + first * ch, 1, r + (first + lag) * ch, 1, n, 1.0 / 32768.0) /
               static_cast<double>(n);
    };
    int lag = 0;
    double best = 1e30;
    for (int l = -2400; l <= 2400; ++l)
        if (const double e = rms(l, 2400, 2400 + 4096); e < best) best = e, lag = l;
    *lagOut = lag;
    return 10 * std::log10(rms(lag, 0, played.frames) + 1e-20);
}

TEST(CompressedFilesPlay, EachKindPlaysAsItsDecode) {
    ScratchDir dir;
    const std::string src = dir.File("src.wav");
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(src) + " synth 1.2 sine 330 sine 520 vol 0.5 : synth 0.3 pinknoise vol 0.5"));
    const struct {
        const char* name;
        std::string make;
        bool exact;
    } cases[] = {
        {"ima.wav", "sox " + Quote(src) + " -e ima-adpcm " + Quote(dir.File("ima.wav")), true},
        {"a.mp3", "lame --quiet -b 160 " + Quote(src) + " " + Quote(dir.File("a.mp3")), false},
        {"a.mpg", "twolame --quiet -b 224 " + Quote(src) + " " + Quote(dir.File("a.mpg")), false},
        {"a.ogg", "oggenc -Q -q 6 " + Quote(src) + " -o " + Quote(dir.File("a.ogg")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Shell(c.make + " >/dev/null 2>&1; echo $?"), "0\n");
        const std::string out = dir.File(std::string(c.name) + ".out.wav");
        const ProgramRun run = RunProgram(dir.Path(), dir.File(c.name), out);
        ASSERT_EQ(run.status, 0) << run.log;
        const WavData played = ReadWav(out);
        ASSERT_EQ(played.channels, 2);
        ASSERT_EQ(played.rate, 44100);
        std::vector<int16_t> ref = FfmpegPcm16(dir.File(c.name));
        ASSERT_GT(ref.size(), 80000u);
        if (c.exact) {
            // The "fact" length: ffmpeg's decode also holds the padding of the last block.
            ASSERT_GE(played.frames * 2, static_cast<int64_t>(ref.size()) - 4096);
            double worst = 0;
            for (int64_t f = 0; f < std::min<int64_t>(played.frames, ref.size() / 2); ++f)
                for (int ch = 0; ch < 2; ++ch)
                    worst = std::max(worst, std::fabs(played.At(f, ch) - ref[f * 2 + ch] / 32768.0));
            EXPECT_EQ(worst, 0);
        } else {
            int lag = 0;
            EXPECT_LE(AlignedRmsDb(played, ref, &lag), -70.0) << "lag " << lag;
        }
    }
}

// MPEG audio files as Linux encoders write them: low bitrates, MPEG-2 and MPEG-2.5 rates,
// mono and stereo, CBR and VBR, ID3v1 and ID3v2 tags (one larger than the first frame
// search), ffmpeg's Info frame, ".mp2" layer II, the sound of ".mpg" videos. Each plays as long as ffmpeg decodes it
// (the encoder's delay and padding left out) and within its rounding of ffmpeg's decode.
TEST(CompressedFilesPlay, MpegAudioFilesOfLinuxEncodersPlayAsFfmpegDecodesThem) {
    ScratchDir dir;
    const std::string st = dir.File("st.wav"), mono22 = dir.File("m22.wav"), mono8 = dir.File("m8.wav"),
                      mono48 = dir.File("m48.wav");
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(st) + " synth 0.6 sine 330 sine 520 vol 0.5"));
    ASSERT_TRUE(Sox("-n -r 22050 -c 1 -b 16 " + Quote(mono22) + " synth 0.6 sine 440 vol 0.5"));
    ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(mono8) + " synth 0.6 sine 300 vol 0.5"));
    ASSERT_TRUE(Sox("-n -r 48000 -c 1 -b 16 " + Quote(mono48) + " synth 0.6 sine 440 vol 0.5"));
    const std::string cover = dir.File("cover.png");
    ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i color=red:s=32x32 -frames:v 1 " + Quote(cover) + " >/dev/null 2>&1; echo $?"),
              "0\n");
    const struct {
        const char* name;
        std::string make;
        int channels;
    } cases[] = {
        {"cbr-id3v2-big.mp3", "lame --quiet -b 128 --tt Title --add-id3v2 --pad-id3v2-size 150000 " + Quote(st), 2},
        {"vbr.mp3", "lame --quiet -V 4 " + Quote(st), 2},
        // A cover picture in the leading ID3v2 tag (lame's and ffmpeg's).
        {"picture.mp3", "lame --quiet -b 128 --ti " + Quote(cover) + " " + Quote(st), 2},
        {"ffpicture.mp3", "ffmpeg -v error -y -i " + Quote(st) + " -i " + Quote(cover) +
                              " -map 0 -map 1 -c:a libmp3lame -c:v copy -id3v2_version 3 -f mp3", 2},
        {"id3v1.mp3", "lame --quiet -b 96 --tt Title --id3v1-only " + Quote(st), 2},
        {"low-mono.mp3", "lame --quiet -b 64 " + Quote(mono22), 1},
        {"mpeg25.mp3", "lame --quiet -b 24 " + Quote(mono8), 1},
        {"ffmpeg.mp3", "ffmpeg -v error -y -i " + Quote(st), 2},
        {"layer2.mp2", "twolame --quiet -b 96 " + Quote(mono48), 1},
        {"ffmpeg.mp2", "ffmpeg -v error -y -i " + Quote(st) + " -c:a mp2", 2},
        // The other names of MPEG audio files.
        {"layer2.mpa", "twolame --quiet -b 96 " + Quote(mono48), 1},
        {"layer2.mus", "twolame --quiet -b 192 " + Quote(st), 2},
        // Video files: the sound of an MPEG-1 system stream and of an MPEG-2 program stream.
        {"video1.mpg", "ffmpeg -v error -y -f lavfi -i testsrc=d=0.6:s=64x48:r=25 -i " + Quote(st) +
                           " -c:v mpeg1video -c:a mp2 -f mpeg", 2},
        {"video2.mpg", "ffmpeg -v error -y -f lavfi -i testsrc=d=0.6:s=64x48:r=25 -i " + Quote(st) +
                           " -c:v mpeg2video -c:a mp2 -f vob", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Shell(c.make + " " + Quote(dir.File(c.name)) + " >/dev/null 2>&1; echo $?"), "0\n");
        const std::string out = dir.File(std::string(c.name) + ".out.wav");
        const ProgramRun run = RunProgram(dir.Path(), dir.File(c.name), out);
        ASSERT_EQ(run.status, 0) << run.log;
        const WavData played = ReadWav(out);
        // lame picks a lower rate for a low bitrate by itself: the file's rate is ffprobe's.
        EXPECT_EQ(std::to_string(played.rate) + "\n",
                  Shell("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of default=nw=1:nk=1 " + Quote(dir.File(c.name))));
        const std::vector<int16_t> ref = FfmpegPcm16(dir.File(c.name));
        ASSERT_GT(ref.size(), 0u);
        ASSERT_EQ(played.channels, c.channels);
        EXPECT_EQ(played.frames, static_cast<int64_t>(ref.size() / c.channels));
        int lag = 0;
        EXPECT_LE(AlignedRmsDb(played, ref, &lag), -70.0) << "lag " << lag;
        // At the MPEG-2 rates the decoders' own delay differs by one sample.
        EXPECT_LE(std::abs(lag), 1);
    }
}

// Ogg Vorbis files as Linux encoders write them: oggenc, ffmpeg's libvorbis and sox,
// mono and stereo, 8 to 48 kHz, quality VBR and managed bitrate, with and without
// comments. Each plays at its rate and channels, as long as its stream states, and
// within the codec's rounding of ffmpeg's decode, with no lag.
TEST(CompressedFilesPlay, OggVorbisFilesOfLinuxEncodersPlayAsFfmpegDecodesThem) {
    ScratchDir dir;
    const std::string st44 = dir.File("st44.wav"), st48 = dir.File("st48.wav"), m22 = dir.File("m22.wav"),
                      m8 = dir.File("m8.wav");
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(st44) + " synth 0.3 sine 330 sine 520 vol 0.5"));
    ASSERT_TRUE(Sox("-n -r 48000 -c 2 -b 16 " + Quote(st48) + " synth 0.3 sine 440 sine 660 vol 0.5"));
    ASSERT_TRUE(Sox("-n -r 22050 -c 1 -b 16 " + Quote(m22) + " synth 0.3 sine 440 vol 0.5"));
    // Long enough at 8 kHz for the lag search, which starts 2400 frames in.
    ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(m8) + " synth 0.6 sine 300 vol 0.5"));
    const std::string comments = " -c ARTIST=Someone -c ALBUM=Demo -t Title ";
    const struct {
        const char* name;
        std::string make;  // the command; the file's path follows it
        int channels, rate;
    } cases[] = {
        {"oggenc-q4-comments.ogg", "oggenc -Q -q 4" + comments + Quote(st44) + " -o", 2, 44100},
        {"oggenc-managed.ogg", "oggenc -Q --managed -b 128 " + Quote(st48) + " -o", 2, 48000},
        {"oggenc-m22.ogg", "oggenc -Q -q 2" + comments + Quote(m22) + " -o", 1, 22050},
        {"oggenc-m8.ogg", "oggenc -Q -q 0 " + Quote(m8) + " -o", 1, 8000},
        {"ffmpeg-q3.ogg", "ffmpeg -v error -y -i " + Quote(st48) + " -c:a libvorbis -q:a 3 -metadata title=Take", 2, 48000},
        {"ffmpeg-abr-m22.ogg", "ffmpeg -v error -y -i " + Quote(m22) + " -c:a libvorbis -b:a 48k", 1, 22050},
        {"ffmpeg-m8.ogg", "ffmpeg -v error -y -i " + Quote(m8) + " -c:a libvorbis -q:a 1 -metadata artist=A", 1, 8000},
        {"sox-st44.ogg", "sox " + Quote(st44) + " -C 5", 2, 44100},
        {"sox-m22.ogg", "sox " + Quote(m22) + " -C 3", 1, 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Shell(c.make + " " + Quote(dir.File(c.name)) + " >/dev/null 2>&1; echo $?"), "0\n");
        const std::string out = dir.File(std::string(c.name) + ".out.wav");
        const ProgramRun run = RunProgram(dir.Path(), dir.File(c.name), out);
        ASSERT_EQ(run.status, 0) << run.log;
        const WavData played = ReadWav(out);
        ASSERT_EQ(played.channels, c.channels);
        ASSERT_EQ(played.rate, c.rate);
        const std::vector<int16_t> ref = FfmpegPcm16(dir.File(c.name));
        ASSERT_GT(ref.size(), 0u);
        // The length the stream's granule positions state (ffmpeg's own decode may end
        // a few blocks short of it or run past it).
        EXPECT_EQ(std::to_string(played.frames) + "\n",
                  Shell("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of default=nw=1:nk=1 " +
                        Quote(dir.File(c.name))));
        int lag = 0;
        EXPECT_LE(AlignedRmsDb(played, ref, &lag), -70.0) << "lag " << lag;
        EXPECT_EQ(lag, 0);
    }
}

TEST(CompressedFilesPlay, ADamagedMp3NamesItsPath) {
    ScratchDir dir;
    const std::string bad = dir.File("broken.mp3");
    std::string bytes = "ID3";
    bytes += std::string(4000, '\x5a');
    WriteTextFile(bad, bytes);
    const ProgramRun run = RunProgram(dir.Path(), bad, dir.File("out.wav"));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.log.find("Open failed"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("broken.mp3"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Can't initialize media driver for this audio format."), std::string::npos) << run.log;
}

// Files only the media-stream decoder reads (FLAC, AAC in M4A, Opus in Ogg, mono and
// stereo, 8 to 48 kHz) play from the command line: each is converted once into a wave
// file beside it, and what plays is ffmpeg's 16-bit decode of the file (FLAC exactly,
// the lossy kinds within one step of its rounding), in every channel and frame.
TEST(CompressedFilesPlay, FlacAacAndOpusFilesPlayAsFfmpegDecodesThem) {
    ScratchDir dir;
    const std::string st = dir.File("st.wav"), m8 = dir.File("m8.wav");
    ASSERT_TRUE(Sox("-n -r 48000 -c 2 -b 16 " + Quote(st) + " synth 0.4 sine 330 sine 520 vol 0.5"));
    ASSERT_TRUE(Sox("-n -r 8000 -c 1 -b 16 " + Quote(m8) + " synth 0.4 sine 300 vol 0.5"));
    const struct {
        const char* name;
        std::string make;
        int channels, rate;
        double step;  // the largest difference allowed, in 16-bit steps
    } cases[] = {
        {"st.flac", "ffmpeg -v error -y -i " + Quote(st), 2, 48000, 0},
        {"m8.flac", "ffmpeg -v error -y -i " + Quote(m8), 1, 8000, 0},
        {"st.m4a", "ffmpeg -v error -y -i " + Quote(st) + " -c:a aac -b:a 128k", 2, 48000, 1},
        {"st.opus", "ffmpeg -v error -y -i " + Quote(st) + " -c:a libopus -b:a 96k", 2, 48000, 1},
        {"st.asf", "ffmpeg -v error -y -i " + Quote(st) + " -c:a wmav2 -b:a 128k", 2, 48000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Shell(c.make + " " + Quote(dir.File(c.name)) + " >/dev/null 2>&1; echo $?"), "0\n");
        const std::string out = dir.File(std::string(c.name) + ".out.wav");
        const ProgramRun run = RunProgram(dir.Path(), dir.File(c.name), out);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_TRUE(std::filesystem::exists(dir.File(std::string(c.name) + ".WAV")));
        const WavData played = ReadWav(out);
        ASSERT_EQ(played.channels, c.channels);
        ASSERT_EQ(played.rate, c.rate);
        const std::vector<int16_t> ref = FfmpegPcm16(dir.File(c.name));
        // ffmpeg's decode of an M4A keeps the padding of the last AAC frame; the file
        // states its length, which is what plays.
        const int64_t stated = std::llround(
            std::stod(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(dir.File(c.name)))) *
            c.rate);
        const int64_t refFrames = std::min<int64_t>(static_cast<int64_t>(ref.size()) / c.channels, stated);
        ASSERT_GE(played.frames, refFrames);
        double worst = 0;
        for (int64_t f = 0; f < played.frames; ++f)
            for (int ch = 0; ch < c.channels; ++ch) {
                const double want = f < refFrames ? ref[static_cast<size_t>(f * c.channels + ch)] / 32768.0 : 0.0;
                worst = std::max(worst, std::fabs(played.At(f, ch) - want));
            }
        EXPECT_LE(worst * 32768.0, c.step);
    }
}

}  // namespace
}  // namespace qortest

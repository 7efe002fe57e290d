// The WAV-family reader: sox-made high-resolution PCM read straight from the file as
// float, split files read across the part boundaries, codec WAVs (ADPCM, GSM, A-law,
// u-law) and an AVI sound track converted to 16-bit, each against an independent
// decoder, sequentially and from random frames.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <unistd.h>

#include "ReaderTestSupport.h"
#include "audio/render/ObjectRender.h"
#include "engine/memory/Pools.h"
#include "media/ACMReader.h"
#include "media/CompressedFiles.h"
#include "storage/AudioFileHooks.h"
#include "storage/FileIdentify.h"
#include "storage/wave/StorageReaders.h"
#include "platform/codec/CodecTable.h"
#include "platform/os/files/File.h"

namespace qortest {
namespace {

// 24 and 32-bit integer and 64-bit float WAVs: every value equals sox's float decode
// (32-bit and 64-bit values within one float step: sox rounds its 32-bit
// integers to floats its own way), read-only unless asked for writing.
TEST(WaveReader, HighResolutionPcmIsReadAsFloatLikeSox) {
    ScratchDir dir;
    const struct {
        const char* name;
        const char* format;
        int channels;
        double tolerance;
    } cases[] = {{"i24.wav", "-b 24", 2, 0}, {"i32.wav", "-b 32", 1, 1.0 / (1 << 24)}, {"f64.wav", "-e floating-point -b 64", 2, 1.0 / (1 << 24)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(Sox("-n -r 48000 -c " + std::to_string(c.channels) + " " + c.format + " " + Quote(path) +
                        " synth 0.6 sine 300 sine 470 vol 0.7 : synth 0.2 whitenoise vol 0.9"));
        const std::vector<float> ref = SoxDecodeFloat(path);
        CACMReader reader(false);
        ASSERT_EQ(reader.CanRead(Win(path).c_str()), 0);
        ASSERT_EQ(reader.Open(Win(path).c_str(), nullptr, 0, nullptr), READER_S_OK);
        StreamInfo info{};
        ASSERT_EQ(reader.GetFormat(&info, 0), READER_S_OK);
        EXPECT_EQ(info.flags, STREAM_PCM_DIRECT);
        EXPECT_EQ(info.fileKind, 3u);
        EXPECT_EQ(info.format.wFormatTag, 3);
        EXPECT_EQ(info.format.wBitsPerSample, 32);
        ASSERT_EQ(info.length * c.channels, static_cast<int64_t>(ref.size()));
        const std::vector<float> all = ReadAllFrames<float>(reader, c.channels, info.length, 4093);
        double worst = 0;
        for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(all[i]) - ref[i]));
        EXPECT_LE(worst, c.tolerance);
        int64_t where = -1;
        EXPECT_LE(RandomReadsDiffer(reader, c.channels, ref, &where), c.tolerance) << "at frame " << where;
        reader.Close();
        // Opened for writing by the project that owns the file: flags 12.
        ASSERT_EQ(reader.Open(Win(path).c_str(), nullptr, READER_OPEN_WRITABLE, nullptr), READER_S_OK);
        ASSERT_EQ(reader.GetFormat(&info, 0), READER_S_OK);
        EXPECT_EQ(info.flags, STREAM_PCM_DIRECT | STREAM_WRITABLE);
    }
}

// A split file: a main file of one whole part (0x7FFEFFF0 data bytes) and the parts
// .W01 (whole) and .W02 (short), sparse. The length covers the three files in 64 bits
// and reads across both boundaries are contiguous.
TEST(WaveReader, SplitPartsReadContiguouslyAcrossTheBoundaries) {
    ScratchDir dir;
    const std::string main = dir.File("big.wav");
    const int64_t part = CACMReader::kPartSize, header = 44;
    const int align = 6;  // stereo 24-bit
    const int64_t tail = 6000;  // bytes in .W02
    auto makeFile = [&](const std::string& p, int64_t size) {
        const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    };
    makeFile(main, header + part);
    makeFile(dir.File("big.W01"), header + part);
    makeFile(dir.File("big.W02"), header + tail);
    // The header: RIFF WAVE, "fmt " of stereo 24-bit 44100 Hz, "data" of one part.
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(4, static_cast<uint32_t>(36 + part));
    put32(24, 44100);
    put32(28, 44100 * align);
    h[32] = align;
    h[34] = 24;
    std::memcpy(h + 36, "data", 4);
    put32(40, static_cast<uint32_t>(part));
    // A ramp of values across each boundary: value k at the whole-data byte
    // position of frame k from (boundary - 100 frames).
    auto sample = [](int64_t frame, int ch) { return static_cast<int32_t>((frame * 2 + ch) % 8000000) - 4000000; };
    auto writeValues = [&](int64_t fromFrame, int64_t frames) {
        for (int64_t f = fromFrame; f < fromFrame + frames; ++f)
            for (int c = 0; c < 2; ++c) {
                const int64_t byte = f * align + c * 3;
                const int partNo = static_cast<int>(byte / part);
                const std::string file = partNo == 0 ? main : dir.File("big.W0" + std::to_string(partNo));
                plat::os::File out;
                ASSERT_TRUE(out.Open(file, plat::os::OpenMode::ReadWrite));
                const int32_t v = sample(f, c);
                const uint8_t b[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
                ASSERT_EQ(out.WriteAt(header + byte % part, b, 3), 3);
            }
    };
    {
        plat::os::File out;
        ASSERT_TRUE(out.Open(main, plat::os::OpenMode::ReadWrite));
        ASSERT_EQ(out.WriteAt(0, h, 44), 44);
    }
    const int64_t boundary1 = part / align, boundary2 = 2 * part / align;
    writeValues(boundary1 - 100, 200);
    writeValues(boundary2 - 100, 200);
    CACMReader reader(false);
    ASSERT_EQ(reader.Open(Win(main).c_str(), nullptr, 0, nullptr), READER_S_OK);
    StreamInfo info{};
    ASSERT_EQ(reader.GetFormat(&info, 0), READER_S_OK);
    EXPECT_EQ(info.length, (2 * part + tail) / align);
    for (int64_t boundary : {boundary1, boundary2}) {
        std::vector<float> got(400);
        int32_t bytes = 400 * 4;
        ASSERT_EQ(reader.Read(boundary - 100, got.data(), &bytes, 0), READER_S_OK);
        for (int64_t k = 0; k < 200; ++k)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(got[k * 2 + c], static_cast<float>(sample(boundary - 100 + k, c)) / 8388608.0f)
                    << "frame " << boundary - 100 + k;
    }
    reader.Close();
    // Opened for a wave project of its own, the split file is read by this reader (the
    // storage's packed 24-bit reader knows the main file only): the project's length
    // covers every part.
    const AudioFileHooks savedFile = GetAudioFileHooks();
    const ObjectReleaseHooks savedRelease = GetObjectReleaseHooks();
    const ObjectRenderHooks savedRender = GetObjectRenderHooks();
    InstallCompressedFileHooks();
    for (bool owner : {false, true}) {
        AudioReader* opened = nullptr;
        int32_t kind = -1;
        ASSERT_TRUE(OpenDecodedSource(Win(main).c_str(), &opened, &kind, owner));
        EXPECT_EQ(kind, 0);
        EXPECT_NE(dynamic_cast<CACMReader*>(opened), nullptr);
        EXPECT_EQ(GetDetectedFileFormat().df_Length, (2 * part + tail) / align);
        EXPECT_EQ(opened->IsReadOnly(), !owner);
        std::vector<float> got(4);
        ASSERT_EQ(opened->ReadFrames(boundary2 - 1, got.data(), 16), 16);
        EXPECT_EQ(got[2], static_cast<float>(sample(boundary2, 0)) / 8388608.0f);
        delete opened;
    }
    GetAudioFileHooks() = savedFile;
    GetObjectReleaseHooks() = savedRelease;
    GetObjectRenderHooks() = savedRender;
}

// Codec WAVs against two independent decoders of the same file, read in pieces and
// from random frames: equal to ffmpeg's decode, and to sox's within each codec's
// stated bound (sox's own IMA and Microsoft ADPCM decoders round their steps
// differently; A-law, u-law and GSM 6.10 agree exactly).
TEST(WaveReader, CodecWavesEqualSoxsDecode) {
    ScratchDir dir;
    const std::string src = dir.File("src.wav");
    ASSERT_TRUE(Sox("-n -r 22050 -c 2 -b 16 " + Quote(src) + " synth 1.5 sine 300 sine 470 vol 0.6 : synth 0.3 pinknoise vol 0.7"));
    const struct {
        const char* name;
        const char* encode;
        int channels;
        double soxBoundDb;  // RMS of the difference from sox's decode (dBFS); 0: equal
    } cases[] = {{"ima.wav", "-e ima-adpcm", 2, -60},   {"ms.wav", "-e ms-adpcm", 2, -50},
                 {"alaw.wav", "-e a-law", 2, 0},        {"ulaw.wav", "-e u-law", 1, 0},
                 {"gsm.wav", "-e gsm-full-rate -r 8000 -c 1", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(Sox(Quote(src) + " " + c.encode + (c.channels == 1 && !std::strstr(c.encode, "-c 1") ? " -c 1" : "") +
                        " " + Quote(path)));
        std::vector<int16_t> ref = FfmpegDecode16(path), sox = SoxDecode16(path);
        CACMReader reader(false);
        ASSERT_EQ(reader.CanRead(Win(path).c_str()), 0);
        ASSERT_EQ(reader.Open(Win(path).c_str(), nullptr, 0, nullptr), READER_S_OK);
        StreamInfo info{};
        ASSERT_EQ(reader.GetFormat(&info, 0), READER_S_OK);
        EXPECT_EQ(info.flags, 0u);
        EXPECT_EQ(info.format.wBitsPerSample, 16);
        ASSERT_EQ(info.format.nChannels, c.channels);
        // The length is the "fact" count; sox also decodes the padding of the last block.
        const int64_t values = info.length * c.channels;
        ASSERT_LE(values, static_cast<int64_t>(ref.size()));
        ASSERT_LT(static_cast<int64_t>(ref.size()) - values, 2048 * c.channels);
        ref.resize(static_cast<size_t>(values));
        ASSERT_GE(sox.size(), ref.size());
        const std::vector<int16_t> all = ReadAllFrames<int16_t>(reader, c.channels, info.length, 1000);
        double worst = 0, worstSox = 0, squares = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
            worst = std::max(worst, std::fabs(static_cast<double>(all[i]) - ref[i]));
            const double d = static_cast<double>(all[i]) - sox[i];
            worstSox = std::max(worstSox, std::fabs(d));
            squares += d / 32768.0 * (d / 32768.0);
        }
        EXPECT_EQ(worst, 0);
        if (c.soxBoundDb == 0)
            EXPECT_EQ(worstSox, 0);
        else
            EXPECT_LE(10 * std::log10(squares / ref.size() + 1e-20), c.soxBoundDb);
        int64_t where = -1;
        EXPECT_EQ(RandomReadsDiffer(reader, c.channels, ref, &where), 0) << "at frame " << where;
    }
}

// With its codec table entry switched off, an ADPCM file is not convertible: 1 from
// CanRead, a failed Open.
TEST(WaveReader, ASwitchedOffCodecRefusesItsFiles) {
    ScratchDir dir;
    const std::string path = dir.File("ima.wav");
    ASSERT_TRUE(Sox("-n -r 8000 -c 1 -e ima-adpcm " + Quote(path) + " synth 0.2 sine 400"));
    plat::codec::SetCodecEnabled(plat::codec::Codec::ImaAdpcm, false);
    CACMReader reader(false);
    EXPECT_EQ(reader.CanRead(Win(path).c_str()), 1);
    EXPECT_EQ(reader.Open(Win(path).c_str(), nullptr, 0, nullptr), READER_E_FAIL);
    plat::codec::SetCodecEnabled(plat::codec::Codec::ImaAdpcm, true);
    EXPECT_EQ(reader.CanRead(Win(path).c_str()), 0);
}

// Which WAV files the media readers deliver at a play start: integer PCM (also
// extensible) and float below 64 bits go to the WAV readers, 64-bit float and codec
// files to the media readers. The plain files are judged by their header, so their
// answer stays with the codec entries switched off; a codec file's follows its codec.
TEST(WaveReader, MediaReaderFilesAreTheCodecAndSixtyFourBitFloatOnes) {
    ScratchDir dir;
    struct Row {
        const char* name;
        const char* sox;  // sox's output options
        bool media, mediaWithoutCodecs;
    };
    const Row rows[] = {{"u8.wav", "-c 1 -b 8", false, false},          {"s16.wav", "-c 2 -b 16", false, false},
                        {"ext16.wav", "-c 3 -b 16", false, false},      {"ext24.wav", "-c 1 -b 24", false, false},
                        {"f32.wav", "-c 2 -b 32 -e float", false, false}, {"f64.wav", "-c 1 -b 64 -e float", true, true},
                        {"ima.wav", "-c 1 -e ima-adpcm", true, false}};
    const plat::codec::Codec off[] = {plat::codec::Codec::Pcm, plat::codec::Codec::ImaAdpcm, plat::codec::Codec::MpegAudio};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.File(r.name);
        ASSERT_TRUE(Sox("-n -r 8000 " + std::string(r.sox) + " " + Quote(path) + " synth 0.05 sine 400"));
        EXPECT_EQ(IsMediaReaderFile(Win(path).c_str()), r.media);
        for (plat::codec::Codec c : off) plat::codec::SetCodecEnabled(c, false);
        EXPECT_EQ(IsMediaReaderFile(Win(path).c_str()), r.mediaWithoutCodecs);
        for (plat::codec::Codec c : off) plat::codec::SetCodecEnabled(c, true);
    }
}

// The sound track of an ffmpeg-made AVI equals ffmpeg's decode, read in pieces and
// from random frames; the file information names the AVI type.
TEST(WaveReader, AviSoundEqualsFfmpegsDecode) {
    ScratchDir dir;
    const std::string src = dir.File("src.wav"), avi = dir.File("clip.avi");
    ASSERT_TRUE(Sox("-n -r 32000 -c 2 -b 16 " + Quote(src) + " synth 1 sine 500 sine 700 vol 0.5"));
    ASSERT_TRUE(RunTool("ffmpeg -v error -y -f lavfi -i color=c=gray:s=32x24:r=5:d=1 -i " + Quote(src) +
                    " -shortest -c:v mjpeg -c:a adpcm_ima_wav " + Quote(avi)));
    const std::vector<int16_t> ref = FfmpegDecode16(avi);
    CACMReader reader(false);
    ASSERT_EQ(reader.CanRead(Win(avi).c_str()), 0);
    ASSERT_EQ(reader.Open(Win(avi).c_str(), nullptr, 0, nullptr), READER_S_OK);
    StreamInfo info{};
    ASSERT_EQ(reader.GetFormat(&info, 0), READER_S_OK);
    ASSERT_EQ(info.format.nChannels, 2);
    AudioFileInfo file{};
    file.size = sizeof file;
    ASSERT_EQ(reader.GetFileInfo(&file), READER_S_OK);
    EXPECT_STREQ(file.typeName, "Audio && Video  (AVI)");
    const int64_t frames = std::min<int64_t>(info.length, static_cast<int64_t>(ref.size()) / 2);
    ASSERT_GT(frames, 30000);
    const std::vector<int16_t> all = ReadAllFrames<int16_t>(reader, 2, frames, 1500);
    for (int64_t i = 0; i < frames * 2; ++i) ASSERT_EQ(all[i], ref[i]) << "value " << i;
    const std::vector<int16_t> head(ref.begin(), ref.begin() + frames * 2);
    int64_t where = -1;
    EXPECT_EQ(RandomReadsDiffer(reader, 2, head, &where), 0) << "at frame " << where;
}

// A 24-bit WAV whose "data" chunk claims half of its samples: read as the chunk says,
// or, with the option "IgnoreDataChunkSize", to the end of the file, every value as
// sox decodes the whole file.
TEST(WaveReader, TheDataChunkSizeOptionReadsToTheEndOfTheFile) {
    ScratchDir dir;
    const std::string path = dir.File("short.wav");
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 24 " + Quote(path) + " synth 0.4 sine 300 sine 470 vol 0.7"));
    const std::vector<float> ref = SoxDecodeFloat(path);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    const uint32_t full = static_cast<uint32_t>(bytes.size() - data - 8), half = full / 2 / 6 * 6;
    for (int i = 0; i < 4; ++i) bytes[data + 4 + i] = static_cast<uint8_t>(half >> (8 * i));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    static bool ignore = false;
    SetIgnoreDataChunkSizeOption([] { return ignore; });
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        ignore = on;
        CACMReader reader(false);
        ASSERT_EQ(reader.Open(Win(path).c_str(), nullptr, 0, nullptr), READER_S_OK);
        StreamInfo info{};
        ASSERT_EQ(reader.GetFormat(&info, 0), READER_S_OK);
        const int64_t frames = (on ? full : half) / 6;
        ASSERT_EQ(info.length, frames);
        const std::vector<float> all = ReadAllFrames<float>(reader, 2, info.length, 1000);
        ASSERT_EQ(all.size(), static_cast<size_t>(frames * 2));
        EXPECT_TRUE(std::equal(all.begin(), all.end(), ref.begin()));
    }
    SetIgnoreDataChunkSizeOption(nullptr);
}

// Damaged headers are refused without reading outside the file: a "fmt " larger than
// the file, no channels, a data chunk past the end.
TEST(WaveReader, DamagedHeadersAreRefused) {
    ScratchDir dir;
    const std::string good = dir.File("good.wav");
    ASSERT_TRUE(Sox("-n -r 8000 -c 1 -e ima-adpcm " + Quote(good) + " synth 0.2 sine 400"));
    const std::string bytes = ReadWholeFile(good);
    auto damaged = [&](const std::string& name, size_t at, const std::string& with) {
        std::string b = bytes;
        b.replace(at, with.size(), with);
        WriteTextFile(dir.File(name), b);
        return dir.File(name);
    };
    const std::string cases[] = {damaged("bigfmt.wav", 16, std::string("\xff\xff\x00\x00", 4)),
                                 damaged("nochan.wav", 22, std::string("\x00\x00", 2)),
                                 damaged("noalign.wav", 32, std::string("\x00\x00", 2))};
    for (const std::string& p : cases) {
        SCOPED_TRACE(p);
        CACMReader reader(false);
        EXPECT_NE(reader.CanRead(Win(p).c_str()), 0);
        EXPECT_NE(reader.Open(Win(p).c_str(), nullptr, 0, nullptr), READER_S_OK);
    }
}

}  // namespace
}  // namespace qortest

// The exporter factory and the shared export functions, and the WAV exporter: the
// direct 24/32-bit path read back by ffprobe and sox sample by sample, the split into
// continuation files, the codec path of 16-bit PCM, and its settings block.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "ReaderTestSupport.h"
#include "audio/devices/Converters.h"
#include "DSP/resample/StreamConverter.h"
#include "audio/kernels/Dither.h"
#include "engine/Lists.h"
#include "media/ACMExport.h"
#include "platform/codec/CodecTable.h"
#include "platform/codec/WaveCodecEncoder.h"
#include "media/AudioReaders.h"
#include "media/Exporters.h"
#include "media/MPEGExport.h"
#include "media/OGGExport.h"
#include "media/WMVExport.h"
#include "platform/win/backend/Shell.h"
#include "storage/wave/Aiff.h"

namespace qortest {
namespace {

// ffprobe's view of a written file, read by one ffprobe run (its start costs more than
// the checks): the first audio stream's and the container's entries these tests ask
// about. p("stream=a,b") gives those entries' values in ffprobe's own order, separated
// by spaces; "stream_tags=", "format=" and "format_tags=" likewise (tag names without
// regard to case). Without any of them it gives ffprobe's whole answer.
class Probed {
public:
    // The command runs once, here; later questions read the stored text. Flat output has one line
    // per entry, such as streams.stream.0.codec_name="pcm_s24le". An entry a test wants to ask
    // about must be in this -show_entries list. "2>&1" puts ffprobe's error text into the same
    // string, so a failed probe can be read in the test's message.
    explicit Probed(const std::string& path)
        : text_(Shell("ffprobe -v error -select_streams a:0 -show_entries "
                      "stream=codec_name,sample_rate,channels,bit_rate,duration:stream_tags=TITLE:"
                      "format=format_name,duration:format_tags=title,artist -of flat " +
                      Quote(path) + " 2>&1")) {}
    // Walks the flat lines and keeps those whose section and name were asked for. The values come
    // in the order of ffprobe's lines, not of the request, so an expected string such as
    // "pcm_s24le 48000 2" has to follow ffprobe's order.
    std::string operator()(const std::string& entries) const {
        const size_t eq = entries.find('=');
        const std::string section = entries.substr(0, eq);
        // The part before '=' picks the prefix a line must start with. A section name that is none
        // of the first three is taken as "format_tags".
        const std::string prefix = section == "stream"        ? "streams.stream.0."
                                   : section == "stream_tags" ? "streams.stream.0.tags."
                                   : section == "format"      ? "format."
                                                              : "format.tags.";
        // A comma on both sides lets the search below match whole names: "sample_rate,channels"
        // becomes ",sample_rate,channels,", and a key "rate" looked up as ",rate," is not found
        // inside "sample_rate".
        const std::string keys = "," + Lower(entries.substr(eq + 1)) + ",";
        std::string values;
        std::istringstream lines(text_);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find('=');
            if (line.rfind(prefix, 0) != 0 || at == std::string::npos) continue;
            const std::string key = line.substr(prefix.size(), at - prefix.size());
            // The stream prefix also fits the stream's tag lines: "streams.stream.0.tags.TITLE"
            // leaves "tags.TITLE" as its key. The dot in it drops such a line from a "stream="
            // question.
            if (key.find('.') != std::string::npos || keys.find("," + Lower(key) + ",") == std::string::npos) continue;
            std::string value = line.substr(at + 1);
            // Flat output puts quotes around text values. The size check keeps a value of a single
            // quote character from being cut as if it were a pair.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            values += (values.empty() ? "" : " ") + value;
        }
        // With no match the caller gets the whole text, so a failed comparison prints what ffprobe
        // said. A numeric test through atof then usually reads 0, because the text starts with
        // letters.
        return values.empty() ? text_ : values;
    }

private:
    static std::string Lower(std::string s) {
        // tolower takes the value of an unsigned char; a negative char, as in a tag with bytes
        // above 127, would be undefined behaviour without the inner cast.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    std::string text_;
};

// Reads the file as raw bytes. A file that can't be opened gives an empty vector and no error, so
// callers notice it through the sizes or chunks they expect.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The body of a chunk of a RIFF file (first match), empty when none.
std::vector<uint8_t> Chunk(const std::vector<uint8_t>& file, const char* id) {
    // Starts at 12, past "RIFF", the file size and the form name. The condition asks for a
    // complete 8-byte chunk head, so the reads of the id and size stay inside the file.
    for (size_t at = 12; at + 8 <= file.size();) {
        // The size is little-endian. The top byte is made unsigned before its shift, since a value
        // of 128 or more moved up by 24 would not fit a signed int.
        const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | static_cast<uint32_t>(file[at + 7]) << 24;
        if (std::memcmp(file.data() + at, id, 4) == 0)
            return {file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(std::min<size_t>(file.size(), at + 8 + size))};
        // RIFF chunks start at even offsets, so an odd body is followed by one pad byte its size
        // does not count. A body of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Builds the 18-byte format block that Configure takes, with an extra size of 0. Block align and
// byte rate are derived: 2 channels of 24 bits at 48000 Hz give 2 x 24 / 8 = 6 bytes per frame and
// 288000 bytes per second.
std::vector<uint8_t> Packed(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> p(18);
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    PackWaveFormat({tag, channels, rate, rate * align, align, bits, 0}, p.data());
    return p;
}

// Format tag 3 is IEEE float. Each value has 4 bytes, so stereo at 48000 Hz has 8 bytes per frame
// and 384000 per second.
ReaderWaveFormat FloatSource(uint16_t channels, uint32_t rate) {
    return {3, channels, rate, rate * channels * 4u, static_cast<uint16_t>(channels * 4), 32, 0};
}

// A float sine of sox as interleaved floats.
std::vector<float> SoxFloats(const ScratchDir& dir, int channels, int rate, double seconds) {
    const std::string src = dir.File("src.wav");
    // EXPECT is used because a gtest ASSERT can't return from a function with a result; a failed
    // sox run is reported and the decode is still tried. Each call writes "src.wav" anew, so two
    // calls with one folder leave the second file.
    EXPECT_TRUE(Sox("-n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -e floating-point -b 32 " +
                    Quote(src) + " synth " + std::to_string(seconds) + " sine 440 sine 1333 vol 0.7"));
    return SoxDecodeFloat(src);
}

struct DitherModeScope {
    // The member initializer runs before the constructor's body, so the old mode is saved before
    // the new one is stored. The mode is global: the scope object has to live as long as the
    // writes that depend on it, and its destructor gives later tests the old mode back.
    int32_t saved = DitherMode.load();
    explicit DitherModeScope(int32_t mode) { DitherMode.store(mode); }
    ~DitherModeScope() { DitherMode.store(saved); }
};

// Writes `values` in blocks of irregular length at their frame positions.
void WriteInBlocks(VideoExport2& e, const float* values, int64_t frames, int channels) {
    // The uneven lengths make block borders fall at changing positions in the exporter's buffers.
    // One round is 1 + 4410 + 777 + 2048 + 13 = 7249 frames. For 48000 frames, six rounds and two
    // more blocks reach 47905, and the next block is cut from 777 to the 95 frames left.
    const int32_t sizes[] = {1, 4410, 777, 2048, 13};
    int64_t at = 0;
    for (int i = 0; at < frames; ++i) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(sizes[i % 5], frames - at));
        // The position counts frames, while the pointer moves by values, hence at * channels. A
        // failed ASSERT leaves just this helper; the calling test goes on and meets the short file
        // in its later checks.
        ASSERT_EQ(e.WriteAudio(ExportBlockKind, at, values + at * channels, n, nullptr), 0);
        at += n;
    }
}

TEST(Exporters, TheFactoryMakesTheClassOfEachKind) {
    std::unique_ptr<VideoExport2> wav(CreateExporter(0)), aiff(CreateExporter(5));
    // dynamic_cast of a null pointer gives null, so these checks also fail when the factory makes
    // nothing at all.
    EXPECT_NE(dynamic_cast<CACMExport*>(wav.get()), nullptr);
    EXPECT_NE(dynamic_cast<CAIFFExport*>(aiff.get()), nullptr);
    // Kinds the factory has no class for give a null pointer. Later tests use the kinds 1, 2, 3
    // and 7 as MP3, layer II, Windows Media and Ogg.
    for (uint32_t kind : {4u, 6u, 8u, 255u}) EXPECT_EQ(CreateExporter(kind), nullptr) << kind;
    // A quiet Configure shows nothing and keeps the settings.
    for (VideoExport2* e : {wav.get(), aiff.get()}) EXPECT_EQ(e->Configure(nullptr, 1, 0), 0);
}

TEST(Exporters, FillExportFormatOfAWaveProject) {
    auto pi = std::make_unique<ProjektInfo>();
    // The list has to be set up before AddTail links the first track into it.
    InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
    // The list links the node inside each track and the tracks stay owned by these pointers, so
    // they must live until the last FillExportFormat call that walks the list.
    auto left = std::make_unique<SampleInfo>(), right = std::make_unique<SampleInfo>();
    for (SampleInfo* si : {left.get(), right.get()}) {
        si->si_Rate = 48000, si->si_Channels = 1, si->si_Bits = 24;
        AddTail(&pi->pi_TrackList, &si->node, &pi->pi_Mode);
    }
    ReaderWaveFormat f{};
    // Two mono tracks make one stereo format: 2 channels x 3 bytes = 6 bytes per frame, and 48000
    // x 6 = 288000 bytes per second.
    FillExportFormat(pi.get(), &f, 0);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 48000u);
    EXPECT_EQ(f.wBitsPerSample, 24);
    EXPECT_EQ(f.nBlockAlign, 6);
    EXPECT_EQ(f.nAvgBytesPerSec, 288000u);
    // With 1 as the last argument the format describes one mono track by itself: 3 bytes per frame
    // and 48000 x 3 = 144000 bytes per second.
    FillExportFormat(pi.get(), &f, 1);
    EXPECT_EQ(f.nBlockAlign, 3);
    EXPECT_EQ(f.nAvgBytesPerSec, 144000u);
    // A virtual project: two channels of 16 bits at the project's rate.
    pi->pi_Flags |= PF_VIRTUAL;
    // The tracks are still in the list with 48000 Hz and 24 bits. A project rate that differs from
    // theirs shows that the result below comes from the project and not from the tracks.
    pi->pi_SampleRate = 32000;
    FillExportFormat(pi.get(), &f, 0);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 32000u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    FillExportFormat(nullptr, &f, 0);  // nothing happens
}

TEST(Exporters, WriteExporterBlockPassesFrames) {
    // Overrides WriteAudio to note its arguments, so nothing is encoded and no file has to be
    // open. The start values of -1 can't be mistaken for a call that passed 0.
    struct Recorder : CACMExport {
        int64_t first = -1;
        int32_t frames = -1;
        uint32_t kind = 0;
        int32_t WriteAudio(uint32_t k, int64_t f, const void*, int32_t n, int32_t*) override {
            kind = k, first = f, frames = n;
            return 0;
        }
    } rec;
    SampleInfo track{};
    track.si_Channels = 2;
    int16_t data[2048] = {};
    // Position and length go in as single values and reach the exporter as frames of the track's
    // channels: 4410 / 2 = 2205 and 2048 / 2 = 1024.
    EXPECT_TRUE(WriteExporterBlock(&rec, &track, data, 4410, 2048));
    EXPECT_EQ(rec.kind, ExportBlockKind);
    EXPECT_EQ(rec.first, 2205);
    EXPECT_EQ(rec.frames, 1024);
    // A null exporter counts as success: there is nothing to write and the caller is not stopped.
    EXPECT_TRUE(WriteExporterBlock(nullptr, &track, data, 0, 2));
}

TEST(AcmExport, DirectPathWritesWhatSoxReadsSampleBySample) {
    ScratchDir dir;
    // The expected values below come from conversions without dither, so the exporter has to run
    // without it too; otherwise the sample by sample comparison could not hold.
    DitherModeScope plain(kDitherNone);
    const std::vector<float> src = SoxFloats(dir, 2, 48000, 1.0);
    const int64_t frames = static_cast<int64_t>(src.size()) / 2;
    // 16-bit values of the same material, for the 16-bit source.
    std::vector<int16_t> shorts(src.size());
    // The converter takes its output as bytes and its count in single values, not in frames, so
    // both channels are covered by src.size().
    FloatToInt16Plain(reinterpret_cast<uint8_t*>(shorts.data()), src.data(), static_cast<int32_t>(src.size()));
    const struct {
        uint16_t bits;
        bool floatSource;
        const char* codec;
    } cases[] = {{24, true, "pcm_s24le"}, {32, true, "pcm_s32le"}, {24, false, "pcm_s24le"}, {32, false, "pcm_s32le"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.floatSource ? " from float" : " from 16 bits"));
        const std::string out = dir.File("out.wav");
        CACMExport e;
        const std::vector<uint8_t> target = Packed(1, 2, 48000, c.bits);
        ASSERT_EQ(e.Configure(target.data(), 0, 0), 0);
        const ReaderWaveFormat source = c.floatSource ? FloatSource(2, 48000)
                                                      : ReaderWaveFormat{1, 2, 48000, 192000, 4, 16, 0};
        ASSERT_EQ(e.Open(Win(out).c_str(), 0, 0, 0, &source, 0), 0);
        EXPECT_TRUE(e.Direct());
        if (c.floatSource) {
            WriteInBlocks(e, src.data(), frames, 2);
        } else {
            // The taken count is in bytes of the source format, not of the file: 48000 frames of
            // 16-bit stereo give 192000, although the file gets 6 or 8 bytes per frame.
            int32_t taken = 0;
            ASSERT_EQ(e.WriteAudio(ExportBlockKind, 0, shorts.data(), static_cast<int32_t>(frames), &taken), 0);
            EXPECT_EQ(taken, frames * 4);
        }
        // The refused block is sent while the file is open. The duration and the value count
        // checked below then also show that it added nothing to the file.
        EXPECT_EQ(e.WriteAudio(3, 0, src.data(), 1, nullptr), READER_E_FAIL);  // another block kind
        ASSERT_EQ(e.Close(nullptr), 0);
        const Probed probe(out);
        EXPECT_EQ(probe("stream=codec_name,sample_rate,channels"), std::string(c.codec) + " 48000 2");
        EXPECT_EQ(probe("stream=duration"), "1.000000");
        const std::vector<float> got = SoxDecodeFloat(out);
        ASSERT_EQ(got.size(), src.size());
        // Four bytes per value is enough for both targets; the 24-bit case fills three of them,
        // which is why its values are read at 3 * i.
        std::vector<uint8_t> want(src.size() * 4);
        if (!c.floatSource) {
            // Sixteen bits fit into 24 or 32 without loss, so the decoded value has to be exactly
            // the source value over 32768: 16384 gives 0.5.
            for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(got[i], shorts[i] / 32768.0f) << i;
        } else if (c.bits == 24) {
            FloatToInt24Plain(want.data(), src.data(), static_cast<int32_t>(src.size()));
            // A float holds 24 significant bits, so a 24-bit integer over 8388608 is exact and
            // equality can be asked for.
            for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(got[i], ReadInt24(want.data() + 3 * i) / 8388608.0f) << i;
        } else {
            std::vector<int32_t> ints(src.size());
            FloatToInt32Dither(ints.data(), src.data(), 0, 0, static_cast<int32_t>(src.size()), nullptr, nullptr, 1);
            // A 32-bit integer can have more digits than a float holds. The division is therefore
            // done in double and rounded to float once, at the end.
            for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(got[i], static_cast<float>(ints[i] / 2147483648.0)) << i;
        }
        // The "fact" chunk holds the frames.
        const std::vector<uint8_t> fact = Chunk(FileBytes(out), "fact");
        ASSERT_EQ(fact.size(), 4u);
        // Three bytes are enough for this count of 48000 frames, so the fourth is left out. The
        // number counts frames, not values: stereo does not double it.
        EXPECT_EQ(fact[0] | fact[1] << 8 | fact[2] << 16, frames);
    }
}

TEST(AcmExport, PowrDithersShapeTheTwentyFourBitValues) {
    ScratchDir dir;
    DitherModeScope powr(4);
    const std::vector<float> src = SoxFloats(dir, 2, 48000, 0.5);
    const std::string out = dir.File("out.wav");
    CACMExport e;
    const std::vector<uint8_t> target = Packed(1, 2, 48000, 24);
    ASSERT_EQ(e.Configure(target.data(), 0, 0), 0);
    const ReaderWaveFormat source = FloatSource(2, 48000);
    ASSERT_EQ(e.Open(Win(out).c_str(), 0, 0, 0, &source, 0), 0);
    WriteInBlocks(e, src.data(), static_cast<int64_t>(src.size()) / 2, 2);
    // The file is read by sox right after this, so the export has to be closed first.
    e.Close(nullptr);
    const std::vector<float> got = SoxDecodeFloat(out);
    ASSERT_EQ(got.size(), src.size());
    // Within a few steps of the plain rounding, and not equal to it.
    int differ = 0;
    for (size_t i = 0; i < src.size(); ++i) {
        // The difference is measured in steps of the 24-bit target, 1 / 8388608 of full scale. A
        // limit of 8 steps leaves room for the shaped dither but fails on a wrong scale or a
        // shifted sample.
        const double step = std::fabs(got[i] - static_cast<double>(src[i])) * 8388608.0;
        ASSERT_LT(step, 8.0) << i;
        if (std::lrint(src[i] * 8388608.0) != std::lrint(got[i] * 8388608.0)) ++differ;
    }
    // Half a second of stereo at 48000 Hz has 48000 values, so more than 4800 of them must round
    // differently. Without this check an exporter that skipped the dither would pass the limit
    // above.
    EXPECT_GT(differ, static_cast<int>(src.size() / 10));
}

TEST(AcmExport, DataBeyondAPartGoesIntoContinuationFiles) {
    ScratchDir dir;
    DitherModeScope plain(kDitherNone);
    const std::vector<float> src = SoxFloats(dir, 2, 44100, 0.5);
    const int64_t frames = static_cast<int64_t>(src.size()) / 2;  // 22050 frames, 132300 bytes at 24 bits
    // Parts of 50000 bytes: the boundary falls inside a frame's value (50000 / 6).
    CACMExport::SetPartBytesForTest(50000);
    const std::string out = dir.File("long.wav");
    {
        CACMExport e;
        const std::vector<uint8_t> target = Packed(1, 2, 44100, 24);
        ASSERT_EQ(e.Configure(target.data(), 0, 0), 0);
        const ReaderWaveFormat source = FloatSource(2, 44100);
        ASSERT_EQ(e.Open(Win(out).c_str(), 0, 0, 0, &source, 0), 0);
        WriteInBlocks(e, src.data(), frames, 2);
        // 132300 bytes fill two parts of 50000 and leave 32300 for a third. The count is read
        // while the exporter is still open.
        EXPECT_EQ(e.PartsUsed(), 3);
        // Destroying the open exporter completes the files.
    }
    // Ends the small limit once the exporter is gone. The limit is static, so it would otherwise
    // stay for later exports in this process, such as the 3 GiB test with its far larger part
    // size.
    CACMExport::SetPartBytesForTest(0);
    // The continuation files take the place of the extension: "long.wav" is followed by "long.W01"
    // and "long.W02" in the same folder.
    const std::vector<uint8_t> a = FileBytes(out), b = FileBytes(dir.File("long.W01")), c = FileBytes(dir.File("long.W02"));
    EXPECT_EQ(Chunk(a, "data").size(), 50000u);
    EXPECT_EQ(Chunk(b, "data").size(), 50000u);
    EXPECT_EQ(Chunk(c, "data").size(), 32300u);
    EXPECT_EQ(Chunk(a, "fmt "), Chunk(b, "fmt "));
    // The first and last part hold 50000 and 32300 bytes of data, yet their "fact" chunks are
    // equal. The number in them is thus not the count of the part's own frames.
    EXPECT_EQ(Chunk(a, "fact"), Chunk(c, "fact"));
    // The three parts' data in a row are the whole export, split exactly at the boundaries.
    std::vector<uint8_t> all = Chunk(a, "data");
    for (const auto* part : {&b, &c}) {
        const std::vector<uint8_t> d = Chunk(*part, "data");
        all.insert(all.end(), d.begin(), d.end());
    }
    // The reference is the whole source converted in one call. Equality with the joined parts
    // shows that neither the block borders nor the part borders lost, repeated or changed a byte.
    std::vector<uint8_t> want(src.size() * 3);
    FloatToInt24Plain(want.data(), src.data(), static_cast<int32_t>(src.size()));
    EXPECT_EQ(all, want);
}

TEST(AcmExport, RefusalsAndTheSettingsBlock) {
    ScratchDir dir;
    CACMExport e;
    const std::vector<uint8_t> target = Packed(1, 2, 44100, 24);
    ASSERT_EQ(e.Configure(target.data(), 0, 0), 0);
    // An 8-bit source on the direct path: refused, the file stays an empty WAV.
    const ReaderWaveFormat eight{1, 2, 44100, 88200, 2, 8, 0};
    const std::string out = dir.File("eight.wav");
    // Open fails after the file has been made, so Close is still called to complete the empty WAV
    // that the next checks read.
    EXPECT_EQ(e.Open(Win(out).c_str(), 0, 0, 0, &eight, 0), READER_E_INVALIDARG);
    e.Close(nullptr);
    EXPECT_EQ(Chunk(FileBytes(out), "data").size(), 0u);
    const Probed empty(out);
    // Chunk gives an empty vector for a missing "data" chunk as well as for an empty one, so the
    // check above would pass without any file. ffprobe naming the codec shows that a readable WAV
    // is there.
    EXPECT_EQ(empty("stream=codec_name"), "pcm_s24le");
    // The empty file names the target: 16-byte PCM format, 2 channels at 44100 Hz,
    // a fact chunk of 0 frames.
    EXPECT_EQ(Chunk(FileBytes(out), "fmt ").size(), 16u);
    EXPECT_EQ(Chunk(FileBytes(out), "fact"), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(empty("stream=channels"), "2");
    EXPECT_EQ(empty("stream=sample_rate"), "44100");
    // A preset longer than the target area is refused.
    std::vector<uint8_t> huge = Packed(0x11, 2, 44100, 4);
    // Bytes 16 and 17 hold the extra size, low byte first. The block is then really resized to the
    // 273 bytes it claims, so reading all of it stays inside the vector.
    huge[16] = 255, huge[17] = 0;  // 18 + 255 bytes
    huge.resize(18 + 255);
    EXPECT_NE(e.Configure(huge.data(), 0, 0), 0);
    // The refused preset left the earlier 24-bit target in place; a failed Configure does not
    // half-change the exporter.
    EXPECT_EQ(e.Target().wBitsPerSample, 24);
    // SetSettings: none is E_POINTER; a longer block copies 292 bytes; 20 bytes change 20 bytes.
    EXPECT_EQ(e.SetSettings(nullptr, 10), READER_E_POINTER);
    std::vector<uint8_t> block(400);
    // The factor 7 is odd, so the byte values repeat only after 256 places. A copy that starts at
    // a wrong offset would show in the comparison.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_EQ(e.SetSettings(block.data(), 400), 0);
    const void* got = nullptr;
    int32_t length = 0;
    ASSERT_EQ(e.GetSettings(&got, &length), 0);
    ASSERT_EQ(length, kAcmSettingsBytes);
    // Compares the first 274 bytes of the block; the remaining bytes of the settings are not
    // checked here.
    EXPECT_EQ(std::memcmp(got, block.data(), 274), 0);
    // The long block has overwritten the target area, so the target is configured again. The copy
    // that follows is the state the 20-byte block must leave alone from its byte 20 on; it has to
    // be a copy, because TargetArea shows the live bytes.
    ASSERT_EQ(e.Configure(target.data(), 0, 0), 0);
    std::vector<uint8_t> before(e.TargetArea(), e.TargetArea() + kAcmTargetBytes);
    ASSERT_EQ(e.SetSettings(block.data(), 20), 0);
    for (int i = 0; i < kAcmTargetBytes; ++i)
        ASSERT_EQ(e.TargetArea()[i], i < 20 ? block[static_cast<size_t>(i)] : before[static_cast<size_t>(i)]) << i;
}

TEST(AcmExport, SixteenBitTargetsGoThroughThePcmStream) {
    ScratchDir dir;
    const std::string src = dir.File("src.wav");
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(src) + " synth 0.7 sine 440 sine 660"));
    const std::vector<int16_t> values = SoxDecode16(src);
    const struct {
        uint16_t channels, bits;
        const char* codec;
    } cases[] = {{2, 16, "pcm_s16le"}, {1, 16, "pcm_s16le"}, {2, 8, "pcm_u8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.channels));
        CACMExport e;
        const std::vector<uint8_t> target = Packed(1, c.channels, 44100, c.bits);
        ASSERT_EQ(e.Configure(target.data(), 0, 0), 0);
        const std::string out = dir.File("pcm.wav");
        const ReaderWaveFormat source{1, 2, 44100, 176400, 4, 16, 0};
        ASSERT_EQ(e.Open(Win(out).c_str(), 0, 0, 0, &source, 0), 0);
        // A source and target of PCM are not enough for the direct path: these 8-bit and 16-bit
        // targets go through the codec stream.
        EXPECT_FALSE(e.Direct());
        const int64_t frames = static_cast<int64_t>(values.size()) / 2;
        // The position counts frames and the values are interleaved stereo, so the pointer moves
        // by 2 * at. With 0.7 s at 44100 Hz there are 30870 frames: thirty blocks of 1000 and a
        // last one of 870.
        for (int64_t at = 0; at < frames; at += 1000)
            ASSERT_EQ(e.WriteAudio(ExportBlockKind, at, values.data() + 2 * at, static_cast<int32_t>(std::min<int64_t>(1000, frames - at)), nullptr), 0);
        e.Close(nullptr);
        EXPECT_EQ(Probed(out)("stream=codec_name,channels"), std::string(c.codec) + " " + std::to_string(c.channels));
        // Counts frames and not values: the mono and stereo targets reach the same total. It is
        // read after Close, when the whole stream has been written.
        EXPECT_EQ(e.FrameTotal(), static_cast<uint32_t>(frames));
        const std::vector<int16_t> got = SoxDecode16(out);
        ASSERT_EQ(got.size(), static_cast<size_t>(frames * c.channels));
        for (int64_t f = 0; f < frames; ++f) {
            const int l = values[2 * f], r = values[2 * f + 1];
            // The mono target is the mean of both channels, with integer division that cuts toward
            // zero: -3 and 0 give -1. An exporter that rounds in another way would differ by one
            // here.
            if (c.channels == 1) ASSERT_EQ(got[f], (l + r) / 2) << f;
            else if (c.bits == 16) ASSERT_EQ(got[2 * f], l) << f;
            else ASSERT_NEAR(got[2 * f], l, 128) << f;
        }
    }
}

// The real size: 3 GiB of 24-bit stereo data (opt-in: QOR_BIG_EXPORT=1).
TEST(AcmExport, ThreeGigabytesSplitAtThePartSize) {
    // GTEST_SKIP returns from the test, so no folder or file is made unless the variable is set.
    if (!std::getenv("QOR_BIG_EXPORT")) GTEST_SKIP() << "set QOR_BIG_EXPORT=1 to write 3 GiB";
    ScratchDir dir;
    const std::string out = dir.File("big.wav");
    CACMExport e;
    const std::vector<uint8_t> target = Packed(1, 2, 48000, 24);
    ASSERT_EQ(e.Configure(target.data(), 0, 0), 0);
    const ReaderWaveFormat source{1, 2, 48000, 192000, 4, 16, 0};
    ASSERT_EQ(e.Open(Win(out).c_str(), 0, 0, 0, &source, 0), 0);
    std::vector<int16_t> block(2 * 65536, 1000);
    // The shift is done in 64 bits because 3 GiB does not fit a 32-bit int. 3221225472 bytes at 6
    // per frame are 536870912 frames. The source has 16 bits, so 4 bytes per frame go in for 6
    // written.
    const int64_t frames = (int64_t{3} << 30) / 6;
    for (int64_t at = 0; at < frames; at += 65536)
        ASSERT_EQ(e.WriteAudio(ExportBlockKind, at, block.data(), static_cast<int32_t>(std::min<int64_t>(65536, frames - at)), nullptr), 0);
    e.Close(nullptr);
    // RIFF, "fmt " (16 bytes), "fact" and "data" heads: 56 bytes before the data.
    auto dataSize = [](const std::string& path) {
        // Reads just the head instead of loading gigabytes through FileBytes. The heads add up to
        // 12 + (8 + 16) + (8 + 4) + 8 = 56, which puts the "data" id at 48 and its size at 52.
        std::ifstream f(path, std::ios::binary);
        uint8_t head[56] = {};
        f.read(reinterpret_cast<char*>(head), 56);
        EXPECT_EQ(std::memcmp(head + 48, "data", 4), 0);
        // The top byte is widened before the shift, because a size of 2 GiB or more would reach
        // the sign bit of a 32-bit int.
        return head[52] | head[53] << 8 | head[54] << 16 | static_cast<int64_t>(head[55]) << 24;
    };
    // The first part is a whole number of frames: 2147418096 / 6 = 357903016. The second part
    // holds the other 1073807376 bytes.
    EXPECT_EQ(dataSize(out), 2147418096);
    EXPECT_EQ(dataSize(dir.File("big.W01")), frames * 6 - 2147418096);
    // Head plus data and nothing else: the data size is even, so no pad byte follows.
    EXPECT_EQ(std::filesystem::file_size(out), static_cast<uintmax_t>(2147418096 + 56));
}

// ---- lossy exports ----

// The RMS error (dB of full scale) of one channel of a decode against the source,
// after aligning the two.
double ChannelErrorDb(const std::vector<int16_t>& decoded, int decodedChannels, const std::vector<int16_t>& source,
                      int sourceChannels, int channel, const std::function<int(const int16_t*)>& want = nullptr) {
    std::vector<int16_t> a, b;
    // Takes one channel out of the interleaved decode. The source channel below is picked
    // separately, so a decode and a source with different channel counts can be compared.
    for (size_t f = 0; f * decodedChannels < decoded.size(); ++f) a.push_back(decoded[f * decodedChannels + channel]);
    for (size_t f = 0; f * sourceChannels < source.size(); ++f)
        b.push_back(static_cast<int16_t>(want ? want(&source[f * sourceChannels]) : source[f * sourceChannels + std::min(channel, sourceChannels - 1)]));
    int lag = 0;
    // A codec may delay its output; comparing without aligning would measure that delay and not
    // the codec's error. The lag found is passed back and can be printed through the variable
    // below.
    const double db = AlignedRmsDb(a, b, 1, 2400, &lag);
    if (std::getenv("QOR_SHOW_ERRORS")) std::fprintf(stderr, "lag %d error %.1f dB\n", lag, db);
    return db;
}

// A source of two sweeps (up on one channel, down on the other: no period that
// would make the alignment ambiguous) as 16-bit values.
std::vector<int16_t> TwoTones(const ScratchDir& dir, int channels, int rate, double seconds, const char* name = "tones.wav") {
    const std::string src = dir.File(name);
    const std::string remix = channels == 2 ? " remix 1 2" : "";
    // sox makes both sweeps even for a mono source and "remix 1" then keeps the first, so mono is
    // the rising sweep. The file stays in the folder under `name`; a second source in one test
    // needs another name if the first file is still to be read.
    EXPECT_TRUE(Sox("-n -r " + std::to_string(rate) + " -c 2 -b 16 " + Quote(src) + " synth " + std::to_string(seconds) +
                    " sine 200-2000 sine 3000-500 vol 0.5" + (channels == 1 ? std::string(" remix 1") : remix)));
    return SoxDecode16(src);
}

// Encodes `values` through the exporter in blocks of 1000 frames.
void Export(VideoExport2& e, const std::string& path, const std::vector<int16_t>& values, uint16_t channels, uint32_t rate) {
    const ReaderWaveFormat source{1, channels, rate, rate * channels * 2u, static_cast<uint16_t>(channels * 2), 16, 0};
    // The source format goes to the exporter before Open and again with it; both calls get the
    // same structure. Channels, codec or bitrate have to be chosen before this helper is called,
    // as it opens, writes and closes in one go.
    ASSERT_EQ(e.SetFormat(&source, 0), 0);
    ASSERT_EQ(e.Open(Win(path).c_str(), 0, 0, 0, &source, 0), 0);
    const int64_t frames = static_cast<int64_t>(values.size()) / channels;
    for (int64_t at = 0; at < frames; at += 1000)
        ASSERT_GE(e.WriteAudio(ExportBlockKind, at, values.data() + at * channels, static_cast<int32_t>(std::min<int64_t>(1000, frames - at)), nullptr), 0);
    ASSERT_EQ(e.Close(nullptr), 0);
}

// What our reader of the kind decodes of a file, all frames.
std::vector<int16_t> ReadBack(const std::string& path, int channels) {
    int32_t kind = -1;
    std::unique_ptr<AudioReader2> r(CreateAudioReader(Win(path).c_str(), &kind, 0));
    EXPECT_NE(r, nullptr);
    // The EXPECT above reports a missing reader but does not stop, so the pointer is tested again
    // before its use. A reader that is missing or can't open the file gives an empty vector.
    if (!r || r->Open(Win(path).c_str(), nullptr, 0, nullptr) != READER_S_OK) return {};
    StreamInfo info{};
    r->GetFormat(&info, 0);
    // The length the reader reports is used as the number of frames to read, so a wrong length
    // shows in the decoded material.
    return ReadAllFrames<int16_t>(*r, channels, info.length, 4096);
}

// The Ogg bitrate and the variable bitrate switch are globals shared by all exporters. An object
// of this type at the top of a test keeps their values and puts them back at its end, also when an
// ASSERT leaves the test early.
struct OggChoice {
    uint8_t saved = OggVariableBitrate;
    int32_t bitrate = OggBitrate;
    ~OggChoice() { OggVariableBitrate = saved, OggBitrate = bitrate; }
};

TEST(OggExport, VariableAndConstantBitratesDecodeToTheSource) {
    ScratchDir dir;
    OggChoice keep;
    const std::vector<int16_t> src = TwoTones(dir, 2, 44100, 2.0);
    EXPECT_NEAR(OggQualityOfBitrate(128000), 0.425, 0.0005);
    for (uint8_t vbr : {1, 0}) {
        SCOPED_TRACE(vbr ? "VBR" : "CBR");
        // The exporter reads its choice from the globals, so they are set before it is made and
        // opened.
        OggVariableBitrate = vbr;
        OggBitrate = 128000;
        const std::string out = dir.File(vbr ? "vbr.ogg" : "cbr.ogg");
        std::unique_ptr<VideoExport2> e(CreateExporter(7));
        ASSERT_NE(e, nullptr);
        Export(*e, out, src, 2, 44100);
        const Probed probe(out);
        EXPECT_EQ(probe("stream=codec_name,sample_rate,channels"), "vorbis 44100 2");
        EXPECT_NEAR(std::atof(probe("format=duration").c_str()), 2.0, 0.01);
        // The nominal bitrate of the stream header (a tone needs far fewer bits).
        if (!vbr) EXPECT_EQ(probe("stream=bit_rate"), "128000");
        const std::vector<int16_t> decoded = FfmpegDecode16(out);
        // An error of -30 dB is about 3 % of full scale. Each channel is measured alone, so
        // swapped channels fail because their sweeps differ.
        for (int c = 0; c < 2; ++c) EXPECT_LT(ChannelErrorDb(decoded, 2, src, 2, c), -30.0) << "channel " << c;
        // The same limit is applied to the project's own reader, so the file has to suit both an
        // independent decoder and the one the program opens it with.
        const std::vector<int16_t> ours = ReadBack(out, 2);
        for (int c = 0; c < 2; ++c) EXPECT_LT(ChannelErrorDb(ours, 2, src, 2, c), -30.0) << "ours, channel " << c;
    }
}

TEST(OggExport, ChannelsBlocksTagsAndSettings) {
    ScratchDir dir;
    OggChoice keep;
    OggVariableBitrate = 1;
    OggBitrate = 160000;
    const std::vector<int16_t> stereo = TwoTones(dir, 2, 44100, 1.0), mono = TwoTones(dir, 1, 44100, 1.0, "mono.wav");
    // Stereo to mono averages the two channels.
    {
        COGGExport e;
        e.SetChosenChannels(1);
        Export(e, dir.File("down.ogg"), stereo, 2, 44100);
        EXPECT_EQ(Probed(dir.File("down.ogg"))("stream=channels"), "1");
        // Gives ChannelErrorDb the value one mono sample should have: frames of 1000 and 500 give
        // 750. With it the channel number 0 refers to the decode alone.
        const auto mean = [](const int16_t* f) { return (f[0] + f[1]) / 2; };
        EXPECT_LT(ChannelErrorDb(FfmpegDecode16(dir.File("down.ogg")), 1, stereo, 2, 0, mean), -30.0);
    }
    // Mono to stereo doubles it; the tag shows in the header.
    {
        COGGExport e;
        e.SetChosenChannels(2);
        ASSERT_EQ(e.SetTag("TITLE", "First"), 0);
        // The key differs from the first one in its case and still names the same tag: the later
        // value replaces "First" instead of adding a second entry.
        ASSERT_EQ(e.SetTag("title", "Second take"), 0);
        Export(e, dir.File("up.ogg"), mono, 1, 44100);
        const std::vector<int16_t> decoded = FfmpegDecode16(dir.File("up.ogg"));
        for (int c = 0; c < 2; ++c) EXPECT_LT(ChannelErrorDb(decoded, 2, mono, 1, c), -30.0) << c;
        EXPECT_EQ(Probed(dir.File("up.ogg"))("stream_tags=TITLE"), "Second take");
    }
    // 2500 frames are encoded in blocks of 1024, 1024 and 452; Close without Open fails.
    {
        COGGExport e;
        const ReaderWaveFormat source{1, 2, 44100, 176400, 4, 16, 0};
        ASSERT_EQ(e.Open(Win(dir.File("blocks.ogg")).c_str(), 0, 0, 0, &source, 0), 0);
        ASSERT_EQ(e.WriteAudio(ExportBlockKind, 0, stereo.data(), 2500, nullptr), 0);
        // The chunks of one WriteAudio call: 1024 + 1024 + 452 = 2500. The short rest is encoded
        // at once and not kept for the next call.
        EXPECT_EQ(e.LastChunks(), (std::vector<int32_t>{1024, 1024, 452}));
        EXPECT_EQ(e.Close(nullptr), 0);
        EXPECT_EQ(e.Close(nullptr), READER_E_FAIL);
    }
    // The 20-byte settings block carries the choice to a new exporter.
    COGGExport a;
    a.SetChosenChannels(1);
    const void* block = nullptr;
    int32_t length = 0;
    ASSERT_EQ(a.GetSettings(&block, &length), 0);
    ASSERT_EQ(length, kOggSettingsBytes);
    // The block is copied, because GetSettings gives a pointer and not a buffer of the caller's
    // own, and the copy is made longer below.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + length);
    // Moves the global away from 160000, so that finding 160000 again further down can come only
    // from the block. It also shows that SetSettings changes the global and not just exporter `b`.
    OggBitrate = 64000;
    COGGExport b;
    copy.resize(30, 0xEE);  // a longer block: only 20 bytes count
    ASSERT_EQ(b.SetSettings(copy.data(), 30), 0);
    EXPECT_EQ(b.Channels(), 1);
    EXPECT_TRUE(b.Configured());
    EXPECT_EQ(OggBitrate, 160000);
    EXPECT_EQ(b.SetSettings(nullptr, 20), READER_E_POINTER);
    StreamInfo info{};
    b.GetDescription(&info, nullptr);
    // The global holds bits per second, while the description and its bitrate field use kbit/s:
    // 160000 becomes 160.
    EXPECT_STREQ(info.description, "Ogg 160 kBit/s Mono");
    EXPECT_EQ(info.validMask, 0x61u);
    EXPECT_EQ(info.fileKind, 16u);
    EXPECT_EQ(info.bitrate, 160u);
}

// Does for the two MPEG bitrates what OggChoice does for Ogg: both globals get their old values
// back when the test ends.
struct MpegChoice {
    int32_t mp2 = Mp2Bitrate, mp3 = Mp3Bitrate;
    ~MpegChoice() { Mp2Bitrate = mp2, Mp3Bitrate = mp3; }
};

TEST(MpegExport, LayerTwoStreamsDecodeToTheirSources) {
    ScratchDir dir;
    MpegChoice keep;
    // What is asked for and what is written can differ: 320 kbit/s is turned into 192 for the mono
    // source. The rate index counts within its MPEG version, so 22050 and 44100 Hz both have 0,
    // and the version bit tells them apart.
    const struct {
        int rate, channels, kbits;
        const char* kbitsWritten;
        uint32_t rateIndex, bitrateIndex;
        bool mpeg1;
    } cases[] = {{22050, 2, 128, "128000", 0, 8, false}, {44100, 1, 320, "192000", 0, 10, true},
                 {48000, 2, 256, "256000", 1, 12, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::vector<int16_t> src = TwoTones(dir, c.channels, c.rate, 1.5);
        Mp2Bitrate = c.kbits;
        std::unique_ptr<VideoExport2> e(CreateExporter(2));
        ASSERT_NE(e, nullptr);
        const std::string out = dir.File("out.mpg");
        Export(*e, out, src, static_cast<uint16_t>(c.channels), static_cast<uint32_t>(c.rate));
        // The word packs the stream's choices: bits 0 to 3 the bitrate index, bit 7 set for
        // MPEG-1, bits 10 and 11 the channel mode with 3 for mono, and bits 14 and 15 the rate
        // index. Mono at 44100 Hz thus has 10, 1, 3 and 0.
        const uint32_t word = dynamic_cast<CMP2Export&>(*e).ParameterWord();
        EXPECT_EQ(word & 0xF, c.bitrateIndex);
        EXPECT_EQ((word >> 7) & 1, c.mpeg1 ? 1u : 0u);
        EXPECT_EQ((word >> 14) & 3, c.rateIndex);
        EXPECT_EQ((word >> 10) & 3, c.channels == 1 ? 3u : 0u);
        EXPECT_EQ(Probed(out)("stream=codec_name,sample_rate,channels,bit_rate"),
                  "mp2 " + std::to_string(c.rate) + " " + std::to_string(c.channels) + " " + c.kbitsWritten);
        const std::vector<int16_t> decoded = FfmpegDecode16(out), ours = ReadBack(out, c.channels);
        // Within the codec's error (layer II at these rates: below -35 dB on every channel).
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_LT(ChannelErrorDb(decoded, c.channels, src, c.channels, ch), -35.0) << ch;
            EXPECT_LT(ChannelErrorDb(ours, c.channels, src, c.channels, ch), -35.0) << "ours " << ch;
        }
    }
}

TEST(MpegExport, LayerTwoFramesRatesAndOwnStreams) {
    ScratchDir dir;
    MpegChoice keep;
    Mp2Bitrate = 128;
    const std::vector<int16_t> src = TwoTones(dir, 2, 44100, 0.5);
    CMP2Export a, b;
    const ReaderWaveFormat source{1, 2, 44100, 176400, 4, 16, 0};
    ASSERT_EQ(a.Open(Win(dir.File("a.mp2")).c_str(), 0, 0, 0, &source, 0), 0);
    // A second export open at the same time writes its own file.
    ASSERT_EQ(b.Open(Win(dir.File("b.mp2")).c_str(), 0, 0, 0, &source, 0), 0);
    // The writes to both exporters alternate, so encoder state shared between them would mix the
    // streams. The comparison of the two files after closing depends on this order. Each block of
    // 1000 frames takes 4000 source bytes.
    for (int i = 0; i < 10; ++i) {
        int32_t taken = 0;
        ASSERT_EQ(a.WriteAudio(ExportBlockKind, i * 1000, src.data() + 2000 * i, 1000, &taken), 0);
        EXPECT_EQ(taken, 4000);
        ASSERT_EQ(b.WriteAudio(ExportBlockKind, i * 1000, src.data() + 2000 * i, 1000, nullptr), 0);
    }
    // Frames are kept until 1152 are together: 8 x 1152 = 9216, and 10000 - 9216 = 784 stay for
    // Close to pad and write.
    EXPECT_EQ(a.PendingFrames(), 784);  // 10000 frames: 8 whole frames encoded
    ASSERT_EQ(a.Close(nullptr), 0);
    ASSERT_EQ(b.Close(nullptr), 0);
    EXPECT_EQ(a.Close(nullptr), READER_E_FAIL);
    // The silent first frame, 8 frames and the padded rest: 10 frames of 1152.
    for (const char* f : {"a.mp2", "b.mp2"}) EXPECT_EQ(FfmpegDecode16(dir.File(f)).size(), 2u * 10 * 1152) << f;
    EXPECT_EQ(FileBytes(dir.File("a.mp2")), FileBytes(dir.File("b.mp2")));
    // Rates the layer has no index for, and a source that is not 16-bit.
    for (uint32_t rate : {11025u, 96000u}) {
        const ReaderWaveFormat odd{1, 2, rate, rate * 4, 4, 16, 0};
        // The closed exporter is used again here; a refused Open does not stop the later ones with
        // other rates from succeeding.
        EXPECT_EQ(a.Open(Win(dir.File("odd.mp2")).c_str(), 0, 0, 0, &odd, 0), READER_E_FAIL) << rate;
    }
    const ReaderWaveFormat floats = FloatSource(2, 44100);
    EXPECT_EQ(a.Open(Win(dir.File("odd.mp2")).c_str(), 0, 0, 0, &floats, 0), READER_E_INVALIDARG);
    // MPEG-1 again at 48000 after an MPEG-2 rate.
    for (uint32_t rate : {24000u, 48000u}) {
        const ReaderWaveFormat f{1, 2, rate, rate * 4, 4, 16, 0};
        ASSERT_EQ(a.Open(Win(dir.File("r.mp2")).c_str(), 0, 0, 0, &f, 0), 0);
        // Bit 7 has to follow each new rate: clear for 24000 Hz, set again for 48000 Hz, so
        // nothing of the previous stream is kept.
        EXPECT_EQ((a.ParameterWord() >> 7) & 1, rate >= 32000 ? 1u : 0u);
        a.Close(nullptr);
    }
    // The 12-byte settings block: bitrate, mode, marker.
    a.SetMode(1);
    const void* block = nullptr;
    int32_t length = 0;
    a.GetSettings(&block, &length);
    ASSERT_EQ(length, kMpegSettingsBytes);
    // Three little-endian 32-bit numbers. 0x80 is the 128 kbit/s set at the start of the test and
    // the first 1 is the mode set above. memcmp with a length is needed, as the zero bytes would
    // end a string comparison.
    EXPECT_EQ(std::memcmp(block, "\x80\0\0\0\x01\0\0\0\x01\0\0\0", 12), 0);
    StreamInfo info{};
    a.GetDescription(&info, nullptr);
    EXPECT_STREQ(info.description, "MPEG 128 kBit/s  JS");
    const uint8_t mono[12] = {64, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(b.SetSettings(mono, 12), 0);
    // The bitrate in the block goes to the global, so it holds for the other layer II exporters
    // too; the mode belongs to the one exporter.
    EXPECT_EQ(Mp2Bitrate, 64);
    EXPECT_EQ(b.Mode(), 3);
    EXPECT_EQ(b.SetSettings(nullptr, 12), READER_E_POINTER);
}

// The layer II encoder's entry points on their own: the parameter word alone sets the
// stream (22050 Hz mono at 64 kbit/s here, MPEG-2), every frame reaches the output, and
// an output that refuses bytes makes the encode fail; words naming no stream are refused.
TEST(MpegExport, TheEncoderEntryPointsWriteTheStreamTheWordNames) {
    ScratchDir dir;
    const std::vector<int16_t> src = TwoTones(dir, 1, 22050, 0.5);
    // Collects the encoder's output in memory. The flag can be switched while an encoder is open,
    // which lets one callback serve both the good and the failing run.
    struct Sink {
        std::vector<uint8_t> bytes;
        bool refuse = false;
    } sink;
    // The lambda captures nothing; the sink arrives through the context pointer given to
    // mase_init. The count goes both ways: it holds the bytes offered, and a refusal sets it to 0
    // before returning the error.
    const MaseOutput output = [](void* context, const uint8_t* data, int32_t* count) -> int32_t {
        auto* s = static_cast<Sink*>(context);
        if (s->refuse) return *count = 0, -13;
        s->bytes.insert(s->bytes.end(), data, data + *count);
        return 0;
    };
    // Bitrate index 4 (64 kbit/s), bits 4 and 6, MPEG-2 (bit 7 clear), mono, rate index 0.
    const uint32_t word = 0x50u | 4u | (3u << 10);
    int32_t samplesPerFrame = 0;
    MaseEncoder* handle = nullptr;
    ASSERT_EQ(mase_init(output, &sink, word, &samplesPerFrame, &handle), 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(samplesPerFrame, 1152);
    // 0.5 s at 22050 Hz are 11025 samples, so 9 whole frames of 1152 are encoded and the last 657
    // samples are left out.
    const size_t frames = src.size() / 1152;
    for (size_t f = 0; f < frames; ++f) {
        const MaseSamples samples{1, samplesPerFrame, src.data() + f * 1152};
        ASSERT_EQ(mase_encode(word, &samples, handle), 0) << f;
    }
    // Takes the address of the handle and sets it to null, so a closed encoder can't be used again
    // by mistake.
    ASSERT_EQ(mase_close(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    const std::string out = dir.File("mase.mp2");
    {
        std::ofstream f(out, std::ios::binary);
        f.write(reinterpret_cast<const char*>(sink.bytes.data()), static_cast<std::streamsize>(sink.bytes.size()));
    }
    EXPECT_EQ(Probed(out)("stream=codec_name,sample_rate,channels,bit_rate"), "mp2 22050 1 64000");
    const std::vector<int16_t> decoded = FfmpegDecode16(out);
    // At least the encoded samples must come back; the stream may hold more, so no exact number is
    // asked for.
    EXPECT_GE(decoded.size(), frames * 1152);
    // The reference is cut to the 10368 samples that were encoded, because the rest of the source
    // never reached the encoder.
    const std::vector<int16_t> whole(src.begin(), src.begin() + static_cast<long>(frames * 1152));
    EXPECT_LT(ChannelErrorDb(decoded, 1, whole, 1, 0), -25.0);

    // An output that takes nothing: the encode reports it.
    ASSERT_EQ(mase_init(output, &sink, word, &samplesPerFrame, &handle), 0);
    // Set after mase_init has succeeded, so the failure comes from the encode calls and not from
    // the start.
    sink.refuse = true;
    const MaseSamples samples{1, samplesPerFrame, src.data()};
    int32_t r = 0;
    // The first call need not reach the output, so up to four frames are tried. The loop ends at
    // the first error, which keeps the callback's own -13 for the check.
    for (int i = 0; i < 4 && r == 0; ++i) r = mase_encode(word, &samples, handle);
    EXPECT_EQ(r, -13);
    mase_close(&handle);
    // A free-format bitrate (index 0) and the reserved rate index 3.
    EXPECT_EQ(mase_init(output, &sink, word & ~0xFu, &samplesPerFrame, &handle), -1);
    EXPECT_EQ(mase_init(output, &sink, word | (3u << 14), &samplesPerFrame, &handle), -1);
    // The close above set the handle to null and neither refused mase_init stored a new one, so
    // there is nothing to free. Closing a null handle is an error and not a crash.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(mase_close(&handle), -1);
}

TEST(MpegExport, Mp3DecodesToItsSource) {
    ScratchDir dir;
    MpegChoice keep;
    const std::vector<int16_t> src = TwoTones(dir, 2, 44100, 2.0);
    std::unique_ptr<VideoExport2> e(CreateExporter(1));
    ASSERT_NE(e, nullptr);
    // The cast to a reference throws if the factory made another class, so no null check is
    // needed. The bitrate has to be set before Export opens the file.
    dynamic_cast<CMP3Export&>(*e).SetBitrate(128);
    const std::string out = dir.File("out.mp3");
    Export(*e, out, src, 2, 44100);
    const Probed probe(out);
    EXPECT_EQ(probe("stream=codec_name,sample_rate,channels,bit_rate"), "mp3 44100 2 128000");
    // MP3 is made of whole frames of 1152 samples, about 26 ms at 44100 Hz. The margin of 0.06 s
    // allows for a little over two of them.
    EXPECT_NEAR(std::atof(probe("format=duration").c_str()), 2.0, 0.06);
    const std::vector<int16_t> decoded = FfmpegDecode16(out);
    for (int c = 0; c < 2; ++c) EXPECT_LT(ChannelErrorDb(decoded, 2, src, 2, c), -25.0) << c;
    const std::vector<int16_t> ours = ReadBack(out, 2);
    for (int c = 0; c < 2; ++c) EXPECT_LT(ChannelErrorDb(ours, 2, src, 2, c), -25.0) << "ours " << c;
}

// IMA ADPCM, A-law and GSM 6.10 from a 44.1 kHz stereo source: the exporter converts
// the source to the codec's rate and channels first; ffmpeg and our reader decode the
// file to sox's conversion of the source within the codec's error.
TEST(AcmExport, CodecsWriteThroughThePreConversion) {
    ScratchDir dir;
    // Puts the rate converter in place before the exports below, which turn 44100 Hz into 22050 or
    // 8000 Hz.
    InstallPolyphaseStreamConverter();
    const std::vector<int16_t> src = TwoTones(dir, 2, 44100, 1.5);
    const struct {
        plat::codec::Codec codec;
        uint16_t tag;
        uint32_t rate;
        uint16_t channels;
        const char* name;
        double errorDb;
    } cases[] = {{plat::codec::Codec::ImaAdpcm, 0x11, 22050, 2, "adpcm_ima_wav", -30.0},
                 {plat::codec::Codec::ALaw, 6, 8000, 1, "pcm_alaw", -38.0},
                 {plat::codec::Codec::Gsm610, 0x31, 8000, 1, "gsm_ms", -18.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int driver = static_cast<int>(c.codec);
        std::vector<uint8_t> target;
        // Looks through the formats the driver offers for the tag and takes the one with the
        // wanted rate and channels; with several matches the last one stays. If none fits, the
        // target is empty and the check below ends the test before Configure sees it.
        for (const plat::codec::EncoderFormat& f : plat::codec::WaveCodecEncoder::Formats(driver, c.tag)) {
            const ReaderWaveFormat w = UnpackWaveFormat(f.packed.data());
            if (w.nSamplesPerSec == c.rate && w.nChannels == c.channels) target = f.packed;
        }
        ASSERT_FALSE(target.empty());
        CACMExport e;
        ASSERT_EQ(e.Configure(target.data(), 0, 0), 0);
        // The exporter's driver number is one above the codec's own number, and it is set after
        // Configure and before the file is opened.
        e.SetCodecDriver(driver + 1);
        const std::string out = dir.File(std::string(c.name) + ".wav");
        Export(e, out, src, 2, 44100);
        EXPECT_FALSE(e.Direct());
        const Probed probe(out);
        EXPECT_EQ(probe("stream=codec_name,sample_rate,channels"),
                  std::string(c.name) + " " + std::to_string(c.rate) + " " + std::to_string(c.channels));
        // The margin of 0.05 s leaves room for codecs that write whole blocks and fill up the last
        // one.
        EXPECT_NEAR(std::atof(probe("stream=duration").c_str()), 1.5, 0.05);
        StreamInfo info{};
        ASSERT_EQ(e.GetDescription(&info, nullptr), 0);
        EXPECT_EQ(info.validMask, 0x60u);
        EXPECT_NE(std::string(info.description).find(plat::codec::WaveCodecName(c.tag)), std::string::npos) << info.description;
        // sox's conversion of the source as the reference.
        const std::string ref = dir.File("ref.wav");
        // Uses the "tones.wav" that TwoTones left in the folder. The reference has the codec's
        // rate and channels, so the error measured is that of the codec and of the exporter's
        // conversion, not the loss of the high frequencies.
        ASSERT_TRUE(Sox(Quote(dir.File("tones.wav")) + " -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " + Quote(ref)));
        const std::vector<int16_t> want = SoxDecode16(ref), decoded = FfmpegDecode16(out), ours = ReadBack(out, c.channels);
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_LT(ChannelErrorDb(decoded, c.channels, want, c.channels, ch), c.errorDb) << ch;
            EXPECT_LT(ChannelErrorDb(ours, c.channels, want, c.channels, ch), c.errorDb) << "ours " << ch;
        }
    }
}

TEST(WmvExport, BuiltInProfileWritesWmaWithItsClipTexts) {
    ScratchDir dir;
    EXPECT_TRUE(WmaBitrateMatches(12000, 96000));
    // 12031 x 8 = 96248 still counts as 96000, while 12032 x 8 = 96256 does not: a difference of
    // 256 bit/s is already too much.
    EXPECT_TRUE(WmaBitrateMatches(12031, 96000));
    EXPECT_FALSE(WmaBitrateMatches(12032, 96000));
    std::unique_ptr<VideoExport2> made(CreateExporter(3));
    auto& e = dynamic_cast<CWMVExport&>(*made);
    // Before settings or Configure have chosen a profile there is nothing to describe, and the
    // call says so with its own error.
    EXPECT_EQ(e.GetDescription(nullptr, nullptr), WMV_E_NOTREADY);
    // A settings block with the texts; the profile list is the built-in one.
    std::vector<uint8_t> block(kWmvSettingsBytes, 0);
    // The texts lie in two fields of 256 bytes, the second at 24 + 256 = 280. snprintf ends each
    // within its field, so a long title can't run into the author.
    std::snprintf(reinterpret_cast<char*>(block.data() + 24), 256, "%s", "Night Drive");
    std::snprintf(reinterpret_cast<char*>(block.data() + 280), 256, "%s", "The Band");
    block[16] = 4;  // ActiveProfile: the fifth entry, 96 kbit/s stereo
    ASSERT_EQ(e.SetSettings(block.data(), kWmvSettingsBytes), 0);
    // Entry 4 of the profile list has taken effect: 12000 bytes per second are 96 kbit/s.
    EXPECT_EQ(e.Profile().audio.nAvgBytesPerSec, 12000u);
    // A quiet Configure(16): the 96 kbit/s 44.1 kHz stereo profile; 2, 8 and 32 carry video.
    ASSERT_EQ(e.Configure(nullptr, 1, 16), 0);
    for (uint32_t video : {2u, 8u, 32u, 3u}) {
        CWMVExport other;
        EXPECT_NE(other.Configure(nullptr, 1, video), 0) << video;
    }
    const std::vector<int16_t> src = TwoTones(dir, 2, 44100, 2.0);
    const std::string out = dir.File("out.wma");
    const ReaderWaveFormat source{1, 2, 44100, 176400, 4, 16, 0};
    ASSERT_EQ(e.Open(Win(out).c_str(), 0, 0, 0, &source, 0), 0);
    int32_t bytes = 0;
    ASSERT_EQ(e.WriteAudio(ExportBlockKind, 0, src.data(), 44100, &bytes), 0);
    ASSERT_EQ(e.WriteAudio(ExportBlockKind, 44100, src.data() + 2 * 44100, 1000, &bytes), 0);
    EXPECT_EQ(bytes, 4000);
    // The time of the last block's start in units of 100 ns: frame 44100 at 44100 Hz is one
    // second, thus 10000000.
    EXPECT_EQ(e.LastSampleTime(), 10000000);
    const int64_t frames = static_cast<int64_t>(src.size()) / 2;
    // Two seconds are 88200 frames; the 45100 already written leave 43100. The position goes on
    // without a gap.
    ASSERT_EQ(e.WriteAudio(ExportBlockKind, 45100, src.data() + 2 * 45100, static_cast<int32_t>(frames - 45100), nullptr), 0);
    ASSERT_EQ(e.Close(nullptr), 0);
    const Probed probe(out);
    EXPECT_EQ(probe("stream=codec_name,sample_rate,channels,bit_rate"), "wmav2 44100 2 96000");
    EXPECT_EQ(probe("format=format_name"), "asf");
    // The header's Title and Author (ffprobe names the author "artist").
    EXPECT_EQ(probe("format_tags=title"), "Night Drive");
    EXPECT_EQ(probe("format_tags=artist"), "The Band");
    EXPECT_NEAR(std::atof(probe("format=duration").c_str()), 2.0, 0.1);
    const std::vector<int16_t> decoded = FfmpegDecode16(out);
    // The decode starts with the first sample written (no lag) and is the source
    // within the codec's error.
    int lag = -1;
    // The lag starts at -1 so that a 0 below must come from this call. Here both channels are
    // aligned together.
    AlignedRmsDb(decoded, src, 2, 2400, &lag);
    EXPECT_EQ(lag, 0);
    for (int c = 0; c < 2; ++c) EXPECT_LT(ChannelErrorDb(decoded, 2, src, 2, c), -40.0) << c;
    // Float blocks of the mixdown's size give the same stream.
    std::vector<float> floats(src.size());
    for (size_t i = 0; i < src.size(); ++i) floats[i] = src[i] / 32768.0f;
    const ReaderWaveFormat floatSource = FloatSource(2, 44100);
    // The same exporter opens a second file after Close, now with a float source and the profile
    // chosen before.
    ASSERT_EQ(e.Open(Win(dir.File("float.wma")).c_str(), 0, 0, 0, &floatSource, 0), 0);
    for (int64_t at = 0; at < frames; at += 4096)
        ASSERT_EQ(e.WriteAudio(ExportBlockKind, at, floats.data() + 2 * at, static_cast<int32_t>(std::min<int64_t>(4096, frames - at)), nullptr), 0);
    ASSERT_EQ(e.Close(nullptr), 0);
    const std::vector<int16_t> fromFloats = FfmpegDecode16(dir.File("float.wma"));
    for (int c = 0; c < 2; ++c) EXPECT_LT(ChannelErrorDb(fromFloats, 2, src, 2, c), -40.0) << "float " << c;
}

TEST(WmvExport, ProfileFilesOfTheDefaultFolder) {
    ScratchDir dir;
    // Makes UTF-16 text with its byte order mark FF FE and a zero byte after each character. This
    // is right for ASCII text, which is what the profile below holds.
    auto utf16 = [](const std::string& text) {
        std::string bytes = "\xFF\xFE";
        for (char c : text) bytes += c, bytes += '\0';
        return bytes;
    };
    // The stream is a temporary, so it is closed at the end of this statement and the file is
    // complete when LoadProfileFile reads it.
    std::ofstream(dir.File("good.prx"), std::ios::binary) << utf16(
        "<profile version=\"589824\" name=\"Voice 32\" description=\"Speech at 32 kbit/s\"><streamconfig>"
        "<wmmediatype><waveformatex wFormatTag=\"353\" nChannels=\"1\" nSamplesPerSec=\"22050\" "
        "nAvgBytesPerSec=\"4000\" nBlockAlign=\"742\" wBitsPerSample=\"16\"/></wmmediatype></streamconfig></profile>");
    std::ofstream(dir.File("ascii.prx"), std::ios::binary) << "<profile name=\"x\"><waveformatex nChannels=\"1\"/></profile>";
    SProfileInfo p;
    ASSERT_TRUE(LoadProfileFile(Win(dir.File("good.prx")), &p));
    EXPECT_EQ(p.name, "Voice 32");
    EXPECT_EQ(p.description, "Speech at 32 kbit/s");
    EXPECT_EQ(p.audio.nSamplesPerSec, 22050u);
    EXPECT_EQ(p.audio.nChannels, 1);
    EXPECT_EQ(p.audio.nAvgBytesPerSec, 4000u);
    // Plain text without the byte order mark is refused, just like a file that does not exist.
    EXPECT_FALSE(LoadProfileFile(Win(dir.File("ascii.prx")), &p));
    EXPECT_FALSE(LoadProfileFile(Win(dir.File("missing.prx")), &p));
    // The list: the six built-in profiles first.
    const std::vector<SProfileInfo> list = BuildProfileList();
    // At least six, because the list may go on with further profiles. Entry 4 is the one the
    // settings block of the previous test chose by its number.
    ASSERT_GE(list.size(), 6u);
    EXPECT_EQ(list[4].audio.nAvgBytesPerSec * 8, 96000u);
}


// The files beside a Windows Media export and what showing the result opens: with a
// web playlist (and no slide presentation) a local test playlist is written and the
// player gets it; without one the player gets the written file; a slide presentation
// opens its frameset page from the folder of the written file.
TEST(WmvExport, TheLocalTestPlaylistAndWhatTheResultShows) {
    ScratchDir dir;
    const std::string opened = dir.File("opened.txt");
    const std::string fake = dir.File("fake-open");
    {
        std::ofstream f(fake);
        f << "#!/bin/sh\nprintf '%s\n' \"$1\" >> '" << opened << "'\n";
    }
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    // From here on ShowResult starts this script instead of a real player or browser.
    plat::win::SetShellOpenProgram(fake);
    const std::vector<int16_t> src = TwoTones(dir, 2, 44100, 0.25);
    const ReaderWaveFormat source{1, 2, 44100, 176400, 4, 16, 0};
    std::filesystem::create_directories(dir.File("pages"));
    const struct {
        int web, local, slideshow;
        bool testPlaylist, webPlaylist;
        const char* shown;  // the file the result opens
        int32_t result;
    } cases[] = {
        {1, 0, 0, true, true, "test_local.wvx", READER_E_FAIL},
        {0, 1, 0, false, false, "out.wma", READER_E_FAIL},
        {0, 0, 0, false, false, "out.wma", READER_E_FAIL},
        {1, 1, 1, false, true, "show.htm", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.web) + std::to_string(c.local) + std::to_string(c.slideshow));
        // Leftovers of the previous case would spoil this one: a playlist would seem to be
        // written, and the script appends, so an old first line would be read again.
        for (const char* name : {"test_local.wvx", "out.wvx", "opened.txt"}) std::filesystem::remove(dir.File(name));
        CWMVExport e;
        ASSERT_EQ(e.Configure(nullptr, 1, 16), 0);
        e.webWVX = c.web;
        e.localWVX = c.local;
        e.slideshow = c.slideshow;
        // The base path lies in "pages", but the page expected is "show.htm" beside the written
        // file: the name comes from here and the folder from the export.
        e.webOptions.basePath = Win(dir.File("pages/show.wma"));
        const std::string out = dir.File("out.wma");
        ASSERT_EQ(e.Open(Win(out).c_str(), 0, 0, 0, &source, 0), 0);
        ASSERT_EQ(e.WriteAudio(ExportBlockKind, 0, src.data(), static_cast<int32_t>(src.size() / 2), nullptr), 0);
        ASSERT_EQ(e.Close(nullptr), 0);
        EXPECT_EQ(Probed(out)("stream=codec_name,sample_rate,channels"), "wmav2 44100 2");
        EXPECT_EQ(std::filesystem::exists(dir.File("test_local.wvx")), c.testPlaylist);
        EXPECT_EQ(std::filesystem::exists(dir.File("out.wvx")), c.webPlaylist);
        EXPECT_EQ(e.ShowResult(), c.result);
        // The opener is a process of its own; without waiting, "opened.txt" could be read before
        // the script has written to it.
        plat::win::WaitForShellOpeners();
        std::ifstream in(opened);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, dir.File(c.shown));
    }
    // Written under a temporary name that is renamed afterwards (as File > Export Audio
    // does): the playlists are named after, and name, the file's final name.
    for (const char* name : {"test_local.wvx", "out.wvx", "opened.txt"}) std::filesystem::remove(dir.File(name));
    CWMVExport e;
    ASSERT_EQ(e.Configure(nullptr, 1, 16), 0);
    e.webWVX = 1;
    e.finalPath = Win(dir.File("final.wma"));
    ASSERT_EQ(e.Open(Win(dir.File("final.wma.part")).c_str(), 0, 0, 0, &source, 0), 0);
    ASSERT_EQ(e.WriteAudio(ExportBlockKind, 0, src.data(), static_cast<int32_t>(src.size() / 2), nullptr), 0);
    ASSERT_EQ(e.Close(nullptr), 0);
    // Taking the extension off the temporary name "final.wma.part" and adding ".wvx" would give
    // this file. Its absence shows that the playlist's name comes from finalPath.
    EXPECT_FALSE(std::filesystem::exists(dir.File("final.wma.wvx")));
    std::ifstream web(dir.File("final.wvx")), local(dir.File("test_local.wvx"));
    const std::string webText((std::istreambuf_iterator<char>(web)), std::istreambuf_iterator<char>());
    const std::string localText((std::istreambuf_iterator<char>(local)), std::istreambuf_iterator<char>());
    // The web playlist holds the bare file name, so it works wherever both files are put together.
    // The local one holds the full path. The file is still called "final.wma.part" at this point;
    // the texts already use the name it will get.
    EXPECT_NE(webText.find("<REF HREF = \"final.wma\"/>"), std::string::npos) << webText;
    EXPECT_NE(localText.find("<REF HREF = \"" + Win(dir.File("final.wma")) + "\"/>"), std::string::npos) << localText;
    EXPECT_EQ(e.ShowResult(), READER_E_FAIL);
    plat::win::WaitForShellOpeners();
    std::ifstream in(opened);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, dir.File("test_local.wvx"));
    plat::win::SetShellOpenProgram("");
}

}  // namespace
}  // namespace qortest

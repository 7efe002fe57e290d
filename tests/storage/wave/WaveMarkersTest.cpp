// WAVE marker chunks and Broadcast Wave data: round trips through files the project
// writes, chunks that ffmpeg writes, and damaged or self-contradicting chunks.
#include <gtest/gtest.h>

#include <cstring>

#include "storage/AudioFileFixture.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/WavWrite.h"
#include "storage/wave/WaveMarkers.h"

using namespace qortest;

namespace {
// Markers and ranges are turned into plain vectors, so that one comparison covers their count,
// order, positions and names. Input files are either written by a project, made by ffmpeg or sox,
// or put together chunk by chunk, which allows contents that a regular writer would not produce.
class WaveMarkersTest : public AudioFileTest {
protected:
    // The caller gets the project and has to end it with DeleteProjekt, or with CloseProjekt where
    // writing back the markers is part of the test.
    ProjektInfo* Open(const std::string& local) {
        return OpenWaveProjekt(plat::os::ToWindowsPath(local).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    }
    // Walks the first marker list in its stored order without sorting, so a comparison also tests
    // that order.
    static std::vector<std::pair<int32_t, std::string>> Markers(ProjektInfo* pi) {
        std::vector<std::pair<int32_t, std::string>> out;
        for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) out.emplace_back(m->mle_Start, m->mle_Name);
        return out;
    }
    struct R {
        int32_t left, right;
        std::string name;
        // Lets EXPECT_EQ compare whole vectors of ranges.
        bool operator==(const R&) const = default;
    };
    // The right edge is exclusive: a region of 500 frames starting at 70 appears as 70 to 570.
    static std::vector<R> Ranges(ProjektInfo* pi) {
        std::vector<R> out;
        for (auto* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r)) out.push_back({r->mle_Start, r->mle_End, r->mle_Name});
        return out;
    }
    // A WAVE fixture of 16-bit stereo silence with the given chunks after the data.
    std::string WaveWith(const std::string& chunks, int frames = 50000) {
        // The extra chunks are appended as they are, so a caller can pass sizes that contradict
        // the bytes present. A frame is 4 bytes.
        return Riff("WAVE", Fmt(1, 2, 44100, 16) + Chunk("data", std::string(static_cast<size_t>(frames) * 4, '\0')) + chunks);
    }
    std::vector<std::string> ChunkIds(const std::string& local) {
        const std::string f = ReadBytes(local);
        std::vector<std::string> ids;
        // Starts behind "RIFF", the size and the form type, and ends when fewer than 8 bytes
        // remain for another chunk header.
        for (size_t at = 12; at + 8 <= f.size();) {
            ids.push_back(f.substr(at, 4));
            const uint32_t size = GetLe32(reinterpret_cast<const uint8_t*>(f.data()) + at + 4);
            // A chunk with an odd size is followed by a pad byte that its size does not count. For
            // size 5 the walk moves on by 8 + 5 + 1 = 14 bytes.
            at += 8 + size + (size & 1);
        }
        return ids;
    }
};
}  // namespace

// Everything set here has to pass through the file, because the first project is deleted before
// the second is opened.
TEST_F(WaveMarkersTest, ProjectChunksRoundTrip) {
    ProjektInfo* pi = NewProject("marks.RAP", 1, 10000, 16, SF_RAM | SF_STEREO);
    ASSERT_NE(pi, nullptr);
    // The later marker is added first, so the ascending order found after reopening does not
    // simply repeat the order of these calls.
    AddProjektMarker(pi, 5000, "Verse");
    AddProjektMarker(pi, 100, "Intro");
    AddProjektRange(pi, 2000, 3000, "A");
    AddProjektRange(pi, 4000, 6000, "B");
    pi->pi_RangeInfo.ri_Left = 1000;
    pi->pi_RangeInfo.ri_Right = 2000;
    SetInfoString(pi, 0, "Title");
    SetInfoString(pi, 1, "Comment");
    SetInfoString(pi, 8, "Artist");
    ASSERT_TRUE(SetTempoValue(GetVrekRecord(pi, 1), 120.5, false));
    GetVrekRecord(pi, 1)->vr_Bytes[140] = 0x5A;  // an unnamed byte is carried
    pi->pi_MeterNumerator = 3;
    pi->pi_MeterDenominator = 4;
    pi->pi_Extra[0] = 1;
    // A negative number shows that the sign survives the way through the file.
    pi->pi_Extra[1] = -2;
    pi->pi_Extra[2] = 3;
    const std::string out = Local("marks.wav");
    ASSERT_EQ(WriteWavFile(plat::os::ToWindowsPath(out).c_str(), pi), 1);
    DeleteProjekt(pi);

    // The length seen by sox stays 10000 frames, so the marker chunks are not taken for audio.
    EXPECT_EQ(Shell("soxi -s " + Q(out)), "10000\n");
    // ffprobe reads the strings independently, so a mistake shared by this project's writer and
    // reader would still show.
    const std::string tags = Shell("ffprobe -v error -show_entries format_tags=title,comment,artist -of compact " + Q(out));
    EXPECT_NE(tags.find("tag:title=Title"), std::string::npos) << tags;
    EXPECT_NE(tags.find("tag:artist=Artist"), std::string::npos) << tags;

    ProjektInfo* back = Open(out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Markers(back), (std::vector<std::pair<int32_t, std::string>>{{100, "Intro"}, {5000, "Verse"}}));
    // Positions and lengths survive, but the names do not: "A" and "B" come back as generated
    // names.
    EXPECT_EQ(Ranges(back), (std::vector<R>{{2000, 3000, "F2"}, {4000, 6000, "F3"}}));
    EXPECT_EQ(back->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(back->pi_RangeInfo.ri_Right, 2000);
    EXPECT_STREQ(GetInfoString(back, 0), "Title");
    EXPECT_STREQ(GetInfoString(back, 1), "Comment");
    EXPECT_STREQ(GetInfoString(back, 8), "Artist");
    // A string that was not set reads back as null, not as an empty string.
    EXPECT_EQ(GetInfoString(back, 4), nullptr);
    EXPECT_DOUBLE_EQ(back->pi_Tempo, 120.5);
    EXPECT_EQ(back->pi_MeterNumerator, 3);
    EXPECT_EQ(back->pi_MeterDenominator, 4);
    EXPECT_EQ(GetVrekRecord(back, 0)->vr_Bytes[140], 0x5A);
    EXPECT_EQ(back->pi_Extra[1], -2);
    // Markers that came from cue points carry this flag after reading.
    for (auto* m = HeadOf<MarkerListEntry>(&back->pi_MarkerLists[0]); m; m = NextOf(m)) EXPECT_TRUE(m->mle_Flags3 & MLE3_CUE);
    DeleteProjekt(back);
    ExpectMemoryReturned();
}

// The whole part of a tempo is stored at byte 16 and the fraction at byte 20 in units of 10^-8, so
// 120.5 becomes 120 and 50000000.
TEST_F(WaveMarkersTest, TempoValues) {
    VrekRecord rec{};
    EXPECT_TRUE(SetTempoValue(&rec, 120.5, false));
    EXPECT_EQ(GetLe32(rec.vr_Bytes + 16), 120u);
    EXPECT_EQ(GetLe32(rec.vr_Bytes + 20), 50000000u);
    EXPECT_DOUBLE_EQ(GetTempoValue(&rec, 0), 120.5);
    // Gives tempo value 1 a valid 90, which the next call has to respect.
    PutLe32(rec.vr_Bytes + 128, 90);
    // With true as the last argument, a valid tempo value 1 makes the call refuse and return
    // false. The stored 120.5 therefore has to be unchanged afterwards.
    EXPECT_FALSE(SetTempoValue(&rec, 100.0, true));  // tempo value 1 is valid: kept
    EXPECT_DOUBLE_EQ(GetTempoValue(&rec, 0), 120.5);
    struct {
        // Both limits, 2 and 240, belong to the valid range; the neighbouring cases lie 0.01
        // outside it.
        double t;
        bool ok;
    } cases[] = {{2.0, true}, {240.0, true}, {1.99, false}, {240.01, false}, {0.0, false}};
    for (auto& c : cases) EXPECT_EQ(IsValidTempo(c.t), c.ok) << c.t;
    // A missing record gives 0.0, which the table above has as an invalid tempo, so it cannot be
    // mistaken for a real one.
    EXPECT_EQ(GetTempoValue(nullptr, 0), 0.0);
}

// The file is read into a separate, longer project, so only the marker reader is tested and not
// the opening of audio.
TEST_F(WaveMarkersTest, ReaderRulesOfCuePointsLabelsAndLoops) {
    ProjektInfo* pi = NewProject("rules.RAP", 1, 100000, 16, SF_RAM | SF_STEREO);
    ASSERT_NE(pi, nullptr);
    auto cue = [](uint32_t id, uint32_t pos, uint32_t blockStart, uint32_t offset) {
        return Le32(id) + Le32(pos) + "data" + Le32(0) + Le32(blockStart) + Le32(offset);
    };
    // Block align 4: block start 176400 is frame 44100.
    const std::string cues = Chunk("cue ", Le32(3) + cue(1, 50, 176400, 0) + cue(2, 150, 176400, 0) + cue(3, 70, 0, 0));
    // "labl" for the region's cue id comes before its "ltxt".
    const std::string adtl = Chunk("LIST", "adtl" + Chunk("labl", Le32(3) + std::string("Region\0", 7)) +
                                               Chunk("ltxt", Le32(3) + Le32(500) + "rgn " + std::string(8, '\0')) +
                                               Chunk("labl", Le32(1) + std::string("One\0", 4)));
    // Shorter than the record in memory, to show what happens to the bytes that the file does not
    // supply.
    const std::string vrek = Chunk("vrek", std::string(100, '\x01'));
    // The added "plst" entry is all zero after its count and must not produce a range of its own.
    WriteBytes(Local("rules.wav"), WaveWith(cues + adtl + vrek + Chunk("plst", Le32(1) + std::string(12, '\0'))));
    ASSERT_EQ(ReadWaveMarkers(pi, nullptr, Win("rules.wav").c_str()), 1);
    // Point 1 lands on 176400 / 4 = 44100 and takes its label. Point 2 repeats that block start
    // and lands on its position field, 150, and without a label its id becomes the name.
    EXPECT_EQ(Markers(pi), (std::vector<std::pair<int32_t, std::string>>{{150, "2"}, {44100, "One"}}));
    // Point 3 has a length of 500 and becomes the range 70 to 570, so it is missing from the
    // markers. Its label "Region" does not become the range's name.
    EXPECT_EQ(Ranges(pi), (std::vector<R>{{70, 570, "F2"}}));
    const VrekRecord* rec = GetVrekRecord(pi, 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->vr_Bytes[99], 1);
    // The 100 bytes of the chunk end at index 99; the rest of the record is zero.
    EXPECT_EQ(rec->vr_Bytes[100], 0);
    EXPECT_EQ(rec->vr_Bytes[175], 0);
    // A file that cannot be opened gives 0, and so does a RIFF file of another form type below.
    EXPECT_EQ(ReadWaveMarkers(pi, nullptr, Win("nothing.wav").c_str()), 0);
    WriteBytes(Local("notwave.wav"), Riff("AVI ", Chunk("data", "xx")));
    EXPECT_EQ(ReadWaveMarkers(pi, nullptr, Win("notwave.wav").c_str()), 0);
    DeleteProjekt(pi);
}

// The loop in the file has an inclusive end, while the project's range has an exclusive one.
// Reading adds one and writing takes it off again.
TEST_F(WaveMarkersTest, SamplerLoopWrittenOnlyWhenItSaysSomething) {
    ProjektInfo* pi = NewProject("loop.RAP", 1, 1000, 16, SF_RAM);
    ASSERT_NE(pi, nullptr);
    // A stored block with one loop and an empty range: no "smpl".
    std::string block = std::string(28, '\0') + Le32(1) + Le32(0) + Le32(7) + Le32(0) + Le32(10) + Le32(20) + std::string(8, '\0');
    WriteBytes(Local("one.wav"), WaveWith(Chunk("smpl", block), 1000));
    ASSERT_EQ(ReadWaveMarkers(pi, nullptr, Win("one.wav").c_str()), 1);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 10);
    // The loop ends at 20 inclusive, so the range ends at 21.
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 21);
    // 36 fixed bytes plus one loop of 24.
    EXPECT_EQ(SamplerBlockBytes(pi), 60);
    // Makes the range empty while the block read from the file is still stored.
    pi->pi_RangeInfo.ri_Right = pi->pi_RangeInfo.ri_Left;
    ASSERT_EQ(WriteWavFile(Win("out.wav").c_str(), pi), 1);
    const auto ids = ChunkIds(Local("out.wav"));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "smpl"), 0);
    // With a range the loop follows it, end inclusive.
    pi->pi_RangeInfo.ri_Left = 100;
    pi->pi_RangeInfo.ri_Right = 200;
    ASSERT_EQ(WriteWavFile(Win("out2.wav").c_str(), pi), 1);
    const std::string f = ReadBytes(Local("out2.wav"));
    const size_t at = f.find("smpl");
    ASSERT_NE(at, std::string::npos);
    // From the chunk id, 8 header bytes and 36 fixed bytes lead to the first loop, which has its
    // start at offset 8 and its end at offset 12.
    EXPECT_EQ(GetLe32(reinterpret_cast<const uint8_t*>(f.data()) + at + 8 + 36 + 8), 100u);
    EXPECT_EQ(GetLe32(reinterpret_cast<const uint8_t*>(f.data()) + at + 8 + 36 + 12), 199u);
    EXPECT_EQ(GetLe32(reinterpret_cast<const uint8_t*>(f.data()) + at + 8 + 36), 7u);  // the stored cue id stays
    DeleteProjekt(pi);
    ExpectMemoryReturned();
}

// Counts and sizes in these chunks claim more, or hold less, than a complete chunk would. The
// reader still has to return 1 and take only what the bytes present support.
TEST_F(WaveMarkersTest, DamagedChunksAreBoundedBySize) {
    struct Case {
        const char* name;
        // Most bodies go through Chunk, which sets a matching size. "chunkbeyond" is spelled out
        // by hand because its own size field has to point past the end of the file; its one
        // complete cue point is still read, although it claims two.
        std::string chunks;
        int markers, ranges;
    } cases[] = {
        {"cuecount", Chunk("cue ", Le32(0xFFFFFFFF) + Le32(1) + Le32(10) + "data" + Le32(0) + Le32(0) + Le32(10)), 1, 0},
        {"cuetiny", Chunk("cue ", "\x05\x00"), 0, 0},
        {"smplcount", Chunk("smpl", std::string(28, '\0') + Le32(1000000) + Le32(0) + std::string(32, '\0') +
                                        Le32(5) + Le32(9) + std::string(8, '\0')), 0, 0},
        {"smplshort", Chunk("smpl", std::string(20, '\0')), 0, 0},
        {"infohuge", Chunk("LIST", "INFO" + std::string("INAM") + Le32(0x7FFFFFFF) + "Name"), 0, 0},
        {"adtlbad", Chunk("LIST", "adtl" + std::string("labl") + Le32(2) + "ab" + "ltxt" + Le32(0xFFFFFF00)), 0, 0},
        {"chunkbeyond", std::string("cue ") + Le32(0x7FFFFFF0) + Le32(2) + Le32(1) + Le32(5) + "data" + Le32(0) + Le32(0) + Le32(5), 1, 0},
        {"vrekhuge", Chunk("vrek", std::string(5000, '\x02')), 0, 0},
        {"vrekempty", Chunk("vrek", ""), 0, 0},
        {"smplempty", Chunk("smpl", ""), 0, 0},
        {"infoempty", Chunk("LIST", ""), 0, 0},
    };
    for (auto& c : cases) {
        // A new project for each case keeps the strings, loops and markers of one case out of the
        // next.
        ProjektInfo* pi = NewProject("bad.RAP", 1, 100000, 16, SF_RAM);
        ASSERT_NE(pi, nullptr);
        WriteBytes(Local("bad.wav"), WaveWith(c.chunks, 100));
        EXPECT_EQ(ReadWaveMarkers(pi, nullptr, Win("bad.wav").c_str()), 1) << c.name;
        EXPECT_EQ(pi->pi_MarkerCounts[0], c.markers) << c.name;
        EXPECT_EQ(pi->pi_RangeCount, c.ranges) << c.name;
        // The chunk claims 1000000 loops, but 48 bytes follow the fixed part, enough for two. They
        // describe 0..0 and 5..9, and a left edge of 0 rather than 5 shows that the second is not
        // used.
        if (std::string(c.name) == "smplcount") {
            EXPECT_EQ(SamplerBlockBytes(pi), 36 + 2 * 24);  // the loops the chunk holds
            EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 0);         // first loop 0..0 is a loop over nothing but kept
        }
        if (std::string(c.name) == "infohuge") {
            // The claimed length of 0x7FFFFFFF is cut to the four characters that are there.
            EXPECT_STREQ(GetInfoString(pi, 0), "Name");
        }
        DeleteProjekt(pi);
    }
    ExpectMemoryReturned();
}

// Follows one file through opening, extending its coding history, closing with the markers stored
// and opening again. The audio and the description have to come through unchanged.
TEST_F(WaveMarkersTest, BroadcastWaveOfFfmpegMovesBehindTheAudio) {
    const std::string src = Local("bwf.wav");
    Run("ffmpeg -y -f lavfi -i sine=f=440:d=0.2 -ac 2 -write_bext 1 -metadata title=Song -metadata comment=Remark "
        "-metadata description=Desc -metadata originator=Orig -metadata originator_reference=Ref "
        "-metadata origination_date=2020-01-02 -metadata origination_time=03:04:05 -metadata time_reference=12345 "
        "-metadata coding_history=A=PCM,F=44100 " + Q(src));
    // Decoded before the project touches the file, for the comparison after closing.
    const std::string samples = SoxRaw(src);
    ASSERT_EQ(ChunkIds(src).back(), "data");  // ffmpeg puts "bext" in front of the audio
    ProjektInfo* pi = Open(src);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = Track(pi, 0);
    BextInfo b;
    ASSERT_TRUE(GetTrackBext(si, &b));
    EXPECT_TRUE(si->si_TrackFlags2 & TF2_BWF);
    EXPECT_EQ(b.Description, "Desc");
    EXPECT_EQ(b.Originator, "Orig");
    EXPECT_EQ(b.OriginatorReference, "Ref");
    EXPECT_EQ(b.OriginationDate, "2020-01-02");
    EXPECT_EQ(b.OriginationTime, "03:04:05");
    EXPECT_EQ(b.TimeReference, 12345u);
    // The text has 13 characters and 14 are asked for, so the match also shows that nothing
    // follows it, not even a line break. The break expected in the final history is therefore
    // added along with the new line.
    EXPECT_EQ(b.CodingHistory.substr(0, 14), "A=PCM,F=44100");
    EXPECT_STREQ(GetInfoString(pi, 0), "Song");
    EXPECT_STREQ(GetInfoString(pi, 1), "Remark");
    // The take range carries the time reference.
    ASSERT_EQ(pi->pi_RangeCount, 1);
    // The count checked just before guarantees that the list has a first entry.
    auto* take = HeadOf<MarkerListEntry>(&pi->pi_RangeList);
    EXPECT_STREQ(take->mle_Name, "Take1");
    EXPECT_EQ(take->mle_Time, 12345);
    // The take covers the whole file.
    EXPECT_EQ(take->mle_End, pi->pi_Length);
    // Opening reads the file and writes nothing.
    auto ids = ChunkIds(src);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "bext"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "JUNK"), 0);
    // Called twice on purpose: the history read back at the end may contain the added line only
    // once.
    AddBwfCodingHistory(pi);
    AddBwfCodingHistory(pi);
    // Closing with the markers stored writes the chunks after the audio.
    EXPECT_EQ(CloseProjekt(pi, 1), 1);
    // The description in front of the audio is given up when the new one is written.
    ids = ChunkIds(src);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "bext"), 1);
    // The old description becomes one "JUNK" chunk, which readers skip, while the single "bext"
    // now lies behind "data".
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "JUNK"), 1);
    // Compares positions in the chunk order. The count above rules out that "bext" is missing, in
    // which case the search would return the end and pass as well.
    EXPECT_GT(std::find(ids.begin(), ids.end(), "bext"), std::find(ids.begin(), ids.end(), "data"));
    EXPECT_EQ(SoxRaw(src), samples);
    // Confirms with an independent reader that the description is still found behind the audio.
    const std::string probe = Shell("ffprobe -v error -show_entries format_tags=time_reference,title -of compact " + Q(src));
    EXPECT_NE(probe.find("time_reference=12345"), std::string::npos) << probe;
    EXPECT_NE(probe.find("title=Song"), std::string::npos) << probe;
    ProjektInfo* again = Open(src);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(GetTrackBext(Track(again, 0), &b));
    EXPECT_EQ(b.Description, "Desc");
    EXPECT_EQ(b.Version, 1);
    // Built from the reopened project, so the expected text follows its rate, width and channel
    // count.
    const std::string line = BwfCodingHistoryLine(again);
    EXPECT_EQ(line, "A=PCM,F=44100,W=16,M=stereo,T=" + std::string(GetProductName()) + " software\r\n");
    // The history ends with the line once, after the line ffmpeg wrote.
    EXPECT_EQ(b.CodingHistory, "A=PCM,F=44100\r\n" + line);
    DeleteProjekt(again);
}

TEST_F(WaveMarkersTest, BroadcastRulesOfCopiesUsidsAndSettings) {
    // The two sample rates differ so that copying has to convert the time reference.
    ProjektInfo* a = NewProject("a.wav", 1, 1000, 16, SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL, 48000);
    ProjektInfo* b = NewProject("b.wav", 1, 1000, 16, SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL, 44100);
    ASSERT_TRUE(a && b);
    SampleInfo* sa = Track(a, 0);
    // New file tracks get the defaults.
    BextInfo info;
    ASSERT_TRUE(GetTrackBext(sa, &info));
    EXPECT_EQ(info.Description, "BroadcastDescription");
    EXPECT_EQ(info.OriginationDate.size(), 10u);
    // 48000 samples are one second at this track's rate. After the copy the same second has to be
    // 44100 samples at the other rate.
    PutLe64(sa->si_Extension->se_Bext + BEXT_TIMEREF, 48000);
    SetCodingHistory(sa, "first\r\n", 0);
    CopyBwfInfo(a, b);
    ASSERT_TRUE(GetTrackBext(Track(b, 0), &info));
    EXPECT_EQ(info.TimeReference, 44100u);
    // The copy keeps the source's history and adds a line describing the target.
    EXPECT_EQ(info.CodingHistory, "first\r\n" + BwfCodingHistoryLine(b));
    // USID: organisation code, "QOR", the serial, the time and nine digits.
    GetEngineSettings().Flags5 |= FLAGS5_USID;
    GetBroadcastSettings().USID_OrgCode = "DEABC";
    InitBextForTrack(a, sa);
    ASSERT_TRUE(GetTrackBext(sa, &info));
    // The length is 5 + 3 + 9 characters for code, "QOR" and serial, then 6 for the time and 9
    // digits.
    ASSERT_EQ(info.OriginatorReference.size(), 32u) << info.OriginatorReference;
    EXPECT_EQ(info.OriginatorReference.substr(0, 17), "DEABCQOR000000000");
    for (char ch : info.OriginatorReference.substr(17)) EXPECT_TRUE(ch >= '0' && ch <= '9');
    // NoBWFExport: WAV files without "bext".
    GetBroadcastSettings().NoBWFExport = 1;
    // The same project is written twice, so the setting alone decides whether the chunk appears.
    ASSERT_EQ(WriteWavFile(Win("nobwf.wav").c_str(), a), 1);
    EXPECT_EQ(ReadBytes(Local("nobwf.wav")).find("bext"), std::string::npos);
    GetBroadcastSettings().NoBWFExport = 0;
    ASSERT_EQ(WriteWavFile(Win("bwf.wav").c_str(), a), 1);
    EXPECT_NE(ReadBytes(Local("bwf.wav")).find("bext"), std::string::npos);
    // Damaged "bext": shorter than its fixed part, or claiming more than the file holds.
    for (const std::string& body : {std::string(500, 'x'), std::string("bext") + Le32(0x7FFFFF00) + std::string(700, 'y')}) {
        // A body that already starts with "bext" brings its own header with the false size; the
        // other one gets a correct header from Chunk.
        const std::string chunk = body.substr(0, 4) == "bext" ? body : Chunk("bext", body);
        WriteBytes(Local("badbext.wav"), WaveWith(chunk, 10));
        SampleInfo* sb = Track(b, 0);
        // Both bodies are read into the same track, so the flag is cleared before each read.
        sb->si_TrackFlags2 &= ~TF2_BWF;
        MmioHandle h = OpenWaveFile(Win("badbext.wav"), MMIO_READ, 0);
        const int read = ReadBwfChunks(b, sb, h);
        CloseWaveFile(h);
        // 500 bytes do not fill the fixed part of 602, so nothing is read.
        if (body.size() == 500) {
            EXPECT_EQ(read, 0);
        } else {
            EXPECT_EQ(read, 1);  // the bytes present: fixed part and a history of 98 bytes
            BextInfo got;
            ASSERT_TRUE(GetTrackBext(sb, &got));
            // Of the 700 bytes present, 602 belong to the fixed part and 98 remain for the
            // history.
            EXPECT_EQ(got.CodingHistory, std::string(98, 'y'));
        }
    }
    DeleteProjekt(a);
    DeleteProjekt(b);
}

namespace {

// Closing with the markers stored writes the marker chunks only when the project holds
// other markers than the file gave it: a file only opened keeps every byte; one whose
// project got a marker holds it behind its unchanged audio.
TEST_F(WaveMarkersTest, StoredMarkersAreWrittenOnlyWhenTheyChanged) {
    const std::string src = Local("kept.wav");
    Run("sox -D -r 44100 -b 16 -c 2 -n " + Q(src) + " synth 0.2 sine 440 sine 661 vol 0.5");
    // The complete file is kept to detect any write at all, and the decoded samples to compare the
    // audio once chunks have been added.
    const std::string sox = ReadBytes(src), samples = SoxRaw(src);
    ProjektInfo* pi = Open(src);
    ASSERT_NE(pi, nullptr);
    // Returns 1 even though there is nothing to write.
    EXPECT_EQ(CloseProjekt(pi, 1), 1);
    EXPECT_TRUE(ReadBytes(src) == sox) << "a file only opened was written";

    pi = Open(src);
    ASSERT_NE(pi, nullptr);
    ASSERT_NE(AddProjektMarker(pi, 4410, "Here"), nullptr);
    EXPECT_EQ(CloseProjekt(pi, 1), 1);
    const auto ids = ChunkIds(src);
    // Each of these chunks may occur exactly once; a second one would mean that an old chunk was
    // left behind beside the new.
    for (const char* id : {"cue ", "LIST", "vrek", "chrp"})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;
    EXPECT_EQ(SoxRaw(src), samples);
    pi = Open(src);
    ASSERT_NE(pi, nullptr);
    // Has to hold before the first marker is indexed.
    ASSERT_EQ(Markers(pi).size(), 1u);
    EXPECT_EQ(Markers(pi)[0].first, 4410);
    EXPECT_EQ(Markers(pi)[0].second, "Here");
    // Opened again and closed unchanged: the chunks written before stay as they are.
    const std::string written = ReadBytes(src);
    // The project now holds a marker, but the same one the file gave it. What counts is the
    // difference from the file, not whether markers exist.
    EXPECT_EQ(CloseProjekt(pi, 1), 1);
    EXPECT_TRUE(ReadBytes(src) == written);
}

}  // namespace

// Edit-list import: a hand-made edit list over audio files written by sox gives the
// objects, stretch factors, volumes, curves and markers it describes; malformed
// lines are reported one by one and never stop the rest of the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "storage/AudioFileFixture.h"
#include "engine/EngineSettings.h"
#include "engine/memory/Memory.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/projects/VipUndo.h"
#include "storage/open/EdlImport.h"
#include "storage/open/OpenAudio.h"
#include "storage/wave/WaveMarkers.h"
#include "LockRefusalSupport.h"
#include "engine/base/Locks.h"

using namespace qortest;

namespace {
class EdlImportTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        GetEdlImportHooks() = EdlImportHooks();
        Run("sox -n -r 44100 -b 16 -c 1 " + Q(Local("a.wav")) + " synth 2 sine 300");             // 88200 frames
        Run("sox -n -r 44100 -b 16 -c 2 " + Q(Local("b.wav")) + " synth 1 sine 300 sine 500");  // 44100 frames
    }
    void TearDown() override {
        GetEdlImportHooks() = EdlImportHooks();
        AudioFileTest::TearDown();
    }
    std::string Source(const std::string& name) {
        std::string s = "\"";
        s += Win(name);
        s += "\"\n";
        return s;
    }
    std::string Header(const std::string& banner = "TRUV EDL File Format Version 1.20") {
        return banner + "\nSample Rate: 44100\nSource Table Entries:\n" + Source("a.wav") + Source("b.wav");
    }
    // Writes the text as an edit list and reads it.
    ProjektInfo* Import(const std::string& text, const std::string& name = "list.edl") {
        WriteBytes(Local(name), text);
        MmioHandle h = OpenWaveFile(Win(name), MMIO_READ, 0);
        EXPECT_NE(h, nullptr);
        if (!h) return nullptr;
        EXPECT_EQ(ReadEdlFile(h, "list", &result), 1);
        CloseWaveFile(h);
        return result.project;
    }
    static PlayListEntry* Object(SampleInfo* track, int i) {
        PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList);
        while (o && i-- > 0) o = NextOf(o);
        return o;
    }
    static std::vector<int32_t> Points(SampleInfo* t, int slot) {
        std::vector<int32_t> v;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&t->si_Curves[slot].tc_Points); p; p = NextOf(p))
            v.push_back(static_cast<int32_t>(p->rle_Value));
        return v;
    }
    // Pads the line with blanks to the column and appends the text.
    static std::string At(std::string line, size_t column, const std::string& text) {
        if (line.size() < column) line.resize(column, ' ');
        return line + text;
    }
    ProjektInfo* WaveOf(const std::string& name) {
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
            if (std::string(p->pi_Name).rfind(name, 0) == 0) return p;
        return nullptr;
    }

    EdlImportResult result;
};
}  // namespace

TEST_F(EdlImportTest, FixtureGivesObjectsStretchVolumesCurvesAndMarkers) {
    const std::string text = Header() +
                             "Track 1 \"Lead\"\n"
                             "1 1 0 40000 0 80000 0 0 0 30000 10 *default 30000 -250 *default2 Intro\n"
                             "1 1 50000 60000 100 10100 -96 1 1\n"
                             "Track 2 \"Bass\"\r\n"
                             "# a comment, and an empty line\n\n"
                             "2 2 0 44100 0 44100 120\n"
                             "Gain\n"
                             "1 2 3 not read\n"
                             "Volume for Track 1\n"
                             "0 -6.0\n"
                             "Volume for Track 2\n"
                             "0 0\n"
                             "44100 -6\n"
                             "Pan for Track 2\n"
                             "0 1.5\n"
                             "22050 0.5\n"
                             "Markerlist\n"
                             "44100 2 \"Idx\"\n"
                             "0 1 1 0 \"DEABC0000001\" \"Start\"\n"
                             "1000 0 \"bar\"\n"
                             "2000 0 \"Quar\"\n"
                             "3000 4 \"End\"\n";
    ProjektInfo* pi = Import(text);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(result.errorCount, 0) << (result.errors.empty() ? "" : result.errors[0].text);
    EXPECT_TRUE(messages.empty());
    EXPECT_STREQ(pi->pi_Name, "list.VIP");
    EXPECT_EQ(pi->pi_Kind, 2);
    EXPECT_EQ(pi->pi_SampleRate, 44100);
    ASSERT_EQ(pi->pi_Mode, 2);
    EXPECT_EQ(pi->pi_Length, 60000);
    EXPECT_EQ(result.objects, 3);
    SampleInfo* t1 = Track(pi, 0);
    SampleInfo* t2 = Track(pi, 1);
    EXPECT_STREQ(t1->si_TrackName, "Lead");
    EXPECT_STREQ(t2->si_TrackName, "Bass");

    // Record span twice the play span: stretched by 2.0, fades halved to fit.
    ProjektInfo* a = WaveOf("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(t1->si_Objects, 2);
    PlayListEntry* o = Object(t1, 0);
    EXPECT_EQ(o->ple_Source, a);
    EXPECT_EQ(o->ple_Sample, Track(a, 0));
    EXPECT_EQ(o->ple_StartZeit, 0);
    EXPECT_EQ(o->ple_EndZeit, 40000);
    // The source span counts project frames: file frames 0..80000 / 2.0.
    EXPECT_EQ(o->ple_SourceStart, 0);
    EXPECT_EQ(o->ple_SourceEnd, 40000);
    EXPECT_EQ(o->ple_EdgeSourceStart, 0);
    EXPECT_EQ(o->ple_EdgeSourceEnd, 80000);
    EXPECT_FLOAT_EQ(o->ple_Stretch, 2.0f);
    EXPECT_EQ(o->ple_Flags2 & 0x30u, 0x20u);
    EXPECT_EQ(o->ple_Word3, 65535);  // 0 dB
    EXPECT_EQ(o->ple_FadeIn, 20000);
    EXPECT_EQ(o->ple_FadeOut, 20000);
    EXPECT_EQ(o->ple_Halves[0], 10);
    EXPECT_EQ(o->ple_Halves[1], -200);
    EXPECT_EQ(o->ple_Flags & 0x6000000u, 0x4000000u);  // "*default2" on the fade-out only
    EXPECT_STREQ(o->ple_Name, "Intro");
    // Nine fields: -96 dB is silent, muted, switched; no fades, the file's name kept.
    o = Object(t1, 1);
    EXPECT_EQ(o->ple_StartZeit, 50000);
    EXPECT_EQ(o->ple_EndZeit, 60000);
    EXPECT_FLOAT_EQ(o->ple_Stretch, 1.0f);
    EXPECT_EQ(o->ple_Flags2 & 0x20u, 0u);
    EXPECT_EQ(o->ple_Word3, 0);
    EXPECT_EQ(o->ple_Flags & 0x200084u, 0x200084u);
    EXPECT_EQ(o->ple_FadeIn, 0);
    EXPECT_STREQ(o->ple_Name, "a");
    // Its two objects use it, and so do their copies in the first undo state.
    EXPECT_EQ(Track(a, 0)->si_Users, 4);
    // +120 dB is limited to the largest volume word.
    ASSERT_EQ(t2->si_Objects, 1);
    EXPECT_EQ(Object(t2, 0)->ple_Source, WaveOf("b"));
    EXPECT_EQ(Object(t2, 0)->ple_Word3, 2147418112);

    // One volume point: only the mixer volume (-6 dB -> 77), no curve left.
    EXPECT_EQ(t1->si_MixChannel.mc_Volume, 77);
    EXPECT_EQ(t1->si_TrackFlags & TF_VOLUMECURVE, 0u);
    EXPECT_EQ(t1->si_Curves[kCurveVolume].tc_PointCount, 0);
    EXPECT_TRUE(!t1->si_TrackExt || !t1->si_TrackExt->te_Parts);  // no curve record made
    // Two points: a curve; the mixer takes the first point (0 dB -> 32767).
    EXPECT_EQ(t2->si_MixChannel.mc_Volume, 32767);
    EXPECT_NE(t2->si_TrackFlags & TF_VOLUMECURVE, 0u);
    EXPECT_EQ(Points(t2, kCurveVolume), (std::vector<int32_t>{32767, 77}));
    ASSERT_NE(t2->si_TrackExt, nullptr);
    ASSERT_NE(t2->si_TrackExt->te_Parts, nullptr);
    EXPECT_EQ(t2->si_TrackExt->te_Parts->te_Curves[kCurveVolume].rb_Flags & 1, 1);
    EXPECT_NE(t2->si_TrackFlags & TF_PANCURVE, 0u);
    EXPECT_EQ(Points(t2, kCurvePan), (std::vector<int32_t>{16384, -16384}));
    EXPECT_EQ(t2->si_MixChannel.mc_Pan, -16384);

    // Markers in position order with their CD and name kinds.
    ASSERT_EQ(pi->pi_MarkerCounts[0], 5);
    MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]);
    EXPECT_EQ(m->mle_Start, 0);
    EXPECT_STREQ(m->mle_Name, "Start");
    EXPECT_EQ(m->mle_Flags, MLE_CDTRACK | 0x800000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(m->mle_CdData), "DEABC0000001");
    m = NextOf(m);
    EXPECT_EQ(m->mle_Start, 1000);
    EXPECT_EQ(m->mle_Flags, MLE_BAR);
    m = NextOf(m);
    EXPECT_EQ(m->mle_Flags, MLE_QUARTER);
    m = NextOf(m);
    EXPECT_EQ(m->mle_Start, 3000);
    EXPECT_EQ(m->mle_Flags, 0x1000u);
    m = NextOf(m);
    EXPECT_EQ(m->mle_Start, 44100);
    EXPECT_EQ(m->mle_End, 44100);
    EXPECT_EQ(m->mle_Flags, MLE_CDINDEX);
}

// From version 1.30 the fade-out and the names stand at fixed columns (names may
// hold blanks) and track lines carry two switches; neighbouring objects that
// overlap are marked as cross-faded.
TEST_F(EdlImportTest, FixedColumnFormatAndCrossfades) {
    auto line = [](const std::string& fields, const std::string& inCurve, const std::string& fadeOut,
                   const std::string& outCurve, const std::string& name) {
        return At(At(At(At(fields, 96, inCurve), 129, fadeOut), 148, outCurve), 181, name) + "\n";
    };
    const std::string longName(170, 'n');  // the line holds 359 characters
    const std::string text = Header("Qorvane EDL File Format Version 1.30") +
                             "Track 1 \"Vox\" Solo 1 Hide 1\n" +
                             line("1 1 0 40000 0 40000 0 0 0 0 0", "\"*default2\"", "5000 0", "\"*default\"",
                                  "\"My Take 1\"") +
                             line("1 1 35000 75000 0 40000 0 0 0 5000 0", "\"*default\"", "0 0", "\"*default\"",
                                  "\"" + longName + "\"") +
                             line("1 1 70000 80000 0 10000 0 0 0 1000 0", "\"*default\"", "0 0", "\"*default\"",
                                  "\"\"") +
                             "Track 2 \"Plain\" Solo 0 Hide 0\n";
    ProjektInfo* pi = Import(text);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(result.errorCount, 0) << (result.errors.empty() ? "" : result.errors[0].text);
    SampleInfo* t1 = Track(pi, 0);
    EXPECT_STREQ(t1->si_TrackName, "Vox");
    EXPECT_EQ(t1->si_TrackFlags & 0x5u, 0x5u);
    ASSERT_NE(t1->si_TrackExt, nullptr);
    EXPECT_EQ(t1->si_TrackExt->te_Flags & 1u, 1u);
    EXPECT_EQ(Track(pi, 1)->si_TrackFlags & 0x5u, 0u);
    ASSERT_EQ(t1->si_Objects, 3);
    PlayListEntry* first = Object(t1, 0);
    PlayListEntry* second = Object(t1, 1);
    PlayListEntry* third = Object(t1, 2);
    EXPECT_STREQ(first->ple_Name, "My Take 1");
    EXPECT_EQ(first->ple_FadeOut, 5000);
    EXPECT_NE(first->ple_Flags & 0x2000000u, 0u);
    EXPECT_EQ(first->ple_Flags & 0x80000100u, 0u);
    // The fades of the first two meet exactly: a plain cross-fade.
    EXPECT_EQ(second->ple_Flags & 0x80000100u, 0x100u);
    EXPECT_EQ(std::string(second->ple_Name), std::string(127, 'n'));
    // The second has no fade-out where the third fades in: an uneven cross-fade.
    EXPECT_EQ(third->ple_Flags & 0x80000100u, 0x80000100u);
    EXPECT_STREQ(third->ple_Name, "");
    EXPECT_EQ(pi->pi_Length, 80000);
}

TEST_F(EdlImportTest, BannersVersionsAndMissingSections) {
    struct Case {
        std::string text;
        const char* message;  // expected box, none
        bool built;
    } cases[] = {
        {"TRUV EDL File Format Version 0.99\nSample Rate: 44100\nTrack 1 \"x\"\n", "Unknown EDL-Version", false},
        {"TRUV EDL File Format Version\nSample Rate: 44100\nTrack 1 \"x\"\n", "Unknown EDL-Version", false},
        {"TRUV EDL File Format Version 1.0\nSample Rate: 44100\nTrack 1 \"x\"\n", nullptr, true},
        {"D-Vision Audio Project File Format Version 1.1\nSample Rate: 48000\nTrack 3 \"x\"\n", nullptr, true},
        {"\n# comment\nSample Rate: 44100\nTRUV EDL File Format Version 1.0\n", "Unknown EDL-Format", false},
        {"truv edl file format version 1.0\nSample Rate: 44100\nTrack 1 \"x\"\n", "Unknown EDL-Format", false},
        {"", nullptr, false},
        {"TRUV EDL File Format Version 1.0\nTrack 1 \"x\"\n", nullptr, false},
        {"TRUV EDL File Format Version 1.0\nSample Rate: 44100\n", nullptr, false},
    };
    for (const Case& c : cases) {
        messages.clear();
        ProjektInfo* pi = Import(c.text);
        EXPECT_EQ(pi != nullptr, c.built) << c.text;
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u) << c.text;
            EXPECT_EQ(messages[0], c.message);
        } else {
            EXPECT_TRUE(messages.empty()) << c.text;
        }
        if (pi) DeleteProjekt(pi);
    }
    EXPECT_EQ(sb_PLProjekts, 0);
}

// Each malformed line gives one error naming its line; the lines around it are
// still read.
TEST_F(EdlImportTest, MalformedLinesAreReportedByLine) {
    mkfifo(Local("pipe.wav").c_str(), 0600);
    Run("mkdir -p " + Q(Local("folder.wav")));
    struct Case {
        const char* where;  // in the source table, after it ("top"), after the object, in a curve or the markers
        std::string line;
        const char* error;  // part of the expected error text
        int objects;        // objects placed (the valid one of the frame is one)
    } cases[] = {
        {"source", "no quotes here", "no path in double quotes", 1},
        {"source", std::string(1, '"').append(300, 'p').append(".wav\""), "longer than 263", 1},
        {"source", Source("list.edl"), "cannot be a source", 1},
        {"source", Source("missing.wav"), "cannot be opened", 1},
        {"source", Source("pipe.wav"), "cannot be opened", 1},
        {"source", Source("folder.wav"), "cannot be opened", 1},
        {"top", "Sample Rate: fast", "sample rate", 1},
        {"top", "Sample Rate: 5", "sample rate", 1},
        {"top", "Track 0 \"zero\"", "track number is missing", 1},
        {"top", "Track 5000 \"big\"", "track number is missing", 1},
        {"top", "Track \"none\"", "track number is missing", 1},
        {"top", std::string(400, 'x'), "longer than 359", 1},
        {"object", "1 1 0 100", "fewer than six fields", 1},
        {"object", "1 1 0 99999999999 0 100", "fewer than six fields", 1},
        {"object", "1 0 0 100 0 100", "track number 0 is below 1", 1},
        {"object", "1 -3 0 100 0 100", "track number -3 is below 1", 1},
        {"object", "1 3 0 100 0 100", "beyond the 2 tracks", 1},
        {"object", "7 1 0 100 0 100", "source 7 names no opened", 1},
        {"object", "0 1 0 100 0 100", "source 0 names no opened", 1},
        {"object", "1 1 100 50 0 100", "not two spans", 1},
        {"object", "1 1 0 100 -10 100", "not two spans", 1},
        {"object", "1 1 0 100 0 88201", "after the end of the audio file", 1},
        {"object", "1 1 0 100 0 100 loud", "field 7", 2},
        {"object", "1 1 0 100 0 100 nan", "field 7", 2},
        {"object", "1 1 0 100 0 100 0 0 0 10 0 ..\\..\\evil 10 0 *default x", "holds a folder", 2},
        {"volume", "abc", "curve point", 1},
        {"volume", "-5 0", "curve point", 1},
        {"volume", "5", "curve point", 1},
        {"object", "Volume for Track 0", "outside 1 to 2", 1},
        {"object", "Pan for Track 3", "outside 1 to 2", 1},
        {"object", "Volume Track 1", "Volume for Track n", 1},
        {"marker", "-1 0 \"neg\"", "marker line", 1},
        {"marker", "10", "marker line", 1},
        {"marker", "10 1 \"ISRC\"", "CD track marker", 1},
        // What one line may ask for is bounded: the longest project, the slowest stretch.
        {"object", "1 1 0 2147483647 0 1", "after the longest project", 1},
        {"object", "1 1 0 100000 0 100", "stretches 100 source samples over 100000", 1},
        {"volume", "2100000000 0", "after the longest project", 1},
        {"marker", "2100000000 0 \"far\"", "after the longest project", 1},
        // A NUL byte inside a source path would name another file: the line is refused.
        {"source", std::string("\"") + Win("a.wav") + std::string(1, '\0') + "x.wav\"", "NUL byte", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 80));
        const std::string where = c.where;
        std::string text = Header();
        int64_t badLine = 6;  // a source or top line follows the five header lines
        if (where == "source") text += c.line.back() == '\n' ? c.line : c.line + "\n";
        if (where == "top") text += c.line + "\n";
        text += "Track 1 \"One\"\nTrack 2 \"Two\"\n1 1 0 100 0 100\n";
        const int64_t lines = 5 + (where == "source" || where == "top" ? 1 : 0) + 3;
        if (where == "object") text += c.line + "\n", badLine = lines + 1;
        if (where == "volume") text += "Volume for Track 1\n0 0\n" + c.line + "\n", badLine = lines + 3;
        if (where == "marker") text += "Markerlist\n" + c.line + "\n10 0 \"ok\"\n", badLine = lines + 2;
        messages.clear();
        ProjektInfo* pi = Import(text);
        ASSERT_NE(pi, nullptr);
        ASSERT_EQ(result.errorCount, 1);
        EXPECT_NE(result.errors[0].text.find(c.error), std::string::npos) << result.errors[0].text;
        EXPECT_EQ(result.errors[0].line, badLine);
        EXPECT_EQ(result.objects, c.objects);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("Line " + std::to_string(badLine) + ": "), std::string::npos) << messages[0];
        if (where == "marker") {
            EXPECT_EQ(pi->pi_MarkerCounts[0], 1);
        }
        CloseAllOpen();
    }
}

// A byte-order mark and CR LF lines (an edit list saved by a Windows editor) read as
// plain lines; an edit list that makes no project opens none of its sources, so no
// peak file is made beside them.
TEST_F(EdlImportTest, ByteOrderMarkAndRefusedListsOpenNoSources) {
    std::string text = "\xEF\xBB\xBF" + Header() + "Track 1 \"One\"\n1 1 0 100 0 100\n";
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    ProjektInfo* pi = Import(text);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(result.errorCount, 0) << (result.errors.empty() ? "" : result.errors[0].text);
    EXPECT_EQ(result.objects, 1);
    EXPECT_TRUE(messages.empty());
    CloseAllOpen();
    Run("rm -f " + Q(Local("a.H2")) + " " + Q(Local("b.H2")));
    const std::string refused[] = {
        "TRUV EDL File Format Version 1.20\nSource Table Entries:\n" + Source("a.wav") + "Track 1 \"x\"\n",
        "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n" + Source("b.wav"),
    };
    for (const std::string& r : refused) {
        EXPECT_EQ(Import(r), nullptr);
        EXPECT_EQ(WaveOf("a"), nullptr);
        EXPECT_EQ(WaveOf("b"), nullptr);
        CloseAllOpen();
    }
    struct stat st{};
    EXPECT_NE(::stat(Local("a.H2").c_str(), &st), 0);
    EXPECT_NE(::stat(Local("b.H2").c_str(), &st), 0);
}

// 24-bit sources, mono and stereo, get their peaks: the peak file holds each peak in
// its in-memory width (4 bytes, a float), the peaks follow the sine's amplitude, and
// no page read fails on the way.
TEST_F(EdlImportTest, TwentyFourBitSourcesGetTheirPeaks) {
    Run("sox -n -r 44100 -b 24 -c 1 " + Q(Local("m24.wav")) + " synth 1 sine 300 vol 0.5");
    Run("sox -n -r 44100 -b 24 -c 2 " + Q(Local("s24.wav")) + " synth 1 sine 300 vol 0.5");
    const std::string text = "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n" +
                             Source("m24.wav") + Source("s24.wav") + "Track 1 \"M\"\n1 1 0 44100 0 44100\n" +
                             "Track 2 \"S\"\n2 2 0 44100 0 44100\n";
    ProjektInfo* pi = Import(text);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(result.errorCount, 0) << (result.errors.empty() ? "" : result.errors[0].text);
    EXPECT_EQ(result.objects, 2);
    EXPECT_EQ(log.Text().find("Internal Failure"), std::string::npos) << log.Text();
    CloseAllOpen();  // the peak files are written out
    for (const char* name : {"m24", "s24"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadWholeFile(Local(std::string(name) + ".H2"));
        ASSERT_GE(bytes.size(), 4u * 600);
        EXPECT_EQ(bytes.size() % 4, 0u);
        float lo = 0.0f, hi = 0.0f;
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            float v;
            std::memcpy(&v, bytes.data() + i, 4);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_NEAR(hi, 0.5f, 1e-3f);
        EXPECT_NEAR(lo, -0.5f, 1e-3f);
    }
}

// Hostile bytes: binary data, NUL bytes, a line without end, the fixture cut at
// many places. Nothing may fault (the sanitizer build checks over-reads).
TEST_F(EdlImportTest, HostileBytesAndCutFilesDoNotFault) {
    const std::string fixture = Header() + "Track 1 \"A\"\n1 1 0 40000 0 80000 0 0 0 30000 10 *default 30000 -250 x y\n" +
                                "Volume for Track 1\n0 -6\n10 3\nPan for Track 1\n0 1\nMarkerlist\n0 1 1 1 \"C\" \"N\"\n";
    std::string binary = "TRUV EDL File Format Version 1.30\nSample Rate: 44100\nTrack 1 \"x\"\n";
    for (int i = 0; i < 4000; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
    std::string nul = "TRUV EDL File Format Version 1.30\nSample Rate: 44100\nTrack 1 \"x";
    nul += '\0';
    nul += "\" s 1 h 1\n1";
    nul += '\0';
    nul += " 1 0 9 0 9\n";
    const std::string inputs[] = {
        binary,
        "TRUV EDL File Format Version 1.30\nSample Rate: 44100\nTrack 1 \"x\"\n" + std::string(100000, 'A'),
        nul,
        "TRUV EDL File Format Version 1.30\rSample Rate: 44100\rTrack 1\r",
        "TRUV EDL File Format Version 1e308\nSample Rate: 44100\nTrack 1 \"\nMarkerlist\n5 1 0 0 \"" +
            std::string(200, 'c') + "\" \"" + std::string(300, 'n') + "\"\n",
    };
    for (const std::string& in : inputs) {
        Import(in);
        CloseAllOpen();
    }
    for (size_t cut = 1; cut < fixture.size(); cut += 5) {
        Import(fixture.substr(0, cut));
        CloseAllOpen();
    }
    ExpectMemoryReturned();
}

TEST_F(EdlImportTest, ImportByPathAndDialogAndTheEngineInsertion) {
    WriteBytes(Local("song.edl"), Header() + "Track 1 \"One\"\n2 1 100 44000 0 43900\n");
    // The engine's object insertion is used when installed: it sees the source span
    // as the wave project's range and the 0-based track.
    static ProjektInfo* seenWave;
    static int32_t seen[4];
    GetAudioFileHooks().insertWaveObject = [](ProjektInfo*, ProjektInfo* wave, int32_t position, int32_t track,
                                              uint32_t) -> PlayListEntry* {
        seenWave = wave;
        seen[0] = position, seen[1] = track, seen[2] = wave->pi_RangeInfo.ri_Left, seen[3] = wave->pi_RangeInfo.ri_Right;
        return nullptr;
    };
    EXPECT_EQ(ImportEdlFile(Win("song.edl").c_str()), 1);
    EXPECT_EQ(seenWave, WaveOf("b"));
    EXPECT_EQ(seen[0], 100);
    EXPECT_EQ(seen[1], 0);
    EXPECT_EQ(seen[2], 0);
    EXPECT_EQ(seen[3], 43900);
    EXPECT_TRUE(SawMessage("the object could not be placed"));
    ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->pi_Name, "song.VIP");
    CloseAllOpen();
    GetAudioFileHooks().insertWaveObject = nullptr;

    // The dialog: cancelled gives 0; a chosen name without extension gets ".EDL".
    static std::string chosen;
    chosen = Win("song");
    GetAudioFileHooks().askFileName = [](const char*, const char*, int, std::string*) { return 0; };
    EXPECT_EQ(ImportEdlFile(nullptr), 0);
    GetAudioFileHooks().askFileName = [](const char* title, const char*, int, std::string* path) {
        EXPECT_STREQ(title, "Load Virtual Project ...");
        *path = chosen;
        return 1;
    };
    Run("mv " + Q(Local("song.edl")) + " " + Q(Local("song.EDL")));
    EXPECT_EQ(ImportEdlFile(nullptr), 1);
    v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->pi_Name, "song.VIP");
    EXPECT_EQ(Object(Track(v, 0), 0)->ple_EndZeit, 44000);
    EXPECT_FLOAT_EQ(Object(Track(v, 0), 0)->ple_Stretch, 1.0f);
    // A missing file does nothing.
    EXPECT_EQ(ImportEdlFile(Win("none.edl").c_str()), 1);
    EXPECT_EQ(sb_PLProjekts, 1);
}

TEST_F(EdlImportTest, NamesAndMarkerKinds) {
    struct {
        const char* name;
        int is;
    } names[] = {{"a.EDL", 1}, {"a.edl", 1}, {".EdL", 1}, {"EDL", 0}, {"a.ed", 0}, {"a.EDL.wav", 0}, {"", 0}};
    for (const auto& n : names) EXPECT_EQ(IsEditListName(nullptr, n.name), n.is) << n.name;
    EXPECT_EQ(IsEditListName(nullptr, nullptr), 0);

    struct {
        const char* name;
        uint32_t before, after;
    } kinds[] = {{"bar", MLE_QUARTER | 1u, MLE_BAR | 1u},
                 {"QUAR", MLE_BAR, MLE_QUARTER},
                 {"Bars", MLE_QUARTER, MLE_QUARTER},
                 {"", MLE_BAR, MLE_BAR}};
    for (const auto& k : kinds) {
        MarkerListEntry* m = CreateMarkerListEntry(__FILE__, __LINE__);
        SetMarkerName(m, k.name);
        m->mle_Flags = k.before;
        SetMarkerKindByName(m);
        EXPECT_EQ(m->mle_Flags, k.after) << k.name;
        FreeMarkerListEntry(m);
    }
    SetMarkerKindByName(nullptr);
}

// A file of another rate placed without the engine's insertion plays at the
// project's rate: stretched by the rate ratio, its source positions and length
// in project frames, its edges the arrangement span.
TEST_F(EdlImportTest, SourceOfAnotherRateIsPlacedAtTheProjectsRate) {
    Run("sox -n -r 48000 -b 16 -c 2 " + Q(Local("c48.wav")) + " synth 1 sine 300");  // 48000 frames
    ProjektInfo* pi = Import("TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n" +
                             Source("c48.wav") + "Track 1 \"One\"\n1 1 1000 25000 0 24000\n");
    ASSERT_NE(pi, nullptr);
    PlayListEntry* o = Object(HeadOf<SampleInfo>(&pi->pi_TrackList), 0);
    ASSERT_NE(o, nullptr);
    const float r = 48000.0f / 44100.0f;
    EXPECT_FLOAT_EQ(o->ple_Stretch, r);
    EXPECT_EQ(o->ple_SourceStart, 0);
    EXPECT_EQ(o->ple_SourceEnd, static_cast<int32_t>(24000 / static_cast<double>(r)));
    EXPECT_EQ(o->ple_EndZeit, 1000 + static_cast<int32_t>(24000 / static_cast<double>(r)));
    EXPECT_EQ(o->ple_EdgeStart, 1000);
    EXPECT_EQ(o->ple_EdgeEnd, o->ple_EndZeit);
    EXPECT_EQ(o->ple_Flags2 & 0x30u, 0x20u);
    EXPECT_EQ(o->ple_Flags & 0x180000u, 0u) << "no phase inversion";
}

// A list with a two-channel source opens as a stereo project, so that its stereo
// objects can be moved; a list of mono sources stays mono.
TEST_F(EdlImportTest, AStereoSourceMakesTheProjectsTracksStereo) {
    struct Case {
        const char* sources;
        const char* objects;
        int channels;
    } cases[] = {
        {"a.wav", "Track 1 \"M\"\n1 1 0 44100 0 44100\n", 1},
        {"b.wav", "Track 1 \"S\"\n1 1 0 44100 0 44100\n", 2},
        {"ab", "Track 1 \"M\"\n1 1 0 44100 0 44100\nTrack 2 \"S\"\n2 2 0 44100 0 44100\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        const std::string sources = std::string(c.sources) == "ab" ? Source("a.wav") + Source("b.wav") : Source(c.sources);
        ProjektInfo* pi = Import("TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n" +
                                 sources + c.objects);
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(result.errorCount, 0);
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            EXPECT_EQ(t->si_Channels, c.channels) << t->si_TrackName;
        CloseAllOpen();
    }
}

// The imported arrangement is the project's first undo state, as a loaded project's
// is: the first edit (an object moved, with its undo copy) is undone back to it,
// every object as it was read (fields, names, extension words and curves). Until
// then the copy keeps the objects packed, holding the ids and the user counts on the
// sources that record copies would.
TEST_F(EdlImportTest, TheImportedArrangementIsTheFirstUndoState) {
    const int32_t flags = GetEngineSettings().UndoFlags;
    GetEngineSettings().UndoFlags |= UNDO_VIRTUAL;
    // Objects with fades also get an extension record and a curve of their own.
    GetEdlImportHooks().updateObjectGeometry = [](PlayListEntry* e) {
        ObjectExtInfo* ext = GetObjectExtInfo(e, 1);
        ext->oe_Words[kOeWaveStart] = e->ple_StartZeit * 3;
        ext->oe_StartQuarters = e->ple_EndZeit / 7.0;
        auto* band = AllocRecord<RubberBand>(44);
        std::memset(static_cast<void*>(band), 0, sizeof *band);
        InitListUnlocked(&band->rb_Points, &band->rb_PointCount);
        band->rb_ParamId = 2;
        std::snprintf(band->rb_Name, sizeof band->rb_Name, "fade %d", static_cast<int>(e->ple_FadeIn));
        for (int32_t k = 0; k < 3; ++k) {
            RubberListEntry* r = CreateRubberListEntry("test", __LINE__);
            r->rle_Position = e->ple_StartZeit + k * 10;
            r->rle_Value = 1000.0f * static_cast<float>(k + e->ple_FadeOut);
            r->rle_Absolute = 0.25 * k;
            AddTail(&band->rb_Points, &r->node, &band->rb_PointCount);
        }
        AddTail(&e->ple_CurveList, &band->node, &e->ple_Curves);
    };
    const std::string list = Header() + "Track 1 \"A\"\n1 1 0 44100 0 44100\n" +
                             "1 1 50000 60000 100 10100 -6.5 1 0 100 20 *default2 200 -30 *default first\n" +
                             "1 1 60000 70000 200 10200 0.0 0 1 300 0 *default 0 0 *default2 second\n" +
                             "Track 2 \"B\"\n2 2 1000 45100 0 44100\n2 2 45100 67150 0 44100 3.0 0 1\n";
    ProjektInfo* pi = Import(list);
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(result.objects, 5);
    EXPECT_EQ(pi->pi_UndoCount, 1);
    ProjektInfo* first = HeadOf<ProjektInfo>(&pi->pi_UndoList);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->pi_PackedObjects, nullptr);
    // The copies took the ids after the objects' own.
    int32_t lastId = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) lastId = std::max(lastId, o->ple_Id);
    const int32_t next = NextObjectId();
    EXPECT_EQ(next, lastId + 5 + 1);
    SetObjectIdCounter(next - 1);
    // The packed copy holds one user count a copied object, as record copies do.
    SampleInfo* a = HeadOf<SampleInfo>(&WaveOf("a")->pi_TrackList);
    SampleInfo* b = HeadOf<SampleInfo>(&WaveOf("b")->pi_TrackList);
    const int32_t usersA = a->si_Users, usersB = b->si_Users;
    DeleteAllUndoCopies(pi);
    EXPECT_EQ(a->si_Users, usersA - 3);
    EXPECT_EQ(b->si_Users, usersB - 2);
    CreateUndoProjekt(pi, 0, 0, 562);
    EXPECT_EQ(a->si_Users, usersA);
    EXPECT_EQ(b->si_Users, usersB);
    DeleteAllUndoCopies(pi);
    ASSERT_NE(CreateFirstUndoProjekt(pi, 0, 0, 562), nullptr);
    EXPECT_EQ(a->si_Users, usersA);

    const std::string read = DumpProjekt(pi);
    for (const char* field : {"first", "second", "fade 100", "-30"}) EXPECT_NE(read.find(field), std::string::npos) << field;
    PlayListEntry* o = Object(HeadOf<SampleInfo>(&pi->pi_TrackList), 1);
    ASSERT_NE(o, nullptr);
    o->ple_StartZeit += 1000;
    o->ple_EndZeit += 1000;
    GetObjectExtInfo(o, 0)->oe_Words[kOeWaveStart] = 1;
    CreateUndoProjekt(pi, 0, 0, 0);
    const std::string moved = DumpProjekt(pi);
    EXPECT_NE(moved, read);
    UndoProjekt(pi, 0);
    EXPECT_EQ(pi->pi_UndoPosition, 1);
    EXPECT_EQ(DumpProjekt(pi), read);
    RedoProjekt(pi);
    EXPECT_EQ(DumpProjekt(pi), moved);
    UndoProjekt(pi, 0);
    EXPECT_EQ(DumpProjekt(pi), read);
    GetEngineSettings().UndoFlags = flags;
    CloseAllOpen();
}

// An edit list whose object or marker cannot be linked because the list lock is
// refused fails as a whole: no project is answered or left open, the refusal is shown
// once (no box of problem lines) and logged with its holder. With the lock free the
// same list gives every object and marker.
TEST_F(EdlImportTest, AListWhoseRecordsCannotBeLinkedWithoutTheListLockFails) {
    const std::string list = Header() + "Track 1 \"A\"\n1 1 0 44100 0 44100\n1 1 50000 60000 0 10000\n" +
                             "Markerlist\n100 0 \"one\"\n200 0 \"two\"\n";
    struct Case {
        const char* name;
        void (*arm)(EdlImportHooks&);  // sets the hook that starts the refusal
    };
    const Case cases[] = {
        {"the first object", [](EdlImportHooks& h) { h.prepareProject = [](ProjektInfo*) { RefusalShownOnce::Start(); }; }},
        {"the second marker",
         [](EdlImportHooks& h) {
             h.newCursorEntry = [](ProjektInfo* pi, int32_t start, int32_t, const char* name) {
                 if (pi->pi_MarkerCounts[0] == 1) RefusalShownOnce::Start();
                 return AddProjektMarker(pi, start, name);
             };
         }},
    };
    const int32_t deadLocks = GetEngineLockState(kListAccess).DeadLocks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetEdlImportHooks() = EdlImportHooks();
        {
            CrashLogCapture log;
            RefusalBoxes boxes;
            RefusalShownOnce refusal;
            c.arm(GetEdlImportHooks());
            EXPECT_EQ(Import(list), nullptr);
            ASSERT_TRUE(refusal.Ended());
            EXPECT_EQ(HeadOf<ProjektInfo>(&GI->gi_VirtualProjects), nullptr);
            EXPECT_EQ(result.errorCount, 0);
            EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadLocks + 1);
            const std::vector<std::string> shown = boxes.Texts();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find("ListAccess"), std::string::npos) << shown[0];
            EXPECT_NE(log.Text().find("held by thread " + std::to_string(refusal.Holder()) + " ("), std::string::npos)
                << log.Text();
        }
        GetEngineLockState(kListAccess).DeadLocks = deadLocks;
        ProjektInfo* pi = Import(list);
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(result.objects, 2);
        EXPECT_EQ(HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Objects, 2);
        EXPECT_EQ(pi->pi_MarkerCounts[0], 2);
        DeleteProjekt(pi);
    }
}

// The project of an edit list goes beside the list, not into the folder of virtual
// projects, wherever the list lies.
TEST_F(EdlImportTest, TheListsProjectGoesBesideTheList) {
    GetAudioFileHooks().folderForKind = [](int32_t) { return std::string("\\nowhere\\projects\\"); };
    for (const char* sub : {"lists", "lists/deeper"}) {
        SCOPED_TRACE(sub);
        std::filesystem::create_directories(Local(sub));
        ProjektInfo* pi = Import(Header() + "Track 1 \"One\"\n1 1 0 1000 0 1000\n", std::string(sub) + "/placed.edl");
        ASSERT_NE(pi, nullptr);
        EXPECT_EQ(std::string(pi->pi_Folder), Win(sub) + "\\");
        EXPECT_STREQ(pi->pi_Name, "list.VIP");
        DeleteProjekt(pi);
    }
    GetAudioFileHooks().folderForKind = nullptr;
}

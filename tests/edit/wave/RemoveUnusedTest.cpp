// Removing unused samples: the kept spans (margins, merged overlaps, looping objects,
// both channels of a stereo pair), the objects' new source windows, the compacted data
// sample by sample, and the old file untouched when the new one cannot be written.
#include <filesystem>

#include "edit/objects/ObjectGeometry.h"
#include "edit/wave/OneTrackViewIo.h"
#include "edit/wave/RemoveUnused.h"
#include "engine/files/Paths.h"
#include "storage/ProjectTestSupport.h"
#include "storage/wave/SampleIo.h"

namespace {

using projtest::ProjectFileTest;

class RemoveUnusedTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        GetRemoveUnusedHooks() = RemoveUnusedHooks();  // the margin is 22050
    }
    void TearDown() override {
        GetRemoveUnusedHooks() = RemoveUnusedHooks();
        ProjectFileTest::TearDown();
    }
    static std::string Q(const std::string& s) { return "'" + s + "'"; }
    ProjektInfo* SoxWave(const std::string& rel, const std::string& effect) {
        EXPECT_EQ(std::system(("sox -n -r 44100 -b 16 -c 1 " + Q(Local(rel)) + " " + effect + " >/dev/null 2>&1").c_str()), 0);
        ProjektInfo* p = OpenAudioFileAsProjekt(Win(rel));
        EXPECT_NE(p, nullptr);
        return p;
    }
    std::string Raw(const std::string& rel) { return qortest::Shell("sox -D " + Q(Local(rel)) + " -t raw - 2>/dev/null"); }
    static std::string Frames(const std::string& raw, int64_t from, int64_t n) {
        return raw.substr(static_cast<size_t>(from * 2), static_cast<size_t>(n * 2));
    }
    static std::string Data(SampleInfo* si, int64_t from, int64_t n) {
        std::string out(static_cast<size_t>(n * 2), '\0');
        EXPECT_EQ(ReadSampleBytes(si, from * 2, out.data(), n * 2), 1);
        return out;
    }
};

// One object in the middle keeps its span plus the margin on both sides and starts
// at the margin; two objects whose margins overlap keep one span; a looping object
// keeps its whole source. The file under the old name holds the kept frames.
TEST_F(RemoveUnusedTest, KeptSpansAndTheObjectsNewSourceWindows) {
    struct Obj {
        int32_t sourceStart, length;
        bool looped;
        int32_t newSourceStart;
    };
    struct Case {
        const char* name;
        std::vector<Obj> objects;
        std::vector<std::pair<int64_t, int64_t>> kept;  // frames of the old file
    } cases[] = {
        {"one", {{100000, 20000, false, 22050}}, {{77950, 142050}}},
        {"overlapping margins", {{100000, 20000, false, 22050}, {150000, 10000, false, 72050}}, {{77950, 182050}}},
        {"apart", {{30000, 1000, false, 22050}, {150000, 10000, false, (53050 - 7950) + 22050}},
         {{7950, 53050}, {127950, 182050}}},
        {"looping", {{100000, 20000, true, 100000}}, {{0, 220500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* a = SoxWave("a.wav", "synth 5 sine 300 sine 1234");
        const std::string raw = Raw("a.wav");
        ASSERT_EQ(raw.size(), 220500u * 2);
        ProjektInfo* v = NewVirtualProject("song.VIP", 2, 441000);
        ASSERT_TRUE(a && v);
        std::vector<PlayListEntry*> objs;
        int32_t at = 0;
        for (const Obj& o : c.objects) {
            objs.push_back(AddObject(GetTrackAt(v, 0), a, 0, at, at + o.length, o.sourceStart, "o"));
            if (o.looped) objs.back()->ple_Flags |= PLE_LOOP;
            at += o.length + 100;
        }
        int64_t keptFrames = 0;
        std::string want;
        for (const auto& k : c.kept) keptFrames += k.second - k.first, want += Frames(raw, k.first, k.second - k.first);
        EXPECT_EQ(GetRemovableLength(a), 220500 - keptFrames);
        ASSERT_EQ(RemoveUnusedSamples(a), 1);
        ProjektInfo* now = objs[0]->ple_Source;

        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->pi_Length, keptFrames);
        EXPECT_EQ(std::string(GetProjektFileName(now)), Win("a.wav"));
        for (size_t i = 0; i < objs.size(); ++i) {
            EXPECT_EQ(objs[i]->ple_Source, now);
            EXPECT_EQ(objs[i]->ple_SourceStart, c.objects[i].newSourceStart) << i;
            EXPECT_EQ(objs[i]->ple_SourceEnd - objs[i]->ple_SourceStart, c.objects[i].length) << i;
            EXPECT_TRUE(Data(objs[i]->ple_Sample, objs[i]->ple_SourceStart, c.objects[i].length) ==
                        Frames(raw, c.objects[i].sourceStart, c.objects[i].length));
        }
        EXPECT_TRUE(Data(objs[0]->ple_Sample, 0, keptFrames) == want);
        CloseAll();
        EXPECT_TRUE(Raw("a.wav") == want);
        EXPECT_FALSE(std::filesystem::exists(Local("~ru~a.wav")));
        std::filesystem::remove(Local("a.wav"));
    }
}

// Both tracks of a two-track wave project keep the union of what either track's
// objects play.
TEST_F(RemoveUnusedTest, AStereoPairKeepsTheUnionInBothChannels) {
    GetRemoveUnusedHooks().marginSamples = [] { return 100; };
    ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 2 " + Q(Local("st.wav")) + " synth 1 sine 300 sine 700").c_str()), 0);
    const std::string st = Raw("st.wav");
    std::string left, right;
    for (size_t i = 0; i + 3 < st.size(); i += 4) left += st.substr(i, 2), right += st.substr(i + 2, 2);
    ProjektInfo* w = NewRamProject("w.RAP", 2, 44100, 0);
    ProjektInfo* v = NewVirtualProject("song.VIP", 2, 441000);
    ASSERT_TRUE(w && v);
    ASSERT_EQ(WriteSampleBytes(GetTrackAt(w, 0), 0, left.data(), static_cast<int64_t>(left.size())), 1);
    ASSERT_EQ(WriteSampleBytes(GetTrackAt(w, 1), 0, right.data(), static_cast<int64_t>(right.size())), 1);
    AddObject(GetTrackAt(v, 0), w, 0, 0, 1000, 5000, "l");    // keeps 4900 .. 6100
    AddObject(GetTrackAt(v, 1), w, 1, 0, 2000, 20000, "r");   // keeps 19900 .. 22100
    ForEachObjectOfSample(w, kCollectSpans, 1);
    UnifyStereoCutLists(GetTrackAt(w, 0), GetTrackAt(w, 1));
    for (int t = 0; t < 2; ++t) MergeCutList(GetTrackAt(w, t));
    const std::string want[2] = {left.substr(4900 * 2, 1200 * 2) + left.substr(19900 * 2, 2200 * 2),
                                 right.substr(4900 * 2, 1200 * 2) + right.substr(19900 * 2, 2200 * 2)};
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(CompactTrack(w, w, GetTrackAt(w, t), GetTrackAt(w, t)), 3400);
        EXPECT_TRUE(Data(GetTrackAt(w, t), 0, 3400) == want[t]);
        FreeCutList(GetTrackAt(w, t));
    }
    // A track without a cut list keeps everything.
    EXPECT_EQ(CompactTrack(w, w, GetTrackAt(w, 0), GetTrackAt(w, 0)), 44100);
}

// When the compacted file cannot be written the old file and the objects stay as
// they were.
TEST_F(RemoveUnusedTest, AFailedWriteLeavesTheOldFileAndTheObjects) {
    ProjektInfo* a = SoxWave("a.wav", "synth 3 sine 300");
    ProjektInfo* v = NewVirtualProject("song.VIP", 1, 441000);
    ASSERT_TRUE(a && v);
    PlayListEntry* o = AddObject(GetTrackAt(v, 0), a, 0, 0, 1000, 80000, "o");
    const std::string before = Bytes("a.wav");
    std::filesystem::create_directories(Local("~ru~a.wav"));
    EXPECT_EQ(RemoveUnusedSamples(a), 1);
    EXPECT_EQ(o->ple_Source, a);
    EXPECT_EQ(o->ple_SourceStart, 80000);
    EXPECT_EQ(a->pi_Length, 132300);
    EXPECT_TRUE(Bytes("a.wav") == before);
    EXPECT_TRUE(Data(o->ple_Sample, 80000, 1000) == Frames(Raw("a.wav"), 80000, 1000));
}

// The compacted copy under a new name: the objects follow it, the original stays.
TEST_F(RemoveUnusedTest, ACompactedCopyTakesTheObjects) {
    ProjektInfo* a = SoxWave("a.wav", "synth 3 sine 440");
    ProjektInfo* v = NewVirtualProject("song.VIP", 1, 441000);
    ASSERT_TRUE(a && v);
    const std::string before = Bytes("a.wav"), raw = Raw("a.wav");
    PlayListEntry* o = AddObject(GetTrackAt(v, 0), a, 0, 500, 1500, 60000, "o");
    ASSERT_EQ(CopyCompactedProject(a, Win("c.wav")), 1);
    ASSERT_NE(o->ple_Source, nullptr);
    EXPECT_NE(o->ple_Source, a);
    EXPECT_EQ(std::string(GetProjektFileName(o->ple_Source)), Win("c.wav"));
    EXPECT_EQ(o->ple_SourceStart, 22050);
    EXPECT_EQ(o->ple_Source->pi_Length, 1000 + 2 * 22050);
    EXPECT_TRUE(Data(o->ple_Sample, 22050, 1000) == Frames(raw, 60000, 1000));
    EXPECT_TRUE(Bytes("a.wav") == before);
    CloseAll();
    EXPECT_TRUE(Raw("c.wav") == Frames(raw, 60000 - 22050, 1000 + 2 * 22050));
}

}  // namespace

// Damaged, cut, older, newer and hand-made project files: every one loads as far as
// it can or fails with a message, never reads beyond the file or a record, and
// counts and sizes from the file are checked before anything is built from them.
#include "platform/os/files/Path.h"
#include "storage/ProjectTestSupport.h"
#include <cmath>
#include <limits>
#include <memory>

#include "LockRefusalSupport.h"
#include "engine/base/Locks.h"
#include "engine/projects/ObjectCopy.h"

using namespace projtest;

namespace {
class Damage : public ProjectFileTest {
protected:
    static std::string Header(int32_t tracks, int32_t version = 4, int64_t length = 100000) {
        ChunkRecord r(kVipHeaderBytes);
        r.PutI64(0, length);
        r.PutI32(8, tracks);
        r.PutI32(12, 9);
        r.PutI32(16, 44100);
        r.PutI32(20, version);
        r.PutI32(56, tracks);
        return Chunk("SVIP", Rec(r));
    }
    static std::string Info(size_t size = kProjectInfoBytes) {
        ChunkRecord r(std::max<size_t>(size, kProjectInfoBytes));
        r.PutI32(0x000, 1);
        r.PutI32(0x018, 7);
        r.PutI32(0x01c, 8);
        r.PutF32(0x020, 99.0f);
        r.PutI32(0x024, 480);
        r.PutI32(0x028, 12345);
        r.PutI32(0x43c, kProjectFileVersion);
        r.PutF64(0x448, 23456.5);
        r.PutI32(0x1e8, 7);      // headroom out of range
        r.PutF32(0x4c8, 0.5f);   // tuning below 1
        std::string bytes = Rec(r);
        bytes.resize(size);
        return Chunk("PROI", bytes);
    }
    ProjektInfo* Load(const std::string& bytes, const char* name = "hand.VIP") {
        WriteFile(Local(name), bytes);
        return LoadProjektFile(Win(name), 0, 0, 1, LF_NOUNDO);
    }
    // The project a failed load left open.
    static ProjektInfo* LeftOpen() { return GI ? HeadOf<ProjektInfo>(&GI->gi_VirtualProjects) : nullptr; }
};

// Every chunk start of a RIFF file, nested ones too.
void ChunkStarts(const std::string& b, size_t from, size_t to, std::vector<size_t>* out) {
    size_t at = from;
    while (at + 8 <= to && at + 8 <= b.size()) {
        uint32_t size;
        std::memcpy(&size, b.data() + at + 4, 4);
        out->push_back(at);
        const std::string id = b.substr(at, 4);
        const size_t end = std::min<size_t>(at + 8 + size, to);
        if (id == "RIFF" || id == "LIST") ChunkStarts(b, at + 12, end, out);
        if (id == "mpli" || id == "mprj" || id == "sysx" || id == "sxen") ChunkStarts(b, at + 8, end, out);
        at += 8 + size + (size & 1);
    }
}
}  // namespace

TEST_F(Damage, FileCutAnywhereFailsWithAMessageAndNeverReadsBeyondIt) {
    ProjektInfo* v = BuildRichProject();
    ASSERT_NE(SaveProjektFile(v, Win("song.VIP"), 0, 0), nullptr);
    DeleteProjekt(v);
    const std::string whole = Bytes("song.VIP");
    std::vector<size_t> starts;
    ChunkStarts(whole, 0, whole.size(), &starts);
    std::vector<size_t> cuts;
    // At, or 6 or 13 bytes into, every chunk (header, list type, first fields).
    const size_t into[3] = {0, 6, 13};
    for (size_t i = 0; i < starts.size(); ++i) cuts.push_back(starts[i] + into[i % 3]);
    for (size_t c = 0; c < whole.size(); c += 1999) cuts.push_back(c);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t cut : cuts) {
        if (cut >= whole.size()) continue;
        messages.clear();
        ProjektInfo* p = Load(whole.substr(0, cut), "cut.VIP");
        EXPECT_EQ(p, nullptr) << "cut at " << cut;
        EXPECT_FALSE(messages.empty()) << "cut at " << cut;
        CloseAll();
    }
    // The whole file still loads.
    messages.clear();
    EXPECT_NE(Load(whole, "cut.VIP"), nullptr);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Damage, CutInsideProjectInformationKeepsTheProjectOpenAsFarAsRead) {
    const std::string file = Form(Header(3) + Info());
    const std::string cut = file.substr(0, file.size() - 600);
    ProjektInfo* p = Load(cut);
    EXPECT_EQ(p, nullptr);
    ProjektInfo* open = LeftOpen();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->pi_Mode, 3);
    EXPECT_EQ(open->pi_Resolution, 384);  // "PROI" was not applied
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("\"PROI\""), std::string::npos) << messages.back();
    // The log names the file and the chunk as a damaged input, not as a fault of the program.
    EXPECT_NE(log.Text().find("Damaged project file"), std::string::npos);
    EXPECT_NE(log.Text().find("at chunk PROI: the chunk ends before its data"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("Internal Failure"), std::string::npos) << log.Text();
}

TEST_F(Damage, OlderShorterAndNewerLongerProjectInformation) {
    // 0x1f0 bytes: without the CD fields, the exact samples per quarter and the tuning.
    ProjektInfo* p = Load(Form(Header(2) + Info(0x1f0)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_MeterNumerator, 7);
    EXPECT_EQ(p->pi_Tempo, 99.0);
    EXPECT_EQ(p->pi_SamplesPerQuarter, 12345.0);
    EXPECT_EQ(p->pi_TuningFrequency, 440.0f);
    EXPECT_EQ(p->pi_Headroom, 0);
    EXPECT_EQ(p->pi_CdWord, 1);
    CloseAll();
    // A newer, longer record: the extra bytes are ignored.
    p = Load(Form(Header(2) + Info(2000)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_SamplesPerQuarter, 23456.5);
    EXPECT_EQ(p->pi_TuningFrequency, 440.0f);  // 0.5 is below 1
    EXPECT_EQ(p->pi_Resolution, 480);
}

TEST_F(Damage, UnknownChunksAreSkippedAsIfAbsent) {
    ChunkRecord range(360);
    range.PutI64(0, 10);
    range.PutI64(8, 90);
    range.PutText(40, 30, "Take 7");
    const std::string ranges = List("rngs", Chunk("zzzz", "ignored") + Chunk("rnge", Rec(range)));
    ProjektInfo* a = Load(Form(Header(2) + Info() + ranges), "a.VIP");
    ASSERT_NE(a, nullptr);
    const std::string plain = DumpProjekt(a);
    CloseAll();
    ProjektInfo* b = Load(Form(Header(2) + Chunk("ABCD", std::string(33, 'x')) + Info() +
                               List("QQQQ", Chunk("rnge", Rec(range))) + ranges),
                          "b.VIP");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(DumpProjekt(b), plain);
    // An older range (flags without 0x4) named "Take..." is a take range.
    EXPECT_EQ(HeadOf<MarkerListEntry>(&b->pi_RangeList)->mle_Flags, 0x200u);
}

TEST_F(Damage, CountsAndSizesFromTheFileAreCheckedBeforeUse) {
    struct Case {
        const char* what;
        std::string body;
        bool loads;
    };
    ChunkRecord mphd(296);
    mphd.PutI32(0, 1);
    mphd.PutI32(284, 0x7fffffff);  // events announced
    mphd.PutI32(288, 1000);
    ChunkRecord mevt(32);
    mevt.PutU8(8, 0x90);
    ChunkRecord mix0(52);
    mix0.PutI32(4, 52);
    mix0.PutI32(48, 0x7fffff00);
    std::string mix0Chunk = "mix0";
    PutLe(&mix0Chunk, 52 + 0x7fffff00u);
    mix0Chunk += Rec(mix0);
    std::string hugeText = "idrx";
    PutLe(&hugeText, 0xfffffff0u);
    hugeText += "abc";
    std::string hugeSysEx = "mpli";
    {
        std::string sxen = Chunk("sxeh", std::string("\0\0\0\0\5\0\0\0\0\0\0\0", 12));
        std::string sxed = "sxed";
        PutLe(&sxed, 0x7ffffff0u);
        sxed += "ab";
        std::string sysx = Chunk("sysx", Chunk("sxen", sxen + sxed));
        hugeSysEx = Chunk("mpli", Chunk("mprj", Chunk("mphd", Rec(mphd)) + sysx));
    }
    ChunkRecord trci(688);
    trci.PutI32(0x29c, 1000);  // additional channels
    ChunkRecord stve(48);
    stve.PutI32(0, 3);
    ChunkRecord objc(416);
    objc.PutI32(0, 1000);  // no such file
    objc.PutI64(24, 500);
    const Case cases[] = {
        {"events announced beyond the file", Chunk("mpli", Chunk("mprj", Chunk("mphd", Rec(mphd)) + Chunk("mevt", Rec(mevt)))), true},
        {"snapshot image beyond the file", mix0Chunk, false},
        {"DirectX names beyond the file", hugeText, false},
        {"SysEx message beyond the file", hugeSysEx, false},
        {"section 3 of the stored views", List("stvl", Chunk("stve", Rec(stve))), false},
        {"a track with 1000 channels", List("trks", List("trck", Chunk("trci", Rec(trci)))), true},
        {"a track record cut by its list", List("trks", List("trck", Chunk("trci", Rec(trci)).substr(0, 100))), true},
        {"an object of a missing file", List("trks", List("trck", List("objs", Chunk("objc", Rec(objc))))), true},
        {"a list before the header", "", false},
    };
    for (const Case& c : cases) {
        messages.clear();
        const std::string file = c.body.empty() ? Form(List("rngs", "") + Header(2)) : Form(Header(2) + Info() + c.body);
        ProjektInfo* p = Load(file);
        EXPECT_EQ(p != nullptr, c.loads) << c.what;
        if (p && std::string(c.what) == "a track with 1000 channels") {
            EXPECT_EQ(HeadOf<SampleInfo>(&p->pi_TrackList)->si_ChannelCount, kMaxTrackChannels);
        }
        if (p && std::string(c.what) == "events announced beyond the file") {
            ProjektInfo* sub = HeadOf<ProjektInfo>(&p->pi_SubProjects);
            ASSERT_NE(sub, nullptr);
            EXPECT_LE(sub->pi_MidiEventBytes, 48 * 43);  // at most one event per 8 bytes of the list
        }
        if (p && std::string(c.what) == "an object of a missing file") {
            PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&p->pi_TrackList)->si_ObjectList);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->ple_Source, nullptr);
        }
        CloseAll();
    }
}

TEST_F(Damage, HeaderLimitsAndVersions) {
    ProjektInfo* p = Load(Form(Header(1200) + Info()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Mode, 999);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("999"), std::string::npos);
    CloseAll();
    messages.clear();
    EXPECT_EQ(Load(Form(Header(2, 1) + Info())), nullptr);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("is not a"), std::string::npos);
    messages.clear();
    WriteFile(Local("x.VIP"), "RIFF\4\0\0\0WAVE");
    EXPECT_EQ(LoadProjektFile(Win("x.VIP"), 0, 0, 1, 0), nullptr);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Wrong file format!");
}

// A stored sample rate out of range is refused with a message naming the file (the
// header's) or ignored (the information record's copy); an object's stored
// stretch factor that is not a positive number plays the source unstretched.
TEST_F(Damage, RatesAndStretchFactorsOutOfRange) {
    ProjektInfo* a = NewRamProject("a.RAP", 1, 44100, 1);
    ASSERT_NE(SaveProjektFile(a, Win("a.RAP"), 0, 0), nullptr);
    ProjektInfo* v = NewVirtualProject("v.VIP", 1, 100000);
    v->pi_SampleRate = 48000;
    AddObject(GetTrackAt(v, 0), a, 0, 100, 1100, 0, "one");
    ASSERT_NE(SaveProjektFile(v, Win("v.VIP"), 0, 0), nullptr);
    DeleteProjekt(v);
    const std::string saved = Bytes("v.VIP");
    std::vector<size_t> starts;
    ChunkStarts(saved, 12, saved.size(), &starts);
    auto at = [&](const char* id) {
        for (size_t s : starts)
            if (saved.compare(s, 4, id) == 0) return s + 8;
        return std::string::npos;
    };
    ASSERT_NE(at("SVIP"), std::string::npos);
    ASSERT_NE(at("PROI"), std::string::npos);
    ASSERT_NE(at("objc"), std::string::npos);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* chunk;
        size_t offset;
        bool isFloat;
        int32_t i;
        float f;
        int32_t wantRate;
        bool message;
        float wantStretch;
    } cases[] = {
        {"SVIP", 16, false, 0, 0, 48000, true, 1.0f},  // then the information record's rate
        {"SVIP", 16, false, -48000, 0, 48000, true, 1.0f},
        {"SVIP", 16, false, INT32_MAX, 0, 48000, true, 1.0f},
        {"SVIP", 16, false, 96000, 0, 48000, false, 1.0f},  // the information record's rate wins
        {"PROI", 0x014, false, 0, 0, 48000, false, 1.0f},
        {"objc", 336, true, 0, nan, 48000, false, 1.0f},
        {"objc", 336, true, 0, -2.0f, 48000, false, 1.0f},
        {"objc", 336, true, 0, 0.0f, 48000, false, 1.0f},
        {"objc", 336, true, 0, inf, 48000, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chunk) + " " + std::to_string(c.i) + " " + std::to_string(c.f));
        std::string bytes = saved;
        if (c.isFloat) std::memcpy(&bytes[at(c.chunk) + c.offset], &c.f, 4);
        else std::memcpy(&bytes[at(c.chunk) + c.offset], &c.i, 4);
        messages.clear();
        ProjektInfo* p = Load(bytes, "w.VIP");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pi_SampleRate, c.wantRate);
        EXPECT_EQ(!messages.empty(), c.message);
        if (c.message) EXPECT_NE(messages[0].find("w.VIP"), std::string::npos) << messages[0];
        PlayListEntry* o = HeadOf<PlayListEntry>(&GetTrackAt(p, 0)->si_ObjectList);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->ple_Stretch, c.wantStretch);
        CloseAll();
    }
}

// A project's stored length and an object's place, source span and tempo factor are
// bounded by what a project holds (0x78000000 samples, a tempo factor of 0.1 to 10):
// a longer or negative project fails with a message naming the file and its length;
// an object asking for more is not made, the load goes on, and one message names
// the file, the object and the reason. Nothing is built from a refused value.
TEST_F(Damage, ProjectLengthsAndObjectPlacesBeyondTheLongestProjectAreRefused) {
    ProjektInfo* a = NewRamProject("a.RAP", 1, 44100, 1);
    ASSERT_NE(SaveProjektFile(a, Win("a.RAP"), 0, 0), nullptr);
    ProjektInfo* v = NewVirtualProject("v.VIP", 1, 100000);
    AddObject(GetTrackAt(v, 0), a, 0, 100, 1100, 200, "one");
    ASSERT_NE(SaveProjektFile(v, Win("v.VIP"), 0, 0), nullptr);
    DeleteProjekt(v);
    const std::string saved = Bytes("v.VIP");
    std::vector<size_t> starts;
    ChunkStarts(saved, 12, saved.size(), &starts);
    auto at = [&](const char* id) {
        for (size_t s : starts)
            if (saved.compare(s, 4, id) == 0) return s + 8;
        return std::string::npos;
    };
    ASSERT_NE(at("SVIP"), std::string::npos);
    ASSERT_NE(at("objc"), std::string::npos);
    constexpr int64_t kLongest = 0x78000000;
    enum Width { I32, I64, F32 };
    struct Case {
        const char* what;
        const char* chunk;
        size_t offset;
        Width width;
        double value;
        bool loads, objectMade;
        const char* reason;  // in the message; "" for none
    } cases[] = {
        {"project length -1", "SVIP", 0, I64, -1, false, false, "length of -1 samples"},
        {"project length 2^62", "SVIP", 0, I64, 4611686018427387904.0, false, false, "length of 4611686018427387904"},
        {"project one beyond the longest", "SVIP", 0, I64, kLongest + 1, false, false, "outside 0 to 2013265920"},
        {"project of the longest length", "SVIP", 0, I64, kLongest, true, true, ""},
        {"object at -1", "objc", 16, I64, -1, true, false, "from -1 to 1100"},
        {"object at 2^40", "objc", 16, I64, 1099511627776.0, true, false, "from 1099511627776 to 1100"},
        {"object ending at 2^62", "objc", 24, I64, 4611686018427387904.0, true, false, "to 4611686018427387904"},
        {"object ending beyond the longest", "objc", 24, I64, kLongest + 1, true, false, "outside 0 to 2013265920"},
        {"object ending before 0", "objc", 24, I64, -5, true, false, "from 100 to -5"},
        {"object ending at the longest", "objc", 24, I64, kLongest, true, true, ""},
        {"source start -100", "objc", 8, I32, -100, true, false, "source span from -100 to 1200"},
        {"source end before its start", "objc", 12, I32, 150, true, false, "source span from 200 to 150"},
        {"tempo factor 1000", "objc", 336, F32, 1000, true, false, "tempo factor 1000 is outside 0.1 to 10"},
        {"tempo factor 0.01", "objc", 336, F32, 0.01, true, false, "tempo factor 0.01"},
        {"tempo factor 10", "objc", 336, F32, 10, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = saved;
        char* field = &bytes[at(c.chunk) + c.offset];
        if (c.width == I32) {
            const int32_t x = static_cast<int32_t>(c.value);
            std::memcpy(field, &x, 4);
        } else if (c.width == I64) {
            const int64_t x = static_cast<int64_t>(c.value);
            std::memcpy(field, &x, 8);
        } else {
            const float x = static_cast<float>(c.value);
            std::memcpy(field, &x, 4);
        }
        messages.clear();
        ProjektInfo* p = Load(bytes, "w.VIP");
        ASSERT_EQ(p != nullptr, c.loads);
        if (*c.reason) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(plat::os::ShownText("\"" + Win("w.VIP") + "\"")), std::string::npos) << messages[0];
            EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
            if (c.loads) EXPECT_NE(messages[0].find("\"one\" on track 1"), std::string::npos) << messages[0];
        } else {
            EXPECT_TRUE(messages.empty()) << messages[0];
        }
        if (p) {
            PlayListEntry* o = HeadOf<PlayListEntry>(&GetTrackAt(p, 0)->si_ObjectList);
            EXPECT_EQ(o != nullptr, c.objectMade);
            EXPECT_LE(p->pi_Length, kLongest);
            if (o) EXPECT_EQ(o->ple_StartZeit, 100);
        } else {
            EXPECT_EQ(LeftOpen(), nullptr);
        }
        CloseAll();
    }
}

namespace {
void StartCycle() { qortest::RefusalShownOnce::Start(); }
}  // namespace

// A load that cannot link a record because the list lock is refused fails: it
// answers no project, leaves no part of the file open, shows the refusal once (no
// damage message: the file is sound) and logs the lock and its holder. With the lock
// free the same file loads whole.
TEST_F(Damage, LoadsThatCannotLinkARecordWithoutTheListLockFail) {
    ProjektInfo* a = NewRamProject("a.RAP", 1, 21000, 1);
    ASSERT_TRUE(a);
    ASSERT_NE(SaveProjektFile(a, Win("a.RAP"), 0, 0), nullptr);
    std::string plain, curved;
    {
        ProjektInfo* v = NewVirtualProject("plain.VIP", 1, 441000);
        SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
        AddObject(t, a, 0, 1000, 5000, 0, "one");
        AddObject(t, a, 0, 8000, 9000, 0, "two");
        AddMarker(v, 0, 100, "M1", 0);
        AddMarker(v, 0, 200, "M2", 0);
        ASSERT_NE(SaveProjektFile(v, Win("plain.VIP"), 0, 0), nullptr);
        plain = Bytes("plain.VIP");
        ProjektInfo* w = NewVirtualProject("curve.VIP", 1, 441000);
        PlayListEntry* o = AddObject(HeadOf<SampleInfo>(&w->pi_TrackList), a, 0, 1000, 5000, 0, "curved");
        RubberBand* rb = FindObjectCurve(o, 0, 1);
        ASSERT_TRUE(rb);
        ASSERT_TRUE(AddRubberBandPoint(rb, 100, 0.5f, 0));
        ASSERT_TRUE(AddRubberBandPoint(rb, 900, 0.25f, 0));
        ASSERT_NE(SaveProjektFile(w, Win("curve.VIP"), 0, 0), nullptr);
        curved = Bytes("curve.VIP");
        DeleteProjekt(v);
        DeleteProjekt(w);
    }
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(curved.empty());
    struct Case {
        const char* name;
        const std::string* bytes;
        void (*arm)(LoadSaveHooks&);  // sets the hook that starts the refusal
        // What the loaded project holds once loaded with the lock free.
        int32_t markers, objects, points;
    };
    const Case cases[] = {
        {"the second marker", &plain,
         [](LoadSaveHooks& h) { h.checkDuplicateMarker = [](ProjektInfo*, int32_t, MarkerListEntry*) { StartCycle(); }; },
         2, 2, 0},
        {"the second object", &plain, [](LoadSaveHooks& h) { h.objectRead = [](PlayListEntry*) { StartCycle(); }; }, 2,
         2, 0},
        {"the curve of an object", &curved,
         [](LoadSaveHooks& h) { h.objectRead = [](PlayListEntry*) { StartCycle(); }; }, 0, 1, 2},
    };
    const int32_t deadLocks = GetEngineLockState(kListAccess).DeadLocks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadSaveHooks saved = GetLoadSaveHooks();
        const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
        {
            qortest::CrashLogCapture log;
            qortest::RefusalBoxes boxes;
            qortest::RefusalShownOnce refusal;
            c.arm(GetLoadSaveHooks());
            WriteFile(Local("w.VIP"), *c.bytes);
            ProjektInfo* pi = LoadProjektFile(Win("w.VIP"), 0, 0, 1, 0);
            GetLoadSaveHooks() = saved;
            ASSERT_TRUE(refusal.Ended());
            EXPECT_EQ(pi, nullptr);
            EXPECT_EQ(LeftOpen(), nullptr);
            EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
            const std::vector<std::string> shown = boxes.Texts();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].find("damaged"), std::string::npos) << shown[0];
            const std::string logged = log.Text();
            EXPECT_NE(logged.find("The engine lock ListAccess could not be taken by thread "), std::string::npos)
                << logged;
            EXPECT_NE(logged.find("held by thread " + std::to_string(refusal.Holder()) + " ("), std::string::npos)
                << logged;
        }
        // With the lock free the file loads with every record.
        WriteFile(Local("w.VIP"), *c.bytes);
        messages.clear();
        ProjektInfo* pi = LoadProjektFile(Win("w.VIP"), 0, 0, 1, 0);
        ASSERT_TRUE(pi) << messages.size() << (messages.empty() ? "" : messages[0]);
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        ASSERT_TRUE(t);
        EXPECT_EQ(pi->pi_MarkerCounts[0], c.markers);
        EXPECT_EQ(t->si_Objects, c.objects);
        PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList);
        RubberBand* rb = o ? FindObjectCurve(o, 0, 0) : nullptr;
        EXPECT_EQ(rb ? rb->rb_PointCount : 0, c.points);
        DeleteProjekt(pi);
    }
    GetEngineLockState(kListAccess).DeadLocks = deadLocks;
}

// An older play list whose objects' sources cannot be looked for without the list
// lock fails the same way: no project, nothing of it left open, one box, no log of an
// unreadable file. With the lock free the object whose source is open is made.
TEST_F(Damage, AnOlderPlayListThatCannotFindASourceWithoutTheListLockFails) {
    ProjektInfo* a = NewRamProject("a.RAP", 1, 21000, 1);
    ASSERT_TRUE(a);
    ASSERT_NE(SaveProjektFile(a, Win("a.RAP"), 0, 0), nullptr);
    a->pi_State |= PS_KEEPOPEN;  // not closed with the play list that used it
    auto object = [&](const char* file, int32_t position) {
        ChunkRecord r(344);
        r.PutI32(0, 0);
        r.PutI32(4, 1000);
        r.PutI32(8, position);
        r.PutI32(12, position + 1000);
        r.PutText(54, 30, "part");
        r.PutText(84, 130, a->pi_Folder);
        r.PutText(214, 130, file);
        return Rec(r);
    };
    auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // One track with an object of a file that is not open, then one of a.RAP.
    const std::string play = "TRUVPLAY" + i32(1) + i32(441000) + i32(2) + object("missing.RAP", 0) +
                             object("a.RAP", 5000) + i32(44100) + std::string(9476, '\0');
    GetLoadSaveHooks().openWaveProject = [](const std::string&, int) -> ProjektInfo* {
        StartCycle();
        return nullptr;
    };
    const int32_t deadLocks = GetEngineLockState(kListAccess).DeadLocks;
    {
        qortest::CrashLogCapture log;
        qortest::RefusalBoxes boxes;
        qortest::RefusalShownOnce refusal;
        ProjektInfo* pi = Load(play, "old.PLA");
        ASSERT_TRUE(refusal.Ended());
        EXPECT_EQ(pi, nullptr);
        EXPECT_EQ(LeftOpen(), nullptr);
        EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadLocks + 1);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        const std::string logged = log.Text();
        EXPECT_NE(logged.find("held by thread " + std::to_string(refusal.Holder()) + " ("), std::string::npos) << logged;
        EXPECT_EQ(logged.find("could not be read"), std::string::npos) << logged;
    }
    GetLoadSaveHooks().openWaveProject = [](const std::string&, int) -> ProjektInfo* { return nullptr; };
    ProjektInfo* pi = Load(play, "old.PLA");
    ASSERT_TRUE(pi);
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->si_Objects, 1);
    EXPECT_EQ(HeadOf<PlayListEntry>(&t->si_ObjectList)->ple_Source, a);
    GetEngineLockState(kListAccess).DeadLocks = deadLocks;
}

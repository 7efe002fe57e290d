// The older flat project files ("PLAY", "VIP2") from small hand-made fixtures, and
// the edge cases of single chunk rules read from hand-made RIFF files.
#include "platform/os/files/Path.h"
#include "storage/ProjectTestSupport.h"

using namespace projtest;

namespace {
class OldFormats : public ProjectFileTest {
protected:
    static std::string I32(int32_t v) {
        std::string s;
        PutLe(&s, static_cast<uint32_t>(v));
        return s;
    }
    static std::string Tail() {
        ChunkRecord t(9476);
        t.PutI32(0x000, 1);
        t.PutI32(0x018, 6);
        t.PutI32(0x01c, 8);
        t.PutF32(0x020, 0.0f);  // becomes 120
        t.PutI32(0x024, 96);
        t.PutI32(0x164, 9);     // headroom out of range
        t.PutU32(0x198, 0x20000011);
        return Rec(t);
    }
    // A RAM wave project that older files refer to by folder and name.
    ProjektInfo* Source() { return NewRamProject("src.RAP", 2, 10000, 4); }
};

ChunkRecord HeaderRecord(int32_t tracks) {
    ChunkRecord r(kVipHeaderBytes);
    r.PutI32(8, tracks);
    r.PutI32(20, 4);
    r.PutI64(0, 100000);
    return r;
}
}  // namespace

TEST_F(OldFormats, PlayListWithObjectsRateAndTail) {
    ProjektInfo* src = Source();
    std::string f = "TRUVPLAY" + I32(2) + I32(88200);
    // Track 1: one object on channel 1 of the source, one behind the source's end.
    f += I32(2);
    for (int k = 0; k < 2; ++k) {
        ChunkRecord o(344);
        o.PutI32(0, k == 0 ? 100 : 9000);
        o.PutI32(4, k == 0 ? 1100 : 12000);
        o.PutI32(8, 500);
        o.PutI32(12, 1500);
        o.PutI32(40, 2000);  // a fade-in that does not fit
        o.PutI32(44, 100);
        o.PutU16(52, 1);
        o.PutText(54, 30, k == 0 ? "first" : "behind");
        o.PutText(84, 130, folder.c_str());
        o.PutText(214, 130, "src.RAP");
        f += Rec(o);
    }
    f += I32(0);                 // track 2 without objects
    f += I32(48000);             // sample rate
    f += Tail();
    WriteFile(Local("old.PLY"), f);
    ProjektInfo* p = LoadProjektFile(Win("old.PLY"), 0, 0, 1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Mode, 2);
    EXPECT_EQ(p->pi_SampleRate, 48000);
    EXPECT_EQ(p->pi_MeterNumerator, 6);
    EXPECT_EQ(p->pi_Tempo, 120.0);
    EXPECT_EQ(p->pi_Resolution, 96);
    EXPECT_EQ(p->pi_Headroom, 0);
    EXPECT_EQ(MasterBusOf(p).bus_Channel.mc_Flags, 0x11u);
    SampleInfo* t0 = GetTrackAt(p, 0);
    ASSERT_EQ(t0->si_Objects, 1);
    PlayListEntry* o = HeadOf<PlayListEntry>(&t0->si_ObjectList);
    EXPECT_EQ(o->ple_Source, src);
    EXPECT_EQ(o->ple_Sample, GetTrackAt(src, 1));
    EXPECT_EQ(o->ple_FadeIn, 0);
    EXPECT_EQ(o->ple_FadeOut, 100);
    EXPECT_STREQ(o->ple_Name, "first");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Object entry behind physical sample");
    EXPECT_EQ(p->pi_UndoCount, 1);
}

TEST_F(OldFormats, Vip2WithFiftyByteTrackRecordsHasNoPan) {
    ProjektInfo* src = Source();
    std::string f = "TRUVVIP2" + I32(0);
    ChunkRecord hd(36);
    hd.PutI32(4, 50);    // track record size: no pan
    hd.PutI32(8, 12);    // curve point record size
    hd.PutI32(12, 110);  // object record size (107 or more: the header's)
    hd.PutI32(20, 2);    // tracks
    hd.PutI32(24, 44100);
    hd.PutI32(28, 1);    // file entries
    hd.PutI32(32, 32000);
    f += Rec(hd);
    ChunkRecord entry(260);
    entry.PutText(0, 130, folder.c_str());
    entry.PutText(130, 128, "src.RAP");
    entry.PutI16(258, 1);
    f += Rec(entry);
    for (int t = 0; t < 2; ++t) {
        ChunkRecord tr(50);
        tr.PutI32(0, t == 0 ? 1 : 0);  // objects
        tr.PutI32(4, t == 0 ? 2 : 0);  // volume points
        tr.PutI32(8, 12345);
        tr.PutU32(12, 0x3000);
        tr.PutText(16, 30, t == 0 ? "Old One" : "Old Two");
        f += Rec(tr);
        if (t == 0) {
            ChunkRecord o(110);
            o.PutText(0, 30, "clip");
            o.PutU16(30, 0);
            o.PutU16(32, 0);
            o.PutI32(34, 0);
            o.PutI32(38, 4000);
            o.PutI32(42, 1000);
            o.PutI32(46, 5000);
            o.PutI32(88, 1000);
            o.PutU8(105, 3);
            f += Rec(o);
            for (int k = 0; k < 2; ++k) {
                ChunkRecord pt(12);
                pt.PutI32(0, k * 1000);
                pt.PutI32(4, k ? -500 : 700);
                f += Rec(pt);
            }
        }
    }
    f += Tail();
    WriteFile(Local("old.VIP"), f);
    ProjektInfo* p = LoadProjektFile(Win("old.VIP"), 0, 0, 1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pi_Mode, 2);
    SampleInfo* t0 = GetTrackAt(p, 0);
    EXPECT_STREQ(t0->si_TrackName, "Old One");
    EXPECT_EQ(t0->si_MixChannel.mc_Volume, 12345);
    EXPECT_EQ(t0->si_MixChannel.mc_Pan, 0);
    EXPECT_EQ(t0->si_Curves[0].tc_PointCount, 2);
    EXPECT_EQ(t0->si_Curves[1].tc_PointCount, 0);
    ASSERT_EQ(t0->si_Objects, 1);
    PlayListEntry* o = HeadOf<PlayListEntry>(&t0->si_ObjectList);
    EXPECT_EQ(o->ple_Source, src);
    EXPECT_EQ(o->ple_SourceEnd, 4000);
    EXPECT_EQ(o->ple_EdgeStart, 1000);
    EXPECT_EQ(o->ple_Halves[1], 3);
    EXPECT_STREQ(GetTrackAt(p, 1)->si_TrackName, "Old Two");
}

TEST_F(OldFormats, OldFilesCutOrWithImpossibleCountsFail) {
    Source();
    const std::string cases[] = {
        "TRUVPLAY" + I32(1000) + I32(5) + Tail(),           // 1000 tracks
        "TRUVPLAY" + I32(1) + I32(5) + I32(0x1000000),     // objects beyond the file
        "TRUVVIP " + I32(0) + std::string(10, '\0'),       // header cut
        "TRUVPLAY" + I32(1) + I32(5) + I32(0) + I32(44100),  // no tail
    };
    for (const std::string& f : cases) {
        WriteFile(Local("bad.VIP"), f);
        EXPECT_EQ(LoadProjektFile(Win("bad.VIP"), 0, 0, 1, 0), nullptr);
        CloseAll();
        Source();
    }
}

// Older files are bounded as the RIFF form is: a negative length fails with a
// message naming the file; objects placed outside the longest project are not made
// and one message names the first of them.
TEST_F(OldFormats, LengthsAndObjectPlacesBeyondTheLongestProjectAreRefused) {
    Source();
    WriteFile(Local("neg.PLY"), "TRUVPLAY" + I32(1) + I32(-1) + I32(0) + I32(44100) + Tail());
    EXPECT_EQ(LoadProjektFile(Win("neg.PLY"), 0, 0, 1, 0), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(plat::os::ShownText("\"" + Win("neg.PLY") + "\"")), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("length of -1 samples"), std::string::npos) << messages[0];
    messages.clear();
    std::string f = "TRUVPLAY" + I32(1) + I32(88200) + I32(3);
    const struct {
        int32_t position, stop;
        const char* name;
    } objects[] = {{-5, 1000, "early"}, {100, 1100, "kept"}, {2013265000, 2013265921, "late"}};
    for (const auto& k : objects) {
        ChunkRecord o(344);
        o.PutI32(0, 500);
        o.PutI32(4, 500 + (k.stop - k.position) % 5000);
        o.PutI32(8, k.position);
        o.PutI32(12, k.stop);
        o.PutText(54, 30, k.name);
        o.PutText(84, 130, folder.c_str());
        o.PutText(214, 130, "src.RAP");
        f += Rec(o);
    }
    WriteFile(Local("far.PLY"), f + I32(44100) + Tail());
    ProjektInfo* p = LoadProjektFile(Win("far.PLY"), 0, 0, 1, 0);
    ASSERT_NE(p, nullptr);
    SampleInfo* t0 = GetTrackAt(p, 0);
    ASSERT_EQ(t0->si_Objects, 1);
    EXPECT_STREQ(HeadOf<PlayListEntry>(&t0->si_ObjectList)->ple_Name, "kept");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("2 object(s)"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("\"early\" on track 1: it lies from -5 to 1000"), std::string::npos) << messages[0];
}

// --- single chunk rules ------------------------------------------------------------

TEST_F(OldFormats, ChunkRulesFromHandMadeFiles) {
    ProjektInfo* src = NewRamProject("s.RAP", 1, 10000, 1);
    ASSERT_NE(SaveProjektFile(src, Win("s.RAP"), 0, 0), nullptr);
    ChunkRecord file(520);
    file.PutText(0, 130, folder.c_str());
    file.PutText(130, 128, "s.RAP");
    file.PutI16(258, 1);
    auto object = [](int32_t srcEnd, const char* name) {
        ChunkRecord o(416);
        o.PutI32(8, 0);
        o.PutI32(12, srcEnd);
        o.PutI64(16, 100);
        o.PutI64(24, 100 + srcEnd);
        o.PutI32(72, srcEnd + 500);  // fade-in beyond the end
        o.PutText(120, 32, name);
        o.PutF32(192, -1.0f);
        o.PutF32(196, -1.0f);
        o.PutF32(336, 1.0f);
        o.PutI32(412, kProjectFileVersion);
        return Chunk("objc", Rec(o));
    };
    ChunkRecord old316(316);  // a track record of before version 5600
    old316.PutU32(0x028, 0xc05);
    ChunkRecord eq(16);
    eq.PutF32(0, 2.0f);
    ChunkRecord point(24);
    auto orup = [&](int32_t pos) {
        point.PutI64(0, pos);
        point.PutI32(16, 3);
        point.PutF32(20, static_cast<float>(pos));
        return Chunk("orup", Rec(point));
    };
    ChunkRecord marker(232);
    marker.PutText(12, 30, "plain");
    ChunkRecord sem3(16);
    sem3.PutF32(0, -3.0f);
    std::string track0 = Chunk("trci", Rec(old316)) +
                         List("objs", object(10005, "five over") + orup(500) + orup(200) + orup(300) + orup(900) +
                                          object(10500, "far over"));
    const std::string body = Chunk("SVIP", Rec(HeaderRecord(2))) + List("phys", Chunk("file", Rec(file))) +
                             List("crss", Chunk("crsr", Rec(marker)) + Chunk("ccdt", std::string(1288, 'x'))) +
                             List("trks", List("trck", track0)) + Chunk("sem3", Rec(sem3));
    WriteFile(Local("rules.VIP"), Form(body));
    answers = {1};  // "Continue" for the object far behind its source
    ProjektInfo* p = LoadProjektFile(Win("rules.VIP"), 0, 0, 1, 0);
    ASSERT_NE(p, nullptr);
    SampleInfo* t0 = GetTrackAt(p, 0);
    // A "trci" of 316 bytes: channel word D 32767, load flag 0x10000, track flags without 0xc00.
    EXPECT_EQ(t0->si_MixChannel.mc_WordD, 32767);
    EXPECT_TRUE(GetLastLoadFlags() & LF_OLDTRACK);
    EXPECT_EQ(t0->si_TrackFlags & 0xc00u, 0u);
    const uint8_t order[4] = {70, 74, 71, 75};
    EXPECT_EQ(std::memcmp(t0->si_MixChannel.mc_EffectOrder, order, 4), 0);  // the default order
    // Objects: 5 samples over is shortened silently, 500 over asks once.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Object entry behind physical sample"), std::string::npos);
    EXPECT_NE(questions[0].find("far over"), std::string::npos);
    ASSERT_EQ(t0->si_Objects, 2);
    PlayListEntry* o = HeadOf<PlayListEntry>(&t0->si_ObjectList);
    EXPECT_EQ(o->ple_SourceEnd, 10000);
    EXPECT_EQ(o->ple_EndZeit, 10100);
    EXPECT_EQ(o->ple_FadeIn, 0);
    EXPECT_EQ(o->ple_FadeInShape, 0.0);
    EXPECT_EQ(o->ple_FadeOutShape, 0.0);  // -1.0 stored: absent
    // Curve points of id 3: 500 appended, 200 inserted in order, then every later one too.
    RubberBand* rb = FindObjectCurve(o, 3, 0);
    ASSERT_NE(rb, nullptr);
    std::vector<int32_t> positions;
    for (RubberListEntry* r = HeadOf<RubberListEntry>(&rb->rb_Points); r; r = NextOf(r)) positions.push_back(r->rle_Position);
    EXPECT_EQ(positions, (std::vector<int32_t>{200, 300, 500, 900}));
    // A "ccdt" after a marker that is no CD track marker is ignored.
    EXPECT_EQ(HeadOf<MarkerListEntry>(&p->pi_MarkerLists[0])->mle_CdText, nullptr);
    // "sem3" without a surround master track is read and dropped.
}

TEST_F(OldFormats, SurroundMasterChannelChunksNameTheirChannel) {
    ProjektInfo* v = NewVirtualProject("sur.VIP", 2, 1000);
    SampleInfo* master = GetTrackAt(v, 1);
    master->si_BusFlags = 0x802;
    SetTrackChannels(master, 5);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        for (int c = 0; c <= t->si_ChannelCount; ++c) GetTrackMixChannel(t, c)->mc_EffectOrder[0] = 70;
    GetTrackMixChannel(master, 1)->mc_Eq[1].eb_Words[0] = FloatBits(1.0f);    // written as "sem3"
    GetTrackMixChannel(master, 5)->mc_ParamEq[2].pb_Words[0] = 77;            // written as "sph6"
    GetTrackMixChannel(master, 4)->mc_Compressor.ratio = 5.0f;               // "scm2"
    ASSERT_NE(SaveProjektFile(v, Win("sur.VIP"), 0, 0), nullptr);
    const std::string bytes = Bytes("sur.VIP");
    EXPECT_NE(bytes.find("sem3"), std::string::npos);
    DeleteProjekt(v);
    ProjektInfo* p = LoadProjektFile(Win("sur.VIP"), 0, 0, 1, 0);
    ASSERT_NE(p, nullptr);
    SampleInfo* m = GetTrackAt(p, 1);
    ASSERT_EQ(m->si_ChannelCount, 5);
    // The loaded bus is the surround master again (its mark is not stored).
    EXPECT_EQ(m->si_BusFlags & 0x802u, 0x802u);
    EXPECT_EQ(FindSurroundMasterTrack(p), m);
    EXPECT_FALSE(GetTrackAt(p, 0)->si_BusFlags & 0x800u);
    EXPECT_EQ(BitsFloat(GetTrackMixChannel(m, 1)->mc_Eq[1].eb_Words[0]), 1.0f);
    EXPECT_EQ(GetTrackMixChannel(m, 5)->mc_ParamEq[2].pb_Words[0], 77u);
    EXPECT_EQ(GetTrackMixChannel(m, 4)->mc_Compressor.ratio, 5.0f);
    ASSERT_NE(SaveProjektFile(p, Win("sur.VIP"), 0, 0), nullptr);
}

namespace {
void PutAt(std::string* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t GetAt(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Inserts a chunk at `at` and grows every LIST that holds that place (the form also
// when the chunk goes at its end).
void InsertChunk(std::string* b, size_t at, const std::string& chunk) {
    for (size_t h = 0; h + 8 <= at; ++h) {
        const bool riff = b->compare(h, 4, "RIFF") == 0;
        if (!riff && b->compare(h, 4, "LIST") != 0) continue;
        const uint32_t size = GetAt(*b, h + 4);
        const size_t end = h + 8 + size;
        if (at < end || (riff && at == end)) PutAt(b, h + 4, size + static_cast<uint32_t>(chunk.size()));
    }
    b->insert(at, chunk);
}
}  // namespace

// Files before version 7310 keep the surround master channels' mutes in one word of
// "surr" (speaker order L, C, R, SL, SR), and the first track's "mmsr" settings go to
// the surround master channels with their "sdm" chunks.
TEST_F(OldFormats, OldSurroundMutesAndMasterSettings) {
    ProjektInfo* v = NewVirtualProject("oldsur.VIP", 2, 1000);
    SampleInfo* master = GetTrackAt(v, 1);
    master->si_BusFlags = 0x802;
    SetTrackChannels(master, 5);
    GetTrackMixChannel(master, 4)->mc_Flags |= 0x2u;  // muted now, not in the stored word
    ASSERT_NE(SaveProjektFile(v, Win("oldsur.VIP"), 0, 0), nullptr);
    DeleteProjekt(v);
    std::string b = Bytes("oldsur.VIP");
    PutAt(&b, b.find("PROI") + 8 + 0x43c, 7300);  // the file version
    const size_t surr = b.find("surr") + 8;
    for (int j = 0; j < 6; ++j) {
        const float one = 1.0f;
        uint32_t bits;
        std::memcpy(&bits, &one, 4);
        PutAt(&b, surr + 280 + 4 * j, bits);
    }
    PutAt(&b, surr + 3628, 0x1u | 0x10u);  // bits 0 and 4: channels 1 and 2
    PutAt(&b, surr, 1);                     // surround on: the master track is made for it
    // "mmsr" in the first track: element j of array a is 10 a + j.
    ChunkRecord mmsr(96);
    for (int a = 0; a < 4; ++a)
        for (int j = 0; j < 6; ++j) mmsr.PutF32(24 * a + 4 * j, static_cast<float>(10 * a + j));
    InsertChunk(&b, b.find("trck") + 4, Chunk("mmsr", Rec(mmsr)));
    // In an older file "surr" and the "sdm" chunks follow the tracks.
    std::string sdm = b.substr(surr - 8, 8 + GetAt(b, surr - 4));
    for (char d = '1'; d <= '6'; ++d) {
        const size_t at = b.find(std::string("sdm") + d);
        ASSERT_NE(at, std::string::npos);
        sdm += b.substr(at, 8 + GetAt(b, at + 4));
    }
    InsertChunk(&b, b.size(), sdm);
    WriteFile(Local("oldsur.VIP"), b);
    // The surround master track of an older file is made by the mixer; here the second
    // track of the loaded project becomes it.
    GetLoadSaveHooks().insertSurroundMasterTrack = [](ProjektInfo* pi) -> SampleInfo* {
        SampleInfo* t = GetTrackAt(pi, 1);
        if (!t) return nullptr;
        t->si_BusFlags |= 0x802;
        if (t->si_ChannelCount < 5) SetTrackChannels(t, 5);
        return t;
    };
    ProjektInfo* p = LoadProjektFile(Win("oldsur.VIP"), 0, 0, 1, 0);
    GetLoadSaveHooks().insertSurroundMasterTrack = nullptr;
    ASSERT_NE(p, nullptr);
    SampleInfo* m = GetTrackAt(p, 1);
    ASSERT_EQ(m->si_ChannelCount, 5);
    const bool muted[5] = {true, true, false, false, false};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ((GetTrackMixChannel(m, j + 1)->mc_Flags & 0x2u) != 0, muted[j]) << "channel " << j + 1;
        EXPECT_EQ(GetTrackMixChannel(m, j + 1)->mc_Volume, 32767) << "channel " << j + 1;
    }
    for (int j = 0; j < 6; ++j)
        for (int a = 0; a < 4; ++a)
            EXPECT_EQ(GetTrackMixChannel(m, j)->mc_Settings[a], static_cast<float>(10 * a + j)) << j << " " << a;
}

TEST_F(OldFormats, StoredRecordConversions) {
    // DynamicsBlock: mode 6 reads as 4, the flag word keeps 0x04 and 0x40, the word at
    // 108 comes from 108 or 116.
    ChunkRecord r(kDynamicsFileBytes);
    r.PutI32(28, 6);
    r.PutI32(112, 0xff);
    r.PutF32(108, 1.0f);
    r.PutF32(116, 2.0f);
    DynamicsBlock d{};
    GetDynamicsBlock(r, 0, &d, DynamicsWord::At108);
    EXPECT_EQ(d.mode, 4);
    EXPECT_EQ(d.flags, 0x44);
    EXPECT_EQ(d.outputGain, 1.0f);
    GetDynamicsBlock(r, 0, &d, DynamicsWord::At116);
    EXPECT_EQ(d.outputGain, 2.0f);
    // Delay records: levels derived from the mode when the first level is below 0.
    struct Case {
        int32_t mode, word2, level1, level2, option, modeAfter, word2After;
    };
    const Case cases[] = {{4, 1000, 1000, 31767, 8, 4, 1000}, {3, 5, 32767, 0, 0, 0, 5},
                          {0, 1234, 1234, 32767, 0, 0, 32767}, {1, 0, 0, 32767, 0, 1, 9830},
                          {2, 7, 32767, 32767, 0, 2, 7}};
    for (const Case& c : cases) {
        DelayRecord dr{};
        dr.dr_Mode = c.mode;
        dr.dr_Word2 = c.word2;
        dr.dr_Level1 = -1;
        DeriveDelayLevels(&dr);
        EXPECT_EQ(dr.dr_Level1, c.level1) << "mode " << c.mode;
        EXPECT_EQ(dr.dr_Level2, c.level2) << "mode " << c.mode;
        EXPECT_EQ(dr.dr_Option, c.option) << "mode " << c.mode;
        EXPECT_EQ(dr.dr_Mode, c.modeAfter) << "mode " << c.mode;
        EXPECT_EQ(dr.dr_Word2, c.word2After) << "mode " << c.mode;
    }
    // The surround panner's reader defaults.
    ChunkRecord sp(kSurroundPanFileBytes);
    SurroundPanDefaults(sp);
    SurroundPanInfo info{};
    GetSurroundPan(sp, &info);
    EXPECT_EQ(info.PosX[0], 500);
    EXPECT_EQ(info.Zoom, 2);
    EXPECT_EQ(info.FadeCurvePara, 68.0f);
    EXPECT_EQ(info.PanLawLevel, 3.0f);
    EXPECT_EQ(info.TrackOffset[31], 1.0f);
}

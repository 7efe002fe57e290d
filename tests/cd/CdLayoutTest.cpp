// The CD layer: the frame grid, spacing, numbering, ISRCs, TOC addresses and
// messages, the marker writer and the stored TOC file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "TestSupport.h"
#include "cd/BurnMessages.h"
#include "cd/CdMarkers.h"
#include "cd/Md5.h"
#include "cd/TocListing.h"
#include "cd/TocStore.h"
#include "cd/TocText.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"

namespace {

// The engine's pools (markers come from them) for the whole suite.
class EngineEnvironment : public ::testing::Environment {
public:
    // A fatal failure here means the pools do not exist, and then CreateMarkerListEntry has
    // nothing to draw on in the tests below.
    void SetUp() override { ASSERT_EQ(CreateGlobalInfo(), 1); }
    // Runs after the last test, when every TestProject has already given its markers back; a
    // project that outlived this call would return them to pools that are gone.
    void TearDown() override { FreeGlobalInfo(); }
};
// Registered during static initialisation, so it is in place before the tests start. googletest
// takes ownership of the object and deletes it, so nothing here may free it.
const auto* const g_engine = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// A minimal project for the marker functions: zeroed fields, a rate, a length and empty lists. It
// owns the markers added to it and gives them back in its destructor, so a test may leave early
// through an ASSERT without leaking them.
struct TestProject {
    std::unique_ptr<ProjektInfo> pi = std::make_unique<ProjektInfo>();
    explicit TestProject(int32_t rate = 44100, int32_t length = 44100 * 60) {
        // The zeroing has to come first: it would wipe the rate, the length and the list heads set
        // below. The text fields also start as empty strings because of it.
        std::memset(pi.get(), 0, sizeof(ProjektInfo));
        pi->pi_SampleRate = rate;
        pi->pi_Length = length;
        pi->pi_Kind = 1;
        pi->pi_CdWord = 1;
        InitListUnlocked(&pi->pi_MarkerLists[0], &pi->pi_MarkerCounts[0]);
        InitListUnlocked(&pi->pi_MarkerLists[1], &pi->pi_MarkerCounts[1]);
        InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
    }
    ~TestProject() {
        // Only the first marker list is drained because Add puts markers nowhere else. Each entry
        // is unlinked before it is freed, so the list never points at a returned entry. The cast
        // needs the node to stand at the very start of MarkerListEntry.
        while (EngineNode* n = RemHead(&pi->pi_MarkerLists[0], &pi->pi_MarkerCounts[0]))
            FreeMarkerListEntry(reinterpret_cast<MarkerListEntry*>(n));
    }
    // Appends in call order, without sorting, numbering or snapping to the frame grid, so a test
    // can build a disordered list on purpose. RenumberCdMarkers must run before anything that
    // relies on order or numbers. Start and end are the same sample, as a marker has no length.
    MarkerListEntry* Add(uint32_t kind, int32_t pos, const char* name = "") {
        MarkerListEntry* m = CreateMarkerListEntry(__FILE__, __LINE__);
        m->ple_Kind = PLE_MARKER;
        m->mle_Start = m->mle_End = pos;
        m->mle_Flags = kind;
        SetMarkerName(m, name);
        AddTail(&pi->pi_MarkerLists[0], &m->node, &pi->pi_MarkerCounts[0]);
        return m;
    }
};

// A CD frame is 1/75 second: 588 samples at 44100 and 640 at 48000. With up set the result is the
// frame below plus one whole frame, not the nearest frame above: 588 becomes 1176 although it lies
// on the grid, and 641 at 48000 goes to 640 and then 1280. A negative position gives 0.
TEST(CdFrameGrid, TrackMarkersSnapDownAndPausesOneFrameLater) {
    struct Case { int32_t rate; int64_t pos; int up; int32_t expected; };
    const Case cases[] = {
        {44100, 588, 1, 1176}, {44100, 600, 0, 588}, {44100, 587, 0, 0}, {44100, 0, 1, 588},
        {48000, 640, 0, 640},  {48000, 641, 1, 1280}, {44100, -5, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RoundToCdFrameAt(c.rate, c.pos, c.up), c.expected) << c.pos;
    // Disc frames come from samples: every grid position gives its own frame.
    for (int64_t f = 0; f < 75 * 120; ++f) ASSERT_EQ(SamplesToCdFrames(44100, f * 588), f);
    // One sample short of a full frame still belongs to frame 0: the conversion cuts off and does
    // not round.
    EXPECT_EQ(SamplesToCdFrames(44100, 587), 0);
}

// The markers go in out of order. Sorted they are an index at 100, a track at 588, a pause at
// 396900, a track at 441000 and an index at 529200, and the checks below all work on that order.
TEST(CdMarkers, SpacingRefusesFourSecondsAndNumberingSorts) {
    TestProject p;
    p.Add(MLE_CDINDEX, 100);
    p.Add(MLE_CDTRACK, 44100 * 10);
    p.Add(MLE_CDINDEX, 44100 * 12);
    p.Add(MLE_CDTRACK, 588);
    p.Add(MLE_CDPAUSE, 44100 * 9);
    RenumberCdMarkers(p.pi.get());
    std::vector<std::pair<int32_t, int32_t>> numbers;
    int32_t last = -1;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&p.pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        EXPECT_GE(m->mle_Start, last);
        last = m->mle_Start;
        // Pauses are left out of the comparison. A track contributes 0 as its second number, since
        // only the index number is read from mle_Value2.
        if (IsCdTrackMarker(m) || IsCdIndexMarker(m)) numbers.emplace_back(m->mle_Value1, IsCdIndexMarker(m) ? m->mle_Value2 : 0);
    }
    // The index before the first track has track 0.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 1}, {1, 0}, {2, 0}, {2, 1}};
    EXPECT_EQ(numbers, expected);
    // The second argument selects what is counted: 0 takes in all five markers, pause and indices
    // included, while 1 gives 2.
    EXPECT_EQ(CountCdMarkers(p.pi.get(), 1), 2);
    EXPECT_EQ(CountCdMarkers(p.pi.get(), 0), 5);
    EXPECT_EQ(GetFirstCdTrackPosition(p.pi.get()), 588);
    // With 1 the search from 588 passes over the pause and stops at the track on 441000. With 0 it
    // stops at the pause on 396900, which is where the sound of the first track ends.
    EXPECT_EQ(NextCdTrackPosition(p.pi.get(), 588, 1), 441000);
    EXPECT_EQ(NextCdTrackPosition(p.pi.get(), 588, 0), 44100 * 9);
    // Eleven seconds lies inside the second track, so the answer is that track's own start at ten
    // seconds and not the position asked for.
    EXPECT_EQ(CdTrackStartAt(p.pi.get(), 44100 * 11), 441000);
    // The list holds no CD end marker, so the project's length stands in for it.
    EXPECT_EQ(GetCdEnd(p.pi.get()), p.pi->pi_Length);
    // Exactly four seconds after a track is refused; a sample more passes.
    EXPECT_FALSE(CheckCdTrackSpacing(p.pi.get(), nullptr, 441000 + 4 * 44100, 0));
    // The limit works in both directions: 264600 is exactly 176400 samples before the track at
    // 441000. The track at 588 is 264012 samples away and does not cause the refusal.
    EXPECT_FALSE(CheckCdTrackSpacing(p.pi.get(), nullptr, 441000 - 4 * 44100, 0));
    EXPECT_TRUE(CheckCdTrackSpacing(p.pi.get(), nullptr, 441000 + 4 * 44100 + 1, 0));
}

// CheckIsrc works in place: it turns letters to upper case and empties a field of twelve blanks,
// which then counts as no code at all. Three blanks are refused and left as they are. The last
// seven places must be digits, so a final X fails, and so does a code of eleven characters; a
// hyphen in the front part passes.
TEST(CdMarkers, IsrcCheck) {
    struct Case { const char* in; bool valid; const char* out; };
    const Case cases[] = {
        {"", true, ""}, {"   ", false, "   "}, {"            ", true, ""}, {"usabc1234567", true, "USABC1234567"},
        {"USABC123456X", false, "USABC123456X"}, {"USABC123456", false, "USABC123456"}, {"12-4x0000000", true, "12-4X0000000"},
    };
    for (const Case& c : cases) {
        char field[20] = {};
        // The field is zeroed and one byte larger than the copy limit, so it stays terminated even
        // if a case fills all nineteen places.
        std::strncpy(field, c.in, 19);
        EXPECT_EQ(CheckIsrc(field), c.valid) << c.in;
        EXPECT_STREQ(field, c.out);
    }
}

// A plain number is taken in the unit asked for, while minutes, seconds and frames are converted:
// 00:02:00 is 2 * 75 = 150 frames, or 150 * 588 = 88200 samples. Blanks around the colons are
// allowed, so " 1 : 2 : 3" is 4500 + 150 + 3 = 4653. A wrong number of parts gives 8106 and a part
// or result out of range 8108. 65535:59:74 fits 32 bits as frames but not as samples.
TEST(TocAddresses, FramesSamplesAndTheirErrors) {
    struct Case { const char* text; bool samples; int error; uint32_t value; };
    const Case cases[] = {
        {"00:02:00", false, 0, 150},  {"150", false, 0, 150},     {"00:02:00", true, 0, 88200},
        {"88200", true, 0, 88200},    {" 1 : 2 : 3", false, 0, 4653}, {"00:02:75", false, 8108, 0},
        {"00:60:00", false, 8108, 0}, {"00:02", false, 8106, 0},  {"1:2:3:4", false, 8106, 0},
        {"1 2", false, 8106, 0},      {"1:", false, 8106, 0},     {"4294967296", false, 8108, 0},
        {"65535:59:74", true, 8108, 0}, {"x", false, 8112, 0},
    };
    for (const Case& c : cases) {
        TocLine l{c.text, 1, 0};
        uint32_t v = 0;
        EXPECT_EQ(ParseTocAddress(l, c.samples, &v), c.error) << c.text;
        // The value is compared only on success; after an error nothing is expected of it.
        if (!c.error) EXPECT_EQ(v, c.value) << c.text;
    }
    // The minutes have two places. From 100 minutes on, a plus sign takes the first place and only
    // the last digit of the minutes remains, so 100 and 120 minutes look the same. In the last
    // case 76 frames carry over into one second and one frame.
    EXPECT_EQ(FormatCdFrames(99 * 4500 + 75 * 59 + 74), "99:59:74");
    EXPECT_EQ(FormatCdFrames(100 * 4500), "+0:00:00");
    EXPECT_EQ(FormatCdFrames(120 * 4500), "+0:00:00");
    EXPECT_EQ(FormatCdFrames(105 * 4500 + 76), "+5:01:01");
}

TEST(TocParser, ReadsKeywordsAnyCaseAndReportsWithLineNumbers) {
    CdDataList m;
    std::vector<TocMessage> msgs;
    ASSERT_TRUE(ParseTocText("TABLE OF CONTENTS (TOC) FILE\r\n; note\r\ncatalog 123\r\n"
                             "index at 00:02:00 copyprot isrc usabc1234567 \"One\"\r\n"
                             "PAUSE AT 00:10:00\r\nINDEX AT 00:12:00 PREEMPHASIS\r\nSUBINDEX AT 00:13:00\r\n",
                             true, &m, &msgs));
    EXPECT_TRUE(msgs.empty());
    // A short catalogue number is filled with zeros on the left to thirteen digits.
    EXPECT_EQ(m.catalog, "0000000000123");
    ASSERT_EQ(m.indices.size(), 2u);
    EXPECT_EQ(m.indices[0].address, 150u);
    EXPECT_TRUE(m.indices[0].copyProt);
    EXPECT_EQ(m.indices[0].isrc, "USABC1234567");
    EXPECT_EQ(m.indices[0].title, "One");
    // The pause is kept as a length and not as an address: 00:12:00 less 00:10:00 is two seconds,
    // or 150 frames.
    EXPECT_EQ(m.indices[1].pause, 150u);
    EXPECT_TRUE(m.indices[1].preEmphasis);
    ASSERT_EQ(m.subIndices.size(), 1u);

    struct Case { const char* text; int id; const char* start; };
    const Case cases[] = {
        {"TABLE OF CONTENTS (TOC) FILE\nINDEX AT 00:02:00\nPAUSE AT 00:09:00\n", 8120, "Line 3 of Table Of Contents"},
        {"TABLE OF CONTENTS (TOC) FILE\n\nCATALOG 12345678901234\n", 8124, "Line 3 of Table Of Contents"},
        {"TABLE OF CONTENTS (TOC) FILE\nINDEX AT 00:02:75\n", 8108, "Line 2 "},
        {"TABLE OF CONTENTS (TOC) FILE\nINDEX AT 1 2\n", 8106, "Line 2 "},
        {"TABLE OF CONTENTS (TOC) FILE\nINDEX 00:02:00\n", 8118, "Line 2 "},
        {"TABLE OF CONTENTS (TOC) FILE\nINDEX AT 0 junk\n", 8104, "Line 2 "},
        {"TABLE OF CONTENTS (TOC) FILE\nTITLE \"open\n", 8128, "Line 2 "},
    };
    for (const Case& c : cases) {
        msgs.clear();
        EXPECT_FALSE(ParseTocText(c.text, true, &m, &msgs)) << c.text;
        ASSERT_GE(msgs.size(), 2u) << c.text;
        EXPECT_EQ(msgs[0].id, c.id) << c.text;
        EXPECT_EQ(msgs[0].text.rfind(c.start, 0), 0u) << msgs[0].text;
        // The particular message comes first and a closing one, 8132, comes last, which is why at
        // least two are required above.
        EXPECT_EQ(msgs.back().id, 8132);
    }
    msgs.clear();
    // Without the header line the text is refused as a whole, even though its INDEX line is well
    // formed.
    EXPECT_FALSE(ParseTocText("INDEX AT 0\n", true, &m, &msgs));
    EXPECT_EQ(msgs.back().text, "This is not a valid TOC version.");
    EXPECT_NE(msgs.back().text.find("valid TOC"), std::string::npos);
}

// The line reader: control runs become one blank, leading blanks go, empty and ";"
// lines are skipped, an over-long line is cut and its rest dropped, and the counter
// names the line each text stands on.
TEST(TocLines, SignificantLinesWithTheirNumbers) {
    const std::string text = "  FIRST\tLINE \r\n\n; comment\n   \nsecond\x01\x02part\n" + std::string(20, 'x') + "\nlast";
    size_t at = 0;
    int32_t counter = 1;
    struct Want {
        std::string text;
        int32_t number;
    };
    const Want want[] = {{"FIRST LINE", 1}, {"second part", 5}, {std::string(11, 'x'), 6}, {"last", 7}};
    for (const Want& w : want) {
        TocLine line;
        // The size of 12 leaves room for 11 characters: "second part" just fits, and the twenty x
        // are cut to eleven. The next call must start at "last" and not in the dropped rest. The
        // position and counter carry over from call to call.
        ASSERT_TRUE(ReadTocLine(text, &at, &line, 12, &counter)) << w.text;
        EXPECT_EQ(line.text, w.text);
        EXPECT_EQ(line.number, w.number) << w.text;
    }
    TocLine none;
    EXPECT_FALSE(ReadTocLine(text, &at, &none, 10, &counter));
    // A zero ends the text.
    at = 1;
    // The explicit length keeps the zero byte inside the string. Reading starts on that byte, so
    // the b behind it is never reached.
    EXPECT_FALSE(ReadTocLine(std::string("a\0b\n", 4), &at, &none, 10, &counter));
}

TEST(BurnMessages, ParameterDescriptionsPlaceholdersAndPaths) {
    EXPECT_EQ(FormatMessageText(8748, 2, {2, 5, 0}), "Writing CD 2 of 5, 0 errors");
    // The variadic form into a buffer, cut to its size; the string form.
    char cut[10];
    // The result is the number of characters stored, without the terminator: a buffer of ten holds
    // nine.
    EXPECT_EQ(FormatMessageInto(cut, sizeof cut, 8748, 2, 2, 5, 0), 9);
    EXPECT_STREQ(cut, "Writing C");
    EXPECT_EQ(MakeMessageString(8748, 2, {2, 5, 0}), "Writing CD 2 of 5, 0 errors");
    // The part before %z describes the parameters and is not printed; %0 then takes the first one
    // in the form described there, and %% gives one percent sign. Without a description, as in the
    // next check, %0 prints nothing.
    EXPECT_EQ(FormatMessageTexts({"%u%z100%% of %0"}, {7}), "100% of 7");
    EXPECT_EQ(FormatMessageTexts({"no description %0"}, {7}), "no description ");
    const std::string path = "C:\\Projects\\Audio\\Long folder name\\another\\take.wav";
    // The 32 in the description limits the path. The drive and the last two parts make 23
    // characters with the dots; adding "\Long folder name" would make 40, so that folder is left
    // out.
    const std::string shown = FormatMessageTexts({"%.32p%z[%0]"}, {path});
    EXPECT_EQ(shown, "[C:\\...\\another\\take.wav]");
    EXPECT_LE(shown.size() - 2, 32u);
    // The file name alone has eight characters, so nothing useful fits into six and the result is
    // empty.
    EXPECT_EQ(ShortenPath(path, 6), "");
    // The second argument sets how much of the message is given: with 2 the advice starts exactly
    // where the text for 1 ends.
    EXPECT_EQ(FormatMessageText(8126, 2, {9}).find(" Please check this line"), FormatMessageText(8126, 1, {9}).size());
}

// There are ten places, and the same function may fill several of them. Two null pointers remove
// one registration, and doing so with none left fails. The table outlives the test, so all ten
// must be removed again or the next test would start with a full one.
TEST(BurnMessages, TheEleventhRegistrationFails) {
    auto cb = +[](int, const char*) { return 0; };
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(RegisterBurnMessageCallback(cb, "cd"));
    EXPECT_FALSE(RegisterBurnMessageCallback(cb, "cd"));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(RegisterBurnMessageCallback(nullptr, nullptr));
    EXPECT_FALSE(RegisterBurnMessageCallback(nullptr, nullptr));
}

// A printed message reaches the newest registration only, formatted; once that one is
// removed the one before takes the next.
TEST(BurnMessages, PrintedMessagesReachTheNewestRegistration) {
    // The callbacks are plain function pointers and cannot capture, so the lists must be static.
    // They are cleared because a repeated run in the same process would find the old entries.
    static std::vector<std::string> first, second;
    first.clear();
    second.clear();
    ASSERT_TRUE(RegisterBurnMessageCallback(+[](int type, const char* t) { return first.push_back(std::to_string(type) + t), 0; }, "a"));
    ASSERT_TRUE(RegisterBurnMessageCallback(+[](int type, const char* t) { return second.push_back(std::to_string(type) + t), 0; }, "b"));
    // The type is passed to the callback apart from the text; the lambdas put it in front, hence
    // the leading 2 in the expected string.
    MsgPrint(2, 8748, 2, {1, 3, 0});
    ASSERT_TRUE(RegisterBurnMessageCallback(nullptr, nullptr));
    MsgPrint(0, 8748, 2, {2, 3, 1});
    ASSERT_TRUE(RegisterBurnMessageCallback(nullptr, nullptr));
    MsgPrint(0, 8748, 2, {3, 3, 0});  // nobody listens
    EXPECT_EQ(second, (std::vector<std::string>{"2Writing CD 1 of 3, 0 errors"}));
    EXPECT_EQ(first, (std::vector<std::string>{"0Writing CD 2 of 3, 1 errors"}));
}

TEST(TocStore, DigestKeystreamAndTamperedFiles) {
    // RFC 1321's own examples.
    auto hex = [](const std::string& s) {
        const auto d = Md5Digest(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        char out[33];
        // Each call writes two digits and a terminator, which the next call overwrites; the last
        // one lands in the 33rd byte.
        for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
        return std::string(out);
    };
    EXPECT_EQ(hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(hex(std::string(80, '1').replace(0, 80, "12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
              "57edf4a22be3c955ac49da2e2107b67a");

    const std::string text = "TABLE OF CONTENTS (TOC) FILE\r\nTITLE \"Caf\xE9 \"\"live\"\"\"\r\nINDEX AT 00:02:00\r\n";
    std::vector<uint8_t> file = EncodeStoredToc(text);
    // The stored form takes two bytes for each byte of text and sixteen more.
    ASSERT_EQ(file.size(), text.size() * 2 + 16);
    EXPECT_EQ(DecodeTocFile(file), text);
    // One flipped bit at the start, in the middle or at the very end is enough: the whole text is
    // then refused and no part of it is returned.
    for (size_t at : {size_t(0), file.size() / 2, file.size() - 1}) {
        std::vector<uint8_t> bad = file;
        bad[at] ^= 0x01;
        EXPECT_EQ(DecodeTocFile(bad), "") << at;
    }
    EXPECT_EQ(DecodeTocFile(std::vector<uint8_t>(file.end() - 16, file.end())), "");
    // An over-long text is cut at the limit, not refused.
    const std::string longText = std::string(kTocStoreTextLimit, 'x') + "CUT";
    EXPECT_EQ(DecodeTocFile(EncodeStoredToc(longText)), longText.substr(0, kTocStoreTextLimit));
    // An empty text gives no bytes at all, not sixteen bytes without a body.
    EXPECT_TRUE(EncodeStoredToc("").empty());
    // A plain text gets the header line in front.
    const std::string plain = "INDEX AT 0\r\n";
    EXPECT_EQ(DecodeTocFile(std::vector<uint8_t>(plain.begin(), plain.end())), "TABLE OF CONTENTS (TOC) FILE\r\n" + plain);
    // A text that begins with FILE is plain whatever bytes follow; one that begins
    // otherwise and holds a byte of 0x80 or above is taken for the stored form.
    const struct {
        std::string bytes;
        std::string text;
    } kinds[] = {
        {"FILE \"Caf\xE9.wav\"\r\n", "TABLE OF CONTENTS (TOC) FILE\r\nFILE \"Caf\xE9.wav\"\r\n"},
        {"TITLE \"Caf\xE9\"\r\n", ""},
        {"TITLE \"Cafe\"\r\n", "TABLE OF CONTENTS (TOC) FILE\r\nTITLE \"Cafe\"\r\n"},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(DecodeTocFile(std::vector<uint8_t>(k.bytes.begin(), k.bytes.end())), k.text) << k.bytes;
    // Sixteen bytes of any kind are a stored form without a body: an empty text.
    EXPECT_EQ(DecodeTocFile(std::vector<uint8_t>(16, 0x90)), "");
}

TEST(TocWriter, MarkerTimesComeFromSamplesAndTitlesKeepTheirQuotes) {
    TestProject p;
    std::strcpy(p.pi->pi_CdTitle, "A \"B\"");
    std::strcpy(p.pi->pi_CdTexts[0], "0000000000123");
    // Every frame-aligned position from the grid keeps its frame.
    const int32_t tracks[] = {0, 588 * 301, 588 * 1001, 588 * 2002};
    // The quote inside the name is there to show that the writer drops it from a track title,
    // while the disc title set above keeps its quotes.
    for (int32_t t : tracks) p.Add(MLE_CDTRACK, t, "x\"y");
    p.Add(MLE_CDPAUSE, 588 * 900);
    p.Add(MLE_CDEND, 588 * 3000);
    RenumberCdMarkers(p.pi.get());
    TocFromMarkers o;
    const std::string toc = TocTextFromMarkers(p.pi.get(), o);
    CdDataList m;
    std::vector<TocMessage> msgs;
    ASSERT_TRUE(ParseTocText(toc, true, &m, &msgs)) << toc;
    EXPECT_EQ(m.title, "A \"B\"");
    EXPECT_EQ(m.catalog, "0000000000123");
    ASSERT_EQ(m.indices.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // The disc starts with a pause of 88200 samples, or 150 frames, so the tracks land on
        // frames 150, 451, 1151 and 2152.
        EXPECT_EQ(m.indices[i].address, static_cast<uint32_t>((tracks[i] + 88200) / 588)) << toc;
        EXPECT_EQ(m.indices[i].title, "xy");
    }
    EXPECT_EQ(m.indices[2].pause, 1001u - 900u);
    // The length runs one frame past the CD end.
    EXPECT_NE(toc.find("LENGTH " + FormatCdFrames(3000 + 150 + 1)), std::string::npos) << toc;
}

// A TOC naming the programme's wave file keeps TO inside the file's data, so that the
// reader, which checks TO against the file, takes it back: the programme's end rounded
// up to a CD frame when the file holds that much, else the file's own end.
TEST(TocWriter, TheWaveFilesSectionEndsInsideTheFile) {
    TestProject p;
    p.Add(MLE_CDTRACK, 0, "one");
    // The end at 44200 is off the grid on purpose: 75 frames are 44100 samples, so rounding up
    // gives 76 frames, or 44688. A file of 44200 sample frames cannot hold that and keeps its own
    // end; one of 45000 can.
    p.Add(MLE_CDEND, 44100 + 100);
    RenumberCdMarkers(p.pi.get());
    qortest::ScratchDir dir;
    const struct {
        int32_t frames, to;
    } cases[] = {{44100 + 100, 44100 + 100}, {45000, 44100 + 588}};
    for (const auto& c : cases) {
        const std::string wave = dir.File("p" + std::to_string(c.frames) + ".wav");
        // The file must exist before the text is written and parsed, because both sides look at
        // its real length.
        qortest::Shell("sox -r 44100 -c 2 -n -b 16 '" + wave + "' synth " + std::to_string(c.frames) + "s sine 440 vol 0.5 2>&1");
        TocFromMarkers o;
        o.audioFile = wave;
        const std::string toc = TocTextFromMarkers(p.pi.get(), o);
        EXPECT_NE(toc.find("FILE \"" + wave + "\" AT 88200 FROM 0 TO " + std::to_string(c.to) + "\r\n"), std::string::npos) << toc;
        CdDataList m;
        std::vector<TocMessage> msgs;
        ASSERT_TRUE(ParseTocText(toc, true, &m, &msgs)) << (msgs.empty() ? toc : msgs[0].text);
        ASSERT_EQ(m.files.size(), 1u);
        EXPECT_EQ(m.files[0].to, static_cast<uint32_t>(c.to));
        EXPECT_TRUE(m.files[0].headerKnown);
    }
}

}  // namespace

namespace {
// The model writes its entries in disc order (an index from its pause on, before a
// file or sub-index at the same place), every index with its pause, FROM and TO only
// for part of a file, and quotes doubled; what it writes reads back the same.
TEST(TocWriter, TheModelWritesItselfInDiscOrderAndReadsBackTheSame) {
    // The files the lines name: a WAVE file, and raw data enough for b's section and
    // for c's 100 sample frames.
    qortest::ScratchDir dir;
    const std::string a = dir.File("a.wav"), b = dir.File("b.raw"), c = dir.File("c.raw");
    qortest::Shell("sox -r 44100 -c 2 -n -b 16 '" + a + "' synth 4410s sine 440 2>&1");
    qortest::Shell("sox -r 44100 -c 2 -n -b 16 -e signed '" + b + "' synth 88400s sine 440 2>&1");
    qortest::Shell("sox -r 44100 -c 2 -n -b 16 -e signed '" + c + "' synth 100s sine 440 2>&1");
    // The lines stand in no disc order. The pause at 00:09:00 belongs to the index at 00:10:00 by
    // its place on the disc, although the next INDEX line in the text is the one at 00:02:00.
    const std::string text =
        "TABLE OF CONTENTS (TOC) FILE\n"
        "INDEX AT 00:20:00\n"
        "SUBINDEX AT 00:12:00 \"half\"\n"
        "FILE \"" + a + "\" AT 0\n"
        "FILE \"" + b + "\" AT 441000 OFFSET 44 FROM 100 TO 88300 MSBFIRST\n"
        "FILE " + c + "\n"
        "INDEX AT 00:10:00 PREEMPHASIS\n"
        "PAUSE AT 00:09:00\n"
        "INDEX AT 00:02:00 COPYPROT COPYGEN ISRC USABC1234567 \"One \"\"1\"\"\"\n"
        "TITLE \"Say \"\"hi\"\"\"\nCATALOG 123\nLASTSECTOR AT 30000\nLASTSESSION OPEN\nSTARTINDEX 3\n";
    CdDataList x;
    std::vector<TocMessage> msgs;
    ASSERT_TRUE(ParseTocText(text, true, &x, &msgs)) << (msgs.empty() ? "" : msgs[0].text);
    const std::string written = WriteTocModel(x, true);
    // c.raw follows b.raw: 441000 + 88200 sample frames, CD frame 900 like the sub-index.
    EXPECT_EQ(written,
              "TABLE OF CONTENTS (TOC) FILE\r\n"
              "QORVANE CD WRITING KIT TOC\r\n"
              "STARTINDEX 3\r\n"
              "LASTSESSION OPEN\r\n"
              "LASTSECTOR AT 30000\r\n"
              "CATALOG 0000000000123\r\n"
              "TITLE \"Say \"\"hi\"\"\"\r\n"
              "PAUSE AT 00:00:00\r\n"
              "INDEX AT 00:02:00 COPYPROT COPYGEN ISRC USABC1234567 \"One \"\"1\"\"\"\r\n"
              "FILE \"" + a + "\" AT 0\r\n"
              "PAUSE AT 00:09:00\r\n"
              "INDEX AT 00:10:00 PREEMPHASIS\r\n"
              "FILE \"" + b + "\" AT 441000 OFFSET 44 FROM 100 TO 88300 MSBFIRST\r\n"
              "SUBINDEX AT 00:12:00 \"half\"\r\n"
              "FILE \"" + c + "\" AT 529200\r\n"
              "INDEX AT 00:20:00\r\n");
    CdDataList y;
    ASSERT_TRUE(ParseTocText(written, true, &y, &msgs)) << (msgs.empty() ? "" : msgs[0].text);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(y.firstTrack, x.firstTrack);
    EXPECT_EQ(y.lastSector, x.lastSector);
    EXPECT_EQ(y.sessionMode, x.sessionMode);
    EXPECT_EQ(y.title, "Say \"hi\"");
    EXPECT_EQ(y.title, x.title);
    EXPECT_EQ(y.catalog, x.catalog);
    ASSERT_EQ(y.indices.size(), x.indices.size());
    for (size_t i = 0; i < x.indices.size(); ++i) {
        // These names hide the path strings a and b of the outer scope; here a is the entry first
        // read and b the one read back.
        const TocIndex &a = x.indices[i], &b = y.indices[i];
        EXPECT_EQ(b.address, a.address) << i;
        EXPECT_EQ(b.pause, a.pause) << i;
        EXPECT_EQ(b.copyProt, a.copyProt) << i;
        EXPECT_EQ(b.copyGen, a.copyGen) << i;
        EXPECT_EQ(b.preEmphasis, a.preEmphasis) << i;
        EXPECT_EQ(b.isrc, a.isrc) << i;
        EXPECT_EQ(b.title, a.title) << i;
    }
    EXPECT_EQ(y.indices[0].title, "One \"1\"");
    ASSERT_EQ(y.subIndices.size(), 1u);
    EXPECT_EQ(y.subIndices[0].address, x.subIndices[0].address);
    EXPECT_EQ(y.subIndices[0].title, x.subIndices[0].title);
    ASSERT_EQ(y.files.size(), x.files.size());
    // The places are compared with fixed numbers because the line for c.raw had no AT. It follows
    // b.raw, whose section is 88300 - 100 = 88200 long, so it starts at 441000 + 88200 = 529200.
    const uint32_t placed[] = {0, 441000, 529200};
    for (size_t i = 0; i < x.files.size(); ++i) {
        const TocFile &a = x.files[i], &b = y.files[i];
        EXPECT_EQ(b.path, a.path) << i;
        EXPECT_TRUE(b.hasAt) << i;
        EXPECT_EQ(b.at, placed[i]) << i;
        EXPECT_EQ(b.offset, a.offset) << i;
        EXPECT_EQ(b.from, a.from) << i;
        EXPECT_EQ(b.to, a.to) << i;
        EXPECT_EQ(b.msbFirst, a.msbFirst) << i;
    }
    // Written again, the read-back model gives the same text.
    EXPECT_EQ(WriteTocModel(y, true), written);
    // With false the two heading lines are left out and the text starts at STARTINDEX; the rest is
    // unchanged.
    EXPECT_EQ(WriteTocModel(y, false), written.substr(written.find("STARTINDEX")));
}

TEST(TocListing, StartPauseAtTheProjectRateAndLongTitles) {
    TestProject p(48000);
    // The start pause is given in samples at 44100 and converted by time: 88200 is two seconds,
    // which is 96000 samples at 48000.
    EXPECT_EQ(StartPauseAtRate(p.pi.get(), 88200), 96000);
    // One title on each side of the limit: forty characters are cut to 34 and three dots, while 35
    // are still printed whole.
    const std::string forty(40, 'n'), thirtyFive(35, 'm');
    p.Add(MLE_CDTRACK, 0, forty.c_str());
    p.Add(MLE_CDINDEX, 48000 * 2);
    p.Add(MLE_CDTRACK, 48000 * 6, thirtyFive.c_str());
    p.Add(MLE_CDEND, 48000 * 10);
    RenumberCdMarkers(p.pi.get());
    const std::string list = BuildTocListing(p.pi.get(), TOCD_FLAGS, 88200, "today");
    // Without pause rows: tracks 01 and 02 two seconds into the disc, an index 02, the
    // end with the next index number; the long title cut, the 35-character one whole.
    EXPECT_NE(list.find("01\t01\tTrack\t00:02:00\t00:06:00\t" + forty.substr(0, 34) + "...\tno\tno\tno\t\r\n"), std::string::npos) << list;
    // The row of a track itself counts as index 01, so the first index marker after it is listed
    // as 02. It stands two seconds into the programme, plus the two seconds of start pause.
    EXPECT_NE(list.find("\t02\tIndex\t00:04:00\t\t\r\n"), std::string::npos) << list;
    EXPECT_NE(list.find("02\t01\tTrack\t00:08:00\t00:04:00\t" + thirtyFive + "\t"), std::string::npos) << list;
    EXPECT_NE(list.find("\t02\tCD End\t00:12:00\t\t\t\t\t\t \r\n"), std::string::npos) << list;
    // The total includes the start pause, 2 + 10 seconds; the second figure is the ten seconds of
    // the two tracks, 6 + 4.
    EXPECT_NE(list.find("Total length:\t\t00:12:00\r\nTotal length without pauses:\t00:10:00\r\n"), std::string::npos) << list;
}
}  // namespace

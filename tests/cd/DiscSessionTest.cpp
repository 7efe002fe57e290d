// The session record a TOC gives the recorder kit, the questions of the check, the
// kit's Red Book answer applied to the TOC, the byte order of written audio, and the
// recorder layer's device settings, medium check and burn log, on the image recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "cd/BurnMessages.h"
#include "cd/CdRecorder.h"
#include "cd/DiscSession.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "platform/cdio/RecorderKit.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"

namespace kit = plat::cdio;

namespace {

constexpr uint32_t kDsAllCaps = kit::kCapDiscAtOnce | kit::kCapIsrc | kit::kCapCatalog | kit::kCapCopyBit |
                                kit::kCapCopyGen | kit::kCapIndices;

const uint8_t* DsEntry(const std::vector<uint8_t>& record, size_t i) {
    return record.data() + kit::kSessionTrackBase + i * kit::kTrackEntryBytes;
}

std::vector<uint8_t> DsBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

// A TOC model of tracks at the given disc frames (pauses before them) and one
// on-the-fly section over the whole programme up to `end` frames.
struct DsToc {
    CdDataList toc;
    std::vector<CdAudioSection> sections;
    DsToc(const std::vector<std::pair<uint32_t, uint32_t>>& tracks, uint32_t end) {
        for (const auto& [address, pause] : tracks) {
            TocIndex x;
            x.address = address;
            x.pause = pause;
            toc.indices.push_back(x);
        }
        CdAudioSection s;
        s.onTheFly = true;
        s.length = static_cast<uint64_t>(end) * 2352;
        sections.push_back(s);
    }
};

// Everything the check asks or shows, in order, with the answer to every question.
struct DsAsked {
    std::vector<int> asked, shown;
    std::vector<std::vector<std::string>> args;
    bool answer = true;
    void Attach(CdDiscWriter& w) {
        w.ui.confirm = [this](int, int text, const std::vector<std::string>& a) {
            asked.push_back(text);
            args.push_back(a);
            return answer;
        };
        w.ui.show = [this](int, int text, const std::vector<std::string>& a) {
            shown.push_back(text);
            args.push_back(a);
        };
    }
};

TEST(DiscSessionRecord, ThreeTracksGiveTheHeaderAndTheirEntries) {
    DsToc t({{150, 150}, {1000, 75}, {2000, 0}}, 3000);
    t.toc.catalog = "0000000000123";
    t.toc.indices[0].preEmphasis = true;
    t.toc.indices[1].isrc = "USABC1234567";
    t.toc.indices[1].copyGen = true;
    t.toc.indices[2].copyProt = true;
    TocSubIndex sub;
    sub.address = 1100;
    t.toc.subIndices.push_back(sub);
    CdDiscWriter w(&t.toc, &t.sections);
    w.onTheFly = true;
    int message = 0;
    std::vector<std::string> args;
    ASSERT_TRUE(w.BuildRecord(kDsAllCaps | kit::kCapPostGap, &message, &args));
    const std::vector<uint8_t>& r = w.Record();
    ASSERT_EQ(r.size(), kit::kSessionBytes);
    EXPECT_EQ(r[0], 255);  // disc-at-once
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 0);    // finalised
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 4)), "0000000000123");
    EXPECT_EQ(r[40], 1);
    EXPECT_EQ(r[41], 3);
    struct Want { uint32_t frames, pause, postGap, flags, sub0; const char* isrc; };
    // Track spans from pause start to the next pause start, less the pause.
    const Want want[] = {
        {925 - 150, 150, 0, 16 | kit::kTrackPreEmphasis | kit::kTrackPauseAudio, 0, ""},
        {2000 - 925 - 75, 75, 0, 16 | kit::kTrackCopyGen | kit::kTrackPauseAudio | 1u << 8, 1100 - 925, "USABC1234567"},
        {1000, 0, 150, 16 | kit::kTrackCopyProt, 0, ""},
    };
    for (size_t i = 0; i < 3; ++i) {
        const uint8_t* e = DsEntry(r, i);
        EXPECT_EQ(kit::GetU32(e), want[i].frames) << i;
        EXPECT_EQ(kit::GetU32(e + 4), 0u) << i;
        EXPECT_EQ(kit::GetU32(e + 8), want[i].pause) << i;
        EXPECT_EQ(kit::GetU32(e + 12), want[i].postGap) << i;
        EXPECT_EQ(kit::GetU32(e + 16), want[i].flags) << i;
        EXPECT_EQ(kit::GetU32(e + 20), want[i].sub0) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + 412)), want[i].isrc) << i;
    }
    // Nothing past the third entry.
    const uint8_t* rest = DsEntry(r, 3);
    EXPECT_TRUE(std::all_of(rest, r.data() + r.size(), [](uint8_t b) { return b == 0; }));

    // Track-at-once (no disc-at-once capability): mode byte 2, tracks but the last two
    // frames shorter.
    ASSERT_TRUE(w.BuildRecord(kit::kCapIndices, &message, &args));
    EXPECT_EQ(w.Record()[0], 0);
    EXPECT_EQ(w.Record()[2], 2);
    EXPECT_EQ(kit::GetU32(DsEntry(w.Record(), 0)), 925u - 150 - 2);
    EXPECT_TRUE(kit::GetU32(DsEntry(w.Record(), 0) + 16) & kit::kTrackTaoShort);
    EXPECT_EQ(kit::GetU32(DsEntry(w.Record(), 2)), 1000u);
}

TEST(DiscSessionRecord, IndexLimitsTwinSubIndicesAndEmptyTracks) {
    // 99 tracks pass, 100 are refused with 8700.
    for (uint32_t n : {99u, 100u}) {
        std::vector<std::pair<uint32_t, uint32_t>> tracks;
        for (uint32_t i = 0; i < n; ++i) tracks.emplace_back(150 + i * 300, i ? 0 : 150);
        DsToc t(tracks, 150 + n * 300);
        CdDiscWriter w(&t.toc, &t.sections);
        w.onTheFly = true;
        int message = 0;
        std::vector<std::string> args;
        EXPECT_EQ(w.BuildRecord(kDsAllCaps, &message, &args), n == 99) << n;
        EXPECT_EQ(message, n == 99 ? 0 : 8700) << n;
        if (n == 99) EXPECT_EQ(w.Record()[41], 99);
    }
    // Two sub-indices on one frame: 8710 naming track, index and address; one kept.
    DsToc t({{150, 150}, {1000, 0}}, 2000);
    for (uint32_t a : {400u, 400u, 500u}) {
        TocSubIndex s;
        s.address = a;
        t.toc.subIndices.push_back(s);
    }
    CdDiscWriter w(&t.toc, &t.sections);
    w.onTheFly = true;
    DsAsked ui;
    ui.Attach(w);
    int message = 0;
    std::vector<std::string> args;
    ASSERT_TRUE(w.BuildRecord(kDsAllCaps, &message, &args));
    ASSERT_EQ(ui.shown, std::vector<int>{8710});
    EXPECT_EQ(ui.args[0], (std::vector<std::string>{"1", "1", FormatCdFrames(400)}));
    const uint8_t* e = DsEntry(w.Record(), 0);
    EXPECT_EQ((kit::GetU32(e + 16) >> 8) & 0xFF, 2u);
    EXPECT_EQ(kit::GetU32(e + 20), 400u);
    EXPECT_EQ(kit::GetU32(e + 24), 500u);
    // A TOC of files: a track without audio is refused with 8708 (track 2, index 2).
    DsToc files({{150, 150}, {1000, 0}}, 0);
    files.sections[0].onTheFly = false;
    files.sections[0].length = (1000 - 10) * 2352;
    CdDiscWriter fw(&files.toc, &files.sections);
    EXPECT_FALSE(fw.BuildRecord(kDsAllCaps, &message, &args));
    EXPECT_EQ(message, 8708);
    EXPECT_EQ(args, (std::vector<std::string>{"2", "2"}));
}

// The image recorder of a scratch folder, with the given options, open for writing.
struct DiscSessionRecorder : ::testing::Test {
    qortest::ScratchDir dir;
    AppHooks saved;
    std::string savedProgramFolder;
    std::vector<std::string> requesters, boxes;
    int requesterAnswer = 0;
    void SetUp() override {
        saved = GetAppHooks();
        savedProgramFolder = GetEngineSettings().ProgramFolder;
        // The program folder in the program's own (Windows) form, as start-up sets it.
        GetEngineSettings().ProgramFolder = plat::os::ToWindowsPath(dir.Path());
        plat::os::SetRegistryFile(dir.File("registry.ini"));
        GetAppHooks().runTwoChoice = [this](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
            requesters.push_back(text);
            return requesterAnswer;
        };
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            boxes.push_back(text);
            return 1;
        };
    }
    void TearDown() override {
        GetAppHooks() = saved;
        GetEngineSettings().ProgramFolder = savedProgramFolder;
        plat::os::SetRegistryFile("");
        unsetenv("QOR_CDRECORDER");
        ForgetRecorderList();
    }
    void Use(const std::string& options) {
        setenv("QOR_CDRECORDER", ("image:" + dir.File("x") + options).c_str(), 1);
        ForgetRecorderList();
    }
    std::string Log() const {
        const std::vector<uint8_t> b = DsBytes(dir.File("dbk.log"));
        return std::string(b.begin(), b.end());
    }
};

TEST_F(DiscSessionRecorder, TheCheckAsksForMissingFeaturesAndTheFirstPause) {
    // Every feature the recorder lacks is asked for, in order; Cancel at any ends it.
    DsToc t({{150, 150}, {1000, 0}}, 2000);
    t.toc.catalog = "0000000000123";
    t.toc.indices[0].copyProt = true;
    t.toc.indices[1].copyGen = true;
    t.toc.indices[1].isrc = "USABC1234567";
    TocSubIndex s;
    s.address = 500;
    t.toc.subIndices.push_back(s);
    for (bool answer : {true, false}) {
        Use(",caps=" + std::to_string(kit::kCapDiscAtOnce));
        CdRecorder rec(nullptr, 'I');
        ASSERT_TRUE(rec.found);
        ASSERT_TRUE(rec.BeginWrite(nullptr));
        CdDiscWriter w(&t.toc, &t.sections);
        w.onTheFly = true;
        DsAsked ui;
        ui.answer = answer;
        ui.Attach(w);
        EXPECT_EQ(w.Check(rec), answer);
        const std::vector<int> all = {8156, 8157, 8158, 8159, 8160}, first = {8156};
        EXPECT_EQ(ui.asked, answer ? all : first);
    }
    // A first pause of 225 frames passes; 226 asks 8134 with 3 s and 1 frame, also
    // when the answer is yes; a project with bonus tracks is not asked.
    struct Row { uint32_t pause; bool bonus; bool answer; bool ok; std::vector<int> asked; };
    const Row rows[] = {
        {225, false, false, true, {}},       {226, false, true, true, {8134}},
        {226, false, false, false, {8134}},  {226, true, false, true, {}},
    };
    for (const Row& row : rows) {
        Use("");
        DsToc p({{row.pause, row.pause}, {row.pause + 400, 0}}, row.pause + 800);
        CdRecorder rec(nullptr, 'I');
        ASSERT_TRUE(rec.BeginWrite(nullptr));
        CdDiscWriter w(&p.toc, &p.sections);
        w.onTheFly = true;
        w.bonusTracks = row.bonus;
        DsAsked ui;
        ui.answer = row.answer;
        ui.Attach(w);
        EXPECT_EQ(w.Check(rec), row.ok) << row.pause;
        EXPECT_EQ(ui.asked, row.asked) << row.pause;
        if (!row.asked.empty()) EXPECT_EQ(ui.args[0], (std::vector<std::string>{"3", "1"}));
    }
}

TEST_F(DiscSessionRecorder, TheKitsRedBookAnswerMovesTheLayoutAndTheNextCheckPasses) {
    // Track 1 lasts 200 frames: the kit makes it 300, the check shows 8122 and the TOC
    // holds the moved layout (track 2 and its sub-index 100 frames later); checked
    // again, it passes as it is.
    DsToc t({{150, 150}, {350, 0}, {1000, 0}}, 1500);
    TocSubIndex s;
    s.address = 600;
    t.toc.subIndices.push_back(s);
    Use("");
    {
        CdRecorder rec(nullptr, 'I');
        ASSERT_TRUE(rec.BeginWrite(nullptr));
        CdDiscWriter w(&t.toc, &t.sections);
        w.onTheFly = true;
        DsAsked ui;
        ui.Attach(w);
        EXPECT_FALSE(w.Check(rec));
        EXPECT_EQ(ui.shown, std::vector<int>{8122});
    }
    EXPECT_EQ(t.toc.indices[1].address, 450u);
    EXPECT_EQ(t.toc.indices[2].address, 1100u);
    EXPECT_EQ(t.toc.subIndices[0].address, 700u);
    CdRecorder rec(nullptr, 'I');
    ASSERT_TRUE(rec.BeginWrite(nullptr));
    CdDiscWriter w(&t.toc, &t.sections);
    w.onTheFly = true;
    DsAsked ui;
    ui.Attach(w);
    EXPECT_TRUE(w.Check(rec));
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(kit::GetU32(DsEntry(w.Record(), 0)), 300u);
}

TEST_F(DiscSessionRecorder, SamplesAreSwappedOnlyWhenTheByteOrdersDiffer) {
    // One little-endian raw file as the whole programme (track 1 after the first pause).
    std::vector<uint8_t> audio(2352 * 400);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 7 + i / 2352);
    const std::string raw = dir.File("a.raw");
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
    struct Row { uint32_t caps; bool msbFirst; bool swapped; };
    const Row rows[] = {
        {kit::kCapDiscAtOnce, false, false},
        {kit::kCapDiscAtOnce | kit::kCapMsbFirst, false, true},
        {kit::kCapDiscAtOnce | kit::kCapMsbFirst, true, false},
        {kit::kCapDiscAtOnce, true, true},
    };
    for (const Row& row : rows) {
        Use(",caps=" + std::to_string(row.caps));
        CdDataList toc;
        TocIndex x;
        x.address = x.pause = 150;
        toc.indices.push_back(x);
        TocFile f;
        f.path = raw;
        f.hasAt = true;
        f.at = 150 * 588;
        f.to = 0xFFFFFFFFu;
        f.msbFirst = row.msbFirst;
        toc.files.push_back(f);
        std::vector<CdAudioSection> sections;
        ASSERT_TRUE(BuildCdSections(toc, false, &sections));
        CdRecorder rec(nullptr, 'I');
        ASSERT_TRUE(rec.BeginWrite(nullptr));
        CdDiscWriter w(&toc, &sections);
        DsAsked ui;
        ui.Attach(w);
        ASSERT_TRUE(w.Check(rec));
        ASSERT_TRUE(w.Write(rec, false));
        ASSERT_TRUE(rec.EndWrite());
        const std::vector<uint8_t> bin = DsBytes(dir.File("x.bin"));
        ASSERT_GE(bin.size(), audio.size()) << row.caps;
        std::vector<uint8_t> want = audio;
        if (row.swapped)
            for (size_t i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), bin.begin())) << row.caps << " " << row.msbFirst;
    }
}

TEST_F(DiscSessionRecorder, DeviceSettingsMediumCheckAndTheBurnLog) {
    // The buffer: 0, a negative value or no entry give 3072 KB; "UseAspiWin" is written 1.
    struct Row { const char* kb; uint32_t bytes; };
    const Row rows[] = {{nullptr, 3145728}, {"0", 3145728}, {"-5", 3145728}, {"512", 524288}};
    for (const Row& row : rows) {
        std::remove(dir.File("registry.ini").c_str());
        plat::os::RegistryWriteString("HKEY_LOCAL_MACHINE", "DeviceIO", "UseAspiWin", "0");
        if (row.kb) plat::os::RegistryWriteString("HKEY_LOCAL_MACHINE", "DeviceIO", "MaxBufferMemKB", row.kb);
        SetDeviceIOParameters();
        EXPECT_EQ(DeviceIOBufferBytes(), row.bytes) << (row.kb ? row.kb : "none");
        EXPECT_EQ(kit::KitBufferBytes(), row.bytes);
        std::string v;
        ASSERT_TRUE(plat::os::RegistryReadString("HKEY_LOCAL_MACHINE", "DeviceIO", "UseAspiWin", &v));
        EXPECT_EQ(v, "1");
        ASSERT_TRUE(plat::os::RegistryReadString("HKEY_LOCAL_MACHINE", "DeviceIO", "MaxBufferMemKB", &v));
        EXPECT_EQ(v, std::to_string(row.bytes / 1024));
    }

    // The device search and a medium read go into dbk.log in the program folder.
    Use("");
    {
        CdRecorder rec(nullptr, 'I');
        EXPECT_TRUE(rec.found);
        // The drive is named as this machine has it: the image's path, no drive letter.
        EXPECT_EQ(rec.DriveName(), dir.File("x"));
    }
    const std::string log = Log();
    for (const char* line : {"------------ Reading Device Info ----------------\n", "ASDK: 1 device(s) found\n",
                             "Adapter=0  ID=0  LUN=0   I:Qorvane Image Recorder BIN/CUE Revision:1.0\n",
                             "ASDK: 1 record device(s) available\n", "------------ Reading Medium ----------------\n",
                             "------------ done ----------------\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;

    // A letter not in the list: not found, no medium read.
    const size_t before = Log().size();
    {
        CdRecorder rec(nullptr, 'Z');
        EXPECT_FALSE(rec.found);
        EXPECT_EQ(rec.handle, -1);
        EXPECT_FALSE(rec.BeginWrite(nullptr));
    }
    EXPECT_EQ(Log().find("Reading Medium", before), std::string::npos);

    // No free frames or a session byte of 2: the medium is refused with requester 124,
    // Retry asks again, Cancel leaves the recorder not found with "no valid medium".
    for (const char* options : {",free=0", ",session=2"}) {
        Use(options);
        requesters.clear();
        int asked = 0;
        GetAppHooks().runTwoChoice = [&](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
            requesters.push_back(text);
            return ++asked < 2 ? 1 : 2;  // Retry once, then Cancel
        };
        CdRecorder rec(nullptr, 'I');
        EXPECT_FALSE(rec.found) << options;
        EXPECT_EQ(rec.handle, -1);
        ASSERT_EQ(requesters.size(), 2u) << options;
        EXPECT_EQ(requesters[0], "Please insert a empty writeable CD in your drive.");
        EXPECT_NE(Log().rfind("no valid medium\n------------ done ----------------\n"), std::string::npos);
    }
    // A session byte of 1 is a writable medium.
    Use(",session=1");
    CdRecorder rec(nullptr, 'I');
    EXPECT_TRUE(rec.found);
}

}  // namespace

namespace {
// A simulated burn on a real recorder through libburn when one with a blank disc is
// there (the machines of the tests mostly have none: the test then skips).
TEST_F(DiscSessionRecorder, ASimulatedBurnOnALibburnDriveWithABlankDisc) {
    setenv("QOR_CDRECORDER", "burn", 1);
    ForgetRecorderList();
    ASSERT_TRUE(ReadRecorderList());
    if (RecorderListOf().count == 0) GTEST_SKIP() << "no CD recorder found by libburn";
    const char letter = static_cast<char>(RecorderListOf().entries[0][35]);
    requesterAnswer = 0;  // no blank disc: do not ask for one
    CdRecorder rec(nullptr, letter);
    if (!rec.found) GTEST_SKIP() << "the recorder holds no blank disc";
    DsToc t({{150, 150}, {600, 0}}, 1200);
    ASSERT_TRUE(rec.SetSpeed(nullptr, 0, true));
    ASSERT_TRUE(rec.BeginWrite(nullptr));
    CdDiscWriter w(&t.toc, &t.sections);
    w.onTheFly = true;
    w.render = [](uint8_t* b, uint32_t bytes) {
        if (b) std::memset(b, 0, bytes);
        return bytes;
    };
    DsAsked ui;
    ui.Attach(w);
    ASSERT_TRUE(w.Check(rec));
    EXPECT_TRUE(w.Write(rec, true)) << (rec.ErrorText() ? rec.ErrorText() : "");
    EXPECT_TRUE(rec.EndWrite());
}
}  // namespace

namespace {
// Track-at-once: a track before another loses its last two frames to the link only when
// the entry just before the next index (its length and its distance to that index)
// covers more than one frame. The image keeps the cut frames: every INDEX 01 of the
// CUE stays at its TOC address and the BIN holds the audio there byte for byte.
TEST_F(DiscSessionRecorder, TrackAtOnceCutsTwoFramesOnlyWhereTheEntryBeforeTheNextTrackCoversMore) {
    constexpr uint32_t kFrames = 1300;  // the raw file's frames, from disc frame 150 on
    std::vector<uint8_t> audio(2352u * kFrames);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 13 + i / 2352);
    const std::string raw = dir.File("tao.raw");
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
    // Tracks at 150 (first pause 150), 500 and 900; the last frame before track 3 holds
    // a sub-index, so the entry before track 3 covers one frame only.
    const uint32_t address[] = {150, 500, 900};
    const uint32_t pause[] = {150, 0, 0};
    // The entry just before each next index: (address, length) in bytes.
    const std::pair<uint64_t, uint64_t> before[] = {{150ull * 2352, 2352ull * kFrames}, {899ull * 2352, 0}};
    for (bool tao : {true, false}) {
        Use(",caps=" + std::to_string(tao ? 0u : kit::kCapDiscAtOnce));
        CdDataList toc;
        for (size_t i = 0; i < 3; ++i) {
            TocIndex x;
            x.address = address[i];
            x.pause = pause[i];
            toc.indices.push_back(x);
        }
        TocSubIndex sub;
        sub.address = 899;
        toc.subIndices.push_back(sub);
        TocFile f;
        f.path = raw;
        f.hasAt = true;
        f.at = 150 * 588;
        f.to = 0xFFFFFFFFu;
        toc.files.push_back(f);
        std::vector<CdAudioSection> sections;
        ASSERT_TRUE(BuildCdSections(toc, false, &sections));
        CdRecorder rec(nullptr, 'I');
        rec.allowTao = tao;
        ASSERT_TRUE(rec.BeginWrite(nullptr));
        CdDiscWriter w(&toc, &sections);
        DsAsked ui;
        ui.Attach(w);
        ASSERT_TRUE(w.Check(rec)) << tao << " " << ::testing::PrintToString(ui.shown);
        for (size_t i = 0; i < 3; ++i) {
            const uint32_t next = i + 1 < 3 ? address[i + 1] : 150 + kFrames;
            uint32_t frames = next - address[i];
            bool cut = false;
            if (tao && i + 1 < 3 && frames > 1)
                cut = (before[i].second + static_cast<uint64_t>(next) * 2352 - before[i].first) / 2352 > 1;
            if (cut) frames -= 2;
            const uint8_t* e = DsEntry(w.Record(), i);
            EXPECT_EQ(kit::GetU32(e), frames) << tao << " track " << i + 1;
            EXPECT_EQ((kit::GetU32(e + 16) & kit::kTrackTaoShort) != 0, cut) << tao << " track " << i + 1;
        }
        ASSERT_TRUE(w.Write(rec, false));
        ASSERT_TRUE(rec.EndWrite());
        const std::vector<uint8_t> bin = DsBytes(dir.File("x.bin"));
        ASSERT_GE(bin.size(), audio.size()) << tao;
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bin.begin())) << tao;
        const std::vector<uint8_t> cueBytes = DsBytes(dir.File("x.cue"));
        const std::string cue(cueBytes.begin(), cueBytes.end());
        std::vector<std::string> lines;
        for (size_t at = cue.find("INDEX 01 "); at != std::string::npos; at = cue.find("INDEX 01 ", at + 1))
            lines.push_back(cue.substr(at + 9, 8));
        std::vector<std::string> want;
        for (uint32_t a : address) {
            char msf[16];
            const uint32_t image = a - 150;
            std::snprintf(msf, sizeof msf, "%02u:%02u:%02u", image / 4500, image / 75 % 60, image % 75);
            want.push_back(msf);
        }
        EXPECT_EQ(lines, want) << cue;
        // The sub-index one frame before track 3 stands where the TOC has it.
        EXPECT_NE(cue.find("INDEX 02 00:09:74"), std::string::npos) << cue;
    }
}
}  // namespace

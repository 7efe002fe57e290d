// The Standard MIDI file layer on files made by a small generator here, checked
// against csvmidi/midicsv as an independent reader and writer where installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "midi/SmfFixture.h"
#include "midi/SmfFile.h"

namespace {

using namespace smffixture;

// Every event of every track (SysEx blocks into `sysex`).
std::vector<std::vector<SmfEvent>> ReadAll(const std::string& path, SysExList* sysex, int32_t* format = nullptr,
                                           int32_t* division = nullptr) {
    // Stays empty when the open fails, and *format and *division are then left as the caller set
    // them. Callers therefore assert the track count before they index the result.
    std::vector<std::vector<SmfEvent>> out;
    SmfFile* smf = nullptr;
    int32_t fmt = 0;
    const int32_t tracks = SmfOpen(&smf, path, &fmt, 'r');
    if (tracks < 0) return out;
    if (format) *format = fmt;
    if (division) *division = SmfGetDivision(smf);
    for (int32_t t = 0; t < tracks; ++t) {
        out.emplace_back();
        // The batch of 7 is smaller than the longer tracks here. A track of 80 events takes eleven
        // full batches, one of 3 and a last call that returns 0, so deltas and running status have
        // to carry over from one call to the next.
        SmfEvent ev[7];
        int32_t n;
        while ((n = SmfReadEvents(smf, t, ev, 7, sysex)) > 0) out.back().insert(out.back().end(), ev, ev + n);
    }
    SmfClose(smf);
    return out;
}

// True only when the shell finds both tools, as the && chain then exits with 0. Tests that need
// them skip otherwise.
bool HaveMidicsv() { return std::system("command -v midicsv >/dev/null 2>&1 && command -v csvmidi >/dev/null 2>&1") == 0; }

// The second note-on, {62, 100}, has no status byte. It relies on the 0x90 given before the tempo
// meta, so a reader that drops running status at a meta event loses it.
Track NotesAroundTempo() {
    Track t;
    t.Ev(0, {0x90, 60, 100}).Meta(96, 0x51, {0x07, 0xA1, 0x20}).Ev(96, {62, 100}).Ev(10, {0x80, 60, 0}).End();
    return t;
}

}  // namespace

TEST(SmfFile, RunningStatusAcrossTempoAndDivisions) {
    qortest::ScratchDir dir;
    // Header divisions: ticks per quarter, and SMPTE rates as ticks per frame × 500000
    // over the microseconds per frame of the rate.
    const struct {
        uint16_t division;
        int32_t ticks;
    } cases[] = {
        {96, 96},
        {480, 480},
        {0xE728, 40 * 500000 / 40000},   // 25 fps, 40 ticks a frame
        {0xE850, 80 * 500000 / 41667},   // 24 fps
        {0xE378, 120 * 500000 / 33367},  // 29.97 fps
        {0xE264, 100 * 500000 / 33333},  // 30 fps
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file, so the one from the last case is still there for the
        // meta search after the loop.
        const std::string path = dir.File("f0.mid");
        WriteBytes(path, SmfBytes(0, c.division, {NotesAroundTempo()}));
        int32_t format = -1, division = 0;
        const auto events = ReadAll(path, nullptr, &format, &division);
        ASSERT_EQ(events.size(), 1u) << c.division;
        EXPECT_EQ(format, 0);
        EXPECT_EQ(division, c.ticks) << c.division;
        // Three events, not four: the tempo meta is not returned as an event, but its delta is
        // added to that of the note after it.
        ASSERT_EQ(events[0].size(), 3u);
        EXPECT_EQ(events[0][0].delta, 0u);
        EXPECT_EQ(events[0][0].status, 0x90);
        EXPECT_EQ(events[0][1].delta, 192u);  // 96 before the tempo meta + 96 after it
        EXPECT_EQ(events[0][1].status, 0x90);
        EXPECT_EQ(events[0][1].data1, 62);
        EXPECT_EQ(events[0][1].data2, 100);
        EXPECT_EQ(events[0][2].status, 0x80);
        EXPECT_EQ(events[0][2].delta, 10u);
    }
    // The tempo meta is found by its type, at its absolute tick.
    SmfFile* smf = nullptr;
    int32_t format = 0;
    ASSERT_EQ(SmfOpen(&smf, dir.File("f0.mid"), &format, 'r'), 1);
    const uint8_t* data = nullptr;
    int32_t length = 0;
    // SmfFindMeta returns the tick of the hit and goes on from there at the next call, so the same
    // search repeated below finds no second tempo and gives -1.
    EXPECT_EQ(SmfFindMeta(smf, 0, 0x51, &data, &length), 96);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(data[0] << 16 | data[1] << 8 | data[2], 500000);
    EXPECT_EQ(SmfFindMeta(smf, 0, 0x51, &data, &length), -1);
    SmfClose(smf);
}

// Follows one long SysEx message through the reader, the block list and the writer. The reader
// splits it into blocks of at most 1024 bytes, each with an event of its own, and the writer joins
// them again so that the file matches the generator's byte for byte.
TEST(SmfFile, LongSysExReadsInPiecesAndWritesBackWhole) {
    qortest::ScratchDir dir;
    Bytes message;  // 2999 bytes after the 0xF0: data, then the closing 0xF7
    // The mask keeps each data byte below 0x80, so the 0xF7 added after the loop is the only byte
    // that can end the message.
    for (int i = 0; i < 2998; ++i) message.push_back(static_cast<uint8_t>((i * 7) & 0x7F));
    message.push_back(0xF7);
    Track t;
    t.Ev(0, {0xB0, 7, 100}).SysEx(5, message).Ev(0, {0xB0, 10, 64}).End();
    WriteBytes(dir.File("sx.mid"), SmfBytes(0, 96, {t}));

    SysExList list{};
    const auto events = ReadAll(dir.File("sx.mid"), &list);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].size(), 5u);
    // The blocks hold the 0xF0 too, so 3000 bytes are split: 1024 + 1024 + 952.
    const int32_t sizes[] = {1024, 1024, 952};
    Bytes joined;
    for (int i = 0; i < 3; ++i) {
        // Event 0 is the first controller, 1 to 3 are the SysEx pieces and 4 is the second
        // controller.
        const SmfEvent& ev = events[0][static_cast<size_t>(1 + i)];
        EXPECT_EQ(ev.status, 0xF0);
        // Only the first piece carries the message's delta. The others have 0, which keeps the
        // whole message at one tick.
        EXPECT_EQ(ev.delta, i == 0 ? 5u : 0u);
        // A SysEx event holds no message bytes, only the id of its block, spread over data1 to
        // data3 with the low byte first.
        const SysExBlock* b = FindSysExBlock(&list, ev.data1 | ev.data2 << 8 | ev.data3 << 16);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->sx_Bytes, sizes[i]);
        joined.insert(joined.end(), b->sx_Data, b->sx_Data + b->sx_Bytes);
    }
    EXPECT_EQ(joined[0], 0xF0);
    EXPECT_EQ(Bytes(joined.begin() + 1, joined.end()), message);
    // Running status survives the SysEx on reading: the controller after it is 0xB0.
    EXPECT_EQ(events[0][4].status, 0xB0);

    // Written back: one SysEx event of 2999 data bytes.
    SmfFile* out = nullptr;
    int32_t format = 0;
    // A file opened for writing has no tracks yet, so success is 0 here, while a reading open
    // returns the track count.
    ASSERT_EQ(SmfOpen(&out, dir.File("back.mid"), &format, 'w'), 0);
    SmfSetDivision(out, 96);
    // The count returned is of events taken, 5, although the three SysEx pieces end up as one
    // event in the file.
    EXPECT_EQ(SmfWriteEvents(out, 0, events[0].data(), 5, &list), 5);
    ASSERT_EQ(SmfClose(out), 0);
    Track expected;
    expected.Ev(0, {0xB0, 7, 100}).SysEx(5, message).Ev(0, {0xB0, 10, 64}).End();
    // Equal bytes also mean that the writer adds the end-of-track meta itself and repeats the
    // status 0xB0 after the SysEx instead of using running status across it.
    EXPECT_EQ(ReadBytes(dir.File("back.mid")), SmfBytes(0, 96, {expected}));
    // Read again into the same list: the new blocks take ids after those already there.
    const auto again = ReadAll(dir.File("back.mid"), &list);
    ASSERT_EQ(again.size(), 1u);
    ASSERT_EQ(again[0].size(), 5u);
    EXPECT_EQ(again[0][1].data1 | again[0][1].data2 << 8, 4);
    int blocks = 0;
    // The first reading took ids 1 to 3 and the second 4 to 6, and the list is linked in that
    // order.
    for (const SysExBlock* b = list.sxl_Head; b; b = b->sx_Next) EXPECT_EQ(b->sx_Id, ++blocks);
    EXPECT_EQ(blocks, 6);
    // Freed before the skip below, because GTEST_SKIP returns from the test and would leave the
    // blocks allocated.
    FreeSysExList(&list);

    if (!HaveMidicsv()) GTEST_SKIP() << "midicsv is not installed";
    const std::string csv = qortest::Shell("midicsv '" + dir.File("back.mid") + "'");
    EXPECT_NE(csv.find("System_exclusive, 2999,"), std::string::npos) << csv.substr(0, 400);
}

TEST(SmfFile, MetaTextsAreCutAt1024Bytes) {
    qortest::ScratchDir dir;
    Bytes longText(1500), shortText;
    for (size_t i = 0; i < longText.size(); ++i) longText[i] = static_cast<uint8_t>('a' + i % 26);
    for (int i = 0; i < 10; ++i) shortText.push_back(static_cast<uint8_t>('0' + i));
    Track t;
    // Absolute ticks: long text at 0, note at 30, short text and the 0x03 meta both at 50.
    t.Meta(0, 0x01, longText).Ev(30, {0x90, 60, 1}).Meta(20, 0x01, shortText).Meta(0, 0x03, {'N'}).End();
    WriteBytes(dir.File("text.mid"), SmfBytes(0, 96, {t}));
    SmfFile* smf = nullptr;
    int32_t format = 0;
    ASSERT_EQ(SmfOpen(&smf, dir.File("text.mid"), &format, 'r'), 1);
    const uint8_t* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(SmfFindMeta(smf, 0, 0x01, &data, &length), 0);
    EXPECT_EQ(length, 1024);
    EXPECT_EQ(Bytes(data, data + 1024), Bytes(longText.begin(), longText.begin() + 1024));
    EXPECT_EQ(SmfFindMeta(smf, 0, 0x01, &data, &length), 50);
    EXPECT_EQ(length, 10);
    // One byte more than the length is compared: the reader puts a zero after the text, outside
    // the reported length.
    EXPECT_EQ(Bytes(data, data + 11), Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0}));
    EXPECT_EQ(SmfFindMeta(smf, 0, 0x01, &data, &length), -1);
    // The search for 0x01 has run out by now, yet one for another type still finds its event.
    EXPECT_EQ(SmfFindMeta(smf, 0, 0x03, &data, &length), 50);
    // Meta searches leave the track's own reading where it was.
    SmfEvent ev[4];
    // Metas are not events, so the single note-on is all that comes back even with room for four.
    EXPECT_EQ(SmfReadEvents(smf, 0, ev, 4, nullptr), 1);
    EXPECT_EQ(ev[0].delta, 30u);
    SmfClose(smf);
}

TEST(SmfFile, WriterTracksMetaAndOracle) {
    qortest::ScratchDir dir;
    const std::string path = dir.File("two.mid");
    SmfFile* smf = nullptr;
    int32_t format = 0;
    ASSERT_EQ(SmfOpen(&smf, path, &format, 'w'), 0);
    SmfSetDivision(smf, 192);
    const uint8_t name[] = "Qorvane";
    ASSERT_EQ(SmfWriteMeta(smf, 0, 0x7F, name, 0), 0);
    // Status 0x00 marks a tempo entry whose three data bytes are the microseconds per quarter,
    // high byte first: 0x07A120 is 500000 and 0x0927C0 is 600000.
    const SmfEvent conductor[] = {{0, 0x00, 0x07, 0xA1, 0x20}, {384, 0x00, 0x09, 0x27, 0xC0}};
    SmfWriteEvents(smf, 0, conductor, 2, nullptr);
    // The deltas 0, 192, 0, 10 and 5 add up to the ticks 0, 192, 192, 202 and 207, which the
    // midicsv lines below are checked against.
    const SmfEvent notes[] = {
        {0, 0x91, 64, 90, 0}, {192, 0x91, 64, 0, 0}, {0, 0xC1, 5, 0, 0}, {10, 0xE1, 0, 64, 0}, {5, 0x91, 67, 80, 0},
    };
    SmfWriteEvents(smf, 1, notes, 5, nullptr);
    ASSERT_EQ(SmfClose(smf), 0);
    // No file with the .qortmp suffix may remain beside the result once the close has succeeded.
    EXPECT_FALSE(std::filesystem::exists(path + ".qortmp"));

    int32_t readFormat = -1, division = 0;
    const auto events = ReadAll(path, nullptr, &readFormat, &division);
    // The file was opened with format 0 but has two tracks, and it reads back as format 1.
    EXPECT_EQ(readFormat, 1);
    EXPECT_EQ(division, 192);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].empty());  // the conductor holds tempo and meta only
    ASSERT_EQ(events[1].size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[1][i].delta, notes[i].delta) << i;
        EXPECT_EQ(events[1][i].status, notes[i].status) << i;
        EXPECT_EQ(events[1][i].data1, notes[i].data1) << i;
        EXPECT_EQ(events[1][i].data2, notes[i].data2) << i;
    }
    // Running status: the second note-on is written without its status byte.
    const Bytes raw = ReadBytes(path);
    // 192 is 1 * 128 + 64, hence 0x81 0x40 as a variable-length number. Key 64 and velocity 0
    // follow.
    const Bytes noteOff{0x81, 0x40, 0x40, 0x00};  // delta 192, then data bytes only
    EXPECT_NE(std::search(raw.begin(), raw.end(), noteOff.begin(), noteOff.end()), raw.end());

    if (!HaveMidicsv()) GTEST_SKIP() << "midicsv is not installed";
    const std::string csv = qortest::Shell("midicsv '" + path + "'");
    // midicsv counts tracks from 1 and channels from 0, so track 1 here is its track 2 and status
    // 0x91 is its channel 1. The bend bytes 0 and 64 make 64 * 128 = 8192.
    EXPECT_NE(csv.find("0, 0, Header, 1, 2, 192"), std::string::npos) << csv;
    EXPECT_NE(csv.find("1, 384, Tempo, 600000"), std::string::npos) << csv;
    EXPECT_NE(csv.find("2, 192, Note_on_c, 1, 64, 0"), std::string::npos) << csv;
    EXPECT_NE(csv.find("2, 202, Pitch_bend_c, 1, 8192"), std::string::npos) << csv;
    EXPECT_NE(csv.find("2, 207, Note_on_c, 1, 67, 80"), std::string::npos) << csv;
}

// Files written by csvmidi read back with the same events at the same ticks.
TEST(SmfFile, ReadsFilesOfAnIndependentWriter) {
    if (!HaveMidicsv()) GTEST_SKIP() << "midicsv is not installed";
    qortest::ScratchDir dir;
    std::ostringstream csv;
    csv << "0, 0, Header, 1, 3, 240\n"
        << "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Time_signature, 3, 2, 24, 8\n"
        << "1, 960, Tempo, 400000\n1, 960, End_track\n";
    // Holds absolute ticks, as the CSV does. The deltas read back are summed before comparing.
    struct Expect {
        int track;
        uint32_t tick;
        uint8_t status, d1, d2;
    };
    std::vector<Expect> expect;
    for (int track = 2; track <= 3; ++track) {
        csv << track << ", 0, Start_track\n";
        uint32_t tick = 0;
        for (int i = 0; i < 40; ++i) {
            const int channel = track - 1, key = 40 + (i * 5) % 40;
            csv << track << ", " << tick << ", Note_on_c, " << channel << ", " << key << ", " << 20 + i << "\n";
            expect.push_back({track - 1, tick, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key),
                              static_cast<uint8_t>(20 + i)});
            // The controller falls on the same tick as the next note-on, so the comparison also
            // covers the order of events at equal ticks. Steps are 74 ticks in CSV track 2 and 111
            // in track 3.
            tick += static_cast<uint32_t>(37 * track);
            csv << track << ", " << tick << ", Control_c, " << channel << ", 7, " << i << "\n";
            expect.push_back(
                {track - 1, tick, static_cast<uint8_t>(0xB0 | channel), 7, static_cast<uint8_t>(i)});
        }
        csv << track << ", " << tick << ", End_track\n";
    }
    csv << "0, 0, End_of_file\n";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // csvmidi starts.
    std::ofstream(dir.File("in.csv")) << csv.str();
    qortest::Shell("csvmidi '" + dir.File("in.csv") + "' '" + dir.File("in.mid") + "'");
    int32_t format = 0, division = 0;
    const auto events = ReadAll(dir.File("in.mid"), nullptr, &format, &division);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(division, 240);
    // The first track holds only tempo and time signature. It counts as a track but adds nothing
    // to `got`, which should reach 2 * 80 = 160 entries.
    ASSERT_EQ(events.size(), 3u);
    std::vector<Expect> got;
    for (int t = 0; t < 3; ++t) {
        uint32_t tick = 0;
        for (const SmfEvent& e : events[static_cast<size_t>(t)]) {
            tick += e.delta;
            got.push_back({t, tick, e.status, e.data1, e.data2});
        }
    }
    ASSERT_EQ(got.size(), expect.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].track, expect[i].track) << i;
        EXPECT_EQ(got[i].tick, expect[i].tick) << i;
        EXPECT_EQ(got[i].status, expect[i].status) << i;
        EXPECT_EQ(got[i].d1, expect[i].d1) << i;
        EXPECT_EQ(got[i].d2, expect[i].d2) << i;
    }
}

// Damaged files: a message naming the file, or the complete events only.
TEST(SmfFile, BadInputGivesAMessageOrTheCompleteEvents) {
    qortest::ScratchDir dir;
    Track good;
    good.Ev(0, {0x90, 60, 100}).Ev(10, {62, 90}).SysEx(0, {1, 2, 3, 0xF7}).Ev(10, {0x80, 60, 0}).End();
    const Bytes whole = SmfBytes(1, 96, {good, good});
    const std::string path = dir.File("bad.mid");
    WriteBytes(path, whole);
    const auto full = ReadAll(path, nullptr);
    ASSERT_EQ(full.size(), 2u);
    ASSERT_EQ(full[0].size(), 4u);

    // Every cut of the file: the open fails naming the file, or each track's events
    // are a leading part of the full file's.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        WriteBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        SmfFile* smf = nullptr;
        int32_t format = 0;
        std::string problem;
        const int32_t tracks = SmfOpen(&smf, path, &format, 'r', &problem);
        if (tracks < 0) {
            EXPECT_NE(problem.find(path), std::string::npos) << cut;
            continue;
        }
        SysExList list{};
        for (int32_t t = 0; t < tracks; ++t) {
            SmfEvent ev[16];
            const int32_t n = SmfReadEvents(smf, t, ev, 16, &list);
            // Checked before the loop, since `full` has just 4 events a track to index.
            ASSERT_LE(n, 4) << cut;
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_EQ(ev[i].delta, full[static_cast<size_t>(t)][static_cast<size_t>(i)].delta) << cut;
                EXPECT_EQ(ev[i].status, full[static_cast<size_t>(t)][static_cast<size_t>(i)].status) << cut;
                // For a SysEx, data1 is part of a block id, which depends on the list used, and
                // `full` was read without a list.
                if (ev[i].status != 0xF0)
                    EXPECT_EQ(ev[i].data1, full[static_cast<size_t>(t)][static_cast<size_t>(i)].data1) << cut;
            }
        }
        FreeSysExList(&list);
        SmfClose(smf);
    }

    struct Case {
        const char* what;
        Bytes file;
        int32_t tracks;      // -1: the open fails
        size_t events;       // of the first track
        const char* damage;  // how the damage the reader notes begins ("": none)
    };
    Track vlq5, noStatus, hugeMeta, hugeSysEx;
    // Ev grows b, so it has to run before end() is taken. C++17 guarantees this by evaluating the
    // object of a call before its arguments. The first event fills bytes 22 to 25, so the
    // five-byte delta starts at byte 26, the place the damage text names.
    vlq5.Ev(0, {0x90, 60, 100}).b.insert(vlq5.b.end(), {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1});
    noStatus.Ev(0, {60, 100}).Ev(0, {0x90, 60, 100}).End();
    // 0x8F 0xFF 0xFF 0x7F is a well-formed length of 33554431, far more than the one byte that
    // follows.
    hugeMeta.Ev(0, {0x90, 60, 100}).b.insert(hugeMeta.b.end(), {0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'x'});
    hugeSysEx.Ev(0, {0x90, 60, 100}).b.insert(hugeSysEx.b.end(), {0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 1, 2});
    Bytes pastEnd = SmfBytes(0, 96, {good});
    pastEnd[18] = pastEnd[19] = pastEnd[20] = pastEnd[21] = 0xFF;  // track length 0xFFFFFFFF
    // Both RIFF size fields stay 0, and the case still expects the MIDI data after these 20 bytes
    // to be read.
    Bytes riff{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0};
    const Bytes inner = SmfBytes(0, 96, {good});
    riff.insert(riff.end(), inner.begin(), inner.end());
    Bytes longHeader = SmfBytes(0, 96, {good});
    // Changes the low byte of the header length from 6 to 255, in a file of 44 bytes.
    longHeader[7] = 0xFF;
    // Damage to the header or having no track at all fails the open. Damage inside a track keeps
    // the events before it and is reported by SmfDamage. The RIFF case has to stay last, as
    // IsMidiFile below looks at the file it leaves.
    const Case cases[] = {
        {"empty", {}, -1, 0, ""},
        {"not MIDI", {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'}, -1, 0, ""},
        {"header cut", Bytes(whole.begin(), whole.begin() + 11), -1, 0, ""},
        {"header length past the end", longHeader, -1, 0, ""},
        {"division 0", SmfBytes(0, 0, {good}), -1, 0, ""},
        {"unknown SMPTE rate", SmfBytes(0, 0xEC10, {good}), -1, 0, ""},
        {"65535 tracks claimed, one there", SmfBytes(1, 96, {good}, 65535), 1, 4, "the header names 65535 tracks, 1 are"},
        {"no track chunk", SmfBytes(1, 96, {}, 3), -1, 0, ""},
        {"track length past the end", pastEnd, 1, 4, "track 1's length (4294967295 bytes from byte 22)"},
        {"delta of 5 bytes", SmfBytes(0, 96, {vlq5}), 1, 1, "track 1 is damaged at byte 26: a length or time"},
        {"data byte before any status", SmfBytes(0, 96, {noStatus}), 1, 0, "track 1 is damaged at byte 22: a data byte"},
        {"meta length past the end", SmfBytes(0, 96, {hugeMeta}), 1, 1, "track 1 is damaged at byte 26: a length or time"},
        {"SysEx length past the end", SmfBytes(0, 96, {hugeSysEx}), 1, 1, "track 1 is damaged at byte 26: a length or time"},
        {"RIFF RMID wrapper", riff, 1, 4, ""},
    };
    for (const Case& c : cases) {
        WriteBytes(path, c.file);
        SmfFile* smf = nullptr;
        int32_t format = 0;
        std::string problem;
        const int32_t tracks = SmfOpen(&smf, path, &format, 'r', &problem);
        EXPECT_EQ(tracks, c.tracks) << c.what;
        if (tracks < 0) {
            EXPECT_NE(problem.find(path), std::string::npos) << c.what << ": " << problem;
            continue;
        }
        SysExList list{};
        SmfEvent ev[16];
        EXPECT_EQ(static_cast<size_t>(SmfReadEvents(smf, 0, ev, 16, &list)), c.events) << c.what;
        // rfind from position 0 tests for a prefix. An empty prefix matches any text, so the next
        // line checks separately that no damage was noted.
        EXPECT_EQ(SmfDamage(smf).rfind(c.damage, 0), 0u) << c.what << ": " << SmfDamage(smf);
        if (!*c.damage) EXPECT_EQ(SmfDamage(smf), "") << c.what;
        const uint8_t* data = nullptr;
        int32_t length = 0;
        // Holds for the oversized meta too: it has type 0x01, but a meta that runs past the end is
        // not a hit.
        EXPECT_EQ(SmfFindMeta(smf, 0, 0x01, &data, &length), -1) << c.what;
        FreeSysExList(&list);
        SmfClose(smf);
    }
    EXPECT_EQ(IsMidiFile(path), 1);  // the RIFF wrapper
    std::string problem;
    SmfFile* smf = nullptr;
    EXPECT_EQ(SmfOpen(&smf, dir.File("missing.mid"), nullptr, 'r', &problem), -1);
    EXPECT_NE(problem.find("missing.mid"), std::string::npos);
    // A folder that does not exist is reported by the writing open itself, not later by SmfClose.
    EXPECT_EQ(SmfOpen(&smf, dir.File("no/such/folder/out.mid"), nullptr, 'w', &problem), -1);
    EXPECT_NE(problem.find("out.mid"), std::string::npos);
}

// The TOC reader opens the audio files its FILE lines name: a file that cannot be
// opened or probed fails the read, FROM and TO must lie inside the file's data,
// overlapping files are cut with a notice, and a recognised header gives the data
// offset that a raw file's OFFSET line gives otherwise. The files are only read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "cd/TocText.h"

namespace {

std::string TocCheckQuote(const std::string& s) { return "'" + s + "'"; }

// Where a WAVE file's data starts and ends, found by walking its chunks.
std::pair<uint32_t, uint32_t> TocCheckWaveData(const std::vector<uint8_t>& b) {
    if (b.size() >= 12 && std::memcmp(&b[0], "FORM", 4) == 0) {
        // AIFF: big-endian chunk sizes; the sound data follows SSND's offset and block size.
        auto be = [&](size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]); };
        for (size_t at = 12; at + 8 <= b.size(); at += 8 + be(at + 4) + (be(at + 4) & 1))
            if (std::memcmp(&b[at], "SSND", 4) == 0) return {uint32_t(at + 16 + be(at + 8)), uint32_t(at + 8 + be(at + 4))};
        return {0, 0};
    }
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    for (size_t at = 12; at + 8 <= b.size(); at += 8 + u32(at + 4) + (u32(at + 4) & 1))
        if (std::memcmp(&b[at], "data", 4) == 0) return {uint32_t(at + 8), uint32_t(at + 8 + u32(at + 4))};
    return {0, 0};
}

TEST(TocFileCheck, FilesAreOpenedCheckedCutAndWrittenBack) {
    qortest::ScratchDir dir;
    const std::string wav = dir.File("w.wav"), raw = dir.File("r.raw"), r48 = dir.File("r48.wav"), aiff = dir.File("a.aiff");
    qortest::Shell("sox -r 44100 -c 2 -n -b 16 " + TocCheckQuote(aiff) + " synth 1000s sine 550 vol 0.5 2>&1");
    const auto [aiffAt, aiffEnd] = TocCheckWaveData(qortest::ReadFileBytes(aiff));
    ASSERT_EQ(aiffEnd - aiffAt, 1000u * 4);
    qortest::Shell("sox -r 44100 -c 2 -n -b 16 " + TocCheckQuote(wav) + " synth 4410s sine 440 vol 0.5 2>&1");
    qortest::Shell("sox -r 44100 -c 2 -n -b 16 -e signed " + TocCheckQuote(raw) + " synth 2205s sine 330 2>&1");
    qortest::Shell("sox -r 48000 -c 2 -n -b 16 " + TocCheckQuote(r48) + " synth 480s sine 440 2>&1");
    const std::vector<uint8_t> wavBytes = qortest::ReadFileBytes(wav), rawBytes = qortest::ReadFileBytes(raw);
    ASSERT_EQ(rawBytes.size(), 2205u * 4);
    const auto [dataAt, dataEnd] = TocCheckWaveData(wavBytes);
    ASSERT_EQ(dataEnd - dataAt, 4410u * 4);
    const std::string head = "TABLE OF CONTENTS (TOC) FILE\n";

    // Failures: the message, its text and the closing 8132.
    struct Bad {
        std::string lines;
        int id;
        std::string text;
    };
    const std::string missing = dir.File("gone.wav");
    const Bad bad[] = {
        {"FILE \"" + missing + "\" AT 0\n", 3022, "Can't open file " + missing},
        {"FILE \"" + r48 + "\" AT 0\n", 8680, "File " + r48 + " is not a 16bit 44.1kHz stereo digital audio image file!"},
        {"FILE \"" + wav + "\" AT 0 TO 4411\n", 8112, "Line 2 of Table Of Contents:\n\nAn illegal sample frame number is given behind token 'TO'."},
        {"FILE \"" + wav + "\" AT 0 FROM 4411\n", 8112, "Line 2 of Table Of Contents:\n\nAn illegal sample frame number is given behind token 'FROM'."},
        {"FILE \"" + raw + "\" AT 0 OFFSET 8 TO 2204\n", 8112, "Line 2 of Table Of Contents:\n\nAn illegal sample frame number is given behind token 'TO'."},
        {"FILE \"" + wav + "\" AT 0 FROM 10 TO 9\n", 8112, "Line 2 of Table Of Contents:\n\nAn illegal sample frame number is given behind token 'TO'."},
    };
    for (const Bad& c : bad) {
        CdDataList m;
        std::vector<TocMessage> msgs;
        EXPECT_FALSE(ParseTocText(head + c.lines, true, &m, &msgs)) << c.lines;
        ASSERT_GE(msgs.size(), 2u) << c.lines;
        EXPECT_EQ(msgs[0].id, c.id) << c.lines;
        EXPECT_EQ(msgs[0].text.rfind(c.text, 0), 0u) << msgs[0].text;
        EXPECT_EQ(msgs.back().id, 8132);
    }

    // Accepted texts: the notices and every file's place, offset, end and section.
    struct Want {
        std::string path;
        uint32_t at, offset, end, from, to;
        bool header;
        bool msbFirst = false;  // given by MSBFIRST, or by a big-endian (AIFF) header
    };
    struct Good {
        std::string lines;
        std::vector<int> notices;  // lines of the 8116 notices
        std::vector<Want> files;   // in disc order
    };
    const std::string W = "FILE \"" + wav + "\"", R = "FILE \"" + raw + "\"", A = "FILE \"" + aiff + "\"";
    const Good good[] = {
        // A recognised header gives offset and length; a raw file is all data.
        {W + " AT 0\n" + R + "\n", {}, {{wav, 0, dataAt, dataEnd, 0, 4410, true}, {raw, 4410, 0, 8820, 0, 2205, false}}},
        {R + " AT 100 OFFSET 400 FROM 5 TO 2000 MSBFIRST\n", {}, {{raw, 100, 400, 8820, 5, 2000, false, true}}},
        // An AIFF header gives its big-endian byte order without MSBFIRST.
        {A + " AT 0\n" + W + "\n", {}, {{aiff, 0, aiffAt, aiffEnd, 0, 1000, true, true}, {wav, 1000, dataAt, dataEnd, 0, 4410, true}}},
        // The second file starts inside the first: its start moves to the first's end.
        {W + " AT 0\n" + R + " AT 4000\n", {3}, {{wav, 0, dataAt, dataEnd, 0, 4410, true}, {raw, 4410, 0, 8820, 410, 2205, false}}},
        // The second file lies before the first and runs into it: its end is cut.
        {W + " AT 3000\n" + R + " AT 2000\n", {3}, {{raw, 2000, 0, 8820, 0, 1000, false}, {wav, 3000, dataAt, dataEnd, 0, 4410, true}}},
        // Wholly inside the file before it: nothing of it is left.
        {W + " AT 0\n" + R + " AT 1000 TO 1000\n", {3}, {{wav, 0, dataAt, dataEnd, 0, 4410, true}, {raw, 4410, 0, 8820, 0, 0, false}}},
    };
    for (const Good& c : good) {
        CdDataList m;
        std::vector<TocMessage> msgs;
        ASSERT_TRUE(ParseTocText(head + c.lines + "INDEX AT 0\n", true, &m, &msgs)) << (msgs.empty() ? c.lines : msgs[0].text);
        ASSERT_EQ(msgs.size(), c.notices.size()) << c.lines;
        for (size_t i = 0; i < msgs.size(); ++i) {
            EXPECT_EQ(msgs[i].id, 8116);
            EXPECT_EQ(msgs[i].caption, 3004);
            EXPECT_EQ(msgs[i].text, "Line " + std::to_string(c.notices[i]) + " of Table Of Contents:\n\nFile " + raw +
                                        " overlaps with existing file and has been truncated.");
        }
        ASSERT_EQ(m.files.size(), c.files.size()) << c.lines;
        for (size_t i = 0; i < c.files.size(); ++i) {
            const TocFile& f = m.files[i];
            const Want& w = c.files[i];
            EXPECT_EQ(f.path, w.path) << c.lines << i;
            EXPECT_EQ(f.at, w.at) << c.lines << i;
            EXPECT_EQ(f.offset, w.offset) << c.lines << i;
            EXPECT_EQ(f.end, w.end) << c.lines << i;
            EXPECT_EQ(f.from, w.from) << c.lines << i;
            EXPECT_EQ(f.to, w.to) << c.lines << i;
            EXPECT_EQ(f.headerKnown, w.header) << c.lines << i;
            EXPECT_EQ(f.msbFirst, w.msbFirst) << c.lines << i;
        }
        // What the model writes reads back into the same files and the same text; a
        // header file needs no OFFSET, a raw one keeps it.
        const std::string written = WriteTocModel(m, true);
        EXPECT_EQ(written.find(W + " AT 0 OFFSET"), std::string::npos) << written;
        CdDataList again;
        msgs.clear();
        ASSERT_TRUE(ParseTocText(written, true, &again, &msgs)) << written;
        ASSERT_EQ(again.files.size(), m.files.size());
        for (size_t i = 0; i < m.files.size(); ++i) {
            const TocFile &a = m.files[i], &b = again.files[i];
            EXPECT_EQ(b.at, a.at) << written;
            EXPECT_EQ(b.offset, a.offset) << written;
            EXPECT_EQ(b.from, a.from) << written;
            EXPECT_EQ(b.to, a.to) << written;
            EXPECT_EQ(b.msbFirst, a.msbFirst) << written;
        }
        EXPECT_EQ(WriteTocModel(again, true), written);
    }
    {
        CdDataList m;
        std::vector<TocMessage> msgs;
        ASSERT_TRUE(ParseTocText(head + R + " AT 100 OFFSET 400 FROM 5 TO 2000 MSBFIRST\n", true, &m, &msgs));
        EXPECT_NE(WriteTocModel(m, false).find(R + " AT 100 OFFSET 400 FROM 5 TO 2000 MSBFIRST\r\n"), std::string::npos)
            << WriteTocModel(m, false);
    }
    // The reader never changes the files it opens.
    EXPECT_EQ(qortest::ReadFileBytes(wav), wavBytes);
    EXPECT_EQ(qortest::ReadFileBytes(raw), rawBytes);

    // Burning on the fly nothing is opened: the render's data ends at TO.
    CdDataList fly;
    std::vector<TocMessage> msgs;
    ASSERT_TRUE(ParseTocText(head + "FILE \"" + missing + "\" AT 88200 FROM 0 TO 1000\n", true, &fly, &msgs, true));
    ASSERT_EQ(fly.files.size(), 1u);
    EXPECT_EQ(fly.files[0].end, 4000u);
    EXPECT_EQ(fly.files[0].to, 1000u);
    EXPECT_FALSE(fly.files[0].headerKnown);
}

// An index, a pause or a sub-index inside a file cuts the file's entry in two there,
// each part reading on where the one before stopped; an index whose pause holds such
// a part holds audio in its pause; the model written back lists the parts in disc
// order (FILE ... FROM ... TO) and reads back into the same model. A pause inside an
// index's pause changes nothing.
TEST(TocFileCheck, APauseAndIndicesInsideAFileSplitItsEntry) {
    qortest::ScratchDir dir;
    const std::string wav = dir.File("one.wav");
    qortest::Shell("sox -r 44100 -c 2 -n -b 16 " + TocCheckQuote(wav) + " synth 44100s sine 440 vol 0.5 2>&1");
    const std::string head = "TABLE OF CONTENTS (TOC) FILE\r\nQORVANE CD WRITING KIT TOC\r\n";
    const std::string file = "FILE \"" + wav + "\" AT ";
    // A part [a, b) of the file in sample frames, at a on the disc.
    auto part = [&](uint32_t a, uint32_t b) {
        return file + std::to_string(a) + " FROM " + std::to_string(a) + " TO " + std::to_string(b) + "\r\n";
    };
    struct Case {
        const char* name;
        std::string lines;
        std::vector<std::pair<uint32_t, uint32_t>> parts;  // the file's entries, sample frames
        bool holdsAudio;                                    // the second index's pause
        std::string written;
    };
    const Case cases[] = {
        {"pause, index and sub-index inside the file",
         file + "0\nINDEX AT 0\nINDEX AT 50\nPAUSE AT 20\nSUBINDEX AT 10\n",
         {{0, 5880}, {5880, 11760}, {11760, 29400}, {29400, 44100}},
         true,
         "INDEX AT 00:00:00\r\n" + part(0, 5880) + "SUBINDEX AT 00:00:10\r\n" + part(5880, 11760) +
             "PAUSE AT 00:00:20\r\nINDEX AT 00:00:50\r\n" + part(11760, 29400) + part(29400, 44100)},
        {"a second pause inside the first one",
         file + "0\nINDEX AT 0\nINDEX AT 50\nPAUSE AT 20\nPAUSE AT 30\n",
         {{0, 11760}, {11760, 29400}, {29400, 44100}},
         true,
         "INDEX AT 00:00:00\r\n" + part(0, 11760) + "PAUSE AT 00:00:20\r\nINDEX AT 00:00:50\r\n" + part(11760, 29400) +
             part(29400, 44100)},
        {"a pause over silence ahead of the file",
         file + "29400\nINDEX AT 0\nINDEX AT 50\nPAUSE AT 20\n",
         {{29400, 29400 + 44100}},
         false,
         "INDEX AT 00:00:00\r\nPAUSE AT 00:00:20\r\nINDEX AT 00:00:50\r\n" + file + "29400\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CdDataList m;
        std::vector<TocMessage> msgs;
        ASSERT_TRUE(ParseTocText("TABLE OF CONTENTS (TOC) FILE\n" + c.lines, true, &m, &msgs));
        EXPECT_TRUE(msgs.empty());
        std::vector<std::pair<uint32_t, uint32_t>> parts;
        uint32_t read = 0;
        for (const TocFile& f : m.files) {
            EXPECT_EQ(f.path, wav);
            // Each part reads on where the one before stopped.
            EXPECT_EQ(f.from, read);
            read = f.to;
            parts.emplace_back(f.at, f.at + f.to - f.from);
        }
        EXPECT_EQ(read, 44100u);
        EXPECT_EQ(parts, c.parts);
        ASSERT_EQ(m.indices.size(), 2u);
        EXPECT_EQ(m.indices[1].address, 50u);
        EXPECT_EQ(m.indices[1].pause, 30u);
        EXPECT_FALSE(m.indices[0].pauseHoldsAudio);
        EXPECT_EQ(m.indices[1].pauseHoldsAudio, c.holdsAudio);
        const std::string written = WriteTocModel(m, true);
        EXPECT_EQ(written, head + c.written);
        CdDataList again;
        ASSERT_TRUE(ParseTocText(written, true, &again, &msgs));
        EXPECT_EQ(WriteTocModel(again, true), written);
        EXPECT_EQ(again.indices[1].pauseHoldsAudio, c.holdsAudio);
    }
}

}  // namespace

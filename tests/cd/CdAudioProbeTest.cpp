// The probes of the audio files a TOC names, on sox-made files and damaged copies:
// 16-bit stereo 44.1 kHz WAVE and AIFF pass with their data's place, other formats
// give 6, a file of no known header 22 (raw data), a cut or inconsistent one 13.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "cd/DiscSession.h"

namespace {

std::vector<uint8_t> CapBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

// Probes bytes held in memory: the WAVE probe, then the AIFF probe when it says 22.
int CapProbe(const std::vector<uint8_t>& bytes, CdAudioFileInfo* info, bool* aiff) {
    const auto read = [&bytes](uint64_t at, uint8_t* to, size_t n) {
        if (at > bytes.size() || n > bytes.size() - at) return false;
        std::copy(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + n), to);
        return true;
    };
    std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min<size_t>(12, bytes.size())));
    head.resize(12, 0);
    *aiff = false;
    int r = ProbeWaveHeader(head, bytes.size(), read, info);
    if (r == 22) {
        *aiff = true;
        r = ProbeAiffHeader(head, bytes.size(), read, info);
    }
    return r;
}

TEST(CdAudioProbe, FormatsAndDamagedHeaders) {
    qortest::ScratchDir dir;
    const struct {
        const char* name;
        const char* sox;
    } files[] = {{"ok.wav", "-r 44100 -c 2 -b 16"}, {"ok.aiff", "-r 44100 -c 2 -b 16"},
                 {"r48.wav", "-r 48000 -c 2 -b 16"}, {"mono.wav", "-r 44100 -c 1 -b 16"},
                 {"b24.aiff", "-r 44100 -c 2 -b 24"}};
    for (const auto& f : files)
        qortest::Shell("sox -n " + std::string(f.sox) + " " + dir.File(f.name) + " synth 4410s sine 440 2>&1");
    CdAudioFileInfo info;
    bool aiff = false;
    const std::vector<uint8_t> wav = CapBytes(dir.File("ok.wav")), aif = CapBytes(dir.File("ok.aiff"));
    ASSERT_GT(wav.size(), 44u);
    ASSERT_EQ(CapProbe(wav, &info, &aiff), 0);
    EXPECT_FALSE(aiff);
    EXPECT_GT(info.dataLength, 0u);
    EXPECT_EQ(info.dataOffset + info.dataLength, wav.size());
    ASSERT_EQ(CapProbe(aif, &info, &aiff), 0);
    EXPECT_TRUE(aiff);
    EXPECT_TRUE(info.bigEndian);
    EXPECT_GT(info.dataLength, 0u);
    EXPECT_EQ(info.dataOffset + info.dataLength, aif.size());
    for (const char* other : {"r48.wav", "mono.wav", "b24.aiff"}) EXPECT_EQ(CapProbe(CapBytes(dir.File(other)), &info, &aiff), 6) << other;
    // Damaged copies: no header (raw data), cut anywhere, a size field past the end, a
    // chunk length pointing outside the file.
    EXPECT_EQ(CapProbe(std::vector<uint8_t>(1000, 7), &info, &aiff), 22);
    for (size_t cut : {13u, 20u, 30u, 44u, 100u, 1000u}) {
        for (const std::vector<uint8_t>* whole : {&wav, &aif}) {
            const std::vector<uint8_t> part(whole->begin(), whole->begin() + static_cast<ptrdiff_t>(cut));
            const int r = CapProbe(part, &info, &aiff);
            EXPECT_TRUE(r == 13 || r == 5) << cut << " " << r;
            EXPECT_LE(info.dataOffset + info.dataLength, part.size()) << cut;
        }
    }
    std::vector<uint8_t> huge = wav;
    huge[40] = huge[41] = huge[42] = huge[43] = 0xFF;  // data chunk length
    EXPECT_EQ(CapProbe(huge, &info, &aiff), 13);
    std::vector<uint8_t> wrongId = wav;
    wrongId[8] = 'X';  // "XAVE"
    EXPECT_EQ(CapProbe(wrongId, &info, &aiff), 13);
}

}  // namespace

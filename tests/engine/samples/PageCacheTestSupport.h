// Test material for the page cache and the sample pointers: WAV files written by
// sox, file-based samples built by hand on them, and samples whose "file" is a
// memory buffer that logs writes and can be told to fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/Records.h"

namespace pctest {

// Runs a shell command; its standard output, or "" with *ok false on failure.
std::string RunCommand(const std::string& command, bool* ok = nullptr);

// Writes a WAV of `frames` frames with sox (channel 1 a sine sweep, channel 2
// noise); encoding "signed-integer", "unsigned-integer" or "floating-point".
bool MakeWave(const std::string& path, int bits, int channels, int64_t frames, const std::string& encoding);
// The data of a WAV file as `sox file -t raw -` gives it.
std::string SoxRaw(const std::string& path);
// Position and size of the "data" chunk's data; -1 when the file has none.
int64_t DataChunkOffset(const std::string& path, int64_t* dataBytes = nullptr);

// Reads packed 24-bit values of a WAV file and hands them out as floats
// (value / 2^23): the reader of a 24-bit sample held as 32-bit values.
class Pcm24Reader : public AudioReader {
public:
    Pcm24Reader(const std::string& path, int64_t dataOffset, int channels);
    ~Pcm24Reader() override;
    int64_t ReadFrames(int64_t frame, void* buffer, int64_t bytes) override;
    bool IsReadOnly() const override { return true; }

private:
    std::FILE* file_;
    int64_t dataOffset_;
    int channels_;
};

// A sample "file" in memory: file-form bytes, a log of written byte positions
// and switches that make reads or writes fail.
class MemoryWave : public AudioReader {
public:
    MemoryWave(int64_t bytes, int32_t frameBytes) : data(static_cast<size_t>(bytes)), frameBytes_(frameBytes) {}
    int64_t ReadFrames(int64_t frame, void* buffer, int64_t bytes) override;
    int64_t WriteFrames(int64_t frame, const void* buffer, int64_t frames) override;
    bool IsReadOnly() const override { return false; }
    int32_t Flush() override {
        ++flushes;
        return 0;
    }

    std::vector<uint8_t> data;
    std::vector<int64_t> writes;  // byte position of every write
    std::vector<int64_t> reads;   // byte position of every read
    int64_t failReadsFrom = -1;   // reads reaching at or past this byte fail
    bool failWrites = false;
    int flushes = 0;

private:
    int32_t frameBytes_;
};

// A hand-built file-based sample: record, block list, extension and open file.
// `extraFlags` is or-ed into si_Flags (0x80 is set for two channels).
SampleInfo* OpenFileSample(const std::string& localPath, int bits, int width, int channels,
                           uint32_t openMode, AudioReader* reader = nullptr, uint32_t extraFlags = 0);
// A file-based sample whose data live in `wave` (bits 8 or 16, one channel unless told).
SampleInfo* OpenMemorySample(MemoryWave* wave, int bits, int64_t values, int channels = 1);
// A RAM sample of `values` values (two interleaved channels with `channels` 2).
SampleInfo* OpenRamSample(int bits, int64_t values, int channels = 1);
// Writes nothing: disowns the pages, closes the file and frees everything.
void CloseSample(SampleInfo* si);

// The n-th block of a sample.
BlockEntry* BlockAt(SampleInfo* si, int n);
// The page holding a block's data now (by identity), or none.
PageEntry* PageOf(SampleInfo* si, BlockEntry* be);

}  // namespace pctest

// Each test gets a fresh engine record, the default page limit and settings.
class SampleCacheTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<SampleInfo*> samples;  // closed at the end
    qortest::ScratchDir dir;
};

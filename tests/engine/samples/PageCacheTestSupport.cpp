// Test material for the page cache and the sample pointers.
#include "PageCacheTestSupport.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "platform/os/system/Random.h"

namespace pctest {

// A command that exits non-zero still hands back whatever it printed, so callers that care about
// success must look at ok.
std::string RunCommand(const std::string& command, bool* ok) {
    std::string out;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (ok) *ok = false;
        return out;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // pclose waits for the command to end, so a file it writes is complete by the time this
    // function returns.
    const int status = ::pclose(p);
    if (ok) *ok = status == 0;
    return out;
}

bool MakeWave(const std::string& path, int bits, int channels, int64_t frames, const std::string& encoding) {
    const std::string synth = channels == 2 ? "sine 100-8000 whitenoise" : "whitenoise";
    // The "s" after the frame count makes sox read the length as samples instead of seconds. The
    // path stands in single quotes, so it must not contain one itself.
    const std::string cmd = "sox -r 44100 -c " + std::to_string(channels) + " -n -b " + std::to_string(bits) + " -e " +
                            encoding + " '" + path + "' synth " + std::to_string(frames) + "s " + synth +
                            " vol 0.99 2>/dev/null";
    bool ok = false;
    RunCommand(cmd, &ok);
    return ok;
}

std::string SoxRaw(const std::string& path) { return RunCommand("sox '" + path + "' -t raw - 2>/dev/null"); }

// Walks the RIFF chunks from byte 12, just past the "WAVE" tag, until it meets "data". Running off
// the end of the file makes the header read fail, which ends the loop with -1.
int64_t DataChunkOffset(const std::string& path, int64_t* dataBytes) {
    std::ifstream f(path, std::ios::binary);
    char head[12];
    if (!f.read(head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
    int64_t pos = 12;
    for (;;) {
        uint8_t ck[8];
        f.seekg(pos);
        if (!f.read(reinterpret_cast<char*>(ck), 8)) return -1;
        // Sizes are stored little-endian. The top byte is widened to unsigned before the shift,
        // because 0x80 or more shifted by 24 would not fit a signed int.
        const uint32_t size = ck[4] | (ck[5] << 8) | (ck[6] << 16) | (static_cast<uint32_t>(ck[7]) << 24);
        if (std::memcmp(ck, "data", 4) == 0) {
            if (dataBytes) *dataBytes = size;
            return pos + 8;
        }
        // Chunks are padded to an even length that the size field leaves out: a 25-byte chunk at
        // position 12 puts the next one at 12 + 8 + 25 + 1 = 46.
        pos += 8 + size + (size & 1);
    }
}

Pcm24Reader::Pcm24Reader(const std::string& path, int64_t dataOffset, int channels)
    : file_(std::fopen(path.c_str(), "rb")), dataOffset_(dataOffset), channels_(channels) {}

Pcm24Reader::~Pcm24Reader() {
    if (file_) std::fclose(file_);
}

// `bytes` counts the floats handed out, not the packed data: 16 bytes are 4 values, hence 12 bytes
// of the file. A short read fails as a whole and leaves the buffer untouched.
int64_t Pcm24Reader::ReadFrames(int64_t frame, void* buffer, int64_t bytes) {
    if (!file_) return -1;
    const int64_t values = bytes / 4;
    std::vector<uint8_t> packed(static_cast<size_t>(values * 3));
    if (::fseeko(file_, dataOffset_ + frame * channels_ * 3, SEEK_SET) != 0) return -1;
    if (std::fread(packed.data(), 1, packed.size(), file_) != packed.size()) return -1;
    auto* out = static_cast<float*>(buffer);
    for (int64_t i = 0; i < values; ++i) {
        const uint8_t* b = &packed[static_cast<size_t>(i * 3)];
        int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
        // Extends the sign of the 24-bit value: bytes 00 00 80 give 0x800000, which becomes
        // -8388608 and then -1.0. A float holds 24-bit integers exactly, so the division loses
        // nothing.
        if (v & 0x800000) v -= 0x1000000;
        out[i] = static_cast<float>(v) / 8388608.0f;
    }
    return bytes;
}

// The third argument is a byte count here but a frame count in WriteFrames. The position is logged
// before the checks, so refused reads appear in the log too.
int64_t MemoryWave::ReadFrames(int64_t frame, void* buffer, int64_t bytes) {
    const int64_t pos = frame * frameBytes_;
    reads.push_back(pos);
    // With failReadsFrom at 1000, 100 bytes from position 900 still succeed, while 101 bytes fail.
    if (failReadsFrom >= 0 && pos + bytes > failReadsFrom) return -1;
    if (pos < 0 || pos + bytes > static_cast<int64_t>(data.size())) return -1;
    std::memcpy(buffer, data.data() + pos, static_cast<size_t>(bytes));
    return bytes;
}

int64_t MemoryWave::WriteFrames(int64_t frame, const void* buffer, int64_t frames) {
    const int64_t pos = frame * frameBytes_;
    const int64_t bytes = frames * frameBytes_;
    writes.push_back(pos);
    // The buffer never grows: a write that would pass its end is refused whole, though already
    // logged.
    if (failWrites || pos < 0 || pos + bytes > static_cast<int64_t>(data.size())) return -1;
    std::memcpy(data.data() + pos, buffer, static_cast<size_t>(bytes));
    return bytes;
}

namespace {
SampleInfo* NewSampleRecord() {
    auto* si = AllocRecord<SampleInfo>(8);
    InitListUnlocked(&si->si_BlockList, &si->si_Blocks);
    InitListUnlocked(&si->si_ObjectList, &si->si_Objects);
    InitListUnlocked(&si->si_PointerList, &si->si_Pointers);
    InitListUnlocked(&si->si_CacheList, &si->si_CacheCount);
    InitListUnlocked(&si->si_ChannelList, &si->si_ChannelCount);
    si->si_Rate = 44100;
    return si;
}
}  // namespace

SampleInfo* OpenFileSample(const std::string& localPath, int bits, int width, int channels, uint32_t openMode,
                           AudioReader* reader, uint32_t extraFlags) {
    int64_t dataBytes = 0;
    const int64_t offset = DataChunkOffset(localPath, &dataBytes);
    // Checked before anything is allocated, so this early return has nothing to release.
    if (offset < 0) return nullptr;
    SampleInfo* si = NewSampleRecord();
    auto* se = AllocRecord<SampleExtension>(9);
    std::snprintf(se->se_FileName, sizeof se->se_FileName, "%s", plat::os::ToWindowsPath(localPath).c_str());
    se->se_File = OpenWaveFile(se->se_FileName, openMode, 0);
    se->se_DataOffset = offset;
    si->si_Extension = se;
    si->si_Flags = SF_FILE | SF_RIFF | (channels == 2 ? SF_STEREO : 0) | extraFlags;
    si->si_Channels = channels;
    if (reader) {
        // The reader stays the caller's: CloseSample only clears the pointer, so it must outlive
        // the sample.
        se->se_Reader = reader;
        si->si_Flags |= SF_READER;
    }
    SetSampleFormat(si, bits, width);
    // The length is in values, not frames: 400000 stereo frames of 16 bits are 1600000 bytes, or
    // 800000 values. `width` is the size in memory and may differ from that in the file.
    AllocSampleMem(si, width, dataBytes / BytesPerFileSample(bits));
    return si;
}

SampleInfo* OpenMemorySample(MemoryWave* wave, int bits, int64_t values, int channels) {
    SampleInfo* si = NewSampleRecord();
    auto* se = AllocRecord<SampleExtension>(9);
    std::snprintf(se->se_FileName, sizeof se->se_FileName, "M:\\memory.wav");
    se->se_Reader = wave;
    si->si_Extension = se;
    si->si_Flags = SF_FILE | SF_RIFF | SF_READER | (channels == 2 ? SF_STEREO : 0);
    si->si_Channels = channels;
    const int32_t width = BytesPerSample(bits);
    SetSampleFormat(si, bits, width);
    AllocSampleMem(si, width, values);
    return si;
}

SampleInfo* OpenRamSample(int bits, int64_t values, int channels) {
    SampleInfo* si = NewSampleRecord();
    if (!AllocRamSampleMem(si, values, bits, SF_RAM | (channels == 2 ? SF_STEREO : 0))) {
        FreeRecord(si, 8);
        return nullptr;
    }
    return si;
}

// Pages are dropped first, while the block list and the extension still exist; the record holding
// both goes last.
void CloseSample(SampleInfo* si) {
    if (!si) return;
    for (BlockEntry* be = HeadOf<BlockEntry>(&si->si_BlockList); be; be = NextOf(be)) DropBlockPage(be);
    if (SampleExtension* se = si->si_Extension) {
        if (se->se_File) CloseWaveFile(se->se_File);
        se->se_Reader = nullptr;
        FreeRecord(se, 9);
        si->si_Extension = nullptr;
    }
    ReleaseSampleData(si, nullptr);
    FreeRecord(si, 8);
}

// Counts from zero, so 2 gives the third block; past the end the result is null.
BlockEntry* BlockAt(SampleInfo* si, int n) {
    BlockEntry* be = HeadOf<BlockEntry>(&si->si_BlockList);
    while (be && n-- > 0) be = NextOf(be);
    return be;
}

// Matches on the sample and the block's index range, so `be` must not be null.
PageEntry* PageOf(SampleInfo* si, BlockEntry* be) {
    for (PageEntry* pe = HeadOf<PageEntry>(&GI->gi_Pages); pe; pe = NextOf(pe))
        if (pe->pe_Sample == si && pe->pe_FirstIndex == be->be_First && pe->pe_EndIndex == be->be_End) return pe;
    return nullptr;
}

}  // namespace pctest

void SampleCacheTest::SetUp() {
    EngineTest::SetUp();
    ResetEngineSettings();
    plat::os::SeedRandom(1);
}

// Samples close before the pages are freed, and the process-wide hooks and flags are reset for the
// next test. A test that closes a sample itself must take it out of `samples`, or it would be
// closed twice.
void SampleCacheTest::TearDown() {
    for (SampleInfo* si : samples) pctest::CloseSample(si);
    samples.clear();
    FreeAllPages();
    GetProgressHooks() = ProgressHooks{};
    GetWaveColorHooks() = WaveColorHooks{};
    InstallAppHooks(AppHooks{});
    KeepRunning = 1;
    AbortPolling = 0;
    AbortAsking = 0;
    EngineTest::TearDown();
}

// Sequential picture fetch of the video sources, reported as pictures per second:
// a 720 x 576 MPEG-2 file (10 s at 25 fps) through the MPEG source, and the same
// pictures as JPEG frames in the JPEG video container. bench/video_frames_peers.sh
// times `ffmpeg -benchmark` decoding the same MPEG-2 file to nothing. And the
// conversion of 24-bit pictures to YUY2 for the overlay beside libswscale.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/Kernels.h"
#include "media/video/VideoStream.h"
#include "platform/codec/CodecLibraries.h"

namespace {

// Appends v lowest byte first whatever the host's byte order, always eight bytes, so the sizes and
// offsets computed from these vectors hold: 250 (0xFA) becomes FA followed by seven zero bytes.
void Put64(std::vector<uint8_t>* b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A JPEG video container of the JPEG files frame001.jpg ... in the folder.
void WriteContainer(const std::string& folder, int frames, double fps) {
    std::vector<std::string> jpegs;
    // Grows to the size of the biggest picture chunk; it goes into the header, so all the pictures
    // are read before the header is built.
    uint32_t largest = 0;
    for (int i = 1; i <= frames; ++i) {
        char name[64];
        // Numbering starts at 1 with three digits, to match the names ffmpeg writes for
        // frame%03d.jpg in Folder(). A missing picture aborts the run.
        std::snprintf(name, sizeof name, "/frame%03d.jpg", i);
        FILE* f = std::fopen((folder + name).c_str(), "rb");
        if (!f) std::abort();
        std::string bytes;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
        // The 16 bytes are the chunk's own head, an eight-byte id and an eight-byte size, which is
        // put before every picture below.
        largest = std::max<uint32_t>(largest, static_cast<uint32_t>(bytes.size() + 16));
        jpegs.push_back(std::move(bytes));
    }
    std::vector<uint8_t> header = {'B', 'K', 'J', 'V', 'H', 'D', '6', '4'};
    // The payload length, without this 16-byte head. The fields that follow must add up to it: 8 +
    // 8 + 8 + 4 + 12 + 8 + 4 + 4 + 8 = 64.
    Put64(&header, 64);
    Put64(&header, 0);
    Put64(&header, 0);
    Put64(&header, static_cast<uint64_t>(frames));
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(largest >> (8 * i)));
    header.resize(header.size() + 12, 0);
    uint64_t bits;
    // The frame rate is stored as the bit pattern of the double, not as a rounded integer.
    std::memcpy(&bits, &fps, 8);
    Put64(&header, bits);
    for (uint32_t v : {720u, 576u})
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(v >> (8 * i)));
    header.resize(header.size() + 8, 0);
    // File offset of the first picture chunk: 24 bytes of file head, the 80-byte header chunk, the
    // table's 16-byte head and its entries. With 250 frames that is 24 + 80 + 16 + 251 * 8 = 2128.
    // The header must be complete here, since its size is counted.
    const uint64_t framesAt = 24 + header.size() + 16 + static_cast<uint64_t>(frames + 1) * 8;
    std::vector<uint8_t> table = {'B', 'K', 'J', 'V', 'F', 'T', '6', '4'}, data;
    Put64(&table, static_cast<uint64_t>(frames + 1) * 8);
    for (const std::string& j : jpegs) {
        // data holds only the earlier pictures at this point, so its size is this chunk's distance
        // from the first one.
        Put64(&table, framesAt + data.size());
        const char id[] = "BKJVVF64";
        // Copies eight characters and leaves out the literal's terminating zero.
        data.insert(data.end(), id, id + 8);
        Put64(&data, j.size());
        data.insert(data.end(), j.begin(), j.end());
    }
    // The extra entry, frames + 1 in all, is the offset just past the last picture, so each
    // picture's extent is the difference of two neighbouring entries.
    Put64(&table, framesAt + data.size());
    std::vector<uint8_t> file = {'B', 'K', 'R', 'I', 'F', 'F', '6', '4'};
    Put64(&file, header.size() + table.size() + data.size());
    const char form[] = "BKJVID64";
    file.insert(file.end(), form, form + 8);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), table.begin(), table.end());
    file.insert(file.end(), data.begin(), data.end());
    FILE* out = std::fopen((folder + "/v.bkv").c_str(), "wb");
    if (!out) std::abort();
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
}

// Creates the test files on the first call and returns the same folder afterwards, so both fetch
// benchmarks read pictures from one encoding.
std::string Folder() {
    static std::string folder = [] {
        // Has to be a writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/qor_bench_videoXXXXXX";
        const char* made = mkdtemp(tmpl);
        const std::string f = made ? made : "/tmp";
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25:d=10 -c:v mpeg2video -q:v 3 " + f +
                                "/v.mpg && ffmpeg -v error -y -i " + f + "/v.mpg -q:v 3 " + f + "/frame%03d.jpg";
        if (std::system(cmd.c_str()) != 0) std::abort();
        // 250 is the 10 s of the generated clip at 25 fps; it must equal the number of JPEG files
        // ffmpeg extracted.
        WriteContainer(f, 250, 25.0);
        return f;
    }();
    return folder;
}

// One iteration is a whole pass over the clip, with creating, opening, starting and closing the
// stream inside the measured time.
void Fetch(benchmark::State& state, VideoStream* (*make)(), const char* name) {
    // Calling Folder() before the loop keeps the encoding out of the measurement.
    const std::string path = Folder() + "/" + name;
    int64_t pictures = 0;
    for (auto _ : state) {
        VideoStream* s = make();
        if (s->Open(path.c_str(), &kVideoFormatRGB24, 0) != VS_OK || s->Start(VU_MS, 0, 0) != VS_OK) {
            state.SkipWithError("cannot open");
            delete s;
            return;
        }
        // 40 ms is one picture at 25 fps, so a pass asks for 10000 / 40 = 250 pictures, in order
        // and without repeats.
        for (int64_t ms = 0; ms < 10000; ms += 40) {
            // A copy is passed because GetFrame takes the position by pointer; the loop's own time
            // stays untouched.
            int64_t pos = ms;
            const uint8_t* pic = nullptr;
            if (s->GetFrame(VU_MS, &pos, nullptr, &pic, 0) == VS_OK) ++pictures;
            benchmark::DoNotOptimize(pic);
        }
        s->Stop();
        s->Close();
        delete s;
    }
    // Only fetches that returned VS_OK are counted, and kIsRate divides their total by the elapsed
    // time.
    state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

void BM_Mpeg2Sequential(benchmark::State& state) { Fetch(state, CreateMPEGVideoStream, "v.mpg"); }
void BM_JpegContainerSequential(benchmark::State& state) { Fetch(state, CreateJpegVideoStream, "v.bkv"); }
// 720 x 576 24-bit pictures to YUY2 for the overlay: the program's conversion
// beside libswscale's BGR24 -> YUYV422.
std::vector<uint8_t> TestPicture() {
    std::vector<uint8_t> rows(static_cast<size_t>(PackedRowBytes(720)) * 576);
    // i * 7 alone repeats every 256 bytes; the added i >> 9 shifts the pattern by one every 512
    // bytes. Byte 0 is 0, while byte 512 is 3584 + 1, which is 1 after the cut to eight bits.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    return rows;
}

void BM_Rgb24ToYuy2(benchmark::State& state) {
    const std::vector<uint8_t> rows = TestPicture();
    // YUY2 takes two bytes per pixel, hence rows of 1440 bytes.
    std::vector<uint8_t> out(720 * 2 * 576);
    for (auto _ : state) {
        ConvertRgb24ToYuy2(out.data(), rows.data(), 1440, PackedRowBytes(720), 720, 576, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SwscaleRgb24ToYuy2(benchmark::State& state) {
    // Without the library only this comparison is skipped; the other benchmarks still run.
    const plat::lib::SwsApi* sws = plat::lib::Sws();
    if (!sws) {
        state.SkipWithError("no libswscale");
        return;
    }
    // Source and target have the same size, so only the pixel format changes. The context is made
    // once, outside the timed loop.
    SwsContext* c = sws->sws_getContext(720, 576, AV_PIX_FMT_BGR24, 720, 576, AV_PIX_FMT_YUYV422, SWS_POINT, nullptr,
                                        nullptr, nullptr);
    const std::vector<uint8_t> rows = TestPicture();
    std::vector<uint8_t> out(720 * 2 * 576);
    // Bottom-up source rows: start at the last one with a negative stride.
    const uint8_t* src[4] = {rows.data() + static_cast<size_t>(PackedRowBytes(720)) * 575, nullptr, nullptr, nullptr};
    // Picture row y is read from buffer row 575 - y, so row 0 comes from the last one in memory.
    const int srcStride[4] = {-PackedRowBytes(720), 0, 0, 0};
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {1440, 0, 0, 0};
    for (auto _ : state) {
        sws->sws_scale(c, src, srcStride, 0, 576, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws->sws_freeContext(c);
    // Each iteration converts one picture, so the iteration count is the picture count.
    state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Rgb24ToYuy2);
BENCHMARK(BM_SwscaleRgb24ToYuy2);
// Shown in milliseconds because one iteration fetches the whole clip, not a single picture.
BENCHMARK(BM_Mpeg2Sequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegContainerSequential)->Unit(benchmark::kMillisecond);

}  // namespace

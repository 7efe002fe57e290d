// Decode speed of the compressed-file readers, one format each (10 s of stereo
// 44.1 kHz made by sox, lame, twolame and oggenc), reported as frames per second;
// and eight IMA ADPCM readers paging through one file at once against one reader
// alone. bench/media_decode_peers.sh times ffmpeg -f null and mpg123 -t on the same
// kinds of file for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/AudioReaders.h"
#include "platform/os/files/Path.h"

namespace {

std::string Folder() {
    static std::string folder = [] {
        char tmpl[] = "/tmp/qor_bench_mediaXXXXXX";
        const char* made = mkdtemp(tmpl);
        const std::string f = made ? made : "/tmp";
        const std::string src = f + "/src.wav";
        const std::string cmd = "sox -n -r 44100 -c 2 -b 16 " + src + " synth 10 sine 300 pinknoise vol 0.5 && " +
                                "sox " + src + " -e ima-adpcm " + f + "/ima.wav && lame --quiet -b 160 " + src + " " + f +
                                "/a.mp3 && twolame --quiet -b 224 " + src + " " + f + "/a.mpg && oggenc -Q " + src +
                                " -o " + f + "/a.ogg";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return f;
    }();
    return folder;
}

const char* const kFiles[] = {"ima.wav", "a.mp3", "a.mpg", "a.ogg"};

// Reads the whole file in pages of 16384 frames.
int64_t ReadThrough(AudioReader2& r, int64_t frames, int64_t step, int64_t offset) {
    std::vector<int16_t> page(16384 * 2);
    int64_t got = 0;
    for (int64_t f = offset; f < frames; f += step) {
        int32_t bytes = static_cast<int32_t>(page.size() * 2);
        if (r.Read(f, page.data(), &bytes, 0) == READER_S_OK) got += bytes / 4;
    }
    return got;
}

void BM_DecodeFormat(benchmark::State& state) {
    const std::string path = plat::os::ToWindowsPath(Folder() + "/" + kFiles[state.range(0)]);
    state.SetLabel(kFiles[state.range(0)]);
    std::unique_ptr<AudioReader2> r(CreateAudioReader(path.c_str(), nullptr, 0));
    if (!r || r->Open(path.c_str(), nullptr, 0, nullptr) != READER_S_OK) {
        state.SkipWithError("no reader");
        return;
    }
    StreamInfo info{};
    r->GetFormat(&info, 0);
    int64_t frames = 0;
    for (auto _ : state) frames += ReadThrough(*r, info.length, 16384, 0);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeFormat)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Readers of one IMA ADPCM file paging at once, each over its own share of the pages.
void BM_AdpcmReadersAtOnce(benchmark::State& state) {
    const std::string path = plat::os::ToWindowsPath(Folder() + "/ima.wav");
    const int n = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<AudioReader2>> readers;
    int64_t length = 0;
    for (int i = 0; i < n; ++i) {
        readers.emplace_back(CreateAudioReader(path.c_str(), nullptr, 0));
        readers.back()->Open(path.c_str(), nullptr, 0, nullptr);
        StreamInfo info{};
        readers.back()->GetFormat(&info, 0);
        length = info.length;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        std::vector<int64_t> got(n);
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] { got[i] = ReadThrough(*readers[i], length, 16384 * n, 16384 * i); });
        for (auto& t : threads) t.join();
        for (int64_t g : got) frames += g;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmReadersAtOnce)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

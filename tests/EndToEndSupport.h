// End-to-end helpers: make material with sox, run the built program on a file
// with the file output device, read a WAV back as floats and compare it frame
// by frame, every channel, with a reference that sox made.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Numeric.h"
#include "TestSupport.h"

namespace qortest {

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs sox with the arguments; true when it succeeded (its messages go to the failure text).
inline bool Sox(const std::string& args) {
    const std::string out = Shell("sox " + args + " 2>&1; echo \"rc=$?\"");
    const bool ok = out.size() >= 5 && out.compare(out.size() - 5, 5, "rc=0\n") == 0;
    if (!ok) ADD_FAILURE() << "sox " << args << "\n" << out;
    return ok;
}

// Every value of a file as sox reads it on the 16-bit scale, interleaved.
inline std::vector<int16_t> Samples16(const std::string& file) {
    const std::string raw = Shell("sox -D " + Quote(file) + " -t raw -e signed -b 16 - 2>/dev/null");
    std::vector<int16_t> v(raw.size() / 2);
    std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// A WAV file's samples as floats (full scale 1.0), interleaved.
struct WavData {
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
    std::vector<float> samples;
    float At(int64_t frame, int channel) const {
        return frame >= 0 && frame < frames ? samples[static_cast<size_t>(frame * channels + channel)] : 0.0f;
    }
};

// Frame t of channel c of `in` convolved with channel rc of `ir` (frames before the
// start are silence), in double precision.
inline double ConvolvedAt(const WavData& in, int c, const WavData& ir, int rc, int64_t t) {
    return numeric::ConvolveAt(in.samples.data() + c, in.channels, in.frames, ir.samples.data() + rc, ir.channels,
                               ir.frames, t);
}

// One sox run decodes the file into a scratch file and, at -V3, describes its input
// (channels, rate): a program start is the dearest part of reading a short file.
inline WavData ReadWav(const std::string& path) {
    WavData w;
    std::string scratch = (std::filesystem::temp_directory_path() / "qor-readwav-XXXXXX").string();
    const int fd = ::mkstemp(scratch.data());
    if (fd < 0) {
        ADD_FAILURE() << "no scratch file for reading " << path;
        return w;
    }
    ::close(fd);
    const std::string info = Shell("sox -V3 " + Quote(path) + " -t raw -e floating-point -b 32 -L " + Quote(scratch) +
                                   " 2>&1 >/dev/null");
    const size_t input = info.find("\nInput File");
    auto field = [&](const char* name) {
        const size_t at = input == std::string::npos ? input : info.find(std::string("\n") + name, input);
        if (at == std::string::npos) return 0;
        const size_t colon = info.find(':', at);
        return colon == std::string::npos ? 0 : std::atoi(info.c_str() + colon + 1);
    };
    w.channels = field("Channels");
    w.rate = field("Sample Rate");
    std::ifstream in(scratch, std::ios::binary | std::ios::ate);
    const std::streamoff bytes = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    w.samples.resize(static_cast<size_t>(bytes > 0 ? bytes : 0) / 4);
    in.seekg(0);
    if (!w.samples.empty()) in.read(reinterpret_cast<char*>(w.samples.data()), static_cast<std::streamsize>(w.samples.size() * 4));
    in.close();
    ::unlink(scratch.c_str());
    w.frames = w.channels > 0 ? static_cast<int64_t>(w.samples.size()) / w.channels : 0;
    return w;
}

// Frames that the file device has written so far to the WAV file `path`, from its
// size on disk and the block size of its format chunk (the header's sizes are
// only filled in when the device stops); 0 before the header is there.
inline int64_t WrittenFrames(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    unsigned char h[36] = {};
    if (!f.read(reinterpret_cast<char*>(h), sizeof h)) return 0;
    const uint32_t fmtBytes = h[16] | h[17] << 8 | h[18] << 16 | static_cast<uint32_t>(h[19]) << 24;
    const uint32_t blockAlign = h[32] | h[33] << 8;
    std::error_code e;
    const uintmax_t size = std::filesystem::file_size(path, e);
    const uintmax_t data = 20u + fmtBytes + 8u;
    return e || blockAlign == 0 || size <= data ? 0 : static_cast<int64_t>((size - data) / blockAlign);
}

// How the program ended and what it wrote.
struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string log;  // standard output and error
};

// Writes a settings file that names no dither (the program's default is triangular
// noise; cases that compare its integer output with rounded references turn it off)
// unless the file is there already; returns the path.
inline std::string NoDitherSettings(const std::string& path) {
    if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << "[Sync]\r\nDitherFlags=1\r\n";
    return path;
}

// Runs `Qor8_E --display=headless FILE` in `folder` (also its temporary folder)
// with the file output device writing to `out`; `env` (assignments) is added to its
// environment; `settings`, when given, is the settings file it runs with.
inline ProgramRun RunProgram(const std::string& folder, const std::string& file, const std::string& out,
                             const std::string& env = "", const std::string& settings = "") {
    const std::string log = folder + "/program.log";
    // The program's temporary files stay in the folder, apart from other runs.
    const std::string cmd = "cd " + Quote(folder) + " && TMPDIR=" + Quote(folder) + " QOR_AUDIO=" + Quote("file:" + out) +
                            " ASAN_OPTIONS=detect_leaks=0 " + env + " timeout 120 " + Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") +
                            " --display=headless " + (settings.empty() ? "" : "--settings=" + Quote(settings) + " ") +
                            Quote(file) + " > " + Quote(log) + " 2>&1";
    ProgramRun r;
    const int w = std::system(cmd.c_str());
    if (w != -1 && WIFEXITED(w)) r.status = WEXITSTATUS(w);
    r.log = ReadWholeFile(log);
    return r;
}

// The largest difference between a played file and its reference.
struct AudioDiff {
    double max = 0.0;      // largest |played - reference|
    int64_t frame = -1;    // where it is
    int channel = -1;
    std::string problem;   // a format mismatch, when there is one
};

inline std::ostream& operator<<(std::ostream& os, const AudioDiff& d) {
    if (!d.problem.empty()) return os << d.problem;
    return os << "largest difference " << d.max << " at frame " << d.frame << ", channel " << d.channel;
}

// Compares every channel of every frame from `from` on. The played file must
// hold at least the reference's frames; what it plays beyond them (the rest of
// the last block) must be silent.
inline AudioDiff CompareAudio(const WavData& played, const WavData& ref, int64_t from = 0) {
    AudioDiff d;
    if (played.channels != ref.channels || played.rate != ref.rate) {
        d.problem = "format " + std::to_string(played.channels) + " ch " + std::to_string(played.rate) + " Hz, reference " +
                    std::to_string(ref.channels) + " ch " + std::to_string(ref.rate) + " Hz";
        return d;
    }
    if (played.frames < ref.frames) {
        d.problem = "played " + std::to_string(played.frames) + " frames, the reference has " + std::to_string(ref.frames);
        return d;
    }
    for (int64_t f = std::max<int64_t>(0, from); f < played.frames; ++f)
        for (int c = 0; c < ref.channels; ++c) {
            const double e = std::fabs(static_cast<double>(played.At(f, c)) - ref.At(f, c));
            if (e > d.max) {
                d.max = e;
                d.frame = f;
                d.channel = c;
            }
        }
    return d;
}

// Frames at the start of playback that the play-start fade may touch.
constexpr int64_t kStartFadeFrames = 400;
// The tolerance of a mix against sox's: a 24-bit output device and float mixing.
constexpr double kMixTolerance = 1e-4;

inline void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A file's bytes and time stamp, to show that a run left it as it was.
struct FileStamp {
    std::string bytes;
    std::filesystem::file_time_type mtime;
    bool operator==(const FileStamp& o) const { return bytes == o.bytes && mtime == o.mtime; }
};

// The stamp of every regular file in `folder`, by name.
inline std::map<std::string, FileStamp> FileStampsOf(const std::string& folder) {
    std::map<std::string, FileStamp> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file())
            out[e.path().filename().string()] = {ReadWholeFile(e.path().string()), e.last_write_time()};
    return out;
}

}  // namespace qortest

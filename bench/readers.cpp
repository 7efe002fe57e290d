// Readers of user files that may be large: the shortcut section of a settings file
// (10 000 entries), an edit list (up to 1 000 000 objects, read alone and opened in the
// program), and the side files a session of many windows makes in one large folder (a
// peak file and its seal for each of 2000 sources, each looked for first without
// regard to case), and a session of
// 2000 windows opened in the program and painted, first and again with its side
// files beside its sources. Each must be linear in its input: the
// time per entry stays flat as the input grows.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/bars/Shortcuts.h"
#include "app/commands/SessionFile.h"
#include "app/shell/AppShell.h"
#include "view/commands/OpenByType.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "platform/win/backend/Harness.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/EdlImport.h"

namespace {

std::string ScratchFolder() {
    static std::string folder = [] {
        char tmpl[] = "/tmp/qor_bench_readersXXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

void BM_ShortcutSection(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string path = ScratchFolder() + "/shortcuts.ini";
    std::string text = "[Accelerators]\r\nAccelNumbers=" + std::to_string(n) + "\r\n";
    char line[64];
    for (int64_t i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "Acc%03lld=b %llx %llx\r\n", static_cast<long long>(i),
                      static_cast<unsigned long long>(0x41 + i % 26), static_cast<unsigned long long>(33000 + i % 500));
        text += line;
    }
    WriteFile(path, text);
    for (auto _ : state) benchmark::DoNotOptimize(ReadAcceleratorSection(path));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ShortcutSection)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A mono 16-bit WAV of `frames` frames of silence, written by hand.
void WriteSilentWav(const std::string& path, uint32_t frames) {
    auto le = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string w = "RIFF";
    le(w, 36 + frames * 2, 4);
    w += "WAVEfmt ";
    le(w, 16, 4);
    le(w, 1, 2);
    le(w, 1, 2);
    le(w, 44100, 4);
    le(w, 88200, 4);
    le(w, 2, 2);
    le(w, 16, 2);
    w += "data";
    le(w, frames * 2, 4);
    w.append(frames * 2, '\0');
    WriteFile(path, w);
}

// An edit list of `objects` short objects over `tracks` tracks, all from one silent
// second "src.wav" beside it: folder + "/list.edl".
std::string WriteEditList(const std::string& folder, int64_t objects, int tracks) {
    WriteSilentWav(folder + "/src.wav", 44100);
    std::string text = "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n\"" +
                       plat::os::ToWindowsPath(folder + "/src.wav") + "\"\n";
    const int64_t perTrack = objects / tracks;
    for (int t = 1; t <= tracks; ++t) {
        text += "Track " + std::to_string(t) + " \"T\"\n";
        for (int64_t i = 0; i < perTrack; ++i) {
            const int64_t at = i * 200;
            text += "1 " + std::to_string(t) + " " + std::to_string(at) + " " + std::to_string(at + 100) + " 0 100\n";
        }
    }
    const std::string path = folder + "/list.edl";
    WriteFile(path, text);
    return path;
}

void BM_EditList(benchmark::State& state) {
    const int64_t objects = state.range(0);
    constexpr int kTracks = 8;
    const std::string folder = ScratchFolder();
    setenv("TMPDIR", folder.c_str(), 1);
    const std::string path = WriteEditList(folder, objects, kTracks);
    const int64_t perTrack = objects / kTracks;
    CreateGlobalInfo();
    InstallAudioFileHooks();
    for (auto _ : state) {
        MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(path), MMIO_READ, 0);
        EdlImportResult r;
        ReadEdlFile(h, "list", &r);
        CloseWaveFile(h);
        state.PauseTiming();
        if (r.objects != perTrack * kTracks) state.SkipWithError("objects missing");
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        state.ResumeTiming();
    }
    FreeAllPages();
    FreeGlobalInfo();
    state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_EditList)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The program's options for a headless start with its settings file in the folder
// (no start-up tip).
AppOptions HeadlessProgramOptions(const std::string& folder) {
    AppOptions options;
    options.display = "headless";
    options.settingsFile = folder + "/Qor8_E.ini";
    WriteFile(options.settingsFile, "[Tip]\r\nStartUp=1\r\n[Factors]\r\nFlags=604015619\r\n");
    return options;
}

// Starts the program headless with its settings in the folder, then times `open` and
// the paint that follows it; the start and the exit are not timed.
template <typename Open>
void TimeOpenInTheProgram(benchmark::State& state, const std::string& folder, Open open, const char* failure) {
    const AppOptions options = HeadlessProgramOptions(folder);
    for (auto _ : state) {
        state.PauseTiming();
        plat::win::Harness h;
        if (!InitInstance(options)) {
            state.SkipWithError("the program did not start");
            break;
        }
        h.Pump();
        state.ResumeTiming();
        if (!open()) state.SkipWithError(failure);
        h.Pump();
        state.PauseTiming();
        ExitInstance();
        state.ResumeTiming();
    }
}

// The same edit list opened as File > Open does in the program (headless): the
// objects go in through the program's object insertion, the project gets its
// window and is painted. The start and the exit are not timed.
void BM_EditListInTheProgram(benchmark::State& state) {
    const int64_t objects = state.range(0);
    constexpr int kTracks = 8;
    const std::string folder = ScratchFolder() + "/program" + std::to_string(objects);
    mkdir(folder.c_str(), 0755);
    setenv("TMPDIR", folder.c_str(), 1);
    const std::string path = WriteEditList(folder, objects, kTracks);
    TimeOpenInTheProgram(state, folder, [&] { return OpenFileByType(plat::os::ToWindowsPath(path), 1, 1, nullptr, nullptr, 0) != 0; },
                         "list not read");
    state.SetItemsProcessed(state.iterations() * objects);
}
// (A million objects take about 1.1 GB at their peak: each object placed by the
// program also gets its extension record, and the paint the handle rectangles of
// the sections that show any; its four default fade curves wait as one shared
// pending record, and the first undo copy keeps the objects packed.)
BENCHMARK(BM_EditListInTheProgram)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SideFilesInALargeFolder(benchmark::State& state) {
    const int64_t sources = state.range(0);
    const std::string folder = ScratchFolder() + "/sources" + std::to_string(sources);
    mkdir(folder.c_str(), 0755);
    for (int64_t i = 0; i < sources; ++i) WriteFile(folder + "/take" + std::to_string(i) + ".wav", "");
    // The folder is as a session finds it: unchanged for a while.
    usleep(100 * 1000);
    const std::string win = plat::os::ToWindowsPath(folder);
    for (auto _ : state) {
        for (int64_t i = 0; i < sources; ++i) {
            for (const char* ext : {".H2", ".chk"}) {
                const std::string local = plat::os::ToLocalPath(win + "\\TAKE" + std::to_string(i) + ext);
                plat::os::File f;
                if (!plat::os::OpenSideFile(&f, local)) state.SkipWithError("side file not made");
            }
        }
        state.PauseTiming();
        for (int64_t i = 0; i < sources; ++i)
            for (const char* ext : {".H2", ".chk"}) unlink((folder + "/TAKE" + std::to_string(i) + ext).c_str());
        usleep(100 * 1000);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * sources);
}
BENCHMARK(BM_SideFilesInALargeFolder)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Writes a session of `windows` short WAVs in a folder of its own ("session" + `tag`)
// and returns the session file's path.
std::string WriteSession(int64_t windows, const std::string& tag) {
    const std::string folder = ScratchFolder() + "/session" + tag;
    mkdir(folder.c_str(), 0755);
    std::string session = "mainwindow -1 -1 -1 -1 0 1000 0 740 0 1\r\n";
    for (int64_t i = 0; i < windows; ++i) {
        const std::string wav = folder + "/take" + std::to_string(i) + ".wav";
        WriteSilentWav(wav, 441);
        const int k = static_cast<int>(i % 40);
        session += plat::os::ToWindowsPath(wav) + " -1 -1 -1 -1 " + std::to_string(k * 10) + " " + std::to_string(k * 10 + 400) +
                   " " + std::to_string(k * 8) + " " + std::to_string(k * 8 + 300) + " 0 1\r\n";
    }
    const std::string path = folder + "/work.qor";
    WriteFile(path, session);
    setenv("TMPDIR", folder.c_str(), 1);
    return path;
}

// A session naming `windows` short WAVs of one folder, each in a window of its own,
// opened in the program (headless) and painted; the start and the exit are not timed.
void BM_SessionWindows(benchmark::State& state) {
    const int64_t windows = state.range(0);
    const std::string path = WriteSession(windows, std::to_string(windows));
    const std::string folder = path.substr(0, path.rfind('/'));
    TimeOpenInTheProgram(state, folder, [&] { return OpenSessionFile(plat::os::ToWindowsPath(path)); }, "session not read");
    state.SetItemsProcessed(state.iterations() * windows);
}
BENCHMARK(BM_SessionWindows)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same session opened a second time in a new start of the program: the side
// files the first open made (peak files and their seals) are beside the WAVs now.
// The first open is not timed.
void BM_SessionWindowsAgain(benchmark::State& state) {
    const int64_t windows = state.range(0);
    const std::string path = WriteSession(windows, std::to_string(windows) + "again");
    const std::string folder = path.substr(0, path.rfind('/'));
    const AppOptions options = HeadlessProgramOptions(folder);
    {
        plat::win::Harness h;
        if (!InitInstance(options)) {
            state.SkipWithError("the program did not start");
            return;
        }
        h.Pump();
        if (!OpenSessionFile(plat::os::ToWindowsPath(path))) state.SkipWithError("session not read");
        h.Pump();
        ExitInstance();
    }
    TimeOpenInTheProgram(state, folder, [&] { return OpenSessionFile(plat::os::ToWindowsPath(path)); }, "session not read");
    state.SetItemsProcessed(state.iterations() * windows);
}
BENCHMARK(BM_SessionWindowsAgain)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

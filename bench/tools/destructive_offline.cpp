// qor_destructive_offline OP IN.wav OUT.wav: one destructive command of the
// Offline Effects menu (OP: reverse, invert or normalize, the quick normalize to
// 100 %) over the whole of a copy of a wave file, with undo off, so that
// bench/destructive_peers.sh can time the whole program beside `sox -D`. Prints
// the bytes the peak search read at full resolution. Not part of the program.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/offline/OfflineCommands.h"
#include "platform/os/threads/Thread.h"  // before PeakThread.h, which names its Priority
#include "audio/play/PeakThread.h"
#include "app/settings/Settings.h"
#include "edit/destructive/DestructiveEdits.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "app/wiring/EngineWiring.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "view/arrangement/StorageBridge.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "reverse") && std::strcmp(argv[1], "invert") &&
                      std::strcmp(argv[1], "normalize"))) {
        std::fprintf(stderr, "usage: qor_destructive_offline reverse|invert|normalize IN.wav OUT.wav\n");
        return 2;
    }
    const std::string op = argv[1], out = argv[3];
    std::error_code ec;
    std::filesystem::copy_file(argv[2], out, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "qor_destructive_offline: cannot copy %s to %s: %s\n", argv[2], out.c_str(),
                     ec.message().c_str());
        return 1;
    }
    // The copy is a new file: project and peak files left by an earlier run beside
    // it belong to other material.
    const std::string stem = std::filesystem::path(out).replace_extension().string();
    for (const char* ext : {".HDP", ".H2", ".H2.chk"}) std::filesystem::remove(stem + ext, ec);
    std::string backend;
    if (!StartProgram("headless", &backend, out + ".ini")) return 1;
    GetEngineSettings().UndoFlags &= ~UNDO_WAVE;
    GetEngineSettings().UndoFunctionFlags = 0;
    const std::string w = plat::os::ToWindowsPath(out);
    ProjektInfo* pi = OpenWaveProjectFile(w, 32, w.c_str(), 0);
    if (!pi) {
        std::fprintf(stderr, "qor_destructive_offline: %s is not a readable wave file\n", out.c_str());
        StopProgram();
        return 1;
    }
    // Opened from the File menu the file's peak data is built in the background
    // before the user can choose a command. Here the low-priority background build
    // is ended (on a loaded machine it would starve, and running beside the command
    // it contends for the page lock) and the peak data is built at once instead.
    EndPeakThread();
    CalcAllCoarsePeaks(pi, 0, 0, 0);
    int ok = 1;
    PeakSearchValuesRead = 0;
    if (op == "reverse") {
        ReverseRange(pi);
    } else if (op == "invert") {
        InvertPhase(pi, 3);
    } else {
        GetSettings().NormFaktorHotKey = 100.0f;
        ok = ApplyOfflineEffect(pi, 1, 1, 0, 0, nullptr);
        std::printf("peak search read %lld bytes\n", static_cast<long long>(PeakSearchValuesRead.load() * 2));
    }
    if (auto save = GetAudioFileHooks().saveWaveProjectIfModified) save(pi);
    StopProgram();
    std::filesystem::remove(out + ".ini", ec);
    return ok ? 0 : 1;
}

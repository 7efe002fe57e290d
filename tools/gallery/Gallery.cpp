// The developer views of the program's controls and windows, apart from the program:
// `qor_gallery --gallery=NAME [--snapshot=DIR]` shows a test dialog of one control set
// (with --snapshot=DIR it writes DIR/gallery-NAME.png and ends), and
// `qor_gallery --requester-snapshot=DIR` shows a requester, writes its snapshot and
// answers it (the display smoke test). `make screenshots` runs the galleries.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/internet/InternetGallery.h"
#include "app/shell/CrashGuard.h"
#include "app/shell/DisplaySetup.h"
#include "engine/base/Kernels.h"
#include "midi/editor/widgets/MidiEditorGallery.h"
#include "ui/lists/ListsGallery.h"
#include "ui/controls/ControlsGallery.h"
#include "ui/custom/OlderGallery.h"
#include "ui/custom/SpectralGallery.h"
#include "ui/skin/SkinFixture.h"
#include "view/heads/HeadsGallery.h"

namespace {
constexpr const char* kUsage =
    "usage: qor_gallery [--display=sdl|headless|auto] --gallery=NAME [--snapshot=DIR]\n"
    "       qor_gallery [--display=sdl|headless|auto] --requester-snapshot=DIR\n"
    "  NAME: controls, skin, skins[:SECTION], lists, heads, older, freehand, spectral, midi-editor, internet\n";

int RunGallery(const std::string& gallery, const std::string& shots) {
    if (gallery == "skin") return RunSkinGallery(shots);
    if (gallery == "lists") return RunListsGallery(shots);
    if (gallery == "heads") return RunHeadsGallery(shots);
    if (gallery == "older" || gallery == "freehand") return RunOlderGallery(gallery, shots);
    if (gallery == "spectral") return RunSpectralGallery(shots);
    if (gallery == "midi-editor") return RunMidiEditorGallery(shots);
    if (gallery == "internet") return RunInternetGallery(shots);
    return RunControlsGallery(gallery, shots);
}
}  // namespace

int main(int argc, char** argv) {
    std::string display, gallery, shots, requesterDir;
    struct Option {
        const char* name;
        std::string* value;
    };
    const Option options[] = {{"--display=", &display}, {"--gallery=", &gallery}, {"--snapshot=", &shots},
                              {"--requester-snapshot=", &requesterDir}};
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const Option& o : options)
            if (std::strncmp(argv[i], o.name, std::strlen(o.name)) == 0) {
                *o.value = argv[i] + std::strlen(o.name);
                known = true;
            }
        if (!known) {
            std::fprintf(stderr, "qor_gallery: unknown argument %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (gallery.empty() == requesterDir.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    InstallTopLevelCrashFilter();
    InitCpuFeatures(&GetCpuFeatures());
    SetupDisplay(display);
    if (!requesterDir.empty()) return RunRequesterSnapshot(requesterDir);
    return RunGallery(gallery, shots);
}

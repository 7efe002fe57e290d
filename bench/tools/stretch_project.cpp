// qor_stretch_project FOLDER BITS TEMPO SEMITONES: makes the one-object project
// FOLDER/fx.VIP that plays FOLDER/in.wav (44.1 kHz) on one track, its object set
// to the stretch algorithm BITS (8 "Standard", 512 "Smooth", 16 "Monophonic
// Voice", 4 "Beat Marker Slicing"), tempo factor TEMPO and pitch SEMITONES, as the
// object's tempo and pitch commands set it; the source's wave project is saved
// beside it as in.HDP. bench/stretch_peers.py then times `Qor8_E` playing it to
// the file device. Not part of the program.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: qor_stretch_project FOLDER BITS TEMPO SEMITONES\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int bits = std::atoi(argv[2]);
    const float tempo = static_cast<float>(std::atof(argv[3]));
    const float pitch = static_cast<float>(std::atof(argv[4]));
    const std::string wav = folder + "/in.wav";
    FILE* f = std::fopen(wav.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "qor_stretch_project: %s cannot be read\n", wav.c_str());
        return 1;
    }
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fclose(f);
    // 16-bit stereo: the data after a 44-byte header (sox writes exactly that).
    const long frames = (bytes - 44) / 4;
    const std::string edl = folder + "/in.edl";
    f = std::fopen(edl.c_str(), "w");
    if (!f) return 1;
    std::fprintf(f,
                 "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n\"%s\"\nTrack 1 "
                 "\"Stretch\"\n1 1 0 %ld 0 %ld 0\n",
                 plat::os::ToWindowsPath(wav).c_str(), frames, frames);
    std::fclose(f);

    InstallEngineServices();
    if (CreateGlobalInfo() != 1) return 1;
    ProjektInfo* pi = nullptr;
    if (MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(edl), MMIO_READ, 0)) {
        EdlImportResult imported;
        ReadEdlFile(h, "fx", &imported);
        CloseWaveFile(h);
        pi = imported.project;
    }
    SampleInfo* track = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    PlayListEntry* o = track ? HeadOf<PlayListEntry>(&track->si_ObjectList) : nullptr;
    if (!o || !o->ple_Source) {
        std::fprintf(stderr, "qor_stretch_project: the edit list %s gave no object\n", edl.c_str());
        return 1;
    }
    const std::string where = plat::os::ToWindowsPath(folder + "/");
    if (!SaveProjektFile(o->ple_Source, where + "in.HDP", 1, 0)) return 1;
    bool ok = true;
    if (tempo != 1.0f) ok = ok && SetObjectTempoFactor(o, tempo, kTpfCreate);
    if (pitch != 0.0f) ok = ok && SetObjectPitchFactor(o, pitch, kTpfCreate);
    ok = ok && (SetObjectStretchAlgorithm(o, bits, kTpfCreate) || GetObjectStretchAlgorithm(o) == bits);
    if (!ok) {
        std::fprintf(stderr, "qor_stretch_project: the object does not take algorithm %d, tempo %g, pitch %g\n", bits,
                     tempo, pitch);
        return 1;
    }
    if (!SaveProjektFile(pi, where + "fx.VIP", 1, 0)) return 1;
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();
    return 0;
}

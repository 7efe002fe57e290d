// Copies a whole audio CD (a drive or a CUE sheet with its BIN) into one 16-bit WAV
// through the program's CD extraction path (the disc reader, the sector copy with its
// progress window and the wave sink), as a whole process for bench/cd_peers.sh:
// qor_cd_extract DISC OUT.wav
#include <cstdio>
#include <string>

#include "app/cd/CdDrives.h"
#include "app/cd/CdImportFile.h"
#include "app/wiring/EngineWiring.h"
#include "platform/cdio/AudioDisc.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qor_cd_extract DISC OUT.wav\n");
        return 2;
    }
    std::string backend;
    if (!StartProgram("headless", &backend, std::string(argv[2]) + ".ini")) return 1;
    int result = 1;
    {
        plat::cdio::AudioDisc disc;
        if (!disc.Open(argv[1])) {
            std::fprintf(stderr, "qor_cd_extract: %s: %s\n", argv[1], disc.Error().c_str());
        } else if (disc.Tracks().empty()) {
            std::fprintf(stderr, "qor_cd_extract: %s holds no tracks\n", argv[1]);
        } else {
            const int32_t first = disc.Tracks().front().start;
            const int32_t end = disc.Tracks().back().start + disc.Tracks().back().length;
            TDriveInfo drive;  // the defaults of a new drive record: 27 sectors a read
            CFormatSave sink(nullptr, "", argv[2], false);
            CMyDAC dac(&disc, drive, &sink, first, end - first, nullptr, "Copying");
            if (dac.Copy() && sink.Close()) result = 0;
            else std::fprintf(stderr, "qor_cd_extract: copy error %d\n", dac.Lasterror());
        }
    }
    StopProgram();
    std::remove((std::string(argv[2]) + ".ini").c_str());
    return result;
}

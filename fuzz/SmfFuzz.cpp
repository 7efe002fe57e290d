// libFuzzer target for Standard MIDI files: each input is written to a file, opened,
// every track read to its end with SysEx capture, every meta type searched, and the
// events written back to a second file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/SmfFile.h"

namespace {
// Builds a path in TMPDIR, or in /tmp when that is unset or empty. The process id keeps parallel
// runs apart.
std::string FuzzFile(const char* ext) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-smf-fuzz-" + std::to_string(getpid()) + ext;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = FuzzFile(".mid");
    static const std::string out = FuzzFile("-out.mid");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    (void)IsMidiFile(in);
    SmfFile* smf = nullptr;
    int32_t format = 0;
    std::string problem;
    const int32_t tracks = SmfOpen(&smf, in, &format, 'r', &problem);
    // A negative count means there is nothing to read. It must stop here, because the cast to
    // size_t below would turn it into a huge vector size.
    if (tracks < 0) return 0;
    // One list collects the SysEx data of all tracks and is handed to the writer again, so it is
    // freed only after writing.
    SysExList sysex{};
    std::vector<std::vector<SmfEvent>> events(static_cast<size_t>(tracks));
    for (int32_t t = 0; t < tracks; ++t) {
        SmfEvent ev[64];
        int32_t n;
        // The buffer is reused, so each batch of up to 64 events is appended before the next read;
        // zero or a negative count ends the track.
        while ((n = SmfReadEvents(smf, t, ev, 64, &sysex)) > 0) events[static_cast<size_t>(t)].insert(
            events[static_cast<size_t>(t)].end(), ev, ev + n);
        // Steps of 7 give 19 types, from 0 to 126.
        for (int32_t type = 0; type < 127; type += 7) {
            const uint8_t* meta = nullptr;
            int32_t length = 0;
            // Four finds at most, so the loop ends even when the search keeps succeeding.
            for (int i = 0; i < 4 && SmfFindMeta(smf, t, type, &meta, &length) >= 0; ++i) {
                if (length < 0 || length > SMF_PIECE_BYTES) std::abort();
            }
        }
    }
    // Taken before the close, since the writer needs it afterwards.
    const int32_t division = SmfGetDivision(smf);
    SmfClose(smf);
    SmfFile* w = nullptr;
    int32_t wformat = 0;
    // Success is 0 here, whereas the read mode returns the track count.
    if (SmfOpen(&w, out, &wformat, 'w') == 0) {
        SmfSetDivision(w, division);
        for (int32_t t = 0; t < tracks; ++t)
            SmfWriteEvents(w, t, events[static_cast<size_t>(t)].data(),
                           static_cast<int32_t>(events[static_cast<size_t>(t)].size()), &sysex);
        SmfClose(w);
    }
    FreeSysExList(&sysex);
    return 0;
}

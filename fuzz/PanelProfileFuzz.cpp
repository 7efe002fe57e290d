// The control-surface panel library's profile reader as a libFuzzer target: any text
// reads into setup A without reading outside a buffer, and a SysEx message of the
// same bytes goes through the pattern matcher and the input dispatch.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "panel/PanelCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/qor-fuzz-panel-" + std::to_string(::getpid()) + ".cps";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    qpanel::ReadControllerProfile(path, 0);
    qpanel::SysExRecord pattern;
    pattern.length = static_cast<int32_t>(size < 32 ? size : 32);
    for (int32_t i = 0; i < pattern.length; ++i) pattern.bytes[i] = data[i] ^ 1;
    qpanel::MatchSysExPattern(data, pattern.length, pattern);
    plat::midi::MidiHeader h;
    h.data = const_cast<uint8_t*>(data);
    h.bufferLength = h.bytesRecorded = static_cast<uint32_t>(size);
    qpanel::HandleSysEx(0, &h);
    return 0;
}

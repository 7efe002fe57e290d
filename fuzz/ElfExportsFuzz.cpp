// libFuzzer target for the reader of a library file's dynamic symbols: each input is
// read as a file's bytes, and the entries the program looks for (a synthesizer's, a
// plug-in's, a registration entry) are looked up in it. A file that is no shared
// object exports nothing; the reader stays within the input's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/vst/ElfExports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const plat::vst::ElfExports elf = plat::vst::ElfExports::OfBytes(data, size);
    if (elf.IsSharedObject() == !elf.Problem().empty()) std::abort();
    for (const char* name : {"ZintaroSynthesizer", "VSTPluginMain", "main", "DllRegisterServer", "x"}) {
        const bool found = elf.Exports(name);
        if (found && !elf.IsSharedObject()) std::abort();
    }
    return 0;
}

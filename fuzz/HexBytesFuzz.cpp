// The SysEx editor's hexadecimal byte reader as a libFuzzer target: the input is the
// edited text. It never reads past the text's end, returns no more bytes than the
// text has digits, and leaves the output alone when there are none.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "midi/editor/widgets/MidiEventText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = static_cast<char*>(std::malloc(size + 1));
    if (!text) return 0;
    std::memcpy(text, data, size);
    text[size] = 0;
    size_t digits = 0;
    for (size_t i = 0; i < size && text[i]; ++i)
        if ((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f') || (text[i] >= 'A' && text[i] <= 'F'))
            ++digits;
    uint8_t sentinel = 0;
    uint8_t* out = &sentinel;
    const int32_t n = ParseHexBytes(text, &out);
    if (n < 0 || static_cast<size_t>(n) > digits || (digits > 0) != (n > 0)) std::abort();
    if (n == 0 && out != &sentinel) std::abort();
    if (n > 0) std::free(out);
    std::free(text);
    return 0;
}

// The TOC file readers as a libFuzzer target: the bytes are read as a TOC file
// (plain text, or the stored form with its digest) and the text parsed; the parsed
// model is written again and parsed once more.
#include <cstdint>
#include <string>
#include <vector>

#include "cd/TocStore.h"
#include "cd/TocText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::string text = DecodeTocFile(bytes);
    CdDataList model;
    std::vector<TocMessage> messages;
    if (ParseTocText(text, true, &model, &messages)) {
        CdDataList again;
        ParseTocText(WriteTocModel(model, true), true, &again, &messages);
    }
    // The raw bytes as a text too: the parser sees every byte value.
    ParseTocText(std::string(bytes.begin(), bytes.end()), false, &model, &messages);
    return 0;
}

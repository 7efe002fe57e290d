// Palette files of the analysis windows and the colour blends they share.
#include "fxdialogs/visual/VisuPalette.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine/base/Messages.h"
#include "fxdialogs/FxPresets.h"
#include "platform/os/files/Path.h"

namespace {

// Turns palette text into a level colour table and blends packed colours. LoadVisuPalette reads
// the file and hands its text to ParseVisuPalette, which checks it and spreads the lines over the
// table by the scale step. A missing file fails silently, a damaged one with a message built from
// the parser's reason. The display then computes its colours with BlendColour or fixed steps
// instead.
constexpr size_t kMaxPaletteBytes = 1 << 16;

// "r g b" with each value 0..255 and nothing else on the line; false otherwise.
bool ParseColourLine(const std::string& line, uint32_t* colour) {
    // Red ends up in the lowest byte: "255 128 0" gives 0x0080FF.
    int v[3] = {0, 0, 0};
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        size_t digits = 0;
        int value = 0;
        // The limit of four digits keeps value at 9999 or less, so a long run of digits cannot
        // overflow it.
        while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 4) {
            value = value * 10 + (line[at] - '0');
            ++at, ++digits;
        }
        if (digits == 0 || value > 255) return false;
        v[k] = value;
    }
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at != line.size()) return false;
    *colour = static_cast<uint32_t>(v[0]) | (static_cast<uint32_t>(v[1]) << 8) | (static_cast<uint32_t>(v[2]) << 16);
    return true;
}

}  // namespace

bool ParseVisuPalette(const std::string& text, uint32_t* table, int32_t count, double step, std::string* reason) {
    auto fail = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    if (!table || count <= 0) return fail("no colour table");
    // Written as a negation so that NaN fails too. The lower bound also makes step * k grow, which
    // ends the last loop.
    if (!(step >= 0.1 && step <= 10.0)) return fail("the scale step lies outside 0.1 to 10");
    if (text.size() > kMaxPaletteBytes) return fail("it is larger than 64 KB");
    if (text.find('\0') != std::string::npos) return fail("it is no text file");
    std::fill(table, table + count, 0u);
    int32_t previous = 0, i = 0;
    uint32_t last = 0;
    bool any = false;
    size_t at = 0;
    while (static_cast<int32_t>(step * i) < count && at < text.size()) {
        // A last line without a newline ends at the text's size; at then lies past it and the loop
        // stops.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        uint32_t colour = 0;
        if (!ParseColourLine(line, &colour))
            return fail("line " + std::to_string(i + 1) + " is no colour of three numbers 0 to 255");
        const int32_t position = static_cast<int32_t>(step * i);
        // With step 2, the second line fills entries 1 and 2, the third 3 and 4. With a step below
        // 1, a line that lands on the previous position fills nothing.
        for (int32_t e = previous + 1; e <= position && e < count; ++e) table[e] = colour;
        previous = position;
        last = colour;
        any = true;
        ++i;
    }
    if (!any) return fail("it holds no colour");
    // The positions the file did not reach take its last colour.
    if (previous < count - 1)
        for (int32_t k = i;; ++k) {
            const int32_t position = static_cast<int32_t>(step * k);
            if (position >= count) break;
            table[position] = last;
        }
    return true;
}

bool LoadVisuPalette(const std::string& name, uint32_t* table, int32_t count, double step) {
    if (!(step >= 0.1 && step <= 10.0) || name.empty()) return false;
    std::string folder = FxPresetProgramFolder();
    GetFxPresetFolder(&folder, nullptr);
    const std::string path = folder + name + ".pal";
    const std::string local = plat::os::ToLocalPath(path);
    std::ifstream in(local, std::ios::binary);
    if (!in) return false;
    // One byte more than allowed, so that an oversized file fails the parser's size check instead
    // of being cut unnoticed.
    std::string text(kMaxPaletteBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Drops the unread zero bytes, which the parser would take for a binary file.
    text.resize(static_cast<size_t>(in.gcount()));
    std::string reason;
    if (!ParseVisuPalette(text, table, count, step, &reason)) {
        // The parser may have stopped halfway through the table.
        std::fill(table, table + count, 0u);
        ShowMessage("The palette file " + path + " cannot be used: " + reason + ".", 0);
        return false;
    }
    return true;
}

uint32_t BlendColour(double x, uint32_t a, uint32_t b) {
    x = std::clamp(x, 0.0, 1.0);
    // Each byte is blended by itself in signed arithmetic, since cb - ca may be negative.
    auto ch = [&](int shift) {
        const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        return static_cast<uint32_t>(static_cast<int>(ca + x * (cb - ca))) << shift;
    };
    return ch(0) | ch(8) | ch(16);
}

// Halfway, 181 and 222 give 201.5, cut to 201: 0xC9C9C9.
uint32_t GreyRampColour(double x) { return BlendColour(x, 0xB5B5B5, 0xDEDEDE); }

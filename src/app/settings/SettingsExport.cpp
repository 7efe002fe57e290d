// The export choices kept over a restart: the bounce dialog's format (kind, RAM
// result, the encoder's settings block) and the exporters' last bit rates and
// codec rows, read at the load and written at the save when they changed.
#include "app/settings/SettingsExport.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/bounce/BouncePresets.h"
#include "media/ACMExport.h"
#include "media/MPEGExport.h"
#include "media/OGGExport.h"

namespace {
// Carries the export choices between the settings file and the exporters' global variables.
// Current() takes a snapshot of those globals, and Loaded() holds the snapshot of the last load or
// save as the baseline. A load uses the present values as defaults and then renews the baseline; a
// save writes the differences from it and does the same. The encoder's settings block travels as
// hexadecimal text.
constexpr const char* kBounce = "Bounce";
constexpr const char* kExport = "Export";

// A settings block as hexadecimal digits, and back (an odd or foreign digit ends it).
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}
// "0AFF" gives the bytes 10 and 255; "0AF" and "0AZZ10" both give only 10, as nothing after the
// first incomplete or bad pair is read.
std::vector<uint8_t> Unhex(const std::string& text) {
    std::vector<uint8_t> out;
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Adding to i instead of subtracting from size() keeps the test right for an empty text, where
    // size() - 1 would wrap.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

struct ExportValues {
    KeptBounceFormat bounce;
    int32_t mp2 = 0, mp3 = 0, ogg = 0, oggVariable = 0, acmCodec = 0, acmFormat = 0;
};

ExportValues Current() {
    ExportValues v;
    v.bounce = LastBounceFormat();
    v.mp2 = Mp2Bitrate;
    v.mp3 = Mp3Bitrate;
    v.ogg = OggBitrate;
    v.oggVariable = OggVariableBitrate;
    v.acmCodec = AcmLastCodecRow;
    v.acmFormat = AcmLastFormatRow;
    return v;
}

// What the load found (or the defaults): a save writes only what differs.
ExportValues& Loaded() {
    // Set on the first call, so a save without an earlier load compares equal values and writes
    // nothing.
    static ExportValues v = Current();
    return v;
}
}  // namespace

void LoadExportChoices(CQor4App& app) {
    KeptBounceFormat& bounce = LastBounceFormat();
    bounce.kind = app.GetProfileInt(kBounce, "FormatKind", bounce.kind);
    bounce.ram = app.GetProfileInt(kBounce, "FormatRam", bounce.ram);
    bounce.settings = Unhex(app.GetProfileString(kBounce, "FormatSettings", Hex(bounce.settings).c_str()));
    Mp2Bitrate = app.GetProfileInt(kExport, "Mp2Bitrate", Mp2Bitrate);
    Mp3Bitrate = app.GetProfileInt(kExport, "Mp3Bitrate", Mp3Bitrate);
    OggBitrate = app.GetProfileInt(kExport, "OggBitrate", OggBitrate);
    // Stored as 0 or 1 whatever the file holds: 2 loads as 1.
    OggVariableBitrate = static_cast<uint8_t>(app.GetProfileInt(kExport, "OggVariableBitrate", OggVariableBitrate) != 0);
    AcmLastCodecRow = app.GetProfileInt(kExport, "AcmLastCodecRow", AcmLastCodecRow);
    AcmLastFormatRow = app.GetProfileInt(kExport, "AcmLastFormatRow", AcmLastFormatRow);
    // Must follow all the reads, or the values just loaded would count as changes at the next
    // save.
    Loaded() = Current();
}

void SaveExportChoices(CQor4App& app) {
    const ExportValues now = Current();
    // A reference to the baseline itself, so the comparisons must be finished before the last line
    // overwrites it.
    const ExportValues& was = Loaded();
    if (now.bounce.kind != was.bounce.kind) app.WriteProfileInt(kBounce, "FormatKind", now.bounce.kind);
    if (now.bounce.ram != was.bounce.ram) app.WriteProfileInt(kBounce, "FormatRam", now.bounce.ram);
    if (now.bounce.settings != was.bounce.settings)
        app.WriteProfileString(kBounce, "FormatSettings", Hex(now.bounce.settings).c_str());
    const struct {
        const char* key;
        int32_t value, old;
    } numbers[] = {
        {"Mp2Bitrate", now.mp2, was.mp2},          {"Mp3Bitrate", now.mp3, was.mp3},
        {"OggBitrate", now.ogg, was.ogg},          {"OggVariableBitrate", now.oggVariable, was.oggVariable},
        {"AcmLastCodecRow", now.acmCodec, was.acmCodec}, {"AcmLastFormatRow", now.acmFormat, was.acmFormat},
    };
    for (const auto& n : numbers)
        if (n.value != n.old) app.WriteProfileInt(kExport, n.key, n.value);
    Loaded() = now;
}

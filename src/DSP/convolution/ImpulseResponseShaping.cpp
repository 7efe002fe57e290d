/*
 * Prepares impulse responses for the convolution effects: it works out lengths and decay factors,
 * edits and packs a gain envelope, converts a response to the playback rate and finds response
 * files on disk. The envelope functions work on an IrState the caller owns, in which 0 stands for
 * gain 1, so zero filling means no shaping. CompressEnvelope writes the byte format that
 * LoadEnvelope reads back, and it needs the used length st.l to be set beforehand. The file
 * searches try their candidates in a fixed order and the first that exists wins.
 */
#include "DSP/convolution/ImpulseResponseShaping.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "DSP/convolution/DSPA_ConvolutionRT.h"
#include "platform/dsp/Resampler.h"
#include "platform/os/files/Path.h"

namespace {
std::string g_fxPresetProgramFolder;
}  // namespace

void SetFxPresetProgramFolder(const std::string& folder) { g_fxPresetProgramFolder = folder; }

std::string FxPresetProgramFolder() {
    std::string f = g_fxPresetProgramFolder.empty() ? plat::os::ProgramFolderWin() : g_fxPresetProgramFolder;
    if (f.empty() || f.back() != '\\') f += '\\';
    return f;
}

std::string ImpulseResponsePresetFolder(const char* subFolder) {
    std::string f = FxPresetProgramFolder() + "fx-preset\\";
    if (subFolder && *subFolder) f += subFolder;
    if (f.back() != '\\') f += '\\';
    return f;
}

int32_t UsedImpulseLength(int64_t length, int32_t lengthPercent) {
    const int64_t n = std::clamp<int64_t>(length, 0, kMaxImpulseResponseLength);
    // The division drops the fraction: 1001 samples at 50 percent give 500. The percentage is
    // taken as given, so only 0 to 100 keeps the result within the length.
    return static_cast<int32_t>(n * lengthPercent / 100);
}

int64_t EarlyPartLength(int32_t rate, int32_t earlyTimeMs) {
    return static_cast<int64_t>(static_cast<double>(rate) * earlyTimeMs / 1000.0);
}

double ImpulseDecayFactor(int64_t i, int64_t e, int64_t l, int32_t earlyPercent, int32_t latePercent) {
    // The exponent comes to 6 * (i - e) / (l - e), rising from 0 at the end of the early part to 6
    // at the used length. A latePercent of 100 gives base 1 and no decay. With 50 the base is
    // 0.575, so halfway through the late part the factor is 0.575^3, about 0.19.
    if (i > e && l > e) {
        const double base = (0.85 * latePercent + 15.0) / 100.0;
        return std::pow(base, static_cast<double>(i - e) * 0.3 / (static_cast<double>(l - e) * 0.05));
    }
    // Here the exponent is 6 * (e - i) / e, which falls to 0 at i = e, so both parts meet at
    // factor 1 without a step. With earlyPercent 50 sample 0 gets 0.5^6, about 0.016. The e > 0
    // test prevents a division by zero.
    if (i <= e && e > 0) {
        return std::pow(earlyPercent / 100.0, -static_cast<double>(i - e) * 0.3 / (static_cast<double>(e) * 0.05));
    }
    return 1.0;
}

double EnvelopeGainOfValue(int16_t v) { return std::pow(10.0, 5.0 * v / 32767.0); }

int16_t EnvelopeValueOfGain(double g, int16_t keep) {
    // Written as a negated test so that NaN also returns keep and never reaches the logarithm.
    if (!(g > 0.0)) return keep;
    // The clamp keeps the product inside 16 bits. Gain 10 gives 0.2 * 32767 = 6553.4, cut to 6553,
    // so a gain read back can differ slightly from the one set.
    return static_cast<int16_t>(32767.0 * std::clamp(std::log10(g) / 5.0, -1.0, 1.0));
}

double GetEnvelopeGain(const IrState& st, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(st.envelope.size())) return 1.0;
    return EnvelopeGainOfValue(st.envelope[static_cast<size_t>(index)]);
}

void SetEnvelopeGain(IrState* st, int64_t index, float gain) {
    if (!st || st->envelope.empty()) return;
    // Writing differs from reading: an index outside is moved to the nearest end. The empty test
    // above keeps the upper bound from falling to -1.
    const size_t i = static_cast<size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(st->envelope.size()) - 1));
    st->envelope[i] = EnvelopeValueOfGain(gain, st->envelope[i]);
}

void GrowEnvelope(IrState* st, int32_t count) {
    if (st && count > 0 && st->envelope.size() < static_cast<size_t>(count)) st->envelope.resize(count, 0);
}

void ResetEnvelope(IrState* st, int32_t count) {
    if (!st) return;
    // Growing never shortens, so an envelope of 150 values reset with count 100 stays at 150, all
    // 0.
    GrowEnvelope(st, count);
    std::fill(st->envelope.begin(), st->envelope.end(), int16_t{0});
}

std::vector<uint8_t> CompressEnvelope(const IrState& st) {
    const size_t values = std::min(st.envelope.size(), static_cast<size_t>(std::max(0, st.l)));
    std::vector<uint8_t> raw(values * 2);
    for (size_t i = 0; i < values; ++i) {
        const uint16_t u = static_cast<uint16_t>(st.envelope[i]);
        raw[2 * i] = static_cast<uint8_t>(u & 0xff);
        raw[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
    // Data that does not compress grows a little in zlib, hence the extra room. outSize goes in as
    // the capacity and comes back as the real length.
    uLongf outSize = static_cast<uLongf>(raw.size() * 1.1 + 12);
    std::vector<uint8_t> out(outSize);
    if (compress(out.data(), &outSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return {};
    out.resize(outSize);
    return out;
}

int32_t LoadEnvelope(IrState* st, const std::vector<uint8_t>& bytes, int32_t count) {
    if (!st) return 0;
    count = std::clamp(count, 0, kMaxImpulseResponseLength);
    if (bytes.size() > 10 && count > 0) {
        std::vector<uint8_t> raw(static_cast<size_t>(count) * 2);
        uLongf size = static_cast<uLongf>(raw.size());
        // uncompress fails when the data does not fit raw, so a stream longer than count values is
        // refused, not cut.
        if (uncompress(raw.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())) == Z_OK && size >= 1 &&
            size <= raw.size()) {
            // Built aside and moved in only when complete, so the old values survive a failure. An
            // odd last byte is dropped and the rest stays 0: 7 bytes for count 10 give 3 values
            // and 7 zeros.
            std::vector<int16_t> env(static_cast<size_t>(count), 0);
            for (size_t i = 0; i + 1 < size; i += 2)
                env[i / 2] = static_cast<int16_t>(static_cast<uint16_t>(raw[i] | (raw[i + 1] << 8)));
            st->envelope = std::move(env);
            return count;
        }
    }
    GrowEnvelope(st, count);
    return static_cast<int32_t>(st->envelope.size());
}

int32_t ConvolutionFftLength(int32_t l) {
    // Counting in 64 bits keeps the loop from overflowing. A length of 1000 gives o = 1024 and the
    // result 2048, while 1025 gives 4096.
    int64_t o = 2;
    while (o < l) o *= 2;
    return static_cast<int32_t>(2 * o);
}

std::string RateMatchedPath(const std::string& path, int32_t rate) {
    const std::filesystem::path p(path);
    char suffix[32];
    // The kilohertz are cut to whole numbers: Hall.wav at 44100 becomes Hall#44kHz.wav. Rates of
    // 44000 and 44100 share a name, so MatchImpulseResponseRate also checks the rate inside a
    // copy.
    std::snprintf(suffix, sizeof suffix, "#%02dkHz", rate / 1000);
    return (p.parent_path() / (p.stem().string() + suffix + p.extension().string())).string();
}

namespace {
void Put32(std::string* s, uint32_t v) {
    for (int k = 0; k < 4; ++k) s->push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}
void Put16(std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v & 0xff));
    s->push_back(static_cast<char>(v >> 8));
}

// Writes interleaved float frames as a 32-bit float WAV through a temporary file.
bool WriteFloatWav(const std::string& path, const std::vector<float>& interleaved, int channels, int32_t rate,
                   std::string* error) {
    const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size() * 4);
    std::string h = "RIFF";
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the fmt chunk, 8 for
    // the data chunk's header, then the samples.
    Put32(&h, 36 + dataBytes);
    h += "WAVEfmt ";
    Put32(&h, 16);
    Put16(&h, 3);
    Put16(&h, static_cast<uint16_t>(channels));
    Put32(&h, static_cast<uint32_t>(rate));
    Put32(&h, static_cast<uint32_t>(rate) * channels * 4);
    Put16(&h, static_cast<uint16_t>(channels * 4));
    Put16(&h, 32);
    h += "data";
    Put32(&h, dataBytes);
    // The temporary file lies in the same folder, so the rename stays on one volume and a
    // half-written file never carries the final name.
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        if (error) *error = "Impulse response copy \"" + path + "\": cannot create " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    for (float v : interleaved) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
        ok = ok && std::fwrite(b, 1, 4, f) == 4;
    }
    // fclose stands first so that it runs even after a failed write; it also reports errors from
    // flushing the buffer.
    ok = (std::fclose(f) == 0) && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(tmp, path, ec);
    if (!ok || ec) {
        std::filesystem::remove(tmp, ec);
        if (error) *error = "Impulse response copy \"" + path + "\": cannot write the file";
        return false;
    }
    return true;
}
}  // namespace

std::string MatchImpulseResponseRate(const std::string& path, int32_t rate, std::string* error) {
    ImpulseResponse ir;
    if (!ReadImpulseResponseWav(path, &ir, error)) return {};
    if (ir.rate == rate) return path;
    const std::string copy = RateMatchedPath(path, rate);
    ImpulseResponse have;
    std::string ignored;
    // A copy counts only if it can be read and holds exactly this rate; otherwise it is made
    // again. Its read error goes to ignored, because the call can still succeed.
    if (std::filesystem::exists(copy) && ReadImpulseResponseWav(copy, &have, &ignored) && have.rate == rate)
        return copy;
    const int ch = std::max(1, ir.channels);
    const size_t frames = ir.samples[0].size();
    std::vector<float> in(frames * ch);
    for (size_t t = 0; t < frames; ++t)
        for (int c = 0; c < ch; ++c) in[t * ch + c] = ir.samples[c][t];
    plat::dsp::StreamResampler rs;
    if (!rs.Open(ir.rate, rate, ch, 1024)) {
        if (error) *error = "Impulse response \"" + path + "\": cannot convert its rate to " + std::to_string(rate);
        return {};
    }
    std::vector<float> out(rs.OutputCapacity(frames) * ch);
    size_t got = rs.Process(in.data(), frames, out.data(), out.size() / ch);
    std::vector<float> tail(rs.OutputCapacity(frames) * ch);
    size_t more = rs.Process(nullptr, 0, tail.data(), tail.size() / ch);
    out.resize(got * ch);
    out.insert(out.end(), tail.begin(), tail.begin() + static_cast<long>(more * ch));
    // The copy keeps the response's duration.
    const size_t want = static_cast<size_t>(std::llround(static_cast<double>(frames) * rate / ir.rate));
    // Cuts surplus frames or adds silence: 96000 frames from 48000 to 44100 Hz end as 88200.
    out.resize(want * ch, 0.0f);
    if (!WriteFloatWav(copy, out, ch, rate, error)) return {};
    return copy;
}

namespace {
// Works byte by byte and keeps the length, so a position found in lowered text also fits the
// original, as LocateImpulseResponseFile needs.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::string LocateImpulseResponseFile(const std::string& stored, const std::string& presetFolder,
                                      const std::string& standardName, bool noStandardFallback) {
    std::string folder = presetFolder;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    if (!stored.empty()) {
        const size_t slash = stored.find_last_of("\\/");
        const bool hasFolder = slash != std::string::npos;
        if (hasFolder && plat::os::PathExists(stored)) return stored;
        // The relative form "fx-preset\<sub-folder>\" of this installation's preset folder.
        if (hasFolder) {
            // Tried before the bare name so that deeper folders survive. With the preset folder
            // D:\App\fx-preset\RoomSim\, the stored C:\Old\FX-Preset\RoomSim\Halls\Big.wav leaves
            // Halls\Big.wav, which is looked for under the new folder.
            const size_t fx = Lower(folder).rfind("fx-preset\\");
            if (fx != std::string::npos) {
                const std::string relative = Lower(folder.substr(fx));
                const size_t at = Lower(stored).find(relative);
                if (at != std::string::npos) {
                    const std::string moved = folder + stored.substr(at + relative.size());
                    if (plat::os::PathExists(moved)) return moved;
                }
            }
        }
        const std::string inPresets = folder + (hasFolder ? stored.substr(slash + 1) : stored);
        if (plat::os::PathExists(inPresets)) return inPresets;
    }
    if (noStandardFallback || standardName.empty()) return {};
    const std::string standard = folder + standardName;
    return plat::os::PathExists(standard) ? standard : std::string();
}

namespace {
bool EndsWithNoCase(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && Lower(s.substr(s.size() - n)) == Lower(tail);
}
}  // namespace

bool IsInPresetFolder(const std::string& path, const std::string& presetFolder) {
    const size_t slash = path.find_last_of("\\/");
    // This system's paths start at their root where others name a drive.
    const bool hasDrive = (path.size() > 1 && path[1] == ':') || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
    if (!hasDrive || slash == std::string::npos) return true;
    std::string folder = presetFolder;
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
    return path.substr(0, slash + 1) == folder;
}

std::string GetSurroundImpulseResponse(const std::string& path, int32_t side, std::string* message) {
    if (message) message->clear();
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.rfind('.');
    const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    const int64_t n = static_cast<int64_t>(base.size());
    auto fail = [&](const char* text) {
        if (message) *message = text;
        return std::string();
    };
    // At least 14 characters are needed, one more than FRONTSURROUND has, so none of the cuts
    // below can go negative.
    if (n - 13 <= 0) return fail(kNoFrontSurroundFile);
    // The last eight characters ("SURROUND") are left out unchecked.
    const std::string prefix = base.substr(0, static_cast<size_t>(n - 8));
    const bool front = EndsWithNoCase(prefix, "FRONT"), rear = !front && EndsWithNoCase(prefix, "REAR");
    if (side != 0 && side != 1) return {};
    if (!front && !rear) return fail(kNoSurroundFiles);
    if ((front && side == 0) || (rear && side == 1)) return path;
    // REARSURROUND has 12 characters and FRONTSURROUND 13, hence the two cuts: HallREARSURROUND
    // turns into HallFRONTSURROUND.
    const std::string other = rear ? base.substr(0, static_cast<size_t>(n - 12)) + "FRONTSURROUND"
                                   : base.substr(0, static_cast<size_t>(n - 13)) + "REARSURROUND";
    const std::string sibling = folder + other + ext;
    if (plat::os::PathExists(sibling)) return sibling;
    return fail(side == 0 ? kNoFrontSurroundFile : kNoRearSurroundFile);
}

namespace {

// The folder of a program-form path, with its trailing backslash ("" without one).
std::string LmfFolder(const std::string& p) {
    const size_t at = p.find_last_of("\\/");
    return at == std::string::npos ? std::string() : p.substr(0, at + 1);
}
std::string LmfName(const std::string& p) {
    const size_t at = p.find_last_of("\\/");
    return at == std::string::npos ? p : p.substr(at + 1);
}
// The last folder name of a path's folder.
std::string LmfLastFolder(const std::string& p) {
    std::string f = LmfFolder(p);
    while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
    // The colon also ends a name, so a file in a drive's root gives an empty text, not the drive.
    const size_t at = f.find_last_of("\\/:");
    return at == std::string::npos ? f : f.substr(at + 1);
}
bool LmfSameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool LocateMovedFile(std::string* path, const std::string& reference, const std::string& third) {
    if (!path || path->empty()) return false;
    if (plat::os::FileExistsWin(*path)) return true;
    const std::string name = LmfName(*path), a = LmfLastFolder(*path), b = LmfLastFolder(reference);
    const std::string c = !third.empty() && third != reference ? LmfLastFolder(third) : std::string();
    const std::string base = LmfFolder(reference);
    // An empty sub falls back to the reference's own folder, so without a third path that folder
    // is the second try. For C:\Old\Audio\kick.wav and the reference D:\New\Song.dat these are
    // D:\New\Audio\kick.wav and then D:\New\kick.wav.
    for (const std::string& sub : {a, c}) {
        const std::string candidate =
            !sub.empty() && !LmfSameText(sub, b) ? base + sub + "\\" + name : base + name;
        if (plat::os::FileExistsWin(candidate)) {
            *path = candidate;
            return true;
        }
    }
    return false;
}

bool FreeEnvelope(IrState* st) {
    if (!st) return true;
    // clear() would keep the memory; swapping hands it to a temporary that frees it.
    std::vector<int16_t>().swap(st->envelope);
    return st->envelope.empty();
}

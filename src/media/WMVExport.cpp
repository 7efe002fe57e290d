// The Windows Media exporter and its profiles (see WMVExport.h).
#include "media/WMVExport.h"
#include "media/WMVExportDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <strings.h>

#include "engine/base/Messages.h"
#include "platform/codec/WmaWriter.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Shell.h"

namespace {

// A profile that comes with the program. `value` is the number Configure receives in its options,
// and `bits` is the bitrate of the audio stream alone, which is why the 24 kbit/s video entry has
// 8000.
struct BuiltIn {
    uint32_t value;
    int32_t bits;
    uint32_t rate;
    uint16_t channels;
    bool video;
    const char* name;
};
constexpr BuiltIn kBuiltIns[] = {{1, 22000, 32000, 2, false, "Audio 22 kbit/s (32 kHz, stereo)"},
                                 {2, 8000, 8000, 1, true, "Video 24 kbit/s (8 kHz audio, mono)"},
                                 {4, 40000, 32000, 2, false, "Audio 40 kbit/s (32 kHz, stereo)"},
                                 {8, 10000, 11025, 1, true, "Video 42 kbit/s (11 kHz audio, mono)"},
                                 {16, 96000, 44100, 2, false, "Audio 96 kbit/s (44 kHz, stereo)"},
                                 {32, 32000, 22050, 2, true, "Video 96 kbit/s (22 kHz audio, stereo)"}};

// The bitrates (kbit/s) the encoder writes at every rate and channel count.
constexpr int32_t kWmaKbits[] = {5, 6, 8, 10, 12, 16, 20, 22, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192};
constexpr uint32_t kWmaRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr int kWmaFrame = 2048;  // samples of one encoder frame

void WmvPut32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
int32_t WmvGet32(const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24); }

// UTF-16LE profile text as UTF-8 (characters above 0x7F become '?': names and numbers
// are what is read from it); false when the bytes are no UTF-16 text.
bool Utf16Text(const std::vector<uint8_t>& bytes, std::string* out) {
    // A byte order mark is optional. Without one, zeros in the second and fourth byte show that
    // the text starts with two ASCII characters in little-endian UTF-16.
    size_t at = 0;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) at = 2;
    else if (bytes.size() < 4 || bytes[1] != 0 || bytes[3] != 0) return false;
    if ((bytes.size() - at) % 2) return false;
    out->clear();
    for (; at + 1 < bytes.size(); at += 2) {
        const unsigned c = bytes[at] | bytes[at + 1] << 8;
        // A zero character would end the C string comparisons of the attribute search early, so
        // such text is refused.
        if (c == 0) return false;
        out->push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out->find('<') != std::string::npos;
}

// The value of an attribute in the element that begins at `from` (case-insensitive name).
std::string Attribute(const std::string& text, size_t from, const char* name) {
    const size_t end = text.find('>', from);
    const std::string key = std::string(name) + "=\"";
    for (size_t at = from; at < end && at != std::string::npos; ++at) {
        if (strncasecmp(text.c_str() + at, key.c_str(), key.size()) != 0) continue;
        // A match inside a longer word does not count, so a search for name passes over
        // filename="...".
        if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) continue;
        const size_t v = at + key.size();
        const size_t q = text.find('"', v);
        return q == std::string::npos ? std::string() : text.substr(v, q - v);
    }
    return {};
}

// Gives the offset of the first match, or npos. Adding the length to the position, rather than
// subtracting it from the size, keeps the unsigned arithmetic right for texts shorter than the
// search word.
size_t FindNoCase(const std::string& text, const char* what) {
    const size_t n = std::strlen(what);
    for (size_t at = 0; at + n <= text.size(); ++at)
        if (strncasecmp(text.c_str() + at, what, n) == 0) return at;
    return std::string::npos;
}

// Builds a path in Windows form; it has to pass through ToLocalPath before the file system sees
// it.
std::string ProgramSubFolder(const char* sub) {
    std::string folder = plat::os::ProgramFolderWin();
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder + sub;
}

}  // namespace

// Rounds the byte rate to the nearest 500 bit/s before comparing, since stored rates are seldom
// exact: 2003 bytes/s are 16024 bits and match 16000. A wanted rate that is no multiple of 500
// matches nothing. The 64-bit product cannot overflow.
bool WmaBitrateMatches(uint32_t bytesPerSecond, int32_t bitsPerSecond) {
    const uint64_t bits = static_cast<uint64_t>(bytesPerSecond) * 8;
    return (bits + 250) / 500 * 500 == static_cast<uint64_t>(bitsPerSecond);
}

// Searches the rates, channel counts and bitrates the encoder offers for one that fits the
// request. `out` is written only on a match, and without the encoder nothing matches.
bool FindWMAFormat(uint16_t tag, int32_t bitsPerSecond, uint32_t rate, uint16_t channels, bool video, ReaderWaveFormat* out) {
    if (tag != kWmaTag || !plat::codec::WmaWriter::Available()) return false;
    bool found = false;
    for (uint32_t r : kWmaRates)
        for (uint16_t ch : {uint16_t{1}, uint16_t{2}})
            for (int32_t k : kWmaKbits) {
                const uint32_t bytes = static_cast<uint32_t>(k) * 1000 / 8;
                if (r != rate || ch != channels || !WmaBitrateMatches(bytes, bitsPerSecond)) continue;
                // The block size is the share of the byte rate that falls on one encoder frame: 22
                // kbit/s is 2750 bytes/s, and 2750 x 2048 / 32000 gives 176 bytes.
                const uint16_t align = static_cast<uint16_t>(std::max<uint64_t>(1, static_cast<uint64_t>(bytes) * kWmaFrame / r));
                if (found && (video ? align > out->nBlockAlign : align < out->nBlockAlign)) continue;
                *out = {kWmaTag, ch, r, bytes, align, 16, 0};
                found = true;
            }
    return found;
}

// The value must equal a table entry exactly; a sum of two entries is unknown. The error separates
// an unknown value (READER_E_FAIL) from a known profile that the encoder cannot supply
// (WMV_E_CODEC_NOT_INSTALLED). On failure `out` keeps its contents.
bool MakeBuiltInProfile(uint32_t value, SProfileInfo* out, int32_t* error) {
    for (const BuiltIn& b : kBuiltIns) {
        if (b.value != value) continue;
        SProfileInfo p;
        p.kind = 2;
        p.name = b.name;
        p.description = b.name;
        p.hasVideo = b.video;
        if (!FindWMAFormat(kWmaTag, b.bits, b.rate, b.channels, b.video, &p.audio)) {
            if (error) *error = WMV_E_CODEC_NOT_INSTALLED;
            return false;
        }
        *out = p;
        return true;
    }
    if (error) *error = READER_E_FAIL;
    return false;
}

// Reads a profile by searching its text for the few elements needed, without a full XML parse.
// `out` is filled only when the file passes all checks. The codec is not checked here; TakeProfile
// does that.
bool LoadProfileFile(const std::string& path, SProfileInfo* out) {
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read)) return false;
    const int64_t size = f.Size();
    // The whole file is held in memory, so empty files and those above 4 MiB are turned away
    // before the buffer is made.
    if (size <= 0 || size > (int64_t{1} << 22)) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (f.Read(bytes.data(), size) != size) return false;
    std::string text;
    if (!Utf16Text(bytes, &text)) return false;
    const size_t profile = FindNoCase(text, "<profile");
    const size_t wave = FindNoCase(text, "<waveformatex");
    if (profile == std::string::npos || wave == std::string::npos) return false;
    SProfileInfo p;
    p.kind = 1;
    p.path = path;
    p.name = Attribute(text, profile, "name");
    p.description = Attribute(text, profile, "description");
    // The presence of this element alone marks a video profile, which TakeProfile later rejects.
    p.hasVideo = FindNoCase(text, "<videoinfoheader") != std::string::npos;
    // A missing attribute reads as 0, which the range checks below catch for the channels, sample
    // rate and byte rate.
    auto number = [&](const char* name) { return static_cast<uint32_t>(std::strtoul(Attribute(text, wave, name).c_str(), nullptr, 10)); };
    p.audio = {static_cast<uint16_t>(number("wFormatTag")), static_cast<uint16_t>(number("nChannels")), number("nSamplesPerSec"),
               number("nAvgBytesPerSec"), static_cast<uint16_t>(number("nBlockAlign")), static_cast<uint16_t>(number("wBitsPerSample")), 0};
    // A name is required because SetSettings finds the last chosen profile by it.
    if (p.name.empty() || p.audio.nChannels < 1 || p.audio.nChannels > 2 || p.audio.nSamplesPerSec < 8000 ||
        p.audio.nSamplesPerSec > 48000 || p.audio.nAvgBytesPerSec == 0)
        return false;
    *out = p;
    return true;
}

// The order matters, since activeProfile is an index into this list: first the built-in profiles
// in table order, then the files by name. Without the encoder the built-in ones drop out and the
// files move up.
std::vector<SProfileInfo> BuildProfileList() {
    std::vector<SProfileInfo> list;
    for (const BuiltIn& b : kBuiltIns) {
        SProfileInfo p;
        if (MakeBuiltInProfile(b.value, &p)) list.push_back(p);
    }
    // The program's own profile files; one that cannot be read is left out.
    std::error_code ec;
    std::vector<std::string> files;
    // With the error code passed in, a missing folder simply yields no entries.
    for (const auto& entry : std::filesystem::directory_iterator(plat::os::ToLocalPath(ProgramSubFolder("Default")), ec))
        if (strcasecmp(entry.path().extension().string().c_str(), ".prx") == 0) files.push_back(entry.path().string());
    // Directory order is unspecified; sorting keeps a stored index on the same profile while the
    // set of files stays the same.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        SProfileInfo p;
        if (LoadProfileFile(plat::os::ToWindowsPath(file), &p)) list.push_back(p);
    }
    return list;
}

// ---- the exporter ----

CWMVExport::CWMVExport() = default;

CWMVExport::~CWMVExport() { Close(nullptr); }

// Leaves the exporter without a profile; the options and clip texts stay.
void CWMVExport::Reset() {
    flags_ = 0;
    profile_ = SProfileInfo{};
    input_ = profileFormat_ = ReaderWaveFormat{};
}

// Makes a profile the current one. The old profile is dropped before the new one is checked, so
// after a refusal the exporter has none. Built-in value 2, for example, is refused for its video.
int32_t CWMVExport::TakeProfile(const SProfileInfo& p) {
    if (flags_ & 1) Reset();
    // The writer has no video input: a profile with video cannot be written.
    if (p.hasVideo || p.audio.wFormatTag != kWmaTag) return READER_E_FAIL;
    if (!plat::codec::WmaWriter::Available()) return WMV_E_CODEC_NOT_INSTALLED;
    profile_ = p;
    profileFormat_ = p.audio;
    // Until Open names a source, the input is assumed to have the profile's own format.
    input_ = profileFormat_;
    flags_ = 1;
    return 0;
}

// Chooses a profile by dialog or, when quiet, from the options. Both ways end in TakeProfile, so
// the same checks apply to each profile.
int32_t CWMVExport::Configure(const void*, intptr_t quiet, uint32_t options) {
    // Without the Windows Media Audio encoder nothing can be written: the user is told
    // what is missing.
    if (!plat::codec::WmaWriter::Available()) {
        ShowMessageRes(374, 0);
        return READER_E_FAIL;
    }
    SProfileInfo p;
    if (!quiet) {
        // The settings dialog; Cancel leaves no profile where none was.
        if (!RunWMVExportDialog(this, &p)) return Ready() ? 0 : READER_E_FAIL;
        return TakeProfile(p);
    }
    // Two option bits select profile files, the higher bit first. Otherwise the whole number is a
    // built-in value: 16 means 96 kbit/s at 44 kHz.
    if (options & 0x800000u) {
        if (!LoadProfileFile(ProgramSubFolder("MetaEdit\\default.prx"), &p)) return READER_E_FAIL;
    } else if (options & 0x400000u) {
        if (!LoadProfileFile(ProgramSubFolder("MetaEdit\\defprev.prx"), &p)) return READER_E_FAIL;
    } else {
        int32_t error = READER_E_FAIL;
        if (!MakeBuiltInProfile(options, &p, &error)) return error;
        // A built-in profile also switches scripting, playlists and slide show off; the two
        // profile files above leave them as they are.
        scripting = localWVX = webWVX = slideshow = 0;
    }
    return TakeProfile(p);
}

// Reports the input format: the profile's before an export, the source's once Open has taken it
// over.
int32_t CWMVExport::GetDescription(StreamInfo*, ReaderWaveFormat* format) {
    if (!Ready()) return WMV_E_NOTREADY;
    if (format) *format = input_;
    return 0;
}

int32_t CWMVExport::Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) {
    if (!path || !*path) return READER_E_INVALIDARG;
    if (!Ready()) return READER_E_FAIL;
    // Finishes an export still running before its writer and converter are replaced. The checks
    // above come first, so a call without a path or profile does not end it.
    Close(nullptr);
    outputPath_ = path;
    // Without a source the last known input format stays in force.
    if (source) {
        input_ = *source;
        input_.cbSize = 0;
    }
    // The stream is written with the profile's rate, bitrate and channels; a mix at
    // another rate is converted on the way.
    if (input_.nChannels < 1 || input_.nChannels > 2 || (input_.wBitsPerSample != 16 && input_.wBitsPerSample != 32))
        return READER_E_INVALIDARG;
    const uint32_t rate = profileFormat_.nSamplesPerSec ? profileFormat_.nSamplesPerSec : input_.nSamplesPerSec;
    converter_.reset();
    if (rate != input_.nSamplesPerSec) {
        converter_ = std::make_unique<plat::dsp::StreamResampler>();
        // The converter gets the profile's channel count, not the source's, because WriteAudio
        // maps the channels before converting the rate.
        if (!converter_->Open(input_.nSamplesPerSec, rate, profileFormat_.nChannels, 64)) {
            converter_.reset();
            return READER_E_FAIL;
        }
    }
    const std::map<std::string, std::string> attributes = {
        {"title", clipTexts[0]}, {"author", clipTexts[1]}, {"copyright", clipTexts[3]}, {"comment", clipTexts[2]}};
    writer_ = std::make_unique<plat::codec::WmaWriter>();
    // The profile holds bytes per second and the writer wants bits: 12000 x 8 = 96000.
    if (!writer_->Open(plat::os::ToLocalPath(outputPath_), static_cast<int>(rate), profileFormat_.nChannels,
                       static_cast<int>(profileFormat_.nAvgBytesPerSec * 8), attributes)) {
        writer_.reset();
        return READER_E_FAIL;
    }
    // The web files beside the media file: the playlists and a slide presentation's pages.
    // With a web playlist, a local test playlist beside the file plays it from here
    // (not for a slide presentation, whose pages play it).
    flags_ &= ~4u;
    if (webWVX) {
        // The flag is set only when the local playlist was written, since ShowResult uses it to
        // choose what to play. A playlist that fails does not fail the export.
        if (!slideshow && WriteWvxPlaylist(*this, PublishedPath(), true) == 0) flags_ |= 4u;
        WriteWvxPlaylist(*this, PublishedPath(), false);
    }
    WriteSlideshowPages(*this, PublishedPath());
    return 0;
}

// Turns each frame into float, fits it to the profile's channels, converts the rate if needed and
// passes it to the writer. The count of taken bytes is cleared first, so every failure reports 0.
int32_t CWMVExport::WriteAudio(uint32_t, int64_t firstFrame, const void* data, int32_t frames, int32_t* bytesTaken) {
    if (bytesTaken) *bytesTaken = 0;
    if (!writer_ || !data) return READER_E_FAIL;
    const int64_t bytes = static_cast<int64_t>(frames) * input_.nBlockAlign;
    // The time is in units of 100 ns: frame 44100 at 44100 Hz gives 10000000, one second.
    lastSampleTime_ = input_.nSamplesPerSec
                          ? static_cast<int64_t>(static_cast<double>(firstFrame) * 10000000.0 / input_.nSamplesPerSec)
                          : 0;
    const int in = input_.nChannels, out = profileFormat_.nChannels;
    floats_.resize(static_cast<size_t>(frames) * out);
    for (int32_t f = 0; f < frames; ++f) {
        // Two slots are enough because Open admits only one or two channels.
        float v[2] = {0.0f, 0.0f};
        for (int c = 0; c < in; ++c) {
            const int64_t i = static_cast<int64_t>(f) * in + c;
            v[c] = input_.wBitsPerSample == 16 ? static_cast<const int16_t*>(data)[i] / 32768.0f : static_cast<const float*>(data)[i];
        }
        // Doubling a mono input lets the averaging below serve both cases: the mean of two equal
        // values is the value itself.
        if (in == 1) v[1] = v[0];
        if (out == 1) floats_[static_cast<size_t>(f)] = (v[0] + v[1]) * 0.5f;
        else floats_[2 * static_cast<size_t>(f)] = v[0], floats_[2 * static_cast<size_t>(f) + 1] = v[1];
    }
    if (converter_) {
        // The capacity is counted in frames, so it is multiplied by the channels to size the
        // buffer.
        converted_.resize(converter_->OutputCapacity(static_cast<size_t>(frames)) * static_cast<size_t>(out));
        const size_t n = converter_->Process(floats_.data(), static_cast<size_t>(frames), converted_.data(),
                                             converted_.size() / static_cast<size_t>(out));
        // The converter may hold input back and return nothing yet; Close fetches the rest. The
        // caller is still told that all its bytes were taken.
        if (n > 0 && !writer_->WriteFloat(converted_.data(), static_cast<int32_t>(n))) return READER_E_FAIL;
    } else if (!writer_->WriteFloat(floats_.data(), frames)) {
        return READER_E_FAIL;
    }
    if (bytesTaken) *bytesTaken = static_cast<int32_t>(bytes);
    return 0;
}

// Finishes the file and reports whether the last samples and the closing went through. The
// converter is emptied before the writer closes, otherwise the end of the mix would be missing.
// Without a writer it does nothing and returns 0, so repeated calls do no harm.
int32_t CWMVExport::Close(ProjektInfo*) {
    if (!writer_) return 0;
    bool ok = true;
    if (converter_) {
        // What the converter still holds, up to the converted length of the mix.
        const size_t out = profileFormat_.nChannels, room = 4096;
        converted_.resize(room * out);
        // A call without input asks for held-back samples, up to 4096 frames at a time, until none
        // are left or a write fails.
        for (size_t n; ok && (n = converter_->Process(nullptr, 0, converted_.data(), room)) > 0;)
            ok = writer_->WriteFloat(converted_.data(), static_cast<int32_t>(n));
        converter_.reset();
    }
    // The writer's Close stands first in the condition so that it runs even after a failed write.
    ok = writer_->Close() && ok;
    writer_.reset();
    return ok ? 0 : READER_E_FAIL;
}

int32_t CWMVExport::ShowResult() {
    // A slide presentation opens its frameset page, looked up in the folder of the
    // written file.
    if (slideshow) {
        std::string page;
        if (MakeFramesetPath(webOptions.basePath, &page) != 0) return READER_E_FAIL;
        const std::string& published = PublishedPath();
        const size_t pageSlash = page.find_last_of("\\/"), outSlash = published.find_last_of("\\/");
        const std::string folder = outSlash == std::string::npos ? std::string() : published.substr(0, outSlash + 1);
        // Only the file name of the frameset page is kept: "pages\index.htm" beside
        // "C:\out\clip.wma" becomes "C:\out\index.htm".
        page = folder + (pageSlash == std::string::npos ? page : page.substr(pageSlash + 1));
        plat::win::ShellOpen(plat::os::ToLocalPath(page));
        return 0;
    }
    // Otherwise the player is started on the local test playlist when the last export
    // wrote one, else on the file; the answer is E_FAIL all the same.
    std::string played = PublishedPath();
    if (flags_ & 4u) MakeWvxPath(PublishedPath(), true, &played);
    if (!played.empty()) plat::win::ShellOpen(plat::os::ToLocalPath(played));
    return READER_E_FAIL;
}

// Layout: five little-endian numbers from offset 0 to 19, then four text fields of 256 bytes at
// 24, 280, 536 and 792. Longer texts are cut to 255 bytes and a terminator. The block handed out
// is this exporter's own buffer and changes with the next call.
int32_t CWMVExport::GetSettings(const void** block, int32_t* length) {
    std::memset(settings_, 0, sizeof settings_);
    WmvPut32(settings_, scripting);
    WmvPut32(settings_ + 4, localWVX);
    WmvPut32(settings_ + 8, webWVX);
    WmvPut32(settings_ + 12, slideshow);
    WmvPut32(settings_ + 16, activeProfile);
    for (int i = 0; i < 4; ++i)
        std::snprintf(reinterpret_cast<char*>(settings_ + 24 + 256 * i), 256, "%s", clipTexts[i].c_str());
    if (block) *block = settings_;
    if (length) *length = kWmvSettingsBytes;
    return 0;
}

// Restores the options and then the profile. Without the encoder it refuses before changing
// anything, but when no profile fits, the options and texts have already been replaced.
int32_t CWMVExport::SetSettings(const void* block, int32_t length) {
    if (!block) return READER_E_POINTER;
    if (!plat::codec::WmaWriter::Available()) {
        ShowMessageRes(374, 0);
        return READER_E_FAIL;
    }
    // The current values fill the buffer first, so a block shorter than the full layout leaves the
    // remaining settings unchanged.
    GetSettings(nullptr, nullptr);
    std::memcpy(settings_, block, static_cast<size_t>(std::clamp(length, 0, kWmvSettingsBytes)));
    scripting = WmvGet32(settings_);
    localWVX = WmvGet32(settings_ + 4);
    webWVX = WmvGet32(settings_ + 8);
    slideshow = WmvGet32(settings_ + 12);
    activeProfile = WmvGet32(settings_ + 16);
    for (int i = 0; i < 4; ++i) {
        const char* t = reinterpret_cast<const char*>(settings_ + 24 + 256 * i);
        // The length is bounded because a stored field may lack its terminator.
        clipTexts[i].assign(t, strnlen(t, 255));
    }
    // The profile: by the last chosen name, else by the stored index.
    const std::vector<SProfileInfo> list = BuildProfileList();
    // The name goes before the index, because an index can point to another profile once files
    // were added or removed.
    auto it = std::find_if(list.begin(), list.end(), [&](const SProfileInfo& e) { return !lastProfileName.empty() && e.name == lastProfileName; });
    if (it == list.end()) {
        if (activeProfile < 0 || activeProfile >= static_cast<int32_t>(list.size())) return READER_E_FAIL;
        it = list.begin() + activeProfile;
    }
    // The profile found can still be refused here, for example for its video, and that result goes
    // to the caller.
    return TakeProfile(*it);
}

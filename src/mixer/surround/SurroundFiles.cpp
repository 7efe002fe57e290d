// Panner and speaker setup files through the private-profile functions.
#include "mixer/surround/SurroundFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/devices/OutputDevices.h"
#include "engine/base/Messages.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"
#include "platform/os/files/Profile.h"

namespace po = plat::os;

namespace {
// Stores and reads stereo pan, surround panner and speaker setups as text files of sections and
// keys, and keeps the output channels chosen for a speaker setup in a separate settings file.
// Readers take a default for a missing key and bring most numbers into range before they reach the
// records. Writers stop at the first key that fails and return false, leaving what was already
// written. The panner and speaker readers end with a step that needs the finished record: the
// gains are computed, or the speaker order is validated. The separate file is used once
// SetSpeakerDeviceSettingsFile has supplied a path function.
constexpr const char* kSpeakerDeviceSection = "SurroundSpeakerDevices";

constexpr char kPanSection[] = "SurroundPan";
constexpr char kSpeakerSection[] = "SurroundSpeakerSettings";
// Written as the "Version": a number of 8 or more selects one section per place code.
constexpr char kFileVersion[] = "8, 0, 1, 0";
// Reading and writing convert with this same rate, so the lengths in a file do not depend on the
// project's sample rate.
constexpr double kFileRate = 44100.0;
constexpr float kMaxDelaySamples = 44100.0f;  // the limit of the panner's delay fields

// A real as the C library's atof reads the value (at most 99 characters).
double ReadReal(const char* section, const std::string& key, const char* def, const std::string& file) {
    // The default stands in for a missing key; text that does not start with a number reads as 0
    // instead.
    std::string v;
    po::GetPrivateProfileString(section, key.c_str(), def, v, 100, file);
    return std::atof(v.c_str());
}
std::string ReadText(const char* section, const std::string& key, const std::string& file) {
    std::string v;
    po::GetPrivateProfileString(section, key.c_str(), "", v, 100, file);
    return v;
}
int32_t ReadInt(const char* section, const std::string& key, int32_t def, const std::string& file) {
    return po::GetPrivateProfileInt(section, key.c_str(), def, file);
}
bool WriteText(const char* section, const std::string& key, const std::string& value, const std::string& file) {
    return po::WritePrivateProfileString(section, key.c_str(), value.c_str(), file);
}
// Writes six decimals, so 0.5 becomes 0.500000. The largest float has 39 digits before the point
// and still fits the buffer.
std::string Real(double v) {
    char t[64];
    std::snprintf(t, sizeof t, "%lf", v);
    return t;
}
std::string Int(int64_t v) { return std::to_string(v); }

// A real of a damaged file held in a float: what is no number gives `def`, what lies
// beyond the float's range its largest value of that sign (converting it as it stands
// would be undefined).
float FiniteFloat(double v, float def) {
    if (std::isnan(v)) return def;
    constexpr double kMax = 3.4028234663852886e38;
    return static_cast<float>(std::clamp(v, -kMax, kMax));
}

// A source position of a file within the area the panner lets a point be dragged to
// (the field and as much again on every side); no number gives `def`.
int32_t FilePosition(double v, int32_t lo, int32_t hi, int32_t def) {
    if (std::isnan(v)) return def;
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

// A place code packs two signed bytes, this one low and Median's high. Code 25826 is 100 * 256 +
// 226, which gives a median of 100 and an aural of 226 - 256 = -30.
int32_t Aural(int32_t place) { return static_cast<int8_t>(place & 0xFF); }
int32_t Median(int32_t place) { return static_cast<int8_t>((place >> 8) & 0xFF); }

constexpr char kStereoSection[] = "Pan";
// The flag word of a file that stores none: both channels as they are. (The word 100
// would set bit 2, "Inv. L", and turn the left channel's phase over in every preset
// written by hand without the key.)
constexpr int32_t kStereoPanDefaultFlags = 0;

// The stereo panner keys into a mix channel. A width outside -1..1 is limited to
// it, a damping in dB becomes the attenuation 0..16384 (below -6 dB the most),
// the flag word is taken as stored (the renderer and the panner use its four low
// bits); what is no number reads as 0.
void ReadStereoPan(MixChannel* c, const std::string& path) {
    const char* S = kStereoSection;
    const double width = ReadReal(S, "PanBase", "0.0", path);
    c->mc_Width = std::isfinite(width) ? static_cast<float>(std::clamp(width, -1.0, 1.0)) : 0.0f;
    const double db = ReadReal(S, "PanLaw", "0.0", path);
    double a = 0.0;
    if (db < -6.0) a = 16384.0;
    else if (std::isfinite(db)) a = std::clamp(std::trunc((1.0 - std::pow(10.0, db / 20.0)) * 32768.0), 0.0, 16384.0);
    c->mc_PanCentreAttenuation = static_cast<int32_t>(a);
    c->mc_ChannelMode = ReadInt(S, "PanFlags", kStereoPanDefaultFlags, path);
}

}  // namespace

// The largest attenuation, 16384, is written as -6.020600. ReadStereoPan finds that below -6 and
// restores exactly 16384.
bool WriteStereoPanSetupFile(const MixChannel& c, const std::string& path) {
    const char* S = kStereoSection;
    const double a = std::clamp(c.mc_PanCentreAttenuation, 0, 16384);
    char db[64];
    std::snprintf(db, sizeof db, "%f", 20.0 * std::log10((32768.0 - a) / 32768.0));
    return WriteText(S, "PanBase", Real(std::isfinite(c.mc_Width) ? c.mc_Width : 0.0f), path) &&
           WriteText(S, "PanLaw", db, path) && WriteText(S, "PanFlags", Int(c.mc_ChannelMode), path);
}

// With the stereo flag and a track, just the mix channel's stereo values are read and the surround
// record stays untouched. Otherwise the given record is filled, or the track's own when none is
// given.
void ReadPannerSetupFile(ProjektInfo* pi, SampleInfo* track, const std::string& path, int, bool stereo,
                         SurroundPanInfo* sp) {
    if (stereo && track) {
        ReadStereoPan(&track->si_MixChannel, path);
        return;
    }
    if (!sp) sp = GetTrackSurroundPan(track);
    if (!sp) return;
    const char* S = kPanSection;
    // Reading stops at the first comma, so "8, 0, 1, 0" counts as 8. A file without the key gives
    // 0 and is read as an older one.
    const double version = ReadReal(S, "Version", "0.0", path);
    const bool current = version >= 8.0;
    // The mode is read first because the conversions below depend on it, as does the reading of
    // the matrix volumes.
    int32_t mode = ReadInt(S, "PannerMode", 0, path);
    if (mode < 0 || mode > 3) mode = 0;
    sp->PannerMode = mode;
    const int32_t source = ReadInt(S, "SourceMode", 5, path);
    sp->SourceMode = source < 0 || source > 5 ? 5 : source;
    sp->FadeCurvePara = FiniteFloat(ReadReal(S, "FadeCurvePara", "68", path), 68.0f);
    double fade = ReadReal(S, "FadeLenght", "40", path);
    // Files from version 8 on hold the displayed value and are converted; the number in an older
    // file is taken as it stands.
    if (current) fade = PannerValueFromDisplay(2, fade, mode, kFileRate);
    // A damaged file's length may lie outside what the field holds (or be no number).
    if (!(fade >= 0.0)) fade = 0.0;
    sp->FadeLenght = static_cast<int32_t>(std::min(fade, 2147483647.0));
    sp->SigmaKonstFlag = ReadInt(S, "SigmaKonstFlag", 0, path);
    sp->SigmaConstLevel = FiniteFloat(ReadReal(S, "SigmaConstLevel", "4.5", path), 4.5f);
    sp->FadeOffset = FiniteFloat(ReadReal(S, "FadeOffset", "1.0", path), 1.0f);
    sp->CenterLevel = FiniteFloat(ReadReal(S, "CenterLevel", "1.0", path), 1.0f);
    sp->LfeVolume = FiniteFloat(ReadReal(S, "LFE-Volume", "1.0", path), 1.0f);
    const char* posDefault = current ? "0.0" : "1.0";
    double x = ReadReal(S, "XSourcePositionStatic", posDefault, path);
    double y = ReadReal(S, "YSourcePositionStatic", posDefault, path);
    // As with the fade length, older files hold positions that need no conversion.
    if (current) {
        x = PannerValueFromDisplay(0, x, mode, kFileRate);
        y = PannerValueFromDisplay(1, y, mode, kFileRate);
    }
    // A huge position or one that is no number (a damaged file) gives the limit of
    // the area or the field's centre.
    sp->PosX[0] = FilePosition(x, -1000, 2000, 500);
    sp->PosY[0] = FilePosition(y, -666, 1332, 333);
    sp->PanLawLevel =
        FiniteFloat(PannerValueFromDisplay(5, ReadReal(S, "PanLawLevel", "3.0", path), mode, kFileRate), 3.0f);
    sp->TrackFlags = ReadInt(S, "TrackFlags", 0, path);
    sp->LfeOn = ReadInt(S, "LFE-On", 0, path);
    // The speakers come from the project and not from the file. A speaker whose place has no
    // section in the file gets the defaults, such as offset 1.0 and no delay.
    const SurroundSetup& setup = SurroundOf(pi);
    const int32_t count = GetSpeakerCount(&setup);
    for (int32_t i = 0; i < count; ++i) {
        // Version 8 and later: a section per place code; before: indexed keys.
        const std::string section = current ? Int(setup.SpeakerPlace[i]) : std::string(S);
        // Place code 25826 reads TrackOffset from section 25826; in an older file speaker 0 reads
        // TrackOffset0 from the common section.
        const std::string suffix = current ? "" : Int(i);
        const char* sec = section.c_str();
        sp->TrackOffset[i] = FiniteFloat(ReadReal(sec, "TrackOffset" + suffix, "1.0", path), 1.0f);
        for (int k = 0; k < 2; ++k) {
            const double d = ReadReal(sec, (k ? "Right-Delay" : "Left-Delay") + suffix, "0.0", path);
            // Delays reach the delay lines: only what the edit fields allow.
            sp->Delay[i][k] = std::isnan(d) ? 0.0f : static_cast<float>(std::clamp(d, 0.0, double{kMaxDelaySamples}));
        }
        sp->ChannelFlags[i] = ReadInt(sec, "ChannelFlags" + suffix, 0, path);
        // The file's matrix volumes count in mode 3 alone. A negative volume, or one that is no
        // number, becomes 0.
        if (mode == 3) {
            for (int k = 0; k < 2; ++k) {
                const double g = ReadReal(sec, (k ? "MatrixVolR" : "MatrixVolL") + suffix, "0.0", path);
                sp->MatrixVol[i][k] = g > 0.0 ? FiniteFloat(g, 0.0f) : 0.0f;
            }
        }
    }
    // The gains come last so that they are computed from the values just read.
    ComputeSurroundGains(pi, sp, 0, 2, nullptr);
}

// Writes the layout of version 8: common values in one section, then a section per speaker named
// by its place code. The reader can therefore match speakers by place even when their order
// differs.
bool WritePannerSetupFile(ProjektInfo* pi, const SurroundPanInfo* sp, const std::string& path) {
    if (!sp) return false;
    const char* S = kPanSection;
    const int mode = sp->PannerMode;
    bool ok = WriteText(S, "Version", kFileVersion, path);
    ok = ok && WriteText(S, "PannerMode", Int(mode), path);
    ok = ok && WriteText(S, "SourceMode", Int(sp->SourceMode), path);
    ok = ok && WriteText(S, "FadeCurvePara", Real(sp->FadeCurvePara), path);
    // The conversion uses the mode written above, which the reader has to know before it can turn
    // the value back.
    ok = ok && WriteText(S, "FadeLenght", Real(PannerValueToDisplay(2, sp->FadeLenght, mode, kFileRate)), path);
    ok = ok && WriteText(S, "SigmaKonstFlag", Int(sp->SigmaKonstFlag), path);
    ok = ok && WriteText(S, "SigmaConstLevel", Real(sp->SigmaConstLevel), path);
    ok = ok && WriteText(S, "FadeOffset", Real(sp->FadeOffset), path);
    ok = ok && WriteText(S, "CenterLevel", Real(sp->CenterLevel), path);
    ok = ok && WriteText(S, "LFE-Volume", Real(sp->LfeVolume), path);
    ok = ok && WriteText(S, "XSourcePositionStatic", Real(PannerValueToDisplay(0, sp->PosX[0], mode, kFileRate)), path);
    ok = ok && WriteText(S, "YSourcePositionStatic", Real(PannerValueToDisplay(1, sp->PosY[0], mode, kFileRate)), path);
    ok = ok && WriteText(S, "PanLawLevel", Real(sp->PanLawLevel), path);
    ok = ok && WriteText(S, "TrackFlags", Int(sp->TrackFlags), path);
    ok = ok && WriteText(S, "LFE-On", Int(sp->LfeOn), path);
    const SurroundSetup& setup = SurroundOf(pi);
    const int32_t count = GetSpeakerCount(&setup);
    for (int32_t i = 0; i < count && ok; ++i) {
        const std::string section = Int(setup.SpeakerPlace[i]);
        const char* sec = section.c_str();
        // A null key removes the whole section. The result is left out of ok, so a failure here
        // does not stop the writing.
        po::WritePrivateProfileString(sec, nullptr, nullptr, path);  // no stale key survives
        ok = WriteText(sec, "TrackOffset", Real(sp->TrackOffset[i]), path);
        // Delays lose their fraction here: 12.7 samples are written as 12.
        ok = ok && WriteText(sec, "Left-Delay", Int(static_cast<int32_t>(sp->Delay[i][0])), path);
        ok = ok && WriteText(sec, "Right-Delay", Int(static_cast<int32_t>(sp->Delay[i][1])), path);
        ok = ok && WriteText(sec, "ChannelFlags", Int(sp->ChannelFlags[i]), path);
        if (mode == 3) {
            ok = ok && WriteText(sec, "MatrixVolL", Real(sp->MatrixVol[i][0]), path);
            ok = ok && WriteText(sec, "MatrixVolR", Real(sp->MatrixVol[i][1]), path);
        }
    }
    return ok;
}

// An expected count of 0 accepts any number of channels from 1 to 6. The refusals come before the
// first change, so a rejected file leaves the setup as it was.
bool ReadSpeakerSetupFile(SurroundSetup* s, const std::string& path, int32_t expected, bool readOutputs) {
    if (!s) return false;
    // Without the key a free choice counts as one channel, while an expected count meets 0 and is
    // refused.
    const int32_t count = ReadInt(kSpeakerSection, "Channels", expected == 0 ? 1 : 0, path);
    // A different count is refused without a message; the message below is for counts outside 1 to
    // 6.
    if (expected != 0 && count != expected) return false;
    if (count < 1 || count > 6) {
        std::string text = LoadResString(1718, "%v supports max. %d surround channels.");
        const size_t at = text.find("%d");
        if (at != std::string::npos) text.replace(at, 2, "6");
        ShowMessage(ReplaceProductPlaceholder(text), 0);
        return false;
    }
    // For now this is the total including a low-frequency speaker, with LfeCount 0 below, so that
    // SyncSpeakerDevices covers every channel. The real split is stored after the loop.
    s->SpeakerCount = count;
    // The title of the file: its name without folder and extension.
    std::string title = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    // Just the last extension goes: "my.setup.gss" becomes "my.setup".
    if (const size_t dot = title.find_last_of('.'); dot != std::string::npos) title.erase(dot);
    std::memset(s->SetupName, 0, sizeof s->SetupName);
    // The buffer was zeroed and its last byte is not written, so a longer title is cut but stays
    // terminated.
    std::strncpy(s->SetupName, title.c_str(), kSurroundNameBytes - 1);
    s->LfeCount = 0;
    // Two output channels are counted per device: 3 devices give 5 as the highest channel, and no
    // device gives 0.
    const int32_t highest = std::max(0, 2 * GetNumAudioOutDevices() - 1);
    // This must follow the title, because the stored keys are built from SetupName. The channels
    // it loads remain in force unless the file's own outputs are read below.
    SyncSpeakerDevices(s, false);
    int32_t lfeSeen = 0;
    for (int32_t k = 1; k <= count; ++k) {
        const int32_t d = k - 1;
        const std::string section = Int(k);
        const char* sec = section.c_str();
        if (readOutputs) {
            const int32_t out = ReadInt(sec, "Output", -1, path);
            // A missing or negative output falls back to the channel with the speaker's own
            // number.
            s->SpeakerDevice[d] = out < 0 ? d : out;
        }
        // A file may come from a system with more outputs; channels beyond the highest one here
        // move to it.
        s->SpeakerDevice[d] = std::clamp(s->SpeakerDevice[d], 0, highest);
        auto name = [&](int32_t at) {
            std::memset(s->SpeakerName[at], 0, kSurroundNameBytes);
            std::strncpy(s->SpeakerName[at], ReadText(sec, "SpeakerName", path).c_str(), kSurroundNameBytes - 1);
        };
        if (ReadInt(sec, "LFE", 0, path) != 0) {
            // The low-frequency speaker goes to the last place, wherever its section stands. With
            // 6 channels and the LFE in section 4, sections 1 to 3 fill 0 to 2, section 4 fills 5,
            // and sections 5 and 6 fill 3 and 4.
            const int32_t L = count - 1;
            // UserID counts from 1 in the file and SpeakerOrder from 0.
            s->SpeakerOrder[L] = ReadInt(sec, "UserID", count, path) - 1;
            s->LfeCount = 1;
            s->SpeakerPlace[L] = kSpeakerLfe;
            name(L);
            // The filter type occupies bit 0 alone, so the other setup flags are kept.
            if (ReadInt(sec, "FilterTyp", 0, path) != 0) s->SetupFlags |= 1;
            else s->SetupFlags &= ~1;
            s->LfeCutOffFreq = ReadInt(sec, "CuttOffFreq", 100, path);
            s->LfeDamping = ReadInt(sec, "Damping", -6, path);
            s->SpeakerX[L] = s->SpeakerY[L] = 0;
            s->SpeakerAngle[L] = 0.0f;
            lfeSeen = 1;
        } else {
            // Once the LFE section has passed, later speakers move down by one: section 5 has d 4
            // and fills place 3.
            const int32_t j = d - lfeSeen;
            s->SpeakerOrder[j] = ReadInt(sec, "UserID", j + 1, path) - 1;
            name(j);
            s->SpeakerX[j] = ReadInt(sec, "SpeakerX", 0, path);
            s->SpeakerY[j] = ReadInt(sec, "SpeakerY", 0, path);
            s->SpeakerAngle[j] = FiniteFloat(ReadReal(sec, "Angle", "1.0", path), 1.0f);
            const int32_t aural = ReadInt(sec, "Aural", 0, path), median = ReadInt(sec, "Median", 100, path);
            // Masking keeps a negative angle within its byte: aural -30 becomes 226, and with
            // median 100 the code is 25826, which Aural and Median take apart again.
            s->SpeakerPlace[j] = (median & 0xFF) * 256 + (aural & 0xFF);
            s->SpeakerDelay[j] = std::max(0, ReadInt(sec, "Delay", 0, path));
        }
    }
    // From here the count leaves out the low-frequency speaker: 6 channels with an LFE become 5
    // and 1.
    s->SpeakerCount = count - s->LfeCount;
    s->SurroundOn = 0;
    // The order numbers came unchecked from the file, so they are validated once both counts are
    // final.
    ValidateSpeakerOrder(s);
    return true;
}

// Numbers the sections from 1 in the setup's own speaker order. Channels counts the low-frequency
// speaker too, as the reader expects.
bool WriteSpeakerSetupFile(const SurroundSetup* s, const std::string& path) {
    if (!s) return false;
    const int32_t count = GetSpeakerCount(s);
    bool ok = WriteText(kSpeakerSection, "Channels", Int(count), path);
    for (int32_t i = 0; i < count && ok; ++i) {
        const std::string section = Int(i + 1);
        const char* sec = section.c_str();
        po::WritePrivateProfileString(sec, nullptr, nullptr, path);
        ok = WriteText(sec, "Output", Int(s->SpeakerDevice[i]), path);
        // Low-frequency speakers stand behind the normal ones and get filter keys instead of a
        // position. The LFE key is written for them alone; the reader takes its absence as a
        // normal speaker.
        if (s->LfeCount != 0 && i >= s->SpeakerCount) {
            ok = ok && WriteText(sec, "LFE", "1", path);
            ok = ok && WriteText(sec, "SpeakerName", s->SpeakerName[i], path);
            ok = ok && WriteText(sec, "FilterTyp", Int(s->SetupFlags & 1), path);
            ok = ok && WriteText(sec, "CuttOffFreq", Int(s->LfeCutOffFreq), path);
            ok = ok && WriteText(sec, "Damping", Int(s->LfeDamping), path);
        } else {
            ok = ok && WriteText(sec, "SpeakerName", s->SpeakerName[i], path);
            ok = ok && WriteText(sec, "SpeakerX", Int(s->SpeakerX[i]), path);
            ok = ok && WriteText(sec, "SpeakerY", Int(s->SpeakerY[i]), path);
            char angle[64];
            std::snprintf(angle, sizeof angle, "%f", s->SpeakerAngle[i]);
            ok = ok && WriteText(sec, "Angle", angle, path);
            // Both parts of the place are written as signed numbers, so the byte 226 appears as
            // -30.
            ok = ok && WriteText(sec, "Aural", Int(Aural(s->SpeakerPlace[i])), path);
            ok = ok && WriteText(sec, "Median", Int(Median(s->SpeakerPlace[i])), path);
        }
        ok = ok && WriteText(sec, "UserID", Int(s->SpeakerOrder[i] + 1), path);
    }
    return ok;
}

namespace {
// Holds a function instead of a path, so the file name is asked for afresh at each sync.
std::string (*g_speakerDeviceFile)() = nullptr;
}  // namespace

// Until a function is set, or after null is passed, SyncSpeakerDevices does nothing and the setup
// keeps its channels.
void SetSpeakerDeviceSettingsFile(std::string (*localPath)()) { g_speakerDeviceFile = localPath; }

// Saves the output channels when write is set and loads them otherwise, for normal and
// low-frequency speakers together. The setup's name is part of the key, so it must be filled in
// before the call.
void SyncSpeakerDevices(SurroundSetup* s, bool write) {
    const std::string file = g_speakerDeviceFile ? g_speakerDeviceFile() : std::string();
    if (!s || file.empty()) return;
    std::string name = s->SetupName;
    // Setup "5_1 ITU" uses keys such as Speaker_5_1_ITU_00. Names that differ just in spaces and
    // underscores therefore share their entries.
    std::replace(name.begin(), name.end(), ' ', '_');
    const int32_t highest = std::max(0, 2 * GetNumAudioOutDevices() - 1);
    const int32_t count = std::min(s->SpeakerCount + s->LfeCount, kMaxSurroundSpeakers);
    for (int32_t i = 0; i < count; ++i) {
        char key[160];
        std::snprintf(key, sizeof key, "Speaker_%s_%02d", name.c_str(), static_cast<int>(i));
        if (write) {
            po::WritePrivateProfileString(kSpeakerDeviceSection, key, Int(s->SpeakerDevice[i]).c_str(), file);
        } else {
            // A speaker without an entry gets the output of its own number. With one device the
            // highest channel is 1, so speaker 4 ends on channel 1.
            const int32_t d = po::GetPrivateProfileInt(kSpeakerDeviceSection, key, i, file);
            s->SpeakerDevice[i] = std::clamp(d, 0, highest);
        }
    }
}

// The multichannel bounce: one bounce unit per output device the project uses,
// rendered block by block in step, each written to one mono file per output
// channel or one stereo file per output pair, named after the speakers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/devices/AudioUnits.h"
#include "audio/kernels/BounceKernels.h"
#include "audio/devices/Converters.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/render/RenderBlock.h"
#include "audio/render/RenderEngine.h"
#include "edit/bounce/Bouncing.h"
#include "edit/bounce/BounceWav.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "platform/dsp/Resampler.h"
#include "platform/os/files/Path.h"

namespace {

// A short speaker name: names of up to three letters as they are, else the
// initials of the words ("Left Surround" -> "LS").
std::string AbbreviateSpeaker(const char* name) {
    std::string n = name ? name : "";
    while (!n.empty() && n.back() == ' ') n.pop_back();
    // Short names only change case, so "Lfe" becomes "LFE" and matches SpeakerLabel.
    if (n.size() <= 3) {
        for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return n;
    }
    std::string a;
    bool start = true;
    for (char c : n) {
        if (c == ' ' || c == '-' || c == '_') start = true;
        else if (start) a += static_cast<char>(std::toupper(static_cast<unsigned char>(c))), start = false;
    }
    return a;
}

}  // namespace

// Expects the upper-case form that AbbreviateSpeaker makes. An unknown abbreviation gives an empty
// string, never null, so the caller may test its first character directly.
const char* SpeakerLabel(const std::string& a) {
    if (a == "C") return "Center";
    if (a == "L" || a == "FL") return "Left";
    if (a == "SL" || a == "LS") return "LeftSurround";
    if (a == "R" || a == "FR") return "Right";
    if (a == "SR" || a == "RS") return "RightSurround";
    if (a == "LFE") return "Subwoofer";
    return "";
}

// Returns the suffixes in the order of the files: left and right of each unit in turn when
// perChannel is set, else one per unit. Entry k of abbrev belongs to entry k of outputs.
std::vector<std::string> MultichannelSuffixes(int32_t units, int perChannel, const std::vector<std::string>& abbrev,
                                              const std::vector<int32_t>& outputs,
                                              const std::vector<int32_t>& devices) {
    std::vector<std::string> channel(static_cast<size_t>(2 * units)), pair(static_cast<size_t>(units));
    std::vector<std::string> abbrevOfChannel(static_cast<size_t>(2 * units));
    for (int32_t i = 0; i < units; ++i) {
        // A unit's place in the list need not be its device number, since closed devices leave
        // gaps; without an entry the two are taken as equal.
        const int32_t device = i < static_cast<int32_t>(devices.size()) ? devices[static_cast<size_t>(i)] : i;
        for (size_t k = 0; k < abbrev.size() && k < outputs.size(); ++k) {
            if (outputs[k] / 2 != device || abbrev[k].empty()) continue;
            // An output number holds the device in its upper bits and the side in bit 0. Output 5
            // is the right side of device 2; if that device is unit 1, its channel is 2 * 1 + 1 =
            // 3.
            const size_t c = static_cast<size_t>(2 * i + (outputs[k] & 1));
            // Speakers sharing an output are strung together in the name, while abbrevOfChannel
            // keeps the last one only.
            channel[c] += "_" + abbrev[k];
            abbrevOfChannel[c] = abbrev[k];
            pair[static_cast<size_t>(i)] += "_" + abbrev[k];
        }
    }
    char text[40];
    for (int32_t i = 0; i < units; ++i) {
        for (int side = 0; side < 2; ++side) {
            const size_t c = static_cast<size_t>(2 * i + side);
            // Six channel files carry the speaker labels.
            if (perChannel && units == 3 && !abbrevOfChannel[c].empty() && *SpeakerLabel(abbrevOfChannel[c]))
                channel[c] = std::string("_") + SpeakerLabel(abbrevOfChannel[c]);
            // A channel without a speaker is named by its number, counted from 0 over the units,
            // such as "_05".
            if (channel[c].empty()) {
                std::snprintf(text, sizeof text, "_%02d", static_cast<int>(c));
                channel[c] = text;
            }
        }
        // Unit 2 without speakers becomes "_04+05".
        if (pair[static_cast<size_t>(i)].empty()) {
            std::snprintf(text, sizeof text, "_%02d+%02d", static_cast<int>(2 * i), static_cast<int>(2 * i + 1));
            pair[static_cast<size_t>(i)] = text;
        }
    }
    return perChannel ? channel : pair;
}

// Returns 1 only when every file was rendered and finished. The length counts frames at the
// project's rate, while rate is that of the files. The units are closed on every way out.
int MultichannelBounce(ProjektInfo* pi, const std::string& path, int perChannel, int32_t bits, bool isFloat,
                       int64_t length, int32_t rate, int32_t options) {
    // A flag left over from an earlier bounce would end the block loop before its first block.
    BounceErrorFlag = 0;
    // This is the record LastBounceReport shows to callers. File names are appended to it here, so
    // it must be empty on entry, as BouncingIntern leaves it.
    BounceReport& report = const_cast<BounceReport&>(LastBounceReport());
    ClearObjectPlayFlags();
    StopMasterChainsLocally(pi);
    if (!OpenBounceUnits(pi, 1)) {
        CloseBounceUnits(pi);
        return 0;
    }
    std::vector<AudioOutUnit*> units;
    std::vector<int32_t> devices;
    AudioOutUnit* all = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits && units.size() < 128; ++i)
        if (all[i].pu_State != AOU_CLOSED && all[i].pu_Project == pi) {
            units.push_back(&all[i]);
            devices.push_back(i);
        }
    if (units.empty()) {
        CloseBounceUnits(pi);
        return 0;
    }
    // The DVD-Audio hand-off takes six channel files or one stereo pair only.
    const size_t files = perChannel ? 2 * units.size() : units.size();
    if ((GetEngineSettings().Flags7 & 0x1u) && files != 6 && files != 2) {
        ShowMessageRes(1630, 0);
        CloseBounceUnits(pi);
        return 0;
    }
    const SurroundSetup& ss = SurroundOf(pi);
    std::vector<std::string> abbrev;
    std::vector<int32_t> outputs;
    // The clamp keeps the reads of the speaker arrays below within their size.
    const int32_t speakers = std::clamp(ss.SpeakerCount + ss.LfeCount, 0, kMaxSurroundSpeakers);
    for (int32_t k = 0; k < speakers; ++k) {
        abbrev.push_back(AbbreviateSpeaker(ss.SpeakerName[k]));
        outputs.push_back(ss.SpeakerOrder[k]);
    }
    const int32_t n = static_cast<int32_t>(units.size());
    const std::vector<std::string> suffixes = MultichannelSuffixes(n, perChannel, abbrev, outputs, devices);
    std::string base = path;
    const size_t dot = base.rfind('.');
    const size_t slash = base.find_last_of('\\');
    // A dot counts as the start of an extension only after the last backslash, so a dot in a
    // folder name leaves the path whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
    const int32_t projectRate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    const bool convert = rate != projectRate;
    std::vector<std::unique_ptr<WavSink>> sinks;
    std::vector<std::unique_ptr<plat::dsp::StreamResampler>> resamplers;
    bool ok = true;
    for (const std::string& suffix : suffixes) {
        sinks.push_back(std::make_unique<WavSink>());
        const std::string name = base + suffix + ".WAV";
        // After a failed open the remaining sinks are still created but not opened, which keeps
        // the sink numbers in step with the suffixes.
        ok = ok && sinks.back()->Open(name, perChannel ? 1 : 2, rate, bits, isFloat);
        report.files.push_back(name);
    }
    // Each unit needs a resampler of its own, because a stream resampler carries state from one
    // block to the next.
    for (int32_t i = 0; i < n && ok; ++i) {
        resamplers.push_back(std::make_unique<plat::dsp::StreamResampler>());
        if (convert) ok = resamplers.back()->Open(projectRate, rate, 2, BounceConverterQuality(options));
    }
    int changed = 0;
    for (AudioOutUnit* u : units) {
        u->pu_PlayFlags = 0;
        UpdatePlaybackRange(u, &changed);
        // The start is read only after UpdatePlaybackRange has run for the unit.
        u->pu_ReadPosition = u->pu_RenderPosition = u->pu_RangeStart;
        u->pu_CurrentBuffer = -1;
    }
    BounceMode = 2;
    BouncingActive = 1;
    std::vector<float> converted, left, right;
    int64_t done = 0;
    const int32_t block = units[0]->pu_Frames;
    while (ok && done < length && !BounceErrorFlag) {
        // The last block is cut to what is left: 10000 frames in blocks of 4096 are written as
        // 4096, 4096 and 1808.
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(block, length - done));
        // Every unit's block n is written before any unit renders block n + 1.
        for (int32_t i = 0; i < n && ok; ++i) {
            AudioOutUnit* u = units[static_cast<size_t>(i)];
            UpdatePlaybackRange(u, &changed);
            u->pu_CurrentBuffer = -1;
            if (!RenderOutputBlock(u, 1, 0, 0, 1)) {
                ok = false;
                break;
            }
            // The unit moves on by its full block, even where fewer frames are written.
            u->pu_FramesRendered += u->pu_Frames;
            const float* v = reinterpret_cast<const float*>(u->pu_FloatMix[0]);
            int32_t out = frames;
            if (convert) {
                // The capacity is in frames, and two values are needed for each. The count that
                // comes out may differ from the count that went in.
                converted.resize(2 * resamplers[static_cast<size_t>(i)]->OutputCapacity(static_cast<size_t>(frames)));
                out = static_cast<int32_t>(
                    resamplers[static_cast<size_t>(i)]->Process(v, static_cast<size_t>(frames), converted.data(), converted.size() / 2));
                v = converted.data();
            }
            if (perChannel) {
                // At least one element is kept so that the buffers exist when the resampler gives
                // no frames; WriteFloats accepts a count of 0.
                left.resize(static_cast<size_t>(std::max(out, 1)));
                right.resize(left.size());
                // The samples are moved as 32-bit words without conversion. Left goes to sink 2i
                // and right to 2i + 1, the order MultichannelSuffixes names them in.
                SplitStereo32(reinterpret_cast<const uint32_t*>(v), reinterpret_cast<uint32_t*>(left.data()),
                              reinterpret_cast<uint32_t*>(right.data()), out);
                ok = sinks[static_cast<size_t>(2 * i)]->WriteFloats(left.data(), out) &&
                     sinks[static_cast<size_t>(2 * i + 1)]->WriteFloats(right.data(), out);
            } else {
                // The stereo file takes interleaved values, two for each frame.
                ok = sinks[static_cast<size_t>(i)]->WriteFloats(v, 2 * out);
            }
        }
        // Counted at the project's rate like length, not in converted frames.
        done += frames;
    }
    BounceMode = 0;
    BouncingActive = 0;
    StopMasterChainsLocally(pi);
    CloseBounceUnits(pi);
    // Finish stands before ok in the condition, so it runs for every sink even after one has
    // failed.
    for (auto& s : sinks) ok = s->Finish() && ok;
    if (ok) {
        report.path = path;
        // All files receive the same number of frames, so the first one speaks for them; the count
        // is at the rate of the files.
        report.frames = sinks.empty() ? 0 : sinks[0]->Frames();
        report.rate = rate;
        report.channels = perChannel ? 1 : 2;
        report.bits = bits;
    }
    return ok ? 1 : 0;
}

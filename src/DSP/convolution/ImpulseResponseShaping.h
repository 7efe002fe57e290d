// Shaping of the impulse responses the convolution effects use: the used length,
// the decay of the early reflections and of the late reverberation, the freehand
// envelope (one gain per response sample, kept zlib-compressed), the FFT length of
// the kernels, and copies of a response matched to the playback rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program folder the effect preset folders lie in (Windows form, trailing '\');
// an empty text goes back to the running program's folder. The effects and their
// editors take the preset folders from here.
void SetFxPresetProgramFolder(const std::string& folder);
std::string FxPresetProgramFolder();
// The impulse-response preset folder `subFolder` ("RoomSim", "AmpSim", "Vocoder") of
// the effect preset folder: "<program folder>fx-preset\<subFolder>\".
std::string ImpulseResponsePresetFolder(const char* subFolder);

// Longest response used, in samples; longer files are cut to this.
constexpr int32_t kMaxImpulseResponseLength = 16777214;

// The shaping settings (effect parameters 1005, 1006, 1007, 1015).
struct IrShapeSettings {
    int32_t earlyPercent = 100;  // early-reflection level
    int32_t latePercent = 100;   // late-reverberation level
    int32_t lengthPercent = 100; // used part of the response
    int32_t earlyTimeMs = 50;    // length of the early-reflection part
};

// The response's length state and its freehand envelope.
struct IrState {
    int32_t n = 0;                 // response length (cut to the maximum)
    int32_t l = 0;                 // used length: n x length percent / 100
    std::vector<int16_t> envelope; // one value per response sample, 0 = gain 1
};

// The used length of a response of `length` samples.
int32_t UsedImpulseLength(int64_t length, int32_t lengthPercent);
// The decay factor S(i) of sample `i` for the early-part length `e` (samples) and
// the used length `l`.
double ImpulseDecayFactor(int64_t i, int64_t e, int64_t l, int32_t earlyPercent, int32_t latePercent);
// Early-part length in samples at `rate`.
int64_t EarlyPartLength(int32_t rate, int32_t earlyTimeMs);

// The gain an envelope value stands for: 10^(5 v / 32767).
double EnvelopeGainOfValue(int16_t v);
// The envelope value of gain g (> 0); g <= 0 gives `keep`.
int16_t EnvelopeValueOfGain(double g, int16_t keep);
double GetEnvelopeGain(const IrState& st, int64_t index);
void SetEnvelopeGain(IrState* st, int64_t index, float gain);
// Grows the envelope to `count` values (new ones 0) when it holds fewer.
void GrowEnvelope(IrState* st, int32_t count);
// Releases the envelope's values; true when none remain.
bool FreeEnvelope(IrState* st);
// Makes the envelope `count` values long, all 0 (gain 1).
void ResetEnvelope(IrState* st, int32_t count);
// The zlib stream of the first min(count, l) values (16-bit little-endian); empty on failure.
std::vector<uint8_t> CompressEnvelope(const IrState& st);
// Inflates `bytes` into an envelope of `count` values. Streams of 10 bytes or fewer,
// that do not inflate, inflate to nothing or to more than `count` values leave the
// envelope as it was, grown to `count`. Returns the envelope's count.
int32_t LoadEnvelope(IrState* st, const std::vector<uint8_t>& bytes, int32_t count);

// The FFT length of the kernels for the used length l: 2 x the smallest power of two
// that is at least 2 and at least l.
int32_t ConvolutionFftLength(int32_t l);

// The name of a copy at `rate`: "<folder><name>#<kHz, two digits><.ext>".
std::string RateMatchedPath(const std::string& path, int32_t rate);
// The response file to use at `rate`: `path` itself when its rate is `rate`, else the
// rate-matched copy beside it, made (32-bit float WAV, written to a temporary and
// renamed) when missing. Empty with the reason in *error on failure.
std::string MatchImpulseResponseRate(const std::string& path, int32_t rate, std::string* error);

// Finds the response file named by the stored path text (program path form, with
// backslashes) for the preset folder `presetFolder` (ending in a backslash, e.g.
// "<program>\fx-preset\RoomSim\"), in this order: the stored full path; the stored
// name and extension in the preset folder; when the stored path lies in a preset
// folder of the same sub-folder name elsewhere (the folder moved with the
// installation), the part behind "fx-preset\<sub-folder>\" under this preset folder;
// then, unless `noStandardFallback`, the standard response `standardName` in the
// preset folder. Empty when none exists.
std::string LocateImpulseResponseFile(const std::string& stored, const std::string& presetFolder,
                                      const std::string& standardName, bool noStandardFallback);

// Whether the drive and folder of `path` (program path form) are the preset folder
// `presetFolder` (ending in a backslash): a path without a drive or a folder counts
// as inside; otherwise the folder must be the same byte for byte. A file inside is
// stored by its name alone.
bool IsInPresetFolder(const std::string& path, const std::string& presetFolder);

// Surround room simulation takes a pair of responses whose names end in
// "FRONTSURROUND" and "REARSURROUND". The file of the wanted side (0 front, 1 rear)
// for the response at `path`: the path itself when it is that side's, else its
// sibling in the same folder with the same extension when that exists. Empty
// otherwise, with the message to show in *message (none for a side other than 0 or 1).
std::string GetSurroundImpulseResponse(const std::string& path, int32_t side, std::string* message);
constexpr const char* kNoFrontSurroundFile =
    "THERE IS NO FILE FOR FRONT SURROUND IN THE DIRECTORY OF THE REAR SURROUND FILE";
constexpr const char* kNoRearSurroundFile =
    "THERE IS NO FILE FOR REAR SURROUND IN THE DIRECTORY OF THE REAR SURROUND FILE";
constexpr const char* kNoSurroundFiles = "THERE ARE NO FILES FOR SURROUND ROOM SIMULATION";

// The standard responses in the preset folders: room simulation and amplifier, vocoder.
constexpr const char* kStandardImpulseResponse = "Standard-Impulseresponse.rap";
constexpr const char* kStandardVocoderSample = "Standard-Sample.wav";

// Finds a file that moved together with a reference file (program path form, with
// backslashes). True at once when `path` exists. Else, with A the last folder name
// of the path's folder, B that of the reference's folder and C that of `third`'s
// folder (when it is non-empty and differs from the reference), tries the
// reference's folder + A (when A is non-empty and differs from B, any case) or the
// reference's folder itself, then the reference's folder + C by the same rule, each
// with the path's file name; the first that exists replaces *path.
bool LocateMovedFile(std::string* path, const std::string& reference, const std::string& third);

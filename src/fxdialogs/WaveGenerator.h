// The waveform generator command (33279): its dialog (template 240) and the new
// wave project it fills with a test signal, placed into a virtual project as a
// new object when the command comes from one.
#pragma once

#include <string>

#include "engine/Records.h"

// The handler of the command: `from` is the project of the document the command
// came from, or none (the main frame without a document).
void RunWaveformGenerator(ProjektInfo* from);

// The text of the three length fields for a length in frames at a rate:
// samples (thousands grouped), milliseconds and SMPTE time.
void FormatGeneratorLength(double length, int32_t rate, char samples[32], char ms[32], char smpte[32]);
// A length field's text parsed at a rate (id 205 samples, 206 milliseconds,
// 207 SMPTE), limited to the generator's largest length.
double ParseGeneratorLength(int id, const char* text, int32_t rate);

// Sets the engine's flags that let Escape interrupt a generator command and
// clears them again on every way out.
struct GeneratorScope {
    GeneratorScope();
    ~GeneratorScope();
};
// The chosen file of a generator: asks until the user cancels, or confirms
// overwriting an existing hard-disk file (".WAV" added). False when cancelled.
bool ChooseGeneratorFile(bool ram, std::string* folder, std::string* name);

// The second piece of audio some effects work on (an impulse response, a noise
// sample, a vocoder carrier) held as a wave project: a path opened as such a
// project (an open one reused), and the name of a rate-converted copy
// ("Hall#48kHz.wav") turned back into its source's ("Hall.wav").
#pragma once

#include <string>

#include "engine/Records.h"

// The wave project holding the file at `path` (Windows form): the open one of that
// name and folder, else the file opened by its type (hard-disk and RAM project
// headers, WAV files read directly, decoded audio); null when it is missing, cannot
// be read or is of another type (packed 24- and 20-bit WAV files included). With
// `report` the failures show messages 151 and 21270. The file is only read to
// identify it, so read-only files open.
ProjektInfo* OpenEffectSampleFile(const std::string& path, ProjektInfo* target, int report);
// Removes a rate tag "#<1 to 3 characters>kHz" (and what follows it in the name)
// from the name of `path`, keeping folder and extension; true when one was removed.
bool StripSampleRateTag(std::string* path);

// The editor mark of wave projects. Every open wave project gets the mark -1;
// projects opened afterwards count as opened by the editor.
void MarkOpenWaveProjects();
// Marks a project opened as an effect sample (1), so that it can be closed with
// the effect or the editor that opened it.
void MarkEffectOpenedProject(ProjektInfo* pi);
// The mark of `pi`: -1 open before an editor, 1 opened as an effect sample, 0 none.
int32_t EffectSampleMark(ProjektInfo* pi);
// Closes every open wave project whose mark is not -1, except `keep`; the number closed.
int32_t CloseEditorOpenedProjects(ProjektInfo* keep);

// New virtual projects: the default project of the program's start, the hidden
// template project new projects copy their settings from, the new-project option
// word, the File > New Virtual Project command, and naming the selected objects.
#pragma once

#include <cstdint>
#include <string>

struct ProjektInfo;
struct ProjektRequest;
struct SurroundSetup;

// "NEW.VIP" in "Audio\NEW\" of the program folder with the layout's tracks (at most
// 999), 10 s at 44100 Hz; hidden keeps it without a window. None when it fails.
// The application's creation of a requested project (every OpenRequestedProject): a
// wave project of existing files whose folder lies on a CD-ROM opens read-only; under
// the run mode RunFlags2 0x4 such a project opens read-only and may be lifted to
// writable by the commands that write (PF2_READONLY_LIFTABLE). A new project is announced to the
// managers (project event 22). Windows are the callers' to open.
ProjektInfo* CreateRequestedProject(ProjektRequest* req);
ProjektInfo* CreateDefaultProject(int32_t layout, int hidden);
// A surround project "SURROUND.VIP" in the remembered folder of the file kind: one
// track per channel (6 when channels is 0 or less), 44100 Hz, 5 seconds; with
// copySetup it takes the speaker setup (when given) and gets a surround bus track.
ProjektInfo* CreateSurroundProject(int32_t fileKind, int copySetup, const SurroundSetup* speakers, int32_t channels,
                                   int hidden);
// The project a surround effect editor plays its groups' responses in: the surround
// project above (file kind 33, with the setup) whose tracks are the bus's discrete
// speaker feeds (track c plays to output channel c) named after their speakers.
// None when it fails.
ProjektInfo* CreateSurroundPreviewProject(const SurroundSetup* speakers, int32_t channels);
// The template project, loaded from "Templates\Template.VIP" of the program folder
// or built from layout 5 on the first call with create set; none before that.
ProjektInfo* GetTemplateProject(int create);
void SaveTemplateProject();
// The option word's (or the template's) settings given to a new virtual project.
void ApplyNewProjectOptions(ProjektInfo* pi);
// The mixer of a new project reset for stereo (mono-pair tracks panned left and
// right) or, in mono-pair mode, for mono; with a template project the template's
// mixer stays. The project does not count as modified afterwards.
void ResetNewProjectMixer(ProjektInfo* pi);
// A new project's window spans the main frame's client area, two thirds of its
// height; when its tracks would be lower than the skin's least track height, the
// first section shows only as many as fit.
void FitNewProjectWindow(ProjektInfo* pi);
// Arms the first track (and the second in mono-pair mode) for recording.
void ArmFirstTracks(ProjektInfo* pi);

// The name the new-project dialog proposes under `base`: "NEW" when NEW\NEW.VIP does
// not exist, else the first NEWn whose NEWn\NEWn.VIP does not.
std::string ProposeNewProjectName(const std::string& base);
// The option word kept from the dialog's run: exactly one time-unit bit (the first
// unit set in `flags`, SMPTE variants as 0x4, none as samples), the check-box bits,
// and 0x1000000 when no subfolder is made.
uint32_t RebuildNewProjectFlags(uint32_t flags, bool subfolder);
// The length word of a length choice (0 1 min, 1 10 min, 2 60 min, 3 custom minutes,
// anything else 441000 samples), at most 0x78000000 samples.
int64_t NewProjectLength(int32_t choice, int32_t rate, int32_t minutes);
// Custom minutes kept between 1 and what 0x78000000 samples hold at the rate.
int32_t ClampNewProjectMinutes(int32_t minutes, int32_t rate);

// File > New Virtual Project (32907): the dialog, then the project; none on Cancel
// or failure. A rate of 0 or less takes `NewVipSampleRate`.
ProjektInfo* NewVirtualProject(int32_t rate);
// Objectname... (32911): names every selected object; Cancel changes nothing.
void NameSelectedObjects(ProjektInfo* pi);

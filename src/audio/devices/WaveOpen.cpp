// Opening a WAV file as a wave project.
#include "audio/devices/WaveOpen.h"

#include <cstdio>
#include <cstring>

#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/WavHeader.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "storage/wave/StorageReaders.h"

namespace {

// Messages name the file as the user gave it (the local form).
ProjektInfo* Refuse(const std::string& windowsPath, const std::string& why) {
    ShowMessage("Cannot open " + plat::os::ToLocalPath(windowsPath) + ":\n" + why, MB_OK | MB_ICONSTOP);
    return nullptr;
}

}  // namespace

// Every refusal returns null before any request is built, so CreateProjekt is reached only with a
// supported format and at least one frame.
ProjektInfo* OpenWaveAsProjekt(const std::string& windowsPath, bool* cut) {
    if (cut) *cut = false;
    const std::string local = plat::os::ToLocalPath(windowsPath);
    // The name must fit the sample's name field whole.
    const std::string problem = plat::os::InputFileProblem(local, sizeof(SampleRequest::sr_SourceName));
    if (!problem.empty()) return Refuse(windowsPath, problem);
    // The file is open just for reading the header; the 24-bit and 32-bit integer branch below
    // opens it again by path in its own reader.
    plat::os::File file;
    if (!file.Open(local, plat::os::OpenMode::Read)) return Refuse(windowsPath, "not readable");
    plat::audio::WavLayout w;
    const plat::audio::WavProblem p = plat::audio::ReadWavLayout(file, &w);
    file.Close();
    if (p != plat::audio::WavProblem::None) return Refuse(windowsPath, plat::audio::WavProblemText(p, w));
    // The container test turns away padded samples: 24 bits stored in 4 bytes fail, because 24 / 8
    // is 3.
    const bool pcm =
        w.tag == 1 && w.container == w.bits / 8 && (w.bits == 8 || w.bits == 16 || w.bits == 24 || w.bits == 32);
    const bool isFloat = w.tag == 3 && w.bits == 32;
    if ((!pcm && !isFloat) || w.channels > 2)
        return Refuse(windowsPath, "unsupported format: only 8, 16, 24 and 32-bit PCM or 32-bit float WAV files of one or "
                                   "two channels play here (this one: " + std::to_string(w.bits) + " bits, " +
                                   std::to_string(w.channels) + " channels)");
    // An empty file is refused before the cut warning, so the user never sees a promise of
    // playable frames and *cut stays false.
    if (w.Frames() == 0)
        return Refuse(windowsPath, w.cut ? plat::audio::WavCutText(w) + ": no audio left" : std::string("no audio frames"));
    if (w.cut) {
        ShowMessage(local + ": the file is " + plat::audio::WavCutText(w) + "; the frames present play.", MB_OK | plat::win::MB_ICONWARNING);
        if (cut) *cut = true;
    }
    std::string folder, name;
    SplitFolderAndName(windowsPath, &folder, &name);
    ProjektRequest r{};
    // The length counts frames, not bytes: 176400 data bytes of 16-bit stereo, 4 bytes a frame,
    // give 44100.
    r.pr_Sample.sr_Length = w.dataBytes / w.blockAlign;
    r.pr_Sample.sr_Bits = static_cast<int32_t>(w.bits);
    r.pr_Sample.sr_Flags = SF_WAVEPROJECT | SF_RIFF | SF_EXISTS | (w.channels == 2 ? SF_STEREO : SF_SINGLE_CHANNEL);
    r.pr_Sample.sr_OpenFlags = 1;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    // The request points into the local strings name and folder, which must stay alive and
    // unchanged until CreateProjekt has returned.
    r.pr_Sample.sr_Name = name.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s", windowsPath.c_str());
    r.pr_SampleRate = static_cast<int32_t>(w.rate);
    r.pr_VisibleTracks = 1;
    // The pcm test separates 32-bit integers from 32-bit floats; floats, 8-bit and 16-bit data go
    // on without a reader.
    if (w.bits == 24 || (pcm && w.bits == 32)) {
        // Packed 24-bit and 32-bit integer data reach the engine as floats through a
        // read-only reader.
        auto* reader = new PcmWaveReader;
        if (!reader->Open(windowsPath, false)) {
            // No request holds the reader yet, so a failed open has to delete it here.
            delete reader;
            return Refuse(windowsPath, "not readable");
        }
        // The flag and the pointer are set together, and only once the reader has opened.
        r.pr_Sample.sr_Flags |= SF_READER;
        r.pr_Sample.sr_Reader = reader;
        r.pr_Sample.sr_ReaderKind = 0;
    }
    return CreateProjekt(&r);  // the sample owns the reader from here on
}

// The runs the command line starts: the application window, a play of one file once
// through the selected audio output (the exit status says how it went), an offline
// mixdown into a file.
#include "app/cli/CommandLineRuns.h"

#include "app/settings/EngineSettingsBridge.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <map>
#include <set>
#include <strings.h>
#include <string>
#include <vector>

#include "app/shell/AppShell.h"
#include "app/shell/ExitRequest.h"
#include "app/commands/AudioFileOpen.h"
#include "app/bounce/BounceCommand.h"
#include "app/wiring/EngineWiring.h"
#include "app/wiring/transport/SyncFrame.h"
#include "audio/devices/AudioEngine.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/play/Playback.h"
#include "audio/devices/WaveOpen.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/Startup.h"
#include "platform/codec/MediaStreamDecoder.h"
#include "platform/codec/OggVorbisDecoder.h"
#include "platform/audio/OutputFailure.h"
#include "platform/audio/WavHeader.h"
#include "media/CompressedFiles.h"
#include "media/MediaStreamImport.h"
#include "midi/SmfFile.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/File.h"
#include "platform/vst/ElfExports.h"
#include "plugins/SynthHost.h"
#include "platform/os/files/Path.h"
#include "platform/vst/PluginLibrary.h"
#include "platform/os/threads/TermSignals.h"
#include "engine/files/Paths.h"
#include "engine/files/SideFiles.h"
#include "engine/files/WaveFile.h"
#include "storage/open/AiffImport.h"
#include "storage/wave/Aiff.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"

namespace {
// Exit statuses: 1 the file could not be opened or played, or what was played was not
// kept whole (a full disk under the file device), 2 the file cannot be read at all
// (missing, not a regular file, not readable, name too long), 3 the file or a source
// is cut short or damaged, before or while it played (the frames present played).
constexpr int kExitUnreadable = 2, kExitDamaged = 3;

void ReportInputFailure(const char* file, const std::string& reason) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", GetProductName(), file, reason.c_str());
}

// The status to exit with when the named file cannot be read, else 0. Names that do
// not fit the program's fixed name fields are refused here, never cut.
int RefuseUnreadableInput(const char* file) {
    const std::string windowsPath = plat::os::ToWindowsPath(file);
    constexpr size_t kMaxPathBytes = sizeof(SampleExtension::se_FileName);
    std::string problem;
    if (windowsPath.size() >= kMaxPathBytes)
        problem = "name too long (" + std::to_string(windowsPath.size()) + " bytes, at most " +
                  std::to_string(kMaxPathBytes - 1) + ")";
    else
        problem = plat::os::InputFileProblem(plat::os::ToLocalPath(windowsPath));
    if (problem.empty()) return 0;
    ReportInputFailure(file, problem);
    return kExitUnreadable;
}

// What a file that no reader or decoder of the program takes is, in words,
// from its first bytes; "" for a file that may be a WAV file (its own reader says why not).
// `cut` for a file whose structure runs past the end of the file.
struct NotAWave {
    std::string what;
    bool cut = false;
};
NotAWave NotAWaveFile(const std::string& windowsPath) {
    plat::os::File f;
    char head[12] = {};
    if (!f.Open(plat::os::ToLocalPath(windowsPath), plat::os::OpenMode::Read) || f.Read(head, 12) != 12) return {};
    if (std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
        const std::string damage = AiffHeaderDamage(plat::os::ToLocalPath(windowsPath));
        return {std::string("a damaged ") + (head[11] == 'C' ? "AIFC" : "AIFF") + " file " +
                (damage.empty() ? "(no usable COMM and SSND chunks, or sound data outside the file)" : "(" + damage + ")")};
    }
    if (const std::string damage = plat::codec::MediaStreamDecoder::HeaderDamage(plat::os::ToLocalPath(windowsPath));
        !damage.empty()) {
        return {std::string(std::memcmp(head, "fLaC", 4) == 0 ? "a FLAC file " : "a media file ") + damage +
                    " (no audio of it decodes)",
                damage.rfind("cut at byte ", 0) == 0};
    }
    if (std::memcmp(head, "fLaC", 4) == 0) return {"a FLAC file whose audio stream does not decode"};
    if (std::memcmp(head, "ID3", 3) == 0 || (static_cast<unsigned char>(head[0]) == 0xFF && (head[1] & 0xE0) == 0xE0))
        return {"an MPEG audio file without a frame the MPEG readers can decode"};
    return {};
}

// What a standard MIDI file holds wrong, read through every event of every track:
// the header's or the first track's fault (without the quoted file name the reader puts
// before it), else "" for a file that reads whole. `cut` for a header or track that runs
// past the end of the file.
std::string MidiFileDamage(const std::string& windowsPath, bool* cut) {
    SmfFile* smf = nullptr;
    int32_t format = 0;
    std::string problem;
    const int32_t tracks = SmfOpen(&smf, windowsPath, &format, 'r', &problem);
    std::string damage;
    if (tracks < 0) {
        const std::string quoted = "\"" + windowsPath + "\": ";
        damage = problem.rfind(quoted, 0) == 0 ? problem.substr(quoted.size()) : problem;
    } else {
        SmfEvent ev[256];
        for (int32_t t = 0; t < tracks; ++t)
            while (SmfReadEvents(smf, t, ev, 256, nullptr) > 0) {
            }
        damage = SmfDamage(smf);
        SmfClose(smf);
    }
    if (cut) *cut = damage.find("cut short") != std::string::npos || damage.find("past the end") != std::string::npos ||
                  damage.find("passes the end") != std::string::npos;
    return damage;
}

// What kind of library a file is, told from its bytes ("a synthesizer library", "a
// plug-in library", "a program library"); "" for a file that is no shared object.
std::string LibraryKindOf(const std::string& windowsPath) {
    const plat::vst::ElfExports elf = plat::vst::ElfExports::OfFile(plat::os::ToLocalPath(windowsPath));
    if (!elf.IsSharedObject()) return {};
    if (elf.Exports(kSynthesizerEntry)) return "a synthesizer library";
    if (elf.Exports("VSTPluginMain") || elf.Exports("main")) return "a plug-in library";
    return "a program library";
}

// A file only the media-stream decoder reads (FLAC, AAC/M4A, Opus, Windows Media, ...):
// no RIFF or AIFF file, no file of the compressed readers (an Ogg file counts only when
// its first page holds no Vorbis header), and a decodable audio stream.
bool IsMediaStreamOnlyFile(const std::string& windowsPath) {
    const std::string local = plat::os::ToLocalPath(windowsPath);
    plat::os::File f;
    char head[96] = {};
    if (!f.Open(local, plat::os::OpenMode::Read)) return false;
    const int64_t got = f.Read(head, sizeof head);
    if (got < 12) return false;
    if (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "FORM", 4) == 0) return false;
    if (plat::codec::OggVorbisDecoder::IsOggFile(local)) {
        static const char kVorbisHead[] = "\x01vorbis";
        if (std::search(head, head + got, kVorbisHead, kVorbisHead + 7) != head + got) return false;
    } else if (IsMediaReaderFile(windowsPath.c_str())) {
        return false;
    }
    return ProbeMediaStreamFile(windowsPath.c_str()) == 1;
}

// The WAV files a project plays from, with the whole frames each holds now and its
// size and time: a file that holds fewer after the play than before was cut while it
// played; one that is no longer a WAV file, or was written, was changed.
struct SourceState {
    int64_t frames = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0;
};
using SourceFrames = std::map<std::string, SourceState>;

// -1 when the file cannot be opened (errno says why) or holds no WAV layout (errno 0,
// the reason in *problem).
int64_t WavFramesPresent(const std::string& windowsPath, std::string* problem = nullptr) {
    plat::os::File f;
    plat::audio::WavLayout w;
    if (!f.Open(plat::os::ToLocalPath(windowsPath), plat::os::OpenMode::Read)) return -1;
    if (const plat::audio::WavProblem p = plat::audio::ReadWavLayout(f, &w); p != plat::audio::WavProblem::None) {
        if (problem) *problem = plat::audio::WavProblemText(p, w);
        errno = 0;
        return -1;
    }
    return w.Frames();
}

bool StatOf(const std::string& local, SourceState* s) {
    struct stat st{};
    if (::stat(local.c_str(), &st) != 0) return false;
    s->size = st.st_size;
    s->mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

SourceFrames SourcesOf(ProjektInfo* pi) {
    SourceFrames out;
    auto add = [&](SampleInfo* si) {
        if (!si || !si->si_Extension || !si->si_Extension->se_FileName[0]) return;
        const std::string name = si->si_Extension->se_FileName;
        if (out.count(name)) return;
        SourceState state;
        state.frames = WavFramesPresent(name);
        if (state.frames >= 0 && StatOf(plat::os::ToLocalPath(name), &state)) out.emplace(name, state);
    };
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (pi->pi_Kind != 2) add(t);
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) add(o->ple_Sample);
    }
    return out;
}

// The sources whose WAV file holds fewer frames than their wave project states (a take
// cut below the length its header file gives): each named once with the length its
// project states and the bytes it holds, one line each, and its project added to
// *shortWaves. Empty when none is short.
std::string SourcesShortOfTheirProjects(ProjektInfo* pi, std::vector<ProjektInfo*>* shortWaves) {
    std::string text;
    std::set<std::string> seen;
    const auto check = [&](ProjektInfo* wave, SampleInfo* si) {
        if (!wave || !si || !si->si_Extension || !si->si_Extension->se_FileName[0]) return;
        const std::string name = si->si_Extension->se_FileName;
        if (!seen.insert(name).second) return;
        const std::string local = plat::os::ToLocalPath(name);
        plat::os::File f;
        plat::audio::WavLayout w;
        if (!f.Open(local, plat::os::OpenMode::Read) || plat::audio::ReadWavLayout(f, &w) != plat::audio::WavProblem::None)
            return;
        if (w.Frames() >= wave->pi_Length) return;
        shortWaves->push_back(wave);
        std::string header;
        JoinPath(wave->pi_Folder, wave->pi_Name, &header);
        text += local + " is cut short: its wave project " + plat::os::ToLocalPath(header) + " states " +
                std::to_string(wave->pi_Length) + " frames (" + std::to_string(wave->pi_Length * w.blockAlign) +
                " bytes of sound data), the file holds " + std::to_string(w.fileSize) + " bytes, sound data for " +
                std::to_string(w.Frames()) + " frames; the frames present are used\n";
    };
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (pi->pi_Kind != 2) check(pi, t);
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) check(o->ple_Source, o->ple_Sample);
    }
    return text;
}

// What became of the sources since `before` was taken: the first one that lost frames
// (`cut`), else a note on one that was deleted while it was read (Linux keeps an open
// file readable, so its play was whole) or that could not be looked at again (no
// descriptor left), in words; empty when all are as they were.
struct SourceCheck {
    std::string text;
    bool cut = false;
    bool changed = false;  // written over while it was read: what played may not be the file
};

SourceCheck SourceCutSince(const SourceFrames& before) {
    SourceCheck note;
    for (const auto& [name, was] : before) {
        const std::string local = plat::os::ToLocalPath(name);
        std::string problem;
        int64_t now = WavFramesPresent(name, &problem);
        SourceState state;
        const bool stated = StatOf(local, &state);
        if (now < 0) {
            const int err = errno;
            if (!stated && errno == ENOENT) {
                if (note.text.empty()) note.text = local + " was deleted while it was read; the play read it whole";
                continue;
            }
            if (err == EMFILE || err == ENFILE) {
                if (note.text.empty())
                    note.text = local + " could not be looked at again after the play: " + std::strerror(err) +
                                " (the program had no file descriptor left)";
                continue;
            }
            // A file as long as before that no longer reads as a WAV file was written
            // over, not cut.
            if (stated && state.size >= was.size)
                return {local + " was changed while it was read: it is no longer a WAV file (" + problem +
                            "); what played is not the file as it was",
                        false, true};
            now = 0;
        }
        if (now < was.frames)
            return {local + " was cut while it was read (" + std::to_string(now) + " of " + std::to_string(was.frames) +
                        " frames left)",
                    true};
        if (stated && (state.mtimeNs != was.mtimeNs || state.size != was.size) && !note.changed)
            note = {local + " was written while it was read; what played may not be the file as it is now", false, true};
    }
    return note;
}

// What a request to end the process (SIGTERM, SIGINT) stops: the application's
// window ends as File > Exit ends it; a play ends its output, a bounce its render;
// then the program shuts down as it does at its end.
enum class RunKind { Application, Play, Bounce };
std::atomic<RunKind> g_runKind{RunKind::Application};

// The status and message of a run that a request to end the process cut short.
int EndedByRequest(const char* file) {
    const int sig = plat::os::TerminationRequested();
    std::fprintf(stderr, "%s: %s stopped: the program was asked to end (%s)\n", GetProductName(), file,
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + sig;
}
}  // namespace

void OnProgramTerminationRequest(int) {
    switch (g_runKind.load()) {
        case RunKind::Application: RequestApplicationExit(); break;
        case RunKind::Play: NotePlayEnd(); break;
        case RunKind::Bounce: KeepRunning = 0; break;
    }
}


int RunCommandLine(CommandLine& line) {
    const std::string& display = line.display;
    const std::string& settingsFile = line.settingsFile;
    BounceCommandOptions& bounce = line.bounce;
    const bool bouncing = line.bouncing;
    // Play once: --play FILE, or a single file with an explicit headless display (scripts).
    const bool headless = display == "headless" || display == "none";
    const bool playOnce = bouncing || line.play ||
                          (line.args.size() == 1 && headless && line.screenshot.empty() && line.args[0][0] != '-');
    if (!playOnce) {
        AppOptions options;
        options.display = display;
        options.settingsFile = settingsFile;
        options.screenshot = line.screenshot;
        options.args = line.args;
        if (!options.screenshot.empty() && options.display.empty()) options.display = "headless";
        return RunApplication(options);
    }
    const char* const file = line.args[0].c_str();
    // A file that cannot be read is refused before anything starts, with the reason.
    if (const int refused = RefuseUnreadableInput(file)) return refused;
    std::string backend;
    // A mixdown plays through no device: the playback thread is left to a play start.
    // Nor does it listen for partner programs: the channel stays free for a session.
    g_runKind = bouncing ? RunKind::Bounce : RunKind::Play;
    if (bouncing) {
        SetPlaybackThreadOnDemand(true);
        SetPartnerLinkLeftToSessions(true);
        SetRunWithoutWindows(true);
    }
    if (!StartProgram(display, &backend, settingsFile)) {
        std::fprintf(stderr, "%s: the engine could not start\n", GetProductName());
        return 1;
    }
    // A mixdown only reads its sources: nothing is built or written beside them.
    // Nor is any of its steps undone: the project keeps no undo copies.
    if (bouncing) {
        SetWaveProjectsReadOnly(true);
        SetUndoCopiesLeftOut(true);
    }
    const std::string path = plat::os::ToWindowsPath(file);
    // The file named on the command line is the user's own choice; the files it names are not.
    const plat::vst::UserOpensFiles user(path);
    const size_t dot = path.rfind('.');
    const bool editList = dot != std::string::npos && strcasecmp(path.c_str() + dot, ".EDL") == 0;
    const bool project = editList || (dot != std::string::npos && strcasecmp(path.c_str() + dot, ".VIP") == 0);
    ProjektInfo* pi = nullptr;
    bool incomplete = false;  // parts of the file could not be used: the play does not count as done
    bool cut = false;         // the file is cut short: what it holds plays
    if (editList) {
        // An edit list becomes a new virtual project named after the file.
        const size_t slash = path.find_last_of("\\/");
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1, dot - (slash + 1));
        if (MmioHandle h = OpenWaveFile(path, MMIO_READ, 0)) {
            EdlImportResult imported;
            ReadEdlFile(h, name.c_str(), &imported);
            CloseWaveFile(h);
            pi = imported.project;
            incomplete = imported.errorCount > 0;
        }
    } else if (project) {
        pi = LoadProjektFile(path, 0, 0, 1, 0);
    } else {
        // AIFF, AIFC and Ogg Vorbis go through the import; WAV files are played as they stand.
        if (IsMediaStreamOnlyFile(path)) {
            // Converted once into a wave file beside it (or in the cache folder), which plays.
            // One cut short or damaged plays what decodes, and the exit status says so.
            MediaStreamConversion conversion;
            pi = ImportMediaStreamFileAs(path.c_str(), SideFileLocation(path + ".WAV"), &conversion);
            if (!pi) {
                ReportInputFailure(file, conversion.problem.empty() ? "its audio stream could not be converted into a wave file"
                                                                    : conversion.problem);
                StopProgram();
                // Cut before any of its audio: the status says it is cut.
                return conversion.problem.rfind("cut at byte ", 0) == 0 ? kExitDamaged : 1;
            }
            if (!conversion.note.empty()) std::fprintf(stderr, "%s: %s: %s\n", GetProductName(), file, conversion.note.c_str());
            if (!conversion.damage.empty()) {
                cut = true;
                std::fprintf(stderr, "%s: %s is %s; what decodes plays (converted into %s)\n", GetProductName(), file,
                             conversion.damage.c_str(), plat::os::ToLocalPath(conversion.file).c_str());
            }
        } else if (plat::codec::OggVorbisDecoder::IsOggFile(plat::os::ToLocalPath(path)) || IsMediaReaderFile(path.c_str())) {
            // Ogg Vorbis, MP3, MPEG audio, codec WAV and AVI sound are read through their readers.
            // One cut short plays what it holds, and the exit status says it is damaged.
            // One damaged plays what decodes, named as damaged.
            const std::string damage = CompressedFileDamage(path);
            const std::string why = damage.empty() ? CompressedFileCut(path) : std::string();
            pi = OpenAudioFileByType(path.c_str());
            const char* const plays = pi && pi->pi_Length > 0 ? "what it holds plays" : "nothing of it decodes";
            // Cut before its audio, it opens not at all: the status says it is cut.
            if (!pi && !why.empty()) {
                std::fprintf(stderr, "%s: %s is cut short: %s; %s\n", GetProductName(), file, why.c_str(), plays);
                StopProgram();
                return kExitDamaged;
            }
            if (pi && !why.empty()) {
                cut = true;
                std::fprintf(stderr, "%s: %s is cut short: %s; %s\n", GetProductName(), file, why.c_str(), plays);
            } else if (pi && !damage.empty()) {
                cut = true;
                std::fprintf(stderr, "%s: %s is %s; %s\n", GetProductName(), file, damage.c_str(), plays);
            }
        } else if (CanImportWithQuickTime(path.c_str())) {
            // A header whose fields cannot be used is named with the field and its value.
            if (const std::string damage = AiffHeaderDamage(plat::os::ToLocalPath(path)); !damage.empty()) {
                ReportInputFailure(file, "a damaged AIFF file (" + damage + ")");
                StopProgram();
                return 1;
            }
            // An AIFF whose sound data end before the frames its header states is cut:
            // the frames present play, and the exit status says it is damaged.
            int64_t present = 0, stated = 0;
            if (AiffFileIsCut(path.c_str(), &present, &stated)) {
                cut = true;
                std::fprintf(stderr, "%s: %s is cut at %lld frames (the header states %lld); the frames present play\n",
                             GetProductName(), file, static_cast<long long>(present), static_cast<long long>(stated));
            }
            pi = OpenAudioFileByType(path.c_str());
        } else if (IsMidiFile(path)) {
            // A MIDI file holds no sound of its own: a play or a bounce does not take it. What
            // is wrong with a damaged one is named all the same.
            bool midiCut = false;
            const std::string damage = MidiFileDamage(path, &midiCut);
            ReportInputFailure(file, (damage.empty() ? std::string("it is a MIDI file") : "it is a damaged MIDI file (" + damage + ")") +
                                         ", not a sound file (a play or a bounce takes a sound file, a project .VIP or an "
                                         "edit list .EDL; open a MIDI file in the program's window)");
            StopProgram();
            return midiCut ? kExitDamaged : 1;
        } else if (const std::string library = LibraryKindOf(path); !library.empty()) {
            // A library is no sound file: nothing of it is loaded or read as one.
            std::fprintf(stderr, "%s: %s could not be opened: it is %s, not a sound file (a play or a bounce takes a "
                                 "sound file, a project .VIP or an edit list .EDL)\n",
                         GetProductName(), file, library.c_str());
            StopProgram();
            return 1;
        } else if (const NotAWave no = NotAWaveFile(path); !no.what.empty()) {
            ReportInputFailure(file, no.what);
            StopProgram();
            // Cut before any audio: nothing played, and the status says it is cut.
            return no.cut ? kExitDamaged : 1;
        } else {
            pi = OpenWaveAsProjekt(path, &cut);
        }
    }
    if (pi && pi->pi_Kind == 2) {
        // Objects whose audio file was not found stay silent.
        int32_t missing = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT && !o->ple_Source) ++missing;
        if (missing > 0) {
            std::fprintf(stderr, "%s: %d objects of %s have no audio file and stay silent\n", GetProductName(),
                         static_cast<int>(missing), file);
            incomplete = true;
        }
    }
    if (pi && project) {
        // A take that holds less than its project states plays or mixes short: said
        // with what is wrong, and the exit status says it as for a cut file.
        std::vector<ProjektInfo*> shortWaves;
        const std::string shortOnes = SourcesShortOfTheirProjects(pi, &shortWaves);
        // Their headers are only read: the length they state stays as it is.
        for (ProjektInfo* w : shortWaves) w->pi_Flags |= PF_READONLY;
        if (!shortWaves.empty()) SetWaveProjectsReadOnly(true);
        for (size_t at = 0, end; (end = shortOnes.find('\n', at)) != std::string::npos; at = end + 1)
            std::fprintf(stderr, "%s: %s\n", GetProductName(), shortOnes.substr(at, end - at).c_str());
        cut = cut || !shortOnes.empty();
    }
    if (!pi && project) ReportInputFailure(file, editList ? "not a readable edit list" : "not a readable project");
    int result = 1;
    AttachSyncProject(pi);
    if (pi) {
        EngineSettings& s = GetEngineSettings();
        if (project) {
            // All tracks and buses play through the selected output; a project with a
            // surround bus keeps its own outputs, the bus's channels are the speakers.
            if (!FindSurroundAuxBus(pi)) pi->pi_OutputMode = 1;
        } else {
            // Play the file as it stands: the device format follows the file's depth, no start fade.
            SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
            s.Flags2 &= ~0x300u;
            if (first && first->si_Bits <= 16) s.Flags2 |= 0x200u;
            TakeEngineSettingsAsHandedOver();  // the file's own device word is not kept
            NoPlayStartStopFades = 1;
        }
        const SourceFrames sources = SourcesOf(pi);
        if (bouncing && incomplete) {
            // A mix without some of its parts (sources that could not be opened, for
            // want of descriptors or otherwise) is not made: nothing is written under
            // the output's name, and a file there keeps its bytes.
            std::fprintf(stderr, "%s: the bounce into %s is not made: parts of %s could not be used (see above)\n",
                         GetProductName(), bounce.out.c_str(), file);
            DeleteProjekt(pi);
            StopProgram();
            return 1;
        }
        if (bouncing) {
            bounce.unattended = backend == "headless";
            result = RunCommandLineBounce(pi, bounce) == 0 ? 0 : 1;
            if (plat::os::TerminationRequested()) result = EndedByRequest(file);
            // A file cut short or damaged was mixed as far as it decodes: the bounce was
            // made and is short, which the exit status says as a play's does.
            if (cut && result == 0) {
                std::fprintf(stderr, "%s: the bounce into %s is short: %s is cut short or damaged (see above)\n",
                             GetProductName(), bounce.out.c_str(), file);
                result = kExitDamaged;
            }
            const SourceCheck sourceCut = SourceCutSince(sources);
            if (sourceCut.cut || sourceCut.changed) {
                std::fprintf(stderr, "%s: the bounce into %s is %s: %s\n", GetProductName(), bounce.out.c_str(),
                             sourceCut.cut ? "short" : "not the mix of its sources as they are", sourceCut.text.c_str());
                // A source that lost its end: the frames present were mixed, short.
                result = sourceCut.cut && (result == 0 || result == kExitDamaged) ? kExitDamaged : 1;
            } else if (!sourceCut.text.empty()) {
                std::fprintf(stderr, "%s: %s\n", GetProductName(), sourceCut.text.c_str());
            }
            DeleteProjekt(pi);
            StopProgram();
            return result;
        }
        char device[160];
        GetAudioOutDeviceName(s.PlayDevice, device, sizeof device, 0);
        std::printf("%s: playing %s on \"%s\" (audio output %s, display %s)\n", GetProductName(), file, device,
                    plat::audio::OutputBackendSpec().c_str(), backend.c_str());
        std::fflush(stdout);
        result = PlayProjektOnce(pi) && !incomplete ? 0 : 1;
        if (plat::os::TerminationRequested()) {
            DeleteProjekt(pi);
            StopProgram();
            return EndedByRequest(file);
        }
        if (incomplete) std::fprintf(stderr, "%s: %s was played without the parts that could not be used\n",
                                     GetProductName(), file);
        // A file cut short or damaged played what it holds (its reader may stop where the
        // damage begins, which ends the play early); the exit status says it is damaged.
        // A file that holds no frame at all played nothing.
        if (cut && !incomplete && (result == 0 || pi->pi_Length > 0)) result = kExitDamaged;
        // What was played but not kept (a full disk under the file device), or a source
        // that lost its end while it played: the run ended short.
        const std::string lost = plat::audio::WaveOutFailure();
        if (!lost.empty()) {
            std::fprintf(stderr, "%s: the play of %s ended short: %s\n", GetProductName(), file, lost.c_str());
            result = 1;
        }
        const SourceCheck sourceCut = SourceCutSince(sources);
        if (sourceCut.cut) {
            // The frames present played (the reads past the new end failed): the play
            // is cut short, as the exit status says, unless its output was lost.
            std::fprintf(stderr, "%s: the play of %s ended short: %s\n", GetProductName(), file, sourceCut.text.c_str());
            if (lost.empty() && !incomplete) result = kExitDamaged;
        } else if (sourceCut.changed) {
            std::fprintf(stderr, "%s: the play of %s is not whole: %s\n", GetProductName(), file, sourceCut.text.c_str());
            result = 1;
        } else if (!sourceCut.text.empty()) {
            std::fprintf(stderr, "%s: %s\n", GetProductName(), sourceCut.text.c_str());
        }
        DeleteProjekt(pi);
    } else if (!project) {
        std::fprintf(stderr, "%s: %s could not be opened\n", GetProductName(), file);
    }
    StopProgram();
    return result;
}

// Plug-in libraries: opening and closing them, their entry, calls into plug-in
// code that survive the plug-in's faults, and tests of a library in a child process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vst/VstAbi.h"

namespace plat::vst {

// Opens a library by its Windows-form path; null when it cannot be loaded (the
// loader's reason in *error when given).
void* OpenPluginLibrary(const std::string& path, std::string* error = nullptr);
void ClosePluginLibrary(void* library);
// The library's plug-in entry: "VSTPluginMain", else "main"; null when it has neither.
::vst::EntryProc FindPluginEntry(void* library);
// The address a library exports under `name` (the hosts of other library families
// bind their entries by name); null when it has none.
void* FindLibraryExport(void* library, const char* name);

// Runs fn(arg) so that a fault inside it (a bad memory access, a bad instruction, a
// division trap, an abort or a C++ exception) abandons the call instead of ending the
// program. False when the call was abandoned. Calls may nest.
bool GuardedPluginCall(void (*fn)(void*), void* arg);
template <class Fn>
bool GuardedPluginCall(Fn&& body) {
    auto trampoline = [](void* p) { (*static_cast<std::remove_reference_t<Fn>*>(p))(); };
    return GuardedPluginCall(trampoline, &body);
}

// Runs the probe with `probeArgs` in a fresh process of its own and hands back what it
// printed: the running executable itself where the program said it answers that
// (ProbeInThisExecutable), so that a library runs in the probe as it will in the
// program, else the probe program that lies beside this one (kProbeProgramName). A
// process started afresh holds no lock another thread of this one had taken (a copy of
// a process with several threads may wait forever for such a lock in its first
// allocation or in the loader). The probe is no child of the program: a process
// started between them starts it in a process group of its own and ends at once, so
// that the probe's parent is the system's; the program reaps the one between, and
// the probe's answer comes through a pipe. Where the probe program cannot be started,
// `work` runs in a copy of this process instead. False when the probe printed nothing
// (it died or found the library unusable) or was killed, with its process group,
// after `timeoutMs`; the program itself is never touched by what the library does
// there. `timedOut`, when given, says whether it was killed for want of an answer.
inline constexpr const char* kProbeProgramName = "qor8_probe";
inline constexpr const char* kProbeOption = "--probe-library";
// Where the program probes in its own executable, the probe is started with the
// command line a direct open has (the name the program was started by, its options and
// the library's path), the program's stdin, environment and start-up signal state, and
// the request comes through a pipe: the environment variable
// kHandOffVariable names its descriptor, which holds kHandOffWords and the library's
// kind. TakeProbeHandOff reads it, closes it and removes the variable (its bytes in
// the process's first environment block too) before anything is loaded.
inline constexpr const char* kHandOffVariable = "QOR_HANDOFF_FD";
inline constexpr const char* kHandOffWords = "qor8-library-request";
// The kind asked for ("synth", "vst"), "" where the process was not started as a probe;
// a probe takes the name `argv0` ends in as its process name, as the program has it.
std::string TakeProbeHandOff(const char* argv0);
// Called at the start of a program whose main answers kProbeOption and the hand-off as
// the probe program answers its arguments, with its own arguments: the probe gets the
// name it was started by and its options ("--name[=value]" before any "--"), and the
// signal mask and ignored signals it has now.
void ProbeInThisExecutable(int argc, char** argv);
bool RunInChildProcess(const std::vector<std::string>& probeArgs, const std::function<std::string()>& work,
                       std::string* result, int timeoutMs = 20000, bool* timedOut = nullptr);

// The files the user opens or adds himself in the command that runs now (File > Open,
// Load Audio file, the command line, a drop, the synthesizer dialog), by their
// Windows-form paths: a library among them may be loaded into the program once a
// child process ran it; a library that a project, session or edit list names is not
// among them. The scope holds for the thread that made it, while it lives.
class UserOpensFiles {
public:
    explicit UserOpensFiles(const std::string& path);
    explicit UserOpensFiles(const std::vector<std::string>& paths);
    ~UserOpensFiles();
    UserOpensFiles(const UserOpensFiles&) = delete;
    UserOpensFiles& operator=(const UserOpensFiles&) = delete;

private:
    size_t added_ = 0;
};
// Whether the file at a Windows-form path (the same file under any of its names) is
// one the user opens in a scope of this thread.
bool UserOpensFile(const std::string& path);

}  // namespace plat::vst

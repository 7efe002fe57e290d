// Handing audio to other programs: "Send wave file to external program" (CForge,
// command 33195 of a hard-disk wave project), the start-result messages, the lookup
// of another program of the maker, and the CD track side file of a bounce.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/dialogs/DialogClass.h"

struct ProjektInfo;

// Template 202: edit 101 holds the program path, button 3 browses.
class CForge : public plat::win::DialogWindow {
public:
    explicit CForge(plat::win::HWND parent = nullptr);
    std::string path;

protected:
    void DoDataExchange(plat::win::DataExchange& dx) override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
};

// The handler of command 33195: for a hard-disk wave project of one sample in wave
// format, asks for the program, closes the project and starts the program with the
// wave file as its one argument. The program path is checked before anything is
// closed; the project's side files are deleted only after the program started.
// Returns the start result (33 and above: started; below: the message's number);
// 0 when nothing was started (not qualified, cancelled).
int SendToExternalProgram(ProjektInfo* pi, std::string* programPath);
// Shows the message of a failing start result (below 32); nothing for 32 and above.
void WinExecErrorMessage(int result);
// The start result for a system error number of a failed start.
int StartResultFromError(int err);
// Reads "ProgramPath" and "ProgramEXE" of the key SOFTWARE\Brenk\<key> of the local
// machine; non-zero when both exist and the joined file exists.
int FindMakerProgram(const std::string& keyName, std::string* out);
// Writes the CD track side file (ini) of a virtual project for the range start..end
// (end 0: the project's length), positions scaled to the target's rate.
void WriteCdTrackInfoFile(ProjektInfo* pi, ProjektInfo* target, const std::string& fileName, int32_t start,
                          int32_t end);

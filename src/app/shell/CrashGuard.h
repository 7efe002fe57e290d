// The crash guard: the process-wide crash filter (fatal signals on an alternate
// stack and std::terminate), the guarded regions of the message pump and the worker
// loops, the crash report appended to "Crash.log", and the modal "Crash Guard" dialog
// (resource 433) that lets the user save the open projects before the program ends.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <ucontext.h>

#include "platform/win/dialogs/DialogClass.h"

struct ProjektInfo;

// Exception codes in the numbering the report shows. Signals map onto the
// matching codes (SIGSEGV: ACCESS_VIOLATION, SIGFPE: the divide and float codes,
// SIGILL: ILLEGAL/PRIV_INSTRUCTION, SIGBUS: DATATYPE_MISALIGNMENT/IN_PAGE_ERROR);
// a C++ exception has kCxxExceptionCode; any other signal is kSignalCodeBase + its number.
constexpr uint32_t kCxxExceptionCode = 0xE06D7363u;
constexpr uint32_t kSignalCodeBase = 0xE0000000u;

// The exception being handled: its code, the instruction address, the register
// context (null for a C++ exception, which has none), and for a C++ exception its
// description.
struct CrashException {
    uint32_t code = 0;
    uint64_t address = 0;
    const ucontext_t* context = nullptr;
    const char* description = nullptr;  // C++ exceptions: the guarded region and what()
    bool continuable = false;           // only a C++ exception leaves the program able to go on
};

// The name of an exception code: the fixed table, then the system's signal text for
// the signal codes, the description for a C++ exception, else "Unknown exception".
std::string GetExceptionName(uint32_t code);
// The checksum of a file as the report lists it (0 when it cannot be opened).
uint32_t CrashFileChecksum(const char* path);
// The failure text of an exception (string 1021 with the module, address, code, name).
std::string CrashFailureText(const CrashException& e);

// Installs the process-wide filter: handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT on an alternate signal stack, and a terminate handler. On a crash no guard
// catches, it appends the crash report and then lets the previous disposition decide
// (the previous handler runs, or the default action ends the process). Also computes
// the crash log path. Called first thing in main.
void InstallTopLevelCrashFilter();
// Puts the previous dispositions back (normal exit; tests).
void RemoveTopLevelCrashFilter();
// Recomputes the crash log path the signal handlers write to (after the path changes).
void RefreshCrashLogPath();
// Gives the calling thread an alternate signal stack (worker threads that should
// report a stack overflow; the main thread gets one at install).
void EnsureCrashSignalStack();

// Appends the crash report of `e` (separator, failure text, threads, program and
// modules, system) to the crash log; with `withStack` the call-stack section
// follows. Usable from a signal handler: nothing allocates.
void WriteCrashReport(const CrashException& e, bool withStack);

// The filter of every guarded region (the dialog runs on the calling thread when it
// is the main thread). Returns 1: the region is abandoned and the caller goes on; or
// ends the program with exit code -1 ("Exit Program", too many nested crashes, or a
// crash after a signal). Every return lowers the nesting counter again.
int CrashGuardFilter(const CrashException& e);

// Runs `fn` as a guarded region named `where`. A C++ exception is caught, reported
// and handed to CrashGuardFilter; false then. With `recoverSignals`, a fault signal
// raised by the region's own code (SIGSEGV, SIGBUS, SIGFPE, SIGILL sent by the
// kernel) is reported from the handler, which then jumps back here so that the
// dialog runs outside the signal handler; after a signal the program is never
// continued (the dialog offers saving and Exit only). Without it a signal goes to
// the process-wide filter. Recovery is only asked for on the user-interface thread:
// a worker unwound by a jump would leave its device and queue locks held.
bool RunGuarded(const char* where, const std::function<void()>& fn, bool recoverSignals = false);

// The message pump's hook: dispatches one message in a guarded region with signal
// recovery. False when the message was dropped after a crash ("Continue Program").
bool GuardedDispatch(const std::function<void()>& dispatch);

// Installs the guarded-call hook of the worker loops; part of the program's start-up.
void InstallCrashGuardHooks();

// The project saving the dialog calls; tests and the document class provide them.
struct CrashGuardHooks {
    // Saves a wave project when its data are modified; 1 saved or nothing to save.
    int (*saveWaveProjectIfModified)(ProjektInfo* pi) = nullptr;
    // Saves a virtual project under a name the user chooses (proposed: its own).
    int (*saveProjectAs)(ProjektInfo* vip) = nullptr;
    // The main frame's window, the dialog's owner (none: the dialog has no owner).
    plat::win::HWND (*mainFrameWindow)() = nullptr;
};
CrashGuardHooks& GetCrashGuardHooks();

// Test seams: the program's end after "Exit Program" (default: exit(-1)), and the
// nesting counter.
void SetCrashGuardExit(void (*exitFn)(int code));
int32_t CrashNestingCount();

// The "Crash Guard" dialog.
class CCrashDialog : public plat::win::DialogWindow {
public:
    CCrashDialog(const std::string& failureText, bool continuable, plat::win::HWND owner = nullptr);

    void FillProjectList();
    void SaveSelected(bool complete);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    void OnCancel() override {}  // Escape and the close box do nothing

private:
    std::string failureText_;
    bool continuable_;
};

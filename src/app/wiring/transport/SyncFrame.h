// Start-up wiring of the synchronisation: the hooks the play engine calls (start of
// the sync outputs, MIDI clock stop), the status texts, and the window that receives
// the sync engine's, machine control's and partners' messages until the main frame
// takes them over (the main frame's window procedure then calls
// HandleSyncFrameMessage itself).
#pragma once

#include <string>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

// Installs the sync code's hooks; part of InstallEngineServices.
void InstallSyncServices();
// Opens the MIDI device layer and the sync message window, which receives the sync
// messages the engine posts while there is no main window; with partner messages enabled
// (RunFlags 0x80) the partner channel listens at `partnerPath` (empty: the default
// path). Returns the window.
plat::win::HWND StartSyncFrame(const std::string& partnerPath = std::string());
// A run that only renders a file (a command-line mixdown) leaves the partner channel
// to the sessions the user works in: it does not listen, so it neither takes the
// channel from a session started meanwhile nor pays for the listener. Call before
// StartSyncFrame.
void SetPartnerLinkLeftToSessions(bool left);
// Closes the sync ports and the partner channel and destroys the window (program exit).
void StopSyncFrame();
// With "ENABLE_CM" on, opens the partner programs' messages (their channel, or the
// one at `partnerPath`) and greets the partners; PostCmClose tells them the program
// closes and ends the channel.
void RegisterCmMessages(const std::string& partnerPath = std::string());
void PostCmClose();
plat::win::HWND SyncFrameWindow();
// The project the program works on: it inherits the current state and its image
// becomes current, as when its view gets the focus.
void AttachSyncProject(ProjektInfo* pi);

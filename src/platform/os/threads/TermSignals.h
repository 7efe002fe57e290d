// Requests to end the program (SIGTERM, SIGINT) handed to the program's own exit:
// a thread of their own receives them and calls a function, so that the program
// ends as its own exit does (settings saved, temporary files removed). A second
// request while the first is handled ends the process at once.
#pragma once

namespace plat::os {

// Blocks SIGTERM and SIGINT in the calling thread (and so in every thread it starts
// later: call it before any other thread starts) and starts the thread that takes
// them; `onRequest` runs on that thread with the signal's number, once.
void HandleTerminationRequests(void (*onRequest)(int signal));
// Ends the thread that takes the requests for a while (a copy of the process is made
// while only one thread runs); a request that comes meanwhile waits for
// ResumeTerminationRequests, which starts the thread again.
void PauseTerminationRequests();
// Asks the thread to end without waiting for it (PauseTerminationRequests then
// waits): other threads can be ended meanwhile.
void AskTerminationRequestsToPause();
void ResumeTerminationRequests();
// The signal whose request arrived (SIGTERM, SIGINT), or 0.
int TerminationRequested();

}  // namespace plat::os

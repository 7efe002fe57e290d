// A request to end the running application from outside its window (a signal).
#pragma once

// Ends the running application as File > Exit does; any thread may ask. A request
// made before the main window runs its loop is acted on when it starts.
void RequestApplicationExit();

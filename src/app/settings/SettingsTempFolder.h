// The program's temporary-files folder (under the TempFilePath setting): emptied at
// start and at exit, but only while no other running copy of the program uses it.
// Every copy holds a shared advisory lock on a lock file in the folder for its whole
// run; emptying the folder needs the exclusive lock, which a copy only gets while it
// is the only one.
#pragma once

#include <string>

// The name of the lock file inside the temporary-files folder (never deleted).
extern const char* const kTempFolderLockName;

// Deletes every file in the temporary-files folder (not the sub-folders and not the
// lock file), then creates the folder and its missing parents. True when the folder
// exists afterwards.
bool ClearTemporaryFolder();

// Start of the run (after the settings named the folder): creates the folder, takes
// the lock and empties the folder when no other copy holds it. A second call for
// another folder lets the first one go. True when this copy emptied the folder.
bool AcquireTemporaryFolder();
// End of the run: empties the folder when no other copy holds the lock, then lets
// the lock go. True when the folder was emptied.
bool ReleaseTemporaryFolder();
// The folder the lock is held on (Windows form), empty when none.
const std::string& LockedTemporaryFolder();

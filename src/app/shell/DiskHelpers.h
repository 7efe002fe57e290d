// Drive facts the shell leans on: whether a path lies on a CD-ROM.
#pragma once

#include <string>

// Whether the file system that holds a (Windows-form) path is a CD-ROM: an iso9660
// or udf file system, or one mounted from an optical drive (/dev/sr*, /dev/scd*,
// /dev/cdrom*), after the kernel's mount table.
bool IsCdRomPath(const std::string& path);
// The same for a local absolute path over a mount table text (the format of
// /proc/self/mounts: device, mount point, type, … with blanks escaped as \040).
bool IsCdRomPathIn(const std::string& localPath, const std::string& mountTable);
// The mount table file IsCdRomPath reads; empty restores /proc/self/mounts.
void SetMountTableFile(const std::string& path);

// ---- Free space, mounted file systems ----

#include <cstdint>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"

struct ProjektInfo;

// Free bytes of the file system that holds the path (all of its free bytes, not the
// caller's share), or all ones when they cannot be determined. While recording, a
// value asked of the same file system less than 2000 ms ago is answered from the
// cache (one value per file system, one time stamp for all).
uint64_t GetDiskFreeBytes(const std::string& path);
// Forgets the cached values (tests).
void ResetDiskFreeCache();

// A mounted file system of the machine's storage: mount point (local form), whether
// it is a CD-ROM. Pseudo file systems (proc, sysfs, cgroup, tmpfs ...) are left out;
// each file system once.
struct MountedFileSystem {
    std::string mountPoint;
    bool cdrom = false;
};
std::vector<MountedFileSystem> MountedFileSystems();
std::vector<MountedFileSystem> MountedFileSystemsIn(const std::string& mountTable);
// The lines the system information and the memory survey list: the mount point, a
// blank, the free space as a size and a blank, then " (CD-ROM)" for CD-ROMs;
// file systems without a free-space value are left out.
std::vector<std::string> FreeSpaceLines();

// ---- Consistency ----

// Checks the track and object lists of a virtual project and repairs them (counts
// cut back to the records found; flag 1 removes objects of no length, flag 2 objects
// hidden behind the next one); every finding goes to the crash log, the first of a run
// under a dated separator. 1 when skipped because the last run was less than 1000 ms
// ago, else 0.
int CheckProjectStructure(ProjektInfo* pi, uint32_t flags);
// Lets the next CheckProjectStructure run at once (tests).
void ResetProjectStructureClock();
// Moves every section's visible window of every track inside 0..project length and
// caps the range edges; returns the project.
ProjektInfo* ClampRangesToProjectLength(ProjektInfo* pi);
// Shows a message when a project counter went negative; 1.
int CheckAllProjects();

// ---- Memory survey (template 143, command 32975) ----

class CAdminist : public plat::win::DialogWindow {
public:
    explicit CAdminist(plat::win::HWND parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
void ShowMemorySurvey();
// The program's memory: the engine's 45 memory categories and the play cache.
int64_t ProgramMemoryBytes();
// Command 32975; true when claimed.
bool MemorySurveyCommand(unsigned id, int code);
// The engine's trace switch the survey's check box shows (bit 0x100 of its flag word).
bool& EngineTraceSwitch();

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

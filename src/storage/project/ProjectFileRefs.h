// The audio files a project file names: the "file" records of its LIST "phys"
// chunks, read without opening the project (the delete-project dialog lists them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ProjectFileRef {
    std::string folder;    // the audio file's folder as stored (130-byte field)
    std::string name;      // its file name (130-byte field)
    std::string fullPath;  // its full path (260-byte field); empty in older files
};

struct ProjectFileRefs {
    bool opened = false;  // the file could be opened for reading (set by ReadProjectFileRefsOf)
    bool ok = false;  // the file is a well-formed "TRUV" form (refs may be kept when not)
    std::string error;
    std::vector<ProjectFileRef> refs;
};

// Reads the references of a project held in memory. A "file" record gives at most its
// first 520 bytes, the rest read as zero (older files have shorter records). What is no
// "TRUV" form gives nothing; a form that is cut, has a chunk reaching past its end or
// nests a list inside "phys" gives the records read whole before the damage, with ok
// false and the damage named. A field without its terminator inside its size holds a
// path longer than the field: that record is refused, never cut.
ProjectFileRefs ReadProjectFileRefs(const uint8_t* data, size_t size);
// The same for a file (Windows-form path), opened read-only; the error names it.
ProjectFileRefs ReadProjectFileRefsOf(const std::string& path);

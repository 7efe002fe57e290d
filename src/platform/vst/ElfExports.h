// What a library file exports, read from its bytes as the dynamic loader reads them:
// the ELF header, the program headers, the dynamic segment, and through its symbol
// and string tables and hash table the dynamic symbols. Nothing of the file is
// loaded or run; every offset and size is checked against the file's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat::vst {

class ElfExports {
public:
    // Reads `size` bytes at `offset` into `out`; false when they are not all there.
    using ReadAt = std::function<bool(uint64_t offset, void* out, size_t size)>;

    // The file at a local path, or bytes in memory (which must outlive the reader).
    static ElfExports OfFile(const std::string& localPath);
    static ElfExports OfBytes(const uint8_t* bytes, size_t size);
    static ElfExports OfReader(ReadAt read, uint64_t fileSize);

    // Empty for a well-formed shared object of this machine (64-bit, little-endian,
    // this processor, ET_DYN, a dynamic segment with a symbol table, a string table and
    // a hash table inside the file; an executable marked position-independent is none,
    // the loader refuses to open one); else why it is not one, in words.
    const std::string& Problem() const { return problem_; }
    bool IsSharedObject() const { return problem_.empty(); }

    // Whether the loader finds `name` among the file's definitions: a symbol of that
    // name defined in the file (not an import), bound global or weak, of a kind the
    // loader hands out, found through the file's hash table (GNU first, else SysV) as
    // the loader looks it up. False for a file that is no shared object.
    bool Exports(const char* name) const;

private:
    ReadAt read_;
    uint64_t size_ = 0;
    std::string problem_;
    // File offsets of the tables the dynamic segment names, and the bytes each may
    // use (to the end of the loaded segment that holds it; the strings' stated size).
    uint64_t symtab_ = 0, strtab_ = 0, gnuHash_ = 0, sysvHash_ = 0;
    uint64_t symAvail_ = 0, strsz_ = 0, gnuAvail_ = 0, sysvAvail_ = 0;
    bool hasGnuHash_ = false, hasSysvHash_ = false;

    void Parse();
    bool Read(uint64_t offset, void* out, size_t size) const;
    bool SymbolMatches(uint32_t index, const char* name) const;
    bool LookUpGnu(const char* name) const;
    bool LookUpSysv(const char* name) const;
};

}  // namespace plat::vst

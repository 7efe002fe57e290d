// Dynamic symbols of a library file, read from its bytes (see ElfExports.h).
#include "platform/vst/ElfExports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace plat::vst {

namespace {

// The processor this program is built for, as ELF numbers it.
#if defined(__x86_64__)
constexpr uint16_t kMachine = 62;  // EM_X86_64
#elif defined(__aarch64__)
constexpr uint16_t kMachine = 183;  // EM_AARCH64
#elif defined(__riscv) && __riscv_xlen == 64
constexpr uint16_t kMachine = 243;  // EM_RISCV
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr uint16_t kMachine = 21;  // EM_PPC64
#else
constexpr uint16_t kMachine = 0;  // no library file is taken for one of this machine
#endif

// Record sizes of the 64-bit ELF layout. Parse refuses a file that states another size for its
// program headers or symbols, so the fixed field offsets used below hold.
constexpr size_t kHeaderBytes = 64, kProgramHeaderBytes = 56, kDynamicBytes = 16, kSymbolBytes = 24;
constexpr uint32_t kPtLoad = 1, kPtDynamic = 2;
constexpr int64_t kDtNull = 0, kDtHash = 4, kDtStrtab = 5, kDtSymtab = 6, kDtStrsz = 10, kDtSyment = 11,
                  kDtGnuHash = 0x6ffffef5, kDtFlags1 = 0x6ffffffb;
constexpr uint64_t kDf1Pie = 0x08000000;
constexpr uint16_t kShnUndef = 0, kShnAbs = 0xfff1;
constexpr uint8_t kSttTls = 6;
// The symbol kinds the loader hands out: no type, object, function, common, TLS, indirect function.
constexpr uint32_t kAllowedKinds = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 10);

// The value is put together byte by byte, so p needs no alignment and the host's byte order does
// not matter.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// Whether [offset, offset + size) lies within `limit` bytes, without overflow.
bool Within(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

// Characters are taken as unsigned, since bytes above 127 would otherwise change the sum, and h
// wraps at 32 bits by design. For "a" the result is 5381 * 33 + 97 = 177670.
uint32_t GnuHash(const char* name) {
    uint32_t h = 5381;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) h = h * 33 + *c;
    return h;
}

// The top four bits are folded back into the lower ones and cleared at each step, so the result
// stays below 2^28. For "ab" it is 97 * 16 + 98 = 1650.
uint32_t SysvHash(const char* name) {
    uint32_t h = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
        h = (h << 4) + *c;
        const uint32_t g = h & 0xf0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

// The part of a program header that locate needs. The size in memory is left out, because memory
// beyond filesz has no bytes in the file to read.
struct Segment {
    uint64_t offset, vaddr, filesz;
};

std::string Num(uint64_t v) { return std::to_string(v); }

}  // namespace

// Failures are not thrown: they come back as an object whose problem_ holds the reason.
ElfExports ElfExports::OfFile(const std::string& localPath) {
    const int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ElfExports e;
        e.problem_ = std::string("it cannot be read (") + std::strerror(errno) + ")";
        return e;
    }
    // The read function below holds a share of this owner, so the descriptor stays open for as
    // long as a copy of that function lives, and is closed on the early return too.
    auto owner = std::shared_ptr<int>(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    struct stat st {};
    // A directory can also be opened read-only, and only a regular file has an st_size that can
    // serve as the limit for reads.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ElfExports e;
        e.problem_ = "it is not a regular file";
        return e;
    }
    auto read = [owner](uint64_t offset, void* out, size_t size) {
        auto* p = static_cast<uint8_t*>(out);
        // pread may deliver less than asked for or be interrupted by a signal, so it is repeated
        // until size is used up. A result of 0 is the end of the file, reached if the file shrank
        // after fstat, and must fail or the loop would never end.
        while (size > 0) {
            const ssize_t got = ::pread(*owner, p, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            offset += static_cast<uint64_t>(got);
            size -= static_cast<size_t>(got);
        }
        return true;
    };
    return OfReader(read, static_cast<uint64_t>(st.st_size));
}

// The bytes are not copied: the buffer must outlive the returned object, whose lookups read from
// it again.
ElfExports ElfExports::OfBytes(const uint8_t* bytes, size_t size) {
    auto read = [bytes, size](uint64_t offset, void* out, size_t n) {
        if (!Within(offset, n, size)) return false;
        if (n) std::memcpy(out, bytes + offset, n);
        return true;
    };
    return OfReader(read, size);
}

// The reader and the size must be in place before Parse runs, because it fetches everything
// through Read.
ElfExports ElfExports::OfReader(ReadAt read, uint64_t fileSize) {
    ElfExports e;
    e.read_ = std::move(read);
    e.size_ = fileSize;
    e.Parse();
    return e;
}

// The range is checked against the size taken at the start before the reader is called, so offsets
// computed from file contents cannot reach past it.
bool ElfExports::Read(uint64_t offset, void* out, size_t size) const {
    return read_ && Within(offset, size, size_) && read_(offset, out, size);
}

// Checks the file from the outside in: header, program headers, dynamic segment, then the symbol,
// string and hash tables. The first fault is written to problem_ and ends the work. Members set
// before that keep their values, so they count only while problem_ is empty.
void ElfExports::Parse() {
    uint8_t h[kHeaderBytes];
    if (size_ < kHeaderBytes || !Read(0, h, sizeof h)) {
        // The magic is read again by itself to tell a truncated library from some other file: 40
        // bytes that begin with it are reported as cut, not as foreign.
        uint8_t magic[4] = {};
        const bool elf = size_ >= 4 && Read(0, magic, 4) && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
        problem_ = elf ? "it is cut inside its ELF header (" + Num(size_) + " bytes)" : "it is not an ELF file";
        return;
    }
    if (std::memcmp(h, "\x7f" "ELF", 4) != 0) {
        problem_ = "it is not an ELF file";
        return;
    }
    // Class and byte order are single bytes and are tested before any wider field, since both
    // decide where those fields lie and how they are read.
    if (h[4] != 2) {
        problem_ = h[4] == 1 ? "it is a 32-bit ELF file" : "its ELF class is " + Num(h[4]);
        return;
    }
    if (h[5] != 1) {
        problem_ = h[5] == 2 ? "it is a big-endian ELF file" : "its ELF data encoding is " + Num(h[5]);
        return;
    }
    if (h[6] != 1 || Le32(h + 20) != 1) {
        problem_ = "its ELF version is " + Num(h[6] != 1 ? h[6] : Le32(h + 20));
        return;
    }
    const uint16_t type = Le16(h + 16), machine = Le16(h + 18);
    // Position-independent executables carry type 3 as well, so they pass here and are turned away
    // later by their dynamic flags.
    if (type != 3) {
        const char* what = type == 1 ? " (an object file)" : type == 2 ? " (an executable)" : type == 4 ? " (a core dump)" : "";
        problem_ = "it is not a shared object: its ELF type is " + Num(type) + what;
        return;
    }
    if (machine != kMachine) {
        problem_ = "it is built for another processor (ELF machine " + Num(machine) + ", this one is " + Num(kMachine) + ")";
        return;
    }
    const uint64_t phoff = Le64(h + 32);
    const uint16_t phentsize = Le16(h + 54), phnum = Le16(h + 56);
    if (phentsize != kProgramHeaderBytes) {
        problem_ = "its program headers are " + Num(phentsize) + " bytes each (" + Num(kProgramHeaderBytes) + " expected)";
        return;
    }
    // In ELF, 0xffff means that the real count is stored elsewhere; such files are refused.
    if (phnum == 0 || phnum == 0xffff) {
        problem_ = "it has " + std::string(phnum == 0 ? "no" : "an extended count of") + " program headers";
        return;
    }
    // The product is taken in 64 bits. With at most 65534 headers of 56 bytes, the buffer below
    // stays under 4 MB.
    if (!Within(phoff, uint64_t{phnum} * kProgramHeaderBytes, size_)) {
        problem_ = "its program headers (" + Num(phnum) + " at byte " + Num(phoff) + ") pass the end of the file (" +
                   Num(size_) + " bytes)";
        return;
    }
    std::vector<uint8_t> ph(size_t{phnum} * kProgramHeaderBytes);
    if (!Read(phoff, ph.data(), ph.size())) {
        problem_ = "its program headers cannot be read";
        return;
    }
    std::vector<Segment> loads;
    std::vector<Segment> dynamics;
    for (uint16_t i = 0; i < phnum; ++i) {
        const uint8_t* p = ph.data() + size_t{i} * kProgramHeaderBytes;
        const uint32_t ptype = Le32(p);
        if (ptype != kPtLoad && ptype != kPtDynamic) continue;
        const Segment s{Le64(p + 8), Le64(p + 16), Le64(p + 32)};
        const uint64_t memsz = Le64(p + 40);
        if (!Within(s.offset, s.filesz, size_)) {
            problem_ = "its segment " + Num(i) + " (" + Num(s.filesz) + " bytes at byte " + Num(s.offset) +
                       ") passes the end of the file (" + Num(size_) + " bytes)";
            return;
        }
        // The opposite case is normal: memory beyond the file bytes is filled with zeros.
        if (ptype == kPtLoad && s.filesz > memsz) {
            problem_ = "its segment " + Num(i) + " holds more bytes in the file (" + Num(s.filesz) + ") than in memory (" +
                       Num(memsz) + ")";
            return;
        }
        (ptype == kPtLoad ? loads : dynamics).push_back(s);
    }
    if (loads.empty()) {
        problem_ = "it has no loadable segment";
        return;
    }
    if (dynamics.size() != 1) {
        problem_ = dynamics.empty() ? "it has no dynamic segment" : "it has " + Num(dynamics.size()) + " dynamic segments";
        return;
    }
    // The loader reaches its tables by address, in the segments it maps: an address is
    // taken to the file offset of the loaded segment whose file bytes hold it, with the
    // bytes that segment holds from there on.
    auto locate = [&loads](uint64_t vaddr, uint64_t* offset, uint64_t* avail) {
        // The distance from vaddr is compared, because vaddr + filesz could overflow. With a
        // segment at address 0x2000, file offset 0x1000 and 0x500 file bytes, address 0x2100 gives
        // offset 0x1100 with 0x400 bytes available.
        for (const Segment& s : loads)
            if (vaddr >= s.vaddr && vaddr - s.vaddr < s.filesz) {
                *offset = s.offset + (vaddr - s.vaddr);
                *avail = s.filesz - (vaddr - s.vaddr);
                return true;
            }
        return false;
    };
    uint64_t dynOffset = 0, dynAvail = 0;
    const Segment& dyn = dynamics.front();
    // The segment's address is followed here, not its own file offset, and one loaded segment must
    // hold all of it.
    if (!locate(dyn.vaddr, &dynOffset, &dynAvail) || dynAvail < dyn.filesz) {
        problem_ = "its dynamic segment (at address " + Num(dyn.vaddr) + ") lies outside its loaded segments";
        return;
    }
    bool ended = false;
    bool haveSymtab = false, haveStrtab = false, haveStrsz = false;
    uint64_t symtabAddr = 0, strtabAddr = 0, strsz = 0, gnuAddr = 0, sysvAddr = 0, flags1 = 0;
    // Addresses are only collected in this loop, as the entries may come in any order; they are
    // resolved after it. If a tag is repeated, the last value counts.
    for (uint64_t at = 0; at + kDynamicBytes <= dyn.filesz; at += kDynamicBytes) {
        uint8_t d[kDynamicBytes];
        // A failed read leaves ended false, so it is reported below as a missing end entry.
        if (!Read(dynOffset + at, d, sizeof d)) break;
        const auto tag = static_cast<int64_t>(Le64(d));
        const uint64_t val = Le64(d + 8);
        if (tag == kDtNull) {
            ended = true;
            break;
        }
        switch (tag) {
            case kDtSymtab: symtabAddr = val, haveSymtab = true; break;
            case kDtStrtab: strtabAddr = val, haveStrtab = true; break;
            case kDtStrsz: strsz = val, haveStrsz = true; break;
            case kDtGnuHash: gnuAddr = val, hasGnuHash_ = true; break;
            case kDtHash: sysvAddr = val, hasSysvHash_ = true; break;
            case kDtFlags1: flags1 = val; break;
            case kDtSyment:
                if (val != kSymbolBytes) {
                    problem_ = "its dynamic symbols are " + Num(val) + " bytes each (" + Num(kSymbolBytes) + " expected)";
                    return;
                }
                break;
            default: break;
        }
    }
    if (!ended) {
        problem_ = "its dynamic segment has no end entry";
        return;
    }
    if (flags1 & kDf1Pie) {
        problem_ = "it is a position-independent executable, not a library";
        return;
    }
    if (!haveSymtab || !haveStrtab) {
        problem_ = std::string("its dynamic segment names no ") + (haveSymtab ? "string" : "symbol") + " table";
        return;
    }
    if (!hasGnuHash_ && !hasSysvHash_) {
        problem_ = "its dynamic segment names no symbol hash table";
        return;
    }
    uint64_t avail = 0;
    // The dynamic entries read here give no symbol count, so only room for one symbol is required.
    // The bytes left in the segment become the limit that SymbolMatches applies to each index.
    if (!locate(symtabAddr, &symtab_, &avail) || avail < kSymbolBytes) {
        problem_ = "its symbol table (at address " + Num(symtabAddr) + ") lies outside its loaded segments";
        return;
    }
    symAvail_ = avail;
    if (!locate(strtabAddr, &strtab_, &avail) || (haveStrsz && avail < strsz)) {
        problem_ = "its string table (at address " + Num(strtabAddr) + (haveStrsz ? ", " + Num(strsz) + " bytes" : "") +
                   ") lies outside its loaded segments";
        return;
    }
    // Without a stated size, the string table is taken to run to the end of its segment's file
    // bytes.
    strsz_ = haveStrsz ? strsz : avail;
    if (hasGnuHash_) {
        uint8_t g[16];
        if (!locate(gnuAddr, &gnuHash_, &avail) || avail < sizeof g || !Read(gnuHash_, g, sizeof g)) {
            problem_ = "its GNU hash table (at address " + Num(gnuAddr) + ") lies outside its loaded segments";
            return;
        }
        const uint32_t nbuckets = Le32(g), bloomWords = Le32(g + 8), shift = Le32(g + 12);
        // LookUpGnu relies on these limits: it divides by nbuckets, uses bloomWords - 1 as a bit
        // mask, which needs a power of two, and shifts a 32-bit hash by shift, which is undefined
        // from 32 up.
        if (nbuckets == 0 || bloomWords == 0 || (bloomWords & (bloomWords - 1)) != 0 || shift >= 32) {
            problem_ = "its GNU hash table is damaged (" + Num(nbuckets) + " buckets, " + Num(bloomWords) +
                       " filter words, shift " + Num(shift) + ")";
            return;
        }
        // Header, 8-byte filter words and 4-byte buckets must fit: 4 words and 10 buckets take 16
        // + 32 + 40 = 88 bytes. The chains state no length, so LookUpGnu checks them entry by
        // entry.
        if (16 + uint64_t{bloomWords} * 8 + uint64_t{nbuckets} * 4 > avail) {
            problem_ = "its GNU hash table passes the end of its segment";
            return;
        }
        gnuAvail_ = avail;
    }
    if (hasSysvHash_) {
        uint8_t s[8];
        if (!locate(sysvAddr, &sysvHash_, &avail) || avail < sizeof s || !Read(sysvHash_, s, sizeof s)) {
            problem_ = "its hash table (at address " + Num(sysvAddr) + ") lies outside its loaded segments";
            return;
        }
        const uint32_t nbucket = Le32(s), nchain = Le32(s + 4);
        // This table states both counts, so its whole extent is checked at once, in 64 bits to
        // avoid overflow. A zero nbucket would make LookUpSysv divide by zero.
        if (nbucket == 0 || 8 + (uint64_t{nbucket} + nchain) * 4 > avail) {
            problem_ = "its hash table is damaged (" + Num(nbucket) + " buckets, " + Num(nchain) + " chain entries)";
            return;
        }
        sysvAvail_ = avail;
    }
}

// Decides whether the symbol at an index found through a hash table is a usable definition of
// exactly this name. The index comes from the file, so it is checked against the symbol table's
// limit first.
bool ElfExports::SymbolMatches(uint32_t index, const char* name) const {
    const uint64_t at = uint64_t{index} * kSymbolBytes;
    uint8_t s[kSymbolBytes];
    if (!Within(at, kSymbolBytes, symAvail_) || !Read(symtab_ + at, s, sizeof s)) return false;
    const uint32_t nameAt = Le32(s);
    const uint8_t info = s[4], kind = info & 0xf, bind = info >> 4;
    const uint16_t section = Le16(s + 6);
    const uint64_t value = Le64(s + 8);
    if (section == kShnUndef) return false;  // an import, not a definition
    // A value of 0 normally means there is no address. For an absolute symbol it is a plain
    // number, and for a thread-local one an offset, so 0 is valid there.
    if (value == 0 && section != kShnAbs && kind != kSttTls) return false;
    if (((1u << kind) & kAllowedKinds) == 0) return false;
    if (bind != 1 && bind != 2 && bind != 10) return false;  // global, weak, unique
    // The closing zero is counted and compared too, so "foo" does not match the start of "foobar".
    const size_t length = std::strlen(name) + 1;
    if (!Within(nameAt, length, strsz_)) return false;
    std::vector<char> text(length);
    return Read(strtab_ + nameAt, text.data(), length) && std::memcmp(text.data(), name, length) == 0;
}

// Goes from the filter to a bucket to a chain, reading each piece from the file when needed. It
// depends on Parse having accepted the table's header.
bool ElfExports::LookUpGnu(const char* name) const {
    uint8_t g[16];
    if (!Read(gnuHash_, g, sizeof g)) return false;
    const uint32_t nbuckets = Le32(g), symoffset = Le32(g + 4), bloomWords = Le32(g + 8), shift = Le32(g + 12);
    const uint32_t hash = GnuHash(name);
    uint8_t w[8];
    const uint64_t bloomAt = 16 + uint64_t{(hash / 64) & (bloomWords - 1)} * 8;
    if (!Read(gnuHash_ + bloomAt, w, sizeof w)) return false;
    const uint64_t word = Le64(w);
    // Each name sets two bits in one filter word. For hash 177670 with 4 words and shift 6, that
    // is word 2776 & 3 = 0, bits 6 and 24.
    const uint64_t mask = (uint64_t{1} << (hash % 64)) | (uint64_t{1} << ((hash >> shift) % 64));
    // A clear bit proves that the name is absent. Set bits may stem from other names, so the chain
    // still has to be searched.
    if ((word & mask) != mask) return false;
    const uint64_t bucketsAt = 16 + uint64_t{bloomWords} * 8;
    uint8_t b[4];
    if (!Read(gnuHash_ + bucketsAt + uint64_t{hash % nbuckets} * 4, b, sizeof b)) return false;
    const uint32_t first = Le32(b);
    // 0 marks an empty bucket, and an index below symoffset would make the subtraction in the loop
    // wrap around.
    if (first == 0 || first < symoffset) return false;
    const uint64_t chainsAt = bucketsAt + uint64_t{nbuckets} * 4;
    // The chain runs to the entry whose lowest bit is set; it cannot pass the table's
    // segment, so every step reads further into a bounded table.
    for (uint64_t i = first;; ++i) {
        // Symbols before symoffset have no chain entry: with symoffset 5, symbol 8 uses entry 3,
        // 12 bytes into the chains.
        const uint64_t at = chainsAt + (i - symoffset) * 4;
        // The counter has 64 bits so that running past the largest 32-bit index ends the search
        // instead of starting again at 0.
        if (i > UINT32_MAX || !Within(at, 4, gnuAvail_) || !Read(gnuHash_ + at, b, sizeof b)) return false;
        const uint32_t h2 = Le32(b);
        // The lowest bit of an entry is the end mark, not part of the hash, so it is shifted out
        // of the comparison. The mark is tested afterwards because the last entry may be the
        // match.
        if (((h2 ^ hash) >> 1) == 0 && SymbolMatches(static_cast<uint32_t>(i), name)) return true;
        if (h2 & 1) return false;
    }
}

// The bucket gives the first symbol index, and the chain entry at each index gives the next one,
// with 0 as the end.
bool ElfExports::LookUpSysv(const char* name) const {
    uint8_t s[8];
    if (!Read(sysvHash_, s, sizeof s)) return false;
    const uint32_t nbucket = Le32(s), nchain = Le32(s + 4);
    uint8_t b[4];
    if (!Read(sysvHash_ + 8 + uint64_t{SysvHash(name) % nbucket} * 4, b, sizeof b)) return false;
    uint32_t index = Le32(b);
    const uint64_t chainsAt = 8 + uint64_t{nbucket} * 4;
    // A chain that loops ends after as many steps as the table has entries.
    for (uint32_t steps = 0; index != 0 && index < nchain && steps < nchain; ++steps) {
        if (SymbolMatches(index, name)) return true;
        if (!Read(sysvHash_ + chainsAt + uint64_t{index} * 4, b, sizeof b)) return false;
        index = Le32(b);
    }
    return false;
}

// A null or empty name is never exported. When a GNU table is present its answer is final: a miss
// there does not lead to a search of the older table.
bool ElfExports::Exports(const char* name) const {
    if (!IsSharedObject() || !name || !*name) return false;
    // The loader takes the GNU table where the file has one.
    return hasGnuHash_ ? LookUpGnu(name) : LookUpSysv(name);
}

}  // namespace plat::vst

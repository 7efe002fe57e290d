// The dynamic-symbol reader on library images built here byte by byte (their loaded
// segment at an address other than its file offset, with a GNU hash table, a SysV one
// or both), on damaged copies of them, and on the system's C library.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/vst/ElfExports.h"

namespace {

using plat::vst::ElfExports;

#if defined(__x86_64__)
// The ELF header's machine field has to match the processor the test is built for; the "machine"
// case below puts 40 there and expects a refusal that speaks of another processor.
constexpr uint16_t kMachine = 62;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = 183;
#else
constexpr uint16_t kMachine = 0;
#endif
// The address differs from the offset on purpose: a reader that used an address from the dynamic
// table directly as a file offset would miss by 65536 bytes and find nothing.
constexpr uint64_t kBase = 0x10000;  // the loaded segment's address; its file offset is 0

// One dynamic symbol to build. With the defaults a bare name makes an exported function, so a test
// spells out just the fields that make its symbol different.
struct Symbol {
    std::string name;
    // The high four bits hold the binding and the low four the type: 0x12 is binding 1 (global)
    // with type 2 (function), and 0x22 is the same function bound weakly.
    uint8_t info = 0x12;  // global function
    // Section 0 marks a symbol as undefined, that is, imported from another library; any other
    // number will do for a definition here, as the images have no section table.
    uint16_t section = 7;
    uint64_t value = 0x1230;
};
enum class Hash { Gnu, Sysv, Both };

// Overwrites `bytes` bytes in place, lowest byte first. It does not grow the string, so the range
// from `at` must already exist. For example 183 in two bytes is stored as b7 00.
void Put(std::string& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
// The inverse of Put. The step through uint8_t matters where char is signed: a stored b7 would
// otherwise widen to a negative number and set all the higher bits of the result.
uint64_t Get(const std::string& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return v;
}
// The string grows first because Put writes only into existing bytes; the value then fills the new
// tail.
void Append(std::string& b, uint64_t v, int bytes) {
    b.resize(b.size() + bytes);
    Put(b, b.size() - bytes, v, bytes);
}
// Pads with zero bytes to the next multiple of 8, so 177 becomes 184 and 184 stays. The tables
// that follow hold 8-byte fields.
void Align(std::string& b) { b.resize((b.size() + 7) & ~size_t{7}); }

// The hash the GNU table is defined with; it wraps at 32 bits by design. "A" gives 5381 * 33 + 65
// = 177638. Characters are taken unsigned so that bytes above 127 add the same amount on every
// platform.
uint32_t GnuHash(const std::string& s) {
    uint32_t h = 5381;
    for (unsigned char c : s) h = h * 33 + c;
    return h;
}
// A shared object image and where its parts lie (file offsets).
struct Image {
    std::string bytes;
    // The tests use these offsets to damage one chosen part. For gnu and sysv, 0 means the table
    // was not built, which is unambiguous because offset 0 holds the ELF header.
    size_t dynamic = 0, symbols = 0, gnu = 0, sysv = 0;
    // The file offset of the dynamic entry with `tag` (its tag field).
    size_t Entry(int64_t tag) const {
        // Entries are 16 bytes, the tag and then its value, so callers add 8 to change the value.
        // The walk also stops at the end entry: a tag that is not there yields the end entry's
        // offset, and Entry(0) asks for it directly.
        for (size_t at = dynamic;; at += 16)
            if (static_cast<int64_t>(Get(bytes, at, 8)) == tag || Get(bytes, at, 8) == 0) return at;
    }
};

// Lays out headers, strings, symbols, hash tables and dynamic table in that order, and fills in
// the headers last, when the offsets and the total size are known. A non-zero flags1 adds one more
// dynamic entry, which the position-independent executable case needs.
Image Build(const std::vector<Symbol>& syms, Hash hash, uint64_t flags1 = 0) {
    Image im;
    std::string& b = im.bytes;
    // Room for the 64-byte ELF header and two program headers of 56 bytes, 176 bytes in all.
    // Header fields not written further down stay zero.
    b.assign(64 + 2 * 56, '\0');
    // Strings.
    const size_t strtab = b.size();
    // The leading NUL makes offset 0 the empty name, which the null symbol uses; the first real
    // name therefore starts at offset 1.
    b += '\0';
    std::vector<size_t> names;
    for (const Symbol& s : syms) {
        names.push_back(b.size() - strtab);
        b += s.name;
        b += '\0';
    }
    // Measured before the padding, so the table's stated size ends exactly after the last name's
    // NUL.
    const size_t strsz = b.size() - strtab;
    Align(b);
    // Symbols: the null symbol first.
    im.symbols = b.size();
    // Because of the null symbol, syms[i] has index i + 1 in the image; the hash tables below
    // count that way.
    b.append(24, '\0');
    for (size_t i = 0; i < syms.size(); ++i) {
        // The fields add up to 4 + 1 + 1 + 2 + 8 + 8 = 24 bytes, the entry size stated in the
        // dynamic table.
        Append(b, names[i], 4);
        Append(b, syms[i].info, 1);
        Append(b, 0, 1);
        Append(b, syms[i].section, 2);
        Append(b, syms[i].value, 8);
        Append(b, 16, 8);
    }
    Align(b);
    if (hash != Hash::Sysv) {
        // One bucket holding every symbol, one filter word with a shift of 6.
        im.gnu = b.size();
        // Each name sets two bits of the filter, and a look-up may give up early when either is
        // clear. For "A", with hash 177638, these are bit 38 (177638 % 64) and bit 23 (2775 % 64).
        uint64_t bloom = 0;
        for (const Symbol& s : syms) {
            const uint32_t h = GnuHash(s.name);
            bloom |= (uint64_t{1} << (h % 64)) | (uint64_t{1} << ((h >> 6) % 64));
        }
        // The table's header: one bucket, symbol 1 as the first one hashed, one filter word, and
        // the shift of 6 used for the second filter bit above.
        Append(b, 1, 4), Append(b, 1, 4), Append(b, 1, 4), Append(b, 6, 4);
        Append(b, bloom, 8);
        // The bucket names the first symbol of its chain; 0 marks it empty.
        Append(b, syms.empty() ? 0 : 1, 4);
        // One word for each symbol: its hash with the lowest bit given up to mark the end of the
        // chain. With two symbols the first word is even and the last one odd.
        for (size_t i = 0; i < syms.size(); ++i)
            Append(b, (GnuHash(syms[i].name) & ~1u) | (i + 1 == syms.size() ? 1u : 0u), 4);
        Align(b);
    }
    if (hash != Hash::Gnu) {
        // One bucket; the chain runs 1, 2, ... n.
        im.sysv = b.size();
        const size_t n = syms.size();
        // The chain count includes the null symbol, hence n + 1; a reader can take the number of
        // symbols from it.
        Append(b, 1, 4), Append(b, n + 1, 4);
        Append(b, n ? 1 : 0, 4);
        Append(b, 0, 4);
        // chain[i] names the symbol to try after symbol i, and 0 ends the walk. For three symbols
        // the words, with chain[0] before them, are 0, 2, 3, 0.
        for (size_t i = 1; i <= n; ++i) Append(b, i < n ? i + 1 : 0, 4);
        Align(b);
    }
    im.dynamic = b.size();
    auto entry = [&b](int64_t tag, uint64_t val) {
        Append(b, static_cast<uint64_t>(tag), 8);
        Append(b, val, 8);
    };
    // Tables are given by address, so kBase is added to their offsets; the string table's size and
    // the symbol size go in as they are.
    entry(5, kBase + strtab);
    entry(10, strsz);
    entry(6, kBase + im.symbols);
    entry(11, 24);
    if (im.gnu) entry(0x6ffffef5, kBase + im.gnu);
    if (im.sysv) entry(4, kBase + im.sysv);
    if (flags1) entry(0x6ffffffb, flags1);
    entry(0, 0);
    // Taken after the end entry, so the dynamic segment's size covers it too.
    const size_t dynBytes = b.size() - im.dynamic;
    // Header and program headers.
    std::memcpy(b.data(), "\x7f" "ELF\x02\x01\x01", 7);
    Put(b, 16, 3, 2);
    Put(b, 18, kMachine, 2);
    Put(b, 20, 1, 4);
    Put(b, 32, 64, 8);
    Put(b, 52, 64, 2);
    Put(b, 54, 56, 2);
    Put(b, 56, 2, 2);
    Put(b, 64, 1, 4);  // PT_LOAD: the whole file
    Put(b, 64 + 8, 0, 8);
    Put(b, 64 + 16, kBase, 8);
    Put(b, 64 + 32, b.size(), 8);
    // More memory than file bytes, as a library with zero-filled data has. The reader has to bound
    // its look-ups by the file part, not by this size.
    Put(b, 64 + 40, b.size() + 4096, 8);
    // The second program header starts at 64 + 56 = 120. Its segment lies inside the loaded one,
    // and its address must agree with that mapping.
    Put(b, 120, 2, 4);  // PT_DYNAMIC
    Put(b, 120 + 8, im.dynamic, 8);
    Put(b, 120 + 16, kBase + im.dynamic, 8);
    Put(b, 120 + 32, dynBytes, 8);
    Put(b, 120 + 40, dynBytes, 8);
    return im;
}

// Hands over a pointer into the caller's string, so the tests either keep the string in a variable
// or use the result within the same expression.
ElfExports Read(const std::string& bytes) {
    return ElfExports::OfBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ElfExports, DefinitionsAreFoundAsTheLoaderFindsThemThroughEitherHashTable) {
    // One symbol for each reason to accept or refuse a name. Names must match in full: "Zintaro"
    // is found beside the longer name that starts with it, while "ZintaroSynth" is not, though its
    // letters stand among the strings.
    const std::vector<Symbol> syms = {
        {"ZintaroSynthesizer"},
        {"WeakOne", 0x22},
        {"UniqueOne", 0xa2},
        {"DataOne", 0x11},
        {"Imported", 0x12, 0, 0},        // an import: not defined here
        {"LocalOne", 0x02},              // bound locally
        {"SectionOne", 0x13},            // a section symbol
        {"NoValue", 0x12, 7, 0},         // defined without a value
        {"Zintaro", 0x12},               // a prefix of another name
    };
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"ZintaroSynthesizer", true}, {"WeakOne", true},    {"UniqueOne", true},  {"DataOne", true},
        {"Imported", false},          {"LocalOne", false},  {"SectionOne", false}, {"NoValue", false},
        {"Zintaro", true},            {"ZintaroSynth", false}, {"Absent", false},  {"", false},
    };
    for (Hash hash : {Hash::Gnu, Hash::Sysv, Hash::Both}) {
        const Image im = Build(syms, hash);
        const ElfExports elf = Read(im.bytes);
        ASSERT_TRUE(elf.IsSharedObject()) << elf.Problem();
        for (const auto& c : cases) EXPECT_EQ(elf.Exports(c.name), c.found) << c.name << " hash " << static_cast<int>(hash);
    }
    // The name only among the strings of a library that imports it is not exported.
    EXPECT_FALSE(Read(Build({{"ZintaroSynthesizer", 0x12, 0, 0}}, Hash::Both).bytes).Exports("ZintaroSynthesizer"));
    // With no symbols the filter word and the bucket are both 0 and there are no chain words, so
    // the look-up has nothing to follow.
    EXPECT_FALSE(Read(Build({}, Hash::Gnu).bytes).Exports("ZintaroSynthesizer"));
}

// Each damaged copy is refused with its reason, and exports nothing.
TEST(ElfExports, DamagedImagesAreRefusedWithTheReason) {
    const Image good = Build({{"ZintaroSynthesizer"}, {"Other"}}, Hash::Both);
    // Shows that the undamaged image exports the name; each refusal below therefore comes from its
    // edit.
    ASSERT_TRUE(Read(good.bytes).Exports("ZintaroSynthesizer"));
    using Edit = std::string (*)(const Image&);
    const struct {
        const char* what;
        // Returns a changed copy and leaves the shared image alone, so no damage carries over into
        // the next case.
        Edit edit;
        // A part of the expected message, searched for within the whole text.
        const char* reason;
    } cases[] = {
        {"empty", [](const Image&) { return std::string(); }, "not an ELF file"},
        {"text", [](const Image&) { return std::string("ZintaroSynthesizer\n"); }, "not an ELF file"},
        {"cut header", [](const Image& i) { return i.bytes.substr(0, 40); }, "cut inside its ELF header (40 bytes)"},
        {"32-bit", [](const Image& i) { std::string b = i.bytes; b[4] = 1; return b; }, "a 32-bit ELF file"},
        {"big-endian", [](const Image& i) { std::string b = i.bytes; b[5] = 2; return b; }, "big-endian"},
        {"version", [](const Image& i) { std::string b = i.bytes; Put(b, 20, 2, 4); return b; }, "ELF version is 2"},
        {"executable", [](const Image& i) { std::string b = i.bytes; Put(b, 16, 2, 2); return b; },
         "not a shared object: its ELF type is 2 (an executable)"},
        {"object file", [](const Image& i) { std::string b = i.bytes; Put(b, 16, 1, 2); return b; }, "ELF type is 1"},
        {"machine", [](const Image& i) { std::string b = i.bytes; Put(b, 18, 40, 2); return b; },
         "another processor (ELF machine 40"},
        {"entry size", [](const Image& i) { std::string b = i.bytes; Put(b, 54, 32, 2); return b; },
         "program headers are 32 bytes each"},
        {"no headers", [](const Image& i) { std::string b = i.bytes; Put(b, 56, 0, 2); return b; }, "no program headers"},
        {"headers past the end", [](const Image& i) { std::string b = i.bytes; Put(b, 32, b.size() - 60, 8); return b; },
         "pass the end of the file"},
        {"header offset wraps", [](const Image& i) { std::string b = i.bytes; Put(b, 32, ~uint64_t{0} - 8, 8); return b; },
         "pass the end of the file"},
        {"segment past the end", [](const Image& i) { std::string b = i.bytes; Put(b, 64 + 32, b.size() + 1, 8); return b; },
         "segment 0 (" },
        {"file part larger than memory", [](const Image& i) { std::string b = i.bytes; Put(b, 64 + 40, 16, 8); return b; },
         "more bytes in the file"},
        {"no loadable segment", [](const Image& i) { std::string b = i.bytes; Put(b, 64, 4, 4); return b; },
         "no loadable segment"},
        {"no dynamic segment", [](const Image& i) { std::string b = i.bytes; Put(b, 120, 4, 4); return b; },
         "no dynamic segment"},
        {"two dynamic segments, no load", [](const Image& i) { std::string b = i.bytes; Put(b, 64, 2, 4); return b; },
         "no loadable segment"},
        {"dynamic outside the load", [](const Image& i) { std::string b = i.bytes; Put(b, 120 + 16, 0x900000, 8); return b; },
         "dynamic segment (at address 9437184) lies outside"},
        {"no end entry", [](const Image& i) { std::string b = i.bytes; Put(b, i.Entry(0), 21, 8); return b; },
         "no end entry"},
        {"symbol table outside", [](const Image& i) { std::string b = i.bytes; Put(b, i.Entry(6) + 8, 0x50, 8); return b; },
         "symbol table (at address 80)"},
        {"strings past the segment", [](const Image& i) { std::string b = i.bytes; Put(b, i.Entry(10) + 8, 1 << 20, 8); return b; },
         "string table"},
        {"symbol size", [](const Image& i) { std::string b = i.bytes; Put(b, i.Entry(11) + 8, 16, 8); return b; },
         "dynamic symbols are 16 bytes each"},
        {"no hash table",
         [](const Image& i) {
             std::string b = i.bytes;
             // Both hash tags have to go, since either table alone is enough for a look-up. The
             // entries are relabelled rather than removed, which leaves the end entry in place.
             Put(b, i.Entry(0x6ffffef5), 21, 8);
             Put(b, i.Entry(4), 21, 8);
             return b;
         },
         "no symbol hash table"},
        {"no GNU buckets", [](const Image& i) { std::string b = i.bytes; Put(b, i.gnu, 0, 4); return b; },
         "GNU hash table is damaged (0 buckets"},
        {"GNU filter of 3 words", [](const Image& i) { std::string b = i.bytes; Put(b, i.gnu + 8, 3, 4); return b; },
         "GNU hash table is damaged"},
        {"GNU shift of 40", [](const Image& i) { std::string b = i.bytes; Put(b, i.gnu + 12, 40, 4); return b; },
         "shift 40"},
        {"GNU buckets past the segment", [](const Image& i) { std::string b = i.bytes; Put(b, i.gnu, 1 << 28, 4); return b; },
         "GNU hash table passes the end"},
        {"SysV chain past the segment", [](const Image& i) { std::string b = i.bytes; Put(b, i.sysv + 4, 1 << 28, 4); return b; },
         "hash table is damaged (1 buckets, 268435456"},
        {"position-independent executable",
         [](const Image&) { return Build({{"ZintaroSynthesizer"}}, Hash::Both, 0x08000000).bytes; },
         "position-independent executable"},
    };
    for (const auto& c : cases) {
        const std::string bytes = c.edit(good);
        const ElfExports elf = Read(bytes);
        EXPECT_FALSE(elf.IsSharedObject()) << c.what;
        EXPECT_NE(elf.Problem().find(c.reason), std::string::npos) << c.what << ": " << elf.Problem();
        EXPECT_FALSE(elf.Exports("ZintaroSynthesizer")) << c.what;
    }
    // Every cut of the file ends inside its loaded segment.
    for (size_t n = 0; n < good.bytes.size(); ++n) ASSERT_FALSE(Read(good.bytes.substr(0, n)).IsSharedObject()) << n;
}

// Chains that loop or run past their table, symbols past their table, and names past
// the strings end the look-up without a find.
TEST(ElfExports, DamagedChainsAndSymbolsEndTheLookUp) {
    const Image sysv = Build({{"A"}, {"ZintaroSynthesizer"}}, Hash::Sysv);
    std::string loop = sysv.bytes;
    // The offset skips the two counts (8 bytes), the bucket (4) and chain[0] (4). The bucket still
    // leads to symbol 1, which now follows itself, so symbol 2 is never reached; "A" is found at
    // the first step, before the loop matters.
    Put(loop, sysv.sysv + 8 + 4 + 4 * 1, 1, 4);  // chain[1] = 1
    EXPECT_FALSE(Read(loop).Exports("ZintaroSynthesizer"));
    EXPECT_TRUE(Read(loop).Exports("A"));

    const Image gnu = Build({{"A"}, {"ZintaroSynthesizer"}}, Hash::Gnu);
    std::string open = gnu.bytes;
    // Past the header (16 bytes), the filter word (8) and the single bucket (4).
    const size_t chains = gnu.gnu + 16 + 8 + 4;
    Put(open, chains + 4, Get(open, chains + 4, 4) & ~uint64_t{1}, 4);  // the last entry does not end the chain
    Put(open, chains, 6, 4);  // nor does the first match
    Put(open, gnu.gnu + 16, ~uint64_t{0}, 8);  // and the filter lets every name through
    // Symbol 2 keeps its hash apart from the end mark, so it is still found. No word of the table
    // ends the chain any more, so the look-up of an unknown name has to stop without one.
    EXPECT_TRUE(Read(open).Exports("ZintaroSynthesizer"));
    EXPECT_FALSE(Read(open).Exports("Absent"));
    std::string bucket = gnu.bytes;
    Put(bucket, gnu.gnu + 16 + 8, 0x7fffffff, 4);  // a bucket far past the symbols
    EXPECT_FALSE(Read(bucket).Exports("ZintaroSynthesizer"));

    for (const Image& im : {sysv, gnu}) {
        std::string name = im.bytes;
        // The name offset is the first field of a symbol, and 2 * 24 skips the null symbol and
        // "A". A bad name spoils its own symbol only: the library still opens and "A" is still
        // found.
        Put(name, im.symbols + 2 * 24, 1u << 30, 4);  // the name of symbol 2 past the strings
        EXPECT_FALSE(Read(name).Exports("ZintaroSynthesizer"));
        EXPECT_TRUE(Read(name).Exports("A"));
    }
}

TEST(ElfExports, FilesOnDiskAreReadInPlace) {
    qortest::ScratchDir dir;
    const Image im = Build({{"ZintaroSynthesizer"}}, Hash::Gnu);
    const std::string path = dir.File("synth.so");
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is read.
    std::ofstream(path, std::ios::binary) << im.bytes;
    EXPECT_TRUE(ElfExports::OfFile(path).Exports("ZintaroSynthesizer"));
    EXPECT_NE(ElfExports::OfFile(dir.File("none.so")).Problem().find("cannot be read"), std::string::npos);
    EXPECT_EQ(ElfExports::OfFile(dir.Path()).Problem(), "it is not a regular file");
    // The C library this test runs on: a shared object exporting its functions.
    void* handle = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD returns a handle only for a library already in the process, so a null here means
    // that the C library goes by another name.
    ASSERT_NE(handle, nullptr);
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
    // Copied before dlclose, because the link map and its string belong to the loader. The path is
    // the one the loader used, so no library folder has to be assumed.
    const std::string libcPath = map->l_name;
    dlclose(handle);
    const ElfExports libc = ElfExports::OfFile(libcPath);
    EXPECT_TRUE(libc.IsSharedObject()) << libcPath << ": " << libc.Problem();
    EXPECT_TRUE(libc.Exports("strlen"));
    EXPECT_TRUE(libc.Exports("printf"));
    EXPECT_FALSE(libc.Exports("ZintaroSynthesizer"));
    // This test program: an executable, whose loader refuses to open it as a library.
    EXPECT_FALSE(ElfExports::OfFile("/proc/self/exe").IsSharedObject());
}

}  // namespace

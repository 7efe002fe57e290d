/*
 * Lists the files a project file refers to, straight from its bytes and without making a project.
 * ReadProjectFileRefsOf loads the whole file into memory and passes it to ReadProjectFileRefs,
 * which walks the chunks of the RIFF form and takes folder, name and full path from each "file"
 * record in a "phys" list. On damage the references found so far stay in the result beside the
 * first error, so a caller must look at ok as well as the list.
 */
#include "storage/project/ProjectFileRefs.h"

#include <algorithm>
#include <cstring>

#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

namespace {

// The three text fields together: 130 for the folder, 130 for the name and 260 for the full path.
constexpr size_t kRecordBytes = 520;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// A field's text up to its terminator; false when the field has none.
bool Field(const uint8_t* record, size_t offset, size_t size, std::string* out) {
    const void* end = std::memchr(record + offset, 0, size);
    if (!end) return false;
    out->assign(reinterpret_cast<const char*>(record + offset),
                static_cast<size_t>(static_cast<const uint8_t*>(end) - (record + offset)));
    return true;
}

ProjectFileRefs Refuse(const char* why) {
    ProjectFileRefs r;
    r.error = why;
    return r;
}

}  // namespace

ProjectFileRefs ReadProjectFileRefs(const uint8_t* data, size_t size) {
    if (size < 12 || !Is(data, "RIFF") || !Is(data + 8, "TRUV")) return Refuse("not a project file (no RIFF form TRUV)");
    ProjectFileRefs out;
    // The references read whole before a damage stay; the damage is named and the
    // file does not count as well formed.
    bool stop = false;  // a record or list that cannot be read whole ends the reading
    auto damaged = [&](const char* why) {
        // Keeps the first reason; later damage often only follows from it.
        if (out.error.empty()) out.error = why;
    };
    // Positions are 64-bit, so a stored size near 4 GB cannot wrap round and pass the checks.
    uint64_t formEnd = 8 + static_cast<uint64_t>(Le32(data + 4));
    if (formEnd > size) {
        damaged("the file is cut (its form reaches past the end)");
        formEnd = size;
    }
    uint64_t pos = 12;
    while (pos + 8 <= formEnd && !stop) {
        const uint8_t* c = data + pos;
        const uint64_t body = pos + 8;
        uint64_t end = body + Le32(c + 4);
        if (end > formEnd) {
            damaged("a chunk reaches past the end of the form");
            // A cut chunk is still searched up to the form's end, so whole records in a cut file
            // list are found.
            end = formEnd;
        }
        if (Is(c, "LIST") && end >= body + 4 && Is(data + body, "phys")) {
            uint64_t p = body + 4;
            while (p + 8 <= end) {
                const uint8_t* s = data + p;
                const uint64_t sBody = p + 8, sEnd = sBody + Le32(s + 4);
                if (sEnd > end) {
                    damaged("a record reaches past the end of its list");
                    // Leaves the outer loop as well; break alone would go on with the next chunk.
                    stop = true;
                    break;
                }
                if (Is(s, "LIST") || Is(s, "RIFF")) {
                    damaged("a list nested in the file list");
                    stop = true;
                    break;
                }
                if (Is(s, "file")) {
                    // At most the record's first 520 bytes, the rest zero: an older,
                    // shorter record has an empty full path.
                    uint8_t record[kRecordBytes] = {};
                    std::memcpy(record, data + sBody, static_cast<size_t>(std::min<uint64_t>(sEnd - sBody, kRecordBytes)));
                    ProjectFileRef ref;
                    // A record with an unterminated field is left out without counting as damage.
                    if (Field(record, 0, 130, &ref.folder) && Field(record, 130, 130, &ref.name) &&
                        Field(record, 260, 260, &ref.fullPath))
                        out.refs.push_back(ref);
                }
                // Chunks are padded to even length: a body of 521 bytes is followed by one pad
                // byte that its size does not count.
                p = sEnd + ((sEnd - sBody) & 1);
            }
        }
        pos = end + ((end - body) & 1);
    }
    out.ok = out.error.empty();
    return out;
}

ProjectFileRefs ReadProjectFileRefsOf(const std::string& path) {
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read)) {
        ProjectFileRefs r;
        r.error = path + ": cannot be opened";
        return r;
    }
    const int64_t size = f.Size();
    if (size < 0 || size > (int64_t{1} << 31)) {
        ProjectFileRefs r;
        r.opened = true;
        r.error = path + ": cannot be read";
        return r;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file skips the read and is then refused below as shorter than 12 bytes.
    if (size > 0 && f.ReadAt(0, bytes.data(), size) != size) {
        ProjectFileRefs r;
        r.opened = true;
        r.error = path + ": cannot be read";
        return r;
    }
    ProjectFileRefs r = ReadProjectFileRefs(bytes.data(), bytes.size());
    r.opened = true;
    if (!r.ok) r.error = path + ": " + r.error;
    return r;
}

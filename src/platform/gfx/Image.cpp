// BMP reading and writing field by field, JPEG reading and PNG writing.
#include "platform/gfx/Image.h"

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "platform/gfx/JpegApi.h"
#include "platform/gfx/PngApi.h"

#include "platform/gfx/DC.h"

namespace plat::gfx {

namespace {
// Moves pictures between files and memory: BMP is parsed and built byte by byte, JPEG is decoded
// through libjpeg and PNG encoded through libpng. The readers fill a Dib, and two converters go
// between a Dib and a Surface, whose 32-bit pixels hold blue in the low byte. The path variants
// open or load the file and pass it to a shared decoder, ReadBmpMemory or DecodeJpeg. Readers and
// writers report through Fail, which returns false, so a caller that passes no error string only
// loses the reason. Both libraries report errors by longjmp, which fixes where locals are declared
// and where setjmp stands.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift, because p[3] << 24 in a plain int would reach the sign
// bit for values from 0x80 up.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// Low byte first; bits above the lower 16 are dropped.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Appends to *out in 64 KB pieces instead of replacing its content, so callers pass an empty
// vector. An empty file gives true and no bytes; ReadBmpMemory then refuses it as too short. The
// unique_ptr closes the file on each return path.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        out->insert(out->end(), buf, buf + n);
        // Files over 1 GiB are given up. The test follows the append, so the vector can exceed the
        // limit by at most one buffer.
        if (out->size() > (size_t{1} << 30)) return false;
    }
    return true;
}

// The size field is written as 40 whatever h.biSize holds, since exactly these eleven fields
// follow in the file. Signed values keep their bit pattern, so a negative (top-down) height
// survives.
void AppendHeader(std::vector<uint8_t>& v, const BITMAPINFOHEADER& h) {
    Put32(v, 40);
    Put32(v, static_cast<uint32_t>(h.biWidth));
    Put32(v, static_cast<uint32_t>(h.biHeight));
    Put16(v, h.biPlanes);
    Put16(v, h.biBitCount);
    Put32(v, h.biCompression);
    Put32(v, h.biSizeImage);
    Put32(v, static_cast<uint32_t>(h.biXPelsPerMeter));
    Put32(v, static_cast<uint32_t>(h.biYPelsPerMeter));
    Put32(v, h.biClrUsed);
    Put32(v, h.biClrImportant);
}
}  // namespace

// Room for one colour entry is reserved even when there are none, so the smallest block is 44
// bytes.
std::vector<uint8_t> Dib::InfoBlock() const {
    // The header is kept as a struct whose layout matches the 40-byte record; we
    // copy it field by field into a block aligned for BITMAPINFO access.
    std::vector<uint8_t> v(sizeof(BITMAPINFOHEADER) + 4 * std::max<size_t>(colors.size(), 1), 0);
    BITMAPINFOHEADER h = header;
    // DibColorTable finds the colours biSize bytes after the start, so the size must match the
    // place where the entries are copied below.
    h.biSize = sizeof(BITMAPINFOHEADER);
    std::memcpy(v.data(), &h, sizeof h);
    for (size_t i = 0; i < colors.size(); ++i) std::memcpy(v.data() + sizeof h + 4 * i, &colors[i], 4);
    return v;
}

// Parses in a fixed order: sizes first, then header fields, colour table, pixel range and masks,
// each checked against size before its bytes are read. The result always has a 40-byte header and
// BI_RGB pixels, whatever header kind the file used.
bool ReadBmpMemory(const uint8_t* d, size_t size, Dib* out, std::string* error) {
    if (!out) return Fail(error, "no output");
    *out = Dib();
    // 26 bytes cover the 14-byte file header and the smallest info header, so both 32-bit reads
    // below stay in range.
    if (!d || size < 14 + 12) return Fail(error, "file too short for a bitmap header");
    if (d[0] != 'B' || d[1] != 'M') return Fail(error, "not a BMP file (no \"BM\")");
    uint32_t offBits = Le32(d + 10);
    uint32_t hsize = Le32(d + 14);
    BITMAPINFOHEADER h;
    size_t tableEntry = 4;
    // The 12-byte OS/2 header has 16-bit sizes and colour entries of three bytes instead of four.
    // Its width is read unsigned and its height signed.
    if (hsize == 12) {
        h.biWidth = Le16(d + 18);
        h.biHeight = static_cast<int16_t>(Le16(d + 20));
        h.biPlanes = Le16(d + 22);
        h.biBitCount = Le16(d + 24);
        tableEntry = 3;
    } else if (hsize == 40 || hsize == 52 || hsize == 56 || hsize == 108 || hsize == 124) {
        // The fields below reach up to byte 53, so 54 bytes are needed first; the longer header
        // kinds are checked against their full size afterwards.
        if (size < 14 + 40) return Fail(error, "file too short for a bitmap header");
        h.biWidth = static_cast<int32_t>(Le32(d + 18));
        h.biHeight = static_cast<int32_t>(Le32(d + 22));
        h.biPlanes = Le16(d + 26);
        h.biBitCount = Le16(d + 28);
        h.biCompression = Le32(d + 30);
        h.biSizeImage = Le32(d + 34);
        h.biXPelsPerMeter = static_cast<int32_t>(Le32(d + 38));
        h.biYPelsPerMeter = static_cast<int32_t>(Le32(d + 42));
        h.biClrUsed = Le32(d + 46);
        h.biClrImportant = Le32(d + 50);
    } else {
        return Fail(error, "unsupported bitmap header size " + std::to_string(hsize));
    }
    if (size < 14 + static_cast<size_t>(hsize)) return Fail(error, "file too short for its header");
    int32_t bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(error, "unsupported bit depth " + std::to_string(bpp));
    bool fields = h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32);
    if (h.biCompression != BI_RGB && !fields) return Fail(error, "compressed bitmaps are not supported");
    // INT32_MIN has no positive counterpart, so it must be refused before the height is negated
    // below.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return Fail(error, "bad bitmap size");
    int32_t rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // The product is taken in 64 bits. 16384 x 16384 is exactly 2^28 pixels and still passes; one
    // more row does not.
    if (static_cast<int64_t>(h.biWidth) * rows > (int64_t{1} << 28)) return Fail(error, "bitmap too large");
    // DibColorCount would quietly cap the count at 256 and the table would be read shorter than
    // the file says, so larger counts are refused here.
    if (h.biClrUsed > 256) return Fail(error, "colour table larger than 256 entries");
    int32_t colors = DibColorCount(h);
    if (bpp > 8 && hsize == 12) colors = 0;
    // With a 40-byte header the three colour masks stand between header and table, so the table
    // starts at 14 + 40 + 12 = 66. Longer headers contain the masks. The check below thereby also
    // proves that the masks read later lie inside the data.
    size_t tablePos = 14 + hsize + (fields && hsize == 40 ? 12 : 0);
    if (tablePos + static_cast<size_t>(colors) * tableEntry > size) return Fail(error, "colour table cut short");
    out->colors.resize(static_cast<size_t>(colors));
    for (int32_t i = 0; i < colors; ++i) {
        // Entries are stored blue, green, red in both sizes; the fourth byte, where there is one,
        // is ignored.
        const uint8_t* e = d + tablePos + static_cast<size_t>(i) * tableEntry;
        out->colors[i] = RGBQUAD{e[0], e[1], e[2], 0};
    }
    size_t stride = static_cast<size_t>(DibStride(h.biWidth, bpp));
    size_t need = stride * static_cast<size_t>(rows);
    // offBits > size is tested before the subtraction, which would otherwise wrap around, as
    // size_t is unsigned.
    if (offBits < 14 + hsize || offBits > size || size - offBits < need)
        return Fail(error, "pixel data cut short");
    // Only the first 40 bytes' worth of fields is kept from longer headers. The colour count
    // becomes explicit: an 8-bit file that says 0 gets 256.
    h.biSize = 40;
    h.biClrUsed = static_cast<uint32_t>(colors);
    out->header = h;
    if (fields) {
        // Only the common masks are kept; other masks are refused.
        uint32_t r = Le32(d + 14 + 40), g = Le32(d + 14 + 44), b = Le32(d + 14 + 48);
        bool ok = (bpp == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) ||
                  (bpp == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F);
        if (!ok) {
            *out = Dib();
            return Fail(error, "unsupported colour masks");
        }
        // The accepted masks describe the same layout as plain BI_RGB at that depth, so the pixels
        // need no change and later code meets one kind only.
        out->header.biCompression = BI_RGB;
    }
    out->bits.assign(d + offBits, d + offBits + need);
    if (bpp == 16) {
        // Widen 5-5-5 pixels to 24 bits so the DIB transfers can draw them.
        Dib wide;
        wide.header = out->header;
        wide.header.biBitCount = 24;
        size_t ws = static_cast<size_t>(DibStride(h.biWidth, 24));
        wide.bits.assign(ws * rows, 0);
        // Rows are widened in their stored order, and the header keeps its signed height, so
        // top-down and bottom-up pictures both stay correct.
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < h.biWidth; ++x) {
                uint16_t p = Le16(out->bits.data() + y * stride + 2 * x);
                uint8_t* o = wide.bits.data() + y * ws + 3 * x;
                // Scales 0..31 to 0..255 so that full intensity stays full: 31 gives 255, 16 gives
                // 4080 / 31 = 131.
                o[0] = static_cast<uint8_t>((p & 0x1F) * 255 / 31);
                o[1] = static_cast<uint8_t>(((p >> 5) & 0x1F) * 255 / 31);
                o[2] = static_cast<uint8_t>(((p >> 10) & 0x1F) * 255 / 31);
            }
        *out = std::move(wide);
    }
    return true;
}

bool ReadBmp(const std::string& path, Dib* out, std::string* error) {
    std::vector<uint8_t> data;
    if (!ReadWhole(path, &data)) {
        if (out) *out = Dib();
        return Fail(error, "cannot read " + path);
    }
    return ReadBmpMemory(data.data(), data.size(), out, error);
}

// Rows go out in their stored order with the height's sign kept, so no flipping is needed. The
// whole file is built in memory and the path opened only after the checks, so a refused image
// leaves an existing file untouched.
bool WriteBmp(const std::string& path, const Dib& dib, std::string* error) {
    const BITMAPINFOHEADER& h = dib.header;
    int32_t bpp = h.biBitCount;
    if ((bpp != 8 && bpp != 24 && bpp != 32) || h.biWidth <= 0 || h.biHeight == 0)
        return Fail(error, "only 8-, 24- and 32-bit images are written");
    size_t need = static_cast<size_t>(dib.Stride()) * static_cast<size_t>(dib.Rows());
    if (dib.bits.size() < need) return Fail(error, "pixel data cut short");
    // An 8-bit file always gets a full table of 256 entries, with default ones after the Dib's
    // own, so its pixels start at 14 + 40 + 1024 = 1078. Other depths start at 54.
    size_t colors = bpp == 8 ? 256 : 0;
    std::vector<uint8_t> v;
    uint32_t offBits = static_cast<uint32_t>(14 + 40 + 4 * colors);
    v.push_back('B');
    v.push_back('M');
    Put32(v, static_cast<uint32_t>(offBits + need));
    Put32(v, 0);
    Put32(v, offBits);
    BITMAPINFOHEADER hh = h;
    hh.biCompression = BI_RGB;
    hh.biSizeImage = static_cast<uint32_t>(need);
    hh.biClrUsed = static_cast<uint32_t>(colors);
    AppendHeader(v, hh);
    for (size_t i = 0; i < colors; ++i) {
        RGBQUAD q = i < dib.colors.size() ? dib.colors[i] : RGBQUAD{};
        v.push_back(q.rgbBlue);
        v.push_back(q.rgbGreen);
        v.push_back(q.rgbRed);
        v.push_back(0);
    }
    v.insert(v.end(), dib.bits.begin(), dib.bits.begin() + static_cast<ptrdiff_t>(need));
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f || std::fwrite(v.data(), 1, v.size(), f.get()) != v.size()) return Fail(error, "cannot write " + path);
    return true;
}

namespace {
// mgr must stay the first member: libjpeg only knows the jpeg_error_mgr, and JpegErrorExit casts
// that pointer back to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};
// libjpeg requires that this handler does not return. The message is formatted before the jump,
// while cinfo still holds the error's details.
void JpegErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}
// Drops warnings and trace output, so recoverable damage in a picture neither prints nor stops the
// decoding.
void JpegSilence(j_common_ptr, int) {}
}  // namespace

namespace {

// Decodes one JPEG from a file or a memory block (exactly one of f, data).
bool DecodeJpeg(FILE* f, const uint8_t* data, size_t size, Dib* out, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    // Zeroed so that jpeg_destroy_decompress in the error branch has nothing to release if
    // creation itself fails.
    std::memset(&cinfo, 0, sizeof cinfo);
    // jpeg_std_error fills in all default handlers, so our own must be set after it.
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = JpegErrorExit;
    jerr.mgr.emit_message = JpegSilence;
    jerr.message[0] = 0;
    // These stand above setjmp because a longjmp must not leave the scope of an object with a
    // destructor.
    std::vector<uint8_t> bits;
    int32_t width = 0, height = 0, stride = 0;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Fail(error, std::string("JPEG: ") + jerr.message);
    }
    jpeg_create_decompress(&cinfo);
    if (f) jpeg_stdio_src(&cinfo, f);
    else jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg has no conversion from CMYK or YCCK to RGB, so these are turned away before
    // decompression starts.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return Fail(error, "CMYK JPEG files are not supported");
    }
    // Has to be set between reading the header and starting decompression. Blue-green-red is the
    // DIB byte order, so scanlines can be decoded straight into the rows.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int32_t>(cinfo.output_width);
    height = static_cast<int32_t>(cinfo.output_height);
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (int64_t{1} << 28) ||
        cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return Fail(error, "unsupported JPEG layout");
    }
    stride = DibStride(width, 24);
    bits.assign(static_cast<size_t>(stride) * height, 0);
    // jpeg_read_scanlines advances output_scanline, which both picks the row and ends the loop. In
    // a picture 100 rows high the first scanline lands in stored row 99.
    while (cinfo.output_scanline < cinfo.output_height) {
        // Bottom-up rows: picture row y goes to stored row height - 1 - y.
        JSAMPROW row = bits.data() + static_cast<size_t>(height - 1 - static_cast<int32_t>(cinfo.output_scanline)) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    *out = Dib();
    // The caller's Dib is replaced only once decoding has finished; the positive height marks the
    // rows as bottom-up.
    out->header.biWidth = width;
    out->header.biHeight = height;
    out->header.biBitCount = 24;
    out->bits = std::move(bits);
    return true;
}

}  // namespace

// DecodeJpeg writes through out unchecked, so null is refused here. It also catches libjpeg's
// errors itself, so control comes back and the file gets closed.
bool ReadJpeg(const std::string& path, Dib* out, std::string* error) {
    if (!out) return Fail(error, "no output");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Fail(error, "cannot read " + path);
    const bool ok = DecodeJpeg(f, nullptr, 0, out, error);
    std::fclose(f);
    return ok;
}

bool ReadJpegMemory(const uint8_t* data, size_t size, Dib* out, std::string* error) {
    if (!out) return Fail(error, "no output");
    if (!data || size < 4) return Fail(error, "no JPEG data");
    return DecodeJpeg(nullptr, data, size, out, error);
}

bool WritePng(const std::string& path, const Surface& s, std::string* error) {
    if (s.Empty()) return Fail(error, "empty image");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return Fail(error, "cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(s.Width()) * 3);
    // The tests run left to right, as png_jmpbuf needs a valid png. Failed creation and any later
    // libpng error both end in this branch, which frees the structs and closes the file.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return Fail(error, "PNG encoder failed");
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.Width()), static_cast<png_uint_32>(s.Height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < s.Height(); ++y) {
        const uint32_t* p = s.Row(y);
        for (int32_t x = 0; x < s.Width(); ++x) {
            // PNG wants red first while the surface has blue in the low byte. Rows run top-down in
            // both, so there is no flip.
            row[3 * x] = (p[x] >> 16) & 0xFF;
            row[3 * x + 1] = (p[x] >> 8) & 0xFF;
            row[3 * x + 2] = p[x] & 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so its result decides success.
    bool ok = std::fclose(f) == 0;
    return ok ? true : Fail(error, "cannot write " + path);
}

// An empty surface or another depth gives a default Dib without pixels, which callers can tell by
// its empty bits.
Dib DibFromSurface(const Surface& s, int bpp) {
    Dib d;
    if (s.Empty() || (bpp != 24 && bpp != 32)) return d;
    d.header.biWidth = s.Width();
    d.header.biHeight = s.Height();
    d.header.biBitCount = static_cast<uint16_t>(bpp);
    int32_t stride = d.Stride();
    d.bits.assign(static_cast<size_t>(stride) * s.Height(), 0);
    for (int32_t y = 0; y < s.Height(); ++y) {
        // Surface row 0 is the top, stored last: with height 3 it goes to row 2.
        uint8_t* o = d.bits.data() + static_cast<size_t>(s.Height() - 1 - y) * stride;
        const uint32_t* p = s.Row(y);
        for (int32_t x = 0; x < s.Width(); ++x) {
            // At 32 bits the fourth byte of each pixel stays 0 from the assign above.
            uint8_t* q = o + x * (bpp / 8);
            q[0] = p[x] & 0xFF;
            q[1] = (p[x] >> 8) & 0xFF;
            q[2] = (p[x] >> 16) & 0xFF;
        }
    }
    return d;
}

// Leaves depth, palette and row order to the DC's DIB transfer instead of converting here. A Dib
// without a size, or a failed Create, returns the surface undrawn.
Surface SurfaceFromDib(const Dib& dib) {
    Surface s;
    if (dib.Width() <= 0 || dib.Rows() <= 0 || !s.Create(dib.Width(), dib.Rows())) return s;
    DC dc(&s, POINT{0, 0}, Region(s.Bounds()));
    // Info returns a pointer into this vector, so it has to outlive the transfer.
    std::vector<uint8_t> block;
    dc.SetDIBitsToDevice(0, 0, static_cast<uint32_t>(dib.Width()), static_cast<uint32_t>(dib.Rows()), 0, 0, 0,
                         static_cast<uint32_t>(dib.Rows()), dib.bits.data(), dib.Info(block), DIB_RGB_COLORS);
    return s;
}

}  // namespace plat::gfx

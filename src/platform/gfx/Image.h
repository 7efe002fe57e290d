// Image files: BMP read and write (our own code), JPEG read (libjpeg-turbo) and
// PNG write (libpng, for screenshots). Images travel as DIBs: a header, a colour
// table and DWORD-aligned rows, bottom-up unless the height is negative.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Objects.h"
#include "platform/gfx/Surface.h"

namespace plat::gfx {

struct Dib {
    BITMAPINFOHEADER header;
    std::vector<RGBQUAD> colors;
    std::vector<uint8_t> bits;

    int32_t Width() const { return header.biWidth; }
    int32_t Rows() const { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }
    int32_t Stride() const { return DibStride(header.biWidth, header.biBitCount); }
    // Header and colour table as one block, for the DIB transfers of a DC.
    std::vector<uint8_t> InfoBlock() const;
    const BITMAPINFO* Info(std::vector<uint8_t>& block) const {
        block = InfoBlock();
        return reinterpret_cast<const BITMAPINFO*>(block.data());
    }
};

// Reads an uncompressed BMP (1, 4, 8, 16, 24 or 32 bits; Windows and OS/2 headers).
// On failure returns false with a reason in *error; the DIB is left empty.
bool ReadBmp(const std::string& path, Dib* out, std::string* error = nullptr);
bool ReadBmpMemory(const uint8_t* data, size_t size, Dib* out, std::string* error = nullptr);
// Writes an 8-, 24- or 32-bit DIB as a BMP file.
bool WriteBmp(const std::string& path, const Dib& dib, std::string* error = nullptr);
// Reads a baseline or progressive JPEG as a 24-bit bottom-up blue-green-red DIB.
bool ReadJpeg(const std::string& path, Dib* out, std::string* error = nullptr);
// The same from one JPEG image in memory.
bool ReadJpegMemory(const uint8_t* data, size_t size, Dib* out, std::string* error = nullptr);
// Writes the surface as an 8-bit RGB PNG.
bool WritePng(const std::string& path, const Surface& surface, std::string* error = nullptr);

// Conversions (24 or 32 bits, bottom-up).
Dib DibFromSurface(const Surface& s, int bitsPerPixel = 24);
Surface SurfaceFromDib(const Dib& dib);

}  // namespace plat::gfx

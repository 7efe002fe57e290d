// A TOC text held in a file: plain text (".TOC"), or the stored form (".TCX"): the
// text as UTF-16LE, scrambled, followed by its MD5 digest in reverse byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest text a stored TOC holds.
constexpr size_t kTocStoreTextLimit = 65520;

// The file bytes of the stored form of a (Windows-1252) text, cut to the limit
// first; empty when the text is empty.
std::vector<uint8_t> EncodeStoredToc(const std::string& text);
// The text of a TOC file's bytes: a plain text gets the header line in front; a
// stored form whose digest does not match (or of less than 16 bytes) gives "".
std::string DecodeTocFile(const std::vector<uint8_t>& bytes);

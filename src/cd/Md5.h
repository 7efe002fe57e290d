// MD5 message digest (RFC 1321).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

std::array<uint8_t, 16> Md5Digest(const uint8_t* data, size_t size);

#pragma once

#include <cstdint>
#include <type_traits>

// Little-endian numbers in byte buffers. The files and buffers the engine reads and writes
// (packs, save files, WAVE, MJA, rendered fonts, BGRA pixels, the debugger link) hold their
// numbers so whatever the machine, and often at offsets of any alignment: these go byte by
// byte, which compilers turn into one plain load or store where the machine allows it.
// The pointer may be to bytes of either signedness (a std::string's data, a uint8_t buffer);
// each byte counts as unsigned.

template <class Byte>
concept ByteOfBuffer = std::is_integral_v<Byte> && sizeof(Byte) == 1 && !std::is_same_v<Byte, bool>;

template <ByteOfBuffer Byte> constexpr uint16_t ReadLe16(const Byte* p) {
    return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}

template <ByteOfBuffer Byte> constexpr uint32_t ReadLe32(const Byte* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}

template <ByteOfBuffer Byte> constexpr uint64_t ReadLe64(const Byte* p) {
    return uint64_t(ReadLe32(p)) | uint64_t(ReadLe32(p + 4)) << 32;
}

template <ByteOfBuffer Byte> constexpr void WriteLe16(Byte* p, uint16_t value) {
    p[0] = Byte(value & 0xFF);
    p[1] = Byte(value >> 8);
}

template <ByteOfBuffer Byte> constexpr void WriteLe32(Byte* p, uint32_t value) {
    WriteLe16(p, uint16_t(value & 0xFFFF));
    WriteLe16(p + 2, uint16_t(value >> 16));
}

template <ByteOfBuffer Byte> constexpr void WriteLe64(Byte* p, uint64_t value) {
    WriteLe32(p, uint32_t(value & 0xFFFFFFFF));
    WriteLe32(p + 4, uint32_t(value >> 32));
}

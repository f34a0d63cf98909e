#pragma once

// Helpers of the image decoder tests: files held in memory, the test images of tests/data and the
// pixels their documentation promises.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "core/File.h"
#include "media/Surface.h"
#include "support/TempDir.h"

// A namespace of their own keeps these helpers apart from the names of other test kits in the
// same test program; being inline, it asks nothing of callers.
inline namespace image_files {

// A read-only CFile over bytes in memory.
class CBytesFile : public CFile {
public:
    explicit CBytesFile(std::string bytes) : bytes(std::move(bytes)) {}
    bool Open(const std::string&) override { return false; }
    size_t Read(void* out, size_t count) override {
        if (position >= bytes.size()) return 0;
        const size_t n = std::min(count, bytes.size() - size_t(position));
        std::memcpy(out, bytes.data() + position, n);
        position += n;
        return n;
    }
    int Seek(int64_t offset, int origin) override {
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(position) : int64_t(bytes.size());
        if (base + offset < 0) return -1;
        position = uint64_t(base + offset);
        return 0;
    }
    int64_t Tell() override { return int64_t(position); }
    int64_t GetSize() override { return int64_t(bytes.size()); }
    int Close() override { return 0; }

private:
    std::string bytes;
    uint64_t position = 0;
};

inline FilePtr MemoryFile(std::string bytes) { return std::make_shared<CBytesFile>(std::move(bytes)); }

// The bytes of a file of the test images (tests/data).
inline std::string TestImageBytes(const std::string& name) {
    std::ifstream in(TestDataPath("images/" + name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

struct Rgba {
    int r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// A pixel as colour and alpha; an 8-bit value v reads as (v, v, v, 255).
inline Rgba RgbaAt(ISurface& surface, int x, int y) {
    const uint8_t* row = surface.GetRow(y);
    if (surface.GetFormat() == SURFACE_A8) return {row[x], row[x], row[x], 255};
    const uint8_t* p = row + x * 4;
    return {p[2], p[1], p[0], p[3]};
}

inline int MaxDifference(const Rgba& a, const Rgba& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// The 96 x 64 test picture: red, lime and blue quadrants and, bottom right, a gray ramp
// floor(255 * i / 47) over the columns i = x - 48.
inline int Ramp(int x) { return 255 * (x - 48) / 47; }
inline Rgba Quad(int x, int y) {
    if (y < 32) return x < 48 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
    return x < 48 ? Rgba{0, 0, 255, 255} : Rgba{Ramp(x), Ramp(x), Ramp(x), 255};
}
// The same with alpha 255, 128, 0 and 255 by quadrant.
inline Rgba QuadA(int x, int y) {
    Rgba p = Quad(x, y);
    p.a = y < 32 ? (x < 48 ? 255 : 128) : (x < 48 ? 0 : 255);
    return p;
}

} // namespace image_files

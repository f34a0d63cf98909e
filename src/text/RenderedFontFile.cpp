/*
 * Presents one glyph of a pre-rendered font file as a file of its own. OpenGlyph opens the font
 * through the factory and reads the four-byte magic to pick a version and its code ranges. It then
 * finds the code's eight-byte table entry, checks that the entry lies inside the file and sets the
 * glyph window (offset and size). After that, Read, Seek, Tell and GetSize all work relative to
 * that window. For "rft3" the INI block at code 0's entry decides which range table applies, and
 * that answer is kept per file name in a process-wide cache.
 */
#include "text/RenderedFontFile.h"

#include <cstring>
#include <map>
#include <vector>

#include "core/Ini.h"
#include "core/LittleEndian.h"

namespace {

// Both bounds are inclusive: the range from 0x21 to 0x7E holds 94 codes.
struct CodeRange {
    uint32_t start;
    uint32_t end;
};

constexpr CodeRange kRanges0[] = {
    {0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr CodeRange kRanges1[] = {
    {0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
// The first range {0, 0} holds only code 0, so its entry is the first in the table, at byte 4.
// That is where OpenGlyph reads the INI block.
constexpr CodeRange kRanges3[] = {{0x0000, 0x0000}, {0x21, 0x7E},     {0xA1, 0xDF},
                                  {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr CodeRange kRanges3Utf8[] = {{0x0000, 0x0000}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};

// Whether an "rft3" file (by the name it was opened under) uses the UTF-8 layout; main
// thread only.
std::map<std::string, bool>& RftCharsetCache() {
    // Lives for the whole process and is shared by every CRenderedFontFile; only
    // ClearRftCharsetCache empties it.
    static std::map<std::string, bool> cache;
    return cache;
}

// Byte position of the code's entry in the table; -1 when no range holds the code.
template <size_t N> int64_t EntryPosition(const CodeRange (&ranges)[N], uint32_t code) {
    int64_t before = 0;
    for (const CodeRange& range : ranges) {
        // Earlier ranges are counted without the gaps between them. With kRanges0, code 0xA1 comes
        // after the 94 codes of the first range, so its entry sits at 4 + 8 * 94 = 756, just past
        // the four magic bytes.
        if (code >= range.start && code <= range.end) return 4 + 8 * (before + (code - range.start));
        before += range.end - range.start + 1;
    }
    return -1;
}

// Keeps reading until count bytes have arrived, since Read may return fewer. A zero return, at the
// end or on error, makes the result false.
bool ReadExactly(CFile& file, void* buffer, size_t count) {
    size_t total = 0;
    while (total < count) {
        const size_t got = file.Read(static_cast<uint8_t*>(buffer) + total, count - total);
        if (got == 0) return false;
        total += got;
    }
    return true;
}

// Reads the entry at `position`. False when the file is too short.
bool ReadDirectoryEntry(CFile& file, int64_t position, uint32_t& offset, uint32_t& size) {
    uint8_t entry[8];
    if (file.Seek(position, 0) != 0 || !ReadExactly(file, entry, sizeof entry)) return false;
    offset = ReadLe32(entry);
    size = ReadLe32(entry + 4);
    return true;
}

} // namespace

CRenderedFontFile::CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory)
    : fileFactory(std::move(fileFactory)) {}

CRenderedFontFile::~CRenderedFontFile() = default;

std::shared_ptr<CFile> CRenderedFontFile::Clone(bool copyState) {
    auto copy = std::make_shared<CRenderedFontFile>(fileFactory);
    if (copyState) {
        copy->nameCharset = nameCharset;
        copy->path = path;
        copy->file = file;
        copy->glyphOffset = glyphOffset;
        copy->glyphSize = glyphSize;
        copy->version = version;
        copy->color = color;
        copy->utf8Layout = utf8Layout;
    }
    return copy;
}

bool CRenderedFontFile::Open(const std::string&) { return true; }

size_t CRenderedFontFile::Read(void* buffer, size_t count) {
    const int64_t position = Tell();
    // Outside the window (Tell -1) nothing belongs to the glyph.
    if (position < 0 || buffer == nullptr) return 0;
    // Tell has already checked that position is at most glyphSize, so this cannot wrap. A request
    // past the glyph's end is cut down to what is left.
    const uint64_t left = uint64_t(glyphSize) - uint64_t(position);
    if (count > left) count = size_t(left);
    return count == 0 ? 0 : file->Read(buffer, count);
}

int CRenderedFontFile::Seek(int64_t offset, int origin) {
    if (!file) return -1;
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1:
        base = Tell();
        if (base < 0) return -1;
        break;
    case 2: base = glyphSize; break;
    default: return -1;
    }
    // The target base + offset must land in [0, glyphSize]. With a 100-byte glyph and the position
    // at 40, origin 1 allows offsets from -40 to 60, so 70 fails.
    if (offset < -base || offset > int64_t(glyphSize) - base) return -1;
    return file->Seek(int64_t(glyphOffset) + base + offset, 0);
}

int64_t CRenderedFontFile::Tell() {
    if (!file) return -1;
    const int64_t position = file->Tell();
    // The glyph's end still counts as inside, at position glyphSize, so a reader there sees 0
    // bytes left rather than -1.
    if (position < int64_t(glyphOffset) || position > int64_t(glyphOffset) + glyphSize) return -1;
    return position - glyphOffset;
}

int64_t CRenderedFontFile::GetSize() { return file ? int64_t(glyphSize) : -1; }

int CRenderedFontFile::Close() {
    file.reset();
    glyphOffset = glyphSize = 0;
    return 0;
}

bool CRenderedFontFile::OpenGlyph(const std::string& name, uint32_t code) {
    // The window is emptied first, so after any failure below GetSize reports -1 and Read returns
    // 0.
    glyphOffset = glyphSize = 0;
    file = fileFactory ? fileFactory->Create() : nullptr;
    if (!file) return true;
    file->SetNameCharset(nameCharset);
    // Open reports failure as true, so the file is given up only when both the plain name and the
    // name with ".rft" fail.
    if (file->Open(name) && file->Open(name + ".rft")) {
        file.reset();
        return true;
    }
    const int64_t fileSize = file->GetSize();
    char magic[4];
    int64_t position = -1;
    // Only the first three magic bytes are compared. The fourth picks the version below; any other
    // value leaves position at -1, so the open fails.
    bool known =
        fileSize >= 0 && ReadExactly(*file, magic, sizeof magic) && std::memcmp(magic, "rft", 3) == 0;
    // Reset before the branches so that a reused object does not keep the colour or layout of a
    // previously opened file.
    color = false;
    utf8Layout = false;
    if (known && magic[3] == '0') {
        version = 0;
        position = EntryPosition(kRanges0, code);
    } else if (known && (magic[3] == '1' || magic[3] == '2')) {
        version = 1;
        color = magic[3] == '2';
        position = EntryPosition(kRanges1, code);
    } else if (known && magic[3] == '3') {
        version = 3;
        auto& cache = RftCharsetCache();
        // Only a successful read of the INI block is cached. A damaged block leaves no entry, so
        // the next open of the same name reads it again.
        auto cached = cache.find(name);
        if (cached == cache.end()) {
            uint32_t offset = 0;
            uint32_t size = 0;
            // The INI block is small text; a size beyond the file or the limit is damage.
            std::vector<char> text;
            if (!ReadDirectoryEntry(*file, 4, offset, size) || size > kMaxIniSize ||
                int64_t(offset) + size > fileSize) {
                known = false;
            } else {
                text.resize(size);
                known = file->Seek(offset, 0) == 0 && ReadExactly(*file, text.data(), size);
            }
            if (known) {
                CIni ini(nameCharset);
                ini.Parse(std::string_view(text.data(), text.size()));
                // Any CHARSET other than exactly "UTF-8", including none at all, selects kRanges3.
                cached = cache.emplace(name, ini.GetValue("FONT", "CHARSET") == "UTF-8").first;
            }
        }
        if (known) {
            utf8Layout = cached->second;
            position = utf8Layout ? EntryPosition(kRanges3Utf8, code) : EntryPosition(kRanges3, code);
        }
    }
    uint32_t offset = 0;
    uint32_t size = 0;
    // Every failure path drops the underlying file, so GetSize then reports -1 and Tell fails.
    if (!known || position < 0 || !ReadDirectoryEntry(*file, position, offset, size) ||
        int64_t(offset) + int64_t(size) > fileSize) {
        file.reset();
        return true;
    }
    glyphOffset = offset;
    glyphSize = size;
    // Places the underlying file at the glyph's first byte; returns true only when that seek
    // fails.
    return Seek(0, 0) != 0;
}

// Afterwards, the next open of each "rft3" file reads its INI block again.
void ClearRftCharsetCache() { RftCharsetCache().clear(); }

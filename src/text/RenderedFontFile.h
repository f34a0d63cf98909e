#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/File.h"

// The reader of pre-rendered font files (".rft"): a magic "rft0" to "rft3", a table of
// {u32 offset, u32 size} entries (little-endian), one per code of the version's code ranges,
// and the glyph images (any format the image loaders read) wherever the entries say. In
// "rft3" the entry of code 0 holds an INI text with the section "FONT".
//
// Once OpenGlyph has found a glyph, the object is a file of that glyph's bytes alone: reads,
// seeks and sizes stay inside the glyph's window, so an image decoder reads the glyph as if it
// were a file of its own.
class CRenderedFontFile : public CFile {
public:
    explicit CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory);
    ~CRenderedFontFile() override;

    // With copyState the copy shares the underlying file and takes over the glyph window.
    std::shared_ptr<CFile> Clone(bool copyState) override;
    // Always true: a glyph file is opened only through OpenGlyph.
    [[nodiscard]] bool Open(const std::string& name) override;
    // Reads at most up to the end of the glyph; 0 outside the window.
    size_t Read(void* buffer, size_t count) override;
    // Positions relative to the glyph; a target outside [0, glyph size] fails (-1) without
    // moving.
    int Seek(int64_t offset, int origin) override;
    // The position inside the glyph, or -1 outside it.
    int64_t Tell() override;
    // The glyph's size, -1 without a glyph.
    int64_t GetSize() override;
    // Lets the underlying file go; returns 0.
    int Close() override;

    // Opens `name` (else `name` + ".rft") through the factory and positions this object on
    // the glyph of `code` (a code of the file's layout: a Shift_JIS byte pair, or a UTF-16 unit
    // in the UTF-8 layout of "rft3"). True when there is no such file, the magic is unknown,
    // the code has no entry or the entry points outside the file.
    [[nodiscard]] virtual bool OpenGlyph(const std::string& name, uint32_t code);
    // 0 for "rft0", 1 for "rft1" and "rft2", 3 for "rft3".
    virtual int GetFormatVersion() const { return version; }
    // "rft2": every glyph is a 32-bit colour image.
    virtual bool HasColorGlyphs() const { return color; }
    // The codes of the file are UTF-16 units ("rft3" with CHARSET "UTF-8").
    bool IsUtf8Layout() const { return utf8Layout; }

    // The largest INI block an "rft3" file may hold.
    static constexpr uint32_t kMaxIniSize = 65536;

private:
    std::shared_ptr<CFileFactory> fileFactory;
    FilePtr file;
    uint32_t glyphOffset = 0;
    uint32_t glyphSize = 0;
    int version = 0;
    bool color = false;
    bool utf8Layout = false;
};

// Forgets which "rft3" files use the UTF-8 layout (the process otherwise remembers it by name
// for good).
void ClearRftCharsetCache();

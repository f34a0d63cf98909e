/*
 * Works out why a file that a loader named cannot be used, and puts that into words. DiagnoseFile
 * tries the name, then the name with each extension, through a file factory. When none opens,
 * ExamineFile for the first candidate that exists gives the reason; when one opens, its size or
 * its format decides. RecogniseFormat names the format from signatures in the first 512 bytes,
 * walking further into JPEG, WAVE and Ogg files by position, and marks whether the engine reads
 * that format for the use at hand. DescribeFileProblem turns a diagnosis into a Japanese message.
 */
#include "core/FileDiagnosis.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>

#include "core/File.h"
#include "core/FileName.h"
#include "core/FileSystem.h"
#include "core/LittleEndian.h"
#include "core/PackFile.h"
#include "core/SystemPath.h"
#include "core/TextHelpers.h"

namespace {

// The head that every recogniser looks at first; formats with their facts further in (a
// JPEG's frame header behind large metadata, a WAVE file's "fmt " chunk behind others, an
// Ogg file's later first pages) are read on from there by position.
constexpr size_t kHeadSize = 512;
// JPEG segments and WAVE chunks looked at before giving up: far more than any real file has
// before the part that tells, and few enough that a damaged file never keeps this busy.
constexpr int kMaxSegments = 512;
// Ogg pages that begin a stream come first; a file has one per stream.
constexpr int kMaxOggStreams = 16;

// Gives up to count bytes from offset: fewer when the file ends first, none when the seek fails.
// Read may return less than asked, hence the loop.
std::string ReadAt(CFile& file, int64_t offset, size_t count) {
    std::string bytes(count, '\0');
    if (file.Seek(offset, 0) != 0) return {};
    size_t total = 0;
    while (total < count) {
        const size_t got = file.Read(bytes.data() + total, count - total);
        if (got == 0) break;
        total += got;
    }
    bytes.resize(total);
    return bytes;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// The size test before substr keeps an offset past the end from throwing std::out_of_range, and
// makes a short head simply not match.
bool At(std::string_view bytes, size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() && bytes.substr(offset, text.size()) == text;
}

// A byte past the end reads as 0, so Big16 of a cut-short head is 0 and falls through the checks
// that use it.
uint32_t Byte(std::string_view bytes, size_t at) { return at < bytes.size() ? uint8_t(bytes[at]) : 0; }
uint32_t Big16(std::string_view b, size_t at) { return Byte(b, at) << 8 | Byte(b, at + 1); }
// Little-endian numbers inside the bytes read; a number cut short by the end reads as 0 (every
// caller measures the bytes first).
uint32_t Little16(std::string_view b, size_t at) { return at + 2 <= b.size() ? ReadLe16(b.data() + at) : 0; }
uint32_t Little32(std::string_view b, size_t at) { return at + 4 <= b.size() ? ReadLe32(b.data() + at) : 0; }

// readable means that the engine's reader for the use at hand takes this format; DiagnoseFile then
// calls the file damaged rather than unsupported.
RecognisedFormat Named(std::string name, bool readable = false) { return {std::move(name), readable}; }

// ---- pictures ----

// Walks the markers to the frame header, which names the coding, the sample precision and
// the components; libjpeg-turbo here decodes 8-bit Huffman or arithmetic frames, and the
// decoder takes one (gray) or three (colour) components.
RecognisedFormat Jpeg(CFile& file, FileUse use) {
    const bool picture = use == FileUse::PICTURE;
    // Starts past the two-byte start-of-image marker. Each marker is FF and a code, and most
    // markers are followed by a big-endian length that counts its own two bytes: a segment of
    // length 16 at 2 puts the next marker at 20.
    int64_t at = 2;
    for (int segment = 0; segment < kMaxSegments; ++segment) {
        const std::string marker = ReadAt(file, at, 4);
        if (marker.size() < 2 || Byte(marker, 0) != 0xFF) break;
        const uint32_t code = Byte(marker, 1);
        if (code == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA || marker.size() < 4) break; // image data before a frame
        // Codes C0 to CF start a frame, except C4, C8 and CC.
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (!frame) {
            at += 2 + Big16(marker, 2);
            continue;
        }
        // After the marker and its length come the precision in byte 0, height and width in the
        // next four bytes, and the component count in byte 5.
        const std::string header = ReadAt(file, at + 4, 6);
        if (header.size() < 6) break;
        const uint32_t precision = Byte(header, 0);
        const uint32_t components = Byte(header, 5);
        // The coding is reported before the precision, so a 12-bit lossless file is named
        // lossless.
        if (code == 0xC3 || code == 0xCB) return Named("JPEG (lossless)");
        if ((code >= 0xC5 && code <= 0xC7) || code >= 0xCD) return Named("JPEG (hierarchical)");
        if (precision != 8) return Named("JPEG (" + std::to_string(precision) + "-bit)");
        if (components == 4) return Named("JPEG (CMYK)");
        if (components != 1 && components != 3)
            return Named("JPEG (" + std::to_string(components) + " components)");
        return Named("JPEG", picture);
    }
    // No frame header where one must be: a JPEG that the decoder fails on as damaged.
    return Named("JPEG", picture);
}

// Version 2 at offset 4 marks the large-document form. Depth and colour mode are big-endian at 22
// and 24, and only mode 3 (RGB) at 8 bits is readable. Modes 5 and 6 have no name, so mode 5 gives
// "PSD (colour mode 5)", while mode 4 gives "PSD (CMYK)".
RecognisedFormat Psd(std::string_view head, FileUse use) {
    if (Big16(head, 4) == 2) return Named("PSB");
    const uint32_t depth = Big16(head, 22);
    const uint32_t mode = Big16(head, 24);
    static constexpr const char* kModes[] = {"bitmap", "grayscale", "indexed",      "RGB",     "CMYK",
                                             "",       "",          "multichannel", "duotone", "Lab"};
    if (mode != 3) {
        const std::string named = mode < std::size(kModes) ? kModes[mode] : "";
        return Named("PSD (" + (named.empty() ? "colour mode " + std::to_string(mode) : named) + ")");
    }
    if (depth != 8) return Named("PSD (" + std::to_string(depth) + "-bit)");
    return Named("PSD", use == FileUse::PICTURE);
}

// ---- sounds ----

std::string WaveCoding(uint32_t tag, uint32_t bits) {
    switch (tag) {
    case 0x0001: return std::to_string(bits) + "-bit PCM";
    case 0x0003: return std::to_string(bits) + "-bit float";
    case 0x0002: return "MS ADPCM";
    case 0x0011: return "IMA ADPCM";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0050: return "MPEG";
    case 0x0055: return "MP3";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "format 0x%04X", unsigned(tag));
        return text;
    }
    }
}

// The mixer plays integer PCM of 8 or 16 bits in one or two channels.
RecognisedFormat Wave(CFile& file, FileUse use) {
    const bool sound = use == FileUse::SOUND;
    // Chunks begin after the 12-byte RIFF header (id, size, "WAVE"). Each chunk is an id and a
    // little-endian size, padded to an even length: a chunk of size 25 at 12 puts the next one at
    // 12 + 8 + 25 + 1 = 46.
    int64_t at = 12;
    for (int chunk = 0; chunk < kMaxSegments; ++chunk) {
        const std::string header = ReadAt(file, at, 8);
        if (header.size() < 8) break;
        const uint32_t size = Little32(header, 4);
        if (!At(header, 0, "fmt ")) {
            at += 8 + int64_t(size) + (size & 1);
            continue;
        }
        // At most 40 bytes of the format chunk are read. 16 are needed, for the tag at 0, the
        // channels at 2 and the bits per sample at 14.
        const std::string fmt = ReadAt(file, at + 8, std::min<uint32_t>(size, 40));
        if (fmt.size() < 16) break;
        const uint32_t tag = Little16(fmt, 0);
        const uint32_t channels = Little16(fmt, 2);
        const uint32_t bits = Little16(fmt, 14);
        if (tag == 0xFFFE) {
            // The extensible form names its coding in the first two bytes of its sub-format.
            const uint32_t coding = fmt.size() >= 26 ? Little16(fmt, 24) : 0;
            return Named("WAVE (extensible, " + WaveCoding(coding, bits) + ")");
        }
        // Only tag 1, integer PCM, with 8 or 16 bits and one or two channels, is readable.
        if (tag != 1 || (bits != 8 && bits != 16)) return Named("WAVE (" + WaveCoding(tag, bits) + ")");
        if (channels != 1 && channels != 2) return Named("WAVE (" + std::to_string(channels) + " channels)");
        return Named("WAVE", sound);
    }
    // A file with no format chunk found still reads as WAVE, readable for sounds, which
    // DiagnoseFile reports as damaged.
    return Named("WAVE", sound);
}

// The codecs of an Ogg file's streams, from the first packet of each page that begins one
// (those pages all come first).
RecognisedFormat Ogg(CFile& file, FileUse use) {
    // Each codec is told by the opening bytes of a stream's first packet.
    static constexpr std::pair<std::string_view, const char*> kCodecs[] = {
        {"\x01vorbis", "Vorbis"},
        {"\x80theora", "Theora"},
        {"OpusHead", "Opus"},
        {"\x7F"
         "FLAC",
         "FLAC"},
        {"Speex   ", "Speex"},
        {"BBCD", "Dirac"},
    };
    std::vector<std::string> codecs;
    int64_t at = 0;
    // Only pages with the begin-of-stream flag (bit 0x02 of byte 5) are read, and the first page
    // without it ends the walk. A page is a 27-byte header, a table of as many lacing bytes as
    // byte 26 says, and a body as long as their sum: one 30-byte segment at 0 puts the next page
    // at 27 + 1 + 30 = 58.
    for (int page = 0; page < kMaxOggStreams; ++page) {
        const std::string header = ReadAt(file, at, 27);
        if (header.size() < 27 || !StartsWith(header, "OggS") || (Byte(header, 5) & 0x02) == 0) break;
        const uint32_t segments = Byte(header, 26);
        const std::string table = ReadAt(file, at + 27, segments);
        if (table.size() < segments) break;
        size_t body = 0;
        for (char lacing : table)
            body += uint8_t(lacing);
        const std::string packet = ReadAt(file, at + 27 + segments, 8);
        for (const auto& [signature, codec] : kCodecs)
            if (StartsWith(packet, signature)) codecs.emplace_back(codec);
        at += 27 + int64_t(segments) + int64_t(body);
    }
    const auto has = [&codecs](const char* codec) {
        return std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
    };
    // The first codec found names the file. Video use needs a Theora stream, movie use any known
    // codec, and sound use Vorbis without Theora.
    const bool theora = has("Theora");
    if (use == FileUse::VIDEO && theora) return Named("Ogg Theora", true);
    if (use == FileUse::MOVIE && !codecs.empty()) return Named("Ogg " + codecs.front(), true);
    if (use == FileUse::SOUND && has("Vorbis") && !theora) return Named("Ogg Vorbis", true);
    if (!codecs.empty()) return Named("Ogg " + codecs.front());
    // A first page cut short, or none that begins a stream: an Ogg file that is damaged
    // when the use reads Ogg at all.
    return Named("Ogg", use == FileUse::SOUND || use == FileUse::VIDEO || use == FileUse::MOVIE);
}

// ---- everything else, by its signature ----

bool IsSvg(std::string_view head) {
    // A UTF-8 byte order mark and leading blanks are skipped. The text must then open with a tag
    // and contain "<svg" somewhere in the head.
    size_t start = StartsWith(head, "\xEF\xBB\xBF") ? 3 : 0;
    while (start < head.size() &&
           (head[start] == ' ' || head[start] == '\t' || head[start] == '\r' || head[start] == '\n'))
        ++start;
    return At(head, start, "<") && head.find("<svg") != std::string_view::npos;
}

// brand is up to four bytes after "ftyp". Only the QuickTime and MP4 names can be readable, and
// only for movie use.
RecognisedFormat ByBrand(std::string_view brand, FileUse use) {
    if (brand == "avif" || brand == "avis") return Named("AVIF");
    if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "mif1" || brand == "msf1")
        return Named("HEIF");
    if (brand == "M4A " || brand == "M4B ") return Named("MP4 audio (M4A)");
    return Named(brand == "qt  " ? "QuickTime" : "MP4", use == FileUse::MOVIE);
}

} // namespace

RecognisedFormat RecogniseFormat(CFile& file, FileUse use) {
    // The checks run in order and the first match wins. A file shorter than 512 bytes gives a
    // shorter head, which every check measures. An empty result means an unknown format, reported
    // as unsupported with no format name.
    const std::string bytes = ReadAt(file, 0, kHeadSize);
    const std::string_view head = bytes;
    const bool picture = use == FileUse::PICTURE;
    const bool movie = use == FileUse::MOVIE;
    const bool font = use == FileUse::FONT;

    if (StartsWith(head, "\x89PNG\r\n\x1A\n")) return Named("PNG", picture);
    if (StartsWith(head, "\xFF\xD8\xFF")) return Jpeg(file, use);
    if (StartsWith(head, "8BPS")) return Psd(head, use);
    if (StartsWith(head, "RIFF") && At(head, 8, "WAVE")) return Wave(file, use);
    if (StartsWith(head, "RIFF") && At(head, 8, "WEBP")) return Named("WebP");
    if (StartsWith(head, "RIFF") && At(head, 8, "AVI ")) return Named("AVI", movie);
    if (StartsWith(head, "OggS")) return Ogg(file, use);
    if (StartsWith(head, "MJA")) return Named("MJA", use == FileUse::VIDEO);

    if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return Named("GIF");
    if (StartsWith(head, "BM") && head.size() >= 18) {
        const uint32_t info = Little32(head, 14);
        if (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124)
            return Named("BMP");
    }
    if (StartsWith(head, std::string_view("II*\0", 4)) || StartsWith(head, std::string_view("MM\0*", 4)))
        return Named("TIFF");
    // At(head, 4, "ftyp") holds only for at least 8 bytes, so head.size() - 8 does not wrap. A
    // 10-byte head gives a two-byte brand.
    if (At(head, 4, "ftyp")) return ByBrand(head.substr(8, std::min<size_t>(4, head.size() - 8)), use);
    if (StartsWith(head, "\xFF\x0A") || StartsWith(head, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12)))
        return Named("JPEG XL");
    if (StartsWith(head, std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12)) ||
        StartsWith(head, "\xFF\x4F\xFF\x51"))
        return Named("JPEG 2000");
    if (StartsWith(head, "DDS ")) return Named("DDS");
    if (StartsWith(head, "qoif")) return Named("QOI");
    if (IsSvg(head)) return Named("SVG");

    if (StartsWith(head, "ID3")) return Named("MP3");
    // Eleven set bits begin an MPEG audio frame.
    if (head.size() >= 2 && Byte(head, 0) == 0xFF && (Byte(head, 1) & 0xE0) == 0xE0) {
        // MPEG audio frames; layer bits 00 are AAC's transport stream.
        return Named((Byte(head, 1) & 0x06) == 0 ? "AAC (ADTS)" : "MP3");
    }
    if (StartsWith(head, "fLaC")) return Named("FLAC");
    if (StartsWith(head, "MThd")) return Named("MIDI");
    if (StartsWith(head, "FORM") && (At(head, 8, "AIFF") || At(head, 8, "AIFC"))) return Named("AIFF");
    if (StartsWith(head, "\x30\x26\xB2\x75\x8E\x66\xCF\x11")) return Named("ASF (WMA/WMV)", movie);
    if (StartsWith(head, "\x1A\x45\xDF\xA3"))
        return Named(head.find("webm") != std::string_view::npos ? "WebM" : "Matroska", movie);
    if (StartsWith(head, "FLV\x01")) return Named("FLV", movie);
    if (StartsWith(head, std::string_view("\0\0\x01\xBA", 4))) return Named("MPEG-PS", movie);
    // Transport-stream packets are 188 bytes, each opened by 0x47, so the second packet's first
    // byte is read as well. A file too short for it reads 0 there and fails the test.
    if (Byte(head, 0) == 0x47 && Byte(ReadAt(file, 188, 1), 0) == 0x47) return Named("MPEG-TS", movie);

    if (StartsWith(head, std::string_view("\0\x01\0\0", 4)) || StartsWith(head, "true"))
        return Named("TrueType", font);
    if (StartsWith(head, "OTTO")) return Named("OpenType (CFF)", font);
    if (StartsWith(head, "ttcf")) return Named("TrueType Collection", font);
    if (StartsWith(head, "wOFF")) return Named("WOFF", font);
    if (StartsWith(head, "wOF2")) return Named("WOFF2", font);
    if (StartsWith(head, "%!PS-AdobeFont") || StartsWith(head, "%!FontType1") || StartsWith(head, "\x80\x01"))
        return Named("Type 1", font);
    if (StartsWith(head, "rft") && head.size() >= 4 && head[3] >= '0' && head[3] <= '3')
        return Named("RFT", font);
    // Bitmap fonts come in fixed sizes; text here is drawn at any size.
    if (StartsWith(head, "STARTFONT")) return Named("BDF");
    if (StartsWith(head, "\x01"
                         "fcp"))
        return Named("PCF");

    if (StartsWith(head, "MZ")) return Named("Windows executable");
    if (StartsWith(head, "\x7F"
                         "ELF"))
        return Named("ELF executable");
    // "pf" and a digit mark a PFS pack, readable only when a pack was asked for.
    if (StartsWith(head, "pf") && head.size() >= 3 && head[2] >= '0' && head[2] <= '9')
        return Named("PFS pack", use == FileUse::PACK);
    if (StartsWith(head, "%PDF")) return Named("PDF");
    if (StartsWith(head, "PK\x03\x04")) return Named("ZIP");
    if (StartsWith(head, "\x1F\x8B")) return Named("gzip");
    return {};
}

namespace {

// Gives the name with system separators when ToSystemSeparators returns true, else the name as
// given.
std::string ShownPath(const std::string& name, CharsetKind kind) {
    std::string shown;
    if (!ToSystemSeparators(name, kind, shown)) return name;
    return shown;
}

// The system's name for an engine path, found against the game folder, links left as they are.
std::string GameNameOf(const std::string& name, CharsetKind kind) {
    const std::string native = GetFileSystem()->ToNativePath(name, kind);
    return native.empty() ? ShownPath(name, kind) : native;
}

// The system's name for an engine path: with every link resolved when it exists.
std::string SystemPathOf(const std::string& name, CharsetKind kind) {
    std::string real;
    // RealPath's result is used when it returns false. Otherwise the name is found against the
    // game folder, without resolving links.
    if (!GetFileSystem()->RealPath(name, kind, real)) return real;
    return GameNameOf(name, kind);
}

// The uses whose files are read whole as they are: only their size can make one unusable.
bool IsReadAsBytes(FileUse use) {
    return use == FileUse::SCRIPT || use == FileUse::LINE_TAGS || use == FileUse::SHADER ||
           use == FileUse::DATA;
}

// Keeps the first spelling of each extension: {"png", "PNG", "jpg"} gives {"png", "jpg"}.
std::vector<std::string> DistinctIgnoringCase(const std::vector<std::string>& extensions) {
    std::vector<std::string> distinct;
    for (const std::string& extension : extensions) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const std::string& kept) {
            return EqualsIgnoringAsciiCase(kept, extension);
        });
        if (!seen) distinct.push_back(extension);
    }
    return distinct;
}

} // namespace

FileDiagnosis DiagnoseFile(FileUse use, const std::string& name, CFileFactory* files,
                           const std::vector<std::string>& extensions) {
    FileDiagnosis diagnosis;
    if (name.empty()) {
        diagnosis.outcome = FileDiagnosis::NOT_NAMED;
        return diagnosis;
    }
    // Used only when no factory is given. It lives until the function returns, as long as any file
    // that it makes is used.
    COrvantePackFileFactory packs;
    CFileFactory& factory = files ? *files : packs;
    FilePtr file;
    // Candidates in the order tried are the name, then name.extension for each extension: "bg/sky"
    // with {"png", "jpg"} gives "bg/sky", "bg/sky.png", "bg/sky.jpg". The first that opens is
    // diagnosed.
    std::vector<std::string> candidates{name};
    for (const std::string& extension : extensions)
        candidates.push_back(name + "." + extension);
    for (const std::string& candidate : candidates) {
        FilePtr opened = factory.Create();
        if (opened && !opened->Open(candidate)) {
            file = std::move(opened);
            break;
        }
    }
    // Uses the charset that opened the file, so its paths are shown as they were read; with no
    // file, the process's charset.
    const CharsetKind kind = file ? file->GetNameCharset() : GetCharsetKind();
    if (!file) {
        std::string backslashed = name;
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
        // bare means that the name has no extension of its own. It decides both the folder skip
        // below and whether the tried extensions are listed.
        const bool bare = CFileName(backslashed).GetExtension().empty();
        const std::shared_ptr<IFileSystem> fileSystem = GetFileSystem();
        for (const std::string& candidate : candidates) {
            // The first candidate that exists in some form decides; a missing one moves on to the
            // next.
            const FileTrouble trouble = fileSystem->ExamineFile(candidate, kind);
            if (trouble.kind == FileTrouble::Kind::MISSING) continue;
            // A folder of a bare name is no file the loader meant: it went on to the extensions.
            if (trouble.kind == FileTrouble::Kind::FOLDER && bare && candidate == name &&
                candidates.size() > 1)
                continue;
            return DiagnoseTrouble(candidate, trouble, kind);
        }
        // When every candidate is missing, the path shown is the name itself, and the extensions
        // tried are listed only for a bare name.
        diagnosis.outcome = FileDiagnosis::MISSING;
        diagnosis.path = SystemPathOf(name, kind);
        if (bare) diagnosis.triedExtensions = DistinctIgnoringCase(extensions);
        return diagnosis;
    }

    // A pack entry is shown as the pack's path and the entry inside it. An entry with no pack path
    // is shown by its own path.
    const auto* packed = dynamic_cast<const CPackFile*>(file.get());
    if (packed && !packed->GetEntry().packPath.empty()) {
        diagnosis.path = SystemPathOf(packed->GetEntry().packPath, kind);
        diagnosis.entry = ShownPath(packed->GetEntryName(), kind);
    } else {
        diagnosis.path = SystemPathOf(file->GetPath(), kind);
    }
    if (IsReadAsBytes(use)) {
        // The size alone, as the readers refuse it: no byte of a huge file is read.
        int64_t size = file->GetSize();
        // kMaxMemoryFileSize is above kMaxTextFileSize, so any file re-measured below is already
        // TOO_LARGE; the re-measure changes only the size reported. diagnosis.size is set only for
        // a file over the limit.
        diagnosis.outcome = size > kMaxTextFileSize ? FileDiagnosis::TOO_LARGE : FileDiagnosis::USABLE;
        // The pack layer counts a plain file's size in 32 bits, up to 4 GiB: the file itself tells more.
        CFile plain;
        plain.SetNameCharset(kind);
        // Only a plain file is reopened, under the same charset; Open returns false on success.
        if (size >= kMaxMemoryFileSize && diagnosis.entry.empty() && !plain.Open(file->GetPath()))
            size = plain.GetSize();
        if (size > kMaxTextFileSize) diagnosis.size = size;
        return diagnosis;
    }
    // An empty file is damaged whatever its use, with a format text saying that it is empty.
    if (file->GetSize() == 0) {
        diagnosis.outcome = FileDiagnosis::DAMAGED;
        diagnosis.format = "空のファイル";
        return diagnosis;
    }
    RecognisedFormat format = RecogniseFormat(*file, use);
    diagnosis.format = std::move(format.name);
    // A format that the use cannot read is unsupported. One that it reads is counted as damaged,
    // or for a movie as refused.
    if (!format.readable) {
        diagnosis.outcome = FileDiagnosis::UNSUPPORTED;
    } else {
        diagnosis.outcome = use == FileUse::MOVIE ? FileDiagnosis::REFUSED : FileDiagnosis::DAMAGED;
    }
    return diagnosis;
}

// NotAFileWords has words only for a special file, a folder and a broken link, and those make
// NOT_A_FILE. Any other trouble is UNREADABLE with the file system's reason, or with fixed words
// for a missing permission. The path is the game-folder name with links unresolved, so a broken
// link is shown by its own name.
FileDiagnosis DiagnoseTrouble(const std::string& name, const FileTrouble& trouble, CharsetKind kind) {
    FileDiagnosis diagnosis;
    const bool notAFile = !NotAFileWords(trouble.kind).empty();
    diagnosis.outcome = notAFile ? FileDiagnosis::NOT_A_FILE : FileDiagnosis::UNREADABLE;
    if (notAFile) diagnosis.notAFile = trouble.kind;
    diagnosis.reason =
        trouble.kind == FileTrouble::Kind::NO_PERMISSION ? "読み取る権限がありません" : trouble.reason;
    diagnosis.path = GameNameOf(name, kind);
    return diagnosis;
}

// The empty string returned for any other kind is what DiagnoseTrouble tests.
std::string NotAFileWords(FileTrouble::Kind kind) {
    switch (kind) {
    case FileTrouble::Kind::SPECIAL: return "は通常のファイルではありません (パイプかデバイスです)";
    case FileTrouble::Kind::FOLDER: return "はファイルではなく、フォルダです";
    case FileTrouble::Kind::BROKEN_LINK: return "は行き先のないリンクです";
    default: return {};
    }
}

// Shows the size with grouped digits and the limit in MiB: kMaxTextFileSize >> 20 is 64.
std::string TooLargeWords(int64_t size) {
    return "は大きすぎます (" + GroupedDigits(uint64_t(size)) + " バイト。上限は " +
           std::to_string(kMaxTextFileSize >> 20) + " MiB)";
}

std::string DescribeFileProblem(FileUse use, const FileDiagnosis& diagnosis) {
    // Indexed by FileUse's numeric value, so this order must follow that enum's.
    static constexpr const char* kWhat[] = {"画像ファイル",       "音声ファイル",     "動画ファイル",
                                            "動画ファイル",       "フォントファイル", "スクリプトファイル",
                                            "行タグ定義ファイル", "パックファイル",   "シェーダーファイル",
                                            "データファイル"};
    const std::string what = kWhat[static_cast<size_t>(use)];
    // A pack entry reads as the pack path followed by the entry name.
    const std::string where =
        diagnosis.entry.empty() ? diagnosis.path : diagnosis.path + " の中の " + diagnosis.entry;
    const std::string format = diagnosis.format.empty() ? std::string() : " (" + diagnosis.format + ")";
    switch (diagnosis.outcome) {
    case FileDiagnosis::NOT_NAMED: return what + "が指定されていません";
    case FileDiagnosis::MISSING: {
        std::string text = what + "が見つかりません: " + diagnosis.path;
        if (diagnosis.triedExtensions.empty()) return text;
        text += " (拡張子";
        for (const std::string& extension : diagnosis.triedExtensions)
            text += " ." + extension;
        return text + " を付けた名前も探しました)";
    }
    case FileDiagnosis::NOT_A_FILE: return what + " " + where + " " + NotAFileWords(diagnosis.notAFile);
    case FileDiagnosis::UNREADABLE:
        return what + " " + where + " を開けません" +
               (diagnosis.reason.empty() ? "" : " (" + diagnosis.reason + ")");
    case FileDiagnosis::UNSUPPORTED:
        return what + " " + where + " は対応していない形式です" +
               (format.empty() ? std::string(" (形式を判別できません)") : format);
    case FileDiagnosis::DAMAGED: return what + " " + where + " は壊れています" + format;
    case FileDiagnosis::REFUSED: return what + " " + where + " を再生できません" + format;
    case FileDiagnosis::TOO_LARGE: return what + " " + where + " " + TooLargeWords(diagnosis.size);
    // A usable file has no problem to describe and gets the empty string.
    case FileDiagnosis::USABLE: break;
    }
    return {};
}

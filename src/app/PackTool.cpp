#include "app/PackTool.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/PackFile.h"
#include "core/PackWriter.h"
#include "core/TextEncoding.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixSystemInfo.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadCommandLine = 2;
constexpr const char* kIndexKeyVariable = "ORVANTE_PACK_INDEX_KEY";
// Bytes copied at a time: files stream through, however large.
constexpr size_t kChunk = size_t(1) << 20;
// Paths given to the border are the system's own names.
constexpr CharsetKind kSystem = UTF_8;

struct CommandLine {
    std::string command; // "create", "list" or "extract"
    std::vector<std::string> operands;
    std::optional<int> version;
    std::optional<std::string> indexKey; // validated: 40 hexadecimal digits
    CharsetKind charset = SHIFT_JIS;
};

std::string CharsetName(CharsetKind kind) { return kind == UTF_8 ? "UTF-8" : "Shift_JIS"; }

std::string FolderOf(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The parts of a "/"-separated name.
std::vector<std::string> Components(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t slash = name.find('/', start);
        parts.push_back(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// What the tool changes of the process while it runs, put back when it ends.
class ProcessState {
public:
    ProcessState(std::ostream& err, size_t& loggedErrors) : previousBorder(GetFileSystem()) {
        auto& settings = CDynamicVariables::GetInstance();
        if (settings.Has("PackIndexKey")) previousKey = settings.GetString("PackIndexKey");
        SetFileSystem(std::make_shared<CPosixFileSystem>());
        ClearPackCaches();
        // The reader's reports (a scrambled index without its key, entries left out) are the
        // tool's own error lines.
        SetLogSink([&err, &loggedErrors](LogLevel level, const std::string& text) {
            if (level == LOG_ERROR) ++loggedErrors;
            err << "orvante-pack: " << text << "\n";
        });
    }
    ~ProcessState() {
        ClearPackCaches(); // closes the pack file it kept open
        SetLogSink(nullptr);
        auto& settings = CDynamicVariables::GetInstance();
        if (previousKey)
            settings.SetString("PackIndexKey", *previousKey);
        else
            settings.Erase("PackIndexKey");
        SetFileSystem(previousBorder);
    }
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;

private:
    std::shared_ptr<IFileSystem> previousBorder;
    std::optional<std::string> previousKey;
};

// The engine's pack reader, with the entry-opening step that its lookup by path uses: the
// tool opens the entries it found in the index itself.
class CPackEntryReader : public CPackFile {
public:
    CPackEntryReader() { SetNameCharset(kSystem); }
    [[nodiscard]] bool OpenFound(const std::string& name, const CFileInfo& found) {
        return OpenEntry(name, found);
    }
};

class PackTool {
public:
    PackTool(std::ostream& out, std::ostream& err, const PackToolEnvironment& environment)
        : out(out), err(err), environment(environment) {}

    int Run(const std::vector<std::string>& args);

private:
    struct Source {
        std::string shown;  // UTF-8, "/" between folders: the order and what is reported
        std::string path;   // the file, for the border
        std::string stored; // the entry name in the pack
        uint64_t size = 0;
    };
    struct Found {
        std::string shown;
        std::string stored;
        CPackFile::CFileInfo info;
    };

    int BadCommandLine(const std::string& what) {
        err << "orvante-pack: " << what << "\nTry 'orvante-pack --help' for more.\n";
        return kBadCommandLine;
    }
    void Error(const std::string& what, const std::string& path) {
        err << "orvante-pack: " << what << ": " << path << "\n";
    }
    // Parses args into line; a status to end with when they cannot run.
    std::optional<int> Parse(const std::vector<std::string>& args, CommandLine& line);
    // The index key from the command line or the environment; nullopt when neither gives one.
    std::optional<std::string> IndexKey(const CommandLine& line);

    int Create(const CommandLine& line);
    [[nodiscard]] bool Collect(const std::string& folder, const std::string& shown, CharsetKind charset,
                               std::vector<std::string>& ancestors, std::vector<Source>& files);
    // The name stored for a file's UTF-8 path below the folder; true when it has none.
    [[nodiscard]] bool StoredName(const Source& file, CharsetKind charset, std::string& stored);
    // A new file beside `target` to write its content into before it takes the name, under a
    // name of its own (TemporaryNameFor's form, in `temporary`) that nothing had: no file
    // already there, a user's or another run's, is written into. Null when none can be made.
    std::unique_ptr<IFileStream> CreateTemporary(const std::string& target, std::string& temporary);
    // Removes the temporary files of `target` that a killed run left (no live writer holds them).
    void RemoveAbandonedTemporaries(const std::string& target);
    // Whether the file whose real path is `real` is the pack being made or one of its temporary
    // files, PACK.tmp included, the name that earlier versions wrote to.
    bool IsPackOrItsTemporary(const std::string& real) const;
    // Flushes the written temporary file and renames it over the target; on any failure, before
    // or here, removes it instead; then closes it. True on failure.
    [[nodiscard]] bool PutInPlace(std::unique_ptr<IFileStream> stream, bool failed,
                                  const std::string& temporary, const std::string& target,
                                  const std::string& what);
    [[nodiscard]] bool WritePack(const std::string& pack, const std::vector<Source>& files,
                                 const CPackWriter& writer);
    [[nodiscard]] bool CopyFile(IFileStream& to, const std::string& toPath, const Source& file,
                                const CPackWriter& writer);

    int List(const CommandLine& line);
    int Extract(const CommandLine& line);
    // The entries of the pack, sorted by the names shown; true (reported) when it cannot be
    // read. `damaged`: the reader reported entries it left out.
    [[nodiscard]] bool ReadIndex(const std::string& pack, CharsetKind charset, CPackEntryReader& reader,
                                 std::vector<Found>& entries, bool& damaged);
    [[nodiscard]] bool ExtractEntry(const std::string& folder, const std::string& realFolder,
                                    CharsetKind charset, const Found& entry, CPackEntryReader& reader);
    [[nodiscard]] bool MakeFolders(const std::string& folder);
    bool Inside(const std::string& realFolder, const std::string& real) const {
        return real == realFolder || realFolder == "/" ||
               (real.size() > realFolder.size() && real.compare(0, realFolder.size(), realFolder) == 0 &&
                real[realFolder.size()] == '/');
    }

    std::ostream& out;
    std::ostream& err;
    const PackToolEnvironment& environment;
    std::shared_ptr<IFileSystem> border;
    size_t loggedErrors = 0;
    // create: the system's name of the pack being made, which its folder may hold, and the
    // longest name that the pack's folder takes.
    std::string realPack;
    size_t packNameLimit = kNoNameLimit;
};

std::optional<int> PackTool::Parse(const std::vector<std::string>& args, CommandLine& line) {
    if (args.empty()) return BadCommandLine("no command given");
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            out << PackToolUsage();
            return kDone;
        }
    }
#ifdef ORVANTE_VERSION
    if (args[0] == "--version") {
        out << "orvante-pack " << ORVANTE_VERSION << "\n";
        return kDone;
    }
#endif
    line.command = args[0];
    if (line.command != "create" && line.command != "list" && line.command != "extract")
        return BadCommandLine("unknown command: " + line.command);
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (name != "--pack-version" && name != "--index-key" && name != "--charset")
            return BadCommandLine("unknown option: " + name);
        if (name == "--pack-version" && line.command != "create")
            return BadCommandLine("--pack-version is an option of create only");
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return BadCommandLine("option " + name + " needs a value");
        }
        if (name == "--pack-version") {
            if (value.size() != 1 || value[0] < '0' || value[0] > '9')
                return BadCommandLine("pack versions are 0 to 9, not " + value);
            line.version = value[0] - '0';
        } else if (name == "--index-key") {
            std::array<uint8_t, 20> key;
            if (ParsePackIndexKey(value, key))
                return BadCommandLine("--index-key takes 40 hexadecimal digits");
            line.indexKey = value;
        } else {
            std::string upper = value;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
            if (upper != "SHIFT_JIS" && upper != "UTF-8")
                return BadCommandLine("--charset is SHIFT_JIS or UTF-8, not " + value);
            line.charset = upper == "UTF-8" ? UTF_8 : SHIFT_JIS;
        }
    }
    const size_t wanted = line.command == "list" ? 1 : 2;
    if (line.operands.size() != wanted) {
        return BadCommandLine(line.command + (wanted == 1 ? " takes PACK" : " takes PACK FOLDER") +
                              ", given " + std::to_string(line.operands.size()) + " operands");
    }
    for (const std::string& operand : line.operands)
        if (operand.empty()) return BadCommandLine("an empty path");
    if (line.command == "create") {
        const int version = line.version.value_or(6);
        if (line.indexKey && !CPackWriter::ScramblesIndex(version))
            return BadCommandLine(
                "--index-key is for the versions that scramble their index (3, 5, 7 and 9), "
                "not " +
                std::to_string(version));
        if (CPackWriter::ScramblesIndex(version) && !line.indexKey) {
            std::string value;
            if (environment(kIndexKeyVariable, value))
                return BadCommandLine("pack version " + std::to_string(version) +
                                      " scrambles its index with a key: give --index-key or set " +
                                      kIndexKeyVariable);
        }
    }
    return std::nullopt;
}

std::optional<std::string> PackTool::IndexKey(const CommandLine& line) {
    if (line.indexKey) return line.indexKey;
    std::string value;
    if (environment(kIndexKeyVariable, value)) return std::nullopt;
    return value;
}

int PackTool::Run(const std::vector<std::string>& args) {
    CommandLine line;
    if (auto status = Parse(args, line)) return *status;
    ProcessState state(err, loggedErrors);
    border = GetFileSystem();
    if (line.command == "create") return Create(line);
    if (line.command == "list") return List(line);
    return Extract(line);
}

// ---- create ----

bool PackTool::StoredName(const Source& file, CharsetKind charset, std::string& stored) {
    std::string name = file.shown;
    std::replace(name.begin(), name.end(), '/', '\\');
    if (charset == UTF_8) {
        std::string check;
        if (ConvertText(name, TextEncoding::UTF_8, TextEncoding::UTF_16LE, check)) {
            Error("a file name that is not UTF-8", file.path);
            return true;
        }
        stored = name;
        return false;
    }
    // Converted back, the name must come out as it went in: a character that only maps one
    // way would name another file in the game than on the disk.
    std::string back;
    if (ConvertText(name, TextEncoding::UTF_8, TextEncoding::CP932, stored) ||
        ConvertText(stored, TextEncoding::CP932, TextEncoding::UTF_8, back) || back != name) {
        Error("a file name that Shift_JIS cannot hold (use --charset UTF-8 for a UTF-8 game)", file.path);
        return true;
    }
    return false;
}

bool PackTool::Collect(const std::string& folder, const std::string& shown, CharsetKind charset,
                       std::vector<std::string>& ancestors, std::vector<Source>& files) {
    std::string real;
    if (border->RealPath(folder, kSystem, real)) {
        Error("cannot read the folder", folder);
        return true;
    }
    // A link back to a folder being walked would make the walk endless.
    if (std::find(ancestors.begin(), ancestors.end(), real) != ancestors.end()) {
        Error("a folder that links back into itself", folder);
        return true;
    }
    std::vector<std::string> names;
    if (border->ListFolder(folder, kSystem, names)) {
        Error("cannot read the folder", folder);
        return true;
    }
    ancestors.push_back(real);
    bool failed = false;
    for (const std::string& name : names) {
        Source file;
        file.path = Join(folder, name);
        file.shown = shown.empty() ? name : shown + "/" + name;
        // Such a name is no name for the border either, which reads "\" as "/".
        if (name.find('\\') != std::string::npos) {
            Error("a file name holding \"\\\", which the engine reads as a folder separator", file.path);
            failed = true;
            continue;
        }
        if (border->FolderExists(file.path, kSystem)) {
            failed |= Collect(file.path, file.shown, charset, ancestors, files);
            continue;
        }
        if (!border->FileExists(file.path, kSystem)) continue; // a link to nothing
        // The pack (and its temporary files) may lie inside the folder: a pack holding an
        // older copy of itself would grow with every run.
        std::string realFile;
        if (!border->RealPath(file.path, kSystem, realFile) && IsPackOrItsTemporary(realFile)) continue;
        auto stream = border->OpenRead(file.path, kSystem);
        if (!stream || stream->Seek(0, 2) || stream->Tell() < 0) {
            Error("cannot read the file", file.path);
            failed = true;
            continue;
        }
        file.size = uint64_t(stream->Tell());
        if (StoredName(file, charset, file.stored)) {
            failed = true;
            continue;
        }
        files.push_back(std::move(file));
    }
    ancestors.pop_back();
    return failed;
}

bool PackTool::CopyFile(IFileStream& to, const std::string& toPath, const Source& file,
                        const CPackWriter& writer) {
    auto from = border->OpenRead(file.path, kSystem);
    if (!from) {
        Error("cannot read the file", file.path);
        return true;
    }
    std::string buffer(size_t(std::min<uint64_t>(kChunk, file.size)), '\0');
    uint64_t done = 0;
    while (done < file.size) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), file.size - done));
        const size_t got = from->Read(buffer.data(), want);
        if (got == 0) break;
        writer.EncodeData(buffer.data(), got, done);
        if (to.Write(buffer.data(), got) != got) {
            Error("cannot write the pack (is the disk full?)", toPath);
            return true;
        }
        done += got;
    }
    // The size is already in the index: a file that changed since must not shift the rest.
    char extra;
    if (done != file.size || from->Read(&extra, 1) != 0) {
        Error("the file changed while it was packed", file.path);
        return true;
    }
    return false;
}

bool PackTool::IsPackOrItsTemporary(const std::string& real) const {
    if (real == realPack || real == realPack + ".tmp") return true;
    return FolderOf(real) == FolderOf(realPack) &&
           IsTemporaryNameOf(BaseNameOf(real), BaseNameOf(realPack), kSystem, packNameLimit);
}

std::unique_ptr<IFileStream> PackTool::CreateTemporary(const std::string& target, std::string& temporary) {
    const size_t nameLimit = border->NameLimit(FolderOf(target), kSystem);
    // A name drawn again is as good; anything else in the way ends it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = TemporaryNameFor(target, kSystem, nameLimit);
        if (auto stream = border->CreateNew(temporary, kSystem)) return stream;
        FileIdentity taken;
        if (border->GetIdentity(temporary, kSystem, taken)) break;
    }
    return nullptr;
}

void PackTool::RemoveAbandonedTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target);
    std::vector<std::string> names;
    if (border->ListFolder(folder, kSystem, names)) return;
    const size_t nameLimit = border->NameLimit(folder, kSystem);
    for (const std::string& name : names)
        if (IsTemporaryNameOf(name, BaseNameOf(target), kSystem, nameLimit))
            (void)border->RemoveAbandoned(Join(folder, name), kSystem); // a live writer's stays
}

bool PackTool::WritePack(const std::string& pack, const std::vector<Source>& files,
                         const CPackWriter& writer) {
    std::string temporary;
    std::unique_ptr<IFileStream> stream;
    {
        // A leftover may hold the room this pack needs. The folder's lock keeps another run's
        // clean-up off a new temporary file until its writer holds it, as the engine's saves do.
        const auto folderLock = border->LockFolder(FolderOf(pack), kSystem);
        if (folderLock) RemoveAbandonedTemporaries(pack);
        stream = CreateTemporary(pack, temporary);
    }
    if (!stream) {
        Error("cannot write the pack", pack);
        return true;
    }
    bool failed = stream->Write(writer.Head().data(), writer.Head().size()) != writer.Head().size();
    // Failures name the pack: the temporary file goes with them.
    if (failed) Error("cannot write the pack (is the disk full?)", pack);
    for (size_t i = 0; i < files.size() && !failed; ++i)
        failed = CopyFile(*stream, pack, files[i], writer);
    return PutInPlace(std::move(stream), failed, temporary, pack, "pack");
}

bool PackTool::PutInPlace(std::unique_ptr<IFileStream> stream, bool failed, const std::string& temporary,
                          const std::string& target, const std::string& what) {
    if (!failed && stream->Flush()) {
        Error("cannot write the " + what + " (is the disk full?)", target);
        failed = true;
    }
    // Open, the file is held until it has its name or is gone: another run's clean-up of
    // leftovers takes it for a live writer's until then.
    if (!failed && border->RenameFile(temporary, target, kSystem)) {
        Error("cannot put the " + what + " in place", target);
        failed = true;
    }
    if (failed) (void)border->RemoveFile(temporary, kSystem);
    stream.reset();
    return failed;
}

int PackTool::Create(const CommandLine& line) {
    const std::string& pack = line.operands[0];
    const std::string& folder = line.operands[1];
    CPackWriter::Options options;
    options.version = line.version.value_or(6);
    if (CPackWriter::ScramblesIndex(options.version)) {
        const std::optional<std::string> key = IndexKey(line);
        if (!key || ParsePackIndexKey(*key, options.indexKey)) {
            Error(std::string(kIndexKeyVariable) + " is not 40 hexadecimal digits", pack);
            return kFailed;
        }
    }
    if (!border->FolderExists(folder, kSystem)) {
        Error("no such folder", folder);
        return kFailed;
    }
    std::string realPackFolder;
    if (border->RealPath(FolderOf(pack), kSystem, realPackFolder) ||
        !border->FolderExists(FolderOf(pack), kSystem)) {
        Error("the pack's folder does not exist", pack);
        return kFailed;
    }

    realPack = Join(realPackFolder, BaseNameOf(pack));
    packNameLimit = border->NameLimit(realPackFolder, kSystem);
    std::vector<Source> files;
    std::vector<std::string> ancestors;
    if (Collect(folder, "", line.charset, ancestors, files)) return kFailed;
    std::sort(files.begin(), files.end(), [](const Source& a, const Source& b) { return a.shown < b.shown; });

    std::vector<CPackWriter::Entry> entries;
    for (const Source& file : files)
        entries.push_back({file.stored, file.size});
    CPackWriter writer;
    std::string error;
    if (writer.Plan(entries, options, error)) {
        // The writer names entries as stored; the user knows them by their UTF-8 names.
        Error(ToUtf8(error, line.charset), pack);
        return kFailed;
    }
    return WritePack(pack, files, writer) ? kFailed : kDone;
}

// ---- list and extract ----

bool PackTool::ReadIndex(const std::string& pack, CharsetKind charset, CPackEntryReader& reader,
                         std::vector<Found>& entries, bool& damaged) {
    if (!border->FileExists(pack, kSystem)) {
        Error("no such file", pack);
        return true;
    }
    const size_t errorsBefore = loggedErrors;
    CPackFile::PackPtr loaded = reader.LoadPack(pack, true);
    damaged = loggedErrors != errorsBefore;
    if (!loaded) {
        Error("not a pack that can be read", pack);
        return true;
    }
    for (const auto& [name, info] : loaded->entries) {
        std::string shown;
        // A name that is not text of its charset is shown as near as it can be.
        if (ConvertText(name, EncodingOf(charset), TextEncoding::UTF_8, shown))
            shown = ConvertTextLenient(name, EncodingOf(charset), TextEncoding::UTF_8);
        std::replace(shown.begin(), shown.end(), '\\', '/');
        entries.push_back({shown, name, info});
    }
    std::sort(entries.begin(), entries.end(), [](const Found& a, const Found& b) {
        return a.shown != b.shown ? a.shown < b.shown : a.stored < b.stored;
    });
    return false;
}

int PackTool::List(const CommandLine& line) {
    if (const auto key = IndexKey(line)) (void)SetPackIndexKey(*key); // a bad one is reported
    CPackEntryReader reader;
    std::lock_guard lock(PackMutex());
    std::vector<Found> entries;
    bool damaged = false;
    if (ReadIndex(line.operands[0], line.charset, reader, entries, damaged)) return kFailed;
    for (const Found& entry : entries) {
        const std::string size = std::to_string(entry.info.size);
        out << std::string(size.size() < 10 ? 10 - size.size() : 0, ' ') << size << "  " << entry.shown
            << "\n";
    }
    return damaged ? kFailed : kDone;
}

bool PackTool::MakeFolders(const std::string& folder) {
    if (border->FolderExists(folder, kSystem)) return false;
    const std::string parent = FolderOf(folder);
    if (parent != folder && MakeFolders(parent)) return true;
    if (border->CreateFolder(folder, kSystem) && !border->FolderExists(folder, kSystem)) {
        Error("cannot make the folder", folder);
        return true;
    }
    return false;
}

bool PackTool::ExtractEntry(const std::string& folder, const std::string& realFolder, CharsetKind charset,
                            const Found& entry, CPackEntryReader& reader) {
    std::string name;
    if (ConvertText(entry.stored, EncodingOf(charset), TextEncoding::UTF_8, name) ||
        name.find('\0') != std::string::npos) {
        Error("an entry name that is not " + CharsetName(charset) + " text (try --charset)", entry.shown);
        return true;
    }
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::vector<std::string> parts = Components(name);
    const bool drive = parts[0].size() == 2 && parts[0][1] == ':';
    const bool badPart = std::any_of(parts.begin(), parts.end(),
                                     [](const std::string& p) { return p.empty() || p == "." || p == ".."; });
    // An absolute name starts with an empty part.
    if (drive || badPart) {
        Error("an entry named outside the folder (absolute, or with an empty, \".\" or \"..\" part); skipped",
              entry.shown);
        return true;
    }
    // Each folder on the way must really lie inside: one of them may be a link out of it.
    std::string path = folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        path = Join(path, parts[i]);
        if (!border->FolderExists(path, kSystem) && border->CreateFolder(path, kSystem)) {
            Error("cannot make the folder", path);
            return true;
        }
        std::string real;
        if (border->RealPath(path, kSystem, real) || !Inside(realFolder, real)) {
            Error("an entry that a link would take outside the folder; skipped", entry.shown);
            return true;
        }
    }
    const std::string target = Join(path, parts.back());
    if (reader.OpenFound(entry.stored, entry.info)) {
        Error("cannot read the entry", entry.shown);
        return true;
    }
    // A new file of its own: nothing under another name is written into, a user's file or a
    // link that leads out of the folder.
    std::string temporary;
    auto stream = CreateTemporary(target, temporary);
    if (!stream) {
        Error("cannot write the file", target);
        return true;
    }
    std::string buffer(size_t(std::min<uint64_t>(kChunk, entry.info.size)), '\0');
    uint64_t done = 0;
    bool failed = false;
    while (done < entry.info.size && !failed) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), entry.info.size - done));
        const size_t got = reader.Read(buffer.data(), want);
        if (got == 0) {
            Error("cannot read the entry", entry.shown);
            failed = true;
        } else if (stream->Write(buffer.data(), got) != got) {
            Error("cannot write the file (is the disk full?)", target);
            failed = true;
        }
        done += got;
    }
    (void)reader.Close();
    return PutInPlace(std::move(stream), failed, temporary, target, "file");
}

int PackTool::Extract(const CommandLine& line) {
    if (const auto key = IndexKey(line)) (void)SetPackIndexKey(*key);
    const std::string& folder = line.operands[1];
    CPackEntryReader reader;
    std::lock_guard lock(PackMutex());
    std::vector<Found> entries;
    bool damaged = false;
    if (ReadIndex(line.operands[0], line.charset, reader, entries, damaged)) return kFailed;
    std::string realFolder;
    if (MakeFolders(folder) || border->RealPath(folder, kSystem, realFolder)) {
        Error("cannot make the folder", folder);
        return kFailed;
    }
    bool failed = damaged;
    for (const Found& entry : entries)
        failed |= ExtractEntry(folder, realFolder, line.charset, entry, reader);
    return failed ? kFailed : kDone;
}

} // namespace

int RunPackTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const PackToolEnvironment& environment) {
    return PackTool(out, err, environment).Run(args);
}

int RunPackTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CPosixSystemInfo system;
    return RunPackTool(args, out, err, [&system](const std::string& name, std::string& value) {
        return system.GetEnvironment(name, value);
    });
}

std::string PackToolUsage() {
    std::string usage = "Usage: orvante-pack create PACK FOLDER [--pack-version N] [--index-key HEX]\n"
                        "                           [--charset CHARSET]\n"
                        "       orvante-pack list PACK [--index-key HEX] [--charset CHARSET]\n"
                        "       orvante-pack extract PACK FOLDER [--index-key HEX] [--charset CHARSET]\n"
                        "       orvante-pack -h | --help\n";
#ifdef ORVANTE_VERSION
    usage += "       orvante-pack --version\n";
#endif
    usage += "\n"
             "Makes, lists and unpacks the \".pfs\" packs that Orvante games keep their data in.\n"
             "\n"
             "  create   packs every file below FOLDER into PACK. An entry is named by the\n"
             "           file's path below FOLDER with \"\\\" between folders, as the engine\n"
             "           looks it up; entries are in sorted order. PACK and its temporary\n"
             "           files are left out when they lie in FOLDER. The pack is written to\n"
             "           a new file beside PACK, PACK.orvante-DIGITS.tmp, and renamed to\n"
             "           PACK when whole; one that a killed run left goes at the next create.\n"
             "  list     prints the size in bytes and the name of every entry of PACK,\n"
             "           sorted by name, with \"/\" between folders and names in UTF-8.\n"
             "  extract  writes every entry of PACK into FOLDER (made when missing), with\n"
             "           \"/\" between folders and names in UTF-8, each to a new file beside\n"
             "           its name first. An entry named outside FOLDER (an absolute name, a\n"
             "           \"..\" part, a link out of FOLDER) is skipped with an error.\n"
             "\n"
             "Options (anywhere after the command; \"--\" ends them):\n"
             "  --pack-version N   the pack version, 0 to 9 (create; 6 when absent).\n"
             "                     Versions 3, 5, 7 and 9 scramble their index with a key,\n"
             "                     versions 4, 5, 8 and 9 key the entries' bytes. Version 0\n"
             "                     stores names of at most 260 bytes. No pack can pass\n"
             "                     4 GiB, where its offsets end.\n"
             "  --index-key HEX    the 40 hexadecimal digits of the index key of versions\n"
             "                     3, 5, 7 and 9\n"
             "  --charset CHARSET  how entry names are stored: SHIFT_JIS (the default, as\n"
             "                     the engine's CHARSET) or UTF-8. File names on the disk\n"
             "                     are UTF-8; a name that Shift_JIS cannot hold unchanged\n"
             "                     is refused (the yen sign, for one, would turn into the\n"
             "                     separator \"\\\").\n"
             "  -h, --help         print this text and end\n";
#ifdef ORVANTE_VERSION
    usage += "  --version          (in place of a command) print the program's version and\n"
             "                     end\n";
#endif
    usage += "\n"
             "Environment:\n"
             "  ORVANTE_PACK_INDEX_KEY  the index key when --index-key is absent (the\n"
             "                          engine reads the same variable)\n"
             "\n"
             "Exit status: 0 when everything was done, 1 when something failed (each\n"
             "failure is a line on standard error), 2 for a bad command line.\n";
    return usage;
}

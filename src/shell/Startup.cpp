#include "shell/Startup.h"

#include <algorithm>
#include <cstdio>

#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/FileDiagnosis.h"
#include "core/FileHelpers.h"
#include "core/FileName.h"
#include "core/FileSystem.h"
#include "core/HmacSha1.h"
#include "core/Log.h"
#include "core/PackFile.h"
#include "core/SystemPath.h"
#include "core/TextEncoding.h"
#include "core/TextHelpers.h"
#include "shell/SystemIni.h"

namespace {

// Opens nothing that could hold start-up: a FIFO under the name would wait for a writer.
bool OpensAsRegularFile(const std::string& path, CharsetKind kind) {
    const auto fileSystem = GetFileSystem();
    if (path.empty() || !fileSystem) return false;
    FileIdentity identity;
    OpenFailure failure = OpenFailure::NONE;
    return fileSystem->OpenReadRegular(path, kind, identity, failure) != nullptr;
}

// UTF-8 engine path in `kind`; a warning when the name has characters the charset lacks.
std::string ToCharset(const std::string& utf8Path, CharsetKind kind) {
    if (kind == UTF_8) return utf8Path;
    std::string converted;
    if (ConvertText(utf8Path, TextEncoding::UTF_8, EncodingOf(kind), converted)) {
        LogMessage(LOG_WARNING, "パス " + utf8Path + " にはゲームの文字コードで表せない文字があります");
        return FromUtf8(utf8Path, kind);
    }
    return converted;
}

// The files that may be the root pack, in the order they are tried before the program itself.
std::vector<std::string> RootPackCandidates(const std::string& executablePath,
                                            const std::string& gameFolder) {
    std::vector<std::string> candidates;
    const CFileName executable(executablePath);
    if (!executable.GetFileName().empty())
        candidates.push_back(gameFolder + "\\" + executable.GetStem() + ".pfs");
    candidates.push_back(gameFolder + "\\root.pfs");
    return candidates;
}

// How a file reads as a pack (a part pack: without looking for parts of its own).
struct PackReading {
    FileTrouble trouble; // why it is no regular file that opens (MISSING: nothing is there)
    bool file = false;   // it opens as a regular file
    bool loaded = false; // it reads as a pack, whole or with entries left out
    PackDamage damage;
    bool Usable() const { return loaded && damage.kind == PackDamage::Kind::NONE; }
    // Something has the name, and it is not a pack read whole.
    bool Troubled() const { return file ? !Usable() : trouble.kind != FileTrouble::Kind::MISSING; }
};

PackReading ReadAsPack(const std::string& path, CharsetKind kind, bool part) {
    PackReading reading;
    const auto fileSystem = GetFileSystem();
    if (path.empty() || !fileSystem) {
        reading.trouble.kind = FileTrouble::Kind::MISSING;
        return reading;
    }
    reading.trouble = fileSystem->ExamineFile(path, kind);
    reading.file = reading.trouble.kind == FileTrouble::Kind::NONE;
    if (!reading.file) return reading;
    std::lock_guard lock(PackMutex());
    CPackFile probe;
    probe.SetNameCharset(kind);
    reading.loaded = probe.LoadPack(path, part) != nullptr;
    reading.damage = GetPackDamage(path);
    return reading;
}

} // namespace

std::string ToEnginePath(const std::string& systemPath) {
    // A backslash in a name would part folders on the way back: the border keeps the folder.
    KeepSystemFolder(systemPath);
    std::string path = systemPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string ChooseGameFolder(const CommandLineMap& arguments, const std::string& executablePath,
                             const std::string& workingFolder) {
    const auto gameDir = arguments.find(kGameFolderSwitch);
    if (gameDir != arguments.end() && !gameDir->second.empty()) {
        return ToEnginePath(JoinSystemPath(SplitSystemPath(workingFolder, gameDir->second).components));
    }
    auto components = SplitSystemPath(workingFolder, executablePath).components;
    // Without a known executable the working folder stands in for its folder.
    if (!executablePath.empty() && !components.empty()) components.pop_back();
    return ToEnginePath(JoinSystemPath(components));
}

std::string ChooseRootPack(const std::string& executablePath, const std::string& gameFolder,
                           CharsetKind kind) {
    for (const std::string& candidate : RootPackCandidates(executablePath, gameFolder))
        if (OpensAsRegularFile(candidate, kind)) return candidate;
    return executablePath;
}

bool IsSecondInstance(const CDynamicVariables& settings, IInstanceLock* lock) {
    const std::string name = settings.GetString("ini.PreventMultipleProcess");
    return !name.empty() && lock != nullptr && lock->Acquire(name);
}

bool EndsForScreenSaver(const CDynamicVariables& settings, const CommandLineMap& arguments,
                        IMessageBox* box) {
    if (!settings.GetBool("ini.ScreenSaver")) return false;
    if (arguments.count("p") != 0 || arguments.count("P") != 0) return true;
    if (arguments.count("s") != 0 || arguments.count("S") != 0) return false;
    if (box != nullptr) {
        box->Show("", ToUtf8(settings.GetString("ini.ScreenSaverTitle"), GetCharsetKind()),
                  IMessageBox::Icon::NONE);
    }
    return true;
}

std::string ComputeSaveFolder(const CDynamicVariables& settings, const std::string& gameFolder,
                              CharsetKind kind, const SpecialFolderLookup& specialFolders) {
    const std::string savePath = settings.GetString("ini.SavePath");
    if (savePath.empty()) return gameFolder;
    std::string base = gameFolder;
    const int number = settings.GetInt("ini.SavePathCSIDL");
    if (number >= 0 && specialFolders) {
        // A number the system has no folder for would put the saves below the file system's
        // root; they stay with the game instead.
        const std::string special = specialFolders(number);
        if (!special.empty()) base = ToCharset(ToEnginePath(special), kind);
    }
    if (!base.empty() && base.back() == '\\') base.pop_back();
    return base + "\\" + savePath;
}

std::string FallbackSaveFolder(const std::string& systemGameFolder, const std::string& dataHome,
                               CharsetKind kind) {
    if (dataHome.empty()) return {};
    // The last name, separators at its end aside.
    size_t end = systemGameFolder.find_last_not_of('/');
    end = end == std::string::npos ? 0 : end + 1;
    const size_t slash = systemGameFolder.rfind('/', end == 0 ? 0 : end - 1);
    const size_t begin = slash == std::string::npos || end == 0 ? 0 : slash + 1;
    const std::string lastName = systemGameFolder.substr(begin, end - begin);

    std::string name;
    const char* p = lastName.data();
    const char* const stop = p + lastName.size();
    while (p < stop) {
        const size_t length = std::max<size_t>(CharLength(p, stop, UTF_8), 1);
        std::string character(p, length);
        p += length;
        const auto first = static_cast<unsigned char>(character[0]);
        std::string converted, back;
        // A character must come back from the game's charset as it went in: a Shift_JIS game
        // cannot hold 🎮, and a yen sign could come back as the separator.
        const bool held =
            kind == UTF_8 ||
            (!ConvertText(character, TextEncoding::UTF_8, EncodingOf(kind), converted) &&
             !ConvertText(converted, EncodingOf(kind), TextEncoding::UTF_8, back) && back == character);
        if (first < 0x20 || first == 0x7F || character == "\\" || character == "/" || !held) character = "_";
        if (name.size() + character.size() > kMaxFallbackNameBytes) break;
        name += character;
    }
    if (name.empty() || name == "." || name == "..") name = "game";

    const Sha1Digest digest = Sha1(systemGameFolder.data(), systemGameFolder.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hash;
    for (size_t i = 0; i < 6; ++i) {
        hash += kDigits[digest[i] >> 4];
        hash += kDigits[digest[i] & 15];
    }
    // The special folders come without a trailing separator.
    return ToCharset(ToEnginePath(dataHome), kind) + "\\orvante\\" + FromUtf8(name, kind) + "-" + hash;
}

std::string SharedFallbackSaveFolder(const std::string& gameFolder, const std::string& dataHome,
                                     CharsetKind kind) {
    if (dataHome.empty()) return {};
    // The last name of the game folder, separators at its end aside.
    std::string folder = gameFolder;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    CFileName path(folder, '\\', kind);
    std::string name = path.GetFileName();
    while (name.empty() && !path.GetDirectory().empty()) {
        path.SetPath(path.GetDirectory());
        name = path.GetFileName();
    }
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    if (name.empty() || name == "." || name == "..") name = "orvante-game";
    // The special folders come without a trailing separator.
    return ToCharset(ToEnginePath(dataHome), kind) + "\\" + name;
}

void CreateFolders(const std::string& folder, CharsetKind kind) {
    const auto fileSystem = GetFileSystem();
    if (!fileSystem) return;
    const char* begin = folder.data();
    const char* end = begin + folder.size();
    for (const char* p = begin; p <= end;) {
        const size_t n = p < end ? CharLength(p, end, kind) : 0;
        const bool separator = n == 1 && (*p == '\\' || *p == '/');
        if ((separator || n == 0) && p != begin) {
            const std::string prefix(begin, p);
            // A folder that cannot be made shows when the save folder is checked below.
            if (!fileSystem->FolderExists(prefix, kind)) (void)fileSystem->CreateFolder(prefix, kind);
        }
        if (n == 0) break;
        p += n;
    }
}

StartupMessage& StartupMessage::Append(const StartupMessage& reason) {
    if (!reason.text.empty()) text += "\n\n" + reason.text;
    if (!reason.english.empty()) english += "\n\n" + reason.english;
    return *this;
}

bool IsBootScriptThere(const CDynamicVariables& settings) {
    const std::string boot = settings.GetString("ini.Boot");
    for (const std::string& name : {boot, boot + ".iet"}) {
        COrvantePackFile script;
        // As the loader looks: a FIFO under the name is passed over, not waited on.
        script.SetRegularOnly(true);
        if (!script.Open(name)) return true;
    }
    return false;
}

namespace {

// What to do about the causes "no game folder" and "no game in it".
StartupMessage NameTheGameFolder() {
    return {"ゲームのフォルダを -gamedir DIR で指定してください (詳しくは orvante --help)。",
            "Name the game's folder with -gamedir DIR (orvante --help tells more)."};
}

// What mends a game whose files were lost or damaged: naming another folder would not help.
StartupMessage GetTheGameAgain() {
    return {"ゲームをもう一度ダウンロードするか、コピーし直してください。",
            "Download or copy the game again."};
}

// What is wrong with one pack file, and what mends it.
struct PackProblem {
    StartupMessage cause;
    StartupMessage advice;
    bool Empty() const { return cause.text.empty(); }
};

// The problem of a file that does not open as a regular file.
PackProblem DescribeFileTrouble(const std::string& name, const FileTrouble& trouble) {
    switch (trouble.kind) {
    case FileTrouble::Kind::BROKEN_LINK:
        return {{name + " " + NotAFileWords(trouble.kind) + "。", name + " is a link that leads nowhere."},
                {"リンクを直すか、ゲームをもう一度ダウンロードするか、コピーし直してください。",
                 "Mend the link, or download or copy the game again."}};
    case FileTrouble::Kind::FOLDER:
        return {{name + " " + NotAFileWords(trouble.kind) + "。", name + " is a folder, not a file."},
                GetTheGameAgain()};
    case FileTrouble::Kind::SPECIAL:
        return {{name + " " + NotAFileWords(trouble.kind) + "。",
                 name + " is not a regular file (it is a pipe or a device)."},
                GetTheGameAgain()};
    case FileTrouble::Kind::NO_PERMISSION:
        // Copying the game again as this user would do as well, but the file is whole.
        return {{name + " を読み込めません: 読み取る権限がありません。",
                 name + " cannot be read: this user has no permission to read it."},
                {"このユーザーが読めるよう、ファイルの持ち主か権限を直してください (chmod a+r)。",
                 "Let this user read it: mend its owner or its permissions (chmod a+r)."}};
    default:
        if (trouble.reason.empty())
            return {{name + " を読み込めません。", name + " cannot be read."}, GetTheGameAgain()};
        return {{name + " を読み込めません: " + trouble.reason + "。",
                 name + " cannot be read: " + trouble.reasonInEnglish + "."},
                GetTheGameAgain()};
    }
}

// The problem of a file refused from its size alone, which holds `size` bytes.
PackProblem DescribeTooLarge(const std::string& name, int64_t size) {
    const std::string bound = std::to_string(kMaxTextFileSize >> 20) + " MiB";
    return {{name + " " + TooLargeWords(size) + "。",
             name + " is too large (" + GroupedDigits(uint64_t(size)) + " bytes; at most " + bound + ")."},
            GetTheGameAgain()};
}

// What is wrong with the pack file `path`; empty when nothing is: no file, or a pack read whole.
PackProblem DescribePackProblem(const std::string& path, const PackReading& reading, CharsetKind kind) {
    if (!reading.Troubled()) return {};
    const std::string name = ToUtf8(CFileName(path, '\\', kind).GetFileName(), kind);
    if (!reading.file) return DescribeFileTrouble(name, reading.trouble);
    const PackDamage& damage = reading.damage;
    switch (damage.kind) {
    case PackDamage::Kind::CUT_SHORT: {
        const std::string size = GroupedDigits(damage.fileSize);
        StartupMessage cause = {name + " が途中で切れています: " + size + " バイトしかありません。",
                                name + " is cut short: it holds only " + size + " bytes."};
        if (damage.reach != 0) {
            const std::string reach = GroupedDigits(damage.reach);
            cause.text += std::string("\n") + (damage.indexCut ? "索引" : "エントリ") + "は " + reach +
                          " バイトまであります。";
            cause.english += std::string("\nIts ") + (damage.indexCut ? "index reaches" : "entries reach") +
                             " to " + reach + " bytes.";
        }
        return {cause, GetTheGameAgain()};
    }
    case PackDamage::Kind::NOT_A_PACK:
        return {{name + " はパックではありません。", name + " is not a pack."}, GetTheGameAgain()};
    case PackDamage::Kind::BAD_INDEX: {
        const StartupMessage cause = {name + " の索引を読めません。",
                                      "The index of " + name + " cannot be read."};
        // Another copy of the game would not bring the key.
        if (damage.scrambled)
            return {cause,
                    {"ORVANTE_PACK_INDEX_KEY の鍵がないか違うか、索引が壊れています。",
                     "ORVANTE_PACK_INDEX_KEY lacks its key, or the index is damaged."}};
        return {cause, GetTheGameAgain()};
    }
    default:
        // It opened a moment ago, and then did not.
        return DescribeFileTrouble(name, FileTrouble{FileTrouble::Kind::UNREADABLE, {}, {}});
    }
}

// The problems one after another, then what mends them, each piece of advice once.
StartupMessage JoinProblems(const std::vector<PackProblem>& problems) {
    StartupMessage causes, advice;
    const auto add = [](std::string& to, const std::string& line) { to += (to.empty() ? "" : "\n") + line; };
    for (const PackProblem& problem : problems) {
        add(causes.text, problem.cause.text);
        add(causes.english, problem.cause.english);
    }
    std::vector<std::string> given;
    for (const PackProblem& problem : problems) {
        if (std::find(given.begin(), given.end(), problem.advice.text) != given.end()) continue;
        given.push_back(problem.advice.text);
        add(advice.text, problem.advice.text);
        add(advice.english, problem.advice.english);
    }
    return {causes.text + "\n" + advice.text, causes.english + "\n" + advice.english};
}

// The root pack and the part pack files beside it, each as it reads.
struct PackSurvey {
    PackReading root;
    // No pack file was chosen: the program is the root pack, with or without a pack appended.
    bool rootIsProgram = false;
    // Without a pack in the program: the first file that should have been the root pack but
    // did not open (a folder, a link that leads nowhere, a file that cannot be read).
    std::string candidate;
    PackReading candidateReading;
    struct Part {
        int number;
        std::string path;
        PackReading reading;
    };
    std::vector<Part> parts; // the numbers that something has the name of, ascending
};

PackSurvey SurveyPacks(const std::string& rootPackPath, const CDynamicVariables& settings, CharsetKind kind) {
    PackSurvey survey;
    const std::string program = settings.GetString("ApplicationPath");
    survey.root = ReadAsPack(rootPackPath, kind, false);
    survey.rootIsProgram = rootPackPath.empty() || rootPackPath == program;
    if (survey.rootIsProgram && !survey.root.loaded) {
        for (const std::string& candidate : RootPackCandidates(program, settings.GetString("GameDataPath"))) {
            PackReading reading = ReadAsPack(candidate, kind, false);
            if (!reading.Troubled()) continue;
            survey.candidate = candidate;
            survey.candidateReading = std::move(reading);
            break;
        }
    }
    if (rootPackPath.empty()) return survey;
    for (const int number : FindPartPackNumbers(rootPackPath, kind)) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", number);
        const std::string path = rootPackPath + suffix;
        survey.parts.push_back({number, path, ReadAsPack(path, kind, true)});
    }
    return survey;
}

// What is wrong with the root pack; empty when nothing is: no pack file, one read whole, or the
// program without a pack appended (a game of plain folders).
PackProblem RootPackProblem(const PackSurvey& survey, const std::string& rootPackPath, CharsetKind kind) {
    if (survey.rootIsProgram && !survey.root.loaded) return {};
    return DescribePackProblem(rootPackPath, survey.root, kind);
}

std::vector<PackProblem> PartPackProblems(const PackSurvey& survey, CharsetKind kind) {
    std::vector<PackProblem> problems;
    for (const auto& part : survey.parts)
        if (PackProblem problem = DescribePackProblem(part.path, part.reading, kind); !problem.Empty())
            problems.push_back(std::move(problem));
    return problems;
}

// Whether the boot script's name, one without an extension, holds a folder: the loader goes on
// past a folder to the name with ".iet", which is the script then missing, not the folder.
bool BootNameIsFolder(const std::string& boot, CharsetKind kind) {
    std::string backslashed = boot;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const auto fileSystem = GetFileSystem();
    return fileSystem && CFileName(backslashed, '\\', kind).GetExtension().empty() &&
           fileSystem->FolderExists(boot, kind);
}

// The boot script that is missing, in UTF-8, as a person looks for it.
std::string MissingBootName(const CDynamicVariables& settings, CharsetKind kind) {
    const std::string boot = settings.GetString("ini.Boot");
    return ToUtf8(BootNameIsFolder(boot, kind) ? boot + ".iet" : boot, kind);
}

// Why the boot script is not there, in a folder that shows a game: its root pack (or the file
// that should have been it) is damaged or does not open; a part pack is damaged; or system.ini
// is there, and the script it names is not. Empty when the folder shows no game.
StartupMessage MissingBootScript(const CDynamicVariables& settings, const PackSurvey& survey,
                                 const std::string& rootPackPath, CharsetKind kind) {
    if (const PackProblem root = RootPackProblem(survey, rootPackPath, kind); !root.Empty())
        return JoinProblems({root});
    if (!survey.candidate.empty())
        return JoinProblems({DescribePackProblem(survey.candidate, survey.candidateReading, kind)});
    const std::vector<PackProblem> parts = PartPackProblems(survey, kind);
    COrvantePackFile ini;
    ini.SetRegularOnly(true);
    const bool iniThere = !ini.Open("system.ini");
    if (parts.empty() && !iniThere) return {};
    const std::string boot = MissingBootName(settings, kind);
    const StartupMessage missing = {"起動スクリプトが見つかりません:\n" + boot + "\n",
                                    "The boot script was not found:\n" + boot + "\n"};
    // A damaged part pack is the likelier cause than a mistyped name.
    if (!parts.empty()) {
        const StartupMessage damaged = JoinProblems(parts);
        return {missing.text + damaged.text, missing.english + damaged.english};
    }
    const StartupMessage getItAgain = GetTheGameAgain();
    return {missing.text +
                "このファイルは、ゲームのフォルダにもそのパックにもありません。\n"
                "system.ini の BOOT= の名前を確かめてください (BOOT= がなければ main.iet)。\n"
                "名前が正しければ、ファイルが失われています:\n" +
                getItAgain.text,
            missing.english +
                "It is neither in the game's folder nor in its packs.\n"
                "Check the name after BOOT= in system.ini (main.iet where there is no BOOT=).\n"
                "If the name is right, the file was lost:\n" +
                getItAgain.english};
}

// The boot script in the game folder, there but opening as no regular file, which the loader
// passed over: what is wrong with it and what mends it, as for a pack. Empty when there is none.
StartupMessage BootScriptTrouble(const CDynamicVariables& settings, CharsetKind kind) {
    const auto fileSystem = GetFileSystem();
    if (!fileSystem) return {};
    const std::string boot = settings.GetString("ini.Boot");
    for (const std::string& name : {boot, boot + ".iet"}) {
        if (name == boot && BootNameIsFolder(boot, kind)) continue;
        const FileTrouble trouble = fileSystem->ExamineFile(name, kind);
        if (trouble.kind != FileTrouble::Kind::NONE && trouble.kind != FileTrouble::Kind::MISSING)
            return JoinProblems({DescribeFileTrouble(ToUtf8(name, kind), trouble)});
    }
    return {};
}

// The start-up error of a "system.ini" that was not read: one of the current folder that opens as
// no regular file, or one too large: the file and what is wrong with it, as for a pack, then its
// path as the system names it (UTF-8), or its pack's.
StartupMessage SystemIniError(const SystemIniTrouble& trouble) {
    const auto fileSystem = GetFileSystem();
    std::string path = fileSystem ? fileSystem->ToNativePath("system.ini", UTF_8) : std::string();
    if (path.empty()) path = "system.ini";
    StartupMessage where = {"設定ファイルパス: " + path, "Settings file:\n" + path};
    if (!trouble.pack.empty())
        where = {"設定ファイルパス: " + trouble.pack + " の中の system.ini",
                 "Settings file:\nsystem.ini in " + trouble.pack};
    const PackProblem problem = trouble.size != 0 ? DescribeTooLarge("system.ini", trouble.size)
                                                  : DescribeFileTrouble("system.ini", trouble.file);
    return JoinProblems({problem}).Append(where);
}

// Where the engine looked, one item a line and one path a line: SDL's X11 box does not wrap, and
// a path inside a sentence can make it wider than the screen.
StartupMessage BootDetails(const CDynamicVariables& settings, const PackSurvey& survey,
                           const std::string& rootPackPath, CharsetKind kind) {
    // The Japanese text gives the status of the part packs: the number of each file that is
    // there, followed by a space. The English names the suffixes of those that read as packs.
    std::string parts, partSuffixes;
    for (const auto& part : survey.parts) {
        if (!part.reading.file) continue;
        parts += std::to_string(part.number) + " ";
        if (part.reading.Usable())
            partSuffixes += (partSuffixes.empty() ? "" : " ") + part.path.substr(rootPackPath.size());
    }
    const std::string program = settings.GetString("ApplicationPath");
    const std::string pack = ReadablePath(rootPackPath, kind);
    const PackReading& root = survey.root;
    StartupMessage packLine;
    if (root.Usable()) {
        packLine = {pack + " (読めます)", "Pack (usable):\n" + pack};
    } else if (root.loaded) {
        // Entries that ran past the file's end were left out: some of the game is missing.
        packLine = {pack + " (途中で切れています)", "Pack (cut short):\n" + pack};
    } else if (!survey.candidate.empty()) {
        // The pack file is there, but it is no file that opens.
        const std::string candidate = ReadablePath(survey.candidate, kind);
        packLine = {candidate + " (開けません)", "Pack (cannot be opened):\n" + candidate};
    } else if (survey.rootIsProgram) {
        // No pack file beside the game, and none appended to the program: the usual game of
        // plain folders, or no game at all. Why none, on a line of its own: the label and the
        // program's name would not fit one.
        const std::string stem = ToUtf8(CFileName(program, '\\', kind).GetStem(), kind);
        const std::string named = stem.empty() ? std::string() : stem + ".pfs";
        packLine = {"なし\n(" + (named.empty() ? "" : named + " も ") +
                        "root.pfs もなく、プログラムにも付いていません)",
                    "Pack: none (no " + (named.empty() ? "" : named + " or ") +
                        "root.pfs, and none appended to the program)"};
    } else {
        packLine = {pack + " (パックとして読めません)", "Pack (not a usable pack):\n" + pack};
    }
    const std::string gameFolder = ReadablePath(settings.GetString("GameDataPath"), kind);
    const std::string saveFolder = ReadablePath(settings.GetString("SaveDataPath"), kind);
    const std::string boot = ToUtf8(settings.GetString("ini.Boot"), kind);
    return {"パックファイルパス: " + packLine.text + "\nパッチファイル状況: " + parts +
                "\nホームディレクトリ: " + gameFolder + "\nセーブディレクトリ: " + saveFolder +
                "\n起動スクリプトパス: " + boot,
            packLine.english + "\nUsable part packs: " + (partSuffixes.empty() ? "none" : partSuffixes) +
                "\nGame folder:\n" + gameFolder + "\nSave folder:\n" + saveFolder + "\nBoot script: " + boot};
}

} // namespace

StartupMessage BuildBootError(const CDynamicVariables& settings, const std::string& rootPackPath,
                              CharsetKind kind) {
    const std::string folder = settings.GetString("GameDataPath");
    const std::string gameFolder = ReadablePath(folder, kind);
    const std::string boot = MissingBootName(settings, kind);
    const auto fileSystem = GetFileSystem();
    const PackSurvey survey = SurveyPacks(rootPackPath, settings, kind);
    StartupMessage message;
    if (fileSystem && !fileSystem->FolderExists(folder, kind)) {
        // A mistyped -gamedir: nothing else in the box matters as much.
        message = {"ゲームフォルダがありません:\n" + gameFolder + "\n" + NameTheGameFolder().text,
                   "The game folder does not exist:\n" + gameFolder + "\n" + NameTheGameFolder().english};
    } else if (!IsBootScriptThere(settings)) {
        // The script itself standing there as something else is the nearest cause; then what
        // the folder shows of a game that lost its script; else the usual first mistake: the
        // program started outside the game's folder.
        message = BootScriptTrouble(settings, kind);
        if (message.text.empty()) message = MissingBootScript(settings, survey, rootPackPath, kind);
        if (message.text.empty())
            message = {"このフォルダにゲームが見つかりません:\n" + gameFolder + "\n" + boot +
                           " はこのフォルダにもそのパックにもありません。\n" + NameTheGameFolder().text,
                       "No game was found in this folder:\n" + gameFolder + "\n" + boot +
                           " is neither there nor in its packs.\n" + NameTheGameFolder().english};
    } else {
        message = {"起動スクリプトの読み込みに失敗しました。", "The boot script could not be loaded."};
    }
    return message.Append(BootDetails(settings, survey, rootPackPath, kind));
}

StartupMessage PackDamageWarning(const CDynamicVariables& settings, const std::string& rootPackPath,
                                 CharsetKind kind) {
    // A game without its script gets the start-up error, which names the damage itself.
    if (!IsBootScriptThere(settings)) return {};
    const PackSurvey survey = SurveyPacks(rootPackPath, settings, kind);
    std::vector<PackProblem> problems = PartPackProblems(survey, kind);
    if (PackProblem root = RootPackProblem(survey, rootPackPath, kind); !root.Empty())
        problems.insert(problems.begin(), std::move(root));
    if (problems.empty()) return {};
    StartupMessage message = JoinProblems(problems);
    message.text += "\nゲームはこのまま始めますが、読めないデータは欠けたままです。";
    message.english += "\nThe game starts now, without what could not be read.";
    return message;
}

void LogPassedOverPacks(const CDynamicVariables& settings, const std::string& rootPackPath,
                        CharsetKind kind) {
    const auto fileSystem = GetFileSystem();
    if (!fileSystem || !IsLogged(LOG_WARNING)) return;
    for (const std::string& candidate :
         RootPackCandidates(settings.GetString("ApplicationPath"), settings.GetString("GameDataPath"))) {
        if (candidate == rootPackPath) break;
        const FileTrouble trouble = fileSystem->ExamineFile(candidate, kind);
        if (trouble.kind == FileTrouble::Kind::NONE || trouble.kind == FileTrouble::Kind::MISSING) continue;
        LogMessage(LOG_WARNING,
                   DescribeFileProblem(FileUse::PACK, DiagnoseTrouble(candidate, trouble, kind)));
    }
}

StartupMessage WindowError(const std::string& failure) {
    if (failure.empty())
        return {
            "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。",
            "The window could not be made.\nThe desktop's resolution may be too low."};
    return {"ウィンドウの生成に失敗しました。\n" + failure, "The window could not be made.\n" + failure};
}

bool CheckScreenSize(int width, int height, StartupMessage& reason) {
    if (width >= 0 && height >= 0 && width <= kMaxScreenSide && height <= kMaxScreenSide) return false;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    const std::string limit = std::to_string(kMaxScreenSide);
    reason = {size + " ピクセルのゲーム画面は作れません。\n幅と高さはどちらも 0 から " + limit +
                  " まででなければなりません。\nsystem.ini の WIDTH と HEIGHT を直してください。",
              "The game screen of " + size + " pixels cannot be made.\nEach side must be between 0 and " +
                  limit + ".\nCorrect WIDTH and HEIGHT in system.ini."};
    return true;
}

void WriteStartupError(const std::string& text) { WriteStandardError(kStartupErrorCaption, text); }

bool PrepareStartup(const std::vector<std::string>& tokens, const SystemServices& services,
                    CDynamicVariables& settings, StartupPaths& paths) {
    CommandLineMap arguments;
    ParseCommandLine(tokens, arguments);
    settings.SetStringMap("ApplicationArguments", arguments);

    SetCharsetKind(UTF_8);
    // The scramble table of keyed packs must be known before the first pack is opened. A
    // malformed key is reported by the setter and leaves keyed packs closed.
    if (std::string key;
        services.systemInfo && !services.systemInfo->GetEnvironment("ORVANTE_PACK_INDEX_KEY", key))
        (void)SetPackIndexKey(key);

    const auto fileSystem = GetFileSystem();
    const std::string workingFolder = fileSystem ? fileSystem->GetCurrentFolder(UTF_8) : std::string("/");
    const std::string executable =
        services.systemInfo ? services.systemInfo->GetModuleFilePath() : std::string();
    std::string executablePath = executable.empty() ? std::string() : ToEnginePath(executable);
    std::string gameFolder = ChooseGameFolder(arguments, executable, workingFolder);
    if (!fileSystem || fileSystem->SetCurrentFolder(gameFolder, UTF_8)) {
        LogMessage(LOG_WARNING, "ゲームフォルダ " + ReadablePath(gameFolder, UTF_8) + " を開けません");
    }

    SetRootPackName(executablePath);
    std::string rootPack = ChooseRootPack(executablePath, gameFolder, UTF_8);
    SetRootPackName(rootPack);

    StartupMessage settingsError;
    if (const SystemIniTrouble trouble = LoadSystemIni(settings); trouble.Any())
        settingsError = SystemIniError(trouble);
    if (IsSecondInstance(settings, services.instanceLock.get())) return true;

    const CharsetKind kind = GetCharsetKind();
    // As the file system names it, whatever the game's charset can hold.
    const std::string utf8GameFolder = gameFolder;
    if (kind != UTF_8) {
        executablePath = ToCharset(executablePath, kind);
        gameFolder = ToCharset(gameFolder, kind);
        rootPack = ToCharset(rootPack, kind);
        SetRootPackName(rootPack);
    }
    settings.SetString("ApplicationPath", executablePath);
    settings.SetString("GameDataPath", gameFolder);

    if (EndsForScreenSaver(settings, arguments, services.messageBox.get())) return true;

    const auto specialFolder = [&services](int number) {
        return services.systemInfo ? services.systemInfo->GetSpecialFolderPath(number) : std::string();
    };
    std::string saveFolder = ComputeSaveFolder(settings, gameFolder, kind, specialFolder);
    const bool noSave = settings.GetBool("ini.NoSave");
    if (!noSave && !settings.GetString("ini.SavePath").empty()) {
        CreateFolders(saveFolder, kind);
    } else if (!noSave && !IsFolderWritable(gameFolder, kind) && IsBootScriptThere(settings)) {
        // A game installed where its player cannot write would lose every save; the user's
        // data folder (special folder 26: $XDG_DATA_HOME) takes them instead. Only a game that
        // is there: a mistyped -gamedir would leave a folder behind for nothing.
        const std::string dataHome = specialFolder(26);
        std::string systemGameFolder;
        if (!fileSystem || fileSystem->RealPath(utf8GameFolder, UTF_8, systemGameFolder))
            systemGameFolder = ReadablePath(utf8GameFolder, UTF_8);
        std::string fallback = FallbackSaveFolder(systemGameFolder, dataHome, kind);
        const std::string shared = SharedFallbackSaveFolder(gameFolder, dataHome, kind);
        if (fileSystem && !fallback.empty() && !fileSystem->FolderExists(fallback, kind) &&
            (fileSystem->FileExists(shared + "\\saveg.dat", kind) ||
             fileSystem->FileExists(shared + "\\system.dat", kind)))
            fallback = shared;
        if (!fallback.empty()) {
            LogMessage(LOG_WARNING, "ゲームフォルダ " + ReadablePath(utf8GameFolder, UTF_8) +
                                        " に書き込めないため、セーブは " + ReadablePath(fallback, kind) +
                                        " に書きます");
            saveFolder = fallback;
        }
    }
    settings.SetString("SaveDataPath", saveFolder);

    paths = {executablePath, gameFolder, rootPack, saveFolder, settingsError};
    return false;
}

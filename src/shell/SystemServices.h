#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

// What the engine needs of the operating system beyond windows and input, as narrow
// interfaces with one back-end each (src/platform/). Texts crossing them are UTF-8 unless a
// function says otherwise.

// The running program and the folders the system keeps for the user.
class ISystemInfo {
public:
    virtual ~ISystemInfo() = default;
    // Full path of the executable with the system's separators; "" when unknown.
    virtual std::string GetModuleFilePath() = 0;
    // The folder standing for a special-folder number (see shell/SpecialFolders.h); "" when
    // there is none.
    virtual std::string GetSpecialFolderPath(int number) = 0;
    // The system's version as two numbers. True on failure.
    [[nodiscard]] virtual bool GetVersion(int& major, int& minor) = 0;
    // The process environment's value of `name`. True when it is not set.
    [[nodiscard]] virtual bool GetEnvironment(const std::string& /*name*/, std::string& /*value*/) {
        return true;
    }
};

// The named lock that keeps a second copy of a game from starting.
class IInstanceLock {
public:
    virtual ~IInstanceLock() = default;
    // Takes the lock called `name` for the rest of the process's life. True when another
    // process holds it already. A lock that cannot be made at all does not stop the program.
    [[nodiscard]] virtual bool Acquire(const std::string& name) = 0;
};

// Functions of native libraries that scripts call by name.
class INativeLibraries {
public:
    virtual ~INativeLibraries() = default;
    // Calls `function` of `library` (a path in the system's encoding and separators, relative
    // to the game folder) with a zero-terminated text and returns its zero-terminated result.
    // Every failure gives the empty text, as does a library without a "Delete" export.
    virtual std::string Call(const std::string& library, const std::string& function,
                             const std::string& parameter) = 0;
    // Forgets every library loaded so far, at the game's end. None is unloaded: a thread that a
    // library started may still run its code; the system releases them with the process.
    virtual void FreeAll() = 0;
};

// Starting other programs. Nothing here ever passes through a command interpreter: every
// argument reaches the started program exactly as given.
class IProgramLauncher {
public:
    enum class Target {
        OPEN, // a URL or a document (absolute path), handed to the desktop's opener alone
        PATH, // an absolute path: run when it is an executable file, else handed to the opener
        NAME, // a bare program name, searched on the program search path
    };
    virtual ~IProgramLauncher() = default;
    // True when the program could not be started. `arguments` follow the program's name; the
    // opener gets the target alone. With `wait`, waits without limit and stores the exit status
    // in *exitCode (when given); without it *exitCode is left alone.
    [[nodiscard]] virtual bool Launch(Target kind, const std::string& target,
                                      const std::vector<std::string>& arguments, bool wait,
                                      int* exitCode) = 0;
};

// Where an installed face lives.
struct FontFileLocation {
    std::string path;  // the font file (a system path, UTF-8)
    int faceIndex = 0; // the face inside it (a collection holds several)
};

// The installed font families.
class IFontCatalog {
public:
    virtual ~IFontCatalog() = default;
    // Adds family names (UTF-8) to `names`, which is not emptied first.
    virtual void EnumerateFamilies(std::set<std::string>& names, bool trueTypeOnly, bool fixedPitchOnly,
                                   bool shiftJisOnly) = 0;
    // The installed outline face of the family `family` (UTF-8, letter case aside) whose style
    // is nearest to bold and italic. True when no installed outline font has that family name.
    [[nodiscard]] virtual bool FindFamilyFile(const std::string& /*family*/, bool /*bold*/, bool /*italic*/,
                                              FontFileLocation& /*out*/) {
        return true;
    }
    // The installed outline face that the system prefers for Japanese text of one kind: serif
    // (Mincho) or sans-serif (Gothic); any outline face when none covers Japanese. True when
    // there is no outline face at all.
    [[nodiscard]] virtual bool FindJapaneseFile(bool /*serif*/, bool /*bold*/, bool /*italic*/,
                                                FontFileLocation& /*out*/) {
        return true;
    }
};

// The boxes shown before a window exists (start-up errors, the screen-saver settings request).
class IMessageBox {
public:
    enum class Icon { NONE, STOP };
    virtual ~IMessageBox() = default;
    // Shows the text with an OK button and returns when it is dismissed. Where no box can be
    // shown (no display), the text goes to standard error instead.
    virtual void Show(const std::string& caption, const std::string& text, Icon icon) = 0;
    // Shows the box only: true when none could be shown, and the text then went nowhere. For a
    // caller that writes the text elsewhere itself. A back-end that always shows its boxes
    // needs nothing more than Show.
    [[nodiscard]] virtual bool TryShow(const std::string& caption, const std::string& text, Icon icon) {
        Show(caption, text, icon);
        return false;
    }
    // Whether a box would draw every character of the UTF-8 `text` so that it can be read. A
    // display without fonts for Japanese draws it as marks nobody can read; a caller with a
    // text in plain English to hand shows that one instead.
    virtual bool CanShowText(const std::string& text) {
        (void)text;
        return true;
    }
};

// The system clipboard.
class IClipboard {
public:
    virtual ~IClipboard() = default;
    // Replaces the clipboard's content with `text` as plain text (up to its first NUL). True
    // when the clipboard refused it.
    [[nodiscard]] virtual bool SetText(const std::string& text) = 0;
};

// The process's back-ends, installed once at start-up (and by tests). Any of them may be
// missing: the functions below then report failure.
struct SystemServices {
    std::shared_ptr<ISystemInfo> systemInfo;
    std::shared_ptr<IInstanceLock> instanceLock;
    std::shared_ptr<INativeLibraries> nativeLibraries;
    std::shared_ptr<IProgramLauncher> launcher;
    std::shared_ptr<IFontCatalog> fonts;
    std::shared_ptr<IMessageBox> messageBox;
    std::shared_ptr<IClipboard> clipboard;
};

void SetSystemServices(SystemServices services);
SystemServices GetSystemServices();

// The operations of the engine's other parts, over the installed back-ends.

// Full path of the executable (UTF-8); "" when unknown.
std::string GetModuleFilePath();
// The folder of a special-folder number (UTF-8); "" when there is none.
std::string GetSpecialFolderPath(int number);
// The operating system's version: on Linux the kernel's release numbers ("6.1.0-13" gives 6
// and 1). True on failure.
[[nodiscard]] bool GetWindowsVersion(int& major, int& minor);
// Adds the installed family names (UTF-8) to `names`, which is not emptied first.
void EnumerateFontFamilies(std::set<std::string>& names, bool trueTypeOnly, bool fixedPitchOnly,
                           bool shiftJisOnly);
// Opens `file` (in the engine's charset; a URL, a document or a program, relative names
// against the game folder) with `parameters` split into arguments as a Windows program would
// split its command line. With `wait`, waits for the started program and stores its exit
// code. True when nothing could be started.
[[nodiscard]] bool ShellExecuteAndWait(const std::string& file, const std::string& parameters, bool wait,
                                       int* exitCode = nullptr);
// Opens a URL or a document (in the engine's charset, converted here) with the desktop's
// opener, without waiting; never runs a program directly, whatever the text names. True when
// the opener could not be started.
[[nodiscard]] bool ShellOpen(const std::string& target);
// Calls a function of a native library in the game folder (library name in the engine's
// charset; a ".dll" name stands for the ".so" of the same stem). The empty text on failure.
std::string CallNativeFunction(const std::string& library, const std::string& function,
                               const std::string& parameter);
void FreeLoadedLibraries();
// Puts `text` (UTF-8) on the system clipboard in place of what it held. True when there is no
// clipboard or it refused the text.
[[nodiscard]] bool SetClipboardText(const std::string& text);

// Splits a parameter text into arguments by the rules of the Windows C runtime: blanks (space,
// tab) separate arguments outside double quotes; a double quote toggles quoting; 2n
// backslashes before a double quote give n backslashes, 2n+1 give n and a literal quote; other
// backslashes are literal; "" inside quotes is a literal quote.
std::vector<std::string> SplitCommandParameters(const std::string& parameters);
// True for "scheme:..." with a scheme of two or more letters, digits, "+", "-" or "." starting
// with a letter (so "C:\x" is a path, "https://x" and "mailto:x" are URLs).
bool IsUrl(const std::string& text);

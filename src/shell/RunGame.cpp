#include "shell/RunGame.h"

#include <new>

#include "core/CharsetKind.h"
#include "core/DynamicVariables.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "shell/MessageBoxText.h"
#include "shell/Startup.h"

namespace {

// Standard error first, always in the engine's language: a terminal or a log keeps the text,
// and without a display no box can show it at all. A box that cannot draw that text (an X
// server without Japanese fonts) shows it in English rather than as marks nobody reads. Only
// the box breaks a long line: standard error keeps each path whole, to be copied.
void ShowStartupError(const SystemServices& services, const StartupMessage& message) {
    WriteStartupError(message.text);
    if (!services.messageBox) return;
    (void)TryShowReadable(*services.messageBox, kStartupErrorCaption, message.text,
                          kStartupErrorCaptionInEnglish, message.english, IMessageBox::Icon::STOP);
}

// The main window from its creation to the end of its loop; the exit status.
int RunMainWindow(GameParts& parts, const CDynamicVariables& settings, const StartupPaths& paths) {
    const SystemServices& services = parts.services;
    const int width = settings.GetInt("ini.Width");
    const int height = settings.GetInt("ini.Height");
    CMainWindow window(parts.nativeWindow, parts.engineFactory, parts.fps);
    const uint32_t style =
        ChooseWindowStyle(settings.GetBool("ini.Frameless"), settings.GetBool("ini.Resizable"));
    bool failed = true;
    StartupMessage reason;
    try {
        failed = window.Create(CWindow::CENTERED, CWindow::CENTERED, width, height, "Orvante", "", style,
                               SHOW_NORMAL, nullptr);
    } catch (const std::bad_alloc&) {
        // The sizes passed the check, but the game screen still needs more memory than the
        // process may have. What the half-made engine installed goes with it.
        SetLogSink(nullptr);
        const std::string size = std::to_string(width) + " x " + std::to_string(height);
        reason = {size + " ピクセルのゲーム画面に足りるメモリがありません。",
                  "There was not enough memory for the game screen of " + size + " pixels."};
    }
    if (!failed) {
        // The engine's log is there now, at the game's level.
        LogPassedOverPacks(settings, paths.rootPackPath, GetCharsetKind());
        window.Run();
        return kExitNormal;
    }
    if (!reason.text.empty()) {
        // Short of memory: the cause, whatever was made before it ran out.
        ShowStartupError(services, reason);
    } else if (window.GetHWND() == nullptr) {
        // The window system's own words, which it may give in English in any case.
        ShowStartupError(services, WindowError(parts.nativeWindow->GetLastFailure()));
    } else if (window.IsDesktopTooSmall()) {
        // The window showed its own box already.
        WriteStartupError(kDesktopTooSmallText);
    } else {
        ShowStartupError(services, BuildBootError(settings, paths.rootPackPath, GetCharsetKind()));
    }
    // Leaving the scope releases the engine, then the window.
    return kExitStartupFailed;
}

} // namespace

int RunGame(const std::vector<std::string>& tokens, GameParts parts) {
    SystemServices& services = parts.services;
    SetSystemServices(services);
    CDynamicVariables& settings = CDynamicVariables::GetInstance();

    StartupPaths paths;
    if (PrepareStartup(tokens, services, settings, paths)) {
        CDynamicVariables::DestroyInstance();
        SetSystemServices({});
        return kExitNormal;
    }
    if (parts.bindGameFolder) {
        // Start-up made the game folder the file border's current folder.
        const auto fileSystem = GetFileSystem();
        parts.bindGameFolder(fileSystem ? fileSystem->GetCurrentFolder(UTF_8) : std::string(), services);
        SetSystemServices(services);
    }

    int status = kExitStartupFailed;
    StartupMessage reason;
    if (parts.noDisplay && parts.noDisplay()) {
        // Nothing can be shown, a box no more than the game.
        WriteStartupError(kNoDisplayText);
    } else if (!paths.settingsError.text.empty()) {
        // The charset, the boot script and the screen are in the game's settings: started
        // without them, it would run as some other game.
        ShowStartupError(services, paths.settingsError);
    } else if (CheckScreenSize(settings.GetInt("ini.Width"), settings.GetInt("ini.Height"), reason)) {
        ShowStartupError(services, reason);
    } else if (!parts.nativeWindow) {
        ShowStartupError(services, WindowError(""));
    } else {
        // A game that lost part of its pack would start without settings, pictures or music,
        // and only the log would say why: the player hears of it first, and the game goes on.
        if (const StartupMessage damage = PackDamageWarning(settings, paths.rootPackPath, GetCharsetKind());
            !damage.text.empty())
            ShowStartupError(services, damage);
        status = RunMainWindow(parts, settings, paths);
    }

    CDynamicVariables::DestroyInstance();
    FreeLoadedLibraries();
    if (parts.releaseAtExit) parts.releaseAtExit();
    SetSystemServices({});
    return status;
}

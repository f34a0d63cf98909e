#include "shell/RunGame.h"

#include <new>

#include "core/CharsetKind.h"
#include "core/DynamicVariables.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "shell/Startup.h"

namespace {

// Standard error first: a terminal or a log keeps the text, and without a display no box
// can show it at all.
void ShowStartupError(const SystemServices& services, const std::string& text) {
    WriteStartupError(text);
    if (services.messageBox)
        (void)services.messageBox->TryShow(kStartupErrorCaption, text, IMessageBox::Icon::STOP);
}

std::string WithReason(std::string text, const std::string& reason) {
    if (!reason.empty()) text += "\n\n" + reason;
    return text;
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
    std::string reason;
    try {
        failed = window.Create(CWindow::CENTERED, CWindow::CENTERED, width, height, "Orvante", "", style,
                               SHOW_NORMAL, nullptr);
    } catch (const std::bad_alloc&) {
        // The sizes passed the check, but the game screen still needs more memory than the
        // process may have. What the half-made engine installed goes with it.
        SetLogSink(nullptr);
        reason = "There was not enough memory for the game screen of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels.";
    }
    if (!failed) {
        window.Run();
        return kExitNormal;
    }
    if (window.GetHWND() == nullptr) {
        ShowStartupError(
            services,
            WithReason(WindowErrorText(), reason.empty() ? parts.nativeWindow->GetLastFailure() : reason));
    } else if (window.IsDesktopTooSmall()) {
        // The window showed its own box already.
        WriteStartupError(kDesktopTooSmallText);
    } else {
        ShowStartupError(
            services, WithReason(BuildBootErrorText(settings, paths.rootPackPath, GetCharsetKind()), reason));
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
    std::string reason;
    if (CheckScreenSize(settings.GetInt("ini.Width"), settings.GetInt("ini.Height"), reason)) {
        ShowStartupError(services, WithReason(WindowErrorText(), reason));
    } else if (!parts.nativeWindow) {
        ShowStartupError(services, WindowErrorText());
    } else {
        status = RunMainWindow(parts, settings, paths);
    }

    CDynamicVariables::DestroyInstance();
    FreeLoadedLibraries();
    if (parts.releaseAtExit) parts.releaseAtExit();
    SetSystemServices({});
    return status;
}

#include "shell/RunGame.h"

#include "core/CharsetKind.h"
#include "core/DynamicVariables.h"
#include "core/FileSystem.h"
#include "shell/Startup.h"

namespace {

void ShowStartupError(const SystemServices& services, const std::string& text) {
    if (services.messageBox) services.messageBox->Show(kStartupErrorCaption, text, IMessageBox::Icon::STOP);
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
        return 0;
    }
    if (parts.bindGameFolder) {
        // Start-up made the game folder the file border's current folder.
        const auto fileSystem = GetFileSystem();
        parts.bindGameFolder(fileSystem ? fileSystem->GetCurrentFolder(UTF_8) : std::string(), services);
        SetSystemServices(services);
    }

    if (!parts.nativeWindow) {
        ShowStartupError(services, WindowErrorText());
    } else {
        CMainWindow window(parts.nativeWindow, parts.engineFactory, parts.fps);
        const uint32_t style =
            ChooseWindowStyle(settings.GetBool("ini.Frameless"), settings.GetBool("ini.Resizable"));
        if (!window.Create(CWindow::CENTERED, CWindow::CENTERED, settings.GetInt("ini.Width"),
                           settings.GetInt("ini.Height"), "Orvante", "", style, SHOW_NORMAL, nullptr)) {
            window.Run();
        } else if (window.GetHWND() == nullptr) {
            ShowStartupError(services, WindowErrorText());
        } else {
            ShowStartupError(services, BuildBootErrorText(settings, paths.rootPackPath, GetCharsetKind()));
        }
        // Leaving the scope releases the engine, then the window.
    }

    CDynamicVariables::DestroyInstance();
    FreeLoadedLibraries();
    if (parts.releaseAtExit) parts.releaseAtExit();
    SetSystemServices({});
    return 0;
}

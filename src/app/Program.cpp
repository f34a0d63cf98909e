// The one place that picks this platform's back-ends. Everything else sees them only through
// the shell's and the core's interfaces.

#include "app/Program.h"

#include <cstdio>

#include "core/Clock.h"
#include "core/FileSystem.h"
#include "core/TweenRegistry.h"
#include "engine/Orvante.h"
#include "lua/LookAlarm.h"
#include "media/EmoteRuntime.h"
#include "media/sound/Mixer.h"
#include "media/sound/SoundPlayer.h"
#include "platform/fontconfig/FontconfigCatalog.h"
#include "platform/gst/GstWindowVideo.h"
#include "platform/posix/PosixAlarm.h"
#include "platform/posix/PosixClock.h"
#include "platform/posix/PosixEmoteRuntimeLibrary.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixGpuProbe.h"
#include "platform/posix/PosixInstanceLock.h"
#include "platform/posix/PosixListenSocket.h"
#include "platform/posix/PosixNativeLibraries.h"
#include "platform/posix/PosixProgramLauncher.h"
#include "platform/posix/PosixSharedMemory.h"
#include "platform/posix/PosixStopSignals.h"
#include "platform/posix/PosixSystemInfo.h"
#include "platform/posix/PosixTcpSocket.h"
#include "platform/sdl/SdlAudioDevice.h"
#include "platform/sdl/SdlClipboard.h"
#include "platform/sdl/SdlInputSource.h"
#include "platform/sdl/SdlMessageBox.h"
#include "platform/sdl/SdlStart.h"
#include "platform/sdl/SdlWindow.h"
#include "shell/CommandLine.h"
#include "shell/OrvanteTouch.h"
#include "shell/RunGame.h"
#include "stage/Stage.h"
#include "stage/StageRenderer.h"

int RunProgram(const std::vector<std::string>& tokens, const ProgramOptions& options) {
    // Before SDL starts: the usage needs no display, and prints nothing of SDL's.
    if (IsHelpRequest(tokens)) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitNormal;
    }
    if (IsVersionRequest(tokens)) {
        std::fputs("orvante " ORVANTE_VERSION "\n", stdout);
        return kExitNormal;
    }
    // A termination signal ends the game from here on, however far it has come.
    InstallPosixStopSignals();
    // Read before every tag (the main window's look at its close).
    SetCoarseClock(PosixCoarseTimeMs);
    // Running Lua that waits in C calls looks at the window's close by this alarm's time.
    SetLookAlarmFactory(CreatePosixAlarm);
    // Start-up reads the command line's game folder and "system.ini" through the file border,
    // so it goes in before anything else.
    SetFileSystem(std::make_shared<CPosixFileSystem>());
    // The script requests and the save synchronisation connect over POSIX sockets.
    InstallPosixTcpConnections();

    GameParts parts;
    parts.services.systemInfo = std::make_shared<CPosixSystemInfo>();
    parts.services.instanceLock = std::make_shared<CPosixInstanceLock>();
    parts.services.fonts = std::make_shared<CFontconfigCatalog>();
    parts.services.messageBox = std::make_shared<CSdlMessageBox>();
    // Written to only by scripts, which run once the game window has started SDL's video.
    parts.services.clipboard = std::make_shared<CSdlClipboard>();
    // Native calls and started programs stay inside the game folder, known only after the
    // command line and the settings are read.
    parts.bindGameFolder = [](const std::string& gameFolder, SystemServices& services) {
        services.nativeLibraries = std::make_shared<CPosixNativeLibraries>(gameFolder);
        services.launcher = std::make_shared<CPosixProgramLauncher>(gameFolder);
        // The game's E-mote runtime library loads at its first character, not now: most games
        // have none and so run no code of a library they happen to carry, and by then the
        // engine's log, set up by the game's debug settings, shows why a library was refused.
        auto emote = std::make_shared<CPosixEmoteRuntimeLibrary>(gameFolder);
        SetEmoteRuntimeSource([emote] { return emote->Load(); });
    };

    const auto sdlWindow = std::make_shared<CSdlWindow>();
    // Asked once the command line and system.ini are read, when the game's window opens.
    sdlWindow->SetOpenGlWanted([](int clientWidth, int clientHeight) {
        return StageWantsOpenGlWindow(CDynamicVariables::GetInstance(), MachineHasGpu(), clientWidth,
                                      clientHeight);
    });
    parts.nativeWindow = sdlWindow;
    // The window's start of SDL's video has found out.
    parts.noDisplay = SdlFoundNoDisplay;
    if (options.seeWindow) options.seeWindow(sdlWindow);
    // The main window calls this once its native window is open, so the SDL window exists.
    const InputSourceWrapper wrapInput = options.wrapInput;
    parts.engineFactory = [sdlWindow, wrapInput](CMainWindow& window) -> std::shared_ptr<IGameEngine> {
        std::shared_ptr<IInputSource> input = std::make_shared<CSdlInputSource>(sdlWindow->GetSdlWindow());
        if (wrapInput) input = wrapInput(std::move(input));
        // Every player mixes into one audio device, opened with the first sound.
        auto players = std::make_shared<CSoundPlayerFactory>(
            std::make_shared<CMixer>(std::make_shared<CSdlAudioDevice>()));
        auto engine =
            std::make_shared<COrvante>(sdlWindow->GetRenderWindow(), std::move(input), std::move(players));
        // Full-window movies play through GStreamer, with their sound on its own audio output.
        if (CStage* stage = engine->Stage()) stage->SetWindowVideo(std::make_shared<CGstWindowVideo>());
        // The touch object reads the window's fingers; attached before the boot, which tells
        // the script whether touch is available. The main window releases the engine first.
        if (COrvanteTouch* touch = engine->Touch()) touch->Attach(&window);
        // The "debug" tag's server listens on loopback sockets; debug mode 2 talks to a
        // debugger through its shared memory.
        engine->SetDebugTransports(std::make_shared<CPosixListenSocket>(),
                                   std::make_shared<CPosixSharedMemory>());
        return engine;
    };
    parts.fps = options.fps;
    // After the window: the engine has released every E-mote player, so the runtime and then
    // its library can go.
    parts.releaseAtExit = [] {
        ClearTweenRegistries();
        SetEmoteRuntimeSource(nullptr);
    };

    const int status = RunGame(tokens, std::move(parts));
    SetTcpConnectionFactory(nullptr);
    SetFileSystem(nullptr);
    return status;
}

#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/Matrix2D.h"
#include "display/OrvanteLayer.h"
#include "media/GraphicsRenderer.h"
#include "media/ImageLoaders.h"
#include "media/SurfaceManager.h"
#include "media/WindowVideo.h"
#include "stage/StageRenderer.h"

class CInputBase;
class CLinkableTextLayer;
class IRenderWindow;
struct ScreenPlacement;

enum : int32_t {
    TRANSITION_NONE = 0,
    TRANSITION_FADE = 1,
    TRANSITION_RULE = 2,
};

struct MessageLayerEntry {
    std::shared_ptr<CLinkableTextLayer> layer;
    // Placed in the layer tree under its id; otherwise drawn above the tree.
    bool inTree = false;
};

// Everything the player sees: the renderer and the image services, the layer tree, the
// transition picture, the message layers, interface objects, the avoid-mode picture and the
// letterbox. The engine and the tags reach it through the operations below, grouped by what
// they do with it; its fields are its own.
//
// While the full-window movie is open it takes the whole window: the game screen is not drawn,
// and the movie's newest frame is shown letterboxed (black bars, the picture centred at its
// own aspect ratio) whenever a new one arrives or the window's size changes, and at no other
// time. When the movie closes, the game screen is drawn again in full.
class CStage {
public:
    // `settings` is read here only. `input` receives the window-to-game mapping; null means
    // the process's current input at the time of each update.
    CStage(IRenderWindow* window, const CDynamicVariables& settings, CInputBase* input = nullptr);
    ~CStage();
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;

    // The per-frame pointer pass; nothing receives input during a transition. It polls the
    // full-window movie first, so the frame's update sees whether it is still open.
    void ProcessInput();
    // Draws one frame and presents it: on the software renderer only the parts that changed
    // (GdiRenderer.h), all of it after RequestRedraw or a new screen scaling and while a
    // transition runs. Power saving skips it when nothing changed since the last drawn frame:
    // no change flag is set and none was consumed by an input pass since.
    // Without power saving it is skipped only when the picture on screen cannot have changed
    // since the last drawn frame: no change flag, no tween running (layers, text, transitions)
    // and no redraw asked for; composing such a frame and sending it to the display would
    // give the same picture again, for a few percent of a core at 60 frames a second.
    void Render();
    // The picture on screen may be stale whatever the layers say (the window was uncovered):
    // the next frame is drawn and presented in full.
    void RequestRedraw();
    // The engine swept running tweens this frame; without power saving the frame is drawn.
    void NoteTweensSwept() {
        if (powerSaving == 0) redrawPending = true;
    }
    // Ends a transition and commits the back state of the whole tree.
    void FlipPages();
    void SetTransitionStep(int step) { transitionStep = step; }
    // Removes the node at the dotted path from the back state; appends the removed paths
    // (the node's and its descendants') to `paths` when given.
    void DeleteLayer(const std::string& path, std::vector<std::string>* paths = nullptr);
    // Makes the message layer current, creating it on first use. Mode 1 or above places it in
    // the tree under its id, below 0 takes it out (drawn above the tree), 0 keeps it.
    void SelectMessageLayer(const std::string& id, int mode);
    // The engine's reset: a new empty layer tree, the message layers dropped (their scene
    // tweens stopped) and made again, "backlog" first and then the default one, which becomes
    // current; interface objects are discarded.
    void ResetLayers();
    // Fits the game screen into the renderer's size: matrix, bars and input mapping.
    void UpdateScreenScaling();
    // The last screenshot without its bars, scaled to width x height; null without one.
    SurfacePtr ScaleScreenshot(int width, int height);

    int GetScreenWidth() const { return gameWidth; }
    int GetScreenHeight() const { return gameHeight; }
    const CMatrix2D& GetScreenMatrix() const { return screenMatrix; }
    const std::array<LayerPtr, 2>& GetSideBarLayers() const { return sideBarLayers; }
    const SurfacePtr& GetSideBarSurface() const { return sideBarSurface; }
    IRenderWindow* GetWindow() const { return window; }
    // The full-window movie player; the program gives one, tests may give none.
    void SetWindowVideo(WindowVideoPtr video) { fullWindowVideo = std::move(video); }
    const WindowVideoPtr& GetWindowVideo() const { return fullWindowVideo; }

    // The renderer and the picture and file services that layers, surfaces and files are made
    // with.
    const RendererPtr& Renderer() const { return renderer; }
    const SurfaceManagerPtr& Surfaces() const { return surfaceManager; }
    const std::shared_ptr<CImageLoaders>& ImageLoaders() const { return imageLoaders; }
    const std::shared_ptr<CFileFactory>& Files() const { return fileFactory; }
    bool IsSoftwareRenderer() const { return softwareRenderer; }
    // A tree node that draws `layer` with the stage's renderer and surface manager.
    OrvanteLayerPtr NewNode(LayerPtr layer) const;
    // Puts another renderer in front of the stage's (a test's wrapper); layers made before
    // keep the one they were made with.
    void ReplaceRenderer(RendererPtr other) { renderer = std::move(other); }

    // The layer tree: its root, under which the tags find and place nodes by dotted path.
    const OrvanteLayerPtr& RootLayer() const { return rootLayer; }

    // The message layers by id, the current one, and the scene tweens started for them.
    const std::map<std::string, MessageLayerEntry>& MessageLayers() const { return messageLayers; }
    // The message layer with this id; null when none was made.
    std::shared_ptr<CLinkableTextLayer> FindMessageLayer(const std::string& id) const;
    const std::shared_ptr<CLinkableTextLayer>& CurrentMessageLayer() const { return currentMessageLayer; }
    // Makes `layer` current without it being one of the stage's message layers (tests measure
    // text with layers of their own).
    void SetCurrentMessageLayer(std::shared_ptr<CLinkableTextLayer> layer) {
        currentMessageLayer = std::move(layer);
    }
    // A tween that runs on the message layer `id`: stopped when the layers are reset.
    void AddMessageLayerTween(const std::string& id, int32_t tweenId) {
        messageLayerTweens[id].insert(tweenId);
    }
    // The tweens registered for the message layer `id` (a copy: finishing one may change them).
    std::set<int32_t> MessageLayerTweenIds(const std::string& id) const;
    // Message layers moved with their nodes in the tree keep their entries and tweens under the
    // new path: each pair is (old id, new id).
    void RenameMessageLayers(const std::vector<std::pair<std::string, std::string>>& moves);

    // Where the game screen lies in the window: its size, scale and offsets.
    ScreenPlacement Placement() const;

    // The transition between the fore and the back state: a fade raises the transition
    // layer's alpha from 0 to 1, a wipe steps through the rule picture; FlipPages ends either.
    // Starts a fade and gives the layer whose alpha the caller's tween raises.
    const LayerPtr& BeginFade();
    // Starts a wipe with a rule picture of the game's size: the step goes from -vague up.
    void BeginWipe(SurfacePtr rule, int32_t vague);
    int32_t TransitionKind() const { return transitionKind; }
    bool InTransition() const { return transitionKind != TRANSITION_NONE; }
    int32_t TransitionStep() const { return transitionStep; }
    int32_t TransitionVague() const { return transitionVague; }
    const LayerPtr& TransitionLayer() const { return transitionLayer; }
    const SurfacePtr& RuleSurface() const { return ruleSurface; }
    // Whether the back state must be drawn into the transition surface again.
    bool CapturePending() const { return capturePending; }

    // The screenshot: what the window shows now, and where the game picture lies in it.
    void TakeScreenshot();
    void SetScreenshot(SurfacePtr picture, float offsetX, float offsetY);
    const SurfacePtr& Screenshot() const { return screenshot; }

    // Interface objects (sliders) by id, drawn over the tree.
    void AddUiObject(const std::string& id, std::shared_ptr<IDisplayObject> object) {
        uiObjects[id] = std::move(object);
    }
    void RemoveUiObject(const std::string& id) { uiObjects.erase(id); }
    const std::map<std::string, std::shared_ptr<IDisplayObject>>& UiObjects() const { return uiObjects; }

    // The avoid-mode picture over everything; showing one replaces the one shown. Hiding
    // gives a picture lent by the surface manager back to it.
    void ShowAvoidPicture(const SurfacePtr& picture);
    void HideAvoidPicture();
    const LayerPtr& AvoidLayer() const { return avoidLayer; }

    // The engine's boxes (stage/ShellOverlay.h); the overlay sets them.
    const LayerPtr& DialogLayer() const { return dialogLayer; }
    const LayerPtr& TextFieldLayer() const { return textFieldLayer; }
    // The power-saving mode: 0 draws every frame that can have changed, 1 only frames with
    // changes, 2 is 1 with a redraw asked for (RequestRedraw) that the next frame makes.
    int32_t PowerSaving() const { return powerSaving; }

    // Why this renderer draws, and the driver's device or why OpenGL did not start
    // (StageRenderer.h): what the start-up log says.
    StageRendererChoice::Reason RendererReason() const { return rendererReason; }
    bool IsGpuRenderForced() const { return rendererGpuForced; }
    const std::string& RendererDetail() const { return rendererDetail; }
    // Whether the picture beside the game screen ("ini.SidePicture") was loaded.
    bool HasSidePicture() const { return sidePicture != nullptr; }

private:
    friend class CShellOverlay;

    std::shared_ptr<CFileFactory> fileFactory;
    std::shared_ptr<CImageLoaders> imageLoaders;
    SurfaceManagerPtr surfaceManager;
    OrvanteLayerPtr rootLayer;
    LayerPtr transitionLayer;
    SurfacePtr ruleSurface;
    int32_t transitionKind = TRANSITION_NONE;
    int32_t transitionStep = 0;
    int32_t transitionVague = 32;
    bool capturePending = true;
    float screenScale = 1.0f;
    float screenOffsetX = 0.0f;
    float screenOffsetY = 0.0f;
    std::map<std::string, MessageLayerEntry> messageLayers;
    std::map<std::string, std::set<int32_t>> messageLayerTweens;
    std::shared_ptr<CLinkableTextLayer> currentMessageLayer;
    std::map<std::string, std::shared_ptr<IDisplayObject>> uiObjects;
    LayerPtr avoidLayer;
    // The engine's own boxes (stage/ShellOverlay.h) above the message layers: the text field
    // in window pixels, the dialog in game pixels above it; none while closed.
    LayerPtr dialogLayer;
    LayerPtr textFieldLayer;
    int32_t powerSaving = 0;
    bool softwareRenderer = false;
    RendererPtr renderer;
    SurfacePtr screenshot;
    float screenshotOffsetX = 0.0f;
    float screenshotOffsetY = 0.0f;

    StageRendererChoice::Reason rendererReason = StageRendererChoice::Reason::GPU_FAILED;
    bool rendererGpuForced = false;
    std::string rendererDetail;

    // Stops the scene tweens registered for the message layers that exist.
    void StopMessageLayerTweens();
    // Whether anything drawn has changed since the last drawn frame.
    bool HasPendingChanges() const;
    // The next frame, or the one being drawn, is drawn and presented whole.
    void RedrawWholeFrame();
    // Draws the back state into the transition surface when it changed, then the transition
    // picture over the fore state.
    void RenderTransition();
    // While the full-window movie is open, shows its newest frame when it is new or the window
    // changed size, and is true: the game screen is not drawn. False once it closed.
    bool RenderWindowVideo();

    IRenderWindow* window;
    CInputBase* input;
    // The movie played over the whole window; none when the program gives the stage none.
    // ProcessInput polls it; while it is open, Render shows it instead of the game screen.
    WindowVideoPtr fullWindowVideo;
    int32_t gameWidth = 0;
    int32_t gameHeight = 0;
    bool sideCut = false;
    std::array<LayerPtr, 2> sideBarLayers;
    SurfacePtr sideBarSurface;
    SurfacePtr sidePicture;
    CMatrix2D screenMatrix;
    CMatrix2D identityMatrix;
    // Set until a frame is drawn after something that the change flags do not tell: the
    // stage's start, a flip, a new screen scaling, an uncovered window.
    bool redrawPending = true;
    // A picture above the tree as the last drawn frame had it: setting or dropping one is a
    // change.
    struct DrawnPicture {
        std::weak_ptr<ILayer> layer;
        bool shown = false;
    };
    // The avoid-mode picture and the engine's boxes.
    DrawnPicture drawnAvoidLayer;
    DrawnPicture drawnDialogLayer;
    DrawnPicture drawnTextFieldLayer;
    // What the window shows of the movie: whether a frame of it is shown, that frame's serial
    // and the window size it was laid out for.
    bool videoShown = false;
    uint64_t shownVideoSerial = 0;
    int shownVideoWidth = 0;
    int shownVideoHeight = 0;
    // The window's picture of the movie when the window lends no buffer of its own.
    std::vector<uint8_t> videoBuffer;
};

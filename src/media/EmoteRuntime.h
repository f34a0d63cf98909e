#pragma once

// The E-mote runtime as the engine sees it: a library outside the engine that plays animated
// characters from their data files and draws them with OpenGL into a target the engine gives
// it. The engine needs only this much of it: a device made once per process from the
// renderer's device, players made from file contents, and the player operations below.
//
// How the engine finds a runtime: one process-wide slot. A runtime installed in it (tests
// install fake ones) comes first; else the slot's source is asked for one, once, when the
// first character needs the runtime. The program's source loads the runtime library of the
// game folder (below). Without either the slot holds the absent runtime, which makes no
// device, so every character load fails, nothing is drawn and the game plays on.
//
// Threads: everything here runs on the main thread, with the renderer's OpenGL context current
// (the entry point below aside). A player draws only inside `render`, into the framebuffer
// bound at that moment (the target last announced with IEmoteDevice::SetRenderTarget), and
// leaves every other OpenGL state it touches as it found it. A runtime library's code runs with
// no signal blocked whenever the engine calls it (its loading, entry point, every operation
// below and its deletion), so a thread it starts in any of them, and every program such a thread
// starts, blocks nothing either (platform/posix/PosixStopSignals.h).
//
// Ownership: the runtime owns its devices, which live until the slot is changed. Players are
// counted (addRef, release); whoever took one from CreatePlayer or clone holds one count.
//
// A runtime library, as its author builds it. The file "emotedriver.so" in the game folder
// (a game written for Windows names "emotedriver.dll"; the engine loads the ".so" of that stem,
// letter case aside, and never a file outside the folder). It is C++ compiled against this
// header for the C++ ABI of GCC and Clang on Linux, and exports, with C linkage and default
// visibility, the entry point
//
//     extern "C" __attribute__((visibility("default")))
//     IEmoteRuntime* OrvanteCreateEmoteRuntime(int interfaceVersion) {
//         if (interfaceVersion != kEmoteInterfaceVersion) return nullptr; // the version it was built for
//         return new MyRuntime;
//     }
//
// The engine loads the library when the game makes its first character (Lua's createEmoteLayer),
// on either renderer, and calls the entry point once, on the main thread, with no OpenGL
// context promised: the runtime makes its device later, in EmoteCreate. The entry point gives
// the runtime of exactly `interfaceVersion`, or null when it was built for another version or
// cannot run; the engine then logs that the library is refused and plays on without
// characters, as it does when the library cannot be loaded or exports no entry point. The
// engine deletes the runtime through its virtual destructor (so the library's own delete frees
// it) at the end of the program, once every player has been released and the renderer has
// gone with its OpenGL context (the destructor calls no OpenGL: what the device made went with
// the context). The library stays loaded until the process ends, so a thread of the
// runtime's that still runs meets no missing code; its destructors run at exit. No exception
// may leave the library, and nothing of the C++ standard library crosses the border: only the
// classes and plain structures of this header.

#include <cstdint>
#include <functional>
#include <memory>

// The target of the next render: an OpenGL texture behind a bound framebuffer, with the camera
// a player draws with. Matrices are row-major for row vectors (a point is p x view x
// projection). With them one model unit is one target pixel, the model's origin lands on the
// target's centre and y grows downward, row 0 of the target being its top row.
struct EmoteRenderTarget {
    uint32_t texture = 0;
    uint32_t framebuffer = 0;
    int width = 0;
    int height = 0;
    float view[16] = {};
    float projection[16] = {};
};

// The camera for a target of width x height pixels.
void MakeEmoteCamera(int width, int height, EmoteRenderTarget& target);

// One character. The operations are those that scripts reach through the Lua class
// "IEmotePlayer", in the runtime's order; texts are zero-terminated 8-bit strings that the
// engine passes on unchanged, and returned texts stay valid until the next call.
class IEmotePlayer {
public:
    virtual uint32_t addRef() = 0;
    // Drops one count; the player is gone when the result is 0.
    virtual uint32_t release() = 0;
    virtual uint32_t refCount() const = 0;
    // A new player (one count, held by the caller) in the same state.
    virtual IEmotePlayer* clone() = 0;
    virtual void assignState(IEmotePlayer* other) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isHidden() const = 0;
    virtual void setSmoothing(bool on) = 0;
    virtual bool getSmoothing() const = 0;
    virtual void setMeshDivisionRatio(float ratio) = 0;
    virtual float getMeshDivisionRatio() const = 0;
    virtual void setQueuing(bool on) = 0;
    virtual bool getQueuing() const = 0;
    virtual void setHairScale(float scale) = 0;
    virtual float getHairScale() const = 0;
    virtual void setPartsScale(float scale) = 0;
    virtual float getPartsScale() const = 0;
    virtual void setBustScale(float scale) = 0;
    virtual float getBustScale() const = 0;
    virtual void setCoord(float x, float y, float frames, float easing) = 0;
    virtual void getCoord(float& x, float& y) const = 0;
    virtual void setScale(float scale, float frames, float easing) = 0;
    virtual float getScale() const = 0;
    virtual void setRot(float rot, float frames, float easing) = 0;
    virtual float getRot() const = 0;
    virtual void setColor(uint32_t rgba, float frames, float easing) = 0;
    virtual uint32_t getColor() const = 0;
    virtual void setGrayscale(float rate, float frames, float easing) = 0;
    virtual float getGrayscale() const = 0;
    virtual void setAsOriginalScale(bool on) = 0;
    virtual bool isAsOriginalScale() const = 0;
    virtual float getState(const char* name) = 0;
    virtual uint32_t countVariables() const = 0;
    virtual const char* getVariableLabelAt(uint32_t index) const = 0;
    virtual uint32_t countVariableFrameAt(uint32_t index) const = 0;
    virtual const char* getVariableFrameLabelAt(uint32_t index, uint32_t frame) const = 0;
    virtual float getVariableFrameValueAt(uint32_t index, uint32_t frame) const = 0;
    virtual void addUserDefinedVariable(const char* label) = 0;
    virtual void setVariable(const char* label, float value, float frames, float easing) = 0;
    virtual float getVariable(const char* label) const = 0;
    virtual void setVariableDiff(const char* module, const char* label, float value, float frames,
                                 float easing) = 0;
    virtual float getVariableDiff(const char* module, const char* label) const = 0;
    virtual void setOuterForce(const char* label, float x, float y, float frames, float easing) = 0;
    virtual void getOuterForce(const char* label, float& x, float& y) const = 0;
    virtual void startWind(float minAngle, float maxAngle, float amplitude, float freqX, float freqY) = 0;
    virtual void stopWind() = 0;
    virtual uint32_t countMainTimelines() const = 0;
    virtual const char* getMainTimelineLabelAt(uint32_t index) const = 0;
    virtual uint32_t countDiffTimelines() const = 0;
    virtual const char* getDiffTimelineLabelAt(uint32_t index) const = 0;
    virtual uint32_t countPlayingTimelines() const = 0;
    virtual const char* getPlayingTimelineLabelAt(uint32_t index) const = 0;
    virtual uint32_t getPlayingTimelineFlagsAt(uint32_t index) const = 0;
    virtual bool isLoopTimeline(const char* label) const = 0;
    virtual float getTimelineTotalFrameCount(const char* label) const = 0;
    virtual void playTimeline(const char* label, uint32_t flags) = 0;
    virtual bool isTimelinePlaying(const char* label) const = 0;
    virtual void stopTimeline(const char* label) = 0;
    virtual void setTimelineBlendRatio(const char* label, float value, float frames, float easing,
                                       bool stopWhenBlendDone) = 0;
    virtual float getTimelineBlendRatio(const char* label) const = 0;
    virtual void fadeInTimeline(const char* label, float frames, float easing) = 0;
    virtual void fadeOutTimeline(const char* label, float frames, float easing) = 0;
    virtual bool isAnimating() const = 0;
    virtual void skip() = 0;
    virtual void pass() = 0;
    virtual void step() = 0;
    // Advances by a number of 1/60-second frames.
    virtual void progress(float frames) = 0;
    virtual bool isModified() const = 0;
    virtual void render() = 0;
    virtual void setStereovisionEnabled(bool on) = 0;
    virtual bool getStereovisionEnabled() const = 0;
    virtual void setStereovisionVolume(float volume) = 0;
    virtual float getStereovisionVolume() const = 0;
    virtual void setStereovisionParallaxRatio(float ratio) = 0;
    virtual float getStereovisionParallaxRatio() const = 0;
    virtual void setStereovisionRenderScreen(uint32_t screen) = 0;
    virtual uint32_t getStereovisionRenderScreen() const = 0;
    virtual bool isCharaProfileAvailable() const = 0;
    virtual float getCharaHeight() const = 0;
    virtual uint32_t countCharaProfiles() const = 0;
    virtual const char* getCharaProfileLabelAt(uint32_t index) const = 0;
    virtual float getCharaProfile(const char* label) const = 0;
    virtual void setOuterRot(float rot, float frames, float easing) = 0;
    virtual float getOuterRot() const = 0;

protected:
    // Players go only through release.
    virtual ~IEmotePlayer() = default;
};

// The runtime's device: one per process, made from the renderer's device.
class IEmoteDevice {
public:
    // Makes a player from `count` blocks of data (their bytes and sizes), which need to live
    // only during the call. Null when the data make no player.
    virtual IEmotePlayer* CreatePlayer(uint32_t count, const uint8_t* const* blocks,
                                       const uint32_t* sizes) = 0;
    // Called once, with true, right after the device is made: players are drawn into the
    // engine's own render targets.
    virtual void UseRenderTargets(bool on) = 0;
    // The renderer's OpenGL objects are about to go (a lost or remade context).
    virtual void OnDeviceLost() = 0;
    // Called before every render with the target that render draws into.
    virtual void SetRenderTarget(const EmoteRenderTarget& target) = 0;

protected:
    virtual ~IEmoteDevice() = default;
};

// What the engine hands the runtime to make its device: the renderer's device (opaque to the
// runtime's interface) and two fields that are always 0.
struct EmoteInitParam {
    const void* renderDevice = nullptr;
    uint32_t reserved[2] = {0, 0};
};

class IEmoteRuntime {
public:
    virtual ~IEmoteRuntime() = default;
    // The device, owned by the runtime; null when the runtime cannot make one.
    virtual IEmoteDevice* EmoteCreate(const EmoteInitParam& param) = 0;
};

// The version of everything above that crosses the library border: the classes' methods and
// their order, and the structures' fields. It grows by one with every change to them, so that
// a library built against another version refuses to run rather than call through the wrong
// methods.
inline constexpr int kEmoteInterfaceVersion = 1;
// The runtime library's name as games write it, and the entry point it exports.
inline constexpr char kEmoteRuntimeLibrary[] = "emotedriver.dll";
inline constexpr char kEmoteRuntimeEntryName[] = "OrvanteCreateEmoteRuntime";
extern "C" {
typedef IEmoteRuntime* (*EmoteRuntimeEntry)(int interfaceVersion);
}

// The process-wide slot. Installing a runtime (null for the absent one) also forgets the
// device made by the previous one; the installer keeps the runtime alive while it is installed.
// Getting the runtime while none is installed asks the source, the first time only.
IEmoteRuntime& GetEmoteRuntime();
void SetEmoteRuntime(IEmoteRuntime* runtime);
// Where the slot's runtime comes from when none is installed: a function asked once, at the
// first GetEmoteRuntime after it is set, for the runtime it keeps alive (null: none, the absent
// runtime stands in). Setting a source (an empty one at the end) forgets the runtime the
// previous one gave and the device made from it, then lets the previous source go.
using EmoteRuntimeSource = std::function<IEmoteRuntime*()>;
void SetEmoteRuntimeSource(EmoteRuntimeSource source);
// The process's device, made by the first E-mote surface; null before that or when the
// runtime made none.
IEmoteDevice* GetEmoteDevice();
void SetEmoteDevice(IEmoteDevice* device);

// A player as scripts and the surface that owns it share it. The surface holds one count of
// the player and clears `player` when it lets go, so that script objects that still point
// here find nothing instead of a released player.
struct EmotePlayerHandle {
    IEmotePlayer* player = nullptr;
};
using EmotePlayerHandlePtr = std::shared_ptr<EmotePlayerHandle>;

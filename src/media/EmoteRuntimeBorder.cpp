/*
 * Wraps a runtime from outside the engine so that every call into its code, and its deletion,
 * happens while a CStartingProgram object lives on the stack. CEmoteRuntimeBorder hands out
 * CBorderDevice wrappers from EmoteCreate, a device wrapper hands out CBorderPlayer wrappers from
 * CreatePlayer, and a player wrapper does the same from clone. All wrappers share one Wrappers
 * registry owned by the border, which maps each runtime object to its single wrapper. A player
 * wrapper erases and deletes itself when the runtime's release returns 0. The registry deletes the
 * device wrappers and any player wrappers still left, after the runtime itself has been deleted.
 */
#include "media/EmoteRuntimeBorder.h"

#include <utility>

#include "core/StartingProgram.h"

namespace {

// One call of the runtime's code, with nothing blocked while it runs.
template <auto Method, typename Object, typename... A> auto CallAcross(Object* object, A&&... arguments) {
    // Declared before the call, so it is destroyed only after the runtime's method has returned
    // and its result has been taken. The guard spans the whole call and no more.
    const CStartingProgram asStarted;
    // Method is a pointer to a member, and the return type is deduced from it, so void methods
    // pass through `return` too. Arguments are forwarded unchanged, so reference outputs such as
    // getCoord's x and y are written by the runtime straight into the caller's floats.
    return (object->*Method)(std::forward<A>(arguments)...);
}

// A player wrapper is one per runtime player. Since every addRef and release goes to that player,
// the count seen through the wrapper is the runtime's own count.
class CBorderPlayer final : public IEmotePlayer {
    // Before its uses, which deduce its type.
    template <auto Method, typename... A> auto Call(A&&... arguments) const {
        // It is const so that const overrides can use it. Because `player` points to a non-const
        // player, non-const methods such as show go through it as well.
        return CallAcross<Method>(player, std::forward<A>(arguments)...);
    }

public:
    // `wrappers` is the registry of the border that made this wrapper. release erases this wrapper
    // from it, and clone adds the copy to it.
    CBorderPlayer(IEmotePlayer* player, CEmoteRuntimeBorder::Wrappers& wrappers)
        : player(player), wrappers(wrappers) {}
    // Public here: the runtime's wrapper deletes the wrappers of players it never let go.
    ~CBorderPlayer() override = default;

    uint32_t addRef() override { return Call<&IEmotePlayer::addRef>(); }
    // Defined after Wrappers, because it needs the players map to be complete.
    uint32_t release() override;
    uint32_t refCount() const override { return Call<&IEmotePlayer::refCount>(); }
    // Defined after Wrappers, because Wrap is used on the runtime's copy.
    IEmotePlayer* clone() override;
    void assignState(IEmotePlayer* other) override;
    void show() override { return Call<&IEmotePlayer::show>(); }
    void hide() override { return Call<&IEmotePlayer::hide>(); }
    bool isHidden() const override { return Call<&IEmotePlayer::isHidden>(); }
    void setSmoothing(bool on) override { return Call<&IEmotePlayer::setSmoothing>(on); }
    bool getSmoothing() const override { return Call<&IEmotePlayer::getSmoothing>(); }
    void setMeshDivisionRatio(float ratio) override {
        return Call<&IEmotePlayer::setMeshDivisionRatio>(ratio);
    }
    float getMeshDivisionRatio() const override { return Call<&IEmotePlayer::getMeshDivisionRatio>(); }
    void setQueuing(bool on) override { return Call<&IEmotePlayer::setQueuing>(on); }
    bool getQueuing() const override { return Call<&IEmotePlayer::getQueuing>(); }
    void setHairScale(float scale) override { return Call<&IEmotePlayer::setHairScale>(scale); }
    float getHairScale() const override { return Call<&IEmotePlayer::getHairScale>(); }
    void setPartsScale(float scale) override { return Call<&IEmotePlayer::setPartsScale>(scale); }
    float getPartsScale() const override { return Call<&IEmotePlayer::getPartsScale>(); }
    void setBustScale(float scale) override { return Call<&IEmotePlayer::setBustScale>(scale); }
    float getBustScale() const override { return Call<&IEmotePlayer::getBustScale>(); }
    void setCoord(float x, float y, float frames, float easing) override {
        return Call<&IEmotePlayer::setCoord>(x, y, frames, easing);
    }
    void getCoord(float& x, float& y) const override { return Call<&IEmotePlayer::getCoord>(x, y); }
    void setScale(float scale, float frames, float easing) override {
        return Call<&IEmotePlayer::setScale>(scale, frames, easing);
    }
    float getScale() const override { return Call<&IEmotePlayer::getScale>(); }
    void setRot(float rot, float frames, float easing) override {
        return Call<&IEmotePlayer::setRot>(rot, frames, easing);
    }
    float getRot() const override { return Call<&IEmotePlayer::getRot>(); }
    void setColor(uint32_t rgba, float frames, float easing) override {
        return Call<&IEmotePlayer::setColor>(rgba, frames, easing);
    }
    uint32_t getColor() const override { return Call<&IEmotePlayer::getColor>(); }
    void setGrayscale(float rate, float frames, float easing) override {
        return Call<&IEmotePlayer::setGrayscale>(rate, frames, easing);
    }
    float getGrayscale() const override { return Call<&IEmotePlayer::getGrayscale>(); }
    void setAsOriginalScale(bool on) override { return Call<&IEmotePlayer::setAsOriginalScale>(on); }
    bool isAsOriginalScale() const override { return Call<&IEmotePlayer::isAsOriginalScale>(); }
    float getState(const char* name) override { return Call<&IEmotePlayer::getState>(name); }
    uint32_t countVariables() const override { return Call<&IEmotePlayer::countVariables>(); }
    const char* getVariableLabelAt(uint32_t index) const override {
        return Call<&IEmotePlayer::getVariableLabelAt>(index);
    }
    uint32_t countVariableFrameAt(uint32_t index) const override {
        return Call<&IEmotePlayer::countVariableFrameAt>(index);
    }
    const char* getVariableFrameLabelAt(uint32_t index, uint32_t frame) const override {
        return Call<&IEmotePlayer::getVariableFrameLabelAt>(index, frame);
    }
    float getVariableFrameValueAt(uint32_t index, uint32_t frame) const override {
        return Call<&IEmotePlayer::getVariableFrameValueAt>(index, frame);
    }
    void addUserDefinedVariable(const char* label) override {
        return Call<&IEmotePlayer::addUserDefinedVariable>(label);
    }
    void setVariable(const char* label, float value, float frames, float easing) override {
        return Call<&IEmotePlayer::setVariable>(label, value, frames, easing);
    }
    float getVariable(const char* label) const override { return Call<&IEmotePlayer::getVariable>(label); }
    void setVariableDiff(const char* module, const char* label, float value, float frames,
                         float easing) override {
        return Call<&IEmotePlayer::setVariableDiff>(module, label, value, frames, easing);
    }
    float getVariableDiff(const char* module, const char* label) const override {
        return Call<&IEmotePlayer::getVariableDiff>(module, label);
    }
    void setOuterForce(const char* label, float x, float y, float frames, float easing) override {
        return Call<&IEmotePlayer::setOuterForce>(label, x, y, frames, easing);
    }
    void getOuterForce(const char* label, float& x, float& y) const override {
        return Call<&IEmotePlayer::getOuterForce>(label, x, y);
    }
    void startWind(float minAngle, float maxAngle, float amplitude, float freqX, float freqY) override {
        return Call<&IEmotePlayer::startWind>(minAngle, maxAngle, amplitude, freqX, freqY);
    }
    void stopWind() override { return Call<&IEmotePlayer::stopWind>(); }
    uint32_t countMainTimelines() const override { return Call<&IEmotePlayer::countMainTimelines>(); }
    const char* getMainTimelineLabelAt(uint32_t index) const override {
        return Call<&IEmotePlayer::getMainTimelineLabelAt>(index);
    }
    uint32_t countDiffTimelines() const override { return Call<&IEmotePlayer::countDiffTimelines>(); }
    const char* getDiffTimelineLabelAt(uint32_t index) const override {
        return Call<&IEmotePlayer::getDiffTimelineLabelAt>(index);
    }
    uint32_t countPlayingTimelines() const override { return Call<&IEmotePlayer::countPlayingTimelines>(); }
    const char* getPlayingTimelineLabelAt(uint32_t index) const override {
        return Call<&IEmotePlayer::getPlayingTimelineLabelAt>(index);
    }
    uint32_t getPlayingTimelineFlagsAt(uint32_t index) const override {
        return Call<&IEmotePlayer::getPlayingTimelineFlagsAt>(index);
    }
    bool isLoopTimeline(const char* label) const override {
        return Call<&IEmotePlayer::isLoopTimeline>(label);
    }
    float getTimelineTotalFrameCount(const char* label) const override {
        return Call<&IEmotePlayer::getTimelineTotalFrameCount>(label);
    }
    void playTimeline(const char* label, uint32_t flags) override {
        return Call<&IEmotePlayer::playTimeline>(label, flags);
    }
    bool isTimelinePlaying(const char* label) const override {
        return Call<&IEmotePlayer::isTimelinePlaying>(label);
    }
    void stopTimeline(const char* label) override { return Call<&IEmotePlayer::stopTimeline>(label); }
    void setTimelineBlendRatio(const char* label, float value, float frames, float easing,
                               bool stopWhenBlendDone) override {
        return Call<&IEmotePlayer::setTimelineBlendRatio>(label, value, frames, easing, stopWhenBlendDone);
    }
    float getTimelineBlendRatio(const char* label) const override {
        return Call<&IEmotePlayer::getTimelineBlendRatio>(label);
    }
    void fadeInTimeline(const char* label, float frames, float easing) override {
        return Call<&IEmotePlayer::fadeInTimeline>(label, frames, easing);
    }
    void fadeOutTimeline(const char* label, float frames, float easing) override {
        return Call<&IEmotePlayer::fadeOutTimeline>(label, frames, easing);
    }
    bool isAnimating() const override { return Call<&IEmotePlayer::isAnimating>(); }
    void skip() override { return Call<&IEmotePlayer::skip>(); }
    void pass() override { return Call<&IEmotePlayer::pass>(); }
    void step() override { return Call<&IEmotePlayer::step>(); }
    void progress(float frames) override { return Call<&IEmotePlayer::progress>(frames); }
    bool isModified() const override { return Call<&IEmotePlayer::isModified>(); }
    void render() override { return Call<&IEmotePlayer::render>(); }
    void setStereovisionEnabled(bool on) override { return Call<&IEmotePlayer::setStereovisionEnabled>(on); }
    bool getStereovisionEnabled() const override { return Call<&IEmotePlayer::getStereovisionEnabled>(); }
    void setStereovisionVolume(float volume) override {
        return Call<&IEmotePlayer::setStereovisionVolume>(volume);
    }
    float getStereovisionVolume() const override { return Call<&IEmotePlayer::getStereovisionVolume>(); }
    void setStereovisionParallaxRatio(float ratio) override {
        return Call<&IEmotePlayer::setStereovisionParallaxRatio>(ratio);
    }
    float getStereovisionParallaxRatio() const override {
        return Call<&IEmotePlayer::getStereovisionParallaxRatio>();
    }
    void setStereovisionRenderScreen(uint32_t screen) override {
        return Call<&IEmotePlayer::setStereovisionRenderScreen>(screen);
    }
    uint32_t getStereovisionRenderScreen() const override {
        return Call<&IEmotePlayer::getStereovisionRenderScreen>();
    }
    bool isCharaProfileAvailable() const override { return Call<&IEmotePlayer::isCharaProfileAvailable>(); }
    float getCharaHeight() const override { return Call<&IEmotePlayer::getCharaHeight>(); }
    uint32_t countCharaProfiles() const override { return Call<&IEmotePlayer::countCharaProfiles>(); }
    const char* getCharaProfileLabelAt(uint32_t index) const override {
        return Call<&IEmotePlayer::getCharaProfileLabelAt>(index);
    }
    float getCharaProfile(const char* label) const override {
        return Call<&IEmotePlayer::getCharaProfile>(label);
    }
    void setOuterRot(float rot, float frames, float easing) override {
        return Call<&IEmotePlayer::setOuterRot>(rot, frames, easing);
    }
    float getOuterRot() const override { return Call<&IEmotePlayer::getOuterRot>(); }

private:
    // This is the runtime's own player and the key of this wrapper in wrappers.players. It never
    // changes.
    IEmotePlayer* const player;
    CEmoteRuntimeBorder::Wrappers& wrappers;
};

// The engine never deletes a device. Its wrapper is owned by Wrappers::devices and goes with the
// border.
class CBorderDevice final : public IEmoteDevice {
public:
    CBorderDevice(IEmoteDevice* device, CEmoteRuntimeBorder::Wrappers& wrappers)
        : device(device), wrappers(wrappers) {}
    ~CBorderDevice() override = default;

    IEmotePlayer* CreatePlayer(uint32_t count, const uint8_t* const* blocks, const uint32_t* sizes) override;
    void UseRenderTargets(bool on) override { CallAcross<&IEmoteDevice::UseRenderTargets>(device, on); }
    void OnDeviceLost() override { CallAcross<&IEmoteDevice::OnDeviceLost>(device); }
    void SetRenderTarget(const EmoteRenderTarget& target) override {
        CallAcross<&IEmoteDevice::SetRenderTarget>(device, target);
    }

private:
    IEmoteDevice* const device;
    CEmoteRuntimeBorder::Wrappers& wrappers;
};

} // namespace

// It is defined between the two anonymous namespaces. It needs CBorderPlayer and CBorderDevice
// complete, and their out-of-line methods need it complete.
struct CEmoteRuntimeBorder::Wrappers {
    ~Wrappers() {
        // These are the player wrappers whose runtime player never reached a count of 0. They are
        // deleted here directly, without calling into the runtime.
        for (const auto& [player, wrapper] : players)
            delete wrapper;
    }
    // The one wrapper of the runtime's player; null for null.
    IEmotePlayer* Wrap(IEmotePlayer* player) {
        if (player == nullptr) return nullptr;
        // operator[] inserts a null entry for a player not seen before. For a pointer already in
        // the map, the same wrapper comes back, so the engine sees equal pointers where the
        // runtime does.
        CBorderPlayer*& wrapper = players[player];
        if (wrapper == nullptr) wrapper = new CBorderPlayer(player, *this);
        return wrapper;
    }

    // Keyed by the runtime's device. Calling EmoteCreate again with a device the runtime already
    // gave reuses its wrapper.
    std::unordered_map<IEmoteDevice*, std::unique_ptr<CBorderDevice>> devices;
    // The map holds raw pointers, because a wrapper deletes itself in release. Only the entries
    // left over are deleted by the destructor.
    std::unordered_map<IEmotePlayer*, CBorderPlayer*> players;
};

namespace {

uint32_t CBorderPlayer::release() {
    // The runtime releases first. The wrapper is dropped only once the runtime's count is 0. For
    // example, with a count of 2, release returns 1 and the wrapper stays.
    const uint32_t left = Call<&IEmotePlayer::release>();
    if (left == 0) {
        // The entry is erased before the delete. If the runtime later reuses this address for a
        // new player, Wrap then makes a fresh wrapper instead of returning a deleted one.
        wrappers.players.erase(player);
        delete this;
    }
    // `left` is a local, so returning it after `delete this` reads nothing of the wrapper.
    return left;
}

// A null clone from the runtime stays null. A non-null clone gets its own wrapper, which holds the
// caller's one count.
IEmotePlayer* CBorderPlayer::clone() { return wrappers.Wrap(Call<&IEmotePlayer::clone>()); }

// The engine holds only wrappers, and the runtime knows only its own players.
void CBorderPlayer::assignState(IEmotePlayer* other) {
    // `other` has to be a wrapper handed out by this border, since it is cast without a check.
    // Null is passed on as null.
    Call<&IEmotePlayer::assignState>(other ? static_cast<CBorderPlayer*>(other)->player : nullptr);
}

IEmotePlayer* CBorderDevice::CreatePlayer(uint32_t count, const uint8_t* const* blocks,
                                          const uint32_t* sizes) {
    // When the data make no player, the runtime's null comes back as null and nothing is added to
    // the registry.
    return wrappers.Wrap(CallAcross<&IEmoteDevice::CreatePlayer>(device, count, blocks, sizes));
}

} // namespace

// The registry is made at once, so every wrapper can hold a reference to it for as long as the
// border lives.
CEmoteRuntimeBorder::CEmoteRuntimeBorder(IEmoteRuntime* runtime)
    : runtime(runtime), wrappers(std::make_unique<Wrappers>()) {}

CEmoteRuntimeBorder::~CEmoteRuntimeBorder() {
    {
        // The runtime's destructor is its code too, so it runs under the same guard as its other
        // calls. The inner scope ends the guard before the wrappers go.
        const CStartingProgram asStarted;
        delete runtime;
    }
    // Nothing calls into the runtime's code from here on.
    wrappers.reset();
}

IEmoteDevice* CEmoteRuntimeBorder::EmoteCreate(const EmoteInitParam& param) {
    // A runtime that makes no device gives null here. No wrapper is made for it.
    IEmoteDevice* device = CallAcross<&IEmoteRuntime::EmoteCreate>(runtime, param);
    if (device == nullptr) return nullptr;
    // operator[] inserts an empty unique_ptr for a device not seen before. A device the runtime
    // gives twice therefore keeps its one wrapper.
    std::unique_ptr<CBorderDevice>& wrapper = wrappers->devices[device];
    if (wrapper == nullptr) wrapper = std::make_unique<CBorderDevice>(device, *wrappers);
    return wrapper.get();
}

/*
 * Player calls are logged into the runtime's shared `calls` vector through a reference each player
 * holds, so the runtime must outlive every player it made. The runtime acts as both runtime and
 * device: `EmoteCreate` hands back the object itself, and `CreatePlayer` and `clone` make heap
 * players that free themselves on their last `release`. `alive` counts players made minus players
 * deleted, while `made` only grows and supplies each name's number. `render` reads the target most
 * recently given to `SetRenderTarget`, so a test sets a target before drawing a player. Character
 * profile queries from every player read the one `profile` list on the runtime.
 */
#pragma once

// An E-mote runtime for the tests: it records every call of its device and players as text
// ("device.UseRenderTargets(true)", "p1.setCoord(1,2,3,4)"), and its players draw a known
// picture: the top-left quarter of the model's plane (x < 0, y < 0) in kEmotePaint, placed
// through the camera of the target they were given. Getters answer fixed values: texts are the
// call itself, numbers kEmoteNumber (counts kEmoteCount), flags true. Installed in the
// process's slot while the object lives.

#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "media/EmoteRuntime.h"
#include "support/EmoteTargetPixel.h"

// `render` sets its clear colour with literal `glClearColor` values, not from this constant, so
// changing it alone leaves the drawn picture as it was.
constexpr uint32_t kEmotePaint = 0xFFFF0000u;
constexpr float kEmoteNumber = 2.5f;
// Used as the answer of every count, and also of `getColor`, `getPlayingTimelineFlagsAt` and
// `getStereovisionRenderScreen`.
constexpr uint32_t kEmoteCount = 7;

class CFakeEmoteRuntime;

// Each player logs under its name and keeps its own reference count; no setter stores what it is
// given, so getters never echo earlier calls.
class CFakeEmotePlayer : public IEmotePlayer {
public:
    CFakeEmotePlayer(CFakeEmoteRuntime& runtime, int number);

    // The comma operator logs first and then yields the value, so the log line always precedes the
    // returned count.
    uint32_t addRef() override { return Log(__func__), ++count; }
    uint32_t release() override;
    uint32_t refCount() const override { return Log(__func__), count; }
    IEmotePlayer* clone() override;
    // The cast accepts only players of this fake; only the other player's name is logged and no
    // state is copied.
    void assignState(IEmotePlayer* other) override {
        Log(__func__, static_cast<CFakeEmotePlayer*>(other)->name);
    }
    void show() override { Log(__func__); }
    void hide() override { Log(__func__); }
    bool isHidden() const override { return Log(__func__), true; }
    void setSmoothing(bool on) override { Log(__func__, on); }
    bool getSmoothing() const override { return Log(__func__), true; }
    void setMeshDivisionRatio(float v) override { Log(__func__, v); }
    float getMeshDivisionRatio() const override { return Number(__func__); }
    void setQueuing(bool on) override { Log(__func__, on); }
    bool getQueuing() const override { return Log(__func__), true; }
    void setHairScale(float v) override { Log(__func__, v); }
    float getHairScale() const override { return Number(__func__); }
    void setPartsScale(float v) override { Log(__func__, v); }
    float getPartsScale() const override { return Number(__func__); }
    void setBustScale(float v) override { Log(__func__, v); }
    float getBustScale() const override { return Number(__func__); }
    void setCoord(float x, float y, float f, float e) override { Log(__func__, x, y, f, e); }
    // Fixed answers, so a test can check that both out-parameters reach the caller.
    void getCoord(float& x, float& y) const override { Log(__func__), x = 1.5f, y = -3.0f; }
    void setScale(float v, float f, float e) override { Log(__func__, v, f, e); }
    float getScale() const override { return Number(__func__); }
    void setRot(float v, float f, float e) override { Log(__func__, v, f, e); }
    float getRot() const override { return Number(__func__); }
    void setColor(uint32_t c, float f, float e) override { Log(__func__, c, f, e); }
    uint32_t getColor() const override { return Log(__func__), kEmoteCount; }
    void setGrayscale(float v, float f, float e) override { Log(__func__, v, f, e); }
    float getGrayscale() const override { return Number(__func__); }
    void setAsOriginalScale(bool on) override { Log(__func__, on); }
    bool isAsOriginalScale() const override { return Log(__func__), true; }
    float getState(const char* s) override { return Log(__func__, s), kEmoteNumber; }
    uint32_t countVariables() const override { return Log(__func__), kEmoteCount; }
    const char* getVariableLabelAt(uint32_t i) const override { return Text(__func__, i); }
    uint32_t countVariableFrameAt(uint32_t i) const override { return Log(__func__, i), kEmoteCount; }
    const char* getVariableFrameLabelAt(uint32_t i, uint32_t f) const override {
        return Text(__func__, i, f);
    }
    float getVariableFrameValueAt(uint32_t i, uint32_t f) const override {
        return Log(__func__, i, f), kEmoteNumber;
    }
    void addUserDefinedVariable(const char* s) override { Log(__func__, s); }
    void setVariable(const char* s, float v, float f, float e) override { Log(__func__, s, v, f, e); }
    float getVariable(const char* s) const override { return Log(__func__, s), kEmoteNumber; }
    void setVariableDiff(const char* m, const char* s, float v, float f, float e) override {
        Log(__func__, m, s, v, f, e);
    }
    float getVariableDiff(const char* m, const char* s) const override {
        return Log(__func__, m, s), kEmoteNumber;
    }
    void setOuterForce(const char* s, float x, float y, float f, float e) override {
        Log(__func__, s, x, y, f, e);
    }
    void getOuterForce(const char* s, float& x, float& y) const override {
        Log(__func__, s), x = 4.0f, y = 0.5f;
    }
    void startWind(float a, float b, float c, float d, float e) override { Log(__func__, a, b, c, d, e); }
    void stopWind() override { Log(__func__); }
    uint32_t countMainTimelines() const override { return Log(__func__), kEmoteCount; }
    const char* getMainTimelineLabelAt(uint32_t i) const override { return Text(__func__, i); }
    uint32_t countDiffTimelines() const override { return Log(__func__), kEmoteCount; }
    const char* getDiffTimelineLabelAt(uint32_t i) const override { return Text(__func__, i); }
    uint32_t countPlayingTimelines() const override { return Log(__func__), kEmoteCount; }
    const char* getPlayingTimelineLabelAt(uint32_t i) const override { return Text(__func__, i); }
    uint32_t getPlayingTimelineFlagsAt(uint32_t i) const override { return Log(__func__, i), kEmoteCount; }
    bool isLoopTimeline(const char* s) const override { return Log(__func__, s), true; }
    float getTimelineTotalFrameCount(const char* s) const override { return Log(__func__, s), kEmoteNumber; }
    void playTimeline(const char* s, uint32_t f) override { Log(__func__, s, f); }
    bool isTimelinePlaying(const char* s) const override { return Log(__func__, s), true; }
    void stopTimeline(const char* s) override { Log(__func__, s); }
    void setTimelineBlendRatio(const char* s, float v, float f, float e, bool stop) override {
        Log(__func__, s, v, f, e, stop);
    }
    float getTimelineBlendRatio(const char* s) const override { return Log(__func__, s), kEmoteNumber; }
    void fadeInTimeline(const char* s, float f, float e) override { Log(__func__, s, f, e); }
    void fadeOutTimeline(const char* s, float f, float e) override { Log(__func__, s, f, e); }
    bool isAnimating() const override { return Log(__func__), true; }
    void skip() override { Log(__func__); }
    void pass() override { Log(__func__); }
    void step() override { Log(__func__); }
    void progress(float frames) override { Log(__func__, frames); }
    bool isModified() const override { return Log(__func__), true; }
    void render() override;
    void setStereovisionEnabled(bool on) override { Log(__func__, on); }
    bool getStereovisionEnabled() const override { return Log(__func__), true; }
    void setStereovisionVolume(float v) override { Log(__func__, v); }
    float getStereovisionVolume() const override { return Number(__func__); }
    void setStereovisionParallaxRatio(float v) override { Log(__func__, v); }
    float getStereovisionParallaxRatio() const override { return Number(__func__); }
    void setStereovisionRenderScreen(uint32_t s) override { Log(__func__, s); }
    uint32_t getStereovisionRenderScreen() const override { return Log(__func__), kEmoteCount; }
    bool isCharaProfileAvailable() const override { return Log(__func__), true; }
    float getCharaHeight() const override { return Number(__func__); }
    uint32_t countCharaProfiles() const override;
    const char* getCharaProfileLabelAt(uint32_t i) const override;
    float getCharaProfile(const char* s) const override;
    void setOuterRot(float v, float f, float e) override { Log(__func__, v, f, e); }
    float getOuterRot() const override { return Number(__func__); }

    // Built as "p" plus the runtime's `made` counter, so the first player made is "p1", the next
    // "p2", whether by `CreatePlayer` or `clone`.
    const std::string name;

private:
    // Const, because it writes only through the `runtime` reference; that lets the const getters
    // log too.
    template <typename... A> void Log(const char* method, const A&... arguments) const;
    float Number(const char* method) const { return Log(method), kEmoteNumber; }
    template <typename... A> const char* Text(const char* method, const A&... arguments) const;

    CFakeEmoteRuntime& runtime;
    // Starts at 1 for the creator's reference, so a single `release` without an `addRef` deletes
    // the player.
    uint32_t count = 1;
    // Mutable buffer behind every pointer `Text` returns; each `Text` call on the same player
    // overwrites it.
    mutable std::string text;
};

class CFakeEmoteRuntime : public IEmoteRuntime, public IEmoteDevice {
public:
    // The destructor always clears the slot, even if another runtime was installed after this one.
    CFakeEmoteRuntime() { SetEmoteRuntime(this); }
    ~CFakeEmoteRuntime() override { SetEmoteRuntime(nullptr); }

    IEmoteDevice* EmoteCreate(const EmoteInitParam& param) override {
        // Logs "EmoteCreate(device)" only when a render device is given and both reserved words
        // are zero; any other parameters log "EmoteCreate(?)".
        calls.push_back(param.renderDevice != nullptr && param.reserved[0] == 0 && param.reserved[1] == 0
                            ? "EmoteCreate(device)"
                            : "EmoteCreate(?)");
        return this;
    }
    // Each block's bytes are read as text and joined with commas: blocks "a" and "bc" log
    // "device.CreatePlayer(a,bc)".
    IEmotePlayer* CreatePlayer(uint32_t n, const uint8_t* const* blocks, const uint32_t* sizes) override {
        std::string line = "device.CreatePlayer(";
        for (uint32_t i = 0; i < n; ++i)
            line += (i ? "," : "") + std::string(reinterpret_cast<const char*>(blocks[i]), sizes[i]);
        calls.push_back(line + ")");
        // The call is still logged when refusing, and neither `alive` nor `made` changes, so the
        // next real player keeps the next number.
        if (refuse) return nullptr;
        ++alive;
        return new CFakeEmotePlayer(*this, ++made);
    }
    // A call with false logs "?", which a test looking for the true text sees as wrong.
    void UseRenderTargets(bool on) override { calls.push_back(on ? "device.UseRenderTargets(true)" : "?"); }
    void OnDeviceLost() override { calls.push_back("device.OnDeviceLost()"); }
    void SetRenderTarget(const EmoteRenderTarget& t) override {
        // Kept for `render`, which places its picture through this target's camera.
        target = t;
        calls.push_back("device.SetRenderTarget(" + std::to_string(t.width) + "x" + std::to_string(t.height) +
                        ")");
    }

    // The calls whose text starts with `prefix`, in order.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
        return out;
    }

    std::vector<std::string> calls;
    std::vector<std::pair<std::string, float>> profile; // every player's character profile
    bool refuse = false;                                // CreatePlayer gives none
    // Reaches zero again once every player made has been released to zero.
    int alive = 0;
    int made = 0;
    EmoteRenderTarget target;
};

inline CFakeEmotePlayer::CFakeEmotePlayer(CFakeEmoteRuntime& runtime, int number)
    : name("p" + std::to_string(number)), runtime(runtime) {}

template <typename... A> void CFakeEmotePlayer::Log(const char* method, const A&... arguments) const {
    std::ostringstream line;
    line << name << '.' << method << '(';
    const char* separator = "";
    ((line << separator << std::boolalpha << arguments, separator = ","), ...);
    line << ')';
    runtime.calls.push_back(line.str());
}

template <typename... A> const char* CFakeEmotePlayer::Text(const char* method, const A&... arguments) const {
    Log(method, arguments...);
    // Drops the name and dot from the line just logged, so p1's getVariableLabelAt(3) returns
    // "getVariableLabelAt(3)".
    text = runtime.calls.back().substr(name.size() + 1);
    return text.c_str();
}

inline uint32_t CFakeEmotePlayer::release() {
    Log(__func__);
    // Logged before the count drops, so even the final release appears in `calls`; after a zero
    // return the player is gone and must not be touched.
    if (--count > 0) return count;
    --runtime.alive;
    delete this;
    return 0;
}

// The clone is a new player with the next number and a count of 1; the source's count and state
// are untouched.
inline IEmotePlayer* CFakeEmotePlayer::clone() {
    Log(__func__);
    ++runtime.alive;
    return new CFakeEmotePlayer(runtime, ++runtime.made);
}

inline uint32_t CFakeEmotePlayer::countCharaProfiles() const {
    Log(__func__);
    return static_cast<uint32_t>(runtime.profile.size());
}

inline const char* CFakeEmotePlayer::getCharaProfileLabelAt(uint32_t i) const {
    Log(__func__, i);
    // An index past the list's end gives a null label rather than reading out of range.
    return i < runtime.profile.size() ? runtime.profile[i].first.c_str() : nullptr;
}

inline float CFakeEmotePlayer::getCharaProfile(const char* s) const {
    Log(__func__, s);
    // The first entry with an equal label wins; an unknown label gives 0.
    for (const auto& [label, value] : runtime.profile)
        if (label == s) return value;
    return 0.0f;
}

// The quarter's corners go through the camera as a runtime's vertices would; the framebuffer
// bound now is the target's.
inline void CFakeEmotePlayer::render() {
    Log(__func__);
    const EmoteRenderTarget& t = runtime.target;
    int left = 0, top = 0, right = 0, bottom = 0;
    // Model corners (-w/2, -h/2) and (0, 0) bound the quarter; for a 64 x 48 target these are
    // (-32, -24) and (0, 0), and `EmoteTargetPixel` turns each into target pixels.
    EmoteTargetPixel(t, -float(t.width) / 2.0f, -float(t.height) / 2.0f, left, top);
    EmoteTargetPixel(t, 0.0f, 0.0f, right, bottom);
    glEnable(GL_SCISSOR_TEST);
    // The scissor limits the clear to the quarter's rectangle, from the first corner's pixel to
    // the second's.
    glScissor(left, top, right - left, bottom - top);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Turned off again so later clears and draws on the same context are not limited to the
    // quarter.
    glDisable(GL_SCISSOR_TEST);
}

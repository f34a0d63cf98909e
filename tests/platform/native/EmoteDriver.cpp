// An E-mote runtime library as a game ships one ("emotedriver.so"), built against
// media/EmoteRuntime.h alone, for the tests that load it from a game folder. Its players are
// made from one block of data reading "rect LEFT TOP RIGHT BOTTOM RRGGBB" (model units: the
// origin at the target's centre, y downward) and draw that rectangle, opaque, through the
// camera of their target; other data make no player. They answer kDriverHeight for the
// character's height, take another player's shown or hidden state in assignState (from a
// player of this runtime only, as a runtime's own code would read it) and do nothing else.
//
// Built twice: for the engine's interface version, and with EMOTE_DRIVER_VERSION for another
// one, whose entry point refuses the engine's version as a library built against another
// header would. "OrvanteFakeEmoteAlive" counts the runtimes, devices and players alive, so a
// test that holds the library loaded can see that the engine deleted what it made.
//
// It starts programs as runtimes may, from a thread of its own made in the call, whose mask is
// the calling thread's: the entry point when a file "emotedriver.start" beside the library
// holds a line "WAY COMMAND", CreatePlayer with one block "start WAY COMMAND" (it then makes no
// player) and playTimeline with that label run COMMAND through /bin/sh -c, started by WAY
// (popen or posix_spawn), from a new thread, and wait for it.
// "OrvanteFakeEmoteBlockedCalls" names the runtime's functions, the entry point and destructors
// among them, that were called with SIGTERM, SIGINT or SIGHUP blocked.

#include <dlfcn.h>
#include <epoxy/gl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "media/EmoteRuntime.h"
#include "support/EmoteTargetPixel.h"

#ifndef EMOTE_DRIVER_VERSION
#define EMOTE_DRIVER_VERSION kEmoteInterfaceVersion
#endif

extern char** environ;

namespace {

constexpr float kDriverHeight = 123.5f;
int alive = 0;
std::string blockedCalls;

// Called first in every function of the runtime that the engine calls.
void Note(const char* function) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    const bool blocked = sigismember(&mask, SIGTERM) == 1 || sigismember(&mask, SIGINT) == 1 ||
                         sigismember(&mask, SIGHUP) == 1;
    const std::string name = std::string(function) + " ";
    if (blocked && blockedCalls.find(name) == std::string::npos) blockedCalls += name;
}

// Runs COMMAND of "WAY COMMAND" through the shell, started by WAY, and waits for it.
void RunStarted(const std::string& started) {
    const size_t blank = started.find(' ');
    const std::string way = started.substr(0, blank);
    const std::string command = blank == std::string::npos ? "" : started.substr(blank + 1);
    if (way == "popen") {
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {
            }
            pclose(pipe);
        }
    } else if (way == "posix_spawn") {
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                        nullptr};
        pid_t child = -1;
        if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ) == 0)
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
}

// From a thread made now, which the call waits for.
void RunFromThread(const std::string& started) {
    std::thread([&started] { RunStarted(started); }).join();
}

struct DriverRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    unsigned rgb = 0;
};

class CDriverPlayer : public IEmotePlayer {
public:
    CDriverPlayer(const DriverRect& rect, const EmoteRenderTarget& target) : rect(rect), target(target) {
        ++alive;
    }

    uint32_t addRef() override { return Note(__func__), ++count; }
    uint32_t release() override {
        Note(__func__);
        if (--count > 0) return count;
        delete this;
        return 0;
    }
    uint32_t refCount() const override { return Note(__func__), count; }
    // In the same state: the stage clones a character as pages flip.
    IEmotePlayer* clone() override {
        Note(__func__);
        auto* copy = new CDriverPlayer(rect, target);
        copy->hidden = hidden;
        return copy;
    }
    // Only from a player of this runtime's own.
    void assignState(IEmotePlayer* other) override {
        Note(__func__);
        if (const auto* from = dynamic_cast<const CDriverPlayer*>(other)) hidden = from->hidden;
    }
    void show() override { Note(__func__), hidden = false; }
    void hide() override { Note(__func__), hidden = true; }
    bool isHidden() const override { return Note(__func__), hidden; }
    void setSmoothing(bool) override { Note(__func__); }
    bool getSmoothing() const override { return Note(__func__), false; }
    void setMeshDivisionRatio(float) override { Note(__func__); }
    float getMeshDivisionRatio() const override { return Note(__func__), 0; }
    void setQueuing(bool) override { Note(__func__); }
    bool getQueuing() const override { return Note(__func__), false; }
    void setHairScale(float) override { Note(__func__); }
    float getHairScale() const override { return Note(__func__), 0; }
    void setPartsScale(float) override { Note(__func__); }
    float getPartsScale() const override { return Note(__func__), 0; }
    void setBustScale(float) override { Note(__func__); }
    float getBustScale() const override { return Note(__func__), 0; }
    void setCoord(float, float, float, float) override { Note(__func__); }
    void getCoord(float& x, float& y) const override { Note(__func__), x = y = 0; }
    void setScale(float, float, float) override { Note(__func__); }
    float getScale() const override { return Note(__func__), 1; }
    void setRot(float, float, float) override { Note(__func__); }
    float getRot() const override { return Note(__func__), 0; }
    void setColor(uint32_t, float, float) override { Note(__func__); }
    uint32_t getColor() const override { return Note(__func__), 0xFFFFFFFFu; }
    void setGrayscale(float, float, float) override { Note(__func__); }
    float getGrayscale() const override { return Note(__func__), 0; }
    void setAsOriginalScale(bool) override { Note(__func__); }
    bool isAsOriginalScale() const override { return Note(__func__), false; }
    float getState(const char*) override { return Note(__func__), 0; }
    uint32_t countVariables() const override { return Note(__func__), 0; }
    const char* getVariableLabelAt(uint32_t) const override { return Note(__func__), nullptr; }
    uint32_t countVariableFrameAt(uint32_t) const override { return Note(__func__), 0; }
    const char* getVariableFrameLabelAt(uint32_t, uint32_t) const override { return Note(__func__), nullptr; }
    float getVariableFrameValueAt(uint32_t, uint32_t) const override { return Note(__func__), 0; }
    void addUserDefinedVariable(const char*) override { Note(__func__); }
    void setVariable(const char*, float, float, float) override { Note(__func__); }
    float getVariable(const char*) const override { return Note(__func__), 0; }
    void setVariableDiff(const char*, const char*, float, float, float) override { Note(__func__); }
    float getVariableDiff(const char*, const char*) const override { return Note(__func__), 0; }
    void setOuterForce(const char*, float, float, float, float) override { Note(__func__); }
    void getOuterForce(const char*, float& x, float& y) const override { Note(__func__), x = y = 0; }
    void startWind(float, float, float, float, float) override { Note(__func__); }
    void stopWind() override { Note(__func__); }
    uint32_t countMainTimelines() const override { return Note(__func__), 0; }
    const char* getMainTimelineLabelAt(uint32_t) const override { return Note(__func__), nullptr; }
    uint32_t countDiffTimelines() const override { return Note(__func__), 0; }
    const char* getDiffTimelineLabelAt(uint32_t) const override { return Note(__func__), nullptr; }
    uint32_t countPlayingTimelines() const override { return Note(__func__), 0; }
    const char* getPlayingTimelineLabelAt(uint32_t) const override { return Note(__func__), nullptr; }
    uint32_t getPlayingTimelineFlagsAt(uint32_t) const override { return Note(__func__), 0; }
    bool isLoopTimeline(const char*) const override { return Note(__func__), false; }
    float getTimelineTotalFrameCount(const char*) const override { return Note(__func__), 0; }
    void playTimeline(const char* label, uint32_t) override {
        Note(__func__);
        const std::string text(label ? label : "");
        if (text.compare(0, 6, "start ") == 0) RunFromThread(text.substr(6));
    }
    bool isTimelinePlaying(const char*) const override { return Note(__func__), false; }
    void stopTimeline(const char*) override { Note(__func__); }
    void setTimelineBlendRatio(const char*, float, float, float, bool) override { Note(__func__); }
    float getTimelineBlendRatio(const char*) const override { return Note(__func__), 0; }
    void fadeInTimeline(const char*, float, float) override { Note(__func__); }
    void fadeOutTimeline(const char*, float, float) override { Note(__func__); }
    bool isAnimating() const override { return Note(__func__), false; }
    void skip() override { Note(__func__); }
    void pass() override { Note(__func__); }
    void step() override { Note(__func__); }
    void progress(float) override { Note(__func__); }
    bool isModified() const override { return Note(__func__), false; }
    void render() override;
    void setStereovisionEnabled(bool) override { Note(__func__); }
    bool getStereovisionEnabled() const override { return Note(__func__), false; }
    void setStereovisionVolume(float) override { Note(__func__); }
    float getStereovisionVolume() const override { return Note(__func__), 0; }
    void setStereovisionParallaxRatio(float) override { Note(__func__); }
    float getStereovisionParallaxRatio() const override { return Note(__func__), 0; }
    void setStereovisionRenderScreen(uint32_t) override { Note(__func__); }
    uint32_t getStereovisionRenderScreen() const override { return Note(__func__), 0; }
    bool isCharaProfileAvailable() const override { return Note(__func__), false; }
    float getCharaHeight() const override { return Note(__func__), kDriverHeight; }
    uint32_t countCharaProfiles() const override { return Note(__func__), 0; }
    const char* getCharaProfileLabelAt(uint32_t) const override { return Note(__func__), nullptr; }
    float getCharaProfile(const char*) const override { return Note(__func__), 0; }
    void setOuterRot(float, float, float) override { Note(__func__); }
    float getOuterRot() const override { return Note(__func__), 0; }

protected:
    ~CDriverPlayer() override { Note(__func__), --alive; }

private:
    const DriverRect rect;
    // The device's: the target of the next render.
    const EmoteRenderTarget& target;
    uint32_t count = 1;
    bool hidden = true;
};

// The rectangle by a scissored clear of the bound framebuffer; the scissor and the clear
// colour are put back as they were.
void CDriverPlayer::render() {
    Note(__func__);
    if (hidden) return;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    EmoteTargetPixel(target, rect.left, rect.top, x0, y0);
    EmoteTargetPixel(target, rect.right, rect.bottom, x1, y1);
    GLboolean scissorWasOn = GL_FALSE;
    GLint box[4] = {};
    GLfloat colour[4] = {};
    glGetBooleanv(GL_SCISSOR_TEST, &scissorWasOn);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    glEnable(GL_SCISSOR_TEST);
    glScissor(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
    glClearColor(float((rect.rgb >> 16) & 0xFF) / 255.0f, float((rect.rgb >> 8) & 0xFF) / 255.0f,
                 float(rect.rgb & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissorWasOn) glDisable(GL_SCISSOR_TEST);
}

class CDriverRuntime : public IEmoteRuntime, public IEmoteDevice {
public:
    CDriverRuntime() { ++alive; }
    ~CDriverRuntime() override { Note(__func__), --alive; }

    IEmoteDevice* EmoteCreate(const EmoteInitParam& param) override {
        Note(__func__);
        return param.renderDevice != nullptr ? this : nullptr;
    }
    IEmotePlayer* CreatePlayer(uint32_t count, const uint8_t* const* blocks, const uint32_t* sizes) override {
        Note(__func__);
        if (count != 1) return nullptr;
        const std::string text(reinterpret_cast<const char*>(blocks[0]), sizes[0]);
        if (text.compare(0, 6, "start ") == 0) {
            RunFromThread(text.substr(6, text.find('\n') - 6));
            return nullptr;
        }
        DriverRect rect;
        char end = 0;
        if (std::sscanf(text.c_str(), "rect %f %f %f %f %6x %c", &rect.left, &rect.top, &rect.right,
                        &rect.bottom, &rect.rgb, &end) != 5)
            return nullptr;
        return new CDriverPlayer(rect, target);
    }
    void UseRenderTargets(bool) override { Note(__func__); }
    void OnDeviceLost() override { Note(__func__); }
    void SetRenderTarget(const EmoteRenderTarget& next) override { Note(__func__), target = next; }

private:
    EmoteRenderTarget target;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) IEmoteRuntime* OrvanteCreateEmoteRuntime(int interfaceVersion) {
    Note(__func__);
    if (interfaceVersion != EMOTE_DRIVER_VERSION) return nullptr;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&OrvanteCreateEmoteRuntime), &self) != 0 &&
        self.dli_fname != nullptr) {
        const std::string library(self.dli_fname);
        std::ifstream file(library.substr(0, library.rfind('/') + 1) + "emotedriver.start");
        std::string started;
        if (std::getline(file, started)) RunFromThread(started);
    }
    return new CDriverRuntime;
}

__attribute__((visibility("default"))) int OrvanteFakeEmoteAlive() { return alive; }

// The names, each followed by a blank; empty when no call came with those signals blocked.
__attribute__((visibility("default"))) const char* OrvanteFakeEmoteBlockedCalls() {
    return blockedCalls.c_str();
}
}

#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A movie played over the whole window by the system's media framework, with its own sound.
// The "video" tag without a layer opens it; the engine's update polls IsOpen and closes it
// when the player skips; the stage draws its newest frame, letterboxed, in place of the game
// screen while it is open.
//
// Threading: every operation is called on the main thread. An implementation may decode on
// threads of its own, but the end of the movie and its errors are noticed only in Poll, and
// FrameAccess hands out a frame that no other thread writes while the access lives.
class IWindowVideo {
public:
    virtual ~IWindowVideo() = default;
    // Plays the file at the native path `path` (UTF-8) at `volume` per mille (0 silent, 1000
    // full). `kind` is the script's renderer choice (0, 1 or 2); the picture is always
    // letterboxed, so it changes nothing here. Closes a movie already open first. True on
    // failure (no such file, no installed decoder can play it); nothing is open then. A path
    // that holds no regular file (a FIFO, a device, a folder) fails at once: the framework
    // would wait in its open of a FIFO for a writer.
    [[nodiscard]] virtual bool Open(const std::string& path, int volume, int kind) = 0;
    // Stops and releases the movie; harmless when none is open.
    virtual void Close() = 0;
    // Whether a movie is open. It closes itself at its end or on a playback error, noticed by
    // the next Poll.
    virtual bool IsOpen() = 0;
    // Once per frame, before drawing: handles the end of the movie and playback errors.
    virtual void Poll() = 0;

    // The newest decoded frame, B, G, R, x pixels in rows of `pitch` bytes, held while the
    // returned object lives (no frame replaces it meanwhile). Null while no frame has arrived.
    class CFrame {
    public:
        virtual ~CFrame() = default;
        virtual const uint8_t* Pixels() const = 0;
        virtual int Width() const = 0;
        virtual int Height() const = 0;
        virtual int Pitch() const = 0;
        // Counts up each time a new frame arrives, so a caller can tell whether to redraw.
        virtual uint64_t Serial() const = 0;
    };
    virtual std::unique_ptr<CFrame> FrameAccess() = 0;
};

using WindowVideoPtr = std::shared_ptr<IWindowVideo>;

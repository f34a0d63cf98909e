#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Converts frames of 1 or 2 float channels (interleaved) from one sample rate to another with a
// Kaiser-windowed sinc filter, flat within 0.001 dB and 100 dB clear of images and aliases up to
// 0.41 of the lower rate, its stop band starting at 0.49 of it.
//
// A CSincTable holds the filter for one pair of rates, precomputed: one row of taps per distinct
// fraction between output and source times (the output rate divided by the two rates' greatest
// common divisor; 147 from 48000 to 44100 Hz). Pairs needing more rows than kMaxPhases have a
// row every 1/kMaxPhases of a source frame and interpolate linearly between the two rows around
// each output frame, at twice the cost. A table is made once and shared by every converter of
// its pair; it never changes after it is made.
//
// A CSincResampler is one stream's state: the source frames its filter still reaches back to,
// the index of the next output frame's source frame and its fraction, in whole numbers, so its
// output frame k lies exactly at source time k * inRate / outRate from its start, with no delay.
// It makes all its memory when it is made: Process and Reset allocate nothing and take no lock,
// so the audio device's callback can run them.
class CSincTable {
public:
    static constexpr int kMaxPhases = 1024;

    // Null when the pair is out of range: either rate not positive, or the source more than
    // kMaxDownRatio times the output's rate (the filter would grow past 1280 taps).
    static std::shared_ptr<const CSincTable> Make(int inRate, int outRate);

    int InRate() const { return inRate; }
    int OutRate() const { return outRate; }
    // Taps per row, a multiple of 8; the filter reaches taps / 2 source frames ahead.
    int Taps() const { return taps; }

private:
    friend class CSincResampler;
    static constexpr int kMaxDownRatio = 16;

    int inRate = 0;
    int outRate = 0;
    // The rates divided by their greatest common divisor: each output frame moves the source
    // time on by inUnits / outUnits source frames, counted in whole units of 1 / outUnits.
    uint64_t inUnits = 0;
    uint64_t outUnits = 0;
    int phases = 0;     // rows, less the closing one
    bool exact = false; // one row per fraction: no interpolation between rows
    int taps = 0;
    // (phases + 1) rows of `taps`: row p is the filter for fraction p / phases of a source frame.
    std::vector<float> rows;
};

class CSincResampler {
public:
    CSincResampler(std::shared_ptr<const CSincTable> table, int channels);

    // Forgets every frame held: the next output frame lies at the next source frame handed in,
    // with silence before it.
    void Reset();
    // Takes source frames from `in` (as many of `inFrames` as it has room for; `used` says how
    // many) and gives at most `outFrames` frames to `out` (`made`), each as soon as the source
    // frames its filter reaches are in.
    void Process(const float* in, int inFrames, int& used, float* out, int outFrames, int& made);
    // Source frames beyond the source time of an output frame (whole frames, rounded down)
    // that must be in before it can be given.
    int Lookahead() const { return table->taps / 2 + 1; }
    // Source frames Process takes at most at once.
    static constexpr int kMaxInput = 1024;

private:
    std::shared_ptr<const CSincTable> table;
    int channels;
    int capacity; // frames per channel of `history`
    // Per channel, frames [0, count) of the source from the window of the next output frame on.
    std::vector<float> history;
    int count = 0;
    // The next output frame: its window starts at history frame `start` and its fraction is
    // `fraction` / outUnits of a source frame.
    int start = 0;
    uint64_t fraction = 0;
};

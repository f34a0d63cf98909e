#include "media/sound/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// Taps of the filter when the rate rises; a fall by a factor r widens it r times, as its band
// narrows. With the Kaiser window's beta below (100 dB), 80 taps leave a transition band 0.08 of
// the lower rate wide: the pass band reaches 0.41 of it and the stop band starts at 0.49, so
// images and aliases of the band up to 0.4 lie 100 dB down. 64 taps, with the pass band ending
// at 0.40, left 90.5 dB against the ideal there (tests/media/MixerResampleTest), too close to
// the 90 dB asked; 96 taps gain nothing more, as 16-bit rounding alone stops near 94 dB.
constexpr int kSincBaseTaps = 80;
constexpr double kSincKaiserBeta = 10.06; // 0.1102 * (100 dB - 8.7)
constexpr double kSincCutoff = 0.45;      // of the lower rate, midway between the two bands
constexpr double kSincPi = 3.14159265358979323846;

// The modified Bessel function of the first kind, order 0, by its series.
double KaiserBesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64 && term > 1e-21 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Four floats in one vector register (SSE on x86-64, NEON on ARM): the compiler's own vector
// type, as its vectorizer left these sums in scalar lanes and spilled them.
typedef float SincVector __attribute__((vector_size(16)));

inline SincVector SincLoad(const float* p) {
    SincVector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float SincSum(SincVector v) { return (v[0] + v[2]) + (v[1] + v[3]); }

// The dot products of `taps` taps with the frames of two channels, eight taps at a time in two
// running vector sums per channel (the row is loaded once for both).
inline void SincDot2(const float* row, const float* left, const float* right, int taps, float& outLeft,
                     float& outRight) {
    SincVector l0{}, l1{}, r0{}, r1{};
    for (int j = 0; j < taps; j += 8) {
        const SincVector h0 = SincLoad(row + j);
        const SincVector h1 = SincLoad(row + j + 4);
        l0 += h0 * SincLoad(left + j);
        l1 += h1 * SincLoad(left + j + 4);
        r0 += h0 * SincLoad(right + j);
        r1 += h1 * SincLoad(right + j + 4);
    }
    outLeft = SincSum(l0 + l1);
    outRight = SincSum(r0 + r1);
}

inline float SincDot1(const float* row, const float* frames, int taps) {
    SincVector s0{}, s1{};
    for (int j = 0; j < taps; j += 8) {
        s0 += SincLoad(row + j) * SincLoad(frames + j);
        s1 += SincLoad(row + j + 4) * SincLoad(frames + j + 4);
    }
    return SincSum(s0 + s1);
}

// Both channels' output at the row, or the one channel's in `l`.
inline void SincRow(const float* row, const float* left, const float* right, int channels, int taps, float& l,
                    float& r) {
    if (channels == 2)
        SincDot2(row, left, right, taps, l, r);
    else
        l = SincDot1(row, left, taps);
}

} // namespace

std::shared_ptr<const CSincTable> CSincTable::Make(int inRate, int outRate) {
    if (inRate <= 0 || outRate <= 0 || inRate > kMaxDownRatio * outRate) return nullptr;
    auto table = std::make_shared<CSincTable>();
    table->inRate = inRate;
    table->outRate = outRate;
    const auto divisor = static_cast<uint64_t>(std::gcd(inRate, outRate));
    table->inUnits = static_cast<uint64_t>(inRate) / divisor;
    table->outUnits = static_cast<uint64_t>(outRate) / divisor;
    table->exact = table->outUnits <= static_cast<uint64_t>(kMaxPhases);
    table->phases = table->exact ? static_cast<int>(table->outUnits) : kMaxPhases;
    // The bands are fractions of the lower rate; in cycles per source frame they shrink when the
    // rate falls.
    const double scale = std::min(1.0, static_cast<double>(outRate) / inRate);
    const int taps = static_cast<int>(std::ceil(kSincBaseTaps / scale / 8.0)) * 8;
    table->taps = taps;
    const double cutoff = kSincCutoff * scale;
    const double half = taps / 2;
    const double windowScale = 1.0 / KaiserBesselI0(kSincKaiserBeta);
    std::vector<double> values(static_cast<size_t>(taps));
    table->rows.resize(static_cast<size_t>(table->phases + 1) * static_cast<size_t>(taps));
    for (int p = 0; p <= table->phases; ++p) {
        float* row = table->rows.data() + static_cast<size_t>(p) * static_cast<size_t>(taps);
        const double fraction = static_cast<double>(p) / table->phases;
        double sum = 0;
        for (int j = 0; j < taps; ++j) {
            // Tap j weighs the source frame j - half + 1 frames from the output's own.
            const double t = j - half + 1 - fraction;
            const double x = 2.0 * cutoff * t;
            const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(kSincPi * x) / (kSincPi * x);
            const double w = std::max(0.0, 1.0 - (t / half) * (t / half));
            values[static_cast<size_t>(j)] =
                2.0 * cutoff * sinc * KaiserBesselI0(kSincKaiserBeta * std::sqrt(w)) * windowScale;
            sum += values[static_cast<size_t>(j)];
        }
        // Each row passes a constant unchanged, so no fraction shows as a ripple.
        for (int j = 0; j < taps; ++j)
            row[j] = static_cast<float>(values[static_cast<size_t>(j)] / sum);
    }
    return table;
}

CSincResampler::CSincResampler(std::shared_ptr<const CSincTable> table, int channels)
    : table(std::move(table)), channels(channels), capacity(this->table->taps + kMaxInput),
      history(2 * static_cast<size_t>(capacity)) {
    Reset();
}

void CSincResampler::Reset() {
    // Silence before the first frame: the first output frame's window reaches back half its taps.
    count = table->taps / 2 - 1;
    std::fill(history.begin(), history.end(), 0.0f);
    start = 0;
    fraction = 0;
}

void CSincResampler::Process(const float* in, int inFrames, int& used, float* out, int outFrames, int& made) {
    const CSincTable& filter = *table;
    const int taps = filter.taps;
    float* left = history.data();
    float* right = history.data() + capacity;
    used = std::clamp(std::min(inFrames, capacity - count), 0, kMaxInput);
    for (int i = 0; i < used; ++i) {
        left[count + i] = in[i * channels];
        if (channels == 2) right[count + i] = in[i * 2 + 1];
    }
    count += used;
    made = 0;
    const uint64_t units = filter.outUnits;
    const int wholeStep = static_cast<int>(filter.inUnits / units);
    const uint64_t fractionStep = filter.inUnits % units;
    while (made < outFrames && start + taps <= count) {
        float l = 0, r = 0;
        if (filter.exact) {
            const float* row = filter.rows.data() + fraction * static_cast<uint64_t>(taps);
            SincRow(row, left + start, right + start, channels, taps, l, r);
        } else {
            // Between two rows: each gives its sums, which are then weighed by the distance.
            const uint64_t scaled = fraction * static_cast<uint64_t>(filter.phases);
            const float* row = filter.rows.data() + (scaled / units) * static_cast<uint64_t>(taps);
            const auto weight =
                static_cast<float>(static_cast<double>(scaled % units) / static_cast<double>(units));
            float nextL = 0, nextR = 0;
            SincRow(row, left + start, right + start, channels, taps, l, r);
            SincRow(row + taps, left + start, right + start, channels, taps, nextL, nextR);
            l += (nextL - l) * weight;
            r += (nextR - r) * weight;
        }
        out[made * channels] = l;
        if (channels == 2) out[made * 2 + 1] = r;
        ++made;
        start += wholeStep;
        fraction += fractionStep;
        if (fraction >= units) {
            fraction -= units;
            ++start;
        }
    }
    // Frames before the next window are no longer needed.
    const int drop = std::min(start, count);
    if (drop > 0) {
        const auto kept = static_cast<size_t>(count - drop);
        std::memmove(left, left + drop, kept * sizeof(float));
        if (channels == 2) std::memmove(right, right + drop, kept * sizeof(float));
        count -= drop;
        start -= drop;
    }
}

/*
 * A mutex-guarded test device: Open stores the callback and format, Pull runs the callback where a
 * sound thread would, and Close drops the callback.
 */
#include "platform/null/ManualAudioDevice.h"

bool CManualAudioDevice::Open(const Format& wanted, Callback function, Format& obtained) {
    std::lock_guard<std::mutex> lock(mutex);
    // True on failure, either when told to fail or when already open; obtained always equals
    // wanted.
    if (failOpen || open) return true;
    callback = std::move(function);
    format = wanted;
    obtained = wanted;
    open = true;
    ++openCount;
    return false;
}

void CManualAudioDevice::Close() {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
    callback = nullptr;
}

std::vector<int16_t> CManualAudioDevice::Pull(int frames) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!open || frames <= 0) return {};
    // A zeroed, interleaved buffer of frames times channels samples, filled by the callback while
    // the lock is held.
    std::vector<int16_t> samples(static_cast<size_t>(frames) * format.channels);
    callback(samples.data(), frames);
    return samples;
}

bool CManualAudioDevice::IsOpen() {
    std::lock_guard<std::mutex> lock(mutex);
    return open;
}

int CManualAudioDevice::GetOpenCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return openCount;
}

void CManualAudioDevice::SetFailOpen(bool fail) {
    std::lock_guard<std::mutex> lock(mutex);
    failOpen = fail;
}

/*
 * Plays one decoded sound through a mixer voice: static (bufferMs -1) writes the whole sound once,
 * streamed refills a ring of two halves as the play cursor leaves each. Open sizes and creates the
 * voice, Play fills and starts it, and Update must run regularly to refill and detect the end. Any
 * mixer failure calls Close, which resets all but volume, pan and the finish function, which the
 * next Open reapplies.
 */
#include "media/sound/SoundPlayer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Clock.h"
#include "media/sound/Mixer.h"

namespace {
// Larger buffers than this are refused, as a device refuses a buffer it cannot allocate.
constexpr uint64_t kMaxBufferBytes = 1u << 30;
} // namespace

CSoundPlayer::CSoundPlayer(std::shared_ptr<CMixer> mixer) : mixer(std::move(mixer)) {}

CSoundPlayer::~CSoundPlayer() {
    Close();
    finish = nullptr;
}

bool CSoundPlayer::Open(SoundPtr source, int bufferMs) {
    // The device here runs for the whole process, so no keep-alive channel of silence is needed.
    Close();
    if (!source || !mixer) return true;
    const int bits = source->GetBitsPerSample();
    const int rate = source->GetSampleRate();
    channels = source->GetChannels();
    bitsPerSample = static_cast<uint16_t>(bits);
    sampleRate = rate;
    blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    const uint64_t perSecond = static_cast<uint64_t>(blockAlign) * static_cast<uint64_t>(std::max(rate, 0));
    // 44100 Hz stereo 16-bit: blockAlign 4, perSecond 176400; bufferMs 500 gives half 88200 and a
    // 176400-byte ring, while 0 or -1 gives two seconds per half.
    uint64_t half = bufferMs > 0 ? perSecond * static_cast<uint64_t>(bufferMs) / 1000 : 2 * perSecond;
    // Whole frames only, so a refill never splits a sample frame.
    if (blockAlign) half = std::max<uint64_t>(half - half % blockAlign, blockAlign);
    uint64_t size = 0;
    // A static buffer holds the main and loop parts whole.
    isStatic = bufferMs == -1;
    if (isStatic)
        size = static_cast<uint64_t>(std::max(source->GetDataSize(), 0)) +
               static_cast<uint64_t>(std::max(source->GetLoopDataSize(), 0));
    else
        size = 2 * half;
    // Refused: a zero frame size, a byte rate past 32 bits, an empty or oversized buffer, or one
    // not a whole number of frames.
    if (blockAlign == 0 || perSecond > UINT32_MAX || size == 0 || size > kMaxBufferBytes ||
        size % blockAlign) {
        Close();
        return true;
    }
    bytesPerSecond = static_cast<uint32_t>(perSecond);
    halfSize = static_cast<uint32_t>(half);
    voice = mixer->CreateVoice({rate, channels, bits}, static_cast<size_t>(size));
    if (voice == 0) {
        Close();
        return true;
    }
    // A volume or pan set before opening holds for the new sound as well. Only an unknown
    // voice is refused, and this one was just made.
    (void)mixer->SetVolume(voice, VolumeToHundredthsDb(volume));
    (void)mixer->SetPan(voice, PanToHundredthsDb(pan));
    sound = std::move(source);
    return false;
}

void CSoundPlayer::Close() {
    if (voice && mixer) mixer->DestroyVoice(voice);
    voice = 0;
    sound.reset();
    channels = blockAlign = bitsPerSample = 0;
    sampleRate = 0;
    bytesPerSecond = halfSize = 0;
    state = SOUND_STOPPED;
    startTime = 0;
    isStatic = nextHalfSecond = false;
    lastCursor = 0;
    endCountdown = 0;
}

// Rewinds and fills the first write. Without looping a short sound is padded with silence and
// endCountdown armed; with looping it is read again from the start until full. True when the first
// read, or a repeat read, yields nothing.
bool CSoundPlayer::FillFirst(uint8_t* data, int size, bool loop) {
    sound->Rewind();
    int got = sound->Read(data, size);
    if (got <= 0) return true;
    while (got < size) {
        if (!loop) {
            std::memset(data + got, Silence(), static_cast<size_t>(size - got));
            endCountdown = 2;
            break;
        }
        sound->Rewind();
        int more = sound->Read(data + got, size - got);
        if (more < 1) return true;
        got += more;
    }
    return false;
}

bool CSoundPlayer::Play(bool loop) {
    if (!voice) return true;
    if (state != SOUND_STOPPED) return false;
    // Static writes the whole sound at once; streamed writes only the first half, leaving the
    // second to the first Update.
    const int fill = static_cast<int>(
        isStatic ? std::min<uint64_t>(static_cast<uint64_t>(std::max(sound->GetDataSize(), 0)) +
                                          std::max(sound->GetLoopDataSize(), 0),
                                      kMaxBufferBytes)
                 : halfSize);
    std::vector<uint8_t> data(static_cast<size_t>(fill));
    endCountdown = 0;
    if (FillFirst(data.data(), fill, loop) || mixer->Write(voice, 0, data.data(), data.size()) ||
        mixer->Play(voice, loop || !isStatic)) {
        Close();
        return true;
    }
    state = loop ? SOUND_LOOPING : SOUND_PLAYING;
    startTime = static_cast<uint32_t>(GetTimeMs());
    nextHalfSecond = true;
    return false;
}

void CSoundPlayer::Stop() {
    if (!voice || state == SOUND_STOPPED) return;
    state = SOUND_STOPPED;
    startTime = 0;
    // The voice rewinds to the start, so the next Play begins afresh.
    if (mixer->Stop(voice) || mixer->SetPosition(voice, 0)) Close();
}

void CSoundPlayer::Finish() {
    Stop();
    // A copy: the function may replace or clear itself, or release this player's owner.
    FinishCallback callback = finish;
    if (callback) callback();
}

void CSoundPlayer::Update() {
    if (!voice || state == SOUND_STOPPED) return;
    if (isStatic)
        UpdateStatic();
    else
        UpdateStreamed();
}

void CSoundPlayer::UpdateStatic() {
    bool playing = false;
    if (mixer->IsPlaying(voice, playing)) {
        Close();
        return;
    }
    if (playing) return;
    // The voice has stopped: a one-shot sound has ended, while a looping one is started again.
    if (state == SOUND_PLAYING)
        Finish();
    else if (mixer->Play(voice, true))
        Close();
}

void CSoundPlayer::UpdateStreamed() {
    size_t cursor = 0;
    if (mixer->GetPosition(voice, cursor)) {
        Close();
        return;
    }
    if (cursor != lastCursor) {
        bool playing = false;
        // A moving cursor on a voice no longer playing starts it again.
        if (mixer->IsPlaying(voice, playing) || (!playing && mixer->Play(voice, true))) {
            Close();
            return;
        }
    }
    lastCursor = cursor;
    // Each half is refilled while the cursor plays the other: with nextHalfSecond set it waits
    // until the cursor is below halfSize, otherwise until it is past it. Right after Play the
    // cursor is near 0, so the second half is filled at once.
    if (nextHalfSecond ? cursor >= halfSize : cursor <= halfSize) return;
    std::vector<uint8_t> data(halfSize);
    const int size = static_cast<int>(halfSize);
    int got = sound->Read(data.data(), size);
    if (got == -1) {
        // A sound that cannot be read any more has ended: report it rather than play the ring on.
        Finish();
        return;
    }
    if (got >= 0 && got < size) {
        if (state == SOUND_PLAYING) {
            std::memset(data.data() + got, Silence(), static_cast<size_t>(size - got));
            // The padded half is written, then a silent one, and Finish comes at the next refill,
            // once the cursor has moved past the padded half.
            if (endCountdown == 0) {
                endCountdown = 2;
            } else if (--endCountdown == 0) {
                Finish();
                return;
            }
        } else {
            // A looping sound is read again from its start until the half is full or a read yields
            // nothing.
            for (;;) {
                sound->Rewind();
                int more = sound->Read(data.data() + got, size - got);
                if (more > 0) got += more;
                if (more <= 0 || got >= size) break;
            }
        }
    }
    // With nextHalfSecond the data goes at offset halfSize, otherwise at 0.
    if (got >= 0 && mixer->Write(voice, nextHalfSecond ? halfSize : 0, data.data(), data.size())) {
        Close();
        return;
    }
    nextHalfSecond = !nextHalfSecond;
}

void CSoundPlayer::SetVolume(int value) {
    volume = value;
    // The value is kept without a voice and applied by the next Open; a refused change closes the
    // player.
    if (voice && mixer->SetVolume(voice, VolumeToHundredthsDb(value))) Close();
}

void CSoundPlayer::SetPan(int value) {
    pan = value;
    if (voice && mixer->SetPan(voice, PanToHundredthsDb(value))) Close();
}

/*
 * Owns a group's sounds by id, each a player with a map of gain factors and a map of tween ids. A
 * player's volume is recomputed from the master volume and every factor whenever either changes,
 * unless muted. Timed changes register tweens whose setters write a factor or the pan, and a newer
 * change under the same key stops the older tween first. A process-wide set of live managers lets
 * Load purge stopped sounds in every group.
 */
#include "media/sound/SoundManager.h"

#include <cmath>
#include <set>
#include <vector>

#include "core/Tween.h"
#include "core/TweenRegistry.h"

namespace {

// Every live manager: a Load purges finished sounds in all of them.
std::set<CSoundManager*>& LiveManagers() {
    // Filled by the constructor and emptied by the destructor.
    static std::set<CSoundManager*> managers;
    return managers;
}

} // namespace

CSoundManager::CSoundObject::~CSoundObject() {
    // Tween setters hold raw pointers to this object or its player, so every tween it registered
    // is stopped as it goes.
    for (const auto& entry : tweens)
        if (ITween* tween = FindTweenById(entry.second)) tween->Stop();
}

void CSoundManager::CSoundObject::StopTween(int key) {
    auto it = tweens.find(key);
    if (it == tweens.end()) return;
    if (ITween* tween = FindTweenById(it->second)) tween->Stop();
}

int CSoundManager::CSoundObject::GetGainFactor(int key) const {
    auto it = gains.find(key);
    // An unset key counts as 1000, the identity factor.
    return it == gains.end() ? 1000 : it->second;
}

void CSoundManager::CSoundObject::SetGainFactor(int key, int gain) {
    gains[key] = gain;
    ApplyVolume();
}

void CSoundManager::CSoundObject::ApplyVolume() {
    // While muted the player stays at 0; the factors are still stored and take effect on unmute.
    if (manager->muted) return;
    float value = static_cast<float>(manager->masterVolume);
    // Factors are thousandths, applied in key order: master 1000 with fade 500 and tag 800 gives
    // 1000 × 0.5 × 0.8 = 400.
    for (const auto& entry : gains)
        value = value * static_cast<float>(entry.second) / 1000.0f;
    player->SetVolume(static_cast<int>(std::floor(value + 0.5f)));
}

CSoundManager::CSoundManager(std::shared_ptr<ISoundPlayerFactory> factory,
                             std::shared_ptr<CSoundLoaders> loaders)
    : factory(std::move(factory)), loaders(std::move(loaders)) {
    LiveManagers().insert(this);
}

CSoundManager::~CSoundManager() { LiveManagers().erase(this); }

CSoundManager::CSoundObject* CSoundManager::Find(int id) const {
    auto it = sounds.find(id);
    return it == sounds.end() ? nullptr : it->second.get();
}

void CSoundManager::PurgeStopped() {
    // Erasing drops the manager's reference; if it was the last, the object's destructor stops its
    // tweens.
    for (CSoundManager* manager : LiveManagers())
        std::erase_if(manager->sounds,
                      [](const auto& entry) { return entry.second->player->GetState() == SOUND_STOPPED; });
}

int CSoundManager::Load(const std::string& name, int bufferMs) {
    PurgeStopped();
    SoundPtr sound;
    // Failure returns before an id is taken.
    if (!loaders || !factory || loaders->LoadFile(sound, name)) return 0;
    SoundPlayerPtr player;
    factory->CreatePlayer(player);
    if (!player || player->Open(std::move(sound), bufferMs)) return 0;
    const int id = nextId++;
    sounds[id] = std::make_shared<CSoundObject>(this, std::move(player));
    return id;
}

bool CSoundManager::Play(int id, int fadeInMs, bool loop) {
    CSoundObject* sound = Find(id);
    if (!sound) return true;
    sound->StopTween(GAIN_KEY_FADE);
    // A fade-in starts the fade factor at 0 and tweens it to 1000; a negative time gives a
    // zero-length tween.
    if (fadeInMs != 0) {
        sound->SetGainFactor(GAIN_KEY_FADE, 0);
        auto tween =
            std::make_unique<TTween<int>>([sound](int value) { sound->SetGainFactor(GAIN_KEY_FADE, value); },
                                          0.0, 1000.0, static_cast<uint32_t>(std::max(fadeInMs, 0)), 0);
        // Recording the id lets a later StopTween on this key, or the destructor, stop this tween.
        sound->tweens[GAIN_KEY_FADE] = RegisterTween(std::move(tween));
    } else {
        sound->ApplyVolume();
    }
    return sound->player->Play(loop);
}

void CSoundManager::Stop(int id, int fadeOutMs) {
    CSoundObject* sound = Find(id);
    if (!sound) return;
    sound->StopTween(GAIN_KEY_FADE);
    if (fadeOutMs == 0) {
        // Erasing destroys the sound object and, if nothing else holds it, the player.
        sounds.erase(id);
        return;
    }
    auto tween =
        std::make_unique<TTween<int>>([sound](int value) { sound->SetGainFactor(GAIN_KEY_FADE, value); },
                                      static_cast<double>(sound->GetGainFactor(GAIN_KEY_FADE)), 0.0,
                                      static_cast<uint32_t>(std::max(fadeOutMs, 0)), 0);
    // The completion holds only a weak reference, as the sound may be erased before the fade ends.
    // It stops rather than erases, leaving removal to the next Load's purge.
    std::weak_ptr<ISoundPlayer> player = sound->player;
    tween->SetOnComplete([player] {
        if (SoundPlayerPtr alive = player.lock()) alive->Stop();
    });
    sound->tweens[GAIN_KEY_FADE] = RegisterTween(std::move(tween));
}

void CSoundManager::SetGain(int id, int key, int gain, int ms) {
    CSoundObject* sound = Find(id);
    if (!sound) return;
    sound->StopTween(key);
    // Zero time sets the factor at once; any other time tweens from the current factor, 1000 if
    // unset.
    if (ms == 0) {
        sound->SetGainFactor(key, gain);
        return;
    }
    auto tween =
        std::make_unique<TTween<int>>([sound, key](int value) { sound->SetGainFactor(key, value); },
                                      static_cast<double>(sound->GetGainFactor(key)),
                                      static_cast<double>(gain), static_cast<uint32_t>(std::max(ms, 0)), 0);
    sound->tweens[key] = RegisterTween(std::move(tween));
}

void CSoundManager::SetPan(int id, int pan, int ms) {
    CSoundObject* sound = Find(id);
    if (!sound) return;
    // The pan tween starts from the player's current pan and calls the player directly, outside
    // the gain maps.
    sound->StopTween(PAN_TWEEN_KEY);
    if (ms == 0) {
        sound->player->SetPan(pan);
        return;
    }
    ISoundPlayer* player = sound->player.get();
    auto tween = std::make_unique<TTween<int>>(
        [player](int value) { player->SetPan(value); }, static_cast<double>(player->GetPan()),
        static_cast<double>(pan), static_cast<uint32_t>(std::max(ms, 0)), 0);
    sound->tweens[PAN_TWEEN_KEY] = RegisterTween(std::move(tween));
}

int CSoundManager::GetState(int id) const {
    CSoundObject* sound = Find(id);
    return sound ? sound->player->GetState() : SOUND_STOPPED;
}

int CSoundManager::GetGainFactor(int id, int key) const {
    CSoundObject* sound = Find(id);
    return sound ? sound->GetGainFactor(key) : -1;
}

int CSoundManager::GetPan(int id) const {
    CSoundObject* sound = Find(id);
    return sound ? sound->player->GetPan() : 0;
}

uint32_t CSoundManager::GetStartTime(int id) const {
    CSoundObject* sound = Find(id);
    return sound ? sound->player->GetStartTime() : 0;
}

void CSoundManager::SetMasterVolume(int volume) {
    masterVolume = volume;
    // While muted only the value is stored; unmuting applies it.
    if (muted) return;
    for (auto& entry : sounds)
        entry.second->ApplyVolume();
}

void CSoundManager::SetMute(bool mute) {
    if (mute) {
        // Muting writes 0 to each player directly, since ApplyVolume does nothing while muted.
        for (auto& entry : sounds)
            entry.second->player->SetVolume(0);
        muted = true;
        return;
    }
    // The flag is cleared first, or ApplyVolume would return early and leave every player silent.
    muted = false;
    for (auto& entry : sounds)
        entry.second->ApplyVolume();
}

void CSoundManager::SetFinishCallback(int id, std::function<void()> callback) {
    if (CSoundObject* sound = Find(id)) sound->player->SetFinishCallback(std::move(callback));
}

void CSoundManager::ClearFinishCallback(int id) {
    if (CSoundObject* sound = Find(id)) sound->player->ClearFinishCallback();
}

void CSoundManager::Update() {
    // Finish functions may load, stop or erase sounds (this one included): walk a snapshot of
    // the ids, look each up again, and hold the sound while its player runs.
    std::vector<int> ids;
    ids.reserve(sounds.size());
    for (const auto& entry : sounds)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto it = sounds.find(id);
        if (it == sounds.end()) continue;
        std::shared_ptr<CSoundObject> sound = it->second;
        sound->player->Update();
    }
}

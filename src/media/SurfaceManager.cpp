#include "media/SurfaceManager.h"

#include <algorithm>
#include <utility>

// A hold on the manager's mutex that keeps the nesting depth, so that a wait can tell whether
// releasing the lock once would really free the mutex for the loader thread.
class CSurfaceManager::CHold {
public:
    explicit CHold(CSurfaceManager& owner) : owner(owner), lock(owner.mutex) { ++owner.holdDepth; }
    ~CHold() {
        if (lock.owns_lock()) --owner.holdDepth;
    }
    CHold(const CHold&) = delete;
    CHold& operator=(const CHold&) = delete;

    void Unlock() {
        --owner.holdDepth;
        lock.unlock();
    }
    void Relock() {
        lock.lock();
        ++owner.holdDepth;
    }
    bool IsOutermost() const { return owner.holdDepth == 1; }
    // Only at the outermost depth: a nested hold would keep the mutex while asleep.
    void Wait() {
        owner.holdDepth = 0;
        owner.wake.wait(lock);
        owner.holdDepth = 1;
    }

private:
    CSurfaceManager& owner;
    std::unique_lock<std::recursive_mutex> lock;
};

CSurfaceManager::CSurfaceManager(RendererPtr renderer, SurfaceDecoder decoder, int cacheLimit)
    : renderer(std::move(renderer)), decoder(std::move(decoder)), cacheLimit(cacheLimit) {
    StartLoader();
}

CSurfaceManager::~CSurfaceManager() { CSurfaceManager::StopLoader(); }

SurfacePtr CSurfaceManager::GetSurface(const std::string& name) {
    // No lock here: the wait inside must be the outermost hold.
    return GetSurface(name, false);
}

SurfacePtr CSurfaceManager::GetSurface(const std::string& name, bool async) {
    CHold hold(*this);
    for (;;) {
        if (auto found = loaded.find(name); found != loaded.end()) {
            ++references[found->second.get()];
            return found->second;
        }
        if (auto found = cache.find(name); found != cache.end()) {
            SurfacePtr surface = found->second;
            RemoveFromCacheOrder(name);
            cache.erase(found);
            loaded[name] = surface;
            names[surface.get()] = name;
            references[surface.get()] = 1;
            return surface;
        }
        TrimCache();
        auto request = FindRequest(name);
        if (request == loadQueue.end()) break;
        if (async) return nullptr;
        if (request != loadQueue.begin()) {
            loadQueue.erase(request);
            break;
        }
        // The loader may be decoding it. Waiting is only sound when a running loader will
        // finish the request and this thread really frees the mutex; otherwise take the
        // request back and decode here (a decode in progress is then discarded).
        if (stop || !hold.IsOutermost()) {
            loadQueue.pop_front();
            break;
        }
        OnWaitForLoader(name);
        hold.Wait();
        // Loaded, still at the front, or gone after a failed or withdrawn decode, in which
        // case the next pass loads it here and so reports the failure itself.
    }
    if (async) {
        SurfacePtr surface = renderer->CreateSurface();
        if (!surface) return nullptr;
        loadQueue.push_back({name, std::move(surface)});
        wake.notify_all();
        return nullptr;
    }
    return LoadNow(name);
}

SurfacePtr CSurfaceManager::LoadNow(const std::string& name) {
    SurfacePtr surface = renderer->CreateSurface();
    if (!surface || decoder(surface, name)) return nullptr;
    Publish(name, surface);
    return surface;
}

void CSurfaceManager::Publish(const std::string& name, const SurfacePtr& surface) {
    loaded[name] = surface;
    names[surface.get()] = name;
    references[surface.get()] = 1;
    heldBytes += surface->GetByteSize();
}

void CSurfaceManager::Unbind(const std::string& name) {
    CHold hold(*this);
    if (auto request = FindRequest(name); request != loadQueue.end()) {
        loadQueue.erase(request);
        return;
    }
    if (auto found = loaded.find(name); found != loaded.end()) ReleaseSurface(SurfacePtr(found->second));
}

void CSurfaceManager::ReleaseSurface(const SurfacePtr& surface) {
    CHold hold(*this);
    auto count = references.find(surface.get());
    if (count == references.end()) return;
    if (--count->second > 0) return;
    auto name = names.find(surface.get());
    // The held bytes still count this surface: it is kept only while everything held fits.
    if (heldBytes > cacheLimit) {
        heldBytes -= surface->GetByteSize();
    } else {
        cache[name->second] = surface;
        cacheOrder.push_back(name->second);
    }
    loaded.erase(name->second);
    names.erase(name);
    references.erase(count);
}

void CSurfaceManager::PurgeCached(const std::string& name) {
    CHold hold(*this);
    if (auto found = cache.find(name); found != cache.end()) DropCached(found);
}

void CSurfaceManager::PurgeCached(const SurfacePtr& surface) {
    CHold hold(*this);
    auto found =
        std::find_if(cache.begin(), cache.end(), [&](const auto& entry) { return entry.second == surface; });
    if (found != cache.end()) DropCached(found);
}

void CSurfaceManager::PurgeCache() {
    CHold hold(*this);
    while (!cache.empty())
        DropCached(cache.begin());
}

void CSurfaceManager::DropCached(SurfaceMap::iterator entry) {
    RemoveFromCacheOrder(entry->first);
    heldBytes -= entry->second->GetByteSize();
    cache.erase(entry);
}

void CSurfaceManager::RemoveFromCacheOrder(const std::string& name) {
    auto found = std::find(cacheOrder.begin(), cacheOrder.end(), name);
    if (found != cacheOrder.end()) cacheOrder.erase(found);
}

void CSurfaceManager::TrimCache() {
    CHold hold(*this);
    while (heldBytes > cacheLimit && !cacheOrder.empty()) {
        const std::string oldest = cacheOrder.front();
        cacheOrder.pop_front();
        if (auto found = cache.find(oldest); found != cache.end()) {
            heldBytes -= found->second->GetByteSize();
            cache.erase(found);
        }
    }
}

void CSurfaceManager::StartLoader() {
    // The thread object is only touched by the thread that starts and stops the loader; the
    // mutex is not held around the thread's start or join.
    if (loader.joinable()) return;
    {
        CHold hold(*this);
        stop = false;
    }
    loader = std::thread(&CSurfaceManager::LoaderMain, this);
}

void CSurfaceManager::StopLoader() {
    {
        CHold hold(*this);
        stop = true;
    }
    wake.notify_all();
    if (loader.joinable()) loader.join();
}

void CSurfaceManager::LoaderMain() {
    CHold hold(*this);
    for (;;) {
        while (!stop && loadQueue.empty())
            hold.Wait();
        if (stop) return;
        const LoadRequest request = loadQueue.front();
        hold.Unlock();
        const bool failed = decoder(request.surface, request.name);
        hold.Relock();
        // A front with another name means the request was withdrawn meanwhile (a later
        // request for the same name wants the same image, so it may take this result).
        if (!loadQueue.empty() && loadQueue.front().name == request.name) {
            loadQueue.pop_front();
            if (!failed) Publish(request.name, request.surface);
        }
        // Also after failures and withdrawals: a request waiting for this image re-checks.
        wake.notify_all();
    }
}

void CSurfaceManager::ClearLoadQueue() {
    CHold hold(*this);
    loadQueue.clear();
}

bool CSurfaceManager::IsLoading(const std::string& name) {
    CHold hold(*this);
    return FindRequest(name) != loadQueue.end();
}

bool CSurfaceManager::IsLoading() {
    CHold hold(*this);
    return !loadQueue.empty();
}

std::optional<std::string> CSurfaceManager::GetSurfaceName(const SurfacePtr& surface) {
    CHold hold(*this);
    if (auto found = names.find(surface.get()); found != names.end()) return found->second;
    return std::nullopt;
}

SurfaceMap CSurfaceManager::GetLoadedMap() {
    CHold hold(*this);
    return loaded;
}

SurfaceMap CSurfaceManager::GetCacheMap() {
    CHold hold(*this);
    return cache;
}

int64_t CSurfaceManager::GetHeldBytes() {
    CHold hold(*this);
    return heldBytes;
}

void CSurfaceManager::OnWaitForLoader(const std::string&) {}

std::deque<CSurfaceManager::LoadRequest>::iterator CSurfaceManager::FindRequest(const std::string& name) {
    return std::find_if(loadQueue.begin(), loadQueue.end(),
                        [&](const LoadRequest& request) { return request.name == name; });
}

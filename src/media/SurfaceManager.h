#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "media/GraphicsRenderer.h"
#include "media/Surface.h"

// Decodes the image called name into the (empty) surface; true on failure. The stage passes
// the image loaders' LoadFile. It runs on the main thread and on the loader thread at the
// same time, so it must keep no unguarded state between calls.
using SurfaceDecoder = std::function<bool(const SurfacePtr& surface, const std::string& name)>;

using SurfaceMap = std::unordered_map<std::string, SurfacePtr>;

// Images shared by name. Each name has one surface with a reference count; surfaces nobody
// references stay in a cache bounded in bytes and trimmed oldest first; a loader thread
// decodes images requested ahead of time.
class CSurfaceManager {
public:
    CSurfaceManager(RendererPtr renderer, SurfaceDecoder decoder, int cacheLimit);
    virtual ~CSurfaceManager();
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;

    // The image with one more reference, loaded at once when needed; null when it cannot be
    // loaded.
    virtual SurfacePtr GetSurface(const std::string& name);
    // With async, an image that is neither loaded nor cached is queued for the loader thread
    // and null is returned; the finished load holds one reference for the requester.
    virtual SurfacePtr GetSurface(const std::string& name, bool async);
    // Withdraws a queued request for the name, else releases one reference.
    virtual void Unbind(const std::string& name);
    // One reference less; at 0 the surface is cached while the held bytes are within the
    // limit, else dropped. Surfaces the manager does not hold are ignored.
    virtual void ReleaseSurface(const SurfacePtr& surface);
    virtual void PurgeCached(const std::string& name);
    virtual void PurgeCached(const SurfacePtr& surface);
    virtual void PurgeCache();
    // Starts the loader thread; does nothing while one runs.
    virtual void StartLoader();
    // Stops and joins the loader thread; queued requests stay queued.
    virtual void StopLoader();
    virtual void ClearLoadQueue();
    virtual bool IsLoading(const std::string& name);
    virtual bool IsLoading();
    // The name under which a referenced surface is held.
    virtual std::optional<std::string> GetSurfaceName(const SurfacePtr& surface);
    // Copies taken under the lock: the loader thread publishes into the maps at any time.
    virtual SurfaceMap GetLoadedMap();
    virtual SurfaceMap GetCacheMap();
    // Drops the oldest cached surfaces while the held bytes exceed the limit.
    virtual void TrimCache();

    // Bytes of every loaded and cached surface.
    int64_t GetHeldBytes();

protected:
    // Called under the lock just before a request waits for the loader to finish the image
    // at the front of the queue (lets tests step in at that point).
    virtual void OnWaitForLoader(const std::string& name);

private:
    class CHold;
    struct LoadRequest {
        std::string name;
        SurfacePtr surface;
    };

    void LoaderMain();
    SurfacePtr LoadNow(const std::string& name);
    void Publish(const std::string& name, const SurfacePtr& surface);
    void RemoveFromCacheOrder(const std::string& name);
    void DropCached(SurfaceMap::iterator entry);
    std::deque<LoadRequest>::iterator FindRequest(const std::string& name);

    std::thread loader;
    std::recursive_mutex mutex;
    // Shared by the loader (waiting for work) and by requests waiting for the front image,
    // so every wake-up is a notify_all.
    std::condition_variable_any wake;
    // How deep the thread that owns the mutex holds it; a wait is only safe at depth 1,
    // where releasing the lock once really frees it.
    int holdDepth = 0;
    // Set while no loader thread takes new work.
    bool stop = true;
    RendererPtr renderer;
    SurfaceDecoder decoder;
    int cacheLimit;
    int64_t heldBytes = 0;
    SurfaceMap loaded;
    std::unordered_map<const ISurface*, std::string> names;
    std::unordered_map<const ISurface*, int> references;
    SurfaceMap cache;
    std::deque<std::string> cacheOrder;
    std::deque<LoadRequest> loadQueue;
};

using SurfaceManagerPtr = std::shared_ptr<CSurfaceManager>;

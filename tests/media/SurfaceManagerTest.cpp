/*
 * Tests CSurfaceManager's per-name reference counts, its byte-limited cache of released surfaces
 * and its background loader, using a renderer and a decoder that the test controls. FakeRenderer
 * keeps a weak pointer to every surface it makes, so a test can check which surfaces are still
 * alive. FakeImages decides per name whether a decode succeeds and how many bytes it makes; it can
 * also hold a decode at a gate or run an action inside it. WaitWatchingManager counts the
 * manager's waits for the loader, so a test can unblock a decode only after another thread is
 * really waiting. Tests register images and gates before requesting them, because a gate is used
 * up by the first decode that finds it.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/GraphicsRenderer.h"
#include "media/SurfaceManager.h"
#include "support/SurfaceRenderer.h"

namespace {

// Makes plain in-memory surfaces and remembers them, to see which ones are still alive.
class FakeRenderer : public SurfaceRenderer {
public:
    // The loader thread creates surfaces while the test thread reads Created, hence the lock; only
    // a weak pointer is kept, so recording a surface never keeps it alive.
    SurfacePtr CreateSurface() override {
        std::lock_guard<std::mutex> lock(mutex);
        auto surface = SurfaceRenderer::CreateSurface();
        created.push_back(surface);
        return surface;
    }

    // Returns a copy taken under the lock, so callers iterate without holding the mutex while the
    // loader keeps adding.
    std::vector<std::weak_ptr<ISurface>> Created() {
        std::lock_guard<std::mutex> lock(mutex);
        return created;
    }
    // Also true when nothing was created at all.
    bool AllFreed() {
        for (const auto& surface : Created())
            if (!surface.expired()) return false;
        return true;
    }

private:
    std::mutex mutex;
    std::vector<std::weak_ptr<ISurface>> created;
};

// The decoder under the test's control: known names decode into an 8-bit surface of the given
// byte count (bytes x 1), unknown names fail; a gated name's next decode blocks until opened.
class FakeImages {
public:
    // A second Add for the same name replaces the size; a name never added makes Decode fail.
    void Add(const std::string& name, int bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        sizes[name] = bytes;
    }
    // Only the next decode of the name blocks, since Decode erases the name from gated when it
    // enters the gate.
    void Gate(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        gated.insert(name);
    }
    // Returns only once a decode has entered the gate; Open takes the name out of blocked again.
    void WaitUntilBlocked(const std::string& name) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return blocked.count(name) > 0; });
    }
    // opened is never cleared, so a name gated again after Open does not block.
    void Open(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        blocked.erase(name);
        opened.insert(name);
        changed.notify_all();
    }
    // Runs inside the next decodes of name.
    void During(const std::string& name, std::function<void()> action) {
        std::lock_guard<std::mutex> lock(mutex);
        actions[name] = std::move(action);
    }
    // Counts every decode attempt, including failed and blocked ones; operator[] gives 0 for a
    // name never decoded.
    int Calls(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        return calls[name];
    }
    // The lambda captures this, so FakeImages must outlive the manager; the fixture declares
    // images before manager, so the manager is destroyed first.
    SurfaceDecoder Decoder() {
        return [this](const SurfacePtr& surface, const std::string& name) { return Decode(surface, name); };
    }

private:
    bool Decode(const SurfacePtr& surface, const std::string& name) {
        std::function<void()> action;
        int bytes = -1;
        {
            // The count goes up before the gate, so a decode that is still blocked is already
            // counted.
            std::unique_lock<std::mutex> lock(mutex);
            ++calls[name];
            if (gated.erase(name)) {
                blocked.insert(name);
                changed.notify_all();
                // The wait releases the mutex, which lets Open and WaitUntilBlocked run on the
                // test thread.
                changed.wait(lock, [&] { return opened.count(name) > 0; });
            }
            // The action and size are copied under the lock, but the action runs after the lock is
            // released, so it can call the manager, which may decode and re-enter Decode without
            // deadlocking on this mutex.
            if (auto found = actions.find(name); found != actions.end()) action = found->second;
            if (auto found = sizes.find(name); found != sizes.end()) bytes = found->second;
        }
        if (action) action();
        // Failure is reported as true, as with Create: an unknown name (bytes still -1) fails
        // without touching the surface. Otherwise the result is Create's, for a bytes x 1 A8
        // surface, so 100 bytes give 100 held bytes.
        return bytes < 0 || surface->Create(bytes, 1, SURFACE_A8, 0);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> sizes;
    std::map<std::string, int> calls;
    // gated holds names whose next decode will block, blocked holds names whose decode waits now,
    // and opened holds names Open has released.
    std::set<std::string> gated, blocked, opened;
    std::map<std::string, std::function<void()>> actions;
};

// Tells the test when a request starts waiting for the loader.
class WaitWatchingManager : public CSurfaceManager {
public:
    using CSurfaceManager::CSurfaceManager;
    // Until that many requests wait, or one returned without waiting.
    void WaitForWaiters(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        // The returned flag lets a request that never waited end the wait, so the test fails on
        // its Waits check instead of hanging.
        changed.wait(lock, [&] { return waits >= count || returned; });
    }
    void NoteReturned() {
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
        changed.notify_all();
    }
    int Waits() {
        std::lock_guard<std::mutex> lock(mutex);
        return waits;
    }

protected:
    // Counts each call and wakes WaitForWaiters; the name is not used.
    void OnWaitForLoader(const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++waits;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int waits = 0;
    bool returned = false;
};

class SurfaceManagerTest : public ::testing::Test {
protected:
    void Make(int cacheLimit) {
        // The limit is in the same bytes as GetHeldBytes, as the tests' numbers show.
        manager = std::make_unique<WaitWatchingManager>(renderer, images.Decoder(), cacheLimit);
    }
    // Waits until the loader has taken every request off the queue; a published image is in
    // the loaded map by then, since both happen under one hold of the lock.
    void WaitUntilQueueEmpty() {
        // The loop has no timeout, so a loader that never empties its queue hangs the test here.
        while (manager->IsLoading())
            std::this_thread::yield();
    }
    bool IsLoaded(const std::string& name) { return manager->GetLoadedMap().count(name) > 0; }
    bool IsCached(const std::string& name) { return manager->GetCacheMap().count(name) > 0; }

    std::shared_ptr<FakeRenderer> renderer = std::make_shared<FakeRenderer>();
    FakeImages images;
    std::unique_ptr<WaitWatchingManager> manager;
};

TEST_F(SurfaceManagerTest, EachGetAddsAReferenceAndTheLastReleaseCaches) {
    images.Add("a", 100);
    Make(1000);
    SurfacePtr first = manager->GetSurface("a");
    // The synchronous second request finds the loaded surface: the same pointer, a second
    // reference and no second decode.
    SurfacePtr second = manager->GetSurface("a", false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(images.Calls("a"), 1);
    EXPECT_EQ(manager->GetSurfaceName(first), "a");
    EXPECT_EQ(manager->GetHeldBytes(), 100);

    manager->ReleaseSurface(first);
    EXPECT_TRUE(IsLoaded("a"));
    EXPECT_FALSE(IsCached("a"));
    manager->ReleaseSurface(first);
    EXPECT_FALSE(IsLoaded("a"));
    EXPECT_TRUE(IsCached("a"));
    // The name lookup covers loaded surfaces only, so a cached surface has no name.
    EXPECT_EQ(manager->GetSurfaceName(first), std::nullopt);
    EXPECT_EQ(manager->GetHeldBytes(), 100);

    // A cached image comes back with one reference and without decoding.
    EXPECT_EQ(manager->GetSurface("a"), first);
    EXPECT_EQ(images.Calls("a"), 1);
    // Unbind on a name that is only cached leaves it in the cache.
    manager->Unbind("a");
    EXPECT_TRUE(IsCached("a"));
}

TEST_F(SurfaceManagerTest, WithALimitOfZeroTheLastReleaseFreesTheSurface) {
    images.Add("a", 100);
    Make(0);
    std::weak_ptr<ISurface> watched = manager->GetSurface("a");
    EXPECT_EQ(manager->GetHeldBytes(), 100);
    // lock() makes a temporary owner for the call; once the call returns, the weak pointer is the
    // only thing left.
    manager->ReleaseSurface(watched.lock());
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(IsCached("a"));
    EXPECT_EQ(manager->GetHeldBytes(), 0);
}

TEST_F(SurfaceManagerTest, ReleasedSurfacesAreCachedOnlyWhileEverythingHeldFits) {
    images.Add("big", 600000);
    images.Add("first", 300000);
    images.Add("second", 300000);
    Make(1000000);
    SurfacePtr big = manager->GetSurface("big");
    SurfacePtr first = manager->GetSurface("first");
    // 600000 held plus 300000 cached is 900000, within 1000000, so first is cached.
    manager->ReleaseSurface(first);
    EXPECT_TRUE(IsCached("first"));
    EXPECT_EQ(manager->GetHeldBytes(), 900000);

    SurfacePtr second = manager->GetSurface("second");
    EXPECT_EQ(manager->GetHeldBytes(), 1200000);
    // Keeping second would hold 1200000, over the limit, so it is freed at once and held bytes
    // fall back to 900000; the held big surface is never evicted to make room.
    manager->ReleaseSurface(second);
    EXPECT_FALSE(IsCached("second"));
    EXPECT_EQ(manager->GetHeldBytes(), 900000);
    EXPECT_TRUE(IsLoaded("big"));
}

TEST_F(SurfaceManagerTest, TrimDropsTheOldestAndARequestedSurfaceLeavesTheAgeOrder) {
    for (const char* name : {"a", "b", "c", "d", "e"})
        images.Add(name, 100);
    Make(250);
    for (const char* name : {"a", "b"})
        manager->ReleaseSurface(manager->GetSurface(name));
    // a is taken back from the cache and released again, so it is now younger than b.
    manager->ReleaseSurface(manager->GetSurface("a"));
    // The miss trims first, when 200 bytes already fit under 250, and then loads c to 300.
    SurfacePtr c = manager->GetSurface("c");
    EXPECT_EQ(manager->GetHeldBytes(), 300);
    // Dropping the oldest entry, b, brings 300 down to 200, which fits.
    manager->TrimCache();
    EXPECT_FALSE(IsCached("b"));
    EXPECT_TRUE(IsCached("a"));
    EXPECT_EQ(manager->GetHeldBytes(), 200);

    // A miss trims before it loads, so the bytes may exceed the limit until the next miss.
    manager->ReleaseSurface(c);
    // Cache {a, c} holds 200 bytes, which fits, so nothing is trimmed before d loads and 300 is
    // held.
    SurfacePtr d = manager->GetSurface("d");
    EXPECT_TRUE(IsCached("a") && IsCached("c"));
    EXPECT_EQ(manager->GetHeldBytes(), 300);
    // Now 300 exceeds 250, so the oldest entry, a, goes before e loads: 200 plus 100.
    SurfacePtr e = manager->GetSurface("e");
    EXPECT_FALSE(IsCached("a"));
    EXPECT_TRUE(IsCached("c"));
    EXPECT_EQ(manager->GetHeldBytes(), 300);
}

TEST_F(SurfaceManagerTest, PurgingRemovesOnlyCachedSurfaces) {
    for (const char* name : {"a", "b", "c", "held"})
        images.Add(name, 10);
    Make(1000);
    SurfacePtr held = manager->GetSurface("held");
    SurfacePtr b = manager->GetSurface("b");
    manager->ReleaseSurface(b);
    for (const char* name : {"a", "c"})
        manager->ReleaseSurface(manager->GetSurface(name));
    EXPECT_EQ(manager->GetHeldBytes(), 40);

    // The cache holds b, a and c at 10 each, plus held; purging by name and by pointer removes a
    // and b.
    manager->PurgeCached("a");
    manager->PurgeCached(b);
    EXPECT_EQ(manager->GetCacheMap().size(), 1u);
    EXPECT_EQ(manager->GetHeldBytes(), 20);
    // Purging a surface that is still referenced, by name or by pointer, and purging an unknown
    // name are all expected to leave everything as it was.
    manager->PurgeCached("held");
    manager->PurgeCached(held);
    manager->PurgeCached("unknown");
    manager->PurgeCache();
    EXPECT_TRUE(manager->GetCacheMap().empty());
    EXPECT_TRUE(IsLoaded("held"));
    EXPECT_EQ(manager->GetHeldBytes(), 10);
}

TEST_F(SurfaceManagerTest, FailedLoadsLeaveTheNameAbsentAndAreTriedAgain) {
    Make(1000);
    // Each of the three requests decodes again, because a failure is not remembered; the
    // asynchronous one fails on the loader thread.
    EXPECT_EQ(manager->GetSurface("missing"), nullptr);
    EXPECT_EQ(manager->GetSurface("missing", true), nullptr);
    WaitUntilQueueEmpty();
    EXPECT_FALSE(IsLoaded("missing"));
    EXPECT_EQ(manager->GetSurface("missing"), nullptr);
    EXPECT_EQ(images.Calls("missing"), 3);
    EXPECT_EQ(manager->GetHeldBytes(), 0);

    // Releasing a surface the manager never made, or null, is expected to be ignored.
    manager->ReleaseSurface(std::make_shared<CSurface>());
    manager->ReleaseSurface(nullptr);
    manager->Unbind("missing");
    EXPECT_TRUE(manager->GetLoadedMap().empty());
}

TEST_F(SurfaceManagerTest, AsyncRequestsForOneNameQueueOnceAndEndWithOneReference) {
    images.Add("a", 100);
    images.Gate("a");
    Make(1000);
    // The gate keeps the first request inside the decode while the second arrives, so the second
    // finds it already queued.
    EXPECT_EQ(manager->GetSurface("a", true), nullptr);
    EXPECT_EQ(manager->GetSurface("a", true), nullptr);
    EXPECT_TRUE(manager->IsLoading("a"));
    images.Open("a");
    WaitUntilQueueEmpty();
    EXPECT_EQ(images.Calls("a"), 1);
    // Two requests produce one decode, one surface and, as the single release below shows, one
    // reference.
    EXPECT_EQ(renderer->Created().size(), 1u);

    SurfacePtr surface = manager->GetLoadedMap()["a"];
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(manager->GetSurfaceName(surface), "a");
    manager->ReleaseSurface(surface);
    EXPECT_TRUE(IsCached("a"));
    EXPECT_EQ(manager->GetHeldBytes(), 100);
}

TEST_F(SurfaceManagerTest, UnbindAndClearWithdrawQueuedRequestsWithoutPublishing) {
    for (const char* name : {"a", "b", "c", "d", "e"})
        images.Add(name, 100);
    images.Gate("a");
    Make(1000);
    for (const char* name : {"a", "b", "c"})
        manager->GetSurface(name, true);
    images.WaitUntilBlocked("a");
    // a is blocked in its decode and b is queued behind it; both are withdrawn.
    manager->Unbind("a"); // being decoded
    manager->Unbind("b"); // waiting behind it
    EXPECT_FALSE(manager->IsLoading("a"));
    EXPECT_FALSE(manager->IsLoading("b"));
    images.Open("a");
    WaitUntilQueueEmpty();
    // The finished decode of a did not take c's place.
    EXPECT_FALSE(IsLoaded("a"));
    // c, queued after the withdrawn requests, still loads, and only its 100 bytes are held.
    EXPECT_TRUE(IsLoaded("c"));
    EXPECT_EQ(images.Calls("b"), 0);
    EXPECT_EQ(manager->GetHeldBytes(), 100);

    images.Gate("d");
    manager->GetSurface("d", true);
    manager->GetSurface("e", true);
    images.WaitUntilBlocked("d");
    // d is at the gate and e is queued; the queue is emptied while d's decode is still running.
    manager->ClearLoadQueue();
    EXPECT_FALSE(manager->IsLoading());
    images.Open("d");
    manager->StopLoader(); // lets the decode in progress finish
    // Only c is loaded; d's finished decode is dropped, and e is never decoded.
    EXPECT_EQ(manager->GetLoadedMap().size(), 1u);
    EXPECT_EQ(images.Calls("e"), 0);
    manager->Unbind("c");
    manager->PurgeCache();
    // The surfaces made for the discarded decodes of a and d must be gone as well.
    EXPECT_TRUE(renderer->AllFreed());
    EXPECT_EQ(manager->GetHeldBytes(), 0);
}

TEST_F(SurfaceManagerTest, SyncRequestBehindTheFrontLoadsAtOnce) {
    images.Add("a", 100);
    images.Add("b", 50);
    images.Gate("a");
    Make(1000);
    manager->GetSurface("a", true);
    manager->GetSurface("b", true);
    images.WaitUntilBlocked("a");
    // b is queued behind the blocked a, so this request takes b off the queue and decodes it on
    // this thread.
    SurfacePtr b = manager->GetSurface("b");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(manager->IsLoading("b"));
    EXPECT_TRUE(manager->IsLoading("a"));

    images.Open("a");
    WaitUntilQueueEmpty();
    EXPECT_TRUE(IsLoaded("a"));
    // The loader does not decode b a second time, so 100 + 50 bytes are held.
    EXPECT_EQ(images.Calls("b"), 1);
    EXPECT_EQ(manager->GetHeldBytes(), 150);
    manager->ReleaseSurface(b);
    EXPECT_TRUE(IsCached("b"));
}

TEST_F(SurfaceManagerTest, SyncRequestForTheFrontWaitsForTheLoader) {
    images.Add("a", 100);
    images.Gate("a");
    Make(1000);
    manager->GetSurface("a", true);
    images.WaitUntilBlocked("a");
    SurfacePtr result;
    std::thread waiter([&] {
        result = manager->GetSurface("a");
        manager->NoteReturned();
    });
    // Opening the gate only after the waiter is counted makes sure the test covers the wait
    // itself, not a request arriving after the decode finished.
    manager->WaitForWaiters(1);
    images.Open("a");
    waiter.join();
    EXPECT_EQ(manager->Waits(), 1);

    ASSERT_NE(result, nullptr);
    // The waiter receives the surface the loader made, the first one created.
    EXPECT_EQ(result, renderer->Created().at(0).lock());
    EXPECT_EQ(images.Calls("a"), 1);
    // One reference for the queued request, one for the waiter.
    manager->ReleaseSurface(result);
    EXPECT_TRUE(IsLoaded("a"));
    manager->ReleaseSurface(result);
    EXPECT_TRUE(IsCached("a"));
}

TEST_F(SurfaceManagerTest, FailedDecodeAtTheFrontWakesTheWaiter) {
    images.Gate("bad");
    Make(1000);
    manager->GetSurface("bad", true);
    images.WaitUntilBlocked("bad");
    // Starting from a non-null surface proves that the call below really returned null.
    SurfacePtr result = std::make_shared<CSurface>();
    std::thread waiter([&] {
        result = manager->GetSurface("bad", false);
        manager->NoteReturned();
    });
    manager->WaitForWaiters(1);
    images.Open("bad");
    waiter.join();
    EXPECT_EQ(manager->Waits(), 1);

    // The waiter found the request gone and tried the image itself.
    EXPECT_EQ(result, nullptr);
    // One decode by the loader and one by the waiter after it found the request gone.
    EXPECT_EQ(images.Calls("bad"), 2);
    EXPECT_FALSE(manager->IsLoading());
    EXPECT_TRUE(manager->GetLoadedMap().empty());
}

TEST_F(SurfaceManagerTest, NestedRequestForTheFrontLoadsItselfInsteadOfWaitingUnderTheLock) {
    images.Add("a", 100);
    images.Add("outer", 10);
    images.Gate("a");
    Make(1000);
    manager->GetSurface("a", true);
    images.WaitUntilBlocked("a");
    // A decode on this thread runs under the manager's lock; a request made from inside it
    // cannot wait, since its wait would not free the lock the loader needs.
    SurfacePtr nested;
    // The action runs inside the decode of outer on this thread and requests a, which the loader
    // is decoding behind its gate.
    images.During("outer", [&] { nested = manager->GetSurface("a"); });
    SurfacePtr outer = manager->GetSurface("outer");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(manager->Waits(), 0);
    EXPECT_FALSE(manager->IsLoading("a"));
    // Two decodes of a: the loader's, still blocked, and the nested one, which removed a from the
    // queue.
    EXPECT_EQ(images.Calls("a"), 2);

    images.Open("a");
    manager->StopLoader();
    EXPECT_EQ(manager->GetLoadedMap()["a"], nested);
    // The loader started before outer, so its surface for a is the first one created; with nested
    // already loaded, it is freed.
    EXPECT_TRUE(renderer->Created().at(0).expired()); // the loader's result was discarded
    manager->ReleaseSurface(nested);
    EXPECT_TRUE(IsCached("a"));
    // The nested a (100 bytes) plus outer (10 bytes), which the test still holds.
    EXPECT_EQ(manager->GetHeldBytes(), 110);
}

TEST_F(SurfaceManagerTest, StoppedLoaderKeepsRequestsQueuedAndStartResumes) {
    images.Add("a", 100);
    images.Add("b", 100);
    Make(1000);
    manager->StopLoader();
    // A second stop is expected to do nothing; a third comes from the destructor.
    manager->StopLoader();
    manager->GetSurface("a", true);
    manager->GetSurface("b", true);
    EXPECT_TRUE(manager->IsLoading("a"));
    EXPECT_TRUE(manager->IsLoading("b"));
    EXPECT_EQ(images.Calls("a") + images.Calls("b"), 0);

    // No loader will finish the front request, so a request for it loads it here.
    SurfacePtr a = manager->GetSurface("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(manager->Waits(), 0);
    EXPECT_FALSE(manager->IsLoading("a"));
    EXPECT_TRUE(manager->IsLoading("b"));

    manager->StartLoader();
    // A second start is expected to do nothing.
    manager->StartLoader();
    WaitUntilQueueEmpty();
    EXPECT_TRUE(IsLoaded("b"));
    EXPECT_EQ(images.Calls("b"), 1);
}

TEST_F(SurfaceManagerTest, DestructionDuringADecodeJoinsTheLoaderAndFreesEverything) {
    for (const char* name : {"a", "b", "c"})
        images.Add(name, 100);
    images.Gate("a");
    Make(1000);
    for (const char* name : {"a", "b", "c"})
        manager->GetSurface(name, true);
    // c is queued behind the blocked a, so this synchronous request loads c here, and the test
    // keeps a reference to it.
    SurfacePtr c = manager->GetSurface("c");
    images.WaitUntilBlocked("a");
    // The destructor joins the loader, which is blocked in a's decode, so it runs on another
    // thread while this one opens the gate.
    std::thread destroyer([&] { manager.reset(); });
    images.Open("a");
    destroyer.join();

    EXPECT_EQ(images.Calls("a"), 1);
    // Dropping the test's own reference to c is needed before every created surface can be freed.
    c.reset();
    EXPECT_TRUE(renderer->AllFreed());
}

} // namespace

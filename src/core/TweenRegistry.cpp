#include "core/TweenRegistry.h"

#include <climits>
#include <map>
#include <utility>

namespace {

// Ordered by id, so that a sweep runs tweens in the order they were registered.
using TweenMap = std::map<int, std::unique_ptr<ITween>>;

struct Registry {
    TweenMap main;
    TweenMap pending;
    uint32_t nextId = 1;
    bool sweeping = false;
    int busy = 0; // nesting depth of calls that run tween code
    bool clearRequested = false;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

void ClearNow(Registry& r) {
    // Move the maps out first: a destructor that touches the registry sees it already empty.
    TweenMap main = std::move(r.main);
    TweenMap pending = std::move(r.pending);
    r.main.clear();
    r.pending.clear();
    r.clearRequested = false;
}

// Marks the registry busy while tween code runs, and carries out a clear requested meanwhile
// once the outermost such call is done.
class BusyScope {
public:
    explicit BusyScope(Registry& r) : r(r) { ++r.busy; }
    ~BusyScope() {
        if (--r.busy == 0 && r.clearRequested) ClearNow(r);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Registry& r;
};

} // namespace

int RegisterTween(std::unique_ptr<ITween> tween) {
    if (!tween) return 0;
    Registry& r = TheRegistry();
    int id;
    do {
        id = static_cast<int>(r.nextId);
        r.nextId = r.nextId >= static_cast<uint32_t>(INT_MAX) ? 1 : r.nextId + 1;
    } while (r.main.count(id) || r.pending.count(id)); // only after the counter wrapped
    (r.sweeping ? r.pending : r.main).emplace(id, std::move(tween));
    return id;
}

ITween* FindTweenById(int id) {
    Registry& r = TheRegistry();
    if (auto it = r.main.find(id); it != r.main.end()) return it->second.get();
    if (auto it = r.pending.find(id); it != r.pending.end()) return it->second.get();
    return nullptr;
}

void FinishTweenById(int id) {
    Registry& r = TheRegistry();
    BusyScope scope(r);
    if (ITween* tween = FindTweenById(id)) tween->Finish();
}

void UpdateTweens(uint64_t now) {
    Registry& r = TheRegistry();
    if (r.sweeping) return;
    BusyScope scope(r);
    r.sweeping = true;
    // Callbacks cannot erase from the main map: new tweens go to the pending map and a clear
    // is deferred, so only this loop erases, and only the entry it stands on.
    for (auto it = r.main.begin(); it != r.main.end() && !r.clearRequested;) {
        if (!it->second->Update(now)) {
            ++it;
            continue;
        }
        // Unlink before deleting, so the tween's destructor sees a consistent registry.
        std::unique_ptr<ITween> done = std::move(it->second);
        it = r.main.erase(it);
    }
    r.sweeping = false;
    for (auto& [id, tween] : r.pending)
        r.main.emplace(id, std::move(tween));
    r.pending.clear();
}

void ClearTweenRegistries() {
    Registry& r = TheRegistry();
    if (r.busy > 0)
        r.clearRequested = true;
    else
        ClearNow(r);
}

size_t GetTweenCount() {
    const Registry& r = TheRegistry();
    return r.main.size() + r.pending.size();
}

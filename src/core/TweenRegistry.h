#pragma once

#include <cstdint>
#include <memory>

#include "core/Tween.h"

// The process-wide tween registry. The engine sweeps it once per frame; a tween stays registered
// until the sweep in which its Update reports it finished, and is then deleted. Keep ids, never
// pointers, across frames. Main thread only (no lock).

// Takes ownership and returns the tween's id (ids start at 1 and are not reused); 0 for a null
// tween. A tween registered during a sweep waits in the pending map and is first updated by the
// next sweep.
int RegisterTween(std::unique_ptr<ITween> tween);

// The tween with this id (registered or pending), else null. Do not keep the pointer.
ITween* FindTweenById(int id);

// Finish on the tween with this id, if there is one; the next sweep deletes it.
void FinishTweenById(int id);

// Advances every registered tween to `now`, deletes the finished ones, then registers the
// pending ones. A sweep started from inside a sweep (from a tween's callback) does nothing.
void UpdateTweens(uint64_t now);

// Deletes every tween. Called from a tween's callback (during a sweep or a FinishTweenById),
// it takes effect when that call returns, so no tween is deleted while it runs.
void ClearTweenRegistries();

// Number of tweens in the main and the pending map.
size_t GetTweenCount();

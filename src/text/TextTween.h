#pragma once

#include <cstdint>

#include "text/TextLayer.h"

// Starts one text tween of `record` on `target` (a character or a block) after `delay` ms and
// returns its id, or 0 when the record animates nothing. An in-tween sets its start value at
// once, so a character that waits for its turn already shows it.
int32_t StartTextTween(IDisplayObject& target, const CTextLayer::CTweenInfo& record, int64_t delay);

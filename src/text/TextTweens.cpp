// Text tweens: the order in which the characters of a page start, the tweens on characters and
// blocks, and the saved form of a tween record.

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "core/SavedFields.h"
#include "core/Tween.h"
#include "core/TweenRegistry.h"
#include "text/TextTween.h"

namespace {

// A uniform index below `n` from the C library's generator (which only the scripts seed, so an
// unseeded run deals the same orders again).
size_t RandomBelow(size_t n) {
    const unsigned long range = static_cast<unsigned long>(RAND_MAX) + 1ul;
    const unsigned long limit = range - range % n;
    unsigned long r;
    do {
        r = static_cast<unsigned long>(std::rand());
    } while (r >= limit);
    return r % n;
}

template <class T> std::deque<T> Shuffled(std::deque<T> list) {
    for (size_t i = list.size(); i > 1; --i)
        std::swap(list[i - 1], list[RandomBelow(i)]);
    return list;
}

template <class T> T TakeFront(std::deque<T>& list) {
    // The lists are made for the same blocks they are dealt to; an exhausted one starts at once.
    if (list.empty()) return T();
    const T value = list.front();
    list.pop_front();
    return value;
}

uint32_t ClampMs(double ms) {
    if (!(ms > 0.0)) return 0;
    if (ms >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(ms);
}

// The difference of a record saved before the format marker: alpha in 0-255, scales in 16.16.
float OldDiff(int32_t param, int32_t v) {
    switch (param) {
    case 2: return static_cast<float>(v) / 255.0f;
    case 3:
    case 4: {
        // Whole part floored and the fraction counted up from it, so -1.5 (0xFFFE8000) reads
        // back as -1.5; a remainder with the sign of v would add it to the floored part twice.
        const int32_t high = v >> 16;
        const int32_t low = v & 0xFFFF;
        return static_cast<float>(high * 100 + ((low * 100) >> 16)) / 100.0f;
    }
    default: return static_cast<float>(v);
    }
}

} // namespace

int32_t StartTextTween(IDisplayObject& target, const CTextLayer::CTweenInfo& record, int64_t delay) {
    IDisplayObject* t = &target;
    float value = 0.0f;
    std::function<void(float)> setter;
    switch (record.param) {
    case 0: value = t->GetLeft(), setter = [t](float v) { t->SetLeft(v); }; break;
    case 1: value = t->GetTop(), setter = [t](float v) { t->SetTop(v); }; break;
    case 2: value = t->GetAlpha(), setter = [t](float v) { t->SetAlpha(v); }; break;
    case 3: value = t->GetXScale(), setter = [t](float v) { t->SetXScale(v); }; break;
    case 4: value = t->GetYScale(), setter = [t](float v) { t->SetYScale(v); }; break;
    case 5: value = t->GetRotate(), setter = [t](float v) { t->SetRotate(v); }; break;
    default: return 0;
    }
    float from = value;
    float to = value + record.diff;
    if (!record.out) {
        from = value + record.diff;
        to = value;
        setter(from);
    }
    auto tween = std::make_unique<TTween<float>>(std::move(setter), from, to, ClampMs(record.time),
                                                 ClampMs(static_cast<double>(delay)));
    tween->ease = record.ease;
    tween->yoyoCount = record.yoyo;
    return RegisterTween(std::move(tween));
}

int32_t CTextLayer::COneBlock::GetTweenIndex() const {
    if (!baseChars.empty()) return GetFirstCharIndex();
    if (!rubyChars.empty()) return rubyChars.front()->index;
    return 0;
}

void CTextLayer::CollectCharOrder(int32_t start, OrderList& order, RubyOrderList& rubyOrder,
                                  OrderList& blockOrder) const {
    order.clear();
    rubyOrder.clear();
    blockOrder.clear();
    int32_t next = 0;
    int32_t before = 0;
    for (const LinePtr& line : lines) {
        for (const BlockPtr& block : line->blocks) {
            blockOrder.push_back(before);
            const int32_t bodyCount = static_cast<int32_t>(block->baseChars.size());
            before += bodyCount;
            if (block->GetTweenIndex() < start) continue;
            // A ruby without body text starts at the running count, all of it at once.
            const int32_t first = next;
            next += bodyCount;
            for (int32_t k = 0; k < bodyCount; ++k)
                order.push_back(first + k);
            const size_t rubyCount = block->rubyChars.size();
            if (rubyCount == 0) continue;
            const float step = static_cast<float>(bodyCount) / static_cast<float>(rubyCount);
            for (size_t k = 0; k < rubyCount; ++k)
                rubyOrder.push_back(static_cast<float>(first) + step * static_cast<float>(k));
        }
    }
}

void CTextLayer::StartTweenList(const TweenList& list, int32_t start, TweenIdSet& ids) {
    OrderList order;
    RubyOrderList rubyOrder;
    OrderList blockOrder;
    CollectCharOrder(start, order, rubyOrder, blockOrder);
    const OrderList randomOrder = Shuffled(order);
    const RubyOrderList randomRubyOrder = Shuffled(rubyOrder);
    const OrderList randomBlockOrder = Shuffled(blockOrder);
    for (const CTweenInfo& record : list) {
        OrderList body = record.randomdelay ? (record.entire ? randomBlockOrder : randomOrder)
                                            : (record.entire ? blockOrder : order);
        RubyOrderList ruby = record.randomdelay ? randomRubyOrder : rubyOrder;
        for (const LinePtr& line : lines)
            line->StartTweens(start, record, body, ruby, ids);
    }
}

void CTextLayer::COneLine::StartTweens(int32_t start, const CTweenInfo& record, OrderList& order,
                                       RubyOrderList& rubyOrder, TweenIdSet& ids) {
    for (const BlockPtr& block : blocks)
        if (block->GetTweenIndex() >= start) block->StartTweens(record, order, rubyOrder, ids);
}

void CTextLayer::COneBlock::StartTweens(const CTweenInfo& record, OrderList& order, RubyOrderList& rubyOrder,
                                        TweenIdSet& ids) {
    if (record.entire) {
        const int32_t n = TakeFront(order);
        ids.insert(StartTextTween(*this, record, int64_t(record.delay) * n));
        return;
    }
    for (const CharPtr& c : baseChars) {
        const int32_t n = TakeFront(order);
        if (c->glyphLayer != nullptr) ids.insert(StartTextTween(*c, record, int64_t(record.delay) * n));
    }
    // Ruby tweens are kept in the set too: the layer finishes every tween of its sets before
    // its characters go, and a tween left out would outlive the character it drives.
    for (const CharPtr& c : rubyChars) {
        const float f = TakeFront(rubyOrder);
        if (c->glyphLayer == nullptr) continue;
        const double ms = std::trunc(static_cast<double>(record.delay) * static_cast<double>(f));
        ids.insert(StartTextTween(*c, record, static_cast<int64_t>(std::fmax(std::fmin(ms, 9e18), -9e18))));
    }
}

void CTextLayer::CTweenInfo::Serialize(CSerializer& archive) {
    const uint32_t marker = 1;
    archive.WriteField(marker, TweenField::kMarker);
    archive.WriteField(param, TweenField::kParam);
    archive.WriteField(entire, TweenField::kEntire);
    archive.WriteField(ease, TweenField::kEase);
    archive.WriteField(diff, TweenField::kDiff);
    archive.WriteField(time, TweenField::kTime);
    archive.WriteField(delay, TweenField::kDelay);
    archive.WriteField(randomdelay, TweenField::kRandomDelay);
    archive.WriteField(yoyo, TweenField::kYoyo);
    archive.WriteField(out, TweenField::kOut);
}

void CTextLayer::CTweenInfo::Deserialize(CSerializer& archive) {
    uint32_t marker = 0;
    archive.ReadField(marker, TweenField::kMarker);
    archive.ReadField(param, TweenField::kParam);
    archive.ReadField(entire, TweenField::kEntire);
    archive.ReadField(ease, TweenField::kEase);
    if (marker != 0) {
        archive.ReadField(diff, TweenField::kDiff);
    } else if (!archive.SeekField(TweenField::kDiff, false) && archive.Remaining() >= 4) {
        int32_t old = 0;
        archive.ReadField(old, TweenField::kDiff);
        diff = OldDiff(param, old);
    }
    archive.ReadField(time, TweenField::kTime);
    archive.ReadField(delay, TweenField::kDelay);
    archive.ReadField(randomdelay, TweenField::kRandomDelay);
    archive.ReadField(yoyo, TweenField::kYoyo);
    archive.ReadField(out, TweenField::kOut);
}

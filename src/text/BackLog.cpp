#include "text/BackLog.h"
#include "text/TweenSlot.h"

#include <algorithm>
#include <utility>

#include <boost/geometry/algorithms/envelope.hpp>
#include <boost/geometry/algorithms/expand.hpp>
#include <boost/geometry/geometries/box.hpp>

namespace {

bool IsFontTag(const std::string& name) { return name == "fontinit" || name == "font" || name == "/font"; }

bool HasPrint(const CBackLog::BlockList& blocks) {
    return std::any_of(blocks.begin(), blocks.end(), [](const CScriptBlock& b) { return b.name == "print"; });
}

// The "/font" blocks that close a style the page did not open itself: each returns to a style
// of the stack the page started with.
size_t CountUnmatchedFontEnds(const CBackLog::BlockList& blocks) {
    size_t unmatched = 0;
    size_t depth = 0;
    for (const CScriptBlock& block : blocks) {
        if (block.name == "font") {
            ++depth;
        } else if (block.name == "/font") {
            if (depth == 0)
                ++unmatched;
            else
                --depth;
        }
    }
    return unmatched;
}

CBackLog::CBox BoundingBox(const std::vector<HitPolygon>& polygons) {
    using Box = boost::geometry::model::box<HitPoint>;
    CBackLog::CBox result;
    bool any = false;
    Box total{HitPoint(0.0f, 0.0f), HitPoint(0.0f, 0.0f)};
    for (const HitPolygon& polygon : polygons) {
        if (polygon.outer().empty()) continue;
        Box one;
        boost::geometry::envelope(polygon, one);
        if (!any)
            total = one;
        else
            boost::geometry::expand(total, one);
        any = true;
    }
    // Nothing collected (no visible text): an empty box at the origin.
    if (!any) return result;
    result.maxX = total.max_corner().x() - total.min_corner().x();
    result.maxY = total.max_corner().y() - total.min_corner().y();
    return result;
}

// A tween list as a sequence of tween records; loading drops the records no plug-in reads.
void SyncTweens(CStateSync& sync, CTextLayer::TweenList& list, uint32_t tag) {
    CSerializer& archive = sync.Archive();
    if (sync.IsSaving()) {
        std::vector<CTweenSlot> slots(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            slots[i].info = list[i];
        archive.WriteObjectSequence(slots, tag);
        return;
    }
    // An untagged archive (the debug skip's round trip) is read by position: the field is there.
    if (!archive.IsUntagged() && archive.SeekField(tag, false)) return;
    std::vector<CTweenSlot> slots;
    archive.ReadObjectSequence(slots, tag);
    list.clear();
    for (const CTweenSlot& slot : slots)
        if (slot.handled) list.push_back(slot.info);
}

// A u32 count, then per element the sequence of one font stack's styles or one block list's
// blocks. Loading stops where the data cannot hold another list.
template <class Container> void SyncNestedLists(CStateSync& sync, Container& lists, uint32_t tag) {
    CSerializer& archive = sync.Archive();
    if (sync.IsSaving()) {
        const uint32_t count = static_cast<uint32_t>(lists.size());
        archive.WriteField(count, tag);
        for (const auto& list : lists)
            archive.WriteObjectSequence(list, 0);
        return;
    }
    // An untagged archive (the debug skip's round trip) is read by position: the field is there.
    if (!archive.IsUntagged() && archive.SeekField(tag, false)) return;
    uint32_t count = 0;
    archive.ReadField(count, tag);
    lists.clear();
    for (uint32_t i = 0; i < count; ++i) {
        // Each list needs at least its 4-byte count: a count the data cannot hold ends here.
        if (archive.Remaining() < 4) break;
        typename Container::value_type list;
        archive.ReadObjectSequence(list, 0);
        lists.push_back(std::move(list));
    }
}

} // namespace

// ---- CPage ----

void CBackLog::CPage::Sync(CStateSync& sync) {
    sync.Field(box.minX); // no number: read by position at the page's start
    sync.Field(box.minY, BacklogPageField::kTop);
    sync.Field(box.maxX, BacklogPageField::kRight);
    sync.Field(box.maxY, BacklogPageField::kBottom);
    sync.String(annotation, BacklogPageField::kAnnotation);
}

// ---- CBackLog ----

CBackLog::CBackLog(const std::shared_ptr<CLinkableTextLayer>& messageLayer, VoicePlayer voicePlayer)
    : CLayer(nullptr), voicePlayer(std::move(voicePlayer)) {
    if (messageLayer)
        templateLayer = std::dynamic_pointer_cast<CLinkableTextLayer>(messageLayer->Clone(true));
}

void CBackLog::AddPage(const std::shared_ptr<CLinkableTextLayer>& messageLayer, const FontStack& startFonts,
                       const BlockList& blocks, bool includeFont, const std::string& annotation) {
    if (!HasPrint(blocks)) return;
    if (pages.size() >= kMaxPages) {
        pages.pop_front();
        fontStacks.pop_front();
        blockLists.pop_front();
    }

    std::vector<HitPolygon> polygons;
    if (messageLayer) messageLayer->CollectHitPolygons(polygons, CMatrix2D(), true);
    CPage page;
    page.box = BoundingBox(polygons);
    page.annotation = annotation;
    pages.push_back(std::move(page));
    fontStacks.emplace_back();

    BlockList& stored = blockLists.emplace_back();
    if (!includeFont) {
        for (const CScriptBlock& block : blocks)
            if (!IsFontTag(block.name)) stored.push_back(block);
    } else {
        stored = blocks;
        if (startFonts.empty()) return;
        const size_t keep = std::min(CountUnmatchedFontEnds(blocks) + 1, startFonts.size());
        fontStacks.back().assign(startFonts.end() - static_cast<std::ptrdiff_t>(keep), startFonts.end());
    }

    if (!annotation.empty()) {
        for (CScriptBlock& block : stored)
            if (block.name == "print") block.params["annotation"] = annotation;
    }
}

void CBackLog::RenderPage(const FontStack& fonts, const BlockList& blocks, bool clearTop,
                          const std::shared_ptr<CLinkableTextLayer>& layer) {
    if (!layer) return;
    FontStack stack = fonts;
    if (clearTop)
        for (CFontProperty& style : stack)
            style.top = 0.0f;
    if (!stack.empty()) layer->GetStyle() = stack.back();

    // Pops a style the page opened; the style the page started in always stays.
    auto popStyle = [&] {
        if (stack.size() <= 1) return;
        stack.pop_back();
        layer->GetStyle() = stack.back();
    };
    auto styleFrom = [&](const CScriptBlock& block) {
        CFontProperty style(layer->GetStyle());
        style.FromAttributes(block.params, layer->GetCharset());
        return style;
    };

    bool inRuby = false;
    std::string rubyBase;
    std::string rubyText;
    for (const CScriptBlock& block : blocks) {
        const std::string& name = block.name;
        if (name == "print") {
            if (inRuby)
                rubyBase += block.GetParam("data");
            else
                layer->AddTextNoRest(block.GetParam("data"));
        } else if (name == "rt") {
            layer->NewLine(block.IsFlagOn("omitblankline"));
        } else if (name == "font") {
            CFontProperty style = styleFrom(block);
            if (clearTop) style.top = 0.0f;
            const std::string& exclude = block.GetParam("exclude_backlog");
            if (exclude.empty() || exclude == "0") layer->GetStyle() = style;
            stack.push_back(std::move(style));
        } else if (name == "/font") {
            popStyle();
        } else if (name == "ruby") {
            if (!inRuby) {
                inRuby = true;
                rubyBase.clear();
                rubyText = block.GetParam("text");
            }
        } else if (name == "/ruby") {
            if (inRuby) {
                inRuby = false;
                layer->AddWord(rubyBase, rubyText);
            }
        } else if (name == "voice") {
            CFontProperty style = styleFrom(block);
            layer->GetStyle() = style;
            stack.push_back(std::move(style));
            // Weak both ways: the link lives in the layer (which the backlog may hold), and a
            // loaded game replaces the backlog while the message layer keeps its links.
            std::weak_ptr<CBackLog> self = weak_from_this();
            std::weak_ptr<CLinkableTextLayer> target = layer;
            layer->StartLink(
                [self, target, voice = block] {
                    const auto backlog = self.lock();
                    const auto textLayer = target.lock();
                    if (backlog && textLayer) backlog->PlayVoice(voice, textLayer);
                },
                {}, {});
        } else if (name == "/voice") {
            layer->EndLink();
            popStyle();
        }
    }
    layer->ResetSceneTweens();
}

CBackLog::TweenList& CBackLog::GetPageTweenList(bool up, bool out) {
    if (up) return out ? backlog_up_out : backlog_up_in;
    return out ? backlog_down_out : backlog_down_in;
}

void CBackLog::PlayVoice(const CScriptBlock& voice, const std::shared_ptr<CLinkableTextLayer>& layer) {
    if (voicePlayer) voicePlayer(voice);
    if (layer) layer->EnableLinks();
}

void CBackLog::Sync(CStateSync& sync) {
    sync.ObjectSequence(pages, BacklogField::kPages);
    SyncNestedLists(sync, fontStacks, BacklogField::kFontStacks);
    SyncNestedLists(sync, blockLists, BacklogField::kBlockLists);
    SyncTweens(sync, backlog_down_in, BacklogField::kDownInTweens);
    SyncTweens(sync, backlog_down_out, BacklogField::kDownOutTweens);
    SyncTweens(sync, backlog_up_in, BacklogField::kUpInTweens);
    SyncTweens(sync, backlog_up_out, BacklogField::kUpOutTweens);
}

void CBackLog::Deserialize(CSerializer& archive) {
    ISyncable::Deserialize(archive);
    // Damaged data may hold lists of different lengths, or more pages than are kept.
    KeepPagesAligned();
}

void CBackLog::KeepPagesAligned() {
    // A damaged or partial archive can hold lists of different lengths; pages pair up by index
    // from the oldest, so the extra tail of the longer lists has no partner.
    const size_t common = std::min({pages.size(), fontStacks.size(), blockLists.size()});
    pages.resize(common);
    fontStacks.resize(common);
    blockLists.resize(common);
    while (pages.size() > kMaxPages) {
        pages.pop_front();
        fontStacks.pop_front();
        blockLists.pop_front();
    }
}

// How the backlog shows its pages: scroll mode in the layer tree, page mode in a message layer.

#include <boost/geometry/algorithms/envelope.hpp>
#include <boost/geometry/algorithms/intersects.hpp>
#include <boost/geometry/geometries/box.hpp>

#include "text/BackLog.h"

namespace {

using Box = boost::geometry::model::box<HitPoint>;

HitPolygon MovedDown(const HitPolygon& polygon, float dy) {
    HitPolygon moved;
    for (const HitPoint& point : polygon.outer())
        moved.outer().emplace_back(point.x(), point.y() + dy);
    return moved;
}

} // namespace

void CBackLog::SetTemplateLayer(const std::shared_ptr<CLinkableTextLayer>& messageLayer) {
    templateLayer =
        messageLayer ? std::dynamic_pointer_cast<CLinkableTextLayer>(messageLayer->Clone(true)) : nullptr;
}

void CBackLog::ClearPages() {
    ClearDisplayedPages();
    pages.clear();
    fontStacks.clear();
    blockLists.clear();
}

HitPolygon CBackLog::ViewPolygon(const CMatrix2D& world) const {
    if (!viewSource) return {};
    return TransformRectToPolygon(CMatrix2D::Inverse(world), viewSource());
}

bool CBackLog::IsVisible(size_t page, const HitPolygon& view) const {
    if (view.outer().empty()) return false;
    const CBox& placed = pages[page].placedBox;
    const Box box(HitPoint(placed.minX, placed.minY), HitPoint(placed.maxX, placed.maxY));
    return boost::geometry::intersects(box, view);
}

void CBackLog::ShowPage(size_t page) {
    CPage& shown = pages[page];
    shown.layer.reset();
    if (!templateLayer) return;
    shown.layer = std::dynamic_pointer_cast<CLinkableTextLayer>(templateLayer->Clone(true));
    if (!shown.layer) return;
    RenderPage(fontStacks[page], blockLists[page], true, shown.layer);
    shown.layer->SetTop(shown.offset);
}

void CBackLog::ReleasePage(int32_t page) {
    if (page >= 0 && static_cast<size_t>(page) < pages.size()) pages[static_cast<size_t>(page)].layer.reset();
}

bool CBackLog::IsDisplayedRangeValid() const {
    if (firstDisplayed == -1 && lastDisplayed == -1) return true;
    return firstDisplayed >= 0 && firstDisplayed <= lastDisplayed &&
           static_cast<size_t>(lastDisplayed) < pages.size();
}

void CBackLog::DropScrollDisplay() {
    // Every page, not only the range: a range that no longer fits the pages says nothing
    // about which of them still hold a layer.
    for (CPage& page : pages)
        page.layer.reset();
    firstDisplayed = lastDisplayed = -1;
    scrollMax = 0.0f;
    // Directly, since the clamped top refuses to move without a layout: the next layout starts
    // from the top, as after binding, so a text shorter than the screen is not left scrolled.
    CDisplayObject::SetTop(0.0f);
}

void CBackLog::HandleInput(const CMatrix2D& world, float alpha, uint32_t) {
    // A page shown in page mode keeps firstDisplayed for itself.
    if (pageModeLayer) return;
    if (!IsDisplayedRangeValid()) DropScrollDisplay();
    HitPolygon view = ViewPolygon(world);

    if (firstDisplayed == -1 && lastDisplayed == -1) {
        if (pages.empty()) return;
        const int32_t newest = static_cast<int32_t>(pages.size()) - 1;
        firstDisplayed = lastDisplayed = newest;
        float y = marginTop;
        for (CPage& page : pages) {
            page.offset = y;
            page.placedBox = page.box;
            page.placedBox.minY += y;
            page.placedBox.maxY += y;
            // The middle margin follows the last page too; the bottom margin comes on top.
            y += (page.box.maxY - page.box.minY) + 1.0f + marginMiddle;
        }
        const float total = y + marginBottom;
        ShowPage(static_cast<size_t>(newest));
        Box extent(HitPoint(0.0f, 0.0f), HitPoint(0.0f, 0.0f));
        if (!view.outer().empty()) boost::geometry::envelope(view, extent);
        scrollMax = (extent.max_corner().y() - extent.min_corner().y() + 1.0f) - total;
        const float before = GetTop();
        SetTop(scrollMax);
        if (GetTop() != before) {
            // This pass took the matrix at the old top, and clearing the flags after it would
            // forget the move, so the draw pass would show the pages unscrolled (and the next
            // input pass would look for them there): the matrix follows now, the change stays
            // pending for the draw, and the view follows the scroll too.
            RebuildMatrix();
            consumedFlags &= ~static_cast<uint32_t>(CHANGE_POSITION);
            view = MovedDown(view, before - GetTop());
        }
    }

    while (firstDisplayed < lastDisplayed && !IsVisible(static_cast<size_t>(firstDisplayed), view))
        ReleasePage(firstDisplayed++);
    while (firstDisplayed < lastDisplayed && !IsVisible(static_cast<size_t>(lastDisplayed), view))
        ReleasePage(lastDisplayed--);

    // A jump past the whole displayed run: start again from the first page in view.
    if (firstDisplayed == lastDisplayed && !IsVisible(static_cast<size_t>(firstDisplayed), view)) {
        for (size_t i = 0; i < pages.size(); ++i) {
            if (!IsVisible(i, view)) continue;
            ReleasePage(firstDisplayed);
            firstDisplayed = lastDisplayed = static_cast<int32_t>(i);
            ShowPage(i);
            break;
        }
    }

    for (int32_t i = firstDisplayed - 1; i >= 0 && IsVisible(static_cast<size_t>(i), view); --i) {
        firstDisplayed = i;
        ShowPage(static_cast<size_t>(i));
    }
    for (int32_t i = lastDisplayed + 1;
         static_cast<size_t>(i) < pages.size() && IsVisible(static_cast<size_t>(i), view); ++i) {
        lastDisplayed = i;
        ShowPage(static_cast<size_t>(i));
    }

    for (int32_t i = firstDisplayed; i <= lastDisplayed; ++i)
        if (const auto& layer = pages[static_cast<size_t>(i)].layer) layer->ProcessInput(world, alpha);
}

void CBackLog::Draw(const CMatrix2D& world, float alpha, uint32_t) {
    if (firstDisplayed < 0 || firstDisplayed > lastDisplayed) return;
    for (int32_t i = firstDisplayed; i <= lastDisplayed && static_cast<size_t>(i) < pages.size(); ++i)
        if (const auto& layer = pages[static_cast<size_t>(i)].layer) layer->Render(world, alpha);
}

void CBackLog::SetTop(float value) {
    if (!(scrollMax < 0.0f)) return;
    const float clamped = value < scrollMax ? scrollMax : (value > 0.0f ? 0.0f : value);
    CDisplayObject::SetTop(clamped);
}

uint32_t CBackLog::GetChangeFlags() const {
    uint32_t flags = CLayer::GetChangeFlags();
    if (firstDisplayed < 0) return flags;
    for (int32_t i = firstDisplayed; i <= lastDisplayed && static_cast<size_t>(i) < pages.size(); ++i)
        if (const auto& layer = pages[static_cast<size_t>(i)].layer) flags |= layer->GetChangeFlags();
    return flags;
}

void CBackLog::ClearChangeFlags() {
    CLayer::ClearChangeFlags();
    for (CPage& page : pages)
        if (page.layer) page.layer->ClearChangeFlags();
}

void CBackLog::PrepareScrollMode() {
    DropScrollDisplay();
    pageModeLayer.reset();
}

bool CBackLog::OpenPageMode(const std::shared_ptr<CLinkableTextLayer>& layer) {
    if (!layer || pages.empty()) return true;
    // The page takes firstDisplayed over; the scroll layout starts again once it is done.
    DropScrollDisplay();
    pageModeLayer = layer;
    const size_t newest = pages.size() - 1;
    firstDisplayed = static_cast<int32_t>(newest);
    RenderPage(fontStacks[newest], blockLists[newest], false, pageModeLayer);
    pageModeLayer->StartSceneTweens(backlog_down_in, true);
    return false;
}

bool CBackLog::TurnPage(bool older, bool newer) {
    if (!pageModeLayer) return true;
    // Pages dropped while one was shown: nothing left to turn to.
    if (firstDisplayed < 0 || static_cast<size_t>(firstDisplayed) >= pages.size()) return true;
    if (older) {
        if (firstDisplayed == 0) return false;
        pageModeLayer->Clear(backlog_down_out);
        --firstDisplayed;
        const auto page = static_cast<size_t>(firstDisplayed);
        RenderPage(fontStacks[page], blockLists[page], false, pageModeLayer);
        pageModeLayer->StartSceneTweens(backlog_down_in, true);
        return false;
    }
    if (newer) {
        if (static_cast<size_t>(firstDisplayed) + 1 == pages.size()) return true;
        pageModeLayer->Clear(backlog_up_out);
        ++firstDisplayed;
        const auto page = static_cast<size_t>(firstDisplayed);
        RenderPage(fontStacks[page], blockLists[page], false, pageModeLayer);
        pageModeLayer->StartSceneTweens(backlog_up_in, true);
    }
    return false;
}

void CBackLog::ClearDisplayedPages() {
    if (pageModeLayer) {
        pageModeLayer->Clear(backlog_up_out);
        pageModeLayer.reset();
        firstDisplayed = -1;
        return;
    }
    DropScrollDisplay();
}

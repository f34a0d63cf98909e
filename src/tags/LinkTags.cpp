#include <memory>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "display/LayerAttributes.h"
#include "stage/Stage.h"
#include "tags/EventTags.h"
#include "tags/TextTags.h"
#include "tags/UnusableFiles.h"
#include "text/LinkableTextLayer.h"

void CTextTags::TagLink(CScriptBlock& block, bool restore) {
    // The event and the saved page both name the file the link stands in.
    MarkEventParamsRead(block);
    if (!block.HasParam("file")) block.params["file"] = engine.Caret().file;
    if (CLinkableTextLayer* layer = Layer()) {
        // The target is fixed now: later changes of variables do not move it. A target that is
        // not there is reported at the link's own tag, wherever the script has gone since, and
        // the page's links, which the click disabled, take clicks again: the reader may choose
        // another.
        IEngineContext& context = engine;
        const std::weak_ptr<CLinkableTextLayer> page = engine.Stage()->CurrentMessageLayer();
        CLinkableTextLayer::Handler onClick = [&context, event = block, file = engine.Caret().file, page] {
            bool placeMissing = false;
            if (!context.FireEvent(event, &placeMissing) || !placeMissing) return;
            CScriptBlock place = event;
            if (place.line > 0) {
                place.file = file;
                place.line = -place.line;
            }
            ReportPlaceNotFound(context, place);
            if (const std::shared_ptr<CLinkableTextLayer> owner = page.lock()) owner->EnableLinks();
        };
        const std::string type = block.HasParam("type") ? block.GetParam("type") : "0";
        if (type == "0") {
            layer->StartLink(std::move(onClick), {}, {});
        } else if (type == "1") {
            const std::vector<int32_t> colors{
                static_cast<int32_t>(ParseHexNumber(block.GetParam("color"))),
                static_cast<int32_t>(ParseHexNumber(block.GetParam("shadowcolor"))),
                static_cast<int32_t>(ParseHexNumber(block.GetParam("outlinecolor")))};
            layer->StartColoredLink(std::move(onClick), {}, {}, colors);
        }
    }
    Record(block, restore);
}

void CTextTags::TagSlashLink(CScriptBlock& block, bool restore) {
    if (CLinkableTextLayer* layer = Layer()) layer->EndLink();
    Record(block, restore);
}

void CTextTags::TagLinkreset(CScriptBlock&, bool) {
    if (CLinkableTextLayer* layer = Layer()) layer->EnableLinks();
}

void CTextTags::TagLinkdisable(CScriptBlock&, bool) {
    if (CLinkableTextLayer* layer = Layer()) layer->DisableLinks();
}

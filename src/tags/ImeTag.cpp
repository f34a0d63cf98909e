#include <memory>
#include <string>

#include "core/TextHelpers.h"
#include "script/OrvanteVariables.h"
#include "shell/Ime.h"
#include "shell/TextField.h"
#include "stage/Stage.h"
#include "tags/TagMessages.h"
#include "tags/TextTags.h"
#include "text/LinkableTextLayer.h"

// The "ime" tag: the player types a text (a name, an answer) that goes into a variable, either
// composed straight into the current message layer or in a text field over the game window.

namespace {

// The entry drawn into a message layer, converted to the layer's encoding.
class CMessageLayerEntry : public IImeTarget {
public:
    CMessageLayerEntry(IEngineContext& engine, std::shared_ptr<CTextLayer> layer)
        : engine(engine), layer(std::move(layer)) {}

    void ClearNow() override { layer->ClearNow(); }
    void AddText(std::string_view text, bool underline) override {
        if (text.empty()) return;
        CTextProperty& style = layer->GetStyle();
        const uint32_t bits = style.style;
        if (underline) style.style |= UNDERLINE;
        layer->AddTextNoRest(engine.FromUtf8(text));
        style.style = bits;
    }
    void NewLine() override { layer->NewLine(false); }

private:
    IEngineContext& engine;
    std::shared_ptr<CTextLayer> layer;
};

} // namespace

void CTextTags::TagIme(CScriptBlock& block, bool) {
    const std::string variable = block.GetParam("varname");
    const std::string initial = engine.ToUtf8(block.GetParam("default"));
    auto onChange = [this, variable](const std::string& text) {
        if (!variable.empty()) SetVariableFromUtf8(variable, text);
    };
    auto filter = [this](std::string_view text) {
        if (engine.CanHoldUtf8(text)) return true;
        engine.Log(1, "%s", engine.FromUtf8(tag_messages::kUnencodableInput).c_str());
        return false;
    };
    if (block.GetParam("type") == "field") {
        textFieldRect =
            TRect<int>(ParseDecimalInt(block.GetParam("left")), ParseDecimalInt(block.GetParam("top")),
                       ParseDecimalInt(block.GetParam("width")), ParseDecimalInt(block.GetParam("height")));
        textField = std::make_shared<CTextField>();
        textField->SetTextFilter(filter);
        MoveTextField();
        if (!initial.empty())
            (void)textField->Create(textField->GetX(), textField->GetY(), textField->GetWidth(),
                                    textField->GetHeight(), initial);
        textField->SetOnChange(onChange);
        textField->SetOnEnter([this] { OnImeFinished(); });
    } else {
        ime = std::make_shared<CIme>();
        ime->SetTextFilter(filter);
        std::shared_ptr<IImeTarget> target;
        if (CStage* stage = engine.Stage(); stage && stage->CurrentMessageLayer())
            target = std::make_shared<CMessageLayerEntry>(engine, stage->CurrentMessageLayer());
        // Attached before the callbacks: drawing the first text is no input, so the variable
        // stays as it was until the player types.
        (void)ime->Attach(target, initial);
        ime->SetOnChange(onChange);
        ime->SetOnEnter([this] { OnImeFinished(); });
    }
    engine.SetStatus(IEngineContext::STATUS_WAIT);
}

void CTextTags::MoveTextField() {
    if (!textField) return;
    float scale = 1.0f, offsetX = 0.0f, offsetY = 0.0f;
    if (const CStage* stage = engine.Stage()) {
        scale = stage->Placement().scale;
        offsetX = stage->Placement().offsetX;
        offsetY = stage->Placement().offsetY;
    }
    const TRect<int>& r = textFieldRect;
    (void)textField->Create(static_cast<int>(static_cast<float>(r.GetLeft()) * scale + offsetX),
                            static_cast<int>(static_cast<float>(r.GetTop()) * scale + offsetY),
                            static_cast<int>(static_cast<float>(r.GetWidth()) * scale),
                            static_cast<int>(static_cast<float>(r.GetHeight()) * scale), "");
}

void CTextTags::OnImeFinished() {
    // Only the objects that finished go: a new "ime" tag may have replaced them meanwhile.
    engine.Defer([this, finished = ime] {
        if (ime == finished) ime.reset();
    });
    engine.Defer([this, finished = textField] {
        if (textField == finished) textField.reset();
    });
    engine.RestoreStatus();
}

void CTextTags::SetVariableFromUtf8(const std::string& name, const std::string& text) {
    (void)engine.Variables().SetString(name, engine.FromUtf8(text));
}

void CTextTags::ResetTextEntry() {
    ime.reset();
    textField.reset();
}

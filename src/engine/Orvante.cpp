#include "engine/Orvante.h"
#include "save/SaveData.h"
#include "text/BackLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "core/DynamicVariables.h"
#include "core/Log.h"
#include "core/PackFile.h"
#include "engine/Debugging.h"
#include "lua/Lua.h"
#include "media/video/Mja.h"
#include "media/video/Theora.h"
#include "shell/Dialog.h"
#include "shell/OrvanteTouch.h"
#include "stage/ShellOverlay.h"
#include "stage/Stage.h"
#include "tags/BacklogTags.h"
#include "tags/ConditionalTags.h"
#include "tags/EventTags.h"
#include "tags/FlowTags.h"
#include "tags/LayerTags.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/NetTags.h"
#include "tags/PixelTags.h"
#include "tags/SaveTags.h"
#include "tags/SoundTags.h"
#include "tags/SystemTags.h"
#include "tags/TextTags.h"
#include "tags/TransitionTags.h"
#include "tags/TweenTags.h"
#include "tags/VariableTags.h"
#include "tags/VideoTags.h"

struct COrvante::CoreLogQueue {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
};

namespace {

// The video decoders, in the order the "video" tag tries them on a file.
std::vector<CVideoTags::DecoderFactory> VideoDecoders() {
    return {[] { return std::make_shared<CMja>(); }, [] { return VideoLayerPtr(CTheora::Create()); }};
}

// A family's tags under its class name, which a clash of names shows.
template <class Family> CFamilyTags TagsOf(std::string_view name, Family& family) {
    CFamilyTags tags{name, {}};
    family.AddTags(tags.tags);
    return tags;
}

} // namespace

COrvante::COrvante(IRenderWindow* window, std::shared_ptr<IInputSource> inputSource,
                   std::shared_ptr<ISoundPlayerFactory> soundPlayers)
    : input(inputSource ? std::make_shared<COrvanteInput>(std::move(inputSource)) : nullptr),
      touch(input ? std::make_shared<COrvanteTouch>(input.get()) : nullptr),
      stage(window ? std::make_shared<CStage>(window, CDynamicVariables::GetInstance(), input.get())
                   : nullptr),
      // The page template comes with the message layers at the reset. A voice link plays its
      // voice as a restored "seplay": it sounds but leaves the save data alone.
      backlog(std::make_shared<CBackLog>(nullptr,
                                         [this](const CScriptBlock& voice) {
                                             CScriptBlock block = voice;
                                             if (sound) sound->TagSeplay(block, true);
                                         })),
      saveData(std::make_shared<CSaveData>()), lua(std::make_shared<CLua>(static_cast<ILuaHost&>(*this))),
      modes(std::make_unique<CModeTags>(*this)), backlogTags(std::make_unique<CBacklogTags>(*this, *modes)),
      keyConfig(std::make_shared<COrvanteKeyConfig>(input.get())),
      variables(std::make_shared<COrvanteVariables>()),
      sound(std::make_unique<CSoundTags>(*this, *modes,
                                         stage ? stage->Files() : std::make_shared<COrvantePackFileFactory>(),
                                         std::move(soundPlayers))),
      variableTags(std::make_unique<CVariableTags>(*this, *sound)), utf8Mode(GetCharsetKind()),
      conditional(std::make_unique<CConditionalTags>(*this)),
      systemTags(std::make_unique<CSystemTags>(*this, *modes)),
      clickGlyph(std::make_unique<CClickGlyph>(*this)),
      text(std::make_unique<CTextTags>(*this, *backlogTags, *clickGlyph, *variableTags)),
      transitions(std::make_unique<CTransitionTags>(*this)),
      events(std::make_unique<CEventTags>(*this, *modes)),
      flow(std::make_unique<CFlowTags>(*this, *modes, *sound)),
      tweens(std::make_unique<CTweenTags>(*this, *modes)), pixels(std::make_unique<CPixelTags>(*this)),
      layerTags(std::make_unique<CLayerTags>(*this)),
      video(std::make_unique<CVideoTags>(*this, *modes, VideoDecoders())),
      luaTags(std::make_unique<CLuaTags>(*this, *lua)),
      saveTags(std::make_unique<CSaveTags>(
          *this, [this](CScriptBlock& block, bool restore) { transitions->TagTrans(block, restore); })),
      netTags(std::make_unique<CNetTags>(*this)), debugging(std::make_unique<CDebugging>(*this)) {
    // Lines of the script loader carry the file name already; they join the engine's log.
    scriptLibrary.SetLogFunction(
        [this](int level, const std::string& text) { Log(level, "%s", text.c_str()); });
    // A script's "lua" blocks run once, while it loads.
    scriptLibrary.SetLuaRunner([this](const std::string& script, std::string& error, int& level) {
        if (!lua->DoString(script)) return false;
        error = lua->ResultText();
        level = lua->FailureLevel();
        return true;
    });
    // So do the core services' lines (packs, files, the platform layer). Those of other
    // threads wait for the next frame: the log is the main thread's. The queue is shared with
    // the sink, which another thread may still hold while the engine goes.
    coreLog = std::make_shared<CoreLogQueue>();
    const std::thread::id mainThread = std::this_thread::get_id();
    SetLogSink(
        [this, queue = coreLog, mainThread](LogLevel level, const std::string& text) {
            if (std::this_thread::get_id() == mainThread) {
                Log(level, "%s", FromUtf8(text).c_str());
                return;
            }
            std::lock_guard lock(queue->mutex);
            queue->lines.emplace_back(level, text);
        },
        // The level belongs to the main thread; another's line is judged when it is written.
        [this, mainThread](LogLevel level) {
            return std::this_thread::get_id() != mainThread || LogsAt(level);
        });
    BuildTagTable();
    if (input) input->SetTouch(touch);
    if (stage) {
        // Scroll mode counts as visible what the window shows of the game screen.
        backlog->SetViewSource([weakStage = std::weak_ptr<CStage>(stage)] {
            const auto shown = weakStage.lock();
            if (!shown) return TRect<float>();
            const ScreenPlacement screen = shown->Placement();
            const float width = float(shown->Renderer()->GetWidth()) - 2.0f * screen.offsetX;
            const float height = float(shown->Renderer()->GetHeight()) - 2.0f * screen.offsetY;
            return TRect<float>(screen.offsetX, screen.offsetY, width, height);
        });
        shellOverlay = std::make_unique<CShellOverlay>(*stage);
        systemTags->Dialog().SetTextMeasure(
            [this](std::string_view text) { return shellOverlay->MeasureDialogText(text); });
    }
    // The apostrophe is the one quote character of the engine's expressions.
    variables->AddQuoteChar('\'');
}

COrvante::~COrvante() {
    // The debugger hears of the end, and the server closes, while the engine is whole.
    debugging.reset();
    // The core log goes back to standard error before the engine that takes it goes.
    SetLogSink(nullptr);
    // Lua goes while the engine is whole: what its objects release on collection may still
    // reach the stage. With no hook named and no state, nothing calls into Lua while the
    // families go.
    luaTags->ResetHooks();
    lua.reset();
}

void COrvante::SetDebugTransports(std::shared_ptr<IServerNetwork> network,
                                  std::shared_ptr<IDebuggerChannelOpener> channels) {
    debugging->SetTransports(std::move(network), std::move(channels));
}

void COrvante::StartDebugServer(uint16_t port, const std::string& documentRoot) {
    debugging->StartServer(port, documentRoot);
}

void COrvante::OpenDebuggerLink() { debugging->OpenLink(); }

uint32_t COrvante::NextRandom() { return variableTags->NextRandomBits(); }

void COrvante::SetHook(LuaHook hook, const std::string& functionName) {
    luaTags->SetHookName(hook, functionName);
}

void COrvante::LogQueuedCoreLines() {
    std::vector<std::pair<int, std::string>> lines;
    {
        std::lock_guard lock(coreLog->mutex);
        lines.swap(coreLog->lines);
    }
    for (const auto& [level, text] : lines)
        Log(level, "%s", FromUtf8(text).c_str());
}

void COrvante::BuildTagTable() {
    std::vector<CTagClash> clashes;
    const bool clash = MergeTagTables(
        {TagsOf("CFlowTags", *flow), TagsOf("CSystemTags", *systemTags),
         TagsOf("CConditionalTags", *conditional), TagsOf("CVariableTags", *variableTags),
         TagsOf("CModeTags", *modes), TagsOf("CBacklogTags", *backlogTags), TagsOf("CTextTags", *text),
         TagsOf("CEventTags", *events), TagsOf("CSoundTags", *sound), TagsOf("CTweenTags", *tweens),
         TagsOf("CPixelTags", *pixels), TagsOf("CLayerTags", *layerTags),
         TagsOf("CTransitionTags", *transitions), TagsOf("CVideoTags", *video), TagsOf("CLuaTags", *luaTags),
         TagsOf("CSaveTags", *saveTags), TagsOf("CNetTags", *netTags)},
        tagTable, clashes);
#ifndef NDEBUG
    // A debug build stops here, before a game runs on a name whose second handler never runs.
    // A release build plays on with the first family's handler, as it always has.
    if (clash) {
        for (const CTagClash& found : clashes) {
            if (found.first == found.second) {
                std::fprintf(stderr, "タグ名「%s」が %.*s の表に二度あります。\n", found.tag.c_str(),
                             int(found.first.size()), found.first.data());
                continue;
            }
            std::fprintf(stderr, "タグ名「%s」を %.*s と %.*s の二つのファミリーが登録しています。\n",
                         found.tag.c_str(), int(found.first.size()), found.first.data(),
                         int(found.second.size()), found.second.data());
        }
        std::abort();
    }
#else
    (void)clash;
#endif
}

const TagFunction* COrvante::FindTagHandler(const std::string& name) const {
    const auto found = tagTable.find(name);
    return found == tagTable.end() ? nullptr : &found->second;
}

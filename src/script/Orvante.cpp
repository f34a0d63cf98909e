/*
 * Builds and serves the engine's tag-name list and its tag table, and constructs the engine with
 * its input, stage, variables and sound subsystems. BuildTagNames assembles the names once;
 * AllTagNames caches them for the process. The constructor wires the subsystems in declaration
 * order, then fills `tagTable` through RegisterTagHandlers, which FindTagHandler reads. FromUtf8
 * and ToUtf8 convert text only when the engine runs in Shift JIS.
 */
#include "script/Orvante.h"

#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "display/OrvanteLayer.h"
#include "media/sound/SoundLoaders.h"
#include "media/sound/SoundManager.h"
#include "media/sound/Vorbis.h"
#include "media/sound/Wave.h"
#include "script/OrvanteCaret.h"
#include "script/OrvanteInput.h"
#include "shell/OrvanteTouch.h"
#include "stage/Stage.h"

namespace {

// The event names of the "seton"/"delon" tag pairs, in table order.
constexpr std::string_view kEventNames[] = {
    "click",          "rollover",    "rollout",     "dragin",        "drag",           "dragout",
    "push",           "automodein",  "automodeout", "commandskipin", "commandskipout", "controlskipin",
    "controlskipout", "hidein",      "hideout",     "backlogin",     "backlogout",     "windowbutton",
    "dirchg",         "videofinish", "soundfinish",
};

// Produces 151 names: 77 fixed tags, then a seton and a delon name for each of the 21 events, then
// 32 more fixed tags.
std::vector<std::string_view> BuildTagNames() {
    std::vector<std::string_view> names = {
        "\vgoto",
        "tag",
        "stop",
        "jump",
        "call",
        "return",
        "exit",
        "lua",
        "calllua",
        "callnative",
        "debug",
        "debugprint",
        "debugreload",
        "dialog",
        "caption",
        "statusbar",
        "openbrowser",
        "keyconfig",
        "mouse",
        "rclick",
        "avoid",
        "autosave",
        "save",
        "load",
        "unison",
        "reset",
        "slider",
        "uidel",
        "@",
        "wait",
        "print",
        "rt",
        "rp",
        "scein",
        "sceout",
        "fontdefault",
        "fontinit",
        "font",
        "/font",
        "scetween",
        "prohibit",
        "indent",
        "wordparts",
        "ruby",
        "/ruby",
        "link",
        "/link",
        "linkreset",
        "linkenable",
        "linkdisable",
        "chgmsg",
        "/chgmsg",
        "backloglayer",
        "writebacklog",
        "glyph",
        "ime",
        "automode",
        "skip",
        "alreadyread",
        "hide",
        "backlog",
        "exec",
        "lyc",
        "lydel",
        "lyrename",
        "lyprop",
        "lyshader",
        "lyevent",
        "lydrag",
        "lyedit",
        "lysave",
        "lytween",
        "lytweendel",
        "tweenset",
        "/tweenset",
        "anime",
        "animedel",
    };
    // The list holds string_views, so the composed event names need storage that outlives this
    // call; a function-local static gives it.
    static std::vector<std::string> eventTags;
    for (std::string_view event : kEventNames) {
        // The seton and delon names of one event sit next to each other, so the event order of
        // kEventNames is kept.
        eventTags.push_back("seton" + std::string(event));
        eventTags.push_back("delon" + std::string(event));
    }
    for (const std::string& name : eventTags)
        names.push_back(name);
    const std::string_view rest[] = {
        "flip",   "trans", "takess",  "savess",   "splay",    "sfadein",   "sfadeout", "sstop",
        "sxfade", "sfade", "span",    "seplay",   "sefadein", "sefadeout", "sestop",   "sefade",
        "sepan",  "voice", "/voice",  "video",    "vibrate",  "var",       "if",       "elseif",
        "loop",   "file",  "httpget", "httppost", "purchase", "trophy",    "macroadd", "macrodel",
    };
    // The remaining names follow the event tags, which keeps the table order that AllTagNames
    // promises.
    names.insert(names.end(), std::begin(rest), std::end(rest));
    return names;
}

} // namespace

// The list is built on the first call only; every later call returns the same vector.
const std::vector<std::string_view>& COrvante::AllTagNames() {
    static const std::vector<std::string_view> names = BuildTagNames();
    return names;
}

// Members are initialised in declaration order, so `input` exists before `touch`, `stage` and
// `keyConfig` receive its raw pointer. That pointer is null when no input source was given.
COrvante::COrvante(IRenderWindow* window, std::shared_ptr<IInputSource> inputSource,
                   std::shared_ptr<ISoundPlayerFactory> soundPlayers)
    : input(inputSource ? std::make_shared<COrvanteInput>(std::move(inputSource)) : nullptr),
      touch(input ? std::make_shared<COrvanteTouch>(input.get()) : nullptr),
      stage(window ? std::make_shared<CStage>(window, CDynamicVariables::GetInstance(), input.get())
                   : nullptr),
      keyConfig(std::make_shared<COrvanteKeyConfig>(input.get())),
      variables(std::make_shared<COrvanteVariables>()),
      randomEngine(static_cast<std::mt19937::result_type>(GetUnixTime())), utf8Mode(GetCharsetKind()),
      caret(std::make_unique<CCaret>()) {
    // Lines of the script loader carry the file name already; they join the engine's log.
    scriptLibrary.SetLogFunction(
        [this](int level, const std::string& text) { Log(level, "%s", text.c_str()); });
    // The homing-glyph holder needs the stage's renderer, so a headless engine has none.
    if (stage) glyphHolder = std::make_shared<COrvanteLayer>(stage->renderer, stage->surfaceManager);
    // Without a stage, sounds are read through a separate pack-file factory.
    soundLoaders = std::make_shared<CSoundLoaders>(stage ? stage->fileFactory
                                                         : std::make_shared<COrvantePackFileFactory>());
    // Handlers are registered before any script can run, so ExecuteTag finds the table filled.
    RegisterTagHandlers();
    // The touch object was built with the input's pointer, and here the input learns about the
    // touch in turn; neither exists without a source.
    if (input) input->SetTouch(touch);
    // The apostrophe is the one quote character of the engine's expressions.
    variables->AddQuoteChar('\'');
    // The factory has to be moved into the member before the managers are built, since both
    // managers read `soundPlayerFactory`.
    soundPlayerFactory = std::move(soundPlayers);
    // Both managers share one loader set, so each format loader is added once.
    soundLoaders->AddLoader(std::make_shared<CVorbisLoader>());
    soundLoaders->AddLoader(std::make_shared<CWaveLoader>());
    musicManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
    seManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
}

// The destructor is defined here because the caret's class is complete in this file; `caret` and
// `callStack` need that complete type to destroy their contents.
COrvante::~COrvante() = default;

// Several names share a handler: "if", "elseif" and "loop" all go to TagIf. Tags that are accepted
// but have no effect map to EmptyHandler.
void COrvante::RegisterTagHandlers() {
    // Names of tags whose handlers belong to later parts of the engine stay out of the table
    // until those parts register them; until then they report the unknown-tag error.
    const std::pair<std::string_view, TagHandler> handlers[] = {
        {"lua", &COrvante::EmptyHandler},
        {"debugprint", &COrvante::TagDebugprint},
        {"debug", &COrvante::TagDebug},
        {"debugreload", &COrvante::TagDebugreload},
        {"caption", &COrvante::TagCaption},
        {"statusbar", &COrvante::EmptyHandler},
        {"openbrowser", &COrvante::TagOpenbrowser},
        {"keyconfig", &COrvante::TagKeyconfig},
        {"mouse", &COrvante::TagMouse},
        {"rclick", &COrvante::TagRclick},
        {"avoid", &COrvante::TagAvoid},
        {"slider", &COrvante::TagSlider},
        {"uidel", &COrvante::TagUidel},
        {"vibrate", &COrvante::EmptyHandler},
        {"purchase", &COrvante::EmptyHandler},
        {"trophy", &COrvante::EmptyHandler},
        // Flow, wait and call tags
        {"\vgoto", &COrvante::TagGoto},
        {"tag", &COrvante::TagTag},
        {"jump", &COrvante::TagJump},
        {"call", &COrvante::TagCall},
        {"return", &COrvante::TagReturn},
        {"exit", &COrvante::TagExit},
        {"@", &COrvante::TagClickWait},
        {"stop", &COrvante::TagStop},
        {"wait", &COrvante::TagWait},
        {"callnative", &COrvante::TagCallnative},
        // Conditional, loop, file and macro-list tags
        {"if", &COrvante::TagIf},
        {"elseif", &COrvante::TagIf},
        {"loop", &COrvante::TagIf},
        {"file", &COrvante::TagFile},
        {"macroadd", &COrvante::TagMacroadd},
        {"macrodel", &COrvante::TagMacrodel},
        // The variable tag
        {"var", &COrvante::TagVar},
        // Mode tags
        {"automode", &COrvante::TagAutomode},
        {"skip", &COrvante::TagSkip},
        {"alreadyread", &COrvante::TagAlreadyread},
        {"hide", &COrvante::TagHide},
        {"exec", &COrvante::TagExec},
    };
    // emplace leaves an existing key as it is, so if a name appeared twice, its first handler
    // would win.
    for (const auto& [name, handler] : handlers)
        tagTable.emplace(std::string(name), handler);
    // The first five characters decide the handler: "setonclick" gets TagSeton, and any name that
    // does not start with "seton" gets TagDelon.
    for (const std::string& name : EngineEventTagNames())
        tagTable.emplace(name, name.compare(0, 5, "seton") == 0 ? &COrvante::TagSeton : &COrvante::TagDelon);
}

// Returns null for names that are missing from `tagTable`, including names that AllTagNames lists
// but that have no registered handler.
COrvante::TagHandler COrvante::FindTagHandler(const std::string& name) const {
    const auto found = tagTable.find(name);
    return found == tagTable.end() ? nullptr : found->second;
}

std::string COrvante::FromUtf8(std::string_view text) const {
    // In UTF-8 mode the text is copied unchanged; only Shift JIS needs a conversion.
    return IsUtf8() ? std::string(text) : Utf8ToSjis(text);
}

std::string COrvante::ToUtf8(std::string_view text) const {
    return IsUtf8() ? std::string(text) : SjisToUtf8(text);
}

// Accepts the tag and ignores both the block and the restore flag.
void COrvante::EmptyHandler(CScriptBlock&, bool) {}

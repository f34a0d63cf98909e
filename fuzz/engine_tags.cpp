// The whole engine on generated scripts: the bytes become main.iet, a run of tags drawn from
// the engine's own tag table (so every tag a family adds later is fuzzed too) with hostile
// parameter values (numbers past every integer and float range, NaN and infinities, broken
// UTF-8 and Shift_JIS, long texts, empty values, expressions). The engine then boots it
// headless, with a stage in memory, a main window over the null platform, sound mixed into a
// device nobody plays and every file in a memory file system, and runs a few frames with keys
// pressed. Clocks, the date and the random seed are fixed, so a run repeats exactly.
//
// A script may loop for ever ("*a" then "[jump label=a]") or recurse without end; the run
// stops after a fixed number of executed tags instead.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "core/TweenRegistry.h"
#include "engine/Orvante.h"
#include "media/sound/Mixer.h"
#include "media/sound/SoundPlayer.h"
#include "platform/null/ManualAudioDevice.h"
#include "platform/null/MemoryFileSystem.h"
#include "platform/null/MemoryRenderWindow.h"
#include "platform/null/NullInputSource.h"
#include "platform/null/NullWindow.h"
#include "shell/Window.h"

namespace {

// Bounds that keep one input well under a second.
constexpr int kMaxBlocks = 64;            // blocks written into the script
constexpr int kMaxExecutedTags = 2000;    // tags the engine may run in one input
constexpr int kMaxFrames = 12;            // frames after the boot
constexpr size_t kScriptBudget = 1 << 18; // bytes of script text
constexpr uint64_t kStartClock = 5'000'000'000ull;
constexpr int64_t kUnixTime = 1'700'000'000; // 2023-11-14

// Tags that would reach the machine outside the sandbox, by name; no script may run them,
// not even through the "tag" tag or a macro.
constexpr std::string_view kExcludedTags[] = {
    "openbrowser", // hands a URL or a file to the desktop's opener, which starts programs
    "callnative",  // loads a native library of the game folder and runs its code
    "lua",         // Lua's os and io libraries run commands and write anywhere
    "calllua",
    "httpget", // the network
    "httppost",
    "unison", // save synchronisation with a server
    "video",  // the media framework reads files past the memory file system
};

// Parameter names the tags of today and tomorrow read; raw names come from the input too.
// clang-format off
constexpr std::string_view kKeys[] = {
    "left", "top", "file", "label", "storage", "time", "layer", "text", "name", "data", "exp",
    "estimate", "id", "mode", "level", "key", "button", "role", "keys", "hide", "autohide", "url",
    "command", "src", "dst", "target", "system", "source", "position", "length", "delimiter",
    "escape", "string", "to", "from", "min", "max", "unixtime", "format", "noexist", "save",
    "allow", "stopbyclick", "stopbystop", "syncse", "window", "unread", "se", "input", "scenario",
    "x", "y", "width", "height", "var_name", "var_min", "var_max", "background_path",
    "controller_path", "alpha", "visible", "volume", "pan", "loop", "fade", "dialog", "keyrepeat",
    "local", "zerox", "caps", "monospace", "vertical", "result", "windowbutton", "size", "color",
    "face", "path", "xscale", "yscale", "rotate", "clip", "0", "1",
};

// Words that select a branch of a tag (functions of "var", commands of "file" and "exec",
// encodings), file names inside and outside the game folder, labels and variable names.
constexpr std::string_view kWords[] = {
    "random", "var_exist", "delete", "array", "length", "find", "substr", "implode", "explode",
    "convert_encoding", "to_utf8", "to_sjis", "character_reference_to_utf8", "url_encode",
    "url_decode", "base64_encode", "hmac_sha1_base64", "date", "unixtime", "os", "screen_width",
    "get_layer_info", "file_exists", "file_update_time", "file_crc", "get_exe_parameter",
    "get_font", "copy", "clear_cache", "rclick", "hide", "backlog", "automode", "skip",
    "fullscreen", "minimize", "sjis", "euc", "jis", "utf8", "main.iet", "main", "other.iet",
    "missing.iet", "a.png", "a.wav", "/", "..\\..\\x", ":alias/x", "\\\\server\\share", "a", "b",
    "f.a", "s.bgmvol", "s.status.automode", "a.size", "g.a", "yyyy/MM/dd hh:mm:ss", "normal", "add",
};

// Numbers past the int, int64 and float ranges, the special values, and what a number
// parser may half-read.
constexpr std::string_view kNumbers[] = {
    "99999999999999999999", "-99999999999999999999", "1e39", "-1e300", "1e308", "inf", "-inf",
    "nan", "-nan", "0x7fffffff", "0xffffffff", "0x1p2000", "2147483647", "2147483648",
    "-2147483648", "-2147483649", "4294967296", "9223372036854775807", "9223372036854775808",
    "-9223372036854775809", "1.5", "-0.5", "-0", "1e-400", ".", "+", "-", "0x", " 12", "12abc",
    "0", "1", "2", "-1",
};

// Broken UTF-8 (lone, cut short, overlong, surrogate, past U+10FFFF), broken Shift_JIS (lone
// lead bytes, a 0x5C trail byte), escapes, separators and references.
constexpr std::string_view kBrokenText[] = {
    "\xC3", "\xFF\xFE", "\xE3\x81", "\xF4\x90\x80\x80", "\xC0\xAF", "\xED\xA0\x80", "a\x80" "b",
    "\x81", "\x82\xA0\x81", "\x80", "\xA0", "\xFD\xFE", "\x81\x5C", "\x95\x5C", "\x1B$B",
    "&#x110000;", "&#0;", "%", "%zz", "\\", ",", "\\,", "\xEF\xBB\xBF",
};

constexpr std::string_view kExpressions[] = {
    "1/0", "-2147483648/-1", "-2147483648%-1", "2147483647*2", "a+b", "$$x", "'abc'+1", "(((1",
    "f.a", "a.size", "1+'", "s.status.automode",
};
// clang-format on

constexpr std::string_view kLabels[] = {"a", "b", "c"};

// A 4 x 2 picture and a short sound, for the tags that load them.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x7F,
    0xA8, 0x7D, 0x63, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
    0xCF, 0xC0, 0xF0, 0x1F, 0x19, 0x33, 0xA0, 0x0B, 0x00, 0x00, 0x0F, 0x21, 0x0F, 0xF1, 0x04,
    0x37, 0xC6, 0x9F, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};

std::string MakeWave() {
    const uint32_t samples = 64;
    std::string w = "RIFF";
    auto u32 = [&w](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [&w](uint16_t v) {
        w += static_cast<char>(v);
        w += static_cast<char>(v >> 8);
    };
    u32(36 + samples * 2);
    w += "WAVEfmt ";
    u32(16);
    u16(1);     // PCM
    u16(1);     // mono
    u32(22050); // rate
    u32(44100); // bytes per second
    u16(2);
    u16(16);
    w += "data";
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i)
        u16(static_cast<uint16_t>(i * 997));
    return w;
}

// Key codes the engine reacts to: buttons, return, escape, space, control, arrows, F5.
constexpr int kKeyCodes[] = {1, 2, 13, 27, 32, 17, 37, 38, 39, 40, 116};

bool IsExcluded(const std::string& name) {
    return std::find(std::begin(kExcludedTags), std::end(kExcludedTags), name) != std::end(kExcludedTags);
}

// How much of the bound a tag takes. A reload parses every loaded script again (a quarter of
// a second for a long script under the sanitizers) and "implode" may join a million elements:
// in a loop, either would keep one input busy for minutes.
int Cost(const CScriptBlock& block) {
    if (block.name == "debugreload") return kMaxExecutedTags / 4;
    if (block.name == "var" && block.GetParam("system") == "implode") return kMaxExecutedTags / 4;
    return 1;
}

// The engine with a bound on the tags it runs and the excluded tags taken out. Every tag
// passes through ExecuteTag: those of the script, inserted ones, those the "tag" tag builds.
class CBoundedOrvante : public COrvante {
public:
    using COrvante::COrvante;

    void ExecuteTag(bool restore, CScriptBlock block) override {
        executed += Cost(block);
        if (executed > kMaxExecutedTags) {
            SetStatus(STATUS_END);
            return;
        }
        if (IsExcluded(block.name)) return;
        // A debug server would listen on a real port.
        if (block.name == "debug") block.params.erase("server");
        COrvante::ExecuteTag(restore, std::move(block));
    }

    int executed = 0;
};

template <class T, size_t N> std::string_view Pick(FuzzedDataProvider& in, const T (&table)[N]) {
    return table[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// Bytes from the input; a zero would end the script text early.
std::string RawBytes(FuzzedDataProvider& in, size_t most) {
    std::string text = in.ConsumeRandomLengthString(most);
    std::replace(text.begin(), text.end(), '\0', '\x01');
    return text;
}

std::string Value(FuzzedDataProvider& in, size_t& budget) {
    switch (in.ConsumeIntegralInRange(0, 10)) {
    case 0: return std::string(Pick(in, kNumbers));
    case 1: { // a long run of digits, either sign
        std::string digits = in.ConsumeBool() ? "-" : "";
        digits.append(in.ConsumeIntegralInRange<size_t>(10, 400), '9');
        return digits;
    }
    case 2: return std::to_string(in.ConsumeIntegralInRange(-5, 300));
    case 3: return std::string(Pick(in, kBrokenText));
    case 4: { // a long text of one piece repeated
        std::string piece = in.ConsumeBool() ? std::string(Pick(in, kBrokenText)) : RawBytes(in, 8);
        if (piece.empty()) piece = "x";
        const size_t length = std::min(budget / 2, in.ConsumeIntegralInRange<size_t>(256, 1 << 16));
        std::string text;
        while (text.size() + piece.size() <= length)
            text += piece;
        return text;
    }
    case 5: return "";
    case 6: return std::string(Pick(in, kWords));
    case 7: return "$" + std::string(Pick(in, kExpressions));
    case 8: { // a list, as "clip", "keys" and "syncse" take
        std::string list;
        for (int n = in.ConsumeIntegralInRange(0, 5); n > 0; --n)
            list += std::string(Pick(in, kNumbers)) + ",";
        return list;
    }
    case 9: return std::string(Pick(in, kLabels));
    default: return RawBytes(in, 64);
    }
}

// The value between double quotes, with the scanner's escape before quotes and escapes.
void AppendQuoted(std::string& script, const std::string& value) {
    script += '"';
    for (char c : value) {
        if (c == '"' || c == '\\') script += '\\';
        script += c;
    }
    script += '"';
}

void AppendTag(FuzzedDataProvider& in, const std::vector<std::string>& names, std::string& script,
               size_t& budget) {
    script += '[';
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
        script += in.ConsumeBool() ? std::string(Pick(in, kLabels)) : RawBytes(in, 12); // macros, unknowns
    } else {
        script += names[in.ConsumeIntegralInRange<size_t>(0, names.size() - 1)];
    }
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        script += ' ';
        const int form = in.ConsumeIntegralInRange(0, 7);
        if (form == 0) {
            script += RawBytes(in, 12); // a bare word, or whatever the bytes make of the tag
            continue;
        }
        script += form == 1 ? RawBytes(in, 12) : std::string(Pick(in, kKeys));
        script += '=';
        const std::string value = Value(in, budget);
        budget -= std::min(budget, value.size());
        AppendQuoted(script, value);
    }
    script += "]\n";
}

std::string MakeScript(FuzzedDataProvider& in, const std::vector<std::string>& names) {
    std::string script;
    size_t budget = kScriptBudget;
    const int blocks = in.ConsumeIntegralInRange(1, kMaxBlocks);
    for (int n = 0; n < blocks && in.remaining_bytes() > 0 && budget > 0; ++n) {
        switch (in.ConsumeIntegralInRange(0, 11)) {
        case 0: script += "*" + std::string(Pick(in, kLabels)) + "\n"; break;
        case 1: script += "@\n"; break;
        case 2: script += "\xE3\x80\x80" + RawBytes(in, 40) + "\n"; break; // message text
        case 3: script += RawBytes(in, 40) + "\n"; break;                  // anything at all
        default: AppendTag(in, names, script, budget); break;
        }
    }
    return script;
}

// Every tag name of the engine but the excluded ones, sorted: the name map's own order
// depends on the library's hashing, a seed's meaning should not.
std::vector<std::string> TagNames() {
    COrvante engine;
    std::vector<std::string> names;
    for (const auto& [name, handler] : engine.TagTable())
        if (!IsExcluded(name)) names.push_back(name);
    std::sort(names.begin(), names.end());
    SetLogSink([](LogLevel, const std::string&) {});
    return names;
}

struct Clocks {
    uint64_t now = kStartClock;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Clocks clocks;
    static const std::vector<std::string> names = [] {
        SetLogSink([](LogLevel, const std::string&) {});
        SetClockForTesting([] { return clocks.now; });
        SetUnixTimeForTesting([] { return kUnixTime; });
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        settings.SetString("ini.Boot", "main.iet");
        settings.SetInt("ini.Width", 64);
        settings.SetInt("ini.Height", 48);
        return TagNames();
    }();
    if (size == 0) return 0;

    FuzzedDataProvider in(data, size);
    const CharsetKind charset = in.ConsumeBool() ? UTF_8 : SHIFT_JIS;
    const std::string script = MakeScript(in, names);

    clocks.now = kStartClock;
    SetCharsetKind(charset);
    auto files = std::make_shared<CMemoryFileSystem>();
    files->AddFile("/game/main.iet", script, charset);
    files->AddFile("/game/other.iet", "*a\n[return]\n*b\n[jump file=main.iet label=c]\n", charset);
    files->AddFile("/game/a.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
    files->AddFile("/game/a.wav", MakeWave());
    (void)files->SetCurrentFolder("/game", UTF_8);
    SetFileSystem(files);
    ClearPackCaches();
    ClearTweenRegistries();

    {
        auto native = std::make_shared<CNullWindow>();
        CWindow window(native);
        (void)window.Create(0, 0, 128, 96, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr);
        CMemoryRenderWindow screen(128, 96);
        auto keys = std::make_shared<CNullInputSource>();
        auto device = std::make_shared<CManualAudioDevice>();
        auto mixer = std::make_shared<CMixer>(device);
        CBoundedOrvante engine(&screen, keys, std::make_shared<CSoundPlayerFactory>(mixer));
        engine.SetConsoleWriter([](const std::string&) {});

        if (!engine.Reset(false)) {
            for (int frame = 0; frame < kMaxFrames && !engine.IsEnded(); ++frame) {
                constexpr uint64_t kSteps[] = {16, 16, 1000, 100000};
                clocks.now += kSteps[in.ConsumeIntegralInRange<size_t>(0, std::size(kSteps) - 1)];
                const int code = kKeyCodes[in.ConsumeIntegralInRange<size_t>(0, std::size(kKeyCodes) - 1)];
                const bool press = in.ConsumeBool();
                const int x = in.ConsumeIntegralInRange(-50, 200);
                const int y = in.ConsumeIntegralInRange(-50, 150);
                keys->SetCursor(x, y);
                if (press) keys->SetKeyDown(code, true);
                engine.Update(clocks.now);
                engine.Render();
                if (press) keys->SetKeyDown(code, false);
                (void)device->Pull(256);
            }
        }
        window.Destroy();
    }
    // The engine gave the core log back to standard error.
    SetLogSink([](LogLevel, const std::string&) {});
    ClearTweenRegistries();
    SetFileSystem(nullptr);
    ClearPackCaches();
    SetCharsetKind(SHIFT_JIS);
    return 0;
}

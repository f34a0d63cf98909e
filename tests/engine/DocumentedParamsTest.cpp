// Every parameter that the game maker's documents give a tag (docs/tags.md) or a function of
// the var tag (docs/scripts.md) is read on the paths where it works: given there, it draws no
// "not used" line at debug level 2, whatever the game's state (a file there or not, a sound
// playing or silent, a layer present or gone, skipping or not). The documented names come from
// the documents themselves, so a parameter documented later that no script below gives fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/TweenRegistry.h"
#include "media/WindowVideo.h"
#include "media/sound/Mixer.h"
#include "media/sound/SoundPlayer.h"
#include "net/LoopbackServer.h"
#include "platform/null/ManualAudioDevice.h"
#include "script/OrvanteParser.h"
#include "support/StageEngineFixture.h"

namespace {

// Whether a log line is one that names parameters a tag did not read.
bool SaysNotUsed(const std::string& line) {
    return line.find("はここでは使われません。") != std::string::npos;
}

// What a parameter belongs to: a tag's name, or "var:" and the name of a function of the var
// tag, whose parameters the documents list apart from the tag's own.
using Subject = std::string;

// One documented parameter, with the subjects that share its entry (the tags of one heading,
// the functions of one row).
struct DocumentedParam {
    std::vector<Subject> subjects;
    std::string name;
    std::string where;
};

std::vector<std::string> BacktickedNames(const std::string& text) {
    static const std::regex name("`([^`]+)`");
    std::vector<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it)
        names.push_back((*it)[1].str());
    return names;
}

// The cells of a table row "| a | b | ... |".
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    size_t start = 1;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        cells.push_back(line.substr(start, bar - start));
    return cells;
}

// The tag reference: under each level-3 heading (its tags in backticks), the rows of the
// parameter table whose first cell names parameters in backticks. Rows that describe rather
// than name ("(any)", "any other", "the attributes of `lyprop`") are left out.
void ReadTagReference(const std::string& path, std::vector<DocumentedParam>& params) {
    std::ifstream in(path);
    std::vector<Subject> tags;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.rfind("### ", 0) == 0) {
            tags = BacktickedNames(line);
            continue;
        }
        if (tags.empty() || line.rfind("| `", 0) != 0) continue;
        for (const std::string& name : BacktickedNames(Cells(line)[0]))
            params.push_back({tags, name, "docs/tags.md:" + std::to_string(number)});
    }
}

// The function tables of scripts.md ("| function | parameters | ..."): each row names its
// functions in the first cell and its parameters in backticks in the second, where what stands
// in parentheses describes values (`,` when absent) rather than naming parameters.
void ReadFunctionTables(const std::string& path, std::vector<DocumentedParam>& params) {
    std::ifstream in(path);
    bool inTable = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.rfind("| function | parameters |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (line.empty() || line[0] != '|') {
            inTable = false;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) continue;
        const std::vector<std::string> cells = Cells(line);
        std::vector<Subject> functions;
        for (const std::string& name : BacktickedNames(cells[0]))
            functions.push_back("var:" + name);
        std::string named;
        int depth = 0;
        for (const char c : cells[1]) {
            if (c == '(') ++depth;
            if (depth == 0) named += c;
            if (c == ')' && depth > 0) --depth;
        }
        for (const std::string& name : BacktickedNames(named))
            params.push_back({functions, name, "docs/scripts.md:" + std::to_string(number)});
    }
}

// The parameters that a script gives each subject.
std::map<Subject, std::set<std::string>> GivenParams(const std::string& script) {
    std::map<Subject, std::set<std::string>> given;
    COrvanteParser parser;
    parser.SetText(script.c_str());
    parser.Parse();
    for (const auto& block : parser.blocks) {
        const auto system = block->params.find("system");
        const bool function = block->name == "var" && system != block->params.end();
        for (const auto& [key, value] : block->params) {
            const bool ownOfTag = !function || key == "name" || key == "system";
            given[ownOfTag ? block->name : "var:" + system->second].insert(key);
        }
    }
    return given;
}

// A movie over the window that opens whatever it is given.
class CAcceptingWindowVideo : public IWindowVideo {
public:
    bool Open(const std::string&, int, int) override {
        open = true;
        return false;
    }
    void Close() override { open = false; }
    bool IsOpen() override { return open; }
    void Poll() override {}
    std::unique_ptr<CFrame> FrameAccess() override { return nullptr; }

private:
    bool open = false;
};

// Each script starts on a fresh engine (so that a line said once for a tag and a name is said
// again for the next script) with a stage, sounds that play, a movie over the window that
// opens, and a game folder holding a picture, an 8-bit picture, a sound, a movie, a shader,
// a script with a label and a data file. Its tags run one after another, at level 2.
class DocumentedParamsTest : public StageEngineFixture {
protected:
    DocumentedParamsTest() : StageEngineFixture(320, 240) {}
    std::unique_ptr<COrvante> MakeEngine() override {
        return std::make_unique<COrvante>(&window, keys, std::make_shared<CSoundPlayerFactory>(mixer));
    }
    void SetUp() override {
        StageEngineFixture::SetUp();
        WritePng("pic.png", 4, 4, SURFACE_ARGB32, [](int, int) { return 0xFF336699u; });
        WritePng("gray.png", 4, 4, SURFACE_A8, [](int x, int) { return uint32_t(x * 60); });
        const std::string data = ORVANTE_TESTDATA_DIR;
        std::filesystem::copy_file(data + "/sounds/wav_s16_mono_22050.wav", dir.Path() / "se.wav");
        std::filesystem::copy_file(data + "/video/clip.ogv", dir.Path() / "clip.ogv");
        dir.WriteFile("tint.frag", "void main() {}\n");
        dir.WriteFile("sub.iet", "*here\n[return]\n");
        dir.WriteFile("data.bin", "abc");
    }

    // The lines that the script's tags log at `level`, on a fresh engine; with `runTo`, while
    // a debugger runs to that block.
    Lines RunAtLevel(const std::string& script, int level, int32_t runTo = 0) {
        engine.reset();
        ClearTweenRegistries();
        engine = MakeEngine();
        engine->SetConsoleWriter([this](const std::string& line) { lines.push_back(line); });
        engine->Stage()->SetWindowVideo(std::make_shared<CAcceptingWindowVideo>());
        Boot("[stop]\n");
        RunFrame();
        engine->SetDebugLevel(level); // the boot takes the level of the settings
        engine->SetRunToIndex(runTo);
        return Run(script);
    }

    std::shared_ptr<CManualAudioDevice> device = std::make_shared<CManualAudioDevice>();
    std::shared_ptr<CMixer> mixer = std::make_shared<CMixer>(device);
};

// Each documented parameter given where it works; where its use hangs on the game's state,
// once for each outcome. `url` is a server that answers every request with a success.
std::vector<std::string> ScriptsGivingEveryParameter(const std::string& url) {
    // Set-up tags that several scripts share: a picture layer, a sound effect looping on a
    // channel, command skip on, a page in the backlog, a movie layer; and an event block.
    const std::string layer = "[lyc id=a file=pic]";
    const std::string playing = "[seplay id=ch file=se loop=1]";
    const std::string skipping = "[exec command=skip mode=1]";
    const std::string page = "[print data=text][rp]";
    const std::string movie = "[video id=mv file=clip]";
    const std::string event = "file=sub.iet label=here call=1";
    // A handler takes every parameter of its block: each tag is given one apart.
    const std::string handler = "handler=debugprint";
    return {
        // Flow.
        "[tag data=\"var,name,t,data,1\"]",
        "[jump file=sub.iet label=here]",
        "[call file=sub.iet label=here]",
        "[callnative module=none.dll method=Run param=p result=r]",
        "[wait time=10 input=1]",
        playing + "[wait se=ch]",
        playing + "[wait se=ch time=10]",
        "[wait se=silent time=10]",
        movie + "[wait video=mv]",
        "[wait scenario=1]",
        "[wait scenario=2]",
        skipping + "[wait input=2 time=10]",
        skipping + playing + "[wait input=2 se=ch time=10]",
        skipping + "[wait input=2 video=mv]",
        skipping + "[wait input=2 scenario=1]",
        // Conditions, loops, files and macros.
        "[if estimate=1]",
        "[elseif estimate=0]",
        "[loop estimate=0]",
        "[file command=copy src=data.bin dst=copy.bin][file command=delete target=copy.bin]",
        "[macroadd file=sub.iet][macrodel file=sub.iet]",
        // Variables and the var tag's functions.
        "[var name=a data=1][var name=b system=os]",
        "[var name=r system=var_exist target=a local=1]",
        "[var name=r system=random min=1 max=6]",
        "[var name=r system=length source=abc mode=1]",
        "[var name=r system=find source=abc string=b]",
        "[var name=r system=substr source=abc position=1 length=1 mode=1]",
        "[var name=r system=implode source=list delimiter=/]",
        "[var name=r system=explode source=a,b delimiter=, escape=\\\\]",
        "[var name=r system=convert_encoding source=abc to=sjis from=utf8]",
        "[var name=r system=to_utf8 source=a][var name=r system=to_sjis source=a]",
        "[var name=r system=character_reference_to_utf8 source=\"&#65;\"]",
        "[var name=r system=url_encode source=a][var name=r system=url_decode source=a]",
        "[var name=r system=base64_encode source=a]",
        "[var name=r system=hmac_sha1_base64 key=k message=m]",
        "[var name=r system=date unixtime=86400]",
        "[var name=r system=file_exists file=data.bin save=1][var name=r system=file_exist file=none save=0]",
        "[var name=r system=file_update_time file=data.bin format=yyyy noexist=---]",
        "[var name=r system=file_update_time file=none.bin format=yyyy noexist=---]",
        "[var name=r system=file_crc file=data.bin zerox=1 caps=1]",
        "[var name=r system=file_crc file=none.bin zerox=1 caps=1]",
        "[var name=r system=get_exe_parameter]",
        "[var name=r system=get_font monospace=1 vertical=0]",
        "[print data=text][var name=r system=get_message_tags id=\"\" allfont=1]",
        "[var name=r system=get_message_tags id=other allfont=1]",
        page + "[var name=r system=get_backlog_tags page=0 allfont=1]",
        "[var name=r system=get_backlog_tags page=0 allfont=1]",
        layer + "[var name=r system=get_layer_info id=a][var name=r system=get_layer_info id=gone]",
        "[var name=r system=get_layer_info style=map]",
        playing + "[var name=r system=get_sound_info id=ch][var name=r system=get_sound_info id=silent]",
        // Text.
        "[print data=text][rt omitblankline=1][rp backlog=0]",
        "[font face=\"ＭＳ ゴシック\" size=20 color=FFFFFF shadow=1 shadowcolor=0 outline=1 outlinecolor=0 "
        "style=bold rubyface=\"ＭＳ ゴシック\" rubysize=8 rubyshadow=1 rubyoutline=1 kerning=1 rubykerning=1 "
        "spacetop=1 spacemiddle=1 spacebottom=1 left=0 top=0 width=30 height=20 align=center vertical=0 "
        "hung=1 overflow=0 alpha=255 xscale=100 yscale=100 rotate=0 entirealpha=255 entirexscale=100 "
        "entireyscale=100 entirerotate=0 anchorcenter=0 entireanchorx=1 entireanchory=1 layermode=add "
        "visible=1 stack=0][/font]",
        "[fontdefault size=20 color=FFFFFF][fontinit]",
        "[scetween mode=add type=in param=alpha diff=-255 time=100 delay=10 ease=easein_quad randomdelay=1]"
        "[scetween mode=add type=backlog_up_out param=entireleft diff=10 msec=100]"
        "[scetween mode=init type=in]",
        "[prohibit head=、 foot=「][indent pair=「」 range=2 nest=1][wordparts parts=abc]",
        "[ruby text=よみ]読[/ruby]",
        "[link " + event +
            " type=1 color=FF0000 shadowcolor=0 outlinecolor=0]go[/link][linkdisable][linkenable]",
        "[chgmsg id=name stack=1 layered=1][/chgmsg]",
        layer + "[glyph layer=a left=1 top=1 rplayer=a rpleft=2 rptop=2 homing=1]",
        "[ime varname=n default=abc type=field left=1 top=1 width=20 height=10]",
        // Backlog.
        page + "[backloglayer id=log write=1 includefont=1 bind=1 get_page_size=n get_displayed_page_min=n "
               "get_displayed_page_max=n get_scroll_max=n page=0 get_page_annotation=n get_page_offset=n "
               "set_margin_top=1 set_margin_middle=1 set_margin_bottom=1]",
        "[backloglayer page=0 get_page_annotation=n get_page_offset=n]",
        page + "[backloglayer bind=0 clear=1]",
        "[writebacklog mode=1]",
        "[backlog allow=1 messagelayer=log layer=a hide=a includefont=0 clear=1]",
        // Layers.
        "[lyc id=a file=pic mask=gray]",
        "[lyc id=a file=none width=4 height=4 color=FF0000]",
        "[lyc id=a file=pic width=4 height=4 color=FF0000]",
        layer + "[lyrename id=a to=b][lydel id=b]" + layer + "[animedel id=a]",
        layer + "[lyprop id=a left=1 top=1 alpha=200 anchorx=0 anchory=0 xscale=100 yscale=100 rotate=0 "
                "reversex=0 reversey=0 clip=\"0,0,2,2\" layermode=add negative=0 grayscale=0 "
                "colormultiply=FFFFFF visible=1 shader=tint shaderconstant=power power=0.5 shadertexture=tex "
                "tex=a clickablethreshold=1 draggable=1 dragarea=\"0,0,9,9\" intermediate_render=1 "
                "intermediate_render_mask=gray]",
        "[lyshader id=tint file=tint.frag]",
        "[anime id=an mode=init file=pic mask=gray loop=2 left=1]"
        "[anime id=an mode=add file=pic time=100 top=1][anime id=an mode=end time=200]",
        // Tweens.
        layer +
            "[lytween id=a param=left from=0 to=10 time=100 delay=5 ease=easein_quad loop=1 loopdelay=10]",
        layer +
            "[lytween id=a param=top to=10 msec=100 repeat=1][lytween id=a param=alpha to=10 yoyo=1 sync=1]",
        layer + "[lytween id=a param=xscale to=50 time=10 delete=1][lytween id=a param=rotate to=5 " + event +
            "]",
        layer + "[tweenset][lytween id=a param=left to=10 time=10][/tweenset][lytweendel id=a]",
        // Pixels.
        layer + "[lyedit id=a mode=add color=00102030][lyedit id=a mode=blend file=pic left=1 top=1]",
        layer + "[lysave id=a file=saved]",
        "[lyc id=z file=none width=0 height=0 color=FF0000][lysave id=z file=empty]",
        // Pages, transitions and screenshots.
        "[trans type=1 time=10 input=0][trans type=2 rule=gray vague=8 time=10 input=2][flip]",
        "[takess][savess file=thumb width=8 height=8]",
        // Music, sound effects and voices.
        "[splay file=se loop=0 time=10 gain=500 pan=10 buffer=-1][sfade gain=400 time=10][span pan=5 time=10]"
        "[sfadeout time=10][sfadein file=se][sstop time=0]",
        "[splay file=se][sxfade file=se time=10 loop=1 gain=500 pan=0 buffer=100]",
        "[seplay id=ch file=se loop=1 time=10 gain=500 pan=10 buffer=100 skippable=1]"
        "[sefadein id=c2 file=se]",
        skipping + "[seplay id=ch file=se loop=1 time=10 gain=500 pan=10 buffer=100 skippable=1]",
        playing + "[sefade id=ch gain=500 time=10][sepan id=ch pan=5 time=10][sefadeout id=ch time=10]"
                  "[sestop id=ch]",
        "[sefade id=silent gain=500 time=10][sepan id=silent pan=5 time=10][sefadeout id=silent time=10]",
        "[voice id=v file=se loop=0 time=10 gain=500 pan=10 buffer=100 skippable=1]text[/voice]",
        skipping + "[voice id=v file=se loop=0 time=10 gain=500 pan=10 buffer=100 skippable=1]",
        playing + "[setonsoundfinish id=ch " + event + "][delonsoundfinish id=ch][setonsoundfinish " + event +
            "]",
        "[setonsoundfinish id=silent " + event + "][delonsoundfinish id=silent]",
        // Video.
        "[video id=mv file=clip loop=1 delaymargin=100]",
        "[video file=clip.ogv skip=2 mode=1]",
        movie + "[setonvideofinish id=mv " + event + "][delonvideofinish id=mv]",
        "[setonvideofinish id=gone " + event + "]",
        // Events.
        layer + "[setonclick id=a penetration=1 " + event + "][delonclick id=a]",
        "[setonclick id=gone penetration=1 " + event + "]",
        layer + "[setonrollover id=a penetration=1 " + event + "][delonrollover id=a]",
        "[setonrollover id=gone penetration=1 " + event + "]",
        layer + "[setonrollout id=a " + event + "][delonrollout id=a][setondragin id=a " + event +
            "][delondragin id=a]",
        layer + "[setondrag id=a " + event + "][delondrag id=a][setondragout id=a " + event +
            "][delondragout id=a]",
        "[setonpush key=66 keyrepeat=1 " + event + "][delonpush key=66]",
        "[setonautomodein " + event + "][delonautomodein][setonautomodeout " + event + "][delonautomodeout]",
        "[setoncommandskipin " + event + "][deloncommandskipin][setoncommandskipout " + event +
            "][deloncommandskipout]",
        "[setoncontrolskipin " + event + "][deloncontrolskipin][setoncontrolskipout " + event +
            "][deloncontrolskipout]",
        "[setonhidein " + event + "][delonhidein][setonhideout " + event + "][delonhideout]",
        "[setonbacklogin " + event + "][delonbacklogin][setonbacklogout " + event + "][delonbacklogout]",
        "[setonwindowbutton button=0 " + event + "][delonwindowbutton button=0]",
        "[setondirchg " + event + "][delondirchg]",
        layer + "[lyevent id=a type=click mode=init penetration=1 " + event +
            "][lyevent id=a type=click mode=disable]",
        "[lyevent id=gone type=click mode=init penetration=1 " + event + "]",
        layer + "[lydrag id=a]",
        // The handlers, each in a block of its own.
        layer + "[setonclick id=a " + handler + "][setonrollover id=a " + handler + "][setonrollout id=a " +
            handler + "][setondragin id=a " + handler + "][setondrag id=a " + handler +
            "][setondragout id=a " + handler + "][lyevent id=a type=click mode=init " + handler +
            "][lytween id=a param=left to=1 " + handler + "]",
        playing + movie + "[setonsoundfinish id=ch " + handler + "][setonvideofinish id=mv " + handler +
            "][link " + handler + "]link[/link]",
        "[setonpush key=66 " + handler + "][setonautomodein " + handler + "][setonautomodeout " + handler +
            "][setoncommandskipin " + handler + "][setoncommandskipout " + handler + "][setoncontrolskipin " +
            handler + "][setoncontrolskipout " + handler + "][setonhidein " + handler + "][setonhideout " +
            handler + "][setonbacklogin " + handler + "][setonbacklogout " + handler +
            "][setonwindowbutton " + handler + "][setondirchg " + handler + "]",
        // Modes.
        "[automode allow=1 layer=a stopbyclick=0 stopbystop=1 syncse=v][skip allow=1 unread=1]"
        "[alreadyread mode=1][hide allow=1 window=a]",
        "[exec command=automode mode=0]",
        // Save and load.
        "[autosave allow=0][save file=slot.dat][load file=slot.dat type=2 time=10 rule=gray vague=4 input=0]",
        "[load file=none.dat type=2 time=10 rule=gray vague=4 input=0]",
        "[reset]",
        // System, window and debugging.
        "[debugprint data=x level=3][debug mode=1 level=2 server=49151 server_root=docs]"
        "[debugreload dialog=0]",
        "[caption data=title]",
        "[dialog title=t message=m varname=ok textfield=text textfieldsize=4]",
        "[statusbar text=x][vibrate time=1][purchase item=x][trophy id=1]",
        "[openbrowser url=\"\"]",
        "[keyconfig role=15 keys=66,67]",
        "[mouse left=1 top=1 hide=0 autohide=100]",
        "[rclick allow=1 file=sub.iet][avoid file=pic windowbutton=2]",
        "[slider id=s x=1 y=1 width=10 background_path=pic controller_path=pic var_min=0 var_max=10 "
        "var_name=v][slider id=t height=10 background_path=pic controller_path=pic][uidel id=s]",
        // Lua.
        "[calllua function=type who=you]",
        // Network.
        "[httpget url=\"" + url +
            "\" varname_code=c varname_data=d filename=got.txt header_key0=A header_value0=1 "
            "header_key1=B header_value1=2 " +
            event + "]",
        "[httpget url=\"" + url + "\" " + handler + "]",
        "[httppost url=\"" + url + "\" key0=a value0=1 key1=b value1=2]",
        "[httppost url=\"" + url + "\" key0=a file0=data.bin key1=b file1=data.bin]",
        "[unison file=sync.dat server=\"" + url + "\" appname=game id=me pass=pw]",
    };
}

TEST_F(DocumentedParamsTest, EveryDocumentedParameterIsReadWhereItWorks) {
    std::vector<DocumentedParam> documented;
    ReadTagReference(std::string(ORVANTE_SOURCE_DIR) + "/docs/tags.md", documented);
    ReadFunctionTables(std::string(ORVANTE_SOURCE_DIR) + "/docs/scripts.md", documented);
    ASSERT_GT(documented.size(), 300u) << "the documents' tables were not found";

    LoopbackServer server([](int socket, const std::string&) {
        (void)LoopbackServer::Write(socket, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nOK,0");
        return false;
    });
    const std::vector<std::string> scripts = ScriptsGivingEveryParameter(server.Url("/"));

    std::map<Subject, std::set<std::string>> given;
    for (const std::string& script : scripts) {
        for (const auto& [subject, names] : GivenParams(script))
            given[subject].insert(names.begin(), names.end());
    }
    for (const DocumentedParam& param : documented) {
        bool covered = false;
        for (const Subject& subject : param.subjects)
            covered = covered || given[subject].count(param.name) != 0;
        EXPECT_TRUE(covered) << param.where << ": `" << param.name << "` of `" << param.subjects[0]
                             << "` is given by no script of the table";
    }

    for (const std::string& script : scripts) {
        // A tag that fails logs its error instead, which would leave nothing checked.
        for (const std::string& line : RunAtLevel(script, 1))
            ADD_FAILURE() << "after " << script << ": " << line;
        for (const std::string& line : RunAtLevel(script, 2))
            EXPECT_FALSE(SaysNotUsed(line)) << "after " << script << ": " << line;
    }
}

// A debugger's run to a block passes over the work of the tags on the way (their pictures,
// sounds, transitions, waits and boxes), which the replay after the run does: what the tags
// were given is not checked on the way, and is when they run.
TEST_F(DocumentedParamsTest, TagsThatADebuggerRunPassesOverSayNothing) {
    for (const char* script :
         {"[anime id=a mode=init file=pic]", "[trans type=1 time=10]", "[seplay id=ch file=se time=10]",
          "[splay file=se]", "[video file=clip.ogv skip=2]", "[dialog title=t message=m]"}) {
        for (const std::string& line : RunAtLevel(script, 2, 1000))
            EXPECT_FALSE(SaysNotUsed(line)) << "after " << script << ": " << line;
    }
    const std::string misspelt = "[lyc id=a file=pic colour=FF0000]";
    EXPECT_EQ(RunAtLevel(misspelt, 2, 1000), Lines{});
    engine->SetRunToIndex(0);
    EXPECT_EQ(Run(misspelt),
              Lines{"main.iet(1): [lyc colour=\"FF0000\" file=\"pic\" id=\"a\"] パラメータ colour "
                    "はここでは使われません。"});
}

} // namespace

/*
 * Implements the network tags and the HTTP request object behind "httpget" and "httppost".
 * TagHttpget puts the engine in the HTTP status and hands the block to COrvanteHttp::SendRequest,
 * which keeps a copy of the block, opens a non-blocking socket and builds the request. Update,
 * called each frame in that status, sends the pending bytes, reads the response and finally calls
 * DeliverResult, which writes the variables the kept block names and fires that block as an event.
 * "unison" fills a SyncSaveRequest with the server details and a check on the downloaded bytes,
 * then runs the exchange in one call. Here a true result from Decode, Open, BuildRequest, SendGet,
 * SendPending or ProcessResponse is handled as failure.
 */
#include "tags/NetTags.h"

#include <map>
#include <vector>

#include "core/PackFile.h"
#include "core/UrlEncoding.h"
#include "net/Multipart.h"
#include "net/SyncSave.h"
#include "net/Url.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "save/SaveFolder.h"
#include "script/OrvanteVariables.h"
#include "tags/EventTags.h"

namespace {

// "httppost" shares the "httpget" handler; SendRequest tells the two apart by the block's name.
constexpr TTagEntry<CNetTags> kNetTagsTable[] = {
    {"httpget", &CNetTags::TagHttpget},
    {"httppost", &CNetTags::TagHttpget},
    {"unison", &CNetTags::TagUnison},
};

constexpr const char* kStartFailed = "ドメインが見つからないか、不正なURLです";
constexpr const char* kSendFailed = "サーバとの通信に失敗しました";
constexpr const char* kReceiveFailed = "サーバからの受信に失敗しました";
constexpr const char* kSchemeRefused = "「%s」のURLには接続しません（使えるのは http だけです）";
constexpr const char* kNotASave =
    "サーバから届いたファイルはセーブデータとして読めないため、置き換えません (%s)";
constexpr const char* kOtherKind = "サーバから届いたのは%sで、%sではないため、置き換えません";

// Builds indexed parameter names: Numbered("key", 2) gives "key2".
std::string Numbered(const char* name, int n) { return name + std::to_string(n); }

// Logs a URL that the client will refuse, naming its scheme: an https server otherwise reads
// as one that cannot be reached. At `level` 1 where this line is the failure's only report, 2
// where the tag reports the failure in a line of its own.
void ReportRefusedScheme(IEngineContext& engine, const CScriptBlock& block, const CUrl& url, int level) {
    if (!url.IsPlainHttp()) engine.ScriptError(level, block, kSchemeRefused, url.GetSchemeName().c_str());
}

// The display name of a save kind byte for the "other kind" warning; any other byte gets the last
// text.
const char* KindName(char kind) {
    switch (kind) {
    case save_file::kGameState: return "ゲームのセーブデータ";
    case save_file::kGlobalData: return "グローバルデータ";
    case save_file::kSystemData: return "システムデータ";
    default: return "未知の種類のデータ";
    }
}

// The text after the last backslash (or slash: paths here may use either).
std::string LastComponent(const std::string& path) {
    // "saves\\a/b.dat" gives "b.dat"; a name without a separator comes back whole.
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

void CNetTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kNetTagsTable); }

void CNetTags::TagHttpget(CScriptBlock& block, bool) {
    // When RunToIndex() is non-zero the tag does nothing, and the status stays as it was.
    if (engine.RunToIndex() != 0) return;
    // The status is set even when SendRequest fails to start: Update then finds no socket and
    // restores the status on the next frame.
    engine.SetStatus(IEngineContext::STATUS_HTTP);
    // Cleared before sending, so a cancel left over from an earlier request does not drop this one
    // on the next Update.
    engine.Variables().SetInt("s.http.cancel", 0);
    (void)http.SendRequest(block);
}

void CNetTags::TagUnison(CScriptBlock& block, bool) {
    const std::string& file = block.GetParam("file");
    SyncSaveRequest request;
    request.file = file;
    request.localPath = InSaveFolder(file);
    request.server = block.GetParam("server");
    request.appname = block.GetParam("appname");
    request.id = block.GetParam("id");
    request.pass = block.GetParam("pass");
    request.charset = engine.Charset();
    request.timeLimit = syncTimeLimit;
    // A download replaces the save only when it reads back as "load" reads a save, and as a save
    // of the file's kind: a slot given the global data would load as nothing. Why it did not is
    // a warning: the tag's result reports the failure.
    request.checkSave = [this, &block, &file](const std::string& bytes) {
        save_file::Contents contents;
        std::string error;
        if (save_file::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), contents,
                              error)) {
            engine.ScriptError(2, block, kNotASave, error.c_str());
            return true;
        }
        const char expected = CSaveData::KindOfFile(file, engine.Charset());
        if (contents.kind == expected) return false;
        engine.ScriptError(2, block, kOtherKind, KindName(contents.kind), KindName(expected));
        return true;
    };
    // Lets the exchange stop waiting once the engine is asked to end.
    request.stopRequested = [this] { return engine.StopRequested(); };
    ReportRefusedScheme(engine, block, CUrl(request.server), 2);
    std::string result;
    SyncSaveWithServer(result, request);
    // An empty result means success: nothing is logged and "s.result" keeps its earlier value.
    if (result.empty()) return;
    engine.ScriptError(1, block, "%s", result.c_str());
    engine.Variables().SetString("s.result", result);
}

bool COrvanteHttp::SendRequest(const CScriptBlock& block) {
    // Returns before the kept block is replaced, so a pending request keeps its own variables and
    // event.
    if (socket) return true;
    // The kept copy is read when the answer arrives: the result variables and the event.
    MarkEventParamsRead(block);
    for (const char* key : {"varname_code", "varname_data"})
        block.MarkRead(key);
    // This copy outlives the tag: DeliverResult reads varname_code, varname_data and the event
    // from it.
    request = block;
    const CUrl url(block.GetParam("url"));
    // The request's result says only that it failed: this line is the failure's report.
    ReportRefusedScheme(engine, block, url, 1);
    socket = MakeHttpSocket(url);
    socket->SetNonBlocking();
    socket->SetTimeLimit(timeLimit);
    socket->SetFileNameCharset(engine.Charset());
    std::map<std::string, std::string> headers;
    // Pairs are read from 0 upward and stop at the first index that lacks a key or a value. With
    // pairs 0 and 2 only, just pair 0 is sent. A repeated key keeps the later value.
    for (int n = 0; block.HasParam(Numbered("header_key", n)) && block.HasParam(Numbered("header_value", n));
         ++n)
        headers[block.GetParam(Numbered("header_key", n))] = block.GetParam(Numbered("header_value", n));
    // The client writes a download beside its file and puts it in place only once it is whole.
    if (block.HasParam("filename")) socket->SetDownloadFile(block.GetParam("filename"));
    bool failed = false;
    if (block.name == "httppost") {
        std::vector<MimePartPtr> parts;
        std::string form;
        bool withFile = false;
        // Fields run from key0 until a keyN is missing. Each field takes valueN if present, else
        // fileN; a key with neither is logged and skipped, and the loop goes on.
        for (int n = 0; block.HasParam(Numbered("key", n)); ++n) {
            const std::string& key = block.GetParam(Numbered("key", n));
            const std::string disposition = "Content-Disposition: form-data; name=\"" + key + "\"";
            if (block.HasParam(Numbered("value", n))) {
                const std::string& value = block.GetParam(Numbered("value", n));
                // form collects the text fields as "a=1&b=2", percent-encoded, while parts holds
                // the same fields unencoded for the multipart case.
                if (!form.empty()) form += '&';
                form += UrlEncode(key) + "=" + UrlEncode(value);
                parts.push_back(MakeMimeTextPart(disposition, value));
            } else if (block.HasParam(Numbered("file", n))) {
                const std::string& name = block.GetParam(Numbered("file", n));
                COrvantePackFile file;
                file.SetNameCharset(engine.Charset());
                // A true result from Open is handled as not found: the field is logged and left
                // out of the body.
                if (file.Open(name)) {
                    engine.ScriptError(1, block, "%sパラメータで指定されたファイルが見つかりません。",
                                       Numbered("file", n).c_str());
                    continue;
                }
                // A negative size is taken as 0. The buffer is then cut to what Read returned, so
                // a short read sends fewer bytes.
                std::string bytes(size_t(std::max<int64_t>(file.GetSize(), 0)), '\0');
                bytes.resize(file.Read(bytes.data(), bytes.size()));
                parts.push_back(MakeMimeDataPart(disposition + "; filename=\"" + LastComponent(name) + "\"",
                                                 std::move(bytes)));
                withFile = true;
            } else {
                engine.ScriptError(
                    1, block, "%sパラメータに対応する %sパラメータまたは %sパラメータがありません。",
                    Numbered("key", n).c_str(), Numbered("value", n).c_str(), Numbered("file", n).c_str());
            }
        }
        std::string body;
        // One file field makes the whole body multipart, text fields included; with no file field
        // the encoded form string is the body.
        if (!withFile) {
            headers["Content-Type"] = "application/x-www-form-urlencoded";
            body = std::move(form);
        } else {
            // WriteMultipartBody fills body and returns the boundary it used, which goes into the
            // header.
            headers["Content-Type"] = "multipart/form-data; boundary=" + WriteMultipartBody(body, parts);
        }
        socket->SetRequestHeaders(headers);
        failed = socket->BuildRequest(url.GetRequestTarget(), &body);
    } else {
        socket->SetRequestHeaders(headers);
        failed = socket->SendGet(url.GetRequestTarget());
    }
    if (failed) {
        // Delivered before the socket is reset, so DeliverResult can still read its error kind and
        // system error.
        DeliverResult(-1, kStartFailed);
        socket.reset();
    }
    // False after a start and also after a failed start; IsPending tells the two apart.
    return false;
}

void COrvanteHttp::DeliverResult(int32_t code, const std::string& text) {
    COrvanteVariables& variables = engine.Variables();
    const std::string& codeName = request.GetParam("varname_code");
    const std::string& dataName = request.GetParam("varname_data");
    if (!codeName.empty()) variables.SetInt(codeName, code);
    if (!dataName.empty()) {
        if (code < 0) {
            // A negative code's text gets "(kind,system)" appended; without a socket both read 0,
            // giving " (0,0)".
            const int32_t kind = socket ? socket->ErrorKind() : 0;
            const int32_t system = socket ? socket->SystemError() : 0;
            variables.SetString(dataName, engine.FromUtf8(text) + " (" + std::to_string(kind) + "," +
                                              std::to_string(system) + ")");
        } else {
            // The body is cut at its first NUL byte: "ab\0cd" stores "ab".
            variables.SetString(dataName, text.substr(0, text.find('\0')));
        }
    }
    (void)engine.FireEvent(request);
}

bool COrvanteHttp::Update() {
    // A cancel is checked first: the socket is dropped with no result and no event, and the status
    // comes back.
    if (engine.Variables().GetInt("s.http.cancel") != 0) {
        socket.reset();
        engine.RestoreStatus();
        return true;
    }
    // Without a socket, as after a failed start, the wait ends at once.
    if (!socket) {
        engine.RestoreStatus();
        return true;
    }
    // The response is not read while request bytes remain. A false result from SendPending means
    // more to send next frame; true means the send failed (-2).
    if (socket->PendingSendBytes() != 0) {
        if (!socket->SendPending()) return false;
        DeliverResult(-2, kSendFailed);
        socket.reset();
        return true;
    }
    std::optional<std::string> body;
    uint32_t length = 0;
    // Read before ProcessResponse, because the download name becoming empty afterwards is what
    // marks the file as complete.
    const bool download = !socket->GetDownloadFile().empty();
    if (socket->ProcessResponse(body, length)) {
        DeliverResult(-3, kReceiveFailed);
        socket.reset();
        return true;
    }
    // A download ends when its name has been cleared, and a plain request ends when a body
    // arrives; until then the frame ends with the request pending.
    if (download ? !socket->GetDownloadFile().empty() : !body) return false;
    // Without a body, as after a download, the text is empty and only the status code carries the
    // result.
    DeliverResult(socket->GetStatusCode(), body ? *body : std::string());
    socket.reset();
    return true;
}

/*
 * Keeps a connection's received bytes in `held`, and Resume feeds them to the parser one request
 * at a time, dispatching each to OnGet or OnPost. Parsing pauses while a close is pending or the
 * queued output reaches kMaxQueuedBytes; unparsed bytes stay in `held` for a later Resume. A
 * parser fault is answered with its status and ends the connection. FormatResponseHead builds the
 * status line, Date, Connection, Content-Length and header lines of every answer.
 */
#include "net/HttpServer.h"

#include <cstdio>
#include <utility>

#include "core/Clock.h"
#include "core/TextHelpers.h"

CHttpActor::CHttpActor(IServerNetwork& network, IServerNetwork::Handle socket, std::string peerAddress,
                       CHttpRequestParser::Limits limits)
    : CActor(network, socket, std::move(peerAddress)), parser(limits) {}

bool CHttpActor::OnReceive(const char* data, size_t length) {
    // After a final answer, further input is ignored.
    if (closeWhenSent) return false;
    held.append(data, length);
    Resume();
    return false;
}

void CHttpActor::Resume() {
    while (!held.empty() && !closeWhenSent && QueuedBytes() < kMaxQueuedBytes) {
        size_t used = 0;
        const CHttpRequestParser::Fault fault = parser.FeedUntil(
            held.data(), held.size(),
            [this](HttpRequest& request) {
                // `current` points at the parser's request only for the duration of the handler,
                // since the parser reuses that object.
                current = &request;
                if (request.isPost) {
                    OnPost(request.path, request.body);
                } else {
                    OnGet(request.path);
                }
                current = nullptr;
                // Stopping right after this request keeps later pipelined requests unanswered once
                // the connection is closing or the output is full.
                return closeWhenSent || QueuedBytes() >= kMaxQueuedBytes;
            },
            used);
        // The rest, possibly a partial request, stays in `held`.
        held.erase(0, used);
        // Only the first final answer is sent; a fault after a closing reply adds nothing.
        if (fault != CHttpRequestParser::Fault::NONE && !closeWhenSent)
            Refuse(CHttpRequestParser::StatusText(fault));
    }
    // Once closing, leftover input is discarded.
    if (closeWhenSent) held.clear();
}

void CHttpActor::Refuse(const std::string& status) {
    // The status doubles as the body, e.g. "400" with the body "400".
    SendStatus(status, status, false);
    closeWhenSent = true;
}

namespace {

// The civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    // The count is shifted so that eras of 400 years (146097 days) start on a March 1, which puts
    // the leap day at the year's end. Traced for 0: 719468 gives era 4, dayOfEra 135080, yearOfEra
    // 369, dayOfYear 306, monthIndex 10, so the result is day 1, month 1, year 369 + 1600 + 1 =
    // 1970.
    days += 719468;
    // Rounds toward negative infinity for days before the era's start.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace

std::string FormatResponseHead(const std::string& status, int64_t unixTime, bool keepAlive, size_t bodyLength,
                               const std::map<std::string, std::string>& headers) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string headerText;
    bool hasType = false;
    for (const auto& [name, value] : headers) {
        headerText += name + ": " + value + "\r\n";
        if (ToLowerAscii(name) == "content-type") hasType = true;
    }
    // Added only when no header is named content-type in any letter case.
    if (!hasType) headerText += "Content-Type: text/html\r\n";

    int64_t days = unixTime / 86400;
    int64_t seconds = unixTime % 86400;
    // Keeps the time of day non-negative: -1 becomes day -1 at 86399 seconds.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    // The + 11 covers a negative remainder: day -1 gives 10 % 7 = 3, Wednesday.
    const int weekday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    // The date and the fixed words fit easily; the status and the headers are appended whole.
    char date[96];
    std::snprintf(date, sizeof(date), "Date: %s, %02d %s %d %02d:%02d:%02d GMT\r\n", kDays[weekday], day,
                  kMonths[month - 1], year, static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return "HTTP/1.1 " + status + "\r\n" + date + "Connection: " + (keepAlive ? "Keep-Alive" : "close") +
           "\r\nContent-Length: " + std::to_string(bodyLength) + "\r\n" + headerText + "\r\n";
}

void CHttpActor::SendResponse(const std::string& status, const std::string& body, bool keepAlive,
                              const std::map<std::string, std::string>& headers) {
    // Content-Length is taken from the body, which follows the head in the same queued string.
    Queue(FormatResponseHead(status, GetUnixTime(), keepAlive, body.size(), headers) + body);
    // The peer was told that the connection ends with this answer; holding it open would keep a
    // slot for nothing.
    if (!keepAlive) closeWhenSent = true;
}

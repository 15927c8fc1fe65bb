#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The body of one metric event: {"event":N,"prod":"…","uuid":"…"}, compact,
// keys in sorted order, UTF-8 written as is.
std::string buildEventMessage(std::int32_t eventCode, const std::string& productName, const std::string& machineId);

// What the server's reply to an event asks for, in the order it is done:
// open a web page, show a message box, end Setup.
struct ReplyActions {
    std::optional<std::string> urlToOpen;  // only ever an absolute http or https URL (parseWebUrl)
    bool showMessage = false;
    std::string messageText;
    std::string messageCaption;
    unsigned messageStyle = 0;
    bool exitProcess = false;
};

// Message box style bits used for replies (the Windows values).
constexpr unsigned replyBoxBaseStyle = 0x00050000;  // MB_TOPMOST | MB_SETFOREGROUND, OK only
constexpr unsigned replyIconInformation = 0x40;
constexpr unsigned replyIconWarning = 0x30;
constexpr unsigned replyIconQuestion = 0x20;
constexpr unsigned replyIconError = 0x10;

// Reads a reply body. Anything that is not a JSON object asks for nothing. A
// "title" or "icon_type" that is not a string stops the reading where it is
// met: what came before stays asked for, nothing after it is. A "url" is
// taken only when it is an absolute http or https URL (parseWebUrl of
// net/url.h): the shell would open a program, a script, a UNC path or a
// file: URL just as readily, with Setup's rights; any other "url"
// is ignored like one that is not a string, and the rest of the reply still
// counts.
ReplyActions decideReplyActions(const std::string& replyBody);

// The style of a reply's message box for its "icon_type" (absent: information).
unsigned replyBoxStyle(const std::optional<std::string>& iconType);

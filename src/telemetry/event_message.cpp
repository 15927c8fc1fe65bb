#include "telemetry/event_message.h"

#include "net/url.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

std::string buildEventMessage(std::int32_t eventCode, const std::string& productName, const std::string& machineId)
{
    // nlohmann's object keeps its keys sorted, which gives event, prod, uuid.
    json message = json::object();
    message["event"] = eventCode;
    message["prod"] = productName;
    message["uuid"] = machineId;
    // A product name that is not valid UTF-8 must not cost the event: such
    // bytes are replaced rather than made an error.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

unsigned replyBoxStyle(const std::optional<std::string>& iconType)
{
    if (!iconType || *iconType == "info") return replyBoxBaseStyle | replyIconInformation;
    if (*iconType == "warning") return replyBoxBaseStyle | replyIconWarning;
    if (*iconType == "question") return replyBoxBaseStyle | replyIconQuestion;
    if (*iconType == "error") return replyBoxBaseStyle | replyIconError;
    return replyBoxBaseStyle;
}

namespace {

bool isStringMember(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

// "action" counts only as a JSON integer (signed or unsigned): 1.0 and true do not.
bool asksToExit(const json& object)
{
    const auto it = object.find("action");
    if (it == object.end() || !it->is_number_integer()) return false;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() == 1;
    return it->get<std::int64_t>() == 1;
}

}  // namespace

ReplyActions decideReplyActions(const std::string& replyBody)
{
    ReplyActions actions;
    const json reply = json::parse(replyBody, nullptr, /*allow_exceptions=*/false);
    if (!reply.is_object()) return actions;

    // Text from the network is never a command: only a web page is opened.
    if (isStringMember(reply, "url")) {
        std::string url = reply["url"].get<std::string>();
        if (parseWebUrl(url)) actions.urlToOpen = std::move(url);
    }

    if (isStringMember(reply, "msg")) {
        std::string caption = "Message";
        if (reply.contains("title")) {
            if (!reply["title"].is_string()) return actions;
            caption = reply["title"].get<std::string>();
        }
        std::optional<std::string> iconType;
        if (reply.contains("icon_type")) {
            if (!reply["icon_type"].is_string()) return actions;
            iconType = reply["icon_type"].get<std::string>();
        }
        actions.showMessage = true;
        actions.messageText = reply["msg"].get<std::string>();
        actions.messageCaption = std::move(caption);
        actions.messageStyle = replyBoxStyle(iconType);
    }

    actions.exitProcess = asksToExit(reply);
    return actions;
}

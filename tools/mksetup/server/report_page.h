#pragma once

#include <string>

#include <httplib.h>

// GET /installers/report of `mksetup serve --report-token`: the report page
// of the event store, for requests that carry the token.
struct ReportPage {
    std::string storeLocation;
    std::string token;
};

// ?product=NAME and ?since=YYYY-MM-DD narrow the report as the command's
// options do.
void answerReportRequest(const ReportPage& page, const httplib::Request& request, httplib::Response& response);

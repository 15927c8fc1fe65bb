#pragma once

#include <string_view>

// The report page's access check: a secret token that the publisher's
// browser or script sends as "Authorization: Bearer TOKEN".

// Whether `token` can serve: 16 to 512 characters of those a Bearer token
// may hold (letters, digits, - . _ ~ + / and a trailing =). Shorter ones are
// refused: a token is all that guards the page, and it could be guessed.
bool isUsableReportToken(std::string_view token);

// Whether the Authorization header's value is the Bearer scheme (in any
// letter case) with exactly `token`. The comparison takes the same time
// wherever the two differ, so that the time of an answer tells nothing about
// how much of a guess was right.
bool carriesBearerToken(std::string_view authorization, std::string_view token);

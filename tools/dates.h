// Calendar values as text: DATE against "2000-01-01", "12:34:56" and "2000-01-01T12:34:56".
#pragma once

#include <optional>
#include <string>

#include "kinds.h"
#include "qern/qern.h"

namespace qern::tool {

// The text of a DATE for a date, time or dateTime value (`separator` between date and time); nothing
// when the platform cannot convert the DATE.
std::optional<std::string> dateText(DATE value, Kind kind, char separator = 'T');

// The DATE of such a text; nothing when the text is malformed or the platform rejects the date.
std::optional<DATE> parseDateText(const std::string& text, Kind kind);

}  // namespace qern::tool

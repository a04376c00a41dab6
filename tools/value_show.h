// How a dump shows the values whose showing is more than a number: reals, text and calendar values,
// as JSON payloads and as text.
#pragma once

#include <string>

#include "json_type.h"
#include "kinds.h"

namespace qern::tool {

// A finite double as a JSON number; any other as "0x" and its 16-digit bit pattern.
Json realJson(double value);
// The shortest text that reads back as the same double; "nan", "inf", "-inf".
std::string realText(double value);

// UTF-8 text, or a list of UTF-16 code units when the text holds an unpaired surrogate.
Json textJson(const std::u16string& text);

// "2000-01-01", "12:34:56" or "2000-01-01T12:34:56"; the DATE number when the platform cannot
// convert it.
Json calendarJson(double date, Kind kind);
// The same with a space before the time, or "DATE n (no calendar value)".
std::string calendarText(double date, Kind kind);

}  // namespace qern::tool

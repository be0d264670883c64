// Files compiled into the program: the page templates ("templates/NAME.html")
// and the static files the page loads ("static/htmx.min.js",
// "static/tailwind.css"). Immutable; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace sv::web {

// The file's bytes, or nullopt when no such file was compiled in.
std::optional<std::string_view> Asset(std::string_view name);

}  // namespace sv::web

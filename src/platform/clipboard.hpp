// The desktop's clipboard, through the command-line tool the session has:
// wl-copy and wl-paste (wl-clipboard) under Wayland, else xclip or xsel
// under X11, each found on PATH with LookPath. The content is given on the
// tool's standard input and read back from its standard output, never put
// on a command line. Safe from any thread; each call runs the tool to its
// end (a copy's tool leaves its own server behind, which serves the
// selection until something else is copied).
#pragma once

#include <string>

#include "util/error.hpp"
#include "util/secret.hpp"

namespace sv::platform {

enum class ClipboardKind { kWayland, kXclip, kXsel };

struct ClipboardTool {
  ClipboardKind kind;
  std::string copy;   // the program that sets the clipboard
  std::string paste;  // the program that reads it (the same for X11)
};

// The tool for this session: Wayland's when WAYLAND_DISPLAY is set, else
// xclip or xsel when DISPLAY is. Fails, naming what to install, when there
// is no display or no tool for it.
Result<ClipboardTool> FindClipboardTool();
// Puts text on the clipboard. Fails with "TOOL: exit status N".
Status CopyToClipboard(const ClipboardTool& tool, const Secret& text);
// What the clipboard holds now; empty when it holds no text.
Result<Secret> ReadClipboard(const ClipboardTool& tool);
// Empties the clipboard.
Status ClearClipboard(const ClipboardTool& tool);

}  // namespace sv::platform

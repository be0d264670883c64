#include "platform/clipboard.hpp"

#include <chrono>
#include <vector>

#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/secret_process.hpp"

namespace sv::platform {
namespace {

// A tool that takes longer than this is stuck (an X server that does not answer).
constexpr std::chrono::milliseconds kToolLimit{10000};

bool set(const char* variable) {
  auto value = Getenv(variable);
  return value && !value->empty();
}

struct Invocation {
  std::string program;
  std::vector<std::string> args;  // after the program name
};

Invocation copying(const ClipboardTool& tool) {
  switch (tool.kind) {
    case ClipboardKind::kWayland: return {tool.copy, {}};
    case ClipboardKind::kXclip: return {tool.copy, {"-selection", "clipboard", "-in"}};
    case ClipboardKind::kXsel: return {tool.copy, {"--clipboard", "--input"}};
  }
  return {};
}

Invocation pasting(const ClipboardTool& tool) {
  switch (tool.kind) {
    case ClipboardKind::kWayland: return {tool.paste, {"--no-newline"}};
    case ClipboardKind::kXclip: return {tool.paste, {"-selection", "clipboard", "-out"}};
    case ClipboardKind::kXsel: return {tool.paste, {"--clipboard", "--output"}};
  }
  return {};
}

Result<SecretRunResult> run(const Invocation& call, SecretRunOptions options) {
  std::vector<std::string> argv{call.program};
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  options.limit = kToolLimit;
  SV_ASSIGN(SecretRunResult ran, RunWithSecret(call.program, argv, options));
  if (ran.timed_out) return Fail(call.program + ": no answer within 10 s");
  return ran;
}

Status succeeded(const Invocation& call, const SecretRunResult& ran) {
  if (ran.ended.Succeeded()) return {};
  return Fail(call.program + ": " + ran.ended.ExitText());
}

}  // namespace

Result<ClipboardTool> FindClipboardTool() {
  if (set("WAYLAND_DISPLAY")) {
    auto copy = LookPath("wl-copy");
    auto paste = LookPath("wl-paste");
    if (!copy || !paste) return Fail("no clipboard tool: install wl-clipboard (wl-copy and wl-paste)");
    return ClipboardTool{ClipboardKind::kWayland, *copy, *paste};
  }
  if (set("DISPLAY")) {
    if (auto xclip = LookPath("xclip")) return ClipboardTool{ClipboardKind::kXclip, *xclip, *xclip};
    if (auto xsel = LookPath("xsel")) return ClipboardTool{ClipboardKind::kXsel, *xsel, *xsel};
    return Fail("no clipboard tool: install xclip or xsel");
  }
  return Fail("no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set");
}

Status CopyToClipboard(const ClipboardTool& tool, const Secret& text) {
  Invocation call = copying(tool);
  // Its output is left unread: the server it leaves behind keeps it open.
  SV_ASSIGN(SecretRunResult ran, run(call, {.input = &text, .capture_output = false, .quiet = true, .own_session = true}));
  return succeeded(call, ran);
}

Result<Secret> ReadClipboard(const ClipboardTool& tool) {
  Invocation call = pasting(tool);
  // More than any value sv copies is never that value.
  SV_ASSIGN(SecretRunResult ran, run(call, {.max_output = (size_t{1} << 20) + 1, .quiet = true}));
  // An empty clipboard, or one holding no text, is a failure to these
  // tools and plain emptiness to the caller.
  if (!ran.ended.Succeeded()) return Secret();
  return std::move(ran.out);
}

Status ClearClipboard(const ClipboardTool& tool) {
  Invocation call;
  switch (tool.kind) {
    case ClipboardKind::kWayland: call = {tool.copy, {"--clear"}}; break;
    case ClipboardKind::kXsel: call = {tool.copy, {"--clipboard", "--clear"}}; break;
    // xclip has no clearing: an empty text takes the place of the old one.
    case ClipboardKind::kXclip: call = copying(tool); break;
  }
  Secret nothing;
  SV_ASSIGN(SecretRunResult ran, run(call, {.input = &nothing, .capture_output = false, .quiet = true, .own_session = true}));
  return succeeded(call, ran);
}

}  // namespace sv::platform

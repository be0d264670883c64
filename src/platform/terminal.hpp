// The terminal: hidden line input and "is this a terminal" questions.
// termios appears nowhere else. Not thread-safe: callers prompt from one thread.
#pragma once

#include <optional>
#include <string>

#include "util/error.hpp"

namespace sv::platform {

// True when standard output is a terminal.
bool IsStdoutTerminal();
// True when standard error is a terminal.
bool IsStderrTerminal();

// Writes prompt to standard error and reads one line from standard input
// with echo off, canonical mode off and signals kept, restoring the previous
// terminal state on every path: a signal that ends the process (INT, TERM,
// HUP, QUIT) puts it back first. Ctrl+Z puts it back, then stops; on
// continuing, echo goes off again, the prompt is written again and reading
// goes on with what was typed before. Echo goes off before the prompt
// appears, so an answer typed the moment it shows is neither echoed nor lost.
// Backspace (DEL or BS) removes the last character; CR or LF ends the line.
// Fails with the system's error text when standard input is not a terminal
// (after writing the prompt), and with "EOF" at end of input before any
// character was read.
Result<std::string> ReadHiddenLine(const std::string& prompt);

// True when this process has a controlling terminal (/dev/tty opens).
bool HasControllingTerminal();
// ReadHiddenLine on the controlling terminal instead of standard input, for
// a command whose standard input carries its data. Fails with the system's
// reason, before writing the prompt, when there is no controlling terminal.
Result<std::string> ReadHiddenLineFromTerminal(const std::string& prompt);

// Reads one visible line from standard input (confirmations, choices).
// Returns an empty text at end of input. The line feed is not included.
std::string ReadLine();
// The same, telling end of input apart from an empty line: nullopt when
// input ended before any byte of a line was read.
std::optional<std::string> ReadLineOrEnd();

}  // namespace sv::platform

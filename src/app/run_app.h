#pragma once
// The desktop program: the window shell around the command dispatcher, until the window closes.
#include <functional>

#include "shell/gtk_webkit_shell.h"

namespace vk {

// Runs the program with its command-line arguments (a project path may follow the program name).
// `adjust_shell` sees the window's options before the window is made; only programs built for
// tests pass one.
int run_app(int argc, char** argv, const std::function<void(shell::ShellOptions&)>& adjust_shell = {});

}  // namespace vk

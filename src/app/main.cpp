// The program's entry.
#include "app/run_app.h"
#include "shell/gtk_webkit_shell.h"

int main(int argc, char** argv) {
    // Before any thread or web view exists: the shipped program is never open to remote inspection.
    vk::shell::clear_remote_inspector_environment();
    return vk::run_app(argc, argv);
}

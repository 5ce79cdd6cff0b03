// The program's entry.
#include "app/run_app.h"

int main(int argc, char** argv) { return vk::run_app(argc, argv); }

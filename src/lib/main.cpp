// The process entry: everything happens in the start-up entry, which never returns.
#include "src/lib/startup.h"

int main(int argc, char** argv) { cuspira::startup::run(argc, argv); }

// Entry of the application's test programs.
#include "AppSupport/AppTestEnvironment.h"

// Fontconfig keeps the fallback fonts it sorts for a family until the process
// ends (a text with a character the first font lacks, such as the isolates
// around a name, asks for them); the leak checker of the sanitizer builds
// would report that cache, which is neither ours nor growing.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) { return tarnwick::testing::runApplicationTests(argc, argv); }

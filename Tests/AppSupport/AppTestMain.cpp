// Entry of the application's test programs.
#include "AppSupport/AppTestEnvironment.h"

int main(int argc, char** argv) { return tarnwick::testing::runApplicationTests(argc, argv); }

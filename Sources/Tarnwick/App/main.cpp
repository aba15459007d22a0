// Entry of the desktop application.
#include "Tarnwick/Views/Shell/AppStartup.h"

int main(int argc, char** argv) { return tarnwick::runTarnwickApp(argc, argv); }

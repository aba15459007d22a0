// Entry of the desktop application.
#include "Tarnwick/App/AppStartup.h"

int main(int argc, char** argv) { return tarnwick::runTarnwickApp(argc, argv); }

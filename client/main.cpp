// halwick-client: the workstation program.
#include "client/HalwickClientApp.h"

int main(int argc, char* argv[]) { return CHalwickClientApp::Run(argc, argv); }

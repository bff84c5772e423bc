// halwick-client-test: the workstation program with the remote control of the end-to-end tests.
#include <memory>

#include "client/HalwickClientApp.h"
#include "tests/client/Automation.h"

int main(int argc, char* argv[]) {
  return CHalwickClientApp::Run(argc, argv, [](CHalwickClientApp& app) -> std::unique_ptr<QObject> {
    auto automation = std::make_unique<CAutomation>(app);
    automation->Start();
    return automation;
  });
}

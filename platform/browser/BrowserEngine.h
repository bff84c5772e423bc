#pragma once
// Process-wide set-up of the browser engine. Call before the QApplication is made:
// the engine reads its switches from the environment when it starts.
namespace platform {

// Keeps the engine off the network except for the pages it is told to show, turns the
// GPU off where the display has none (Xvfb, remote X, offscreen), and turns the engine's
// sandbox off when the process runs as root (the sandbox cannot run there), saying so once
// on stderr. PLATFORM_BROWSER_GPU=on|off overrides the GPU choice.
void PrepareBrowserEngine(const char* programName);

// Starts the engine for the process once a QApplication exists, so that browser controls can
// be hosted in windows and pages can hold registered controls. Returns false when the engine has
// no profile to host pages with.
bool InitBrowserHosting();

// What the program's socket start-up amounts to here: a peer that closes its end must not
// kill the process with SIGPIPE. Returns false when the signal disposition cannot be set.
bool StartNetworking();
void StopNetworking();

}  // namespace platform

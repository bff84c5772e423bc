// brevet preview: the control's window after ShowTicket, as a PNG.

#include <cstdio>
#include <string>
#include <vector>

#include "brevet/control/BrevetIds.h"
#include "platform/com/ControlView.h"
#include "platform/file/RegularFile.h"
#include "platform/gdi/CGdiContext.h"
#include "platform/ui/CControlBase.h"
#include "tools/brevet/ControlSession.h"

namespace {

// The summary line and its rule above the first page.
constexpr int kSummaryWidth = 400;
constexpr int kSummaryHeight = 100;

bool ParseWindow(const std::string& text, int& width, int& height) {
  unsigned w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &tail) != 2) return false;
  if (w == 0 || h == 0 || w > 30000 || h > 30000) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

int RunPreview(const std::vector<std::string>& argv) {
  const cli::CArgs args =
      cli::ParseArgs(argv, {"template", "data", "out", "window", "trace", "progid", "clsid"}, {});
  cli::COutputFile out(cli::Require(args, "out"));
  int width = 0, height = 0;
  const auto window = args.Get("window");
  if (window && !ParseWindow(*window, width, height)) {
    throw cli::CUsageError{"--window takes WIDTHxHEIGHT, each from 1 to 30000"};
  }
  cli::CControlSession session;
  if (!session.Start(args)) return cli::kExitMessage;
  auto view = platform::QueryInterfacePtr<platform::IControlView>(session.Control());
  auto extent = platform::QueryInterfacePtr<platform::ui::IViewExtent>(session.Control());
  if (!view || !extent) {
    cli::ShowHostError("控件没有窗口");
    return cli::kExitMessage;
  }
  if (window) view->SetExtent(width, height);
  session.Call(kDispShowTicket);
  // A preview that failed leaves nothing under the target's name: its window would only be white.
  if (session.MessagesShown() > 0) return cli::kExitMessage;
  if (!window) {
    // As large as the whole preview, so that every previewed page shows. A preview without area
    // (no record, or a page without width) still has a window, as on a page: at least the
    // summary's place above the first page, white where nothing is drawn.
    extent->GetNaturalExtent(&width, &height);
    if (width <= 0) width = kSummaryWidth;
    if (height <= 0) height = kSummaryHeight;
    view->SetExtent(width, height);
  }
  auto picture = platform::gdi::CGdiBitmap::Create(width, height);
  if (!picture) {
    cli::ShowHostError("窗口太大");
    return cli::kExitMessage;
  }
  {
    auto dc = platform::gdi::CGdiContext::CreateForBitmap(*picture);
    view->Draw(*dc, platform::gdi::CRect{0, 0, width, height});
  }
  std::string png;
  if (!picture->EncodePng(png)) {
    cli::ShowHostError("无法生成窗口的 PNG 图像");
    return cli::kExitMessage;
  }
  if (out.ToStandardOutput()) {
    cli::WriteStandardOutput(png);
  } else if (const int error = platform::ReplaceFile(out.Path(), png); error != 0) {
    // Written whole or not at all, as a PDF is.
    cli::ShowHostError("无法写入 " + out.Name() + "：" + platform::FileErrorText(error));
    return cli::kExitMessage;
  }
  if (!session.TraceWritten()) return cli::kExitMessage;
  return session.MessagesShown() > 0 ? cli::kExitMessage : cli::kExitOk;
}

const cli::CVerb kPreview(
    "preview",
    "--template T.xml --data D.xml --out P.png [--window WxH] [--trace FILE] [--progid ID | --clsid {...}]",
    &RunPreview);

}  // namespace

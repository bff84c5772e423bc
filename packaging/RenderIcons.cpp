// Renders the workstation program's icon, as the program draws it, into the desktop's icon theme:
// render-icons <folder> <size>... writes <folder>/<size>x<size>/apps/halwick-client.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "client/Resources.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: render-icons FOLDER SIZE...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = QString::fromLocal8Bit(argv[i]).toInt();
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    if (size <= 0 || !QDir().mkpath(folder) ||
        !DrawAppIcon(size).save(folder + QStringLiteral("/halwick-client.png"), "PNG")) {
      std::fprintf(stderr, "render-icons: cannot write the %s pixel icon in %s\n", argv[i], argv[1]);
      return 1;
    }
  }
  return 0;
}

/*
 * Serves the program's resources from tables held in code: strings, the frame menu, accelerators,
 * dialog templates and the maker's details, plus an icon painted at run time. Every table is a
 * function-local static, built on its first call and returned by reference, so those references
 * stay valid for the rest of the program. Lookups go by id, but the menu and accelerator tables
 * ignore it and always return their only table.
 */
#include "client/Resources.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <map>

#include "client/Resource.h"

QString LoadString(int id) {
  // The title and the frame resource share one text. An id that is not listed gives an empty
  // string.
  static const std::map<int, QString> strings{
      {AFX_IDS_APP_TITLE, QStringLiteral("HALWICK-PMS企业应用平台 工作站")},
      {IDR_MAINFRAME, QStringLiteral("HALWICK-PMS企业应用平台 工作站")},
      {IDP_OLE_INIT_FAILED, QStringLiteral("OLE 初始化失败。请确保 OLE 库是正确的版本。")},
      {IDP_SOCKETS_INIT_FAILED, QStringLiteral("Windows 套接字初始化失败。")},
  };
  const auto it = strings.find(id);
  return it != strings.end() ? it->second : QString();
}

QImage DrawAppIcon(int size) {
  // Drawn rather than shipped as a bitmap: a blue tile with the product's initial.
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, size);
  fill.setColorAt(0, QColor(0x2f, 0x7f, 0xd8));
  fill.setColorAt(1, QColor(0x12, 0x46, 0x8f));
  QPainterPath tile;
  // The corner radius is a sixth of the size: 48 gives 8 pixels. The half-pixel inset keeps the
  // antialiased edge inside the image.
  tile.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
  painter.fillPath(tile, fill);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setBold(true);
  // The letter is two thirds of the tile, in integer pixels: 48 gives 32, and 16 gives 10.
  font.setPixelSize(size * 2 / 3);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("H"));
  return image;
}

QIcon LoadAppIcon() {
  QIcon icon;
  // Each size is drawn on its own rather than scaled, so the icon can pick the nearest one for
  // each use.
  for (int size : {16, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
  return icon;
}

const std::vector<MenuResource>& LoadMenu(int) {
  // Non-main frames turn the exit item into a close item after loading this menu.
  static const std::vector<MenuResource> menu{
      {QStringLiteral("文件(&F)"),
       {{QStringLiteral("页面设置(&C)"), ID_FILE_PAGE_SETUP},
        {QStringLiteral("打印..(&P)"), ID_FILE_PRINT_PREVIEW},
        {QString(), 0},
        {QStringLiteral("退出(&X)"), ID_APP_EXIT}}},
      {QStringLiteral("工具(&T)"), {{QStringLiteral("客户端设置(&S)"), ID_CLIENT_SETTINGS}}},
      {QStringLiteral("帮助(&H)"), {{QStringLiteral("关于(&A)..."), ID_APP_ABOUT}}},
  };
  return menu;
}

const std::vector<AcceleratorResource>& LoadAccelerators(int) {
  // Several keys can give the same command: Ctrl+C and Ctrl+Insert both copy.
  static const std::vector<AcceleratorResource> accelerators{
      {QKeySequence(Qt::CTRL | Qt::Key_C), ID_EDIT_COPY},
      {QKeySequence(Qt::CTRL | Qt::Key_Insert), ID_EDIT_COPY},
      {QKeySequence(Qt::CTRL | Qt::Key_V), ID_EDIT_PASTE},
      {QKeySequence(Qt::SHIFT | Qt::Key_Insert), ID_EDIT_PASTE},
      {QKeySequence(Qt::CTRL | Qt::Key_X), ID_EDIT_CUT},
      {QKeySequence(Qt::SHIFT | Qt::Key_Delete), ID_EDIT_CUT},
      {QKeySequence(Qt::CTRL | Qt::Key_Z), ID_EDIT_UNDO},
      {QKeySequence(Qt::ALT | Qt::Key_Backspace), ID_EDIT_UNDO},
      {QKeySequence(Qt::Key_F6), ID_NEXT_PANE},
      {QKeySequence(Qt::SHIFT | Qt::Key_F6), ID_PREV_PANE},
  };
  return accelerators;
}

const MakerInfo& Maker() {
  // The hotline and web site also go into the about template below.
  static const MakerInfo maker{
      QStringLiteral("Corvane 科维恩信息技术有限公司 版权所有 (C) 2026"),
      QStringLiteral("400-820-6617"),
      QStringLiteral("http://www.corvane.example/"),
      QStringLiteral("Corvane 科维恩——房地产运营与管理解决方案及软件服务提供商  咨询热线：400-820-6617"),
  };
  return maker;
}

// Only the application's icon has a picture, the 32-pixel one; any other id gives a null pixmap.
QPixmap LoadIconPixmap(int id) { return id == IDR_MAINFRAME ? LoadAppIcon().pixmap(32, 32) : QPixmap(); }

const platform::ui::CDialogTemplate& LoadDialog(int id) {
  using K = platform::ui::CDialogItem::Kind;
  // The maker's texts are copied into this template once, on the first call; the version line is
  // joined at compile time.
  static const platform::ui::CDialogTemplate about{
      IDD_ABOUTBOX,
      "关于 HALWICK",
      "宋体",
      9,
      299,
      83,
      false,
      {
          {K::Icon, -1, "", {11, 17, 21, 21}, IDR_MAINFRAME},
          {K::Static, -1, "企业应用平台HALWICK 工作站 v" BREVET_VERSION, {40, 7, 167, 11}},
          {K::Static, -1, Maker().notice.toStdString(), {40, 24, 212, 8}},
          {K::DefPushButton, IDOK, "确定", {242, 7, 50, 16}},
          {K::Static, -1, ("咨询热线：" + Maker().hotline).toStdString(), {40, 40, 212, 8}},
          {K::Static, -1, ("公司网站：" + Maker().webSite).toStdString(), {40, 56, 212, 8}},
          {K::PushButton, IDC_ONLINE_CONSULT, "在线咨询", {242, 29, 50, 16}},
      }};
  static const platform::ui::CDialogTemplate config{
      IDD_CONFIG,
      "设置首页",
      "MS Shell Dlg",
      8,
      404,
      68,
      false,
      {
          {K::DefPushButton, IDOK, "确定", {142, 47, 50, 14}},
          {K::PushButton, IDCANCEL, "取消", {204, 47, 50, 14}},
          {K::Static, -1, "首页：", {7, 9, 25, 8}},
          {K::Edit, IDC_START_PAGE, "", {31, 7, 366, 14}},
          {K::AutoCheckBox, IDC_TRUSTED_SITE, "加入信任站点", {31, 28, 64, 10}},
      }};
  // Any id other than the settings dialog's, unknown ones included, gives the about template.
  return id == IDD_CONFIG ? config : about;
}

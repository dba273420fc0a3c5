#include "UPublicUi.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSpacerItem>
#include <QTranslator>
#include <QWidget>
#include <algorithm>

#include "PlatFs.h"
#include "PlatNames.h"
#include "PlatX11.h"
#include "UFile.h"

void InstallChineseTranslations(QApplication &app) {
  auto *qt = new QTranslator(&app);
  if (qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(qt);
}

TNameFileDialog::TNameFileDialog(QWidget *parent, const QString &caption, const QString &folder,
                                 const QString &filter)
    : QFileDialog(parent, caption, folder, filter) {
  // Qt's own dialog: its model is the one whose names are looked up here.
  setOption(QFileDialog::DontUseNativeDialog, true);
}

bool TNameFileDialog::Acceptable(const QString &name) const {
  switch (fileMode()) {
  case QFileDialog::Directory:
    return plat::IsFolder(name);
  case QFileDialog::AnyFile:
    return !plat::IsFolder(name);
  default:
    return plat::IsRegularFile(name);
  }
}

void TNameFileDialog::done(int result) {
  // Return typed while the name's completion list is open ends the dialog,
  // but the list, a window of its own, would stay on the screen.
  for (const QCompleter *completer : findChildren<QCompleter *>())
    if (completer->popup())
      completer->popup()->hide();
  QFileDialog::done(result);
}

void TNameFileDialog::accept() {
  QStringList real;
  bool recovered = false;
  for (const QString &f : selectedFiles()) {
    real << plat::NameFromLossyPath(f);
    recovered = recovered || real.constLast() != f;
  }
  if (!recovered || !std::all_of(real.cbegin(), real.cend(),
                                 [this](const QString &n) { return Acceptable(n); })) {
    QFileDialog::accept();
    if (result() == QDialog::Accepted)
      m_chosen = selectedFiles();
    return;
  }
  // Qt's checks would look for the lossy names; the real ones exist.
  if (acceptMode() == QFileDialog::AcceptSave && !testOption(QFileDialog::DontConfirmOverwrite) &&
      plat::PathExists(real.constFirst())) {
    const QString shown = plat::NameForDisplay(QStringView(real.constFirst()));
    const auto answer = QMessageBox::warning(
        this, windowTitle(),
        QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(shown),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
      return;
  }
  m_chosen = real;
  QDialog::accept();
}

namespace {

// QMessageBox sizes itself to its text and ignores setMinimumWidth; a short
// text left the title cut ("Upde…zard"). A spacer in its grid, as wide as
// the title in a bold font plus the frame's icon and buttons, is part of the
// minimum size the box takes when it shows.
class TMessageBoxTitleRoom : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show)
      if (auto *box = qobject_cast<QMessageBox *>(watched))
        MakeRoom(box);
    return false;
  }

private:
  // Ours among the grid's items.
  class TTitleSpacer : public QSpacerItem {
  public:
    TTitleSpacer() : QSpacerItem(0, 0) {}
  };

  static void MakeRoom(QMessageBox *box) {
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!grid)
      return;
    QFont bold = box->font();
    bold.setBold(true);
    const int width = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + kFrameExtras;
    TTitleSpacer *spacer = nullptr;
    for (int i = 0; i < grid->count() && !spacer; ++i)
      spacer = dynamic_cast<TTitleSpacer *>(grid->itemAt(i));
    if (!spacer) {
      spacer = new TTitleSpacer;
      grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
    }
    spacer->changeSize(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid->invalidate();
  }

  // The window icon, the three title buttons and the frame's margins.
  static constexpr int kFrameExtras = 140;
};

QString WithSlash(const QString &folder) {
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The modal picker; true on OK with the chosen folder.
bool PickFolder(const QString &caption, const QString &initialFolder, QString &chosen) {
  TNameFileDialog dialog(QApplication::activeWindow(), caption);
  dialog.setObjectName(QStringLiteral("dlgBrowseFolder"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (plat::IsFolder(initialFolder))
    dialog.setDirectory(initialFolder);
  else
    dialog.setDirectory(QDir::homePath());
  if (dialog.exec() != QDialog::Accepted || dialog.ChosenNames().isEmpty())
    return false;
  chosen = dialog.ChosenNames().constFirst();
  return !chosen.isEmpty();
}

} // namespace

void PrepareQtDialogs(QApplication &app) {
  InstallChineseTranslations(app);
  app.installEventFilter(new TMessageBoxTitleRoom(&app));
}

QIcon ReadableIcon(const QIcon &icon) {
  QIcon out;
  for (const int side : {16, 22, 24, 32}) {
    const QPixmap picture = icon.pixmap(side, side);
    if (picture.isNull())
      continue;
    // The picture's shape in a pale colour, one pixel out all round, under it.
    QImage rim(picture.size(), QImage::Format_ARGB32_Premultiplied);
    rim.fill(Qt::transparent);
    QPainter p(&rim);
    for (const QPoint at : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
      p.drawPixmap(at, picture);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(rim.rect(), QColor(236, 238, 242, 230));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawPixmap(0, 0, picture);
    p.end();
    out.addPixmap(QPixmap::fromImage(rim));
  }
  return out.isNull() ? icon : out;
}

QString BrowseFolder(const QString &caption, const QString &initialFolder) {
  QString chosen;
  if (!PickFolder(caption, initialFolder, chosen))
    return {};
  return WithSlash(chosen);
}

QString BrowseFolderKeep(const QString &caption, const QString &initialFolder) {
  QString chosen;
  if (!PickFolder(caption, initialFolder, chosen))
    chosen = plat::IsFolder(initialFolder) ? initialFolder : QString();
  return WithSlash(chosen);
}

void SetStayOnTop(QWidget *window, bool onTop) {
  // A Wayland compositor keeps no window above the others on a client's
  // wish; the flag would only re-create the window.
  if (!window || X11ModesUnavailable())
    return;
  // On X11 the window manager is asked in place: the native window, its
  // place and its size stay as they are.
  if (platx11::Available()) {
    window->winId(); // the native window the state belongs to
    platx11::SetAbove(window->windowHandle(), onTop);
    return;
  }
  const bool visible = window->isVisible();
  const QRect frame = window->frameGeometry();
  // Elsewhere the flag re-creates the native window and hides it; its frame
  // goes back where it was.
  window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  window->move(frame.topLeft());
  if (visible)
    window->show();
}

bool ReportUnwritableProgramFolder(QWidget *window, const QString &folder) {
  if (FolderWritable(folder))
    return false;
  auto *box = new QMessageBox(
      QMessageBox::Warning, window ? window->windowTitle() : QApplication::applicationName(),
      QStringLiteral("程序目录不可写：") + plat::NameForDisplay(folder), QMessageBox::Ok, window);
  box->setObjectName(QStringLiteral("msgProgramFolderReadOnly"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return true;
}

void FitMessageBox(QMessageBox &box) {
  auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
  if (!label)
    return;
  const QScreen *screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  const int cap = screen ? screen->availableGeometry().width() * 3 / 4 : 800;
  const QFontMetrics fm(label->font());
  QStringList lines = box.text().split(QLatin1Char('\n'));
  int widest = 0;
  for (QString &line : lines) {
    // A zero-width space after each slash: a path wider than the screen
    // allows wraps there instead of running out of the box.
    if (fm.horizontalAdvance(line) > cap)
      line.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
    widest = qMax(widest, qMin(fm.horizontalAdvance(line), cap));
  }
  box.setText(lines.join(QLatin1Char('\n')));
  label->setWordWrap(true);
  label->setMinimumWidth(widest + fm.averageCharWidth());
}

void ChooseDisplayPlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    return;
  if (!qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  // Qt would try X only, unless the session names its type.
  else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "wayland");
}

bool X11ModesUnavailable() {
  return qGuiApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QString X11OnlyReason() {
  return QStringLiteral("此功能需要 X11 桌面（当前为 Wayland）");
}

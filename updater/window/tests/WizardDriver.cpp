#include "WizardDriver.h"

#include <QFile>
#include <QTemporaryFile>
#include <zip.h>

#include "TestSupport.h"

namespace wizardtest {

TBoxAnswerer::TBoxAnswerer(QList<QMessageBox::StandardButton> answers)
    : FAnswers(std::move(answers)) {
  connect(&FTimer, &QTimer::timeout, this, &TBoxAnswerer::Poll);
  FTimer.start(20);
}

void TBoxAnswerer::Poll() {
  for (QWidget *w : QApplication::topLevelWidgets()) {
    auto *box = qobject_cast<QMessageBox *>(w);
    if (!box || !box->isVisible())
      continue;
    Titles << box->windowTitle();
    Texts << box->text();
    Icons << box->icon();
    QMessageBox::StandardButton answer =
        FAnswers.isEmpty() ? QMessageBox::No : FAnswers.takeFirst();
    QAbstractButton *button = box->button(answer);
    if (!button)
      button = box->button(QMessageBox::Ok);
    if (!button)
      button = box->button(QMessageBox::No);
    if (button)
      button->click();
  }
}

TWizard::TWizard(const QString &appFolder) : FForm(std::make_unique<TFrmUpdexa>(appFolder)) {
  FForm->show();
  testsupport::WaitFor([&] { return FForm->isVisible(); }, 2000);
}

TWizard::~TWizard() = default;

void TWizard::CheckServer(int row) {
  Find<QListWidget>("lstServer")->setCurrentRow(row);
  ClickNext();
}

QStringList TWizard::Row(int row) const {
  QStringList texts;
  if (QTreeWidgetItem *item = List()->topLevelItem(row))
    for (int c = 0; c < 5; ++c)
      texts << item->text(c);
  return texts;
}

int TWizard::RowImage(int row) const {
  QTreeWidgetItem *item = List()->topLevelItem(row);
  return item ? item->data(0, TFrmUpdexa::StateImageRole).toInt() : -1;
}

int TWizard::RowOf(const QString &fileName) const {
  for (int i = 0; i < List()->topLevelItemCount(); ++i)
    if (List()->topLevelItem(i)->text(0) == fileName)
      return i;
  return -1;
}

QByteArray MakeZip(const QList<QPair<QString, QByteArray>> &entries) {
  QTemporaryFile file;
  if (!file.open())
    return {};
  const QByteArray path = file.fileName().toUtf8();
  file.close();
  int error = 0;
  zip_t *zip = zip_open(path.constData(), ZIP_TRUNCATE, &error);
  if (!zip)
    return {};
  // The buffers must outlive zip_close, which does the writing.
  QList<QByteArray> keep;
  for (const auto &[name, content] : entries) {
    keep << content;
    zip_source_t *src = zip_source_buffer(zip, keep.last().constData(),
                                          static_cast<zip_uint64_t>(keep.last().size()), 0);
    if (!src || zip_file_add(zip, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      zip_discard(zip);
      return {};
    }
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return {};
  }
  return testsupport::ReadFile(file.fileName());
}

bool WriteIni(const QString &file, const QStringList &lines) {
  return testsupport::WriteFile(file, (lines.join("\r\n") + "\r\n").toUtf8());
}

} // namespace wizardtest

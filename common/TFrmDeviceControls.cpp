#include "TFrmDeviceControls.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {

// The common controls in the order users look for them.
const struct {
  const char *key;
  const char *text;
} kKnown[] = {
    {"brightness", "亮度"},
    {"contrast", "对比度"},
    {"saturation", "饱和度"},
    {"hue", "色调"},
    {"sharpness", "清晰度"},
    {"gamma", "伽玛"},
    {"gain", "增益"},
    {"backlight compensation", "逆光补偿"},
    {"white balance temperature", "白平衡"},
    {"exposure", "曝光"},
    {"exposure (absolute)", "曝光"},
    {"exposure time, absolute", "曝光"},
    {"power line frequency", "电源频率"},
    {"focus (absolute)", "焦距"},
    {"zoom, absolute", "缩放"},
};

int RankOf(const TDeviceControl &control) {
  const QString key = control.name.trimmed().toLower();
  for (int i = 0; i < int(std::size(kKnown)); ++i)
    if (key == QLatin1String(kKnown[i].key))
      return i;
  return int(std::size(kKnown));
}

} // namespace

TFrmDeviceControls::TFrmDeviceControls(const TCaptureDevice &device, const QString &caption,
                                       QWidget *parent)
    : TFrmDeviceControls(
          TDeviceControls::List(device),
          [device](const QString &id, int value) {
            return TDeviceControls::Set(device, id, value);
          },
          caption, parent) {}

TFrmDeviceControls::TFrmDeviceControls(const QList<TDeviceControl> &controls, TSetter setter,
                                       const QString &caption, QWidget *parent)
    : QDialog(parent), m_controls(controls), m_setter(std::move(setter)) {
  std::stable_sort(
      m_controls.begin(), m_controls.end(),
      [](const TDeviceControl &a, const TDeviceControl &b) { return RankOf(a) < RankOf(b); });
  Build(caption);
}

QString TFrmDeviceControls::ControlText(const TDeviceControl &control) {
  const int rank = RankOf(control);
  return rank < int(std::size(kKnown)) ? QString::fromUtf8(kKnown[rank].text) : control.name;
}

void TFrmDeviceControls::Build(const QString &caption) {
  setObjectName(QStringLiteral("FrmDeviceControls"));
  setWindowTitle(caption);
  auto *layout = new QVBoxLayout(this);
  auto *grid = new QGridLayout;
  for (int row = 0; row < m_controls.size(); ++row) {
    const TDeviceControl &c = m_controls.at(row);
    const QString text = ControlText(c);
    auto *label = new QLabel(text + QStringLiteral("："), this);
    auto *slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QStringLiteral("sld") + c.id);
    slider->setAccessibleName(text);
    slider->setRange(c.minimum, c.maximum);
    slider->setSingleStep(qMax(1, c.step));
    slider->setPageStep(qMax(qMax(1, c.step), (c.maximum - c.minimum) / 10));
    slider->setValue(c.value);
    slider->setMinimumWidth(220);
    label->setBuddy(slider);
    auto *value = new QLabel(QString::number(c.value), this);
    value->setMinimumWidth(48);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(value, row, 2);
    const QString id = c.id;
    connect(slider, &QSlider::valueChanged, this, [this, id, value](int v) {
      value->setText(QString::number(v));
      if (m_setter)
        m_setter(id, v);
    });
    m_sliders.append(slider);
  }
  layout->addLayout(grid);
  auto *buttons = new QDialogButtonBox(this);
  QPushButton *defaults = buttons->addButton(QStringLiteral("默认值"), QDialogButtonBox::ResetRole);
  defaults->setObjectName(QStringLiteral("btnDefault"));
  QPushButton *ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(defaults, &QPushButton::clicked, this, &TFrmDeviceControls::btnDefaultClick);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFrmDeviceControls::reject);
  layout->addWidget(buttons);
}

QSlider *TFrmDeviceControls::Slider(const QString &id) const {
  for (QSlider *s : m_sliders)
    if (s->objectName() == QStringLiteral("sld") + id)
      return s;
  return nullptr;
}

void TFrmDeviceControls::btnDefaultClick() {
  for (int i = 0; i < m_controls.size(); ++i)
    m_sliders.at(i)->setValue(m_controls.at(i).defaultValue);
}

void TFrmDeviceControls::reject() {
  // The device goes back to how it was when the dialog opened.
  for (int i = 0; i < m_controls.size(); ++i)
    m_sliders.at(i)->setValue(m_controls.at(i).value);
  QDialog::reject();
}

// The wizard's look: its pictures, drawn here so the program needs no image
// files, and its styled controls.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// A round state image of lvFileList by its number: pending (blue), done
// (green), failed (red), current (grey).
QIcon StateImage(int index);
// The window's icon, and the decorative picture on its left.
QIcon WizardIcon();
QPixmap WizardPicture(int width, int height);

// A page's header; a version value (bold green); a gauge (blue on cream, the
// percentage shown); a button of the bottom bar. Named controls carry name
// as their objectName.
QLabel *Header(const QString &text, QWidget *parent);
QLabel *ValueLabel(const QString &name, QWidget *parent);
QProgressBar *Gauge(const QString &name, QWidget *parent);
QPushButton *Button(const QString &name, const QString &caption, QWidget *parent);

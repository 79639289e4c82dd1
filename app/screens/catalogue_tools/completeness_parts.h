#pragma once

// Small pieces the completeness and duplicate screens share: the tinted note box, the chips,
// the rounded progress bar, plain-text labels, a snack bar of two seconds and the confirmation
// dialog (its destructive action filled in the error colours).

#include <functional>

#include <QColor>
#include <QString>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
struct ThemeData;

namespace completeness_parts {

// The highest surface colour (a tint of the surface by its ink where the scheme has none).
QColor highestSurface(const ThemeData& theme);
QColor secondaryContainer(const ThemeData& theme);
QColor onSecondaryContainer(const ThemeData& theme);
QColor errorContainer(const ThemeData& theme);
QColor onErrorContainer(const ThemeData& theme);

// Outside text is never read as markup.
QLabel* plainLabel(const QString& text, QWidget* parent, int pixelSize = 0, bool bold = false);
// A rounded box of `background` whose layout (a row) is returned through `row`.
QFrame* noteBox(QWidget* parent, const QColor& background, QBoxLayout** row, const QString& objectName = {});
QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent);

enum class ChipStyle { neutral, added, warning };
QLabel* chip(const QString& text, ChipStyle style, QWidget* parent);

QProgressBar* roundedBar(int height, const QColor& fill, QWidget* parent);

// A message for two seconds.
void shortMessage(QWidget* context, const QString& text);

// Opens the confirmation over the context's window: true only for the confirming button.
using ConfirmFn = std::function<QCoro::Task<bool>(QWidget* context, QString title, QString body, QString cancel,
                                                  QString confirm, bool destructive)>;
QCoro::Task<bool> confirmDialog(QWidget* context, QString title, QString body, QString cancel, QString confirm,
                                bool destructive);

}  // namespace completeness_parts

#pragma once

// The small pieces the book links views share: a compact row with an icon, a name and a remove
// button; a small note; a text button with an icon; a switch with its subtitle.

#include <functional>

#include <QString>

class QCheckBox;
class QLayoutItem;
class QLabel;
class QPushButton;
class QWidget;

namespace book_link_rows {

QWidget* row(const QString& icon, const QString& name, const QString& removeTooltip, std::function<void()> onRemove,
             QWidget* parent);
QLabel* note(const QString& text, QWidget* parent);
QLabel* heading(const QString& text, QWidget* parent);
QPushButton* textButton(const QString& icon, const QString& text, QWidget* parent);
// The switch, with its subtitle below it in `parent`'s layout position (returned as the holder).
QWidget* switchRow(const QString& title, const QString& subtitle, QCheckBox** box, QWidget* parent);

// Takes a rebuilt row away: hidden and nameless at once, deleted later, since the remove button
// that caused the rebuild may still be inside its click.
void discard(QLayoutItem* item);

}  // namespace book_link_rows

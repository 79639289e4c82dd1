#pragma once

// The small pieces the contact screens build their forms and cards from.

#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;

namespace contact_parts {

// A labelled outlined field: the label above, the field, and a hidden error line below; all go
// into a column widget that is returned (`field` and `error` receive the two parts).
QWidget* labelledField(const QString& label, const QString& objectName, QLineEdit** field, QLabel** error,
                       QWidget* parent);
QWidget* labelledNotes(const QString& label, const QString& objectName, int lines, QPlainTextEdit** notes,
                       QWidget* parent);
// The outlined look of the form's fields.
QString fieldStyle();
// A scroll area filling the rest of `outer` around a column at most 640 wide, centred: the
// column is returned for the page's content.
QWidget* centredScrollColumn(QVBoxLayout* outer, const QString& scrollName, QWidget* owner);
// A page title line (bold, larger).
QLabel* heading(const QString& text, int pixelSize, QWidget* parent);
// A muted line of text.
QLabel* mutedText(const QString& text, QWidget* parent);

}  // namespace contact_parts

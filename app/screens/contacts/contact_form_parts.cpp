/*
 * Builds the shared widgets of the contact forms and pages: scroll column, labelled inputs and
 * text lines. Colours come from the current theme when a part is built, and the two input builders
 * share one column layout and one style sheet. Parts are owned through their Qt parents, so
 * callers get plain pointers that last as long as the parent does.
 */
#include "screens/contacts/contact_form_parts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/centred_column.h"
#include "widgets/controls/text_labels.h"

namespace contact_parts {

QWidget* centredScrollColumn(QVBoxLayout* outer, const QString& scrollName, QWidget* owner) {
    auto* scroll = new QScrollArea(owner);
    scroll->setObjectName(scrollName);
    scroll->setFocusPolicy(Qt::NoFocus);
    // Lets the holder follow the viewport's width, which gives the column room to centre in.
    // Otherwise the holder would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    QWidget* column = centredColumn(holder, QMargins(16, 16, 16, 24), 640);
    // Comes after the column is set up, because QScrollArea wants the widget's layout in place
    // before setWidget(). The call also takes ownership of the holder, which was created without a
    // parent.
    scroll->setWidget(holder);
    return column;
}

// The colours are fixed into the returned string, so a field styled earlier keeps its look after a
// theme change until it is styled again.
QString fieldStyle() {
    // The focus ring of the other forms: the theme's input border and its focused width.
    const ThemeData& theme = ThemeData::current();
    const InputSpec& input = theme.input;
    // Each arg() call fills the lowest markers left, so the calls must follow the numbering: the
    // width takes %1, the pair of colours %2 and %3, then the focused width %4 and its colour %5.
    return QStringLiteral("QLineEdit, QPlainTextEdit { border: %1px solid %2; border-radius: 8px; padding: 8px 10px;"
                          " background: transparent; color: %3; }"
                          "QLineEdit:focus, QPlainTextEdit:focus { border: %4px solid %5; }")
        .arg(input.borderWidth)
        .arg(cssColor(input.border), cssColor(theme.colors.onSurface))
        .arg(input.focusedBorderWidth)
        .arg(cssColor(input.focusedBorder));
}

namespace {

QVBoxLayout* contactColumn(QWidget* box) {
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    return v;
}

}  // namespace

// Object names derive from the one given: "email" yields "emailRow" for the box, "email" for the
// input and "emailError" for the message. `field` must not be null, while `error` may be.
QWidget* labelledField(const QString& label, const QString& objectName, QLineEdit** field, QLabel** error, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(objectName + QStringLiteral("Row"));
    QVBoxLayout* v = contactColumn(box);
    QLabel* caption = text_labels::tinted(label, box, ThemeData::current().colors.onSurfaceVariant);
    v->addWidget(caption);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    edit->setStyleSheet(fieldStyle());
    caption->setBuddy(edit);
    v->addWidget(edit);
    auto* message = new QLabel(box);
    message->setObjectName(objectName + QStringLiteral("Error"));
    // Keeps a message containing markup characters literal, where QLabel would otherwise guess at
    // rich text.
    message->setTextFormat(Qt::PlainText);
    message->setStyleSheet(style_sheets::inkOnClear(ThemeData::current().colors.error));
    // A hidden label takes no room in the layout, so the row grows only once an error is shown.
    message->hide();
    v->addWidget(message);
    *field = edit;
    if (error) *error = message;
    return box;
}

QWidget* labelledNotes(const QString& label, const QString& objectName, int lines, QPlainTextEdit** notes, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(objectName + QStringLiteral("Row"));
    QVBoxLayout* v = contactColumn(box);
    v->addWidget(text_labels::tinted(label, box, ThemeData::current().colors.onSurfaceVariant));
    auto* edit = new QPlainTextEdit(box);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    // Tab moves on to the next field, as in the single-line inputs, instead of typing a tab
    // character.
    edit->setTabChangesFocus(true);
    edit->setStyleSheet(fieldStyle());
    // Fixed height for `lines` rows of the font in use now, plus 22 pixels: with a line spacing of
    // 17, four lines give 17 * 4 + 22 = 90. Longer text scrolls inside the box.
    edit->setFixedHeight(QFontMetrics(edit->font()).lineSpacing() * lines + 22);
    v->addWidget(edit);
    *notes = edit;
    return box;
}

QLabel* heading(const QString& text, int pixelSize, QWidget* parent) {
    QLabel* label = text_labels::tinted(text, parent, ThemeData::current().colors.onSurface);
    text_labels::setFont(label, {.pixelSize = pixelSize, .weight = QFont::Bold});
    return label;
}

QLabel* mutedText(const QString& text, QWidget* parent) {
    return text_labels::tinted(text, parent, ThemeData::current().colors.onSurfaceVariant);
}

}  // namespace contact_parts

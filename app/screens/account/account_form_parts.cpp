/*
 * Supplies the shared pieces of the account pages: labelled fields, text, a button with a spinner,
 * the bar, the background and the scrolling column. Colours are read from the current theme when a
 * widget is built, so a widget keeps them until it is built again. The button and its spinner are
 * made together by filledButton() and afterwards switched as a pair by setButtonBusy().
 */
#include "screens/account/account_form_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/centred_column.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace account_form {

// Adds up to three rows to the form, caption, field and hint, and returns the field. The label
// also serves as the accessible name, and an empty hint adds no row.
QLineEdit* addField(QVBoxLayout* form, QWidget* parent, const QString& name, const QString& label, const QString& hint) {
    const auto& colors = ThemeData::current().colors;
    QLabel* caption = text_labels::plain(label, parent, {.weight = QFont::DemiBold});
    caption->setStyleSheet(style_sheets::inkOnClear(colors.onSurface.name()));
    form->addWidget(caption);
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setAccessibleName(label);
    field->setMinimumHeight(40);
    caption->setBuddy(field);
    form->addWidget(field);
    if (!hint.isEmpty()) {
        QLabel* note = paragraph(hint, parent, true);
        // Limits the hint to two lines plus 4 pixels of slack: with a line spacing of 17 that is
        // 38.
        note->setMaximumHeight(note->fontMetrics().lineSpacing() * 2 + 4);
        form->addWidget(note);
    }
    return field;
}

// Besides masking the text, the hints ask an on-screen keyboard not to predict, capitalise or
// store what is typed.
void makeSecret(QLineEdit* field) {
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
}

// Returns the button and writes its hidden spinner to *spinner, which therefore must not be null.
// The button owns the spinner, so both go together.
QPushButton* filledButton(const QString& name, const QString& text, QWidget* parent, ProgressSpinner** spinner) {
    const auto& colors = ThemeData::current().colors;
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    // The fixed minimum keeps the button's height when setButtonBusy() takes its text away.
    button->setMinimumHeight(48);
    button->setStyleSheet(style_sheets::filledButton(colors.primary.name(), colors.onPrimary.name(), {.radius = 12, .paddingV = 12, .paddingH = 20, .weight = 700})
                        + style_sheets::disabledFill(withAlpha(colors.onSurface, 0.12), withAlpha(colors.onSurface, 0.45))
                        + style_sheets::focusRing(colors.onSurface.name()));
    // The layout lies over the button's own painted text, which puts the spinner in the middle
    // where the label normally is.
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    *spinner = new ProgressSpinner(colors.onPrimary, 20, 2.0, button);
    (*spinner)->hide();
    row->addWidget(*spinner, 0, Qt::AlignCenter);
    return button;
}

void setButtonBusy(QPushButton* button, ProgressSpinner* spinner, const QString& text, bool busy) {
    // The text has to go while busy, or the spinner would be drawn on top of it. The caller passes
    // the label each time because the button no longer holds it.
    button->setText(busy ? QString() : text);
    spinner->setVisible(busy);
}

QLabel* paragraph(const QString& text, QWidget* parent, bool muted) {
    const auto& colors = ThemeData::current().colors;
    QLabel* label = text_labels::wrapped(text, parent);
    label->setStyleSheet(style_sheets::inkOnClear((muted ? colors.onSurfaceVariant : colors.onSurface).name()));
    return label;
}

// Fills the whole page with the gradient of the theme's style, or of "default" when there is no
// theme.
void paintPage(QPainter& painter, QWidget* page, const ThemeProvider* theme) {
    const QString style = theme ? theme->themeStyle() : QStringLiteral("default");
    painter.fillRect(page->rect(), AppDesign::pageGradientForTheme(style).toGradient(QRectF(page->rect())));
}

TomekinAppBar* pageBar(QWidget* page, ThemeProvider* theme, ShellNavigator* navigator, const TranslateFn& translate,
                       const QString& title, const QString& backText, const QString& backName, std::function<void()> onBack) {
    AppBarServices services;
    services.settings = theme;
    services.navigator = navigator;
    services.translate = translate;
    TomekinAppBarOptions options;
    options.title = title;
    QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), backText);
    back->setObjectName(backName);
    // The page is the context object, so the callback is disconnected when the page is destroyed.
    QObject::connect(back, &QAbstractButton::clicked, page, std::move(onBack));
    options.leading = back;
    // The back button is supplied here, so the bar is told not to add a leading button of its own.
    options.automaticallyImplyLeading = false;
    return new TomekinAppBar(std::move(services), std::move(options), page);
}

// Returns the empty layout inside the scroll area for the caller to fill. The column is at most
// maxWidth wide, with 16 pixels at the sides and top and 24 below.
QVBoxLayout* addCentredColumn(QVBoxLayout* outer, QWidget* page, int maxWidth) {
    auto* scroll = new QScrollArea(page);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the viewport, so text wraps and the page scrolls only
    // vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(style_sheets::clearScrollArea());
    auto* content = new QWidget;
    QWidget* column = centredColumn(content, QMargins(16, 16, 16, 24), maxWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    scroll->setWidget(content);
    // The stretch gives the scroll area the height left over below the bar.
    outer->addWidget(scroll, 1);
    return layout;
}

}  // namespace account_form

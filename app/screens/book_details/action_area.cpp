// The book page's action area: the secondary buttons, the copies line, the loan rows and the
// per-book loan length card.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "screens/book_details/book_action_rules.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/book_details/lend_flow.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/language_constants.h"
#include "utils/label_text.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace rules = book_action_rules;

namespace {

// Clears the label's own accessible name, since the loan row's frame carries the full sentence. A
// caller whose label should have a name of its own sets it afterwards, as the loan length card
// does.
QLabel* actionRowLabel(const QString& text, QWidget* parent) {
    QLabel* label = text_labels::wrapped(text, parent);
    // The row reads as one label.
    label->setAccessibleName(QString());
    return label;
}

}  // namespace

// Stacks the parts from top to bottom and returns a new widget owned by the parent. The copies
// line and the loan section return null when they have nothing to show and are then left out,
// while the secondary grid is added each time, so the screen must have a book.
QWidget* BookDetailsActions::buildActionArea(QWidget* primary, QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("bookActionArea"));
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (primary) {
        // The primary button is made by the caller and handed over: from here on it belongs to the
        // area and is destroyed with it. Null means there is no primary button, and its spacing is
        // dropped too.
        primary->setParent(area);
        layout->addWidget(primary);
        layout->addSpacing(12);
    }
    layout->addWidget(buildSecondaryActions(area));
    if (QWidget* line = buildCopiesLine(area)) layout->addWidget(line, 0, Qt::AlignLeft);
    if (QWidget* loans = buildLoanStatusSection(area)) layout->addWidget(loans);
    const auto& s = *_screen;
    // The loan length card needs the feature switched on and a book that is owned.
    if (s._perBookLoanDuration && s._book && s._book->owned()) {
        layout->addSpacing(12);
        layout->addWidget(buildPerBookLoanDuration(area));
    }
    return area;
}

// Draws the actions that the rules return, in their order, in a grid of two equal columns. Which
// actions apply is decided in book_action_rules from the book, its copies, the switches and the
// current primary action. The book is dereferenced without a check, so it must be set before this
// is called.
QWidget* BookDetailsActions::buildSecondaryActions(QWidget* parent) {
    const auto& s = *_screen;
    const ThemeData& theme = ThemeData::current();
    const ThemeProvider* settings = s._deps.theme;
    rules::ActionSwitches switches;
    // With no settings object lending counts as allowed and commerce as off.
    switches.canLend = settings ? settings->canLendBooks() : true;
    switches.commerce = settings && settings->commerceEnabled();
    const QList<rules::SecondaryAction> actions = rules::secondaryActions(*s._book, s._copies, switches, s.primaryAction());
    auto* grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("secondaryActions"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(10);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    for (int i = 0; i < actions.size(); ++i) {
        const rules::SecondaryAction& a = actions[i];
        const QColor ink = a.emphasised ? theme.colors.primary : theme.colors.onSurfaceVariant;
        const QColor border = a.emphasised ? withAlpha(theme.colors.primary, 0.4) : theme.colors.outlineVariant;
        auto* button = new QPushButton(material_icon::icon(a.icon, ink, 18), tr_(a.labelKey), grid);
        button->setObjectName(a.objectName);
        // Keeps the untranslated key on the button, so it can be identified whatever the language.
        button->setProperty("actionKey", a.labelKey);
        button->setIconSize(QSize(18, 18));
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                             " border-radius: 12px; padding: 8px 12px; font-weight: 600; }"
                                             "QPushButton:hover { background: %3; }"
                                             "QPushButton:focus { border: 2px solid %4; }")
                                  .arg(cssColor(ink), cssColor(border), cssColor(withAlpha(ink, 0.08)), cssColor(theme.colors.primary)));
        // Copied because the action belongs to a local list that is gone when the button is
        // clicked.
        const QString key = a.labelKey;
        // The label key doubles as the command. An action added to the rules needs a branch here
        // as well, since a key that matches none of these does nothing.
        connect(button, &QPushButton::clicked, this, [this, key] {
            if (key == QLatin1String("menu_edit")) spawn(openEditScreen());
            else if (key == QLatin1String("lend_book_btn")) spawn(lendBook());
            else if (key == QLatin1String("return_book_btn")) spawn(returnBook());
            else if (key == QLatin1String("acquire_book_title")) spawn(showAcquisitionSheet());
            else if (key == QLatin1String("sell_book_btn")) spawn(sellBook());
        });
        // An odd count leaves the last button alone in its row, so it spans both columns. With
        // five actions the last has index 4 and goes to row 2, column 0, two columns wide; with
        // four the last sits at row 1, column 1, at normal width.
        const bool lastAlone = i == actions.size() - 1 && actions.size() % 2 == 1;
        layout->addWidget(button, i / 2, i % 2, 1, lastAlone ? 2 : 1);
    }
    return grid;
}

// Returns null for no copy or a single one, and the caller then skips the line. From two copies
// on, it shows the count with the translated word in lower case and opens the copies screen on a
// click.
QWidget* BookDetailsActions::buildCopiesLine(QWidget* parent) {
    const auto& s = *_screen;
    if (s._copies.size() <= 1) return nullptr;
    const ThemeData& theme = ThemeData::current();
    auto* holder = new QWidget(parent);
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 8, 0, 0);
    const QColor ink = theme.colors.onSurfaceVariant;
    const QString text = QString::number(s._copies.size()) + QLatin1Char(' ') + tr_(QStringLiteral("menu_copies_short")).toLower();
    auto* button = new QPushButton(material_icon::icon(QStringLiteral("library_books"), ink, 18), text, holder);
    button->setObjectName(QStringLiteral("manageCopiesButton"));
    button->setIconSize(QSize(18, 18));
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    // The border is 2 pixels wide even when unseen, so gaining focus changes only its colour and
    // the text does not shift.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 2px solid transparent;"
                                         " border-radius: 8px; padding: 4px 8px; text-align: left; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:focus { border-color: %3; }")
                              .arg(cssColor(ink), cssColor(withAlpha(ink, 0.08)), cssColor(theme.colors.primary)));
    connect(button, &QPushButton::clicked, this, [this] { spawn(openCopiesScreen()); });
    v->addWidget(button, 0, Qt::AlignLeft);
    return holder;
}

// Builds one framed row for each loan that the rules derive from the copies, the active loans and
// the borrower notes, covering both books lent out and books borrowed. Returns null when there are
// none. Each row combines two colours: the accent tells the direction of the loan, the date colour
// tells how near the due date is.
QWidget* BookDetailsActions::buildLoanStatusSection(QWidget* parent) {
    const auto& s = *_screen;
    const QList<rules::LoanRow> rows = rules::loanRows(s._copies, s._activeLoans, s._borrowerNotes);
    if (rows.isEmpty()) return nullptr;
    const ThemeData& theme = ThemeData::current();
    // Dates are formatted in the app's own language, which may differ from the system's; without
    // settings the tag is English.
    const QLocale locale(language_constants::localeToTag(s._deps.theme ? s._deps.theme->locale()
                                                                        : language_constants::LocaleTag(QStringLiteral("en"))));
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("loanStatusSection"));
    auto* v = new QVBoxLayout(section);
    v->setContentsMargins(0, 12, 0, 0);
    v->setSpacing(6);
    const QColor muted = theme.colors.onSurfaceVariant;
    const QColor error = theme.colors.error;
    for (const rules::LoanRow& row : rows) {
        // Counted against the screen's now() rather than the system clock directly, so the rows
        // agree with the time the screen works with. The value is optional because a due date may
        // be missing or unreadable.
        const std::optional<int> days = rules::daysLeft(rules::parseDueDate(row.dueDate), s.now());
        const bool late = rules::overdue(days);
        const QColor accent = row.lentOut ? rules::kLentAccent : theme.colors.secondary;
        const QColor dateColor = rules::dueColor(rules::dueTone(days), muted, error);
        QString first;
        // A copy number goes in front, so copy 2 reads as the translated prefix, then 2, a middle
        // dot, the direction and the name. Without a number the line starts at the direction.
        if (row.copyNumber) first = tr_(QStringLiteral("copy_number")) + QString::number(*row.copyNumber) + QStringLiteral(" · ");
        first += tr_(row.lentOut ? QStringLiteral("lent_to") : QStringLiteral("borrowed_from")) + QLatin1Char(' ') + row.name;
        const std::optional<QDate> due = rules::parseDueDate(row.dueDate);
        // Stays empty when no date can be parsed, and an empty text leaves the date out of both
        // the visible row and the accessible name.
        const QString dueText = due ? label_text::labelled([this](const QString& key) { return tr_(key); }, tr_(QStringLiteral("due_date_label")),
                                                          rules::formatLoanDate(*due, locale))
                                    : QString();

        auto* box = new QFrame(section);
        box->setObjectName(QStringLiteral("loanRow"));
        // Lets the keyboard reach the row, which has no button of its own, so that its accessible
        // name can be read out.
        box->setFocusPolicy(Qt::TabFocus);
        // The frame is matched by object name because QLabel derives from QFrame: a rule for
        // QFrame alone would draw the border around the labels inside as well.
        box->setStyleSheet(QStringLiteral("QFrame#loanRow { background: %1; border: 1px solid %2; border-radius: 10px; }"
                                          "QFrame#loanRow:focus { border: 2px solid %3; }"
                                          "QLabel { background: transparent; border: none; }")
                               .arg(cssColor(withAlpha(accent, 0.07)), cssColor(withAlpha(accent, 0.25)), cssColor(theme.colors.primary)));
        // Joins everything the row shows into one sentence list: direction and name, then notes,
        // due date and overdue word, each added only if present and set off by a full stop.
        QString label = first;
        if (row.notes) label += QStringLiteral(". ") + *row.notes;
        if (!dueText.isEmpty()) label += QStringLiteral(". ") + dueText;
        if (late) label += QStringLiteral(". ") + tr_(QStringLiteral("loan_overdue"));
        box->setAccessibleName(label);
        // The colour and the day count are kept as properties, so they can be read without parsing
        // the style sheet. An invalid variant means that no day count could be worked out, which
        // differs from 0.
        box->setProperty("dueColor", dateColor);
        box->setProperty("daysLeft", days ? QVariant(*days) : QVariant());
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(8);
        auto* arrow = new QLabel(box);
        // Drawn at the frame's pixel ratio, so the icon stays sharp on high density screens.
        arrow->setPixmap(material_icon::pixmap(row.lentOut ? QStringLiteral("north_east") : QStringLiteral("south_west"), accent, 16,
                                               box->devicePixelRatioF()));
        h->addWidget(arrow, 0, Qt::AlignTop);
        auto* content = new QVBoxLayout;
        content->setSpacing(2);
        auto* firstLine = actionRowLabel(first, box);
        firstLine->setObjectName(QStringLiteral("loanRowTitle"));
        QFont f = firstLine->font();
        f.setPixelSize(int(theme.text.bodyMedium.size));
        firstLine->setFont(f);
        content->addWidget(firstLine);
        if (row.notes) {
            auto* notes = actionRowLabel(*row.notes, box);
            notes->setObjectName(QStringLiteral("loanRowNotes"));
            // Caps the notes at two lines plus 2 pixels: a line spacing of 16 gives 34. Longer
            // notes are cut off on screen but remain whole in the row's accessible name.
            notes->setMaximumHeight(notes->fontMetrics().lineSpacing() * 2 + 2);
            notes->setStyleSheet(QStringLiteral("color: %1; font-style: italic; font-size: 12px;").arg(cssColor(muted)));
            content->addWidget(notes);
        }
        if (!dueText.isEmpty()) {
            auto* dueRow = new QHBoxLayout;
            dueRow->setSpacing(4);
            auto* icon = new QLabel(box);
            icon->setPixmap(material_icon::pixmap(QStringLiteral("calendar_today"), dateColor, 13, box->devicePixelRatioF()));
            dueRow->addWidget(icon);
            auto* dueLabel = actionRowLabel(dueText, box);
            dueLabel->setObjectName(QStringLiteral("loanRowDue"));
            dueLabel->setWordWrap(false);
            dueLabel->setStyleSheet(style_sheets::smallInk(dateColor));
            dueRow->addWidget(dueLabel);
            // The pill sits in the due date line, so it appears only beside a date that could be
            // shown.
            if (late) {
                dueRow->addSpacing(6);
                auto* pill = actionRowLabel(tr_(QStringLiteral("loan_overdue")), box);
                pill->setObjectName(QStringLiteral("loanOverduePill"));
                pill->setWordWrap(false);
                pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 4px;"
                                                   " padding: 2px 6px; font-size: 11px; font-weight: 600; }")
                                        .arg(cssColor(error), cssColor(withAlpha(error, 0.12)), cssColor(withAlpha(error, 0.4))));
                dueRow->addWidget(pill);
            }
            dueRow->addStretch(1);
            content->addLayout(dueRow);
        }
        h->addLayout(content, 1);
        v->addWidget(box);
    }
    return section;
}

// The card has two states. Without a length of its own, the book shows the default as a hint and
// an edit button. With one, it shows the number between minus and plus, and a button that clears
// it. The clicks only pass a new value to setBookLoanDuration() and leave these widgets as they
// are, so the card has to be built again to show the result.
QWidget* BookDetailsActions::buildPerBookLoanDuration(QWidget* parent) {
    const auto& s = *_screen;
    const ThemeData& theme = ThemeData::current();
    // A theme without a card colour of its own gets the surface colour.
    const QColor card = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("perBookLoanDuration"));
    frame->setStyleSheet(QStringLiteral("QFrame#perBookLoanDuration { background: %1; border: 1px solid %2; border-radius: 12px; }"
                                        "QLabel { background: transparent; border: none; }")
                             .arg(cssColor(card), cssColor(theme.colors.outlineVariant)));
    auto* h = new QHBoxLayout(frame);
    h->setContentsMargins(12, 12, 12, 12);
    h->setSpacing(12);
    auto* icon = new QLabel(frame);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("timer"), theme.colors.onSurfaceVariant, 20, frame->devicePixelRatioF()));
    h->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = actionRowLabel(tr_(QStringLiteral("loan_duration_book_custom")), frame);
    QFont f = title->font();
    f.setWeight(QFont::Medium);
    title->setFont(f);
    title->setAccessibleName(title->text());
    texts->addWidget(title);
    const std::optional<int> own = s._bookLoanDuration;
    if (!own) {
        // The translated hint holds %d where the number belongs; a default of 21 puts 21 there.
        auto* hint = actionRowLabel(tr_(QStringLiteral("loan_duration_book_default_hint")).replace(QStringLiteral("%d"), QString::number(s._defaultLoanDays)),
                                    frame);
        hint->setObjectName(QStringLiteral("loanDurationHint"));
        hint->setAccessibleName(hint->text());
        hint->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant));
        texts->addWidget(hint);
    }
    h->addLayout(texts, 1);
    // Each call appends its button to the row at once, so the order of the calls below is the
    // order on screen.
    auto tool = [&](const QString& name, const QString& iconName, const QString& tooltipKey) {
        auto* b = new QToolButton(frame);
        b->setObjectName(name);
        b->setIcon(material_icon::icon(iconName, theme.colors.onSurface, 20));
        b->setToolTip(tr_(tooltipKey));
        b->setAccessibleName(b->toolTip());
        b->setAutoRaise(true);
        b->setFixedSize(40, 40);
        b->setCursor(Qt::PointingHandCursor);
        h->addWidget(b);
        return b;
    };
    const int defaultDays = s._defaultLoanDays;
    if (!own) {
        QToolButton* edit = tool(QStringLiteral("loanDurationEdit"), QStringLiteral("edit"), QStringLiteral("loan_duration_book_custom"));
        // Starts from the default: if that is 21, the book gets its own length of 21, to be
        // adjusted from there with minus and plus.
        connect(edit, &QToolButton::clicked, this, [this, defaultDays] { spawn(setBookLoanDuration(defaultDays)); });
    } else {
        const int d = *own;
        QToolButton* minus = tool(QStringLiteral("loanDurationMinus"), QStringLiteral("remove"), QStringLiteral("decrease_by_one"));
        // Together with the limit on plus, this keeps the buttons within 1 to 365 days: at 1 only
        // plus works, at 365 only minus.
        minus->setEnabled(d > 1);
        // The handler holds the number the card was built with. At 14 it sends 13 on each click
        // until a new card carries the new number.
        connect(minus, &QToolButton::clicked, this, [this, d] { spawn(setBookLoanDuration(d - 1)); });
        auto* value = actionRowLabel(QString::number(d) + QLatin1Char(' ') + tr_(QStringLiteral("loan_duration_days_suffix")), frame);
        value->setObjectName(QStringLiteral("loanDurationValue"));
        value->setWordWrap(false);
        value->setAccessibleName(value->text());
        QFont vf = value->font();
        vf.setPixelSize(int(theme.text.titleSmall.size));
        vf.setWeight(QFont::Bold);
        value->setFont(vf);
        h->addWidget(value);
        QToolButton* plus = tool(QStringLiteral("loanDurationPlus"), QStringLiteral("add"), QStringLiteral("increase_by_one"));
        plus->setEnabled(d < 365);
        connect(plus, &QToolButton::clicked, this, [this, d] { spawn(setBookLoanDuration(d + 1)); });
        QToolButton* clear = tool(QStringLiteral("loanDurationClear"), QStringLiteral("close"),
                                  QStringLiteral("tooltip_clear_book_loan_duration"));
        // An empty value removes the book's own length, which is the state the first branch draws,
        // with the default in the hint.
        connect(clear, &QToolButton::clicked, this, [this] { spawn(setBookLoanDuration(std::nullopt)); });
    }
    return frame;
}

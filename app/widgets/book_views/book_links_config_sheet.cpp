/*
 * Builds a scrolling sheet around three editors of the same settings store: the finder switch, the
 * bookshop picker and the library section. There is no save step for the switch: a toggle is
 * written to the store at once, and the store's change signal brings the switch back in line when
 * the value changes elsewhere. The free functions at the end create the sheet over a window, and
 * the coroutine also waits until it has finished. The store is held by reference and must outlive
 * the sheet.
 */
#include "widgets/book_views/book_links_config_sheet.h"

#include <memory>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "state/theme_provider.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/book_views/book_link_rows.h"
#include "widgets/book_views/my_bookshops_picker.h"
#include "widgets/book_views/my_libraries_section.h"

namespace {

}  // namespace

BookLinksConfigSheet::BookLinksConfigSheet(ThemeProvider& settings, TranslateFn translate, QWidget* parent)
    : WindowSheet(parent), _settings(settings) {
    // The style sheet below selects the dialog by this name, so a rename here must be made there
    // too or the background is lost.
    setObjectName(QStringLiteral("bookLinksConfigSheet"));
    const QString title = translate(QStringLiteral("settings_bookshops_my_shops"));
    setWindowTitle(title);
    setAccessibleName(title);
    const ThemeData& theme = ThemeData::current();
    const QColor background = accessible_colors::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    setStyleSheet(QStringLiteral("QDialog#bookLinksConfigSheet { background: %1; border: none; }"
                                 "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
                      .arg(cssColor(background)));
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(_content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    QLabel* heading = book_link_rows::heading(title, _content);
    heading->setObjectName(QStringLiteral("bookLinksHeading"));
    layout->addWidget(heading);
    // switchRow() fills in _finder, so this has to come before the first use of the switch.
    layout->addWidget(book_link_rows::switchRow(translate(QStringLiteral("settings_bookshops_show_finder")),
                                                translate(QStringLiteral("settings_bookshops_show_finder_desc")),
                                                &_finder, _content));
    _finder->setObjectName(QStringLiteral("showBookshopFinder"));
    // Set before toggled is connected, so showing the stored value does not count as a user's
    // change.
    _finder->setChecked(_settings.showBookshopFinder());
    // The two connections form a loop that must come to rest. A click writes the store; its change
    // signal calls setChecked() with the value already shown, which emits nothing. A change from
    // outside does emit toggled, but the comparison then finds the store already equal and writes
    // nothing.
    connect(_finder, &QCheckBox::toggled, this, [this](bool on) {
        if (on != _settings.showBookshopFinder()) _settings.setShowBookshopFinder(on);
    });
    connect(&_settings, &ThemeProvider::changed, this,
            [this](ThemeProvider::Settings) { _finder->setChecked(_settings.showBookshopFinder()); });

    _picker = new MyBookshopsPicker(_settings, translate, _content);
    layout->addWidget(_picker);
    auto* divider = new QFrame(_content);
    divider->setFixedHeight(1);
    divider->setStyleSheet(style_sheets::flatFill(theme.dividerColor));
    layout->addWidget(divider);
    _libraries = new MyLibrariesSection(_settings, translate, _content);
    layout->addWidget(_libraries);
    // Takes up spare height at the bottom, so the sections stay together at the top of a tall
    // sheet.
    layout->addStretch(1);

    scroll->setWidget(_content);
    // QScrollArea::setWidget() switches on autoFillBackground for its widget, so these calls must
    // follow it; before it, the content would end up filled over the sheet's own background.
    scroll->viewport()->setAutoFillBackground(false);
    _content->setAutoFillBackground(false);
    outer->addWidget(scroll);
}

QSize BookLinksConfigSheet::sizeHint() const {
    // Room for the whole content; the window clamps it and the content then scrolls.
    return {560, _content->sizeHint().height() + 2};
}

// Returns at once with the sheet open. The pointer dangles after closing, so a caller that keeps
// it should use a QPointer. Without a context the sheet has no parent window.
BookLinksConfigSheet* openBookLinksConfigSheet(QWidget* context, ThemeProvider& settings, TranslateFn translate) {
    auto* sheet = new BookLinksConfigSheet(settings, std::move(translate), context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    return sheet;
}

// The sheet deletes itself on closing, so neither it nor `context` is touched after the wait.
// `settings` is a reference and must stay alive until the coroutine completes.
QCoro::Task<> showBookLinksConfigSheet(QWidget* context, ThemeProvider& settings, TranslateFn translate) {
    BookLinksConfigSheet* sheet = openBookLinksConfigSheet(context, settings, std::move(translate));
    co_await awaitFinished(sheet);
}


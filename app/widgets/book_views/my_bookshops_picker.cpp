/*
 * Shows the chosen shops, a search field with a completer, the user's own shops and an add button,
 * and redraws them from the settings store. A pick or a remove button only writes to the store; a
 * Lists change reported by the store calls rebuild(), which recreates both groups of rows and the
 * options. The completer works on names alone, so _optionIds is kept row for row in step with the
 * names in the model, and a picked row is turned back into an id through it.
 */
#include "widgets/book_views/my_bookshops_picker.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "theme/accessible_colors.h"
#include "theme/theme_data.h"
#include "utils/bookshop_portals.h"
#include "widgets/book_views/book_link_rows.h"
#include "widgets/book_views/library_portal_wizard.h"
#include "widgets/controls/material_icon.h"

MyBookshopsPicker::MyBookshopsPicker(ThemeProvider& settings, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _settings(settings), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("myBookshopsPicker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    _chosen = new QWidget(this);
    _chosenLayout = new QVBoxLayout(_chosen);
    _chosenLayout->setContentsMargins(0, 0, 0, 0);
    _chosenLayout->setSpacing(2);
    layout->addWidget(_chosen);

    // The field stays while the rows around it are rebuilt: the completer may be mid-signal.
    const ThemeData& theme = ThemeData::current();
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("bookshopSearch"));
    _search->setPlaceholderText(_translate(QStringLiteral("settings_bookshops_search_hint")));
    _search->setAccessibleName(_search->placeholderText());
    _search->setClearButtonEnabled(true);
    // An input fill that is fully transparent lets the page show through, so the icon's colour is
    // then measured against the scaffold background.
    _search->addAction(material_icon::icon(QStringLiteral("search"),
                                           accessible_colors::readableOn(theme.input.fill.alpha() > 0
                                                                             ? theme.input.fill
                                                                             : theme.scaffoldBackground,
                                                                         theme.colors.onSurfaceVariant, 3.0),
                                           18),
                       QLineEdit::LeadingPosition);
    _search->installEventFilter(this);
    _options = new QStringListModel(this);
    _completer = new QCompleter(_options, this);
    // The options are already the matches (accents folded, anywhere in the name).
    _completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    _completer->setCaseSensitivity(Qt::CaseInsensitive);
    _search->setCompleter(_completer);
    // textEdited reports typing but not a clear() or setText() from code, so emptying the field in
    // choose() does not open the popup again.
    connect(_search, &QLineEdit::textEdited, this, [this] {
        refreshOptions();
        _completer->complete();
    });
    // The index overload is used because the id is found by row, which also tells shops of the
    // same name apart. In unfiltered mode the popup has the model's own rows, so row 2 is
    // _optionIds[2]. The range check covers a row from a list that has since become shorter.
    connect(_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this, [this](const QModelIndex& index) {
        const int row = index.row();
        if (row >= 0 && row < _optionIds.size()) choose(_optionIds.at(row));
    });
    layout->addWidget(_search);

    _own = new QWidget(this);
    _ownLayout = new QVBoxLayout(_own);
    _ownLayout->setContentsMargins(0, 0, 0, 0);
    _ownLayout->setSpacing(2);
    layout->addWidget(_own);

    _addCustom = book_link_rows::textButton(QStringLiteral("add"), _translate(QStringLiteral("settings_bookshops_add_custom")), this);
    _addCustom->setObjectName(QStringLiteral("addCustomBookshop"));
    connect(_addCustom, &QPushButton::clicked, this, [this] {
        LibraryPortalWizard::openOver(this, _settings, _translate, PortalWizardKind::bookshop);
    });
    layout->addWidget(_addCustom, 0, Qt::AlignLeft);

    connect(&_settings, &ThemeProvider::changed, this, [this](ThemeProvider::Settings what) {
        if (what & ThemeProvider::Setting::Lists) rebuild();
    });
    rebuild();
}

// Keeps the order of the search result and drops what is already chosen: matches a, b, c with b
// chosen give a, c. The choice is read from the store on each call, so nothing here can go stale.
QStringList MyBookshopsPicker::optionIds() const {
    const QStringList chosen = _settings.myBookshopIds();
    QStringList ids;
    for (const BookshopPortal& portal : bookshop_portals::searchBookshopPortals(_search->text())) {
        if (!chosen.contains(portal.id)) ids.append(portal.id);
    }
    return ids;
}

void MyBookshopsPicker::choose(const QString& id) {
    _settings.addMyBookshop(id);
    // After the completer has written the chosen name into the field.
    QTimer::singleShot(0, _search, &QLineEdit::clear);
    // Clearing at once as well lets the refresh below see an empty field; optionIds() reads the
    // field's text, so the other order would offer the matches of the old search.
    _search->clear();
    refreshOptions();
}

bool MyBookshopsPicker::eventFilter(QObject* watched, QEvent* event) {
    // An empty field offers every shop not chosen yet as soon as it has the focus.
    if (watched == _search && event->type() == QEvent::FocusIn && _search->text().isEmpty()) {
        refreshOptions();
        // The popup waits until the focus event has been handled. By then the focus may have moved
        // on, so it is checked again, and having the completer as context drops the call if the
        // completer is gone.
        QTimer::singleShot(0, _completer, [this] {
            if (_search->hasFocus()) _completer->complete();
        });
    }
    // The event is only watched, so the field still gets it and handles its focus as usual.
    return QWidget::eventFilter(watched, event);
}

// Ids and names must be replaced together, since a picked row indexes the ids. The lookup is
// dereferenced unchecked, which relies on the ids coming from the portal search; ids straight from
// the store need the check that rebuild() makes.
void MyBookshopsPicker::refreshOptions() {
    _optionIds = optionIds();
    QStringList names;
    for (const QString& id : _optionIds) names.append(bookshop_portals::bookshopPortalById(id)->name);
    _options->setStringList(names);
}

void MyBookshopsPicker::rebuild() {
    // takeAt() hands the item over to the caller, so each one has to go to discard(), or the item
    // and its row would be left behind.
    while (QLayoutItem* item = _chosenLayout->takeAt(0)) {
        book_link_rows::discard(item);
    }
    while (QLayoutItem* item = _ownLayout->takeAt(0)) {
        book_link_rows::discard(item);
    }
    const QString removeTip = _translate(QStringLiteral("settings_bookshops_remove"));
    const QStringList chosen = _settings.myBookshopIds();
    if (chosen.isEmpty()) {
        QLabel* note = book_link_rows::note(_translate(QStringLiteral("settings_bookshops_default_note")), _chosen);
        note->setObjectName(QStringLiteral("defaultNote"));
        _chosenLayout->addWidget(note);
    }
    for (const QString& id : chosen) {
        const std::optional<BookshopPortal> portal = bookshop_portals::bookshopPortalById(id);
        // A stored id that the portal table does not know gets no row, but stays in the store.
        if (!portal) continue;
        QWidget* row = book_link_rows::row(QStringLiteral("storefront"), portal->name, removeTip,
                                           [this, id] { _settings.removeMyBookshop(id); }, _chosen);
        row->setObjectName(QStringLiteral("chosenBookshop_") + id);
        _chosenLayout->addWidget(row);
    }
    for (const LocalLibraryPortal& own : _settings.myCustomBookshops()) {
        QWidget* row = book_link_rows::row(QStringLiteral("storefront"), own.name, removeTip,
                                           [this, urlTemplate = own.urlTemplate] {
                                               _settings.removeMyCustomBookshop(urlTemplate);
                                           },
                                           _own);
        row->setObjectName(QStringLiteral("ownBookshop"));
        _ownLayout->addWidget(row);
    }
    // A hidden widget takes no spacing in the layout, so an empty group leaves no gap above the
    // add button.
    _own->setVisible(!_settings.myCustomBookshops().isEmpty());
    // A shop added or removed changes what may still be offered, so the options follow the rows.
    refreshOptions();
}

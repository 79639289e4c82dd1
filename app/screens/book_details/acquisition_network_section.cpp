/*
 * Shows who in the network can lend the book, starting with a spinner and ending with either a
 * borrow list or a line saying that nobody has it. The constructor builds the title and spinner
 * and then starts the lookup coroutine, which fills the same column when the answer arrives. The
 * lookup runs once per widget, so a fresh answer needs a new section.
 */
#include "screens/book_details/acquisition_network_section.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

#include "backends/lending_backend.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/borrow_provider_list.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"

AcquisitionNetworkSection::AcquisitionNetworkSection(Book book, LendingBackend& lending,
                                                     std::shared_ptr<BorrowProviderServices> services, TranslateFn translate,
                                                     QWidget* parent)
    : QWidget(parent), _book(std::move(book)), _lending(lending), _services(std::move(services)), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("acquisitionNetworkSection"));
    const ThemeData& theme = ThemeData::current();
    _body = new QVBoxLayout(this);
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(8);
    const QString titleText = _translate(QStringLiteral("wishlist_available_from"));
    QLabel* title = text_labels::plain(titleText.toUpper(), this);
    title->setObjectName(QStringLiteral("acquisitionNetworkTitle"));
    title->setAccessibleName(titleText);
    QFont tf = title->font();
    tf.setPixelSize(12);
    tf.setWeight(QFont::Bold);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    title->setFont(tf);
    title->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
    _body->addWidget(title);
    _progress = new ProgressSpinner(theme.colors.primary, 18, 2, this);
    _body->addWidget(_progress, 0, Qt::AlignLeft);
    // Comes last because the coroutine runs at once up to its first suspension and uses the column
    // and spinner. Without an ISBN it does not suspend at all, so loaded() is already true when
    // the constructor returns.
    zone::spawn(_lookUp());
}

QCoro::Task<> AcquisitionNetworkSection::_lookUp() {
    // The sheet can be closed while the request is pending. This guarded pointer turns null when
    // the widget is destroyed, so it is tested after the await before any member is touched.
    QPointer<AcquisitionNetworkSection> self(this);
    // An empty ISBN counts as a missing one: no request is sent and the nobody line appears.
    const std::optional<QString> isbn = _book.isbn() && !_book.isbn()->isEmpty() ? _book.isbn() : std::nullopt;
    QList<WishlistProvider> providers;
    if (isbn) {
        const QStringList asked{*isbn};
        providers = co_await _lending.getIsbnProviders(asked);
        if (!self) co_return;
    }
    _loaded = true;
    _progress->hide();
    if (!isbn || providers.isEmpty()) {
        QLabel* nobody = text_labels::wrapped(_translate(QStringLiteral("acquire_nobody_has_it")), this);
        nobody->setObjectName(QStringLiteral("acquireNobodyHasIt"));
        _body->addWidget(nobody);
    } else {
        // The services are dereferenced here, so they must not be null once providers are found.
        _body->addWidget(new BorrowProviderList(*isbn, _book.title(), providers, *_services, _translate, this));
    }
    emit providersShown();
}

#include "screens/book_details/acquisition_sheet.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "models/book.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

// Result codes past the dialog's own.
constexpr int kBase = 100;

}  // namespace

AcquisitionSheet::AcquisitionSheet(const Book& book, bool offerWishlist, TranslateFn translate, QWidget* parent,
                                   const BookActionPrompts::NetworkSection& network)
    : QDialog(parent) {
    setObjectName(QStringLiteral("acquisitionSheet"));
    setModal(true);
    setWindowTitle(translate(QStringLiteral("acquire_book_title")));
    setMinimumWidth(320);
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(12);
    auto* handle = new QFrame(this);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(theme.colors.outlineVariant.name()));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    auto* title = new QLabel(translate(QStringLiteral("acquire_book_title")), this);
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    layout->addWidget(title);
    auto* bookLine = new QLabel(book.title(), this);
    bookLine->setTextFormat(Qt::PlainText);
    bookLine->setWordWrap(true);
    bookLine->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    layout->addWidget(bookLine);
    if (QWidget* section = network ? network(book, this) : nullptr) {
        layout->addWidget(section);
        layout->addSpacing(12);
    }
    _outcomes = new QBoxLayout(QBoxLayout::LeftToRight);
    _outcomes->setSpacing(10);
    auto outcome = [&](const QString& name, const QString& icon, const QString& key, AcquireOutcome value, bool filled) {
        auto* b = new QPushButton(material_icon::icon(icon, filled ? theme.colors.onPrimary : theme.colors.primary, 18), translate(key), this);
        b->setObjectName(name);
        b->setMinimumHeight(44);
        b->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; padding: 8px 14px;"
                                                 " font-weight: 600; } QPushButton:focus { border: 2px solid %3; }")
                                      .arg(theme.colors.primary.name(), theme.colors.onPrimary.name(), theme.colors.onSurface.name())
                                : QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 12px; padding: 8px 14px;"
                                                 " font-weight: 600; } QPushButton:focus { border: 2px solid %1; }")
                                      .arg(theme.colors.primary.name()));
        connect(b, &QPushButton::clicked, this, [this, value] { done(kBase + int(value)); });
        return b;
    };
    _outcomes->addWidget(outcome(QStringLiteral("acquireBorrowedButton"), QStringLiteral("handshake"), QStringLiteral("acquire_i_borrowed_it"),
                                 AcquireOutcome::borrowed, false), 1);
    _outcomes->addWidget(outcome(QStringLiteral("acquireBoughtButton"), QStringLiteral("shopping_bag"), QStringLiteral("acquire_i_bought_it"),
                                 AcquireOutcome::bought, true), 1);
    layout->addLayout(_outcomes);
    if (offerWishlist) {
        QPushButton* wish = outcome(QStringLiteral("acquireWishlistButton"), QStringLiteral("favorite_border"),
                                    QStringLiteral("acquire_add_to_wishlist"), AcquireOutcome::addToWishlist, false);
        layout->addWidget(wish);
    }
    placeButtons();
}

std::optional<AcquireOutcome> AcquisitionSheet::outcomeOf(int code) {
    switch (code - kBase) {
    case int(AcquireOutcome::addToWishlist): return AcquireOutcome::addToWishlist;
    case int(AcquireOutcome::borrowed): return AcquireOutcome::borrowed;
    case int(AcquireOutcome::bought): return AcquireOutcome::bought;
    default: return std::nullopt;
    }
}

void AcquisitionSheet::placeButtons() {
    // Side by side from 420 pixels of width, else stacked.
    _outcomes->setDirection(width() >= 420 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void AcquisitionSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeButtons();
}

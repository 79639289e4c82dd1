/*
 * Shows a book's cover in a fixed frame and reports clicks on the buttons beside it. The
 * constructor builds the frame around a stack whose first page is the book icon; setCover() then
 * adds or replaces a second page holding the image view and picks the page to show. The last key
 * and title are kept between calls, so a repeated call builds nothing new. A click only emits a
 * signal: a new cover comes in through setCover().
 */
#include "widgets/book_form/cover_preview.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "theme/font_scale.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

namespace {

constexpr int kWidth = 72;
constexpr int kHeight = 108;

QPushButton* actionChip(const QString& icon, const QString& label, QWidget* parent) {
    const QColor primary = ThemeData::current().colors.primary;
    auto* chip = new QPushButton(material_icon::icon(icon, primary, 18), label, parent);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setAccessibleName(label);
    // The multi-argument arg() fills every place in one pass, so %1 serves both the text and the
    // focus border. The translucent colours need HexArgb, because a plain name() drops the alpha.
    chip->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                       " border-radius: 8px; padding: 6px 12px; font-weight: 500; }"
                                       "QPushButton:hover { background: %3; }"
                                       "QPushButton:focus { border: 2px solid %1; }")
                            .arg(primary.name(), withAlpha(primary, 0.5).name(QColor::HexArgb),
                                 withAlpha(primary, 0.08).name(QColor::HexArgb)));
    return chip;
}

}  // namespace

CoverPreview::CoverPreview(Texts texts, bool cameraAvailable, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("coverPreview"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    _frame = new QFrame(this);
    _frame->setObjectName(QStringLiteral("coverPreviewFrame"));
    _frame->setFixedSize(kWidth, kHeight);
    auto* shadow = new QGraphicsDropShadowEffect(_frame);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 50));
    // The effect is drawn from the frame together with its children, so the shadow belongs to
    // whichever page the stack shows. The frame takes ownership of it.
    _frame->setGraphicsEffect(shadow);
    auto* stack = new QStackedLayout(_frame);
    stack->setContentsMargins(0, 0, 0, 0);
    _empty = placeholder(_frame);
    _empty->setObjectName(QStringLiteral("coverPlaceholder"));
    // The first widget added to a stacked layout becomes the current one, so the icon shows until
    // setCover() brings an image.
    stack->addWidget(_empty);
    row->addWidget(_frame, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* caption = new QLabel(texts.caption, this);
    caption->setObjectName(QStringLiteral("coverCaption"));
    QFont f = caption->font();
    scaleFont(f, 0.9);
    f.setWeight(QFont::DemiBold);
    caption->setFont(f);
    caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Without a camera the button is not built at all and cameraButton() stays null.
    if (cameraAvailable) {
        _camera = actionChip(QStringLiteral("camera_alt"), texts.takePhoto, this);
        _camera->setObjectName(QStringLiteral("coverTakePhoto"));
        connect(_camera, &QPushButton::clicked, this, [this] { emit takePhotoRequested(); });
        actions->addWidget(_camera);
    }
    _file = actionChip(QStringLiteral("photo_library"), texts.chooseFile, this);
    _file->setObjectName(QStringLiteral("coverChooseFile"));
    connect(_file, &QPushButton::clicked, this, [this] { emit chooseFileRequested(); });
    actions->addWidget(_file);
    actions->addStretch(1);
    column->addLayout(actions);
    column->addStretch(1);
    row->addLayout(column, 1);
}

// Builds a new box on each call, since a widget has one parent: one goes into the frame for "no
// cover", two more into each image view for its placeholder and error states. The parent's pixel
// ratio keeps the icon sharp on dense screens.
QWidget* CoverPreview::placeholder(QWidget* parent) const {
    const ThemeData& theme = ThemeData::current();
    auto* box = new QLabel(parent);
    box->setAlignment(Qt::AlignCenter);
    box->setPixmap(material_icon::pixmap(QStringLiteral("book"), withAlpha(theme.colors.onSurface, 0.25), 28,
                                         parent->devicePixelRatioF()));
    box->setStyleSheet(style_sheets::roundedFill(theme.colors.surface.name(), 8));
    return box;
}

void CoverPreview::setCover(const QString& displayCover, const QString& title, int version) {
    // "/covers/a.jpg" with version 3 gives "/covers/a.jpg_3", so raising only the version still
    // changes the key. Without a cover the version is ignored and the key is empty.
    const QString key = displayCover.isEmpty() ? QString() : displayCover + QLatin1Char('_') + QString::number(version);
    // The cast relies on the constructor having given the frame a QStackedLayout.
    auto* stack = static_cast<QStackedLayout*>(_frame->layout());
    if (key != _viewKey) {
        _viewKey = key;
        if (_image) {
            stack->removeWidget(_image);
            // deleteLater() lets events already under way for the old view finish; the pointer is
            // cleared at once so that nothing below uses it.
            _image->deleteLater();
            _image = nullptr;
        }
        if (!displayCover.isEmpty()) {
            _image = new CachedBookCover(_frame);
            _image->setObjectName(QStringLiteral("coverImage:") + key);
            _image->setCoverSize(kWidth, kHeight);
            _image->setFit(Qt::KeepAspectRatioByExpanding);
            _image->setBorderRadius(8);
            _image->setUsePeerCache(false);
            _image->setPlaceholder(placeholder(_image));
            _image->setErrorView(placeholder(_image));
            _image->setCoverUrl(displayCover);
            _image->setTitle(title);
            stack->addWidget(_image);
        }
    }
    // A change of title alone reaches the existing view here and does not build a new one.
    if (_image && title != _title) _image->setTitle(title);
    _title = title;
    stack->setCurrentWidget(_image ? static_cast<QWidget*>(_image) : _empty);
}

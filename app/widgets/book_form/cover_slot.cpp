/*
 * Draws a tinted panel with a thumbnail, a status line and buttons that ask for a photo or a file.
 * The thumbnail stack holds its three pages from the start, and setState() is the one place that
 * switches them, together with the tone, the text and the buttons. paintEvent() takes the panel's
 * colour from the stored tone. The buttons only emit signals; the owner answers by calling
 * setState() again.
 */
#include "widgets/book_form/cover_slot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

namespace {

QColor toneColor(CoverSlot::Tone tone) {
    switch (tone) {
        case CoverSlot::Tone::Fetching: return material_palette::kBlue;
        case CoverSlot::Tone::Cover: return material_palette::kGreen;
        case CoverSlot::Tone::Empty: break;
    }
    // Empty breaks out of the switch to here, so grey is also the fallback for a value outside the
    // enum.
    return material_palette::kGrey;
}

QLabel* iconBox(const QString& icon, const QColor& fill, const QColor& mark, QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setAlignment(Qt::AlignCenter);
    box->setPixmap(material_icon::pixmap(icon, mark, 26, parent->devicePixelRatioF()));
    box->setStyleSheet(style_sheets::roundedFill(fill, 6));
    return box;
}

}  // namespace

// The texts are moved into the member because setState() needs them later; the body must read
// _texts, as the parameter is left moved-from.
CoverSlot::CoverSlot(Texts texts, bool cameraAvailable, QWidget* parent) : QWidget(parent), _texts(std::move(texts)) {
    setObjectName(QStringLiteral("coverSlot"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    _thumb = new QStackedWidget(this);
    _thumb->setFixedSize(60, 90);
    QColor blue = toneColor(Tone::Fetching);
    QColor faintBlue = blue;
    faintBlue.setAlphaF(0.25);
    _fetching = iconBox(QStringLiteral("menu_book"), faintBlue, blue, _thumb);
    _cover = new CachedBookCover(_thumb);
    _cover->setCoverSize(60, 90);
    _cover->setFit(Qt::KeepAspectRatioByExpanding);
    _cover->setBorderRadius(6);
    _empty = iconBox(QStringLiteral("hide_image"), material_palette::kGrey300, material_palette::kGrey, _thumb);
    _thumb->addWidget(_fetching);
    _thumb->addWidget(_cover);
    _thumb->addWidget(_empty);
    row->addWidget(_thumb);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("coverSlotText"));
    _text->setWordWrap(true);
    row->addWidget(_text, 1);
    const QColor primary = palette().color(QPalette::Highlight);
    if (cameraAvailable) {
        _camera = new QToolButton(this);
        _camera->setObjectName(QStringLiteral("coverCameraButton"));
        _camera->setIcon(material_icon::icon(QStringLiteral("photo_camera"), primary, 22));
        _camera->setToolTip(_texts.takePhoto);
        _camera->setAccessibleName(_texts.takePhoto);
        row->addWidget(_camera);
        connect(_camera, &QToolButton::clicked, this, [this] { emit takePhotoRequested(); });
    }
    _file = new QToolButton(this);
    _file->setObjectName(QStringLiteral("coverFileButton"));
    _file->setIcon(material_icon::icon(QStringLiteral("photo_library"), primary, 22));
    _file->setToolTip(_texts.chooseFile);
    _file->setAccessibleName(_texts.chooseFile);
    row->addWidget(_file);
    connect(_file, &QToolButton::clicked, this, [this] { emit chooseFileRequested(); });
    // Has to come last: setState() uses the thumbnail, the label and the file button without null
    // checks.
    setState(QString(), QString(), false);
}

void CoverSlot::setState(const QString& coverUrl, const QString& title, bool fetching) {
    // A running lookup outranks a cover: with an address and fetching true the tone is Fetching,
    // and the same address with fetching false gives Cover.
    _tone = fetching ? Tone::Fetching : !coverUrl.isEmpty() ? Tone::Cover : Tone::Empty;
    // Compared before _coverUrl is overwritten, so an unchanged address is not set again. The
    // address is handed over even during a lookup, while the placeholder hides the view. An empty
    // one is not passed on; the view is just switched away from.
    if (!coverUrl.isEmpty() && coverUrl != _coverUrl) _cover->setCoverUrl(coverUrl);
    _coverUrl = coverUrl;
    _cover->setTitle(title);
    _thumb->setCurrentWidget(fetching ? static_cast<QWidget*>(_fetching)
                                      : !coverUrl.isEmpty() ? static_cast<QWidget*>(_cover) : _empty);
    QPalette textPalette = _text->palette();
    textPalette.setColor(QPalette::WindowText, toneColor(_tone));
    _text->setPalette(textPalette);
    _text->setText(fetching ? _texts.lookingUp : coverUrl.isEmpty() ? _texts.noCover : QString());
    // The camera button is null when no camera was available. Both buttons are off during a
    // lookup, so neither can request a cover until it ends.
    if (_camera) _camera->setEnabled(!fetching);
    _file->setEnabled(!fetching);
    // The panel's own background depends on _tone, so it needs a repaint besides those of its
    // children.
    update();
}

void CoverSlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tone = toneColor(_tone);
    QColor fill = tone;
    fill.setAlphaF(0.06);
    QColor border = tone;
    border.setAlphaF(0.45);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The pen is centred on the path, so the half-pixel inset keeps the one-pixel border inside
    // the widget: at a width of 300 the path runs from 0.5 to 299.5 and the line covers 0 to 1 and
    // 299 to 300.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

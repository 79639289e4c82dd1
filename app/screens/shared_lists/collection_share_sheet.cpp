/*
 * Builds the sheet that offers a collection for sharing and lets a caller wait until it is closed.
 * The constructor lays out the details, the explainer and two buttons in a scrolling column;
 * copy() and send() then work on the inputs the sheet was given. openCollectionShareSheet() shows
 * the sheet and returns at once. showCollectionShareSheet() does the same and then suspends on a
 * small watcher object, which turns the end of the sheet, however it comes, into one signal.
 */
#include "screens/shared_lists/collection_share_sheet.h"

#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "screens/book_details/book_details_sections.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/share_origin.h"

namespace {

// Resumes the awaiting coroutine through a queued call, never inside the sheet's destruction.
class ShareSheetClosed final : public QObject {
    Q_OBJECT

public:
    // May be called more than once: a normal close reports both that the sheet finished and that
    // it was destroyed. Only the first call queues closed(), so the waiting coroutine gets one
    // signal.
    void finish() {
        if (_done) return;
        _done = true;
        QMetaObject::invokeMethod(this, [this] { emit closed(); }, Qt::QueuedConnection);
    }

signals:
    void closed();

private:
    bool _done = false;
};

}  // namespace

CollectionShareSheet::CollectionShareSheet(Inputs inputs, TranslateFn translate, QWidget* parent)
    : WindowSheet(parent), _in(std::move(inputs)), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("collectionShareSheet"));
    const QString title = _translate(QStringLiteral("collection_share_title"));
    setWindowTitle(title);
    setAccessibleName(title);
    const ThemeData& theme = ThemeData::current();
    namespace ac = accessible_colors;
    // The backgrounds are worked out first, because every ink below is chosen against the surface
    // it really lies on: the sheet for the headings and lines, the tinted box for the explainer.
    // Text asks for a contrast of 4.5, the icon for 3.0.
    const QColor background = ac::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    const QColor text = ac::readableOn(background, theme.colors.onSurface, 4.5);
    const QColor subtle = ac::readableOn(background, theme.colors.onSurfaceVariant, 4.5);
    const QColor boxColor = ac::composite(withAlpha(theme.colors.primary, theme.colors.dark ? 0.18 : 0.08), background);
    const QColor boxText = ac::readableOn(boxColor, theme.colors.onSurface, 4.5);
    const QColor accent = ac::readableOn(boxColor, theme.colors.primary, 3.0);
    // The selector needs the object name set above. The scroll area and its content are made
    // transparent so that the sheet's own colour shows through; the child selectors stop there and
    // leave the explainer box its tint.
    setStyleSheet(QStringLiteral("QDialog#collectionShareSheet { background: %1; border: none; }"
                                 "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
                      .arg(cssColor(background)));
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(0);
    addDragHandle(outer);
    // Scrolls when the window is too low for it.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps Tab from stopping on the scroll area itself before it reaches the buttons.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll, 1);
    _content = new QWidget(scroll);
    scroll->setWidget(_content);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(8);

    // Announced as a heading by assistive technologies.
    auto* heading = new HeadingLabel(title, _content);
    heading->setObjectName(QStringLiteral("collectionShareTitle"));
    heading->setWordWrap(true);
    heading->setStyleSheet(style_sheets::inkOnClear(text));
    QFont hf = heading->font();
    hf.setPixelSize(int(theme.text.titleLarge.size));
    hf.setWeight(QFont::Bold);
    heading->setFont(hf);
    column->addWidget(heading);
    _title = heading;

    QLabel* name = text_labels::tinted(_in.name, _content, text, "collectionShareName");
    QFont nf = name->font();
    nf.setPixelSize(int(theme.text.titleMedium.size));
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    column->addWidget(name);

    QString count = _translate(QStringLiteral("collection_share_count"));
    // The translation carries a placeholder that is filled in here: with 12 books, "{count}"
    // becomes "12".
    count.replace(QStringLiteral("{count}"), QString::number(_in.bookCount));
    _count = text_labels::tinted(count, _content, subtle, "collectionShareCount");
    column->addWidget(_count);
    if (!_in.languages.isEmpty()) {
        QString languages = _translate(QStringLiteral("collection_share_languages"));
        languages.replace(QStringLiteral("{languages}"), _in.languages.join(QStringLiteral(", ")));
        _languages = text_labels::tinted(languages, _content, subtle, "collectionShareLanguages");
        column->addWidget(_languages);
    }
    column->addSpacing(8);

    auto* box = new QWidget(_content);
    box->setObjectName(QStringLiteral("collectionShareExplainer"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#collectionShareExplainer { background: %1; border-radius: 12px; }").arg(cssColor(boxColor)));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(14, 12, 14, 12);
    boxRow->setSpacing(12);
    auto* info = new QLabel(box);
    info->setPixmap(material_icon::pixmap(QStringLiteral("info_outline"), accent, 22, devicePixelRatioF()));
    boxRow->addWidget(info, 0, Qt::AlignTop);
    boxRow->addWidget(text_labels::tinted(_translate(QStringLiteral("collection_share_explainer")), box, boxText, "collectionShareExplainerText"),
                      1);
    column->addWidget(box);
    column->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _copy = new QPushButton(_translate(QStringLiteral("collection_share_copy")), _content);
    _copy->setObjectName(QStringLiteral("collectionShareCopy"));
    _copy->setProperty("variant", QStringLiteral("outlined"));
    _copy->setIcon(material_icon::icon(QStringLiteral("content_copy"), theme.colors.primary, 20));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter pressed elsewhere
    // in the sheet could then set one off.
    _copy->setAutoDefault(false);
    _copy->setMinimumHeight(44);
    _send = new QPushButton(_translate(QStringLiteral("collection_share_send")), _content);
    _send->setObjectName(QStringLiteral("collectionShareSend"));
    _send->setIcon(material_icon::icon(QStringLiteral("share"), theme.colors.onPrimary, 20));
    _send->setAutoDefault(false);
    _send->setMinimumHeight(44);
    buttons->addWidget(_copy, 1);
    buttons->addWidget(_send, 1);
    column->addLayout(buttons);
    column->addStretch(1);
    connect(_copy, &QPushButton::clicked, this, &CollectionShareSheet::copy);
    connect(_send, &QPushButton::clicked, this, &CollectionShareSheet::send);
}

void CollectionShareSheet::copy() {
    QGuiApplication::clipboard()->setText(_in.text, QClipboard::Clipboard);
    AppSnackBar::success(this, _translate(QStringLiteral("collection_share_copied")),
                         SnackBarOptions{.duration = std::chrono::milliseconds(2000)});
}

void CollectionShareSheet::send() {
    if (!_in.send) return;
    // Measured at the click and not earlier, since scrolling or resizing moves the button. Without
    // a send action the method has already returned and the click does nothing.
    const QRectF origin = shareOrigin(_send);
    zone::spawn(_in.send(origin));
}

// The 24 beyond the content's height are for what sits above the scroll area: 8 of top margin and
// the drag handle. A content 300 high asks for 324.
QSize CollectionShareSheet::sizeHint() const { return {560, _content->sizeHint().height() + 24}; }

QWidget* CollectionShareSheet::initialFocus() const { return _copy; }

// The sheet is shown without blocking and owns its own lifetime, so a caller that keeps the
// pointer should hold it in a QPointer. A null context gives a sheet without a parent.
CollectionShareSheet* openCollectionShareSheet(QWidget* context, CollectionShareSheet::Inputs inputs, TranslateFn translate) {
    auto* sheet = new CollectionShareSheet(std::move(inputs), std::move(translate), context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    return sheet;
}

// `context` is used only before the coroutine suspends, so it need not outlive the wait.
QCoro::Task<> showCollectionShareSheet(QWidget* context, int bookCount, QString name, QStringList languages,
                                       CollectionShareSheet::SendAction send, QString text, TranslateFn translate) {
    CollectionShareSheet::Inputs inputs;
    inputs.name = std::move(name);
    inputs.bookCount = bookCount;
    inputs.text = std::move(text);
    inputs.languages = std::move(languages);
    inputs.send = std::move(send);
    QPointer<CollectionShareSheet> sheet = openCollectionShareSheet(context, std::move(inputs), std::move(translate));
    auto closed = std::make_unique<ShareSheetClosed>();
    ShareSheetClosed* watcher = closed.get();
    // finished() covers a sheet that is closed, destroyed() one that is deleted without closing,
    // for example along with its parent window. With the first alone, such a deletion would leave
    // the coroutine waiting forever. The watcher is the receiver of both, so the connections end
    // with it.
    QObject::connect(sheet, &QDialog::finished, watcher, [watcher] { watcher->finish(); });
    QObject::connect(sheet, &QObject::destroyed, watcher, [watcher] { watcher->finish(); });
    co_await qCoro(watcher, &ShareSheetClosed::closed);
}

#include "collection_share_sheet.moc"


#include "screens/library/reading_status_picker.h"

#include <memory>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "theme/font_scale.h"
#include "widgets/material_icon.h"

namespace {

// Carries the sheet's outcome to the awaiting coroutine through a queued call, so the coroutine
// never resumes inside the sheet's (or its window's) destruction.
class PickerOutcome final : public QObject {
    Q_OBJECT

public:
    void finish(std::optional<QString> value) {
        if (_done) return;
        _done = true;
        QMetaObject::invokeMethod(
            this, [this, value] { emit ready(value); }, Qt::QueuedConnection);
    }

signals:
    void ready(std::optional<QString> value);

private:
    bool _done = false;
};

QPushButton* optionRow(const BookStatus& option, bool isCurrent, const QColor& checkColor, QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setObjectName(QStringLiteral("statusOption_") +
                       (option.value().isEmpty() ? QStringLiteral("none") : option.value()));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(48);
    row->setAccessibleName(option.label());
    row->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 8px; }"
                       "QPushButton:hover { background: rgba(127, 127, 127, 0.12); }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(16);
    auto* icon = new QLabel(row);
    icon->setPixmap(material_icon::pixmap(option.icon(), option.color(), 24, row->devicePixelRatioF()));
    auto* label = new QLabel(option.label(), row);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(icon);
    layout->addWidget(label, 1);
    if (isCurrent) {
        auto* check = new QLabel(row);
        check->setObjectName(QStringLiteral("currentMark"));
        check->setPixmap(material_icon::pixmap(QStringLiteral("check"), checkColor, 22, row->devicePixelRatioF()));
        layout->addWidget(check);
    }
    return row;
}

}  // namespace

ReadingStatusSheet::ReadingStatusSheet(const QList<BookStatus>& options, const QString& current, const QString& title,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("readingStatusPicker"));
    setModal(true);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 12, 12);
    layout->setSpacing(2);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("pickerTitle"));
    QFont font = heading->font();
    scaleFont(font, 1.2);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setContentsMargins(16, 0, 16, 8);
    layout->addWidget(heading);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(127, 127, 127, 0.3);"));
    layout->addWidget(divider);
    const QColor primary = palette().color(QPalette::Highlight);
    for (const BookStatus& option : options) {
        QPushButton* row = optionRow(option, option.value() == current, primary, this);
        connect(row, &QPushButton::clicked, this, [this, value = option.value()] {
            emit picked(value);
            accept();
        });
        layout->addWidget(row);
    }
}

void ReadingStatusSheet::showEvent(QShowEvent* event) {
    // A bottom sheet: as wide as its window (up to 560) and resting on its lower edge.
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect frame = window->geometry();
        const int width = qMin(frame.width(), 560);
        adjustSize();
        resize(width, sizeHint().height());
        move(frame.left() + (frame.width() - width) / 2, frame.bottom() - height() + 1);
    }
    QDialog::showEvent(event);
}

QCoro::Task<std::optional<QString>> showReadingStatusPicker(QWidget* parent, TranslateFn translate,
                                                            std::optional<QString> current, bool institutional) {
    const QList<BookStatus> options = book_status::getStatusOptions(translate, institutional);
    QPointer<ReadingStatusSheet> sheet = new ReadingStatusSheet(
        options, current.value_or(QString()), translate(QStringLiteral("reading_status_picker_title")),
        parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto outcome = std::make_unique<PickerOutcome>();
    PickerOutcome* out = outcome.get();
    QObject::connect(sheet, &ReadingStatusSheet::picked, out, [out](const QString& value) { out->finish(value); });
    QObject::connect(sheet, &QDialog::finished, out, [out] { out->finish(std::nullopt); });
    QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    sheet->open();
    const auto result = co_await qCoro(out, &PickerOutcome::ready);
    if (sheet) sheet->deleteLater();
    co_return result;
}

#include "reading_status_picker.moc"

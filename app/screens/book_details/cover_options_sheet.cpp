#include "screens/book_details/cover_options_sheet.h"

#include <memory>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

struct EntryLook {
    const char* name;
    const char* key;
    const char* icon;
};

EntryLook lookOf(CoverOption option) {
    switch (option) {
    case CoverOption::searchOnline: return {"coverOption_search_online", "cover_search_online", "search"};
    case CoverOption::searchByTitle: return {"coverOption_search_by_title", "cover_search_by_title", "travel_explore"};
    case CoverOption::takePhoto: return {"coverOption_take_photo", "cover_take_photo", "camera_alt"};
    case CoverOption::chooseFile: return {"coverOption_choose_file", "cover_choose_file", "photo_library"};
    case CoverOption::remove: break;
    }
    return {"coverOption_remove", "cover_remove", "delete"};
}

// Carries the outcome to the awaiting coroutine through a queued call, so that it never resumes
// inside the sheet's destruction.
class OptionOutcome final : public QObject {
    Q_OBJECT

public:
    void finish(std::optional<int> value) {
        if (_done) return;
        _done = true;
        QMetaObject::invokeMethod(this, [this, value] { emit ready(value); }, Qt::QueuedConnection);
    }

signals:
    void ready(std::optional<int> value);

private:
    bool _done = false;
};

}  // namespace

QList<CoverOption> CoverOptionsSheet::entriesFor(const Config& config) {
    QList<CoverOption> out;
    if (config.hasIsbn) out << CoverOption::searchOnline;
    out << CoverOption::searchByTitle;
    if (config.cameraAvailable) out << CoverOption::takePhoto;
    out << CoverOption::chooseFile;
    if (config.hasStoredCover) out << CoverOption::remove;
    return out;
}

CoverOptionsSheet::CoverOptionsSheet(const Config& config, const TranslateFn& translate, QWidget* parent)
    : WindowSheet(parent) {
    auto tr = [&translate](const char* key) { return translate ? translate(QLatin1String(key)) : QString::fromLatin1(key); };
    setObjectName(QStringLiteral("coverOptionsSheet"));
    const QString title = tr(config.hasStoredCover ? "cover_change" : "cover_add");
    setWindowTitle(title);
    setAccessibleName(title);
    const ThemeData& theme = ThemeData::current();
    namespace ac = accessible_colors;
    const QColor background = ac::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    const QColor tint = ac::composite(withAlpha(theme.colors.onSurface, 0.08), background);
    const QColor text = ac::readableOn(tint, theme.colors.onSurface, 4.5);
    const QColor subtle = ac::readableOn(tint, theme.colors.onSurfaceVariant, 4.5);
    const QColor danger = ac::readableOn(tint, theme.colors.error, 4.5);
    const QColor ring = ac::readableOn(tint, theme.colors.primary, 3.0);
    setStyleSheet(QStringLiteral("QDialog#coverOptionsSheet { background: %1; border: none; }").arg(cssColor(background)));
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 16);
    outer->setSpacing(2);
    addDragHandle(outer);
    outer->addSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("coverOptionsTitle"));
    heading->setTextFormat(Qt::PlainText);
    QFont hf = heading->font();
    hf.setPixelSize(int(theme.text.titleMedium.size));
    hf.setWeight(QFont::Bold);
    heading->setFont(hf);
    heading->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(text)));
    heading->setContentsMargins(16, 0, 16, 8);
    outer->addWidget(heading);

    for (const CoverOption option : entriesFor(config)) {
        const EntryLook look = lookOf(option);
        const bool isRemove = option == CoverOption::remove;
        const QColor color = isRemove ? danger : text;
        auto* row = new QPushButton(this);
        row->setObjectName(QLatin1String(look.name));
        row->setProperty("coverOption", int(option));
        row->setAutoDefault(false);
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(52);
        QString label = tr(look.key);
        const bool hint = option == CoverOption::searchByTitle && !config.hasIsbn;
        row->setAccessibleName(hint ? label + QStringLiteral(", ") + tr("cover_no_isbn_hint") : label);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent; border: 2px solid transparent;"
                                          " border-radius: 8px; padding: 0; min-height: 48px; }"
                                          "QPushButton:hover { background: %1; }"
                                          "QPushButton:focus { background: %1; border-color: %2; }")
                               .arg(cssColor(tint), cssColor(ring)));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 6, 16, 6);
        h->setSpacing(24);
        auto* icon = new QLabel(row);
        icon->setPixmap(material_icon::pixmap(QLatin1String(look.icon), isRemove ? danger : subtle, 24, devicePixelRatioF()));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* main = new QLabel(label, row);
        main->setObjectName(QStringLiteral("coverOptionLabel"));
        main->setTextFormat(Qt::PlainText);
        main->setAttribute(Qt::WA_TransparentForMouseEvents);
        main->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
        texts->addWidget(main);
        if (hint) {
            auto* sub = new QLabel(tr("cover_no_isbn_hint"), row);
            sub->setObjectName(QStringLiteral("coverOptionSubtitle"));
            sub->setTextFormat(Qt::PlainText);
            sub->setWordWrap(true);
            sub->setAttribute(Qt::WA_TransparentForMouseEvents);
            sub->setStyleSheet(QStringLiteral("color: %1; background: transparent; font-size: 12px;").arg(cssColor(subtle)));
            texts->addWidget(sub);
        }
        h->addLayout(texts, 1);
        connect(row, &QPushButton::clicked, this, [this, option] {
            // The answer is queued: the sheet is closed before the action runs.
            emit picked(option);
            accept();
        });
        outer->addWidget(row);
        _rows.append(row);
    }
}

QSize CoverOptionsSheet::sizeHint() const { return {560, layout()->sizeHint().height()}; }

QPushButton* CoverOptionsSheet::entry(CoverOption option) const {
    for (QPushButton* row : _rows)
        if (row->property("coverOption").toInt() == int(option)) return row;
    return nullptr;
}

QWidget* CoverOptionsSheet::initialFocus() const { return _rows.isEmpty() ? nullptr : _rows.first(); }

void CoverOptionsSheet::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    if (step != 0 && !_rows.isEmpty()) {
        const int at = int(_rows.indexOf(qobject_cast<QPushButton*>(focusWidget())));
        _rows[at < 0 ? 0 : std::clamp(at + step, 0, int(_rows.size()) - 1)]->setFocus(Qt::TabFocusReason);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* row = qobject_cast<QPushButton*>(focusWidget()); row && _rows.contains(row)) {
            row->click();
            return;
        }
    }
    WindowSheet::keyPressEvent(event);
}

QCoro::Task<std::optional<CoverOption>> showCoverOptions(QWidget* context, CoverOptionsSheet::Config config,
                                                         TranslateFn translate) {
    QPointer<CoverOptionsSheet> sheet = new CoverOptionsSheet(config, translate, context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto outcome = std::make_unique<OptionOutcome>();
    OptionOutcome* out = outcome.get();
    QObject::connect(sheet, &CoverOptionsSheet::picked, out, [out](CoverOption o) { out->finish(int(o)); });
    QObject::connect(sheet, &QDialog::finished, out, [out] { out->finish(std::nullopt); });
    QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    sheet->show();
    const std::optional<int> picked = co_await qCoro(out, &OptionOutcome::ready);
    if (sheet) sheet->deleteLater();
    if (!picked) co_return std::nullopt;
    co_return static_cast<CoverOption>(*picked);
}

#include "cover_options_sheet.moc"

/*
 * Lists one country's cities, filters them as the user types and reports the one picked. The
 * constructor builds a search field above a stack of three pages, then starts bootstrap(), which
 * has the repository fetch the country's data and, on success, runs a search with an empty query.
 * Later edits restart a timer whose timeout calls runSearch(). Both coroutines store their outcome
 * in the state members and call showResults(), which refills the model and shows the page that
 * body() selects. A click or Enter leads to pick(), whose signal open() turns into the caller's
 * answer before it closes the layer.
 */
#include "widgets/controls/city_picker_sheet.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/sheet_parts.h"

namespace {

// Holds the record's id, not the record; a pick finds its record by row number in _results.
constexpr int kCityRecordRole = Qt::UserRole + 1;
constexpr int kCitySubtitleRole = Qt::UserRole + 2;

// A row: the city's name, and its region under it when it has one.
class CityRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Rows with a subtitle are taller, and paint() makes the same test on the subtitle, so the two
    // must change together.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool twoLines = !index.data(kCitySubtitleRole).toString().isEmpty();
        return {0, twoLines ? 56 : 44};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ThemeData& theme = ThemeData::current();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            QColor tint = theme.colors.onSurface;
            // Selection wins over hover: a row that is both gets the stronger tint of 28.
            tint.setAlpha(option.state & QStyle::State_Selected ? 28 : 14);
            painter->fillRect(option.rect, tint);
        }
        const QRect area = option.rect.adjusted(20, 6, -20, -6);
        const QString subtitle = index.data(kCitySubtitleRole).toString();
        QFont title = option.font;
        title.setPixelSize(15);
        painter->setFont(title);
        painter->setPen(theme.colors.onSurface);
        const QFontMetrics fm(title);
        // In a 56 pixel row starting at 0 the area is 44 high, from 6 to 49. The title gets 44 / 2
        // + 2 = 24 pixels, ending at 29, and the subtitle box starts at 31 with the remaining 18.
        // Without a subtitle the title is centred in the whole area.
        const QRect top = subtitle.isEmpty() ? area : QRect(area.left(), area.top(), area.width(), area.height() / 2 + 2);
        painter->drawText(top, Qt::AlignLeft | (subtitle.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom),
                          fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        if (!subtitle.isEmpty()) {
            QFont small = option.font;
            small.setPixelSize(13);
            painter->setFont(small);
            painter->setPen(theme.colors.onSurfaceVariant);
            const QRect bottom(area.left(), top.bottom() + 2, area.width(), area.bottom() - top.bottom() - 2);
            painter->drawText(bottom, Qt::AlignLeft | Qt::AlignTop,
                              QFontMetrics(small).elidedText(subtitle, Qt::ElideRight, area.width()));
        }
        painter->restore();
    }
};

}  // namespace

// Returns null when there is no context or the layer does not open; in those cases `done` is not
// called.
CityPickerSheet* CityPickerSheet::open(QWidget* context, QString country, TranslateFn translate, Done done,
                                       CityRepository* repository) {
    if (!context || !context->window()) return nullptr;
    auto* sheet = new CityPickerSheet(std::move(country), std::move(translate),
                                      repository ? *repository : CityRepository::shared());
    ModalBottomSheet* layer = ModalBottomSheet::open(context, sheet, Qt::transparent, 0);
    if (!layer) {
        // The sheet was made without a parent, so with no layer to hold it, it has to be deleted
        // here.
        delete sheet;
        return nullptr;
    }
    // Exactly one answer: the pick, or none when the layer closes without one.
    auto answered = std::make_shared<bool>(false);
    // Both connections below hold a copy of this lambda, and the shared flag makes the first call
    // win.
    auto finish = [answered, done](std::optional<CityRecord> record) {
        if (*answered) return;
        *answered = true;
        if (done) done(std::move(record));
    };
    QObject::connect(sheet, &CityPickerSheet::picked, layer, [finish, layer](const CityRecord& record) {
        // The answer must come before the close: closing leads to the closed signal, whose empty
        // answer is then dropped because the flag is already set.
        finish(record);
        layer->close();
    });
    QObject::connect(layer, &ModalOverlay::closed, layer, [finish] { finish(std::nullopt); });
    sheet->_field->setFocus();
    return sheet;
}

// Without a translate function the keys themselves are shown, so _translate can be called
// unchecked. The repository is kept by reference and must outlive the sheet.
CityPickerSheet::CityPickerSheet(QString country, TranslateFn translate, CityRepository& repository, QWidget* parent)
    : QWidget(parent), _country(std::move(country)),
      _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })),
      _repo(repository) {
    setObjectName(QStringLiteral("cityPickerSheet"));
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 26, 16, 12);  // the drag handle is painted in the top margin
    layout->setSpacing(10);

    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("citySearchField"));
    _field->setPlaceholderText(_translate(QStringLiteral("search")));
    _field->addAction(material_icon::icon(QStringLiteral("search"), theme.colors.onSurfaceVariant, 20),
                      QLineEdit::LeadingPosition);
    _field->setClearButtonEnabled(true);
    _field->setMinimumHeight(44);
    _field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 22px; padding: 0 12px;"
                                         " background: transparent; color: %2; font-size: 15px; }"
                                         "QLineEdit:focus { border: 2px solid %3; }")
                              .arg(theme.colors.outline.name(), theme.colors.onSurface.name(), theme.colors.primary.name()));
    // The filter sees keys before the field does, which lets Down and Enter act on the list while
    // the user is still typing.
    _field->installEventFilter(this);
    layout->addWidget(_field);

    auto* body = new QWidget(this);
    _stack = new QStackedLayout(body);
    auto* spinnerBox = new QWidget(body);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    auto* bar = new QProgressBar(spinnerBox);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 4);
    spinnerLayout->addWidget(bar, 0, Qt::AlignCenter);
    _spinner = spinnerBox;
    _stack->addWidget(_spinner);

    _list = new QListView(body);
    _list->setObjectName(QStringLiteral("cityList"));
    _model = new QStandardItemModel(_list);
    _list->setModel(_model);
    _list->setItemDelegate(new CityRowDelegate(_list));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setMouseTracking(true);
    _list->setStyleSheet(style_sheets::clearListView());
    _list->installEventFilter(this);
    // Model rows and _results share one order, because showResults() fills the model from that
    // list, so the row number is the index of the record.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() >= 0 && index.row() < _results.size()) pick(_results[index.row()]);
    });
    _stack->addWidget(_list);

    _message = new QLabel(body);
    _message->setObjectName(QStringLiteral("cityMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    QPalette faded = _message->palette();
    faded.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
    _message->setPalette(faded);
    _stack->addWidget(_message);
    layout->addWidget(body, 1);

    _debounce.setSingleShot(true);
    _debounce.setInterval(kDebounceMs);
    connect(&_debounce, &QTimer::timeout, this, [this] { zone::spawn(runSearch(_field->text())); });
    connect(_field, &QLineEdit::textChanged, this, &CityPickerSheet::onChanged);
    // While _loading is still true this shows the spinner and emits nothing.
    showResults();
    // A QCoro task runs at once up to its first suspension, so this comes last, when the widgets
    // that showResults() uses exist.
    zone::spawn(bootstrap());
}

CityPickerSheet::Body CityPickerSheet::body() const {
    // Loading is tested first because _available is also false until the fetch has answered.
    if (_loading) return Body::Loading;
    if (!_available) return Body::Unavailable;
    return _results.isEmpty() ? Body::NoMatch : Body::Results;
}

QCoro::Task<> CityPickerSheet::bootstrap() {
    // The sheet may be destroyed while the coroutine is suspended, so members are touched after
    // the await only once this pointer has been checked. The country is copied into the coroutine
    // for the same reason.
    QPointer<CityPickerSheet> self(this);
    const QString country = _country;
    bool available = false;
    try {
        available = co_await _repo.ensureDownloaded(country);
    } catch (...) {
        // A cache folder that cannot be made leaves the cities unavailable, like a failed fetch.
        available = false;
    }
    if (!self) co_return;
    _available = available;
    _loading = false;
    showResults();
    if (available) co_await runSearch(QString());
}

// Starting a running timer restarts it: edits at 0, 100 and 200 ms lead to one search, at 350 ms.
void CityPickerSheet::onChanged(const QString&) { _debounce.start(); }

// The query is taken by value so that it lives in the coroutine's frame across the await.
QCoro::Task<> CityPickerSheet::runSearch(QString query) {
    QPointer<CityPickerSheet> self(this);
    ++_searches;
    const QString country = _country;
    QList<CityRecord> found;
    try {
        found = co_await _repo.search(query, country);
    } catch (...) {
        // A search that throws counts as one that found nothing, so the body shows the no-match
        // message.
        found.clear();
    }
    if (!self) co_return;
    _results = found;
    showResults();
}

// Rebuilds the model from _results, then chooses the page; call it after each change to _loading,
// _available or _results, since nothing else refreshes the view.
void CityPickerSheet::showResults() {
    _model->clear();
    for (const CityRecord& record : std::as_const(_results)) {
        auto* item = new QStandardItem(record.name);
        item->setData(record.subtitle().value_or(QString()), kCitySubtitleRole);
        item->setData(QVariant::fromValue(record.id), kCityRecordRole);
        const QString spoken = record.subtitle() ? record.name + QStringLiteral(", ") + *record.subtitle() : record.name;
        item->setData(spoken, Qt::AccessibleTextRole);
        _model->appendRow(item);
    }
    switch (body()) {
        case Body::Loading: _stack->setCurrentWidget(_spinner); break;
        case Body::Results: _stack->setCurrentWidget(_list); break;
        case Body::NoMatch:
            _message->setText(_translate(QStringLiteral("settings_city_no_match")));
            _stack->setCurrentWidget(_message);
            break;
        case Body::Unavailable:
            _message->setText(_translate(QStringLiteral("settings_city_unavailable")));
            _stack->setCurrentWidget(_message);
            break;
    }
    // Clearing the model dropped the current index, so the first row becomes current and Enter in
    // the field has a row to pick.
    if (body() == Body::Results && _list->currentIndex().row() < 0) _list->setCurrentIndex(_model->index(0, 0));
    if (!_loading) emit bodyChanged();
}

void CityPickerSheet::pick(const CityRecord& record) {
    // A search still waiting on the timer would be pointless once a city is chosen. The sheet does
    // not close itself here; that is done by the connection made in open().
    _debounce.stop();
    emit picked(record);
}

QSize CityPickerSheet::sizeHint() const {
    // A sheet without a parent is its own window and has no host to measure, so 800 stands in and
    // the hint is 600 high. A host of 900 gives 675.
    const QWidget* host = window() && window() != this ? window() : nullptr;
    const int available = host ? host->height() : 800;
    return {560, available * 3 / 4};
}

// Serves both the field and the list; returning true keeps the key from the watched widget.
bool CityPickerSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == _field && key->key() == Qt::Key_Down && body() == Body::Results) {
            _list->setFocus();
            return true;
        }
        if (enter && body() == Body::Results) {
            // With no current row the index is -1, which becomes the first row.
            const int row = std::max(0, _list->currentIndex().row());
            if (row < _results.size()) pick(_results[row]);
            return true;
        }
        // Up leaves the list only from its first row, or when no row is current; further down the
        // list handles the key itself.
        if (watched == _list && key->key() == Qt::Key_Up && _list->currentIndex().row() <= 0) {
            _field->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CityPickerSheet::paintEvent(QPaintEvent*) { sheet_parts::paintSurfaceAndHandle(this, 16); }

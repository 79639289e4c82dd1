/*
 * Lets the user pick shelves and collections for a set of books and stores the result as one
 * assignment. showBulkShelvingFlow is a coroutine that opens BulkShelvingSheet in a modal layer
 * and waits until ShelvingChoiceOutcome reports a choice or a dismissal. The sheet mirrors its
 * fields into _shelves and _collections, which decide whether it can be confirmed. The choice is
 * then turned into id and name lists by assignmentFor and sent to the collections backend. The
 * screen, the layer and the sheet can all disappear during a wait, so the flow tests its guarded
 * pointers before using them again.
 */
#include "widgets/book_views/bulk_shelving_flow.h"

#include <memory>

#include <QCheckBox>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "backends/collections_backend.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "widgets/book_form/collection_selector.h"
#include "widgets/book_form/hierarchical_tag_selector.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/sheet_parts.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

// Carries the answer through a queued call, so the awaiting side never resumes inside the
// sheet's destruction.
class ShelvingChoiceOutcome final : public QObject {
    Q_OBJECT

public:
    // The first answer wins. Confirming calls this with the choice, and closing the layer
    // afterwards calls it again with nothing; that second call has to be ignored or the choice
    // would be lost.
    void finish(std::optional<BulkShelvingChoice> choice) {
        if (_done) return;
        _done = true;
        // The queued call is bound to this object, so it is dropped if the object is destroyed
        // before the event loop delivers it.
        QMetaObject::invokeMethod(this, [this, choice] { emit ready(choice); }, Qt::QueuedConnection);
    }

signals:
    // Carries a single argument, which is what co_await on the signal yields in
    // showBulkShelvingFlow.
    void ready(std::optional<BulkShelvingChoice> choice);

private:
    bool _done = false;
};

// A scroll area as tall as its content wants, so the sheet grows with the chips and shrinks
// back, and scrolls only past the height the layer allows.
class FittingScrollArea final : public QScrollArea {
public:
    explicit FittingScrollArea(QWidget* parent) : QScrollArea(parent) {}
    // The stock hint of a scroll area is capped to a size based on the font, which would stop the
    // sheet from growing. This one is the content plus the frame on both sides: 300 by 500 with a
    // frame of 1 gives 302 by 502.
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return {content->sizeHint().width() + frame, content->sizeHint().height() + frame};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A layout request on the content means its wanted size may have changed; updateGeometry
        // makes the surrounding layout ask for sizeHint again. The event still goes to the base
        // class, which resizes the content.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

// The disabled state needs its own rule, because the colours of the plain QPushButton rule would
// otherwise apply to it too.
QString buttonStyle(const QColor& background, const QColor& text, const QColor& disabledBackground,
                    const QColor& disabledText) {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                          " padding: 8px 20px; font-weight: 600; }"
                          "QPushButton:disabled { background: %3; color: %4; }")
        .arg(cssColor(background), cssColor(text), cssColor(disabledBackground), cssColor(disabledText));
}

}  // namespace

namespace bulk_shelving {

// Pure mapping with no access to a backend. With shelves [A], source names [B, C], source
// collection 7 and the flag set, it yields add [A], remove shelves [B, C] and remove collections
// [7]; without the flag both remove lists stay empty.
BulkAssignment assignmentFor(const QStringList& bookIds, const BulkShelvingChoice& choice,
                             const std::optional<BulkShelvingSource>& source) {
    BulkAssignment out;
    out.bookIds = bookIds;
    out.addShelves = choice.shelves;
    for (const Collection& collection : choice.collections) out.addCollectionIds.append(collection.id());
    if (choice.removeFromSource && source) {
        out.removeShelves = source->tagNames;
        if (source->collectionId) out.removeCollectionIds.append(*source->collectionId);
    }
    return out;
}

}  // namespace bulk_shelving

// An empty translate function is replaced by one that returns the key, so the calls below need no
// test. The fields are built first and the buttons after them, and refreshConfirm closes the
// construction.
BulkShelvingSheet::BulkShelvingSheet(CatalogueBackend& catalogue, CollectionsBackend& collections, TranslateFn translate,
                                     int bookCount, std::optional<BulkShelvingSource> source, QWidget* parent)
    : QWidget(parent), _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })) {
    setObjectName(QStringLiteral("bulkShelvingSheet"));
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 26, 0, 0);  // the drag handle is painted in the top margin
    outer->setSpacing(0);

    auto* scroll = new FittingScrollArea(this);
    scroll->setObjectName(QStringLiteral("bulkShelvingScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport; with the horizontal bar off as well, the heading
    // wraps instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fields take the keyboard and the sheet scrolls to them; the area is no Tab stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("bulkShelvingBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(12);

    const QString headingKey = bookCount == 1 ? QStringLiteral("bulk_assign_title") : QStringLiteral("bulk_assign_title_plural");
    QString headingText = _translate(headingKey);
    // The placeholder is filled in after translation, so a language may put the number anywhere.
    // One book selects the singular key, 12 books the plural one.
    headingText.replace(QStringLiteral("{count}"), QString::number(bookCount));
    _heading = new QLabel(headingText, body);
    _heading->setObjectName(QStringLiteral("bulkAssignHeading"));
    _heading->setWordWrap(true);
    QFont headingFont = _heading->font();
    headingFont.setPixelSize(18);
    headingFont.setWeight(QFont::DemiBold);
    _heading->setFont(headingFont);
    _heading->setAccessibleName(headingText);
    column->addWidget(_heading);

    // The callback copies the field's selection and then touches _confirm, which is created
    // further down, so it may only run once that button exists.
    _shelfField = new HierarchicalTagSelector(catalogue, _translate, {}, [this](const QStringList& shelves) {
        _shelves = shelves;
        refreshConfirm();
    }, body);
    column->addWidget(_shelfField);
    _collectionField = new CollectionSelector(collections, _translate, {}, [this](const QList<Collection>& chosen) {
        _collections = chosen;
        refreshConfirm();
    }, body);
    column->addWidget(_collectionField);

    // Without a source the box is not created and its pointer stays null; choice() and
    // refreshConfirm test for that.
    if (source) {
        QString label = _translate(QStringLiteral("bulk_assign_remove_from"));
        label.replace(QStringLiteral("{name}"), source->label);
        _removeFromSource = new QCheckBox(label, body);
        _removeFromSource->setObjectName(QStringLiteral("bulkAssignRemoveFromSource"));
        connect(_removeFromSource, &QCheckBox::toggled, this, [this] { refreshConfirm(); });
        column->addWidget(_removeFromSource);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    // The sheet paints its own surface beneath.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    body->installEventFilter(scroll);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 16);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _cancel = new QPushButton(_translate(QStringLiteral("cancel")), this);
    _cancel->setObjectName(QStringLiteral("bulkAssignCancelButton"));
    _cancel->setAutoDefault(false);
    _cancel->setCursor(Qt::PointingHandCursor);
    _cancel->setStyleSheet(buttonStyle(Qt::transparent, theme.colors.primary, Qt::transparent,
                                       withAlpha(theme.colors.onSurface, 0.38)));
    buttons->addWidget(_cancel);
    // Starts without text. The label depends on the box and is set by refreshConfirm.
    _confirm = new QPushButton(material_icon::icon(QStringLiteral("check"), theme.colors.onPrimary, 20), QString(), this);
    _confirm->setObjectName(QStringLiteral("bulkAssignConfirmButton"));
    _confirm->setAutoDefault(false);
    _confirm->setCursor(Qt::PointingHandCursor);
    _confirm->setStyleSheet(buttonStyle(theme.colors.primary, theme.colors.onPrimary, withAlpha(theme.colors.onSurface, 0.12),
                                        withAlpha(theme.colors.onSurface, 0.38)));
    buttons->addWidget(_confirm);
    outer->addLayout(buttons);

    connect(_cancel, &QPushButton::clicked, this, [this] { emit cancelled(); });
    connect(_confirm, &QPushButton::clicked, this, [this] {
        // The destination rule is tested again at the moment of sending, so confirmed goes out
        // only while the button is enabled.
        if (!_confirm->isEnabled()) return;
        emit confirmed(choice());
    });
    // Gives the confirm button its first label and disables it, as nothing is chosen yet. It has
    // to come after the button is created.
    refreshConfirm();
}

BulkShelvingChoice BulkShelvingSheet::choice() const {
    BulkShelvingChoice out;
    out.shelves = _shelves;
    out.collections = _collections;
    out.removeFromSource = _removeFromSource && _removeFromSource->isChecked();
    return out;
}

// Label and enabled state follow different inputs: ticking the box with no destination chosen
// shows the move label on a button that stays disabled.
void BulkShelvingSheet::refreshConfirm() {
    const bool moving = _removeFromSource && _removeFromSource->isChecked();
    const QString text = _translate(moving ? QStringLiteral("bulk_assign_confirm_move") : QStringLiteral("bulk_assign_confirm"));
    _confirm->setText(text);
    _confirm->setAccessibleName(text);
    // A move always has a destination: the box alone never lets anything be sent.
    _confirm->setEnabled(!_shelves.isEmpty() || !_collections.isEmpty());
}

void BulkShelvingSheet::paintEvent(QPaintEvent*) { sheet_parts::paintSurfaceAndHandle(this, 16); }

// The lists and services are taken by value because the coroutine goes on using them after its
// caller has moved on.
QCoro::Task<bool> showBulkShelvingFlow(QWidget* context, QStringList bookIds, std::optional<BulkShelvingSource> source,
                                       BulkShelvingServices services) {
    if (bookIds.isEmpty()) co_return false;
    QPointer<QWidget> page(context);
    if (!page || !services.catalogue || !services.collections) co_return false;
    const TranslateFn translate = services.translate ? services.translate : TranslateFn([](const QString& k) { return k; });

    auto* sheet = new BulkShelvingSheet(*services.catalogue, *services.collections, translate, int(bookIds.size()), source);
    QPointer<ModalBottomSheet> layer = ModalBottomSheet::open(page, sheet, Qt::transparent, 0);
    if (!layer) {
        // No layer took the sheet over, so it is still owned here.
        delete sheet;
        co_return false;
    }
    auto outcome = std::make_unique<ShelvingChoiceOutcome>();
    ShelvingChoiceOutcome* out = outcome.get();
    // The receiver of these connections is the outcome, which lives in the coroutine frame, so
    // they end with it. finish has to come before close: closing reports an empty answer, and the
    // first one counts.
    QObject::connect(sheet, &BulkShelvingSheet::confirmed, out, [out, layer](const BulkShelvingChoice& choice) {
        out->finish(choice);
        if (layer) layer->close();
    });
    // Cancelling just closes the layer; the empty answer comes from the closed signal, as for any
    // other dismissal.
    QObject::connect(sheet, &BulkShelvingSheet::cancelled, out, [layer] {
        if (layer) layer->close();
    });
    QObject::connect(layer, &ModalOverlay::closed, out, [out] { out->finish(std::nullopt); });
    // Covers a layer deleted without having been closed, for instance along with its page;
    // otherwise the wait below would not end.
    QObject::connect(layer, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    if (QPushButton* first = sheet->shelfField()->findChild<QPushButton*>(QStringLiteral("addShelfChip"))) first->setFocus();
    // May answer the sheet right here, before the wait starts. The answer is not missed, because
    // finish queues it for the event loop.
    if (services.onSheetShown) services.onSheetShown(sheet);
    const std::optional<BulkShelvingChoice> choice = co_await qCoro(out, &ShelvingChoiceOutcome::ready);
    // Nothing has been sent at this point, so a dismissal and a vanished screen both end as false.
    if (!choice || !page) co_return false;

    // Captures by reference, which holds because it is called only within this frame. The page is
    // tested on each call.
    auto say = [&](const QString& message, bool failure) {
        if (!page) return;
        if (services.showMessage) {
            services.showMessage(page, message, failure);
        } else if (failure) {
            AppSnackBar::error(page, message);
        } else {
            AppSnackBar::success(page, message);
        }
    };
    const BulkAssignment lists = bulk_shelving::assignmentFor(bookIds, *choice, source);
    try {
        if (!services.collections) throw StateError("no assignment");
        const uint32_t changed = co_await services.collections->assignBooks(lists.bookIds, lists.addShelves, lists.addCollectionIds,
                                                                            lists.removeShelves, lists.removeCollectionIds);
        // The assignment is already stored, so the answer is true although there is no screen left
        // for a message.
        if (!page) co_return true;
        if (services.notifyBooksChanged) services.notifyBooksChanged();
        // Zero changes, as when the books were already where they were sent, still count as
        // success and get their own message.
        if (changed == 0) {
            say(translate(QStringLiteral("bulk_assign_nothing_changed")), false);
        } else if (changed == 1) {
            say(translate(QStringLiteral("bulk_assign_done")).replace(QStringLiteral("{count}"), QStringLiteral("1")), false);
        } else {
            say(translate(QStringLiteral("bulk_assign_done_plural")).replace(QStringLiteral("{count}"), QString::number(changed)),
                false);
        }
        co_return true;
    } catch (...) {
        // The detail goes to the log; the user sees a general message.
        qWarning().noquote() << QStringLiteral("Bulk shelving failed: ") + errorText(std::current_exception());
        if (!page) co_return false;
        say(translate(QStringLiteral("error_save_failed")), true);
        co_return false;
    }
}

#include "bulk_shelving_flow.moc"

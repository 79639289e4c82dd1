#include "widgets/book_views/bulk_shelving_flow.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "models/collection.h"
#include "models/tag.h"
#include "utils/errors.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

struct Choice {
    QStringList shelves;
    QStringList collectionIds;
    bool removeFromSource = false;
};

// Carries the answer through a queued call, so the awaiting side never resumes inside the
// sheet's destruction.
class ShelvingChoiceOutcome final : public QObject {
    Q_OBJECT

public:
    void finish(std::optional<Choice> choice) {
        if (_done) return;
        _done = true;
        QMetaObject::invokeMethod(this, [this, choice] { emit ready(choice); }, Qt::QueuedConnection);
    }

signals:
    void ready(std::optional<Choice> choice);

private:
    bool _done = false;
};

QListWidget* checkList(const QString& name, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setMinimumHeight(120);
    return list;
}

}  // namespace

QCoro::Task<bool> showBulkShelvingFlow(QWidget* context, QStringList bookIds, std::optional<BulkShelvingSource> source,
                                       BulkShelvingServices services) {
    if (bookIds.isEmpty()) co_return false;
    QPointer<QWidget> page(context);
    const TranslateFn translate = services.translate ? services.translate : TranslateFn([](const QString& k) { return k; });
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
    try {
        QList<Tag> tags;
        QList<Collection> collections;
        if (services.getTags) tags = co_await services.getTags();
        if (!page) co_return false;
        if (services.getCollections) collections = co_await services.getCollections();
        if (!page) co_return false;

        QPointer<QDialog> sheet = new QDialog(page->window());
        sheet->setObjectName(QStringLiteral("bulkShelvingSheet"));
        sheet->setWindowTitle(translate(QStringLiteral("bulk_assign_title")));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        auto* column = new QVBoxLayout(sheet);
        auto* title = new QLabel(translate(QStringLiteral("bulk_assign_title")), sheet);
        QFont f = title->font();
        f.setPixelSize(16);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        column->addWidget(title);
        column->addWidget(new QLabel(translate(QStringLiteral("bulk_assign_shelves")), sheet));
        QListWidget* shelfList = checkList(QStringLiteral("bulkShelves"), sheet);
        for (const Tag& tag : tags) {
            if (!tag.isPersisted()) continue;
            auto* item = new QListWidgetItem(tag.fullPath(), shelfList);
            item->setData(Qt::UserRole, tag.fullPath());
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        column->addWidget(shelfList);
        column->addWidget(new QLabel(translate(QStringLiteral("bulk_assign_collections")), sheet));
        QListWidget* collectionList = checkList(QStringLiteral("bulkCollections"), sheet);
        for (const Collection& collection : collections) {
            auto* item = new QListWidgetItem(collection.name(), collectionList);
            item->setData(Qt::UserRole, collection.id());
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        column->addWidget(collectionList);
        QCheckBox* remove = nullptr;
        if (source) {
            QString label = translate(QStringLiteral("bulk_assign_remove_from_source"));
            remove = new QCheckBox(label.replace(QStringLiteral("{source}"), source->label), sheet);
            remove->setObjectName(QStringLiteral("bulkRemoveFromSource"));
            column->addWidget(remove);
        }
        auto* buttons = new QDialogButtonBox(sheet);
        QPushButton* cancel = buttons->addButton(translate(QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("bulkCancel"));
        QPushButton* apply = buttons->addButton(translate(QStringLiteral("bulk_assign_confirm")), QDialogButtonBox::AcceptRole);
        apply->setObjectName(QStringLiteral("bulkApply"));
        apply->setDefault(true);
        column->addWidget(buttons);

        auto outcome = std::make_unique<ShelvingChoiceOutcome>();
        ShelvingChoiceOutcome* out = outcome.get();
        QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
        QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, [sheet, out, shelfList, collectionList, remove] {
            Choice choice;
            for (int i = 0; i < shelfList->count(); ++i) {
                if (shelfList->item(i)->checkState() == Qt::Checked)
                    choice.shelves.append(shelfList->item(i)->data(Qt::UserRole).toString());
            }
            for (int i = 0; i < collectionList->count(); ++i) {
                if (collectionList->item(i)->checkState() == Qt::Checked)
                    choice.collectionIds.append(collectionList->item(i)->data(Qt::UserRole).toString());
            }
            choice.removeFromSource = remove && remove->isChecked();
            out->finish(choice);
            sheet->accept();
        });
        QObject::connect(sheet, &QDialog::finished, out, [out] { out->finish(std::nullopt); });
        QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
        sheet->resize(420, 520);
        sheet->show();
        if (services.onSheetShown) services.onSheetShown(sheet);
        const std::optional<Choice> choice = co_await qCoro(out, &ShelvingChoiceOutcome::ready);
        if (sheet) sheet->deleteLater();
        if (!choice) co_return false;

        QStringList removeShelves;
        QStringList removeCollections;
        if (choice->removeFromSource && source) {
            removeShelves = source->tagNames;
            if (source->collectionId) removeCollections.append(*source->collectionId);
        }
        if (!services.assignBooks) throw StateError("no assignment");
        const uint32_t changed = co_await services.assignBooks(bookIds, choice->shelves, choice->collectionIds,
                                                               removeShelves, removeCollections);
        if (services.notifyBooksChanged) services.notifyBooksChanged();
        if (changed == 0) {
            say(translate(QStringLiteral("bulk_assign_nothing_changed")), false);
        } else if (changed == 1) {
            say(translate(QStringLiteral("bulk_assign_done")), false);
        } else {
            say(translate(QStringLiteral("bulk_assign_done_plural")).replace(QStringLiteral("{count}"), QString::number(changed)),
                false);
        }
        co_return true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Bulk shelving failed: ") + errorText(std::current_exception());
        say(translate(QStringLiteral("error_save_failed")), true);
        co_return false;
    }
}

#include "bulk_shelving_flow.moc"

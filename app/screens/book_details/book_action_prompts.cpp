#include "screens/book_details/book_action_prompts.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "screens/book_details/acquisition_sheet.h"
#include "theme/theme_data.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"

namespace {

QDialog* dialogWithTitle(QWidget* context, const QString& title, QVBoxLayout** layout) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("bookActionDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(340);
    auto* v = new QVBoxLayout(dialog);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(12);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont f = heading->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    v->addWidget(heading);
    *layout = v;
    return dialog;
}

QHBoxLayout* buttonRow(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    layout->addLayout(row);
    return row;
}

// A list of choices; the one picked (Enter or a click) closes the dialog with its row + 1.
QListWidget* choiceList(QDialog* dialog, QVBoxLayout* layout) {
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("choiceList"));
    list->setMinimumHeight(160);
    QObject::connect(list, &QListWidget::itemActivated, dialog, [dialog, list](QListWidgetItem* item) {
        if (item->flags() & Qt::ItemIsEnabled) dialog->done(list->row(item) + 1);
    });
    layout->addWidget(list);
    return list;
}

class WidgetActionPrompts final : public BookActionPrompts {
public:
    WidgetActionPrompts(TranslateFn translate, NetworkSection network) : _t(std::move(translate)), _network(std::move(network)) {}

    QCoro::Task<std::optional<LoanRecipient>> pickRecipient(QWidget* context, QList<Contact> contacts,
                                                            QList<PeerRecipient> peers) override {
        QVBoxLayout* layout = nullptr;
        QDialog* dialog = dialogWithTitle(context, _t(QStringLiteral("lend_book_btn")), &layout);
        QListWidget* list = choiceList(dialog, layout);
        for (const PeerRecipient& p : peers) {
            list->addItem(new QListWidgetItem(material_icon::icon(QStringLiteral("local_library"), ThemeData::current().colors.primary, 20),
                                              p.displayName.value_or(p.name)));
        }
        for (const Contact& c : contacts) {
            list->addItem(new QListWidgetItem(material_icon::icon(QStringLiteral("person"), ThemeData::current().colors.onSurfaceVariant, 20),
                                              c.fullName()));
        }
        if (list->count() > 0) list->setCurrentRow(0);
        auto* cancel = new QPushButton(_t(QStringLiteral("cancel")), dialog);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        buttonRow(layout)->addWidget(cancel);
        const int code = co_await runNonBlockingDialog(dialog);
        const int index = code - 1;
        if (index < 0) co_return std::nullopt;
        if (index < peers.size()) co_return LoanRecipient(peers[index]);
        if (index - peers.size() < contacts.size()) co_return LoanRecipient(ContactRecipient{contacts[index - peers.size()]});
        co_return std::nullopt;
    }

    QCoro::Task<std::optional<QString>> pickLenderName(QWidget* context, QList<Contact> contacts,
                                                       QList<LocalLibraryPortal> portals) override {
        QVBoxLayout* layout = nullptr;
        QDialog* dialog = dialogWithTitle(context, _t(QStringLiteral("borrowed_from")), &layout);
        QStringList names;
        for (const Contact& c : contacts) names << c.fullName();
        for (const LocalLibraryPortal& p : portals) names << p.name;
        QListWidget* list = choiceList(dialog, layout);
        list->addItems(names);
        auto* typed = new QLineEdit(dialog);
        typed->setObjectName(QStringLiteral("lenderNameField"));
        typed->setPlaceholderText(_t(QStringLiteral("borrowed_from")));
        layout->addWidget(typed);
        auto* cancel = new QPushButton(_t(QStringLiteral("cancel")), dialog);
        auto* ok = new QPushButton(_t(QStringLiteral("save")), dialog);
        ok->setDefault(true);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        // 1000: the typed name.
        QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, typed, list] {
            if (!typed->text().trimmed().isEmpty()) dialog->done(1000);
            else if (list->currentRow() >= 0) dialog->done(list->currentRow() + 1);
        });
        QHBoxLayout* row = buttonRow(layout);
        row->addWidget(cancel);
        row->addWidget(ok);
        // The field goes with the dialog; its text is kept as it changes.
        auto typedText = std::make_shared<QString>();
        QObject::connect(typed, &QLineEdit::textChanged, typed, [typedText](const QString& t) { *typedText = t; });
        const int code = co_await runNonBlockingDialog(dialog);
        if (code == 1000) co_return typedText->trimmed();
        if (code >= 1 && code - 1 < names.size()) co_return names[code - 1];
        co_return std::nullopt;
    }

    QCoro::Task<std::optional<QDate>> pickBorrowDueDate(QWidget* context, QDate first, QDate last, QDate initial) override {
        QVBoxLayout* layout = nullptr;
        QDialog* dialog = dialogWithTitle(context, _t(QStringLiteral("borrow_due_date_title")), &layout);
        auto* calendar = new QCalendarWidget(dialog);
        calendar->setDateRange(first, last);
        calendar->setSelectedDate(initial);
        layout->addWidget(calendar);
        auto* skip = new QPushButton(_t(QStringLiteral("borrow_due_date_skip")), dialog);
        auto* ok = new QPushButton(_t(QStringLiteral("save")), dialog);
        ok->setDefault(true);
        QObject::connect(skip, &QPushButton::clicked, dialog, &QDialog::reject);
        QDate chosen = initial;
        QObject::connect(calendar, &QCalendarWidget::selectionChanged, calendar, [&chosen, calendar] { chosen = calendar->selectedDate(); });
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
        QHBoxLayout* row = buttonRow(layout);
        row->addWidget(skip);
        row->addWidget(ok);
        const int code = co_await runNonBlockingDialog(dialog);
        if (code != QDialog::Accepted) co_return std::nullopt;
        co_return chosen;
    }

    QCoro::Task<std::optional<int>> selectCopy(QWidget* context, QList<Copy> copies) override {
        QVBoxLayout* layout = nullptr;
        QDialog* dialog = dialogWithTitle(context, _t(QStringLiteral("select_copy")), &layout);
        QListWidget* list = choiceList(dialog, layout);
        for (const Copy& c : copies) list->addItem(_t(QStringLiteral("copy_label")) + QStringLiteral(" #") + c.id().value_or(QString()));
        list->setCurrentRow(0);
        const int code = co_await runNonBlockingDialog(dialog);
        if (code < 1) co_return std::nullopt;
        co_return code - 1;
    }

    QCoro::Task<std::optional<SaleInput>> askSale(QWidget* context, Copy copy, QString bookTitle, QString currency) override {
        QVBoxLayout* layout = nullptr;
        QDialog* dialog = dialogWithTitle(context, _t(QStringLiteral("sell_book_btn")) + QStringLiteral(" — ") + bookTitle, &layout);
        auto* price = new QLineEdit(dialog);
        price->setObjectName(QStringLiteral("salePriceField"));
        price->setPlaceholderText(_t(QStringLiteral("sale_price")) + QStringLiteral(" (") + currency + QLatin1Char(')'));
        if (copy.price()) price->setText(QString::number(*copy.price()));
        layout->addWidget(price);
        auto* notes = new QLineEdit(dialog);
        notes->setPlaceholderText(_t(QStringLiteral("notes_label")));
        layout->addWidget(notes);
        auto* message = new QLabel(dialog);
        message->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeData::current().colors.error.name()));
        message->hide();
        layout->addWidget(message);
        auto* cancel = new QPushButton(_t(QStringLiteral("cancel")), dialog);
        auto* ok = new QPushButton(_t(QStringLiteral("save")), dialog);
        ok->setDefault(true);
        SaleInput input;
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(ok, &QPushButton::clicked, dialog, [&, dialog, price, notes, message] {
            bool fine = false;
            const double value = price->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&fine);
            if (!fine || value < 0) {
                message->setText(_t(QStringLiteral("copy_price_invalid")));
                message->show();
                return;
            }
            input.price = value;
            if (!notes->text().trimmed().isEmpty()) input.notes = notes->text().trimmed();
            dialog->accept();
        });
        QHBoxLayout* row = buttonRow(layout);
        row->addWidget(cancel);
        row->addWidget(ok);
        const int code = co_await runNonBlockingDialog(dialog);
        if (code != QDialog::Accepted) co_return std::nullopt;
        co_return input;
    }

    QCoro::Task<std::optional<QString>> chooseOption(QWidget* context, QString title, QList<OptionRow> rows) override {
        QVBoxLayout* layout = nullptr;
        QDialog* dialog = dialogWithTitle(context, title, &layout);
        const ThemeData& theme = ThemeData::current();
        for (int i = 0; i < rows.size(); ++i) {
            const OptionRow& r = rows[i];
            QString text = r.title;
            if (!r.subtitle.isEmpty()) text += QLatin1Char('\n') + r.subtitle;
            const QColor ink = r.warning ? theme.colors.error : theme.colors.onSurfaceVariant;
            auto* button = new QPushButton(material_icon::icon(r.icon, r.enabled ? ink : QColor(158, 158, 158), 22), text, dialog);
            button->setObjectName(QStringLiteral("optionRow_") + r.value);
            button->setEnabled(r.enabled);
            button->setCheckable(true);
            button->setChecked(r.checked);
            button->setMinimumHeight(52);
            button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; border-radius: 10px;"
                                                 " border: 1px solid %1; } QPushButton:checked { border: 2px solid %2; }")
                                      .arg(theme.colors.outlineVariant.name(), theme.colors.primary.name()));
            QObject::connect(button, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(i + 1); });
            layout->addWidget(button);
        }
        const int code = co_await runNonBlockingDialog(dialog);
        if (code < 1 || code > rows.size()) co_return std::nullopt;
        co_return rows[code - 1].value;
    }

    QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString cancelLabel, QString confirmLabel,
                              bool destructive) override {
        QVBoxLayout* layout = nullptr;
        QDialog* dialog = dialogWithTitle(context, title, &layout);
        auto* body = new QLabel(text, dialog);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        layout->addWidget(body);
        auto* cancel = new QPushButton(cancelLabel, dialog);
        auto* ok = new QPushButton(confirmLabel, dialog);
        if (destructive) ok->setProperty("variant", QStringLiteral("destructive"));
        cancel->setProperty("variant", QStringLiteral("text"));
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        QHBoxLayout* row = buttonRow(layout);
        row->addWidget(cancel);
        row->addWidget(ok);
        cancel->setDefault(true);
        const int code = co_await runNonBlockingDialog(dialog);
        co_return code == QDialog::Accepted;
    }

    QCoro::Task<std::optional<AcquireOutcome>> acquire(QWidget* context, const Book& book, bool offerWishlist) override {
        auto* sheet = new AcquisitionSheet(book, offerWishlist, _t, context ? context->window() : nullptr, _network);
        const int code = co_await runNonBlockingDialog(sheet);
        co_return AcquisitionSheet::outcomeOf(code);
    }

private:
    TranslateFn _t;
    NetworkSection _network;
};

}  // namespace

std::shared_ptr<BookActionPrompts> BookActionPrompts::widgets(TranslateFn translate, NetworkSection acquisitionNetwork) {
    return std::make_shared<WidgetActionPrompts>(std::move(translate), std::move(acquisitionNetwork));
}


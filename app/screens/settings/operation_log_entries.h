#pragma once

// The operation log's page of entries as a model, and the delegate painting each as a card:
// badge, what the entry is about, short id, status dot and expand arrow, the time beside or
// below, a line saying what changed, and the payload's fields and the error text while expanded.

#include <vector>

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

#include "corewire/records/core_notification.h"
#include "utils/translation_lookup.h"

class OperationLogEntriesModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OperationLogEntriesModel)

public:
    enum Role { ExpandedRole = Qt::UserRole + 1, EntryIdRole };

    explicit OperationLogEntriesModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // A new page: the rows are replaced; the expanded ids stay.
    void setEntries(const std::vector<corewire::CoreOperationLogEntry>& entries);
    const corewire::CoreOperationLogEntry& entry(int row) const { return _entries.at(static_cast<size_t>(row)); }
    // The texts of the labels and summaries.
    void setTranslate(TranslateFn translate) { _translate = std::move(translate); }
    const TranslateFn& translate() const { return _translate; }
    void toggleExpanded(int row);
    bool isExpanded(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<corewire::CoreOperationLogEntry> _entries;
    QSet<int> _expanded;
    TranslateFn _translate;
};

class OperationLogEntryDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OperationLogEntryDelegate)

public:
    explicit OperationLogEntryDelegate(const OperationLogEntriesModel& model, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), _model(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Whether the time stands in the header row at this card width (scaled with the text).
    static bool timeInHeader(int innerWidth, const QFont& font);

private:
    const OperationLogEntriesModel& _model;
};

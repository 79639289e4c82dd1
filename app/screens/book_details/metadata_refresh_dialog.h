#pragma once

// Compares a book's values with values fetched from outside (a lookup by ISBN, or an edition
// picked in the external search), field by field; the user ticks what to take over. It stores
// nothing: it closes with the chosen values, which the caller stores.

#include <optional>

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/book.h"
#include "utils/translation_lookup.h"

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace metadata_refresh {

using Fetched = QMap<QString, std::optional<QString>>;

// "title", "author", "summary", "publisher", "publication_year", "page_count", "cover_url".
const QStringList& comparedFields();
QString labelKey(const QString& field);

struct Row {
    QString field;
    std::optional<QString> current;
    QString fetched;  // normalised for the year; never empty
    bool identical = false;
};
// One row per compared field with a usable fetched value, in display order.
QList<Row> rowsFor(const Book& book, const Fetched& fetched);
// Ticked: the fields the book lacks and the fetch found.
bool initiallyTicked(const Row& row);
// The ticked fields with usable values: the year and the page count as integers.
QJsonObject choiceOf(const QList<Row>& rows, const QMap<QString, bool>& selection);
// At most 80 characters, then "...".
QString clipped(const QString& text);

}  // namespace metadata_refresh

class MetadataRefreshDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MetadataRefreshDialog)

public:
    MetadataRefreshDialog(const Book& book, const metadata_refresh::Fetched& fetched, TranslateFn translate,
                          QWidget* parent = nullptr);

    // Opens the dialog; the chosen values when applied, nothing when cancelled or dismissed.
    static QCoro::Task<std::optional<QJsonObject>> show(QWidget* context, Book book, metadata_refresh::Fetched fetched,
                                                        TranslateFn translate);

    const QMap<QString, bool>& selection() const { return _selection; }
    void setTicked(const QString& field, bool ticked);
    QJsonObject choice() const;
    QCheckBox* checkBox(const QString& field) const;
    QPushButton* applyButton() const { return _apply; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    void rebuildRows();
    QString tr_(const QString& key) const;

    Book _book;
    TranslateFn _translate;
    QList<metadata_refresh::Row> _rows;
    QMap<QString, bool> _selection;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QPushButton* _apply = nullptr;
    QPushButton* _cancel = nullptr;
};

#pragma once

// The cities of one country to search and pick from, in a bottom sheet: the settings screen
// sets the library's own city with it, the discover tab filters the directory by city. The
// sheet fetches the country's file when it opens and decides then whether the cities are
// available; typing searches 150 ms after the last change.

#include <functional>
#include <optional>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "state/city_repository.h"
#include "utils/translation_lookup.h"

class QLineEdit;
class QListView;
class QStackedLayout;
class QStandardItemModel;
class QLabel;

class CityPickerSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CityPickerSheet)

public:
    // Called once: with the city picked, or none when the sheet was dismissed.
    using Done = std::function<void(std::optional<CityRecord>)>;

    static constexpr int kDebounceMs = 150;

    // Opens the sheet over the window of `context`; `repository` defaults to the shared one.
    static CityPickerSheet* open(QWidget* context, QString country, TranslateFn translate, Done done,
                                 CityRepository* repository = nullptr);

    CityPickerSheet(QString country, TranslateFn translate, CityRepository& repository, QWidget* parent = nullptr);

    enum class Body { Loading, Results, NoMatch, Unavailable };
    Body body() const;
    const QList<CityRecord>& results() const { return _results; }
    // Searches started since the sheet opened (the first listing included).
    int searchesStarted() const { return _searches; }
    QLineEdit* searchField() const { return _field; }
    QListView* list() const { return _list; }

    // Closes the sheet with `record` as its result.
    void pick(const CityRecord& record);

    QSize sizeHint() const override;

signals:
    void picked(const CityRecord& record);
    // A search answered (or the first fetch did), and the body shows it.
    void bodyChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> bootstrap();
    void onChanged(const QString& text);
    QCoro::Task<> runSearch(QString query);
    void showResults();

    QString _country;
    TranslateFn _translate;
    CityRepository& _repo;
    QTimer _debounce;
    bool _loading = true;
    bool _available = false;
    QList<CityRecord> _results;
    int _searches = 0;

    QLineEdit* _field = nullptr;
    QStackedLayout* _stack = nullptr;
    QWidget* _spinner = nullptr;
    QListView* _list = nullptr;
    QStandardItemModel* _model = nullptr;
    QLabel* _message = nullptr;
};

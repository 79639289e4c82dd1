#pragma once

// The discover tab's banner of the directory libraries in the user's city, with a button that
// filters the directory on that city. It shows what its host gives it and keeps no state; the
// host decides whether it is shown at all.

#include <functional>
#include <optional>

#include <QWidget>

#include "utils/translation_lookup.h"

class QLabel;
class QPushButton;

struct SameCityFacts {
    // Libraries of the user's city (at most 10); none without a city.
    std::optional<int> count;
    // More than the count were found.
    bool hasMore = false;
    // The country of the first same-city library.
    std::optional<QString> countryHint;
    std::optional<qint64> localCityId;
};

namespace same_city_banner {

QString textKey(const SameCityFacts& facts);
// The key's text with every "%d" replaced by the count (0 without one).
QString text(const SameCityFacts& facts, const TranslateFn& translate);

}  // namespace same_city_banner

class SameCityBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SameCityBanner)

public:
    // Filters the directory on a country (none: any) and a city, clearing its search.
    using LoadDirectory = std::function<void(std::optional<QString> country, qint64 cityId)>;

    SameCityBanner(TranslateFn translate, LoadDirectory loadDirectory, QWidget* parent = nullptr);

    void setFacts(SameCityFacts facts);
    QPushButton* viewButton() const { return _button; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void view();

    TranslateFn _translate;
    LoadDirectory _loadDirectory;
    SameCityFacts _facts;
    QLabel* _icon = nullptr;
    QLabel* _text = nullptr;
    QPushButton* _button = nullptr;
};

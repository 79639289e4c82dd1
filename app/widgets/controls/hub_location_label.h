#pragma once

// A directory library's place on one line: its country code and, once the city's file answers,
// " · " and the city's name. Nothing at all without a country. The look is the label's own
// (font and palette set by the host); a new look reuses the finished lookup.

#include <optional>

#include <QLabel>
#include <qcoro/qcorotask.h>

class CityRepository;

class HubLocationLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubLocationLabel)

public:
    explicit HubLocationLabel(QWidget* parent = nullptr, CityRepository* repository = nullptr);
    HubLocationLabel(std::optional<QString> country, std::optional<qint64> cityId, QWidget* parent = nullptr,
                     CityRepository* repository = nullptr);

    // Looks the city up again only when the country or the city id changed.
    void setLocation(std::optional<QString> country, std::optional<qint64> cityId);
    // The whole line, before eliding.
    const QString& fullText() const { return _full; }
    // True while a lookup runs.
    bool lookingUp() const { return _lookingUp; }
    // Lookups started since creation.
    int lookupsStarted() const { return _lookups; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The lookup answered and the line shows its answer.
    void lookupFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> lookup(QString country, qint64 cityId, int generation);
    void showLine(const QString& text);

    CityRepository* _repo;
    std::optional<QString> _country;
    std::optional<qint64> _cityId;
    bool _configured = false;
    bool _lookingUp = false;
    int _generation = 0;
    int _lookups = 0;
    QString _full;
};


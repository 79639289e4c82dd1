#pragma once

// Stands in for the system browser: records what the application would have opened.

#include <QList>
#include <QUrl>

#include "platform/url_opener.h"

class RecordingUrlOpener final : public UrlOpener {
public:
    // Records into `into` when given, else into `opened`.
    explicit RecordingUrlOpener(QList<QUrl>* into = nullptr) : _into(into ? into : &opened) {}
    bool open(const QUrl& url) override {
        _into->append(url);
        return true;
    }
    QList<QUrl> opened;

private:
    QList<QUrl>* _into;
};

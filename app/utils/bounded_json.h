#pragma once

// JSON from outside the process (replies of peers, hubs and sources, files the user imports,
// links, texts a peer sent) parsed within the bounds the core and the hub apply: the depth is
// refused on the raw bytes, before a value is built, since converting or copying a deeply
// nested value recurses.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "corewire/json_bounds.h"

// As QJsonDocument::fromJson. Past the bounds: an empty document, and `*error` says
// QJsonParseError::DeepNesting ("too deeply nested document") or DocumentTooLarge.
QJsonDocument parseBoundedJson(const QByteArray& bytes, QJsonParseError* error = nullptr,
                               const corewire::JsonLimits& limits = {});

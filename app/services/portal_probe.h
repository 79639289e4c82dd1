#pragma once

// Whether a search portal the user pasted really answers with a result page for the witness
// book. Only https addresses are read, and redirects are followed only to https.

#include <QString>
#include <qcoro/qcorotask.h>

// True when the page's first 256 KiB mention the witness title; every failure is false.
QCoro::Task<bool> probePortalWitness(QString url);

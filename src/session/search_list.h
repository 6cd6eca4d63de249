#pragma once

#include "journal/journal_types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

struct SearchList
{
    QList<JobSearch> searches;
    QStringList errors; // one line each, naming the line of the file at fault
};

// The searches of a --searches file: one a line, a keyword, then optionally a tab and a region
// (all regions when absent). UTF-8 with or without a byte-order mark, LF or CRLF; blank lines
// and lines starting with "#" are skipped. name is the file as given, for the messages.
SearchList ReadSearchList(const QByteArray& bytes, const QString& name);
// The same from the file itself; a file that cannot be read is one error.
SearchList ReadSearchFile(const QString& path);

// Each keyword in turn with every region, in the order given.
QList<JobSearch> CrossSearches(const QStringList& keywords, const QStringList& regions);

} // namespace corvane

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// A key written twice in one object of a JSON text.
struct DuplicateKey
{
    QString path; // the key's path from the top, keys joined by "." and list items as "[n]"
    int line = 0; // where it is written the second time, counted from 1
};

// The first key, in the order of the text, that an object of valid JSON holds twice, at any
// level. QJsonDocument keeps only one of them without a word.
std::optional<DuplicateKey> FirstDuplicateKey(const QByteArray& json);

} // namespace corvane

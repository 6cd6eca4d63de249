#include "portal/json_keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <vector>

namespace corvane {
namespace {

// An object or a list the scan is inside.
struct Level
{
    bool object = false;
    QString path;
    QSet<QString> keys;
    QString lastKey;
    int index = 0;
    bool keyNext = true;
};

QString join(const QString& path, const QString& key)
{
    return path.isEmpty() ? key : path + u'.' + key;
}

// The path of the value that starts here.
QString valuePath(const std::vector<Level>& levels)
{
    if (levels.empty())
        return {};
    const Level& level = levels.back();
    return level.object ? join(level.path, level.lastKey) : QStringLiteral("%1[%2]").arg(level.path).arg(level.index);
}

// A string token, quotes included, as the key it stands for: "\u0061" and "a" are one key.
QString keyOf(const QByteArray& token)
{
    // Most keys have no escape: their bytes are the key, and a parse per key costs seconds on a
    // large file.
    if (!token.contains('\\'))
        return QString::fromUtf8(token.mid(1, token.size() - 2));
    return QJsonDocument::fromJson('[' + token + ']').array().at(0).toString();
}

} // namespace

std::optional<DuplicateKey> FirstDuplicateKey(const QByteArray& json)
{
    std::vector<Level> levels;
    for (qsizetype i = 0; i < json.size(); ++i) {
        switch (json.at(i)) {
        case '{':
        case '[': {
            Level level;
            level.object = json.at(i) == '{';
            level.path = valuePath(levels);
            levels.push_back(std::move(level));
            break;
        }
        case '}':
        case ']':
            if (!levels.empty())
                levels.pop_back();
            break;
        case ',':
            if (!levels.empty()) {
                levels.back().keyNext = true;
                ++levels.back().index;
            }
            break;
        case ':':
            if (!levels.empty())
                levels.back().keyNext = false;
            break;
        case '"': {
            const qsizetype start = i;
            for (++i; i < json.size() && json.at(i) != '"'; ++i) {
                if (json.at(i) == '\\')
                    ++i;
            }
            if (levels.empty() || !levels.back().object || !levels.back().keyNext)
                break;
            Level& level = levels.back();
            const QString key = keyOf(json.mid(start, i - start + 1));
            if (level.keys.contains(key))
                return DuplicateKey{join(level.path, key), int(json.left(start).count('\n')) + 1};
            level.keys.insert(key);
            level.lastKey = key;
            break;
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace corvane

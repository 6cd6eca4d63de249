#pragma once

#include "workflow/search_input.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace corvane {

// What the window remembers between starts: the last probe's search, the window's place and
// size, and the folder of the last export. Kept in one settings file; without one (an empty
// path) nothing is remembered, which is what most tests want.
class WindowSettings
{
public:
    explicit WindowSettings(const QString& path = {});
    ~WindowSettings();

    // The user's settings file, under the names the journal's folder uses too.
    static QString DefaultPath();

    std::optional<SearchInput> lastSearch() const;
    void setLastSearch(const SearchInput& search);
    QByteArray geometry() const;
    void setGeometry(const QByteArray& geometry);
    // Requests in flight at most: 1 (one after another) unless the user chose more.
    int connections() const;
    void setConnections(int count);
    // The box "只采集新企业": off unless the user ticked it.
    bool onlyNew() const;
    void setOnlyNew(bool onlyNew);
    QString exportFolder() const;
    void setExportFolder(const QString& folder);
    // Why the file given is not used (it is not a regular file); empty when it is used.
    QString refusal() const { return m_refusal; }

private:
    std::unique_ptr<QSettings> m_settings;
    QString m_refusal;
};

} // namespace corvane

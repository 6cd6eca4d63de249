/*
 * Keeps the window's remembered values in one optional INI file. The constructor decides once
 * whether there is a file. With an empty path, or an existing path that is not a regular file
 * (which also records a refusal text), m_settings stays null. Then every getter returns its
 * default and every setter does nothing. Each setter writes and syncs at once, so the file follows
 * every change rather than only the object's end.
 */
#include "app/window_settings.h"

#include "portal/parallel_reader.h"
#include "app/window_texts.h"
#include "startup/app_identity.h"
#include "startup/file_access.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace corvane {
namespace {

// Keys of the form "section/name" are stored by IniFormat as [section] groups holding name.
const QString kKeyword = QStringLiteral("search/keyword");
const QString kRegion = QStringLiteral("search/region");
const QString kIntroductions = QStringLiteral("search/introductions");
const QString kGeometry = QStringLiteral("window/geometry");
const QString kExportFolder = QStringLiteral("export/folder");
const QString kConnections = QStringLiteral("network/connections");
const QString kOnlyNew = QStringLiteral("run/only_new");

} // namespace

WindowSettings::WindowSettings(const QString& path)
{
    if (path.isEmpty())
        return;
    // QSettings reads its file as soon as it is made, and a FIFO in its place would hold the
    // window before it shows. Such a file is left alone, and nothing is remembered this time.
    const QFileInfo file(path);
    // A path that does not exist yet is accepted, and the file is made when a value is first
    // written.
    if (file.exists() && !file.isFile()) {
        // A folder gets its own reason; any other non-regular file gets the generic one.
        m_refusal = window::kSettingsUnusable.arg(
            QDir::toNativeSeparators(path), FileProblemText(file.isDir() ? FileProblem::IsFolder : FileProblem::NotRegular));
        return;
    }
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

WindowSettings::~WindowSettings() = default;

QString WindowSettings::DefaultPath()
{
    // Follows the application's organisation and name, set before the window is made.
    return SettingsFilePath();
}

std::optional<SearchInput> WindowSettings::lastSearch() const
{
    // The keyword key alone decides whether a search was saved. A missing region reads as empty,
    // and missing introductions as false.
    if (!m_settings || !m_settings->contains(kKeyword))
        return std::nullopt;
    return SearchInput{m_settings->value(kKeyword).toString(), m_settings->value(kRegion).toString(),
                       m_settings->value(kIntroductions).toBool()};
}

void WindowSettings::setLastSearch(const SearchInput& search)
{
    if (!m_settings)
        return;
    m_settings->setValue(kKeyword, search.keyword);
    m_settings->setValue(kRegion, search.region);
    m_settings->setValue(kIntroductions, search.introductionsWanted);
    // Synced now, so a later crash does not lose the search.
    m_settings->sync();
}

QByteArray WindowSettings::geometry() const
{
    return m_settings ? m_settings->value(kGeometry).toByteArray() : QByteArray();
}

void WindowSettings::setGeometry(const QByteArray& geometry)
{
    if (!m_settings)
        return;
    m_settings->setValue(kGeometry, geometry);
    m_settings->sync();
}

int WindowSettings::connections() const
{
    bool ok = false;
    // A missing key gives the default 1. Text that is not a number fails toInt and also gives 1. A
    // number below 1 is raised to 1, and one above kMaxConnections is lowered to it.
    const int count = m_settings ? m_settings->value(kConnections, 1).toInt(&ok) : 1;
    // A hand-edited file may hold anything.
    return ok ? std::clamp(count, 1, kMaxConnections) : 1;
}

void WindowSettings::setConnections(int count)
{
    if (!m_settings)
        return;
    // Stored as given; the range is applied only when read back.
    m_settings->setValue(kConnections, count);
    m_settings->sync();
}

bool WindowSettings::onlyNew() const
{
    // No file or no key reads as false, the unticked box.
    return m_settings && m_settings->value(kOnlyNew, false).toBool();
}

void WindowSettings::setOnlyNew(bool onlyNew)
{
    if (!m_settings)
        return;
    m_settings->setValue(kOnlyNew, onlyNew);
    m_settings->sync();
}

QString WindowSettings::exportFolder() const
{
    // An empty string when there is no file or no export has been made yet.
    return m_settings ? m_settings->value(kExportFolder).toString() : QString();
}

void WindowSettings::setExportFolder(const QString& folder)
{
    if (!m_settings)
        return;
    m_settings->setValue(kExportFolder, folder);
    m_settings->sync();
}

} // namespace corvane

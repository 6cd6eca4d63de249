#include "app/export_notice.h"

#include "app/auto_size_label.h"
#include "app/reminder.h"
#include "app/window_texts.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>

namespace corvane {

ExportNotice::ExportNotice(QWidget* parent, QWidget* bar)
    : QWidget(parent)
    , m_text(new QLabel(this))
    , m_openFolder(new AutoSizeLabel(this))
    , m_bar(bar)
{
    setObjectName(QStringLiteral("exportNotice"));
    m_text->setObjectName(QStringLiteral("exportNoticeText"));
    m_text->setTextFormat(Qt::PlainText);
    m_openFolder->setObjectName(QStringLiteral("openExportFolder"));
    m_openFolder->setText(window::kOpenExportFolder);
    m_openFolder->setClickable(true);
    QFont link = font();
    link.setUnderline(true);
    m_openFolder->setFont(link);
    QPalette palette = m_openFolder->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_openFolder->setPalette(palette);
    connect(m_openFolder, &AutoSizeLabel::clicked, this, &ExportNotice::openFolder);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The full height of the row: Song faces draw "_" below their descent.
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_text);
    layout->addWidget(m_openFolder, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    hide();
}

void ExportNotice::showExport(const QString& path, int rows, bool partial)
{
    const QFileInfo file(path);
    m_path = file.absoluteFilePath();
    m_folder = file.absolutePath();
    m_text->setToolTip(m_path);
    // A long name gives way in its middle so the folder link stays in view.
    const QString full = (partial ? window::kExportPartDone : window::kExportDone).arg(rows).arg(file.fileName());
    const int room = width() - m_openFolder->sizeHint().width() - 12;
    m_text->setText(room > 0 ? m_text->fontMetrics().elidedText(full, Qt::ElideMiddle, room) : full);
    show();
    raise();
}

void ExportNotice::offer(const QString& path, int rows, bool runGoesOn)
{
    if (runGoesOn) {
        m_held = std::make_pair(path, rows);
        return;
    }
    m_held.reset();
    showAfterRun(path, rows, false);
}

void ExportNotice::showHeld()
{
    // Made while the run went on: the file has the rows up to then.
    if (const auto held = std::exchange(m_held, std::nullopt))
        showAfterRun(held->first, held->second, true);
}

void ExportNotice::showAfterRun(const QString& path, int rows, bool partial)
{
    // After a run the bar only holds its last value; the notice takes its place.
    if (m_bar)
        m_bar->hide();
    showExport(path, rows, partial);
}

void ExportNotice::openFolder()
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder)))
        ShowReminder(window(), QMessageBox::Warning, window::kCannotOpenFolder.arg(m_folder));
}

} // namespace corvane

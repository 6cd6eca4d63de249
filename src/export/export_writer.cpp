#include "export/export_writer.h"

#include "export/columns.h"
#include "export/csv.h"
#include "export/export_texts.h"
#include "export/replacing_file.h"
#include "startup/file_access.h"

#include <QDir>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <cerrno>

namespace corvane {

// Columns past the grid's (the search that found a company) are as wide as its narrow ones.
constexpr uint32_t kMoreColumnWidthPixels = 100;

std::optional<ExportFormat> ExportFormatForPath(const QString& path)
{
    if (path.endsWith(u".xlsx", Qt::CaseInsensitive))
        return ExportFormat::Xlsx;
    if (path.endsWith(u".csv", Qt::CaseInsensitive))
        return ExportFormat::Csv;
    return std::nullopt;
}

// libxlsxwriter writes through the C library, which says why in errno on every system; cleared
// before each call, so an old value is not taken for its reason.
static std::error_code CLibraryError()
{
    return std::error_code(errno, std::generic_category());
}

// Cut to Excel's cell limit without splitting a surrogate pair.
static QByteArray xlsxCellText(const QString& cell)
{
    if (cell.size() <= kXlsxCellLimit)
        return cell.toUtf8();
    qsizetype length = kXlsxCellLimit;
    if (cell.at(length - 1).isHighSurrogate())
        --length;
    return QStringView(cell).left(length).toUtf8();
}

struct ExportWriter::Impl
{
    ExportFormat format = ExportFormat::Csv;
    std::unique_ptr<ReplacingFile> file;
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_row_t nextRow = 0;

    ExportResult failure(const QString& reason) const
    {
        return {false, texts::kExportFailed.arg(QDir::toNativeSeparators(file->targetPath()), reason)};
    }

    ExportResult writeXlsxRow(std::span<const QString> cells)
    {
        for (size_t column = 0; column < cells.size(); ++column) {
            if (cells[column].isEmpty())
                continue;
            const lxw_error error = worksheet_write_string(sheet, nextRow, static_cast<lxw_col_t>(column),
                                                           xlsxCellText(cells[column]).constData(), nullptr);
            if (error != LXW_NO_ERROR)
                return failure(FileProblemText(FileProblem::Unwritable));
        }
        ++nextRow;
        return {};
    }

    ExportResult writeCsvRow(std::span<const QString> cells)
    {
        const QByteArray row = CsvRow(cells, CsvStyle::Spreadsheet);
        if (file->file().write(row) != row.size()) {
            const std::error_code system = LastSystemError();
            return failure(FileProblemText(FileProblemOf(file->file(), system, FileProblem::Unwritable)));
        }
        return {};
    }

    void closeWorkbook()
    {
        if (workbook) {
            workbook_close(workbook);
            workbook = nullptr;
            sheet = nullptr;
        }
    }
};

ExportWriter::ExportWriter() = default;

ExportWriter::~ExportWriter()
{
    discard();
}

ExportResult ExportWriter::open(const QString& path, ExportFormat format, bool constantMemory,
                                const QStringList& moreHeaders)
{
    const QStringList headers = GridHeaders() + moreHeaders;
    discard();
    auto impl = std::make_unique<Impl>();
    impl->format = format;
    impl->file = std::make_unique<ReplacingFile>(path);
    if (!impl->file->create())
        return impl->failure(impl->file->reason());

    if (format == ExportFormat::Csv) {
        impl->file->file().write(kUtf8Bom);
        if (ExportResult result = impl->writeCsvRow(headers); !result.ok)
            return result;
        d = std::move(impl);
        return {};
    }

    // libxlsxwriter writes the file itself at close; its scratch files go beside the target
    // too, so a small in-memory /tmp does not decide how long a run can be.
    impl->file->file().close();
#ifdef Q_OS_WIN
    // libxlsxwriter opens the workbook by a UTF-8 name there, its scratch files by an ANSI one
    // (falling back to %TEMP% when the folder cannot be named so).
    const QByteArray tempPath = impl->file->tempPath().toUtf8();
#else
    const QByteArray tempPath = QFile::encodeName(impl->file->tempPath());
#endif
    QByteArray scratch = QFile::encodeName(QFileInfo(impl->file->targetPath()).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = scratch.data();
    options.use_zip64 = LXW_FALSE;
    errno = 0;
    impl->workbook = workbook_new_opt(tempPath.constData(), &options);
    if (impl->workbook)
        impl->sheet = workbook_add_worksheet(impl->workbook, nullptr);
    if (!impl->sheet) {
        const std::error_code system = CLibraryError();
        impl->closeWorkbook();
        return impl->failure(FileProblemText(FileProblemOf(system, FileProblem::Unwritable)));
    }
    for (size_t column = 0; column < kGridColumns.size(); ++column) {
        worksheet_set_column_pixels(impl->sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column),
                                    static_cast<uint32_t>(kGridColumns[column].widthPixels), nullptr);
    }
    if (!moreHeaders.isEmpty()) {
        worksheet_set_column_pixels(impl->sheet, static_cast<lxw_col_t>(kGridColumns.size()),
                                    static_cast<lxw_col_t>(kGridColumns.size() + moreHeaders.size() - 1),
                                    kMoreColumnWidthPixels, nullptr);
    }
    worksheet_set_row(impl->sheet, 0, kHeaderRowHeightPoints, nullptr);
    worksheet_freeze_panes(impl->sheet, 1, 0);
    if (ExportResult result = impl->writeXlsxRow(headers); !result.ok) {
        impl->closeWorkbook();
        return result;
    }
    d = std::move(impl);
    return {};
}

ExportResult ExportWriter::writeRow(std::span<const QString> cells)
{
    if (!d)
        return {false, QString()};
    return d->format == ExportFormat::Csv ? d->writeCsvRow(cells) : d->writeXlsxRow(cells);
}

ExportResult ExportWriter::commit()
{
    if (!d)
        return {false, QString()};
    const std::unique_ptr<Impl> impl = std::move(d);
    if (impl->workbook) {
        errno = 0;
        const lxw_error error = workbook_close(impl->workbook);
        const std::error_code system = CLibraryError();
        impl->workbook = nullptr;
        if (error != LXW_NO_ERROR) {
            impl->file->discard();
            return impl->failure(FileProblemText(FileProblemOf(system, FileProblem::Unwritable)));
        }
    }
    if (!impl->file->commit())
        return impl->failure(impl->file->reason());
    return {};
}

void ExportWriter::discard()
{
    if (!d)
        return;
    // Closing writes the workbook; the temporary file it wrote is then removed.
    d->closeWorkbook();
    d->file->discard();
    d.reset();
}

ExportResult ExportRecords(const QString& path, ExportFormat format, const QList<CompanyRecord>& records)
{
    return ExportRecords(path, format, records, {}, {});
}

ExportResult ExportRecords(const QString& path, ExportFormat format, const QList<CompanyRecord>& records,
                           const QStringList& moreHeaders, const QList<QStringList>& moreCells)
{
    ExportWriter writer;
    // The whole table is in memory anyway; shared strings make smaller files.
    if (ExportResult result = writer.open(path, format, false, moreHeaders); !result.ok)
        return result;
    for (qsizetype i = 0; i < records.size(); ++i) {
        QList<QString> cells(records[i].columns.begin(), records[i].columns.end());
        if (!moreHeaders.isEmpty())
            cells << moreCells.value(i);
        if (ExportResult result = writer.writeRow(cells); !result.ok)
            return result;
    }
    return writer.commit();
}

} // namespace corvane

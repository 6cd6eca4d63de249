/*
 * Checks the grid's export to CSV and XLSX. ExportRecords writes a whole list of CompanyRecord in
 * one call, and ExportWriter writes row by row after open() and makes the file real only on
 * commit(). Tests read the result back with readXlsx and parseCsv and compare it cell by cell
 * against rows full of formula-like, quoted, multi-line and very long text. Other tests check that
 * a failed or abandoned export leaves the folder and any earlier file as they were, that an
 * existing file keeps its permissions when replaced, and how file formats and proposed names
 * follow from a path or a search.
 */
#include "export/columns.h"
#include "export/csv.h"
#include "export/export_name.h"
#include "export/export_writer.h"
#include "export_readback.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include <csignal>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Cells a stranger's company page can hold.
QList<QStringList> awkwardRows()
{
    // Longer than the XLSX cell limit, so the XLSX round trip expects it cut to kXlsxCellLimit
    // while CSV keeps all 40,000 characters.
    const QString longIntro = QStringLiteral("介绍很长。").repeated(8000); // 40,000 characters
    return {
        {"1", "=HYPERLINK(\"http://x\",\"点我\")", "张三", "+86 571 1234", "-", "@sum", "杭州,西湖区", "310000",
         "浙江 杭州", "手机, \"配件\"", "第一行\r\n第二行\n第三行"},
        {"2", "普通公司", "", "0571-1234", "\t带制表符", "\n换行开头", "\"引号\"开头", "", "浙江", "", longIntro},
    };
}

// Rows of random text that compress poorly, unlike repeated text.
QList<QStringList> bulkyRows(int count)
{
    // A fixed seed gives the same rows on every run.
    QRandomGenerator random(7);
    QList<QStringList> rows;
    for (int r = 0; r < count; ++r) {
        QStringList row;
        for (int c = 0; c < ColumnCount; ++c) {
            QString cell;
            // The introduction column gets 4000 characters and the others 20: 4200 characters per
            // row, about 12,600 bytes in UTF-8 and about 500 KB for 40 rows, far over the 16 KiB
            // limit even compressed.
            for (int i = 0; i < (c == ColIntroduction ? 4000 : 20); ++i)
                cell += QChar(char16_t(0x4E00 + random.bounded(5000)));
            row << cell;
        }
        rows << row;
    }
    return rows;
}

// The rows as the grid holds them.
QList<CompanyRecord> asRecords(const QList<QStringList>& rows)
{
    QList<CompanyRecord> records;
    for (const QStringList& row : rows) {
        CompanyRecord record;
        for (int c = 0; c < ColumnCount; ++c)
            record[c] = row.value(c);
        records << record;
    }
    return records;
}

#ifdef Q_OS_UNIX
// Files may grow to `bytes` for the life of the object; writes beyond fail with EFBIG.
class FileSizeLimit
{
public:
    // SIGXFSZ is ignored first so that a write past the limit fails with EFBIG instead of ending
    // the test process; only the soft limit changes, the hard limit is kept.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the signal handler, the reverse of the constructor.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // Both limits as they were before, restored on destruction.
    rlimit m_old{};
    // The SIGXFSZ handler in force before, restored on destruction.
    void (*m_oldHandler)(int) = nullptr;
};
#endif

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void gridColumns();
    void csvRow_data();
    void csvRow();
    void xlsxRoundTrip_data();
    void xlsxRoundTrip();
    void xlsxLayout();
    void csvRoundTrip();
    void failedExportLeavesNothing_data();
    void failedExportLeavesNothing();
    void discardedWriterLeavesExistingFile();
    void replacingKeepsPermissions();
    void formatForPath_data();
    void formatForPath();
    void proposedName_data();
    void proposedName();
};

// The headers and pixel widths the grid shows, which both export formats follow.
void TestExport::gridColumns()
{
    QCOMPARE(GridHeaders(), QStringList({"编号", "公司名称", "联系人", "公司电话", "传真", "手机", "公司地址", "邮编", "省市",
                                         "主营", "公司介绍"}));
    QList<int> widths;
    for (const GridColumn& column : kGridColumns)
        widths << column.widthPixels;
    QCOMPARE(widths, QList<int>({33, 200, 100, 100, 100, 100, 200, 100, 100, 100, 667}));
}

// Each row gives the cells, the bytes expected in Spreadsheet style and those in Raw style; every
// line ends in CRLF.
void TestExport::csvRow_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QByteArray>("spreadsheet");
    QTest::addColumn<QByteArray>("raw");

    // Plain cells are not quoted, and an empty last cell leaves a trailing comma.
    QTest::newRow("plain, not quoted") << QStringList{"a", "公司", ""} << QByteArray("a,\xE5\x85\xAC\xE5\x8F\xB8,\r\n")
                                       << QByteArray("a,\xE5\x85\xAC\xE5\x8F\xB8,\r\n");
    QTest::newRow("comma") << QStringList{"a,b"} << QByteArray("\"a,b\"\r\n") << QByteArray("\"a,b\"\r\n");
    QTest::newRow("quote doubled") << QStringList{"say \"hi\""} << QByteArray("\"say \"\"hi\"\"\"\r\n")
                                   << QByteArray("\"say \"\"hi\"\"\"\r\n");
    QTest::newRow("CR and LF inside") << QStringList{"a\rb", "c\nd"} << QByteArray("\"a\rb\",\"c\nd\"\r\n")
                                      << QByteArray("\"a\rb\",\"c\nd\"\r\n");
    // In Spreadsheet style a cell starting with =, +, -, @, tab, CR or LF gets a leading
    // apostrophe so it is not read as a formula; Raw style leaves it as it is.
    QTest::newRow("formula") << QStringList{"=1+2"} << QByteArray("'=1+2\r\n") << QByteArray("=1+2\r\n");
    QTest::newRow("plus") << QStringList{"+86"} << QByteArray("'+86\r\n") << QByteArray("+86\r\n");
    QTest::newRow("minus") << QStringList{"-1"} << QByteArray("'-1\r\n") << QByteArray("-1\r\n");
    QTest::newRow("at") << QStringList{"@x"} << QByteArray("'@x\r\n") << QByteArray("@x\r\n");
    QTest::newRow("tab") << QStringList{"\tx"} << QByteArray("'\tx\r\n") << QByteArray("\tx\r\n");
    // A cell that needs both the guard and quotes gets the apostrophe inside the quotes.
    QTest::newRow("leading LF, guarded and quoted") << QStringList{"\nx"} << QByteArray("\"'\nx\"\r\n")
                                                    << QByteArray("\"\nx\"\r\n");
    QTest::newRow("leading CR") << QStringList{"\rx"} << QByteArray("\"'\rx\"\r\n") << QByteArray("\"\rx\"\r\n");
    QTest::newRow("formula with comma") << QStringList{"=SUM(1,2)"} << QByteArray("\"'=SUM(1,2)\"\r\n")
                                        << QByteArray("\"=SUM(1,2)\"\r\n");
    // Only the first character decides the guard.
    QTest::newRow("sign inside is harmless") << QStringList{"a=b", "0571-1"} << QByteArray("a=b,0571-1\r\n")
                                             << QByteArray("a=b,0571-1\r\n");
    // A leading apostrophe is not doubled.
    QTest::newRow("apostrophe first is left alone") << QStringList{"'x"} << QByteArray("'x\r\n") << QByteArray("'x\r\n");
}

void TestExport::csvRow()
{
    QFETCH(QStringList, cells);
    QFETCH(QByteArray, spreadsheet);
    QFETCH(QByteArray, raw);
    QCOMPARE(CsvRow(cells, CsvStyle::Spreadsheet), spreadsheet);
    QCOMPARE(CsvRow(cells, CsvStyle::Raw), raw);
}

void TestExport::xlsxRoundTrip_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::newRow("whole table (shared strings)") << false;
    QTest::newRow("streaming (constant memory, inline strings)") << true;
}

// Writes the awkward rows once through the streaming writer and once through ExportRecords, then
// reads the sheet back and compares every cell.
void TestExport::xlsxRoundTrip()
{
    QFETCH(bool, streaming);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("导出.xlsx"));
    const QList<QStringList> rows = awkwardRows();

    if (streaming) {
        ExportWriter writer;
        QVERIFY(writer.open(path, ExportFormat::Xlsx, true).ok);
        for (const QStringList& row : rows)
            QVERIFY(writer.writeRow(row).ok);
        const ExportResult result = writer.commit();
        QVERIFY2(result.ok, qPrintable(result.error));
    } else {
        const ExportResult result = ExportRecords(path, ExportFormat::Xlsx, asRecords(rows));
        QVERIFY2(result.ok, qPrintable(result.error));
    }

    const Sheet sheet = readXlsx(path);
    QVERIFY2(sheet.problems.isEmpty(), qPrintable(sheet.problems.join(", ")));
    // Streaming writes each string inline, while the whole-table export writes a shared string
    // table.
    QVERIFY(sheet.xml.contains(streaming ? "t=\"inlineStr\"" : "t=\"s\""));
    // The header row plus the two data rows.
    QCOMPARE(sheet.rows.size(), 3);
    QCOMPARE(sheet.rows[0], GridHeaders());
    QStringList expected = rows[0]; // strings exactly: no guard is needed where nothing is a formula
    QCOMPARE(sheet.rows[1], expected);
    expected = rows[1];
    // Only the over-long introduction is cut; everything else must come back unchanged.
    expected[ColIntroduction] = expected[ColIntroduction].left(kXlsxCellLimit);
    QCOMPARE(sheet.rows[2], expected);
    // Only the finished file is left; no temporary file remains beside it.
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("导出.xlsx")});
}

// Checks one record for formula text, a frozen header row and column widths.
void TestExport::xlsxLayout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grid.xlsx"));
    QList<CompanyRecord> records(1);
    records[0][ColSerial] = QStringLiteral("1");
    records[0][ColName] = QStringLiteral("=1+1");
    QVERIFY(ExportRecords(path, ExportFormat::Xlsx, records).ok);

    const Sheet sheet = readXlsx(path);
    QVERIFY2(sheet.problems.isEmpty(), qPrintable(sheet.problems.join(", ")));
    QCOMPARE(sheet.rows.size(), 2);
    QCOMPARE(sheet.rows[1].value(ColName), QStringLiteral("=1+1"));
    // No formula element anywhere, so "=1+1" stays text in XLSX without any apostrophe.
    QVERIFY(!sheet.xml.contains("<f>"));
    // The header row stays in view.
    QVERIFY(sheet.xml.contains("ySplit=\"1\""));
    QVERIFY(sheet.xml.contains("state=\"frozen\""));

    // Widths are the grid's: wider columns stay wider, in the same proportions.
    QXmlStreamReader xml(sheet.xml);
    QList<double> widths;
    while (!xml.atEnd()) {
        // A col element may cover a range from min to max, so its width is counted once for each
        // column in the range.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"col") {
            const int first = xml.attributes().value(QLatin1String("min")).toInt();
            const int last = xml.attributes().value(QLatin1String("max")).toInt();
            for (int c = first; c <= last; ++c)
                widths << xml.attributes().value(QLatin1String("width")).toDouble();
        }
    }
    QCOMPARE(widths.size(), int(ColumnCount));
    for (int c = 0; c < ColumnCount; ++c) {
        // Stored widths count characters of 7 pixels, padding included.
        const double pixels = widths[c] * 7;
        // For example the 200-pixel name column must read back with a width near 28.57, within one
        // pixel.
        QVERIFY2(qAbs(pixels - kGridColumns[c].widthPixels) <= 1.0, qPrintable(QStringLiteral("column %1: %2").arg(c).arg(widths[c])));
    }
}

// Writes the awkward rows as CSV and parses them back strictly, expecting the Spreadsheet-style
// guard on cells that look like formulas.
void TestExport::csvRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("导出.csv"));
    const QList<QStringList> rows = awkwardRows();
    const ExportResult result = ExportRecords(path, ExportFormat::Csv, asRecords(rows));
    QVERIFY2(result.ok, qPrintable(result.error));

    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith(kUtf8Bom));
    bool strict = false;
    // The three bytes of the UTF-8 byte order mark are skipped before parsing.
    const QList<QStringList> parsed = parseCsv(bytes.mid(3), &strict);
    QVERIFY(strict);
    QCOMPARE(parsed.size(), 3);
    QCOMPARE(parsed[0], GridHeaders());
    QCOMPARE(parsed[1], guarded(rows[0]));
    QCOMPARE(parsed[2], guarded(rows[1]));
    QCOMPARE(parsed[2][ColIntroduction].size(), 40000); // no cell limit in CSV
    QCOMPARE(parsed[1][ColName], QStringLiteral("'=HYPERLINK(\"http://x\",\"点我\")"));
    QCOMPARE(parsed[1][ColFax], QStringLiteral("'-"));
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("导出.csv")});
}

// Two causes of failure per format: a folder that does not exist, and a file size limit hit over
// an existing file.
void TestExport::failedExportLeavesNothing_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<bool>("folderMissing");
    QTest::newRow("xlsx, missing folder") << ExportFormat::Xlsx << true;
    QTest::newRow("csv, missing folder") << ExportFormat::Csv << true;
    QTest::newRow("xlsx, disk limit, existing file") << ExportFormat::Xlsx << false;
    QTest::newRow("csv, disk limit, existing file") << ExportFormat::Csv << false;
}

void TestExport::failedExportLeavesNothing()
{
    QFETCH(ExportFormat, format);
    QFETCH(bool, folderMissing);
#ifndef Q_OS_UNIX
    if (!folderMissing)
        QSKIP("Windows has no per-process file size limit to stand in for a full disk");
#endif
    QTemporaryDir dir;
    const QString name = format == ExportFormat::Xlsx ? QStringLiteral("名录.xlsx") : QStringLiteral("名录.csv");
    const QString folder = folderMissing ? dir.filePath(QStringLiteral("不存在")) : dir.path();
    const QString path = folder + u'/' + name;
    // Content of an earlier export that a failed export must leave as it was.
    const QByteArray before = "an earlier export\r\n";
    if (!folderMissing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(before);
    }
    const QStringList filesBefore = filesIn(dir.path());

    const QList<QStringList> rows = bulkyRows(40);
    ExportResult result;
    {
#ifdef Q_OS_UNIX
        // Far less room than the rows need, as on a full disk.
        FileSizeLimit limit(folderMissing ? RLIM_INFINITY : 16 * 1024);
#endif
        result = ExportRecords(path, format, asRecords(rows));
    }
    QVERIFY(!result.ok);
    // The error names the file and adds more than ten further characters of reason.
    QVERIFY2(result.error.contains(name), qPrintable(result.error));
    QVERIFY2(result.error.size() > name.size() + 10, qPrintable(result.error)); // and a reason
    // The folder listing is unchanged, so no partial or temporary file is left behind.
    QCOMPARE(filesIn(dir.path()), filesBefore);
    if (folderMissing) {
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY2(result.error.contains(QStringLiteral("不存在")), qPrintable(result.error));
    } else {
        QCOMPARE(readAll(path), before);
    }
}

// A writer destroyed without commit() must leave the existing file untouched, for both formats.
void TestExport::discardedWriterLeavesExistingFile()
{
    QTemporaryDir dir;
    for (const QString& name : {QStringLiteral("a.xlsx"), QStringLiteral("a.csv")}) {
        const QString path = dir.filePath(name);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("keep me");
        old.close();
        {
            ExportWriter writer;
            // Safe to dereference: both names end in a known extension.
            QVERIFY(writer.open(path, *ExportFormatForPath(name)).ok);
            QVERIFY(writer.writeRow(awkwardRows()[0]).ok);
        } // never committed
        QCOMPARE(readAll(path), QByteArray("keep me"));
    }
    QCOMPARE(filesIn(dir.path()), QStringList({"a.csv", "a.xlsx"}));
}

// Replacing a file with non-default permissions must keep those permissions.
void TestExport::replacingKeepsPermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions permissions = QFile::permissions(path);

    QVERIFY(ExportRecords(path, ExportFormat::Csv, asRecords(awkwardRows())).ok);
    // The byte order mark shows the file was really rewritten.
    QVERIFY(readAll(path).startsWith(kUtf8Bom));
    QCOMPARE(QFile::permissions(path), permissions);
}

// Only the last suffix counts, ignoring case; .xls and names with no known suffix give no format.
void TestExport::formatForPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format"); // -1: none
    QTest::newRow("xlsx") << "a/名录.xlsx" << int(ExportFormat::Xlsx);
    QTest::newRow("upper case") << "名录.XLSX" << int(ExportFormat::Xlsx);
    QTest::newRow("csv") << "名录.csv" << int(ExportFormat::Csv);
    QTest::newRow("xls") << "名录.xls" << -1;
    QTest::newRow("txt") << "名录.csv.txt" << -1;
    QTest::newRow("none") << "名录" << -1;
}

void TestExport::formatForPath()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    const std::optional<ExportFormat> found = ExportFormatForPath(path);
    QCOMPARE(found ? int(*found) : -1, format);
}

void TestExport::proposedName_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region");
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("example") << "手机" << "浙江" << ExportFormat::Xlsx << "手机_浙江_20261212-1530.xlsx";
    QTest::newRow("all regions, csv") << "手机" << "所有地区" << ExportFormat::Csv << "手机_所有地区_20261212-1530.csv";
    QTest::newRow("trimmed") << "  手机 " << " 浙江" << ExportFormat::Xlsx << "手机_浙江_20261212-1530.xlsx";
    // Slashes, backslash, colon, asterisk, question mark, quote, angle brackets, bar and tab each
    // become an underscore.
    QTest::newRow("unsafe characters") << "a/b\\c:d*e?f\"g<h>i|j" << "x\ty" << ExportFormat::Xlsx
                                       << "a_b_c_d_e_f_g_h_i_j_x_y_20261212-1530.xlsx";
    // A keyword of 200 characters is cut to 40.
    QTest::newRow("long keyword kept short") << QString(200, u'长') << "浙江" << ExportFormat::Xlsx
                                             << QString(40, u'长') + "_浙江_20261212-1530.xlsx";
}

// The seconds in the time (59) do not appear: the name carries only hours and minutes.
void TestExport::proposedName()
{
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(ExportFormat, format);
    QFETCH(QString, expected);
    const QDateTime when(QDate(2026, 12, 12), QTime(15, 30, 59));
    QCOMPARE(ProposedExportName(keyword, region, when, format), expected);
}

QTEST_GUILESS_MAIN(TestExport)
#include "test_export.moc"

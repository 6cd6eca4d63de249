#pragma once

#include <QFile>
#include <QString>

namespace corvane {

// A file written under a temporary name in its target's folder and renamed over the target
// only once complete: a failure leaves nothing behind and an existing file as it was.
// Not QSaveFile: libxlsxwriter writes to a path it opens itself, and QSaveFile hides its
// temporary file's name.
class ReplacingFile
{
public:
    explicit ReplacingFile(const QString& targetPath);
    ~ReplacingFile(); // discards the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file and leaves it open in file(). On failure, reason() says why.
    bool create();
    // Closes the temporary file, makes it durable, gives it the target's permissions when the
    // target exists, and renames it over the target.
    bool commit();
    void discard();

    QFile& file() { return m_file; }
    QString targetPath() const { return m_target; }
    QString tempPath() const { return m_file.fileName(); }
    QString reason() const { return m_reason; }

private:
    QString m_target;
    QFile m_file;
    QString m_reason;
    bool m_created = false;
};

} // namespace corvane

/*
 * Builds the header row from kGridColumns' texts, in table order.
 */
#include "export/columns.h"

namespace corvane {

QStringList GridHeaders()
{
    QStringList headers;
    for (const GridColumn& column : kGridColumns)
        headers << QString::fromUtf16(column.header);
    return headers;
}

} // namespace corvane

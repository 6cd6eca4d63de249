#pragma once

#include <QString>

namespace corvane {

// The literal text a pattern requires right after its first capture group: "</li>" for
// "址：(.{1,50})</li>". Empty when the group is followed by nothing, or by anything that is not
// plain literal characters (a class, an alternation, a quantifier, an escape such as \d), since
// then no single text marks where the field ends.
QString ClosingTextOf(const QString& pattern);

// The capture up to the first occurrence of its closing text, compared without case as the
// patterns are; the capture itself when it does not hold it or closing is empty. A greedy bounded
// group can reach past a short field's own end into the next item; this keeps it to its item.
QString CutAtClosingText(const QString& capture, const QString& closing);

} // namespace corvane

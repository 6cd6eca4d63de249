#pragma once

#include <QString>

namespace corvane {

// Decodes HTML character references in one pass, left to right. Only references closed by
// ";" count: numeric (&#20013; &#x4E2D;; 0, surrogates and values above U+10FFFF give
// U+FFFD) and the HTML5 named ones. An "&" that starts no known reference stays.
QString DecodeCharRefs(const QString& text);

// What a cell shows: its references decoded, then the C0 controls other than tab, LF and CR
// removed, and DEL. Keeps the grid, the files and standard output holding the same text.
QString CleanCellText(const QString& text);

} // namespace corvane

#pragma once

#include <QString>

namespace corvane {

// What the user asked for, as the boxes hold it; the probe and the run take the same.
struct SearchInput
{
    QString keyword; // raw text of the keyword box
    QString region;  // raw text of the region box
    bool introductionsWanted = false;
};

} // namespace corvane

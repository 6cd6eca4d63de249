/*
 * Turns a transfer error kind into the reason line shown under a failed fetch; the size limit is
 * given in MiB, and an HTTP failure names the status the portal answered.
 */
#include "workflow/failure_reason.h"

#include "portal/transfer.h"
#include "workflow/texts.h"

namespace corvane {

QString FailureReason(TransferError error, int httpStatus)
{
    switch (error) {
    case TransferError::Refused:
        return texts::kReasonRefused;
    case TransferError::TimedOut:
        return texts::kReasonTimedOut;
    case TransferError::HostNotFound:
        return texts::kReasonHostNotFound;
    case TransferError::Reset:
        return texts::kReasonReset;
    case TransferError::ProxyFailed:
        return texts::kReasonProxyFailed;
    case TransferError::TooLarge:
        // A right shift by 20 gives whole MiB, rounded down.
        return texts::kReasonTooLarge.arg(kMaxBodyBytes >> 20);
    case TransferError::HttpStatus:
        return texts::kReasonHttpStatus.arg(httpStatus);
    case TransferError::SearchTooLong:
        return texts::kReasonSearchTooLong;
    case TransferError::MatchLimit:
        return texts::kReasonMatchLimit;
    // None and Other share the general reason returned below.
    case TransferError::None:
    case TransferError::Other:
        break;
    }
    return texts::kReasonOther;
}

} // namespace corvane

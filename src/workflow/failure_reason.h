#pragma once

#include "portal/transfer_error.h"

#include <QString>

namespace corvane {

// Why a fetch failed, in a line the user can act on; both front ends show it under the failure.
// httpStatus: the portal's answer, for TransferError::HttpStatus.
QString FailureReason(TransferError error, int httpStatus = 0);

} // namespace corvane

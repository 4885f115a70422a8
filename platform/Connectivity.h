#pragma once
// Whether the computer has a network connection, as the system reports it. Makes no request.
namespace quendrix {

/** False only when the system says the network is unavailable; "unknown" counts as online. */
bool IsOnline();

}  // namespace quendrix

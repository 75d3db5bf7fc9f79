// Fetching a printer's attributes with Get-Printer-Attributes, within a deadline.
//
// The whole exchange (TCP connect, TLS handshake, writing the request, reading every
// header line and the body, chunked or not) is bounded by one deadline: libcups consults
// our timeout callback whenever a wait runs out, and a DeadlineWatch shuts the socket
// down when the deadline passes while the printer is still sending. The answer is held to
// the limits of answer_limits.h (its size, header lines, collection depth, values) and
// cleaned (answer_reader.h) before it is returned. A printer that is down, accepts and
// stays silent, or answers with something that is not IPP gives no attributes. (Resolving a host name is left to the system resolver and its
// own time limits.) An answer that breaks off or cannot be read is asked for again on a
// fresh connection, a few times at most, within the same deadline.
//
// Each call opens and closes its own HTTP connection, so calls from different threads
// share nothing.
#pragma once

#include <cups/cups.h>

#include "controller/ipp/ipp_message.h"
#include "controller/ipp/printer_address.h"

namespace ipp {

// The printer's attributes ("all", "media-col-database", "subscription-template"), or
// null when the printer did not answer with a successful IPP status within timeoutMs
// milliseconds, or when the answer broke one of the limits.
IppMessage FetchPrinterAttributes(const PrinterAddress& address, int timeoutMs);

}  // namespace ipp

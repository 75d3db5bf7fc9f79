// Fetching a printer's attributes with Get-Printer-Attributes, within a deadline.
//
// Every wait of the exchange (TCP connect, writing the request, reading
// the answer) is bounded by one deadline: libcups consults our timeout callback whenever
// a wait runs out, and the callback ends the exchange once the deadline has passed. A
// printer that is down, accepts and stays silent, or answers with something that is not
// IPP gives no attributes. (Resolving a host name is left to the system resolver and its
// own time limits.) An answer that breaks off or cannot be read is asked for again on a
// fresh connection, a few times at most, within the same deadline.
//
// Each call opens and closes its own HTTP connection, so calls from different threads
// share nothing.
#pragma once

#include <cups/cups.h>

#include <memory>

#include "controller/ipp/printer_address.h"

namespace ipp {

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

// The printer's attributes ("all", "media-col-database", "subscription-template"), or
// null when the printer did not answer with a successful IPP status within timeoutMs
// milliseconds. (For ipps, the TLS handshake waits under libcups' own limit of about 10 s.)
IppMessage FetchPrinterAttributes(const PrinterAddress& address, int timeoutMs);

}  // namespace ipp

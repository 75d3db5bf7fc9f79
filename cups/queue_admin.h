// A CUPS queue from outside a job, through the local CUPS server (libcups): its PPD, its
// device URI, and replacing its PPD as `lpadmin -o` does (CUPS-Add-Modify-Printer on
// /admin/ with the PPD as the request's body). Replacing needs CUPS administration rights
// (root over the local socket).
#pragma once

#include <string>

namespace bidicups {

// True for a queue name that CUPS could have given (1 to 127 printable characters, none of
// space, '/', '#', '\\', '?', quotes).
bool IsQueueName(const std::string& queue);

// The queue's PPD text and the path of a private copy of it (*copy_path, removed by the
// caller). False with *problem when the server has none or cannot be reached.
bool FetchQueuePpd(const std::string& queue, std::string* ppd, std::string* copy_path,
                   std::string* problem);
// The queue's device-uri attribute.
bool FetchDeviceUri(const std::string& queue, std::string* uri, std::string* problem);
// Replaces the queue's PPD with ppd.
bool ReplaceQueuePpd(const std::string& queue, const std::string& ppd, std::string* problem);

}  // namespace bidicups

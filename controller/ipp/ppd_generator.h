// The printer's PPD: what libcupsfilters' generator of driverless printing makes from the
// printer's attributes, followed by an InstallableOptions group for the units that the
// installables list reports (see attribute_mapping.h).
#pragma once

#include <cups/cups.h>

#include <string>

namespace ipp {

// Generates the PPD for printer and writes it to target (replaced as a whole: written
// beside it under a temporary name, then renamed). False when the generator fails or the
// file cannot be written; target is then left as it was.
bool WritePrinterPpd(ipp_t* printer, const std::string& target);

}  // namespace ipp

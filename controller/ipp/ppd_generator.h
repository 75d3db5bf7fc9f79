// The printer's PPD: what libcupsfilters' generator of driverless printing makes from the
// printer's attributes, followed by an InstallableOptions group for the units that the
// installables list reports and the BiDi group for the e-mail readiness and the printer's
// description (see attribute_mapping.h).
#pragma once

#include <cups/cups.h>

#include <string>

namespace ipp {

// The PPD text for printer (already cleaned, see answer_reader.h), checked against the
// statements the generator is known to write (ppd_check.h); empty when the generator
// fails or the check refuses its text (*problem then says why). printer-strings-uri is
// removed from printer first: the generator would fetch the file it names, from any host
// and under limits of its own, and copy its texts into the PPD.
std::string MakePrinterPpd(ipp_t* printer, std::string* problem);

// The choice of the generator's "*Default<keyword>:" statement for printer (the PPD the
// generator alone writes, without our check), or empty when it writes none or fails.
// Runs the generator, so it costs what making the PPD costs; printer-strings-uri is
// removed from printer first, as above.
std::string GeneratedDefault(ipp_t* printer, const std::string& keyword);

// Makes the PPD and writes it to target, an absolute path (replaced as a whole, see
// safe_file.h). False when the PPD cannot be made or written; target is then left as
// it was.
bool WritePrinterPpd(ipp_t* printer, const std::string& target);

}  // namespace ipp

// How a printer's IPP attributes become the name/value pairs of the controller lists.
// Names are the main keywords of the PPD that the library generates for the printer
// (PageSize, Duplex, ColorModel, InputSlot, ...), and values are that PPD's option
// keywords, so that the service turns each pair into a key of that PPD. MAPPING.md beside
// this file is the table of every pair; keep the two in step.
//
// All functions read the Get-Printer-Attributes response only; none keeps a pointer to it.
// (FeaturesOf with print-color-mode-default "auto" runs the PPD generator to learn its
// default colour model, and so removes printer-strings-uri from the response first.)
#pragma once

#include <cups/cups.h>

#include <string>
#include <utility>
#include <vector>

namespace ipp {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// The printer's current job-template defaults.
NameValues FeaturesOf(ipp_t* printer);
// The units the printer reports as present: input trays, the duplex unit, finishers.
NameValues InstallablesOf(ipp_t* printer);
// Every other "-default" attribute, named without "-default".
NameValues OtherDefaultsOf(ipp_t* printer);
// The printer's description and state, named by the IPP attributes themselves.
NameValues DescriptionOf(ipp_t* printer);
// Whether the printer offers e-mail notifications ("mailto" among notify-schemes-supported).
bool EmailReady(ipp_t* printer);

// The InstallableOptions group of the generated PPD: one Boolean key per installable pair,
// with the pair's value as its default, so that the installables list has keys to land in.
std::string InstallableOptionsGroup(const NameValues& installables);

// The BiDi group of the generated PPD: keys for what the e-mail call and the second
// virtual-printer list deliver, so that they land in the service's configuration like
// the other lists. BIDI_EmailReady (Yes/No, default emailReady) and one free-text key per
// name of the second list, all written with the "*%KVRUI_" lead-in: statements to the
// service's configuration, comments to libcups (no such options in print dialogs).
std::string BidiStatusGroup(bool emailReady);

// The names of the second virtual-printer list, in list order.
const std::vector<std::string>& DescriptionNames();

// An IPP keyword in the form of a PPD option keyword: the first letter and every letter or
// digit after a hyphen in upper case, the hyphen dropped ("by-pass-tray" -> "ByPassTray").
std::string PpdKeyword(const std::string& ipp);

}  // namespace ipp

// Reads arbitrary bytes as a printer's Get-Printer-Attributes answer, the way the IPP
// controller library does: the encoding check (depth, values, end), libcups' parse, the
// validation and cleaning, the mapping to the controller lists, and the PPD generated from
// it with its statement check. The same bytes are also given to the PPD check as text.
//
// Invariants checked beyond "no crash": no value of any list, and no line of the
// InstallableOptions group, carries a double quote or a control character; our own
// InstallableOptions group always passes the PPD check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "controller/ipp/answer_reader.h"
#include "controller/ipp/attribute_mapping.h"
#include "controller/ipp/ppd_check.h"
#include "controller/ipp/ppd_generator.h"

namespace {

void CheckPairs(const ipp::NameValues& pairs) {
  for (const auto& [name, value] : pairs) {
    if (ipp::HasUnsafeByte(name.data(), name.size()) ||
        ipp::HasUnsafeByte(value.data(), value.size())) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem;
  ipp::CheckGeneratedPpd(std::string_view(reinterpret_cast<const char*>(data), size), &problem);

  ipp::IppMessage answer = ipp::ParseAnswer(data, size);
  if (answer == nullptr || !ipp::CleanAnswer(answer.get())) return 0;
  CheckPairs(ipp::FeaturesOf(answer.get()));
  const ipp::NameValues installables = ipp::InstallablesOf(answer.get());
  CheckPairs(installables);
  CheckPairs(ipp::OtherDefaultsOf(answer.get()));
  CheckPairs(ipp::DescriptionOf(answer.get()));
  (void)ipp::EmailReady(answer.get());
  const std::string group = "*PPD-Adobe: \"4.3\"\n" + ipp::InstallableOptionsGroup(installables) +
                            ipp::BidiStatusGroup(ipp::EmailReady(answer.get()));
  if (!ipp::CheckGeneratedPpd(group, &problem)) std::abort();
  (void)ipp::MakePrinterPpd(answer.get(), &problem);
  return 0;
}

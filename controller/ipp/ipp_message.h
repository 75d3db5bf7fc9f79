// An owned libcups IPP message.
#pragma once

#include <cups/cups.h>

#include <memory>

namespace ipp {

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

}  // namespace ipp

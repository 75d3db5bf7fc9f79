// The value syntax each printer attribute that the mapping or the PPD generator reads must
// have. Both read such an attribute by name and take its values as the syntax the IPP
// registry gives it (the generator copies a keyword's text without asking whether there
// is one), so an attribute sent with another syntax, or with an out-of-band value, must
// not reach them.
#pragma once

#include <cups/ipp.h>

namespace ipp {

// Whether a value of this tag may stand for the attribute called name, at any depth (a
// member of a collection is judged by its own name: IPP gives a name one syntax wherever
// it stands). Attributes that neither reader looks at pass with any tag.
bool SyntaxFits(const char* name, ipp_tag_t value_tag);

}  // namespace ipp

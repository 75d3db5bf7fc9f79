/*
 * Instantiates the pool here once, matching the header's extern template declaration.
 */
#include "model/str_soup.h"

namespace model {

template class CStrSoupTmplt<LessSensitive>;

}  // namespace model

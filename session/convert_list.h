// ConvertList: turns a controller's list of QDKeyVal elements into key settings of the
// session's printer configuration.
//
// Each element's name becomes a keyword: "*" followed by the name with its spaces
// removed ("Media Type" is looked up as "*MediaType"). A keyword whose key the
// configuration defines gets a clone of the key's default setting, set from the element's
// value; a value the key accepts puts the setting into the batch (a later element of the
// same key replaces an earlier one), anything else is skipped silently. The settings of
// the well-known ids are put into the batch first, with their defaults, so that an element
// of the list can replace them.
//
// Locks: acquires the configuration of the session's description, then takes the session
// lock while it works with the configuration's pool, defaults and the batch.
#pragma once

#include "model/kv_cache.h"
#include "session/bidi_connection.h"
#include "session/controller_api.h"

namespace session {

// 1 when the configuration could be had and the list was walked, else 0 (nothing put).
int ConvertList(CBiDiConnection& session, model::KVCache* batch, const QDObList* list,
                const int* wellKnownIds, int idCount);

}  // namespace session

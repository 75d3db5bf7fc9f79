/*
 * Answers a session's request bits from the controller library. RunOperation picks the operation
 * for a bit, and each operation first goes through Prologue, which makes sure of a connection.
 * Those that query then pass a list through ConvertList into a local batch and give the batch to
 * Absorb with the bit it answers. A failing library call returns before any such batch is
 * absorbed, so the session receives no partial result.
 */
#include "session/query_operations.h"

#include "model/kv_cache.h"
#include "model/well_known_keys.h"
#include "session/connect_session.h"
#include "session/convert_list.h"

namespace session {
namespace {

// Every list the service hands to the library grows in blocks of this many nodes.
constexpr int32_t kListBlockSize = 10;

constexpr int kLdapKeys[] = {model::kWkLdapServer, model::kWkLdapPort, model::kWkLdapEnable};

// Connects the session unless it is connected and marks BIDI_REQ_CONNECT done. A
// connect made meanwhile by another thread of the session counts as connected.
bool Prologue(CBiDiSessionHost& host, CBiDiConnection& session) {
  // Tested first because the operations use the pointer from Exports() without testing it again.
  if (host.Exports() == nullptr) return false;
  if (session.state() != Connected) {
    ConnectSession(host, session);
    if (session.state() != Connected) return false;
  }
  // The null batch brings no settings, only the bit. A session that was already connected passes
  // here too, so every operation that gets past Prologue marks the connect bit.
  session.Absorb(nullptr, BIDI_REQ_CONNECT);
  return true;
}

}  // namespace

int ConnectOperation(CBiDiSessionHost& host, CBiDiConnection& session) {
  return Prologue(host, session) ? 1 : 0;
}

int FeaturesOperation(CBiDiSessionHost& host, CBiDiConnection& session) {
  QDObList features(kListBlockSize);
  QDObList installables(kListBlockSize);
  if (!Prologue(host, session)) return 0;
  const ControllerExports* exports = host.Exports();
  QDContext* context = host.LibraryContext();
  QDConnectionBlock* block = session.connectionBlock();

  model::KVCache batch;
  if (exports->GetFeaturesList(context, block, &features, 0) < 0) return 0;
  ConvertList(session, &batch, &features, nullptr, 0);
  exports->FreeFeaturesList(context, block, &features);

  // Both lists or nothing: the features converted so far go with the batch.
  if (exports->GetInstallablesList(context, block, &installables, 0) < 0) return 0;
  ConvertList(session, &batch, &installables, nullptr, 0);
  exports->FreeInstallablesList(context, block, &installables);

  session.Absorb(&batch, BIDI_REQ_FEATURES);
  return 1;
}

int EmailOperation(CBiDiSessionHost& host, CBiDiConnection& session) {
  if (!Prologue(host, session)) return 0;
  QDEmailNotification info;
  if (host.Exports()->GetEMailNotifyInfo(host.LibraryContext(), session.connectionBlock(), &info,
                                         0) < 0) {
    return 0;
  }
  // The library answers with a number here, not a list, so a one-element list is built to go
  // through the same conversion: ready 0 becomes "No", any other value "Yes".
  QDKeyVal element(u"BIDI_EmailReady", info.ready != 0 ? u"Yes" : u"No");
  // Declared after element, the list is destroyed before it and so never outlives the element
  // whose address it is given.
  QDObList list(kListBlockSize);
  if (!list.Append(&element)) return 0;
  model::KVCache batch;
  ConvertList(session, &batch, &list, nullptr, 0);
  session.Absorb(&batch, BIDI_REQ_EMAIL);
  return 1;
}

int DefaultsOperation(CBiDiSessionHost& host, CBiDiConnection& session) {
  QDObList defaults(kListBlockSize);
  if (!Prologue(host, session)) return 0;
  const ControllerExports* exports = host.Exports();
  QDContext* context = host.LibraryContext();
  QDConnectionBlock* block = session.connectionBlock();

  model::KVCache batch;
  if (exports->GetMultipleDefaults(context, block, &defaults, 0) < 0) return 0;
  // The 3 is the length of kLdapKeys and has to change together with that array.
  ConvertList(session, &batch, &defaults, kLdapKeys, 3);
  exports->FreeMultipleDefaults(context, block, &defaults);
  session.Absorb(&batch, BIDI_REQ_DEFAULTS);
  return 1;
}

int VirtualPrinterOperation(CBiDiSessionHost& host, CBiDiConnection& session) {
  QDObList first(kListBlockSize);
  QDObList second(kListBlockSize);
  if (!Prologue(host, session)) return 0;
  const ControllerExports* exports = host.Exports();
  QDContext* context = host.LibraryContext();
  QDConnectionBlock* block = session.connectionBlock();

  // One batch per list, because each is absorbed under its own bit.
  model::KVCache firstBatch;
  model::KVCache secondBatch;
  if (exports->GetVPAttributes(context, block, session.printerName(), &first, &second) < 0) {
    return 0;
  }
  ConvertList(session, &firstBatch, &first, nullptr, 0);
  ConvertList(session, &secondBatch, &second, nullptr, 0);
  session.Absorb(&firstBatch, BIDI_REQ_VP_FIRST);
  session.Absorb(&secondBatch, BIDI_REQ_VP_SECOND);
  exports->FreeVPAttributes(context, block, &first, &second);
  return 1;
}

int RunOperation(uint32_t bit, CBiDiSessionHost& host, CBiDiConnection& session) {
  switch (bit) {
    case BIDI_REQ_CONNECT:
      return ConnectOperation(host, session);
    case BIDI_REQ_FEATURES:
      return FeaturesOperation(host, session);
    case BIDI_REQ_EMAIL:
      return EmailOperation(host, session);
    case BIDI_REQ_DEFAULTS:
      return DefaultsOperation(host, session);
    // One library call fills both lists, so either bit runs the same operation and a request for
    // 0x10 alone answers 0x20 as well.
    case BIDI_REQ_VP_FIRST:
    case BIDI_REQ_VP_SECOND:
      return VirtualPrinterOperation(host, session);
    // Expects a single bit: 0x06, features and e-mail together, matches no case and gives 0.
    default:
      return 0;
  }
}

}  // namespace session

/* The client library of the printer bidirectional-communication service
 * (libbidi-client.so): one C-callable function per procedure of the BiDiRpc interface, in
 * a UTF-16 form (suffix W, char16_t text) and a UTF-8 form (suffix U8) wherever text
 * passes.
 *
 * A session is opened for a controller library: the library's file name fixes the
 * service that serves it (the endpoint is the library's base name, a colon and the
 * registry GUID, in the RPC directory: $BIDI_RPC_DIR, else $XDG_RUNTIME_DIR/bidi, else
 * /tmp/bidi-<uid>). Each session has a connection of its own.
 *
 * Starting the service. When nothing listens on the endpoint, BiDiClientOpen* starts the
 * service program itself, with the library's file name exactly as given as its one
 * argument, and waits for the endpoint (30 s, or BIDI_START_TIMEOUT_MS milliseconds).
 * The service program is $BIDI_SERVICE when that is set, otherwise "bidi-service" in the
 * folder of libbidi-client.so. Starts are serialised by an advisory lock on the file
 * "<endpoint>.lock" in the RPC directory, under which the endpoint is checked again, so
 * clients that start at once start one service. The service runs in a session of its own
 * with its standard input from /dev/null and its standard output and error appended to
 * "<endpoint>.log" in the RPC directory; it inherits the caller's environment and working
 * directory, and stops by itself when it has been idle.
 *
 * Calls wait for their answers without limit, unless BIDI_CALL_TIMEOUT_MS gives one in
 * milliseconds (a call that times out loses its connection: the session is then of no
 * further use but to be closed).
 *
 * The client registry. While a process has sessions open for a library it is counted as
 * a registered client in the registry the service shares with its clients, and every call
 * records client activity, so the service does not stop under it. A process that dies
 * without closing its sessions is no longer counted (the count is backed by a mark that
 * the kernel drops with the process), and the service stops once it has been idle.
 *
 * Results. Functions that return int return 1 on success and 0 on failure, or the
 * procedure's own 1/0 answer. When a call fails for a reason of its own (the service could
 * not be reached or started, the call failed on the way) BiDiClientLastError() says why,
 * for the calling thread; it is BIDI_CLIENT_OK after a call that reached the service.
 * Arrays handed out are released with BiDiClientFree.
 *
 * Threads: every function may be called from any thread; calls on one session are made
 * one at a time.
 */
#ifndef BIDI_CLIENT_BIDI_CLIENT_H_
#define BIDI_CLIENT_BIDI_CLIENT_H_

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BiDiClientSession BiDiClientSession;

/* The request bits of BiDiClientRequest and BiDiClientGetData*. */
enum {
  BIDI_REQUEST_CONNECT = 0x01,
  BIDI_REQUEST_FEATURES = 0x02,
  BIDI_REQUEST_EMAIL = 0x04,
  BIDI_REQUEST_DEFAULTS = 0x08,
  BIDI_REQUEST_VP1 = 0x10,
  BIDI_REQUEST_VP2 = 0x20,
  BIDI_REQUEST_ALL = 0x3F
};

/* Why the last call of the calling thread failed. */
typedef enum BiDiClientError {
  BIDI_CLIENT_OK = 0,
  BIDI_CLIENT_INVALID_ARGUMENT = 1,    /* a null session or text, an unusable library name */
  BIDI_CLIENT_NO_SERVICE_PROGRAM = 2,  /* the service program is missing or not executable */
  BIDI_CLIENT_SERVICE_EXITED = 3,      /* the service ended without serving: it refused the
                                          library or could not publish its endpoint */
  BIDI_CLIENT_START_TIMEOUT = 4,       /* the endpoint did not appear in time */
  BIDI_CLIENT_UNAVAILABLE = 5,         /* the RPC directory or the endpoint cannot be used */
  BIDI_CLIENT_CALL_FAILED = 6,         /* the call failed on the way or faulted */
  BIDI_CLIENT_CALL_TIMEOUT = 7,        /* no answer within BIDI_CALL_TIMEOUT_MS */
  BIDI_CLIENT_OPEN_REFUSED = 8,        /* the service opened no session */
  BIDI_CLIENT_STATUS_UNKNOWN = 9       /* the service predates BiDiClientGetStatus */
} BiDiClientError;

BiDiClientError BiDiClientLastError(void);
/* One line (UTF-8, no line feed) that describes the last failure of the calling thread;
 * empty after a success. Valid until the thread's next call. */
const char* BiDiClientLastErrorText(void);

/* Opens a session for a printer: its description file (PPD), the controller's address and
 * a virtual printer name, served by the service of library (starting it when needed).
 * Null on failure. Paths are passed on as given: give absolute ones, since the service
 * may run in another working directory. */
BiDiClientSession* BiDiClientOpenW(const char16_t* library, const char16_t* ppdPath,
                                   const char16_t* address, const char16_t* printerName);
BiDiClientSession* BiDiClientOpenU8(const char* library, const char* ppdPath,
                                    const char* address, const char* printerName);
/* Closes the session (the service ends it) and sets *session to null. Always frees the
 * client's side, also when the service cannot be reached. */
void BiDiClientClose(BiDiClientSession** session);

/* Queues the requests of mask; does not wait for them. 1 when the call was made. */
int BiDiClientRequest(BiDiClientSession* session, int32_t mask);
/* The keyword/value pairs that the requests of what delivered (waiting for them): each
 * pair as keyword, NUL, value, NUL, NUL; after the last pair one more NUL. *count is the
 * length in units including that final NUL. 0 (with *count 0 and *data null) when nothing
 * was delivered or the call failed. */
int BiDiClientGetDataW(BiDiClientSession* session, int32_t what, uint32_t* count,
                       char16_t** data);
/* The same text in UTF-8; *size in bytes including the final NUL. */
int BiDiClientGetDataU8(BiDiClientSession* session, int32_t what, size_t* size, char** data);

/* How the requests of a mask stand in a session: each member a mask of request bits
 * within the mask asked about. A request bit in none of them was not tried yet or is still
 * running. */
typedef struct BiDiClientRequestStatus {
  int32_t done;         /* delivered (with or without keys) */
  int32_t failed;       /* tried last and failed: */
  int32_t notConnected; /*   of those, because the session could not connect to its
                             controller (or the controller library could not start) */
  int32_t notRun;       /*   of those, because the service could not start a thread to
                             run them; a failed bit in neither: the controller's call
                             failed */
} BiDiClientRequestStatus;

/* Fills *status for the request bits of mask, without waiting (call it after
 * BiDiClientGetData* to learn why nothing came). 1 when the service answered; 0 with
 * *status all zero otherwise, BiDiClientLastError() then BIDI_CLIENT_STATUS_UNKNOWN when
 * the service is of a version that cannot tell. */
int BiDiClientGetStatus(BiDiClientSession* session, int32_t mask, BiDiClientRequestStatus* status);

/* 1 when the session is connected to its controller (connecting first if needed). */
int BiDiClientIsConnected(BiDiClientSession* session);
/* 1 when the session is connected and its address equals address (ASCII case ignored). */
int BiDiClientIsConnectedToW(BiDiClientSession* session, const char16_t* address);
int BiDiClientIsConnectedToU8(BiDiClientSession* session, const char* address);

/* The service's discovery request (the session only carries the call). Start: 1 when a
 * request with these strings is now running or done. */
int BiDiClientStartDiscoverW(BiDiClientSession* session, const char16_t* first,
                             const char16_t* second, int32_t value);
int BiDiClientStartDiscoverU8(BiDiClientSession* session, const char* first,
                              const char* second, int32_t value);
/* Runs or joins the request and waits for its text. W: *count is the number of bytes the
 * controller returned, with as many units in *data: the converted text followed by zeros
 * (an 8-bit text that starts with the UTF-8 byte-order mark is converted as UTF-8, the
 * mark becoming U+FEFF). U8: the converted text (up to its first NUL) in UTF-8, the mark
 * included, with *size its length in bytes and a NUL after it. 1 on success (also with an
 * empty text), 0 on failure. */
int BiDiClientDiscoverW(BiDiClientSession* session, const char16_t* first,
                        const char16_t* second, int32_t value, uint32_t* count,
                        char16_t** data);
int BiDiClientDiscoverU8(BiDiClientSession* session, const char* first, const char* second,
                         int32_t value, size_t* size, char** data);

/* Fetching the printer description from the controller into path (written by the
 * service). A relative path is taken against the caller's working folder: it is made
 * absolute here before it is sent, as the controllers refuse relative targets.
 * Start: 1 when the fetch is running or done; Get: waits, 1 when fetched. */
int BiDiClientStartGetPPDW(BiDiClientSession* session, const char16_t* path);
int BiDiClientStartGetPPDU8(BiDiClientSession* session, const char* path);
int BiDiClientGetPPDW(BiDiClientSession* session, const char16_t* path);
int BiDiClientGetPPDU8(BiDiClientSession* session, const char* path);

/* Releases an array handed out by this library (null is ignored). */
void BiDiClientFree(void* data);

#ifdef __cplusplus
}
#endif

#endif /* BIDI_CLIENT_BIDI_CLIENT_H_ */

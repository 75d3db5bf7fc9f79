// The request bits of a printer session (the mask of BiDiRequest and BiDiGetData, and of
// each queued operation) and the states of a session's controller connection.
#pragma once

#include <cstdint>

namespace session {

inline constexpr uint32_t BIDI_REQ_CONNECT = 0x01;    // connect to the controller
inline constexpr uint32_t BIDI_REQ_FEATURES = 0x02;   // features and installables lists
inline constexpr uint32_t BIDI_REQ_EMAIL = 0x04;      // e-mail notification readiness
inline constexpr uint32_t BIDI_REQ_DEFAULTS = 0x08;   // the controller's multiple defaults
inline constexpr uint32_t BIDI_REQ_VP_FIRST = 0x10;   // first virtual-printer list
inline constexpr uint32_t BIDI_REQ_VP_SECOND = 0x20;  // second virtual-printer list

// The bits that have an operation; other bits are carried in masks but run nothing.
inline constexpr uint32_t BIDI_REQ_ALL = 0x3F;

// How the requests of a mask stand, bit by bit: each bit of done was delivered; each bit
// of failed was tried last and failed, for the reason its bit says: in notConnected the
// session could not connect (or the library could not be initialised), in notRun no
// worker could be started to run it, in neither the controller's call failed. A bit in
// none of them has not been tried yet or is still running. Every mask lies within the
// mask asked about.
struct RequestStatus {
  uint32_t done = 0;
  uint32_t failed = 0;
  uint32_t notConnected = 0;
  uint32_t notRun = 0;
};

// A session's connection to its controller. ConnectFailed is final: the session never
// calls QDServerConnect again.
enum SessionState : int32_t {
  NotConnected = 0,
  ConnectFailed = 1,
  Connected = 2,
};

}  // namespace session

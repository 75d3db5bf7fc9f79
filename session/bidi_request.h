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

// A session's connection to its controller. ConnectFailed is final: the session never
// calls QDServerConnect again.
enum SessionState : int32_t {
  NotConnected = 0,
  ConnectFailed = 1,
  Connected = 2,
};

}  // namespace session

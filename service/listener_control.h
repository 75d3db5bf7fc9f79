// ListenerControl: what the idle watchdog needs of the RPC runtime to shut the service
// down. The process entry implements it over the runtime; tests implement it themselves.
#pragma once

namespace service {

class ListenerControl {
 public:
  virtual ~ListenerControl() = default;

  // Asks the runtime to stop listening; the listen call of the process entry then
  // returns. False when the runtime refused (the watchdog tries again at its next pass).
  virtual bool StopListening() = 0;

  // Unregisters every interface without waiting for calls in progress.
  virtual void UnregisterInterfaces() = 0;
};

}  // namespace service

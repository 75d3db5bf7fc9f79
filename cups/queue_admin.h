// A CUPS queue from outside a job, through the local CUPS server (libcups): its PPD, its
// device URI, and replacing its PPD as `lpadmin -o` does (CUPS-Add-Modify-Printer on
// /admin/ with the PPD as the request's body). Replacing needs CUPS administration rights
// (root over the local socket).
#pragma once

#include <string>

namespace bidicups {

// True for a queue name that CUPS could have given (1 to 127 printable characters, none of
// space, '/', '#', '\\', '?', quotes).
bool IsQueueName(const std::string& queue);

// A private scratch folder (mode 0700, in $TMPDIR, else /tmp) for a queue's PPD copy and
// what the service writes beside it (its .PBJ cache); removed with everything in it when
// the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Empty when it could not be made (*problem then says why).
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  std::string problem_;
};

// The queue's PPD text, with a copy of it at *copy_path inside folder (its name is fixed,
// never taken from the queue). False with *problem when the server has none or cannot be
// reached.
bool FetchQueuePpd(const std::string& queue, const ScratchFolder& folder, std::string* ppd,
                   std::string* copy_path, std::string* problem);
// The queue's device-uri attribute.
bool FetchDeviceUri(const std::string& queue, std::string* uri, std::string* problem);
// Replaces the queue's PPD with ppd.
bool ReplaceQueuePpd(const std::string& queue, const std::string& ppd, std::string* problem);

}  // namespace bidicups

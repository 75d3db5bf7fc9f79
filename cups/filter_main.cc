// bidi-autoconfigure: the CUPS command filter that answers AutoConfigure with the
// printer's answers (see cups/autoconfigure.h).
#include <cstdio>

#include "cups/autoconfigure.h"

int main(int argc, char** argv) {
  // Nothing goes to standard output: the backend then has nothing to send to the printer.
  return bidicups::RunAutoConfigureFilter(argc, argv, stderr);
}

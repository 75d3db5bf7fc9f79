// bidi-cups: the `bidi cups` commands in a program of their own, so that only they load
// libcups; the bidi tool hands `bidi cups ...` over to it.
#include <iostream>
#include <string>
#include <vector>

#include "cups/cups_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return bidicups::RunCupsCommand(args, std::cout, std::cerr);
}

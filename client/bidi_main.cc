// The bidi command-line tool.
#include <iostream>
#include <string>
#include <vector>

#include "client/tool.h"

int main(int argc, char** argv) {
  // The program name is dropped, so RunTool gets only the arguments after it.
  std::vector<std::string> args(argv + 1, argv + argc);
  return client::RunTool(args, std::cout, std::cerr);
}

// ppd_open_files: opens each printer description named on the command line with libcups's
// reader (ppdOpenFile, then ppdClose) and prints one line per file that it could not read.
// The whole-process reference that bench/ppd-check-process.sh times `bidi ppd check` against.
//
//   ppd_open_files PPD...
#include <cstdio>

#include <cups/ppd.h>

int main(int argc, char** argv) {
  int unreadable = 0;
  for (int i = 1; i < argc; ++i) {
    ppd_file_t* ppd = ppdOpenFile(argv[i]);
    if (ppd == nullptr) {
      std::printf("%s: unreadable\n", argv[i]);
      ++unreadable;
      continue;
    }
    ppdClose(ppd);
  }
  return unreadable == 0 ? 0 : 1;
}

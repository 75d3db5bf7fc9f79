// Line reading throughput: a printer-description-like text of about 1 MiB read line by
// line from a disk file through CFunctIO, and from memory through CMemIO.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ppd/file_io_plugin.h"
#include "ppd/funct_io.h"
#include "ppd/mem_io.h"

namespace {

// Appends blocks of four CRLF lines until the text reaches 1 MiB, so it ends on a whole block and
// can pass that size by less than one block. The block number i goes into each line and keeps the
// option names distinct.
std::string SampleText() {
  std::string text;
  for (int i = 0; text.size() < (1 << 20); ++i) {
    text += "*OpenUI *Option" + std::to_string(i) + "/Option " + std::to_string(i) +
            ": PickOne\r\n*DefaultOption" + std::to_string(i) + ": None\r\n" +
            "*Option" + std::to_string(i) + " None/None: \"<< /Setting " + std::to_string(i) +
            " >> setpagedevice\"\r\n*CloseUI: *Option" + std::to_string(i) + "\r\n";
  }
  return text;
}

size_t ReadAllLines(PPDParser::CBaseIO& stream) {
  char16_t line[PPDParser::CBaseIO::kStatementLineBytes + 2];
  // The count gives the callers a value for DoNotOptimize that depends on the reading.
  size_t lines = 0;
  while (stream.ReadLine(line, PPDParser::CBaseIO::kStatementLineBytes, nullptr, 1252)) ++lines;
  return lines;
}

void BM_FileLines(benchmark::State& state) {
  const std::string text = SampleText();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("line_bench_" + std::to_string(getpid())))
          .string();
  // The temporary stream closes at the end of this statement, so the whole text is written before
  // the loop reads it.
  std::ofstream(path, std::ios::binary) << text;
  const std::u16string wide(path.begin(), path.end());
  for (auto _ : state) {
    // Reading runs to the end of the text, so each iteration needs new objects; their set-up is
    // part of the measured time.
    PPDParser::CFileIOPlugIn file;
    file.Init(wide.c_str());
    PPDParser::CFunctIO stream(&file);
    stream.Prepare();
    benchmark::DoNotOptimize(ReadAllLines(stream));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  std::remove(path.c_str());
}
BENCHMARK(BM_FileLines)->Unit(benchmark::kMillisecond);

void BM_MemoryLines(benchmark::State& state) {
  const std::string text = SampleText();
  std::vector<uint8_t> block(text.begin(), text.end());
  for (auto _ : state) {
    // A new stream starts at the first byte again, while block is filled once, outside the timed
    // loop.
    PPDParser::CMemIO stream(block.data(), static_cast<uint32_t>(block.size()));
    benchmark::DoNotOptimize(ReadAllLines(stream));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemoryLines)->Unit(benchmark::kMillisecond);

}  // namespace

// Costs of the string pool's hot paths on a pool of a few thousand keywords: interning,
// lookup, slot resolution, and writing and reading the cached block.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/str_soup.h"

namespace {

using Pool = model::CStrSoupTmplt<model::LessSensitive>;

constexpr int kStrings = 4000;

// Keyword-like texts with a shared prefix, some non-ASCII and supplementary characters.
std::vector<std::u16string> MakeTexts() {
  std::vector<std::u16string> texts;
  texts.reserve(kStrings);
  for (int i = 0; i < kStrings; ++i) {
    static const char16_t* const kPrefixes[] = {u"*QD_Option", u"Papier\u00e9", u"\U0001F5A8Tray"};
    std::u16string text = kPrefixes[i % 3];
    // Appends i in base 26 as letters, lowest digit first: 26 gives "ab", 27 gives "bb", and 0
    // gives nothing, so the first text is the bare prefix. The last digit is never zero, so no two
    // texts are equal.
    for (int n = i; n > 0; n /= 26) text += static_cast<char16_t>(u'a' + n % 26);
    texts.push_back(std::move(text));
  }
  return texts;
}

void FillPool(Pool& pool, const std::vector<std::u16string>& texts) {
  for (const auto& text : texts) pool.Intern(text.c_str());
}

void BM_InternNew(benchmark::State& state) {
  const auto texts = MakeTexts();
  for (auto _ : state) {
    // With a new pool per iteration, each Intern meets a text not yet there; making and destroying
    // the pool is timed too.
    Pool pool;
    FillPool(pool, texts);
    benchmark::DoNotOptimize(pool.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kStrings);
}
BENCHMARK(BM_InternNew);

void BM_InternExisting(benchmark::State& state) {
  const auto texts = MakeTexts();
  Pool pool;
  FillPool(pool, texts);
  size_t i = 0;
  for (auto _ : state) {
    // FillPool has already interned each text, so this times the repeated case.
    benchmark::DoNotOptimize(pool.Intern(texts[i].c_str()));
    i = (i + 1) % texts.size();
  }
}
BENCHMARK(BM_InternExisting);

void BM_Find(benchmark::State& state) {
  const auto texts = MakeTexts();
  Pool pool;
  FillPool(pool, texts);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pool.Find(texts[i].c_str()));
    // 7 shares no factor with the 4000 texts, so the walk skips neighbours yet reaches each text
    // before it repeats: 0, 7, up to 3997, then 4.
    i = (i + 7) % texts.size();
  }
}
BENCHMARK(BM_Find);

void BM_GetString(benchmark::State& state) {
  const auto texts = MakeTexts();
  Pool pool;
  FillPool(pool, texts);
  int32_t slot = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pool.GetString(model::SoupSlotID(slot)));
    // Relies on the distinct texts from FillPool taking the slots 0 to kStrings - 1.
    slot = (slot + 7) % kStrings;
  }
}
BENCHMARK(BM_GetString);

void BM_Serialize(benchmark::State& state) {
  const auto texts = MakeTexts();
  Pool pool;
  FillPool(pool, texts);
  std::vector<uint8_t> block;
  for (auto _ : state) {
    // The call without a buffer gets the size to reserve, and both calls are timed. The pool does
    // not change, so block grows in the first iteration only.
    const uint32_t size = pool.Serialize(nullptr, 0);
    block.resize(size);
    benchmark::DoNotOptimize(pool.Serialize(block.data(), size));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_Serialize);

void BM_Deserialize(benchmark::State& state) {
  const auto texts = MakeTexts();
  Pool pool;
  FillPool(pool, texts);
  std::vector<uint8_t> block(pool.Serialize(nullptr, 0));
  pool.Serialize(block.data(), static_cast<uint32_t>(block.size()));
  // Kept across iterations, so after the first one Deserialize works on a pool that was loaded
  // before.
  Pool loaded;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loaded.Deserialize(block.data(), static_cast<uint32_t>(block.size())));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_Deserialize);

}  // namespace

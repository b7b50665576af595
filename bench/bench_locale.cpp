// The locale service against ICU's C API called directly (the peer): a
// German collator ignoring case with numeric comparison over 10,000 word
// pairs (ucol_strcoll on a collator of the same locale and attributes), and
// a US number formatter over 1,000 doubles (unum_formatDouble on a decimal
// formatter of the same locale). "ours" is the whole entry point: status,
// lengths, buffer protocol and the platform facade; a comparison also
// searches each text for a 0 unit within its given length (where the text
// ends), which ICU, handed the same lengths, does not. Report the ratio of
// the two times in the same run.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/unum.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/system/locale/locale_collation.h"
#include "api/system/locale/locale_number_format.h"
#include "api/system/locale/locale_record.h"

namespace {

std::vector<std::u16string> words() {
  const char16_t* const stems[] = {u"Apfel", u"apfel", u"Äpfel", u"Straße", u"strasse", u"Müller", u"Mueller",
                                   u"Zebra", u"zählen", u"Öl",    u"Ober",   u"item",    u"Item",   u"Übung"};
  std::vector<std::u16string> result;
  for (int i = 0; i < 20000; ++i) {
    std::u16string word = stems[(i * 7 + i / 14) % std::size(stems)];
    for (char c : std::to_string((i * 37) % 1000)) word += char16_t(c);
    if (i % 3 == 0) word += u"-teil";
    result.push_back(std::move(word));
  }
  return result;
}

struct CollatorPair {
  LocaleCollator* ours = nullptr;
  UCollator* icu = nullptr;

  CollatorPair() {
    std::int32_t status = 0;
    LocaleRecord* locale = localeIdCanonicalize("de-DE", &status);
    ours = localeCollatorOpen(locale, &status);
    localeClose(locale);
    localeCollatorSetAttribute(ours, kCollatorIgnoreCase, 1, &status);
    localeCollatorSetAttribute(ours, kCollatorNumericComparison, 1, &status);
    UErrorCode error = U_ZERO_ERROR;
    icu = ucol_open(ours->binding.actual->platformLocale->identifier().c_str(), &error);
    configureIcuCollator(icu, *ours->compareOptions);
    if (U_FAILURE(error)) std::abort();
  }
  ~CollatorPair() {
    localeCollatorClose(ours);
    ucol_close(icu);
  }
};

void BM_LocaleCompare(benchmark::State& state, bool useOurs) {
  const std::vector<std::u16string> list = words();
  CollatorPair collators;
  // Both sides must order every pair alike.
  for (std::size_t i = 0; i < list.size(); i += 2) {
    std::int32_t status = 0;
    const auto& a = list[i];
    const auto& b = list[i + 1];
    const int ours = localeCollatorCompare(collators.ours, a.data(), std::int32_t(a.size()), b.data(),
                                           std::int32_t(b.size()), &status);
    const UCollationResult icu =
        ucol_strcoll(collators.icu, a.data(), std::int32_t(a.size()), b.data(), std::int32_t(b.size()));
    if (ours != int(icu)) state.SkipWithError("the collators disagree");
  }
  for (auto _ : state) {
    int sum = 0;
    for (std::size_t i = 0; i < list.size(); i += 2) {
      const auto& a = list[i];
      const auto& b = list[i + 1];
      if (useOurs) {
        std::int32_t status = 0;
        sum += localeCollatorCompare(collators.ours, a.data(), std::int32_t(a.size()), b.data(),
                                     std::int32_t(b.size()), &status);
      } else {
        sum += ucol_strcoll(collators.icu, a.data(), std::int32_t(a.size()), b.data(), std::int32_t(b.size()));
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(list.size() / 2));
}

void BM_NumberFormat(benchmark::State& state, bool useOurs) {
  std::int32_t status = 0;
  LocaleRecord* locale = localeIdCanonicalize("en-US", &status);
  LocaleNumberFormat* ours = localeNumberFormatOpen(kNumberFormatKindNumber, locale, &status);
  localeClose(locale);
  UErrorCode error = U_ZERO_ERROR;
  UNumberFormat* icu = unum_open(UNUM_DECIMAL, nullptr, 0,
                                 ours->binding.actual->platformLocale->identifier().c_str(), nullptr, &error);
  if (U_FAILURE(error)) std::abort();
  std::vector<double> values;
  for (int i = 0; i < 1000; ++i) values.push_back((i % 2 ? -1.0 : 1.0) * 1234567.891 * (i + 1) / 97.0);
  char16_t ourText[64];
  UChar icuText[64];
  for (double value : values) {
    const std::int32_t ourLength = localeNumberFormatDouble(ours, value, ourText, 64, &status) - 1;
    const std::int32_t icuLength = unum_formatDouble(icu, value, icuText, 64, nullptr, &error);
    if (std::u16string_view(ourText, std::size_t(ourLength)) != std::u16string_view(icuText, std::size_t(icuLength)))
      state.SkipWithError("the formatters disagree");
  }
  for (auto _ : state) {
    for (double value : values) {
      if (useOurs) {
        benchmark::DoNotOptimize(localeNumberFormatDouble(ours, value, ourText, 64, &status));
      } else {
        benchmark::DoNotOptimize(unum_formatDouble(icu, value, icuText, 64, nullptr, &error));
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(values.size()));
  unum_close(icu);
  localeNumberFormatClose(ours);
}

BENCHMARK_CAPTURE(BM_LocaleCompare, ours, true);
BENCHMARK_CAPTURE(BM_LocaleCompare, icu, false);
BENCHMARK_CAPTURE(BM_NumberFormat, ours, true);
BENCHMARK_CAPTURE(BM_NumberFormat, icu, false);

}  // namespace

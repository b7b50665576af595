// tests/api/system/locale/locale_test_support.h: what the locale service's
// tests share: a scope with a known user (preferred languages in the user
// defaults of a temporary data directory, a TZ zone) whose available-locale
// list is freed afterwards, owners that close the service's objects, an
// allocator that refuses a chosen block and counts what is still out, a
// platform that records what reaches it, and UTF-16 helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/system/locale/locale_collation.h"
#include "api/system/locale/locale_date_format.h"
#include "api/system/locale/locale_matching.h"
#include "api/system/locale/locale_number_format.h"
#include "api/system/locale/locale_record.h"
#include "api/system/locale/locale_status.h"
#include "gc/system_alloc.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "platform/host/host_settings.h"
#include "platform/host/icu_locale_platform.h"
#include "platform/host/time_zone.h"
#include "platform/host/user_defaults.h"
#include "platform/host/utf_text.h"
#include "tests/platform/host/temp_directory.h"

// The user of the service for one test: the first preferred language is the
// current locale.
class LocaleTestScope {
 public:
  explicit LocaleTestScope(const std::vector<std::string>& languages = {"en-US"}, const std::string& zone = "UTC")
      : settings(HostSettings{kCodePageUtf8, directory.path}), timeZone(zone) {
    UserDefaults defaults;
    defaults.setArray("AppleLanguages", languages);
    (void)defaults.save(UserDefaults::standardPath());
    localeServiceShutdown();
  }
  ~LocaleTestScope() { localeServiceShutdown(); }
  LocaleTestScope(const LocaleTestScope&) = delete;
  LocaleTestScope& operator=(const LocaleTestScope&) = delete;

 private:
  TempDirectory directory;
  ScopedHostSettings settings;
  ScopedHostTimeZone timeZone;
};

struct LocaleCloser {
  void operator()(LocaleRecord* record) const { localeClose(record); }
  void operator()(LocaleCollator* collator) const { localeCollatorClose(collator); }
  void operator()(LocaleCaseConverter* converter) const { localeStringToolsClose(converter); }
  void operator()(LocaleDateFormat* formatter) const { localeDateFormatClose(formatter); }
  void operator()(LocaleNumberFormat* formatter) const { localeNumberFormatClose(formatter); }
  void operator()(LocaleEnumeration* enumeration) const { localeEnumerationClose(enumeration); }
};
template <typename T>
using LocaleOwner = std::unique_ptr<T, LocaleCloser>;

inline LocaleOwner<LocaleRecord> makeRecord(const char* id) {
  std::int32_t status = 0;
  return LocaleOwner<LocaleRecord>(localeIdCanonicalize(id, &status));
}

inline LocaleOwner<LocaleNumberFormat> openNumberFormatter(const char* id,
                                                           std::int32_t kind = kNumberFormatKindNumber) {
  std::int32_t status = 0;
  return LocaleOwner<LocaleNumberFormat>(localeNumberFormatOpen(kind, makeRecord(id).get(), &status));
}

inline std::string recordId(const LocaleRecord* record) { return record != nullptr ? record->id : "(null)"; }

// Refuses the block with the chosen number (0 the first; -1 none) and
// counts the blocks given and not yet returned.
class FailingAllocator {
 public:
  explicit FailingAllocator(int refuse = -1)
      : previous(installRtmfpAllocator({&FailingAllocator::allocate, &FailingAllocator::release, this})),
        refuseAt(refuse) {}
  ~FailingAllocator() { installRtmfpAllocator(previous); }
  FailingAllocator(const FailingAllocator&) = delete;
  FailingAllocator& operator=(const FailingAllocator&) = delete;

  [[nodiscard]] int requested() const { return count; }
  [[nodiscard]] bool refused() const { return refuseAt >= 0 && count > refuseAt; }
  [[nodiscard]] int outstanding() const { return live; }

 private:
  static void* allocate(std::size_t size, void* context) {
    auto* self = static_cast<FailingAllocator*>(context);
    if (self->count++ == self->refuseAt) return nullptr;
    ++self->live;
    return Vxgc::systemAlloc(size == 0 ? 1 : size, Vxgc::kCanFail);
  }
  static void release(void* block, void* context) {
    --static_cast<FailingAllocator*>(context)->live;
    Vxgc::systemFree(block);
  }

  RtmfpAllocator previous;
  int refuseAt;
  int count = 0;
  int live = 0;
};

// Runs operation (which returns its final status and closes what it made)
// with each block it asks for refused in turn, until a run asks for none
// that is refused: every refused run must end in status 14 and leave no
// block outstanding, and the last must succeed.
template <typename Operation>
void expectRefusedBlocksReported(Operation operation) {
  for (int refuse = 0; refuse < 1000; ++refuse) {
    FailingAllocator allocator(refuse);
    const std::int32_t status = operation();
    const bool refused = allocator.refused();
    EXPECT_EQ(allocator.outstanding(), 0) << "block " << refuse;
    if (!refused) {
      EXPECT_LE(status, 0) << "nothing refused";
      return;
    }
    EXPECT_EQ(status, kLocaleStatusOutOfMemory) << "block " << refuse;
  }
  ADD_FAILURE() << "more than 1000 blocks";
}

// ICU's platform, with the features a test chooses, counting comparisons and
// remembering the options of the last one.
class RecordingPlatform : public IcuLocalePlatform {
 public:
  PlatformLocaleFeatures features() override { return platformFeatures; }
  int compareStrings(const PlatformLocale* locale, std::uint32_t options, std::u16string_view a,
                     std::u16string_view b) override {
    ++comparisons;
    lastOptions = options;
    return IcuLocalePlatform::compareStrings(locale, options, a, b);
  }
  // Every comparison through compareStrings, so that each is seen.
  std::unique_ptr<PlatformComparator> createComparator(const PlatformLocale* locale, std::uint32_t options) override {
    if (refuseComparators) return nullptr;
    return LocalePlatform::createComparator(locale, options);
  }
  std::vector<std::string> availableLocaleIdentifiers() override {
    return available.empty() ? IcuLocalePlatform::availableLocaleIdentifiers() : available;
  }

  PlatformLocaleFeatures platformFeatures;
  std::vector<std::string> available;  // empty: ICU's
  int comparisons = 0;
  std::uint32_t lastOptions = 0;
  bool refuseComparators = false;  // createComparator fails
};

inline std::u16string u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline std::string utf8(std::u16string_view text) { return host::utf16ToUtf8(text); }

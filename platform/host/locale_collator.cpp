// platform/host/locale_collator.cpp: the collator's attribute word.
#include "platform/host/locale_collator.h"

#include <new>

namespace {

std::uint32_t collatorCompareOptions(std::uint32_t attributes) {
  std::uint32_t options = 0;
  if (attributes & kCollatorIgnoreCase) options |= kCompareCaseInsensitive;
  if (attributes & kCollatorIgnoreDiacritics) options |= kCompareDiacriticInsensitive;
  if (attributes & kCollatorIgnoreCharacterWidth) options |= kCompareWidthInsensitive;
  if (attributes & kCollatorNumericComparison) options |= kCompareNumerically;
  return options;
}

}  // namespace

bool localeCollatorIsValidAttribute(std::uint32_t attribute) {
  switch (attribute) {
    case kCollatorIgnoreCase:
    case kCollatorIgnoreSymbols:
    case kCollatorIgnoreKanaType:
    case kCollatorIgnoreDiacritics:
    case kCollatorIgnoreCharacterWidth:
    case kCollatorNumericComparison:
      return true;
    default:
      return false;
  }
}

LocaleCollator* localeCollatorOpen(const char*, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  auto* collator = new (std::nothrow) LocaleCollator;
  if (collator == nullptr) {
    *status = 14;
    return nullptr;
  }
  *status = kLocaleStatusSuccess;
  collator->compareOptions = collatorCompareOptions(collator->attributes);
  return collator;
}

void localeCollatorClose(LocaleCollator* collator) { delete collator; }

void localeCollatorSetAttribute(LocaleCollator* collator, std::int32_t attribute, std::int32_t value,
                                std::int32_t* status) {
  if (status == nullptr) return;
  *status = kLocaleStatusSuccess;
  if (collator == nullptr) {
    *status = kLocaleStatusInvalidArgument;
    return;
  }
  if (attribute == kCollatorIgnoreSymbols || attribute == kCollatorIgnoreKanaType) *status = kLocaleStatusUnsupported;
  if (!localeCollatorIsValidAttribute(std::uint32_t(attribute))) {
    *status = kLocaleStatusInvalidArgument;
  } else if (value != 0) {
    collator->attributes |= std::uint32_t(attribute);
  } else {
    collator->attributes &= ~std::uint32_t(attribute);
  }
  collator->compareOptions = collatorCompareOptions(collator->attributes);
}

std::uint32_t localeCollatorGetAttribute(const LocaleCollator* collator, std::int32_t attribute,
                                         std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  if (collator == nullptr || !localeCollatorIsValidAttribute(std::uint32_t(attribute))) {
    *status = kLocaleStatusInvalidArgument;
    return 0;
  }
  return (collator->attributes & std::uint32_t(attribute)) != 0 ? 1 : 0;
}

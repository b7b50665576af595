// api/system/globalization/globalization_compiled.cpp: the compiled halves of
// sprax.globalization: each constructor runs Object's constructor and hands
// its arguments, defaults applied, to the native ctor, which checks them;
// DateTimeFormatter's format and formatUTC and CurrencyFormatter's format
// call the native formatImplementation.
#include "api/system/globalization/collator_object.h"
#include "api/system/globalization/currency_formatter_object.h"
#include "api/system/globalization/date_time_formatter_object.h"
#include "api/system/globalization/locale_id_object.h"
#include "api/system/globalization/number_formatter_object.h"
#include "player/player_compiled.h"
#include "vm/builtins/date_object.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::MethodEnv;
using zemplar::String;

namespace {

// Object's constructor on a receiver that is there.
void constructObject(MethodEnv* env, zemplar::ScriptObject* self) {
  // Gives the script-visible constructors and format methods their native bodies. Each body opens
  // a compiled frame, makes sure the receiver is there, and then passes its arguments on
  // unchanged. Constructors go through constructObject, which runs Object's constructor before the
  // native ctor; the format methods test the receiver themselves and call formatImplementation. No
  // state is kept here: settings, handles and status words live in the native objects.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The receiver fills slot 0 and counts as an argument, so the count is 1 although Object's
  // constructor gets nothing else.
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

}  // namespace

void sprax_globalization_Collator::iinit(MethodEnv* env, zemplar::CollatorObject* self, String* requestedLocaleIDName,
                                         String* initialMode) {
  // The frame is opened before anything that can throw and is closed when the scope ends, by a
  // return or an exception.
  const zemplar::CompiledFrame frame(env);
  constructObject(env, self);
  // The ctor may throw with Object's constructor already done; the collator pointer then holds its
  // initial null or an opened collator, which the destructor closes.
  self->ctor(requestedLocaleIDName, initialMode);
}

void sprax_globalization_CurrencyParseResult::iinit(MethodEnv* env, zemplar::CurrencyParseResultObject* self,
                                                    double value, String* symbol) {
  const zemplar::CompiledFrame frame(env);
  constructObject(env, self);
  // Only the symbol can be refused; the amount is stored as it is, so the NaN of a failed parse
  // passes through.
  self->ctor(value, symbol);
}

void sprax_globalization_CurrencyFormatter::iinit(MethodEnv* env, zemplar::CurrencyFormatterObject* self,
                                                  String* requestedLocaleIDName) {
  const zemplar::CompiledFrame frame(env);
  constructObject(env, self);
  // This opens the worker, so the object's other methods depend on it having run.
  self->ctor(requestedLocaleIDName);
}

String* sprax_globalization_CurrencyFormatter::format(MethodEnv* env, zemplar::CurrencyFormatterObject* self,
                                                      double value, bool withCurrencySymbol) {
  const zemplar::CompiledFrame frame(env);
  // A method call does not pass through constructObject, so the receiver needs its own test before
  // it is used.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self->formatImplementation(value, withCurrencySymbol);
}

void sprax_globalization_DateTimeFormatter::iinit(MethodEnv* env, zemplar::DateTimeFormatterObject* self,
                                                  String* requestedLocaleIDName, String* dateStyle,
                                                  String* timeStyle) {
  const zemplar::CompiledFrame frame(env);
  constructObject(env, self);
  // The style strings must be handed on as the same pointers, because the native side compares
  // them by identity with interned names.
  self->ctor(requestedLocaleIDName, dateStyle, timeStyle);
}

String* sprax_globalization_DateTimeFormatter::format(MethodEnv* env, zemplar::DateTimeFormatterObject* self,
                                                      zemplar::DateObject* dateTime) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // False selects the local-time fields, whose codes start at 8.
  return self->formatImplementation(dateTime, false);
}

String* sprax_globalization_DateTimeFormatter::formatUTC(MethodEnv* env, zemplar::DateTimeFormatterObject* self,
                                                         zemplar::DateObject* dateTime) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // True selects the UTC fields, whose codes start at 0, and marks them as UTC for the service.
  return self->formatImplementation(dateTime, true);
}

void sprax_globalization_LocaleID::iinit(MethodEnv* env, zemplar::LocaleIDObject* self, String* name) {
  const zemplar::CompiledFrame frame(env);
  constructObject(env, self);
  self->ctor(name);
}

void sprax_globalization_NumberParseResult::iinit(MethodEnv* env, zemplar::NumberParseResultObject* self, double value,
                                                  std::int32_t startIndex, std::int32_t endIndex) {
  const zemplar::CompiledFrame frame(env);
  constructObject(env, self);
  // All three arguments are plain numbers, so unlike the currency result there is no String to
  // hand over.
  self->ctor(value, startIndex, endIndex);
}

void sprax_globalization_NumberFormatter::iinit(MethodEnv* env, zemplar::NumberFormatterObject* self,
                                                String* requestedLocaleIDName) {
  const zemplar::CompiledFrame frame(env);
  constructObject(env, self);
  self->ctor(requestedLocaleIDName);
}

void sprax_globalization_StringTools::iinit(MethodEnv* env, zemplar::StringToolsObject* self,
                                            String* requestedLocaleIDName) {
  const zemplar::CompiledFrame frame(env);
  constructObject(env, self);
  // The locale name goes on untested, as in the formatters' constructors; any check of it belongs
  // to the native ctor.
  self->ctor(requestedLocaleIDName);
}

}  // namespace aot::player

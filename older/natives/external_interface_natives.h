// older/natives/external_interface_natives.h: native class 14, the older
// model's external interface: the glue offer, calls out and evaluations
// through the shared host operations (player/core/external_callbacks.h),
// callback registration with ExternalCallbackAS2 (owned by the
// registering timeline), and the XML and JavaScript quoting helpers.
// Player thread only.
#pragma once

#include <string>

#include "player/core/external_callbacks.h"

struct NativeCallInfo;

// An older-model function the host may call: the request goes to the
// function as a string on the owner timeline; its result comes back as
// text.
class ExternalCallbackAS2 final : public ExternalCallback {
 public:
  ExternalCallbackAS2(CorePlayer* player, std::string name, ScriptSecurityContext* context,
                      ScriptObjectBase* function, ScriptThread* owner)
      : ExternalCallback(player, std::move(name), context, function), m_owner(owner) {}
  [[nodiscard]] ScriptThread* owner() const override { return m_owner; }

 protected:
  std::string invoke(const std::string& request) override;

 private:
  ScriptThread* m_owner;
};

// The helpers of indexes 5 to 7, over 8-bit text.
[[nodiscard]] std::string escapeXMLText(const std::string& text);
// One pass: "&amp;lt;" becomes "&lt;".
[[nodiscard]] std::string unescapeXMLText(const std::string& text);
[[nodiscard]] std::string jsQuoteText(const std::string& text);

// Dispatcher of class 14: 0 _initJS, 1 objectID, 2 _addCallback, 3 _evalJS,
// 4 _callOut, 5 _escapeXML, 6 _unescapeXML, 7 _jsQuoteString, 100
// available.
void externalInterfaceNative(NativeCallInfo& call);

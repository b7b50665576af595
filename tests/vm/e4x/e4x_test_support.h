// tests/vm/e4x/e4x_test_support.h: a core for E4X tests with helpers that
// parse text into a wrapper element, write markup, catch VM errors, and a
// host that stands in for the XML classes (XML and XMLList values are fake
// atoms it maps to nodes; notifications are recorded).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/namespace.h"
#include "vm/core/string_views.h"
#include "vm/core/vm_error.h"
#include "vm/e4x/e4x_host.h"
#include "vm/e4x/e4x_node.h"
#include "vm/e4x/xml_builder.h"
#include "vm/e4x/xml_serializer.h"
#include "vm/e4x/xml_settings.h"

namespace e4x_test {

using namespace zemplar;

inline std::string utf8(String* s) {
  if (s == nullptr) return "<null>";
  TempUtf8String text(s);
  return std::string(text.c_str(), std::size_t(text.length()));
}

// Settings that keep everything the text holds and add no layout.
inline XMLSettings rawSettings() {
  XMLSettings settings;
  settings.flags = 0;
  return settings;
}

class FakeHost : public E4XHost {
 public:
  struct Sent {
    E4XNode* node;
    E4XNotification type;
    E4XNode* target;
    Atom value;
    Atom detail;
  };

  // A stand-in XML value for node.
  Atom xml(E4XNode* node) {
    const Atom value = atom::fromPointer(node, AtomKind::Object);
    m_xml[value] = node;
    return value;
  }
  // A stand-in XMLList value holding nodes.
  Atom list(std::vector<E4XNode*> nodes) {
    const Atom value = Atom(0x100000 + 8 * m_lists.size()) | Atom(AtomKind::Object);
    m_lists[value] = std::move(nodes);
    return value;
  }

  E4XNode* xmlNodeOf(Atom value) override {
    auto found = m_xml.find(value);
    return found != m_xml.end() ? found->second : nullptr;
  }
  bool xmlListLength(Atom value, std::uint32_t& length) override {
    auto found = m_lists.find(value);
    if (found == m_lists.end()) return false;
    length = std::uint32_t(found->second.size());
    return true;
  }
  E4XNode* xmlListNodeAt(Atom list, std::uint32_t index) override { return m_lists.at(list).at(index); }
  void dispatchNotification(E4XNode* node, E4XNotification type, E4XNode* target, Atom value,
                            Atom detail) override {
    sent.push_back({node, type, target, value, detail});
  }

  std::vector<Sent> sent;

 private:
  std::map<Atom, E4XNode*> m_xml;
  std::map<Atom, std::vector<E4XNode*>> m_lists;
};

class E4XTest : public ::testing::Test {
 protected:
  DudCore* core() const { return m_fixture.core; }
  Vxgc::GC* gc() const { return m_fixture.gc; }
  Namespace* publicNs() const { return m_fixture.core->publicNamespace(); }
  String* intern(const char* text) const { return core()->internConstantString(text); }
  String* str(const char* text) const { return core()->newStringUTF8CString(text); }
  Namespace* ns(const char* prefix, const char* uri) const {
    const Atom prefixAtom = prefix != nullptr ? intern(prefix)->toAtom() : atom::kUndefined;
    return new (gc()) Namespace(prefixAtom, intern(uri), Namespace::kPublic);
  }

  // The wrapper element of text, in the public (empty) default namespace.
  ElementE4XNode* parse(const std::string& text, const XMLSettings& settings = XMLSettings()) const {
    String* s = core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      std::int32_t(text.size()));
    return buildXMLTree(core(), s, publicNs(), publicNs(), settings);
  }
  // The only child of the wrapper of text.
  E4XNode* parseOne(const std::string& text, const XMLSettings& settings = XMLSettings()) const {
    ElementE4XNode* wrapper = parse(text, settings);
    EXPECT_EQ(wrapper->numChildren(), 1u) << text;
    return wrapper->getChildAt(0);
  }
  // The VM error id text raises, 0 when it parses.
  std::int32_t parseError(const std::string& text, const XMLSettings& settings = XMLSettings()) const {
    try {
      (void)parse(text, settings);
    } catch (const VMErrorException& error) {
      EXPECT_EQ(error.kind, ErrorKind::TypeError) << text;
      return error.id;
    }
    return 0;
  }
  std::string markup(const E4XNode* node, const XMLSettings& settings = XMLSettings()) const {
    return utf8(XMLSerializer::toXMLString(core(), node, settings, publicNs()));
  }
  // The VM error id f raises, 0 when it returns.
  template <typename F>
  static std::int32_t errorOf(F&& f) {
    try {
      f();
    } catch (const VMErrorException& error) {
      return error.id;
    }
    return 0;
  }

  ElementE4XNode* element(const char* name, E4XNode* parent = nullptr) const {
    auto* node = new (gc()) ElementE4XNode(parent);
    node->setQualifiedName(intern(name), nullptr);
    if (parent != nullptr) static_cast<ElementE4XNode*>(parent)->addChild(node);
    return node;
  }
  TextE4XNode* text(const char* value, ElementE4XNode* parent = nullptr) const {
    auto* node = new (gc()) TextE4XNode(parent, str(value));
    if (parent != nullptr) parent->addChild(node);
    return node;
  }

 private:
  vm_test::CoreFixture m_fixture;
};

}  // namespace e4x_test

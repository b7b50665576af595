// tests/api/net/groups/net_group_test_support.h: sprax.net.NetGroup over a
// player with the older model and the streaming client's connection set: a
// serverless "rtmfp:" NetConnection, groups made on it, and their
// "netStatus" events recorded in one log with the connection's.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "api/net/groups/net_group_object.h"
#include "tests/api/net/streaming/net_connection_test_support.h"

namespace net_group_test {

using net_connection_test::AS3Object;
using net_connection_test::Fixture;
using zemplar::Atom;
using zemplar::NetConnectionObject;
using zemplar::NetGroupObject;
namespace atom = zemplar::atom;

// "G:" with routing and posting.
inline const char kPostingGroup[] = "G:01000103";

class GroupFixture : public Fixture {
 public:
  // Passes until the log holds the entry (or the time runs out).
  bool passUntil(const std::string& entry, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      pass();
      for (const std::string& line : heard)
        if (line == entry) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // A connection of its own to "rtmfp:", connected.
  NetConnectionObject* serverless() {
    NetConnectionObject* nc = connection();
    listen(nc);
    call(nc, "connect", {s("rtmfp:")});
    EXPECT_TRUE(passUntil("netStatus:NetConnection.Connect.Success")) << testing::PrintToString(heard);
    return nc;
  }
  Atom spec(const char* text) { return text != nullptr ? s(text) : atom::kNullString; }
  NetGroupObject* construct(NetConnectionObject* nc, Atom groupspec) {
    return static_cast<NetGroupObject*>(top->constructWithFormat<"aa">(
        top->playerClass(NetGroupObject::kPlayerClassId), nc != nullptr ? nc->toAtom() : atom::kNullObject,
        groupspec));
  }
  NetGroupObject* group(NetConnectionObject* nc, const char* groupspec) {
    return p.kept->keep(construct(nc, spec(groupspec)));
  }
  // Records "group:<code>" for each netStatus event of the group and then
  // runs onEvent (when set) with the info object.
  void listenGroup(NetGroupObject* g) {
    auto* listener = function([this](Atom, std::int32_t argc, Atom* args) {
      const Atom info = argc > 0 ? get(args[0], "info") : atom::kUndefined;
      heard.push_back("group:" + text(get(info, "code")));
      if (onGroupEvent) onGroupEvent(info);
      return atom::kUndefined;
    });
    EXPECT_TRUE(g->addEventListener(str("netStatus"), listener, false, 0, false));
  }
  // The "group" of the last connection event carrying one.
  void watchConnectionGroups(NetConnectionObject* nc) {
    auto* listener = function([this](Atom, std::int32_t argc, Atom* args) {
      const Atom info = argc > 0 ? get(args[0], "info") : atom::kUndefined;
      lastGroup = get(info, "group");
      lastLevel = text(get(info, "level"));
      return atom::kUndefined;
    });
    EXPECT_TRUE(nc->addEventListener(str("netStatus"), listener, false, 0, false));
  }
  std::function<void(Atom info)> onGroupEvent;
  Atom lastGroup = atom::kUndefined;
  std::string lastLevel;
};

}  // namespace net_group_test

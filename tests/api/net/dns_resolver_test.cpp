// Tests of sprax.net.dns: the record classes, DNSResolver's argument checks
// and reverse-lookup names, lookups on this platform (no DNS service: every
// one ends in error 2014), and the resolver's queue, worker and idle end
// with a service that answers from a table (no network).
#include "api/net/dns_resolver.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/api/net/async_operation_fixture.h"
#include "vm/core/array_object.h"

namespace {

using namespace zemplar;
using net_async_test::AsyncOperationTest;

// Class ids as playerClass() takes them. The resource record class is used below as a type that
// lookup() must refuse, the other five as types it knows.
constexpr std::uint32_t kResourceRecordClass = 156;
constexpr std::uint32_t kAAAARecordClass = 307;
constexpr std::uint32_t kARecordClass = 308;
constexpr std::uint32_t kMXRecordClass = 309;
constexpr std::uint32_t kPTRRecordClass = 310;
constexpr std::uint32_t kSRVRecordClass = 311;

// Answers from a table: a query maps to its addresses, or to a failure code.
class TableService final : public PlatformDNSService {
 public:
  // One canned reply. When ok is true, values holds one text per record to build; otherwise code
  // is what the lookup reports as its platform error.
  struct Answer {
    bool ok;
    std::int32_t code;  // the failure's
    std::vector<std::string> values;
  };
  // Filled by the fixture before a lookup can start a worker and left alone afterwards, so
  // resolve() reads it without a lock. A test that changes it while a worker runs would need one.
  static inline std::map<std::string, Answer> table;
  // Static because the resolver creates and owns the service instances, so a test has no pointer
  // to them. The counters are atomic as they may be raised on the worker while the test reads
  // them.
  static inline std::atomic<int> made{0};
  static inline std::atomic<int> opened{0};
  static inline std::atomic<int> closed{0};
  // Guards queries, which the worker appends to and the test thread reads.
  static inline std::mutex asked;
  static inline std::vector<std::string> queries;

  // Has the signature the class expects of its service factory; useTable() installs it.
  static PlatformDNSService* make(CorePlayer*) {
    ++made;
    return new TableService;
  }
  void open() override { ++opened; }
  void close() override { ++closed; }
  std::int32_t resolve(const char* query, std::int32_t type, std::intptr_t& result) override {
    {
      const std::lock_guard<std::mutex> lock(asked);
      // Logs the name as the service received it plus the numeric type, for example "localhost/1",
      // so a test can check what a host was turned into before the lookup.
      queries.push_back(std::string(query) + "/" + std::to_string(type));
    }
    const auto found = table.find(query);
    if (found == table.end()) {
      // An unknown name fails with code -72, which differs from the 9 in the table, so a test can
      // tell this path from a listed failure.
      result = -72;
      return 0;
    }
    if (!found->second.ok) {
      result = found->second.code;
      // The value is nonzero as a whole but its low byte is 0. A caller that tested the full
      // integer would take this for success and treat the code 9 as a pointer.
      return 0x100;  // the low byte decides: a failure
    }
    // Hands out the address of the table's own entry. Map nodes do not move, so it stays valid
    // until the fixture refills the table, and nobody has to free it.
    result = std::intptr_t(&found->second);
    return 1;
  }
  // Shared by the five record builders, which differ in the class to construct and the property
  // that receives the text. Each value of the answer becomes one record with a ttl of 60.
  ArrayObject* build(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& message, std::uint32_t classId,
                     const char* property) {
    // Undoes the cast made in resolve(). This is valid for successful results only, because after
    // a failure m_result holds a plain error code.
    const auto* answer = reinterpret_cast<const Answer*>(message.m_result);
    ArrayObject* records = top->newArray(0);
    std::uint32_t index = 0;
    for (const std::string& value : answer->values) {
      ScriptObject* record = top->constructWithFormat<"">(top->playerClass(classId));
      PlayerDudCore* c = top->playerCore();
      top->setPublicProperty(record->toAtom(), c->internConstantString(property),
                             c->newStringUTF8CString(value.c_str())->toAtom());
      top->setPublicProperty(record->toAtom(), c->internConstantString("ttl"), c->intToAtom(60));
      records->setUintProperty(index++, record->toAtom());
    }
    return records;
  }
  ArrayObject* buildARecords(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& m) override {
    return build(top, m, kARecordClass, "address");
  }
  ArrayObject* buildAAAARecords(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& m) override {
    return build(top, m, kAAAARecordClass, "address");
  }
  ArrayObject* buildMXRecords(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& m) override {
    return build(top, m, kMXRecordClass, "exchange");
  }
  ArrayObject* buildPTRRecords(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& m) override {
    return build(top, m, kPTRRecordClass, "ptrdName");
  }
  ArrayObject* buildSRVRecords(PlayerToplevel* top, const DNSResolverThread::CompleteMessage& m) override {
    return build(top, m, kSRVRecordClass, "target");
  }
};

// Fixture on top of the asynchronous one. By default lookups use the platform's factory; a test
// calls useTable() before its first lookup to get canned answers instead.
class DNSResolverTest : public AsyncOperationTest {
 protected:
  DNSResolverTest() {
    TableService::table = {
        {"localhost", {true, 0, {"127.0.0.1"}}},
        {"1.0.0.127.in-addr.arpa", {true, 0, {"localhost"}}},
        {"refused.test", {false, 9, {}}},
    };
    // The counters and the query log are static and would otherwise carry over from the previous
    // test.
    TableService::made = TableService::opened = TableService::closed = 0;
    TableService::queries.clear();
  }
  // Puts the platform's factory back, so the table service does not stay installed on the class
  // once the test is over.
  ~DNSResolverTest() override { resolverClass()->m_serviceFactory = &createPlatformDNSService; }

  DNSResolverClass* resolverClass() {
    return static_cast<DNSResolverClass*>(f.top->playerClass(DNSResolverClass::kPlayerClassId));
  }
  // Sets the factory and the idle time on the class, where a newly made worker picks them up, so
  // it has to run before the lookup that creates the worker.
  void useTable(std::int64_t idleMs = DNSResolverThread::kIdleTimeoutMs) {
    resolverClass()->m_serviceFactory = &TableService::make;
    resolverClass()->m_idleTimeoutMs = idleMs;
  }
  DNSResolverObject* newResolver(const char* name) {
    auto* resolver = make<DNSResolverObject>(DNSResolverClass::kPlayerClassId);
    record(resolver, {"lookup", "error"}, [this, name](EventObject* event) -> std::string {
      std::string line = std::string(":") + name;
      if (text(get(event, "type")) == "error")
        return line + ":" + text(get(event, "errorID")) + ":" + text(get(event, "text"));
      line += ":" + text(get(event, "host"));
      auto* records = atom::pointer<ArrayObject>(get(event, "resourceRecords"));
      for (std::uint32_t k = 0; k < records->getLength(); ++k) {
        const Atom r = records->getUintProperty(k);
        // The property to read depends on the record's class. MX and SRV records keep their text
        // elsewhere, so a successful lookup of those would need a case of its own here.
        const char* property = f.top->isPlayerClassInstance(r, kPTRRecordClass) ? "ptrdName" : "address";
        line += ":" + text(f.top->getPublicProperty(r, f.str(property)));
      }
      return line;
    });
    return resolver;
  }
  Atom classAtom(std::uint32_t id) { return f.top->playerClass(id)->toAtom(); }
  void lookup(DNSResolverObject* resolver, const char* host, std::uint32_t classId) {
    // A null host is passed on as the script's null rather than as an empty string, which lets a
    // test reach the check for a missing argument.
    call(resolver, "lookup", {host != nullptr ? s(host) : atom::kNullObject, classAtom(classId)});
  }
};

TEST_F(DNSResolverTest, RecordsStartEmptyAndStoreWhatTheirTypesConvert) {
  ScriptObject* mx = make<ScriptObject>(kMXRecordClass);
  // The defaults are empty text and zero, not null or undefined.
  EXPECT_EQ(text(get(mx, "name")), "");
  EXPECT_EQ(intOf(get(mx, "ttl")), 0);
  EXPECT_EQ(text(get(mx, "exchange")), "");
  EXPECT_EQ(intOf(get(mx, "preference")), 0);
  ScriptObject* srv = make<ScriptObject>(kSRVRecordClass);
  set(srv, "port", i(70000));
  // 70000 does not fit in 16 bits and must come back whole, so port is not narrowed. Below, ttl
  // drops the fraction of 1.9 and gives 1, and priority keeps its sign.
  EXPECT_EQ(intOf(get(srv, "port")), 70000);
  set(srv, "ttl", f.p.core->doubleToAtom(1.9));
  EXPECT_EQ(intOf(get(srv, "ttl")), 1);
  set(srv, "priority", i(-3));
  EXPECT_EQ(intOf(get(srv, "priority")), -3);
  set(srv, "target", s("srv.example"));
  EXPECT_EQ(text(get(srv, "target")), "srv.example");
  for (std::uint32_t id : {kARecordClass, kAAAARecordClass, kPTRRecordClass}) {
    ScriptObject* record = make<ScriptObject>(id);
    EXPECT_EQ(text(get(record, "name")), "") << id;
    set(record, "name", s("host.example"));
    EXPECT_EQ(text(get(record, "name")), "host.example") << id;
  }
  EXPECT_NE(f.top->playerClass(kARecordClass), f.top->playerClass(kAAAARecordClass));
}

TEST_F(DNSResolverTest, LookupChecksItsArguments) {
  // The constructor itself refuses a remote sandbox with 3205. The context is then switched to the
  // application sandbox, so that the remaining errors come from lookup().
  context.sandbox = ScriptSecurityContext::kRemote;
  EXPECT_EQ(thrownId([&] { make<DNSResolverObject>(DNSResolverClass::kPlayerClassId); }), 3205);
  context.sandbox = ScriptSecurityContext::kApplication;
  DNSResolverObject* resolver = newResolver("r");
  auto thrown = f.thrownBy([&] { lookup(resolver, nullptr, kARecordClass); });
  EXPECT_EQ(thrown.id, 2007);
  EXPECT_EQ(thrown.className, "ArgumentError");
  EXPECT_EQ(thrownId([&] { lookup(resolver, "localhost", kResourceRecordClass); }), 2004);
  EXPECT_EQ(thrownId([&] { call(resolver, "lookup", {s("localhost"), atom::kNullObject}); }), 2004);
  // These hosts are refused because a PTR lookup needs an address or a finished reverse name.
  // "localhost" would be accepted for an A record.
  for (const char* host : {"localhost", "1.2.3", "1::2::3"})
    EXPECT_EQ(thrownId([&] { lookup(resolver, host, kPTRRecordClass); }), 2004) << host;
  // Gives a wrongly queued request time to answer, which shows that a refused argument leaves no
  // event behind.
  pumpFor(20);
  EXPECT_TRUE(events.empty());
}

TEST_F(DNSResolverTest, ReverseLookupNames) {
  // 2001:db8::1 written out in full has 32 hex digits. They appear here last to first, one per
  // label, with the gap of "::" filled with zeros.
  const std::string v6Digits = "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa";
  struct Case {
    const char* host;
    const char* expected;  // null: none
  };
  // The groups cover IPv4 reversal by parts, IPv6 reversal by digits, names already in reverse
  // form, which pass unchanged, and malformed input, which gives null. Letter case is kept, so DB8
  // yields 8.B.D.
  const Case cases[] = {
      {"192.0.2.1", "1.2.0.192.in-addr.arpa"},
      {"300.01.2.1", "1.2.01.300.in-addr.arpa"},  // parts are not checked, zeros kept
      {"2001:db8::1", v6Digits.c_str()},
      {"2001:DB8::1", "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.B.D.0.1.0.0.2.ip6.arpa"},
      {"::1", "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa"},
      {"1::", "0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.1.0.0.0.ip6.arpa"},
      {"1:2:3:4:5:6:7:8", "8.0.0.0.7.0.0.0.6.0.0.0.5.0.0.0.4.0.0.0.3.0.0.0.2.0.0.0.1.0.0.0.ip6.arpa"},
      {"1.0.0.127.in-addr.arpa", "1.0.0.127.in-addr.arpa"},
      {"b.a.ip6.arpa", "b.a.ip6.arpa"},
      {"1::2::3", nullptr},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"1234.1.1.1", nullptr},
      {"localhost", nullptr},
      {"::", nullptr},
      {":1", nullptr},
      {"1:::2", nullptr},
      {"12345::1", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1:2:3:4:5:6:7:8::", nullptr},
      {"1:2:3:4:5:6:7::8", nullptr},  // a "::" with nothing missing
      {"", nullptr},
  };
  for (const Case& c : cases) {
    String* name = reverseLookupName(f.p.core, f.str(c.host));
    // A null result and a null expectation are both mapped to the text "null", so one comparison
    // covers both kinds of row and a failure prints readably.
    EXPECT_EQ(name == nullptr ? std::string("null") : f.text(name), c.expected != nullptr ? c.expected : "null")
        << c.host;
  }
  EXPECT_EQ(reverseLookupName(f.p.core, nullptr), nullptr);
}

TEST_F(DNSResolverTest, WithoutAServiceEveryLookupEndsInError2014InCallOrder) {
  EXPECT_EQ(f.top->getPublicProperty(classAtom(DNSResolverClass::kPlayerClassId), f.str("isSupported")),
            atom::kFalse);
  DNSResolverObject* first = newResolver("first");
  DNSResolverObject* second = newResolver("second");
  // Two resolvers take turns with three record types, so the order of events shows that the class
  // has one queue shared by its resolvers. Sorting by resolver or by type would break the expected
  // list.
  lookup(first, "localhost", kARecordClass);
  lookup(second, "127.0.0.1", kPTRRecordClass);
  lookup(first, "::1", kAAAARecordClass);
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 3; }));
  // Pumps on after the third event so that a request answered twice would add a fourth and fail
  // the comparison.
  pumpFor(20);
  const std::string text2014 = "2014:Error #2014: Feature is not available at this time.";
  EXPECT_EQ(events, (std::vector<std::string>{"error:first:" + text2014, "error:second:" + text2014,
                                              "error:first:" + text2014}));
}

// A listener that looks up again on every error must not keep one answer
// going forever: an answer covers the lookups queued before it, and the
// lookups its listeners make wait for answers of their own.
TEST_F(DNSResolverTest, WithoutAServiceAnAnswerCoversOnlyTheLookupsQueuedBeforeIt) {
  DNSResolverObject* resolver = newResolver("r");
  int retries = 0;
  f.add(resolver, "error", f.listener(int(f.scripts.size()), [&](EventObject*) {
    // Errors 1 to 49 each queue another lookup and the 50th does not, which bounds the test even
    // though every answer triggers a listener.
    if (++retries < 50) lookup(resolver, "localhost", kARecordClass);
  }));
  lookup(resolver, "localhost", kARecordClass);
  lookup(resolver, "::1", kAAAARecordClass);
  DNSResolverThread* thread = resolverClass()->m_resolverThread;
  ASSERT_NE(thread, nullptr);
  DNSResolverThread::UnsupportedMessage answer;
  // Handles an answer directly instead of pumping, so exactly one round runs: it takes the two
  // waiting lookups, and the two that the listener adds must stay in the queue.
  thread->processMessage(answer);
  EXPECT_EQ(events.size(), 2u) << "the two lookups queued before the answer";
  EXPECT_EQ(retries, 2);
  // The retries are answered by later messages, one round each.
  thread->processMessage(answer);
  EXPECT_EQ(events.size(), 4u);
  // Two first lookups and 49 retries.
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 51; }));
  pumpFor(20);
  EXPECT_EQ(events.size(), 51u);
}

// Without a service the requests wait in the class's queue until the
// posted answer is handled: the queue's ends and links as requests leave.
TEST_F(DNSResolverTest, PoppingTheQueueKeepsItsEndsAndOrder) {
  DNSResolverClass* queue = resolverClass();
  EXPECT_EQ(queue->popRequest(), nullptr);
  DNSResolverObject* resolver = newResolver("r");
  lookup(resolver, "one", kARecordClass);
  // popRequest() hands back a raw pointer to a request the queue has let go of, so it is wrapped
  // at once to keep the object alive while its fields are read.
  Vxgc::RCPtr<ResolveRequest> only(queue->popRequest());
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->m_next.get(), nullptr);
  EXPECT_EQ(queue->m_pendingHead.get(), nullptr);
  // Removing the last request must clear the tail as well as the head. A stale tail would make the
  // next lookup link itself behind a request that has left the queue.
  EXPECT_EQ(queue->m_pendingTail.get(), nullptr);
  for (const char* host : {"first", "second", "third"}) lookup(resolver, host, kARecordClass);
  std::vector<std::string> order;
  // Ends on the null that an empty queue returns. Each popped request must have its link cut, or
  // holding one would keep the rest of the chain reachable.
  while (ResolveRequest* popped = queue->popRequest()) {
    const Vxgc::RCPtr<ResolveRequest> request(popped);  // the caller keeps what it uses
    EXPECT_EQ(request->m_next.get(), nullptr);
    order.push_back(text(request->m_host.get()->toAtom()));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(queue->m_pendingTail.get(), nullptr);
  pumpFor(20);
  EXPECT_TRUE(events.empty()) << "the popped requests are no longer answered";
}

TEST_F(DNSResolverTest, AClosedResolverFailsNothingAndKeepsItsQueue) {
  DNSResolverObject* resolver = newResolver("r");
  lookup(resolver, "one", kARecordClass);
  lookup(resolver, "two", kARecordClass);
  DNSResolverThread* thread = resolverClass()->m_resolverThread;
  ASSERT_NE(thread, nullptr);
  // Sets the closed flag by hand, without the rest of a shutdown, to show that
  // failPendingRequests() looks at it first and then neither sends events nor takes requests off.
  thread->m_closed.store(true);
  thread->failPendingRequests();
  EXPECT_TRUE(events.empty());
  ASSERT_NE(resolverClass()->m_pendingHead.get(), nullptr);
  // Head and tail being different objects means that at least two requests are linked, which is
  // how both lookups are seen to be still waiting.
  EXPECT_NE(resolverClass()->m_pendingHead.get(), resolverClass()->m_pendingTail.get()) << "both still queued";
}

TEST_F(DNSResolverTest, WithAServiceLookupsAreAnsweredOneByOneWithTheHostAsGiven) {
  useTable();
  EXPECT_EQ(f.top->getPublicProperty(classAtom(DNSResolverClass::kPlayerClassId), f.str("isSupported")),
            atom::kTrue);
  DNSResolverObject* resolver = newResolver("r");
  // One lookup for each outcome: a direct answer, an answer through a converted name, a listed
  // failure and an unknown name. All four go into one queue, so their order is checked too.
  lookup(resolver, "localhost", kARecordClass);
  lookup(resolver, "127.0.0.1", kPTRRecordClass);
  lookup(resolver, "refused.test", kMXRecordClass);
  lookup(resolver, "unknown.test", kSRVRecordClass);
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 4; }));
  EXPECT_EQ(events, (std::vector<std::string>{
                        "lookup:r:localhost:127.0.0.1",
                        "lookup:r:127.0.0.1:localhost",
                        "error:r:3223:Error #3223: DNS lookup error: platform error 9",
                        "error:r:3223:Error #3223: DNS lookup error: platform error -72",
                    }));
  const std::lock_guard<std::mutex> lock(TableService::asked);
  // The number after the slash follows from the record class: A asks for 1, PTR for 12, MX for 15
  // and SRV for 33.
  EXPECT_EQ(TableService::queries, (std::vector<std::string>{"localhost/1", "1.0.0.127.in-addr.arpa/12",
                                                             "refused.test/15", "unknown.test/33"}));
}

TEST_F(DNSResolverTest, AnIdleResolverEndsAndTheNextLookupMakesANewOne) {
  // A wait of 30 ms replaces the default, so the worker goes idle within the time the test is
  // ready to pump.
  useTable(30);
  DNSResolverObject* resolver = newResolver("r");
  lookup(resolver, "localhost", kARecordClass);
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
  ASSERT_NE(resolverClass()->m_resolverThread, nullptr);
  // The class must forget its worker once that has ended, because the next lookup decides by this
  // pointer whether to make a new one.
  ASSERT_TRUE(pumpUntil([&] { return resolverClass()->m_resolverThread == nullptr; }));
  // Forgetting the worker does not finish it. Cleanup is repeated until no operation is left, and
  // only then is the count of closed services final.
  ASSERT_TRUE(pumpUntil([&] {
    f.async.cleanup(nullptr);
    return f.async.operationCount() == 0;
  }));
  EXPECT_EQ(TableService::closed.load(), 1);
  lookup(resolver, "localhost", kAAAARecordClass);
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
  // The table ignores the record type, so the AAAA lookup gets the same address text. What matters
  // is that it was answered by a second service, hence opened is 2.
  EXPECT_EQ(events.back(), "lookup:r:localhost:127.0.0.1");
  EXPECT_EQ(TableService::opened.load(), 2);
}

TEST_F(DNSResolverTest, ClosingTheResolverDropsItsResultAndEndsItsWorker) {
  useTable();
  DNSResolverObject* resolver = newResolver("r");
  lookup(resolver, "localhost", kARecordClass);
  const auto start = std::chrono::steady_clock::now();
  // Waits without pumping, so the finished result sits in the message queue undelivered. The 2000
  // ms limit keeps a stuck worker from hanging the test; the check after the loop then fails.
  while (f.async.queuedMessageCount() == 0 && net_test::millisecondsSince(start) < 2000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(f.async.queuedMessageCount(), 1u);
  // Closes while the result is queued. The message may still be pumped afterwards, but it must
  // raise no event, and the class must have dropped its worker.
  f.async.closeAll();
  pumpFor(20);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(resolverClass()->m_resolverThread, nullptr);
  ASSERT_TRUE(pumpUntil([&] {
    f.async.cleanup(nullptr);
    return f.async.operationCount() == 0;
  }));
  // The service has to be closed on this path too, not just after an idle end, and exactly once.
  EXPECT_EQ(TableService::closed.load(), 1);
}

}  // namespace

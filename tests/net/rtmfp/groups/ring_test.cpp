// Group addresses on the ring and the orderers of member records and
// neighbours: the ring's edge cases, random operands against python3's
// integers modulo 2^256, and the orderers' tie-breaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/rtmfp/groups/group_orderers.h"
#include "net/rtmfp/groups/heard_record.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/util/index_set.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/uint256.h"

namespace {

using RTMFPUtil::UINT256;

// Parses 64 hex digits, two per byte, with the most significant byte first. The text must be full
// length: for a text that is, say, one whole byte short, substr returns an empty string at its end
// and stoul throws.
UINT256 hex(const std::string& text) {
  std::uint8_t bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  UINT256 value;
  value.setBytes(bytes);
  return value;
}

// The words run from the most significant to the least, so n goes in the last one and the other
// seven stay zero.
UINT256 small(std::uint32_t n) {
  std::uint32_t words[8] = {0, 0, 0, 0, 0, 0, 0, n};
  return UINT256(words);
}

// The sum wraps modulo 2^256, so stepping past the highest address comes out near zero.
UINT256 sum(const UINT256& a, const UINT256& b) {
  UINT256 r;
  a.add(b, r);
  return r;
}

// Subtracting a larger b wraps as well: 0 - 1 gives 64 f digits. The tests use this to step
// backwards round the ring.
UINT256 difference(const UINT256& a, const UINT256& b) {
  UINT256 r;
  a.subtract(b, r);
  return r;
}

// The distance is that of the shorter way round, so it is at most 2^255 and does not depend on
// which operand comes first.
UINT256 distance(const UINT256& a, const UINT256& b) {
  UINT256 r;
  UINT256::ringDistance(a, b, r);
  return r;
}

UINT256 half() {
  UINT256 h;
  h.setHalf();
  return h;
}

TEST(RtmfpGroupRingTest, DistancesArcsAndFractionsAtTheEdges) {
  const UINT256 a = hex("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(distance(a, a).isZero());
  // Adding 2^255 lands on the point exactly across the ring, where both ways round are equally
  // long.
  const UINT256 opposite = sum(a, half());
  EXPECT_TRUE(distance(a, opposite).isEqual(half()));
  EXPECT_TRUE(distance(opposite, a).isEqual(half()));
  // One step past the opposite point the way forward is 2^255 + 1 long and the way back 2^255 - 1,
  // so the distance starts to shrink.
  EXPECT_TRUE(distance(a, sum(opposite, small(1))).isEqual(difference(half(), small(1))));

  // An arc from p to p holds p alone; one from p to p - 1 holds the ring.
  for (const UINT256& x : {a, sum(a, small(1)), difference(a, small(1)), opposite, small(0)}) {
    EXPECT_EQ(UINT256::isOnArc(a, a, x), x.isEqual(a));
    // Zero is among the points because this arc runs from a over the top of the number range,
    // through zero and up to a - 1. A plain a <= x <= b comparison would fail here, as the end
    // lies below the start.
    EXPECT_TRUE(UINT256::isOnArc(a, difference(a, small(1)), x));
  }

  struct Fraction {
    double f;
    const char* expected;
  };
  // A fraction f stands for f * 2^256, so 0.5 gives the top bit alone. 1.0 would need a 257th bit
  // and is clamped to the highest address, as is anything above it; negative values are clamped to
  // zero.
  const Fraction fractions[] = {
      {0.5, "8000000000000000000000000000000000000000000000000000000000000000"},
      {1.0, "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
      {7.0, "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
      {0.0, "0000000000000000000000000000000000000000000000000000000000000000"},
      {-0.25, "0000000000000000000000000000000000000000000000000000000000000000"},
  };
  for (const Fraction& row : fractions) {
    UINT256 value;
    value.setFraction(row.f);
    EXPECT_TRUE(value.isEqual(hex(row.expected))) << row.f;
  }
  // 2^255 / 2^256 is exactly representable as a double, so plain equality is enough.
  EXPECT_EQ(half().toFraction(), 0.5);
}

TEST(RtmfpGroupRingTest, RandomOperandsAgreeWithArbitraryPrecisionIntegers) {
  // Drawn and computed by python3 (random.seed(140)) with integers modulo
  // 2^256: a, b, x, a + b, a - b, the ring distance, whether x is on the
  // arc from a to b. Row five puts b just short of opposite a.
  struct Row {
    // The operands and results are kept as 64-digit texts for hex().
    const char* a;
    const char* b;
    const char* x;
    const char* sum;
    const char* difference;
    const char* distance;
    bool onArc;
  };
  // In row two a is below b, so a - b wraps to fcbde67f... and the distance is its negation,
  // 03421980.... In row three a is above b by less than half the ring, so difference and distance
  // are the same. The arc there starts at cf11..., passes zero and ends at cd24..., which is why x
  // = d1d5... is on it; in row four x = 79a3... lies just beyond the end 792d....
  const Row rows[] = {
      {"bb571c99881e807604a8a6154451dc0c07bafecf1852bc79df276662c586fbcc",
       "ffbcb46c3083400783d34f4603da90fb39eefd79b8ed34e5adeed6440d9a30e1",
       "bb89cb1883ef3d56543fe2e3a7a35c06aaa03faceefc380a40e0c5297a7360c5",
       "bb13d105b8a1c07d887bf55b482c6d0741a9fc48d13ff15f8d163ca6d3212cad",
       "bb9a682d579b406e80d556cf40774b10cdcc01555f6587943138901eb7eccaeb",
       "446597d2a864bf917f2aa930bf88b4ef3233feaaa09a786bcec76fe148133515", true},
      {"6918acbbd6ed2fe2aa5a7f41308778629a97b57f3ae4945a2c8e7adae4adbfba",
       "6c5ac63c8da5b19f8aa034300e5abf5c4aa4f9acebd5ea9c711533e4b1d200a1",
       "8f76e32aa811fc3471a0d1c2b5586b450d8b16917dc3365d33e1eec46552cc37",
       "d57372f86492e18234fab3713ee237bee53caf2c26ba7ef69da3aebf967fc05b",
       "fcbde67f49477e431fba4b11222cb9064ff2bbd24f0ea9bdbb7946f632dbbf19",
       "03421980b6b881bce045b4eeddd346f9b00d442db0f156424486b909cd2440e7", false},
      {"cf113cd8bfbe549f67ba6e29a8e097342bde1a60de21d9a022b60b432518d516",
       "cd249c54ceaea44cacb5cb4ff4eed58a8a30de17a97e36181a97926597ab6115",
       "d1d55c2be465aa23f49e8c63e7091a7c7c7bdc3d15289368dac6775d9f11062e",
       "9c35d92d8e6cf8ec147039799dcf6cbeb60ef87887a00fb83d4d9da8bcc4362b",
       "01eca083f10fb052bb04a2d9b3f1c1a9a1ad3c4934a3a388081e78dd8d6d7401",
       "01eca083f10fb052bb04a2d9b3f1c1a9a1ad3c4934a3a388081e78dd8d6d7401", true},
      {"3abc855c24d6f5b4b5f23caa7f92d2cd4ea2507a145f913e606e815383521bdb",
       "792d1895de2ad43afe3957dcd4d905a6880e3ad26048fbfe30ffdba3d6041ccb",
       "79a31716adfd18929875e508792f95e9eb7ae20bf6e3162c59ad2665db3057f4",
       "b3e99df20301c9efb42b9487546bd873d6b08b4c74a88d3c916e5cf7595638a6",
       "c18f6cc646ac2179b7b8e4cdaab9cd26c69415a7b41695402f6ea5afad4dff10",
       "3e709339b953de8648471b32554632d9396bea584be96abfd0915a5052b200f0", false},
      {"4dc9f4e0a57d08e39b065620631dbf2297ae3434ed1e94b559e0ab2d9b181a15",
       "cdc9f4e0a57d08e39b065620631dbf2297ae3434ed1e94b559e0ab2d9b181a12",
       "4f99ed723c8c60ff74142b06c22add705a0bb46d204ff9c9c651362ddf6757cc",
       "1b93e9c14afa11c7360cac40c63b7e452f5c6869da3d296ab3c1565b36303427",
       "8000000000000000000000000000000000000000000000000000000000000003",
       "7ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffd", true},
      {"8c44ab38e03a7eb5c510c0142cfc4f82dcf7bb86d40721a3c19c50f85f95d6bf",
       "14d4ffdf7ae6642c278dbdb151c3c6641b2c3e5165df93d62c69a973cf321f2a",
       "f483c8993101e0bdc8c626c6276ad797d1ebbb77fb426a4249831332254eb68b",
       "a119ab185b20e2e1ec9e7dc57ec015e6f823f9d839e6b579ee05fa6c2ec7f5e9",
       "776fab5965541a899d830262db38891ec1cb7d356e278dcd9532a7849063b795",
       "776fab5965541a899d830262db38891ec1cb7d356e278dcd9532a7849063b795", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a);
    const UINT256 a = hex(row.a);
    const UINT256 b = hex(row.b);
    EXPECT_TRUE(sum(a, b).isEqual(hex(row.sum)));
    EXPECT_TRUE(difference(a, b).isEqual(hex(row.difference)));
    EXPECT_TRUE(distance(a, b).isEqual(hex(row.distance)));
    // Swapping the operands negates the difference but must leave the distance alone.
    EXPECT_TRUE(distance(b, a).isEqual(hex(row.distance)));
    EXPECT_EQ(UINT256::isOnArc(a, b, hex(row.x)), row.onArc);
  }
}

// A neighbour with a set round trip and replication rates.
class RatedNeighbor : public RTMFP::Neighbor {
 public:
  // The Data is created inline with no variable to hold it, so the body fetches it back through
  // descriptor() to give up the reference that new made.
  RatedNeighbor(const UINT256& address, std::uint32_t rtt, double sendRate, double receiveRate)
      : Neighbor(nullptr, new RTMFPUtil::Data(), address, 0), rtt_(rtt), send_(sendRate), receive_(receiveRate) {
    descriptor()->release();
  }
  // These overrides return the constructor's numbers, which lets a test fix the values the
  // orderers compare without running any traffic.
  std::uint32_t roundTripTime() const override { return rtt_; }
  double replicationSendRate() const override { return send_; }
  double replicationReceiveRate() const override { return receive_; }

 private:
  std::uint32_t rtt_;
  double send_;
  double receive_;
};

// Owns one reference to each record it makes and gives it up in the destructor. The pointers that
// add() returns are borrowed, so a test that uses them past the life of this object must retain
// them.
struct Records {
  std::vector<RTMFP::HeardRecord*> all;
  RTMFP::HeardRecord* add(const UINT256& address, RTMFP::Neighbor* neighbor = nullptr, std::int32_t lastHeard = 0) {
    // The descriptor's creation reference is dropped once the record has been built with it; the
    // record is then handled through its own count.
    auto* descriptor = new RTMFPUtil::Data();
    auto* record = new RTMFP::HeardRecord(descriptor, address, lastHeard);
    descriptor->release();
    record->setNeighbor(neighbor);
    all.push_back(record);
    return record;
  }
  ~Records() {
    for (auto* record : all) record->release();
  }
};

// The positions in `objects` of the members as the orderer sorts them.
std::vector<int> sorted(RTMFPUtil::IOrderer* orderer, const std::vector<RTMFPUtil::Object*>& objects,
                        const std::vector<RTMFPUtil::Object*>& order) {
  // The collection is given retain and release functions, so its handling of references is
  // separate from the one the caller holds on the members.
  RTMFPUtil::SortedCollection collection(orderer, false, &RTMFPUtil::Object::retainIfNotNull,
                                         &RTMFPUtil::Object::releaseIfNotNull);
  // Members go in one by one in the caller's order, which decides the outcome where the orderer
  // finds two of them equal.
  for (RTMFPUtil::Object* object : order) collection.add(object);
  RTMFPUtil::List list(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
  collection.appendToList(&list);
  std::vector<int> positions;
  // Starting from index 0 yields the first node, and a result that is not positive ends the walk.
  // Members are matched by pointer, not by address on the ring, so two records with equal
  // addresses still give different positions.
  for (std::int32_t node = list.nextIndex(0); node > 0; node = list.nextIndex(node))
    for (std::size_t i = 0; i < objects.size(); ++i)
      if (objects[i] == list.objectAt(node)) positions.push_back(int(i));
  return positions;
}

TEST(RtmfpGroupRingTest, OrderersAndTheirTieBreaks) {
  // This is 2^254, far enough from zero that the small offsets below do not wrap.
  const UINT256 reference = hex("4000000000000000000000000000000000000000000000000000000000000000");
  Records records;
  // Ring order from the reference: equal forward distances keep the order
  // of insertion; the member just behind the reference comes last.
  RTMFP::HeardRecord* behind = records.add(difference(reference, small(1)));
  RTMFP::HeardRecord* tieA = records.add(sum(reference, small(5)));
  RTMFP::HeardRecord* tieB = records.add(sum(reference, small(5)));
  RTMFP::HeardRecord* ahead = records.add(sum(reference, small(1)));
  RTMFP::RingOrderer ring(reference);
  const std::vector<RTMFPUtil::Object*> ringObjects{behind, tieA, tieB, ahead};
  // The forward distances are 2^256 - 1 for behind, 5 for both ties and 1 for ahead. Hence ahead
  // (3) leads, the ties follow as inserted (1, 2) and behind (0) ends the list.
  EXPECT_EQ(sorted(&ring, ringObjects, {behind, tieA, tieB, ahead}), (std::vector<int>{3, 1, 2, 0}));
  // With tieB inserted before tieA the pair changes places, while the members around it stay where
  // they were.
  EXPECT_EQ(sorted(&ring, ringObjects, {tieB, behind, ahead, tieA}), (std::vector<int>{3, 2, 1, 0}));

  // Latency: lower round trip first; of equal round trips the farther
  // from the reference first.
  auto* fast = new RatedNeighbor(small(0), 20, 0, 0);
  auto* slowNear = new RatedNeighbor(small(0), 80, 0, 0);
  auto* slowFar = new RatedNeighbor(small(0), 80, 0, 0);
  // The fast record sits at the farthest possible point, and the other two are close by. Its first
  // place can therefore come only from its round trip of 20 against 80.
  RTMFP::HeardRecord* fastRecord = records.add(sum(reference, half()), fast);
  RTMFP::HeardRecord* nearRecord = records.add(sum(reference, small(2)), slowNear);
  // This record is 900 from the reference and the near one 2. All three neighbours have address
  // zero, so the records' own addresses are what differs.
  RTMFP::HeardRecord* farRecord = records.add(difference(reference, small(900)), slowFar);
  RTMFP::LatencyOrderer latency(reference);
  const std::vector<RTMFPUtil::Object*> latencyObjects{fastRecord, nearRecord, farRecord};
  // Position 0 wins by round trip; then 2 precedes 1 because its record is farther away.
  EXPECT_EQ(sorted(&latency, latencyObjects, {nearRecord, farRecord, fastRecord}), (std::vector<int>{0, 2, 1}));

  // Last heard: oldest first, compared as signed seconds.
  RTMFP::HeardRecord* recent = records.add(small(1), nullptr, 10);
  // Read as unsigned, -5 would be 4294967291 and sort after 10.
  RTMFP::HeardRecord* old = records.add(small(2), nullptr, -5);
  RTMFP::LastHeardOrderer lastHeard;
  EXPECT_EQ(sorted(&lastHeard, {recent, old}, {recent, old}), (std::vector<int>{1, 0}));

  // Rates ascend: a neighbour without replication traffic sorts first
  // under both; optimism ranks compare unsigned.
  auto* idle = new RatedNeighbor(small(0), 0, 0, 0);
  auto* busy = new RatedNeighbor(small(0), 0, 5000, 300);
  auto* middling = new RatedNeighbor(small(0), 0, 100, 9000);
  // Unsigned, the ranks ascend as 7, 0x80000000, 0xFFFFFFF0. Read as signed they would be 7,
  // -2147483648 and -16, and busy would come last instead of first.
  idle->optimismRank = 0xFFFFFFF0u;
  busy->optimismRank = 7;
  middling->optimismRank = 0x80000000u;
  const std::vector<RTMFPUtil::Object*> rated{idle, busy, middling};
  // Busy sends at 5000 and middling at 100, but they receive at 300 and 9000. The two therefore
  // swap places between the two rate orderers, and using the wrong rate would show.
  EXPECT_EQ(sorted(RTMFP::sendRateOrderer(), rated, {busy, middling, idle}), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(sorted(RTMFP::receiveRateOrderer(), rated, {middling, busy, idle}), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(sorted(RTMFP::optimismRankOrderer(), rated, {idle, middling, busy}), (std::vector<int>{1, 2, 0}));
  for (RTMFP::Neighbor* n : {static_cast<RTMFP::Neighbor*>(fast), static_cast<RTMFP::Neighbor*>(slowNear),
                             static_cast<RTMFP::Neighbor*>(slowFar), static_cast<RTMFP::Neighbor*>(idle),
                             static_cast<RTMFP::Neighbor*>(busy), static_cast<RTMFP::Neighbor*>(middling)})
    n->release();
}

TEST(RtmfpGroupRingTest, HaveRangesAreWrittenAsGapsAndLengths) {
  RTMFPUtil::IndexSet set;
  set.addRange(1, 5);
  set.addIndex(10);
  RTMFPUtil::Data out;
  ASSERT_TRUE(RTMFP::Neighbor::appendRanges(&set, &out));
  // 1 is the start of the first range and 4 its end less its start. Then 3 is one less than the
  // four missing indices 6 to 9, since at least one must be missing between two ranges, and 0 says
  // that 10 stands alone.
  EXPECT_EQ(std::vector<std::uint8_t>(out.bytes(), out.bytes() + out.length()),
            (std::vector<std::uint8_t>{1, 4, 3, 0}));
}

}  // namespace

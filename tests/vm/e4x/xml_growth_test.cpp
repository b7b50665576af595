// tests/vm/e4x/xml_growth_test.cpp: the cost of E4X parsing, printing and
// editing grows in proportion to what is parsed, printed or edited, also
// where one element holds tens of thousands of attributes, namespace
// declarations or children (text from a server can). Each path is timed
// in the thread's processor time at a base size and at 16 times it: linear
// work costs about 16 times as much, quadratic work 256 times, so the bound
// is 64 times.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"
#include "tests/vm/e4x/xml_class_test_support.h"

namespace {

using namespace xml_test;

// Runs a table of paths over trees that are parsed or built node by node, and compares the least
// processor time of each at a base size and at the grown one. For each run cost() sets up a new
// KeptObjects holder, points m_run at it, lets make(n) build the input with the fixture's helpers,
// collects garbage and then times only the returned operation. What an operation uses is reached
// from objects rooted through keep(), wrap() or parsed(), so these need m_run set. Where a path
// has a work function, the operation's answer must match it, so a fast run that does the wrong
// thing fails too.
class XMLGrowthTest : public XMLClassTest {
 protected:
  // Builds a node without the parser, so an editing or printing path can have a tree that no
  // markup would give, such as attributes in namespaces without a prefix. A null parent leaves the
  // node detached.
  ElementE4XNode* element(const char* name) const {
    auto* node = new (f.gc) ElementE4XNode(nullptr);
    node->setQualifiedName(intern(name), nullptr);
    return node;
  }
  // An attribute named local in ns (null: the public namespace).
  void addAttribute(ElementE4XNode* owner, String* local, Namespace* ns) const {
    // The owner is passed twice: as the attribute's parent here, and as the element that takes it
    // in below.
    auto* attribute = new (f.gc) AttributeE4XNode(owner, intern("v"));
    attribute->setQualifiedName(local, ns);
    owner->addAttribute(attribute);
  }
  // Returns the new child, so that a caller can go on below it and build a chain instead of a flat
  // row.
  ElementE4XNode* addElement(ElementE4XNode* parent, const char* name) const {
    ElementE4XNode* child = element(name);
    parent->addChild(child);
    return child;
  }
  void addText(ElementE4XNode* parent, bool cdata) const {
    // The cast gives the conditional the one type E4XNode*, to which the text branch then
    // converts.
    E4XNode* text = cdata ? static_cast<E4XNode*>(new (f.gc) CDATAE4XNode(parent, intern("c")))
                          : new (f.gc) TextE4XNode(parent, intern("t"));
    parent->addChild(text);
  }
  // An element r whose children add(r, i) appends, for i below n.
  ElementE4XNode* withChildren(std::size_t n, const std::function<void(ElementE4XNode*, std::size_t)>& add) const {
    ElementE4XNode* r = element("r");
    // add also gets the index, which lets callers alternate what they append, as with b for even i
    // and c for odd i.
    for (std::size_t i = 0; i < n; ++i) add(r, i);
    return r;
  }
  // An element r with n attributes a0, a1, ...
  ElementE4XNode* withAttributes(std::size_t n) const {
    ElementE4XNode* r = element("r");
    // The names differ, so the element really holds n attributes and not repeats of one.
    for (std::size_t i = 0; i < n; ++i) addAttribute(r, numbered("a", i), nullptr);
    return r;
  }
  // n runs of a text and a CDATA node, each before an element e.
  ElementE4XNode* textRunsBetweenElements(std::size_t n) const {
    // Each step appends three children, so n = 2 gives text, CDATA, e, text, CDATA, e. The element
    // ends a run: normalizing can join the two nodes before it but nothing across it, which leaves
    // 2n children of 3n.
    return withChildren(n, [this](ElementE4XNode* r, std::size_t) {
      addText(r, false);
      addText(r, true);
      addElement(r, "e");
    });
  }
  String* numbered(const char* prefix, std::size_t i) const {
    return core()->internString(core()->newStringLatin1((prefix + std::to_string(i)).c_str()));
  }
  // A namespace without prefix (the one-argument constructor's).
  Namespace* unprefixed(std::size_t i) const { return core()->newNamespace(numbered("urn:u", i), Namespace::kPublic); }
  // "<r ...>" + body + "</r>" with count copies of the attribute or child
  // made by piece(i).
  static std::string document(std::size_t count, const std::function<std::string(std::size_t)>& attribute,
                              const std::function<std::string(std::size_t)>& child) {
    std::string text = "<r";
    // A null function tests false, so callers pass nullptr to leave out the attributes or the
    // children. With count 2 and an attribute piece that gives a0 and a1, the text is one element
    // r with those two attributes and nothing inside.
    if (attribute) {
      for (std::size_t i = 0; i < count; ++i) text += " " + attribute(i);
    }
    text += ">";
    if (child) {
      for (std::size_t i = 0; i < count; ++i) text += child(i);
    }
    return text + "</r>";
  }
  // Inputs live for one run only (a heap that kept every input would make
  // each collection, and so the later paths, slower).
  template <typename T>
  T* keep(T* object) {
    // Dereferences m_run, so it may be called only from make or from the operation, while cost()
    // has a holder set.
    return m_run->keep(object);
  }
  // The parse paths call this inside the timed operation, so their figures include making the
  // string as well as parsing it.
  XMLObject* parsed(const std::string& text) {
    return keep(xmlClass()->toXML(core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                               std::int32_t(text.size()))
                                             ->toAtom()));
  }
  XMLObject* wrap(E4XNode* node) { return keep(xmlClass()->newXML(node)); }

  // Points to a local of cost() from before make runs until the answer has been checked, and is
  // null otherwise, so it does not outlive the holder.
  vm_test::KeptObjects* m_run = nullptr;
};

// One path: make prepares the input of size n (not timed) and gives the
// operation, which answers how much it did (the same at every run).
struct GrowthPath {
  const char* name;
  // The size before the division for sanitizers. Undivided, a base of 8000 is timed at 8000 and at
  // 128000.
  std::size_t base;
  // Called again for every run, because many operations use up their input: after one delete of
  // x.b there is no b left to time.
  std::function<std::function<std::size_t()>(std::size_t n)> make;
  // The expected answer at size n. It is null for the printing paths, whose answer is the length
  // of the printed text, and that length is not checked.
  std::function<std::size_t(std::size_t n)> work;
};

TEST_F(XMLGrowthTest, ParsingPrintingAndEditingStayLinear) {
#if defined(__GLIBC__)
  // The allocator keeps freed blocks for reuse instead of mapping each large
  // one afresh: otherwise the larger sizes pay for the system's first touch
  // of every page again at every run, which the smaller ones do not.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // Free memory at the top of the heap goes back to the system only when it exceeds 512 MiB, so a
  // later run can reuse pages that an earlier one has touched.
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  const XMLSettings defaults = xmlClass()->settings();
  XMLSettings flat = defaults;
  flat.setFlag(XMLSettings::kPrettyPrinting, false);
  auto printed = [&](Atom value) { return std::size_t(core()->toXMLString(value)->length()); };
  Multiname all;
  Multiname allAttributes;
  // No name is set, only the attribute flag; the x.@* path below assigns through this.
  allAttributes.setFlags(Multiname::kAttribute);
  const Multiname b = name("b");

  // The operations run after make has returned. They may hold printed, b, flat and defaults by
  // reference because those belong to the test body, but whatever make itself creates (x, text,
  // items) has to be captured by value or it would dangle.
  const GrowthPath paths[] = {
      {"print attributes whose namespaces have no prefix", 2000,
       [&](std::size_t n) {
         ElementE4XNode* r = element("r");
         // All attributes share the local name a and differ only in namespace. An attribute in a
         // namespace can be written only with a prefix, and none of these namespaces brings one.
         for (std::size_t i = 0; i < n; ++i) addAttribute(r, intern("a"), unprefixed(i));
         XMLObject* x = wrap(r);
         return std::function<std::size_t()>([&, x] { return printed(x->toAtom()); });
       },
       nullptr},
      {"print nested elements whose namespaces have no prefix", 2000,
       [&](std::size_t n) {
         // Each element sits inside the one before, and its namespace differs from the root's
         // default urn:d and from those of all other elements, so the namespace changes at each of
         // the n levels.
         XMLObject* x = parsed("<r xmlns='urn:d'/>");
         auto* parent = static_cast<ElementE4XNode*>(x->node());
         for (std::size_t i = 0; i < n; ++i) {
           ElementE4XNode* child = addElement(parent, "e");
           child->setQualifiedName(intern("e"), unprefixed(i));
           parent = child;
         }
         return std::function<std::size_t()>([&, x] {
           // Layout must be off here: indenting an element at depth d takes space in proportion to
           // d, so n nested elements would give output that is itself quadratic, whatever the
           // printer does. The defaults come back afterwards because the settings belong to the
           // class and later paths use them.
           xmlClass()->setSettings(flat);
           const std::size_t units = printed(x->toAtom());
           xmlClass()->setSettings(defaults);
           return units;
         });
       },
       nullptr},
      {"parse one element's attributes", 8000,
       [&](std::size_t n) {
         const std::string text = document(n, [](std::size_t i) { return "a" + std::to_string(i) + "=''"; }, nullptr);
         return std::function<std::size_t()>([&, text] { return std::size_t(parsed(text)->node()->numAttributes()); });
       },
       [](std::size_t n) { return n; }},
      {"parse one element's namespace declarations", 4000,
       [&](std::size_t n) {
         const std::string text = document(
             n, [](std::size_t i) { return "xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'"; },
             nullptr);
         return std::function<std::size_t()>([&, text] { return std::size_t(parsed(text)->node()->numNamespaces()); });
       },
       [](std::size_t n) { return n; }},
      {"parse names whose prefixes one element declares", 4000,
       [&](std::size_t n) {
         // Each child uses its own prefix twice, for its name and for its attribute, which makes
         // 2n lookups among n declarations. A scan of the declarations for each lookup would be
         // quadratic.
         const std::string text = document(
             n, [](std::size_t i) { return "xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'"; },
             [](std::size_t i) { return "<p" + std::to_string(i) + ":e p" + std::to_string(i) + ":a=''/>"; });
         return std::function<std::size_t()>([&, text] { return std::size_t(parsed(text)->node()->numChildren()); });
       },
       [](std::size_t n) { return n; }},
      {"print one element's namespace declarations", 4000,
       [&](std::size_t n) {
         XMLObject* x = parsed(document(
             n, [](std::size_t i) { return "xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'"; },
             [](std::size_t i) { return "<p" + std::to_string(i) + ":e/>"; }));
         return std::function<std::size_t()>([&, x] { return printed(x->toAtom()); });
       },
       nullptr},
      {"in-scope namespaces and declarations below many declarations", 4000,
       [&](std::size_t n) {
         std::string inner = "<c";
         for (std::size_t i = 0; i < n; ++i) inner += " xmlns:q" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
         inner += "/>";
         // The child piece is asked for n times but gives text only for i = 0, so r has the single
         // child c.
         XMLObject* x = parsed(document(
             n, [](std::size_t i) { return "xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'"; },
             [&](std::size_t i) { return i == 0 ? inner : std::string(); }));
         XMLObject* c = keep(x->children()->getItem(0));
         return std::function<std::size_t()>([c] {
           // The prefixes q of c and p of r are all different, although they share their URIs, so
           // 2n namespaces are in scope at c. With its own n declarations the answer is 3n, or
           // 12000 for n = 4000.
           return std::size_t(c->inScopeNamespaces()->getLength() + c->namespaceDeclarations()->getLength());
         });
       },
       [](std::size_t n) { return 3 * n; }},
      {"equal elements with many attributes", 4000,
       [&](std::size_t n) {
         XMLObject* x = wrap(withAttributes(n));
         // A copy is another node with equal content, so comparing it means going through the
         // attributes and not just noticing the same node.
         XMLObject* copy = keep(x->copy());
         return std::function<std::size_t()>([x, copy] { return std::size_t(x->contains(copy->toAtom())); });
       },
       [](std::size_t) { return std::size_t(1); }},
      {"x.@* = v over many attributes", 4000,
       [&](std::size_t n) {
         XMLObject* x = wrap(withAttributes(n));
         return std::function<std::size_t()>([&, x] {
           // Assigning to all attributes at once leaves a single one, hence the expected 1 at any
           // size.
           x->putProperty(allAttributes, s("v"));
           return std::size_t(x->node()->numAttributes());
         });
       },
       [](std::size_t) { return std::size_t(1); }},
      {"delete x.b over many children", 40000,
       [&](std::size_t n) {
         // Every child matches. Removing them one by one from the front and closing the gap each
         // time would move about n * n / 2 entries, 800 million for n = 40000.
         ElementE4XNode* r = withChildren(n, [&](ElementE4XNode* p, std::size_t) { addElement(p, "b"); });
         XMLObject* x = wrap(r);
         return std::function<std::size_t()>([&, x] {
           (void)x->deleteProperty(b);
           return std::size_t(x->node()->numChildren());
         });
       },
       [](std::size_t) { return std::size_t(0); }},
      {"x.b = v over alternating matches", 20000,
       [&](std::size_t n) {
         // The first b takes the value, the other b elements go and every c stays: for n = 20000
         // that is 10000 + 1 children. An odd n has one b more than c, and n / 2 rounds down to
         // the number of c.
         ElementE4XNode* r = withChildren(n, [&](ElementE4XNode* p, std::size_t i) { addElement(p, i % 2 == 0 ? "b" : "c"); });
         XMLObject* x = wrap(r);
         return std::function<std::size_t()>([&, x] {
           x->putProperty(b, s("v"));
           return std::size_t(x->node()->numChildren());
         });
       },
       [](std::size_t n) { return n / 2 + 1; }},
      {"x.replace(b, v) over alternating matches", 20000,
       [&](std::size_t n) {
         ElementE4XNode* r = withChildren(n, [&](ElementE4XNode* p, std::size_t i) { addElement(p, i % 2 == 0 ? "b" : "c"); });
         XMLObject* x = wrap(r);
         return std::function<std::size_t()>([&, x] {
           (void)x->replace(s("b"), s("v"));
           return std::size_t(x->node()->numChildren());
         });
       },
       [](std::size_t n) { return n / 2 + 1; }},
      {"x.b = v where b has many children", 40000,
       [&](std::size_t n) {
         ElementE4XNode* r = element("r");
         ElementE4XNode* kept = addElement(r, "b");
         for (std::size_t i = 0; i < n; ++i) addElement(kept, "i");
         XMLObject* x = wrap(r);
         return std::function<std::size_t()>([&, x, kept] {
           x->putProperty(b, s("v"));
           // Counts on kept and not on x: the element b stays the same node, and its n children
           // give way to one text.
           return std::size_t(kept->numChildren());
         });
       },
       [](std::size_t) { return std::size_t(1); }},
      {"normalize alternating text and CDATA", 40000,
       [&](std::size_t n) {
         // With no element in between, all n nodes form one run and merge into a single text.
         ElementE4XNode* r = withChildren(n, [&](ElementE4XNode* p, std::size_t i) { addText(p, i % 2 == 1); });
         XMLObject* x = wrap(r);
         return std::function<std::size_t()>([x] { return std::size_t(x->normalize()->node()->numChildren()); });
       },
       [](std::size_t) { return std::size_t(1); }},
      {"normalize runs of texts between elements", 12000,
       [&](std::size_t n) {
         ElementE4XNode* r = textRunsBetweenElements(n);
         XMLObject* x = wrap(r);
         return std::function<std::size_t()>([x] { return std::size_t(x->normalize()->node()->numChildren()); });
       },
       [](std::size_t n) { return 2 * n; }},
      {"a list's texts normalized", 20000,
       [&](std::size_t n) {
         ElementE4XNode* r = withChildren(n, [&](ElementE4XNode* p, std::size_t i) { addText(p, i % 2 == 1); });
         XMLObject* x = wrap(r);
         // The list holds the same nodes as the tree, and normalizing it must merge them in both
         // places: one item in the list plus one child in x makes 2.
         XMLListObject* texts = keep(x->text());
         return std::function<std::size_t()>([x, texts] {
           (void)texts->normalize();
           return std::size_t(texts->count() + x->node()->numChildren());
         });
       },
       [](std::size_t) { return std::size_t(2); }},
      {"a list's runs of texts between elements normalized", 6000,
       [&](std::size_t n) {
         ElementE4XNode* r = textRunsBetweenElements(n);
         XMLObject* x = wrap(r);
         XMLListObject* children = keep(x->children());
         return std::function<std::size_t()>([x, children] {
           (void)children->normalize();
           // List and tree each shrink from 3n to 2n entries, which adds up to 4n.
           return std::size_t(children->count() + x->node()->numChildren());
         });
       },
       [](std::size_t n) { return 4 * n; }},
      {"insert a list of many among many children", 20000,
       [&](std::size_t n) {
         ElementE4XNode* r = withChildren(n, [&](ElementE4XNode* p, std::size_t) { addElement(p, "c"); });
         XMLObject* x = wrap(r);
         ElementE4XNode* source = withChildren(n, [&](ElementE4XNode* p, std::size_t) { addElement(p, "n"); });
         XMLListObject* items = keep(wrap(source)->children());
         return std::function<std::size_t()>([x, items] {
           (void)x->insertChildAfter(atom::kNullObject, items->toAtom());
           return std::size_t(x->node()->numChildren());
         });
       },
       [](std::size_t n) { return 2 * n; }},
      {"list[i] = a list of many", 20000,
       [&](std::size_t n) {
         ElementE4XNode* r = withChildren(n, [&](ElementE4XNode* p, std::size_t) { addElement(p, "c"); });
         XMLObject* x = wrap(r);
         XMLListObject* children = keep(x->children());
         ElementE4XNode* source = withChildren(n, [&](ElementE4XNode* p, std::size_t) { addElement(p, "n"); });
         XMLListObject* items = keep(wrap(source)->children());
         return std::function<std::size_t()>([children, items] {
           // The n items take the place of item 0, which leaves n - 1 old items and n new ones:
           // 39999 for n = 20000.
           children->setUintProperty(0, items->toAtom());
           return std::size_t(children->count());
         });
       },
       [](std::size_t n) { return 2 * n - 1; }},
      {"removeNamespace on an element with many attributes and declarations", 8000,
       [&](std::size_t n) {
         XMLObject* x = parsed(document(
             n,
             [](std::size_t i) {
               return "xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "' a" + std::to_string(i) + "=''";
             },
             nullptr));
         // The last declaration is the furthest for a search from the front. No attribute has a
         // prefix, so the namespace is not in use and can be removed, but finding that out means
         // looking at all n attributes.
         Namespace* last = atom::pointer<Namespace>(x->node()->getNamespaces()->get(std::uint32_t(n - 1)));
         return std::function<std::size_t()>([x, last] {
           (void)x->removeNamespace(last->toAtom());
           return std::size_t(x->node()->numNamespaces());
         });
       },
       [](std::size_t n) { return n - 1; }},
  };

  constexpr std::size_t kGrowth = 16;
  auto cost = [&](const GrowthPath& path, std::size_t n, int runs) {
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
      vm_test::KeptObjects inputs(f.gc, 16);
      m_run = &inputs;
      std::function<std::size_t()> op = path.make(n);
      // Clears away the garbage from building the input and from the previous run, so that the
      // operation is less likely to pay for it.
      f.gc->collect();
      const double began = test_support::threadCpuSeconds();
      const std::size_t done = op();
      // Other load on the machine only adds time, so the least of the runs is the closest to the
      // real cost.
      best = std::min(best, test_support::threadCpuSeconds() - began);
      if (path.work) EXPECT_EQ(done, path.work(n)) << path.name << " at " << n;
      m_run = nullptr;
    }
    return best;
  };
  for (const GrowthPath& path : paths) {
    // Smaller under the sanitizers, whose slowdown stands for the size.
    const std::size_t n = std::max<std::size_t>(path.base / time_bounds::kSanitizerSlowdown, 100);
    // Best of several runs (more only where the first looks too slow).
    const double base = cost(path, n, 5);
    double grown = cost(path, kGrowth * n, 1);
    // A first run within the bound settles the path. Otherwise two more may lower the figure,
    // which spares the large size repeated runs in the usual case.
    if (grown >= 64 * base) grown = std::min(grown, cost(path, kGrowth * n, 2));
    // The bound lies a factor of 4 from both sides: from a base of 2 ms, linear work comes to
    // about 32 ms, the limit is 128 ms and quadratic work takes about 512 ms.
    EXPECT_LT(grown, 64 * base) << path.name << ": " << base * 1e3 << " ms at " << n << ", " << grown * 1e3
                                << " ms at " << kGrowth * n;
    // The figures, for a look at the margins: E4X_GROWTH_FIGURES=1.
    if (std::getenv("E4X_GROWTH_FIGURES") != nullptr)
      std::printf("%-70s %8.2f ms %9.2f ms  x%.1f\n", path.name, base * 1e3, grown * 1e3, grown / base);
  }
}

}  // namespace

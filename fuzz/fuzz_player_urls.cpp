// URL, level and path texts through the player's URL classifiers, the URL
// access check for content of a sandbox the input picks, the level names and
// the absolute variable paths of clips on a stage (a root movie holding
// "menu", holding "item", written by swfwriter). The first byte picks the
// sandbox (low three bits), the request kind (next three), a restricted
// request (bit 6) and whether path lookups are slash-only (bit 7); the rest
// is split at NUL bytes into the URL, the content's own URL, a level name
// and a path text. A crash, a hang, a read outside a text or a leak is a
// finding; so is a level name that the lenient reading refuses while the
// strict one accepts it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/url_access.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/display/s_object.h"
#include "player/display/target_paths.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "tests/player/core/security_test_support.h"
#include "tests/player/swf/headless_player.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

class UrlFuzzView : public DisplayView {
 public:
  void getVisibleRect(SRECT& out) const override { out = SRECT{0, 0, 0, 0}; }
};

const std::vector<std::uint8_t>& menuMovie() {
  static const std::vector<std::uint8_t> file = [] {
    swfw::TagStream item;
    item.add(swfw::showFrame()).add(swfw::endTag());
    swfw::TagStream menu;
    swfw::PlaceObject placeItem;
    placeItem.characterId = 3;
    placeItem.name = "item";
    menu.add(swfw::placeObject2(placeItem)).add(swfw::showFrame()).add(swfw::endTag());
    swfw::TagStream tags;
    tags.add(swfw::defineSprite(3, item)).add(swfw::defineSprite(2, menu));
    swfw::PlaceObject placeMenu;
    placeMenu.characterId = 2;
    placeMenu.name = "menu";
    tags.add(swfw::placeObject2(placeMenu)).add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 8;
    return swfw::writeSwf(header, tags);
  }();
  return file;
}

void fuzzTexts(CorePlayer& player, std::uint8_t mode, const std::vector<std::string>& texts) {
  const std::string& url = texts[0];
  const std::string& own = texts[1];
  const std::string& levelName = texts[2];
  const std::string& path = texts[3];

  // Classifiers of the URL text.
  static_cast<void>(CorePlayer::isScriptURL(url.c_str()));
  static_cast<void>(CorePlayer::isPrivateIPv4Address(url.c_str()));
  static_cast<void>(CorePlayer::hasKnownScheme(url.c_str()));
  static_cast<void>(CorePlayer::isPrintURL(url.c_str()));
  static_cast<void>(CorePlayer::isSelfTarget(url.c_str()));
  static_cast<void>(CorePlayer::copyURLScheme(url.c_str()));
  std::string scheme;
  if (urlSchemeForAccessCheck(url.c_str(), scheme)) static_cast<void>(urlSchemeIsPlain(scheme));
  UrlResolution record;
  record.resolve(url.c_str(), nullptr, true);
  static_cast<void>(urlRecordNamesLocalFile(record));
  static_cast<void>(urlRecordHasLocation(record));

  // The access check and the navigation schemes for content of the sandbox.
  security_test::SandboxContext context(mode & 7, own.c_str());
  const std::int32_t kind = (mode >> 3) & 7;
  static_cast<void>(player.checkURLAccess(url.c_str(), &context, kind, (mode & 0x40) != 0));
  static_cast<void>(player.isNavigationSchemeAllowed(url.c_str(), &context, (mode & 0x80) != 0));
  static_cast<void>(player.decideURLAccessNow(&context, url.c_str()));

  // Level names, both readings and both widths.
  const std::int32_t strict = player.levelNumberFromName(levelName.c_str(), false);
  const std::int32_t lenient = player.levelNumberFromName(levelName.c_str(), true);
  if (strict != -1 && lenient != strict) std::abort();
  const std::u16string wide(levelName.begin(), levelName.end());
  if (player.levelNumberFromName16(wide.c_str(), false) != strict) std::abort();

  // Paths from every clip of the stage, in both lookup modes.
  CorePlayerMovies movies(player);
  UrlFuzzView view;
  auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
  stage->setView(&view);
  stage->setRootMovie(&movies.rootPlayer());
  {
    DisplayTimeline timeline(movies, *stage);
    const std::vector<std::uint8_t>& file = menuMovie();
    movies.rootPlayer().pushSwfData(file.data(), std::int32_t(file.size()));
    movies.rootPlayer().processData();
    std::unique_ptr<ActionContext> lookup;
    if (mode & 0x80) {
      lookup.reset(new ActionContext(player.m_gc));
      lookup->m_plainLookup = true;
      lookup->m_swfVersion = std::uint8_t(mode & 0x0F);
      player.pushActionContext(lookup.get());
    }
    std::vector<ScriptThread*> clips{&movies.rootPlayer(), nullptr};
    if (SObject* root = movies.rootPlayer().rootObject()) {
      for (SObject* menu = root->firstChild(); menu != nullptr; menu = menu->nextSibling()) {
        clips.push_back(menu->thread());
        for (SObject* item = menu->firstChild(); item != nullptr; item = item->nextSibling())
          clips.push_back(item->thread());
      }
    }
    for (ScriptThread* clip : clips) {
      static_cast<void>(playerAbsoluteVariablePath(player, clip, path.c_str()));
      std::string target;
      static_cast<void>(playerGetTargetPath(player, target, clip, (mode & 1) ? '.' : '/', (mode & 2) != 0));
    }
    if (lookup) player.popActionContext();
    movies.unloadAllMovies();
  }
  delete stage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<std::string> texts(4);
  std::size_t field = 0;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && field + 1 < texts.size()) {
      ++field;
      continue;
    }
    texts[field] += char(data[i]);
  }
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock&) { fuzzTexts(player, data[0], texts); });
  return 0;
}

// player/display/text_snapshot.h: TextSnapshot, the script-visible view of
// the static text of one container: the characters of its static-text
// children (and, from content version 10, of edit texts whose field takes
// part in snapshots) joined in tab-index order, the runs that map positions
// back to the children, and the glyph selection spread over them (static
// text only: selection and glyph queries pass over field runs). The snapshot finds
// its container again by a path of depths (or instance names) from its start
// object on every query, so it never holds a child. The start object is the
// owner's to keep alive (the script class's). Player thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CorePlayer;
class ScriptObjectBase;
class SObject;

class TextSnapshot {
 public:
  static constexpr std::int32_t kMaxPathLevels = 32;

  // One text object of the snapshot.
  struct Run {
    std::int32_t charCount = 0;
    std::int32_t depth = 0;  // the key when paths go by depth
    std::string name;        // the key when paths go by name
    std::int32_t tabIndex = -1;
  };

  // A snapshot of container's static text, its path taken from start; null
  // when the container does not qualify or lies more than 32 levels down.
  static std::unique_ptr<TextSnapshot> create(SObject& start, SObject& container, bool byName);

  // Clears the selection of every run object (unless the collector is
  // finalising, when the objects may be gone).
  ~TextSnapshot();
  void destroy(bool finalising);

  // The container found again from the start object; null when a step is
  // missing or it is no longer a sprite or root.
  [[nodiscard]] SObject* resolveClip() const;
  // The text object of a run below clip; null when gone.
  [[nodiscard]] SObject* runObject(SObject* clip, std::size_t run) const;
  // to is raised to from, then both are clamped to 0 .. charCount - 1.
  void clampRange(std::int32_t& from, std::int32_t& to) const;

  [[nodiscard]] std::int32_t charCount() const { return m_total; }
  [[nodiscard]] const std::u16string& text() const { return m_text; }
  [[nodiscard]] const std::vector<Run>& runs() const { return m_runs; }
  // The first match at or after start; -1 when either string is empty,
  // start is outside the text or nothing matches.
  [[nodiscard]] std::int32_t findText(std::int32_t start, const std::u16string& text, bool caseSensitive) const;
  [[nodiscard]] bool getSelected(std::int32_t from, std::int32_t to) const;
  [[nodiscard]] std::u16string getSelectedText(bool lineEndings) const;
  [[nodiscard]] std::u16string getText(std::int32_t from, std::int32_t to, bool lineEndings) const;
  // The glyph whose box holds (x, y) (pixels in the clip's space), else the
  // nearest within maxDistance pixels (0: none); -1 when none.
  [[nodiscard]] std::int32_t hitTestTextNearPos(double x, double y, double maxDistance) const;
  // An older-model array of one info object per glyph of from..to (see the
  // .cpp for the properties); empty when the clip is gone; null when the
  // player has no older script model. A font name that runs past its data
  // flags corrupt content and ends the object's glyphs.
  [[nodiscard]] ScriptObjectBase* getTextRunInfo(CorePlayer& player, std::int32_t from, std::int32_t to) const;

  void setSelected(std::int32_t from, std::int32_t to, bool selected);
  void setSelectColor(std::uint32_t color);
  void clearSelection();

 private:
  TextSnapshot(SObject& start, bool byName) : m_start(&start), m_byName(byName) {}
  bool build(SObject& container);
  // Calls f(object, first, last) for every run object's share of from..to
  // (indexes within the object).
  template <typename F>
  void forEachRunInRange(std::int32_t from, std::int32_t to, F f) const;

  std::int32_t m_pathLength = 0;
  std::int32_t m_pathDepths[kMaxPathLevels] = {};
  std::string m_pathNames[kMaxPathLevels];
  std::int32_t m_total = 0;
  std::vector<Run> m_runs;
  std::u16string m_text;
  SObject* m_start;
  bool m_byName;
};

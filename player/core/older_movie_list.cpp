// player/core/older_movie_list.cpp: the core's list of DUD1Movie objects and
// their construction by native code.
#include "player/core/older_movie_list.h"

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/class_closure.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace zemplar {

// Keeps the core's movie list newest first: links go in at the head and come out from any position
// by joining their neighbours. newDud1Movie constructs the script object while the core holds its
// character, and clears that character on both ways out.
void PlayerDudCore::linkDud1Movie(Dud1MovieLinks* links) {
  Dud1MovieLinks* head = m_dud1Movies.get();
  links->next = head;
  links->previous = nullptr;
  if (head != nullptr) head->previous = links;
  m_dud1Movies = links;
}

void PlayerDudCore::unlinkDud1Movie(Dud1MovieLinks* links) {
  Dud1MovieLinks* next = links->next.get();
  Dud1MovieLinks* previous = links->previous.get();
  if (previous != nullptr) {
    previous->next = next;
  } else if (!links->swept) {
    // No previous means these links are the head, so the head moves on to next. Links that were
    // never linked look the same and would empty the list: unlink only what is linked.
    m_dud1Movies = next;
  }
  if (next != nullptr) next->previous = previous;
  links->next = nullptr;
  links->previous = nullptr;
}

ScriptObject* newDud1Movie(PlayerToplevel* toplevel, SObject* character) {
  PlayerDudCore* core = toplevel->playerCore();
  ClassClosure* movieClass = toplevel->findPlayerClass(kDud1MovieClass);
  if (movieClass == nullptr) return nullptr;
  core->setStageCharacter(character);
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    ScriptObject* made = core->constructInternal<"">(toplevel, movieClass->toAtom());
    frame.endTry();
    core->setStageCharacter(nullptr);
    return made;
  } catch (const ThrownException& e) {
    frame.beginCatch();
    // Cleared before the exception is passed on, since nothing after that call would run.
    core->setStageCharacter(nullptr);
    throwException(core, e.exception());
  }
}

}  // namespace zemplar

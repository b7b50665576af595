// player/core/player_entry_guard.h: PlayerEntryGuard, the protocol every entry
// from the platform into a player follows (timer actions, input, window
// activation, start-up steps): a player whose heap is aborting is aborted
// instead of entered; a heap that refuses entry skips the entry; an enter
// frame catches an out-of-memory abort of the body; the player's collector is
// entered and the player's hooks run around the body.
#pragma once
#include "gc/enter_frame.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "player/core/core_player.h"

class PlayerEntryGuard {
 public:
  // Runs body as one entry; true when it ran to its end, false when the
  // player was aborting, the heap refused entry or an abort ended the body.
  // checkAbort false: the entry of asynchronous-message delivery, which
  // omits the player's abort check.
  template <typename Body>
  static bool run(CorePlayer* player, Body&& body, bool checkAbort = true) {
    if (checkAbort && player != nullptr && player->isHeapAborting()) {
      player->abortPlayer();
      return false;
    }
    // The refusal test and the frame's registration are one step under the
    // heap's lock: a heap that aborts and goes in between is never entered.
    Vxgc::EnterFrame frame(Vxgc::EnterFrame::kUnlessRefused);
    return frame.run([&] {
      Vxgc::GCAutoEnter enter(player != nullptr ? player->m_gc : nullptr);
      struct Hooks {
        CorePlayer* player;
        explicit Hooks(CorePlayer* p) : player(p) {
          if (player != nullptr) player->enterPlayerHook();
        }
        ~Hooks() {
          if (player != nullptr) player->leavePlayerHook();
        }
      } hooks(player);
      body();
    });
  }
};

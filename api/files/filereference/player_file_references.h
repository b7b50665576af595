// api/files/filereference/player_file_references.h: PlayerFileReferences,
// the player's file-reference manager and the records' host: the network
// thread of uploads, the player's URL access decision for them, and the
// application's alert. Kept in the player's field, made on first use,
// polled on every tick of the play loop. Player thread only.
#pragma once

#include <functional>
#include <string>

#include "api/files/filereference/file_reference.h"
#include "api/files/filereference/file_reference_manager.h"
#include "player/core/frame_clients.h"

class CorePlayer;

namespace zemplar {

// The player's file references.
class PlayerFileReferences final : public FileReferenceStore, public filereference::FileReferenceHost {
 public:
  explicit PlayerFileReferences(CorePlayer& player) : m_player(player), m_manager(*this) {}
  // The player's, made on first use.
  static PlayerFileReferences& of(CorePlayer& player);
  [[nodiscard]] filereference::FileReferenceManager& manager() { return m_manager; }
  void poll() override { m_manager.poll(); }
  CurlNetworkThread& network() override;
  void decideUpload(filereference::FileReference& ref, const std::string& url,
                    std::function<void(bool)> done) override;
  void showAlert(const char* title, const char* message) override;

 private:
  CorePlayer& m_player;
  filereference::PlatformFileReferenceManager m_manager;
};

}  // namespace zemplar

// platform/ios/app/script_touches.cpp: script lines as host touches.
#include "platform/ios/app/script_touches.h"

#include <cmath>
#include <utility>

#include "platform/ios/player/zr_stage_view.h"

namespace {

// The view coordinate that shows a movie coordinate. A stage without extent
// on an axis (a movie that declares an empty frame) has no finite scale
// there: it shows its coordinate 0 at the view's origin, and every other
// coordinate lies just outside the view, never at an infinite or undefined
// point.
float scriptViewCoordinate(double movie, float scale, float extent) {
  // A scale that is not finite turns a nonzero coordinate into infinity and 0 into NaN, and the
  // finite test catches both. With an infinite scale and an extent of 320, movie 5 gives 321,
  // movie -5 gives -1 and movie 0 gives 0.
  const float view = float(movie * double(scale));
  if (std::isfinite(view)) return view;
  if (movie == 0) return 0;
  return movie > 0 ? extent + 1 : -1;
}

}  // namespace

HostPoint ScriptTouches::windowPointForMoviePoint(double x, double y) const {
  const HostPoint s = m_stageView.scaleFactor();
  const HostRect b = m_stageView.bounds();
  return m_stageView.convertToWindow({scriptViewCoordinate(x, s.x, b.width), scriptViewCoordinate(y, s.y, b.height)});
}

void ScriptTouches::send(const HostTouchRef& touch, HostTouchPhase phase, HostPoint where, double timestamp) {
  // The touch object is changed before it is sent, so whoever receives it from the window reads
  // the new phase and point from it.
  touch->update(phase, where, timestamp);
  m_window.sendTouches({touch});
}

bool ScriptTouches::deliver(const InputScriptEvent& event, double timestamp) {
  using Kind = InputScriptEvent::Kind;
  const HostPoint where = windowPointForMoviePoint(event.x, event.y);
  switch (event.kind) {
    case Kind::kTap: {
      // A tap is never entered in m_live, so a held finger with the same id is left as it is and
      // cancelAll never sees the tap.
      auto touch = std::make_shared<HostTouch>(where, timestamp);
      send(touch, HostTouchPhase::kBegan, where, timestamp);
      send(touch, HostTouchPhase::kEnded, where, timestamp);
      return true;
    }
    case Kind::kDown: {
      if (auto it = m_live.find(event.id); it != m_live.end()) {
        // The copy keeps the touch alive once its map entry is gone. Erasing first also means that
        // m_live no longer lists the touch while its cancellation is handled.
        const HostTouchRef old = it->second;
        m_live.erase(it);
        send(old, HostTouchPhase::kCancelled, old->windowLocation(), timestamp);
      }
      auto touch = std::make_shared<HostTouch>(where, timestamp);
      m_live[event.id] = touch;
      send(touch, HostTouchPhase::kBegan, where, timestamp);
      return true;
    }
    case Kind::kMove: {
      auto it = m_live.find(event.id);
      if (it != m_live.end()) send(it->second, HostTouchPhase::kMoved, where, timestamp);
      return true;
    }
    case Kind::kUp: {
      auto it = m_live.find(event.id);
      // An up without a touch still answers true: the result says that the line was a touch line,
      // not that something was sent.
      if (it == m_live.end()) return true;
      const HostTouchRef touch = it->second;
      m_live.erase(it);
      send(touch, HostTouchPhase::kEnded, where, timestamp);
      return true;
    }
    default:
      return false;
  }
}

void ScriptTouches::deliverPointer(const ShellPointerEvent& event, double timestamp) {
  using Phase = ShellPointerEvent::Phase;
  switch (event.phase) {
    case Phase::kPress: {
      if (m_pointer != nullptr) {
        const HostTouchRef old = std::move(m_pointer);
        m_pointer = nullptr;
        // The old touch is cancelled at its own last point; event.where belongs to the touch that
        // begins next.
        send(old, HostTouchPhase::kCancelled, old->windowLocation(), timestamp);
      }
      m_pointer = std::make_shared<HostTouch>(event.where, timestamp);
      send(m_pointer, HostTouchPhase::kBegan, event.where, timestamp);
      break;
    }
    case Phase::kMotion:
      if (m_pointer != nullptr) send(m_pointer, HostTouchPhase::kMoved, event.where, timestamp);
      break;
    case Phase::kRelease: {
      if (m_pointer == nullptr) break;
      const HostTouchRef touch = std::move(m_pointer);
      m_pointer = nullptr;
      send(touch, HostTouchPhase::kEnded, event.where, timestamp);
      break;
    }
  }
}

void ScriptTouches::cancelAll(double timestamp) {
  // Swapping empties m_live before the first cancellation goes out, so a change made to it by a
  // receiver cannot disturb this loop. Touches are cancelled in ascending id order, the pointer's
  // last.
  std::map<std::int32_t, HostTouchRef> live;
  live.swap(m_live);
  for (const auto& [id, touch] : live) send(touch, HostTouchPhase::kCancelled, touch->windowLocation(), timestamp);
  if (m_pointer != nullptr) {
    const HostTouchRef touch = std::move(m_pointer);
    m_pointer = nullptr;
    send(touch, HostTouchPhase::kCancelled, touch->windowLocation(), timestamp);
  }
}

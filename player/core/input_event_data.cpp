// player/core/input_event_data.cpp: the counted type name of a gesture record.
#include "player/core/input_event_data.h"

#include "vm/core/string.h"

// Gives each gesture record its own counted reference on its type name. Copying, assigning and
// destroying all go through setType, and the copy constructor starts from a default record so that
// setType finds null there.
GestureEventData::GestureEventData(const GestureEventData& other) : GestureEventData() { *this = other; }

GestureEventData& GestureEventData::operator=(const GestureEventData& other) {
  if (this == &other) return *this;
  setType(other.type);
  phase = other.phase;
  x = other.x;
  y = other.y;
  isTransform = other.isTransform;
  scaleX = other.scaleX;
  scaleY = other.scaleY;
  offsetX = other.offsetX;
  offsetY = other.offsetY;
  rotation = other.rotation;
  isContinuing = other.isContinuing;
  return *this;
}

GestureEventData::~GestureEventData() { setType(nullptr); }

void GestureEventData::setType(zemplar::String* newType) {
  if (newType == type) return;
  // Counted before the old name is released, so that release cannot free the new one.
  if (newType != nullptr) newType->incrementRef();
  if (type != nullptr) type->decrementRef();
  type = newType;
}

// api/player_natives.h: the native types the generated binding of the player's
// class library names (class objects, instances, the types of their natives).
// Each API area adds the header of a class here when its native half exists;
// until then the class is pending and the binding names only the VM's types.
#pragma once

#include "api/display/geom/geometry_objects.h"
#include "api/display/geom/matrix_3d_object.h"
#include "api/display/geom/perspective_projection.h"
#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "api/events/gesture_event.h"
#include "api/events/keyboard_event.h"
#include "api/events/mouse_event.h"
#include "api/events/multitouch_class.h"
#include "api/events/text_event.h"
#include "api/events/touch_event.h"
#include "api/events/weak_closures.h"
#include "api/net/byte_array_object.h"
#include "api/net/dictionary.h"
#include "api/net/object_encoding.h"
#include "player/core/player_global_functions.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/error_class.h"
#include "vm/core/script_object.h"

// api/text/text_value_objects.h: zemplar::CSMSettingsObject, the native
// object of sprax.text.CSMSettings (three Number slots the text renderer's
// natives read directly), and its class object, made like the geometry
// value classes.
#pragma once

#include <cstdint>

#include "api/display/geom/geometry_objects.h"

namespace zemplar {

class CSMSettingsObject final : public GeometryObject {
 public:
  using GeometryObject::GeometryObject;
  aot::player::sprax_text_CSMSettings_InstanceSlots m_slots;
};

class CSMSettingsClass final : public GeometryInstanceClass<CSMSettingsObject> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 22;
  using GeometryInstanceClass::GeometryInstanceClass;
};

}  // namespace zemplar

// vm/e4x/xml_services.h: the core's E4X interface (vm/core/e4x_services.h)
// answered by the XML classes: nodes, kinds and equality of XML values, list
// equality, QName parts and ToXMLString. The object keeps no state, so one
// serves every core; the XML class object installs it.
#pragma once

namespace zemplar {

class E4XServices;

[[nodiscard]] E4XServices* xmlServices();

}  // namespace zemplar

// vm/builtins/builtin_natives.h: every native type the builtin block names
// (class objects, instance types and the types of native members), for the
// code declc generates for the block.
#pragma once

#include "vm/builtins/array_class.h"
#include "vm/builtins/array_object.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/builtins/describe_type.h"
#include "vm/builtins/placeholder_classes.h"
#include "vm/builtins/string.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/class_class.h"
#include "vm/core/class_closure.h"
#include "vm/core/error_class.h"
#include "vm/core/function_class.h"
#include "vm/core/function_object.h"
#include "vm/core/namespace_class.h"
#include "vm/core/object_class.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"
#include "vm/regexp/regexp_class.h"
#include "vm/regexp/regexp_object.h"
